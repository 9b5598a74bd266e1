// A rename of the open note ended at any moment by SIGKILL: at every moment some name holds the
// whole note, and every name holds a note whose title is the one its file name was made from.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "app_fixture.hpp"

namespace {

class RenameKill : public AppFixture {
protected:
    // Runs the rename in a child process and kills it `delay` after the rename began (none: lets
    // it end). Returns how long the child's rename took when it ended by itself.
    std::chrono::microseconds rename_in_child(std::optional<std::chrono::microseconds> delay) {
        int to_parent[2];
        EXPECT_EQ(::pipe(to_parent), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(to_parent[0]);
            auto s = start();
            auto i = index_of(*s, "a.md");
            if (!i) ::_exit(2);
            handle_action(*s, act::OpenNote{*i});
            if (!s->current_note) ::_exit(3);
            const char go = 'g';
            if (::write(to_parent[1], &go, 1) != 1) ::_exit(4);
            handle_action(*s, act::RenameNote{"Renamed", ws / "a.md"});
            const char done = 'd';
            if (::write(to_parent[1], &done, 1) != 1) ::_exit(5);
            ::_exit(0);
        }
        ::close(to_parent[1]);
        char c = 0;
        EXPECT_EQ(::read(to_parent[0], &c, 1), 1);
        const auto began = std::chrono::steady_clock::now();
        if (delay) {
            std::this_thread::sleep_for(*delay);
            ::kill(child, SIGKILL);
        } else {
            EXPECT_EQ(::read(to_parent[0], &c, 1), 1);
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(to_parent[0]);
        if (!delay) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        return took;
    }

    // The note files of the workspace's top folder (not `.trash`, not temporaries).
    std::vector<fs::path> note_files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(ws))
            if (e.is_regular_file() && e.path().extension() == ".md") out.push_back(e.path());
        return out;
    }
};

}  // namespace

TEST_F(RenameKill, EveryMomentOfARenameLeavesAWholeConsistentNote) {
    const std::string body = long_body(512 * 1024);
    const fs::path a = note("a.md", "a", body);
    const std::string original = read_file(a);

    // How long a rename takes here; the kills fall anywhere in that time and a little after.
    const auto took = rename_in_child(std::nullopt);
    ASSERT_TRUE(fs::exists(ws / "Renamed.md"));
    std::mt19937 random(64);
    int old_name = 0, new_name = 0, both = 0;
    for (int run = 0; run < 60; ++run) {
        fs::remove_all(ws);
        fs::create_directories(ws);
        write_file(a, original);
        const auto delay = std::chrono::microseconds(
            std::uniform_int_distribution<int64_t>(0, took.count() * 6 / 5)(random));
        rename_in_child(delay);
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " + std::to_string(took.count()));
        const std::vector<fs::path> files = note_files();
        ASSERT_FALSE(files.empty()) << "no name holds the note";
        for (const fs::path& f : files) {
            Result<Note> read = read_note(ws, f);
            ASSERT_TRUE(read) << f;
            EXPECT_EQ(read->body, body) << f << " does not hold the whole note";
            EXPECT_EQ(fs::path(file_name_from_title(read->title) + ".md"), f.filename())
                << f << " holds the title " << read->title;
        }
        const bool has_old = fs::exists(a), has_new = fs::exists(ws / "Renamed.md");
        both += has_old && has_new;
        old_name += has_old && !has_new;
        new_name += has_new && !has_old;
    }
    // The kills fell before, during and after the rename.
    EXPECT_GT(old_name, 0);
    EXPECT_GT(new_name, 0);
    RecordProperty("old_name_only", old_name);
    RecordProperty("both_names", both);
    RecordProperty("new_name_only", new_name);
}
