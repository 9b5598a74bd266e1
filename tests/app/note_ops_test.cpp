#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "storage/tree.hpp"

class NoteOps : public AppFixture {};

TEST_F(NoteOps, SaveWithNothingToSaveWritesNothing) {
    fs::path a = note("a.md", "A");
    auto s = start();
    EXPECT_FALSE(save_current_note(*s));
    open(*s, "a.md");
    std::string before = read_file(a);
    s->status_message.reset();
    EXPECT_FALSE(save_current_note(*s));
    EXPECT_EQ(read_file(a), before);
    EXPECT_FALSE(s->status_message);
}

TEST_F(NoteOps, SaveUpdatesTheListEntryFingerprintAndSearch) {
    note("a.md", "A", "old words\n");
    auto s = start();
    open(*s, "a.md");
    handle_action(*s, act::SetQuery{"fresh"});
    EXPECT_TRUE(s->results.empty());
    s->editor_text = "fresh words\n";
    s->unsaved_changes = true;
    EXPECT_TRUE(save_current_note(*s));
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_EQ(s->notes[*index_of(*s, "a.md")].body, "fresh words\n");
    EXPECT_EQ(s->results.size(), 1u);
    EXPECT_EQ(s->fingerprint, workspace_fingerprint(ws, {}));
    EXPECT_NE(read_file(ws / "a.md").find("fresh words"), std::string::npos);
}

TEST_F(NoteOps, SavingANoteFromOutsideTheWorkspaceAppendsIt) {
    note("a.md", "A");
    fs::path outside = home.home() / "out" / "x.md";
    write_file(outside, "# X\n");
    auto s = start();
    handle_action(*s, act::OpenNotePath{outside, OpenAs::Keep});
    ASSERT_TRUE(s->current_note);
    s->editor_text = "# X\nmore\n";
    s->unsaved_changes = true;
    EXPECT_TRUE(save_current_note(*s));
    ASSERT_EQ(s->notes.size(), 2u);
    EXPECT_TRUE(find_listed_note(*s, outside));
    EXPECT_NE(read_file(outside).find("more"), std::string::npos);
}

TEST_F(NoteOps, FailedSaveReportsAndKeepsTheChanges) {
    fs::path a = note("a.md", "A");
    auto s = start();
    open(*s, "a.md");
    make_open_note_unsavable(*s, "edited\n");
    EXPECT_FALSE(save_current_note(*s));
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_EQ(s->editor_text, "edited\n");
    EXPECT_TRUE(status(*s).starts_with("Save failed: ")) << status(*s);
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_EQ(std::distance(fs::directory_iterator(ws), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(NoteOps, ColourOfANoteThatIsNotListedDoesNothing) {
    note("a.md", "A");
    auto s = start();
    set_note_color(*s, ws / "other.md", NoteColor::Mint);
    EXPECT_FALSE(s->status_message);
    EXPECT_FALSE(fs::exists(ws / "other.md"));
    toggle_note_pin(*s, ws / "other.md");
    EXPECT_FALSE(s->status_message);
}

TEST_F(NoteOps, ColourKeepsTheListPlace) {
    note("a.md", "A");
    note("b.md", "B");
    auto s = start();
    std::vector<std::string> order;
    for (auto& n : s->notes) order.push_back(n.rel_path);
    set_note_color(*s, ws / "b.md", NoteColor::Coral);
    std::vector<std::string> after;
    for (auto& n : s->notes) after.push_back(n.rel_path);
    EXPECT_EQ(after, order);
    EXPECT_EQ(s->notes[*index_of(*s, "b.md")].meta.color, NoteColor::Coral);
    EXPECT_NE(read_file(ws / "b.md").find("color: coral"), std::string::npos);
}

TEST_F(NoteOps, PinMovesTheNoteToTheFrontAndSearchesAgain) {
    note("a.md", "Apple", "fruit\n");
    note("b.md", "Banana", "fruit\n");
    note("c.md", "Cherry", "fruit\n");
    auto s = start();
    handle_action(*s, act::SetQuery{"fruit"});
    ASSERT_EQ(s->results.size(), 3u);
    std::string last = s->notes.back().rel_path;
    toggle_note_pin(*s, ws / last);
    EXPECT_EQ(s->notes.front().rel_path, last);
    EXPECT_TRUE(s->notes.front().meta.pinned);
    // Hits point into the re-sorted list.
    ASSERT_EQ(s->results.size(), 3u);
    for (const auto& h : s->results) EXPECT_LT(h.note_index, s->notes.size());
    EXPECT_NE(read_file(ws / last).find("pinned: true"), std::string::npos);
}

TEST_F(NoteOps, VisibleNotesOfASelectedFolder) {
    note("a/b/x.md", "X");
    note("a/b/c/y.md", "Y");
    note("a/bc/z.md", "Z");
    note("top.md", "T");
    auto s = start();
    EXPECT_EQ(visible_note_indices(*s).size(), 4u);
    s->selected_folder = "";
    EXPECT_EQ(visible_note_indices(*s).size(), 4u);
    s->selected_folder = "a/b";
    std::vector<std::string> shown;
    for (size_t i : visible_note_indices(*s)) shown.push_back(s->notes[i].rel_path);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"a/b/c/y.md", "a/b/x.md"}));
    s->selected_folder = "A/b";
    EXPECT_TRUE(visible_note_indices(*s).empty());
}

TEST_F(NoteOps, CurrentItemPathJoinsWithSlash) {
    note("a.md", "A");
    auto s = start();
    EXPECT_EQ(current_item_path(*s), ws);
    s->selected_folder = "";
    EXPECT_EQ(current_item_path(*s), ws);
    s->selected_folder = "a/b";
    EXPECT_EQ(current_item_path(*s).string(), ws.string() + "/a/b");
}

TEST_F(NoteOps, CreatedNoteOpensInSplitView) {
    note("a.md", "A");
    auto s = start();
    s->view_mode = ViewMode::Preview;
    create_note_action(*s, ws / "sub", "Fresh idea", std::nullopt);
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, "sub/Fresh idea.md");
    EXPECT_EQ(s->view_mode, ViewMode::Split);
    EXPECT_TRUE(s->focus_editor_requested);
    EXPECT_EQ(status(*s), "Note created");
    EXPECT_EQ(s->notes.size(), 2u);
}

TEST_F(NoteOps, CreateFailureIsReported) {
    note("a.md", "A");
    write_file(ws / "file", "x");
    auto s = start();
    create_note_action(*s, ws / "file" / "sub", "T", std::nullopt);
    EXPECT_TRUE(status(*s).starts_with("Couldn't create: ")) << status(*s);
    EXPECT_FALSE(s->current_note);
}

TEST_F(NoteOps, CreatedNoteInAnExcludedFolderIsReportedButNotOpened) {
    note("a.md", "A");
    auto s = start();
    create_note_action(*s, ws / "node_modules", "Hidden", std::nullopt);
    EXPECT_FALSE(s->current_note);
    EXPECT_EQ(status(*s), "Note created");
}

TEST_F(NoteOps, OpenNoteKeepsOrSetsTheViewMode) {
    note("a.md", "A");
    note("b.md", "B");
    auto s = start();
    s->view_mode = ViewMode::Edit;
    ASSERT_TRUE(open_note(*s, s->notes[*index_of(*s, "a.md")]));
    EXPECT_EQ(s->view_mode, ViewMode::Edit);
    EXPECT_TRUE(s->results_dismissed);
    EXPECT_EQ(s->screen, Screen::Note);
    EXPECT_EQ(s->last_opened_path, ws / "a.md");
    EXPECT_EQ(s->config.last_open, "a.md");
    EXPECT_EQ(load_config().last_open, "a.md");
    ASSERT_TRUE(open_note(*s, s->notes[*index_of(*s, "b.md")], ViewMode::Preview));
    EXPECT_EQ(s->view_mode, ViewMode::Preview);
    EXPECT_EQ(s->editor_text, "text\n");
    EXPECT_EQ(s->editor_selection, (std::pair<size_t, size_t>{0, 0}));
}

// The previous note's edits can be neither saved nor kept in a recovery file: it stays open.
TEST_F(NoteOps, OpenNoteStopsWhenThePreviousNoteCannotBeSavedNorKept) {
    note("a.md", "A");
    note("b.md", "B");
    write_file(home.home() / "not-a-folder", "a file where the data folder would be");
    ScopedEnv data("XDG_DATA_HOME", (home.home() / "not-a-folder").string());
    auto s = start();
    open(*s, "a.md");
    make_open_note_unsavable(*s, "my edits\n");
    EXPECT_FALSE(open_note(*s, s->notes[*index_of(*s, "b.md")]));
    EXPECT_EQ(s->current_note->rel_path, "a.md");
    EXPECT_EQ(s->editor_text, "my edits\n");
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_TRUE(status(*s).starts_with("Save failed: "));
}

TEST_F(NoteOps, RescanLeavesTheOpenNoteOpen) {
    fs::path a = note("a.md", "A");
    auto s = start();
    open(*s, "a.md");
    fs::remove(a);
    note("b.md", "B");
    clock += std::chrono::seconds(5);
    rescan_workspace(*s);
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, "a.md");
    EXPECT_EQ(s->notes.size(), 1u);
    EXPECT_EQ(s->last_scan_at, clock);
}
