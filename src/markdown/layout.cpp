#include "markdown/layout.hpp"

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "text/grapheme.hpp"
#include "text/hits.hpp"
#include "text/text_diff.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

FontRole font_role(bool strong, bool italic) {
    if (strong && italic) return FontRole::BoldItalic;
    if (strong) return FontRole::Bold;
    if (italic) return FontRole::Italic;
    return FontRole::Regular;
}

void append_laid(LaidBlock& dst, LaidBlock&& src, float dx, float dy) {
    auto move = [&](LRect& r) {
        r.x0 += dx;
        r.x1 += dx;
        r.y0 += dy;
        r.y1 += dy;
    };
    const int link_base = static_cast<int>(dst.links.size());
    for (auto& l : src.links) dst.links.push_back(std::move(l));
    for (auto& s : src.shapes) {
        move(s.r);
        dst.shapes.push_back(std::move(s));
    }
    for (auto& t : src.runs) {
        move(t.r);
        if (t.link >= 0) t.link += link_base;
        dst.runs.push_back(std::move(t));
    }
    for (auto& b : src.boxes) {
        move(b.r);
        if (b.link >= 0) b.link += link_base;
        dst.boxes.push_back(std::move(b));
    }
}

// ---------------------------------------------------------------------------------------------
// Line breaking

namespace {
// The end of the piece [b, e) without the blanks at its end (they may hang past a line's end).
size_t visible_end(std::string_view text, size_t b, size_t e) {
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return e;
}
}  // namespace

std::vector<size_t> line_break_offsets(std::string_view text) {
    std::vector<size_t> out;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    UText* ut = nullptr;
    if (breaker && text.size() < static_cast<size_t>(INT32_MAX)) {
        status = U_ZERO_ERROR;
        ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) breaker->setText(ut, status);
    }
    if (ut && U_SUCCESS(status)) {
        for (int32_t p = breaker->following(0); p != icu::BreakIterator::DONE; p = breaker->next()) {
            out.push_back(static_cast<size_t>(p));
        }
    } else {
        // Without the breaker, break after runs of spaces.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ' && (i + 1 == text.size() || text[i + 1] != ' ')) out.push_back(i + 1);
        }
    }
    if (ut) utext_close(ut);
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
    return out;
}

std::vector<std::pair<size_t, size_t>> wrap_line_spans(std::string_view text, float width,
                                                       const std::function<float(size_t, size_t)>& range_width,
                                                       const std::function<float(size_t, size_t)>& char_width) {
    return wrap_line_spans(text, line_break_offsets(text), width, range_width, char_width);
}

std::vector<std::pair<size_t, size_t>> wrap_line_spans(std::string_view text, std::span<const size_t> breaks,
                                                       float width,
                                                       const std::function<float(size_t, size_t)>& range_width,
                                                       const std::function<float(size_t, size_t)>& char_width) {
    std::vector<std::pair<size_t, size_t>> lines;
    size_t line_start = 0;
    float x = 0;
    size_t seg_start = 0;
    for (size_t brk : breaks) {
        if (brk <= seg_start) continue;
        const size_t vis_end = visible_end(text, seg_start, brk);
        const float w_vis = range_width(seg_start, vis_end);
        if (seg_start > line_start && x + w_vis > width) {
            lines.emplace_back(line_start, seg_start);
            line_start = seg_start;
            x = 0;
        }
        if (seg_start == line_start && w_vis > width) {
            // A segment wider than the line: cut it between user-perceived characters.
            GraphemeBreaks clusters(text.substr(0, vis_end));
            size_t pos = seg_start;
            size_t chunk = seg_start;
            float cw = 0;
            while (pos < vis_end) {
                const size_t next = clusters.after(pos);
                const float gw = char_width(pos, next);
                if (pos > chunk && cw + gw > width) {
                    lines.emplace_back(chunk, pos);
                    chunk = pos;
                    cw = 0;
                }
                cw += gw;
                pos = next;
            }
            line_start = chunk;
            x = cw + range_width(vis_end, brk);
        } else {
            x += w_vis + range_width(vis_end, brk);
        }
        seg_start = brk;
    }
    if (line_start < text.size() || lines.empty()) lines.emplace_back(line_start, text.size());
    return lines;
}

namespace {

float round32(float v) { return std::round(v * 32.0f) / 32.0f; }

bool is_space_byte(char c) { return c == ' ' || c == '\t'; }

// ---------------------------------------------------------------------------------------------
// Inline pieces: the inline tree flattened into styled texts.

struct Style {
    bool strong = false, italic = false, strike = false, highlight = false;
};

// A piece keeps its text in logical order; the runs made of it on each line are ordered and
// shaped there.
struct Piece {
    std::string text;
    bool shaped = false;  // holds characters that need shaping
    FontRole role = FontRole::Regular;
    float size = 14;
    Ink ink = Ink::Text;
    Ink background = Ink::None;
    bool strike = false;
    bool hit = false;
    int link = -1;
};

struct InlineParams {
    const LayoutContext& ctx;
    float size;
    float code_size;
};

void add_text_pieces(std::string_view t, const Style& st, const InlineParams& p, std::vector<Piece>& out) {
    const TextMeasure& m = p.ctx.measure;
    const bool shaped = m.needs_shaping(t);
    const Ink bg = st.highlight ? Ink::AccentTint : Ink::None;
    auto plain = [&](std::string_view s) {
        Piece piece;
        piece.text = std::string(s);
        piece.shaped = shaped;
        piece.role = font_role(st.strong, st.italic);
        piece.size = p.size;
        piece.background = bg;
        piece.strike = st.strike;
        out.push_back(std::move(piece));
    };
    if (p.ctx.highlight_terms.empty() || shaped) {
        plain(t);
        return;
    }
    std::vector<ByteRange> ranges = find_hit_ranges(t, p.ctx.highlight_terms);
    if (ranges.empty()) {
        plain(t);
        return;
    }
    for (const HitSegment& seg : split_hit_segments(t, ranges)) {
        if (!seg.hit) {
            plain(seg.text);
            continue;
        }
        Piece piece;
        piece.text = std::string(seg.text);
        piece.role = font_role(true, st.italic);
        piece.size = p.size;
        piece.background = Ink::Highlight;
        piece.strike = st.strike;
        piece.hit = true;
        out.push_back(std::move(piece));
    }
}

void collect_pieces(const Inlines& inlines, Style st, const InlineParams& p, std::vector<Piece>& out,
                    std::vector<std::string>& links);

// Lays one inline out as pieces, recursing into containers with their style flag on.
void render_inline(const Inline& in, Style st, const InlineParams& p, std::vector<Piece>& out,
                   std::vector<std::string>& links) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Inline::Text>) {
                add_text_pieces(v.text, st, p, out);
            } else if constexpr (std::is_same_v<T, Inline::Strong>) {
                Style s = st;
                s.strong = true;
                collect_pieces(v.children, s, p, out, links);
            } else if constexpr (std::is_same_v<T, Inline::Emphasis>) {
                Style s = st;
                s.italic = true;
                collect_pieces(v.children, s, p, out, links);
            } else if constexpr (std::is_same_v<T, Inline::Strike>) {
                Style s = st;
                s.strike = true;
                collect_pieces(v.children, s, p, out, links);
            } else if constexpr (std::is_same_v<T, Inline::Highlight>) {
                Style s = st;
                s.highlight = true;
                collect_pieces(v.children, s, p, out, links);
            } else if constexpr (std::is_same_v<T, Inline::Code>) {
                if (v.text.empty()) return;
                Piece piece;
                piece.text = v.text;
                piece.role = FontRole::Mono;
                piece.size = p.code_size;
                piece.ink = Ink::CodeText;
                piece.background = Ink::CodeBackground;
                out.push_back(std::move(piece));
            } else if constexpr (std::is_same_v<T, Inline::Link>) {
                std::string label = inline_plain_text(v.children);
                if (label.empty()) label = v.url;
                if (label.empty()) return;
                Piece piece;
                piece.shaped = p.ctx.measure.needs_shaping(label);
                piece.text = std::move(label);
                piece.size = p.size;
                piece.ink = Ink::Link;
                piece.link = static_cast<int>(links.size());
                links.emplace_back(v.url);
                out.push_back(std::move(piece));
            } else if constexpr (std::is_same_v<T, Inline::Image>) {
                std::string label = "🖼 " + std::string(v.alt.empty() ? v.url : v.alt);
                Piece piece;
                piece.shaped = p.ctx.measure.needs_shaping(label);
                piece.text = std::move(label);
                piece.size = p.size;
                piece.ink = Ink::Link;
                piece.link = static_cast<int>(links.size());
                links.emplace_back(v.url);
                out.push_back(std::move(piece));
            }
        },
        in.value);
}

void collect_pieces(const Inlines& inlines, Style st, const InlineParams& p, std::vector<Piece>& out,
                    std::vector<std::string>& links) {
    for (const Inline& in : inlines) render_inline(in, st, p, out, links);
}

// ---------------------------------------------------------------------------------------------
// The flow: the pieces wrapped at the line breaker's opportunities, each line's runs in visual
// order.

// How a flow's lines are ordered: as they stand (code and labels), or by the bidirectional
// algorithm in a paragraph of either direction.
enum class FlowOrder : uint8_t { AsWritten, LeftToRight, RightToLeft };

struct FlowOptions {
    float width = 0;
    float first_line_min = 0;  // height of the first line at least
    float line_gap = 0;        // between wrapped lines
    Alignment align = Alignment::Left;
    FlowOrder order = FlowOrder::AsWritten;
};

struct LineSpan {
    size_t begin = 0, end = 0;  // byte range of the concatenated text
};

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

// A stretch of the text at one embedding level.
struct LevelRun {
    size_t begin = 0, end = 0;
    uint8_t level = 0;
};

// True when a left-to-right paragraph may hold text at another level: a right-to-left
// character (the blocks whose characters are right to left by default) or an explicit mark,
// embedding, override or isolate. Without one, ordering changes nothing and is skipped.
bool may_reorder(std::string_view text) {
    for (size_t pos = 0; pos < text.size(); ++pos) {
        // Every such character lies at U+0590 or above, whose UTF-8 starts with 0xD6 or above;
        // continuation bytes (0x80..0xBF) and the rest are passed over without decoding.
        if (static_cast<unsigned char>(text[pos]) < 0xD6) continue;
        size_t next = pos;
        const char32_t c = utf8_next(text, next);
        const bool rtl = (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
                         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
        if (rtl) return true;
        pos = next - 1;
    }
    return false;
}

// The embedding levels of one line of inline text, resolved once over the whole line by ICU's
// bidirectional algorithm; each wrapped line then gets its runs in visual order (rules L1 and
// L2 applied to that line alone), at a cost that grows with that line.
class LineBidi {
public:
    LineBidi(std::string_view text, FlowOrder order) {
        if (order == FlowOrder::AsWritten || text.size() >= static_cast<size_t>(INT32_MAX / 2)) return;
        para_level_ = order == FlowOrder::RightToLeft ? 1 : 0;
        if (para_level_ == 0 && !may_reorder(text)) return;
        u16_.reserve(text.size());
        u16_of_byte_.assign(text.size() + 1, 0);
        byte_of_u16_.reserve(text.size() + 1);
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t at = pos;
            char32_t c = utf8_next(text, pos);
            // A paragraph separator inside the line would make it several paragraphs, which
            // cannot be ordered as one line: it counts as a space.
            if (u_charDirection(static_cast<UChar32>(c)) == U_BLOCK_SEPARATOR) c = U' ';
            u16_of_byte_[at] = static_cast<int32_t>(u16_.size());
            byte_of_u16_.insert(byte_of_u16_.end(), append_utf16(u16_, c), at);
        }
        u16_of_byte_[text.size()] = static_cast<int32_t>(u16_.size());
        byte_of_u16_.push_back(text.size());
        UErrorCode err = U_ZERO_ERROR;
        const auto length = static_cast<int32_t>(u16_.size());
        para_.reset(ubidi_openSized(length, 0, &err));
        line_.reset(ubidi_openSized(length, 0, &err));
        // The paragraph object reads the text in place: `u16_` stays as it is from here on.
        if (U_SUCCESS(err)) ubidi_setPara(para_.get(), u16_.data(), length, para_level_, nullptr, &err);
        const UBiDiLevel* levels = U_SUCCESS(err) ? ubidi_getLevels(para_.get(), &err) : nullptr;
        if (U_FAILURE(err) || !levels) {
            para_.reset();
            return;
        }
        for (size_t at = 0; at < text.size();) {
            size_t next = at;
            utf8_next(text, next);
            const uint8_t level = levels[u16_of_byte_[at]];
            if (!runs_.empty() && runs_.back().level == level) runs_.back().end = next;
            else runs_.push_back({at, next, level});
            at = next;
        }
    }

    // Whether the line may be shown in another order than its logical one.
    bool reorders() const { return para_ != nullptr || para_level_ != 0; }

    // The level runs of the bytes [b, e), in logical order.
    template <class F>
    void logical_runs(size_t b, size_t e, F&& f) const {
        if (!para_) {
            if (e > b) f(b, e, para_level_);
            return;
        }
        auto it = std::upper_bound(runs_.begin(), runs_.end(), b, [](size_t v, const LevelRun& r) { return v < r.begin; });
        if (it != runs_.begin()) --it;
        for (; it != runs_.end() && it->begin < e; ++it) {
            const size_t rb = std::max(b, it->begin), re = std::min(e, it->end);
            if (re > rb) f(rb, re, it->level);
        }
    }

    // The runs of the line [b, e), in visual order from the left.
    std::vector<LevelRun> visual_runs(size_t b, size_t e) {
        std::vector<LevelRun> out;
        if (e <= b) return out;
        if (!para_) {
            out.push_back({b, e, para_level_});
            return out;
        }
        UErrorCode err = U_ZERO_ERROR;
        const int32_t start = u16_of_byte_[b], limit = u16_of_byte_[e];
        ubidi_setLine(para_.get(), start, limit, line_.get(), &err);
        const int32_t count = U_SUCCESS(err) ? ubidi_countRuns(line_.get(), &err) : 0;
        for (int32_t r = 0; r < count && U_SUCCESS(err); ++r) {
            int32_t run_start = 0, run_length = 0;
            ubidi_getVisualRun(line_.get(), r, &run_start, &run_length);
            const UBiDiLevel level = ubidi_getLevelAt(line_.get(), run_start);
            out.push_back({byte_of_u16_[static_cast<size_t>(start + run_start)],
                           byte_of_u16_[static_cast<size_t>(start + run_start + run_length)], level});
        }
        if (U_FAILURE(err)) out.assign(1, LevelRun{b, e, para_level_});
        return out;
    }

private:
    uint8_t para_level_ = 0;
    std::vector<UChar> u16_;
    std::vector<size_t> byte_of_u16_;     // the byte each UTF-16 unit belongs to, and the end
    std::vector<int32_t> u16_of_byte_;    // the UTF-16 index of each code point's first byte
    std::vector<LevelRun> runs_;          // the line's levels, in logical order
    BidiPtr para_, line_;
};

LaidBlock inline_flow(std::vector<Piece> pieces, const FlowOptions& opt, const TextMeasure& m,
                      std::vector<std::string> links = {}) {
    LaidBlock out;
    out.width = opt.width;
    out.links = std::move(links);
    if (pieces.empty()) return out;

    // The line as it is ordered, measured and drawn: code points that could be glyph slots are
    // the missing-glyph mark (U+FFFD) from here on (text/display_text.hpp).
    std::string all;
    std::vector<size_t> starts;
    starts.reserve(pieces.size() + 1);
    for (const Piece& p : pieces) {
        starts.push_back(all.size());
        all += with_slot_code_points_marked(p.text);
    }
    starts.push_back(all.size());
    auto piece_of = [&](size_t offset) {
        // The piece holding byte `offset` (offset < all.size()).
        auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        return static_cast<size_t>(it - starts.begin()) - 1;
    };
    LineBidi bidi(all, opt.order);
    // Text that is neither reordered nor shaped is measured as it stands.
    const bool as_written = opt.order == FlowOrder::AsWritten ||
                            (!bidi.reorders() && std::none_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.shaped; }));
    // The bytes [b, e) of one piece at one level, as drawn.
    auto shown = [&](size_t i, size_t b, size_t e, uint8_t level) {
        const std::string_view t = std::string_view(all).substr(b, e - b);
        const bool rtl = (level & 1) != 0;
        if (as_written || (!rtl && !pieces[i].shaped)) return DisplayText::plain(t);
        const FontRole role = pieces[i].role;
        return m.shape_run(t, rtl, role == FontRole::Bold || role == FontRole::BoldItalic);
    };
    // Calls f(piece, b, e, level) for each part of the bytes [b, e) in one piece at one level,
    // in logical order.
    auto parts = [&](size_t b, size_t e, auto&& f) {
        bidi.logical_runs(b, e, [&](size_t rb, size_t re, uint8_t level) {
            while (rb < re) {
                const size_t i = piece_of(rb);
                const size_t pe = std::min(re, starts[i + 1]);
                f(i, rb, pe, level);
                rb = pe;
            }
        });
    };
    // Ordered or shaped text is shaped once, in atoms: the words between the line breaker's
    // opportunities (their blanks apart) cut at pieces and levels. Each is shaped and measured
    // once; the widths wrap the lines and a run's text is its atoms' texts side by side, in
    // reverse order in a right-to-left run (a run shaped whole comes out the same: shaping never
    // joins across such a cut).
    struct Atom {
        size_t begin = 0, end = 0;
        uint8_t level = 0;
        float width = 0;
        DisplayText text;
    };
    std::vector<Atom> atoms;
    std::vector<size_t> atom_starts;
    std::vector<size_t> breaks;
    if (!as_written) {
        breaks = line_break_offsets(all);
        auto add_atoms = [&](size_t b, size_t e) {
            parts(b, e, [&](size_t i, size_t pb, size_t pe, uint8_t level) {
                DisplayText text = shown(i, pb, pe, level);
                const float w = m.width(text.view(), pieces[i].role, pieces[i].size);
                atoms.push_back({pb, pe, level, w, std::move(text)});
                atom_starts.push_back(pb);
            });
        };
        size_t seg = 0;
        for (size_t brk : breaks) {
            if (brk <= seg) continue;
            const size_t vis = visible_end(all, seg, brk);
            add_atoms(seg, vis);
            add_atoms(vis, brk);
            seg = brk;
        }
    }
    // Walks the bytes [b, e) at `level` (any level when none is given): f(text, width) for each
    // atom wholly inside, and for each stretch between atoms' ends (a word cut between
    // characters, a level that changed at the line's end) its part shaped on its own.
    auto walk = [&](size_t b, size_t e, std::optional<uint8_t> level, auto&& f) {
        size_t k = static_cast<size_t>(std::lower_bound(atom_starts.begin(), atom_starts.end(), b) - atom_starts.begin());
        size_t pos = b;
        while (pos < e) {
            if (k < atoms.size() && atoms[k].begin == pos && atoms[k].end <= e && (!level || atoms[k].level == *level)) {
                f(DisplayView(atoms[k].text), atoms[k].width);
                pos = atoms[k].end;
                ++k;
                continue;
            }
            while (k < atoms.size() && atoms[k].begin <= pos) ++k;
            const size_t next = k < atoms.size() ? std::min(e, atoms[k].begin) : e;
            parts(pos, next, [&](size_t i, size_t pb, size_t pe, uint8_t part_level) {
                const DisplayText text = shown(i, pb, pe, level.value_or(part_level));
                f(DisplayView(text), m.width(text.view(), pieces[i].role, pieces[i].size));
            });
            pos = next;
        }
    };
    auto range_width = [&](size_t b, size_t e) {
        float w = 0;
        if (as_written) {
            while (b < e) {
                const size_t i = piece_of(b);
                const size_t pe = std::min(e, starts[i + 1]);
                w += m.width(std::string_view(all).substr(b, pe - b), pieces[i].role, pieces[i].size);
                b = pe;
            }
        } else {
            walk(b, e, std::nullopt, [&](DisplayView, float aw) { w += aw; });
        }
        return w;
    };

    std::vector<LineSpan> lines;
    const float total = range_width(0, all.size());
    if (total <= opt.width) {
        lines.push_back({0, all.size()});
    } else {
        const auto spans = as_written ? wrap_line_spans(all, opt.width, range_width, range_width)
                                      : wrap_line_spans(all, breaks, opt.width, range_width, range_width);
        for (const auto& [b, e] : spans) lines.push_back({b, e});
    }

    // Runs, line by line: the line's level runs in visual order, each cut at the pieces it
    // holds (a right-to-left run shows its pieces from the last to the first).
    const bool rtl_paragraph = opt.order == FlowOrder::RightToLeft;
    float y = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        size_t b = lines[li].begin, e = lines[li].end;
        if (li + 1 < lines.size()) {
            while (e > b && is_space_byte(all[e - 1])) --e;  // a wrapped line ends without its spaces
        }
        const size_t first_run = out.runs.size();
        float x = 0, line_h = 0;
        auto add_run = [&](size_t i, size_t rb, size_t re, uint8_t level) {
            const Piece& p = pieces[i];
            TextRun run;
            float w = 0;
            if (as_written) {
                run.text = shown(i, rb, re, level);
                w = m.width(run.text.view(), p.role, p.size);
            } else {
                std::vector<DisplayText> texts;
                walk(rb, re, level, [&](DisplayView t, float tw) {
                    texts.emplace_back(t);
                    w += tw;
                });
                if ((level & 1) != 0) std::reverse(texts.begin(), texts.end());
                for (const DisplayText& t : texts) run.text += t;
            }
            run.role = p.role;
            run.size = p.size;
            run.ink = p.ink;
            run.background = p.background;
            run.strike = p.strike;
            run.hit = p.hit;
            run.link = p.link;
            const float h = m.line_height(p.role, p.size);
            run.r = {x, 0, x + w, h};
            x += w;
            line_h = std::max(line_h, h);
            out.runs.push_back(std::move(run));
        };
        for (const LevelRun& vr : bidi.visual_runs(b, e)) {
            if ((vr.level & 1) == 0) {
                for (size_t pos = vr.begin; pos < vr.end;) {
                    const size_t i = piece_of(pos);
                    const size_t pe = std::min(vr.end, starts[i + 1]);
                    add_run(i, pos, pe, vr.level);
                    pos = pe;
                }
            } else {
                for (size_t pos = vr.end; pos > vr.begin;) {
                    const size_t i = piece_of(pos - 1);
                    const size_t pb = std::max(vr.begin, starts[i]);
                    add_run(i, pb, pos, vr.level);
                    pos = pb;
                }
            }
        }
        if (li == 0) line_h = std::max(line_h, opt.first_line_min);
        float shift = 0;
        if (opt.align == Alignment::Center) shift = std::max(0.0f, (opt.width - x) / 2);
        else if (opt.align == Alignment::Right || rtl_paragraph) shift = std::max(0.0f, opt.width - x);
        for (size_t r = first_run; r < out.runs.size(); ++r) {
            TextRun& run = out.runs[r];
            const float h = run.r.height();
            run.r.x0 += shift;
            run.r.x1 += shift;
            run.r.y0 = y + (line_h - h) / 2;
            run.r.y1 = run.r.y0 + h;
        }
        y += line_h;
        if (li + 1 < lines.size()) y += opt.line_gap;
    }
    out.height = y;
    // Every run of a link can be clicked.
    for (const TextRun& run : out.runs) {
        if (run.link < 0) continue;
        HitBox box;
        box.kind = HitBox::Kind::Link;
        box.r = run.r;
        box.link = run.link;
        out.boxes.push_back(std::move(box));
    }
    return out;
}

// True when inline content is laid out right to left: it needs shaping and its first strong
// character is right to left.
bool inlines_are_rtl(const Inlines& inlines, const TextMeasure& measure) {
    if (inlines.empty()) return false;
    const std::string plain = inline_plain_text(inlines);
    return measure.needs_shaping(plain) && measure.paragraph_is_rtl(plain);
}

}  // namespace

LaidBlock layout_inlines(const Inlines& inlines, float width, const LayoutContext& ctx, float size, bool strong,
                         bool done, Alignment align) {
    const InlineParams p{ctx, size, ctx.style.code_size};
    std::vector<Piece> pieces;
    std::vector<std::string> links;
    Style st;
    st.strong = strong;
    st.strike = done;
    collect_pieces(inlines, st, p, pieces, links);
    if (pieces.empty()) {
        Piece space;
        space.text = " ";
        space.size = size;
        pieces.push_back(std::move(space));
    }
    FlowOptions opt;
    opt.width = width;
    opt.first_line_min = ctx.style.interact_height;
    opt.line_gap = ctx.style.wrap_spacing;
    opt.align = align;
    opt.order = inlines_are_rtl(inlines, ctx.measure) ? FlowOrder::RightToLeft : FlowOrder::LeftToRight;
    return inline_flow(std::move(pieces), opt, ctx.measure, std::move(links));
}

float text_width_first_60(const TextMeasure& measure, std::string_view text, FontRole role, float size) {
    return measure.width(text.substr(0, char_to_byte(text, 60)), role, size);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Blocks

// A column of items: every placed item is followed by the item spacing.
struct Column {
    LaidBlock& out;
    float x = 0;
    float y = 0;
    float spacing = 6;
    float content_bottom = 0;

    void space(float n) { y += n; }
    void place(LaidBlock&& b, float dx = 0) {
        const float h = b.height;
        append_laid(out, std::move(b), x + dx, y);
        content_bottom = y + h;
        y += h + spacing;
    }
    void place_height(float h) {
        content_bottom = y + h;
        y += h + spacing;
    }
};

// Plain text labels (no inline parsing), one or more source lines, wrapped.
LaidBlock text_label(std::string_view text, FontRole role, float size, Ink ink, float width, const TextMeasure& m) {
    LaidBlock out;
    out.width = width;
    float y = 0;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        std::string shown;
        shown.reserve(line.size());
        for (char c : line) {
            if (c == '\t') shown += "    ";
            else if (c != '\r') shown.push_back(c);
        }
        if (shown.empty()) shown.push_back(' ');
        Piece piece;
        piece.text = std::move(shown);
        piece.role = role;
        piece.size = size;
        piece.ink = ink;
        std::vector<Piece> pieces;
        pieces.push_back(std::move(piece));
        FlowOptions opt;
        opt.width = width;
        LaidBlock l = inline_flow(std::move(pieces), opt, m);
        const float h = l.height;
        append_laid(out, std::move(l), 0, y);
        y += h;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    out.height = y;
    return out;
}

void hline(LaidBlock& out, float x0, float x1, float y, Ink ink = Ink::Outline) {
    Shape s;
    s.kind = Shape::Kind::Line;
    s.r = {x0, y + 0.5f, x1, y + 0.5f};
    s.ink = ink;
    out.shapes.push_back(s);
}

void layout_block_into(const Block& block, float width, const LayoutContext& ctx, Column& col);

constexpr float HEADING_FACTORS[7] = {1.0f, 1.85f, 1.5f, 1.28f, 1.14f, 1.05f, 1.0f};

void heading(const Block::Heading& h, float width, const LayoutContext& ctx, Column& col) {
    const int level = std::clamp<int>(h.level, 1, 6);
    col.space(level <= 2 ? 10 : 6);
    col.place(layout_inlines(h.inlines, width, ctx, ctx.style.body_size * HEADING_FACTORS[level], true, false));
    if (level <= 2) {
        col.space(3);
        hline(col.out, col.x, col.x + width, col.y);
        col.space(4);
    }
}

// The header row of a code block: the language at the left, the copy button at the right.
LaidBlock code_block_copy_button(const Block::CodeBlock& c, float inner_w, const LayoutContext& ctx) {
    const ViewerStyle& st = ctx.style;
    const TextMeasure& m = ctx.measure;
    LaidBlock header;
    header.width = inner_w;
    header.height = st.interact_height;
    const float small = st.code_size - 1;
    if (!c.lang.empty()) {
        TextRun lang;
        lang.text = DisplayText::plain(c.lang);
        lang.role = FontRole::Mono;
        lang.size = small;
        lang.ink = Ink::Muted;
        const float lw = m.width(lang.text.view(), lang.role, small), lh = m.line_height(lang.role, small);
        const float ly = (st.interact_height - lh) / 2;
        lang.r = {0, ly, lw, ly + lh};
        header.runs.push_back(std::move(lang));
    }
    {
        TextRun label;
        label.text = st.copy_label;
        label.size = small;
        label.ink = Ink::Text;
        const float tw = m.width(label.text.view(), FontRole::Regular, small), th = m.line_height(FontRole::Regular, small);
        const float bw = tw + 2 * st.button_padding;
        HitBox box;
        box.kind = HitBox::Kind::Copy;
        box.r = {inner_w - bw, 0, inner_w, st.interact_height};
        box.text = c.text;
        label.r = {box.r.x0 + st.button_padding, (st.interact_height - th) / 2, 0, 0};
        label.r.x1 = label.r.x0 + tw;
        label.r.y1 = label.r.y0 + th;
        header.boxes.push_back(std::move(box));
        header.runs.push_back(std::move(label));
    }
    return header;
}

void code_block(const Block::CodeBlock& c, float width, const LayoutContext& ctx, Column& col) {
    const ViewerStyle& st = ctx.style;
    const TextMeasure& m = ctx.measure;
    col.space(4);
    LaidBlock frame;
    frame.width = width;
    Shape fill;
    fill.kind = Shape::Kind::FillRect;
    fill.ink = Ink::CodeBackground;
    fill.rounding = 6;
    frame.shapes.push_back(fill);

    const float inner_w = std::max(1.0f, width - 20);
    Column inner{frame, 10, 8, st.item_spacing, 8};
    inner.place(code_block_copy_button(c, inner_w, ctx));
    inner.space(2);
    inner.place(text_label(c.text, FontRole::Mono, st.code_size, Ink::Text, inner_w, m));
    const float h = inner.content_bottom + 8;
    frame.shapes[0].r = {0, 0, width, h};
    Shape outline;
    outline.kind = Shape::Kind::StrokeRect;
    outline.ink = Ink::Outline;
    outline.rounding = 6;
    outline.r = {0, 0, width, h};
    frame.shapes.push_back(outline);
    frame.height = h;
    col.place(std::move(frame));
}

void quote(const Block::Quote& q, float width, const LayoutContext& ctx, Column& col) {
    col.space(2);
    LaidBlock frame;
    frame.width = width;
    Shape bar;
    bar.kind = Shape::Kind::FillRect;
    bar.ink = Ink::Accent;
    bar.rounding = 2;
    frame.shapes.push_back(bar);  // placed first so that it lies behind nested content
    const float inner_w = std::max(1.0f, width - 18);
    Column inner{frame, 12, 4, ctx.style.item_spacing, 4};
    for (const Block& b : q.blocks) layout_block_into(b, inner_w, ctx, inner);
    const float content_bottom = std::max(inner.content_bottom, 4.0f);
    frame.shapes[0].r = {12 - 8, 4, 12 - 8 + 3, content_bottom};
    frame.height = content_bottom + 4;
    col.place(std::move(frame));
    col.space(2);
}

// One list item row: indent, marker (number, task box or bullet shape) and text.
LaidBlock list_item_marker(const ListItem& item, float width, const LayoutContext& ctx) {
    const ViewerStyle& st = ctx.style;
    const TextMeasure& m = ctx.measure;
    const float s = st.body_size;
    LaidBlock row;
    row.width = width;
    const float indent = round32(6 + 18.0f * item.level);
    float x = indent;
    float marker_h = 0;
    switch (item.marker.kind) {
        case ListMarker::Kind::Ordered: {
            TextRun num;
            num.text = DisplayText::plain(std::to_string(item.marker.number) + ".");
            num.size = s;
            num.ink = Ink::Muted;
            const float w = m.width(num.text.view(), FontRole::Regular, s), h = m.line_height(FontRole::Regular, s);
            const float y = std::max(0.0f, (st.interact_height - h) / 2);
            num.r = {x, y, x + w, y + h};
            row.runs.push_back(std::move(num));
            x += w;
            marker_h = y + h;
            break;
        }
        case ListMarker::Kind::Task: {
            const float side = st.checkbox_size;
            const float y = std::max(0.0f, (st.interact_height - side) / 2);
            HitBox box;
            box.kind = HitBox::Kind::Task;
            box.r = {x, y, x + side, y + side};
            box.source_line = item.source_line;
            box.checked = item.marker.checked;
            box.text = inline_plain_text(item.inlines);
            row.boxes.push_back(std::move(box));
            x += side;
            marker_h = y + side;
            break;
        }
        case ListMarker::Kind::Bullet: {
            const float w = 6 + 0.42f * s;
            const float cx = x + 0.21f * s + 2, cy = 0.72f * s;
            Shape sh;
            sh.ink = Ink::Muted;
            switch (item.level % 3) {
                case 0: {
                    const float r = 0.1512f * s;
                    sh.kind = Shape::Kind::Disc;
                    sh.r = {cx - r, cy - r, cx + r, cy + r};
                    break;
                }
                case 1: {
                    const float r = 0.1428f * s;
                    sh.kind = Shape::Kind::Circle;
                    sh.thickness = 1.2f;
                    sh.r = {cx - r, cy - r, cx + r, cy + r};
                    break;
                }
                default: {
                    const float h = 0.126f * s;  // half of the side 0.252 s
                    sh.kind = Shape::Kind::FillRect;
                    sh.r = {cx - h, cy - h, cx + h, cy + h};
                    break;
                }
            }
            row.shapes.push_back(sh);
            x += w;
            marker_h = 1.4f * s;
            break;
        }
    }
    x += st.item_spacing_x + 2;
    const bool done = item.marker.kind == ListMarker::Kind::Task && item.marker.checked;
    LaidBlock text = layout_inlines(item.inlines, std::max(1.0f, width - x), ctx, s, false, done);
    const float text_h = text.height;
    if (inlines_are_rtl(item.inlines, m)) {
        // A right-to-left item is the mirror image: the marker indented from the right edge, the
        // text (laid out from its own right end) left of it, and a number read from the right,
        // its dot on the left.
        auto mirror = [width](LRect& r) { r = {width - r.x1, r.y0, width - r.x0, r.y1}; };
        for (Shape& sh : row.shapes) mirror(sh.r);
        for (HitBox& box : row.boxes) mirror(box.r);
        for (TextRun& run : row.runs) {
            mirror(run.r);
            if (item.marker.kind == ListMarker::Kind::Ordered)
                run.text = DisplayText::plain("." + std::to_string(item.marker.number));
        }
        append_laid(row, std::move(text), 0, 0);
    } else {
        append_laid(row, std::move(text), x, 0);
    }
    row.height = std::max(marker_h, text_h);
    return row;
}

void list(const Block::List& l, float width, const LayoutContext& ctx, Column& col) {
    for (const ListItem& item : l.items) col.place(list_item_marker(item, width, ctx));
}

// One cell: its inlines inside margins of 10 left and right and 5 top and bottom, each wrapped
// line placed by the column's alignment.
LaidBlock table_cell(const Inlines& cell, Alignment align, float w, const LayoutContext& ctx, bool strong) {
    LaidBlock content = layout_inlines(cell, std::max(1.0f, w - 20), ctx, ctx.style.body_size, strong, false, align);
    const float h = content.height + 10;
    LaidBlock out;
    out.width = w;
    append_laid(out, std::move(content), 10, 5);
    out.height = h;
    return out;
}

// The cells of a row side by side; a short row is padded with empty cells, columns beyond the
// alignments are left-aligned.
std::vector<LaidBlock> table_row_cells(const NodeList<Inlines>& cells, const std::vector<Alignment>& aligns,
                                       const std::vector<float>& w, const LayoutContext& ctx, bool strong) {
    static const Inlines kEmpty;
    std::vector<LaidBlock> out;
    for (size_t c = 0; c < w.size(); ++c) {
        const Inlines& cell = c < cells.size() ? cells[c] : kEmpty;
        const Alignment a = c < aligns.size() ? aligns[c] : Alignment::Left;
        out.push_back(table_cell(cell, a, w[c], ctx, strong));
    }
    return out;
}

// One table row: the optional background behind the cells, the cells, and the inner column
// separators.
LaidBlock paint_table_row(const NodeList<Inlines>& cells, const std::vector<Alignment>& aligns,
                          const std::vector<float>& w, const LayoutContext& ctx, bool strong, Ink fill) {
    LaidBlock r;
    float total = 0;
    for (float v : w) total += v;
    std::vector<LaidBlock> laid = table_row_cells(cells, aligns, w, ctx, strong);
    float h = 0;
    for (const LaidBlock& c : laid) h = std::max(h, c.height);
    if (fill != Ink::None) {
        Shape bg;
        bg.kind = Shape::Kind::FillRect;
        bg.ink = fill;
        bg.r = {0, 0, total, h};
        r.shapes.push_back(bg);
    }
    float x = 0;
    for (size_t c = 0; c < laid.size(); ++c) {
        append_laid(r, std::move(laid[c]), x, 0);
        x += w[c];
    }
    float sep = 0;
    for (size_t c = 0; c + 1 < w.size(); ++c) {
        sep += w[c];
        Shape line;
        line.kind = Shape::Kind::Line;
        line.ink = Ink::Outline;
        line.r = {sep + 0.5f, 0, sep + 0.5f, h};
        r.shapes.push_back(line);
    }
    r.height = h;
    r.width = total;
    return r;
}

void table(const Block::Table& t, float width, const LayoutContext& ctx, Column& col) {
    col.space(4);
    const std::vector<float> w = table_column_widths(t, width, ctx);
    float total = 0;
    for (float v : w) total += v;
    LaidBlock frame;
    float y = 0;
    auto row = [&](const NodeList<Inlines>& cells, bool strong, Ink fill) {
        LaidBlock r = paint_table_row(cells, t.aligns, w, ctx, strong, fill);
        const float h = r.height;
        append_laid(frame, std::move(r), 0, y);
        y += h;
    };
    row(t.header, true, Ink::HeaderFill);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        hline(frame, 0, total, y);
        y += 1;
        row(t.rows[i], false, i % 2 == 1 ? Ink::StripeFill : Ink::None);
    }
    Shape outline;
    outline.kind = Shape::Kind::StrokeRect;
    outline.ink = Ink::Outline;
    outline.rounding = 6;
    outline.r = {0, 0, total, y};
    frame.shapes.push_back(outline);
    frame.width = total;
    frame.height = y;
    col.place(std::move(frame));
}

void front_matter(const Block::FrontMatter& f, float width, const LayoutContext& ctx, Column& col) {
    const ViewerStyle& st = ctx.style;
    LaidBlock frame;
    frame.width = width;
    Shape fill;
    fill.kind = Shape::Kind::FillRect;
    fill.ink = Ink::Field;
    fill.rounding = 6;
    frame.shapes.push_back(fill);
    const float inner_w = std::max(1.0f, width - 20);
    Column inner{frame, 10, 6, st.item_spacing, 6};
    const float small = st.code_size - 1;
    inner.place(text_label(st.front_matter_label, FontRole::Regular, small, Ink::Muted, inner_w, ctx.measure));
    inner.place(text_label(f.lines, FontRole::Mono, small, Ink::Muted, inner_w, ctx.measure));
    frame.height = inner.content_bottom + 6;
    frame.shapes[0].r = {0, 0, width, frame.height};
    col.place(std::move(frame));
}

void layout_block_into(const Block& block, float width, const LayoutContext& ctx, Column& col) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Heading>) {
                heading(v, width, ctx, col);
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                for (const Inlines& row : v.rows) {
                    col.place(layout_inlines(row, width, ctx, ctx.style.body_size, false, false));
                }
            } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                code_block(v, width, ctx, col);
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                quote(v, width, ctx, col);
            } else if constexpr (std::is_same_v<T, Block::List>) {
                list(v, width, ctx, col);
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                table(v, width, ctx, col);
            } else if constexpr (std::is_same_v<T, Block::Rule>) {
                col.space(8);
                hline(col.out, col.x, col.x + width, col.y);
                col.space(8);
            } else if constexpr (std::is_same_v<T, Block::FrontMatter>) {
                front_matter(v, width, ctx, col);
            }
        },
        block.value);
}

}  // namespace

std::vector<float> table_column_widths(const Block::Table& t, float available, const LayoutContext& ctx) {
    size_t n = std::max<size_t>(1, t.header.size());
    for (const auto& r : t.rows) n = std::max(n, r.size());
    std::vector<float> w(n, 0.0f);
    auto measure_cell = [&](size_t c, const Inlines& cell) {
        const std::string plain = inline_plain_text(cell);
        w[c] = std::max(w[c], text_width_first_60(ctx.measure, plain, FontRole::Regular, ctx.style.body_size));
    };
    for (size_t c = 0; c < t.header.size(); ++c) measure_cell(c, t.header[c]);
    for (const auto& r : t.rows) {
        for (size_t c = 0; c < r.size(); ++c) measure_cell(c, r[c]);
    }
    for (float& v : w) v = std::max(v + 24, 56.0f);
    const float nf = static_cast<float>(n);
    const float T = std::max(available - 2, 56 * nf);
    float S = 0;
    for (float v : w) S += v;
    if (S <= T) {
        for (float& v : w) v = v + v / S * (T - S);
    } else if (56 * nf >= T) {
        for (float& v : w) v = T / nf;
    } else {
        float E = 0;
        for (float v : w) E += std::max(v - 56, 0.0f);
        for (float& v : w) {
            v = E > 0 ? std::max(v - 56, 0.0f) / E * (T - 56 * nf) + 56 : (T - 56 * nf) / nf + 56;
        }
    }
    return w;
}

LaidBlock layout_block(const Block& block, float width, const LayoutContext& ctx) {
    LaidBlock out;
    out.width = width;
    Column col{out, 0, 0, ctx.style.item_spacing, 0};
    layout_block_into(block, width, ctx, col);
    out.height = col.y;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Documents

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}
uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }
uint64_t hash_float(float f) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof f);
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

size_t inline_weight(const Inlines& in) {
    size_t n = 0;
    for (const Inline& i : in) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Text> || std::is_same_v<T, Inline::Code>) {
                    n += v.text.size();
                } else if constexpr (std::is_same_v<T, Inline::Image>) {
                    n += v.alt.size() + 3;
                } else {
                    n += inline_weight(v.children);
                }
            },
            i.value);
    }
    return n;
}

// Estimated height of a block not laid out yet: its rows and the lines its text wraps into.
float estimate_height(const Block& b, float width, const ViewerStyle& st) {
    const float per_line = st.body_size + st.wrap_spacing;
    const float chars_per_line = std::max(8.0f, width / (0.55f * st.body_size));
    auto rows_for = [&](size_t bytes) { return std::max(1.0f, std::ceil(static_cast<float>(bytes) / chars_per_line)); };
    auto row_height = [&](size_t bytes) {
        return st.interact_height + (rows_for(bytes) - 1) * per_line + st.item_spacing;
    };
    return std::visit(
        [&](const auto& v) -> float {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Heading>) {
                return 10 + row_height(inline_weight(v.inlines)) * 1.5f + 7;
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                float h = 0;
                for (const auto& r : v.rows) h += row_height(inline_weight(r));
                return h;
            } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                const float lines = static_cast<float>(std::count(v.text.begin(), v.text.end(), '\n') + 1);
                return 4 + 16 + st.interact_height + 2 * st.item_spacing + 2 + lines * st.code_size + st.item_spacing;
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                float h = 12 + st.item_spacing;
                for (const Block& inner : v.blocks) h += estimate_height(inner, width - 18, st);
                return h;
            } else if constexpr (std::is_same_v<T, Block::List>) {
                float h = 0;
                for (const auto& it : v.items) h += row_height(inline_weight(it.inlines));
                return h;
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                return 4 + static_cast<float>(v.rows.size() + 1) * (st.interact_height + 11) + st.item_spacing;
            } else if constexpr (std::is_same_v<T, Block::Rule>) {
                return 16;
            } else {
                const float lines = static_cast<float>(std::count(v.lines.begin(), v.lines.end(), '\n') + 1);
                return 12 + st.code_size + st.item_spacing + lines * st.code_size + st.item_spacing;
            }
        },
        b.value);
}

size_t block_weight(const Block& b) {
    return std::visit(
        [&](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Heading>) {
                return inline_weight(v.inlines) + 1;
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                size_t n = 1;
                for (const auto& r : v.rows) n += inline_weight(r) + 1;
                return n;
            } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                return v.text.size() + 1;
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                size_t n = 1;
                for (const Block& inner : v.blocks) n += block_weight(inner);
                return n;
            } else if constexpr (std::is_same_v<T, Block::List>) {
                size_t n = 1;
                for (const auto& it : v.items) n += inline_weight(it.inlines) + 1;
                return n;
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                size_t n = 1;
                for (const auto& c : v.header) n += inline_weight(c) + 1;
                for (const auto& r : v.rows)
                    for (const auto& c : r) n += inline_weight(c) + 1;
                return n;
            } else if constexpr (std::is_same_v<T, Block::Rule>) {
                return 1;
            } else {
                return v.lines.size() + 1;
            }
        },
        b.value);
}

uint64_t layout_key_of(float width, const LayoutContext& ctx) {
    const ViewerStyle& st = ctx.style;
    uint64_t h = hash_float(width);
    for (float f : {st.body_size, st.code_size, st.interact_height, st.item_spacing, st.block_gap, st.wrap_spacing,
                    st.button_padding, st.checkbox_size, st.item_spacing_x}) {
        h = mix(h, hash_float(f));
    }
    h = mix(h, hash_text(st.copy_label.view()));
    h = mix(h, hash_text(st.front_matter_label));
    h = mix(h, ctx.highlight_terms.size());
    for (const std::string& t : ctx.highlight_terms) h = mix(h, hash_text(t));
    h = mix(h, ctx.measure.revision());
    return h;
}

void recompute_tops(ViewerDocument& doc, float gap) {
    doc.gap = gap;
    doc.tops.resize(doc.blocks.size());
    float y = 0;
    for (size_t i = 0; i < doc.blocks.size(); ++i) {
        doc.tops[i] = y;
        y += doc.heights[i];
        if (i + 1 < doc.blocks.size()) y += gap;
    }
    doc.total_height = y;
}

// The tops from block `first` on, the blocks before it being as they were. From block `settled`
// on, the blocks have the index and the height they had when the tops were last computed (with
// the same gap): at the first of them whose top comes out as before, every later top and the
// total height are as before too.
void recompute_tops_from(ViewerDocument& doc, float gap, size_t first, size_t settled) {
    const size_t n = doc.blocks.size();
    if (gap != doc.gap || doc.tops.size() != n || first > n) {
        recompute_tops(doc, gap);
        return;
    }
    // The same additions in the same order as a computation from the top.
    float y = first > 0 ? doc.tops[first - 1] + doc.heights[first - 1] : 0.0f;
    for (size_t i = first; i < n; ++i) {
        if (i > 0) y += gap;
        if (i >= settled && doc.tops[i] == y) return;
        doc.tops[i] = y;
        y += doc.heights[i];
    }
    doc.total_height = y;
}

// Lays out block i; true when its height changed.
bool lay_out(ViewerDocument& doc, size_t i, const LayoutContext& ctx) {
    doc.laid[i] = layout_block(doc.blocks[i], doc.width, ctx);
    doc.exact[i] = 1;
    ++doc.layouts;
    const float h = doc.laid[i].height;
    const bool changed = h != doc.heights[i];
    doc.heights[i] = h;
    return changed;
}

}  // namespace

namespace {

uint64_t inline_hash(const Inlines& in, uint64_t h) {
    h = mix(h, in.size());
    for (const Inline& i : in) {
        h = mix(h, i.value.index());
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Text> || std::is_same_v<T, Inline::Code>) {
                    h = mix(h, hash_text(v.text));
                } else if constexpr (std::is_same_v<T, Inline::Image>) {
                    h = mix(mix(h, hash_text(v.alt)), hash_text(v.url));
                } else if constexpr (std::is_same_v<T, Inline::Link>) {
                    h = mix(inline_hash(v.children, h), hash_text(v.url));
                } else {
                    h = inline_hash(v.children, h);
                }
            },
            i.value);
    }
    return h;
}

// A hash of what a block looks like. Source lines of list items are left out: a block that only
// moved keeps its layout, and its task boxes are given their new lines.
uint64_t block_hash(const Block& b) {
    uint64_t h = mix(0x51ed27, b.value.index());
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Heading>) {
                h = inline_hash(v.inlines, mix(h, v.level));
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                h = mix(h, v.rows.size());
                for (const auto& r : v.rows) h = inline_hash(r, h);
            } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                h = mix(mix(h, hash_text(v.lang)), hash_text(v.text));
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                h = mix(h, v.blocks.size());
                for (const Block& inner : v.blocks) h = mix(h, block_hash(inner));
            } else if constexpr (std::is_same_v<T, Block::List>) {
                h = mix(h, v.items.size());
                for (const ListItem& it : v.items) {
                    h = mix(mix(mix(mix(h, static_cast<uint64_t>(it.marker.kind)), it.marker.number), it.marker.checked),
                            it.level);
                    h = inline_hash(it.inlines, h);
                }
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                h = mix(h, v.header.size());
                for (const auto& c : v.header) h = inline_hash(c, h);
                for (Alignment a : v.aligns) h = mix(h, static_cast<uint64_t>(a));
                h = mix(h, v.rows.size() + 0x100);
                for (const auto& r : v.rows) {
                    h = mix(h, r.size());
                    for (const auto& c : r) h = inline_hash(c, h);
                }
            } else if constexpr (std::is_same_v<T, Block::FrontMatter>) {
                h = mix(h, hash_text(v.lines));
            }
        },
        b.value);
    return h;
}

void task_lines(const Block& b, std::vector<size_t>& out) {
    if (const auto* l = std::get_if<Block::List>(&b.value)) {
        for (const ListItem& it : l->items)
            if (it.marker.kind == ListMarker::Kind::Task) out.push_back(it.source_line);
    } else if (const auto* q = std::get_if<Block::Quote>(&b.value)) {
        for (const Block& inner : q->blocks) task_lines(inner, out);
    }
}

// Gives the task boxes of a reused layout the source lines of the block they now show.
void retarget_task_boxes(LaidBlock& laid, const Block& block) {
    std::vector<size_t> lines;
    task_lines(block, lines);
    size_t k = 0;
    for (HitBox& box : laid.boxes) {
        if (box.kind != HitBox::Kind::Task) continue;
        if (k < lines.size()) box.source_line = lines[k];
        ++k;
    }
}

}  // namespace

namespace {

// After an edit of a laid-out document: only the blocks around the change are parsed again;
// the others keep their layouts (the task boxes of those after it get their new lines), and a
// new block that looks like one it replaced takes that one's layout. False when the document
// was not ready for it (nothing laid out yet, or estimates still owed for an earlier edit).
// The old text is the copy held, or (with `known`) the new one with the change undone.
bool edit_document(ViewerDocument& doc, std::string_view text, const CommonEnds& ends,
                   const TextChangeLog::Change* known) {
    const size_t n = doc.blocks.size();
    if (!doc.parsed || doc.width < 0 || doc.estimates_owed || doc.starts.size() != n || doc.laid.size() != n ||
        doc.hashes.size() != n || doc.weights.size() != n || doc.exact.size() != n || doc.heights.size() != n)
        return false;
    if (!known && !doc.text_held) return false;
    MarkdownDocument md{std::move(doc.blocks), std::move(doc.starts), std::move(doc.offsets)};
    const MarkdownEdit e = known ? reparse_markdown_document(md, text, known->diff, known->removed)
                                 : reparse_markdown_document(md, doc.text, text, ends);
    doc.blocks = std::move(md.blocks);
    doc.starts = std::move(md.starts);
    doc.offsets = std::move(md.offsets);
    ++doc.parses;
    const auto at = [&](auto& v, size_t i) { return v.begin() + static_cast<ptrdiff_t>(i); };
    std::unordered_multimap<uint64_t, LaidBlock> replaced;
    for (size_t i = e.first; i < e.first + e.removed; ++i)
        if (doc.exact[i]) replaced.emplace(doc.hashes[i], std::move(doc.laid[i]));
    // The entries of the replaced blocks become those of the new ones: as many as both have are
    // overwritten in place, and only a difference in number moves the entries after them.
    const auto splice = [&](auto& v, const auto& fresh) {
        const size_t common = std::min(e.removed, e.added);
        std::fill(at(v, e.first), at(v, e.first + common), fresh);
        if (e.removed > e.added) v.erase(at(v, e.first + common), at(v, e.first + e.removed));
        else v.insert(at(v, e.first + common), e.added - common, fresh);
    };
    splice(doc.weights, size_t{0});
    splice(doc.hashes, uint64_t{0});
    splice(doc.laid, LaidBlock{});
    splice(doc.exact, uint8_t{0});
    splice(doc.heights, 0.0f);
    splice(doc.tops, 0.0f);
    for (size_t i = e.first; i < e.first + e.added; ++i) {
        doc.weights[i] = block_weight(doc.blocks[i]);
        doc.hashes[i] = block_hash(doc.blocks[i]);
        auto it = replaced.find(doc.hashes[i]);
        if (it == replaced.end()) continue;
        doc.laid[i] = std::move(it->second);
        replaced.erase(it);
        retarget_task_boxes(doc.laid[i], doc.blocks[i]);
        doc.exact[i] = 1;
        doc.heights[i] = doc.laid[i].height;
        ++doc.reused;
    }
    // The blocks kept before and after the change (those after get their task boxes' new lines
    // when lines came or went).
    const size_t after = e.first + e.added;
    const auto exact_in = [&](size_t b, size_t end) {
        return static_cast<size_t>(std::count(at(doc.exact, b), at(doc.exact, end), uint8_t{1}));
    };
    doc.reused += exact_in(0, e.first);
    if (e.line_shift == 0) {
        doc.reused += exact_in(after, doc.blocks.size());
    } else {
        for (size_t i = after; i < doc.blocks.size(); ++i) {
            if (!doc.exact[i]) continue;
            ++doc.reused;
            if (!doc.laid[i].boxes.empty()) retarget_task_boxes(doc.laid[i], doc.blocks[i]);
        }
    }
    // Heights of the new blocks that took no layout are estimated once the style is known, and
    // the tops from the first new block on are computed then; when as many blocks came as went,
    // those after them keep their index and height, so the tops settle at the first block after
    // them whose top comes out as before.
    doc.estimates_owed = true;
    doc.estimate_first = e.first;
    doc.estimate_end = after;
    doc.tops_settled = e.added == e.removed ? after : doc.blocks.size();
    doc.next_unlaid = std::min(doc.next_unlaid, e.first);
    doc.first_hit_known = false;
    doc.first_hit.reset();
    return true;
}

}  // namespace

void viewer_document_set_text(ViewerDocument& doc, std::string_view text, uint64_t revision,
                              const TextChangeLog* changes) {
    if (doc.parsed && revision != 0 && revision == doc.text_revision) return;
    // A change the text's owner logged with the bytes it took out is parsed from the new text
    // alone: no copy of the text is kept (nor brought up to date at each key).
    if (doc.parsed && changes) {
        if (const auto known = changes->since_with_removed(doc.text_revision, doc.text_size, revision, text)) {
            doc.text_revision = revision;
            if (known->diff.removed == 0 && known->diff.inserted == 0) return;
            doc.reuse.clear();
            if (edit_document(doc, text, ends_of(known->diff, doc.text_size), &*known)) {
                std::string().swap(doc.text);
                doc.text_held = false;
                doc.text_size = text.size();
                return;
            }
        }
    }
    // The change is known when the text's owner logged it from the revision held; otherwise one
    // pass over both texts tells whether the text changed and where. The copy kept takes only
    // the changed bytes. Without a copy, the text is parsed whole.
    const std::optional<TextDiff> known = doc.parsed && doc.text_held && changes
                                              ? changes->since(doc.text_revision, doc.text.size(), revision)
                                              : std::nullopt;
    doc.text_revision = revision;
    if (doc.text_held) {
        const CommonEnds ends = known && doc.text.size() - known->removed + known->inserted == text.size()
                                    ? ends_of(*known, doc.text.size())
                                    : common_ends(doc.text, text);
        if (doc.parsed && text.size() == doc.text.size() && ends.front == text.size()) return;
        doc.reuse.clear();
        if (edit_document(doc, text, ends, nullptr)) {
            apply_text_diff(doc.text, text, text_diff(doc.text, text, ends));
            doc.text_size = text.size();
            return;
        }
    }
    doc.reuse.clear();
    // Keep the layouts made so far: blocks that look the same after the edit reuse them.
    if (doc.laid.size() == doc.blocks.size() && doc.hashes.size() == doc.blocks.size()) {
        for (size_t i = 0; i < doc.blocks.size(); ++i) {
            if (doc.exact[i]) doc.reuse.emplace(doc.hashes[i], std::move(doc.laid[i]));
        }
        doc.reuse_key = doc.layout_key;
        doc.reuse_width = doc.width;
    }
    assign_with_room(doc.text, text);
    doc.text_held = true;
    doc.text_size = text.size();
    doc.parsed = true;
    MarkdownDocument md = parse_markdown_document(text);
    doc.blocks = std::move(md.blocks);
    doc.starts = std::move(md.starts);
    doc.offsets = std::move(md.offsets);
    ++doc.parses;
    doc.weights.clear();
    doc.hashes.clear();
    for (const Block& b : doc.blocks) {
        doc.weights.push_back(block_weight(b));
        doc.hashes.push_back(block_hash(b));
    }
    doc.layout_key = 0;
    doc.width = -1;
    doc.estimates_owed = false;
    doc.laid.clear();
    doc.exact.clear();
    doc.heights.clear();
    doc.tops.clear();
    doc.total_height = 0;
    doc.next_unlaid = 0;
    doc.first_hit_known = false;
    doc.first_hit.reset();
}

void viewer_document_set_layout(ViewerDocument& doc, float width, const LayoutContext& ctx) {
    const uint64_t key = layout_key_of(width, ctx);
    if (doc.width == width && doc.layout_key == key && doc.laid.size() == doc.blocks.size()) {
        if (doc.estimates_owed) {
            for (size_t i = doc.estimate_first; i < doc.estimate_end; ++i)
                if (!doc.exact[i]) doc.heights[i] = estimate_height(doc.blocks[i], width, ctx.style);
            doc.estimates_owed = false;
            recompute_tops_from(doc, ctx.style.block_gap, doc.estimate_first, doc.tops_settled);
        }
        return;
    }
    doc.estimates_owed = false;
    const bool can_reuse = !doc.reuse.empty() && doc.reuse_key == key && doc.reuse_width == width;
    doc.width = width;
    doc.layout_key = key;
    const size_t n = doc.blocks.size();
    doc.laid.assign(n, LaidBlock{});
    doc.exact.assign(n, 0);
    doc.heights.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (can_reuse) {
            auto it = doc.reuse.find(doc.hashes[i]);
            if (it != doc.reuse.end()) {
                doc.laid[i] = std::move(it->second);
                doc.reuse.erase(it);
                retarget_task_boxes(doc.laid[i], doc.blocks[i]);
                doc.exact[i] = 1;
                doc.heights[i] = doc.laid[i].height;
                ++doc.reused;
                continue;
            }
        }
        doc.heights[i] = estimate_height(doc.blocks[i], width, ctx.style);
    }
    doc.reuse.clear();
    doc.next_unlaid = 0;
    doc.first_hit_known = false;
    doc.first_hit.reset();
    recompute_tops(doc, ctx.style.block_gap);
}

size_t viewer_document_block_at(const ViewerDocument& doc, float y) {
    if (doc.tops.empty()) return 0;
    auto it = std::upper_bound(doc.tops.begin(), doc.tops.end(), y);
    if (it == doc.tops.begin()) return 0;
    return static_cast<size_t>(it - doc.tops.begin()) - 1;
}

namespace {

// The blocks whose height changed since the tops were computed: the tops are computed again
// from the first of them, and settle after the last of them.
struct ChangedHeights {
    size_t first = SIZE_MAX, last = 0;
    void add(size_t i) {
        first = std::min(first, i);
        last = std::max(last, i);
    }
    bool any() const { return first != SIZE_MAX; }
    void recompute(ViewerDocument& doc, float gap) {
        if (any()) recompute_tops_from(doc, gap, first, last + 1);
        *this = {};
    }
};

}  // namespace

bool viewer_document_ensure(ViewerDocument& doc, float y0, float y1, const LayoutContext& ctx) {
    bool any_change = false;
    for (int round = 0; round < 64; ++round) {
        ChangedHeights changed;
        for (size_t i = viewer_document_block_at(doc, y0); i < doc.blocks.size() && doc.tops[i] < y1; ++i) {
            if (!doc.exact[i] && lay_out(doc, i, ctx)) changed.add(i);
        }
        if (!changed.any()) break;
        any_change = true;
        changed.recompute(doc, ctx.style.block_gap);
    }
    return any_change;
}

bool viewer_document_progress(ViewerDocument& doc, size_t byte_budget, const LayoutContext& ctx) {
    size_t spent = 0;
    ChangedHeights changed;
    size_t i = doc.next_unlaid;
    for (; i < doc.blocks.size() && spent < byte_budget; ++i) {
        if (doc.exact[i]) continue;
        if (lay_out(doc, i, ctx)) changed.add(i);
        spent += doc.weights[i];
    }
    while (i < doc.blocks.size() && doc.exact[i]) ++i;
    doc.next_unlaid = i;
    changed.recompute(doc, ctx.style.block_gap);
    return doc.next_unlaid < doc.blocks.size();
}

bool viewer_document_complete(const ViewerDocument& doc) {
    for (uint8_t e : doc.exact)
        if (!e) return false;
    return true;
}

namespace {

// Text of a block that search hits can be marked in (code blocks and front matter never are).
void gather_markable(const Block& b, std::string& out) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            auto add = [&](const Inlines& in) {
                out += inline_plain_text(in);
                out += '\n';
            };
            if constexpr (std::is_same_v<T, Block::Heading>) {
                add(v.inlines);
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                for (const auto& r : v.rows) add(r);
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                for (const Block& inner : v.blocks) gather_markable(inner, out);
            } else if constexpr (std::is_same_v<T, Block::List>) {
                for (const auto& it : v.items) add(it.inlines);
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                for (const auto& c : v.header) add(c);
                for (const auto& r : v.rows)
                    for (const auto& c : r) add(c);
            }
        },
        b.value);
}

}  // namespace

std::optional<size_t> viewer_document_first_hit_block(ViewerDocument& doc, const LayoutContext& ctx) {
    if (ctx.highlight_terms.empty()) return std::nullopt;
    if (doc.first_hit_known) return doc.first_hit;
    bool changed = false;
    std::optional<size_t> found;
    for (size_t i = 0; i < doc.blocks.size() && !found; ++i) {
        if (!doc.exact[i]) {
            // Blocks whose text holds no term cannot hold a hit: lay them out only when a hit
            // further down needs exact positions.
            std::string markable;
            gather_markable(doc.blocks[i], markable);
            if (find_hit_ranges(markable, ctx.highlight_terms).empty()) continue;
            changed |= lay_out(doc, i, ctx);
        }
        for (const TextRun& r : doc.laid[i].runs) {
            if (r.hit) {
                found = i;
                break;
            }
        }
    }
    // Everything above the hit gets its exact height, so that its position is exact.
    if (found) {
        for (size_t j = 0; j < *found; ++j)
            if (!doc.exact[j]) changed |= lay_out(doc, j, ctx);
    }
    if (changed) recompute_tops(doc, ctx.style.block_gap);
    doc.first_hit_known = true;
    doc.first_hit = found;
    return found;
}
