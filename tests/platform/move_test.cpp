// Moving a file to a free name without replacing anything, across file systems too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
