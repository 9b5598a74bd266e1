// The automatic save of a long note writes on a thread of its own. Typing goes on meanwhile and
// what is typed then stays unsaved; every other step that touches the note, its file or the list
// acts on what the save left, whenever the write ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "app/dialogs.hpp"
#include "app_fixture.hpp"
#include "support/hang_guard.hpp"
#include "text/unicode.hpp"
#include "ui/test_registry.hpp"

using namespace std::chrono_literals;

namespace {

// Holds the save's thread just before it writes, until released.
struct WriteGate {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    int started = 0;

    void hold() {
        std::lock_guard lock(m);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(m);
            held = false;
        }
        cv.notify_all();
    }
    void pass() {
        std::unique_lock lock(m);
        ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return !held; });
    }
    bool wait_started(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, HANG_GUARD, [&] { return started >= n; });
    }
};

class LongNoteSave : public AppFixture {
protected:
    WriteGate gate;
    const std::string body = long_body(100 * 1024);

    std::unique_ptr<AppState> start_held() {
        AppServices svc = services();
        svc.before_note_write = [this] { gate.pass(); };
        StartupArgs args;
        args.workspace = ws.string();
        return create_app(args, svc);
    }
    // Starts, opens `rel` and gives it the unsaved text `text`, typed now.
    std::unique_ptr<AppState> start_editing(const std::string& rel, const std::string& text) {
        auto s = start_held();
        open(*s, rel);
        s->editor_text = text;
        s->unsaved_changes = true;
        s->last_edit_at = clock;
        return s;
    }
    std::vector<fs::path> files_below(const fs::path& folder) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) out.push_back(it->path());
        return out;
    }
    // The note files holding `text` as their body (the .trash folder left out).
    std::vector<fs::path> notes_holding(const std::string& text) const {
        std::vector<fs::path> out;
        for (const fs::path& p : files_below(ws)) {
            if (p.string().find("/.trash/") != std::string::npos) continue;
            const std::string file = read_file(p);
            if (file.size() >= text.size() && file.compare(file.size() - text.size(), text.size(), text) == 0)
                out.push_back(p);
        }
        return out;
    }
};

}  // namespace

TEST_F(LongNoteSave, TypingGoesOnWhileTheNoteIsWrittenAndStaysUnsavedUntilItsOwnSave) {
    const fs::path p = note("long.md", "Long", body);
    auto s = start_held();
    s->pending.clear();
    auto ui = interface_over(s);
    ui->frame(2);
    open(*s, "long.md");
    ui->frame(2);
    // A click at the start of the editor's first line puts the caret there.
    const auto editor = test_registry_find(AppState::editor_id);
    ASSERT_TRUE(editor);
    ui->click(ImVec2(editor->Min.x + 1, editor->Min.y + 8));
    ui->frame();
    const std::string on_disk = read_file(p);

    ui->type_text("x");
    ASSERT_TRUE(s->editor_text == "x" + body);
    gate.hold();
    clock += 1300ms;
    ui->frame();
    ASSERT_TRUE(gate.wait_started(1)) << "the save runs on its own thread";
    EXPECT_EQ(read_file(p), on_disk);
    EXPECT_TRUE(s->unsaved_changes) << "nothing is saved until the write has ended";
    ui->type_text("y");
    ui->frame(3);
    EXPECT_TRUE(s->editor_text == "xy" + body);
    EXPECT_TRUE(s->unsaved_changes);

    gate.release();
    s->open_note_write.wait();
    ui->frame();
    EXPECT_TRUE(read_file(p) == write_front_matter(s->current_note->meta, "x" + body)) << "the text as the save began";
    EXPECT_TRUE(s->unsaved_changes) << "the key typed during the write";
    EXPECT_TRUE(s->notes[*index_of(*s, "long.md")].body == "x" + body);

    // Undone to the text as the note was opened while nothing is written, then written with a
    // redo typed during the write: each text is what its own save writes.
    const KeyPress undo{Key::Z, true, false, false, false}, redo{Key::Y, true, false, false, false};
    ui->send_key(undo);
    ui->frame();
    ASSERT_TRUE(s->editor_text == body);
    EXPECT_TRUE(s->unsaved_changes);
    gate.hold();
    clock += 1300ms;
    ui->frame();
    ASSERT_TRUE(gate.wait_started(2));
    ui->send_key(redo);
    ui->frame();
    ASSERT_TRUE(s->editor_text == "xy" + body);
    gate.release();
    s->open_note_write.wait();
    ui->frame();
    EXPECT_TRUE(read_file(p) == write_front_matter(s->current_note->meta, body));
    EXPECT_TRUE(s->unsaved_changes) << "the redo after the save began is not on disk";
    clock += 1300ms;
    ui->frame();
    s->open_note_write.wait();
    ui->frame();
    EXPECT_TRUE(read_file(p) == write_front_matter(s->current_note->meta, "xy" + body));
    EXPECT_FALSE(s->unsaved_changes);
    // Undone and redone back to the text on disk: nothing unsaved.
    ui->send_key(undo);
    ui->frame();
    EXPECT_TRUE(s->unsaved_changes);
    ui->send_key(redo);
    ui->frame();
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_TRUE(files_below(ws / ".trash").empty()) << "the program's own writes are no outside change";
}

// A save on its own thread that fails says why, keeps the edits unsaved and the open note's
// record as it was, and the next step that leaves the note keeps them in a recovery file.
TEST_F(LongNoteSave, AFailedWriteOnItsOwnThreadKeepsTheEditsAndSaysWhy) {
    const fs::path p = note("sub/long.md", "Long", body);
    note("b.md", "B");
    auto s = start_editing("sub/long.md", body + "unsaved words\n");
    fs::rename(ws / "sub", ws / "renamed");
    clock += 1300ms;
    EXPECT_FALSE(autosave_if_due(*s));
    s->open_note_write.wait();
    drain_background(*s);
    EXPECT_NE(status(*s).find("no longer exists"), std::string::npos) << status(*s);
    EXPECT_TRUE(s->unsaved_changes);
    EXPECT_FALSE(fs::exists(ws / "sub"));
    EXPECT_TRUE(s->current_note->body == body) << "the open note's record came back with the answer";
    EXPECT_FALSE(s->open_note_write.running());

    open(*s, "b.md");
    EXPECT_EQ(s->current_note->rel_path, "b.md");
    const auto recovered = files_below(home.home() / ".local/share/pebblenotes/recovered");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_NE(read_file(recovered[0]).find("unsaved words"), std::string::npos);
    EXPECT_FALSE(fs::exists(ws / "sub"));
}

// A note whose front matter is long (a chain of aliases here, which the save reads and checks
// again) is written on a thread of its own however short its body: typing goes on meanwhile.
TEST_F(LongNoteSave, ANoteWithALongFrontMatterIsWrittenOnItsOwnThread) {
    std::string block = "title: Chain\na0: &a0 [x, y]\n";
    for (int i = 1; block.size() < 96 * 1024; ++i)
        block += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
                 std::to_string(i - 1) + "]\n";
    const fs::path p = ws / "chain.md";
    write_file(p, "---\n" + block + "---\n\nShort body.\n");
    auto s = start_editing("chain.md", "Short body, typed.\n");
    gate.hold();
    clock += 1300ms;
    EXPECT_FALSE(autosave_if_due(*s));
    ASSERT_TRUE(gate.wait_started(1)) << "the save runs on its own thread";
    EXPECT_TRUE(s->open_note_write.running());
    s->editor_text += "more\n";
    gate.release();
    s->open_note_write.wait();
    drain_background(*s);
    const std::string text = read_file(p);
    EXPECT_NE(text.find(block.substr(block.find("a0:"))), std::string::npos) << "the chain is kept as written";
    EXPECT_TRUE(text.ends_with("\n\nShort body, typed.\n"));
    EXPECT_TRUE(s->unsaved_changes) << "what was typed during the write";

    // The note's block and keys went along with the write and came back with its answer: the
    // next save writes them again.
    clock += 1300ms;
    EXPECT_FALSE(autosave_if_due(*s));
    s->open_note_write.wait();
    drain_background(*s);
    const std::string again = read_file(p);
    EXPECT_NE(again.find(block.substr(block.find("a0:"))), std::string::npos) << "the chain is kept by the next save";
    EXPECT_TRUE(again.ends_with("\n\nShort body, typed.\nmore\n"));
    EXPECT_FALSE(s->unsaved_changes);
}

// The steps that touch the open note, its file or the list, each taken while the automatic save
// of the long note writes, ends or has ended (the write is released at random moments around the
// step): every file ends as the last text typed, in one place, with nothing taken for an outside
// change and nothing in a recovery file.
TEST_F(LongNoteSave, EveryStepActsOnWhatTheSaveLeftHoweverTheWriteEndsAroundIt) {
    struct Step {
        const char* name;
        std::function<void(AppState&)> run;
        std::string lands_at;  // where the note's file is afterwards
    };
    const std::vector<Step> steps = {
        {"Ctrl+S", [](AppState& s) { handle_action(s, act::Save{}); }, "long.md"},
        {"another note", [](AppState& s) { open(s, "b.md"); }, "long.md"},
        {"rename", [this](AppState& s) { handle_action(s, act::RenameNote{"Renamed", ws / "long.md"}); }, "Renamed.md"},
        {"move", [this](AppState& s) { handle_action(s, act::MoveNote{ws / "sub", ws / "long.md"}); }, "sub/long.md"},
        {"delete", [this](AppState& s) { trash_note_from_dialog(s, ws / "long.md"); }, ""},
        {"pin", [](AppState& s) { handle_action(s, act::TogglePin{}); }, "long.md"},
        {"colour", [](AppState& s) { handle_action(s, act::SetNoteColor{NoteColor::Mint}); }, "long.md"},
        {"tags", [](AppState& s) { handle_action(s, act::SetTags{{"alpha"}}); }, "long.md"},
        {"new note", [this](AppState& s) { handle_action(s, act::NewNote{ws}); }, "long.md"},
        {"folder", [](AppState& s) { handle_action(s, act::SelectFolder{std::string("sub")}); }, "long.md"},
        {"reload", [](AppState& s) { reload(s); }, "long.md"},
        {"workspace check", [this](AppState& s) {
             s.last_scan_at = clock - 10s;
             watch_workspace(s);
             wait_for_workspace_check(s);
             drain_background(s);
         }, "long.md"},
        {"closing the window", [](AppState&) {}, "long.md"},
    };
    std::mt19937 rng(4242);
    for (const Step& step : steps) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(step.name) + ", round " + std::to_string(round));
            fs::remove_all(ws);
            fs::remove_all(home.home() / ".local/share/pebblenotes/recovered");
            fs::create_directories(ws / "sub");
            note("long.md", "Long", body);
            note("b.md", "B");
            auto s = start_editing("long.md", body + "mine\n");
            clock += 1300ms;
            const int release_after_us = std::uniform_int_distribution<int>(0, 3000)(rng);
            const bool typed_during = rng() % 2 == 0;
            gate.hold();
            EXPECT_FALSE(autosave_if_due(*s));
            std::jthread releaser([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(release_after_us));
                gate.release();
            });
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
            drain_background(*s);
            std::string last = body + "mine\n";
            if (typed_during) {
                last += "and more\n";
                s->editor_text = last;
                s->unsaved_changes = true;
                s->last_edit_at = clock;
            }
            step.run(*s);
            releaser.join();
            on_exit(*s);

            EXPECT_FALSE(s->open_note_write.running());
            EXPECT_FALSE(s->unsaved_changes);
            EXPECT_EQ(status(*s).find("outside"), std::string::npos) << status(*s);
            EXPECT_TRUE(files_below(home.home() / ".local/share/pebblenotes/recovered").empty());
            const auto holding = notes_holding(last);
            if (step.lands_at.empty()) {
                EXPECT_TRUE(holding.empty()) << "a deleted note does not come back";
                const auto trashed = files_below(ws / ".trash");
                ASSERT_EQ(trashed.size(), 1u);
                EXPECT_NE(read_file(trashed[0]).find(last), std::string::npos);
            } else {
                ASSERT_EQ(holding.size(), 1u) << "the last text, in one place";
                EXPECT_EQ(holding[0], ws / step.lands_at);
                EXPECT_TRUE(files_below(ws / ".trash").empty()) << "the program's own write kept as an outside change";
                if (step.lands_at != "long.md") {
                    EXPECT_FALSE(fs::exists(ws / "long.md")) << "brought back";
                }
            }
            for (const Note& n : s->notes) {
                if (fs::exists(n.path)) {
                    EXPECT_TRUE(read_file(n.path).ends_with(n.body)) << n.rel_path;
                }
            }
        }
    }
}

// No workspace check starts while the note is written: it would find that write, read the whole
// workspace for it and be thrown away. The check after the answer finds nothing changed.
TEST_F(LongNoteSave, NoWorkspaceCheckStartsWhileTheNoteIsWritten) {
    note("long.md", "Long", body);
    auto s = start_editing("long.md", body + "mine\n");
    clock += 5s;
    gate.hold();
    EXPECT_FALSE(autosave_if_due(*s));
    ASSERT_TRUE(gate.wait_started(1));
    watch_workspace(*s);
    EXPECT_FALSE(s->workspace_check.running());
    gate.release();
    s->open_note_write.wait();
    drain_background(*s);
    watch_workspace(*s);
    ASSERT_TRUE(s->workspace_check.running());
    wait_for_workspace_check(*s);
    std::optional<WorkspaceCheckResult> seen;
    s->workspace_check.poll(
        [&](WorkspaceCheckResult& r) {
            seen = std::move(r);
            return JobStep::Done;
        },
        [] {});
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->scan) << "the program's own write is no change to read the workspace for";
}

// The colour or pin of a long card whose note is not open is read, written and lowered on a thread
// of its own: the frame of the click does not wait for it. Its answer goes into the list, onto
// what another program wrote (even at the same size and time), and every step after it acts on
// what it wrote.
TEST_F(LongNoteSave, ColourAndPinOfALongCardAreWrittenAwayFromTheFrame) {
    const fs::path p = note("long.md", "Long", "teh " + body);
    note("small.md", "Small");
    auto s = start_held();
    open(*s, "small.md");
    handle_action(*s, act::SetQuery{"the straße"});
    // Same size, same time: only the bytes tell.
    const auto when = fs::last_write_time(p);
    std::string theirs = read_file(p);
    theirs.replace(theirs.find("teh"), 3, "the");
    write_file(p, theirs);
    fs::last_write_time(p, when);

    gate.hold();
    s->screen = Screen::CardList;
    s->last_opened_path = p;
    handle_action(*s, act::SetNoteColor{NoteColor::Mint});
    EXPECT_EQ(read_file(p), theirs) << "the frame of the click wrote the note";
    ASSERT_TRUE(gate.wait_started(1));
    watch_workspace(*s);
    EXPECT_FALSE(s->workspace_check.running());
    gate.release();
    // The pin, clicked before the colour's answer was taken in, goes onto the colour.
    handle_action(*s, act::TogglePin{});
    ASSERT_TRUE(gate.wait_started(2));
    while (s->listed_note_write.running()) {
        std::this_thread::sleep_for(1ms);
        drain_background(*s);
    }
    const std::string written = read_file(p);
    EXPECT_NE(written.find("color: mint"), std::string::npos) << written.substr(0, 200);
    EXPECT_NE(written.find("pinned: true"), std::string::npos) << written.substr(0, 200);
    EXPECT_NE(written.find("\nthe # Long\n"), std::string::npos);
    const Note& listed = s->notes[*index_of(*s, "long.md")];
    EXPECT_EQ(listed.meta.color, NoteColor::Mint);
    EXPECT_TRUE(listed.meta.pinned);
    EXPECT_EQ(listed.body, "the " + body);
    EXPECT_FALSE(listed.body_lower_pending);
    EXPECT_EQ(listed.body_lower, to_lower(listed.body));
    ASSERT_FALSE(s->results.empty());
    EXPECT_EQ(s->notes[s->results[0].note_index].rel_path, "long.md");
    EXPECT_EQ(s->current_note->rel_path, "small.md");
    EXPECT_FALSE(fs::exists(ws / ".trash"));
}
