// Shaped text reaches the screen only when the private-use glyphs of the script-font copies are
// in ImGui's atlas: the copies are registered as "script{i}" fonts, the shaped text's code
// points are wanted, and the atlas built by FreeType must then hold a glyph for each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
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
        const ImFontGlyph* g = own_glyph(font, c);
        ASSERT_NE(g, nullptr) << std::hex << uint32_t(c);
    }
    // The word takes room (marks may have no advance of their own, letters do).
    EXPECT_GT(text_extent(font, 14.0f, arabic).x, 0.0f);
    // The joined forms are other glyphs than the isolated letter.
    const char32_t isolated_beh = to_utf32(isolated).at(0);
    const std::u32string word = to_utf32(arabic);
    EXPECT_EQ(std::count(word.begin(), word.end(), isolated_beh), 0);

    // Drawing the shaped text in a frame uses those glyphs without falling back.
    ui->set_frame([&] {
        ImGui::Begin("shaped");
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        add_text(list, font, 14.0f, ImGui::GetCursorScreenPos(), IM_COL32_WHITE, arabic);
        EXPECT_GT(list->VtxBuffer.Size, before);
        ImGui::End();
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
    const ImFontGlyph* g = own_glyph(font, c);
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

// The vertices `draw` adds to a window's draw list in a frame.
std::vector<ImDrawVert> drawn_vertices(HeadlessUi& ui, const std::function<void(ImDrawList*)>& draw) {
    std::vector<ImDrawVert> out;
    ui.set_frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 600));
        ImGui::Begin("drawn");
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        draw(list);
        out.assign(list->VtxBuffer.Data + before, list->VtxBuffer.Data + list->VtxBuffer.Size);
        ImGui::End();
    });
    ui.frame();
    return out;
}

bool same_vertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ImDrawVert& x, const ImDrawVert& y) {
        return x.pos.x == y.pos.x && x.pos.y == y.pos.y && x.uv.x == y.uv.x && x.uv.y == y.uv.y && x.col == y.col;
    });
}

// Shaped words drawn at every size and style the viewer bakes leave every font's lookup tables
// below the private-use blocks (ImGui's tables hold eight bytes per code point up to the highest:
// a shaped glyph from U+F0000 alone made them eight megabytes per font), after a full build and
// after glyphs are added to it. Every shaped glyph is still found, measured and drawn as ImGui's
// whole tables draw it, and the text around it as before.
TEST_F(ShapedGlyphsInAtlas, ShapedWordsAtEverySizeKeepTheLookupTablesSmall) {
    FontDefinitions defs;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, defs, FontPairing::Gothic,
                       Script::Arabic);
    const std::string arabic = shape_text("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", false);
    const std::string hindi = shape_text("\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", false);
    const std::string thai = shape_text("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", false);
    if (!std::any_of(arabic.begin(), arabic.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF3; }))
        GTEST_SKIP() << "Arabic is not shaped on this machine";

    FontAtlasManager atlas;
    atlas.set_definitions(defs);
    atlas.set_baked_sizes({14.0f, 20.0f, 16.5f}, {15.0f});
    atlas.set_emphasis_sizes({14.0f, 20.0f, 27.0f, 32.0f}, {14.0f, 20.0f}, {14.0f});
    const std::string first = "Latin " + arabic + " \u0414\u0430 " + arabic + "\nsecond line " + arabic;
    for (FaceStyle style : {FaceStyle::Regular, FaceStyle::Bold, FaceStyle::Italic, FaceStyle::BoldItalic})
        atlas.want_text(first, style);
    atlas.build();
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    ASSERT_GE(fonts->Fonts.Size, 10);
    auto tables_small = [&](const char* when) {
        for (ImFont* f : fonts->Fonts) {
            EXPECT_LT(f->IndexLookup.Size, 0x10000) << when << ": " << f->GetDebugName();
            EXPECT_LT(f->IndexAdvanceX.Capacity, 0x10000) << when << ": " << f->GetDebugName();
        }
    };
    tables_small("after a build");

    const std::string added = hindi + " " + thai + " " + shape_text("\u0633\u0644\u0627\u0645", false);
    for (FaceStyle style : {FaceStyle::Regular, FaceStyle::Bold, FaceStyle::Italic, FaceStyle::BoldItalic})
        atlas.want_text(added, style);
    const int builds = atlas.stats().builds;
    EXPECT_TRUE(atlas.rebuild_if_needed());
    EXPECT_EQ(atlas.stats().builds, builds) << "added without a full build";
    tables_small("after glyphs were added");

    // Each font finds, measures and draws the texts as with ImGui's whole tables.
    const std::vector<std::string> texts = {first, added, "Plain Latin text, no shaped glyph"};
    for (ImFont* f : fonts->Fonts) {
        const float size = f->FontSize * 1.25f;
        std::vector<ImVec2> extents;
        std::vector<std::vector<ImDrawVert>> drawn;
        size_t shaped = 0;
        for (const std::string& t : texts) {
            for (char32_t c : to_utf32(t)) {
                if (c < PRIVATE_USE_START) continue;
                ++shaped;
                const ImFontGlyph* g = find_glyph(f, c);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(g->Codepoint, c) << std::hex << uint32_t(c) << " in " << f->GetDebugName();
            }
            extents.push_back(text_extent(f, size, t));
            drawn.push_back(drawn_vertices(*ui, [&](ImDrawList* l) { add_text(l, f, size, ImVec2(10.3f, 20.6f), IM_COL32(200, 10, 10, 255), t); }));
        }
        EXPECT_GT(shaped, 20u);
        f->BuildLookupTable();  // ImGui's whole tables
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string& t = texts[i];
            const ImVec2 whole = f->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
            EXPECT_EQ(extents[i].x, whole.x) << f->GetDebugName() << ": " << t;
            EXPECT_EQ(extents[i].y, whole.y) << f->GetDebugName() << ": " << t;
            const auto by_imgui = drawn_vertices(*ui, [&](ImDrawList* l) {
                l->AddText(f, size, ImVec2(10.3f, 20.6f), IM_COL32(200, 10, 10, 255), t.data(), t.data() + t.size());
            });
            EXPECT_FALSE(by_imgui.empty());
            EXPECT_TRUE(same_vertices(drawn[i], by_imgui)) << f->GetDebugName() << ": " << t;
        }
        trim_lookup_tables(f);
    }
}

// The user's own private-use characters (in the basic plane and past the blocks) are drawn by
// the fonts that have them, through ImGui's own tables, beside shaped words.
TEST_F(ShapedGlyphsInAtlas, UsersOwnPrivateUseCharactersKeepTheirFontsGlyphs) {
    FontDefinitions defs;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, defs, FontPairing::Gothic,
                       Script::Arabic);
    const std::string dejavu = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(dejavu.empty());
    // Fonts of the user's own: DejaVu Sans with its glyphs also at U+E000 and at U+10F000 up.
    auto low = make_private_use_copy(dejavu, 0, 0xE000, 100);
    auto high = make_private_use_copy(dejavu, 0, 0x10F000, 100);
    ASSERT_TRUE(low && high);
    defs.fonts["own-low"] = FontSource{"own-low.ttf", font_bytes(std::move(*low)), 0};
    defs.fonts["own-high"] = FontSource{"own-high.ttf", font_bytes(std::move(*high)), 0};
    defs.proportional.push_back("own-low");
    defs.proportional.push_back("own-high");

    const std::string text = "\uE024 " + shape_text("\u0645\u0631\u062D\u0628\u0627", false) + " \U0010F024";
    FontAtlasManager atlas;
    atlas.set_definitions(defs);
    atlas.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    atlas.want_text(text);
    atlas.want_text("A");
    atlas.build();
    for (float size : {14.0f, 20.0f}) {
        ImFont* f = atlas.font_for(FontFamily::Proportional, size).font;
        ASSERT_NE(f, nullptr);
        const ImFontGlyph* a = f->FindGlyphNoFallback('A');
        ASSERT_NE(a, nullptr);
        // DejaVu's glyph 36 is its "A"; at U+E000 + 36 and U+10F000 + 36 the user's fonts draw it.
        for (char32_t c : {char32_t(0xE024), char32_t(0x10F024)}) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_NE(g, nullptr) << std::hex << uint32_t(c);
            EXPECT_EQ(g, find_glyph(f, c));
            EXPECT_GT(g->AdvanceX, 0.0f);
            EXPECT_NE(g, f->FallbackGlyph);
        }
    }
}

}  // namespace
