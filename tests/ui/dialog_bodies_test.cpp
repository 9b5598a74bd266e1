// The rename, new-folder, delete, move, help and about bodies, clicked with the mouse and
// driven with Enter in a headless ImGui context.
#include "ui/dialog_bodies.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>
#include <set>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "support/script_fonts.hpp"
#include "ui/dialog.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "text/utf8.hpp"
#include "ui/widgets.hpp"

namespace {

struct Flags {
    bool ok = false, cancel = false, open = true;
};

// Draws `body` in a dialog window each frame; `flags` holds what the last frame reported.
void in_dialog(HeadlessUi& ui, Flags& flags, std::function<void(Flags&)> body) {
    ui.set_frame([&flags, body] {
        Flags now;
        if (begin_dialog_window("pn-test-dialog", "Dialog", theme_palette(Theme::KeepLight), &now.open)) body(now);
        end_dialog_window();
        flags.ok |= now.ok;
        flags.cancel |= now.cancel;
        flags.open &= now.open;
    });
}

const Palette PAL = theme_palette(Theme::KeepLight);

FolderNode folder(std::string rel, std::vector<FolderNode> children = {}) {
    FolderNode n;
    n.rel_path = std::move(rel);
    n.children = std::move(children);
    return n;
}

}  // namespace

TEST(DialogBodies, TextFieldDialogsTypeClickAndEnter) {
    struct Case {
        const char* name;
        const char* ok_id;
        const char* cancel_id;
        std::function<void(std::string&, Flags&)> draw;
    };
    const Case cases[] = {
        {"rename", RENAME_SUBMIT_ID, RENAME_CANCEL_ID,
         [](std::string& t, Flags& f) { rename_dialog(PAL, t, f.ok, f.cancel); }},
        {"new folder", NEW_FOLDER_CREATE_ID, NEW_FOLDER_CANCEL_ID,
         [](std::string& t, Flags& f) { new_folder_dialog(PAL, "/ws/sub", t, f.ok, f.cancel); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        std::string text;
        Flags flags;
        in_dialog(ui, flags, [&](Flags& f) { c.draw(text, f); });
        ui.frame(3);
        ui.type_text("Plans");
        EXPECT_EQ(text, "Plans");
        ASSERT_TRUE(ui.click_item(c.ok_id));
        EXPECT_TRUE(flags.ok);
        EXPECT_FALSE(flags.cancel);
        flags = Flags{};
        ASSERT_TRUE(ui.click_item(c.cancel_id));
        EXPECT_TRUE(flags.cancel);
        EXPECT_FALSE(flags.ok);
        flags = Flags{};
        ui.frame(2);
        ui.press_key(ImGuiKey_Enter);
        EXPECT_TRUE(flags.ok);
        EXPECT_EQ(text, "Plans");
        flags = Flags{};
        ASSERT_TRUE(ui.click_item("pn-test-dialog/close"));
        EXPECT_FALSE(flags.open);
        EXPECT_FALSE(flags.ok || flags.cancel);
    }
}

TEST(DialogBodies, DeleteConfirmsOrCancelsAndShowsTheNote) {
    HeadlessUi ui;
    Flags flags;
    in_dialog(ui, flags, [&](Flags& f) {
        delete_note_dialog(PAL, "Weekly plan", "/ws/plan.md", PAL.colors[PAL_MUTED_TEXT], PAL.colors[PAL_DANGER], f.ok,
                           f.cancel);
    });
    ui.frame(3);
    bool title = false, path = false;
    for (const DrawnText& t : test_registry_texts()) {
        title |= t.text == "Weekly plan" && t.bold;
        path |= t.text == "/ws/plan.md" && t.size == 11.0f;
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(path);
    ASSERT_TRUE(ui.click_item(DELETE_CANCEL_ID));
    EXPECT_TRUE(flags.cancel);
    EXPECT_FALSE(flags.ok);
    flags = Flags{};
    ASSERT_TRUE(ui.click_item(DELETE_CONFIRM_ID));
    EXPECT_TRUE(flags.ok);
    EXPECT_FALSE(flags.cancel);
}

// The note a delete dialog names, in a script that needs shaping, is drawn as the note's header
// shows it, in a left-to-right and a right-to-left interface: its title shaped, its path shaped
// and whole (one left-to-right piece: the folders first, ".md" still at its end).
TEST(DialogBodies, DeleteShowsTheTitleShapedAndThePathWhole) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    register_text_shaping();
    struct Case {
        const char* title;
        const char* path;
    };
    const Case cases[] = {
        {"\u062A\u0642\u0631\u064A\u0631 \u0627\u0644\u0634\u0647\u0631",                       // تقرير الشهر
         "/ws/\u0645\u0634\u0627\u0631\u064A\u0639/\u062A\u0642\u0631\u064A\u0631 2024.md"},  // مشاريع/تقرير 2024.md
        {"\u05D3\u05D5\u05D7 \u05D7\u05D5\u05D3\u05E9\u05D9",  // דוח חודשי
         "/ws/\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD/\u05D3\u05D5\u05D7.md"},
        {"\u092E\u093E\u0938\u093F\u0915 \u0930\u093F\u092A\u094B\u0930\u094D\u091F",  // मासिक रिपोर्ट
         "/ws/\u092A\u0930\u093F\u092F\u094B\u091C\u0928\u093E/\u0930\u093F\u092A\u094B\u0930\u094D\u091F.md"},
        {"\u0E23\u0E32\u0E22\u0E07\u0E32\u0E19",  // รายงาน
         "/ws/\u0E42\u0E04\u0E23\u0E07\u0E01\u0E32\u0E23/\u0E23\u0E32\u0E22\u0E07\u0E32\u0E19.md"},
    };
    for (const char* lang : {"en", "ar"}) {
        set_ui_language(*language_index_for_code(lang));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(lang) + " " + c.path);
            HeadlessUi ui;
            Flags flags;
            in_dialog(ui, flags, [&](Flags& f) {
                delete_note_dialog(PAL, c.title, c.path, PAL.colors[PAL_MUTED_TEXT], PAL.colors[PAL_DANGER], f.ok, f.cancel);
            });
            ui.frame(3);
            const DrawnText* path = nullptr;
            bool title = false;
            for (const DrawnText& t : test_registry_texts()) {
                EXPECT_FALSE(needs_shaping(t.text)) << "drawn unshaped: " << t.text;
                title |= t.bold && t.size == 13.5f;
                if (t.size == 11.0f) path = &t;
            }
            EXPECT_TRUE(title);
            ASSERT_NE(path, nullptr);
            EXPECT_TRUE(path->text.starts_with("/ws/")) << path->text;
            EXPECT_TRUE(path->text.ends_with(".md")) << path->text;
        }
    }
    set_ui_language(LANG_ENGLISH);
}

// A right-to-left sentence is drawn word by word from the right, each word exactly where it was
// placed, so that the spaces between them keep their width: the toolkit moves a text to the whole
// pixel left of its position, and a Hebrew "ה-title שבכותרת" lost its space that way.
TEST(DialogBodies, RenameExplanationKeepsItsSpacesInHebrew) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    register_text_shaping();
    set_ui_language(*language_index_for_code("he"));
    HeadlessUi ui;
    std::string title;
    Flags flags;
    in_dialog(ui, flags, [&](Flags& f) { rename_dialog(PAL, title, f.ok, f.cancel); });
    ui.frame(3);
    const ImDrawList* list = ImGui::FindWindowByName("pn-test-dialog")->DrawList;
    int words = 0, fractional = 0;
    for (const DrawnText& t : test_registry_texts()) {
        if (t.size != 12.0f || !t.font) continue;
        const ImFontGlyph* g = t.font->FindGlyph(static_cast<ImWchar>(to_utf32(t.text).front()));
        if (!g || !g->Visible) continue;
        ++words;
        fractional += t.pos.x != std::floor(t.pos.x);
        // The word's first glyph stands where its position says.
        const float x = t.pos.x + g->X0 * (t.size / t.font->FontSize);
        bool found = false;
        for (const ImDrawVert& v : list->VtxBuffer)
            found = found || (std::abs(v.pos.x - x) < 0.02f && v.pos.y >= t.pos.y - 2.0f && v.pos.y <= t.pos.y + t.size + 2.0f);
        EXPECT_TRUE(found) << "word " << words << " drawn away from " << x;
    }
    EXPECT_GT(words, 5);
    EXPECT_GT(fractional, 0) << "the sentence should place some word at a fraction of a pixel";
    set_ui_language(LANG_ENGLISH);
}

// In a right-to-left interface ".trash" keeps its dot before the name wherever a sentence names it
// (the delete button's hover text, the card menu's entry, the delete dialog's explanation), and
// the move list shows a nested folder as the header shows a path: the parent first, at the left.
TEST(DialogBodies, TrashAndNestedFoldersReadLeftToRightInRightToLeftInterfaces) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    register_text_shaping();
    const std::vector<std::string> folders = {
        "",
        "\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD",                                   // פרויקטים
        "\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD/\u05D3\u05D5\u05D7\u05D5\u05EA",  // פרויקטים/דוחות
        "\u0627\u0644\u0645\u0634\u0631\u0648\u0639/\u0645\u0644\u0627\u062D\u0638\u0627\u062A",  // المشروع/ملاحظات
    };
    for (const char* lang : {"ar", "he"}) {
        SCOPED_TRACE(lang);
        set_ui_language(*language_index_for_code(lang));
        HeadlessUi ui;
        Flags flags;
        std::string selection;
        bool menu_open = true;
        in_dialog(ui, flags, [&](Flags& f) {
            delete_note_dialog(PAL, "x", "/ws/x.md", PAL.colors[PAL_MUTED_TEXT], PAL.colors[PAL_DANGER], f.ok, f.cancel);
            move_target_list(PAL, folders, selection);
            WidgetResponse hovered;
            hovered.hovered = true;
            attach_hover_text(hovered, tr("削除（.trash へ移動）", "Delete (move to .trash)"));
            if (menu_open) ImGui::OpenPopup("pn-test-menu");
            menu_open = false;
            if (ImGui::BeginPopup("pn-test-menu")) {
                menu_entry(tr("🗑 削除（.trash へ移動）", "🗑 Delete (move to .trash)"), "menu:delete");
                ImGui::EndPopup();
            }
        });
        ui.frame(3);
        int trash = 0;
        std::set<std::string> drawn;
        for (const DrawnText& t : test_registry_texts()) {
            drawn.insert(t.text);
            if (t.text.find("trash") == std::string::npos) continue;
            ++trash;
            EXPECT_NE(t.text.find(".trash"), std::string::npos) << t.text;
            EXPECT_EQ(t.text.find("trash."), std::string::npos) << t.text;
        }
        EXPECT_EQ(trash, 3) << "the explanation, the hover text and the menu entry";
        for (size_t i = 1; i < folders.size(); ++i) {
            // Each name read in its own direction, the names in their order from the left.
            std::string want;
            const std::string& f = folders[i];
            for (size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
                slash = f.find('/', start);
                if (start > 0) want += "/";
                want += shape_text(f.substr(start, slash == std::string::npos ? slash : slash - start), false).str();
            }
            EXPECT_TRUE(drawn.count(want)) << f;
        }
    }
    set_ui_language(LANG_ENGLISH);
}

TEST(DialogBodies, MoveListSelectsOneRowAndTheButtonsReport) {
    const FolderNode tree = folder("", {folder("a", {folder("a/b")}), folder("c")});
    const std::vector<std::string> list = move_folder_list(tree);
    EXPECT_EQ(list, (std::vector<std::string>{"", "a", "a/b", "c"}));
    EXPECT_EQ(move_folder_list(folder("")), std::vector<std::string>{""});

    HeadlessUi ui;
    Flags flags;
    std::string selection;
    in_dialog(ui, flags, [&](Flags& f) { move_dialog(PAL, list, selection, f.ok, f.cancel); });
    ui.frame(3);
    ASSERT_TRUE(ui.click_item(std::string(MOVE_TARGET_ID_PREFIX) + "a/b"));
    EXPECT_EQ(selection, "a/b");
    ASSERT_TRUE(ui.click_item(std::string(MOVE_TARGET_ID_PREFIX)));
    EXPECT_EQ(selection, "");
    ASSERT_TRUE(ui.click_item(std::string(MOVE_TARGET_ID_PREFIX) + "c"));
    EXPECT_EQ(selection, "c");
    EXPECT_FALSE(flags.ok || flags.cancel);
    ASSERT_TRUE(ui.click_item(MOVE_SUBMIT_ID));
    EXPECT_TRUE(flags.ok);
    flags = Flags{};
    ASSERT_TRUE(ui.click_item(MOVE_CANCEL_ID));
    EXPECT_TRUE(flags.cancel);
    EXPECT_EQ(selection, "c");
}

TEST(DialogBodies, HelpScrollsWithinItsHeightAndAboutIsWide) {
    HeadlessUi ui;
    UiState ui_state;
    Flags flags;
    float help_height = 0;
    in_dialog(ui, flags, [&](Flags&) { help_scroll_area(ui_state, 14.0f, PAL); });
    ui.frame(4);
    ImGuiWindow* w = ImGui::FindWindowByName("pn-test-dialog");
    ASSERT_NE(w, nullptr);
    help_height = w->Size.y;
    EXPECT_GE(w->Size.x, 540.0f);
    EXPECT_LE(help_height, 460.0f + 120.0f);  // the area, the title row and the margins
    EXPECT_GE(help_height, 460.0f);

    HeadlessUi about_ui;
    Flags about_flags;
    in_dialog(about_ui, about_flags, [&](Flags&) { about_dialog(PAL, 0); });
    about_ui.frame(4);
    w = ImGui::FindWindowByName("pn-test-dialog");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Size.x, 600.0f);
    EXPECT_LE(w->Size.x, 700.0f);  // the notices wrap instead of widening the window
    bool name = false, version = false;
    for (const DrawnText& t : test_registry_texts()) {
        name |= t.text == "Pebblenotes" && t.bold && t.size == 20.0f;
        version |= t.text == "Version 1.0.2";
    }
    EXPECT_TRUE(name);
    EXPECT_TRUE(version);
}
