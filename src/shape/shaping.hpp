#pragma once
// Complex-script shaping. ImGui draws one glyph per code point, left to right, without
// shaping, so texts in Arabic, Hebrew, the Indic scripts, Thai and Myanmar are shaped here:
// each line is reordered by the Unicode Bidirectional Algorithm (ICU), cut into runs of one
// script, shaped with HarfBuzz on the script's font, and every glyph is written out as the
// private-use code point `base + glyph id` of that font's block (from U+F0000 up). A copy of
// the font whose `cmap` maps the block to the glyphs (script_fonts.hpp) lets ImGui's FreeType
// rasteriser draw those code points.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_face.hpp"  // FontBytes
#include "i18n/languages.hpp"   // Script

struct hb_font_t;

// One font registered for shaping.
struct ScriptFont {
    std::shared_ptr<hb_font_t> face;  // HarfBuzz font over the private-use copy
    std::vector<Script> scripts;      // the shaped scripts it serves (never Ethiopic)
    uint32_t base = 0;                // first code point of its private-use block
    uint32_t glyph_count = 0;         // glyphs of the face; glyph g is drawn as base + g
    FontBytes data;                   // the private-use copy (kept alive for the face)
    uint32_t face_index = 0;
    bool bold = false;                // the bold face of its family: bold text is shaped on it
};

// The fonts registered for shaping behind a read-write lock. `poisoned` is set when a writer
// failed while it held the lock; readers then treat the list as empty.
struct ScriptFontRegistry {
    mutable std::shared_mutex mutex;
    std::vector<ScriptFont> fonts;
    bool poisoned = false;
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
// global registry; the text itself when nothing needs shaping or the registry is poisoned.
// `rtl_hint`: the interface is written right to left (interface texts); false for note text.
std::string shape_text(std::string_view text, bool rtl_hint);
// The same over a given registry.
std::string shape_text_with(const ScriptFontRegistry& registry, std::string_view text, bool rtl_hint);
// Appends one line (no line feed) reordered and shaped with the given fonts. Every bidi
// paragraph of the line (a line may hold paragraph separators such as U+2029) is emitted in
// turn, in logical order.
void shape_line(std::string_view line, bool rtl_hint, std::span<const ScriptFont> fonts, std::string& out);

// One directional run of a line that was ordered already (the viewer orders a line's runs, styles
// included, by the bidirectional algorithm over the whole line): `text` in logical order, cut
// into runs of one script, each shaped in the run's direction, written out left to right. A
// right-to-left run comes out in visual order (unshaped parts reversed by clusters, brackets
// mirrored). The text itself when nothing needs shaping and the run is left to right. `bold`:
// shaped on the bold face of a script's family where one is registered (drawn from that face's
// own block), else on the regular one.
std::string shape_run(std::string_view text, bool rtl, bool bold = false);
std::string shape_run_with(const ScriptFontRegistry& registry, std::string_view text, bool rtl, bool bold = false);

// True when the first strong character is right to left (Arabic signs, punctuation and digits
// are passed over).
bool paragraph_is_rtl(std::string_view text);
// True when the text holds a right-to-left character, private-use glyphs of a registered
// Arabic or Hebrew font included.
bool text_is_rtl(std::string_view text);
bool text_is_rtl_with(const ScriptFontRegistry& registry, std::string_view text);
// The text without the bidirectional controls (U+200B–U+200F, U+202A–U+202E, U+2066–U+2069,
// U+061C).
std::string strip_bidi_controls(std::string_view text);

// Right-to-left label text for word-by-word layout: the text split into paragraphs at line
// feeds, each paragraph split at spaces into words (no empty words), each word shaped on its
// own. Words stay in reading order, so the first word is the one to place at the right edge.
// (Shaping a whole line first would give its words in visual order, and a right-to-left
// layout of those would read backwards.)
std::vector<std::vector<std::string>> shape_rtl_words(std::string_view text, bool rtl_hint);

// True when the global registry can be read and holds at least one font.
bool script_fonts_ready();

// The private-use blocks of the registered fonts, for the font atlas: each font's bytes (the
// copy with the private-use `cmap`), its face and the code points base … base + glyph_count − 1.
struct ScriptFontBlock {
    FontBytes data;
    uint32_t face_index = 0;
    char32_t first = 0;
    char32_t last = 0;
    std::vector<Script> scripts;
};
std::vector<ScriptFontBlock> script_font_blocks();

// Plugs shaping into the program: tr()/tr_fmt() shape through shape_text, and the first
// install_fonts loads the script fonts through load_script_fonts. Call once at start-up,
// before the first install_fonts and the first frame.
void register_text_shaping();
