// Devanagari letters hang from a headline (shirorekha) that runs unbroken across a word. A face
// without a bold of its own is emboldened by the rasteriser; its letters must still meet, so a
// bold heading's headline shows no gaps between letters, as the regular weight's does. The glyph
// run is put together from the baked atlas as the renderer draws it, and the headline row read.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fonts/font_index.hpp"
#include "fonts/install.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "text/utf8.hpp"
#include "system_script_fonts.hpp"
#include "ui/font_atlas.hpp"

namespace {

// Coverage (0..1) of a run of glyphs drawn at whole-pixel positions, composited as the renderer
// blends them (each glyph over what is there).
struct Canvas {
    int width = 0, height = 0;
    std::vector<float> cover;
    float at(int x, int y) const { return cover[static_cast<size_t>(y) * width + x]; }
};

Canvas draw_run(const ImFont* font, const std::string& text) {
    unsigned char* pixels = nullptr;
    int tex_w = 0, tex_h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &tex_w, &tex_h);
    const float scale = 1.0f;  // drawn at the baked size
    float pen = 4.0f;
    struct Placed {
        const ImFontGlyph* g;
        float x;
    };
    std::vector<Placed> placed;
    for (char32_t c : to_utf32(text)) {
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
        if (!g) continue;
        placed.push_back({g, pen});
        pen += g->AdvanceX * scale;
    }
    Canvas canvas;
    canvas.width = static_cast<int>(pen) + 8;
    canvas.height = static_cast<int>(font->FontSize * 2.0f) + 8;
    canvas.cover.assign(static_cast<size_t>(canvas.width) * canvas.height, 0.0f);
    for (const Placed& p : placed) {
        const ImFontGlyph* g = p.g;
        if (!g->Visible) continue;
        const int w = static_cast<int>(std::lround(g->X1 - g->X0)), h = static_cast<int>(std::lround(g->Y1 - g->Y0));
        const int u = static_cast<int>(std::lround(g->U0 * tex_w)), v = static_cast<int>(std::lround(g->V0 * tex_h));
        const int ox = static_cast<int>(std::floor(p.x + g->X0)), oy = static_cast<int>(std::floor(g->Y0)) + 4;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int cx = ox + x, cy = oy + y;
                if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
                const float a = pixels[static_cast<size_t>(v + y) * tex_w + (u + x)] / 255.0f;
                float& d = canvas.cover[static_cast<size_t>(cy) * canvas.width + cx];
                d = a + d * (1.0f - a);
            }
    }
    return canvas;
}

// The weakest column of the headline across the word: the headline is the most covered row in
// the upper half of the ink; each column counts with its best pixel among that row and its
// neighbours (a headline two pixels thick, or one that falls between two rows, still counts).
struct Headline {
    int row = -1, first = 0, last = -1;
    float weakest = 1.0f;
    int weakest_x = -1;
};

Headline headline(const Canvas& c) {
    int top = c.height, bottom = -1;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y) > 0.2f) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Headline h;
    if (bottom < 0) return h;
    float best = -1.0f;
    for (int y = top; y <= (top + bottom) / 2; ++y) {
        float sum = 0.0f;
        for (int x = 0; x < c.width; ++x) sum += c.at(x, y);
        if (sum > best) {
            best = sum;
            h.row = y;
        }
    }
    auto column = [&](int x) {
        float v = 0.0f;
        for (int y = std::max(0, h.row - 1); y <= std::min(c.height - 1, h.row + 1); ++y) v = std::max(v, c.at(x, y));
        return v;
    };
    h.first = c.width;
    for (int x = 0; x < c.width; ++x)
        if (column(x) > 0.5f) {
            h.first = std::min(h.first, x);
            h.last = x;
        }
    for (int x = h.first; x <= h.last; ++x)
        if (column(x) < h.weakest) {
            h.weakest = column(x);
            h.weakest_x = x;
        }
    return h;
}

class BoldHeadline : public SystemScriptFonts {
protected:
    // The fonts of a Devanagari interface, or nothing when no font serves the script.
    std::optional<FontDefinitions> devanagari_fonts() const {
        if (!script_is_shaped(Script::Devanagari)) return std::nullopt;
        FontDefinitions defs;
        install_fonts_from(index, ScriptFontSet{files, [](Script s) { return s == Script::Devanagari; }}, defs,
                           FontPairing::Gothic, Script::Devanagari);
        return defs;
    }
};

TEST_F(BoldHeadline, BoldDevanagariWordsKeepAnUnbrokenHeadline) {
    const std::optional<FontDefinitions> defs = devanagari_fonts();
    if (!defs) GTEST_SKIP() << "no Devanagari font";

    // Words whose letters all join the headline (not ध, भ, थ, ण, nor श, whose loop stands apart).
    const char* words[] = {"नमस्ते", "देवनागरी", "कमल", "मोटा", "हिन्दी"};
    const std::vector<float> sizes{14.0f, 20.0f, 27.0f};
    FontAtlasManager atlas;
    atlas.set_definitions(*defs);
    atlas.set_baked_sizes(sizes, {15.0f});
    atlas.set_emphasis_sizes(sizes, {14.0f}, {14.0f});
    std::vector<std::string> shaped;
    for (const char* w : words) {
        shaped.push_back(shape_text(w, false).str());
        atlas.want_text(shaped.back(), FaceStyle::Regular);
        atlas.want_text(shaped.back(), FaceStyle::Bold);
    }
    atlas.build();
    for (FaceStyle style : {FaceStyle::Regular, FaceStyle::Bold}) {
        for (float size : sizes) {
            const FontAtlasManager::FontAtSize f = atlas.font_for(FontFamily::Proportional, size, style);
            ASSERT_NE(f.font, nullptr);
            ASSERT_TRUE(f.has_style);
            for (size_t i = 0; i < shaped.size(); ++i) {
                const Headline h = headline(draw_run(f.font, shaped[i]));
                ASSERT_GE(h.row, 0);
                EXPECT_GE(h.weakest, 0.5f) << (style == FaceStyle::Bold ? "bold " : "regular ") << size << " px "
                                           << words[i] << ": the headline fades to " << h.weakest << " at column "
                                           << h.weakest_x << " of " << h.first << ".." << h.last;
            }
        }
    }
}

// A glyph added to a built atlas (a character met for the first time) gets the advance a full
// build gives it, in the emboldened face too.
TEST_F(BoldHeadline, GlyphsAddedLaterGetTheAdvancesOfAFullBuild) {
    const std::optional<FontDefinitions> defs = devanagari_fonts();
    if (!defs) GTEST_SKIP() << "no Devanagari font";
    const std::string first = shape_text("नमस्ते", false).str(), later = shape_text("देवनागरी कमल", false).str();
    auto advances = [&](FontAtlasManager& atlas) {
        std::vector<float> out;
        ImFont* font = atlas.font_for(FontFamily::Proportional, 20.0f, FaceStyle::Bold).font;
        for (char32_t c : to_utf32(later)) {
            const ImFontGlyph* g = font ? own_glyph(font, c) : nullptr;
            out.push_back(g ? g->AdvanceX : -1.0f);
        }
        return out;
    };
    FontAtlasManager full;
    full.set_definitions(*defs);
    full.want_text(first, FaceStyle::Bold);
    full.want_text(later, FaceStyle::Bold);
    full.build();
    const std::vector<float> built = advances(full);

    FontAtlasManager added;
    added.set_definitions(*defs);
    added.want_text(first, FaceStyle::Bold);
    added.build();
    const int builds = added.stats().builds;
    added.want_text(later, FaceStyle::Bold);
    added.rebuild_if_needed();
    EXPECT_EQ(added.stats().builds, builds) << "added to the built atlas";
    EXPECT_GT(added.stats().adds, 0);
    EXPECT_EQ(advances(added), built);
}

}  // namespace
