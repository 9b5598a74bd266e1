// Every save of the open note, whatever starts it, keeps a version changed on disk in `.trash`
// first, never writes through a link that now leads elsewhere, refuses read-only notes, never
// brings back a moved folder, and leaves a recovery file when the save at exit fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>

#include "app/frame.hpp"
#include "app_fixture.hpp"

using namespace std::chrono_literals;

namespace {

class SaveSafetyApp : public AppFixture {
protected:
    std::vector<fs::path> trash(const fs::path& folder) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder / ".trash", ec)) out.push_back(e.path());
        return out;
    }
    // Opens `rel`, types into it and lets the clock pass the automatic-save delay only when asked.
    void edit(AppState& s, const std::string& rel, const std::string& text) {
        open(s, rel);
        s.pending.clear();
        s.editor_text = text;
        s.unsaved_changes = true;
        s.last_edit_at = clock;
    }
    // One version kept in the workspace's `.trash` (the other program's), the edits saved, and
    // the status naming the kept file.
    void expect_kept_and_saved(const AppState& s, bool status_tells) {
        const auto kept = trash(ws);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(read_file(kept[0]).find("theirs"), std::string::npos);
        EXPECT_NE(file_holding(ws, "mine"), "") << "the edits were saved";
        EXPECT_FALSE(s.unsaved_changes);
        if (status_tells) {
            EXPECT_NE(status(s).find(".trash/" + kept[0].filename().string()), std::string::npos) << status(s);
        }
    }
    // Where the link at `link` leads, written out (no folder on the way here is a link).
    static fs::path link_leads_to(const fs::path& link) {
        const fs::path text = fs::read_symlink(link);
        return (text.is_absolute() ? text : link.parent_path() / text).lexically_normal();
    }
    // Every file below `dir` with what it holds.
    static std::map<fs::path, std::string> files_in(const fs::path& dir) {
        std::map<fs::path, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out[e.path()] = read_file(e.path());
        return out;
    }
    static std::string file_holding(const fs::path& dir, const std::string& word) {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.path().string().find(".trash") != std::string::npos || !e.is_regular_file()) continue;
            if (read_file(e.path()).find(word) != std::string::npos) return e.path().filename().string();
        }
        return "";
    }
};

}  // namespace

TEST_F(SaveSafetyApp, EverySaveOfTheOpenNoteKeepsAVersionChangedOnDisk) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> leave;
        bool status_tells = true;
    } cases[] = {
        {"automatic save", [this](AppState& s) { clock += 1300ms; autosave_if_due(s); }},
        {"Ctrl+S", [](AppState& s) { handle_action(s, act::Save{}); }},
        {"Esc to the cards", [](AppState& s) { handle_action(s, act::SetScreen{Screen::CardList}); }},
        {"back to the results", [](AppState& s) { handle_action(s, act::BackToResults{}); }},
        {"another note", [](AppState& s) { open(s, "b.md"); }},
        {"folder change", [](AppState& s) { handle_action(s, act::SelectFolder{std::string("sub")}); }},
        {"rename", [this](AppState& s) { handle_action(s, act::RenameNote{"Renamed", ws / "a.md"}); }},
        {"move", [this](AppState& s) { handle_action(s, act::MoveNote{"sub", ws / "a.md"}); }},
        {"closing the window", [](AppState& s) { on_exit(s); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ws);
        fs::create_directories(ws / "sub");
        const fs::path a = note("a.md", "A", "original\n");
        note("b.md", "B");
        auto s = start();
        edit(*s, "a.md", "mine\n");
        write_file(a, "---\ntitle: A\n---\ntheirs, written by another program\n");
        c.leave(*s);
        expect_kept_and_saved(*s, c.status_tells);
    }
}

// A link at the note's path that does not lead to the file the note was read from is never
// written through: it is kept in `.trash` as a link, the edits go to an ordinary file in its place,
// and the status says that the link was replaced. The note became a link to a file outside the
// workspace; the note was read through a link whose file was moved away (it leads nowhere); the
// note was read through a link that another program pointed at another file.
TEST_F(SaveSafetyApp, ALinkThatNoLongerLeadsToTheReadFileIsKeptAndTheStatusSaysItWasReplaced) {
    const fs::path elsewhere = home.home() / "elsewhere";
    struct Case {
        const char* what;
        bool read_through_link;  // the note is opened through the link at ws/a.md
        std::function<void(const fs::path& a)> change;
    } cases[] = {
        {"the note became a link", false,
         [&](const fs::path& a) {
             fs::remove(a);
             fs::create_symlink(elsewhere / "target.md", a);
         }},
        {"its link leads nowhere now", true,
         [&](const fs::path&) { fs::rename(elsewhere / "target.md", elsewhere / "moved.md"); }},
        {"its link leads to another file now", true,
         [&](const fs::path& a) {
             fs::remove(a);
             fs::create_symlink("../elsewhere/other.md", a);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(ws);
        fs::remove_all(elsewhere);
        fs::create_directories(ws);
        write_file(elsewhere / "target.md", "---\ntitle: Target\n---\nnot a note of this workspace\n");
        write_file(elsewhere / "other.md", "another file\n");
        const fs::path a = ws / "a.md";
        if (c.read_through_link) fs::create_symlink("../elsewhere/target.md", a);
        else note("a.md", "A", "original\n");
        note("b.md", "B");
        auto s = start();
        handle_action(*s, act::OpenNotePath{a});
        ASSERT_TRUE(s->current_note);
        s->pending.clear();
        s->editor_text = "mine\n";
        s->unsaved_changes = true;
        c.change(a);
        const std::map<fs::path, std::string> outside = files_in(elsewhere);
        const fs::path led_to = link_leads_to(a);

        handle_action(*s, act::Save{});
        EXPECT_FALSE(s->unsaved_changes);
        EXPECT_FALSE(fs::is_symlink(a));
        EXPECT_NE(read_file(a).find("mine"), std::string::npos);
        const auto kept = trash(ws);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(fs::is_symlink(kept[0]));
        EXPECT_EQ(link_leads_to(kept[0]), led_to) << "the kept link leads where the link did";
        EXPECT_EQ(status(*s), "This note is now a symbolic link that does not lead to the file it was read from. The link "
                              "was kept as .trash/" + kept[0].filename().string() +
                                  ", and your edits were saved as an ordinary file in its place");
        // Nothing outside the workspace was written.
        EXPECT_EQ(files_in(elsewhere), outside);
    }
}

TEST_F(SaveSafetyApp, AReadOnlyNoteIsRefusedWithItsEditsKept) {
    const fs::path a = note("a.md", "A", "original\n");
    ::chmod(a.c_str(), 0444);
    auto s = start();
    edit(*s, "a.md", "mine\n");
    const std::string before = read_file(a);
    handle_action(*s, act::Save{});
    EXPECT_EQ(status(*s), "This note is read-only; it is not saved");
    clock += 1300ms;
    autosave_if_due(*s);
    EXPECT_EQ(status(*s), "This note is read-only; it is not saved");
    EXPECT_EQ(read_file(a), before);
    struct stat st {};
    ::stat(a.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_EQ(s->editor_text, "mine\n");

    set_ui_language(LANG_JAPANESE);
    handle_action(*s, act::Save{});
    EXPECT_EQ(status(*s), "このノートは読み取り専用のため保存しません");
}

TEST_F(SaveSafetyApp, TheAutomaticSaveDoesNotBringBackAMovedFolder) {
    note("sub/a.md", "A", "original\n");
    auto s = start();
    edit(*s, "sub/a.md", "mine\n");
    fs::rename(ws / "sub", ws / "renamed");
    clock += 1300ms;
    EXPECT_FALSE(autosave_if_due(*s));
    EXPECT_FALSE(fs::exists(ws / "sub"));
    EXPECT_NE(status(*s).find("no longer exists"), std::string::npos) << status(*s);
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_EQ(s->editor_text, "mine\n");
    EXPECT_EQ(read_file(ws / "renamed" / "a.md").find("mine"), std::string::npos);
}

TEST_F(SaveSafetyApp, AFailedSaveAtExitLeavesARecoveryFileAndSaysWhere) {
    note("sub/my note.md", "Mine", "original\n");
    auto s = start();
    edit(*s, "sub/my note.md", "unsaved words\n");
    fs::remove_all(ws / "sub");  // the folder is gone: the save cannot write

    for (int round = 0; round < 2; ++round) {
        s->unsaved_changes = true;
        testing::internal::CaptureStderr();
        on_exit(*s);
        const std::string err = testing::internal::GetCapturedStderr();
        const fs::path dir = home.home() / ".local/share/pebblenotes/recovered";
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
        ASSERT_EQ(files.size(), static_cast<size_t>(round + 1)) << "a second recovery never replaces the first";
        for (const fs::path& f : files) {
            EXPECT_NE(read_file(f).find("unsaved words"), std::string::npos);
            EXPECT_TRUE(std::regex_match(f.filename().string(), std::regex(R"(my note-\d{8}-\d{6}(-\d+)?\.md)")))
                << f.filename();
        }
        EXPECT_NE(err.find(dir.string()), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(ws / "sub"));
}

TEST_F(SaveSafetyApp, ANoteFromOutsideShowsItsAbsolutePathAndIsNotTheLastOpenNote) {
    note("a.md", "A");
    const fs::path loose = home.home() / "elsewhere" / "outside.md";
    write_file(loose, "# Outside\n\ntext\n");
    auto s = start();
    open(*s, "a.md");
    handle_action(*s, act::OpenNotePath{loose, OpenAs::Keep});
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, loose.string());
    EXPECT_EQ(load_config().last_open, std::optional<std::string>("a.md"));
    EXPECT_EQ(s->config.last_open, std::optional<std::string>("a.md"));
}

TEST_F(SaveSafetyApp, StaleTemporariesOfThisProgramAreRemovedAtStart) {
    // A process id that no running process has.
    pid_t dead = 0;
    for (pid_t p = 4194000; p > 1000; --p) {
        if (::kill(p, 0) != 0 && errno == ESRCH) {
            dead = p;
            break;
        }
    }
    ASSERT_NE(dead, 0);
    const std::string d = std::to_string(dead);
    const std::string live = std::to_string(::getppid());
    note("a.md", "A");
    const fs::path config_dir = home.home() / ".config/pebblenotes";
    const std::vector<fs::path> stale = {
        ws / ("a.md.tmp" + d),
        ws / "sub" / ("b.md.tmp" + d + "-0123abcd"),
        config_dir / ("config.json.tmp" + d + "-89abcdef"),
    };
    const std::vector<fs::path> kept = {
        ws / ("c.md.tmp" + live),         // its writer still runs
        ws / ("backup.tmp" + d),          // not a name this program makes
        ws / ("d.md.tmp" + d + "x"),      // not this program's pattern either
        ws / ".hidden" / ("e.md.tmp" + d),
        // Our pattern, but beside a file this program never writes in the workspace.
        ws / ("user-report.pdf.tmp" + d + "-deadbeef"),
        // Our pattern beside another file than the settings file in the settings folder.
        config_dir / ("other.json.tmp" + d + "-89abcdef"),
    };
    // The scan's walk removes them: the workspace read on the way to the window and the one
    // read in create_app.
    for (const bool read_ahead : {true, false}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read in create_app");
        for (const fs::path& p : stale) write_file(p, "half written");
        for (const fs::path& p : kept) write_file(p, "someone's");
        StartupArgs args;
        args.workspace = ws.string();
        auto s = read_ahead ? create_app(args, services(), read_workspace_ahead(args, load_config())) : start(args);
        for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
        for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
        ASSERT_EQ(s->notes.size(), 1u);
        EXPECT_EQ(s->notes[0].rel_path, "a.md");
    }
}

// The version changed on disk is kept only in a real `.trash` folder: a link in its place is
// refused, nothing is written where it leads, and the edits stay unsaved.
TEST_F(SaveSafetyApp, AVersionChangedOnDiskIsNotKeptThroughATrashLink) {
    const fs::path a = note("a.md", "A", "original\n");
    const fs::path outside = home.home() / "outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, ws / ".trash");
    auto s = start();
    edit(*s, "a.md", "mine\n");
    write_file(a, "---\ntitle: A\n---\ntheirs, written by another program\n");
    handle_action(*s, act::Save{});
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_NE(read_file(a).find("theirs"), std::string::npos);
    EXPECT_TRUE(s->unsaved_changes);
}

// The program's own writes of the open note (a tag, then another; a pin or colour after an
// automatic save) are never taken for changes made outside.
TEST_F(SaveSafetyApp, TheProgramsOwnWritesNeverFillTheTrash) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> first, second;
    } cases[] = {
        {"two tags", [](AppState& s) { handle_action(s, act::SetTags{{"alpha"}}); },
         [](AppState& s) { handle_action(s, act::SetTags{{"alpha", "beta"}}); }},
        {"pin after an automatic save", [this](AppState& s) { clock += 1300ms; autosave_if_due(s); },
         [](AppState& s) { handle_action(s, act::TogglePin{}); }},
        {"colour after an automatic save", [this](AppState& s) { clock += 1300ms; autosave_if_due(s); },
         [](AppState& s) { handle_action(s, act::SetNoteColor{NoteColor::Mint}); }},
        {"colour after a tag", [](AppState& s) { handle_action(s, act::SetTags{{"alpha"}}); },
         [](AppState& s) { handle_action(s, act::SetNoteColor{NoteColor::Sage}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ws);
        const fs::path a = note("a.md", "A", "original\n");
        auto s = start();
        edit(*s, "a.md", "typed without a final line feed");
        c.first(*s);
        c.second(*s);
        EXPECT_TRUE(trash(ws).empty());
        EXPECT_EQ(status(*s).find("outside"), std::string::npos) << status(*s);
        EXPECT_FALSE(s->unsaved_changes);
        EXPECT_NE(read_file(a).find("typed without a final line feed"), std::string::npos);
    }
}

// A note whose save fails (read-only, or its folder renamed outside) does not hold the user:
// leaving it writes the unsaved text to a recovery file, the status says where, and what was
// asked for happens.
TEST_F(SaveSafetyApp, LeavingANoteThatCannotBeSavedKeepsTheEditsInARecoveryFile) {
    struct Why {
        const char* name;
        std::function<void(const fs::path& ws)> make_unsavable;
    } whys[] = {
        {"read-only", [](const fs::path& w) { ::chmod((w / "sub/a.md").c_str(), 0444); }},
        {"folder renamed outside", [](const fs::path& w) { fs::rename(w / "sub", w / "renamed"); }},
    };
    struct Leave {
        const char* name;
        std::function<void(AppState&)> leave;
        std::function<void(const AppState&)> check;
        bool status_names_the_file = true;  // Reload's answer then reports its count
    } leaves[] = {
        {"another note", [](AppState& s) { open(s, "b.md"); },
         [](const AppState& s) { EXPECT_EQ(s.current_note->rel_path, "b.md"); }},
        {"a folder", [](AppState& s) { handle_action(s, act::SelectFolder{std::string("other")}); },
         [](const AppState& s) { EXPECT_EQ(s.selected_folder, std::optional<std::string>("other")); }},
        {"a new note", [this](AppState& s) { handle_action(s, act::NewNote{ws / "other"}); },
         [this](const AppState& s) {
             EXPECT_EQ(s.current_note->path, ws / "other" / "Untitled note.md");
             EXPECT_EQ(std::distance(fs::directory_iterator(ws / "other"), fs::directory_iterator()), 1);
         }},
        {"Reload", [](AppState& s) { reload(s); },
         [](const AppState& s) { EXPECT_TRUE(index_of(s, "c.md")); }, false},
    };
    const fs::path recovered = home.home() / ".local/share/pebblenotes/recovered";
    for (const Why& why : whys) {
        for (const Leave& leave : leaves) {
            SCOPED_TRACE(std::string(why.name) + ", " + leave.name);
            fs::remove_all(ws);
            fs::remove_all(recovered);
            fs::create_directories(ws / "other");
            note("sub/a.md", "A", "original\n");
            note("b.md", "B");
            auto s = start();
            edit(*s, "sub/a.md", "unsaved words\n");
            why.make_unsavable(ws);
            clock += 1300ms;
            EXPECT_FALSE(autosave_if_due(*s));
            note("c.md", "C");
            leave.leave(*s);
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(recovered)) files.push_back(e.path());
            ASSERT_EQ(files.size(), 1u);
            EXPECT_NE(read_file(files[0]).find("unsaved words"), std::string::npos);
            if (leave.status_names_the_file) {
                EXPECT_NE(status(*s).find(files[0].string()), std::string::npos) << status(*s);
            }
            EXPECT_FALSE(s->unsaved_changes);
            leave.check(*s);
            if (fs::exists(ws / "sub/a.md")) {
                EXPECT_EQ(read_file(ws / "sub/a.md").find("unsaved"), std::string::npos);
            }
        }
    }
}

// Another program changed a word of the open note, which had nothing unsaved, and kept the file's
// size and time. Every step that writes or moves the note afterwards keeps that text: in the note's
// file (a move takes the file along) or, where the open note's text is written, in `.trash` with
// the status saying so, as the colour, pin and tags do.
TEST_F(SaveSafetyApp, AnOutsideChangeOfTheSameSizeAndTimeOutlivesEveryWriteOfTheOpenNote) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> act;
        const char* file;   // where the note is afterwards
        const char* title;  // its title then
    } cases[] = {
        {"rename", [this](AppState& s) { handle_action(s, act::RenameNote{"Renamed", ws / "a.md"}); }, "Renamed.md",
         "Renamed"},
        {"rename, the file keeping its name", [this](AppState& s) { handle_action(s, act::RenameNote{"a", ws / "a.md"}); },
         "a.md", "a"},
        {"colour", [](AppState& s) { handle_action(s, act::SetNoteColor{NoteColor::Mint}); }, "a.md", "A"},
        {"pin", [](AppState& s) { handle_action(s, act::TogglePin{}); }, "a.md", "A"},
        {"tags", [](AppState& s) { handle_action(s, act::SetTags{{"alpha"}}); }, "a.md", "A"},
        {"move", [this](AppState& s) { handle_action(s, act::MoveNote{"sub", ws / "a.md"}); }, "sub/a.md", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ws);
        fs::create_directories(ws / "sub");
        const fs::path a = note("a.md", "A", "teh body\nsecond line\n");
        auto s = start();
        open(*s, "a.md");
        s->pending.clear();
        // Same size, same time: only the bytes tell.
        const auto when = fs::last_write_time(a);
        std::string theirs = read_file(a);
        theirs.replace(theirs.find("teh"), 3, "the");
        write_file(a, theirs);
        fs::last_write_time(a, when);

        c.act(*s);
        const fs::path now = ws / c.file;
        ASSERT_TRUE(fs::exists(now)) << status(*s);
        const std::string written = read_file(now);
        EXPECT_NE(written.find(std::string("title: ") + c.title + "\n"), std::string::npos) << written;
        EXPECT_NE(written.find("body\nsecond line\n"), std::string::npos) << written;
        if (written.find("the body") == std::string::npos) {
            const auto kept = trash(ws);
            ASSERT_EQ(kept.size(), 1u) << "the other program's text is lost; status: " << status(*s);
            EXPECT_NE(read_file(kept[0]).find("the body\nsecond line\n"), std::string::npos);
            EXPECT_NE(status(*s).find(".trash/" + kept[0].filename().string()), std::string::npos) << status(*s);
        }
        if (now != a) {
            EXPECT_FALSE(fs::exists(a));
        }
        ASSERT_TRUE(s->current_note);
        EXPECT_EQ(s->current_note->path, now);
        EXPECT_FALSE(s->unsaved_changes);
    }
}

// The rename dialog's note that is not the open one is renamed as its file holds it now: another
// program's change of the same size and time is taken in, not reverted.
TEST_F(SaveSafetyApp, ARenameOfANoteThatIsNotOpenTakesInAnOutsideChange) {
    const fs::path a = note("a.md", "A", "teh body\nsecond line\n");
    note("b.md", "B");
    auto s = start();
    open(*s, "b.md");
    const auto when = fs::last_write_time(a);
    std::string theirs = read_file(a);
    theirs.replace(theirs.find("teh"), 3, "the");
    write_file(a, theirs);
    fs::last_write_time(a, when);
    handle_action(*s, act::RenameNote{"Renamed", a});
    EXPECT_EQ(status(*s), "Renamed");
    EXPECT_FALSE(fs::exists(a));
    const std::string written = read_file(ws / "Renamed.md");
    EXPECT_NE(written.find("title: Renamed\n"), std::string::npos) << written;
    EXPECT_NE(written.find("the body\nsecond line\n"), std::string::npos) << written;
    EXPECT_TRUE(trash(ws).empty());
    EXPECT_EQ(s->current_note->rel_path, "b.md");
    ASSERT_TRUE(index_of(*s, "Renamed.md"));
    EXPECT_EQ(s->notes[*index_of(*s, "Renamed.md")].body, "the body\nsecond line\n");
}
