// Folders only this user can change: a base folder is taken only where nobody else can rename
// what it holds, on the whole way to it, and what is made in it is reached through descriptors.
#include "platform/private_folder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "support/temp_env.hpp"

namespace {

constexpr uid_t NOBODY = 65534;

void make_folder(const fs::path& p, mode_t mode, std::optional<uid_t> owner = std::nullopt) {
    fs::create_directories(p);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    if (owner) {
        ASSERT_EQ(::chown(p.c_str(), *owner, *owner), 0) << p;
    }
}

}  // namespace

TEST(ProtectedFolder, TakenOnlyWhereNobodyElseCanRenameOnTheWholeWay) {
    const bool as_root = ::geteuid() == 0;
    TempDir tmp;
    const fs::path t = tmp.path();
    make_folder(t / "own", 0755);
    make_folder(t / "open", 0777);
    make_folder(t / "sticky", 01777);
    make_folder(t / "open/inner", 0700);
    make_folder(t / "sticky/inner", 0700);
    fs::create_directory_symlink(t / "own", t / "link");
    if (as_root) {
        make_folder(t / "theirs-sticky", 01777, NOBODY);
        make_folder(t / "theirs", 0700, NOBODY);
    }
    const std::string others = ": other users may rename what it holds";
    struct Case {
        fs::path path;
        std::string want_error;  // empty: opened
        fs::path want_path;      // the path walked
    };
    std::vector<Case> cases = {
        {t / "own", "", t / "own"},
        {t / "sticky", "", t / "sticky"},
        {t / "sticky/inner", "", t / "sticky/inner"},
        {t / "link", "", t / "own"},  // a link is resolved first, then walked without links
        {t / "open", (t / "open").string() + others, {}},
        {t / "open/inner", (t / "open").string() + others, {}},  // a folder on the way
        {t / "missing", (t / "missing").string() + ": " + errno_text(ENOENT), {}},
        {"relative", "relative: " + errno_text(EINVAL), {}},
    };
    if (as_root) {
        cases.push_back({t / "theirs-sticky", (t / "theirs-sticky").string() + others, {}});
        cases.push_back({t / "theirs", (t / "theirs").string() + others, {}});
    }
    for (const Case& c : cases) {
        Result<ProtectedFolder> opened = open_protected_folder(c.path);
        if (!c.want_error.empty()) {
            ASSERT_FALSE(opened.ok()) << c.path;
            EXPECT_EQ(opened.error(), c.want_error) << c.path;
            continue;
        }
        ASSERT_TRUE(opened.ok()) << c.path << ": " << opened.error();
        EXPECT_EQ(opened->path, c.want_path);
        struct stat by_fd, by_name;
        ASSERT_EQ(::fstat(opened->fd.get(), &by_fd), 0);
        ASSERT_EQ(::stat(c.want_path.c_str(), &by_name), 0);
        EXPECT_EQ(by_fd.st_ino, by_name.st_ino) << c.path;
        EXPECT_EQ(by_fd.st_dev, by_name.st_dev) << c.path;
    }
}

// Missing folders at the end of the path are made only inside a folder already found closed to
// others and opened: a link on the way into a folder another user may change (theirs, as root;
// one every user may write) is refused before anything is made in it.
TEST(ProtectedFolder, MissingFoldersAreMadeOnlyWhereNobodyElseCanRename) {
    const bool as_root = ::geteuid() == 0;
    TempDir tmp;
    const fs::path t = tmp.path();
    make_folder(t / "own", 0755);
    make_folder(t / "open", 0777);
    make_folder(t / "theirs", as_root ? 0755 : 0777, as_root ? std::optional<uid_t>(NOBODY) : std::nullopt);
    fs::create_directory_symlink(t / "own", t / "link-own");
    fs::create_directory_symlink(t / "theirs", t / "link-theirs");
    const std::string others = ": other users may rename what it holds";
    struct Case {
        fs::path path;
        std::string want_error;  // empty: made and opened
        fs::path want_path;      // the path walked
    } cases[] = {
        {t / "own/cache/pebblenotes", "", t / "own/cache/pebblenotes"},
        {t / "own/cache/pebblenotes", "", t / "own/cache/pebblenotes"},  // there already
        {t / "link-own/made", "", t / "own/made"},
        {t / "open/cache/pebblenotes", (t / "open").string() + others, {}},
        {t / "link-theirs/pebblenotes", (t / "theirs").string() + others, {}},
        {t / "link-theirs/cache/pebblenotes", (t / "theirs").string() + others, {}},
        {t / "own/nothing/../x", (t / "own/nothing/../x").string() + ": " + errno_text(ENOENT), {}},
        {"relative/made", "relative/made: " + errno_text(EINVAL), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Result<ProtectedFolder> made = make_protected_folder(c.path);
        if (!c.want_error.empty()) {
            ASSERT_FALSE(made.ok());
            EXPECT_EQ(made.error(), c.want_error);
            continue;
        }
        ASSERT_TRUE(made.ok()) << made.error();
        EXPECT_EQ(made->path, c.want_path);
        struct stat by_fd, by_name;
        ASSERT_EQ(::fstat(made->fd.get(), &by_fd), 0);
        ASSERT_EQ(::lstat(c.want_path.c_str(), &by_name), 0);
        EXPECT_EQ(by_fd.st_ino, by_name.st_ino);
        EXPECT_TRUE(S_ISDIR(by_name.st_mode));
        EXPECT_EQ(by_name.st_uid, ::geteuid());
        EXPECT_EQ(by_name.st_mode & 022, 0u);
    }
    // Nothing was made where another user may rename it.
    EXPECT_TRUE(fs::is_empty(t / "open"));
    EXPECT_TRUE(fs::is_empty(t / "theirs"));
}

// What is made goes where the base was opened, whatever its name leads to afterwards, and is
// this user's alone whatever the umask.
TEST(ProtectedFolder, FoldersAreMadeThroughTheOpenedBaseAndAreThisUsersAlone) {
    TempDir tmp;
    make_folder(tmp / "base", 0755);
    Result<ProtectedFolder> base = open_protected_folder(tmp / "base");
    ASSERT_TRUE(base.ok()) << base.error();
    fs::rename(tmp / "base", tmp / "moved");
    make_folder(tmp / "base", 0777);
    const mode_t old_umask = ::umask(0777);
    Result<UniqueFd> made = make_private_folder_at(base->fd.get(), "private");
    ::umask(old_umask);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(fs::is_directory(tmp / "moved/private"));
    EXPECT_FALSE(fs::exists(tmp / "base/private"));
    struct stat st;
    ASSERT_EQ(::fstat(made->get(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // A name that is taken is never taken over.
    Result<UniqueFd> again = make_private_folder_at(base->fd.get(), "private");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), errno_text(EEXIST));
}

TEST(ProtectedFolder, TreesAreRemovedWithoutFollowingLinks) {
    TempDir tmp;
    write_file(tmp / "outside/keep.txt", "keep");
    write_file(tmp / "base/tree/a/b/c.txt", "x");
    fs::create_directory_symlink(tmp / "outside", tmp / "base/tree/a/link");
    fs::create_symlink(tmp / "outside/keep.txt", tmp / "base/tree/file-link");
    UniqueFd base(::open((tmp / "base").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(base);
    EXPECT_TRUE(remove_tree_at(base.get(), "tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "base/tree")));
    EXPECT_EQ(read_file(tmp / "outside/keep.txt"), "keep");
    EXPECT_TRUE(remove_tree_at(base.get(), "never-there"));
}

TEST(Paths, RuntimeAndCacheFolders) {
    IsolatedHome home;
    {
        ScopedEnv unset_runtime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedEnv unset_cache("XDG_CACHE_HOME", std::nullopt);
        EXPECT_EQ(runtime_root(), fs::path());
        EXPECT_EQ(cache_root(), home.home() / ".cache");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/u");
    EXPECT_EQ(runtime_root(), fs::path("/run/user/1000"));
    EXPECT_EQ(cache_root(), fs::path("/var/cache/u"));
    ScopedEnv relative_runtime("XDG_RUNTIME_DIR", "run");
    ScopedEnv relative_cache("XDG_CACHE_HOME", "cache");
    EXPECT_EQ(runtime_root(), fs::path());
    EXPECT_EQ(cache_root(), home.home() / ".cache");
}
