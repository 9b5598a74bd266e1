#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "support/headless_ui.hpp"
#include "support/temp_env.hpp"
#include "fonts/report.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"

#include <imgui_freetype.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char* JAPANESE = "日本語のメモ帳";
const char* ARABIC = "مرحبا بالعالم";
const char* EMOJI = "\U0001F600";

bool has_glyph(FontAtlasManager& m, FontFamily family, char32_t c) {
    ImFont* f = m.font_for(family, 14.0f).font;
    return f && f->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

FontDefinitions system_definitions() {
    FontDefinitions defs;
    install_fonts(defs, FontPairing::Gothic, Script::Latin);
    return defs;
}
}  // namespace

TEST(FontAtlas, WantedGlyphsArriveAfterARebuild) {
    HeadlessUi ui;
    FontAtlasManager m;
    m.set_definitions(system_definitions());
    m.set_baked_sizes({14.0f}, {15.0f});
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_FALSE(m.rebuild_if_needed());
    EXPECT_TRUE(has_glyph(m, FontFamily::Proportional, U'A'));
    EXPECT_FALSE(has_glyph(m, FontFamily::Proportional, U'日'));
    EXPECT_FALSE(has_glyph(m, FontFamily::Proportional, U'\u0645'));
    EXPECT_FALSE(has_glyph(m, FontFamily::Proportional, U'\U0001F600'));

    m.want_text(JAPANESE);
    m.want_text(ARABIC);
    m.want_text(EMOJI);
    EXPECT_TRUE(m.needs_rebuild());
    EXPECT_TRUE(m.rebuild_if_needed());
    for (const char* text : {JAPANESE, ARABIC, EMOJI}) {
        for (char32_t c : to_utf32(text)) {
            if (c == U' ') continue;
            EXPECT_TRUE(has_glyph(m, FontFamily::Proportional, c)) << std::hex << uint32_t(c);
            EXPECT_TRUE(has_glyph(m, FontFamily::Monospace, c)) << std::hex << uint32_t(c);
        }
    }
    // Known code points cause no further build; a new one does.
    m.want_text(JAPANESE);
    EXPECT_FALSE(m.rebuild_if_needed());
    m.want_text("漢");
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_TRUE(has_glyph(m, FontFamily::Proportional, U'漢'));
    // The atlas draws in a frame.
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    ui.set_frame([&] {
        ImGui::Begin("pn-fonts");
        ImGui::TextUnformatted(JAPANESE);
        ImGui::End();
    });
    ui.frame(2);
}

TEST(FontAtlas, LettersOfSmallAlphabetsComeTogether) {
    FontAtlasManager m;
    m.want_code_point(U'\u0645');  // one Arabic letter brings its group of 128
    EXPECT_TRUE(m.is_wanted(U'\u0627'));
    EXPECT_TRUE(m.is_wanted(U'\u0600'));
    m.want_code_point(U'あ');
    EXPECT_TRUE(m.is_wanted(U'か'));
    EXPECT_TRUE(m.is_wanted(U'、'));
    m.want_code_point(U'漢');  // ideographs one by one
    EXPECT_FALSE(m.is_wanted(U'漣'));
    m.want_code_point(0xD800);  // surrogates and out-of-range values are ignored
    EXPECT_FALSE(m.is_wanted(0xD800));
    m.want_code_point(0x110000);
    EXPECT_FALSE(m.is_wanted(0x110000));
}

TEST(FontAtlas, FontsThatDoNotParseAreSkipped) {
    HeadlessUi ui;
    TempDir tmp;
    const fs::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bytes = read_file(dejavu);
    write_file(tmp / "cut.ttf", bytes.substr(0, bytes.size() / 3));
    write_file(tmp / "junk.ttf", "not a font at all");
    FontDefinitions defs = default_font_definitions();
    defs.fonts["cut"] = FontSource{tmp / "cut.ttf", nullptr, 0};
    defs.fonts["junk"] = FontSource{tmp / "junk.ttf", nullptr, 0};
    defs.fonts["gone"] = FontSource{tmp / "missing.ttf", nullptr, 0};
    defs.proportional.insert(defs.proportional.begin(), {"cut", "junk", "gone"});
    FontAtlasManager m;
    m.set_definitions(defs);
    m.build();
    EXPECT_EQ(m.stats().skipped, (std::vector<std::string>{"cut", "junk", "gone"}));
    EXPECT_TRUE(has_glyph(m, FontFamily::Proportional, U'A'));  // from DejaVu Sans after them
    // A family with no usable font still gets ImGui's own font.
    FontDefinitions broken;
    broken.fonts["cut"] = FontSource{tmp / "cut.ttf", nullptr, 0};
    broken.proportional = {"cut"};
    broken.monospace = {"cut"};
    m.set_definitions(broken);
    m.build();
    EXPECT_TRUE(has_glyph(m, FontFamily::Monospace, U'A'));
}

TEST(FontAtlas, SizesAreBakedOrScaled) {
    HeadlessUi ui;
    FontAtlasManager m;
    m.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    m.build();
    auto body = m.font_for(FontFamily::Proportional, 14.0f);
    auto small = m.font_for(FontFamily::Proportional, 12.0f);
    auto heading = m.font_for(FontFamily::Proportional, 20.0f);
    auto huge = m.font_for(FontFamily::Proportional, 30.0f);
    auto mono = m.font_for(FontFamily::Monospace, 13.5f);
    auto eleven = m.font_for(FontFamily::Proportional, SMALL_TEXT_SIZE);
    auto between = m.font_for(FontFamily::Proportional, 14.5f);
    EXPECT_EQ(body.scale, 1.0f);
    EXPECT_EQ(eleven.scale, 1.0f);
    // A size just above a baked face enlarges it a little rather than shrinking the next one
    // (shrunk one-pixel strokes such as a hyphen fall between pixel centres and vanish).
    EXPECT_EQ(small.font, eleven.font);
    EXPECT_FLOAT_EQ(small.scale, 12.0f / SMALL_TEXT_SIZE);
    EXPECT_EQ(between.font, body.font);
    EXPECT_FLOAT_EQ(between.scale, 14.5f / 14.0f);
    EXPECT_EQ(m.font_for(FontFamily::Proportional, 16.0f).font, heading.font);
    EXPECT_NE(heading.font, body.font);
    EXPECT_EQ(huge.font, heading.font);
    EXPECT_FLOAT_EQ(huge.scale, 1.5f);
    EXPECT_FLOAT_EQ(mono.scale, 13.5f / 15.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body.font);
}

TEST(FontAtlas, TextStylesNest) {
    HeadlessUi ui;
    font_atlas().set_baked_sizes({14.0f, 20.0f}, {15.0f});
    font_atlas().build();
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    std::vector<float> sizes;
    ui.set_frame([&] {
        ImGui::Begin("pn-styles");
        push_text_style(TextStyle{14.0f, FontFamily::Proportional});
        sizes.push_back(ImGui::GetFontSize());
        push_text_style(TextStyle{12.0f, FontFamily::Proportional});
        sizes.push_back(ImGui::GetFontSize());
        push_text_style(TextStyle{13.5f, FontFamily::Monospace});
        sizes.push_back(ImGui::GetFontSize());
        pop_text_style();
        sizes.push_back(ImGui::GetFontSize());
        pop_text_style();
        sizes.push_back(ImGui::GetFontSize());
        pop_text_style();
        ImGui::End();
    });
    ui.frame();
    EXPECT_EQ(sizes, (std::vector<float>{14.0f, 12.0f, 13.5f, 12.0f, 14.0f}));
}

// Build time and texture size for growing sets of wanted characters (printed, not asserted).
TEST(FontAtlas, BuildMeasurements) {
    HeadlessUi ui;
    FontAtlasManager m;
    auto t0 = std::chrono::steady_clock::now();
    FontDefinitions defs = system_definitions();
    auto t1 = std::chrono::steady_clock::now();
    std::string report_text = font_report_text(Script::Latin);
    EXPECT_FALSE(report_text.empty());
    auto t2 = std::chrono::steady_clock::now();
    std::printf("[fonts] install_fonts %.1f ms, font report %.1f ms\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    m.set_definitions(defs);
    m.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    auto report = [&](const char* what) {
        m.build();
        const AtlasStats& s = m.stats();
        std::printf("[atlas] %-44s wanted %6zu  glyphs %6d  texture %4dx%-5d  build %8.1f ms\n", what,
                    s.wanted_code_points, s.glyphs, s.tex_width, s.tex_height, s.build_ms);
        EXPECT_LE(s.tex_height, 8192);
    };
    report("Latin (start-up set)");
    m.want_text("設定を保存しました。ノートを検索、新しいノート、フォルダーを開く、印刷、書き出し");
    report("+ Japanese interface texts");
    m.want_text("مرحبا بالعالم، هذه ملاحظة باللغة العربية");
    report("+ Arabic");
    // What 10,000 mixed notes bring: ImGui's 2,999 common Japanese ideographs and kana, the
    // 2,500 common simplified Chinese ones, Hangul syllables in use, Greek, Cyrillic, Hebrew,
    // Thai, arrows, box drawing and some 300 emoji.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const ImWchar* ranges : {atlas->GetGlyphRangesJapanese(), atlas->GetGlyphRangesChineseSimplifiedCommon()})
        for (const ImWchar* r = ranges; r[0]; r += 2)
            for (ImWchar c = r[0]; c <= r[1]; ++c) m.want_code_point(c);
    for (char32_t c = 0xAC00; c < 0xAC00 + 11172; c += 20) m.want_code_point(c);  // 559 syllables
    for (char32_t c : {0x0391, 0x0410, 0x05D0, 0x0E01, 0x2190, 0x2500}) m.want_code_point(c);
    for (char32_t c = 0x1F300; c < 0x1F300 + 300; ++c) m.want_code_point(c);
    report("10,000-note workspace (3 sizes)");
    m.set_baked_sizes({14.0f}, {15.0f});
    report("10,000-note workspace (1 size per family)");
}

namespace {

// One glyph's coverage, inked where above half, row by row.
struct GlyphBitmap {
    int width = 0, height = 0;
    std::vector<bool> ink;
};

GlyphBitmap glyph_bitmap(ImFontAtlas& atlas, ImFont* font, char32_t c) {
    GlyphBitmap out;
    const ImFontGlyph* g = font ? font->FindGlyphNoFallback(static_cast<ImWchar>(c)) : nullptr;
    if (!g) return out;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&px, &w, &h);
    const int x0 = static_cast<int>(std::lround(g->U0 * w)), x1 = static_cast<int>(std::lround(g->U1 * w));
    const int y0 = static_cast<int>(std::lround(g->V0 * h)), y1 = static_cast<int>(std::lround(g->V1 * h));
    out.width = x1 - x0;
    out.height = y1 - y0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.ink.push_back(px[y * w + x] > 127);
    return out;
}

// Pixels inked in one bitmap and not the other, laid on each other at the best offset of a
// pixel or less (the rasteriser may place an outline a pixel apart).
size_t ink_difference(const GlyphBitmap& a, const GlyphBitmap& b) {
    auto inked = [](const GlyphBitmap& g, int x, int y) {
        return x >= 0 && y >= 0 && x < g.width && y < g.height && g.ink[static_cast<size_t>(y * g.width + x)];
    };
    size_t best = SIZE_MAX;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            size_t n = 0;
            for (int y = -1; y <= std::max(a.height, b.height); ++y)
                for (int x = -1; x <= std::max(a.width, b.width); ++x) n += inked(a, x, y) != inked(b, x + dx, y + dy);
            best = std::min(best, n);
        }
    return best;
}

// The sparkles (U+2728) come from the symbol fallback font, the only one with them. Its own
// hinting instructions squash them into a wave at interface sizes; the atlas draws them close
// to their plain outline.
TEST(FontAtlas, SparklesKeepTheirShapeFromTheSymbolFont) {
    HeadlessUi ui;
    const FontDefinitions defs = system_definitions();
    auto symbol = defs.fonts.find(BUILTIN_EMOJI_KEY);
    if (symbol == defs.fonts.end()) GTEST_SKIP() << "no symbol font";
    constexpr float SIZE = 18.0f;  // the assistant button's icon
    FontAtlasManager m;
    m.set_definitions(defs);
    m.set_baked_sizes({SIZE}, {15.0f});
    m.want_text("\u2728");
    m.build();
    ImFont* font = m.font_for(FontFamily::Proportional, SIZE).font;
    ASSERT_NE(font, nullptr);
    // The size the symbol font was merged at.
    float symbol_size = 0;
    for (int i = 0; i < font->ConfigDataCount; ++i)
        if (std::string_view(font->ConfigData[i].Name).starts_with(BUILTIN_EMOJI_KEY))
            symbol_size = font->ConfigData[i].SizePixels;
    ASSERT_GT(symbol_size, 0.0f);
    const GlyphBitmap baked = glyph_bitmap(*ImGui::GetIO().Fonts, font, 0x2728);
    ASSERT_GT(baked.width, 0);

    auto symbol_alone = [&](unsigned flags) {
        ImFontAtlas atlas;
        ImFontConfig cfg;
        cfg.FontBuilderFlags = flags;
        static const ImWchar RANGE[] = {0x2728, 0x2728, 0};
        ImFont* f = atlas.AddFontFromFileTTF(symbol->second.path.c_str(), symbol_size, &cfg, RANGE);
        atlas.Build();
        return glyph_bitmap(atlas, f, 0x2728);
    };
    const GlyphBitmap outline = symbol_alone(ImGuiFreeTypeBuilderFlags_NoHinting);
    const GlyphBitmap own_hinting = symbol_alone(0);
    ASSERT_GT(outline.width, 0);
    // The symbol font supplies the glyph, near its plain outline (light hinting moves an edge
    // by a pixel at most), and the font's own hinting would have drawn something else.
    EXPECT_LE(ink_difference(baked, outline), 6u);
    EXPECT_GT(ink_difference(own_hinting, outline), 12u);
}

}  // namespace

TEST(FontAtlas, SmallFacesDrawTheTildeAsAWave) {
    // The interface font's own tilde fits in two pixel rows at 11 points and reads as a dash
    // (scaled down from 14 points as well); faces below 13 points get a wave three rows high, its left crest above its right trough,
    // measured with its own advance. Larger faces keep the font's tilde.
    HeadlessUi ui;
    FontAtlasManager m;
    m.set_definitions(system_definitions());
    m.set_baked_sizes({14.0f}, {15.0f});
    ASSERT_TRUE(m.rebuild_if_needed());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Small text is baked at its own size, not scaled down from 14 points.
    const auto small_at = m.font_for(FontFamily::Proportional, 11.0f);
    EXPECT_EQ(small_at.scale, 1.0f);
    ImFont* small = small_at.font;
    const GlyphBitmap tilde = glyph_bitmap(atlas, small, U'~');
    ASSERT_GT(tilde.width, 0);
    std::vector<int> rows;
    double left = 0, right = 0;
    int left_n = 0, right_n = 0;
    for (int y = 0; y < tilde.height; ++y)
        for (int x = 0; x < tilde.width; ++x) {
            if (!tilde.ink[static_cast<size_t>(y * tilde.width + x)]) continue;
            if (std::find(rows.begin(), rows.end(), y) == rows.end()) rows.push_back(y);
            if (x < tilde.width / 2) left += y, ++left_n;
            else right += y, ++right_n;
        }
    EXPECT_GE(rows.size(), 3u);
    ASSERT_TRUE(left_n > 0 && right_n > 0);
    EXPECT_LE(left / left_n + 0.5, right / right_n);
    const ImFontGlyph* g = small->FindGlyphNoFallback(U'~');
    EXPECT_FLOAT_EQ(small->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, "~").x, g->AdvanceX);
    EXPECT_GE(g->AdvanceX, g->X1 - g->X0 + 1.0f);
    // 14 points: the font's own glyph, drawn by the rasteriser.
    ImFont* large = m.font_for(FontFamily::Proportional, 14.0f).font;
    ASSERT_NE(large, small);
    EXPECT_NE(glyph_bitmap(atlas, large, U'~').height, 3);
}

namespace {

// Everything a baked font draws a code point with: metrics, advance and the glyph's pixels.
struct GlyphLook {
    bool present = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0;
    bool visible = false;
    std::vector<unsigned char> pixels;
    bool operator==(const GlyphLook&) const = default;
};

GlyphLook glyph_look(ImFont* font, char32_t c) {
    GlyphLook out;
    const ImFontGlyph* g = own_glyph(font, c);
    if (!g) return out;
    out = {true, g->X0, g->Y0, g->X1, g->Y1, g->AdvanceX, g->Visible != 0, {}};
    const ImFontAtlas& atlas = *font->ContainerAtlas;
    EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);
    if (!atlas.TexPixelsAlpha8) return out;
    const int w = atlas.TexWidth, h = atlas.TexHeight;
    const int x0 = static_cast<int>(std::lround(g->U0 * w)), x1 = static_cast<int>(std::lround(g->U1 * w));
    const int y0 = static_cast<int>(std::lround(g->V0 * h)), y1 = static_cast<int>(std::lround(g->V1 * h));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.pixels.push_back(atlas.TexPixelsAlpha8[y * w + x]);
    return out;
}

// The positions and colours of the vertices a text is drawn with (texture coordinates differ
// with the glyphs' places in the texture, which the pixels above compare).
std::vector<std::pair<float, float>> text_vertices(ImFont* font, float size, const std::string& text) {
    ImDrawList dl(ImGui::GetDrawListSharedData());
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(font->ContainerAtlas->TexID);
    dl.AddText(font, size, ImVec2(10, 20), IM_COL32_WHITE, text.c_str());
    std::vector<std::pair<float, float>> out;
    for (const ImDrawVert& v : dl.VtxBuffer) out.emplace_back(v.pos.x, v.pos.y);
    return out;
}

struct Look {
    std::vector<GlyphLook> glyphs;
    std::vector<std::vector<std::pair<float, float>>> vertices;
    std::vector<float> fallback_advance;
};

struct Drawn {
    FontFamily family;
    FaceStyle style;
    float size;
};

Look look_of(FontAtlasManager& m, const std::vector<Drawn>& fonts, const std::vector<char32_t>& code_points,
             const std::vector<std::string>& texts) {
    Look out;
    for (const Drawn& d : fonts) {
        ImFont* f = m.font_for(d.family, d.size, d.style).font;
        EXPECT_NE(f, nullptr);
        if (!f) continue;
        for (char32_t c : code_points) out.glyphs.push_back(glyph_look(f, c));
        for (const std::string& t : texts) out.vertices.push_back(text_vertices(f, d.size, t));
        out.fallback_advance.push_back(f->FallbackAdvanceX);
    }
    return out;
}
}  // namespace

// New code points are rasterised alone into free rows of the built texture, and draw exactly
// as they do after a full build: the same metrics, advances, pixels and vertices, in every
// family, size and style, the fonts that join a chain for them (the CJK, Arabic and symbol
// fonts) included.
TEST(FontAtlas, AddedGlyphsDrawAsAfterAFullBuild) {
    HeadlessUi ui;
    FontAtlasManager m;
    m.set_definitions(system_definitions());
    m.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    m.want_text("Bold", FaceStyle::Bold);
    m.want_text("Italic", FaceStyle::Italic);
    m.build();
    const int builds = m.stats().builds;
    const int height = ImGui::GetIO().Fonts->TexHeight;
    EXPECT_TRUE(m.take_texture_change().whole);

    const std::vector<std::string> texts = {"日本語のメモ帳 鬱麤驫", "مرحبا", "\u2728 sparkles", "Plain\ttext é"};
    m.want_text(texts[0]);
    m.want_text(texts[1]);
    m.want_text(texts[2]);
    m.want_text("漢字 ß", FaceStyle::Bold);
    m.want_text("漢字 ß", FaceStyle::Italic);
    m.want_code_point(0x10FFFD);  // in no font: drawn with the fallback glyph either way
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_EQ(m.stats().builds, builds) << "added without a full build";
    EXPECT_GT(m.stats().adds, 0);
    // The Latin atlas had no room left: it grew taller, to be uploaded whole.
    EXPECT_GT(ImGui::GetIO().Fonts->TexHeight, height);
    EXPECT_TRUE(m.take_texture_change().whole);
    EXPECT_TRUE(m.take_texture_change().empty());
    // Now there is room, and only the new glyphs' rows change.
    m.want_text("鑿爨");
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_EQ(m.stats().builds, builds);
    const FontAtlasManager::TextureChange change = m.take_texture_change();
    EXPECT_FALSE(change.whole);
    EXPECT_LT(change.first_row, change.end_row);
    EXPECT_LE(change.end_row, ImGui::GetIO().Fonts->TexHeight);
    EXPECT_LE(change.end_row - change.first_row, 3 * 30);  // one row of glyphs per size at most

    std::vector<char32_t> code_points;
    for (char32_t c = 0x20; c < 0x7F; ++c) code_points.push_back(c);
    for (char32_t c = 0x0600; c < 0x0680; ++c) code_points.push_back(c);
    for (const char* t : {"日本語のメモ帳鬱麤驫鑿爨漢字ßé\u2728\u2026\uFFFD"})
        for (char32_t c : to_utf32(t)) code_points.push_back(c);
    code_points.push_back(0x10FFFD);
    const std::vector<Drawn> fonts = {{FontFamily::Proportional, FaceStyle::Regular, 14.0f},
                                      {FontFamily::Proportional, FaceStyle::Regular, 20.0f},
                                      {FontFamily::Monospace, FaceStyle::Regular, 15.0f},
                                      {FontFamily::Proportional, FaceStyle::Bold, 14.0f},
                                      {FontFamily::Proportional, FaceStyle::Bold, 20.0f},
                                      {FontFamily::Proportional, FaceStyle::Bold, 27.0f},
                                      {FontFamily::Proportional, FaceStyle::Italic, 14.0f}};
    std::vector<std::string> drawn = texts;
    drawn.push_back("漢字 ß Bold Italic");
    Look added, rebuilt;
    ui.set_frame([&] { added = look_of(m, fonts, code_points, drawn); });
    ui.frame();
    m.build();
    EXPECT_EQ(m.stats().builds, builds + 1);
    ui.set_frame([&] { rebuilt = look_of(m, fonts, code_points, drawn); });
    ui.frame();

    ASSERT_EQ(added.glyphs.size(), rebuilt.glyphs.size());
    size_t present = 0;
    for (size_t i = 0; i < added.glyphs.size(); ++i) {
        const char32_t c = code_points[i % code_points.size()];
        const Drawn& d = fonts[i / code_points.size()];
        EXPECT_TRUE(added.glyphs[i] == rebuilt.glyphs[i])
            << "U+" << std::hex << uint32_t(c) << std::dec << " at " << d.size << " px, style " << int(d.style);
        present += rebuilt.glyphs[i].present;
    }
    EXPECT_GT(present, fonts.size() * 100);
    EXPECT_EQ(added.vertices, rebuilt.vertices);
    EXPECT_EQ(added.fallback_advance, rebuilt.fallback_advance);
}

// The lookup tables of a font end at its highest code point besides the fallback character
// (U+FFFD): every code point still finds the glyph and the advance it had in ImGui's whole
// tables, the fallback character's own glyph included, before and after glyphs are added.
TEST(FontAtlas, TrimmedLookupTablesFindEveryGlyphAsTheWholeTables) {
    HeadlessUi ui;
    FontAtlasManager m;
    m.set_definitions(system_definitions());
    m.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    m.want_text("Bold", FaceStyle::Bold);
    auto same_as_whole_tables = [&](const char* when) {
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        ASSERT_GT(atlas->Fonts.Size, 3);
        for (ImFont* f : atlas->Fonts) {
            const int trimmed_size = f->IndexLookup.Size;
            EXPECT_EQ(f->IndexLookup.Capacity, trimmed_size) << when;
            EXPECT_EQ(f->IndexAdvanceX.Capacity, trimmed_size) << when;
            // The basic plane (where every table ends) and some code points past it.
            std::vector<char32_t> code_points;
            for (char32_t c = 0; c <= 0x10000; ++c) code_points.push_back(c);
            for (char32_t c : {0x1F600, 0x20000, 0xF0000, 0x10FFFD}) code_points.push_back(c);
            std::vector<const ImFontGlyph*> glyphs;
            std::vector<float> advances;
            for (char32_t c : code_points) {
                glyphs.push_back(f->FindGlyph(static_cast<ImWchar>(c)));
                advances.push_back(f->GetCharAdvance(static_cast<ImWchar>(c)));
            }
            const ImFontGlyph* fffd = own_glyph(f, 0xFFFD);
            ASSERT_NE(fffd, nullptr) << when;
            EXPECT_EQ(fffd->Codepoint, 0xFFFDu);
            f->BuildLookupTable();  // ImGui's whole tables
            EXPECT_GT(f->IndexLookup.Size, 0xFFFD);
            EXPECT_EQ(f->FindGlyphNoFallback(0xFFFD), fffd);
            size_t differ = 0;
            for (size_t i = 0; i < code_points.size(); ++i)
                differ += glyphs[i] != f->FindGlyph(static_cast<ImWchar>(code_points[i])) ||
                          advances[i] != f->GetCharAdvance(static_cast<ImWchar>(code_points[i]));
            EXPECT_EQ(differ, 0u) << when;
            trim_lookup_tables(f);
            EXPECT_EQ(f->IndexLookup.Size, trimmed_size);
        }
    };
    m.build();
    // Latin letters and the few symbols of the interface: tables of a few thousand entries.
    for (ImFont* f : ImGui::GetIO().Fonts->Fonts) EXPECT_LT(f->IndexLookup.Size, 0x3100);
    same_as_whole_tables("after a build");
    m.want_text("Ελληνικά \u2728");
    m.want_text("Grüße", FaceStyle::Bold);
    const int builds = m.stats().builds;
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_EQ(m.stats().builds, builds) << "added without a full build";
    same_as_whole_tables("after glyphs were added");
}

// When the texture may grow no taller, the atlas is built again whole, and every glyph is there.
TEST(FontAtlas, AFullTextureIsBuiltAgainWhole) {
    HeadlessUi ui;
    FontAtlasManager m;
    m.set_definitions(system_definitions());
    m.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    m.build();
    m.set_max_texture_height(ImGui::GetIO().Fonts->TexHeight);
    const int builds = m.stats().builds;
    m.take_texture_change();
    std::vector<char32_t> added;
    for (char32_t c = 0x4E00; c < 0x4E00 + 1500; ++c) {
        m.want_code_point(c);
        added.push_back(c);
    }
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_GT(m.stats().builds, builds);
    EXPECT_TRUE(m.take_texture_change().whole);
    for (char32_t c : added) ASSERT_TRUE(has_glyph(m, FontFamily::Proportional, c)) << std::hex << uint32_t(c);
    m.want_code_point(0x9F98);
    EXPECT_TRUE(m.rebuild_if_needed());
    EXPECT_TRUE(has_glyph(m, FontFamily::Proportional, 0x9F98));
}
