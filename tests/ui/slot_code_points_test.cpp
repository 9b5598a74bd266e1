// Shaped text reaches the screen as glyph slots: code points no character is assigned to, each
// standing for one shaped glyph. Those code points can also stand in a note, where they mean
// themselves: no font has a glyph for them, so wherever a note's text is drawn they are drawn as
// the missing-glyph mark, exactly as U+FFFD would be, whatever slots were handed out, and the
// shaping of the text around them is the same.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "font_parking.hpp"
#include "fonts/install.hpp"
#include "i18n/languages.hpp"
#include "shape/shaping.hpp"
#include "state/state.hpp"
#include "support/headless_ui.hpp"
#include "support/script_fonts.hpp"
#include "text/display_text.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/grid.hpp"
#include "ui/markdown_view.hpp"
#include "ui/text_editor.hpp"
#include "ui/text_field.hpp"
#include "ui/widgets.hpp"

namespace {

// Code points that no Unicode version has assigned, of two, three and four bytes in UTF-8.
const char32_t UNASSIGNED[] = {0x0378, 0x0379, 0x0380, 0x0381, 0x0383, 0x038B, 0x0530, 0x1C8B, 0x2FE0, 0x1B4FF};

std::string text_of(std::u32string_view s) { return to_utf8(s); }

// "AB" and the unassigned code points and "CD", inside Arabic, Hebrew and Hindi words; with
// `mark` in the place of each unassigned code point.
std::string mixed_note(char32_t mark = 0) {
    std::u32string run;
    for (char32_t c : UNASSIGNED) run.push_back(mark ? mark : c);
    const std::string r = text_of(run);
    return "# Mixed " + r + "\n\nAB" + r + "CD and more\n\n\u0645\u0631\u062D\u0628\u0627 " + r +
           " \u0643\u062A\u0627\u0628 end\n\n\u05E2\u05D1\u05E8\u05D9\u05EA " + r + " \u05E9\u05DC\u05D5\u05DD\n\n" +
           "\u0928\u092E\u0938\u094D\u0924\u0947 " + r + " \u0926\u0941\u0928\u093F\u092F\u093E\n\n**\u0639\u0631\u064A\u0636** " +
           r + "ok\n";
}

// Shapes enough text in several scripts that many slots are handed out, the unassigned code
// points above among them.
void hand_out_many_slots() {
    const char* texts[] = {
        "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0643\u062A\u0627\u0628 \u0639\u0631\u0628\u064A",
        "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E2\u05D1\u05E8\u05D9\u05EA",
        "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0939\u093F\u0928\u094D\u0926\u0940",
        "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E0A\u0E32\u0E27\u0E42\u0E25\u0E01",
    };
    for (const char* t : texts) {
        (void)shape_text(t, false);
        (void)shape_run(t, true, true);
    }
}

struct Vertex {
    float x, y, u, v;
    ImU32 col;
    bool operator==(const Vertex&) const = default;
};

// Every vertex the last frame drew, in draw order.
std::vector<Vertex> frame_vertices() {
    std::vector<Vertex> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y, v.col});
    return out;
}

class SlotCodePoints : public ::testing::Test {
protected:
    std::optional<HeadlessUi> ui;
    std::function<void()> body;

    void SetUp() override {
        if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
        set_ui_language(*language_index_for_code("ar"));
        FontIndex index;
        scan_font_dir("/usr/share/fonts", 0, index);
        FontDefinitions defs;
        install_fonts_from(index, ScriptFontSet{load_script_fonts(index), [](Script) { return true; }}, defs,
                           FontPairing::Gothic, Script::Arabic);
        font_atlas().set_definitions(std::move(defs));
        for (char32_t c : UNASSIGNED) ASSERT_TRUE(is_glyph_slot_code_point(c)) << std::hex << unsigned(c);
        hand_out_many_slots();
        for (char32_t c : UNASSIGNED)
            if (c < 0x1000) ASSERT_TRUE(is_shaped_glyph(c)) << std::hex << unsigned(c) << " stands for a shaped glyph";
        ui.emplace(ImVec2(1100, 800));
        bake_fonts_here();
        ui->set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1100, 800));
            ImGui::Begin("pn-slot-test", nullptr, ImGuiWindowFlags_NoDecoration);
            if (body) body();
            ImGui::End();
        });
    }
    void TearDown() override {
        set_ui_language(LANG_ENGLISH);
        park_fonts();
    }

    // What a frame draws with `draw` showing `text`, once the atlas has all its glyphs.
    std::vector<Vertex> drawn(const std::function<void(const std::string&)>& draw, const std::string& text) {
        body = [&] { draw(text); };
        for (int i = 0; i < 4; ++i) {
            ui->frame();
            if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        }
        ui->frame();
        return frame_vertices();
    }

    // A surface draws the note with the unassigned code points as it draws the note with U+FFFD
    // in their place: the same quads, the same glyphs, in the same places.
    void expect_drawn_as_the_mark(const char* surface, const std::function<void(const std::string&)>& draw,
                                  const std::string& with_code_points, const std::string& with_marks) {
        // Both texts are drawn once first, so that neither brings the other glyphs.
        (void)drawn(draw, with_code_points);
        (void)drawn(draw, with_marks);
        const std::vector<Vertex> a = drawn(draw, with_code_points);
        const std::vector<Vertex> b = drawn(draw, with_marks);
        EXPECT_GT(a.size(), 40u) << surface << ": something is drawn";
        EXPECT_TRUE(a == b) << surface << ": drawn otherwise than U+FFFD (" << a.size() << " and " << b.size()
                            << " vertices)";
    }
};

TEST_F(SlotCodePoints, EveryPlaceANotesTextIsDrawnShowsThemAsTheMissingGlyphMark) {
    const Palette pal = theme_palette(Theme::KeepLight);
    const std::string note = mixed_note(), marked = mixed_note(0xFFFD);
    ViewerCache viewer;
    std::string editor_text, field_text;
    EditorState editor;
    AppState state;
    state.palette = pal;
    state.config.workspace = "/ws";
    const std::function<void(const std::string&)> SURFACES[] = {
        [&](const std::string& t) { viewer_draw_note(viewer, t, pal, 14.5f, 13.5f, ignore_task_toggle); },
        [&](const std::string& t) {
            editor_text = t;
            TextEditorOptions opt;
            opt.font = font_atlas().font_for(FontFamily::Monospace, 15.0f).font;
            opt.font_size = 15.0f;
            opt.width = 1000.0f;
            text_editor("pn-slot-editor", editor_text, editor, opt);
        },
        [&](const std::string& t) {
            // A card: its title and preview.
            state.notes.clear();
            Note n;
            n.path = "/ws/mixed.md";
            n.rel_path = "mixed.md";
            n.title = t.substr(2, t.find('\n') - 2);
            n.body = t;
            state.notes.push_back(std::move(n));
            state.ui = UiState{};
            grid_sections(state);
        },
        [&](const std::string& t) {
            // A one-line field (the search box, a dialog's title field) showing a line of the note.
            field_text = t.substr(t.find("\u0645"), t.find(" end") - t.find("\u0645"));
            ImGui::SetNextItemWidth(900.0f);
            text_field("##pn-slot-field", field_text);
        },
        [&](const std::string& t) { shaped_text_label(LabelOptions{14.0f, pal.colors[PAL_TEXT], false, true}, t); },
        [&](const std::string& t) { plain_label(shaped_note_text(t.substr(0, t.find('\n'))), 14.0f, pal.colors[PAL_TEXT]); },
    };
    const char* NAMES[] = {"viewer", "editor", "card", "one-line field", "label of a note's text", "title"};
    for (size_t i = 0; i < std::size(SURFACES); ++i) expect_drawn_as_the_mark(NAMES[i], SURFACES[i], note, marked);
}

// The card line of a right-to-left paragraph holding such code points is shaped as the line
// without them would be: its Arabic letters come out joined, as glyph slots, never as they stand.
TEST_F(SlotCodePoints, ALineHoldingThemIsStillShaped) {
    const std::string line = "\u0645\u0631\u062D\u0628\u0627 \u0378\u0380\u0381 \u0643\u062A\u0627\u0628 end";
    const DisplayText shown = shaped_note_text(line);
    EXPECT_TRUE(shown.rtl());
    EXPECT_FALSE(needs_shaping(shown.view())) << "every Arabic letter became a shaped glyph";
    EXPECT_EQ(shown, shaped_note_text("\u0645\u0631\u062D\u0628\u0627 \uFFFD\uFFFD\uFFFD \u0643\u062A\u0627\u0628 end"));
}

// A property over many texts: a note's text shaped for the screen with unassigned code points in
// it is the text shaped with U+FFFD in their place, whatever else it holds and in either direction.
TEST_F(SlotCodePoints, ShapingTreatsThemAsTheMark) {
    const std::u32string pieces[] = {U"\u0645\u0631\u062D\u0628\u0627", U"\u05E9\u05DC\u05D5\u05DD", U"abc", U" ", U"1.5",
                                     U"\u0928\u092E\u0938\u094D\u0924\u0947", U"(", U")", U"\u0E2A\u0E27\u0E31", U"\n",
                                     U"\U0001F600", U"\u200F"};
    std::mt19937 rng(74);
    for (int round = 0; round < 300; ++round) {
        std::u32string with, without;
        const int parts = 1 + static_cast<int>(rng() % 8);
        for (int p = 0; p < parts; ++p) {
            if (rng() % 3 == 0) {
                const char32_t c = UNASSIGNED[rng() % std::size(UNASSIGNED)];
                with.push_back(c);
                without.push_back(0xFFFD);
            } else {
                const std::u32string& piece = pieces[rng() % std::size(pieces)];
                with += piece;
                without += piece;
            }
        }
        const std::string a = text_of(with), b = text_of(without);
        SCOPED_TRACE(a);
        const bool rtl = rng() % 2 == 0;
        EXPECT_EQ(shape_text(a, rtl), shape_text(b, rtl));
        EXPECT_EQ(shape_run(a, rtl), shape_run(b, rtl));
        EXPECT_EQ(DisplayText::plain(a), DisplayText::plain(b));
    }
}

}  // namespace
