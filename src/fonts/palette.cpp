/*
 * Supplies theme palettes, note colours, colour arithmetic, and labels for themes and font
 * pairings. The six palettes and the note colour table are built at compile time. Lookups send an
 * out-of-range theme or note index to the first entry. readable_text_color blends a colour towards
 * the palette's text colour in tenths until it contrasts enough with the background. The labels
 * and descriptions pass a Japanese and an English string to tr or tr_plain. text_styles derives
 * every text role's size from one base size.
 */
#include "fonts/palette.hpp"

#include <algorithm>
#include <cmath>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"

namespace {
// The function is constexpr so the table below can be built at compile time. Each of the 16 values
// goes through rgb into the same slot of `colors`.
constexpr Palette make_palette(std::array<uint32_t, 16> hex, uint32_t highlight, bool dark, bool note_fill) {
    Palette p;
    for (size_t i = 0; i < 16; ++i) p.colors[i] = rgb(hex[i]);
    p.highlight = rgb(highlight);
    p.dark = dark;
    p.note_fill = note_fill;
    return p;
}

// Indexed by the Theme value through theme_index, so the entries must stay in the order of the
// enumeration.
constexpr Palette PALETTES[THEME_COUNT] = {
    // keep-light
    make_palette({0xffffff, 0xffffff, 0xffffff, 0xf1f3f4, 0xe8eaed, 0xe0e0e0, 0xbdc1c6, 0x202124, 0x5f6368,
                  0xfbbc04, 0x202124, 0xfeefc3, 0xfeefc3, 0xf6f8fa, 0x1a73e8, 0xd93025},
                 0xffe082, false, true),
    // keep-dark
    make_palette({0x202124, 0x202124, 0x282a2d, 0x52555a, 0x5f6368, 0x5f6368, 0x80868b, 0xe8eaed, 0xc8cdd2,
                  0xfdd663, 0x202124, 0x413306, 0x5b470a, 0x17181a, 0x8ab4f8, 0xf28b82},
                 0x7c4a03, true, true),
    // paper
    make_palette({0xf7f2e7, 0xfaf6ee, 0xfffdf7, 0xeee6d6, 0xe5dac5, 0xe0d6c2, 0xb5a384, 0x342c23, 0x6e604c,
                  0xa36a28, 0xfffdf7, 0xf0e0c2, 0xecdab6, 0xf2eada, 0x7a4a1c, 0x9c3324},
                 0xf2d896, false, false),
    // nord
    make_palette({0x2e3440, 0x2e3440, 0x3b4252, 0x434c5e, 0x4c566a, 0x4c566a, 0x707d96, 0xeceff4, 0xb4bece,
                  0x88c0d0, 0x2e3440, 0x3f5362, 0x435a6b, 0x262b35, 0x9cc9c8, 0xd07a82},
                 0x5e81ac, true, false),
    // solarized
    make_palette({0xfdf6e3, 0xfdf6e3, 0xfffbf0, 0xeee8d5, 0xe3dcc4, 0xe0dac6, 0xaba48c, 0x073642, 0x556b73,
                  0x1e76b5, 0xffffff, 0xdae7f2, 0xdce6ee, 0xf4eedb, 0x1f7a74, 0xc22b28},
                 0xead98a, false, false),
    // terminal
    make_palette({0x0d1117, 0x0d1117, 0x161b22, 0x21262d, 0x30363d, 0x30363d, 0x5a636e, 0xe6edf3, 0x9da7b1,
                  0x3fd85c, 0x060a0f, 0x12351d, 0x163e24, 0x010409, 0x6cb2ff, 0xf85149},
                 0x2d4a1e, true, false),
};

// note_color never reads entry 0. note_color_entry returns it for out-of-range indices.
constexpr NoteColorEntry NOTE_COLORS[NOTE_COLOR_COUNT] = {
    {rgb(0x000000), rgb(0x000000), rgb(0x000000)},  // default: unused, takes the card colour
    {rgb(0xf28b82), rgb(0xfaafa8), rgb(0x77172e)},  // coral
    {rgb(0xe8833a), rgb(0xf39f76), rgb(0x692b17)},  // peach
    {rgb(0xf5ca28), rgb(0xfff8b8), rgb(0x7c4a03)},  // sand
    {rgb(0x7bd389), rgb(0xe2f6d3), rgb(0x264d3b)},  // mint
    {rgb(0x3cb5a6), rgb(0xb4ddd3), rgb(0x0c625d)},  // sage
    {rgb(0x4ea8d4), rgb(0xd4e4ed), rgb(0x256377)},  // fog
    {rgb(0x4b82b8), rgb(0xaeccdc), rgb(0x284255)},  // storm
    {rgb(0x9b6fd4), rgb(0xd3bfdb), rgb(0x472e5b)},  // dusk
    {rgb(0xe87ca8), rgb(0xf6e2dd), rgb(0x6c394f)},  // blossom
    {rgb(0xb0956a), rgb(0xe9e3d4), rgb(0x4b443a)},  // clay
    {rgb(0x9aa0a6), rgb(0xefeff1), rgb(0x232427)},  // chalk
};

// One channel moved from `from` towards `to` by t, rounded half away from zero, kept in 0..255.
uint8_t mix_channel(uint8_t from, uint8_t to, double t) {
    // For example, going from 0 to 255 with t = 0.5 gives 127.5, which rounds to 128. The clamp
    // covers a t outside 0..1.
    double v = from + (static_cast<double>(to) - from) * t;
    long r = std::lround(v);
    return static_cast<uint8_t>(std::clamp<long>(r, 0, 255));
}

Color mix(Color from, Color to, double t) {
    // Alpha is set to 255, so the mix is opaque whatever the inputs.
    return Color{mix_channel(from.r, to.r, t), mix_channel(from.g, to.g, t), mix_channel(from.b, to.b, t), 255};
}

double linear_channel(uint8_t c) {
    double v = c / 255.0;
    // This is the piecewise sRGB-to-linear curve: a straight segment near black and a power curve
    // above it, with 255 mapping to 1.0.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

size_t theme_index(Theme theme) {
    auto i = static_cast<size_t>(theme);
    // A Theme value outside the table uses palette 0.
    return i < THEME_COUNT ? i : 0;
}
}  // namespace

Color unpremultiply(Color c) {
    // A fully transparent colour has no recoverable channels, so it becomes all zero.
    if (c.a == 0) return Color{0, 0, 0, 0};
    if (c.a == 255) return c;
    auto un = [&](uint8_t v) {
        // For example, with alpha 128 a channel of 64 gives 64 × 255 / 128 = 127.5, which rounds
        // to 128. A channel above alpha is clamped to 255.
        long r = std::lround(static_cast<double>(v) * 255.0 / c.a);
        return static_cast<uint8_t>(std::clamp<long>(r, 0, 255));
    };
    return Color{un(c.r), un(c.g), un(c.b), c.a};
}

const Palette& theme_palette(Theme theme) { return PALETTES[theme_index(theme)]; }

const NoteColorEntry& note_color_entry(uint8_t index) {
    return NOTE_COLORS[index < NOTE_COLOR_COUNT ? index : 0];
}

Color note_color(uint8_t index, const Palette& palette) {
    const Color card = palette.colors[PAL_CARD];
    // Index 0 and out-of-range indices use the card colour.
    if (index == 0 || index >= NOTE_COLOR_COUNT) return card;
    const NoteColorEntry& e = NOTE_COLORS[index];
    if (palette.note_fill) return palette.dark ? e.dark_fill : e.light_fill;
    // Palettes without note_fill tint the card towards the accent: 24% on dark palettes, 30% on
    // light ones.
    return mix(card, e.accent, palette.dark ? 0.24 : 0.3);
}

double relative_luminance(Color c) {
    // The weighted sum of linear channels gives a value from 0 (black) to 1 (white).
    return 0.2126 * linear_channel(c.r) + 0.7152 * linear_channel(c.g) + 0.0722 * linear_channel(c.b);
}

double contrast_ratio(Color a, Color b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    // Putting the lighter colour on top keeps the ratio at 1 or more. White against black gives
    // 1.05 / 0.05 = 21.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

BlendResult blend_and_contrast(Color background, Color color, const Palette& palette, int step) {
    // The step is clamped to 0..10 and maps to t in tenths. Step 0 keeps the colour, and step 10
    // is the text colour itself.
    double t = std::clamp(step, 0, 10) / 10.0;
    Color candidate = mix(color, palette.colors[PAL_TEXT], t);
    return BlendResult{candidate, contrast_ratio(candidate, background) >= 4.5};
}

Color readable_text_color(Color color, Color background, const Palette& palette) {
    // Up to 11 blends are tried, starting with the unchanged colour, and the first that reaches
    // 4.5 is returned.
    for (int k = 0; k <= 10; ++k) {
        BlendResult r = blend_and_contrast(background, color, palette, k);
        if (r.passes) return r.color;
    }
    // If no blend reaches 4.5, the plain text colour is returned.
    return palette.colors[PAL_TEXT];
}

namespace {
struct LabelPair {
    TextLiteral ja, en;
};
LabelPair theme_label_pair(Theme theme) {
    switch (theme) {
        case Theme::KeepLight: break;
        case Theme::KeepDark: return {"Keep ダーク", "Keep Dark"};
        case Theme::Paper: return {"ペーパー", "Paper"};
        case Theme::Nord: return {"ノルド", "Nord"};
        case Theme::Solarized: return {"ソラライズド", "Solarized"};
        case Theme::Terminal: return {"ターミナル", "Terminal"};
    }
    // KeepLight and any value outside the enumeration share this label.
    return {"Keep ライト", "Keep Light"};
}
}  // namespace

DisplayView theme_label(Theme theme) {
    const LabelPair p = theme_label_pair(theme);
    return tr(p.ja, p.en);
}

std::string_view theme_label_plain(Theme theme) {
    const LabelPair p = theme_label_pair(theme);
    return tr_plain(p.ja, p.en);
}

DisplayView theme_description(Theme theme) {
    switch (theme) {
        case Theme::KeepLight:
            return tr("白地にパステルのカード。既定の明るいテーマ", "Pastel cards on white. The default light theme");
        case Theme::KeepDark:
            return tr("同じ配色の暗い版。夜間や暗い部屋で", "The same palette, dark. For night or dim rooms");
        case Theme::Paper:
            return tr("生成り色の紙のような背景。明朝体で長文を読む",
                      "Warm paper-like background, serif type for long reads");
        case Theme::Nord:
            return tr("寒色の低コントラスト。長時間でも目が疲れにくい",
                      "Cool, low-contrast colors that are easy on the eyes");
        case Theme::Solarized:
            return tr("定番の Solarized Light。英数字は欧文フォントで組む",
                      "Classic Solarized Light, set in a Latin font");
        case Theme::Terminal:
            return tr("黒地・高コントラスト。UI まで等幅にして端末風に",
                      "High contrast on black, monospace UI like a terminal");
    }
    // A value outside the enumeration gets KeepLight's description. The recursive call hits a
    // case, so it ends.
    return theme_description(Theme::KeepLight);
}

namespace {
LabelPair pairing_label_pair(FontPairing pairing) {
    switch (pairing) {
        case FontPairing::Gothic: return {"ゴシック", "Sans"};
        case FontPairing::Mincho: return {"明朝", "Serif"};
        case FontPairing::Mono: return {"等幅", "Monospace"};
        case FontPairing::LatinFirst: return {"欧文優先", "Latin first"};
        case FontPairing::Auto: break;
    }
    // Auto and any value outside the enumeration share this label.
    return {"テーマにおまかせ", "Match theme"};
}
}  // namespace

std::string_view pairing_label_plain(FontPairing pairing) {
    const LabelPair p = pairing_label_pair(pairing);
    return tr_plain(p.ja, p.en);
}

DisplayView pairing_label(FontPairing pairing) {
    const LabelPair p = pairing_label_pair(pairing);
    return tr(p.ja, p.en);
}

DisplayView pairing_description(FontPairing pairing) {
    switch (pairing) {
        case FontPairing::Auto:
            return tr("選んだテーマに合う組み合わせを自動で使います", "Use the pairing that suits the selected theme");
        case FontPairing::Gothic:
            return tr("画面上でいちばん読みやすい標準的な組み合わせ", "The most readable on-screen pairing");
        case FontPairing::Mincho:
            return tr("本文も UI も明朝体。長文を落ち着いて読みたいとき",
                      "Serif for both text and UI — for calm long-form reading");
        case FontPairing::Mono:
            return tr("UI まで等幅。日本語と英数字の幅が 2:1 で揃い、表がずれない",
                      "Monospace everywhere — Japanese and Latin align 2:1 so tables line up");
        case FontPairing::LatinFirst:
            return tr("英数字は欧文フォント、日本語だけ補う。字面が締まる",
                      "Latin text in a Latin font, Japanese filled in — a crisper look");
    }
    // A value outside the enumeration gets Auto's description.
    return pairing_description(FontPairing::Auto);
}

FontPairing recommended_pairing(Theme theme) {
    switch (theme) {
        case Theme::KeepLight: return FontPairing::Gothic;
        case Theme::KeepDark: return FontPairing::Gothic;
        case Theme::Paper: return FontPairing::Mincho;
        case Theme::Nord: return FontPairing::Gothic;
        case Theme::Solarized: return FontPairing::LatinFirst;
        case Theme::Terminal: return FontPairing::Mono;
    }
    // A theme value outside the enumeration falls back to Gothic.
    return FontPairing::Gothic;
}

FontPairing effective_pairing(Theme theme, FontPairing setting) {
    // Auto resolves through the theme, and every other setting is used as it is.
    return setting == FontPairing::Auto ? recommended_pairing(theme) : setting;
}

std::string pairing_pill_text(FontPairing pill, FontPairing effective) {
    std::string text(pairing_label_plain(pill));
    // Only the Auto pill names the pairing it resolves to. In English for the Paper theme, it
    // reads "Match theme → Serif".
    if (pill == FontPairing::Auto) {
        // The arrow points along the reading direction.
        text.append(script_is_rtl(LANGUAGES[current_language()].script) ? " ← " : " → ");
        text.append(pairing_label_plain(effective));
    }
    return text;
}

TextStyles text_styles(float s) {
    TextStyles t;
    // With s = 14, the sizes are small 12, body and button 14, heading 20, and monospace 13.5.
    t.small = {s - 2.0f, FontFamily::Proportional};
    t.body = {s, FontFamily::Proportional};
    t.button = {s, FontFamily::Proportional};
    t.heading = {s + 6.0f, FontFamily::Proportional};
    t.monospace = {s - 0.5f, FontFamily::Monospace};
    return t;
}
