// The rename, new-folder, delete, move, help and about bodies, clicked with the mouse and
// driven with Enter in a headless ImGui context.
#include "ui/dialog_bodies.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "i18n/languages.hpp"
#include "support/headless_ui.hpp"
#include "ui/dialog.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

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
