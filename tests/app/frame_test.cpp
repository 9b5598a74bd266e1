// The frame: shortcuts and the Esc ladder, the timers (automatic save, workspace watch, status
// fade) with an injected clock, the deadlines the window sleeps until, background results,
// the split view's geometry, and a file changed outside while it had unsaved edits.
#include "app/dialogs.hpp"
#include "app/frame.hpp"
#include "app/note_ops.hpp"
#include "app/shortcuts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>

#include "app_fixture.hpp"
#include "editor/text_model.hpp"
#include "search/matcher.hpp"
#include "state/queries.hpp"
#include "support/headless_ui.hpp"
#include "ui/card_layout.hpp"
#include "ui/grid.hpp"
#include "ui/results.hpp"
#include "ui/sidebar.hpp"
#include "ui/test_registry.hpp"

using namespace std::chrono_literals;

namespace {

KeyPress key(Key k, bool ctrl = false, bool shift = false, bool alt = false) { return KeyPress{k, ctrl, shift, alt, false}; }

// A change of the note list a user can make, with a few words for the failure text.
struct ListChange {
    const char* what;
    std::function<void()> change;
    bool changes_paths = true;  // the list's paths differ afterwards
};

class FrameTest : public AppFixture {
protected:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;

    void start_ui() {
        s = start();
        s->pending.clear();
        ui = interface_over(s);
    }
    void open_note(const std::string& rel) {
        open(*s, rel);
        s->pending.clear();
    }
    std::vector<std::string> rel_paths() const {
        std::vector<std::string> rels;
        for (const Note& n : s->notes) rels.push_back(n.rel_path);
        return rels;
    }
    // Every change of the note list a user can make, in a workspace of a.md, sub/b.md and an
    // empty folder "other"; applied in this order.
    std::vector<ListChange> list_changes() {
        return {
            {"add", [&] { handle_action(*s, act::CreateNote{ws / "other", "C", "c\n"}); }},
            {"save", [&] {
                 open(*s, "a.md");
                 s->editor_text = "changed\n";
                 s->unsaved_changes = true;
                 handle_action(*s, act::Save{});
             }, false},
            {"pin", [&] { handle_action(*s, act::TogglePin{}); }, false},
            {"colour", [&] {
                 s->current_note.reset();
                 handle_action(*s, act::SetNoteColor{NoteColor::Mint});
             }, false},
            {"rename", [&] {
                 open(*s, "sub/b.md");
                 handle_action(*s, act::RenameNote{"Bee", ws / "sub" / "b.md"});
             }},
            {"move", [&] {
                 open(*s, "a.md");
                 handle_action(*s, act::MoveNote{"sub", ws / "a.md"});
             }},
            {"delete", [&] { trash_note_from_dialog(*s, ws / "sub" / "a.md"); }},
            {"rescan", [&] {
                 write_file(ws / "other" / "d.md", "---\ntitle: D\n---\nd\n");
                 reload(*s);
             }},
            {"watcher", [&] {
                 s->current_note.reset();
                 s->last_scan_at = clock;
                 write_file(ws / "e.md", "---\ntitle: E\n---\ne\n");
                 clock += 4s;
                 ui->frame();  // starts the check; the step's frame takes its answer in
                 wait_for_workspace_check(*s);
             }},
        };
    }
    std::vector<size_t> queued_kinds() const {
        std::vector<size_t> out;
        for (const auto& a : s->pending) out.push_back(a.index());
        return out;
    }
    static std::vector<std::string> trash_files(const fs::path& ws) {
        std::vector<std::string> out;
        if (!fs::exists(ws / ".trash")) return out;
        for (const auto& e : fs::directory_iterator(ws / ".trash")) out.push_back(e.path().filename().string());
        return out;
    }
};

template <class T>
constexpr size_t kind = [] {
    return AppAction(T{}).index();
}();

}  // namespace

TEST_F(FrameTest, ShortcutTable) {
    note("a.md", "A");
    s = start();
    struct Case {
        const char* name;
        KeyPress press;
        bool with_note;
        bool taken;
        std::optional<size_t> queued;  // action kind
        bool opens_dialog = false;     // at once, not through the queue
    };
    const Case cases[] = {
        {"Ctrl+Shift+S without a note is taken and does nothing", key(Key::S, true, true), false, true, {}},
        {"Ctrl+Shift+S with a note opens the export dialog at once", key(Key::S, true, true), true, true, {}, true},
        {"Ctrl+S saves", key(Key::S, true), false, true, AppAction(act::Save{}).index()},
        {"Ctrl+Alt+S saves", key(Key::S, true, false, true), false, true, AppAction(act::Save{}).index()},
        {"Ctrl+N", key(Key::N, true), false, true, AppAction(act::NewNote{}).index()},
        {"Ctrl+Shift+N still a new note", key(Key::N, true, true), false, true, AppAction(act::NewNote{}).index()},
        {"Ctrl+R", key(Key::R, true), false, true, AppAction(act::Reload{}).index()},
        {"Ctrl+F asks for the search box's focus at once", key(Key::F, true), false, true, {}},
        {"Ctrl+,", key(Key::Comma, true), false, true, AppAction(act::OpenDialog{}).index()},
        {"Ctrl+F1 is not a shortcut", key(Key::F1, true), false, false, {}},
        {"Ctrl+Alt+P without a note is taken", key(Key::P, true, false, true), false, true, {}},
        {"Ctrl+Shift+P", key(Key::P, true, true), false, true, AppAction(act::SetViewMode{}).index()},
        {"Ctrl+E", key(Key::E, true), false, true, AppAction(act::SetViewMode{}).index()},
        {"Ctrl+B without a note goes on", key(Key::B, true), false, false, {}},
        {"Ctrl+B with a note", key(Key::B, true), true, true, AppAction(act::Format{}).index()},
        {"B alone goes on", key(Key::B), true, false, {}},
        {"Ctrl+Grave with a note", key(Key::Grave, true), true, true, AppAction(act::Format{}).index()},
        {"Ctrl+4 is not a heading", key(Key::Num4, true), true, false, {}},
        {"Escape with nothing to undo is taken", key(Key::Escape), false, true, {}},
        {"Ctrl+Escape is not Escape", key(Key::Escape, true), false, false, {}},
    };
    for (const Case& c : cases) {
        if (c.with_note) open(*s, "a.md");
        else s->current_note.reset();
        s->screen = Screen::CardList;
        s->pending.clear();
        s->dialog = dlg::None{};
        EXPECT_EQ(shortcut_key(*s, c.press), c.taken) << c.name;
        if (c.queued) {
            ASSERT_EQ(s->pending.size(), 1u) << c.name;
            EXPECT_EQ(s->pending[0].index(), *c.queued) << c.name;
        } else {
            EXPECT_TRUE(s->pending.empty()) << c.name;
        }
        EXPECT_EQ(dialog_open(s->dialog), c.opens_dialog) << c.name;
    }
    s->focus_search_requested = false;
    EXPECT_TRUE(shortcut_key(*s, key(Key::F, true)));
    EXPECT_TRUE(s->focus_search_requested);
}

TEST_F(FrameTest, ShortcutPayloads) {
    note("a.md", "A");
    s = start();
    open(*s, "a.md");
    struct Case {
        KeyPress press;
        EditorAction::Kind kind;
        uint8_t level;
    };
    const Case formats[] = {
        {key(Key::B, true), EditorAction::Bold, 0},         {key(Key::I, true), EditorAction::Italic, 0},
        {key(Key::K, true), EditorAction::Link, 0},         {key(Key::L, true, true), EditorAction::TaskList, 0},
        {key(Key::L, true), EditorAction::BulletList, 0},   {key(Key::Grave, true), EditorAction::InlineCode, 0},
        {key(Key::Num1, true), EditorAction::Heading, 1},   {key(Key::Num3, true, true), EditorAction::Heading, 3},
    };
    for (const Case& c : formats) {
        s->pending.clear();
        ASSERT_TRUE(shortcut_key(*s, c.press));
        ASSERT_EQ(s->pending.size(), 1u);
        const auto& f = std::get<act::Format>(s->pending[0]);
        EXPECT_EQ(f.action.kind, c.kind);
        EXPECT_EQ(f.action.level, c.level);
    }
    // Ctrl+P toggles between the viewer and the split view.
    s->pending.clear();
    s->view_mode = ViewMode::Edit;
    shortcut_key(*s, key(Key::P, true));
    EXPECT_EQ(std::get<act::SetViewMode>(s->pending.back()).mode, ViewMode::Preview);
    s->view_mode = ViewMode::Preview;
    shortcut_key(*s, key(Key::P, true));
    EXPECT_EQ(std::get<act::SetViewMode>(s->pending.back()).mode, ViewMode::Split);
    shortcut_key(*s, key(Key::P, true, true));
    EXPECT_EQ(std::get<act::SetViewMode>(s->pending.back()).mode, ViewMode::Split);
    shortcut_key(*s, key(Key::E, true));
    EXPECT_EQ(std::get<act::SetViewMode>(s->pending.back()).mode, ViewMode::Edit);
    // Ctrl+N puts the note in the selected folder.
    s->selected_folder = "sub";
    shortcut_key(*s, key(Key::N, true));
    EXPECT_EQ(std::get<act::NewNote>(s->pending.back()).folder, ws / "sub");
    // F1 and Shift+F1 open the help at once; Ctrl+Alt+P the print dialog with a note open.
    EXPECT_TRUE(shortcut_key(*s, key(Key::F1, false, true)));
    EXPECT_TRUE(std::holds_alternative<dlg::Help>(s->dialog));
    EXPECT_TRUE(shortcut_key(*s, key(Key::P, true, true, true)));
    EXPECT_TRUE(std::holds_alternative<dlg::Print>(s->dialog));
}

TEST_F(FrameTest, EscapeLadder) {
    note("a.md", "A");
    s = start();
    auto esc = [&] {
        s->pending.clear();
        EXPECT_TRUE(shortcut_key(*s, key(Key::Escape)));
    };
    // A dialog: only the dialog closes.
    s->dialog = dlg::Settings{};
    s->query = "x";
    esc();
    EXPECT_FALSE(dialog_open(s->dialog));
    EXPECT_TRUE(s->pending.empty());
    // Results shown: the query is cleared.
    esc();
    ASSERT_EQ(s->pending.size(), 1u);
    EXPECT_EQ(std::get<act::SetQuery>(s->pending[0]).query, "");
    // A note opened from the results: back to the results.
    s->results_dismissed = true;
    esc();
    EXPECT_TRUE(std::holds_alternative<act::BackToResults>(s->pending.at(0)));
    // Spaces only: cleared.
    s->query = "   ";
    esc();
    EXPECT_EQ(std::get<act::SetQuery>(s->pending.at(0)).query, "");
    // Empty query on the note screen: back to the cards.
    s->query.clear();
    s->screen = Screen::Note;
    esc();
    EXPECT_EQ(std::get<act::SetScreen>(s->pending.at(0)).screen, Screen::CardList);
    s->screen = Screen::CardList;
    esc();
    EXPECT_TRUE(s->pending.empty());
}

TEST_F(FrameTest, KeysThroughTheWindowFilterReachTheQueueAndEscapeClosesTheDialog) {
    note("a.md", "A");
    start_ui();
    ui->frame(2);
    EXPECT_TRUE(ui->send_key(key(Key::F1)));
    EXPECT_TRUE(std::holds_alternative<dlg::Help>(s->dialog));
    EXPECT_TRUE(ui->send_key(key(Key::Escape)));
    EXPECT_FALSE(dialog_open(s->dialog));
    // Ctrl+F focuses the search field through the queue; typing then searches at once.
    EXPECT_TRUE(ui->send_key(key(Key::F, true)));
    ui->frame(2);
    ui->type_text("A");
    EXPECT_EQ(s->query, "A");
    EXPECT_EQ(s->results.size(), 1u);
}

// Esc closes only the topmost thing: an open menu first (the window hands the key to the menu
// instead of taking it), and the note behind it stays; the next Esc goes down the ladder as
// before.
TEST_F(FrameTest, EscapeClosesAnOpenMenuBeforeTheNote) {
    note("a.md", "A");
    struct Case {
        const char* name;
        const char* opener;  // item clicked to open the menu
        int button;
    };
    const Case cases[] = {
        {"the sidebar's note menu", "note:a.md", 1},
        {"the theme menu", "pn-theme-menu-button", 0},
    };
    for (const Case& c : cases) {
        ui.reset();
        start_ui();
        open_note("a.md");
        ui->frame(2);
        ASSERT_EQ(s->screen, Screen::Note) << c.name;
        ASSERT_TRUE(ui->click_item(c.opener, c.button)) << c.name;
        ui->frame(2);
        ASSERT_TRUE(ImGui::IsPopupOpen(0, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) << c.name;
        EXPECT_FALSE(ui->send_key(key(Key::Escape))) << c.name;
        ui->frame(2);
        EXPECT_FALSE(ImGui::IsPopupOpen(0, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) << c.name;
        EXPECT_EQ(s->screen, Screen::Note) << c.name;
        EXPECT_TRUE(s->current_note.has_value()) << c.name;
        EXPECT_TRUE(ui->send_key(key(Key::Escape))) << c.name;
        ui->frame(2);
        EXPECT_EQ(s->screen, Screen::CardList) << c.name;
    }
}

// The keys typed right after Ctrl+F reach the search box, all of them and in order: in the same
// frame as the shortcut (one burst of events), in the next, and with a note open in the editor
// (which gets none of them). Esc then clears the query as before.
TEST_F(FrameTest, TextTypedRightAfterCtrlFReachesTheSearchBox) {
    note("kyoto.md", "Kyoto", "The kyoto river.\n");
    note("nara.md", "Nara", "Deer.\n");
    struct Case {
        const char* name;
        bool note_open;
        int frames_between;  // frames run between the shortcut and the first characters
    };
    const Case cases[] = {
        {"same frame", false, 0},
        {"next frame", false, 1},
        {"same frame, a note open", true, 0},
        {"next frame, a note open", true, 1},
    };
    for (const Case& c : cases) {
        ui.reset();  // one fixture at a time: a fixture's end turns the item registry off
        start_ui();
        if (c.note_open) {
            open_note("kyoto.md");
            handle_action(*s, act::SetViewMode{ViewMode::Edit});
            ASSERT_TRUE(ui->click_item(AppState::editor_id)) << c.name;
        }
        ui->frame(2);
        const std::string text_before = s->editor_text;
        ASSERT_TRUE(ui->key_filter(key(Key::F, true))) << c.name;
        ui->frame(c.frames_between);
        ui->type_text("k");
        ui->type_text("yoto");
        ui->type_text(" river");
        ui->frame(2);
        EXPECT_EQ(s->query, "kyoto river") << c.name;
        EXPECT_EQ(s->results.size(), 1u) << c.name;
        EXPECT_EQ(s->editor_text, text_before) << c.name;
        EXPECT_TRUE(ui->send_key(key(Key::Escape))) << c.name;
        ui->frame(2);
        EXPECT_EQ(s->query, "") << c.name;
    }
}

TEST_F(FrameTest, AutomaticSaveAfterTheDelayWithoutInput) {
    const fs::path p = note("a.md", "A", "old\n");
    start_ui();
    open_note("a.md");
    ui->frame();
    const Instant edit = clock;
    s->editor_text = "new words\n";
    s->unsaved_changes = true;
    s->last_edit_at = edit;
    // The window sleeps until just after 1.2 s.
    auto d = next_deadline(*s);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, edit + 1201ms);
    clock = edit + 1200ms;  // exactly 1.2 s: not yet
    ui->frame();
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_EQ(read_file(p).find("new words"), std::string::npos);
    clock = edit + 1250ms;
    ui->frame();
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_NE(read_file(p).find("new words"), std::string::npos);
    EXPECT_TRUE(trash_files(ws).empty());
    // A second edit after the program's own save is not mistaken for an outside change.
    s->editor_text = "newer\n";
    s->unsaved_changes = true;
    s->last_edit_at = clock;
    clock += 2s;
    ui->frame();
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_NE(read_file(p).find("newer"), std::string::npos);
    EXPECT_TRUE(trash_files(ws).empty());
}

TEST_F(FrameTest, FileChangedOutsideIsKeptInTrashBeforeTheAutomaticSave) {
    const fs::path p = note("a.md", "A", "original\n");
    start_ui();
    open_note("a.md");
    s->editor_text = "mine\n";
    s->unsaved_changes = true;
    s->last_edit_at = clock;
    std::this_thread::sleep_for(20ms);  // a different modification time
    write_file(p, "---\ntitle: A\n---\ntheirs\n");
    // The workspace check sees the outside write while the edits are unsaved: they stay.
    clock += 4s;
    ui->frame();
    EXPECT_EQ(s->editor_text, "mine\n");
    EXPECT_FALSE(s->unsaved_changes) << "saved by the same frame";
    EXPECT_NE(read_file(p).find("mine"), std::string::npos);
    const auto kept = trash_files(ws);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("_a.md"), std::string::npos);
    EXPECT_NE(read_file(ws / ".trash" / kept[0]).find("theirs"), std::string::npos);
    EXPECT_NE(status(*s).find(".trash/" + kept[0]), std::string::npos) << status(*s);
}

TEST_F(FrameTest, ANoteOutsideTheWorkspaceKeepsItsChangedVersionBesideIt) {
    const fs::path outside = home.home() / "elsewhere" / "loose.md";
    write_file(outside, "# Loose\n\nfirst\n");
    start_ui();
    handle_action(*s, act::OpenNotePath{outside, OpenAs::Keep});
    ASSERT_TRUE(s->current_note);
    s->pending.clear();
    s->editor_text = "mine\n";
    s->unsaved_changes = true;
    s->last_edit_at = clock;
    std::this_thread::sleep_for(20ms);
    write_file(outside, "# Loose\n\ntheirs, longer\n");
    clock += 1300ms;
    ui->frame();
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_NE(read_file(outside).find("mine"), std::string::npos);
    EXPECT_TRUE(trash_files(ws).empty());
    ASSERT_TRUE(fs::exists(outside.parent_path() / ".trash"));
    size_t kept = 0;
    for (const auto& e : fs::directory_iterator(outside.parent_path() / ".trash")) {
        ++kept;
        EXPECT_NE(read_file(e.path()).find("theirs"), std::string::npos);
    }
    EXPECT_EQ(kept, 1u);
}

TEST_F(FrameTest, WatchEveryFourSecondsTakesOutsideEditsOfACleanNote) {
    const fs::path p = note("a.md", "A", "one\n");
    start_ui();
    std::atomic<int> wakes = 0;  // from other threads: frames drawing a layout ask too
    s->services.request_repaint = [&, drawing = std::this_thread::get_id()] {
        if (std::this_thread::get_id() != drawing) ++wakes;
    };
    open_note("a.md");
    s->last_scan_at = clock;
    EXPECT_FALSE(next_deadline(*s)) << "the check wakes no idle window";
    std::this_thread::sleep_for(1100ms);  // the fingerprint counts whole seconds
    write_file(p, "---\ntitle: A\n---\ntwo\n");
    note("b.md", "B");
    const Instant scanned = clock;
    clock = scanned + 3900ms;
    ui->frame();
    EXPECT_FALSE(s->workspace_check.running());
    clock = scanned + 4s;
    ui->frame();
    EXPECT_EQ(s->last_scan_at, clock);
    EXPECT_TRUE(s->workspace_check.running()) << "the check runs on its own thread";
    EXPECT_EQ(s->editor_text, "one\n");
    wait_for_workspace_check(*s);
    EXPECT_EQ(wakes, 1) << "a change wakes the window";
    EXPECT_EQ(s->editor_text, "one\n") << "taken in by a frame, not by the check";
    ui->frame();
    EXPECT_FALSE(s->workspace_check.running());
    EXPECT_EQ(s->editor_text, "two\n");
    EXPECT_EQ(s->notes.size(), 2u);
    EXPECT_EQ(s->fingerprint, workspace_fingerprint(ws, {}));
    EXPECT_FALSE(next_deadline(*s));
}

TEST_F(FrameTest, OpeningANoteReadsItsFileEvenWhenChangedSinceTheLastCheck) {
    const fs::path a = note("a.md", "A", "one\n");
    const fs::path c = note("c.md", "C", "kept\n");
    note("b.md", "B", "bee\n");
    start_ui();
    open_note("b.md");
    write_file(a, "---\ntitle: A\n---\ntwo\n");  // before any check could see it
    handle_action(*s, act::OpenNotePath{a});
    EXPECT_EQ(s->editor_text, "two\n");
    auto listed = index_of(*s, "a.md");
    ASSERT_TRUE(listed);
    EXPECT_EQ(s->notes[*listed].body, "two\n") << "the list holds what was read";
    // A file that cannot be read any more opens as it was listed.
    fs::remove(c);
    handle_action(*s, act::OpenNotePath{c});
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->path, c);
    EXPECT_EQ(s->editor_text, "kept\n");
}

TEST_F(FrameTest, AFolderRenamedOutsideShowsUnderItsNewNameAfterTheNextCheck) {
    note("sub/b.md", "B");
    fs::create_directories(ws / "empty");
    start_ui();
    auto folder_names = [&] {
        std::vector<std::string> names;
        for (const FolderNode& child : s->folder_tree.children) names.push_back(child.name);
        return names;
    };
    ASSERT_EQ(folder_names(), (std::vector<std::string>{"empty", "sub"}));
    struct Case {
        const char* from;
        const char* to;
        std::vector<std::string> after;
    };
    for (const Case& c : {Case{"sub", "zed", {"empty", "zed"}}, Case{"empty", "void", {"void", "zed"}}}) {
        SCOPED_TRACE(c.from);
        fs::rename(ws / c.from, ws / c.to);  // keeps every file's time and the note count
        s->last_scan_at = clock;
        clock += 4s;
        ui->frame();
        wait_for_workspace_check(*s);
        ui->frame();
        EXPECT_EQ(folder_names(), c.after);
    }
    EXPECT_EQ(rel_paths(), (std::vector<std::string>{"zed/b.md"}));
}

TEST_F(FrameTest, ACheckThatFindsNoChangeTakesNothingInAndWakesNothing) {
    note("a.md", "A", "one\n");
    start_ui();
    std::atomic<int> wakes = 0;  // from other threads: frames drawing a layout ask too
    s->services.request_repaint = [&, drawing = std::this_thread::get_id()] {
        if (std::this_thread::get_id() != drawing) ++wakes;
    };
    open_note("a.md");
    set_query(*s, "one");
    const uint64_t generation = s->notes_generation, loads = s->editor_loads;
    const WorkspaceFingerprint fingerprint = s->fingerprint;
    s->results.clear();  // a search run again would fill it
    s->last_scan_at = clock;
    clock += 4s;
    ui->frame();
    ASSERT_TRUE(s->workspace_check.running());
    wait_for_workspace_check(*s);
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(next_deadline(*s));
    ui->frame();
    EXPECT_FALSE(s->workspace_check.running()) << "the answer was taken";
    EXPECT_EQ(s->notes_generation, generation);
    EXPECT_EQ(s->editor_loads, loads);
    EXPECT_EQ(s->fingerprint, fingerprint);
    EXPECT_TRUE(s->results.empty());
    EXPECT_EQ(s->last_scan_at, clock) << "the next check waits its 4 s";
}

TEST_F(FrameTest, TheProgramsOwnChangeWhileACheckRunsIsNotUndoneByItsAnswer) {
    // The check's answer is ready (made from the files as they were) when the program changes
    // the notes itself; taking it in would bring the old state back.
    using Entry = std::tuple<std::string, std::string, bool>;  // rel_path, body, pinned
    auto entries = [&] {
        std::vector<Entry> out;
        for (const Note& n : s->notes) out.emplace_back(n.rel_path, n.body, n.meta.pinned);
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"save", [&] {
             s->editor_text = "two\n";
             s->unsaved_changes = true;
             handle_action(*s, act::Save{});
             ASSERT_FALSE(s->unsaved_changes);
         }},
        {"rename", [&] { handle_action(*s, act::RenameNote{"Renamed", ws / "a.md"}); }},
        {"pin", [&] { handle_action(*s, act::TogglePin{}); }},
        {"new note", [&] { handle_action(*s, act::CreateNote{ws, "Fresh", "fresh\n"}); }},
        {"delete", [&] { trash_note_from_dialog(*s, ws / "a.md"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fs::remove_all(ws);
        fs::create_directories(ws);
        note("a.md", "A", "one\n");
        start_ui();
        open_note("a.md");
        s->last_scan_at = clock;
        note("b.md", "B");  // a change from outside, so the check reads every note
        clock += 4s;
        ui->frame();
        wait_for_workspace_check(*s);
        step.change();
        s->pending.clear();
        const std::vector<Entry> changed = entries();
        const std::string text = s->editor_text;
        ui->frame();
        EXPECT_EQ(entries(), changed) << "the older answer was thrown away";
        EXPECT_EQ(s->editor_text, text);
        EXPECT_TRUE(s->workspace_check.running()) << "and the next check started at once";
        wait_for_workspace_check(*s);
        ui->frame();
        // A rescan of the program's own (rename, new note, delete) has read b.md already.
        std::vector<Entry> expected = changed;
        if (std::none_of(expected.begin(), expected.end(), [](const Entry& e) { return std::get<0>(e) == "b.md"; }))
            expected.emplace_back("b.md", "text\n", false);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(), expected);
        EXPECT_EQ(s->editor_text, text);
        s.reset();
    }
}

TEST_F(FrameTest, ASettingsChangeWhileACheckRunsThrowsItsAnswerAway) {
    const fs::path other = home.home() / "other";
    write_file(other / "x.md", "---\ntitle: X\n---\nx\n");
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> then;  // the list after the next check
    };
    const Step steps[] = {
        {"another workspace", [&] { s->config.workspace = other; }, {"x.md"}},
        {"an excluded folder", [&] { s->config.ignore_dirs = {"sub"}; }, {"a.md", "b.md"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fs::remove_all(ws);
        note("a.md", "A");
        note("sub/c.md", "C");
        start_ui();
        s->last_scan_at = clock;
        note("b.md", "B");
        clock += 4s;
        ui->frame();
        wait_for_workspace_check(*s);
        step.change();
        ui->frame();
        EXPECT_FALSE(index_of(*s, "b.md")) << "the answer for the old settings was not taken in";
        EXPECT_EQ(s->notes.size(), 2u);
        ASSERT_TRUE(s->workspace_check.running());
        wait_for_workspace_check(*s);
        ui->frame();
        std::vector<std::string> rels;
        for (const Note& n : s->notes) rels.push_back(n.rel_path);
        std::sort(rels.begin(), rels.end());
        EXPECT_EQ(rels, step.then);
        s.reset();
    }
}

TEST_F(FrameTest, ASaveDoesNotHideAnOutsideChangeFromTheNextCheck) {
    note("a.md", "A", "one\n");
    start_ui();
    open_note("a.md");
    s->last_scan_at = clock;
    note("b.md", "B");  // outside, after the last check
    s->editor_text = "two\n";
    s->unsaved_changes = true;
    handle_action(*s, act::Save{});
    clock += 4s;
    ui->frame();
    wait_for_workspace_check(*s);
    ui->frame();
    EXPECT_TRUE(index_of(*s, "b.md"));
    EXPECT_EQ(s->editor_text, "two\n");
}

TEST_F(FrameTest, QuittingStopsARunningCheck) {
    for (int i = 0; i < 50; ++i) note(cat({"n", std::to_string(i), ".md"}), "N");
    start_ui();
    s->last_scan_at = clock;
    note("b.md", "B");
    clock += 4s;
    ui->frame();
    ASSERT_TRUE(s->workspace_check.running());
    on_exit(*s);
    EXPECT_FALSE(s->workspace_check.running());
    ui->frame();
    EXPECT_FALSE(index_of(*s, "b.md"));
    // A state dropped while its check runs waits for the check's thread, which touches
    // nothing of it.
    clock += 4s;
    ui->frame();
    ASSERT_TRUE(s->workspace_check.running());
    s.reset();
}

TEST_F(FrameTest, ARescanReadsOnlyTheChangedNoteIntoTheSearchIndex) {
    for (int i = 0; i < 5; ++i) note("n" + std::to_string(i) + ".md", "N" + std::to_string(i), "river " + std::to_string(i) + "\n");
    start_ui();
    set_query(*s, "river");
    ASSERT_TRUE(s->search_index.complete_for(s->notes));
    const size_t read = s->search_index.texts_read();
    EXPECT_EQ(read, 5u);
    write_file(ws / "n2.md", "---\ntitle: N2\n---\nriver river changed\n");
    rescan_workspace(*s);
    EXPECT_EQ(s->search_index.texts_read(), read + 1);
    EXPECT_TRUE(s->search_index.complete_for(s->notes));
    EXPECT_EQ(s->results.size(), 5u);
    EXPECT_FALSE(next_deadline(*s));
}

TEST_F(FrameTest, FramesStepTheSearchIndexUntilItHoldsEveryNoteThenIdle) {
    const size_t count = SearchIndex::STEP_TEXTS + 30;
    for (size_t i = 0; i < count; ++i) note(cat({"n", std::to_string(i), ".md"}), "N", cat({"river ", std::to_string(i % 7), "\n"}));
    start_ui();
    EXPECT_FALSE(next_deadline(*s)) << "an index no search used is not made";
    set_query(*s, "river 3");
    EXPECT_EQ(s->search_index.indexed_notes(), SearchIndex::STEP_TEXTS);
    const auto results = s->results;
    ASSERT_TRUE(next_deadline(*s));
    EXPECT_LE(*next_deadline(*s), s->now());
    ui->frame();
    EXPECT_EQ(s->search_index.indexed_notes(), count);
    EXPECT_FALSE(next_deadline(*s));
    set_query(*s, "river 3");
    ASSERT_EQ(s->results.size(), results.size());
    for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(s->results[i].note_index, results[i].note_index);
}

TEST_F(FrameTest, ActionsQueuedByActionsWantAFrameAtOnce) {
    // Saving a finished answer as a new note queues the note's creation while the frame's
    // actions run; it must not wait for the next input.
    start_ui();
    EXPECT_FALSE(next_deadline(*s));
    s->pending.push_back(act::Reload{});
    ASSERT_TRUE(next_deadline(*s));
    EXPECT_LE(*next_deadline(*s), s->now());
}

TEST_F(FrameTest, WatchWaitsWhileTheWorkspaceFieldIsBeingTyped) {
    note("a.md", "A");
    start_ui();
    s->last_scan_at = clock;
    // A half-typed path (here the home folder above the workspace; "/" in real life): the check
    // would otherwise walk every folder under it.
    s->config.workspace = home.home();
    s->dialog = dlg::Settings{};
    s->workspace_field_active = true;
    clock += 10s;
    ui->frame();
    EXPECT_FALSE(s->workspace_check.running());
    EXPECT_EQ(s->notes.size(), 1u);
    EXPECT_NE(s->last_scan_at, clock);
    // Once the field lets go, the check runs on the finished path.
    s->config.workspace = ws;
    note("b.md", "B");
    s->workspace_field_active = false;
    s->dialog = dlg::None{};
    note("c.md", "C");
    ui->frame();
    EXPECT_EQ(s->last_scan_at, clock);
    wait_for_workspace_check(*s);
    ui->frame();
    EXPECT_EQ(s->notes.size(), 3u);
}

TEST_F(FrameTest, StatusMessageFadesAndEndsWithoutInput) {
    start_ui();
    const Instant set = clock;
    set_status_str(*s, "Hello");
    EXPECT_EQ(*next_deadline(*s), set + 2500ms);
    clock = set + 2400ms;
    EXPECT_EQ(status_message_alpha(*s), 235);
    clock = set + 2750ms;
    EXPECT_EQ(status_message_alpha(*s), 117);
    EXPECT_EQ(*next_deadline(*s), clock + 100ms);
    clock = set + 2950ms;
    EXPECT_EQ(*next_deadline(*s), set + 3001ms);
    clock = set + 2900ms;
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-status-toast"));
    clock = set + 3000ms;
    ui->frame();
    EXPECT_TRUE(s->status_message) << "cleared only after 3 s";
    clock = set + 3001ms;
    ui->frame();
    EXPECT_FALSE(s->status_message);
    EXPECT_FALSE(test_registry_find("pn-status-toast"));
    EXPECT_FALSE(next_deadline(*s));
}

TEST_F(FrameTest, DeadlinesOfTheAssistantAndOfAFailedSave) {
    note("a.md", "A");
    s = start();
    s->last_scan_at = clock;
    s->assist_status = AssistStatus::Running;
    EXPECT_EQ(*next_deadline(*s), clock + 80ms);
    s->assist_status = AssistStatus::Idle;
    open(*s, "a.md");
    s->unsaved_changes = true;
    s->last_edit_at = clock - 2s;  // due and not saved (the save failed): retried later, no busy loop
    EXPECT_EQ(*next_deadline(*s), clock + 5s);
}

TEST_F(FrameTest, BackgroundResults) {
    start_ui();
    // Assistant: pieces, usage and done in one frame.
    auto [tx, rx] = Channel<LlmEvent>::make();
    s->assist_job = Job<LlmEvent>(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    s->assist_status = AssistStatus::Running;
    s->assist_started_at = clock - 2s;
    tx.send(LlmText{"Hel"});
    tx.send(LlmText{"lo"});
    tx.send(LlmThinking{"hmm"});
    tx.send(LlmUsage{10, 20});
    tx.send(LlmDone{"end_turn"});
    tx.send(LlmText{"after"});
    ui->frame();
    EXPECT_EQ(s->assist_answer, "Hello");
    EXPECT_EQ(s->assist_thinking, "hmm");
    EXPECT_EQ(s->assist_usage, std::make_pair(10u, 20u));
    EXPECT_EQ(s->assist_stop_reason, "end_turn");
    EXPECT_EQ(s->assist_status, AssistStatus::Done);
    EXPECT_FALSE(s->assist_job);
    // A sender that went away while running counts as done.
    {
        auto [tx2, rx2] = Channel<LlmEvent>::make();
        s->assist_job = Job<LlmEvent>(std::move(rx2), std::make_shared<std::atomic<bool>>(false));
        s->assist_status = AssistStatus::Running;
        tx2.send(LlmError{"boom"});
    }
    ui->frame();
    EXPECT_EQ(s->assist_status, AssistStatus::Failed);
    EXPECT_EQ(s->assist_error, "boom");
    // Printers.
    auto [ptx, printers_job] = Job<PrinterList>::make();
    s->printers_job = std::move(printers_job);
    s->printers_loading = true;
    ptx.send(std::vector<PrinterInfo>{{"Office", true}});
    ui->frame();
    EXPECT_FALSE(s->printers_loading);
    EXPECT_FALSE(s->printers_job);
    ASSERT_TRUE(s->printers && s->printers->ok());
    EXPECT_EQ((*s->printers)->at(0).name, "Office");
    // A path chosen in the save dialog takes the extension of the dialog's format.
    auto [stx, save_dialog_job] = Job<std::optional<fs::path>>::make();
    s->export_dialog.save_dialog_job = std::move(save_dialog_job);
    s->export_dialog.format = ExportFormat::Pdf;
    stx.send(fs::path("/out/Report.HTML"));
    ui->frame();
    EXPECT_FALSE(s->export_dialog.save_dialog_job);
    EXPECT_EQ(s->export_dialog.path_text, "/out/Report.pdf");
    // The dialog asked about Report.HTML, not about Report.pdf: Save still asks about that one.
    EXPECT_EQ(s->export_dialog.chosen_path, std::nullopt);
    // A path chosen with the format's extension is the confirmed choice.
    auto [stx2, save_dialog_job2] = Job<std::optional<fs::path>>::make();
    s->export_dialog.save_dialog_job = std::move(save_dialog_job2);
    stx2.send(fs::path("/out/Report.pdf"));
    ui->frame();
    EXPECT_EQ(s->export_dialog.chosen_path, "/out/Report.pdf");
    // Two OS-window errors: one per frame, the second replacing the first.
    s->os_error_sender->send("first");
    s->os_error_sender->send("second");
    ui->frame();
    EXPECT_EQ(status(*s), "Couldn't open the OS window: first");
    ui->frame();
    EXPECT_EQ(status(*s), "Couldn't open the OS window: second");
}

TEST(SplitLayout, NarrowShowsTheEditorAloneAndTheRatioIsHeld) {
    EXPECT_TRUE(split_layout(0, 199, 500, 0.5f).editor_only);
    EXPECT_TRUE(split_layout(0, 800, 39, 0.5f).editor_only);
    const SplitLayout l = split_layout(100, 409, 500, 0.5f);
    EXPECT_FALSE(l.editor_only);
    EXPECT_FLOAT_EQ(l.divider_x, 300);
    EXPECT_FLOAT_EQ(l.editor_width, 200);
    EXPECT_FLOAT_EQ(l.viewer_x, 309);
    EXPECT_FLOAT_EQ(l.viewer_width, 200);
    EXPECT_FLOAT_EQ(dragged_split_ratio(300, -1000, 100, 409), 0.2f);
    EXPECT_FLOAT_EQ(dragged_split_ratio(300, 1000, 100, 409), 0.8f);
    EXPECT_FLOAT_EQ(dragged_split_ratio(300, 40, 100, 409), 0.6f);
}

TEST_F(FrameTest, ANameChosenWithoutExtensionIsAskedAboutBeforeReplacing) {
    // The save dialog asked about "report" only; the fitted "report.pdf" exists and must get the
    // overwrite question instead of being replaced.
    note("n.md", "N");
    start_ui();
    open_note("n.md");
    const fs::path out = home.home() / "out";
    fs::create_directories(out);
    write_file(out / "report.pdf", "precious");
    auto [stx, save_dialog_job] = Job<std::optional<fs::path>>::make();
    s->export_dialog.save_dialog_job = std::move(save_dialog_job);
    s->export_dialog.format = ExportFormat::Pdf;
    s->export_dialog.browser_name = "Chromium";
    stx.send(out / "report");
    ui->frame();
    EXPECT_EQ(s->export_dialog.path_text, (out / "report.pdf").string());
    EXPECT_EQ(s->export_dialog.chosen_path, std::nullopt);
}

TEST_F(FrameTest, DraggingTheSplitDividerStoresTheRatioAndDoubleClickResetsIt) {
    note("a.md", "A");
    start_ui();
    open_note("a.md");
    s->view_mode = ViewMode::Split;
    ui->frame(2);
    auto strip = test_registry_find("pn-split-divider");
    ASSERT_TRUE(strip);
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 c((strip->Min.x + strip->Max.x) / 2, (strip->Min.y + strip->Max.y) / 2);
    io.MousePos = c;
    ui->frame();
    io.MouseDown[0] = true;
    ui->frame();
    io.MousePos = ImVec2(c.x - 2000, c.y);
    ui->frame();
    io.MouseDown[0] = false;
    ui->frame();
    EXPECT_FLOAT_EQ(s->config.split_ratio, 0.2f);
    strip = test_registry_find("pn-split-divider");
    ASSERT_TRUE(strip);
    ui->double_click(ImVec2((strip->Min.x + strip->Max.x) / 2, (strip->Min.y + strip->Max.y) / 2));
    EXPECT_FLOAT_EQ(s->config.split_ratio, 0.5f);
}

TEST_F(FrameTest, CentralAreaShowsTheEmptyStateOrTheEditor) {
    note("a.md", "A", "body\n");
    start_ui();
    s->selected_folder = "empty";
    ui->frame(2);
    EXPECT_TRUE(test_registry_find("pn-empty-title"));
    EXPECT_TRUE(test_registry_find("grid:title"));
    open_note("a.md");
    s->view_mode = ViewMode::Edit;
    ui->frame(2);
    EXPECT_FALSE(test_registry_find("pn-empty-title"));
    EXPECT_FALSE(test_registry_find("grid:title"));
    EXPECT_TRUE(test_registry_find(AppState::editor_id));
    EXPECT_FALSE(test_registry_find("viewer:body"));
    // The split view: editor left of the divider, viewer right of it.
    s->view_mode = ViewMode::Split;
    ui->frame(2);
    auto editor = test_registry_find(AppState::editor_id), divider = test_registry_find("pn-split-divider"),
         viewer = test_registry_find("viewer:body");
    ASSERT_TRUE(editor && divider && viewer);
    EXPECT_LE(editor->Max.x, divider->Min.x);
    EXPECT_GE(viewer->Min.x, divider->Max.x);
    // The cards button goes back; the queued action runs at the end of the frame.
    ASSERT_TRUE(ui->click_item("pn-view-cards"));
    EXPECT_EQ(s->screen, Screen::CardList);
}

TEST_F(FrameTest, SaveAndExitHooksWriteTheNoteAndTheSettings) {
    const fs::path p = note("a.md", "A", "x\n");
    s = start();
    open(*s, "a.md");
    s->editor_text = "edited\n";
    s->unsaved_changes = true;
    s->config.split_ratio = 0.3f;
    on_exit(*s);
    EXPECT_NE(read_file(p).find("edited"), std::string::npos);
    const Config saved = load_config();
    EXPECT_FLOAT_EQ(saved.split_ratio, 0.3f);
    EXPECT_EQ(saved.workspace, ws);
}

TEST_F(FrameTest, SidebarGroupingFollowsEveryChangeOfTheNoteList) {
    note("a.md", "A");
    note("sub/b.md", "B");
    fs::create_directories(ws / "other");
    start_ui();
    ui->frame();
    // A mark the sidebar's grouping keeps while the list is unchanged and loses when it is
    // made again.
    const auto mark = [&] { s->ui.sidebar_groups.groups["(kept)"] = {}; };
    const auto kept = [&] { return s->ui.sidebar_groups.groups.contains("(kept)"); };
    mark();
    ui->frame(2);
    EXPECT_TRUE(kept()) << "an unchanged list is not grouped again";

    for (const ListChange& step : list_changes()) {
        const uint64_t generation = s->notes_generation;
        const std::vector<std::string> before = rel_paths();
        mark();
        step.change();
        s->pending.clear();
        ui->frame();
        EXPECT_GT(s->notes_generation, generation) << step.what;
        EXPECT_FALSE(kept()) << step.what;
        EXPECT_EQ(s->ui.sidebar_groups.groups, group_notes_by_folder(s->notes)) << step.what;
        if (step.changes_paths) {
            EXPECT_NE(rel_paths(), before) << step.what << " changed the list";
        }
    }
    EXPECT_TRUE(index_of(*s, "e.md")) << "the watcher took the new file";
    EXPECT_TRUE(index_of(*s, "other/d.md"));
    EXPECT_TRUE(index_of(*s, "sub/Bee.md") || index_of(*s, "sub/bee.md"));
    EXPECT_FALSE(index_of(*s, "sub/a.md")) << "deleted";
}

TEST_F(FrameTest, ResultCardsFollowEverySearch) {
    note("a.md", "plan one");
    note("sub/b.md", "plan two");
    note("sub/c.md", "other");
    start_ui();
    const auto show = [&](const std::string& query) {
        s->pending.clear();
        handle_action(*s, act::SetQuery{query});
        ui->frame(2);
    };
    // The kept cards must be the results' cards: one per hit, in the results' order.
    const auto check = [&](const std::string& what) {
        std::vector<size_t> positions(s->results.size());
        for (size_t k = 0; k < positions.size(); ++k) positions[k] = k;
        EXPECT_EQ(s->ui.result_cards.stack.items(), positions) << what;
        for (const SearchHit& hit : s->results)
            EXPECT_TRUE(test_registry_find("result:" + s->notes[hit.note_index].rel_path)) << what;
    };
    // A mark the kept cards lose when they are made again.
    const auto mark = [&] { s->ui.result_cards.stack.assign({}, {}); };
    show("plan");
    check("first search");
    mark();
    ui->frame(2);
    EXPECT_TRUE(s->ui.result_cards.stack.empty()) << "unchanged results keep their cards";

    const ListChange steps[] = {
        {"another query", [&] { show("two"); }},
        {"a query of as many hits", [&] { show("one"); }},
        {"a wider query", [&] { show("o"); }},
        {"save", [&] {
             open(*s, "sub/c.md");
             s->editor_text = "plan three\n";
             s->unsaved_changes = true;
             handle_action(*s, act::Save{});
             s->current_note.reset();
         }},
        {"rescan", [&] {
             write_file(ws / "d.md", "---\ntitle: D\n---\nplan four\n");
             reload(*s);
         }},
        {"forgotten heights", [&] { results_forget_card_heights(*s); }},
    };
    for (const ListChange& step : steps) {
        mark();
        step.change();
        s->pending.clear();
        s->results_dismissed = false;  // opening a note puts the results aside
        ui->frame(2);
        ASSERT_FALSE(s->results.empty()) << step.what;
        check(step.what);
    }
}

TEST_F(FrameTest, GridCardsFollowEveryChangeOfTheNoteListAndTheFolder) {
    note("a.md", "A");
    note("sub/b.md", "B");
    note("sub/c.md", "C");
    fs::create_directories(ws / "other");
    start_ui();
    ui->frame();
    // What the grid keeps must be what it would make now: the visible notes, split into
    // pinned and other notes and dealt into the columns.
    const auto check = [&](const std::string& what) {
        const UiState::GridCards& cards = s->ui.grid_cards;
        ASSERT_TRUE(cards.made_for) << what;
        EXPECT_EQ(cards.visible, visible_note_indices(*s)) << what;
        const GridSections sections = split_grid_sections(s->notes, visible_note_indices(*s));
        EXPECT_EQ(cards.pinned_count, sections.pinned.size()) << what;
        const auto items = [](const std::vector<CardStack>& columns) {
            std::vector<std::vector<size_t>> out;
            for (const CardStack& c : columns) out.push_back(c.items());
            return out;
        };
        const auto dealt = [&](const std::vector<size_t>& section) {
            return section.empty() ? std::vector<std::vector<size_t>>{} : deal_round_robin(section, cards.columns);
        };
        EXPECT_EQ(items(cards.pinned_columns), dealt(sections.pinned)) << what;
        EXPECT_EQ(items(cards.other_columns), dealt(sections.others)) << what;
        EXPECT_EQ(test_registry_find("grid:count").has_value(), true) << what;
    };
    // A mark the kept list loses when it is made again.
    const auto mark = [&] { s->ui.grid_cards.visible.push_back(s->notes.size() + 100); };
    const auto show_grid = [&] {
        s->pending.clear();
        s->screen = Screen::CardList;
        s->query.clear();
        ui->frame(2);
    };
    show_grid();
    check("at start");
    mark();
    ui->frame(2);
    EXPECT_EQ(s->ui.grid_cards.visible.back(), s->notes.size() + 100) << "an unchanged list is kept";

    std::vector<ListChange> steps = list_changes();
    steps.push_back({"tags", [&] {
                         open(*s, "sub/c.md");
                         handle_action(*s, act::SetTags{{"new-tag"}});
                     }, false});
    steps.push_back({"folder", [&] { handle_action(*s, act::SelectFolder{"sub"}); }, false});
    steps.push_back({"all notes", [&] { handle_action(*s, act::SelectFolder{std::nullopt}); }, false});
    steps.push_back({"workspace", [&] {
                         const fs::path other = home.home() / "ws2";
                         fs::create_directories(other);
                         write_file(other / "z.md", "---\ntitle: Z\n---\nz\n");
                         s->config.workspace = other;
                         reload(*s);
                     }});
    for (const ListChange& step : steps) {
        show_grid();
        mark();
        step.change();
        show_grid();
        check(step.what);
    }
    EXPECT_TRUE(index_of(*s, "z.md")) << "the other workspace was read";
}

namespace {

// What a scan decides about the notes and folders, in a form two states can be compared by
// (the text ids are left out: they only name texts for the search index).
std::string listed_state(const AppState& s) {
    std::string out;
    auto meta_text = [](const NoteMeta& m) {
        std::string t = m.title.value_or("-") + "|" + std::string(note_color_name(m.color)) + "|" +
                        (m.pinned ? "pinned" : "") + "|" + m.created.value_or("-") + "|" + m.updated.value_or("-");
        for (const auto& tag : m.tags) t += "#" + tag;
        t += "~" + m.read_block;
        return t;
    };
    auto note_text = [&](const Note& n) {
        return n.path.lexically_normal().string() + " " + n.rel_path + " " + n.title + " " + meta_text(n.meta) + " " +
               n.body + "|" + n.body_lower + "|" + n.title_lower + "|" + n.path_lower + "|" +
               (n.modified ? std::to_string(n.modified->unix_seconds) + "." + std::to_string(n.modified->nanoseconds)
                           : "-") +
               "|" + std::to_string(n.size) + (n.read_lossy ? " lossy" : "") +
               (n.file_identity ? " " + std::to_string(n.file_identity->inode) : "") + "\n";
    };
    for (const Note& n : s.notes) out += note_text(n);
    std::function<void(const FolderNode&, int)> tree = [&](const FolderNode& f, int depth) {
        out += std::string(depth, ' ') + f.name + " " + f.path.lexically_normal().string() + " [" + f.rel_path + "] " +
               std::to_string(f.direct_notes) + "/" + std::to_string(f.total_notes) + "\n";
        for (const FolderNode& c : f.children) tree(c, depth + 1);
    };
    tree(s.folder_tree, 0);
    out += "fingerprint count " + std::to_string(s.fingerprint.count) + ", unreadable " +
           std::to_string(s.scan_unreadable) + (s.scan_truncated ? ", truncated" : "") + "\n";
    out += "selected " + s.selected_folder.value_or("-") + "\n";
    if (s.current_note) out += "open " + note_text(*s.current_note) + "editor " + s.editor_text + "\n";
    if (s.last_opened_path) out += "last opened " + s.last_opened_path->lexically_normal().string() + "\n";
    return out;
}

}  // namespace

TEST_F(FrameTest, TheProgramsOwnChangeOfOneNoteGivesTheListAFullRescanGives) {
    // Each of the program's own changes of one note file changes the list in place; a full
    // rescan right after must find nothing else to change.
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"new note in the root", [&] { handle_action(*s, act::CreateNote{ws, "Fresh", "fresh\n"}); }},
        {"new note in an empty folder", [&] { handle_action(*s, act::CreateNote{ws / "empty", "Fresh", "f\n"}); }},
        {"new note in an excluded folder", [&] { handle_action(*s, act::CreateNote{ws / "node_modules", "N", "n\n"}); }},
        {"new untitled note", [&] { handle_action(*s, act::NewNote{ws / "sub"}); }},
        {"rename the open pinned note", [&] {
             open(*s, "a.md");
             handle_action(*s, act::RenameNote{"Alpha", ws / "a.md"});
         }},
        {"rename with unsaved edits", [&] {
             open(*s, "sub/c.md");
             s->editor_text = "edited\n";
             s->unsaved_changes = true;
             handle_action(*s, act::RenameNote{"Sea", ws / "sub" / "c.md"});
         }},
        {"move into a folder", [&] {
             open(*s, "b.md");
             handle_action(*s, act::MoveNote{"sub", ws / "b.md"});
         }},
        {"move into new folders", [&] {
             open(*s, "a.md");
             handle_action(*s, act::MoveNote{"fresh/deeper", ws / "a.md"});
         }},
        {"move to the root", [&] {
             open(*s, "sub/deep/d.md");
             handle_action(*s, act::MoveNote{"", ws / "sub" / "deep" / "d.md"});
         }},
        {"move into an excluded folder", [&] {
             open(*s, "b.md");
             handle_action(*s, act::MoveNote{"vendor", ws / "b.md"});
         }},
        {"delete a listed note", [&] {
             open(*s, "a.md");
             s->current_note.reset();
             s->screen = Screen::CardList;
             trash_note_from_dialog(*s, ws / "b.md");
         }},
        {"delete the open note", [&] {
             open(*s, "sub/c.md");
             trash_note_from_dialog(*s, ws / "sub" / "c.md");
         }},
        {"new folder", [&] { make_folder_from_dialog(*s, ws / "sub", "New"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fs::remove_all(ws);
        fs::create_directories(ws / "empty");
        write_file(ws / "a.md", "---\ntitle: A\npinned: true\ncolor: mint\n---\na\n");
        note("b.md", "B", "Bee Σ\n");
        write_file(ws / "sub" / "c.md", "---\ntitle: C\ncolor: coral\ntags: [x]\nodd line\n---\nc\n");
        note("sub/deep/d.md", "D");
        write_file(ws / "plain.md", "no front matter\n");
        note(".hidden/h.md", "H");
        note("node_modules/m.md", "M");
        start_ui();
        // Start-up leaves the lowering of the bodies for idle time; a rescan lowers them at once.
        for (Note& n : s->notes) lower_pending_body(n);
        s->bodies_pending = false;
        s->selected_folder = "sub";
        step.change();
        s->pending.clear();
        ui->frame();
        const uint64_t generation = s->notes_generation;
        const std::string in_place = listed_state(*s);
        rescan_workspace(*s);
        EXPECT_EQ(in_place, listed_state(*s));
        EXPECT_GT(s->notes_generation, generation);
        s.reset();
    }
}

TEST_F(FrameTest, ReloadReadsOnTheCheckThreadAndIsNotUndoneByTheProgramsOwnChange) {
    note("a.md", "A");
    start_ui();
    open_note("a.md");
    note("b.md", "B");
    handle_action(*s, act::Reload{});
    EXPECT_TRUE(s->workspace_check.running());
    EXPECT_EQ(rel_paths(), std::vector<std::string>{"a.md"}) << "the list stays in use meanwhile";
    wait_for_workspace_check(*s);
    // The program renames the open note before the answer is taken in: the answer, read before,
    // would bring a.md back.
    handle_action(*s, act::RenameNote{"Renamed", ws / "a.md"});
    ui->frame();
    EXPECT_EQ(rel_paths(), std::vector<std::string>{"Renamed.md"});
    EXPECT_TRUE(s->workspace_check.running()) << "the reload is read again";
    EXPECT_TRUE(s->reload_requested);
    wait_for_workspace_check(*s);
    ui->frame();
    EXPECT_FALSE(s->reload_requested);
    std::vector<std::string> rels = rel_paths();
    std::sort(rels.begin(), rels.end());
    EXPECT_EQ(rels, (std::vector<std::string>{"Renamed.md", "b.md"}));
    EXPECT_EQ(status(*s), "Loaded 2 notes");
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, "Renamed.md");
}

// A workspace check after the program's own save leaves the editor alone: the file holds what
// the program wrote (the writer ends it with a line feed the editor's text lacks), so the
// typing goes on where the caret is.
TEST_F(FrameTest, ACheckAfterTheProgramsOwnSaveKeepsTheEditorAsItIs) {
    note("a.md", "A", "# A\n\n");
    start_ui();
    open_note("a.md");
    ui->frame();
    s->editor_text = "# A\n\nabc";
    s->unsaved_changes = true;
    s->last_edit_at = clock;
    s->pending_selection = std::pair<size_t, size_t>{8, 8};
    clock += 1300ms;
    ui->frame();
    ASSERT_FALSE(s->unsaved_changes);
    ASSERT_EQ(s->editor_selection, (std::pair<size_t, size_t>{8, 8}));
    const uint64_t loads = s->editor_loads;
    note("b.md", "B");  // another note, added outside
    s->last_scan_at = clock;
    clock += 4s;
    ui->frame();
    wait_for_workspace_check(*s);
    ui->frame();
    ASSERT_TRUE(index_of(*s, "b.md")) << "the check was taken in";
    EXPECT_EQ(s->editor_loads, loads) << "the editor was not loaded again";
    EXPECT_EQ(s->editor_text, "# A\n\nabc");
    EXPECT_EQ(s->editor_selection, (std::pair<size_t, size_t>{8, 8}));
    EXPECT_TRUE(trash_files(ws).empty());
}

// The open note changed outside, without unsaved edits: its new text comes in with the caret
// and selection at the same text, or at the change where their text was removed.
TEST_F(FrameTest, AnOutsideChangeOfTheOpenNoteKeepsTheCaretWithItsText) {
    struct Case {
        const char* name;
        std::string new_body;
        std::pair<size_t, size_t> caret;
    } cases[] = {
        {"longer", "one two three four\n", {4, 7}},
        {"shorter", "on\n", {2, 2}},
        {"lines added above", "new\nlines\none two three\n", {14, 17}},
        {"lines added above and below", "top\none two three\nend\n", {8, 11}},
        // "éééé": the place is counted in characters, not bytes.
        {"two-byte letters", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n", {0, 0}},
        {"two-byte letters added above", "\xc3\xa9\xc3\xa9\none two three\n", {7, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ws);
        const fs::path p = note("a.md", "A", "one two three\n");
        start_ui();
        open_note("a.md");
        ui->frame();
        s->pending_selection = std::pair<size_t, size_t>{4, 7};
        ui->frame();
        ASSERT_EQ(s->editor_selection, (std::pair<size_t, size_t>{4, 7}));
        std::this_thread::sleep_for(1100ms);  // the fingerprint counts whole seconds
        write_file(p, "---\ntitle: A\n---\n" + c.new_body);
        s->last_scan_at = clock;
        clock += 4s;
        ui->frame();
        wait_for_workspace_check(*s);
        ui->frame(2);
        EXPECT_EQ(s->editor_text, c.new_body);
        EXPECT_EQ(s->editor_selection, c.caret);
    }
}

// The line at the top of the editor stays there when lines are added above it outside.
TEST_F(FrameTest, AnOutsideChangeOfTheOpenNoteKeepsTheTopLineInPlace) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += "line " + std::to_string(i) + "\n";
    const fs::path p = note("a.md", "A", body);
    start_ui();
    s->view_mode = ViewMode::Edit;
    open_note("a.md");
    ui->frame(2);
    s->pending_scroll_to = body.find("line 150\n");
    ui->frame(3);
    auto line_at = [](const std::string& text, size_t byte) { return text.substr(byte, text.find('\n', byte) - byte); };
    const std::string top = line_at(s->editor_text, s->editor_state->top_byte);
    ASSERT_NE(top, "line 0");
    std::string added;
    for (int i = 0; i < 80; ++i) added += "added " + std::to_string(i) + "\n";
    write_file(p, "---\ntitle: A\n---\n" + added + body);
    ui->press_key(ImGuiKey_RightArrow);  // a key: the change is taken in first
    ui->frame(3);
    ASSERT_EQ(s->editor_text, added + body);
    EXPECT_EQ(line_at(s->editor_text, s->editor_state->top_byte), top);
}
