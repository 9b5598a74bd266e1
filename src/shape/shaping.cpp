/*
 * Shapes UTF-8 text into display strings made of glyph slots. shape_text_with splits the text at
 * line feeds, shape_line orders each line with ICU's bidirectional algorithm into level runs, and
 * emit_run cuts a run into segments of one script and shapes each on its registered font with
 * HarfBuzz, writing every glyph as the code point GlyphSlots hands out for it. A segment without a
 * font, or with a glyph that cannot be given a slot, is written unshaped, and in a right-to-left
 * run it is reversed by clusters. The registry's shared lock is held while its fonts are used, and
 * its slots have a mutex of their own. The font atlas turns slots back into glyphs through
 * shaped_glyph and shaped_glyphs_since.
 */
#include "shape/shaping.hpp"

#include <algorithm>
#include <mutex>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include "fonts/install.hpp"
#include "i18n/shaping_hook.hpp"
#include "shape/script_fonts.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

// Lives for the whole run: the shaped texts that tr() caches refer to its fonts' blocks.
ScriptFontRegistry& SCRIPT_FONTS = *new ScriptFontRegistry();

namespace {

struct Range {
    char32_t first, last;
};
// Both ends of each range are inclusive, and the ranges are tried in order.
bool in_ranges(char32_t c, std::initializer_list<Range> ranges) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

// Characters without a script of their own that join the segment before them.
bool is_inheriting(char32_t c) {
    // emit_run gives these characters the script of the character before them, so they stay in
    // that script's shaped segment instead of starting an unshaped one.
    return c == 0x0964 || c == 0x0965 || c == 0x200C || c == 0x200D || c == 0x25CC || (c >= 0xFE00 && c <= 0xFE0F);
}

bool is_bidi_control(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x061C;
}

bool is_combining_mark(char32_t c) {
    return in_ranges(c, {{0x0300, 0x036F}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
                         {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC},
                         {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x1AB0, 0x1AFF}, {0x20D0, 0x20FF},
                         {0xFE20, 0xFE2F}});
}

// Only the listed pairs are swapped, in both directions; any other character comes back unchanged.
char32_t mirrored(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> PAIRS[] = {
        {U'(', U')'}, {U'<', U'>'}, {U'[', U']'}, {U'{', U'}'}, {U'«', U'»'}, {U'‹', U'›'}, {U'（', U'）'}};
    for (auto [a, b] : PAIRS) {
        if (c == a) return b;
        if (c == b) return a;
    }
    return c;
}

void append_stripped(std::u32string_view text, std::string& out) {
    for (char32_t c : text)
        if (!is_bidi_control(c)) append_utf8(out, c);
}

// A segment drawn without shaping: as it is in a left-to-right run; in a right-to-left run
// reversed by clusters (a character with the marks after it), brackets mirrored.
void append_unshaped(std::u32string_view seg, bool rtl, std::string& out) {
    if (!rtl) {
        append_stripped(seg, out);
        return;
    }
    std::u32string chars;
    for (char32_t c : seg)
        if (!is_bidi_control(c)) chars.push_back(c);
    std::vector<std::u32string> clusters;
    for (char32_t c : chars) {
        // A combining mark joins the cluster before it, and a mark at the very start opens a
        // cluster of its own.
        if (!clusters.empty() && is_combining_mark(c)) {
            clusters.back().push_back(c);
        } else {
            clusters.push_back(std::u32string(1, c));
        }
    }
    for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) {
        std::u32string& cl = *it;
        // Only the base of each cluster is mirrored, and its marks follow it. For "(ab" the
        // clusters "(", "a", "b" come out as "b", "a", ")".
        cl[0] = mirrored(cl[0]);
        for (char32_t c : cl) append_utf8(out, c);
    }
}

// Shapes one segment on a font; false (and nothing appended) when a glyph is missing from the
// font or gets no slot.
bool append_shaped(const ScriptFont& font, std::u32string_view seg, bool rtl, std::string& out) {
    // Without a slot table no glyph can be written, so the caller falls back to unshaped text.
    if (!font.slots) return false;
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(seg.data()), static_cast<int>(seg.size()), 0,
                        static_cast<int>(seg.size()));
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // The direction set above is kept, and the script and language are guessed from the text.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font.face.get(), buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    std::string local;
    bool ok = true;
    for (unsigned i = 0; i < count && ok; ++i) {
        const uint32_t g = info[i].codepoint;  // after shaping: the glyph id
        // Glyph 0 is HarfBuzz's missing-glyph result, and an id at or above glyph_count has no
        // glyph in the face; neither gets a slot.
        const char32_t slot = g == 0 || g >= font.glyph_count ? 0 : font.slots->slot_for(font.index, g);
        if (slot == 0) ok = false;
        else append_utf8(local, slot);
    }
    hb_buffer_destroy(buf);
    // Glyphs are gathered in a local string, so a failure partway through appends nothing and the
    // caller can draw the segment unshaped.
    if (ok) out.append(local);
    return ok;
}

// The regular face that serves a script, or with `bold` its family's bold face where there is one.
const ScriptFont* font_for(std::span<const ScriptFont> fonts, Script s, bool bold = false) {
    const ScriptFont* regular = nullptr;
    for (const ScriptFont& f : fonts) {
        if (std::find(f.scripts.begin(), f.scripts.end(), s) == f.scripts.end()) continue;
        if (f.bold == bold) return &f;
        if (!f.bold && !regular) regular = &f;
    }
    return regular;
}

// Emits one level run (code points [first, end) of the line in logical order).
void emit_run(std::u32string_view cps, size_t first, size_t end, bool rtl, std::span<const ScriptFont> fonts,
              std::string& out, bool bold = false) {
    struct Segment {
        size_t first, end;
        std::optional<Script> script;
    };
    std::vector<Segment> segments;
    std::optional<Script> prev;
    // Each character with no shaping script forms part of a segment whose script is empty. For a
    // Thai character, then an inheriting character, then 'a', the first two form one Thai segment
    // and 'a' forms a segment with no script.
    for (size_t i = first; i < end; ++i) {
        std::optional<Script> s = shaping_script(cps[i]);
        // The first character of the run has no earlier one to inherit from. Because `prev` takes
        // the inherited script, a chain of inheriting characters all join the same segment.
        if (!s && i > first && is_inheriting(cps[i])) s = prev;
        if (!segments.empty() && s == segments.back().script) {
            segments.back().end = i + 1;
        } else {
            segments.push_back(Segment{i, i + 1, s});
        }
        prev = s;
    }
    std::vector<std::string> outputs;
    outputs.reserve(segments.size());
    for (const Segment& seg : segments) {
        std::u32string_view text = cps.substr(seg.first, seg.end - seg.first);
        std::string piece;
        const ScriptFont* font = seg.script ? font_for(fonts, *seg.script, bold) : nullptr;
        // No script, no registered font, or a failed shape all draw the segment unshaped.
        if (font == nullptr || !append_shaped(*font, text, rtl, piece)) append_unshaped(text, rtl, piece);
        outputs.push_back(std::move(piece));
    }
    // Segments are shaped in logical order. In a right-to-left run their order is reversed so the
    // run reads left to right, and each segment is already in visual order within itself.
    if (rtl && outputs.size() > 1) std::reverse(outputs.begin(), outputs.end());
    for (const std::string& o : outputs) out.append(o);
}

// True when the text holds a bidirectional control. Every control starts with a byte of 0xD8
// (U+061C) or 0xE2: a text without such a byte is answered without decoding.
bool holds_bidi_controls(std::string_view text) {
    if (text.find('\xE2') == std::string_view::npos && text.find('\xD8') == std::string_view::npos) return false;
    size_t pos = 0;
    // utf8_next advances `pos` past the decoded character.
    while (pos < text.size())
        if (is_bidi_control(utf8_next(text, pos))) return true;
    return false;
}

// Characters that end a bidi paragraph (a line feed never reaches a line).
bool is_paragraph_separator(char32_t c) {
    return c == 0x2029 || c == 0x0085 || c == 0x000D || (c >= 0x001C && c <= 0x001E);
}

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

}  // namespace

// The shaper's right to hand out text holding glyph slots as ready to draw.
struct ShaperDisplayKey {
    static DisplayKey key() { return {}; }
};

bool can_be_glyph_slot(char32_t c) {
    // Code points the shaper reads as text are left out, so a slot is never taken for text to
    // shape, reorder, group with marks or strip.
    return is_glyph_slot_code_point(c) && !shaping_script(c) && !is_combining_mark(c) && !is_bidi_control(c) &&
           !is_inheriting(c);
}

char32_t next_glyph_slot(char32_t after) {
    // The scan starts at after + 1, so 0 is never a slot and can mean that the space is used up.
    for (char32_t c = after + 1; c < 0x20000; ++c)
        if (can_be_glyph_slot(c)) return c;
    return 0;
}

char32_t GlyphSlots::slot_for(uint32_t font, uint32_t glyph) {
    // The font number fills the high 32 bits and the glyph id the low ones: font 2, glyph 7 gives
    // 0x0000000200000007.
    const uint64_t key = (uint64_t(font) << 32) | glyph;
    std::lock_guard lock(mutex_);
    if (auto it = by_glyph_.find(key); it != by_glyph_.end()) return it->second;
    // Slots are handed out in increasing order after the last one, so none is reused. Once
    // next_glyph_slot returns 0, every new glyph fails, while glyphs already given a slot still
    // return theirs.
    const char32_t slot = next_glyph_slot(order_.empty() ? 0 : order_.back());
    if (slot == 0) return 0;
    by_glyph_.emplace(key, slot);
    by_slot_.emplace(slot, Glyph{font, glyph});
    order_.push_back(slot);
    return slot;
}

std::optional<GlyphSlots::Glyph> GlyphSlots::glyph_at(char32_t c) const {
    std::lock_guard lock(mutex_);
    if (auto it = by_slot_.find(c); it != by_slot_.end()) return it->second;
    return std::nullopt;
}

size_t GlyphSlots::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::vector<char32_t> GlyphSlots::handed_out(size_t from) const {
    std::lock_guard lock(mutex_);
    // A `from` at or past the count gives an empty list.
    if (from >= order_.size()) return {};
    return std::vector<char32_t>(order_.begin() + static_cast<std::ptrdiff_t>(from), order_.end());
}

std::optional<Script> shaping_script(char32_t c) {
    // Everything below the Hebrew block is answered at once, without the range tests.
    if (c < 0x0590) return std::nullopt;
    if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F)) return Script::Hebrew;
    if (in_ranges(c, {{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}}))
        return Script::Arabic;
    if ((c >= 0x0900 && c <= 0x097F) || (c >= 0xA8E0 && c <= 0xA8FF)) return Script::Devanagari;
    if (c >= 0x0980 && c <= 0x09FF) return Script::Bengali;
    if (c >= 0x0B80 && c <= 0x0BFF) return Script::Tamil;
    if (c >= 0x0C00 && c <= 0x0C7F) return Script::Telugu;
    if (c >= 0x0E00 && c <= 0x0E7F) return Script::Thai;
    if (in_ranges(c, {{0x1000, 0x109F}, {0xA9E0, 0xA9FF}, {0xAA60, 0xAA7F}})) return Script::Myanmar;
    return std::nullopt;
}

bool is_rtl_char(char32_t c) {
    std::optional<Script> s = shaping_script(c);
    return s && (*s == Script::Hebrew || *s == Script::Arabic);
}

bool needs_shaping(std::string_view text) {
    // Every character of the shaping table starts with a byte of 0xD6 or above.
    const bool high = std::any_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xD6; });
    if (!high) return false;
    size_t pos = 0;
    while (pos < text.size())
        if (shaping_script(utf8_next(text, pos))) return true;
    return false;
}

bool shape_line(std::string_view line, bool rtl_hint, std::span<const ScriptFont> fonts, std::string& out) {
    std::u32string cps;
    std::vector<UChar> u16;
    std::vector<int32_t> u16_to_cp;  // code point index of every UTF-16 unit, plus the end
    bool has_rtl = false;
    size_t pos = 0;
    while (pos < line.size()) {
        const char32_t c = utf8_next(line, pos);
        has_rtl = has_rtl || is_rtl_char(c);
        const int32_t index = static_cast<int32_t>(cps.size());
        cps.push_back(c);
        // Each UTF-16 unit of a character is mapped to that character's code point index, so both
        // units of a supplementary character lead back to it.
        u16_to_cp.insert(u16_to_cp.end(), append_utf16(u16, c), index);
    }
    if (cps.empty()) return false;
    // The end entry maps an ICU limit equal to the line's UTF-16 length to cps.size().
    u16_to_cp.push_back(static_cast<int32_t>(cps.size()));
    const int32_t length = static_cast<int32_t>(u16.size());

    UErrorCode err = U_ZERO_ERROR;
    // Both opens share `err`; ICU calls do nothing once it holds a failure, so the one check below
    // covers them.
    BidiPtr para(ubidi_openSized(length, 0, &err));
    BidiPtr bline(ubidi_openSized(length, 0, &err));
    // Level 1 forces a right-to-left paragraph only when the hint is set and the line holds a
    // right-to-left character. Otherwise UBIDI_DEFAULT_LTR takes the direction of the first strong
    // character, and left to right when there is none.
    const UBiDiLevel level = (rtl_hint && has_rtl) ? UBiDiLevel{1} : UBiDiLevel{UBIDI_DEFAULT_LTR};
    if (U_SUCCESS(err)) ubidi_setPara(para.get(), u16.data(), length, level, nullptr, &err);
    const int32_t paragraphs = U_SUCCESS(err) ? ubidi_countParagraphs(para.get()) : 0;
    if (U_FAILURE(err) || paragraphs <= 0) {
        out.append(line);  // no bidi information: the line as it is
        return false;
    }
    std::string result;
    bool rtl = false;
    for (int32_t p = 0; p < paragraphs && U_SUCCESS(err); ++p) {
        int32_t start = 0, limit = 0;
        UBiDiLevel para_level = 0;
        ubidi_getParagraphByIndex(para.get(), p, &start, &limit, &para_level, &err);
        if (U_FAILURE(err)) break;
        rtl = rtl || (para_level & 1) != 0;
        // The separator that ends a paragraph is kept after the paragraph's text instead of
        // being reordered with it.
        const size_t last_cp = static_cast<size_t>(u16_to_cp[static_cast<size_t>(limit - 1)]);
        const bool separated = is_paragraph_separator(cps[last_cp]);
        if (separated) --limit;
        // A paragraph that is only its separator has no runs and emits just the separator.
        if (limit > start) ubidi_setLine(para.get(), start, limit, bline.get(), &err);
        const int32_t runs = (limit > start && U_SUCCESS(err)) ? ubidi_countRuns(bline.get(), &err) : 0;
        for (int32_t r = 0; r < runs && U_SUCCESS(err); ++r) {
            int32_t run_start = 0, run_length = 0;
            // Runs come out in visual order, and run_start is a logical offset within the line, so
            // emitting them in turn writes the line left to right.
            ubidi_getVisualRun(bline.get(), r, &run_start, &run_length);
            const bool odd = (ubidi_getLevelAt(bline.get(), run_start) & 1) != 0;
            // Offsets are relative to the paragraph set by ubidi_setLine, so `start` is added
            // before they are mapped back to code points.
            const size_t first = static_cast<size_t>(u16_to_cp[static_cast<size_t>(start + run_start)]);
            const size_t end = static_cast<size_t>(u16_to_cp[static_cast<size_t>(start + run_start + run_length)]);
            emit_run(cps, first, end, odd, fonts, result);
        }
        if (separated) append_utf8(result, cps[last_cp]);
    }
    // Any ICU failure throws away the partial result and appends the line unchanged.
    if (U_FAILURE(err)) {
        out.append(line);
        return false;
    }
    out.append(result);
    return rtl;
}

DisplayText shape_text_with(const ScriptFontRegistry& registry, std::string_view text, bool rtl_hint) {
    // Text that is not reordered drops its bidirectional controls as the shaped text does: the
    // order they stood for is the order it is drawn in, and fonts would draw them.
    if (!needs_shaping(text)) return DisplayText::plain(holds_bidi_controls(text) ? strip_bidi_controls(text) : text);
    // Readers share the lock, and a writer registering fonts waits until shaping is done.
    std::shared_lock lock(registry.mutex);
    if (registry.poisoned) return DisplayText::plain(strip_bidi_controls(text));
    // Code points that could be glyph slots are the missing-glyph mark before the text is
    // ordered and shaped, so they take their places as U+FFFD would.
    const std::string marked = with_slot_code_points_marked(text);
    const std::string_view in = marked;
    std::string out;
    out.reserve(in.size() * 2);
    bool rtl = false;
    size_t start = 0;
    while (true) {
        const size_t nl = in.find('\n', start);
        const std::string_view line = in.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // The result is right to left when any line was laid out right to left.
        if (shape_line(line, rtl_hint, registry.fonts, out)) rtl = true;
        if (nl == std::string_view::npos) break;
        // Line feeds are kept between lines. A trailing line feed leaves an empty last line, which
        // shape_line skips without appending anything.
        out.push_back('\n');
        start = nl + 1;
    }
    return DisplayText(std::move(out), rtl, ShaperDisplayKey::key());
}

DisplayText shape_text(std::string_view text, bool rtl_hint) { return shape_text_with(SCRIPT_FONTS, text, rtl_hint); }

DisplayText shape_run_with(const ScriptFontRegistry& registry, std::string_view text, bool rtl, bool bold) {
    // Only a left-to-right run that needs no shaping comes back unchanged, bidi controls included.
    // A right-to-left run always goes through emit_run, so it is reversed.
    if (!rtl && !needs_shaping(text)) return DisplayText::plain(text);
    const std::u32string cps = to_utf32(with_slot_code_points_marked(text));
    std::string out;
    out.reserve(text.size() * 2);
    std::shared_lock lock(registry.mutex);
    const std::span<const ScriptFont> fonts =
        registry.poisoned ? std::span<const ScriptFont>() : std::span<const ScriptFont>(registry.fonts);
    emit_run(cps, 0, cps.size(), rtl, fonts, out, bold);
    return DisplayText(std::move(out), rtl, ShaperDisplayKey::key());
}

DisplayText shape_run(std::string_view text, bool rtl, bool bold) { return shape_run_with(SCRIPT_FONTS, text, rtl, bold); }

bool paragraph_is_rtl(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = utf8_next(text, pos);
        if (is_rtl_char(c)) {
            const bool neutral_arabic = (c >= 0x0600 && c <= 0x061B) || (c >= 0x0660 && c <= 0x066C) ||
                                        (c >= 0x06F0 && c <= 0x06F9);
            // The Arabic ranges listed above are passed over as not strong, and the scan goes on.
            if (neutral_arabic) continue;
            return true;
        }
        // ASCII letters, and alphabetic characters from U+00AA up, count as strong left-to-right
        // characters. "123 abc" stops at 'a' and gives false; a text with no strong character also
        // gives false.
        if ((c < 0x80 && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) || (c >= 0xAA && is_alphabetic(c)))
            return false;
    }
    return false;
}

bool text_is_rtl(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size())
        if (is_rtl_char(utf8_next(text, pos))) return true;
    return false;
}

std::string strip_bidi_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = utf8_next(text, pos);
        // The kept characters' original bytes are copied instead of being encoded again.
        if (!is_bidi_control(c)) out.append(text.substr(start, pos - start));
    }
    return out;
}

bool script_fonts_ready() {
    std::shared_lock lock(SCRIPT_FONTS.mutex);
    return !SCRIPT_FONTS.poisoned && !SCRIPT_FONTS.fonts.empty();
}

std::optional<ShapedGlyph> shaped_glyph(char32_t c) {
    // The slot is looked up under the slots' own mutex before the registry lock is taken.
    const std::optional<GlyphSlots::Glyph> g = SCRIPT_FONTS.slots.glyph_at(c);
    if (!g) return std::nullopt;
    std::shared_lock lock(SCRIPT_FONTS.mutex);
    // A font number from the slots is used only if it indexes a registered font.
    if (SCRIPT_FONTS.poisoned || g->font >= SCRIPT_FONTS.fonts.size()) return std::nullopt;
    const ScriptFont& f = SCRIPT_FONTS.fonts[g->font];
    return ShapedGlyph{f.data, f.face_index, g->glyph};
}

bool is_shaped_glyph(char32_t c) { return SCRIPT_FONTS.slots.glyph_at(c).has_value(); }

size_t shaped_glyph_count() { return SCRIPT_FONTS.slots.count(); }

std::vector<char32_t> shaped_glyphs_since(size_t from) { return SCRIPT_FONTS.slots.handed_out(from); }

bool script_is_shaped(Script s) {
    std::shared_lock lock(SCRIPT_FONTS.mutex);
    if (SCRIPT_FONTS.poisoned) return false;
    // Without `bold`, font_for matches only regular faces, so a script served only by a bold face
    // counts as not shaped.
    return font_for(SCRIPT_FONTS.fonts, s) != nullptr;
}

void register_text_shaping() {
    // The loader returns the loaded files together with script_is_shaped, so callers can ask which
    // scripts the registry shapes.
    set_script_font_loader([](const FontIndex& index) {
        return ScriptFontSet{load_script_fonts(index), &script_is_shaped};
    });
    set_text_shaper(&shape_text, &script_fonts_ready, &needs_shaping);
}
