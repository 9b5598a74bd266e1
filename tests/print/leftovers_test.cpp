// Folders left by PDF exports ended by a kill are removed at the next start: only the user's own,
// not in use by a live process, never following a link out of them.
#include "print/leftovers.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_env.hpp"

namespace {

// Sets a folder's time `seconds` back.
void age(const fs::path& p, int seconds) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A process that has `argument` on its command line for as long as the object lives.
class ProcessNaming {
public:
    explicit ProcessNaming(const std::string& argument) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // A group of its own, so the shell's `sleep` goes with it (and no longer holds the
            // test runner's output open for its minute).
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", "sleep 60", argument.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until its command line is the shell's.
        const fs::path cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
        for (int i = 0; i < 500 && read_file(cmdline).find(argument) == std::string::npos; ++i) ::usleep(10000);
    }
    ~ProcessNaming() {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

}  // namespace

TEST(LeftExportFolders, OnlyTheUsersOwnFoldersNoLongerInUseAreRemoved) {
    TempDir tmp;
    const fs::path base = tmp.path() / "tmp";
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside / "kept");
    write_file(outside / "kept" / "file.txt", "not the export's");

    // Left by a killed export: a profile with folders and a link out of it, and an output folder.
    const fs::path profile = base / "pebblenotes-pdf-0123456789abcdef";
    fs::create_directories(profile / "Default" / "Cache");
    write_file(profile / "Default" / "Cache" / "data", "cache");
    fs::create_directory_symlink(outside / "kept", profile / "Default" / "link");
    fs::create_symlink(outside / "kept" / "file.txt", profile / "file-link");
    const fs::path output = base / "pebblenotes-pdf-out-Ab12Cd";
    fs::create_directories(output);
    write_file(output / "note.pdf", "%PDF-1.4");
    // Not to be removed: one still in use, one just made, a link of that name, a file of that
    // name, another program's folder.
    const fs::path in_use = base / "pebblenotes-pdf-out-InUse1";
    fs::create_directories(in_use);
    const fs::path young = base / "pebblenotes-pdf-fedcba9876543210";
    fs::create_directories(young);
    const fs::path link = base / "pebblenotes-pdf-out-Link12";
    fs::create_directory_symlink(outside / "kept", link);
    const fs::path file = base / "pebblenotes-pdf-file";
    write_file(file, "a file");
    const fs::path other = base / "other-program-folder";
    fs::create_directories(other);
    for (const fs::path& p : {profile, output, in_use, link, file, other}) age(p, 2 * 3600);
    ProcessNaming browser("--print-to-pdf=" + (in_use / "note.pdf").string());

    EXPECT_EQ(remove_left_export_folders({base, tmp.path() / "missing"}), 2u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(profile)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
    EXPECT_TRUE(fs::is_directory(in_use));
    EXPECT_TRUE(fs::is_directory(young));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_directory(other));
    EXPECT_EQ(read_file(outside / "kept" / "file.txt"), "not the export's") << "no link was followed";
}

TEST(LeftExportFolders, AnotherUsersFolderIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    TempDir tmp;
    const fs::path theirs = tmp.path() / "pebblenotes-pdf-00112233aabbccdd";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    age(theirs, 2 * 3600);
    EXPECT_EQ(remove_left_export_folders({tmp.path()}), 0u);
    EXPECT_TRUE(fs::is_directory(theirs));
}

// At start the folders are looked for wherever exports make them: the temporary folder, the
// user's runtime folder and the program's folder in the user's cache folder.
TEST(LeftExportFolders, EveryFolderWhereExportsMakeThemIsCleaned) {
    IsolatedHome home;
    TempDir tmp;
    const fs::path temp = tmp / "tmp", runtime = tmp / "run", cache = tmp / "cache";
    ScopedEnv tmpdir("TMPDIR", temp.string());
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.string());
    ScopedEnv cache_home("XDG_CACHE_HOME", cache.string());
    const std::vector<fs::path> left = {temp / "pebblenotes-pdf-0123456789abcdef", runtime / "pebblenotes-pdf-out-0123456789abcdef",
                                        cache / "pebblenotes/pebblenotes-pdf-fedcba9876543210"};
    for (const fs::path& p : left) {
        write_file(p / "Default/Preferences", "{}");
        age(p, 2 * 3600);
    }
    EXPECT_EQ(remove_left_export_folders_at_start(), 3u);
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
}
