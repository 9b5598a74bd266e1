/*
 * Tests the theme palettes and the helpers built on them: the fixed colour table of each theme,
 * note fill colours, the search for a readable text colour by blending, luminance and contrast,
 * unpremultiplying alpha, text sizes from a body size, and pairing and label texts per language.
 * theme_palette returns a palette by reference that the other functions read. Labels depend on the
 * current interface language, set through LanguageScope.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fonts/palette.hpp"
#include "i18n/languages.hpp"

namespace {
// Formats only red, green and blue as lower-case hex, so alpha has to be checked separately.
std::string hex(Color c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// The previous language is captured before the constructor changes it and restored on destruction.
struct LanguageScope {
    uint8_t old = current_language();
    explicit LanguageScope(uint8_t lang) { set_ui_language(lang); }
    ~LanguageScope() { set_ui_language(old); }
};
}  // namespace

TEST(Palette, EveryThemeHasItsTable) {
    // Columns: the sixteen roles, then the highlight; dark and note-fill flags separately.
    struct Row {
        Theme theme;
        const char* colors[17];
        bool dark, note_fill;
    };
    const Row rows[] = {
        {Theme::KeepLight,
         {"#ffffff", "#ffffff", "#ffffff", "#f1f3f4", "#e8eaed", "#e0e0e0", "#bdc1c6", "#202124", "#5f6368",
          "#fbbc04", "#202124", "#feefc3", "#feefc3", "#f6f8fa", "#1a73e8", "#d93025", "#ffe082"},
         false, true},
        {Theme::KeepDark,
         {"#202124", "#202124", "#282a2d", "#52555a", "#5f6368", "#5f6368", "#80868b", "#e8eaed", "#c8cdd2",
          "#fdd663", "#202124", "#413306", "#5b470a", "#17181a", "#8ab4f8", "#f28b82", "#7c4a03"},
         true, true},
        {Theme::Paper,
         {"#f7f2e7", "#faf6ee", "#fffdf7", "#eee6d6", "#e5dac5", "#e0d6c2", "#b5a384", "#342c23", "#6e604c",
          "#a36a28", "#fffdf7", "#f0e0c2", "#ecdab6", "#f2eada", "#7a4a1c", "#9c3324", "#f2d896"},
         false, false},
        {Theme::Nord,
         {"#2e3440", "#2e3440", "#3b4252", "#434c5e", "#4c566a", "#4c566a", "#707d96", "#eceff4", "#b4bece",
          "#88c0d0", "#2e3440", "#3f5362", "#435a6b", "#262b35", "#9cc9c8", "#d07a82", "#5e81ac"},
         true, false},
        {Theme::Solarized,
         {"#fdf6e3", "#fdf6e3", "#fffbf0", "#eee8d5", "#e3dcc4", "#e0dac6", "#aba48c", "#073642", "#556b73",
          "#1e76b5", "#ffffff", "#dae7f2", "#dce6ee", "#f4eedb", "#1f7a74", "#c22b28", "#ead98a"},
         false, false},
        {Theme::Terminal,
         {"#0d1117", "#0d1117", "#161b22", "#21262d", "#30363d", "#30363d", "#5a636e", "#e6edf3", "#9da7b1",
          "#3fd85c", "#060a0f", "#12351d", "#163e24", "#010409", "#6cb2ff", "#f85149", "#2d4a1e"},
         true, false},
    };
    for (const Row& r : rows) {
        const Palette& p = theme_palette(r.theme);
        // Every role colour must also be fully opaque.
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(hex(p.colors[i]), r.colors[i]) << "theme " << int(r.theme) << " colour " << i;
            EXPECT_EQ(p.colors[i].a, 255);
        }
        EXPECT_EQ(hex(p.highlight), r.colors[16]) << int(r.theme);
        EXPECT_EQ(p.dark, r.dark) << int(r.theme);
        EXPECT_EQ(p.note_fill, r.note_fill) << int(r.theme);
    }
}

TEST(Palette, NoteColours) {
    const Palette& light = theme_palette(Theme::KeepLight);
    const Palette& dark = theme_palette(Theme::KeepDark);
    const Palette& paper = theme_palette(Theme::Paper);
    const Palette& nord = theme_palette(Theme::Nord);
    // `default` takes the card colour on every theme.
    for (Theme t : ALL_THEMES) EXPECT_EQ(note_color(0, theme_palette(t)), theme_palette(t).colors[PAL_CARD]);
    EXPECT_EQ(hex(note_color(0, light)), "#ffffff");
    EXPECT_EQ(hex(note_color(0, dark)), "#282a2d");
    // Fixed fills on the Keep themes.
    EXPECT_EQ(hex(note_color(1, light)), "#faafa8");
    EXPECT_EQ(hex(note_color(1, dark)), "#77172e");
    EXPECT_EQ(hex(note_color(11, light)), "#efeff1");
    EXPECT_EQ(hex(note_color(11, dark)), "#232427");
    // Mixed from the card colour: t = 0.3 on light themes, 0.24 on dark ones.
    EXPECT_EQ(hex(note_color(1, paper)), "#fbdbd4");
    // Nord: card #3b4252 towards coral #f28b82 by 0.24 is #67545e (59+183*0.24 = 102.92 -> 103, ...).
    EXPECT_EQ(hex(note_color(1, nord)), "#67545e");
    // Solarized sand: card #fffbf0 towards #f5ca28 by 0.3.
    EXPECT_EQ(hex(note_color(3, theme_palette(Theme::Solarized))), "#fcecb4");
    // Out-of-range indexes read as default.
    EXPECT_EQ(note_color(200, paper), paper.colors[PAL_CARD]);
}

TEST(Palette, ReadableTextColour) {
    const Palette& light = theme_palette(Theme::KeepLight);
    const Color white = rgb(0xffffff);
    const Color coral = rgb(0xf28b82);
    // Coral text on white fails at blend steps 0 to 3 and first passes at step 4; that passing
    // colour is the result, with a contrast of about 4.86 against white.
    EXPECT_EQ(hex(readable_text_color(coral, white, light)), "#9e615c");
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(blend_and_contrast(white, coral, light, k).passes) << k;
    BlendResult step4 = blend_and_contrast(white, coral, light, 4);
    EXPECT_TRUE(step4.passes);
    EXPECT_NEAR(contrast_ratio(step4.color, white), 4.86, 0.01);
    // The text colour on the card colour is readable at once on every theme.
    for (Theme t : ALL_THEMES) {
        const Palette& p = theme_palette(t);
        // Step 0 of the text colour on the card passes, so readable_text_color returns the text
        // colour unchanged.
        EXPECT_TRUE(blend_and_contrast(p.colors[PAL_CARD], p.colors[PAL_TEXT], p, 0).passes) << int(t);
        EXPECT_EQ(readable_text_color(p.colors[PAL_TEXT], p.colors[PAL_CARD], p), p.colors[PAL_TEXT]);
    }
    // Step 10 is the text colour itself; when nothing passes the text colour is the answer.
    EXPECT_EQ(blend_and_contrast(white, coral, light, 10).color, light.colors[PAL_TEXT]);
    // A copy of the light palette with a near-white text colour exercises that fallback against a
    // white background.
    Palette low = light;
    low.colors[PAL_TEXT] = rgb(0xeeeeee);
    EXPECT_EQ(readable_text_color(coral, white, low), low.colors[PAL_TEXT]);
}

TEST(Palette, LuminanceAndContrast) {
    // Black has luminance 0 and white 1; the ratio 21 equals (1 + 0.05) / (0 + 0.05), and swapping
    // the two colours gives the same value.
    EXPECT_DOUBLE_EQ(relative_luminance(rgb(0x000000)), 0.0);
    EXPECT_DOUBLE_EQ(relative_luminance(rgb(0xffffff)), 1.0);
    EXPECT_NEAR(contrast_ratio(rgb(0x000000), rgb(0xffffff)), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(rgb(0xffffff), rgb(0x000000)), 21.0, 1e-9);
}

TEST(Palette, Unpremultiply) {
    // Zero colour channels stay as they are; 64 and 32 at alpha 128 scale by 255/128 to 127.5 →
    // 128 and 63.75 → 64; alpha 0 clears every channel; an opaque colour is unchanged.
    EXPECT_EQ(unpremultiply(Color{0, 0, 0, 140}), (Color{0, 0, 0, 140}));
    EXPECT_EQ(unpremultiply(Color{64, 32, 0, 128}), (Color{128, 64, 0, 128}));
    EXPECT_EQ(unpremultiply(Color{10, 10, 10, 0}), (Color{0, 0, 0, 0}));
    EXPECT_EQ(unpremultiply(rgb(0x123456)), rgb(0x123456));
}

TEST(Palette, TextStylesFollowTheBodySize) {
    // Both body sizes fit small = body − 2 and monospace = body − 0.5; at 14 the button matches
    // the body.
    TextStyles s = text_styles(14.0f);
    EXPECT_EQ(s.small.size, 12.0f);
    EXPECT_EQ(s.body.size, 14.0f);
    EXPECT_EQ(s.button.size, 14.0f);
    EXPECT_EQ(s.heading.size, 20.0f);
    EXPECT_EQ(s.monospace.size, 13.5f);
    EXPECT_EQ(s.monospace.family, FontFamily::Monospace);
    EXPECT_EQ(s.heading.family, FontFamily::Proportional);
    TextStyles low = text_styles(10.0f);
    EXPECT_EQ(low.small.size, 8.0f);
    EXPECT_EQ(low.monospace.size, 9.5f);
}

TEST(Palette, PairingsByTheme) {
    // Expected pairing for each theme in ALL_THEMES order; Auto resolves to it, and an explicit
    // choice is kept as given.
    const FontPairing expected[] = {FontPairing::Gothic, FontPairing::Gothic,     FontPairing::Mincho,
                                    FontPairing::Gothic, FontPairing::LatinFirst, FontPairing::Mono};
    for (size_t i = 0; i < ALL_THEMES.size(); ++i) {
        EXPECT_EQ(recommended_pairing(ALL_THEMES[i]), expected[i]);
        EXPECT_EQ(effective_pairing(ALL_THEMES[i], FontPairing::Auto), expected[i]);
        EXPECT_EQ(effective_pairing(ALL_THEMES[i], FontPairing::Mono), FontPairing::Mono);
    }
}

TEST(Palette, Labels) {
    {
        // Labels and descriptions follow the language in force; each block restores the previous
        // language on exit.
        LanguageScope en(LANG_ENGLISH);
        EXPECT_EQ(theme_label(Theme::KeepLight), "Keep Light");
        EXPECT_EQ(theme_label(Theme::Terminal), "Terminal");
        EXPECT_EQ(theme_description(Theme::Nord), "Cool, low-contrast colors that are easy on the eyes");
        EXPECT_EQ(pairing_label(FontPairing::Auto), "Match theme");
        EXPECT_EQ(pairing_label(FontPairing::LatinFirst), "Latin first");
        EXPECT_EQ(pairing_description(FontPairing::Mono),
                  "Monospace everywhere — Japanese and Latin align 2:1 so tables line up");
    }
    {
        LanguageScope ja(LANG_JAPANESE);
        EXPECT_EQ(theme_label(Theme::Solarized), "ソラライズド");
        EXPECT_EQ(pairing_label(FontPairing::Mincho), "明朝");
        EXPECT_EQ(theme_description(Theme::Paper), "生成り色の紙のような背景。明朝体で長文を読む");
    }
}

TEST(Palette, PairingPillTexts) {
    LanguageScope en(LANG_ENGLISH);
    struct Case {
        Theme theme;
        FontPairing setting, pill;
        const char* want;
    };
    // The pill shows "Match theme → " plus the effective pairing only when the pill itself is
    // Auto. Any other pill shows its own label whatever the effective pairing is, as the Terminal
    // row shows.
    const Case cases[] = {
        {Theme::KeepLight, FontPairing::Auto, FontPairing::Auto, "Match theme → Sans"},
        {Theme::Solarized, FontPairing::Auto, FontPairing::Auto, "Match theme → Latin first"},
        {Theme::Paper, FontPairing::Auto, FontPairing::Auto, "Match theme → Serif"},
        {Theme::Terminal, FontPairing::Auto, FontPairing::Gothic, "Sans"},
        {Theme::KeepLight, FontPairing::Mono, FontPairing::Mincho, "Serif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pairing_pill_text(c.pill, effective_pairing(c.theme, c.setting)), c.want) << c.want;
    LanguageScope ja(LANG_JAPANESE);
    // The Japanese form keeps the same arrow layout.
    EXPECT_EQ(pairing_pill_text(FontPairing::Auto, FontPairing::Mincho), "テーマにおまかせ → 明朝");
}
