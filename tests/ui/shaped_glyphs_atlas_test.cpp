// Shaped text reaches the screen through ImGui's own fonts: its glyph slots are baked into every
// font that draws them, as the font's own glyphs rasterised by glyph id from the script font, so
// ImGui finds, measures and draws them as any other character, in every widget.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <functional>
#include <optional>

#include "fonts/font_index.hpp"
#include "fonts/install.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "support/font_copies.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_env.hpp"
#include "support/text_cat.hpp"
#include "system_script_fonts.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"

namespace {

// The system's fonts and the script fonts loaded from them.
class ShapedGlyphsInAtlas : public SystemScriptFonts {};

std::vector<char32_t> slots_of(std::string_view text) {
    std::vector<char32_t> out;
    for (char32_t c : to_utf32(text))
        if (is_shaped_glyph(c)) out.push_back(c);
    return out;
}

TEST_F(ShapedGlyphsInAtlas, ArabicAndDevanagariGlyphsAreBaked) {
    if (!script_is_shaped(Script::Arabic)) GTEST_SKIP() << "no Arabic font";

    FontDefinitions defs;
    InstalledFonts installed = install_fonts_from(index, ScriptFontSet{files, &script_is_shaped}, defs,
                                                  FontPairing::Gothic, Script::Arabic);
    EXPECT_NE(std::find(installed.covered_scripts.begin(), installed.covered_scripts.end(), Script::Arabic),
              installed.covered_scripts.end());

    const std::string arabic = shape_text("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                          true).str();
    const std::string isolated = shape_text("\u0628", true).str();
    std::string text = arabic + "\n" + isolated;
    if (script_is_shaped(Script::Devanagari))
        text += cat({"\n", shape_text("\u0928\u092E\u0938\u094D\u0924\u0947", false).str()});

    FontAtlasManager atlas;
    atlas.set_definitions(defs);
    atlas.set_baked_sizes({14.0f}, {15.0f});
    atlas.want_text(text);
    atlas.build();
    ImFont* font = atlas.font_for(FontFamily::Proportional, 14.0f).font;
    ASSERT_NE(font, nullptr);

    const std::vector<char32_t> glyphs = slots_of(text);
    ASSERT_FALSE(glyphs.empty());
    for (char32_t c : glyphs) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(g, nullptr) << std::hex << uint32_t(c);
        EXPECT_NE(g, font->FallbackGlyph);
    }
    // The word takes room (marks may have no advance of their own, letters do).
    EXPECT_GT(font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, arabic.data(), arabic.data() + arabic.size()).x, 0.0f);
    // The joined forms are other glyphs than the isolated letter.
    const char32_t isolated_beh = to_utf32(isolated).at(0);
    const std::u32string word = to_utf32(arabic);
    EXPECT_EQ(std::count(word.begin(), word.end(), isolated_beh), 0);

    // ImGui's own text widget draws the shaped text with those glyphs.
    ui->set_frame([&] {
        ImGui::Begin("shaped");
        ImGui::PushFont(font);
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        ImGui::TextUnformatted(arabic.data(), arabic.data() + arabic.size());
        EXPECT_GT(list->VtxBuffer.Size, before);
        ImGui::PopFont();
        ImGui::End();
    });
    ui->frame(2);
}

// A code point ImGui reads from UTF-8 as itself is the only kind a glyph can stand at: ImGui's
// decoder reads a surrogate's bytes (which no valid UTF-8 holds) as U+FFFD, so surrogates could
// never carry a glyph; the slots it reads as themselves.
TEST(GlyphSlotCodePoints, ImGuisDecoderReadsSlotsAsThemselvesAndSurrogatesAsReplacement) {
    std::vector<char32_t> slots;
    for (char32_t c = next_glyph_slot(0); c != 0 && slots.size() < 3000; c = next_glyph_slot(c)) slots.push_back(c);
    ASSERT_EQ(slots.size(), 3000u);
    for (char32_t c : slots) {
        std::string utf8;
        append_utf8(utf8, c);
        unsigned decoded = 0;
        const int used = ImTextCharFromUtf8(&decoded, utf8.data(), utf8.data() + utf8.size());
        ASSERT_EQ(decoded, static_cast<unsigned>(c)) << std::hex << uint32_t(c);
        ASSERT_EQ(used, static_cast<int>(utf8.size()));
    }
    for (const char* surrogate : {"\xED\xA0\x80", "\xED\xAF\xBF", "\xED\xBF\xBF"}) {
        unsigned decoded = 0;
        ImTextCharFromUtf8(&decoded, surrogate, surrogate + 3);
        EXPECT_EQ(decoded, static_cast<unsigned>(IM_UNICODE_CODEPOINT_INVALID));
    }
}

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

std::string read_dejavu() { return read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); }

// A slot stands for its glyph of its script font alone: a font earlier in the chain that has
// glyphs of its own at the slot's code point (one made for a later Unicode) or anywhere in the
// private-use planes never changes how shaped text looks.
TEST_F(ShapedGlyphsInAtlas, ShapedGlyphsComeOnlyFromTheirScriptFont) {
    const auto arabic_file = std::find_if(files.begin(), files.end(), [](const ScriptFontFile& f) {
        return std::find(f.scripts.begin(), f.scripts.end(), Script::Arabic) != f.scripts.end();
    });
    if (arabic_file == files.end()) GTEST_SKIP() << "no Arabic font";
    const std::string arabic_key = "script" + std::to_string(arabic_file - files.begin());

    FontDefinitions installed;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, installed, FontPairing::Gothic,
                       Script::Arabic);
    ASSERT_FALSE(installed.proportional.empty());

    const std::string text = shape_text("\u060C \u0645\u0631\u062D\u0628\u0627\u060C \u0639\u0627\u0644\u0645 \u061F",
                                        false).str();
    const std::vector<char32_t> glyphs = slots_of(text);
    ASSERT_FALSE(glyphs.empty());

    // Fonts that map the code points of the slots and of the private-use planes (copies of
    // DejaVu Sans whose glyphs also sit there), placed before the Arabic font.
    const std::string dejavu = read_dejavu();
    ASSERT_FALSE(dejavu.empty());
    const char32_t lowest = *std::min_element(glyphs.begin(), glyphs.end());
    auto at_slots = make_private_use_copy(dejavu, 0, lowest, 4000);
    auto at_plane_15 = make_private_use_copy(dejavu, 0, 0xF0000, 6000);
    ASSERT_TRUE(at_slots && at_plane_15);
    FontDefinitions crowded = installed;
    crowded.fonts["claims-slots"] = FontSource{"claims-slots.ttf", font_bytes(std::move(*at_slots)), 0};
    crowded.fonts["claims-plane-15"] = FontSource{"claims-plane-15.ttf", font_bytes(std::move(*at_plane_15)), 0};
    crowded.proportional.insert(crowded.proportional.begin() + 1, {"claims-slots", "claims-plane-15"});

    // The reference: the first font (it sets the size of the merged faces) and the Arabic font.
    FontDefinitions alone = installed;
    alone.proportional = {installed.proportional.front(), arabic_key};

    auto boxes = [&](const FontDefinitions& defs) {
        FontAtlasManager atlas;
        atlas.set_definitions(defs);
        atlas.set_baked_sizes({14.0f}, {15.0f});
        atlas.want_text(text);
        // Characters only those fonts have before the Arabic font: they join the chain.
        atlas.want_text("\u0628 \U000F0001");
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

// Shaped words drawn at every size and style the viewer bakes keep every font's lookup tables
// small (eight bytes per code point up to the highest: the slots lie low), after a full build
// and after glyphs are added to it. The tables that additions fill in glyph by glyph are those
// ImGui's whole build makes, and the texts measure and draw the same with either.
TEST_F(ShapedGlyphsInAtlas, ShapedWordsAtEverySizeKeepTheLookupTablesSmall) {
    FontDefinitions defs;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, defs, FontPairing::Gothic,
                       Script::Arabic);
    const std::string arabic = shape_text("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", false).str();
    const std::string hindi = shape_text("\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", false).str();
    const std::string thai = shape_text("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", false).str();
    if (slots_of(arabic).empty()) GTEST_SKIP() << "Arabic is not shaped on this machine";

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
    // Past the ellipsis (U+2026, always wanted) only the tables of fonts with glyphs there.
    auto tables_small = [&](const char* when) {
        for (ImFont* f : fonts->Fonts) {
            EXPECT_LT(f->IndexLookup.Size, 0x3000) << when << ": " << f->GetDebugName();
            EXPECT_LT(f->IndexAdvanceX.Capacity, 0x3000) << when << ": " << f->GetDebugName();
        }
    };
    tables_small("after a build");

    const std::string added = hindi + " " + thai + " " + shape_text("\u0633\u0644\u0627\u0645", false).str() + " \u00C6\u0411";
    for (FaceStyle style : {FaceStyle::Regular, FaceStyle::Bold, FaceStyle::Italic, FaceStyle::BoldItalic})
        atlas.want_text(added, style);
    const int builds = atlas.stats().builds;
    EXPECT_TRUE(atlas.rebuild_if_needed());
    EXPECT_EQ(atlas.stats().builds, builds) << "added without a full build";
    tables_small("after glyphs were added");

    const std::vector<std::string> texts = {first, added, "Plain Latin text, no shaped glyph\tand a tab"};
    for (ImFont* f : fonts->Fonts) {
        const float size = f->FontSize * 1.25f;
        size_t shaped = 0;
        for (const std::string& t : texts)
            for (char32_t c : slots_of(t)) {
                ++shaped;
                const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(g, nullptr) << std::hex << uint32_t(c) << " in " << f->GetDebugName();
                EXPECT_EQ(g->Codepoint, c);
            }
        EXPECT_GT(shaped, 20u);
        std::vector<ImVec2> extents;
        std::vector<std::vector<ImDrawVert>> drawn;
        for (const std::string& t : texts) {
            extents.push_back(f->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()));
            drawn.push_back(drawn_vertices(*ui, [&](ImDrawList* l) {
                l->AddText(f, size, ImVec2(10.3f, 20.6f), IM_COL32(200, 10, 10, 255), t.data(), t.data() + t.size());
            }));
        }
        // ImGui's whole tables, cut as a full build cuts them.
        const ImVector<ImWchar> lookup = f->IndexLookup;
        const ImVector<float> advances = f->IndexAdvanceX;
        const ImFontGlyph* fallback = f->FallbackGlyph;
        f->BuildLookupTable();
        trim_lookup_tables(f);
        ASSERT_EQ(f->IndexLookup.Size, lookup.Size) << f->GetDebugName();
        EXPECT_EQ(f->FallbackGlyph, fallback) << f->GetDebugName();
        for (int c = 0; c < lookup.Size; ++c) {
            EXPECT_EQ(f->IndexAdvanceX[c], advances[c]) << std::hex << c << " in " << f->GetDebugName();
            if (c == '\t' || lookup[c] == f->IndexLookup[c]) continue;  // the whole build makes its tab glyph anew
            ADD_FAILURE() << std::hex << c << " in " << f->GetDebugName();
        }
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string& t = texts[i];
            const ImVec2 whole = f->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
            EXPECT_EQ(extents[i].x, whole.x) << f->GetDebugName() << ": " << t;
            EXPECT_EQ(extents[i].y, whole.y) << f->GetDebugName() << ": " << t;
            const auto by_whole_tables = drawn_vertices(*ui, [&](ImDrawList* l) {
                l->AddText(f, size, ImVec2(10.3f, 20.6f), IM_COL32(200, 10, 10, 255), t.data(), t.data() + t.size());
            });
            EXPECT_FALSE(by_whole_tables.empty());
            EXPECT_TRUE(same_vertices(drawn[i], by_whole_tables)) << f->GetDebugName() << ": " << t;
        }
    }
}

// The user's own private-use characters, in the basic plane and in both private-use planes,
// are drawn by the fonts that have them, beside shaped words, after a full build and when they
// are added to a built atlas.
TEST_F(ShapedGlyphsInAtlas, UsersOwnPrivateUseCharactersKeepTheirFontsGlyphs) {
    FontDefinitions defs;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, defs, FontPairing::Gothic,
                       Script::Arabic);
    const std::string dejavu = read_dejavu();
    ASSERT_FALSE(dejavu.empty());
    // Fonts of the user's own: DejaVu Sans with its glyphs also at U+E000, U+F0000 and U+10F000 up.
    auto low = make_private_use_copy(dejavu, 0, 0xE000, 100);
    auto plane_15 = make_private_use_copy(dejavu, 0, 0xF0000, 100);
    auto plane_16 = make_private_use_copy(dejavu, 0, 0x10F000, 100);
    ASSERT_TRUE(low && plane_15 && plane_16);
    defs.fonts["own-low"] = FontSource{"own-low.ttf", font_bytes(std::move(*low)), 0};
    defs.fonts["own-15"] = FontSource{"own-15.ttf", font_bytes(std::move(*plane_15)), 0};
    defs.fonts["own-16"] = FontSource{"own-16.ttf", font_bytes(std::move(*plane_16)), 0};
    for (const char* key : {"own-low", "own-15", "own-16"}) defs.proportional.push_back(key);

    const std::string shaped = shape_text("\u0645\u0631\u062D\u0628\u0627", false).str();
    ASSERT_FALSE(slots_of(shaped).empty());
    // DejaVu's glyph 36 is its "A", 37 its "B": the user's fonts draw them at those code points.
    const std::string built_with = "\uE024 " + shaped + " \U000F0024 \U0010F024";
    const std::string added_later = "\uE025 \U000F0025 \U0010F025";
    FontAtlasManager atlas;
    atlas.set_definitions(defs);
    atlas.set_baked_sizes({14.0f, 20.0f}, {15.0f});
    atlas.want_text(built_with);
    atlas.want_text("AB");
    atlas.build();
    const int builds = atlas.stats().builds;
    atlas.want_text(added_later + " " + shape_text("\u0633\u0644\u0627\u0645", false).str());
    atlas.rebuild_if_needed();
    EXPECT_EQ(atlas.stats().builds, builds) << "added without a full build";
    // Each code point draws the user's font's glyph: DejaVu's "A" at the three code points of
    // glyph 36 and its "B" at those of glyph 37, whichever private-use area they lie in.
    auto box = [](const ImFontGlyph* g) { return GlyphBox{g->AdvanceX, g->X0, g->Y0, g->X1, g->Y1}; };
    for (float size : {14.0f, 20.0f}) {
        ImFont* f = atlas.font_for(FontFamily::Proportional, size).font;
        ASSERT_NE(f, nullptr);
        for (const auto& same : {std::array<char32_t, 3>{0xE024, 0xF0024, 0x10F024}, std::array<char32_t, 3>{0xE025, 0xF0025, 0x10F025}}) {
            std::vector<GlyphBox> boxes;
            for (char32_t c : same) {
                const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
                ASSERT_NE(g, nullptr) << std::hex << uint32_t(c) << " at " << size;
                ASSERT_NE(g, f->FallbackGlyph);
                EXPECT_GT(g->AdvanceX, 0.0f);
                EXPECT_GT(g->X1 - g->X0, 0.0f);
                boxes.push_back(box(g));
            }
            EXPECT_TRUE(boxes[1] == boxes[0]) << std::hex << uint32_t(same[1]) << " at " << size;
            EXPECT_TRUE(boxes[2] == boxes[0]) << std::hex << uint32_t(same[2]) << " at " << size;
        }
        const ImFontGlyph* a = f->FindGlyphNoFallback(0xE024);
        const ImFontGlyph* b = f->FindGlyphNoFallback(0xE025);
        EXPECT_FALSE(box(a) == box(b));
    }
}

}  // namespace
