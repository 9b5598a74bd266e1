/*
 * Tests for the sidebar. They cover the pure helpers that decide which notes a folder lists
 * directly, how notes are grouped by folder (built fresh or kept and updated from one list to the
 * next), and the workspace's display name. They also cover a headless sidebar: a fixture draws
 * `sidebar_panel` into a fixed window each frame, and the tests click items found by their
 * test-registry ids. They then read back what the panel queued on `state.pending`, changed in
 * `state`, or laid out. Row heights are kept between frames and measured again only when
 * `notes_generation` changes, and several tests depend on that.
 */
#include "ui/sidebar.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "shape/shaping.hpp"
#include "state/state.hpp"
#include "i18n/languages.hpp"
#include "support/headless_ui.hpp"
#include "font_parking.hpp"
#include "ui/card_layout.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

namespace {

// ---- Which notes a folder lists ----

TEST(FolderNotes, OnlyNotesDirectlyInTheFolder) {
    // One case: a note's path relative to the workspace, a folder (the workspace itself is the
    // empty string), and whether that folder lists the note directly.
    struct Case {
        const char* rel;
        const char* folder;
        bool listed;
    };
    // The cases cover a direct child, a grandchild that is not listed, a prefix with no slash
    // boundary ("ab" is not inside "a"), the root listing only paths without a slash, paths ending
    // in a slash or equal to the folder, and case mattering ("A" is not "a").
    const Case cases[] = {
        {"a/n.md", "a", true},     {"a/b/n.md", "a", false}, {"a/b/n.md", "a/b", true},
        {"ab/n.md", "a", false},   {"n.md", "", true},       {"a/n.md", "", false},
        {"a/", "a", false},        {"a", "a", false},        {"a/n.md", "a/n.md", false},
        {"A/n.md", "a", false},
    };
    // The streamed path and folder name the failing case.
    for (const Case& c : cases) EXPECT_EQ(note_directly_in_folder(c.rel, c.folder), c.listed) << c.rel << " in " << c.folder;
}

TEST(FolderNotes, KeepsTheListOrder) {
    std::vector<Note> notes(5);
    const char* rels[] = {"a/p.md", "b/x.md", "a/q.md", "a/c/r.md", "a/s.md"};
    for (size_t i = 0; i < notes.size(); ++i) notes[i].rel_path = rels[i];
    // Of the five paths, indices 0, 2 and 4 sit directly in "a". Index 3 is in the sub-folder
    // "a/c" and index 1 is in "b", so the result keeps list order and skips them.
    EXPECT_THAT(folder_note_indices(notes, "a"), ::testing::ElementsAre(0, 2, 4));
    // Every path here holds a slash, so the root lists none of them.
    EXPECT_TRUE(folder_note_indices(notes, "").empty());
}

TEST(FolderNotes, GroupingAgreesWithTheFolderRule) {
    std::vector<Note> notes;
    for (const char* rel : {"n.md", "a/n.md", "a/b/n.md", "ab/n.md", "a/q.md", "a/", "/odd.md", "x/y/z/w.md"}) {
        Note n;
        n.rel_path = rel;
        notes.push_back(n);
    }
    // For each folder, the grouped indices must equal what the folder rule picks. A folder missing
    // from the map counts as an empty list, which is how "x", "x/y" and "missing" compare.
    const NotesByFolder groups = group_notes_by_folder(notes);
    for (const char* folder : {"", "a", "a/b", "ab", "x/y/z", "x", "missing"}) {
        auto it = groups.find(folder);
        const std::vector<size_t> grouped = it == groups.end() ? std::vector<size_t>{} : it->second;
        EXPECT_EQ(grouped, folder_note_indices(notes, folder)) << folder;
    }
    // Eight paths go in and six come out in groups, so no note is counted twice and no listable
    // note is dropped.
    size_t listed = 0;
    for (const auto& [folder, indices] : groups) listed += indices.size();
    EXPECT_EQ(listed, 6u);  // "a/" and "/odd.md" belong to no folder
}

// The sidebar's grouping, kept from one list to the next, always equals a grouping made anew:
// after a text change, a note moved to the front (a save), a note added, removed or moved to
// another folder, a folder emptied, and a list in another order.
TEST(FolderNotes, RegroupingFollowsEveryChangeOfTheList) {
    // Builds a note that carries only its relative path.
    auto note = [](const char* rel) {
        Note n;
        n.rel_path = rel;
        return n;
    };
    std::vector<Note> notes;
    for (const char* rel : {"n.md", "a/n.md", "a/b/n.md", "ab/n.md", "a/q.md", "a/", "x/y/z/w.md", "a/r.md", "b/s.md"})
        notes.push_back(note(rel));
    // One named change, applied to the list in place before regrouping.
    struct Step {
        const char* what;
        std::function<void(std::vector<Note>&)> change;
    };
    // The changes build on each other, so each step starts from the list the previous step left.
    // For example, "to the front" rotates the first five entries so that index 4 ("a/q.md")
    // becomes index 0.
    const Step steps[] = {
        {"nothing", [](std::vector<Note>&) {}},
        {"a text", [](std::vector<Note>& l) { l[4].body = "changed"; }},
        {"to the front", [](std::vector<Note>& l) { std::rotate(l.begin(), l.begin() + 4, l.begin() + 5); }},
        {"to the end", [](std::vector<Note>& l) { std::rotate(l.begin(), l.begin() + 1, l.end()); }},
        {"added", [&](std::vector<Note>& l) { l.insert(l.begin() + 2, note("c/new.md")); }},
        {"removed", [](std::vector<Note>& l) { l.erase(l.begin() + 1); }},
        {"to another folder", [](std::vector<Note>& l) { l[3].rel_path = "b/moved.md"; }},
        {"a folder emptied", [](std::vector<Note>& l) {
             // Removing every note under "x/" leaves the kept map with a group for "x/y/z" that a
             // fresh grouping would not have. The equality check below then catches any stale
             // group.
             std::erase_if(l, [](const Note& n) { return n.rel_path.starts_with("x/"); });
         }},
        {"reversed", [](std::vector<Note>& l) { std::reverse(l.begin(), l.end()); }},
        {"all gone", [](std::vector<Note>& l) { l.clear(); }},
        {"back", [&](std::vector<Note>& l) { l = {note("a/n.md"), note("n.md"), note("a/m.md")}; }},
    };
    // State kept across calls: the map itself, and one pointer per note into the map's entries.
    // The loop below skips null pointers.
    NotesByFolder groups;
    std::vector<NotesByFolder::value_type*> group_of_note;
    // The first call starts from empty state, as the sidebar does before any list exists.
    regroup_notes_by_folder(notes, groups, group_of_note);
    for (const Step& step : steps) {
        step.change(notes);
        // Updates the kept state rather than building anew, so it must follow every kind of change
        // above.
        regroup_notes_by_folder(notes, groups, group_of_note);
        EXPECT_EQ(groups, group_notes_by_folder(notes)) << step.what;
        // An assert rather than an expect, so the loop below never indexes past the pointer list.
        ASSERT_EQ(group_of_note.size(), notes.size()) << step.what;
        for (size_t i = 0; i < notes.size(); ++i)
            if (group_of_note[i]) {
                // Each non-null pointer must still name a folder that directly holds its note,
                // even after entries were added to or removed from the map.
                EXPECT_TRUE(note_directly_in_folder(notes[i].rel_path, group_of_note[i]->first)) << step.what;
            }
    }
}

TEST(WorkspaceName, LastComponentOrWholePath) {
    // The last path component is shown, and a trailing slash is ignored. The root alone is shown
    // as "/", and a backslash is not treated as a separator.
    EXPECT_EQ(workspace_display_name("/home/u/notes"), "notes");
    EXPECT_EQ(workspace_display_name("/home/u/notes/"), "notes");
    EXPECT_EQ(workspace_display_name("/"), "/");
    EXPECT_EQ(workspace_display_name("/home/u/back\\slash"), "back\\slash");
    // A byte that is not valid UTF-8 comes out as the three bytes expected here, and the bytes
    // around it are kept.
    EXPECT_EQ(workspace_display_name(std::string("/w/bad\xff") + "name"), "bad\xEF\xBF\xBDname");
}

// ---- Headless sidebar ----

FolderNode folder(const std::string& rel, uint64_t direct, uint64_t total, std::vector<FolderNode> children = {}) {
    // The name is the text after the last slash. For "" and "a" there is no slash, so the whole
    // path is the name; "a/b" gives "b".
    FolderNode n;
    n.rel_path = rel;
    n.name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
    // The root would get "/ws/", so the fixture sets the root's path again below.
    n.path = "/ws/" + rel;
    n.direct_notes = direct;
    n.total_notes = total;
    n.children = std::move(children);
    return n;
}

// Fixture holding the `AppState` that `sidebar_panel` reads and writes. `ui` is optional so that
// it can be built in `SetUp`, after the language and palette are set.
class SidebarUi : public ::testing::Test {
protected:
    std::optional<HeadlessUi> ui;
    AppState state;

    // Parks the fonts baked for this test once it ends.
    void TearDown() override { park_fonts(); }

    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        state.palette = theme_palette(Theme::KeepLight);
        state.config.workspace = "/ws";
        // Checked unchanged at the end, after the panel has been drawn in a 300-wide window.
        state.config.sidebar_width = 260.0f;
        // ws: a/ (n.md, b/ (m.md)), ab/ (x.md), empty/, r.md
        state.folder_tree = folder("", 1, 4,
                                   {folder("a", 1, 2, {folder("a/b", 1, 1)}), folder("ab", 1, 1), folder("empty", 0, 0)});
        // The root built by `folder("")` would carry "/ws/"; the workspace path is "/ws".
        state.folder_tree.path = "/ws";
        // One note per folder that has notes, plus one in the root. Titles are "Title " followed
        // by the relative path.
        for (const char* rel : {"r.md", "a/n.md", "a/b/m.md", "ab/x.md"}) {
            Note n;
            n.rel_path = rel;
            n.path = std::string("/ws/") + rel;
            n.title = std::string("Title ") + rel;
            state.notes.push_back(n);
        }
        ui.emplace(ImVec2(1380, 900));
        bake_fonts_here();
        ui->set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(300, 860));
            // The style var is read by `Begin`, so pushing it just before and popping it just
            // after gives only this window zero padding.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("pn-sidebar-test", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            sidebar_panel(state);
            ImGui::End();
        });
        // Tests look up registered item rects right away, so two frames are drawn before any test
        // body runs.
        ui->frame(2);
    }

    template <class A>
    std::vector<A> queued() const {
        // Picks the pending actions of one type, in queue order. `pending` is never cleared
        // between clicks, so counts add up over a test.
        std::vector<A> out;
        for (const AppAction& a : state.pending)
            if (auto* x = std::get_if<A>(&a)) out.push_back(*x);
        return out;
    }
    bool shown(const std::string& id) {
        // Draws a frame first, because a change such as expanding a folder shows only in the next
        // frame.
        ui->frame();
        return test_registry_find(id).has_value();
    }
    ImVec2 centre(const std::string& id) {
        auto r = test_registry_find(id);
        EXPECT_TRUE(r) << id;
        // A missing id is recorded as a failure and returns a point off-screen, so the test goes
        // on without crashing.
        if (!r) return ImVec2(-1, -1);
        return ImVec2((r->Min.x + r->Max.x) * 0.5f, (r->Min.y + r->Max.y) * 0.5f);
    }
};

// The workspace name's hover text is the workspace's path, one left-to-right piece with its
// folders in order, also when they are written right to left and in a right-to-left interface.
TEST_F(SidebarUi, TheWorkspacePathInTheHoverTextKeepsItsOrder) {
    // A workspace path whose folder names are in Arabic.
    state.config.workspace = "/ws/\u0645\u0634\u0627\u0631\u064A\u0639/\u062A\u0642\u0631\u064A\u0631 2024";  // /ws/مشاريع/تقرير 2024
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        // Both codes must be known languages, since the result is dereferenced.
        set_ui_language(*language_index_for_code(lang));
        ui->frame(2);
        ui->move_mouse(centre("sidebar:workspace"));
        // Two frames with the mouse held still over the name, so the hover text can appear.
        ui->frame(2);
        // The hover text must be drawn as the whole path shaped as one path, not shaped folder by
        // folder.
        EXPECT_TRUE(drew_text(shaped_path(state.config.workspace.string()).str())) << "the hover text is not the path as one piece";
        // Moves the mouse away so the hover text closes before the next language.
        ui->move_mouse(ImVec2(-100, -100));
    }
    set_ui_language(LANG_ENGLISH);
}

// A workspace folder named in a right-to-left script is shown shaped, as the folder rows are.
TEST_F(SidebarUi, TheWorkspaceNameIsShaped) {
    const std::string name = "\u0645\u0644\u0627\u062D\u0638\u0627\u062A\u064A";  // ملاحظاتي
    state.config.workspace = "/ws/" + name;
    ui->frame(2);
    const std::string shaped = shape_text(name, false).str();
    // Shaping must change the name, or the checks below would pass without proving anything.
    ASSERT_NE(shaped, name);
    bool drawn_shaped = false;
    for (const DrawnText& d : test_registry_texts()) {
        // No drawn text may contain the name as written, before shaping.
        EXPECT_EQ(d.text.find(name), std::string::npos) << "drawn unshaped: " << d.text;
        drawn_shaped = drawn_shaped || d.text.find(shaped) != std::string::npos;
    }
    EXPECT_TRUE(drawn_shaped);
}

TEST_F(SidebarUi, ToolbarButtonsActOnTheSelectedFolder) {
    ASSERT_TRUE(ui->click_item("sidebar:new-note"));
    ASSERT_TRUE(ui->click_item("sidebar:new-folder"));
    state.selected_folder = "a/b";
    ASSERT_TRUE(ui->click_item("sidebar:new-note"));
    // Three clicks were made: two new-note clicks (root, then "a/b") and one new-folder click
    // (root).
    auto notes = queued<act::NewNote>();
    auto folders = queued<act::PromptNewFolder>();
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(folders.size(), 1u);
    // With no folder selected, both buttons act on the workspace root.
    EXPECT_EQ(notes[0].folder, std::filesystem::path("/ws"));
    EXPECT_EQ(folders[0].parent, std::filesystem::path("/ws"));
    EXPECT_EQ(notes[1].folder, std::filesystem::path("/ws/a/b"));
    // The new-folder button stands at the right edge, the new-note button left of it.
    EXPECT_LT(centre("sidebar:new-note").x, centre("sidebar:new-folder").x);
}

TEST_F(SidebarUi, AllNotesSelectsNoFolder) {
    state.selected_folder = "a";
    ASSERT_TRUE(ui->click_item("sidebar:all-notes"));
    auto sel = queued<act::SelectFolder>();
    ASSERT_EQ(sel.size(), 1u);
    // "All notes" queues a selection holding no folder.
    EXPECT_FALSE(sel[0].folder);
}

TEST_F(SidebarUi, RowClickSelectsAndExpandsContentsShowNextFrame) {
    // The note inside "a" is not drawn while "a" is collapsed.
    EXPECT_FALSE(shown("note:a/n.md"));
    ASSERT_TRUE(ui->click_item("tree:a"));
    auto sel = queued<act::SelectFolder>();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].folder, std::optional<std::string>("a"));
    // The click expands the folder in `state` directly, and also queues the selection.
    EXPECT_TRUE(state.expanded_folders.count("a"));
    ASSERT_TRUE(shown("note:a/n.md"));
    ASSERT_TRUE(test_registry_find("tree:a/b"));
    // Sub-folders come before the folder's own notes; notes of sub-folders stay inside them.
    EXPECT_LT(centre("tree:a/b").y, centre("note:a/n.md").y);
    EXPECT_FALSE(test_registry_find("note:a/b/m.md"));
    EXPECT_FALSE(test_registry_find("note:ab/x.md"));
    // Clicking the expanded folder's row again keeps it expanded.
    ASSERT_TRUE(ui->click_item("tree:a"));
    EXPECT_TRUE(state.expanded_folders.count("a"));
    // Each row click queues a selection, so there are two in all.
    EXPECT_EQ(queued<act::SelectFolder>().size(), 2u);
}

TEST_F(SidebarUi, TriangleTogglesWithoutSelecting) {
    // The toggle id is separate from the row's, so clicking it only flips the expanded set.
    ASSERT_TRUE(ui->click_item("tree-toggle:a"));
    EXPECT_TRUE(state.expanded_folders.count("a"));
    ASSERT_TRUE(ui->click_item("tree-toggle:a"));
    EXPECT_FALSE(state.expanded_folders.count("a"));
    EXPECT_TRUE(queued<act::SelectFolder>().empty());
}

TEST_F(SidebarUi, FolderWithoutChildrenOrNotesHasNoTriangle) {
    ui->frame();
    // "empty" has no children and no notes, so its row has no toggle, while "ab" holds one note
    // and gets one.
    EXPECT_TRUE(test_registry_find("tree:empty"));
    EXPECT_FALSE(test_registry_find("tree-toggle:empty"));
    EXPECT_TRUE(test_registry_find("tree-toggle:ab"));
}

TEST_F(SidebarUi, WorkspaceNotesAfterTheFolders) {
    ui->frame();
    ASSERT_TRUE(test_registry_find("note:r.md"));
    // Root notes come below the last folder row. Notes of the collapsed "a" are not drawn.
    EXPECT_GT(centre("note:r.md").y, centre("tree:empty").y);
    EXPECT_FALSE(test_registry_find("note:a/n.md"));
}

TEST_F(SidebarUi, FolderMenuCreatesANoteInThatFolder) {
    // Button 1 is a right click, which opens the folder's menu.
    ASSERT_TRUE(ui->click_item("tree:ab", 1));
    ASSERT_TRUE(ui->click_item("folder-menu:new-note"));
    auto notes = queued<act::NewNote>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].folder, std::filesystem::path("/ws/ab"));
    // Acting from the menu does not select the folder.
    EXPECT_TRUE(queued<act::SelectFolder>().empty());
}

TEST_F(SidebarUi, NoteRowClicksAndDoubleClick) {
    ASSERT_TRUE(ui->click_item("note:r.md"));
    ui->frame(30);  // half a second: the next click starts a new series
    ui->double_click(centre("note:r.md"));
    auto opens = queued<act::OpenNotePath>();
    // The double click's first press also counts as a single click. That gives two opens that keep
    // the current view, and then one in the viewer from the double click.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].path, std::filesystem::path("/ws/r.md"));
    EXPECT_EQ(opens[0].view, OpenAs::Keep);
    EXPECT_EQ(opens[1].view, OpenAs::Keep);
    EXPECT_EQ(opens[2].view, OpenAs::Viewer);
}

TEST_F(SidebarUi, NoteRowMenu) {
    // Choosing an entry closes the menu, so it is opened again for each entry.
    for (const char* entry : {"note-menu:viewer", "note-menu:editor", "note-menu:copy-path", "note-menu:delete"}) {
        ASSERT_TRUE(ui->click_item("note:r.md", 1));
        ASSERT_TRUE(ui->click_item(entry)) << entry;
    }
    auto opens = queued<act::OpenNotePath>();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].view, OpenAs::Viewer);
    EXPECT_EQ(opens[1].view, OpenAs::Editor);
    auto copies = queued<act::CopyToClipboard>();
    ASSERT_EQ(copies.size(), 1u);
    // Copy-path copies the note's absolute path.
    EXPECT_EQ(copies[0].text, "/ws/r.md");
    auto deletes = queued<act::PromptDeleteNote>();
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].path, std::filesystem::path("/ws/r.md"));
}

TEST_F(SidebarUi, OpenNoteIsMarkedComparedAsPaths) {
    Note open = state.notes[0];
    // The same file as "/ws/r.md" written differently. A plain string comparison would not mark it
    // open, but a path comparison does.
    open.path = "/ws//./r.md";
    state.current_note = open;
    EXPECT_TRUE(sidebar_note_entry(state, 0).is_open);
    EXPECT_FALSE(sidebar_note_entry(state, 1).is_open);
    // "a" lists only its direct note, not the note in "a/b".
    auto entries = folder_child_notes(state, "a");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, std::filesystem::path("/ws/a/n.md"));
}

TEST_F(SidebarUi, ScanWarnings) {
    ui->frame();
    EXPECT_FALSE(test_registry_find("sidebar:warn-unreadable"));
    EXPECT_FALSE(test_registry_find("sidebar:warn-truncated"));
    // Warnings show only for a non-zero unreadable count and a truncated scan.
    state.scan_unreadable = 3;
    state.scan_truncated = true;
    ui->frame();
    auto unreadable = test_registry_find("sidebar:warn-unreadable");
    auto truncated = test_registry_find("sidebar:warn-truncated");
    ASSERT_TRUE(unreadable && truncated);
    // The unreadable warning stands above the truncated one.
    EXPECT_LT(unreadable->Min.y, truncated->Min.y);
    state.scan_unreadable = 0;
    ui->frame();
    // Each warning shows or hides on its own.
    EXPECT_FALSE(test_registry_find("sidebar:warn-unreadable"));
    EXPECT_TRUE(test_registry_find("sidebar:warn-truncated"));
}

TEST_F(SidebarUi, PanelWidthIsNotWrittenToTheSettings) {
    ui->frame(3);
    // The panel is drawn in a 300-wide window, yet the stored width stays 260.
    EXPECT_EQ(state.config.sidebar_width, 260.0f);
}

// Every line of `text` drawn this frame (a wrapped text is drawn line by line; short texts that
// happen to be part of it, as a folder named "a", are not its lines).
std::vector<DrawnText> drawn_lines_of(const std::string& text) {
    std::vector<DrawnText> lines;
    for (const DrawnText& t : test_registry_texts())
        if (t.text.size() >= 5 && text.find(t.text) != std::string::npos) lines.push_back(t);
    return lines;
}

// A title of megabytes (a front-matter title another program wrote) shows in three lines at
// most, the last ending in an ellipsis; the row is as tall as those lines.
TEST_F(SidebarUi, ATitleOfMegabytesTakesThreeLinesAtMost) {
    std::string huge;
    while (huge.size() < (3u << 20)) huge += "A very long title word ";
    state.notes[0].title = huge;  // r.md
    // Bumping the generation makes the sidebar measure row heights again.
    ++state.notes_generation;
    ui->frame(2);
    const auto rect = test_registry_find("note:r.md");
    ASSERT_TRUE(rect);
    // At most 3 × 13 + 16 = 55 pixels.
    EXPECT_LE(rect->Max.y - rect->Min.y, 3.0f * 13.0f + 16.0f) << "three lines and the row's margins";
    std::vector<DrawnText> lines;
    // The title repeats the same words, so a wrapped line starts with one of these three words.
    for (const DrawnText& t : test_registry_texts())
        if (t.text.starts_with("A very") || t.text.starts_with("word") || t.text.starts_with("title"))
            lines.push_back(t);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 3u);
    EXPECT_TRUE(lines.back().text.ends_with("\xE2\x80\xA6")) << lines.back().text;
}

TEST_F(SidebarUi, ALongNameThatWrapsMakesItsRowTallEnoughAndNothingOverlaps) {
    const std::string long_title =
        "A very long note title that wraps onto three or four lines in the narrow sidebar of the window";
    const std::string long_folder =
        "Folder named with many more words so that its label takes several rows beside its icon and count";
    state.notes[0].title = long_title;  // r.md, listed after the folders
    for (const char* rel : {"s.md", "t.md"}) {
        Note n;
        n.rel_path = rel;
        n.path = std::string("/ws/") + rel;
        n.title = std::string("Title ") + rel;
        state.notes.push_back(n);
    }
    // Child 2 is "empty", which shows no count. Only its displayed name changes.
    state.folder_tree.children[2].name = long_folder;  // "empty", no count shown
    ++state.notes_generation;
    ui->frame(2);

    struct Row {
        std::string id, text;
        float size;
    };
    // Note titles use size 13 and folder names 13.5. For the note, the row must be at least 3 × 13
    // + 4 = 43 pixels tall.
    for (const Row& row : {Row{"note:r.md", long_title, 13.0f}, Row{"tree:empty", long_folder, 13.5f}}) {
        SCOPED_TRACE(row.id);
        const auto rect = test_registry_find(row.id);
        ASSERT_TRUE(rect);
        EXPECT_GE(rect->Max.y - rect->Min.y, 3.0f * row.size + 4.0f) << "three lines and a margin";
        const std::vector<DrawnText> lines = drawn_lines_of(row.text);
        ASSERT_GE(lines.size(), 3u) << "the name wraps onto several lines";
        // Each line lies inside the row, clear of its rounded ends.
        for (const DrawnText& line : lines) {
            // Each line must keep 2 pixels clear of the row's top and bottom.
            EXPECT_GE(line.pos.y, rect->Min.y + 2.0f) << line.text;
            EXPECT_LE(line.pos.y + row.size, rect->Max.y - 2.0f) << line.text;
        }
    }
    // The rows follow each other without overlapping, in the order drawn.
    std::vector<ItemRect> rows;
    for (const char* id : {"sidebar:all-notes", "tree:a", "tree:ab", "tree:empty", "note:r.md", "note:s.md", "note:t.md"}) {
        const auto r = test_registry_find(id);
        ASSERT_TRUE(r) << id;
        rows.push_back(*r);
    }
    // Half a pixel of tolerance allows for rounding between rows.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i].Min.y, rows[i - 1].Max.y - 0.5f) << i;
    // A short name keeps the row's own height.
    const auto short_row = test_registry_find("note:s.md");
    // 30 pixels is the height of a row with one line.
    EXPECT_FLOAT_EQ(short_row->Max.y - short_row->Min.y, 30.0f);
    // The row after a tall one takes the click at its middle.
    ASSERT_TRUE(ui->click_item("note:s.md"));
    const auto opened = queued<act::OpenNotePath>();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, std::filesystem::path("/ws/s.md"));
}

TEST_F(SidebarUi, RowHeightsAreKeptUntilTheListChangesAndScrollingFindsTheRightRows) {
    // Thousands of notes, every tenth with a title that wraps.
    for (int i = 0; i < 3000; ++i) {
        Note n;
        n.rel_path = "many" + std::to_string(i) + ".md";
        n.path = "/ws/" + n.rel_path;
        n.title = i % 10 == 0 ? "Note " + std::to_string(i) + " has a title long enough to wrap onto a second line"
                              : n.rel_path;
        state.notes.push_back(n);
    }
    ++state.notes_generation;
    ui->frame(2);
    const auto first = test_registry_find("note:many0.md");
    ASSERT_TRUE(first);
    // `many0.md` has a wrapping title, so its row is taller than a one-line row.
    EXPECT_GT(first->Max.y - first->Min.y, 30.0f);
    // The heights are measured once, not in every frame: a kept height is what the next frame
    // draws, until the list changes.
    const size_t index = 4 + 1;  // many1.md, after the four notes of the fixture
    ASSERT_EQ(state.notes[index].rel_path, "many1.md");
    // Overwrites the kept height. If the next frame draws 77, it drew the kept value rather than
    // measuring again.
    state.ui.sidebar_rows.heights[index] = 77.0f;
    ui->frame();
    auto kept = test_registry_find("note:many1.md");
    ASSERT_TRUE(kept);
    EXPECT_FLOAT_EQ(kept->Max.y - kept->Min.y, 77.0f);
    // A new generation discards the kept heights, so the row is measured again at 30.
    ++state.notes_generation;
    ui->frame();
    kept = test_registry_find("note:many1.md");
    ASSERT_TRUE(kept);
    EXPECT_FLOAT_EQ(kept->Max.y - kept->Min.y, 30.0f);

    // Far down the list the rows drawn still follow each other, and a click opens the note
    // under the pointer.
    ImGui::GetIO().MousePos = ImVec2(150, 400);
    for (int i = 0; i < 60; ++i) {
        // Sixty frames of wheel input scroll far past the first hundred notes.
        ImGui::GetIO().MouseWheel = -20.0f;
        ui->frame();
    }
    ui->frame();
    std::vector<std::pair<int, ItemRect>> rows;
    for (int i = 0; i < 3000; ++i)
        if (auto r = test_registry_find("note:many" + std::to_string(i) + ".md")) rows.emplace_back(i, *r);
    ASSERT_GT(rows.size(), 5u);
    EXPECT_GT(rows.front().first, 100) << "scrolled down";
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, rows[i - 1].first + 1);
        EXPECT_FLOAT_EQ(rows[i].second.Min.y, rows[i - 1].second.Max.y);
        // Every tenth note wraps onto two lines and is 34 pixels tall; the rest are 30. Rows must
        // also touch with no gap and follow in index order.
        EXPECT_FLOAT_EQ(rows[i].second.Max.y - rows[i].second.Min.y, rows[i].first % 10 == 0 ? 34.0f : 30.0f)
            << rows[i].first;
    }
    const auto& [target, rect] = rows[rows.size() / 2];
    // Only the coming click's action is counted.
    state.pending.clear();
    // Clicks at the middle of a row from the middle of the drawn run.
    ui->click(ImVec2(150, (rect.Min.y + rect.Max.y) * 0.5f));
    const auto opened = queued<act::OpenNotePath>();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, std::filesystem::path("/ws/many" + std::to_string(target) + ".md"));
}

TEST_F(SidebarUi, ManyWorkspaceNotesStayClickable) {
    for (int i = 0; i < 5000; ++i) {
        Note n;
        n.rel_path = "many" + std::to_string(i) + ".md";
        n.path = "/ws/" + n.rel_path;
        n.title = n.rel_path;
        state.notes.push_back(n);
    }
    ui->frame(2);
    // With 5000 root notes, the first is drawn but the last is not, since it lies far below the
    // window.
    EXPECT_TRUE(test_registry_find("note:many0.md"));
    EXPECT_FALSE(test_registry_find("note:many4999.md"));
}

}  // namespace
