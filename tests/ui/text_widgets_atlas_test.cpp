// Every widget that draws text registers its characters with the font atlas manager, so a
// character the atlas does not have yet is drawn after the next rebuild instead of "�". Each
// text widget is drawn here with a CJK character of its own that nothing else brings.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "state/state.hpp"
#include "font_parking.hpp"
#include "fonts/install.hpp"
#include "i18n/languages.hpp"
#include "ui/markdown_view.hpp"
#include "support/headless_ui.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/note_view.hpp"
#include "ui/test_registry.hpp"
#include "ui/text_editor.hpp"
#include "ui/topbar.hpp"
#include "ui/widgets.hpp"
#include "ui/dialog.hpp"
#include "fonts/font_index.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"

namespace {

struct TextWidget {
    const char* name;
    // Draws the widget showing `text`; a widget whose text shows on hover records the rectangle
    // to point at as "probe".
    std::function<void(const std::string& text)> draw;
    FontFamily family = FontFamily::Proportional;
    FaceStyle style = FaceStyle::Regular;
    bool hover = false;
};

// The note editor in the monospace face at 15 points, showing `text` (held in `buffer`) or, while
// that is empty, `hint`.
void probe_editor(const std::string& text, DisplayView hint, std::string& buffer, EditorState& editor) {
    buffer = text;
    TextEditorOptions opt;
    opt.font = font_atlas().font_for(FontFamily::Monospace, 15.0f).font;
    opt.font_size = 15.0f;
    opt.min_rows = 2;
    opt.hint = hint;
    text_editor("pn-probe-editor", buffer, editor, opt);
}

class TextWidgetsInAtlas : public ::testing::Test {
protected:
    std::optional<HeadlessUi> ui;
    AppState state;
    std::function<void()> body;

    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        state.palette = theme_palette(Theme::KeepLight);
        FontDefinitions defs;
        install_fonts(defs, FontPairing::Gothic, Script::Latin);
        font_atlas().set_definitions(std::move(defs));
        ui.emplace(ImVec2(900, 700));
        bake_fonts_here();
        ui->set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 700));
            ImGui::Begin("pn-widgets", nullptr, ImGuiWindowFlags_NoDecoration);
            if (body) body();
            ImGui::End();
        });
    }
    void TearDown() override {
        set_ui_language(LANG_ENGLISH);
        park_fonts();
    }

    // Draws a few frames, rebuilds the atlas as the window does between frames, and tells
    // whether the atlas then has the character in the family and style.
    bool baked_after_drawing(char32_t c, FontFamily family, FaceStyle style) {
        ui->frame(2);
        if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        ImFont* font = font_atlas().font_for(family, 14.0f, style).font;
        return font && own_glyph(font, c) != nullptr;
    }
};

TEST_F(TextWidgetsInAtlas, EveryTextWidgetBringsItsCharactersIntoTheAtlas) {
    const Palette& pal = state.palette;
    const Color ink = pal.colors[PAL_TEXT];
    FramedButtonStyle button;
    button.text_color = ink;
    std::vector<AppAction> pending;
    std::string editor_text;
    EditorState editor;
    ViewerCache viewer;
    auto record_probe = [](const WidgetResponse& r) { test_registry_record("probe", r.min, r.max); };
    auto shown = [](const std::string& t) { return DisplayText::plain(t); };

    const TextWidget WIDGETS[] = {
        {"sized_text_label", [&](const std::string& t) { sized_text_label(LabelOptions{14.0f, ink, false, true}, shown(t)); }},
        {"plain_label", [&](const std::string& t) { plain_label(shown(t), 14.0f, ink); }},
        {"bold plain_label", [&](const std::string& t) { plain_label(shown(t), 14.0f, ink, true); },
         FontFamily::Proportional, FaceStyle::Bold},
        {"script_aware_label", [&](const std::string& t) { script_aware_label_str(ink, shown(t)); }},
        {"lang_label", [&](const std::string& t) { lang_label(shown(t), 14.0f, ink); }},
        {"rtl_label", [&](const std::string& t) { rtl_label(shown(t), 14.0f, ink, false); }},
        {"shaped_label", [&](const std::string& t) { shaped_label(t, 14.0f, ink, false); }},
        {"icon_button", [&](const std::string& t) { icon_button(pal.colors[PAL_HOVER], ink, shown(t), "", 28.0f); }},
        {"hover text",
         [&](const std::string& t) { record_probe(icon_button(pal.colors[PAL_HOVER], ink, "x", shown(t), 28.0f)); },
         FontFamily::Proportional, FaceStyle::Regular, true},
        {"framed_button", [&](const std::string& t) { framed_button("pn-probe-button", shown(t), button); }},
        {"primary_button", [&](const std::string& t) { primary_button(pal.colors[PAL_ACCENT], ink, shown(t), true); }},
        {"choice_pill", [&](const std::string& t) { choice_pill(pal, shown(t), false); }},
        {"tag_chip", [&](const std::string& t) { tag_chip(pal, t, pal.colors[PAL_CARD]); }},
        {"tag row", [&](const std::string& t) { note_tag_chips(NoteColor::Default, pal, {t}, state.ui.add_tag_text, pending); }},
        {"search field", [&](const std::string& t) {
             state.query = t;
             search_box(pal, state, 600.0f);
         }},
        {"editor text", [&](const std::string& t) { probe_editor(t, "", editor_text, editor); }, FontFamily::Monospace},
        {"editor hint", [&](const std::string& t) { probe_editor("", shown(t), editor_text, editor); }, FontFamily::Monospace},
        {"viewer text", [&](const std::string& t) { viewer_draw_note(viewer, t, pal, 14.5f, 13.5f, ignore_task_toggle); }},
        {"viewer bold", [&](const std::string& t) {
             viewer_draw_note(viewer, "**" + t + "**", pal, 14.5f, 13.5f, ignore_task_toggle);
         }, FontFamily::Proportional, FaceStyle::Bold},
        {"viewer code", [&](const std::string& t) {
             viewer_draw_note(viewer, "`" + t + "`", pal, 14.5f, 13.5f, ignore_task_toggle);
         }, FontFamily::Monospace},
        {"viewer link hover text", [&](const std::string& t) {
             viewer_draw_note(viewer, "[link](https://example.org/" + t + ")", pal, 14.5f, 13.5f, ignore_task_toggle);
             if (auto r = test_registry_find("pn-viewer-link:https://example.org/" + t))
                 test_registry_record("probe", r->Min, r->Max);
         }, FontFamily::Proportional, FaceStyle::Regular, true},
    };
    // Ideographs that no interface text and no other case brings.
    const std::u32string FRESH = U"亀鶴桜梅竹松藤菊蘭蓮椿楓柳杉桐柿栗桃梨苺柚";
    ASSERT_GE(FRESH.size(), std::size(WIDGETS));
    // Each widget is drawn for a few frames with its own character; one rebuild then has to
    // bring all of them.
    for (size_t i = 0; i < std::size(WIDGETS); ++i) {
        const TextWidget& w = WIDGETS[i];
        std::string text = "ab";
        append_utf8(text, FRESH[i]);
        ASSERT_FALSE(font_atlas().is_wanted(FRESH[i], w.style)) << w.name;
        body = [&] { w.draw(text); };
        ui->frame();
        if (w.hover) {
            auto r = test_registry_find("probe");
            ASSERT_TRUE(r) << w.name;
            ui->move_mouse(ImVec2((r->Min.x + r->Max.x) / 2, (r->Min.y + r->Max.y) / 2));
        }
        ui->frame(2);
        ui->move_mouse(ImVec2(-100, -100));
    }
    body = nullptr;
    for (size_t i = 0; i < std::size(WIDGETS); ++i)
        EXPECT_TRUE(baked_after_drawing(FRESH[i], WIDGETS[i].family, WIDGETS[i].style)) << WIDGETS[i].name;
}

// Bold interface text (the note's title) is drawn once in the bold face once that is baked;
// only before is it the regular face drawn twice.
TEST_F(TextWidgetsInAtlas, BoldTextUsesTheBoldFaceOnceBaked) {
    Dialog dialog;
    const Palette& pal = state.palette;
    body = [&] { note_title_label("Wide Title", pal.colors[PAL_TEXT], pal.colors[PAL_ACCENT], dialog, false, 600.0f); };
    auto drawn = [&] {
        ui->frame();
        std::vector<DrawnText> out;
        for (const DrawnText& d : test_registry_texts())
            if (d.text == "Wide Title") out.push_back(d);
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        ui->frame();
        if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    const FontAtlasManager::FontAtSize bold = font_atlas().font_for(FontFamily::Proportional, 17.0f, FaceStyle::Bold);
    ASSERT_TRUE(bold.font && bold.has_style);
    const std::vector<DrawnText> title = drawn();
    ASSERT_EQ(title.size(), 1u);
    EXPECT_TRUE(title[0].bold);
    EXPECT_EQ(title[0].size, 17.0f);
    EXPECT_EQ(title[0].font, bold.font);
    EXPECT_NE(title[0].font, font_atlas().font_for(FontFamily::Proportional, 17.0f).font);
}

// The add-tag field: its hint in the interface language and the text typed into it.
TEST_F(TextWidgetsInAtlas, AddTagFieldHintAndTypedTag) {
    std::vector<AppAction> pending;
    body = [&] { note_tag_chips(NoteColor::Default, state.palette, {}, state.ui.add_tag_text, pending); };
    set_ui_language(LANG_JAPANESE);
    ui->frame();
    // "タグを追加": the kana come in their small alphabet, the two ideographs one by one.
    EXPECT_TRUE(baked_after_drawing(U'追', FontFamily::Proportional, FaceStyle::Regular));
    EXPECT_TRUE(baked_after_drawing(U'加', FontFamily::Proportional, FaceStyle::Regular));
    ASSERT_TRUE(ui->click_item("note:add-tag"));
    ui->type_text("春休み");
    EXPECT_TRUE(baked_after_drawing(U'休', FontFamily::Proportional, FaceStyle::Regular));
}

// Shaped words are drawn with their own glyphs by every widget that draws text, the hints of the
// text fields included (the toolkit would draw a field's hint through its own lookup, which holds
// no shaped glyph): after the atlas has them, no quad of the window is a font's fallback glyph.
TEST_F(TextWidgetsInAtlas, ShapedWordsAreDrawnWithTheirGlyphsNeverTheFallback) {
    FontIndex index;
    scan_font_dir("/usr/share/fonts", 0, index);
    const std::vector<ScriptFontFile> files = load_script_fonts(index);
    if (!script_fonts_ready()) GTEST_SKIP() << "no script fonts on this machine";
    FontDefinitions defs;
    install_fonts_from(index, ScriptFontSet{files, [](Script) { return true; }}, defs, FontPairing::Gothic,
                       Script::Arabic);
    font_atlas().set_definitions(std::move(defs));
    const Palette& pal = state.palette;
    const Color ink = pal.colors[PAL_TEXT];
    std::vector<AppAction> pending;
    std::string editor_text, field_text;
    EditorState editor;
    ViewerCache viewer;
    // Each widget is given the words as it takes them: shaped (an interface text), or as written
    // (a note's text, which the widget shapes itself or, the editor, shows unjoined).
    const std::pair<const char*, std::function<void(const DisplayText&, const std::string&)>> WIDGETS[] = {
        {"sized_text_label",
         [&](const DisplayText& t, const std::string&) { sized_text_label(LabelOptions{14.0f, ink, false, true}, t); }},
        {"bold plain_label", [&](const DisplayText& t, const std::string&) { plain_label(t, 14.0f, ink, true); }},
        {"wrapped text", [&](const DisplayText& t, const std::string&) {
             sized_text_label(LabelOptions{20.0f, ink, true, true, true}, t + " " + t + " " + t);
         }},
        {"editor text", [&](const DisplayText&, const std::string& t) { probe_editor(t, "", editor_text, editor); }},
        {"editor hint", [&](const DisplayText& t, const std::string&) { probe_editor("", t, editor_text, editor); }},
        {"field hint", [&](const DisplayText& t, const std::string&) {
             field_text.clear();
             input_text_with_hint("##pn-probe-field", t, field_text);
         }},
        {"dialog field hint", [&](const DisplayText& t, const std::string&) {
             field_text.clear();
             dialog_text_field("##pn-probe-dialog-field", t, field_text, 300.0f);
         }},
        {"viewer headings, bold and italic", [&](const DisplayText&, const std::string& t) {
             std::string note;
             for (int level = 1; level <= 6; ++level) note += std::string(level, '#') + " " + t + " **" + t + "** *" + t + "*\n\n";
             viewer_draw_note(viewer, note + t + " **" + t + "** *" + t + "* ***" + t + "***\n", pal, 14.5f, 13.5f,
                              ignore_task_toggle);
         }},
    };
    const std::string written = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    const DisplayText word = shape_text(written, true);
    ASSERT_NE(word, written);
    for (const auto& [name, draw] : WIDGETS) {
        body = [&] { draw(word, written); };
        // Drawn, the atlas brought up to date as between frames, until nothing new is wanted.
        for (int i = 0; i < 4; ++i) {
            ui->frame();
            if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        }
        ui->frame();
        std::vector<ImVec2> fallback_corners;
        for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
            if (f->FallbackGlyph) fallback_corners.push_back(ImVec2(f->FallbackGlyph->U0, f->FallbackGlyph->V0));
        const ImDrawList* list = ImGui::FindWindowByName("pn-widgets")->DrawList;
        size_t boxes = 0;
        for (const ImDrawVert& v : list->VtxBuffer)
            for (ImVec2 uv : fallback_corners) boxes += v.uv.x == uv.x && v.uv.y == uv.y;
        EXPECT_EQ(boxes, 0u) << name;
        EXPECT_GT(list->VtxBuffer.Size, 40) << name << ": the words are drawn";
    }
    body = nullptr;
}

}  // namespace
