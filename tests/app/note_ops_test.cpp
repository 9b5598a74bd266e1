#include <gtest/gtest.h>

#include <functional>

#include "app/dialogs.hpp"
#include "app_fixture.hpp"
#include "storage/tree.hpp"
#include "text/unicode.hpp"
#include "support/script_fonts.hpp"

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

// A save looks for the open note's entry where the last save left it; a list changed meanwhile
// (notes written outside and read again, a note gone) still gets its one entry updated.
TEST_F(NoteOps, EachSaveUpdatesTheOneEntryOfTheOpenNoteWhereverTheListPutIt) {
    note("a.md", "A");
    note("b.md", "B");
    note("c.md", "C");
    auto s = start();
    open(*s, "b.md");
    const std::function<void()> changes[] = {
        [] {},
        [&] {
            write_file(ws / "a.md", "# A\noutside\n");
            write_file(ws / "c.md", "# C\noutside\n");
            reload(*s);
        },
        [&] {
            fs::remove(ws / "a.md");
            reload(*s);
        },
        [&] { toggle_note_pin(*s, ws / "c.md"); },
    };
    int n = 0;
    for (const auto& change : changes) {
        change();
        s->editor_text = "# B\nsave " + std::to_string(++n) + "\n";
        s->unsaved_changes = true;
        ASSERT_TRUE(save_current_note(*s));
        size_t entries = 0;
        for (const Note& listed : s->notes) entries += listed.rel_path == "b.md";
        EXPECT_EQ(entries, 1u) << n;
        EXPECT_EQ(s->notes[*index_of(*s, "b.md")].body, s->editor_text) << n;
    }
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
    // b is the newer note before and after its colour is written, whatever the file system's
    // time granularity: two notes written in one tick would tie and be ordered by path.
    note("b.md", "B");
    const fs::path a = note("a.md", "A");
    fs::last_write_time(a, fs::last_write_time(a) - std::chrono::hours(1));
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

// Colour and pin of a card whose note is not open go onto the note as its file holds it now:
// another program's text written since the list was read (even at the same size and time) is
// neither overwritten nor reverted.
TEST_F(NoteOps, ColourAndPinOfACardKeepWhatAnotherProgramWroteMeanwhile) {
    const std::function<void(AppState&, const fs::path&)> changes[] = {
        [](AppState& s, const fs::path& p) { set_note_color(s, p, NoteColor::Mint); },
        [](AppState& s, const fs::path& p) { toggle_note_pin(s, p); },
    };
    for (const auto& change : changes) {
        const fs::path p = note("b.md", "B", "teh body\nsecond line\n");
        auto s = start();
        const std::string before = read_file(p);
        const auto when = fs::last_write_time(p);
        // Same size, same time: only the bytes tell.
        std::string outside = before;
        outside.replace(outside.find("teh"), 3, "the");
        write_file(p, outside);
        fs::last_write_time(p, when);
        change(*s, p);
        const std::string after = read_file(p);
        EXPECT_NE(after.find("the body\nsecond line\n"), std::string::npos) << after;
        EXPECT_EQ(after.find("teh"), std::string::npos) << after;
        const Note& listed = s->notes[*index_of(*s, "b.md")];
        EXPECT_EQ(listed.body, "the body\nsecond line\n");
        EXPECT_TRUE(listed.meta.color == NoteColor::Mint || listed.meta.pinned);
        fs::remove_all(ws / ".trash");
    }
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
    fs::create_directories(ws / "sub");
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
    auto s = start();
    {
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        create_note_action(*s, ws, "T", std::nullopt);
    }
    EXPECT_TRUE(status(*s).starts_with("Couldn't create: ")) << status(*s);
    EXPECT_FALSE(s->current_note);
}

TEST_F(NoteOps, CreatedNoteInAnExcludedFolderIsReportedButNotOpened) {
    note("a.md", "A");
    fs::create_directories(ws / "node_modules");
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

namespace {

struct HitSeen {
    std::string rel_path;
    int64_t score;
    uint64_t count;
    bool title_match;
    bool operator==(const HitSeen&) const = default;
};

std::vector<HitSeen> hits_seen(const std::vector<SearchHit>& hits, const std::vector<Note>& notes) {
    std::vector<HitSeen> out;
    for (const SearchHit& h : hits) out.push_back({notes[h.note_index].rel_path, h.score, h.count, h.title_match});
    return out;
}

// The hits over the list with every body lowered at once, as a save of a short note does.
std::vector<HitSeen> hits_lowered_at_once(const AppState& s, const std::string& query) {
    std::vector<Note> notes = s.notes;
    for (Note& n : notes)
        if (n.body_lower_pending || n.body_lower != to_lower(n.body)) update_note_lowercase(n);
    return hits_seen(run_search_without_snippets(query, notes, nullptr).hits, notes);
}

void take_in_saved_lowering(AppState& s) {
    s.saved_body_lowering.wait();
    poll_saved_body_lowering(s);
}

}  // namespace

// A long note's body is lower-cased after its save on a thread of its own, not in the frame of
// the save; once taken in, the listed note and every search are as a save lowering at once gives.
TEST_F(NoteOps, ALongSavedBodyIsLoweredAwayFromTheSaveAndSearchesAsBefore) {
    const std::string body = long_body(100 * 1024);
    note("a.md", "A", "a short river note\n");
    note("long.md", "Long", body);
    auto s = start();
    open(*s, "long.md");
    handle_action(*s, act::SetQuery{"fresh"});
    EXPECT_TRUE(s->results.empty());
    // Twice: the second save goes over a listed note lowered by the first.
    for (const std::string tail : {"fresh ΣΑΣ words\n", "fresh again, no line end"}) {
        s->editor_text = body + tail;
        s->unsaved_changes = true;
        ASSERT_TRUE(save_current_note(*s));
        const Note& saved = s->notes[*index_of(*s, "long.md")];
        EXPECT_TRUE(saved.body == s->editor_text);
        EXPECT_TRUE(saved.body_lower_pending) << "the save lowered the long body itself";
        take_in_saved_lowering(*s);
        const Note& listed = s->notes[*index_of(*s, "long.md")];
        EXPECT_FALSE(listed.body_lower_pending);
        EXPECT_NE(listed.text_id, 0u);
        EXPECT_TRUE(listed.body_lower == to_lower(s->editor_text));
        ASSERT_EQ(s->results.size(), 1u) << "searched again once lowered";
        EXPECT_EQ(s->notes[s->results[0].note_index].rel_path, "long.md");
        for (const char* query : {"fresh", "straße", "σας", "kelvin river", "istanbul -short", "river"}) {
            handle_action(*s, act::SetQuery{query});
            EXPECT_EQ(hits_seen(s->results, s->notes), hits_lowered_at_once(*s, query)) << query;
        }
        handle_action(*s, act::SetQuery{"fresh"});
    }
    EXPECT_NE(read_file(ws / "long.md").find("fresh again, no line end\n"), std::string::npos);
}

// The saves of a long note write their text into one buffer, made ready when the note was
// opened and handed back by each lowering; longer and shorter texts in turn leave nothing of an
// earlier one in the file or the list. Leaving the note lets the buffers go.
TEST_F(NoteOps, SavesOfALongNoteReuseOneBufferAndWriteExactlyTheirText) {
    const std::string body = long_body(100 * 1024);
    note("long.md", "Long", body);
    note("short.md", "Short", "short\n");
    auto s = start();
    open(*s, "long.md");
    s->saved_text_warming.wait();
    poll_saved_body_lowering(*s);
    ASSERT_GE(s->saved_text_spare.text.capacity(), body.size() + 4096);
    const char* buffer = s->saved_text_spare.text.data();
    const std::string texts[] = {body + "a longer tail than before\n", body.substr(0, body.size() / 2),
                                 body + "ΣΑΣ no line end", "", body.substr(0, 70000) + "middle\n", body};
    for (const std::string& text : texts) {
        s->editor_text = text;
        s->unsaved_changes = true;
        ASSERT_TRUE(save_current_note(*s));
        take_in_saved_lowering(*s);
        EXPECT_TRUE(read_file(ws / "long.md") == write_front_matter(s->current_note->meta, text)) << text.size();
        const Note& listed = s->notes[*index_of(*s, "long.md")];
        EXPECT_TRUE(listed.body == s->current_note->body);
        EXPECT_FALSE(listed.body_lower_pending) << text.size();
        EXPECT_TRUE(listed.body_lower == to_lower(listed.body)) << text.size();
    }
    EXPECT_EQ(s->saved_text_spare.text.data(), buffer) << "a save took new memory";
    open(*s, "short.md");
    EXPECT_EQ(s->saved_text_spare.text.capacity(), std::string().capacity());
    EXPECT_EQ(s->lowered_spare.capacity(), std::string().capacity());
}

// An answer is taken in only while the list holds the body it was made from; a lowering still
// running when another long note is saved is taken in first.
TEST_F(NoteOps, ASavedBodyLoweringFollowsLaterSavesAndOtherNotes) {
    const std::string body = long_body(80 * 1024);
    note("one.md", "One", body);
    note("two.md", "Two", body);
    auto s = start();
    open(*s, "one.md");
    s->editor_text = body + "first\n";
    s->unsaved_changes = true;
    ASSERT_TRUE(save_current_note(*s));
    // Another save of the same note before the first answer is taken in.
    s->editor_text = body + "second\n";
    s->unsaved_changes = true;
    ASSERT_TRUE(save_current_note(*s));
    // Then another long note: the answer for "one" is taken in before the next lowering starts.
    open(*s, "two.md");
    s->editor_text = body + "third\n";
    s->unsaved_changes = true;
    ASSERT_TRUE(save_current_note(*s));
    take_in_saved_lowering(*s);
    for (const char* rel : {"one.md", "two.md"}) {
        const Note& n = s->notes[*index_of(*s, rel)];
        EXPECT_FALSE(n.body_lower_pending) << rel;
        EXPECT_TRUE(n.body_lower == to_lower(n.body)) << rel;
    }
    EXPECT_NE(s->notes[*index_of(*s, "one.md")].body.find("second\n"), std::string::npos);

    // An answer made for a text the list no longer holds is thrown away: the read text
    // stays as the read left it.
    s->editor_text = body + "fourth\n";
    s->unsaved_changes = true;
    ASSERT_TRUE(save_current_note(*s));
    write_file(ws / "two.md", "---\ntitle: Two\n---\n\noutside words\n");
    reload(*s);
    take_in_saved_lowering(*s);
    const Note& two = s->notes[*index_of(*s, "two.md")];
    EXPECT_EQ(two.body, "outside words\n");
    if (!two.body_lower_pending) {
        EXPECT_EQ(two.body_lower, "outside words\n");
    }
    handle_action(*s, act::SetQuery{"fourth"});
    EXPECT_TRUE(s->results.empty());
    handle_action(*s, act::SetQuery{"outside"});
    EXPECT_EQ(s->results.size(), 1u);
}

// Leaving a long note, taking in a long body lowered after its save and replacing a long note
// list each ask for free memory to go back to the system once; short notes ask nothing.
TEST_F(NoteOps, BulkFreesAskOnceForMemoryToGoBack) {
    const std::string body = long_body(80 * 1024);
    note("long.md", "Long", body);
    note("short.md", "Short", "short\n");
    auto s = start();
    (void)take_memory_to_release(*s);
    open(*s, "short.md");
    open(*s, "long.md");
    EXPECT_FALSE(take_memory_to_release(*s)) << "nothing long was left";
    s->editor_text = body + "more\n";
    s->unsaved_changes = true;
    ASSERT_TRUE(save_current_note(*s));
    take_in_saved_lowering(*s);
    EXPECT_TRUE(take_memory_to_release(*s)) << "the lowered body was taken in";
    EXPECT_FALSE(take_memory_to_release(*s)) << "asked once";
    open(*s, "short.md");
    EXPECT_TRUE(take_memory_to_release(*s)) << "the long note was left";
    open(*s, "long.md");
    EXPECT_FALSE(take_memory_to_release(*s));
}

// The folder remembered for new things was renamed or deleted outside: a new note, the new-folder
// dialog and a folder made from a dialog opened before go to the nearest folder still there, the
// status says so, and the gone folder is not made again.
TEST_F(NoteOps, AFolderGoneOutsideIsNotMadeAgainForNewThings) {
    struct Case {
        const char* name;
        std::function<void()> outside;
        const char* place;  // where the new things go, relative to the workspace ("" the root)
        const char* gone;   // the folder that must not come back
    } cases[] = {
        {"renamed", [&] { fs::rename(ws / "work", ws / "work-renamed"); }, "", "work"},
        {"inner folder deleted", [&] { fs::remove_all(ws / "work" / "sub"); }, "work", "work/sub"},
    };
    // The folder's own context menu names it while another folder (or none) is selected.
    enum Kind { NewNote, NewFolderDialog, DialogOpenedBefore, NewNoteFromItsMenu, AssistantNoteBesideIt };
    for (const Case& c : cases) {
        for (Kind kind : {NewNote, NewFolderDialog, DialogOpenedBefore, NewNoteFromItsMenu, AssistantNoteBesideIt}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(kind));
            fs::remove_all(ws);
            fs::create_directories(ws);
            note("work/sub/a.md", "A");
            note("work/b.md", "B");
            auto s = start();
            s->pending.clear();
            handle_action(*s, act::SelectFolder{std::string("work/sub")});
            const fs::path want = std::string(c.place).empty() ? ws : ws / c.place;
            if (kind == NewNote) {
                c.outside();
                handle_action(*s, act::NewNote{current_item_path(*s)});
                ASSERT_TRUE(s->current_note);
                EXPECT_EQ(s->current_note->path.parent_path(), want);
            } else if (kind == NewFolderDialog) {
                c.outside();
                handle_action(*s, act::PromptNewFolder{current_item_path(*s)});
                const auto* d = std::get_if<dlg::NewFolder>(&s->dialog);
                ASSERT_TRUE(d);
                EXPECT_EQ(d->parent, want);
            } else if (kind == NewNoteFromItsMenu || kind == AssistantNoteBesideIt) {
                handle_action(*s, act::SelectFolder{std::nullopt});
                c.outside();
                if (kind == NewNoteFromItsMenu) handle_action(*s, act::NewNote{ws / "work/sub"});
                else handle_action(*s, act::CreateNote{ws / "work/sub", "Answer", "text\n"});
                ASSERT_TRUE(s->current_note);
                EXPECT_EQ(s->current_note->path.parent_path(), want);
            } else {
                handle_action(*s, act::PromptNewFolder{current_item_path(*s)});
                const auto* d = std::get_if<dlg::NewFolder>(&s->dialog);
                ASSERT_TRUE(d);
                EXPECT_EQ(d->parent, ws / "work/sub");
                c.outside();
                make_folder_from_dialog(*s, d->parent, "newsub");
                EXPECT_TRUE(fs::is_directory(want / "newsub"));
            }
            EXPECT_NE(status(*s).find("The folder \u201cwork/sub\u201d no longer exists; using"), std::string::npos)
                << status(*s);
            EXPECT_FALSE(fs::exists(ws / c.gone));
        }
    }
}

// In a right-to-left interface the folders named in that message stay whole, each one
// left-to-right piece.
TEST_F(NoteOps, AGoneFolderNamedInARightToLeftSentenceStaysWhole) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    register_text_shaping();
    const std::string folder = "\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD/sub";  // פרויקטים/sub
    note(folder + "/a.md", "A");
    auto s = start();
    s->pending.clear();
    handle_action(*s, act::SelectFolder{folder});
    fs::remove_all(ws / folder);
    set_ui_language(*language_index_for_code("ar"));
    handle_action(*s, act::NewNote{current_item_path(*s)});
    set_ui_language(LANG_ENGLISH);
    EXPECT_NE(status(*s).find(shape_text("\u2066" + folder + "\u2069", false).str()), std::string::npos) << status(*s);
}
