// The dialog host: the outcome table, and every dialog driven through the whole frame with the
// mouse, Enter and Esc, on a temporary workspace.
#include "app/dialogs.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "app/dispatch.hpp"
#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "app_fixture.hpp"
#include "support/hang_guard.hpp"
#include "storage/workspace_files.hpp"
#include "support/headless_ui.hpp"
#include "text/time.hpp"
#include "ui/dialog_bodies.hpp"
#include "ui/test_registry.hpp"

namespace {

using N = DialogNext;
using W = DialogWork;

DialogFlags flags_with(const std::string& set) {
    DialogFlags f;
    if (set.find("closed") != std::string::npos) f.open = false;
    if (set.find("submit") != std::string::npos) f.submit = true;
    if (set.find("cancel") != std::string::npos) f.cancel = true;
    if (set.find("printers") != std::string::npos) f.printers = true;
    if (set.find("overwrite") != std::string::npos) f.overwrite = true;
    if (set.find("print_dialog") != std::string::npos) f.print_dialog = true;
    return f;
}

KeyPress key(Key k) { return KeyPress{k, false, false, false, false}; }

class DialogHostTest : public AppFixture {
protected:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;

    void start_ui() {
        s = start();
        s->pending.clear();
        ui = interface_over(s);
        ui->frame(2);
    }
    // Clicks an item of the frame, letting a freshly opened dialog size itself first.
    void click(const std::string& id) {
        ui->frame(3);
        ASSERT_TRUE(ui->click_item(id)) << id;
        ui->frame(2);
    }
    // A mouse click as the window runs frames: xdotool's move, press and release arrive
    // together (the press is seen in the first frame, the release in the second), three frames
    // follow the batch, then one for each repaint request.
    void click_as_the_window(const std::string& id, int& repaints) {
        ui->frame();
        auto r = test_registry_find(id);
        ASSERT_TRUE(r) << id;
        ui->click(ImVec2((r->Min.x + r->Max.x) / 2, (r->Min.y + r->Max.y) / 2));
        ui->frame();
        for (int budget = 10; repaints > 0 && budget > 0; --budget) {
            repaints = 0;
            ui->frame();
        }
    }
    std::vector<std::string> trash_files() const {
        std::vector<std::string> out;
        if (!fs::exists(ws / ".trash")) return out;
        for (const auto& e : fs::directory_iterator(ws / ".trash")) out.push_back(e.path().filename().string());
        return out;
    }
};

}  // namespace

TEST(DialogOutcome, Table) {
    struct Row {
        Dialog dialog;
        const char* flags;
        DialogContext context;
        DialogOutcome outcome;
    };
    const DialogContext none{};
    const DialogContext replaced{true, false, false};
    const DialogContext running{false, true, false};
    const DialogContext blank{false, false, true};
    const Row rows[] = {
        // Settings: written when it ends through the host, not when the body switched dialogs.
        {dlg::Settings{}, "", none, {N::Stay}},
        {dlg::Settings{}, "submit", none, {N::Close, W::None, true}},
        {dlg::Settings{}, "closed", none, {N::Close, W::None, true}},
        {dlg::Settings{}, "submit", replaced, {N::Replaced}},
        {dlg::Settings{}, "", replaced, {N::Replaced}},
        // Rename.
        {dlg::Rename{"x", "/w/a.md"}, "", none, {N::Stay}},
        {dlg::Rename{"x", "/w/a.md"}, "submit", none, {N::Close, W::QueueRename}},
        {dlg::Rename{"x", "/w/a.md"}, "submit cancel", none, {N::Close, W::QueueRename}},
        {dlg::Rename{"x", "/w/a.md"}, "cancel", none, {N::Close}},
        {dlg::Rename{"x", "/w/a.md"}, "closed", none, {N::Close}},
        // New folder: a blank name keeps the dialog.
        {dlg::NewFolder{"/w", "a"}, "", none, {N::Stay}},
        {dlg::NewFolder{"/w", "a"}, "submit", none, {N::Close, W::MakeFolder}},
        {dlg::NewFolder{"/w", " "}, "submit", blank, {N::Stay, W::AskFolderName}},
        {dlg::NewFolder{"/w", "a"}, "cancel", none, {N::Close}},
        {dlg::NewFolder{"/w", "a"}, "closed", none, {N::Close}},
        // Delete.
        {dlg::Delete{"/w/a.md", "A"}, "", none, {N::Stay}},
        {dlg::Delete{"/w/a.md", "A"}, "submit", none, {N::Close, W::MoveToTrash}},
        {dlg::Delete{"/w/a.md", "A"}, "cancel", none, {N::Close}},
        {dlg::Delete{"/w/a.md", "A"}, "closed", none, {N::Close}},
        // Move.
        {dlg::Move{"a", "/w/a.md"}, "", none, {N::Stay}},
        {dlg::Move{"a", "/w/a.md"}, "submit", none, {N::Close, W::QueueMove}},
        {dlg::Move{"a", "/w/a.md"}, "cancel", none, {N::Close}},
        {dlg::Move{"a", "/w/a.md"}, "closed", none, {N::Close}},
        // Help and About close only through their window.
        {dlg::Help{}, "", none, {N::Stay}},
        {dlg::Help{}, "closed", none, {N::Close}},
        {dlg::About{3}, "", none, {N::Stay}},
        {dlg::About{3}, "closed", none, {N::Close}},
        // Print: every ending writes the settings.
        {dlg::Print{}, "", none, {N::Stay}},
        {dlg::Print{}, "submit", none, {N::Close, W::QueuePrint, true}},
        {dlg::Print{}, "submit printers", none, {N::Close, W::QueuePrint, true}},
        {dlg::Print{}, "printers", none, {N::Printers, W::None, true}},
        {dlg::Print{}, "cancel", none, {N::Close, W::None, true}},
        {dlg::Print{}, "closed", none, {N::Close, W::None, true}},
        // Printers: nothing written.
        {dlg::Printers{}, "", none, {N::Stay}},
        {dlg::Printers{}, "cancel", none, {N::Close}},
        {dlg::Printers{}, "closed", none, {N::Close}},
        // Export: a running export keeps its window.
        {dlg::Export{}, "", none, {N::Stay}},
        {dlg::Export{}, "submit", running, {N::Stay}},
        {dlg::Export{}, "print_dialog", none, {N::Print, W::None, true}},
        {dlg::Export{}, "print_dialog", running, {N::Print, W::None, true}},
        {dlg::Export{}, "cancel", none, {N::Close, W::RememberExportFormat, true}},
        {dlg::Export{}, "closed", none, {N::Close, W::RememberExportFormat, true}},
        {dlg::Export{}, "cancel", running, {N::Stay}},
        {dlg::Export{}, "closed", running, {N::Stay}},
    };
    for (const Row& r : rows) {
        const DialogOutcome got = dialog_outcome(r.dialog, flags_with(r.flags), r.context);
        EXPECT_EQ(got, r.outcome) << "dialog " << r.dialog.index() << " flags '" << r.flags << "' replaced "
                                  << r.context.replaced << " running " << r.context.export_running;
    }
}

TEST(DialogOutcome, ExportStartsOnlyOnceAndWithANote) {
    EXPECT_TRUE(export_starts(flags_with("submit"), false, true));
    EXPECT_TRUE(export_starts(flags_with("overwrite"), false, true));
    EXPECT_FALSE(export_starts(flags_with("submit"), true, true));
    EXPECT_FALSE(export_starts(flags_with("submit"), false, false));
    EXPECT_FALSE(export_starts(flags_with("cancel"), false, true));
}

TEST(DialogOutcome, MoveTargetKeepsSlashesAsSeparators) {
    EXPECT_EQ(move_target("/w", ""), fs::path("/w"));
    EXPECT_EQ(move_target("/w", "a/b"), fs::path("/w/a/b"));
}

TEST_F(DialogHostTest, RenameFromTheTitleWithTheMouseAndWithEnter) {
    note("a.md", "A");
    start_ui();
    open(*s, "a.md");
    click("note:title");
    ASSERT_TRUE(std::holds_alternative<dlg::Rename>(s->dialog));
    EXPECT_EQ(std::get<dlg::Rename>(s->dialog).name, "A");
    // The field has the keyboard: select all and type over it.
    ui->press_key(ImGuiKey_A, true);
    ui->type_text("Plans");
    ui->frame();
    EXPECT_EQ(std::get<dlg::Rename>(s->dialog).name, "Plans");
    click(RENAME_SUBMIT_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "Plans.md"));
    EXPECT_FALSE(fs::exists(ws / "a.md"));
    EXPECT_EQ(status(*s), "Renamed");

    // Enter in the field renames as the button does.
    click("note:title");
    ui->press_key(ImGuiKey_A, true);
    ui->type_text("Ideas");
    ui->press_key(ImGuiKey_Enter);
    ui->frame(2);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "Ideas.md"));
    // Cancel and Esc change nothing.
    click("note:title");
    click(RENAME_CANCEL_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    click("note:title");
    ui->send_key(key(Key::Escape));
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "Ideas.md"));
}

TEST_F(DialogHostTest, NewFolderFromTheSidebarTakesAFreeNameAndKeepsABlankOne) {
    start_ui();
    fs::create_directory(ws / "Ideas");
    click("sidebar:new-folder");
    ASSERT_TRUE(std::holds_alternative<dlg::NewFolder>(s->dialog));
    ui->type_text("   ");
    click(NEW_FOLDER_CREATE_ID);
    ASSERT_TRUE(std::holds_alternative<dlg::NewFolder>(s->dialog));
    EXPECT_EQ(std::get<dlg::NewFolder>(s->dialog).name, "   ");
    EXPECT_EQ(status(*s), "Enter a folder name");
    ui->press_key(ImGuiKey_A, true);
    ui->type_text("Ideas");
    click(NEW_FOLDER_CREATE_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::is_directory(ws / "Ideas-2"));
    EXPECT_EQ(status(*s), "Folder created");
    ASSERT_EQ(s->folder_tree.children.size(), 2u);  // rescanned
    // Enter creates; Cancel does not.
    click("sidebar:new-folder");
    ui->type_text("Later");
    ui->press_key(ImGuiKey_Enter);
    ui->frame(2);
    EXPECT_TRUE(fs::is_directory(ws / "Later"));
    click("sidebar:new-folder");
    ui->type_text("Never");
    click(NEW_FOLDER_CANCEL_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_FALSE(fs::exists(ws / "Never"));
}

TEST_F(DialogHostTest, AFieldTakesTheFirstKeyWhenFramesStopAfterTheClick) {
    start_ui();
    int repaints = 0;
    s->services.request_repaint = [&] { ++repaints; };
    click_as_the_window("sidebar:new-folder", repaints);
    ASSERT_TRUE(std::holds_alternative<dlg::NewFolder>(s->dialog));
    ui->type_text("Abc");
    EXPECT_EQ(std::get<dlg::NewFolder>(s->dialog).name, "Abc");
    // Once the field has the keyboard, the window idles: no more repaints are asked for.
    repaints = 0;
    ui->frame(3);
    EXPECT_EQ(repaints, 0);
}

TEST_F(DialogHostTest, ADialogHasItsFinalSizeWhenFramesStopAfterTheClick) {
    note("a.md", "A");
    fs::create_directories(ws / "sub");
    start_ui();
    open(*s, "a.md");
    int repaints = 0;
    s->services.request_repaint = [&] { ++repaints; };
    click_as_the_window("note:move", repaints);
    ASSERT_TRUE(std::holds_alternative<dlg::Move>(s->dialog));
    ImGuiWindow* w = ImGui::FindWindowByName("pn-dialog-move");
    ASSERT_NE(w, nullptr);
    const ImVec2 shown = w->Size;
    ui->frame(5);
    EXPECT_FLOAT_EQ(shown.x, w->Size.x);
    EXPECT_FLOAT_EQ(shown.y, w->Size.y);
    repaints = 0;
    ui->frame(3);
    EXPECT_EQ(repaints, 0);
}

TEST_F(DialogHostTest, DeleteMovesTheOpenNoteIntoTrashAndClosesIt) {
    set_wall_clock([] { return std::time_t{1741356309}; });
    note("a.md", "A");
    note("b.md", "B");
    start_ui();
    open(*s, "a.md");
    s->editor_text = "unsaved edits";
    s->unsaved_changes = true;
    click("note:delete");
    ASSERT_TRUE(std::holds_alternative<dlg::Delete>(s->dialog));
    click(DELETE_CANCEL_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    click("note:delete");
    click(DELETE_CONFIRM_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_FALSE(fs::exists(ws / "a.md"));
    EXPECT_EQ(trash_files(), std::vector<std::string>{trash_base_name(ws / "a.md", 1741356309)});
    // The edits typed just before were saved first: the copy in `.trash` holds them.
    EXPECT_NE(read_file(ws / ".trash" / trash_base_name(ws / "a.md", 1741356309)).find("unsaved edits"),
              std::string::npos);
    EXPECT_FALSE(s->current_note);
    EXPECT_EQ(s->screen, Screen::CardList);
    EXPECT_EQ(status(*s), "Moved to trash (.trash)");
    EXPECT_FALSE(index_of(*s, "a.md"));
    set_wall_clock({});
}

TEST_F(DialogHostTest, DeleteRefusesOutsideTheWorkspaceAndLeavesTheOpenNote) {
    note("a.md", "A");
    const fs::path outside = home.home() / "outside.md";
    write_file(outside, "mine");
    start_ui();
    open(*s, "a.md");
    s->dialog = dlg::Delete{outside, "Outside"};
    click(DELETE_CONFIRM_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_EQ(read_file(outside), "mine");
    EXPECT_EQ(status(*s), "Files outside the workspace can't be deleted");
    EXPECT_TRUE(s->current_note);
    // The workspace itself is never moved.
    s->dialog = dlg::Delete{ws, "ws"};
    click(DELETE_CONFIRM_ID);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    EXPECT_EQ(status(*s), "Files outside the workspace can't be deleted");
}

TEST_F(DialogHostTest, MoveFromTheHeaderIntoAFolderAndBackToTheRoot) {
    note("a.md", "A");
    fs::create_directories(ws / "sub" / "deep");
    start_ui();
    open(*s, "a.md");
    click("note:move");
    ASSERT_TRUE(std::holds_alternative<dlg::Move>(s->dialog));
    click(std::string(MOVE_TARGET_ID_PREFIX) + "sub/deep");
    EXPECT_EQ(std::get<dlg::Move>(s->dialog).folder, "sub/deep");
    click(MOVE_SUBMIT_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "sub" / "deep" / "a.md"));
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->path, ws / "sub" / "deep" / "a.md");
    EXPECT_EQ(status(*s), "Moved");
    // The root row is selected first; Move takes the note back to the workspace.
    click("note:move");
    click(MOVE_SUBMIT_ID);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    // Cancel leaves it.
    click("note:move");
    click(std::string(MOVE_TARGET_ID_PREFIX) + "sub");
    click(MOVE_CANCEL_ID);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
}

TEST_F(DialogHostTest, HelpAndAboutCloseThroughTheirWindowOrEsc) {
    start_ui();
    for (uint8_t lang : {LANG_ENGLISH, LANG_JAPANESE}) {
        set_ui_language(lang);
        ui->send_key(KeyPress{Key::F1, false, false, false, false});
        ASSERT_TRUE(std::holds_alternative<dlg::Help>(s->dialog));
        ui->frame(3);
        ImGuiWindow* w = ImGui::FindWindowByName("pn-dialog-help");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Active);
        EXPECT_GE(w->Size.x, 560.0f);
        click("pn-dialog-help/close");
        EXPECT_FALSE(dialog_open(s->dialog));
        ui->send_key(KeyPress{Key::F1, false, false, false, false});
        ui->send_key(key(Key::Escape));
        EXPECT_FALSE(dialog_open(s->dialog));
    }
    set_ui_language(LANG_ENGLISH);
    s->dialog = dlg::About{7};
    ui->frame(3);
    ASSERT_TRUE(std::holds_alternative<dlg::About>(s->dialog));
    EXPECT_EQ(std::get<dlg::About>(s->dialog).tab, 7);  // carried through unchanged
    click("pn-dialog-about/close");
    EXPECT_FALSE(dialog_open(s->dialog));
}

TEST_F(DialogHostTest, EscLeavesARunningExportOpen) {
    note("a.md", "A");
    start_ui();
    open(*s, "a.md");
    s->dialog = dlg::Export{};
    auto [sender, job] = Job<Result<fs::path>>::make();
    s->export_dialog.export_job = std::move(job);
    ui->frame(2);
    ui->send_key(key(Key::Escape));
    EXPECT_TRUE(std::holds_alternative<dlg::Export>(s->dialog));
    click("pn-dialog-export/close");
    EXPECT_TRUE(std::holds_alternative<dlg::Export>(s->dialog));
    s->export_dialog.export_job.reset();
    ui->send_key(key(Key::Escape));
    EXPECT_FALSE(dialog_open(s->dialog));
}

// A person types into a dialog's field as soon as it opens, often in the same burst of events as
// the shortcut or the click that opens it, and again after closing and reopening it: every key
// reaches the field, in order, replacing the text the field starts with (the title, the default
// path), and none goes into the note being edited.
TEST_F(DialogHostTest, TextTypedRightAfterADialogOpensReachesItsField) {
    note("a.md", "A", "Body of a.\n");
    struct Case {
        const char* name;
        std::function<void()> open_dialog;
        std::function<std::string()> field;
        int frames_between;  // frames run between the opening and the first characters
    };
    const auto ctrl_shift_s = KeyPress{Key::S, true, true, false, false};
    const auto rename_text = [&] { return std::get<dlg::Rename>(s->dialog).name; };
    const auto folder_text = [&] { return std::get<dlg::NewFolder>(s->dialog).name; };
    const auto export_text = [&] { return s->export_dialog.path_text; };
    const auto click_at_once = [&](const char* id) { return [this, id] { ASSERT_TRUE(ui->click_item(id)) << id; }; };
    const Case cases[] = {
        {"rename, the click's last frame", click_at_once("note:title"), rename_text, 0},
        {"rename, a frame later", click_at_once("note:title"), rename_text, 1},
        {"new folder, the click's last frame", click_at_once("sidebar:new-folder"), folder_text, 0},
        {"export shortcut, same frame", [&] { ui->send_key(ctrl_shift_s); }, export_text, 0},
        {"export shortcut, next frame", [&] { ui->send_key(ctrl_shift_s); }, export_text, 1},
        {"export shortcut, two frames later", [&] { ui->send_key(ctrl_shift_s); }, export_text, 2},
    };
    for (const Case& c : cases) {
        ui.reset();  // one fixture at a time: a fixture's end turns the item registry off
        start_ui();
        open(*s, "a.md");
        s->pending.clear();
        for (const char* typed : {"Plans", "Ideas"}) {
            ui->frame(2);
            ASSERT_TRUE(ui->click_item(AppState::editor_id)) << c.name;
            ui->frame(2);
            const std::string text_before = s->editor_text;
            c.open_dialog();
            ui->frame(c.frames_between);
            const std::string all(typed);
            ui->type_text(all.substr(0, 1));
            ui->type_text(all.substr(1));
            ui->frame(2);
            ASSERT_TRUE(dialog_open(s->dialog)) << c.name;
            EXPECT_EQ(c.field(), all) << c.name << ", typing " << typed;
            EXPECT_EQ(s->editor_text, text_before) << c.name << ", typing " << typed;
            ui->send_key(key(Key::Escape));
            ui->frame(2);
            EXPECT_FALSE(dialog_open(s->dialog)) << c.name;
        }
    }
}

// The panels stay usable behind a dialog: a rename or move confirmed after another note was
// opened acts on the note the dialog was opened for, and on nothing when that note is gone.
TEST_F(DialogHostTest, RenameAndMoveActOnTheNoteTheDialogWasOpenedFor) {
    note("old.md", "Old");
    note("other.md", "Other");
    fs::create_directories(ws / "sub");
    start_ui();
    open(*s, "old.md");
    click("note:title");
    ui->press_key(ImGuiKey_A, true);
    ui->type_text("OldRenamed");
    open(*s, "other.md");
    ui->frame(2);
    ui->press_key(ImGuiKey_Enter);
    ui->frame(2);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "OldRenamed.md"));
    EXPECT_FALSE(fs::exists(ws / "old.md"));
    EXPECT_NE(read_file(ws / "OldRenamed.md").find("title: OldRenamed"), std::string::npos);
    EXPECT_NE(read_file(ws / "other.md").find("title: Other"), std::string::npos);
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->path, ws / "other.md");
    EXPECT_EQ(status(*s), "Renamed");
    EXPECT_TRUE(index_of(*s, "OldRenamed.md"));
    EXPECT_FALSE(index_of(*s, "old.md"));

    // Move: opened on Other, confirmed while OldRenamed is open.
    click("note:move");
    click(std::string(MOVE_TARGET_ID_PREFIX) + "sub");
    open(*s, "OldRenamed.md");
    click(MOVE_SUBMIT_ID);
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(fs::exists(ws / "sub" / "other.md"));
    EXPECT_FALSE(fs::exists(ws / "other.md"));
    EXPECT_TRUE(fs::exists(ws / "OldRenamed.md"));
    EXPECT_EQ(s->current_note->path, ws / "OldRenamed.md");
    EXPECT_EQ(status(*s), "Moved");

    // The subject removed meanwhile: said so, nothing written anywhere.
    open(*s, "sub/other.md");
    click("note:title");
    ui->press_key(ImGuiKey_A, true);
    ui->type_text("Ghost");
    open(*s, "OldRenamed.md");
    fs::remove(ws / "sub" / "other.md");
    click(RENAME_SUBMIT_ID);
    EXPECT_FALSE(fs::exists(ws / "sub" / "Ghost.md"));
    EXPECT_FALSE(fs::exists(ws / "sub" / "other.md"));
    EXPECT_EQ(status(*s), "The note was moved or deleted meanwhile; nothing was changed");
    EXPECT_EQ(s->current_note->path, ws / "OldRenamed.md");
    note("sub/other.md", "Other");
    reload(*s);
    open(*s, "sub/other.md");
    click("note:move");
    open(*s, "OldRenamed.md");
    fs::remove(ws / "sub" / "other.md");
    click(MOVE_SUBMIT_ID);
    EXPECT_FALSE(fs::exists(ws / "other.md"));
    EXPECT_EQ(status(*s), "The note was moved or deleted meanwhile; nothing was changed");
}

// Enter acts on a button only when its focus ring shows: right after the delete dialog opens
// it deletes nothing; once the ring shows on the focused button, Enter presses that button.
TEST_F(DialogHostTest, EnterPressesOnlyAButtonWhoseFocusRingShows) {
    note("a.md", "A");
    start_ui();
    open(*s, "a.md");
    click("note:delete");
    ASSERT_TRUE(std::holds_alternative<dlg::Delete>(s->dialog));
    ui->press_key(ImGuiKey_Enter);
    ui->frame(2);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    EXPECT_TRUE(std::holds_alternative<dlg::Delete>(s->dialog));
    ui->press_key(ImGuiKey_KeyPadEnter);
    ui->frame(2);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    // The ring drawn on the focused first button, Delete (as after the arrow keys): Enter
    // presses it.
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
    ui->press_key(ImGuiKey_Enter);
    ui->frame(2);
    EXPECT_FALSE(fs::exists(ws / "a.md"));
    EXPECT_FALSE(dialog_open(s->dialog));
}

// `.trash` is judged when the note goes there: a link in its place, to outside the workspace,
// is refused and the note stays.
TEST_F(DialogHostTest, DeleteRefusesATrashFolderThatIsALink) {
    note("a.md", "A");
    const fs::path outside = home.home() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, ws / ".trash");
    start_ui();
    open(*s, "a.md");
    s->dialog = dlg::Delete{ws / "a.md", "A"};
    click(DELETE_CONFIRM_ID);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(status(*s).starts_with("Couldn't delete: ")) << status(*s);
    EXPECT_TRUE(s->current_note);
}

// A folder whose name the workspace scan skips is made, and the status says it is not shown.
TEST_F(DialogHostTest, ANewFolderTheSidebarSkipsIsSaidToBeHidden) {
    start_ui();
    s->config.ignore_dirs = {"archive"};
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "Folder created"},
        {"node_modules", "Folder created; folders with this name aren't shown in the sidebar"},
        {"archive", "Folder created; folders with this name aren't shown in the sidebar"},
    };
    for (const auto& [name, said] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(make_folder_from_dialog(*s, ws, name));
        EXPECT_TRUE(fs::is_directory(ws / name));
        EXPECT_EQ(status(*s), said);
    }
}

namespace {

// Runs frames until the export dialog's export has ended (it writes on a thread of its own).
void wait_for_export(AppState& s, HeadlessUi& ui) {
    wait_until([&] {
        ui.frame();
        return !s.export_dialog.export_job;
    });
    ASSERT_FALSE(s.export_dialog.export_job) << "the export did not end";
}

// A click in the search field, the long note's query typed and Enter held there for
// `held_frames` frames (long enough to repeat at 40): the search opens its note.
void search_long_note_with_enter(HeadlessUi& ui, int held_frames) {
    ASSERT_TRUE(ui.click_item("pn-search"));
    ui.frame(2);
    ui.type_text("title:\"long note\"");
    ui.frame(2);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[ImGuiKey_Enter] = true;
    ui.frame(held_frames);
    io.KeysDown[ImGuiKey_Enter] = false;
    ui.frame(3);
}

}  // namespace

// The export dialog stays open with its "Saved" box; the search field is clicked, a query typed
// and Enter pressed (tapped, or held long enough to repeat): the search's note opens behind the
// dialog. The dialog still shows the note it was opened for with its own path, and the Enter
// pressed nothing in it: the file it wrote is untouched. Its Save, confirmed, writes that note
// again, never the one opened behind it.
TEST_F(DialogHostTest, EnterInTheSearchFieldLeavesTheExportDialogAndItsNoteAlone) {
    note("arabic.md", "ملاحظات عربية", "Arabic note's own text.\n");
    note("long.md", "Long note", "The long note's text.\n");
    for (const int held_frames : {1, 40}) {
        SCOPED_TRACE("Enter held for " + std::to_string(held_frames) + " frames");
        ui.reset();
        start_ui();
        open(*s, "arabic.md");
        s->pending.clear();
        const fs::path subject = s->current_note->path;
        ui->frame(2);
        s->config.export_format = ExportFormat::Html;
        handle_action(*s, act::OpenExport{});
        ui->frame(3);
        // The path field has the keyboard, its text selected: the typed path replaces it.
        const fs::path out = home.home() / ("ملاحظات عربية-" + std::to_string(held_frames) + ".html");
        ui->type_text(out.string());
        ui->frame(2);
        ASSERT_EQ(s->export_dialog.path_text, out.string());
        click("export:save");
        wait_for_export(*s, *ui);
        ASSERT_EQ(s->export_dialog.saved_path, out);
        const std::string first = read_file(out);
        ASSERT_NE(first.find("Arabic note"), std::string::npos);

        search_long_note_with_enter(*ui, held_frames);
        wait_for_export(*s, *ui);
        ASSERT_TRUE(s->current_note);
        EXPECT_EQ(s->current_note->title, "Long note") << "the search's Enter opens its note";
        ASSERT_TRUE(std::holds_alternative<dlg::Export>(s->dialog));
        EXPECT_TRUE(paths_equal(std::get<dlg::Export>(s->dialog).subject.note, subject));
        EXPECT_EQ(s->export_dialog.path_text, out.string());
        EXPECT_FALSE(s->export_dialog.confirm_overwrite) << "the Enter pressed the dialog's Save";
        EXPECT_EQ(read_file(out), first);

        click("export:save");
        ASSERT_TRUE(s->export_dialog.confirm_overwrite);
        click("export:overwrite");
        wait_for_export(*s, *ui);
        const std::string again = read_file(out);
        EXPECT_NE(again.find("Arabic note"), std::string::npos) << again;
        EXPECT_EQ(again.find("long note"), std::string::npos) << again;
        s->dialog = dlg::None{};
        ui->frame(2);
    }
}

// Every dialog open, the search field clicked, a query typed and Enter pressed there (tapped or
// held long enough to repeat): the search's note opens behind the dialog, and the dialog is
// still there with its own subject, having done nothing: no rename, folder, trash, move, print
// or export.
TEST_F(DialogHostTest, EnterTypedInTheSearchFieldPressesNoDialog) {
    struct Case {
        const char* name;
        std::function<Dialog(AppState&)> make;
        bool covers_search = false;  // the window lies over the search field: the click is its own
    } cases[] = {
        {"rename", [](AppState& s) { return Dialog{dlg::Rename{"Renamed", s.current_note->path}}; }},
        {"new folder", [this](AppState&) { return Dialog{dlg::NewFolder{ws, "Made"}}; }},
        {"delete", [](AppState& s) { return Dialog{dlg::Delete{s.current_note->path, s.current_note->title}}; }},
        {"move", [](AppState& s) { return Dialog{dlg::Move{"sub", s.current_note->path}}; }},
        {"print", [](AppState& s) { return Dialog{dlg::Print{open_note_subject(s)}}; }},
        {"export", [](AppState& s) { return Dialog{dlg::Export{open_note_subject(s)}}; }},
        {"settings", [](AppState&) { return Dialog{dlg::Settings{}}; }, true},
    };
    for (const Case& c : cases) {
        for (const int held_frames : {1, 40}) {
            SCOPED_TRACE(std::string(c.name) + ", Enter held for " + std::to_string(held_frames) + " frames");
            ui.reset();
            fs::remove_all(ws);
            note("a.md", "Alpha", "Alpha's text.\n");
            note("long.md", "Long note", "The long note's text.\n");
            fs::create_directories(ws / "sub");
            fs::remove(home.home() / "alpha.html");
            start_ui();
            open(*s, "a.md");
            s->pending.clear();
            ui->frame(2);
            if (std::string(c.name) == "export") {
                s->config.export_format = ExportFormat::Html;
                handle_action(*s, act::OpenExport{});
                s->export_dialog.path_text = (home.home() / "alpha.html").string();
            } else {
                s->dialog = c.make(*s);
            }
            const Dialog opened = s->dialog;
            ui->frame(3);

            search_long_note_with_enter(*ui, held_frames);
            ASSERT_TRUE(s->current_note);
            if (!c.covers_search) {
                EXPECT_EQ(s->current_note->title, "Long note");
            }
            EXPECT_EQ(s->dialog.index(), opened.index()) << "the dialog was pressed or closed";
            if (const auto* d = std::get_if<dlg::Print>(&s->dialog)) {
                EXPECT_TRUE(paths_equal(d->subject.note, std::get<dlg::Print>(opened).subject.note));
            }
            if (const auto* d = std::get_if<dlg::Export>(&s->dialog)) {
                EXPECT_TRUE(paths_equal(d->subject.note, std::get<dlg::Export>(opened).subject.note));
            }
            EXPECT_TRUE(fs::exists(ws / "a.md")) << "renamed, moved or deleted";
            EXPECT_FALSE(fs::exists(ws / "Made")) << "a folder made";
            EXPECT_FALSE(s->print_open_job) << "a print started";
            EXPECT_FALSE(s->export_dialog.export_job) << "an export started";
            EXPECT_FALSE(s->export_dialog.confirm_overwrite);
            EXPECT_FALSE(fs::exists(home.home() / "alpha.html"));
            s->dialog = dlg::None{};
            ui->frame(2);
        }
    }
}
