// Moving a file to a free name without replacing anything, across file systems too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "platform/files.hpp"
#include "support/temp_env.hpp"
#include "support/text_cat.hpp"

namespace {

// A folder on another file system than `here`, when the machine has one (/dev/shm).
std::optional<fs::path> other_file_system(const fs::path& here) {
    struct stat a, b;
    if (::stat(here.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
    char name[] = "/dev/shm/pn-move-XXXXXX";
    if (!::mkdtemp(name)) return std::nullopt;
    return fs::path(name);
}

}  // namespace

TEST(MoveToFreeName, TakenNamesAreSkippedAndNeverReplaced) {
    TempDir dir;
    write_file(dir / "a.md", "mine");
    write_file(dir / "b1", "kept 1");
    write_file(dir / "b2", "kept 2");
    auto moved = move_to_free_name(dir / "a.md", 5, [&](int n) { return dir / cat({"b", std::to_string(n)}); });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / "b3");
    EXPECT_EQ(read_file(dir / "b1"), "kept 1");
    EXPECT_EQ(read_file(dir / "b2"), "kept 2");
    EXPECT_EQ(read_file(dir / "b3"), "mine");
    EXPECT_FALSE(fs::exists(dir / "a.md"));
    // Every candidate taken: an error, nothing moved.
    write_file(dir / "c", "c");
    auto none = move_to_free_name(dir / "c", 3, [&](int n) { return dir / cat({"b", std::to_string(n)}); });
    EXPECT_FALSE(none);
    EXPECT_EQ(read_file(dir / "c"), "c");
}

TEST(MoveToFreeName, AcrossFileSystemsCopiesIntoANewFileOnly) {
    TempDir dir;
    auto other = other_file_system(dir.path());
    if (!other) GTEST_SKIP() << "no second file system";
    write_file(*other / "n.md", "note");
    ::chmod((*other / "n.md").c_str(), 0640);
    write_file(dir / "t", "already here");
    auto moved = move_to_free_name(*other / "n.md", 3, [&](int n) { return dir / cat({"t", n == 1 ? std::string() : std::to_string(n)}); });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / "t2");
    EXPECT_EQ(read_file(dir / "t"), "already here");
    EXPECT_EQ(read_file(dir / "t2"), "note");
    EXPECT_EQ(fs::status(dir / "t2").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_FALSE(fs::exists(*other / "n.md"));
    fs::remove_all(*other);
}

TEST(CopyFileExclusive, NeverReplacesAndRefusesNonFiles) {
    TempDir dir;
    write_file(dir / "from", "bytes");
    write_file(dir / "to", "old");
    EXPECT_EQ(copy_file_exclusive(dir / "from", dir / "to"), EEXIST);
    EXPECT_EQ(read_file(dir / "to"), "old");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    EXPECT_EQ(copy_file_exclusive(dir / "from", dir / "link"), EEXIST);  // a dangling link is not followed
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(copy_file_exclusive(dir.path(), dir / "copy"), EINVAL);
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_EQ(copy_file_exclusive(dir / "from", dir / "new"), 0);
    EXPECT_EQ(read_file(dir / "new"), "bytes");
}

namespace {

// The file a path leads to (links followed): device and inode, or none.
std::optional<std::pair<dev_t, ino_t>> file_at(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

}  // namespace

// A note that is a symbolic link moves as the link, and leads to the same file from wherever it
// goes: a relative target is written anew for the link's new folder; the file it leads to is
// neither moved nor copied. `ws/alias` names the workspace through a folder link, and
// `ws/deep-link` is a folder link whose ".." is not the folder the link is in.
TEST(MoveToFreeName, ALinkMovesAsALinkThatLeadsToTheSameFile) {
    TempDir root;
    const fs::path ws = root / "ws", outside = root / "outside";
    fs::create_directories(ws / "sub" / "deeper");
    fs::create_directories(ws / "other");
    fs::create_directories(outside / "far" / "deep");
    write_file(outside / "target.md", "outside words");
    write_file(ws / "sub" / "inside.md", "inside words");
    fs::create_directory_symlink(ws, root / "alias");
    fs::create_directory_symlink("../outside/far/deep", ws / "deep-link");
    struct Case {
        const char* what;
        fs::path link;        // where the link is made
        fs::path text;        // what it holds
        fs::path to;          // the folder it moves to
        fs::path leads_to;    // the file it leads to
        std::optional<fs::path> moved_text;  // what the moved link holds, when a case says
    } cases[] = {
        {"out of the workspace, one folder down", ws / "rel.md", "../outside/target.md", ws / "sub", outside / "target.md",
         "../../outside/target.md"},
        {"out of the workspace, two folders up", ws / "sub" / "deeper" / "rel.md", "../../../outside/target.md", ws,
         outside / "target.md", "../outside/target.md"},
        {"out of the workspace, to a side folder", ws / "sub" / "rel.md", "../../outside/target.md", ws / "other",
         outside / "target.md", "../../outside/target.md"},
        {"to a note inside", ws / "rel.md", "sub/inside.md", ws / "sub" / "deeper", ws / "sub" / "inside.md", std::nullopt},
        {"to a note beside it, into its folder", ws / "other" / "rel.md", "../sub/inside.md", ws / "sub",
         ws / "sub" / "inside.md", "../sub/inside.md"},
        {"with a dot first", ws / "rel.md", "./../outside/target.md", ws / "sub", outside / "target.md", std::nullopt},
        {"through a folder link and its own ..", ws / "rel.md", "deep-link/../../target.md", ws / "sub",
         outside / "target.md", "../deep-link/../../target.md"},
        {"from a folder named through a link", root / "alias" / "rel.md", "../outside/target.md", ws / "sub",
         outside / "target.md", "../../outside/target.md"},
        {"absolute", ws / "abs.md", outside / "target.md", ws / "sub", outside / "target.md",
         outside / "target.md"},
        {"renamed in its own folder", ws / "sub" / "rel.md", "../../outside/target.md", ws / "sub",
         outside / "target.md", "../../outside/target.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.text, c.link);
        const auto before = file_at(c.link);
        ASSERT_TRUE(before);
        ASSERT_EQ(before, file_at(c.leads_to));
        auto moved = move_to_free_name(c.link, 3, [&](int n) { return c.to / cat({"moved", std::to_string(n), ".md"}); });
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, c.to / "moved1.md");
        EXPECT_TRUE(fs::is_symlink(*moved));
        EXPECT_EQ(file_at(*moved), before);
        EXPECT_EQ(fs::read_symlink(*moved).is_relative(), c.text.is_relative());
        if (c.moved_text) {
            EXPECT_EQ(fs::read_symlink(*moved), *c.moved_text);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.link)));
        fs::remove(*moved);
    }
    // The files it led to stay where they are, as they were, with nothing beside them.
    EXPECT_EQ(read_file(outside / "target.md"), "outside words");
    EXPECT_EQ(read_file(ws / "sub" / "inside.md"), "inside words");
    size_t beside = 0;
    for (const auto& e : fs::directory_iterator(outside)) beside += e.path().filename() != "far";
    EXPECT_EQ(beside, 1u);
}

TEST(MoveToFreeName, ALinkNeverReplacesATakenName) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    write_file(dir / "target.md", "target");
    write_file(dir / "sub" / "b1", "kept 1");
    fs::create_symlink("nowhere", dir / "sub" / "b2");  // a dangling link is a taken name too
    fs::create_symlink("target.md", dir / "link.md");
    auto moved = move_to_free_name(dir / "link.md", 5, [&](int n) { return dir / "sub" / cat({"b", std::to_string(n)}); });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, dir / "sub" / "b3");
    EXPECT_EQ(fs::read_symlink(*moved), "../target.md");
    EXPECT_EQ(read_file(dir / "sub" / "b1"), "kept 1");
    EXPECT_EQ(fs::read_symlink(dir / "sub" / "b2"), "nowhere");
    // Every name taken: an error, the link where it was.
    fs::create_symlink("target.md", dir / "again.md");
    auto none = move_to_free_name(dir / "again.md", 2, [&](int n) { return dir / "sub" / cat({"b", std::to_string(n)}); });
    EXPECT_FALSE(none);
    EXPECT_EQ(fs::read_symlink(dir / "again.md"), "target.md");
}

// A link that leads nowhere (its file gone) still moves as a link, its text written for the new
// folder: the file, when it comes back, is found from there.
TEST(MoveToFreeName, ADanglingLinkMovesAsALink) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    fs::create_symlink("gone.md", dir / "link.md");
    auto moved = move_to_free_name(dir / "link.md", 1, [&](int) { return dir / "sub" / "link.md"; });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(fs::read_symlink(*moved), "../gone.md");
    write_file(dir / "gone.md", "back");
    EXPECT_EQ(read_file(*moved), "back");
}

// Another file system: the link is made there anew, never turned into a copy of its file.
TEST(MoveToFreeName, ALinkMovedAcrossFileSystemsStaysALink) {
    TempDir dir;
    auto other = other_file_system(dir.path());
    if (!other) GTEST_SKIP() << "no second file system";
    write_file(dir / "target.md", "target");
    fs::create_symlink(dir / "target.md", *other / "abs.md");
    auto moved = move_to_free_name(*other / "abs.md", 1, [&](int) { return dir / "abs.md"; });
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(fs::is_symlink(dir / "abs.md"));
    EXPECT_EQ(file_at(dir / "abs.md"), file_at(dir / "target.md"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(*other / "abs.md")));
    fs::remove_all(*other);
}
