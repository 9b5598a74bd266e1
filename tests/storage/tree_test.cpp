/*
 * Tests the workspace scan end to end: which folders and files count as notes, the folder tree
 * with its direct and total counts in case-folded order, the note order, keeping text ids across
 * rescans, the note limit and the fingerprint of count, newest time and folder names. Unreadable
 * entries are produced either through a replaced WalkSystem or through real permissions in a child
 * process that gives up root. Threaded reading, stopping and lowering bodies later are each
 * compared against the plain one-thread scan through a text dump of everything a scan returns.
 * Small helpers build notes and trees directly, so the ordering and counting functions can be
 * checked without a disk.
 */
#include "storage/tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "support/temp_env.hpp"
#include "support/text_cat.hpp"

namespace {

// The default body makes each touched path a small note file; callers pass their own text where
// front matter or body content matters.
void touch_note(const fs::path& p, const std::string& body = "# x\n") { write_file(p, body); }

// Access and modification time are both set to whole seconds; negative values give times before
// 1970, which the fingerprint test relies on.
void set_mtime(const fs::path& p, time_t seconds) {
    struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

// A set, so membership checks ignore the order the scan returns notes in.
std::set<std::string> rel_paths(const WorkspaceScan& scan) {
    std::set<std::string> out;
    for (const Note& n : scan.notes) out.insert(n.rel_path);
    return out;
}

// Looks only at direct children and gives null when none has the name.
const FolderNode* child_named(const FolderNode& node, const std::string& name) {
    for (const FolderNode& c : node.children)
        if (c.name == name) return &c;
    return nullptr;
}

std::vector<std::string> child_names(const FolderNode& node) {
    std::vector<std::string> out;
    for (const FolderNode& c : node.children) out.push_back(c.name);
    return out;
}

// Fills only the sort keys. path_lower is the path exactly as given, not lower-cased, so tests
// choose ties directly. Without `seconds`, modified stays empty, and the expectations below place
// such notes after every dated note of the same pinned state.
Note note_with(std::string rel, bool pinned, std::optional<int64_t> seconds, uint32_t nanos = 0) {
    Note n;
    n.rel_path = std::move(rel);
    n.path_lower = n.rel_path;
    n.meta.pinned = pinned;
    if (seconds) n.modified = LocalDateTime{*seconds, nanos, 0};
    return n;
}

}  // namespace

// is_ignored_dir takes the name, the folder's own path (here one that does not exist, so no
// pyvenv.cfg can be found) and the excluded names. Built-in names and suffixes such as .dist-info,
// .egg-info, .app and .framework match with case. Excluded names are trimmed and compared without
// case, but only as whole names, so drafts2 stays.
TEST(IgnoreRules, FolderNames) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> excluded;
        bool ignored;
    };
    const Case cases[] = {
        {".notes", {}, true},
        {".", {}, true},
        {"node_modules", {}, true},
        {"Node_Modules", {}, false},  // built-in names are case-sensitive
        {"build", {}, true},
        {"Build", {}, false},
        {"Pods", {}, true},
        {"pods", {}, false},
        {"__pypackages__", {}, true},
        {"foo.dist-info", {}, true},
        {"foo.egg-info", {}, true},
        {"x.app", {}, true},
        {"x.APP", {}, false},
        {"Kit.framework", {}, true},
        {"application", {}, false},
        {"drafts", {" Drafts "}, true},
        {"DRAFTS", {"Drafts"}, true},
        {"drafts2", {"Drafts"}, false},
        {"notes", {"   ", ""}, false},  // blank excluded names are ignored
        {"", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_ignored_dir(c.name, dir.path() / "nonexistent", c.excluded), c.ignored) << c.name;
    }
    // Pins the built-in list's length and both ends, so an entry added or dropped shows up here.
    EXPECT_EQ(IGNORED_DIRS.size(), 30u);
    EXPECT_EQ(IGNORED_DIRS.front(), ".git");
    EXPECT_EQ(IGNORED_DIRS.back(), ".terraform");
}

// A folder counts as an environment only when its pyvenv.cfg resolves to a regular file. A link to
// such a file counts; a dangling link or a folder of that name does not.
TEST(IgnoreRules, PythonEnvironments) {
    TempDir dir;
    write_file(dir / "env/pyvenv.cfg", "home = /usr\n");
    fs::create_directories(dir / "notvenv/pyvenv.cfg");  // a folder of that name does not count
    fs::create_directories(dir / "target_dir");
    fs::create_directories(dir / "linked");
    fs::create_symlink(dir / "env/pyvenv.cfg", dir / "linked/pyvenv.cfg");  // followed: a file
    fs::create_directories(dir / "broken");
    fs::create_symlink(dir / "missing", dir / "broken/pyvenv.cfg");  // unreadable: no
    EXPECT_TRUE(is_ignored_dir("env", dir / "env", {}));
    EXPECT_TRUE(is_ignored_dir("linked", dir / "linked", {}));
    EXPECT_FALSE(is_ignored_dir("broken", dir / "broken", {}));
    EXPECT_FALSE(is_ignored_dir("notvenv", dir / "notvenv", {}));
    EXPECT_FALSE(is_ignored_dir("target_dir", dir / "target_dir", {}));
}

// The extensions md, markdown, mkd and mdown match in any case. A name that is only the extension
// does not, while .draft.md passes here even though the scan below leaves it out. Invalid UTF-8
// gives false.
TEST(IgnoreRules, MarkdownPaths) {
    const std::pair<const char*, bool> cases[] = {
        {"a.md", true},         {"NOTE.MD", true},        {"a.markdown", true}, {"a.mkd", true},
        {"a.MDown", true},      {"dir/x.md", true},       {"a.md.bak", false},  {"md", false},
        {".md", false},         {"..", false},            {"a.txt", false},     {"a.", false},
        {"a.mdx", false},       {"a.m", false},           {".draft.md", true},  {"a.markdownx", false},
        {"a.\xff\xfe", false},
    };
    for (const auto& [p, want] : cases) EXPECT_EQ(is_markdown_path(p), want) << p;
}

// Each test gets a fresh temporary folder, and the workspace is its child named build, created by
// the first note written into it.
class ScanFixture : public ::testing::Test {
protected:
    // A workspace whose own folder is named "build": the root itself is never tested.
    fs::path root() const { return dir_.path() / "build"; }
    TempDir dir_;
};

TEST_F(ScanFixture, FiltersFoldersAndFiles) {
    const fs::path r = root();
    touch_note(r / "top.md");
    touch_note(r / "NOTE.MD");
    touch_note(r / "a.markdown");
    touch_note(r / "a.md.bak");
    touch_note(r / "md");
    touch_note(r / ".draft.md");
    touch_note(r / "build/skipped.md");
    touch_note(r / ".notes/skipped.md");
    touch_note(r / "Node_Modules/kept.md");
    touch_note(r / "node_modules/skipped.md");
    touch_note(r / "drafts/skipped.md");
    touch_note(r / "DRAFTS/skipped.md");
    touch_note(r / "env/skipped.md");
    // A pyvenv.cfg file makes env an environment, so its whole subtree, env/deeper included, is
    // skipped.
    write_file(r / "env/pyvenv.cfg", "");
    touch_note(r / "env/deeper/skipped.md");
    touch_note(r / "x.app/skipped.md");
    touch_note(r / "py/kept.md");
    // Here pyvenv.cfg is a folder, so py is kept and shows pyvenv.cfg as a child folder.
    fs::create_directories(r / "py/pyvenv.cfg");
    touch_note(r / "a/b/deep.md");
    fs::create_directories(r / "empty");
    // Links are never followed, to files or to folders, and are not notes themselves.
    touch_note(dir_.path() / "outside/linked.md");
    fs::create_symlink(dir_.path() / "outside/linked.md", r / "link.md");
    fs::create_directory_symlink(dir_.path() / "outside", r / "linkdir");
    fs::create_symlink(r / "missing.md", r / "dangling.md");
    fs::create_symlink(r / "loop.md", r / "loop.md");

    // The excluded name " Drafts " is trimmed and folded, so it hides both drafts and DRAFTS.
    WorkspaceScan scan = build_workspace_tree(r, {" Drafts "});
    EXPECT_EQ(rel_paths(scan), (std::set<std::string>{"top.md", "NOTE.MD", "a.markdown", "Node_Modules/kept.md",
                                                      "py/kept.md", "a/b/deep.md"}));
    // Neither the links, the dangling one, nor the link to itself are counted as unreadable.
    EXPECT_EQ(scan.unreadable, 0u);
    EXPECT_FALSE(scan.truncated);

    EXPECT_EQ(scan.root.name, "build");
    EXPECT_EQ(scan.root.rel_path, "");
    EXPECT_EQ(scan.root.path, r);
    // Tree order: fully lower-cased names, byte by byte.
    EXPECT_EQ(child_names(scan.root), (std::vector<std::string>{"a", "empty", "Node_Modules", "py"}));
    const FolderNode* a = child_named(scan.root, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rel_path, "a");
    ASSERT_EQ(a->children.size(), 1u);
    const FolderNode& b = a->children[0];
    EXPECT_EQ(b.rel_path, "a/b");
    EXPECT_EQ(b.path, r / "a" / "b");
    // direct_notes counts a folder's own notes and total_notes adds every sub-folder's. a has none
    // of its own but one in total, and the root holds top.md, NOTE.MD and a.markdown directly and
    // six in total.
    EXPECT_EQ(b.direct_notes, 1u);
    EXPECT_EQ(b.total_notes, 1u);
    EXPECT_EQ(a->direct_notes, 0u);
    EXPECT_EQ(a->total_notes, 1u);
    EXPECT_EQ(scan.root.direct_notes, 3u);
    EXPECT_EQ(scan.root.total_notes, 6u);
    const FolderNode* py = child_named(scan.root, "py");
    ASSERT_NE(py, nullptr);
    // Folders without notes still appear in the tree: py's pyvenv.cfg folder here, and empty with
    // a total of 0.
    EXPECT_EQ(child_names(*py), (std::vector<std::string>{"pyvenv.cfg"}));
    EXPECT_EQ(child_named(scan.root, "empty")->total_notes, 0u);
}

TEST_F(ScanFixture, FolderOrderFoldsCase) {
    const fs::path r = root();
    for (const char* n : {"beta", "Alpha", "alphabet", "ÉCOLE", "zeta", "Ärger", "alp"}) fs::create_directories(r / n);
    WorkspaceScan scan = build_workspace_tree(r, {});
    // "alp" is a prefix of "alpha" and sorts first; "ä" (C3 A4) and "é" (C3 A9) sort after ASCII.
    EXPECT_EQ(child_names(scan.root),
              (std::vector<std::string>{"alp", "Alpha", "alphabet", "beta", "zeta", "Ärger", "ÉCOLE"}));
    // cmp_folded_name orders "a" before "B", which a plain byte comparison would reverse.
    FolderEntry x{"B", "B"}, y{"a", "a"};
    EXPECT_TRUE(cmp_folded_name(y, x));
    EXPECT_FALSE(cmp_folded_name(x, y));
}

// A fresh note gets its old text id back only under the same path with the same lower-cased body.
// same.md keeps its id through a new title and a change of case. edited.md, at the same size,
// still loses it, so size alone does not decide. retitled.md does not take same.md's id even
// though its body is the same.
TEST_F(ScanFixture, ARescanKeepsTheTextIdsOfUnchangedTexts) {
    const fs::path r = root();
    write_file(r / "same.md", "Same Text\n");
    write_file(r / "edited.md", "one\n");
    write_file(r / "grown.md", "abc\n");
    write_file(r / "gone.md", "x\n");
    const WorkspaceScan before = build_workspace_tree(r, {});
    write_file(r / "edited.md", "two\n");    // same size, other bytes
    write_file(r / "grown.md", "abcd\n");    // other size
    write_file(r / "retitled.md", "---\ntitle: T\n---\nSame Text\n");  // new path, same body
    write_file(r / "same.md", "---\ntitle: New\n---\nSAME text\n");  // the lower-cased body is the same
    fs::remove(r / "gone.md");
    WorkspaceScan after = build_workspace_tree(r, {});
    keep_text_ids(after.notes, before.notes);
    // Finds a note's id by path; a missing path fails the test and gives 0.
    const auto id = [](const WorkspaceScan& scan, const std::string& rel) {
        for (const Note& n : scan.notes)
            if (n.rel_path == rel) return n.text_id;
        ADD_FAILURE() << rel;
        return uint64_t{0};
    };
    EXPECT_EQ(id(after, "same.md"), id(before, "same.md"));
    EXPECT_NE(id(after, "edited.md"), id(before, "edited.md"));
    EXPECT_NE(id(after, "grown.md"), id(before, "grown.md"));
    EXPECT_NE(id(after, "retitled.md"), id(before, "same.md"));
}

// Pinned notes come first, each group newest first. Notes with equal times fall back to path
// order, so A-same.md comes before b-same.md.
TEST_F(ScanFixture, NotesInNoteOrder) {
    const fs::path r = root();
    touch_note(r / "old.md");
    touch_note(r / "new.md");
    touch_note(r / "b-same.md");
    touch_note(r / "A-same.md");
    touch_note(r / "pinned-old.md", "---\npinned: true\n---\nx\n");
    touch_note(r / "pinned-new.md", "---\npinned: true\n---\nx\n");
    set_mtime(r / "old.md", 1000);
    set_mtime(r / "new.md", 5000);
    set_mtime(r / "b-same.md", 3000);
    set_mtime(r / "A-same.md", 3000);
    set_mtime(r / "pinned-old.md", 10);
    set_mtime(r / "pinned-new.md", 20);
    WorkspaceScan scan = build_workspace_tree(r, {});
    std::vector<std::string> order;
    for (const Note& n : scan.notes) order.push_back(n.rel_path);
    EXPECT_EQ(order, (std::vector<std::string>{"pinned-new.md", "pinned-old.md", "new.md", "A-same.md", "b-same.md",
                                               "old.md"}));
}

// The same list goes through the general sort and the small-list sort. Both must give pinned
// first, with the dated pinned note before the undated one. Then come the newest by seconds and
// then nanoseconds (d's 7 before a's 5), then the path, with undated notes last.
TEST(NoteOrder, PinnedNewestAndPathKeys) {
    std::vector<Note> notes;
    notes.push_back(note_with("c", false, std::nullopt));
    notes.push_back(note_with("b", false, 100, 5));
    notes.push_back(note_with("a", false, 100, 5));
    notes.push_back(note_with("p-none", true, std::nullopt));
    notes.push_back(note_with("d", false, 100, 7));
    notes.push_back(note_with("p-old", true, 50));
    notes.push_back(note_with("a", false, 100, 5));  // equal in every key: keeps its later place
    notes.back().title = "second a";
    std::vector<Note> big = notes;
    sort_note_entries(big);
    std::vector<Note> small = notes;
    sort_note_entries_small(small);
    std::vector<std::string> want = {"p-old", "p-none", "d", "a", "a", "b", "c"};
    for (const auto* list : {&big, &small}) {
        std::vector<std::string> got;
        for (const Note& n : *list) got.push_back(n.rel_path);
        EXPECT_EQ(got, want);
        // Index 4 is the later of the two equal "a" notes, so both sorts must keep equal notes in
        // their input order.
        EXPECT_EQ((*list)[4].title, "second a");
    }
}

// For every position and every kind of new key, move_note_to_its_place must leave the list exactly
// as a full sort would, and it must return the moved note's new index. Titles number the starting
// places, so notes with equal keys show whether ties keep their order.
TEST(NoteOrder, MovingOneChangedNoteToItsPlaceEqualsSortingTheList) {
    // Lists in note order with ties; each note in turn gets every kind of new key.
    std::vector<Note> sorted = {note_with("p", true, 50),       note_with("q", true, std::nullopt),
                                note_with("a", false, 100, 5),  note_with("a", false, 100, 5),
                                note_with("b", false, 100, 5),  note_with("c", false, 90),
                                note_with("d", false, 90),      note_with("e", false, std::nullopt),
                                note_with("f", false, std::nullopt)};
    for (size_t k = 0; k < sorted.size(); ++k) sorted[k].title = std::to_string(k);
    sort_note_entries(sorted);
    // The new keys move a note to the front, make it equal to existing notes, drop it between
    // groups, pin it, or take its time away.
    const std::vector<Note> changes = {note_with("z", false, 200), note_with("a", false, 100, 5),
                                       note_with("0", false, 95),  note_with("c", false, 90),
                                       note_with("m", true, 10),   note_with("m", false, std::nullopt),
                                       note_with("a", true, 50),   note_with("b", false, 100, 5)};
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (const Note& change : changes) {
            std::vector<Note> list = sorted;
            list[i].rel_path = change.rel_path;
            list[i].path_lower = change.path_lower;
            list[i].meta.pinned = change.meta.pinned;
            list[i].modified = change.modified;
            std::vector<Note> want = list;
            sort_note_entries(want);
            // The title is taken before the move, since the note's index changes with it.
            const std::string moved = list[i].title;
            const size_t now_at = move_note_to_its_place(list, i);
            ASSERT_LT(now_at, list.size());
            EXPECT_EQ(list[now_at].title, moved) << "the index returned is not the note's";
            std::vector<std::string> got_titles, want_titles;
            for (const Note& n : list) got_titles.push_back(n.title);
            for (const Note& n : want) want_titles.push_back(n.title);
            EXPECT_EQ(got_titles, want_titles) << "note " << i << " became " << change.rel_path;
        }
    }
}

namespace {
// The tree /ws with the folders a, a/b and ab.
FolderNode folders_a_ab() {
    FolderNode root = folder_node_from_path("/ws");
    FolderNode a;
    a.rel_path = "a";
    FolderNode b;
    b.rel_path = "a/b";
    FolderNode ab;
    ab.rel_path = "ab";
    // b goes into a before a is copied into root, so the copy in root already holds b.
    a.children.push_back(b);
    root.children.push_back(a);
    root.children.push_back(ab);
    return root;
}
}  // namespace

TEST(FolderCounts, SubtreeForFolder) {
    FolderNode root = folders_a_ab();
    std::vector<Note> notes = {note_with("x.md", false, 1), note_with("a/b/y.md", false, 1),
                               note_with("a/b/c/z.md", false, 1), note_with("ab/w.md", false, 1),
                               note_with("a/v.md", false, 1)};
    EXPECT_EQ(subtree_for_folder(root, notes), 4u);  // a/b/c is not in the tree
    EXPECT_EQ(root.direct_notes, 1u);
    EXPECT_EQ(root.children[0].direct_notes, 1u);
    EXPECT_EQ(root.children[0].total_notes, 2u);
    EXPECT_EQ(root.children[0].children[0].direct_notes, 1u);
    EXPECT_EQ(root.children[1].direct_notes, 1u);
    // The clone must carry the nested children along with their paths.
    FolderNode copy = clone_folder_node(root);
    EXPECT_EQ(copy.children[0].children[0].rel_path, "a/b");
}

namespace {
// Every folder's counts, depth first, for comparing two trees.
void collect_counts(const FolderNode& node, std::vector<std::tuple<std::string, uint64_t, uint64_t>>& out) {
    // Pre-order, so two trees of the same shape compare entry by entry.
    out.emplace_back(node.rel_path, node.direct_notes, node.total_notes);
    for (const FolderNode& child : node.children) collect_counts(child, out);
}
}  // namespace

// count_note_in_folders changes the counts for one path by delta. After each step, the tree kept
// up this way must equal a fresh count of the same notes on a clone of its shape. zz/n.md lies in
// no folder of the tree and must change nothing.
TEST(FolderCounts, OneNoteCountedInOrOutEqualsARecount) {
    FolderNode root = folders_a_ab();
    std::vector<Note> notes = {note_with("x.md", false, 1), note_with("a/b/y.md", false, 1),
                               note_with("ab/w.md", false, 1), note_with("a/v.md", false, 1)};
    subtree_for_folder(root, notes);
    struct Case {
        const char* rel_path;
        int delta;
    };
    // Added and removed in the root, in a folder and its sub-folder, in a folder whose name
    // begins like another's, in a folder the tree does not show, and a removal down to zero.
    const Case cases[] = {{"n.md", 1},      {"a/b/n.md", 1},  {"ab/n.md", 1}, {"a/b/c/n.md", 1}, {"zz/n.md", 1},
                          {"a/v.md", -1},   {"a/b/y.md", -1}, {"x.md", -1},   {"ab/w.md", -1},   {"a/b/n.md", -1},
                          {"a/b/c/n.md", -1}};
    for (const Case& c : cases) {
        if (c.delta > 0) {
            notes.push_back(note_with(c.rel_path, false, 1));
        } else {
            auto it = std::find_if(notes.begin(), notes.end(), [&](const Note& n) { return n.rel_path == c.rel_path; });
            ASSERT_NE(it, notes.end()) << c.rel_path;
            notes.erase(it);
        }
        count_note_in_folders(root, c.rel_path, c.delta);
        // The recount runs on a clone, so the tree being checked is left as the delta steps made
        // it.
        FolderNode recounted = clone_folder_node(root);
        subtree_for_folder(recounted, notes);
        std::vector<std::tuple<std::string, uint64_t, uint64_t>> got, want;
        collect_counts(root, got);
        collect_counts(recounted, want);
        EXPECT_EQ(got, want) << c.rel_path << " " << c.delta;
    }
}

// A missing root or a file as root gives an empty scan and counts nothing as unreadable. The root
// node still takes the last path component as its name, and the fingerprint of a missing root has
// count and newest zero.
TEST(ScanRoot, MissingOrFileRootGivesEmptyScan) {
    TempDir dir;
    WorkspaceScan missing = build_workspace_tree(dir / "nope", {});
    EXPECT_TRUE(missing.notes.empty());
    EXPECT_TRUE(missing.root.children.empty());
    EXPECT_EQ(missing.root.name, "nope");
    EXPECT_EQ(missing.unreadable, 0u);
    write_file(dir / "file.md", "x");
    WorkspaceScan file = build_workspace_tree(dir / "file.md", {});
    EXPECT_TRUE(file.notes.empty());
    EXPECT_EQ(file.unreadable, 0u);
    EXPECT_EQ(workspace_fingerprint(dir / "nope", {}), (WorkspaceFingerprint{0, 0}));
}

// A link given as the root is followed, unlike links found inside the workspace.
TEST(ScanRoot, RootMayBeALinkToAFolder) {
    TempDir dir;
    touch_note(dir / "real/n.md");
    fs::create_directory_symlink(dir / "real", dir / "ws");
    WorkspaceScan scan = build_workspace_tree(dir / "ws", {});
    EXPECT_EQ(rel_paths(scan), (std::set<std::string>{"n.md"}));
}

// A limit equal to the note count cuts nothing, while one below keeps four notes and sets
// truncated. The fingerprint counts at most limit + 1, enough to show the limit was passed, so
// with a limit of 4 it still reaches 5.
TEST(NoteLimit, StopsAfterTheLimitAndSetsTheFlag) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) touch_note(dir / ("n" + std::to_string(i) + ".md"));
    ScanOptions exact;
    exact.max_notes = 5;
    WorkspaceScan all = build_workspace_tree(dir.path(), {}, exact);
    EXPECT_EQ(all.notes.size(), 5u);
    EXPECT_FALSE(all.truncated);
    ScanOptions low;
    low.max_notes = 4;
    WorkspaceScan cut = build_workspace_tree(dir.path(), {}, low);
    EXPECT_EQ(cut.notes.size(), 4u);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}, low).count, 5u);  // limit + 1
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}, exact).count, 5u);
}

// Creates MAX_WORKSPACE_NOTES empty note files, a thousand per folder, with raw open calls. A
// failed open is taken to mean the folder is missing, so the folder is created and the open tried
// again.
TEST(NoteLimit, RealLimitOfTwentyThousand) {
    TempDir dir;
    for (size_t i = 0; i < MAX_WORKSPACE_NOTES; ++i) {
        int fd = ::open((dir.path() / cat({"f", std::to_string(i / 1000)}) / cat({"n", std::to_string(i), ".md"})).c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            fs::create_directories(dir.path() / ("f" + std::to_string(i / 1000)));
            fd = ::open((dir.path() / cat({"f", std::to_string(i / 1000)}) / cat({"n", std::to_string(i), ".md"})).c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        }
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    WorkspaceScan all = build_workspace_tree(dir.path(), {});
    EXPECT_EQ(all.notes.size(), MAX_WORKSPACE_NOTES);
    EXPECT_FALSE(all.truncated);
    EXPECT_EQ(all.root.total_notes, MAX_WORKSPACE_NOTES);
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}).count, MAX_WORKSPACE_NOTES);
    // One note more than the limit truncates the scan and makes the fingerprint count limit + 1.
    touch_note(dir / "extra/one-more.md");
    WorkspaceScan cut = build_workspace_tree(dir.path(), {});
    EXPECT_EQ(cut.notes.size(), MAX_WORKSPACE_NOTES);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}).count, MAX_WORKSPACE_NOTES + 1);
}

// count is the number of note files and newest is their latest modification time in seconds.
// notes.txt is not a note, so its later time is ignored.
TEST(Fingerprint, FollowsTheNewestWriteTime) {
    TempDir dir;
    touch_note(dir / "a.md");
    touch_note(dir / "sub/b.md");
    touch_note(dir / "c.md");
    touch_note(dir / "notes.txt");
    set_mtime(dir / "a.md", 1000);
    set_mtime(dir / "sub/b.md", 2000);
    set_mtime(dir / "c.md", 3000);
    set_mtime(dir / "notes.txt", 9000);
    const WorkspaceFingerprint start = workspace_fingerprint(dir.path(), {});
    // folders is compared with itself, because only its changes are checked, not its value.
    EXPECT_EQ(start, (WorkspaceFingerprint{3, 3000, start.folders}));

    // An older time that stays older changes nothing.
    set_mtime(dir / "a.md", 1500);
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}), start);
    // Deleting one note while adding an older one leaves the fingerprint as it was.
    fs::remove(dir / "sub/b.md");
    touch_note(dir / "d.md");
    set_mtime(dir / "d.md", 500);
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}), start);
    // An outside edit gives the newest time.
    set_mtime(dir / "a.md", 4000);
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}), (WorkspaceFingerprint{3, 4000, start.folders}));
    // Times before 1970 are left out; skipped folders do not count.
    set_mtime(dir / "a.md", -100);
    touch_note(dir / ".git/x.md");
    // a.md still counts: a, c and d make 3, and the .git note is skipped. With a.md's time
    // dropped, newest falls back to c.md's 3000.
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}), (WorkspaceFingerprint{3, 3000, start.folders}));
}

// folders follows folder names. Renaming any folder, even an empty nested one, changes it while
// count and newest stay the same, and renaming everything back gives the starting value again.
TEST(Fingerprint, FollowsFolderNames) {
    TempDir dir;
    touch_note(dir / "sub/b.md");
    fs::create_directories(dir / "empty/inner");
    const WorkspaceFingerprint start = workspace_fingerprint(dir.path(), {});
    EXPECT_NE(start.folders, 0u);
    const std::pair<const char*, const char*> renames[] = {{"sub", "zed"}, {"empty/inner", "empty/outer"}, {"empty", "void"}};
    WorkspaceFingerprint before = start;
    for (const auto& [from, to] : renames) {
        SCOPED_TRACE(from);
        fs::rename(dir / from, dir / to);  // the note's time and the count stay
        const WorkspaceFingerprint after = workspace_fingerprint(dir.path(), {});
        EXPECT_EQ(after.count, before.count);
        EXPECT_EQ(after.newest, before.newest);
        EXPECT_NE(after.folders, before.folders);
        before = after;
    }
    fs::rename(dir / "zed", dir / "sub");
    fs::rename(dir / "void/outer", dir / "void/inner");
    fs::rename(dir / "void", dir / "empty");
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}), start);
    // Skipped folders do not count.
    fs::create_directories(dir / ".git/objects");
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}), start);
}

// The walk counts what it cannot read: the system calls are replaced to fail for chosen names.
TEST(Unreadable, WalkCountsFailedListingsAndFailedEntryInformation) {
    TempDir dir;
    touch_note(dir / "ok.md");
    touch_note(dir / "locked/hidden.md");
    touch_note(dir / "locked/deeper/hidden2.md");
    touch_note(dir / "vanished.md");
    set_mtime(dir / "ok.md", 100);
    set_mtime(dir / "vanished.md", 900);

    WalkSystem fake = real_walk_system();
    // Fails with EACCES only for the folder named locked and passes every other name to the real
    // call, so the rest of the walk is unchanged.
    fake.open_dir_at = [](int fd, const char* name, int flags) {
        if (std::string_view(name) == "locked") {
            errno = EACCES;
            return -1;
        }
        return real_walk_system().open_dir_at(fd, name, flags);
    };
    // vanished.md fails its entry information yet stays among the scan's notes. The one unreadable
    // entry is the locked folder, whose two notes and sub-folder the walk never reaches.
    fake.lstat_at = [](int fd, const char* name, struct stat* st) {
        if (std::string_view(name) == "vanished.md") {
            errno = ENOENT;
            return -1;
        }
        return real_walk_system().lstat_at(fd, name, st);
    };
    ScanOptions options;
    options.system = &fake;
    WorkspaceScan scan = build_workspace_tree(dir.path(), {}, options);
    EXPECT_EQ(rel_paths(scan), (std::set<std::string>{"ok.md", "vanished.md"}));
    EXPECT_EQ(scan.unreadable, 1u);
    // The tree still shows the folder; its listing is the tree's own.
    EXPECT_NE(child_named(scan.root, "locked"), nullptr);

    // The fingerprint reads each note's information: the failed one is passed over, not counted.
    const WorkspaceFingerprint passed_over = workspace_fingerprint(dir.path(), {}, options);
    // Only ok.md is counted: vanished.md is passed over and locked is never entered. So newest is
    // ok.md's 100, not vanished.md's 900.
    EXPECT_EQ(passed_over.count, 1u);
    EXPECT_EQ(passed_over.newest, 100u);

    // A root that cannot be listed counts once.
    fake.open_dir_at = [](int, const char*, int) {
        errno = EACCES;
        return -1;
    };
    WorkspaceScan none = build_workspace_tree(dir.path(), {}, options);
    EXPECT_TRUE(none.notes.empty());
    EXPECT_EQ(none.unreadable, 1u);
}

// With real permissions: run as an unprivileged user (dropping root in a child process when
// the tests run as root), a folder without access and a note without read permission are both
// counted, and the other notes are read.
TEST(Unreadable, RealPermissionsInAChildProcess) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    touch_note(dir / "ok.md");
    touch_note(dir / "closed/inside.md");
    fs::create_directories(dir / "closed/sub");
    touch_note(dir / "secret.md");
    ::chmod((dir / "closed").c_str(), 0);
    ::chmod((dir / "secret.md").c_str(), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        // Group before user, because after setuid a process without root can no longer change its
        // group. Exit code 2 tells the parent the rights could not be given up, which it turns
        // into a skip.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        WorkspaceScan scan = build_workspace_tree(dir.path(), {});
        WorkspaceFingerprint fp = workspace_fingerprint(dir.path(), {});
        const FolderNode* closed = child_named(scan.root, "closed");
        // Five values go back through the pipe: the note count, the unreadable count, the
        // fingerprint count, whether the first note is ok.md, and 1 plus closed's child count, or
        // 0 when closed is absent.
        uint64_t out[5] = {scan.notes.size(), scan.unreadable, fp.count,
                           scan.notes.empty() ? 0u : static_cast<uint64_t>(scan.notes[0].rel_path == "ok.md"),
                           closed ? 1u + closed->children.size() : 0u};
        // _exit ends the child without destructors, so its copy of dir is not removed and the test
        // framework does not report from the child.
        ssize_t w = ::write(fds[1], out, sizeof out);
        ::_exit(w == sizeof out ? 0 : 3);
    }
    ::close(fds[1]);
    uint64_t got[5] = {};
    // A single read; a short answer fails the size check below.
    ssize_t r = ::read(fds[0], got, sizeof got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root privileges here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(r, static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(got[0], 1u);  // ok.md
    EXPECT_EQ(got[1], 2u);  // the closed folder and the unreadable note
    EXPECT_EQ(got[2], 2u);  // the fingerprint counts the unreadable note, cannot see inside "closed"
    EXPECT_EQ(got[3], 1u);
    EXPECT_EQ(got[4], 1u);  // the tree shows the closed folder, without sub-folders
}

// ---- Reading notes on several threads ----

namespace {

// Everything a scan result says, in order, as one comparable text.
std::string describe_scan(const WorkspaceScan& scan) {
    std::string out = "unreadable=" + std::to_string(scan.unreadable) + " truncated=" +
                      std::to_string(scan.truncated) + " root_total=" + std::to_string(scan.root.total_notes) + "\n";
    for (const Note& n : scan.notes) {
        // Every field that reading on several threads could change goes into the text, body_lower
        // and read_lossy included.
        out += n.rel_path + "|" + n.path.string() + "|" + n.title + "|" + std::to_string(n.meta.pinned) + "|" +
               std::to_string(n.size) + "|" + std::to_string(n.read_lossy) + "|" +
               (n.modified ? std::to_string(n.modified->unix_seconds) : "-") + "|" + n.body + "|" + n.body_lower +
               "|" + n.path_lower + "\n";
    }
    return out;
}

// max_threads and sequential_notes, the number of notes read on the calling thread before helpers
// start, plus the note limit. A thread count of 0 is used below as the default.
ScanOptions threaded(size_t threads, size_t sequential_notes, size_t max_notes = MAX_WORKSPACE_NOTES) {
    ScanOptions o;
    o.max_threads = threads;
    o.sequential_notes = sequential_notes;
    o.max_notes = max_notes;
    return o;
}

// A workspace of `count` notes in a few folders; many share a modification time so that the
// paths decide, some are pinned, one holds an invalid byte.
void make_workspace(const fs::path& root, size_t count) {
    const char* folders[] = {"", "a", "a/b", "Zürich", "c"};
    for (size_t i = 0; i < count; ++i) {
        const fs::path folder = root / folders[i % 5];
        // Every seventh note uses the .markdown extension.
        const std::string name = "n" + std::to_string(i) + (i % 7 == 0 ? ".markdown" : ".md");
        // Every third note has front matter with a title, and those whose index is also a multiple
        // of 11 are pinned.
        std::string text = i % 3 == 0 ? "---\ntitle: Note " + std::to_string(i) + (i % 11 == 0 ? "\npinned: true" : "") +
                                            "\n---\n"
                                      : "";
        // Non-ASCII letters test lowering, and the run of x's makes the body lengths differ from
        // note to note.
        text += "# Heading " + std::to_string(i) + "\n\nStraße İstanbul ΣΟΦΙΑ 東京 " + std::string(i * 37 % 500, 'x');
        // Note 17 gets a lone 0xFF byte, making its reading lossy.
        if (i == 17) text += "\xff";
        touch_note(folder / name, text);
        // Only four distinct times, so the paths decide the order among many notes.
        set_mtime(folder / name, 1700000000 + static_cast<time_t>(i % 4));
    }
}

}  // namespace

TEST(ThreadedScan, SameResultAsReadingOneByOne) {
    TempDir dir;
    make_workspace(dir.path(), 150);
    // One thread reading 64 notes first is the reference. The other options cover helpers from the
    // start, an early switch, a switch just before the last note, and the default thread count.
    const std::string one_by_one = describe_scan(build_workspace_tree(dir.path(), {}, threaded(1, 64)));
    for (const ScanOptions& o : {threaded(2, 0), threaded(4, 0), threaded(3, 10), threaded(8, 149), threaded(0, 64)}) {
        SCOPED_TRACE(std::to_string(o.max_threads) + " threads after " + std::to_string(o.sequential_notes));
        EXPECT_EQ(describe_scan(build_workspace_tree(dir.path(), {}, o)), one_by_one);
    }
}

TEST(ThreadedScan, NoteLimitKeepsTheSameNotes) {
    TempDir dir;
    make_workspace(dir.path(), 60);
    // The limits cover one note, the middle, one below, exactly at and one above the 60 notes;
    // truncated is expected only below 60.
    for (size_t limit : {1u, 20u, 59u, 60u, 61u}) {
        SCOPED_TRACE(limit);
        const WorkspaceScan one = build_workspace_tree(dir.path(), {}, threaded(1, 0, limit));
        const WorkspaceScan many = build_workspace_tree(dir.path(), {}, threaded(4, 0, limit));
        EXPECT_EQ(one.notes.size(), std::min<size_t>(limit, 60));
        EXPECT_EQ(one.truncated, limit < 60);
        EXPECT_EQ(describe_scan(many), describe_scan(one));
    }
}

// Notes that cannot be read do not count toward the limit, also when they are read on helper
// threads: the scan must wait for the queued reads before it decides the list is full.
TEST(ThreadedScan, UnreadableNotesAndTheLimitInAChildProcess) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    make_workspace(dir.path(), 40);
    // The sub-folders are opened to everyone as well, so that only the chosen notes are unreadable
    // to the child.
    for (const char* folder : {"a", "a/b", "Zürich", "c"}) ::chmod((dir / folder).c_str(), 0755);
    // Builds the paths the same way make_workspace does. Seven notes become unreadable, leaving 33
    // readable ones.
    for (size_t i : {2u, 3u, 9u, 10u, 11u, 12u, 30u}) {
        const char* folders[] = {"", "a", "a/b", "Zürich", "c"};
        const fs::path p = dir / folders[i % 5] / ("n" + std::to_string(i) + (i % 7 == 0 ? ".markdown" : ".md"));
        ASSERT_EQ(::chmod(p.c_str(), 0), 0) << p;
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        // 0: all equal; otherwise the first limit that differed.
        uint64_t out[3] = {0, 0, 0};
        // 32, 33 and 34 sit around the 33 readable notes, and 40 is the number of note files. At
        // each limit, four helpers from the start and two helpers after three notes must match the
        // one-thread scan.
        for (size_t limit : {5u, 30u, 32u, 33u, 34u, 40u}) {
            const WorkspaceScan one = build_workspace_tree(dir.path(), {}, threaded(1, 0, limit));
            for (const ScanOptions& o : {threaded(4, 0, limit), threaded(2, 3, limit)}) {
                const WorkspaceScan many = build_workspace_tree(dir.path(), {}, o);
                if (describe_scan(many) != describe_scan(one) && out[0] == 0) out[0] = limit;
            }
            // At limit 40 nothing is cut, so the seven unreadable notes and the 33 read ones are
            // recorded.
            if (limit == 40) {
                out[1] = one.unreadable;
                out[2] = one.notes.size();
            }
        }
        ssize_t w = ::write(fds[1], out, sizeof out);
        ::_exit(w == sizeof out ? 0 : 3);
    }
    ::close(fds[1]);
    uint64_t got[3] = {};
    ssize_t r = ::read(fds[0], got, sizeof got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root privileges here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(r, static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(got[0], 0u) << "threaded scan differed at limit " << got[0];
    EXPECT_EQ(got[1], 7u);
    EXPECT_EQ(got[2], 33u);
}

TEST(ScanStop, AStopEndsTheWalkAtTheNextFile) {
    TempDir dir;
    for (int i = 0; i < 10; ++i) touch_note(dir / ("sub/n" + std::to_string(i) + ".md"));
    std::stop_source stop;
    ScanOptions options;
    options.stop = stop.get_token();
    WalkSystem system = real_walk_system();
    int files = 0;
    // The real lstat_at is captured by value before it is replaced, so the new function calls the
    // original rather than itself. The stop is asked for on the third file.
    system.lstat_at = [&, real = system.lstat_at](int fd, const char* name, struct stat* st) {
        if (++files == 3) stop.request_stop();
        return real(fd, name, st);
    };
    options.system = &system;
    // Only the two files before the stop are counted, so the stop is checked before each file is
    // taken in.
    EXPECT_EQ(workspace_fingerprint(dir.path(), {}, options).count, 2u);
    // Asked before it starts, a scan reads nothing, not even the folders.
    WorkspaceScan scan = build_workspace_tree(dir.path(), {}, options);
    EXPECT_TRUE(scan.notes.empty());
    EXPECT_TRUE(scan.root.children.empty());
    // Without the stop token, the same folder still gives all ten notes.
    EXPECT_EQ(build_workspace_tree(dir.path(), {}).notes.size(), 10u);
}

// ---- The fingerprint taken from the scan's own walk ----

namespace {

// A missing fingerprint prints as "none", so a difference report names it plainly.
std::string fingerprint_text(const std::optional<WorkspaceFingerprint>& fp) {
    if (!fp) return "none";
    return "count=" + std::to_string(fp->count) + " newest=" + std::to_string(fp->newest) +
           " folders=" + std::to_string(fp->folders);
}

// The fingerprint a scan takes from its walk against workspace_fingerprint of the same folder,
// with one thread, four (no note read on the calling thread first) and the default; the scan's
// notes and counts must be those of a scan without the fingerprint. The scan gives none only
// where the fingerprint's own walk ends part way: at the note limit. Empty when all agree, else
// what differed.
std::string scan_fingerprint_differences(const fs::path& root, const std::vector<std::string>& excluded,
                                         size_t max_notes, const WalkSystem* system) {
    std::string out;
    for (const auto& [threads, sequential] : {std::pair<size_t, size_t>{1, 64}, {4, 0}, {0, 64}}) {
        ScanOptions options = threaded(threads, sequential, max_notes);
        options.system = system;
        const std::string plain = describe_scan(build_workspace_tree(root, excluded, options));
        options.fingerprint = true;
        const WorkspaceScan scan = build_workspace_tree(root, excluded, options);
        const WorkspaceFingerprint walked = workspace_fingerprint(root, excluded, options);
        const std::string where = std::to_string(threads) + " threads, limit " + std::to_string(max_notes) + ": ";
        // Only when the scan was truncated or the walk counted past the limit may the scan leave
        // its fingerprint out.
        const bool cut = scan.truncated || walked.count > max_notes;
        // A fingerprint that is present must equal the walk's. A missing one is a difference
        // unless the walk was cut.
        if (scan.fingerprint ? *scan.fingerprint != walked : !cut)
            out += where + "scan " + fingerprint_text(scan.fingerprint) + ", walk " + fingerprint_text(walked) + "\n";
        // Asking for the fingerprint must not change the notes or counts the scan returns.
        if (describe_scan(scan) != plain) out += where + "the notes differ from a scan without the fingerprint\n";
    }
    return out;
}

// Notes "n<i>.md" spread over `folders` folders below `root`, each with its own time.
void make_timed_notes(const fs::path& root, int count, int folders) {
    for (int i = 0; i < count; ++i) {
        const fs::path p = root / cat({"f", std::to_string(i % folders)}) / cat({"n", std::to_string(i), ".md"});
        touch_note(p);
        // (i * 7) % 23 gives times from 1000 to 1022 that repeat only after 23 notes.
        set_mtime(p, 1000 + i * 7 % 23);
    }
}

// Runs `fn` in a child process as an unprivileged user (root gives up its rights there first)
// and gives back the text it returned, or what went wrong; nullopt when root's rights cannot be
// given up here.
std::optional<std::string> output_as_unprivileged_user(const std::function<std::string()>& fn) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no child process";
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string out = fn();
        // Loops because a single write to a pipe may take only part of the text.
        for (size_t done = 0; done < out.size();) {
            const ssize_t w = ::write(fds[1], out.data() + done, out.size() - done);
            if (w <= 0) ::_exit(3);
            done += static_cast<size_t>(w);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[4096];
    // Reads to the end before waitpid, so a child with more output than the pipe holds is not left
    // blocked on its write.
    for (ssize_t r; (r = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(r));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child process was killed";
    if (WEXITSTATUS(status) == 2) return std::nullopt;
    if (WEXITSTATUS(status) != 0) return "the child process could not write its answer";
    return got;
}

// One workspace layout for the fingerprint test, with the count workspace_fingerprint must give
// there.
struct FingerprintShape {
    const char* name;
    // Builds the shape in the given folder and returns the root to scan.
    std::function<fs::path(const fs::path&)> make;
    uint64_t count;  // what workspace_fingerprint counts there
    // The excluded names, note limit and replaced system calls the layout is checked with. A null
    // system is used by the layouts on the real file system.
    std::vector<std::string> excluded = {};
    size_t max_notes = MAX_WORKSPACE_NOTES;
    const WalkSystem* system = nullptr;
};

}  // namespace

TEST(ScanFingerprint, TheScanGivesTheFingerprintOfTheSameFolder) {
    // Fake system calls: a folder that cannot be opened, and one that cannot be listed.
    WalkSystem locked = real_walk_system();
    locked.open_dir_at = [](int fd, const char* name, int flags) {
        if (std::string_view(name) == "locked") {
            errno = EACCES;
            return -1;
        }
        return real_walk_system().open_dir_at(fd, name, flags);
    };
    WalkSystem unlistable = real_walk_system();
    unlistable.open_dir_at = [](int, const char*, int) {
        errno = EACCES;
        return -1;
    };
    // Expected counts: in nested folders, old.md counts although its time before 1970 is left out.
    // Skipped folders leave ok.md and drafts-2/n.md. Names beginning with a dot are skipped,
    // whether file or folder. Only real/n.md is counted among the links. folder.md is a folder, so
    // its inner.md counts instead. A limit of 0 still counts 1, that is limit + 1.
    const FingerprintShape shapes[] = {
        {"empty", [](const fs::path& d) { return d; }, 0},
        {"nested folders",
         [](const fs::path& d) {
             touch_note(d / "a.md");
             touch_note(d / "sub/b.md");
             touch_note(d / "sub/deeper/c.markdown");
             touch_note(d / "sub/deeper/deepest/D.MD");
             touch_note(d / "old.md");
             fs::create_directories(d / "empty/inner");
             set_mtime(d / "a.md", 1000);
             set_mtime(d / "sub/deeper/c.markdown", 3000);
             set_mtime(d / "old.md", -100);
             return d;
         },
         5},
        {"skipped folders",
         [](const fs::path& d) {
             touch_note(d / "ok.md");
             for (const char* skipped : {"node_modules/x.md", "build/y.md", "env/n.md", "pkg.egg-info/n.md",
                                         "Tool.app/n.md", "drafts/n.md", "DRAFTS/deeper/n.md"})
                 touch_note(d / skipped);
             write_file(d / "env/pyvenv.cfg", "home = /usr\n");
             touch_note(d / "drafts-2/n.md");
             return d;
         },
         2, {" Drafts "}},
        {"hidden folders and .trash",
         [](const fs::path& d) {
             touch_note(d / "visible.md");
             touch_note(d / ".hidden/x.md");
             touch_note(d / ".x.md");
             touch_note(d / ".trash/old.md");
             touch_note(d / "sub/.obsidian/y.md");
             touch_note(d / "sub/z.md");
             return d;
         },
         2},
        {"links to files and folders",
         [](const fs::path& d) {
             touch_note(d / "real/n.md");
             set_mtime(d / "real/n.md", 2000);
             fs::create_directory_symlink(d / "real", d / "linkdir");
             fs::create_symlink(d / "real/n.md", d / "link.md");
             fs::create_symlink(d / "nowhere.md", d / "dangling.md");
             return d;
         },
         1},
        {"files that are not notes",
         [](const fs::path& d) {
             touch_note(d / "n.md");
             write_file(d / "notes.txt", "x");
             write_file(d / "image.png", "x");
             write_file(d / "README", "x");
             write_file(d / "n.md.tmp123-0123abcd", "x");
             touch_note(d / "folder.md/inner.md");
             return d;
         },
         2},
        {"missing root", [](const fs::path& d) { return d / "nope"; }, 0},
        {"root is a file",
         [](const fs::path& d) {
             touch_note(d / "file.md");
             return d / "file.md";
         },
         0},
        {"root is a link to a folder",
         [](const fs::path& d) {
             touch_note(d / "real/n.md");
             touch_note(d / "real/sub/m.md");
             fs::create_directory_symlink(d / "real", d / "ws");
             return d / "ws";
         },
         2},
        {"folder that cannot be opened",
         [](const fs::path& d) {
             touch_note(d / "ok.md");
             touch_note(d / "locked/hidden.md");
             touch_note(d / "locked/deeper/hidden2.md");
             fs::create_directories(d / "open/empty");
             return d;
         },
         1, {}, MAX_WORKSPACE_NOTES, &locked},
        {"root cannot be listed",
         [](const fs::path& d) {
             touch_note(d / "n.md");
             return d;
         },
         0, {}, MAX_WORKSPACE_NOTES, &unlistable},
        {"note limit reached",
         [](const fs::path& d) {
             make_timed_notes(d, 5, 3);
             return d;
         },
         5, {}, 5},
        {"note limit passed",
         [](const fs::path& d) {
             make_timed_notes(d, 12, 5);
             return d;
         },
         5, {}, 4},
        {"note limit zero",
         [](const fs::path& d) {
             make_timed_notes(d, 3, 2);
             return d;
         },
         1, {}, 0},
    };
    // Each layout gets its own fresh folder, so no layout sees another's files.
    for (const FingerprintShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const fs::path root = shape.make(dir.path());
        ScanOptions options;
        options.max_notes = shape.max_notes;
        options.system = shape.system;
        EXPECT_EQ(workspace_fingerprint(root, shape.excluded, options).count, shape.count);
        EXPECT_EQ(scan_fingerprint_differences(root, shape.excluded, shape.max_notes, shape.system), "");
    }
}

// With real permissions, as an unprivileged user: a folder without access, a folder that can be
// listed but not entered (its notes are listed, but neither read nor their information), and
// notes without read permission, which the scan cannot read while the fingerprint counts them
// with their times; at note limits below, at and above the count of note files.
TEST(ScanFingerprint, UnreadableEntriesAndTheLimitInAChildProcess) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Twenty notes with times spread over five folders, every even-numbered one then made
    // unreadable.
    make_timed_notes(dir.path(), 20, 5);
    for (int i = 0; i < 20; i += 2) {
        const fs::path p = dir / ("f" + std::to_string(i % 5)) / ("n" + std::to_string(i) + ".md");
        ASSERT_EQ(::chmod(p.c_str(), 0), 0) << p;
    }
    set_mtime(dir / "f0/n0.md", 5000);  // the newest time is one that cannot be read
    touch_note(dir / "closed/inside.md");
    touch_note(dir / "listed/a.md");
    touch_note(dir / "listed/b.md");
    ::chmod((dir / "closed").c_str(), 0);
    ::chmod((dir / "listed").c_str(), 0644);

    const std::optional<std::string> got = output_as_unprivileged_user([&] {
        std::string out = "count=" + std::to_string(workspace_fingerprint(dir.path(), {}).count) + "\n";
        // The limits run from the default down through 21, 20 and 19, around the twenty note
        // files, to 10 and 3.
        for (size_t limit : {MAX_WORKSPACE_NOTES, size_t{21}, size_t{20}, size_t{19}, size_t{10}, size_t{3}})
            out += scan_fingerprint_differences(dir.path(), {}, limit, nullptr);
        return out;
    });
    ::chmod((dir / "closed").c_str(), 0755);
    ::chmod((dir / "listed").c_str(), 0755);
    if (!got) GTEST_SKIP() << "cannot drop root privileges here";
    // Every note file in the open folders, readable or not; none inside the two closed ones.
    EXPECT_EQ(*got, "count=20\n");
}

// ---- Bodies lowered after the scan ----

TEST(LaterLowering, StepsLowerTheBodiesExactlyAsTheScanDoes) {
    // With BodyLowering::Later the scan leaves body_lower empty, marks each note pending and gives
    // text_id 0. lower_pending_bodies is then run in steps until it reports that nothing is left,
    // and the result must match a scan that lowered at once.
    TempDir dir;
    make_workspace(dir.path(), 120);
    touch_note(dir / "empty.md", "");  // an empty body is lowered too
    const WorkspaceScan now = build_workspace_tree(dir.path(), {});
    ScanOptions later_options;
    later_options.lowering = BodyLowering::Later;
    WorkspaceScan later = build_workspace_tree(dir.path(), {}, later_options);
    ASSERT_EQ(later.notes.size(), now.notes.size());
    for (const Note& n : later.notes) {
        EXPECT_TRUE(n.body_lower_pending);
        EXPECT_TRUE(n.body_lower.empty());
        EXPECT_EQ(n.text_id, 0u);
    }
    // Small steps on several threads, each lowering at least one note, until none is left.
    size_t steps = 0;
    for (bool done = false; !done; ++steps) {
        // Each step lowers at least one note, so more steps than notes plus one would mean no
        // progress.
        ASSERT_LT(steps, later.notes.size() + 1);
        done = lower_pending_bodies(later.notes, 700, 3);
    }
    // More than ten steps shows that each step does only part of the work.
    EXPECT_GT(steps, 10u);
    EXPECT_EQ(describe_scan(later), describe_scan(now));
    std::set<uint64_t> ids;
    for (const Note& n : later.notes) {
        EXPECT_FALSE(n.body_lower_pending);
        EXPECT_NE(n.text_id, 0u);
        ids.insert(n.text_id);
    }
    // Every note ends with its own nonzero id, since no two bodies here are the same.
    EXPECT_EQ(ids.size(), later.notes.size());
    // Nothing pending: a step does nothing and says so.
    EXPECT_TRUE(lower_pending_bodies(later.notes, 0, 4));
}

TEST(LaterLowering, AFreshNotePendingTakesTheLoweredTextOfTheSameBody) {
    // keep_text_ids gives a pending fresh note the old lowered text and id when the body is the
    // same: same.md is lowered at once. edited.md has a new body, and empty.md's old lowered text
    // was empty while its body now is not, so both stay pending with id 0.
    TempDir dir;
    touch_note(dir / "same.md", "Same Text\n");
    touch_note(dir / "edited.md", "One\n");
    touch_note(dir / "empty.md", "");
    const WorkspaceScan before = build_workspace_tree(dir.path(), {});
    touch_note(dir / "edited.md", "Two\n");
    touch_note(dir / "empty.md", "Now Text\n");  // the old lowered text was empty
    ScanOptions later_options;
    later_options.lowering = BodyLowering::Later;
    WorkspaceScan after = build_workspace_tree(dir.path(), {}, later_options);
    keep_text_ids(after.notes, before.notes);
    const auto find = [](const WorkspaceScan& scan, const std::string& rel) -> const Note& {
        for (const Note& n : scan.notes)
            if (n.rel_path == rel) return n;
        throw std::runtime_error(rel);
    };
    const Note& same = find(after, "same.md");
    EXPECT_FALSE(same.body_lower_pending);
    EXPECT_EQ(same.body_lower, "same text\n");
    EXPECT_EQ(same.text_id, find(before, "same.md").text_id);
    for (const char* rel : {"edited.md", "empty.md"}) {
        const Note& n = find(after, rel);
        EXPECT_TRUE(n.body_lower_pending) << rel;
        EXPECT_EQ(n.text_id, 0u) << rel;
    }
    // A list still pending keeps nothing for a later reading.
    WorkspaceScan again = build_workspace_tree(dir.path(), {});
    const uint64_t fresh_id = find(again, "edited.md").text_id;
    keep_text_ids(again.notes, after.notes);
    // Pending notes in the old list pass nothing on, so edited.md keeps the id of its fresh
    // reading, while same.md, resolved in that list, passes its id on.
    EXPECT_EQ(find(again, "edited.md").text_id, fresh_id);
    EXPECT_EQ(find(again, "same.md").text_id, same.text_id);
}

TEST(KeepTextIds, EveryOrderOfTheOldListGivesTheSameIds) {
    // 40 notes; the fresh list is the old one in another order, with n5 edited, n7 gone and a
    // new note. The ids kept must not depend on where the old notes stand.
    std::vector<Note> old;
    for (int i = 0; i < 40; ++i) {
        Note n;
        // Only path, lowered body and id are set, with ids 100 plus the note's number.
        n.path = "/ws/n" + std::to_string(i) + ".md";
        n.body_lower = "text " + std::to_string(i);
        n.text_id = 100 + i;
        old.push_back(n);
    }
    std::vector<Note> fresh;
    for (const Note& n : old) {
        if (n.path == "/ws/n7.md") continue;
        Note f = n;
        f.text_id = 0;
        if (n.path == "/ws/n5.md") f.body_lower = "text 5 edited";
        fresh.push_back(f);
    }
    Note added;
    added.path = "/ws/new.md";
    fresh.insert(fresh.begin() + 3, added);
    std::rotate(fresh.begin(), fresh.begin() + 20, fresh.end());
    // n5 was edited and new.md is new, so both must keep 0. Every other note must get the id of
    // the old note with the number in its name.
    const auto expected = [&](const Note& f) -> uint64_t {
        if (f.path == "/ws/n5.md" || f.path == "/ws/new.md") return 0;
        return 100 + std::stoi(f.path.stem().string().substr(1));
    };
    const std::vector<std::pair<const char*, std::function<void(std::vector<Note>&)>>> orders = {
        {"as it was", [](std::vector<Note>&) {}},
        {"the fresh list's order", [&](std::vector<Note>& v) {
             std::vector<Note> ordered;
             for (const Note& f : fresh)
                 for (const Note& n : v)
                     if (n.path == f.path) ordered.push_back(n);
             // v arrives in the old order, so v[7] is n7, which is added at the end because it is
             // missing from the fresh list.
             ordered.push_back(v[7]);  // n7, gone from the fresh list
             v = ordered;
         }},
        {"reversed", [](std::vector<Note>& v) { std::reverse(v.begin(), v.end()); }},
        {"one moved to the front", [](std::vector<Note>& v) { std::rotate(v.begin(), v.begin() + 30, v.begin() + 31); }},
        {"rotated", [](std::vector<Note>& v) { std::rotate(v.begin(), v.begin() + 17, v.end()); }},
    };
    for (const auto& [what, reorder] : orders) {
        std::vector<Note> before = old;
        reorder(before);
        std::vector<Note> got = fresh;
        keep_text_ids(got, before);
        for (const Note& f : got) EXPECT_EQ(f.text_id, expected(f)) << what << " " << f.path;
    }
}
