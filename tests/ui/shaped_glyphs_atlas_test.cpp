// Shaped text reaches the screen only when the private-use glyphs of the script-font copies are
// in ImGui's atlas: the copies are registered as "script{i}" fonts, the shaped text's code
// points are wanted, and the atlas built by FreeType must then hold a glyph for each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fonts/font_index.hpp"
#include "fonts/install.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_env.hpp"
#include "support/text_cat.hpp"
#include "system_script_fonts.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"

namespace {

// The system's fonts and the script fonts loaded from them.
class ShapedGlyphsInAtlas : public SystemScriptFonts {};

TEST_F(ShapedGlyphsInAtlas, ArabicAndDevanagariGlyphsAreBaked) {
    const std::vector<ScriptFontBlock> blocks = script_font_blocks();
    auto serves = [&](Script s) {
        return std::any_of(blocks.begin(), blocks.end(), [&](const ScriptFontBlock& b) {
            return std::find(b.scripts.begin(), b.scripts.end(), s) != b.scripts.end();
        });
    };
    if (!serves(Script::Arabic)) GTEST_SKIP() << "no Arabic font";

    FontDefinitions defs;
    InstalledFonts installed = install_fonts_from(index, ScriptFontSet{files, serves}, defs, FontPairing::Gothic,
                                                  Script::Arabic);
    EXPECT_NE(std::find(installed.covered_scripts.begin(), installed.covered_scripts.end(), Script::Arabic),
              installed.covered_scripts.end());

    const std::string arabic = shape_text("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                          true);
    const std::string isolated = shape_text("\u0628", true);
    std::string text = arabic + "\n" + isolated;
    if (serves(Script::Devanagari)) text += cat({"\n", shape_text("\u0928\u092E\u0938\u094D\u0924\u0947", false)});

    FontAtlasManager atlas;
    atlas.set_definitions(defs);
    atlas.set_baked_sizes({14.0f}, {15.0f});
    atlas.want_text(text);
    atlas.build();
    ImFont* font = atlas.font_for(FontFamily::Proportional, 14.0f).font;
    ASSERT_NE(font, nullptr);

    std::vector<char32_t> glyphs;
    for (char32_t c : to_utf32(text))
        if (c >= 0xF0000) glyphs.push_back(c);
    ASSERT_FALSE(glyphs.empty());
    for (char32_t c : glyphs) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(g, nullptr) << std::hex << uint32_t(c);
    }
    // The word takes room (marks may have no advance of their own, letters do).
    EXPECT_GT(font->CalcTextSizeA(14.0f, 1e9f, 0.0f, arabic.c_str()).x, 0.0f);
    // The joined forms are other glyphs than the isolated letter.
    const char32_t isolated_beh = to_utf32(isolated).at(0);
    const std::u32string word = to_utf32(arabic);
    EXPECT_EQ(std::count(word.begin(), word.end(), isolated_beh), 0);

    // Drawing the shaped text in a frame uses those glyphs without falling back.
    ui->set_frame([&] {
        ImGui::PushFont(font);
        ImGui::Begin("shaped");
        ImGui::TextUnformatted(arabic.c_str());
        ImGui::End();
        ImGui::PopFont();
    });
    ui->frame(2);
}

}  // namespace

namespace {

struct GlyphBox {
    float advance, x0, y0, x1, y1;
    bool operator==(const GlyphBox&) const = default;
};

std::optional<GlyphBox> glyph_box(FontAtlasManager& atlas, char32_t c) {
    ImFont* font = atlas.font_for(FontFamily::Proportional, 14.0f).font;
    if (!font) return std::nullopt;
    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!g) return std::nullopt;
    return GlyphBox{g->AdvanceX, g->X0, g->Y0, g->X1, g->Y1};
}

// The private-use code points of shaped text belong to the font that owns their block. A font
// earlier in the chain that has glyphs of its own at those code points (Symbola has some in
// plane 15) must not draw them: the Arabic comma "،" then showed as one of Symbola's boxes.
TEST_F(ShapedGlyphsInAtlas, PrivateUseGlyphsComeOnlyFromTheirOwnFont) {
    const auto arabic_file = std::find_if(files.begin(), files.end(), [](const ScriptFontFile& f) {
        return std::find(f.scripts.begin(), f.scripts.end(), Script::Arabic) != f.scripts.end();
    });
    if (arabic_file == files.end()) GTEST_SKIP() << "no Arabic font";
    const std::string arabic_key = "script" + std::to_string(arabic_file - files.begin());

    FontDefinitions installed;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, installed, FontPairing::Gothic,
                       Script::Arabic);
    ASSERT_FALSE(installed.proportional.empty());

    // A font that maps the whole first private-use plane (a copy of DejaVu Sans whose glyphs
    // sit from U+F0000 up), placed before the Arabic font.
    const std::string dejavu = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    auto claiming = make_private_use_copy(dejavu, 0, PRIVATE_USE_START, 6000);
    ASSERT_TRUE(claiming) << claiming.error();
    FontDefinitions crowded = installed;
    crowded.fonts["claims-plane-15"] =
        FontSource{"claims-plane-15.ttf", font_bytes(std::move(*claiming)), 0};
    crowded.proportional.insert(crowded.proportional.begin() + 1, "claims-plane-15");

    // The reference: the first font (it sets the size of the merged faces) and the Arabic font.
    FontDefinitions alone = installed;
    alone.proportional = {installed.proportional.front(), arabic_key};

    const std::string text = shape_text("\u060C \u0645\u0631\u062D\u0628\u0627\u060C \u0639\u0627\u0644\u0645 \u061F",
                                        false);
    std::vector<char32_t> glyphs;
    for (char32_t c : to_utf32(text))
        if (c >= PRIVATE_USE_START) glyphs.push_back(c);
    ASSERT_FALSE(glyphs.empty());

    auto boxes = [&](const FontDefinitions& defs) {
        FontAtlasManager atlas;
        atlas.set_definitions(defs);
        atlas.set_baked_sizes({14.0f}, {15.0f});
        atlas.want_text(text);
        atlas.build();
        std::vector<std::optional<GlyphBox>> out;
        for (char32_t c : glyphs) out.push_back(glyph_box(atlas, c));
        return out;
    };
    const auto expected = boxes(alone);
    for (const auto& b : expected) ASSERT_TRUE(b.has_value());
    for (const FontDefinitions* defs : {&installed, &crowded}) {
        const auto got = boxes(*defs);
        for (size_t i = 0; i < glyphs.size(); ++i)
            EXPECT_TRUE(got[i] == expected[i]) << std::hex << uint32_t(glyphs[i])
                                               << (defs == &installed ? " (installed fonts)" : " (crowded chain)");
    }
}

}  // namespace
