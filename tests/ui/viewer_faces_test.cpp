// The viewer draws each text role in its own face: code in the monospace family, bold and
// italic text and headings in the fonts' own bold and italic faces, looked at in the vertices
// it draws.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "font_parking.hpp"
#include "fonts/install.hpp"
#include "fonts/palette.hpp"
#include "ui/markdown_view.hpp"
#include "support/headless_ui.hpp"
#include "ui/font_atlas.hpp"
#include "shape/shaping.hpp"
#include "text/utf8.hpp"

namespace {

// One glyph as drawn: its screen quad and the part of the atlas it shows.
struct DrawnGlyph {
    ImVec2 p[4];
    ImVec2 uv0, uv1;
    float width() const { return p[2].x - p[0].x; }
    bool upright() const { return p[0].x == p[3].x && p[1].x == p[2].x; }
    bool same_image(const DrawnGlyph& o) const { return uv0.x == o.uv0.x && uv0.y == o.uv0.y && uv1.x == o.uv1.x; }
};

class ViewerFaces : public ::testing::Test {
protected:
    std::optional<HeadlessUi> ui;
    std::string text;
    std::vector<DrawnGlyph> glyphs;

    void SetUp() override {
        FontDefinitions defs;
        install_fonts(defs, FontPairing::Gothic, Script::Latin);
        font_atlas().set_definitions(std::move(defs));
        ui.emplace(ImVec2(800, 600));
        bake_fonts_here();
        ui->set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("faces", nullptr, ImGuiWindowFlags_NoDecoration);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const int first = dl->VtxBuffer.Size;
            ViewerCache cache;
            viewer_draw_note(cache, text, theme_palette(Theme::KeepLight), 14.5f, 13.5f, ignore_task_toggle);
            // Text quads: four vertices that do not sample the atlas's white pixel, top left first.
            const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
            glyphs.clear();
            for (int i = first; i + 3 < dl->VtxBuffer.Size;) {
                const ImDrawVert* v = &dl->VtxBuffer[i];
                if (v[0].uv.x == white.x && v[0].uv.y == white.y) {
                    ++i;
                    continue;
                }
                // (Outlines drawn with the atlas's line texture are not glyphs.)
                if (v[2].pos.x > v[0].pos.x && v[2].pos.y > v[0].pos.y)
                    glyphs.push_back(DrawnGlyph{{v[0].pos, v[1].pos, v[2].pos, v[3].pos}, v[0].uv, v[2].uv});
                i += 4;
            }
            ImGui::End();
        });
    }
    void TearDown() override { park_fonts(); }

    // The glyphs of `markdown` as drawn once the atlas has every face it asked for.
    std::vector<DrawnGlyph> draw(std::string markdown) {
        text = std::move(markdown);
        for (int i = 0; i < 3; ++i) {
            ui->frame();
            if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        }
        ui->frame();
        return glyphs;
    }
};

// The coverage summed over a glyph's image in the atlas.
long ink(const DrawnGlyph& g) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas->TexPixelsAlpha8) return 0;
    long sum = 0;
    const int x0 = static_cast<int>(std::lround(g.uv0.x * atlas->TexWidth)), x1 = static_cast<int>(std::lround(g.uv1.x * atlas->TexWidth));
    const int y0 = static_cast<int>(std::lround(g.uv0.y * atlas->TexHeight)), y1 = static_cast<int>(std::lround(g.uv1.y * atlas->TexHeight));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += atlas->TexPixelsAlpha8[y * atlas->TexWidth + x];
    return sum;
}

float span(const std::vector<DrawnGlyph>& g) {
    float x0 = 1e9f, x1 = -1e9f;
    for (const DrawnGlyph& d : g) {
        x0 = std::min(x0, d.p[0].x);
        x1 = std::max(x1, d.p[2].x);
    }
    return x1 - x0;
}

TEST_F(ViewerFaces, CodeIsDrawnInTheMonospaceFace) {
    // Eight "i" take eight monospace cells (0.6 em each); in a proportional face they take
    // about a quarter em each.
    const std::vector<DrawnGlyph> inline_code = draw("`iiiiiiii`");
    ASSERT_EQ(inline_code.size(), 8u);
    EXPECT_GT(span(inline_code), 7 * 0.55f * 13.5f);
    // The code block's last row holds the code (its header row the copy button).
    std::vector<DrawnGlyph> block = draw("```\niiiiiiii\n```");
    float last_row = 0;
    for (const DrawnGlyph& g : block) last_row = std::max(last_row, g.p[0].y);
    std::erase_if(block, [&](const DrawnGlyph& g) { return g.p[0].y < last_row - 4; });
    ASSERT_EQ(block.size(), 8u);
    EXPECT_GT(span(block), 7 * 0.55f * 13.5f);
    const std::vector<DrawnGlyph> plain = draw("iiiiiiii");
    EXPECT_LT(span(plain), 7 * 0.4f * 14.5f);
}

TEST_F(ViewerFaces, BoldItalicAndHeadingsUseTheirOwnFaces) {
    const std::vector<DrawnGlyph> regular = draw("WWWW");
    ASSERT_EQ(regular.size(), 4u);
    for (const char* styled : {"**WWWW**", "*WWWW*", "***WWWW***", "###### WWWW"}) {
        const std::vector<DrawnGlyph> g = draw(styled);
        // Each letter once (a drawn bold paints every letter twice, a bit apart), upright quads
        // (a drawn italic shears them), and another glyph image than the regular W.
        ASSERT_EQ(g.size(), 4u) << styled;
        EXPECT_TRUE(g[0].upright()) << styled;
        EXPECT_FALSE(g[0].same_image(regular[0])) << styled;
    }
    // The heading's W is the bold W, at the same size (level 6 is the body size).
    const std::vector<DrawnGlyph> bold = draw("**WWWW**");
    const std::vector<DrawnGlyph> heading = draw("###### WWWW");
    EXPECT_TRUE(heading[0].same_image(bold[0]));
    // The bold W carries more ink than the regular one.
    EXPECT_GT(ink(bold[0]), ink(regular[0]));
}

// Bold text in a script the program shapes (a Hindi or a Thai heading, bold Arabic) is drawn
// from the bold face of the script's font family, as bold Latin is drawn from the Latin font's
// bold face: the glyphs the viewer asks the atlas for in bold are that face's own, not the
// regular face's glyphs emboldened.
TEST(ViewerShapedFaces, BoldShapedTextComesFromTheFamilysBoldFace) {
    register_text_shaping();
    FontDefinitions defs;
    install_fonts(defs, FontPairing::Gothic, Script::Latin);
    font_atlas().set_definitions(std::move(defs));
    if (!script_fonts_ready()) GTEST_SKIP() << "no script fonts on this machine";
    HeadlessUi ui(ImVec2(800, 600));
    bake_fonts_here();
    std::string text;
    ui.set_frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("faces", nullptr, ImGuiWindowFlags_NoDecoration);
        ViewerCache cache;
        viewer_draw_note(cache, text, theme_palette(Theme::KeepLight), 14.5f, 13.5f, ignore_task_toggle);
        ImGui::End();
    });
    const FontIndex index = system_font_dirs();
    struct Case {
        Script script;
        const char* markdown;
        std::string word;
    };
    const Case cases[] = {
        {Script::Devanagari, "# \u0939\u093F\u0928\u094D\u0926\u0940", "\u0939\u093F\u0928\u094D\u0926\u0940"},
        {Script::Thai, "## Thai \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"},
        {Script::Arabic, "x **\u0639\u0631\u0628\u064A**", "\u0639\u0631\u0628\u064A"},
    };
    bool any = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.script));
        // The script's regular face: the one the word shaped on its own is drawn from.
        const std::u32string regular = to_utf32(shape_text(c.word, false).str());
        const std::optional<ShapedGlyph> own = regular.empty() ? std::nullopt : shaped_glyph(regular.front());
        if (!own) continue;
        // Skipped where the font has no bold face on this machine.
        std::filesystem::path regular_file;
        for (const ScriptFontFile& f : group_script_font_files(index))
            if (std::find(f.scripts.begin(), f.scripts.end(), c.script) != f.scripts.end()) regular_file = f.path;
        auto regular_bytes = read_font_bytes(regular_file.string());
        if (!regular_bytes || !styled_font_file(index, FontFile{regular_file, 0}, FaceStyle::Bold, *regular_bytes))
            continue;
        any = true;
        text = c.markdown;
        for (int i = 0; i < 3; ++i) {
            ui.frame();
            if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        }
        // Glyphs of another face (the family's bold one) are wanted in bold.
        bool bold_glyphs = false;
        for (char32_t ch : shaped_glyphs_since(0)) {
            const std::optional<ShapedGlyph> g = shaped_glyph(ch);
            if (g && g->data != own->data && font_atlas().is_wanted(ch, FaceStyle::Bold)) bold_glyphs = true;
        }
        EXPECT_TRUE(bold_glyphs) << "the bold text was shaped on the regular face";
    }
    park_fonts();
    if (!any) GTEST_SKIP() << "no script font with a bold face on this machine";
}

}  // namespace
