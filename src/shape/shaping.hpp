#pragma once
// Complex-script shaping. ImGui draws one glyph per code point, left to right, without
// shaping, so texts in Arabic, Hebrew, the Indic scripts, Thai and Myanmar are shaped here:
// each line is reordered by the Unicode Bidirectional Algorithm (ICU), cut into runs of one
// script, shaped with HarfBuzz on the script's font, and every glyph is written out as its
// glyph slot: a code point handed out to that glyph of that font when it is first shaped
// (GlyphSlots), from code points no character is assigned to. The font atlas draws a slot with
// the glyph it stands for, as a glyph of ImGui's own fonts, so every widget draws shaped text as
// it draws any other.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fonts/font_face.hpp"  // FontBytes
#include "i18n/languages.hpp"   // Script
#include "text/display_text.hpp"

struct hb_font_t;

// Whether a code point may be handed out as a glyph slot: one the screen may use as a slot
// (is_glyph_slot_code_point, text/display_text.hpp) outside the blocks this module treats by hand
// (shaping_script, the combining marks, the bidirectional controls). Slots are handed out from the
// lowest up: the first five hundred lie below U+1B00, where ImGui's per-code-point tables of a
// font are small.
bool can_be_glyph_slot(char32_t c);
// The lowest code point above `after` that can be a slot; 0 when there is none.
char32_t next_glyph_slot(char32_t after);

// The glyph slots of one registry's fonts: the code point that stands for glyph `glyph` of its
// font number `font`, handed out (next_glyph_slot) when the glyph is first shaped and kept
// for the whole run (shaped texts are kept across frames). Any thread.
class GlyphSlots {
public:
    struct Glyph {
        uint32_t font = 0;   // the font's index in its registry
        uint32_t glyph = 0;  // the glyph id in that font
    };
    // The slot of the glyph; 0 when every code point that can be one is taken.
    char32_t slot_for(uint32_t font, uint32_t glyph);
    // The glyph a slot stands for; nothing for any other code point.
    std::optional<Glyph> glyph_at(char32_t c) const;
    // How many slots were handed out, and those from the `from`-th on, in the order handed out.
    size_t count() const;
    std::vector<char32_t> handed_out(size_t from = 0) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, char32_t> by_glyph_;
    std::unordered_map<char32_t, Glyph> by_slot_;
    std::vector<char32_t> order_;
};

// One font registered for shaping.
struct ScriptFont {
    std::shared_ptr<hb_font_t> face;  // HarfBuzz font over the font's data
    std::vector<Script> scripts;      // the shaped scripts it serves (never Ethiopic)
    uint32_t glyph_count = 0;         // glyphs of the face
    FontBytes data;                   // the font file's bytes (kept alive for the face)
    uint32_t face_index = 0;
    GlyphSlots* slots = nullptr;      // its registry's slots
    uint32_t index = 0;               // its place in its registry's fonts
    bool bold = false;                // the bold face of its family: bold text is shaped on it
};

// The fonts registered for shaping behind a read-write lock, and the slots of their glyphs.
// `poisoned` is set when a writer failed while it held the lock; readers then treat the list
// as empty.
struct ScriptFontRegistry {
    mutable std::shared_mutex mutex;
    std::vector<ScriptFont> fonts;
    bool poisoned = false;
    mutable GlyphSlots slots;
};
// The process-wide registry: filled once by load_script_fonts, never shrunk.
extern ScriptFontRegistry& SCRIPT_FONTS;

// The script whose shaping a character needs (the right-to-left scripts, the Indic scripts,
// Thai, Myanmar); nothing for every other character.
std::optional<Script> shaping_script(char32_t c);
bool is_rtl_char(char32_t c);  // a Hebrew or Arabic character

// True when the text holds a character that needs shaping. A text without a byte of 0xD6 or
// above is answered without decoding.
bool needs_shaping(std::string_view text);

// The text ready for display: every line (split at line feeds) reordered and shaped with the
// global registry, without its bidirectional controls (strip_bidi_controls); drawn as it stands
// otherwise (DisplayText::plain) when nothing needs shaping or the registry is poisoned. Code points that could be glyph slots are U+FFFD before anything else
// (display_text.hpp). `rtl_hint`: the interface is written right to left (interface texts): a
// line holding a right-to-left character then reads right to left; false for note text, whose
// lines take the direction of their first strong character. The result is `rtl` when a line was
// laid out right to left.
DisplayText shape_text(std::string_view text, bool rtl_hint);
// The same over a given registry.
DisplayText shape_text_with(const ScriptFontRegistry& registry, std::string_view text, bool rtl_hint);
// Appends one line (no line feed, no code point that could be a glyph slot) reordered and shaped
// with the given fonts. Every bidi paragraph of the line (a line may hold paragraph separators
// such as U+2029) is emitted in turn, in logical order. True when a paragraph of it was laid out
// right to left.
bool shape_line(std::string_view line, bool rtl_hint, std::span<const ScriptFont> fonts, std::string& out);

// One directional run of a line that was ordered already (the viewer orders a line's runs, styles
// included, by the bidirectional algorithm over the whole line): `text` in logical order, cut
// into runs of one script, each shaped in the run's direction, written out left to right. A
// right-to-left run comes out in visual order (unshaped parts reversed by clusters, brackets
// mirrored). The text itself when nothing needs shaping and the run is left to right. `bold`:
// shaped on the bold face of a script's family where one is registered (drawn from that face's
// own block), else on the regular one.
DisplayText shape_run(std::string_view text, bool rtl, bool bold = false);
DisplayText shape_run_with(const ScriptFontRegistry& registry, std::string_view text, bool rtl, bool bold = false);

// True when the first strong character is right to left (Arabic signs, punctuation and digits
// are passed over).
bool paragraph_is_rtl(std::string_view text);
// True when the text holds a right-to-left character.
bool text_is_rtl(std::string_view text);
// The text without the bidirectional controls (U+200B–U+200F, U+202A–U+202E, U+2066–U+2069,
// U+061C).
std::string strip_bidi_controls(std::string_view text);

// True when the global registry can be read and holds at least one font.
bool script_fonts_ready();

// The glyph a slot of the global registry stands for, for the font atlas: its font's bytes and
// face and the glyph id; nothing for any other code point.
struct ShapedGlyph {
    FontBytes data;
    uint32_t face_index = 0;
    uint32_t glyph = 0;
};
std::optional<ShapedGlyph> shaped_glyph(char32_t c);
// True when `c` is a glyph slot of the global registry.
bool is_shaped_glyph(char32_t c);
// The glyph slots of the global registry handed out so far, and those from the `from`-th on.
size_t shaped_glyph_count();
std::vector<char32_t> shaped_glyphs_since(size_t from);
// True when a registered font shapes the script.
bool script_is_shaped(Script s);

// Plugs shaping into the program: tr()/tr_fmt() shape through shape_text, and the first
// install_fonts loads the script fonts through load_script_fonts. Call once at start-up,
// before the first install_fonts and the first frame.
void register_text_shaping();
