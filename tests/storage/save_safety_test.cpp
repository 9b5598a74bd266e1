// What a save of a note may and may not write: links, read-only files, missing folders, special
// files, front-matter lines it does not understand, and temporaries shared between writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "i18n/languages.hpp"
#include "storage/config.hpp"
#include "storage/notes.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

using namespace std::chrono_literals;

namespace {

class SaveSafety : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        ws = home.home() / "ws";
        outside = home.home() / "outside";
        fs::create_directories(ws);
        fs::create_directories(outside);
    }
    IsolatedHome home;
    fs::path ws, outside;
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Opens the writing end of a FIFO for a while whenever a reader has it open, so that a reader
// that blocked in open() comes back (and the test fails instead of hanging).
class FifoReleaser {
public:
    explicit FifoReleaser(fs::path fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] {
            const auto end = std::chrono::steady_clock::now() + HANG_GUARD;
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    released_ = true;
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~FifoReleaser() {
        stop_ = true;
        thread_.join();
    }
    bool released() const { return released_; }

private:
    fs::path fifo_;
    std::atomic<bool> stop_{false}, released_{false};
    std::thread thread_;
};

}  // namespace

// A note replaced by a link to a file elsewhere: the save replaces the link with the note and
// never writes the file it points to.
TEST_F(SaveSafety, ANoteThatBecameALinkNeverHasTheLinksTargetWritten) {
    const fs::path note_path = ws / "note.md";
    write_file(note_path, "# Note\n\nmine\n");
    Result<Note> note = read_note(ws, note_path);
    ASSERT_TRUE(note);
    const fs::path target = outside / "target.md";
    write_file(target, "outside text\n");
    fs::remove(note_path);
    fs::create_symlink(target, note_path);

    ASSERT_TRUE(save_note(*note, "# Note\n\nedited\n").ok());
    EXPECT_EQ(read_file(target), "outside text\n");
    EXPECT_FALSE(fs::is_symlink(note_path));
    EXPECT_NE(read_file(note_path).find("edited"), std::string::npos);
}

// A note read through a link is written through it while the link leads to the same file;
// once it leads elsewhere, the link itself is replaced.
TEST_F(SaveSafety, ANoteReadThroughALinkIsWrittenThroughItOnlyWhileItLeadsToTheSameFile) {
    const fs::path first = outside / "first.md";
    const fs::path second = outside / "second.md";
    write_file(first, "# Linked\n\none\n");
    write_file(second, "# Other\n\nsecond file\n");
    const fs::path link = ws / "linked.md";
    fs::create_symlink(first, link);
    Result<Note> note = read_note(ws, link);
    ASSERT_TRUE(note);

    ASSERT_TRUE(save_note(*note, "# Linked\n\ntwo\n").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(read_file(first).find("two"), std::string::npos);

    fs::remove(link);
    fs::create_symlink(second, link);
    ASSERT_TRUE(save_note(*note, "# Linked\n\nthree\n").ok());
    EXPECT_EQ(read_file(second), "# Other\n\nsecond file\n");
    EXPECT_NE(read_file(first).find("two"), std::string::npos);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_NE(read_file(link).find("three"), std::string::npos);
}

// Mode bits say "read-only" also to a user (root) whom the system would let write.
TEST_F(SaveSafety, AReadOnlyNoteIsRefusedAndKeepsItsFileAndMode) {
    const fs::path p = ws / "ro.md";
    write_file(p, "# RO\n\nas it was\n");
    ::chmod(p.c_str(), 0444);
    Result<Note> note = read_note(ws, p);
    ASSERT_TRUE(note);
    Status saved = save_note(*note, "# RO\n\nchanged\n");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "This note is read-only; it is not saved");
    EXPECT_EQ(read_file(p), "# RO\n\nas it was\n");
    EXPECT_EQ(mode_of(p), 0444u);
    EXPECT_EQ(note->body, "# RO\n\nas it was\n");
}

TEST_F(SaveSafety, ASaveNeverCreatesTheMissingFolderOfAnExistingNote) {
    const fs::path p = ws / "sub" / "a.md";
    write_file(p, "# A\n\none\n");
    Result<Note> note = read_note(ws, p);
    ASSERT_TRUE(note);
    fs::rename(ws / "sub", ws / "moved");
    Status saved = save_note(*note, "# A\n\ntwo\n");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("no longer exists"), std::string::npos) << saved.error();
    EXPECT_FALSE(fs::exists(ws / "sub"));
    EXPECT_EQ(read_file(ws / "moved" / "a.md"), "# A\n\none\n");
}

TEST_F(SaveSafety, SpecialFilesAreNeverReadAsNotes) {
    const fs::path fifo = ws / "pipe.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        FifoReleaser releaser(fifo);
        Result<Note> note = read_note(ws, fifo);
        EXPECT_FALSE(note);
        EXPECT_FALSE(releaser.released()) << "the note reader opened the pipe and waited for a writer";
    }
    const fs::path zero = ws / "zero.md";
    fs::create_symlink("/dev/zero", zero);
    Result<Note> dev = read_note(ws, zero);
    ASSERT_FALSE(dev);
    EXPECT_NE(dev.error().find("not a regular file"), std::string::npos) << dev.error();
}

TEST_F(SaveSafety, SpecialOrHugeSettingsFilesGiveTheDefaultsWithoutBlocking) {
    const fs::path dir = home.home() / ".config/pebblenotes";
    fs::create_directories(dir);
    const fs::path file = dir / "config.json";

    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    {
        FifoReleaser releaser(file);
        LoadedConfig loaded = load_config_reporting();
        EXPECT_FALSE(loaded.problem.empty());
        EXPECT_FALSE(releaser.released()) << "the settings reader opened the pipe and waited for a writer";
    }
    fs::remove(file);

    // A settings file far larger than any real one (white space around an empty object).
    write_file(file, "{}" + std::string(2u << 20, ' '));
    LoadedConfig huge = load_config_reporting();
    EXPECT_NE(huge.problem.find("too large"), std::string::npos) << huge.problem;
}

// Linked to /dev/zero the settings file once made the program read without end.
TEST_F(SaveSafety, SettingsLinkedToDevZeroGiveTheDefaults) {
    const fs::path dir = home.home() / ".config/pebblenotes";
    fs::create_directories(dir);
    fs::create_symlink("/dev/zero", dir / "config.json");
    LoadedConfig loaded = load_config_reporting();
    EXPECT_NE(loaded.problem.find("not a regular file"), std::string::npos) << loaded.problem;
}

// Lines of the front matter that YAML does not read come back exactly as read, so a save can
// neither turn them into keys nor end the block early; the note's own keys are read by the line
// rules (a key with another spelling, or one that continues another key's lines, is none of them)
// and a save adds only the colour line the block lacks.
TEST(FrontMatterRoundTrip, LinesTheReaderDoesNotUnderstandAreWrittenBackAsRead) {
    const std::string lines[] = {
        ":title: Injected",
        ": ---",
        ":...",
        "Title:    X",
        "author:",
        "  name: Someone",
        "  - item",
        "odd line without colon",
        "\tkey\t:\tvalue",
    };
    std::string text = "---\ntitle: Real\n";
    for (const std::string& l : lines) text += l + "\n";
    text += "tags: [a]\n---\n\nbody line\n";
    FrontMatterSplit read = split_front_matter(text);
    ASSERT_TRUE(read.meta.has_front_matter);
    EXPECT_FALSE(read.meta.block_unreadable);
    EXPECT_EQ(read.meta.title, "Real");
    EXPECT_EQ(read.meta.tags, std::vector<std::string>{"a"});
    const std::string written = write_front_matter(read.meta, read.body);
    EXPECT_EQ(written, std::string(text).insert(text.find(":title"), "color: default\n"));
    FrontMatterSplit again = split_front_matter(written);
    EXPECT_EQ(again.meta.title, "Real");
    EXPECT_EQ(again.meta.tags, std::vector<std::string>{"a"});
    EXPECT_EQ(again.body, "body line\n");
    EXPECT_EQ(again.meta.extra, read.meta.extra);
    EXPECT_EQ(write_front_matter(again.meta, again.body), written);
}

// Several writers of one file at once (threads here, running programs in real life) each use
// their own temporary: none fails because another took or removed its temporary.
TEST_F(SaveSafety, ConcurrentWritersOfOneFileNeverShareATemporary) {
    const fs::path note = ws / "shared.md";
    const fs::path settings = home.home() / ".config/pebblenotes/config.json";
    fs::create_directories(settings.parent_path());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                const std::string text = "writer " + std::to_string(t) + " round " + std::to_string(i) + "\n";
                if (!write_file_atomically(note, text)) ++failures;
                if (!write_via_tmp(settings, "{}")) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Someone else's temporary beside the settings is left alone.
    write_file(settings.parent_path() / "config.json.tmp", "another program's");
    ASSERT_TRUE(write_via_tmp(settings, "{}").ok());
    EXPECT_EQ(read_file(settings.parent_path() / "config.json.tmp"), "another program's");
}

// After a save the note remembers its own write: the file's size and time as the system gives
// them after the rename, and the bytes' hash. Whatever the note's metadata became since (a tag,
// a pin, a colour set before the next save), the file still counts as its own.
TEST_F(SaveSafety, TheProgramsOwnLastWriteIsNeverAnOutsideChange) {
    struct Case {
        const char* name;
        std::function<void(Note&)> change_meta;
        bool touch;  // the file's time moved without its bytes changing
    } cases[] = {
        {"nothing", [](Note&) {}, false},
        {"a tag", [](Note& n) { n.meta.tags.push_back("beta"); }, false},
        {"the pin", [](Note& n) { n.meta.pinned = !n.meta.pinned; }, false},
        {"the colour", [](Note& n) { n.meta.color = NoteColor::Mint; }, false},
        {"a tag, file touched", [](Note& n) { n.meta.tags.push_back("beta"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = ws / "a.md";
        write_file(p, "---\ntitle: A\n---\nbody\n");
        Result<Note> read = read_note(ws, p);
        ASSERT_TRUE(read);
        Note note = *read;
        note.meta.tags = {"alpha"};
        ASSERT_TRUE(save_note(note, "typed without a final line feed"));
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        ASSERT_TRUE(note.modified);
        EXPECT_EQ(note.modified->unix_seconds, st.st_mtim.tv_sec);
        EXPECT_EQ(note.modified->nanoseconds, static_cast<uint32_t>(st.st_mtim.tv_nsec));
        EXPECT_EQ(note.size, static_cast<uint64_t>(st.st_size));
        c.change_meta(note);
        if (c.touch) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
        }
        Result<std::string> kept = keep_outside_change(note, ws / ".trash");
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(*kept, "");
        EXPECT_FALSE(fs::exists(ws / ".trash"));
        // A file another program did change still counts as changed.
        write_file(p, "---\ntitle: A\n---\ntheirs\n");
        kept = keep_outside_change(note, ws / ".trash");
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_NE(*kept, "");
        fs::remove_all(ws / ".trash");
    }
}
