#pragma once
// Themes, their palettes, note colours, the readable-text rule, the text sizes that follow the
// body size, and the display texts of themes and font pairings. Plain data and pure functions:
// the interface library turns a palette into ImGui's style (ui/theme.hpp).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/config.hpp"  // Theme, FontPairing
#include "storage/notes.hpp"   // NoteColor, NOTE_COLOR_COUNT
#include "storage/notes.hpp"   // NOTE_COLOR_COUNT: `default` and eleven named colours
#include "text/display_text.hpp"

// An sRGB colour with straight (not premultiplied) alpha.
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Color rgb(uint32_t hex) {
    return Color{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), 255};
}
// A colour given with premultiplied alpha, turned into straight alpha (what ImGui takes).
Color unpremultiply(Color premultiplied);

// Roles of the sixteen palette colours, by index.
enum PaletteRole : uint8_t {
    PAL_BACKGROUND = 0,
    PAL_PANEL = 1,
    PAL_CARD = 2,
    PAL_FIELD = 3,
    PAL_HOVER = 4,
    PAL_OUTLINE = 5,
    PAL_STRONG_OUTLINE = 6,
    PAL_TEXT = 7,
    PAL_MUTED_TEXT = 8,
    PAL_ACCENT = 9,
    PAL_ON_ACCENT = 10,
    PAL_ACCENT_TINT = 11,
    PAL_SELECTION = 12,
    PAL_CODE_BACKGROUND = 13,
    PAL_LINK = 14,
    PAL_DANGER = 15,
};

struct Palette {
    std::array<Color, 16> colors{};
    Color highlight{};       // background of search hits in the viewer
    bool dark = false;       // a dark theme
    bool note_fill = false;  // note colours come from the fixed fill tables
    friend bool operator==(const Palette&, const Palette&) = default;
};

inline constexpr int THEME_COUNT = 6;
inline constexpr int FONT_PAIRING_COUNT = 5;

// The fixed palette of a theme.
const Palette& theme_palette(Theme theme);

// Note colours 1..11 (coral ... chalk): accent, light fill and dark fill.
struct NoteColorEntry {
    Color accent;
    Color light_fill;
    Color dark_fill;
};
const NoteColorEntry& note_color_entry(uint8_t index);  // index 1..11

// Fill of a note colour (0 = default, 1..11 the named colours; larger values read as 0).
Color note_color(uint8_t index, const Palette& palette);
inline Color note_color(NoteColor color, const Palette& palette) {
    return note_color(static_cast<uint8_t>(color), palette);
}

// WCAG 2 relative luminance and contrast ratio.
double relative_luminance(Color c);
double contrast_ratio(Color a, Color b);

struct BlendResult {
    Color color;
    bool passes = false;  // contrast against the background is at least 4.5
};
// `color` moved `step` tenths (0..10) towards the palette's text colour, and whether it can be
// read on `background`.
BlendResult blend_and_contrast(Color background, Color color, const Palette& palette, int step);
// The first of the steps 0..10 that is readable on `background`; the text colour when none is.
Color readable_text_color(Color color, Color background, const Palette& palette);

// Texts in the current interface language, ready to draw; the labels also as written (unshaped),
// for texts put together from them.
DisplayView theme_label(Theme theme);
std::string_view theme_label_plain(Theme theme);
DisplayView theme_description(Theme theme);
DisplayView pairing_label(FontPairing pairing);
std::string_view pairing_label_plain(FontPairing pairing);
DisplayView pairing_description(FontPairing pairing);

// The pairing that "Match theme" stands for under a theme.
FontPairing recommended_pairing(Theme theme);
// The setting's pairing, with Auto resolved by the theme.
FontPairing effective_pairing(Theme theme, FontPairing setting);
// The text of a pairing's pill: its label, and for Auto "Match theme → " and the label of the
// pairing in effect ("Match theme → Sans"; the arrow points left in a right-to-left interface).
// Not yet shaped: the whole text is shaped as one line for display, so that its parts keep
// their reading order.
std::string pairing_pill_text(FontPairing pill, FontPairing effective);

// Text styles: sizes in points that follow the body size, and the font family of each.
enum class FontFamily : uint8_t { Proportional, Monospace };
struct TextStyle {
    float size = 14.0f;
    FontFamily family = FontFamily::Proportional;
};
struct TextStyles {
    TextStyle small, body, button, heading, monospace;
};
TextStyles text_styles(float body_size);
