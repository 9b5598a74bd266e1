// Making folders and moving notes into the workspace's `.trash`, on temporary folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/languages.hpp"
#include "storage/workspace_files.hpp"
#include "support/temp_env.hpp"
#include "text/time.hpp"

namespace {

// A fixed instant passed to every move, so the expected trash names can be worked out with stamp()
// instead of depending on when the test runs.
constexpr std::time_t NOW = 1741356309;

// The date-time prefix of a trash name as the tests expect it, in the form 20250101-000000 (date,
// a dash, then time), formatted in local time.
std::string stamp(std::time_t t = NOW) { return format_local_time(t, "%Y%m%d-%H%M%S"); }

// Returns the bare file names in dir, sorted so that comparing them with an expected vector does
// not depend on the order the filesystem lists entries in.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

using Outcome = TrashMove::Outcome;

}  // namespace

// "Plans" is taken by a folder and "Plans-2" by a plain file, so the first free name is "Plans-3".
TEST(NewFolder, TakenNamesGetANumberAndTheLeafIsMadeHere) {
    TempDir ws;
    fs::create_directory(ws / "Plans");
    write_file(ws / "Plans-2", "a file takes the name too");
    auto first = make_new_folder(ws.path(), "Plans");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, ws / "Plans-3");
    // The padded text trims to the same base "Plans", so it joins the same numbering and gets the
    // next free number, 4.
    auto second = make_new_folder(ws.path(), "  Plans ");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, ws / "Plans-4");
    EXPECT_TRUE(fs::is_directory(ws / "Plans-4"));
    // The base is the cleaned name, not the text as typed; missing parents are made.
    auto cleaned = make_new_folder(ws / "a" / "b", "x/y:z");
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(*cleaned, ws / "a" / "b" / "x-y-z");
    // ".." cannot stay as a folder name, so only the parent of the result is checked, not the name
    // it becomes.
    auto dots = make_new_folder(ws.path(), "..");
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->parent_path(), ws.path());
    // A parent that cannot be a folder: an error, nothing made.
    auto bad = make_new_folder(ws / "Plans-2", "inside a file");
    EXPECT_FALSE(bad);
}

TEST(TrashNames, StampAndNumbers) {
    // Only the last path component follows the stamp and underscore; "/" has no file name, so the
    // name falls back to "note.md".
    EXPECT_EQ(trash_base_name("/w/a/Plan.md", NOW), stamp() + "_Plan.md");
    EXPECT_EQ(trash_base_name("/", NOW), stamp() + "_note.md");
    // Number 1 leaves the name as it is; from 2 on, " (n)" goes in before the extension.
    EXPECT_EQ(trash_numbered_name("20250101-000000_a.md", 1), "20250101-000000_a.md");
    EXPECT_EQ(trash_numbered_name("20250101-000000_a.md", 2), "20250101-000000_a (2).md");
}

TEST(Trash, SameNameInTheSameSecondGetsANumber) {
    TempDir ws;
    fs::create_directories(ws / "a");
    fs::create_directories(ws / "b");
    write_file(ws / "a" / "Plan.md", "first");
    write_file(ws / "b" / "Plan.md", "second");
    // Same second and same file name, so the second move finds the first one's name taken in
    // .trash and gets " (2)".
    TrashMove one = move_note_to_trash(ws.path(), ws / "a" / "Plan.md", NOW);
    TrashMove two = move_note_to_trash(ws.path(), ws / "b" / "Plan.md", NOW);
    ASSERT_EQ(one.outcome, Outcome::Moved) << one.error;
    ASSERT_EQ(two.outcome, Outcome::Moved) << two.error;
    EXPECT_EQ(one.destination, ws / ".trash" / (stamp() + "_Plan.md"));
    EXPECT_EQ(two.destination, ws / ".trash" / (stamp() + "_Plan (2).md"));
    EXPECT_EQ(read_file(one.destination), "first");
    EXPECT_EQ(read_file(two.destination), "second");
    // A move takes the note away from its folder rather than copying it.
    EXPECT_FALSE(fs::exists(ws / "a" / "Plan.md"));
    // A second later the plain name is free again.
    write_file(ws / "Plan.md", "third");
    TrashMove three = move_note_to_trash(ws.path(), ws / "Plan.md", NOW + 1);
    EXPECT_EQ(three.destination, ws / ".trash" / (stamp(NOW + 1) + "_Plan.md"));
}

TEST(Trash, OnlyNoteFilesStrictlyInsideTheWorkspace) {
    TempDir root;
    const fs::path ws = root / "ws", out = root / "out";
    fs::create_directories(ws / "sub");
    fs::create_directories(out);
    write_file(out / "away.md", "outside");
    write_file(ws / "sub" / "n.md", "inside");
    fs::create_directories(ws / ".trash");
    write_file(ws / ".trash" / "old.md", "trashed");
    fs::create_symlink(out / "away.md", ws / "link-out.md");  // a link in the workspace leading out
    fs::create_symlink(ws / "sub" / "n.md", out / "link-in.md");  // a link outside leading in
    fs::create_symlink(ws, root / "ws-link");                    // the workspace through a link
    struct Case {
        fs::path workspace, note;
        Outcome outcome;
    };
    // A note that resolves (through dot segments or links) to the workspace itself or to a place
    // outside it is OutsideWorkspace, as is any note when the workspace is empty; a folder, .trash
    // itself or anything already in it is Refused; a missing file inside is Failed.
    const Case cases[] = {
        {ws, out / "away.md", Outcome::OutsideWorkspace},
        {ws, ws, Outcome::OutsideWorkspace},
        {ws, ws / ".", Outcome::OutsideWorkspace},
        {ws, ws / "sub" / "..", Outcome::OutsideWorkspace},
        {ws, ws / "sub" / ".." / ".." / "out" / "away.md", Outcome::OutsideWorkspace},
        {ws, ws / "link-out.md", Outcome::OutsideWorkspace},
        {ws, out / "link-in.md", Outcome::OutsideWorkspace},
        {fs::path(), ws / "sub" / "n.md", Outcome::OutsideWorkspace},
        {ws, ws / "sub", Outcome::Refused},
        {ws, ws / ".trash" / "old.md", Outcome::Refused},
        {ws, ws / ".trash", Outcome::Refused},
        {ws, ws / "missing.md", Outcome::Failed},
    };
    for (const Case& c : cases) {
        TrashMove m = move_note_to_trash(c.workspace, c.note, NOW);
        EXPECT_EQ(m.outcome, c.outcome) << c.note;
    }
    // Nothing moved: every file and folder is where it was.
    EXPECT_EQ(read_file(out / "away.md"), "outside");
    EXPECT_EQ(read_file(ws / "sub" / "n.md"), "inside");
    EXPECT_TRUE(fs::is_symlink(ws / "link-out.md"));
    EXPECT_TRUE(fs::is_symlink(out / "link-in.md"));
    // .trash holds only the file put there beforehand, so none of the cases above moved anything
    // into it.
    EXPECT_EQ(names_in(ws / ".trash"), std::vector<std::string>{"old.md"});

    // Inside by its canonical path: the workspace named through a link.
    TrashMove via = move_note_to_trash(root / "ws-link", ws / "sub" / "n.md", NOW);
    ASSERT_EQ(via.outcome, Outcome::Moved) << via.error;
    // The note goes to the .trash of the real folder behind the link, named after the note's own
    // file name.
    EXPECT_EQ(read_file(ws / ".trash" / (stamp() + "_n.md")), "inside");
    // A link inside leading to a note inside is moved as the link; its target stays.
    write_file(ws / "sub" / "target.md", "target");
    fs::create_symlink(ws / "sub" / "target.md", ws / "alias.md");
    TrashMove alias = move_note_to_trash(ws, ws / "alias.md", NOW);
    ASSERT_EQ(alias.outcome, Outcome::Moved) << alias.error;
    // The destination is still a link, and the file it points to keeps its content in place.
    EXPECT_TRUE(fs::is_symlink(alias.destination));
    EXPECT_EQ(read_file(ws / "sub" / "target.md"), "target");
}

TEST(Trash, MissingTrashFolderIsMadeAndAFailureSaysWhy) {
    TempDir ws;
    write_file(ws / "n.md", "x");
    // A plain file named .trash stops the trash folder from being made, so the move fails, the
    // error names .trash and the note stays where it was.
    write_file(ws / ".trash", "a file where the folder goes");
    TrashMove m = move_note_to_trash(ws.path(), ws / "n.md", NOW);
    EXPECT_EQ(m.outcome, Outcome::Failed);
    EXPECT_NE(m.error.find(".trash"), std::string::npos);
    EXPECT_EQ(read_file(ws / "n.md"), "x");
}
