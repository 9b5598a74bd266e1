// Before a save writes over a note, what is on disk is compared with what the program last read
// or wrote there, by its bytes when its size and time are the same; what another program writes
// while the save is under way is kept too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "i18n/languages.hpp"
#include "storage/notes.hpp"
#include "support/temp_env.hpp"

namespace {

class OutsideChange : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        ws = home.home() / "ws";
        fs::create_directories(ws);
        p = ws / "a.md";
    }
    // The texts kept in the workspace's `.trash`.
    std::vector<std::string> kept() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(ws / ".trash", ec)) out.push_back(read_file(e.path()));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The names of the versions kept in the workspace's `.trash`, without their time stamps.
    std::vector<std::string> kept_names() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(ws / ".trash", ec)) {
            const std::string name = e.path().filename().string();
            out.push_back(name.substr(name.find('_') + 1));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // One version kept, holding `theirs` (none when null), and a next save of `note` then finds
    // its own write.
    void expect_kept_then_own_write(const OpenNoteSave& saved, const char* theirs, Note& note) const {
        const auto versions = kept();
        if (!theirs) {
            EXPECT_EQ(saved.kept_as, "");
            EXPECT_TRUE(versions.empty());
            return;
        }
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_NE(versions[0].find(theirs), std::string::npos) << versions[0];
        EXPECT_NE(saved.kept_as, "");
        const OpenNoteSave next = save_open_note(note, note.body + "mine again\n", ws / ".trash");
        ASSERT_TRUE(next.saved);
        EXPECT_EQ(next.kept_as, "");
    }
    // Writes `text` over the note's file in place, its time as it was.
    void write_keeping_time(const std::string& text) const {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    // An empty workspace with the note `text`, read.
    Note fresh_note(const std::string& text) {
        fs::remove_all(ws);
        fs::create_directories(ws);
        write_file(p, text);
        Result<Note> read = read_note(ws, p);
        EXPECT_TRUE(read);
        return read ? *read : Note{};
    }
    void append(const std::string& text) const {
        const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    IsolatedHome home;
    fs::path ws, p;
};

}  // namespace

// `teh` → `the` with the old time put back (a tool that keeps times, a file system with coarse
// times): the same size and time, other bytes.
TEST_F(OutsideChange, AChangeThatKeepsTheSizeAndTimeIsKeptAside) {
    for (bool written_before : {false, true}) {
        SCOPED_TRACE(written_before ? "after a save of the program" : "as read");
        Note note = fresh_note("---\ntitle: A\n---\nteh cat\n");
        if (written_before) {
            ASSERT_TRUE(save_note(note, "teh cat\n"));
        }
        const std::string theirs = std::string(read_file(p)).replace(read_file(p).find("teh"), 3, "the");
        write_keeping_time(theirs);
        ASSERT_FALSE(note_file_changed(note)) << "size and time alone do not tell";

        const OpenNoteSave saved = save_open_note(note, "teh cat, mine\n", ws / ".trash");
        ASSERT_TRUE(saved.saved) << saved.message;
        EXPECT_NE(saved.kept_as, "");
        EXPECT_EQ(kept(), std::vector<std::string>{theirs});
        EXPECT_NE(read_file(p).find("teh cat, mine"), std::string::npos);
    }
}

// The same bytes with the same size and time: nothing is kept, however the file was written
// (a body without a final line end, CR LF lines, a byte-order mark).
TEST_F(OutsideChange, AnUnchangedFileIsNotKeptAside) {
    for (const char* text : {"---\ntitle: A\n---\nbody", "---\r\ntitle: A\r\n---\r\nbody\r\n", "\xEF\xBB\xBFplain",
                             "no front matter\n", ""}) {
        SCOPED_TRACE(text);
        Note note = fresh_note(text);
        const OpenNoteSave saved = save_open_note(note, note.body + "mine\n", ws / ".trash");
        ASSERT_TRUE(saved.saved) << saved.message;
        EXPECT_EQ(saved.kept_as, "");
        EXPECT_FALSE(fs::exists(ws / ".trash"));
    }
}

// Another program changes the file after the save looked at it and before the new text
// replaces it: what it wrote is kept as well as the save's own text.
TEST_F(OutsideChange, AChangeWhileTheSaveWritesIsKept) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        const char* theirs;  // a text that must be in a kept version; null when none is kept
    } cases[] = {
        {"nothing", [] {}, nullptr},
        {"a line appended", [this] { append("appended line\n"); }, "appended line"},
        {"written in place, its time kept", [this] { write_keeping_time("---\ntitle: A\n---\nbodX\n"); },
         "bodX"},
        {"replaced by another file", [this] {
             write_file(ws / "new.tmp", "---\ntitle: A\n---\nreplaced\n");
             fs::rename(ws / "new.tmp", p);
         }, "replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note note = fresh_note("---\ntitle: A\n---\nbody\n");
        const OpenNoteSave saved =
            save_open_note(note, "body\nmine\n", ws / ".trash", nullptr, [&] { c.meanwhile(); });
        ASSERT_TRUE(saved.saved) << saved.message;
        EXPECT_NE(read_file(p).find("body\nmine\n"), std::string::npos);
        expect_kept_then_own_write(saved, c.theirs, note);
    }
}

// A rename writes the note under its new name and then removes the old one: what another program
// wrote into the old file before the rename looked (even at the same size and time) or before its
// name went is kept in `.trash`, named after the old file that held it; the new name holds the
// whole note with its new title.
TEST_F(OutsideChange, ARenameKeepsWhatAnotherProgramWroteBeforeTheOldNameWent) {
    struct Case {
        const char* name;
        std::function<void()> before;     // after the note was read
        std::function<void()> meanwhile;  // after the new name was written
        const char* theirs;               // a text that must be in a kept version; null when none is kept
    } cases[] = {
        {"nothing", [] {}, [] {}, nullptr},
        {"a word changed, size and time kept", [this] { write_keeping_time("---\ntitle: A\n---\nthe\n"); }, [] {},
         "the"},
        {"a line appended while the new name was written", [] {}, [this] { append("appended line\n"); },
         "appended line"},
        {"replaced by another file meanwhile", [] {}, [this] {
             write_file(ws / "new.tmp", "---\ntitle: A\n---\nreplaced\n");
             fs::rename(ws / "new.tmp", p);
         }, "replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Note note = fresh_note("---\ntitle: A\n---\nteh\n");
        c.before();
        note.meta.title = "B";
        const RenamedNoteSave saved = save_open_note_renamed(
            note, note.body, ws / ".trash", [&](int) { return unique_note_path(ws, "B"); }, 10, c.meanwhile);
        ASSERT_TRUE(saved.saved) << saved.message;
        EXPECT_EQ(saved.old_name_error, "");
        EXPECT_FALSE(fs::exists(p));
        EXPECT_EQ(note.path, ws / "B.md");
        EXPECT_EQ(read_file(ws / "B.md").find("title: B\n"), 4u) << read_file(ws / "B.md");
        EXPECT_NE(read_file(ws / "B.md").find("teh\n"), std::string::npos);
        EXPECT_EQ(kept_names(), c.theirs ? std::vector<std::string>{"a.md"} : std::vector<std::string>{});
        if (c.theirs) {
            EXPECT_TRUE(saved.kept_as.ends_with("_a.md")) << saved.kept_as;
        }
        expect_kept_then_own_write(saved, c.theirs, note);
    }
}

// A name taken meanwhile is never replaced: the next free one is used.
TEST_F(OutsideChange, ARenameNeverReplacesAFileAtTheNewName) {
    Note note = fresh_note("---\ntitle: A\n---\nbody\n");
    write_file(ws / "B.md", "someone else's\n");
    note.meta.title = "B";
    int asked = 0;
    // The first candidate is taken (as if another program made it after the name was chosen).
    const RenamedNoteSave saved = save_open_note_renamed(
        note, note.body, ws / ".trash", [&](int n) { return ws / (n == 1 ? "B.md" : "B-2.md"); }, 3,
        [&] { ++asked; });
    ASSERT_TRUE(saved.saved) << saved.message;
    EXPECT_EQ(read_file(ws / "B.md"), "someone else's\n");
    EXPECT_EQ(note.path, ws / "B-2.md");
    EXPECT_NE(read_file(ws / "B-2.md").find("body\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(p));
    EXPECT_EQ(asked, 1);
}

// A note read through a symbolic link to its file stays a link: the file it leads to gets the new
// title, then the link takes the new name.
TEST_F(OutsideChange, ARenameOfALinkedNoteMovesTheLinkAndWritesItsFile) {
    const fs::path target = home.home() / "elsewhere" / "real.md";
    write_file(target, "---\ntitle: A\n---\nbody\n");
    fs::create_symlink(target, p);
    Result<Note> read = read_note(ws, p);
    ASSERT_TRUE(read);
    Note note = *read;
    note.meta.title = "B";
    const RenamedNoteSave saved =
        save_open_note_renamed(note, note.body, ws / ".trash", [&](int) { return unique_note_path(ws, "B"); }, 10);
    ASSERT_TRUE(saved.saved) << saved.message;
    EXPECT_EQ(note.path, ws / "B.md");
    EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
    ASSERT_TRUE(fs::is_symlink(ws / "B.md"));
    EXPECT_EQ(fs::read_symlink(ws / "B.md"), target);
    EXPECT_NE(read_file(target).find("title: B\n"), std::string::npos);
    EXPECT_TRUE(kept().empty());
}
