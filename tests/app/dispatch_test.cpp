/*
 * Exercises the app's action dispatch end to end against a temporary workspace, with each test
 * building a session with start() and driving it through handle_action or the pending queue. Each
 * test then checks the session's fields, the files on disk and the stored config. Helpers from the
 * fixture write notes, open them, reload the list or make the open note impossible to save.
 * Several tests assume the session shows plain English text, so tests that switch the UI language
 * switch it back before they finish.
 */
#include <gtest/gtest.h>
#include <functional>
#include <iterator>

#include "app_fixture.hpp"
#include "fonts/palette.hpp"
#include "i18n/text.hpp"

// Tests in this suite share AppFixture's workspace ws, home folder, clock, clipboard record and
// opened-URL record.
class Dispatch : public AppFixture {};

TEST_F(Dispatch, StatusSettersStampTheTime) {
    auto s = start();
    // Moving the clock 7 seconds past start makes the stamp distinguishable from the session's
    // creation time.
    clock += std::chrono::seconds(7);
    set_status_str(*s, "hello");
    ASSERT_TRUE(s->status_message);
    EXPECT_EQ(s->status_message->first, "hello");
    // The second member of the status pair must equal the advanced clock, so the setter reads the
    // fixture clock rather than a fixed value.
    EXPECT_EQ(s->status_message->second, clock);
    set_status_plain(*s, std::string("again"));
    EXPECT_EQ(status(*s), "again");
}

TEST_F(Dispatch, QueueRunsInOrderAndLaterActionsWaitForTheNextRound) {
    note("a.md", "A");
    note("b.md", "B");
    auto s = start();
    // Both opens are queued before one apply: the note opened last is the one left current, and
    // the queue must be empty afterwards.
    s->pending.push_back(act::OpenNote{*index_of(*s, "a.md")});
    s->pending.push_back(act::OpenNote{*index_of(*s, "b.md")});
    apply_pending_actions(*s);
    EXPECT_EQ(s->current_note->rel_path, "b.md");
    EXPECT_TRUE(s->pending.empty());
}

TEST_F(Dispatch, OpenNoteIndexPastTheEndDoesNothing) {
    note("a.md", "A");
    auto s = start();
    // notes.size() is one past the last valid index; the action must leave the screen, the note
    // and the status untouched.
    handle_action(*s, act::OpenNote{s->notes.size()});
    EXPECT_FALSE(s->current_note);
    EXPECT_EQ(s->screen, Screen::CardList);
    EXPECT_FALSE(s->status_message);
}

TEST_F(Dispatch, OpenNotePathFindsTheListedNoteAndAppliesTheViewRequest) {
    note("a.md", "A");
    auto s = start();
    s->view_mode = ViewMode::Split;
    // The doubled slash and "." segment must resolve to the listed a.md, and the open note must
    // carry the listed record's own path rather than the spelling passed in.
    handle_action(*s, act::OpenNotePath{fs::path(ws.string() + "//./a.md"), OpenAs::Editor});
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->path, ws / "a.md");  // the listed note's own record
    // OpenAs::Editor leaves Split alone because Split already shows the editor.
    EXPECT_EQ(s->view_mode, ViewMode::Split);

    s->view_mode = ViewMode::Preview;
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Editor});
    // From Preview, Editor forces Edit, Viewer forces Preview, and Keep leaves whatever mode is
    // set.
    EXPECT_EQ(s->view_mode, ViewMode::Edit);
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Viewer});
    EXPECT_EQ(s->view_mode, ViewMode::Preview);
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Keep});
    EXPECT_EQ(s->view_mode, ViewMode::Preview);
}

TEST_F(Dispatch, OpenNotePathWithAQuerySelectsTheFirstHit) {
    note("a.md", "A", "intro\nthe Needle here\n");
    auto s = start();
    handle_action(*s, act::SetQuery{"needle"});
    s->view_mode = ViewMode::Split;
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Keep});
    ASSERT_TRUE(s->pending_selection);
    // Body "intro\nthe Needle here\n": "intro\n" is 6 bytes and "the " is 4, so the match starts
    // at 10 and "Needle" ends at 16. The query "needle" matches regardless of case.
    EXPECT_EQ(*s->pending_selection, (std::pair<size_t, size_t>{10, 16}));
    // The scroll target is the hit's end offset, 16.
    EXPECT_EQ(s->pending_scroll_to, 16u);
    EXPECT_TRUE(s->scroll_to_first_hit);
    EXPECT_TRUE(s->results_dismissed);

    // In the editor alone there is no viewer to scroll; in the viewer alone no selection.
    s->pending_selection.reset();
    // Edit mode shows only the editor, so the hit becomes a selection but no viewer scroll is
    // requested.
    s->view_mode = ViewMode::Edit;
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Keep});
    EXPECT_TRUE(s->pending_selection);
    EXPECT_FALSE(s->scroll_to_first_hit);
    s->pending_selection.reset();
    // Viewer shows only the preview, so the scroll is requested and no selection is made.
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Viewer});
    EXPECT_FALSE(s->pending_selection);
    EXPECT_TRUE(s->scroll_to_first_hit);
}

TEST_F(Dispatch, OpenNotePathWithoutAHitSetsNoSelection) {
    note("a.md", "A", "nothing to see\n");
    note("b.md", "B", "zebra\n");
    auto s = start();
    // The query hits only b.md, so opening a.md finds no hit and leaves every selection and scroll
    // field unset.
    handle_action(*s, act::SetQuery{"zebra"});
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Keep});
    ASSERT_TRUE(s->current_note);
    EXPECT_FALSE(s->pending_selection);
    EXPECT_FALSE(s->pending_scroll_to);
    EXPECT_FALSE(s->scroll_to_first_hit);
}

TEST_F(Dispatch, OpenNotePathThatCannotBeRead) {
    note("a.md", "A");
    auto s = start();
    // The path is under the workspace but no file exists there, so nothing opens and the failure
    // is reported in the status.
    handle_action(*s, act::OpenNotePath{ws / "missing.md", OpenAs::Keep});
    EXPECT_FALSE(s->current_note);
    EXPECT_EQ(status(*s), "Couldn't open the file");
}

TEST_F(Dispatch, SaveTwice) {
    note("a.md", "A");
    auto s = start();
    // With no note open, Save sets no status at all.
    handle_action(*s, act::Save{});
    EXPECT_FALSE(s->status_message) << "no open note: nothing happens";
    open(*s, "a.md");
    s->editor_text = "changed\n";
    s->unsaved_changes = true;
    handle_action(*s, act::Save{});
    EXPECT_EQ(status(*s), "Saved");
    handle_action(*s, act::Save{});
    // The first save cleared the unsaved flag, so a second save reports that there was nothing to
    // write.
    EXPECT_EQ(status(*s), "No changes");
}

TEST_F(Dispatch, NewNoteIsUntitledInTheGivenFolder) {
    note("a.md", "A");
    fs::create_directories(ws / "inbox");
    auto s = start();
    // A new note lands in the given folder under the default title, with its file named after that
    // title.
    handle_action(*s, act::NewNote{ws / "inbox"});
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, "inbox/Untitled note.md");
    EXPECT_EQ(s->current_note->title, "Untitled note");
    // CreateNote takes the folder, the title that becomes the file name, and the initial editor
    // text.
    handle_action(*s, act::CreateNote{ws, "Plan", "body text\n"});
    EXPECT_EQ(s->current_note->rel_path, "Plan.md");
    EXPECT_EQ(s->editor_text, "body text\n");
}

TEST_F(Dispatch, PromptsOpenTheirDialogs) {
    note("a.md", "Alpha");
    fs::create_directories(ws / "x");
    auto s = start();
    handle_action(*s, act::PromptNewFolder{ws / "x"});
    // A new-folder prompt starts with an empty name.
    EXPECT_TRUE(dialog_eq(s->dialog, dlg::NewFolder{ws / "x", ""}));
    handle_action(*s, act::PromptDeleteNote{ws / "a.md"});
    // A listed note's delete prompt shows its title.
    EXPECT_TRUE(dialog_eq(s->dialog, dlg::Delete{ws / "a.md", "Alpha"}));
    handle_action(*s, act::PromptDeleteNote{ws / "zz.md"});
    // A note that is not in the list has no title to show, so the prompt falls back to its full
    // path string.
    EXPECT_TRUE(dialog_eq(s->dialog, dlg::Delete{ws / "zz.md", (ws / "zz.md").string()}));
    handle_action(*s, act::OpenDialog{});
    EXPECT_TRUE(std::holds_alternative<dlg::Settings>(s->dialog));
    // Prompting only opens dialogs; the note file must still exist.
    EXPECT_TRUE(fs::exists(ws / "a.md"));
}

// A blank name, or the note's own name (its title and file name), is no change: nothing is
// written and the note stays where it is.
TEST_F(Dispatch, RenameToItsOwnNameChangesNothing) {
    const fs::path a = note("a.md", "a", "body\n");
    const std::string before = read_file(a);
    auto s = start();
    open(*s, "a.md");
    // "   " trims to nothing and " a " trims to "a", the note's own title and stem, so neither
    // renames or rewrites anything.
    for (const char* name : {"   ", " a "}) {
        SCOPED_TRACE(name);
        handle_action(*s, act::RenameNote{name, a});
        EXPECT_EQ(read_file(a), before);
        // A rename onto an existing name would produce a "-2" file; none may appear.
        EXPECT_FALSE(fs::exists(ws / "a-2.md"));
        EXPECT_FALSE(s->status_message);
        EXPECT_EQ(s->current_note->path, a);
        EXPECT_EQ(s->notes.size(), 1u);
    }
    // Its own file name with another title: the title changes, the file keeps its name.
    const fs::path plan = note("Plan.md", "Old title", "body\n");
    // Plan.md is written after start, so the list is reloaded before it can be opened.
    reload(*s);
    open(*s, "Plan.md");
    // The new title equals the file's stem, so only the front-matter title changes and no "-2"
    // copy is made.
    handle_action(*s, act::RenameNote{"Plan", plan});
    EXPECT_FALSE(fs::exists(ws / "Plan-2.md"));
    EXPECT_NE(read_file(plan).find("title: Plan\n"), std::string::npos) << read_file(plan);
    EXPECT_EQ(s->current_note->path, plan);
    EXPECT_EQ(s->current_note->title, "Plan");
    EXPECT_EQ(status(*s), "Renamed");
    // Later saves find the file as the rename wrote it, and keep nothing aside.
    s->editor_text = "more\n";
    s->unsaved_changes = true;
    handle_action(*s, act::Save{});
    EXPECT_NE(read_file(plan).find("more"), std::string::npos);
    EXPECT_FALSE(fs::exists(ws / ".trash"));
}

TEST_F(Dispatch, RenameSavesFirstAndTakesTheNewTitle) {
    note("sub/old.md", "Old", "x\n");
    auto s = start();
    open(*s, "sub/old.md");
    s->editor_text = "typed\n";
    s->unsaved_changes = true;
    // The title contains a colon. In the file name the colon becomes "-", giving "New- name.md",
    // and in the front matter the title is quoted.
    handle_action(*s, act::RenameNote{"New: name", ws / "sub" / "old.md"});
    EXPECT_EQ(status(*s), "Renamed");
    ASSERT_TRUE(fs::exists(ws / "sub/New- name.md"));
    std::string text = read_file(ws / "sub/New- name.md");
    EXPECT_NE(text.find("title: \"New: name\""), std::string::npos) << text;
    // The unsaved editor text is saved before the rename, so it appears in the renamed file.
    EXPECT_NE(text.find("typed\n"), std::string::npos);
    EXPECT_EQ(s->current_note->title, "New: name");
}

TEST_F(Dispatch, RenameStopsWhenTheSaveFails) {
    fs::path a = note("a.md", "A");
    auto s = start();
    open(*s, "a.md");
    // After this helper the note's path is a directory, as the is_directory check below shows, so
    // writing the pending edits fails.
    make_open_note_unsavable(*s, "edits\n");
    handle_action(*s, act::RenameNote{"B", a});
    EXPECT_TRUE(status(*s).starts_with("Save failed: "));
    // A failed save stops the rename: the path, the edits and the unsaved flag all stay as they
    // were, and no B.md appears.
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_EQ(s->current_note->path, a);
    EXPECT_FALSE(fs::exists(ws / "B.md"));
    EXPECT_EQ(s->editor_text, "edits\n");
    EXPECT_TRUE(s->unsaved_changes);
}

TEST_F(Dispatch, RenameOfANoteReadWithReplacedBytesIsRefused) {
    fs::path a = ws / "bad.md";
    // The 0xff byte is not valid UTF-8, so the note is read with that byte replaced and read_lossy
    // is set.
    write_file(a, "---\ntitle: Bad\n---\nbroken \xff byte\n");
    auto s = start();
    open(*s, "bad.md");
    ASSERT_TRUE(s->current_note->read_lossy);
    handle_action(*s, act::RenameNote{"Good", ws / "bad.md"});
    EXPECT_TRUE(status(*s).starts_with("Couldn't rename: ")) << status(*s);
    // A rename of a lossy note is refused and the original bytes, including 0xff, stay exactly as
    // written.
    EXPECT_EQ(read_file(a), "---\ntitle: Bad\n---\nbroken \xff byte\n");
    EXPECT_FALSE(fs::exists(ws / "Good.md"));
}

TEST_F(Dispatch, MoveIntoAFolderThatHoldsTheName) {
    // A .markdown file with no front matter is moved into a folder that already holds plan.md.
    write_file(ws / "plan.markdown", "# Plan\nsteps\n");
    note("dest/plan.md", "Other plan");
    auto s = start();
    open(*s, "plan.markdown");
    handle_action(*s, act::MoveNote{ws / "dest", ws / "plan.markdown"});
    EXPECT_EQ(status(*s), "Moved");
    EXPECT_FALSE(fs::exists(ws / "plan.markdown"));
    // The taken name gets a "-2" suffix and the ".md" extension, and the existing dest/plan.md
    // keeps its content.
    ASSERT_TRUE(fs::exists(ws / "dest/plan-2.md"));
    EXPECT_EQ(read_file(ws / "dest/plan-2.md"), "# Plan\nsteps\n");  // bytes moved as they are
    EXPECT_NE(read_file(ws / "dest/plan.md").find("Other plan"), std::string::npos);
    EXPECT_EQ(s->current_note->path, ws / "dest/plan-2.md");
    EXPECT_EQ(s->current_note->rel_path, "dest/plan-2.md");
}

// Moving a note into the folder it is in, however the folder is named, is no change.
TEST_F(Dispatch, MoveIntoItsOwnFolderChangesNothing) {
    note("plan.md", "Plan");
    note("sub/deep.md", "Deep");
    auto s = start();
    const std::pair<const char*, fs::path> cases[] = {
        {"plan.md", ws}, {"plan.md", ""}, {"plan.md", "."}, {"sub/deep.md", "sub"}, {"sub/deep.md", ws / "sub" / ".." / "sub"},
    };
    for (const auto& [rel, target] : cases) {
        SCOPED_TRACE(rel + (" into " + target.string()));
        open(*s, rel);
        // The status is cleared before each case so that any message the move sets would be
        // caught.
        s->status_message.reset();
        handle_action(*s, act::MoveNote{target, ws / rel});
        EXPECT_TRUE(fs::exists(ws / rel));
        EXPECT_FALSE(fs::exists(ws / "plan-2.md"));
        EXPECT_FALSE(fs::exists(ws / "sub/deep-2.md"));
        EXPECT_EQ(s->current_note->path, ws / rel);
        EXPECT_FALSE(s->status_message);
    }
}

TEST_F(Dispatch, MoveCreatesTheFolderAndReportsFailures) {
    note("a.md", "A");
    write_file(ws / "blocker", "file");
    auto s = start();
    // An empty source path with no note open must not create the target folder.
    handle_action(*s, act::MoveNote{ws / "x", {}});
    EXPECT_FALSE(fs::exists(ws / "x")) << "no open note: nothing happens";
    open(*s, "a.md");
    // "blocker" is a plain file, so a folder cannot be made beneath it. The move fails with a
    // message and the note stays in place.
    handle_action(*s, act::MoveNote{ws / "blocker" / "sub", ws / "a.md"});
    EXPECT_TRUE(status(*s).starts_with("Couldn't move: ")) << status(*s);
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    EXPECT_EQ(s->current_note->path, ws / "a.md");
    // Missing folders along the target, here both new and deep, are created for the move.
    handle_action(*s, act::MoveNote{ws / "new/deep", ws / "a.md"});
    EXPECT_TRUE(fs::exists(ws / "new/deep/a.md"));
}

TEST_F(Dispatch, MoveStopsWhenTheSaveFails) {
    note("a.md", "A");
    auto s = start();
    open(*s, "a.md");
    // An unsavable note with pending edits must not move, and the target folder must not be
    // created.
    make_open_note_unsavable(*s, "edits\n");
    handle_action(*s, act::MoveNote{ws / "dest", ws / "a.md"});
    EXPECT_TRUE(fs::exists(ws / "a.md"));
    EXPECT_FALSE(fs::exists(ws / "dest"));
    EXPECT_TRUE(s->unsaved_changes);
}

TEST_F(Dispatch, SelectFolderClosesTheNoteAndClearsTheQuery) {
    note("a/x.md", "X", "word\n");
    auto s = start();
    handle_action(*s, act::SetQuery{"word"});
    open(*s, "a/x.md");
    // Selecting a folder closes the open note, returns to the cards and clears the query, its
    // results and the dismissed flag.
    handle_action(*s, act::SelectFolder{"a"});
    EXPECT_EQ(s->selected_folder, "a");
    EXPECT_EQ(s->screen, Screen::CardList);
    EXPECT_FALSE(s->current_note);
    EXPECT_TRUE(s->query.empty());
    EXPECT_TRUE(s->results.empty());
    EXPECT_FALSE(s->results_dismissed);
}

TEST_F(Dispatch, AFailedSaveKeepsTheEditsInARecoveryFileBeforeAFolderSwitch) {
    note("a/x.md", "X");
    auto s = start();
    open(*s, "a/x.md");
    // The save before the folder switch fails. The switch still goes ahead, and the edits are kept
    // in a file under the recovery folder.
    make_open_note_unsavable(*s, "keep me\n");
    handle_action(*s, act::SelectFolder{"a"});
    EXPECT_EQ(s->selected_folder, std::optional<std::string>("a"));
    EXPECT_FALSE(s->current_note);
    EXPECT_EQ(s->screen, Screen::CardList);
    const fs::path recovered = home.home() / ".local/share/pebblenotes/recovered";
    ASSERT_TRUE(fs::exists(recovered));
    // The first entry of the recovery folder is taken as the kept file; its text and its path in
    // the status are both checked.
    const fs::path kept = fs::directory_iterator(recovered)->path();
    EXPECT_NE(read_file(kept).find("keep me"), std::string::npos);
    EXPECT_NE(status(*s).find(kept.string()), std::string::npos) << status(*s);
}

TEST_F(Dispatch, AFailedSaveKeepsTheEditsInARecoveryFileBeforeAReload) {
    note("a.md", "A");
    auto s = start();
    open(*s, "a.md");
    make_open_note_unsavable(*s, "keep me\n");
    // b.md is written after start, so only the reload can list it. The failed save's edits go to
    // recovery and the unsaved flag is cleared.
    note("b.md", "B");
    reload(*s);
    EXPECT_TRUE(index_of(*s, "b.md"));
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_TRUE(fs::exists(home.home() / ".local/share/pebblenotes/recovered"));
}

TEST_F(Dispatch, ReloadCountsTheNotes) {
    note("a.md", "A");
    auto s = start();
    note("b.md", "B");
    note("c/d.md", "D");
    handle_action(*s, act::Reload{});
    // Reload runs in the background, so right after the action the old one-note list is still in
    // place.
    EXPECT_EQ(s->notes.size(), 1u) << "the list stays in use while the notes are read";
    // The test waits for the workspace check, then drains the background events; only then are the
    // three notes, including the nested c/d.md, listed and counted.
    wait_for_workspace_check(*s);
    drain_background(*s);
    EXPECT_EQ(status(*s), "Loaded 3 notes");
    EXPECT_EQ(s->notes.size(), 3u);
}

TEST_F(Dispatch, ViewModeAndScreen) {
    note("a.md", "A", "word\n");
    auto s = start();
    // With no note open, Edit still switches to the note screen and is written to the stored
    // config's pane.
    handle_action(*s, act::SetViewMode{ViewMode::Edit});
    EXPECT_EQ(s->screen, Screen::Note);
    EXPECT_FALSE(s->results_dismissed);
    EXPECT_EQ(load_config().pane, ViewMode::Edit);

    open(*s, "a.md");
    handle_action(*s, act::SetQuery{"word"});
    EXPECT_FALSE(s->results_dismissed);
    // Moving to Preview while a query is active dismisses the results list.
    handle_action(*s, act::SetViewMode{ViewMode::Preview});
    EXPECT_TRUE(s->results_dismissed);
    EXPECT_EQ(s->view_mode, ViewMode::Preview);

    // Going back to the cards clears the query but keeps the open note.
    handle_action(*s, act::SetScreen{Screen::CardList});
    EXPECT_EQ(s->screen, Screen::CardList);
    EXPECT_TRUE(s->query.empty());
    EXPECT_TRUE(s->current_note) << "the note stays open behind the cards";
    handle_action(*s, act::SetScreen{Screen::Note});
    EXPECT_EQ(s->screen, Screen::Note);
}

TEST_F(Dispatch, BackToResultsSavesAndShowsTheList) {
    note("a.md", "A", "word\n");
    auto s = start();
    handle_action(*s, act::SetQuery{"word"});
    handle_action(*s, act::OpenNotePath{ws / "a.md", OpenAs::Keep});
    EXPECT_TRUE(s->results_dismissed);
    s->editor_text = "word and more\n";
    s->unsaved_changes = true;
    // BackToResults saves the pending edits, shows the results list again and leaves the note
    // open.
    handle_action(*s, act::BackToResults{});
    EXPECT_FALSE(s->results_dismissed);
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_TRUE(s->current_note);
}

TEST_F(Dispatch, ColourAndPinOnTheOpenNote) {
    note("a.md", "A");
    auto s = start();
    open(*s, "a.md");
    // The colour is written straight into the file's front matter, so the editor is not marked
    // unsaved.
    handle_action(*s, act::SetNoteColor{NoteColor::Mint});
    EXPECT_EQ(s->current_note->meta.color, NoteColor::Mint);
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_NE(read_file(ws / "a.md").find("color: mint"), std::string::npos);
    handle_action(*s, act::TogglePin{});
    EXPECT_TRUE(s->current_note->meta.pinned);
    EXPECT_NE(read_file(ws / "a.md").find("pinned: true"), std::string::npos);
    // The pin also updates the note's entry in the list, not only the open note.
    EXPECT_TRUE(s->notes[*index_of(*s, "a.md")].meta.pinned);
}

TEST_F(Dispatch, CardColourAndPinActOnTheCardsNoteWhileAnotherIsOpen) {
    note("a.md", "A");
    note("b.md", "B");
    auto s = start();
    open(*s, "a.md");
    handle_action(*s, act::SetScreen{Screen::CardList});
    // The card menu names its note, then queues the command.
    s->last_opened_path = ws / "b.md";
    handle_action(*s, act::SetNoteColor{NoteColor::Dusk});
    handle_action(*s, act::TogglePin{});
    EXPECT_NE(read_file(ws / "b.md").find("color: dusk"), std::string::npos);
    EXPECT_NE(read_file(ws / "b.md").find("pinned: true"), std::string::npos);
    // a.md must gain no colour key at all.
    EXPECT_EQ(read_file(ws / "a.md").find("color:"), std::string::npos);
    EXPECT_EQ(s->current_note->meta.color, NoteColor::Default);
    EXPECT_FALSE(s->current_note->meta.pinned);

    // The card of the open note itself changes the open note.
    s->last_opened_path = ws / "a.md";
    handle_action(*s, act::SetNoteColor{NoteColor::Sand});
    EXPECT_EQ(s->current_note->meta.color, NoteColor::Sand);
    EXPECT_NE(read_file(ws / "a.md").find("color: sand"), std::string::npos);
}

TEST_F(Dispatch, CardColourWithNoNoteOpenAndNoneNamed) {
    note("a.md", "A");
    auto s = start();
    // With no note open and no card named, the colour change writes nothing.
    handle_action(*s, act::SetNoteColor{NoteColor::Mint});
    EXPECT_EQ(read_file(ws / "a.md").find("color:"), std::string::npos);
    s->last_opened_path = ws / "a.md";
    handle_action(*s, act::SetNoteColor{NoteColor::Mint});
    EXPECT_NE(read_file(ws / "a.md").find("color: mint"), std::string::npos);
}

TEST_F(Dispatch, TagsNeedAnOpenNote) {
    fs::path a = note("a.md", "A");
    auto s = start();
    std::string before = read_file(a);
    // Without an open note, SetTags neither writes the file nor sets a status.
    handle_action(*s, act::SetTags{{"x"}});
    EXPECT_EQ(read_file(a), before);
    EXPECT_FALSE(s->status_message);
    open(*s, "a.md");
    handle_action(*s, act::SetTags{{"work", "two words"}});
    // Tags are written as an inline list, with the spaced tag left unquoted.
    EXPECT_NE(read_file(a).find("tags: [work, two words]"), std::string::npos) << read_file(a);
    EXPECT_EQ(s->notes[*index_of(*s, "a.md")].meta.tags, (std::vector<std::string>{"work", "two words"}));
}

// Tags another tool wrote in a form that is not read give no chips; setting tags on such a note
// is refused and the file keeps them. Tags that are read keep how they were written.
TEST_F(Dispatch, TagsInAFormNotReadAreNeverReplaced) {
    const fs::path path = ws / "nested.md";
    // A list nested inside tags is not read, so the note shows no tags and setting tags is
    // refused.
    write_file(path, "---\ntags: [a, [b, c]]\ntitle: Nested\n---\n\nBody\n");
    // Quoted items and a trailing comment in this tags line are readable, and must survive a
    // rewrite.
    write_file(ws / "flow.md", "---\ntags: [\"007\", 'a, b']  # kept\ntitle: Flow\n---\n\nBody\n");
    auto s = start();
    open(*s, "nested.md");
    EXPECT_TRUE(s->current_note->meta.tags.empty());
    const std::string before = read_file(path);
    handle_action(*s, act::SetTags{{"newtag"}});
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(status(*s), "This note's tags can't be read, so they were not changed");
    open(*s, "flow.md");
    EXPECT_EQ(s->current_note->meta.tags, (std::vector<std::string>{"007", "a, b"}));
    handle_action(*s, act::SetTags{{"007", "a, b", "newtag"}});
    // The new tag is appended plain, while the existing quotes and the "# kept" comment stay as
    // written.
    EXPECT_NE(read_file(ws / "flow.md").find("tags: [\"007\", 'a, b', newtag]  # kept\n"), std::string::npos)
        << read_file(ws / "flow.md");
}

// A note that begins with front matter in another form than YAML, or with two rules around a
// paragraph, is body text: colour, pin and tags would need a YAML block in front of it, so they
// are refused with a status and the file stays as it is, open or as a card.
TEST_F(Dispatch, ColourPinAndTagsAreRefusedForATopThatIsNotYaml) {
    // TOML-style and JSON-style tops, and a paragraph between two rules, none of which count as
    // YAML front matter.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"toml.md", "+++\ntitle = \"T\"\n+++\n\nBody\n"},
        {"json.md", "{\n  \"title\": \"T\"\n}\n\nBody\n"},
        {"rules.md", "---\n\nIntro paragraph.\n\n---\n\nMore text.\n"},
    };
    for (const auto& [name, text] : files) write_file(ws / name, text);
    const std::string refusal =
        "This note begins with a block that is not YAML front matter, so its color, pin and tags were not changed";
    auto s = start();
    for (const auto& [name, text] : files) {
        open(*s, name);
        // Because the top block is not YAML, the whole file is the body.
        EXPECT_EQ(s->current_note->body, text) << name;
        handle_action(*s, act::SetNoteColor{NoteColor::Mint});
        EXPECT_EQ(status(*s), refusal) << name;
        handle_action(*s, act::TogglePin{});
        handle_action(*s, act::SetTags{{"newtag"}});
        EXPECT_EQ(status(*s), refusal) << name;
        EXPECT_EQ(read_file(ws / name), text) << name;
        // The refused pin toggle leaves the note unpinned.
        EXPECT_FALSE(s->current_note->meta.pinned) << name;
    }
    handle_action(*s, act::SetScreen{Screen::CardList});
    // The same refusal holds when the card menu names the TOML note.
    s->last_opened_path = ws / "toml.md";
    handle_action(*s, act::SetNoteColor{NoteColor::Dusk});
    handle_action(*s, act::TogglePin{});
    EXPECT_EQ(status(*s), refusal);
    EXPECT_EQ(read_file(ws / "toml.md"), files[0].second);
}

// A change the note's front matter cannot take (an alias of the colour names a map written as
// lines, which no copy on the alias's line could hold) is refused with a message and takes back
// only itself: the tag saved before it stays in the note and in its file, and nothing is left
// unsaved, so the next save writes the tag again.
TEST_F(Dispatch, ARefusedFrontMatterChangeTakesBackOnlyItself) {
    const fs::path path = ws / "alias.md";
    // color holds a map under the anchor &c, and seen refers to it through the alias *c; setting
    // the colour here cannot be written.
    write_file(path, "---\ntitle: A\ncolor: &c\n  name: mint\nseen: *c\n---\n\nBody\n");
    auto s = start();
    open(*s, "alias.md");
    handle_action(*s, act::SetTags{{"work"}});
    EXPECT_NE(read_file(path).find("tags: [work]\n"), std::string::npos) << read_file(path);
    const std::string tagged = read_file(path);
    handle_action(*s, act::SetNoteColor{NoteColor::Coral});
    EXPECT_EQ(status(*s), front_matter_refused_message());
    // The refused colour leaves the file exactly as the tag write left it.
    EXPECT_EQ(read_file(path), tagged);
    EXPECT_EQ(s->current_note->meta.tags, std::vector<std::string>{"work"});
    EXPECT_EQ(s->current_note->meta.color, NoteColor::Default);
    // The refusal leaves nothing unsaved, so the following save writes the body with the tag and
    // the anchored map intact.
    EXPECT_FALSE(s->unsaved_changes);
    s->editor_text = "Typed\n";
    s->unsaved_changes = true;
    handle_action(*s, act::Save{});
    const std::string saved = read_file(path);
    EXPECT_NE(saved.find("tags: [work]\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("color: &c\n  name: mint\n"), std::string::npos) << saved;
    EXPECT_TRUE(saved.ends_with("\nTyped\n")) << saved;
    EXPECT_EQ(s->notes[*index_of(*s, "alias.md")].meta.tags, std::vector<std::string>{"work"});
}

// A block YAML does not read as a map of keys (here a comment inside the key) is kept as
// written: typing saves the body under it, colour, pin and tags are refused with a message and
// leave the file as it is, and a rename renames the file alone.
TEST_F(Dispatch, ABlockYamlDoesNotReadIsKeptAsWritten) {
    // The "#" inside the key's line keeps this block from reading as a map; the block is kept
    // verbatim above the body.
    const std::string block = "---\nDraft #1: outline\n---\n\n";
    write_file(ws / "draft.md", block + "# Draft\n\nbody\n");
    auto s = start();
    open(*s, "draft.md");
    s->editor_text = "# Draft\n\nbody typed\n";
    s->unsaved_changes = true;
    handle_action(*s, act::Save{});
    EXPECT_EQ(status(*s), "Saved");
    // Saving replaces only the body; the unreadable block stays in front of it unchanged.
    EXPECT_EQ(read_file(ws / "draft.md"), block + "# Draft\n\nbody typed\n");
    for (const AppAction& change : {AppAction{act::SetNoteColor{NoteColor::Mint}}, AppAction{act::TogglePin{}},
                                    AppAction{act::SetTags{{"newtag"}}}}) {
        s->status_message.reset();
        // A copy is made because handle_action is given a non-const action, while the list holds
        // const values.
        AppAction a = change;
        handle_action(*s, a);
        EXPECT_EQ(status(*s), front_matter_refused_message());
        EXPECT_EQ(read_file(ws / "draft.md"), block + "# Draft\n\nbody typed\n");
    }
    EXPECT_FALSE(s->unsaved_changes);
    // A rename of such a note renames only the file and leaves its contents as they are.
    handle_action(*s, act::RenameNote{"Outline", ws / "draft.md"});
    EXPECT_FALSE(fs::exists(ws / "draft.md"));
    EXPECT_EQ(read_file(ws / "Outline.md"), block + "# Draft\n\nbody typed\n");
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->path, ws / "Outline.md");
}

TEST_F(Dispatch, FormatEditsTheOpenNote) {
    note("a.md", "A", "hello\n");
    auto s = start();
    handle_action(*s, act::Format{EditorAction{EditorAction::Bold, 0}});
    // Without an open note, Format only reports that a note must be opened first.
    EXPECT_EQ(status(*s), "Open a note first");
    open(*s, "a.md");
    s->view_mode = ViewMode::Preview;
    s->editor_selection = {0, 5};
    handle_action(*s, act::Format{EditorAction{EditorAction::Bold, 0}});
    // Bold around the selection {0,5} "hello" adds two markers on each side, so the selection
    // shifts to {2,7}.
    EXPECT_EQ(s->editor_text, "**hello**\n");
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_EQ(s->editor_selection, (std::pair<size_t, size_t>{2, 7}));
    EXPECT_EQ(s->pending_selection, (std::pair<size_t, size_t>{2, 7}));
    EXPECT_TRUE(s->focus_editor_requested);
    // Formatting from Preview switches the view to Split so the editor is visible, but the stored
    // pane setting stays as it was.
    EXPECT_EQ(s->view_mode, ViewMode::Split);
    EXPECT_EQ(s->config.pane, ViewMode::Split) << "the setting is not changed";
}

TEST_F(Dispatch, ThemeChangesRefontOnlyWhenTheMatchedPairingChanges) {
    note("a.md", "A");
    auto s = start();
    ASSERT_EQ(s->config.theme, Theme::KeepLight);
    ASSERT_EQ(s->config.font_pairing, FontPairing::Auto);
    // The two preconditions that make the cases below meaningful: KeepLight and Nord recommend the
    // same pairing, while Paper recommends a different one.
    ASSERT_EQ(recommended_pairing(Theme::KeepLight), recommended_pairing(Theme::Nord));
    ASSERT_NE(recommended_pairing(Theme::KeepLight), recommended_pairing(Theme::Paper));

    handle_action(*s, act::SetTheme{Theme::Nord});
    // KeepLight to Nord changes colours only: a restyle is requested, no refont, and the palette,
    // status and config all follow the new theme.
    EXPECT_TRUE(s->restyle_requested);
    EXPECT_FALSE(s->refont_requested);
    EXPECT_EQ(s->palette, theme_palette(Theme::Nord));
    EXPECT_EQ(status(*s), "Theme: " + std::string(theme_label(Theme::Nord).text()));
    EXPECT_EQ(load_config().theme, Theme::Nord);

    // The starting theme is set back explicitly so the Paper case compares against KeepLight.
    s->config.theme = Theme::KeepLight;
    handle_action(*s, act::SetTheme{Theme::Paper});
    EXPECT_TRUE(s->refont_requested);

    s->refont_requested = false;
    // With the pairing fixed to Mono instead of Auto, a theme change never triggers a refont.
    s->config.font_pairing = FontPairing::Mono;
    handle_action(*s, act::SetTheme{Theme::KeepLight});
    EXPECT_FALSE(s->refont_requested) << "a fixed pairing does not follow the theme";
}

TEST_F(Dispatch, FontPairingAndProvider) {
    auto s = start();
    handle_action(*s, act::SetFontPairing{FontPairing::Mincho});
    EXPECT_TRUE(s->refont_requested);
    EXPECT_EQ(load_config().font_pairing, FontPairing::Mincho);
    s->status_message.reset();
    // A provider change is saved to the config without any status message.
    handle_action(*s, act::SetProvider{Provider::OpenAiApi});
    EXPECT_EQ(load_config().provider, Provider::OpenAiApi);
    EXPECT_FALSE(s->status_message);
}

TEST_F(Dispatch, LanguageReportsTheNativeNameOrTheNotice) {
    auto s = start();
    uint8_t de = *language_index_for_code("de");
    handle_action(*s, act::SetLanguage{de});
    EXPECT_EQ(load_config().language, de);
    EXPECT_EQ(current_language(), de);
    EXPECT_TRUE(s->restyle_requested);
    // The expected status is built while the UI language is de, then English is restored so later
    // checks read English text.
    set_ui_language(LANG_ENGLISH);
    // The status is made in the new language; compare against the same lookup.
    set_ui_language(de);
    std::string expected = tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", language_native_name(de)}}).str();
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(status(*s), expected);
    EXPECT_NE(status(*s).find(std::string(language_native_name(de))), std::string::npos);

    // Follow the system: the detected language is named.
    uint8_t fr = *language_index_for_code("fr");
    // The stub checks that following the system leaves config.language empty, and switches the UI
    // to English so the status can be compared in English.
    s->services.apply_language = [&](const Config& c) {
        EXPECT_FALSE(c.language);
        set_ui_language(LANG_ENGLISH);
        return LanguageApplied{};
    };
    // The detected language, fr, is the one named in the status.
    s->services.detect_language = [&] { return fr; };
    handle_action(*s, act::SetLanguage{std::nullopt});
    EXPECT_EQ(status(*s), "Language: " + std::string(language_native_name(fr)));
    EXPECT_FALSE(load_config().language);

    // A script without a font: the notice replaces the message, the choice stays saved.
    uint8_t th = *language_index_for_code("th");
    // The stub reports fonts that cover only CjkJp, along with a notice. The notice replaces the
    // usual message, and the covered scripts are copied into fonts_in_use.
    s->services.apply_language = [&](const Config&) {
        set_ui_language(LANG_ENGLISH);
        LanguageApplied r;
        r.fonts.covered_scripts = {Script::CjkJp};
        r.notice = DisplayView("No font for Thai was found");
        return r;
    };
    handle_action(*s, act::SetLanguage{th});
    EXPECT_EQ(status(*s), "No font for Thai was found");
    EXPECT_EQ(s->fonts_in_use.covered_scripts, std::vector<Script>{Script::CjkJp});
    EXPECT_EQ(load_config().language, th);
}

TEST_F(Dispatch, ClipboardSearchAndFileManager) {
    note("a.md", "A", "word\n");
    auto s = start();
    handle_action(*s, act::CopyToClipboard{"copied text"});
    // The fixture records each clipboard write, so exactly one entry is expected.
    EXPECT_EQ(clipboard, std::vector<std::string>{"copied text"});
    EXPECT_EQ(status(*s), "Copied to clipboard");

    handle_action(*s, act::FocusSearch{});
    EXPECT_TRUE(s->focus_search_requested);
    s->results_dismissed = true;
    // Setting a query un-dismisses the results; clearing it with an empty query empties them.
    handle_action(*s, act::SetQuery{"word"});
    EXPECT_FALSE(s->results_dismissed);
    EXPECT_EQ(s->results.size(), 1u);
    handle_action(*s, act::SetQuery{""});
    EXPECT_TRUE(s->results.empty());

    s->status_message.reset();
    // With no folder selected, the file manager opens the workspace root.
    handle_action(*s, act::OpenInFileManager{});
    s->selected_folder = "a/b c";
    handle_action(*s, act::OpenInFileManager{});
    s->selected_folder = "100% #1?ü";
    handle_action(*s, act::OpenInFileManager{});
    // The address is percent-encoded: a space, "%", "#" and "?" would otherwise change what it names.
    EXPECT_EQ(opened_urls, (std::vector<std::string>{"file://" + ws.string(), "file://" + ws.string() + "/a/b%20c",
                                                     "file://" + ws.string() + "/100%25%20%231%3F%C3%BC"}));
    EXPECT_FALSE(s->status_message);
}

TEST_F(Dispatch, AssistantCancelAndClearResetTheState) {
    auto s = start();
    auto [tx, rx] = Channel<LlmEvent>::make();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The job holds the receiving end and the shared cancel flag, so the test can check that
    // cancelling sets the flag.
    s->assist_job = Job<LlmEvent>(std::move(rx), cancel);
    s->assist_status = AssistStatus::Running;
    s->assist_answer = "partial";
    handle_action(*s, act::CancelAssist{});
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(s->assist_job);
    EXPECT_EQ(s->assist_status, AssistStatus::Idle);
    // Cancelling drops the job and returns to Idle but keeps the partial answer.
    EXPECT_EQ(s->assist_answer, "partial");
    EXPECT_EQ(status(*s), "Cancelled the AI request");

    auto cancel2 = std::make_shared<std::atomic<bool>>(false);
    auto [tx2, rx2] = Channel<LlmEvent>::make();
    s->assist_job = Job<LlmEvent>(std::move(rx2), cancel2);
    s->assist_status = AssistStatus::Failed;
    s->assist_error = "boom";
    s->assist_thinking = "hmm";
    s->status_message.reset();
    // Clear also cancels the job, wipes the answer, thinking and error, and sets no status.
    handle_action(*s, act::ClearAssist{});
    EXPECT_TRUE(cancel2->load());
    EXPECT_FALSE(s->assist_job);
    EXPECT_TRUE(s->assist_answer.empty());
    EXPECT_TRUE(s->assist_thinking.empty());
    EXPECT_FALSE(s->assist_error);
    EXPECT_EQ(s->assist_status, AssistStatus::Idle);
    EXPECT_FALSE(s->status_message);
}

TEST_F(Dispatch, PrintAndExportNeedAnOpenNote) {
    note("a.md", "A");
    auto s = start();
    handle_action(*s, act::PrintNote{});
    EXPECT_EQ(status(*s), "Open a note first");
    s->status_message.reset();
    handle_action(*s, act::OpenExport{});
    EXPECT_EQ(status(*s), "Open a note first");
    open(*s, "a.md");
    s->status_message.reset();
    handle_action(*s, act::OpenExport{});
    EXPECT_FALSE(s->status_message);
    EXPECT_TRUE(std::holds_alternative<dlg::Export>(s->dialog));
    // The export dialog opens on the note's text, with no status message.
    EXPECT_EQ(s->editor_text, "text\n");
}

TEST_F(Dispatch, NoWriterReplacesANoteReadWithReplacedBytes) {
    const std::string bytes = "---\ntitle: Bad\n---\nbroken \xff byte\n";
    write_file(ws / "bad.md", bytes);
    note("ok.md", "Ok");
    auto s = start();
    // From a card while nothing is open.
    s->last_opened_path = ws / "bad.md";
    handle_action(*s, act::SetNoteColor{NoteColor::Mint});
    EXPECT_TRUE(status(*s).starts_with("Save failed: ")) << status(*s);
    handle_action(*s, act::TogglePin{});
    // On the open note.
    open(*s, "bad.md");
    handle_action(*s, act::SetTags{{"x"}});
    handle_action(*s, act::SetNoteColor{NoteColor::Coral});
    EXPECT_TRUE(status(*s).starts_with("Save failed: "));
    // After two refused writes on the open lossy note the bytes are unchanged, and the unsaved
    // flag stays set.
    EXPECT_EQ(read_file(ws / "bad.md"), bytes);
    EXPECT_TRUE(s->unsaved_changes);
    // A text that can never be written does not hold the user in the note: moving it goes on
    // and keeps the file's bytes exactly.
    handle_action(*s, act::MoveNote{ws / "kept", ws / "bad.md"});
    EXPECT_EQ(status(*s), "Moved");
    EXPECT_FALSE(fs::exists(ws / "bad.md"));
    EXPECT_EQ(read_file(ws / "kept/bad.md"), bytes);
    EXPECT_EQ(s->current_note->path, ws / "kept/bad.md");
    // Opening another note afterwards must still leave the moved file's bytes untouched.
    handle_action(*s, act::OpenNote{*index_of(*s, "ok.md")});
    EXPECT_EQ(s->current_note->rel_path, "ok.md");
    EXPECT_EQ(read_file(ws / "kept/bad.md"), bytes);
}

// The target folder is judged when the note moves: a folder replaced by a link (to outside the
// workspace or inside it), a link on the way, or a path leading out is refused and nothing moves.
TEST_F(Dispatch, MoveRefusesALinkOnTheWayAndAFolderOutsideTheWorkspace) {
    const fs::path outside = home.home() / "outside";
    fs::create_directories(outside / "deep");
    fs::create_directories(ws / "real");
    // Each case gives a label, a step that sets up links in the workspace, and the move target to
    // try.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path target;
    } cases[] = {
        {"folder replaced by a link", [&] { fs::create_directory_symlink(outside, ws / "dest"); }, ws / "dest"},
        {"link on the way", [&] { fs::create_directory_symlink(outside, ws / "via"); }, ws / "via" / "deep"},
        {"link to a folder inside", [&] { fs::create_directory_symlink(ws / "real", ws / "alias"); }, ws / "alias"},
        {"dot-dot out", [] {}, ws / ".." / "outside"},
        {"absolute elsewhere", [] {}, outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The note and the session are recreated in every case, since the links from an earlier
        // case are removed at its end.
        const fs::path a = note("a.md", "A");
        c.prepare();
        auto s = start();
        open(*s, "a.md");
        handle_action(*s, act::MoveNote{c.target, a});
        EXPECT_TRUE(status(*s).starts_with("Couldn't move: ")) << status(*s);
        EXPECT_TRUE(fs::exists(a));
        EXPECT_EQ(s->current_note->path, a);
        // Nothing may land outside the workspace: deep stays empty, and outside holds only deep.
        EXPECT_TRUE(fs::is_empty(outside / "deep"));
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        EXPECT_TRUE(fs::is_empty(ws / "real"));
        // Removing every link, whether or not this case made it, restores the workspace for the
        // next case.
        for (const char* link : {"dest", "via", "alias"}) fs::remove(ws / link);
    }
}
