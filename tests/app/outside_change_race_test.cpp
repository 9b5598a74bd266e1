// The open note changed by another program while the window is idle, then keys typed: played
// through the window's event path with no frame between the change and the first key, over many
// random batchings of the keys and frames. Every character of the outside text and of what was
// typed ends in the file, and nothing goes to .trash.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "app/frame.hpp"
#include "app_fixture.hpp"
#include "support/headless_ui.hpp"
#include "support/window_events.hpp"

namespace {

SDL_Event text_event(const std::string& s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", s.c_str());
    return e;
}

// How the workspace check stands when the keys come: not started; started and answered before
// the change (its answer, "unchanged", still waits for a frame); started after the change and
// answered (the change waits to be taken in by the key's frame).
enum class CheckAt { None, AnsweredBefore, AnsweredAfter };

class OutsideChangeRace : public AppWithWindowEvents {
protected:
    size_t trash_count() const {
        size_t n = 0;
        if (fs::exists(ws / ".trash"))
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(ws / ".trash")) ++n;
        return n;
    }

    // One to four letters typed as keys held for some 20 to 120 ms at gaps of 10 to 350 ms,
    // frames of 16 to 50 ms; returns what was typed.
    std::string play_random_keys(std::mt19937& rng, unsigned seed) {
        const char* letters = "WXYZQK";
        const int count = 1 + static_cast<int>(rng() % 4);
        std::string typed;
        std::vector<TimedEvent> play;
        double at = 0.5 + (rng() % 1000) / 1000.0;
        for (int k = 0; k < count; ++k) {
            const char c = letters[rng() % 6];
            typed += c;
            const auto code = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'A'));
            const auto sym = static_cast<SDL_Keycode>(SDLK_a + (c - 'A'));
            const double hold = 0.02 + (rng() % 100) / 1000.0;
            play.push_back({at, WindowEvents::key(SDL_KEYDOWN, code, sym)});
            play.push_back({at + (rng() % 2 ? 0.0 : 0.004), text_event(std::string(1, c))});
            play.push_back({at + hold, WindowEvents::key(SDL_KEYUP, code, sym)});
            at += hold + 0.01 + (rng() % 340) / 1000.0;
        }
        std::stable_sort(play.begin(), play.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.at < b.at; });
        std::mt19937 frames(seed * 7919u);
        events->next_frame_time = [&frames] { return 0.016 + (frames() % 35) / 1000.0; };
        events->play(play);
        return typed;
    }

    // `change`, another program's write with no frame drawn for it, with the workspace check
    // standing as `check` says when the keys come.
    void outside_change_with_check(CheckAt check, const std::function<void()>& change) {
        if (check == CheckAt::AnsweredBefore) {
            clock += std::chrono::seconds(5);
            ui->frame();
            wait_for_workspace_check(*s);
        }
        if (check == CheckAt::AnsweredAfter) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        change();
        if (check == CheckAt::AnsweredAfter) {
            clock += std::chrono::seconds(5);
            // The check starts in a frame drawn for no input (a wake-up) and answers meanwhile.
            ui->frame();
            ASSERT_TRUE(s->workspace_check.running());
            wait_for_workspace_check(*s);
        }
    }
};

TEST_F(OutsideChangeRace, KeysAfterAnOutsideChangeOfAnIdleNoteLandInTheNewText) {
    constexpr int kSeeds = 36;
    for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(seed));
        fs::remove_all(ws);
        const fs::path p = note("a.md", "A", "firstline\nsecondline\n");
        // The workspace check's wake-up comes from its own thread: the frames here are the
        // events' and the test's own.
        start_ui(false);
        s->view_mode = ViewMode::Edit;
        open(*s, "a.md");
        s->pending.clear();
        ui->frame();
        s->pending_selection = std::pair<size_t, size_t>{20, 20};  // the end of "secondline"
        ui->frame(3);
        ASSERT_EQ(s->editor_selection, (std::pair<size_t, size_t>{20, 20}));
        ASSERT_FALSE(s->unsaved_changes);

        // Another program adds two lines above the caret; no frame is drawn.
        outside_change_with_check(static_cast<CheckAt>(seed % 3), [&] {
            write_file(p, "---\ntitle: A\n---\nadded1\nadded2\nfirstline\nsecondline\n");
        });

        const std::string typed = play_random_keys(rng, static_cast<unsigned>(seed));

        // The automatic save, then whatever the check finds.
        clock += std::chrono::seconds(2);
        ui->frame(2);
        EXPECT_FALSE(s->unsaved_changes);
        const std::string want = "added1\nadded2\nfirstline\nsecondline" + typed + "\n";
        EXPECT_EQ(s->editor_text, want);
        const std::string file = read_file(p);
        EXPECT_NE(file.find(want), std::string::npos) << file;
        EXPECT_EQ(trash_count(), 0u) << "the outside version went to .trash";
        wait_for_workspace_check(*s);
    }
}

// The lines of a body, each ended by `end`.
std::string body_of(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

// The caret on a blank line, on a list item written several times or on the empty last line,
// and another program's changes above and below it (or a line appended after it), with LF and
// CR LF line ends: what is typed next lands on the caret's own line, never in the other
// program's.
TEST_F(OutsideChangeRace, KeysAfterAnOutsideChangeLandOnTheCaretsBlankRepeatedOrLastLine) {
    struct Case {
        const char* name;
        std::vector<std::string> old_lines;
        size_t line;  // the caret: at the start of this line (the line count: the empty last line)
        std::vector<std::string> new_lines;
        size_t new_line;
    } cases[] = {
        {"blank line",
         {"# Caret test", "para one alpha", "para two bravo", "", "para three charlie", "line five delta",
          "line six echo"},
         3,
         {"# Caret test", "INSERTED ABOVE", "para one alpha", "para two bravo", "", "para three charlie",
          "line five delta", "line six ECHOES"},
         4},
        {"blank lines above and below",
         {"# Caret test", "", "para one alpha", "", "", "", "line six echo"},
         4,
         {"# Caret test", "INSERTED ABOVE", "", "para one alpha", "", "", "", "line six ECHOES"},
         5},
        {"repeated list item",
         {"# List", "- item", "- item", "- item", "line six echo"},
         2,
         {"# List", "INSERTED ABOVE", "- item", "- item", "- item", "line six ECHOES"},
         3},
        {"the empty last line", {"line a", "line b"}, 2, {"line a", "line b", "APPENDED BY TOOL"}, 3},
    };
    int seed = 0;
    for (const std::string end : {"\n", "\r\n"}) {
        for (const Case& c : cases) {
            for (const CheckAt check : {CheckAt::None, CheckAt::AnsweredBefore, CheckAt::AnsweredAfter}) {
                ++seed;
                SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " (LF)" : " (CR LF)") + ", check " +
                             std::to_string(static_cast<int>(check)));
                std::mt19937 rng(static_cast<unsigned>(seed));
                fs::remove_all(ws);
                fs::create_directories(ws);
                const std::string top = "---" + end + "title: A" + end + "---" + end;
                const fs::path p = ws / "a.md";
                write_file(p, top + body_of(c.old_lines, end));
                start_ui(false);
                s->view_mode = ViewMode::Edit;
                open(*s, "a.md");
                s->pending.clear();
                ui->frame();
                const size_t caret = body_of({c.old_lines.begin(), c.old_lines.begin() + static_cast<long>(c.line)}, end).size();
                ASSERT_EQ(s->editor_text, body_of(c.old_lines, end));
                s->pending_selection = std::pair<size_t, size_t>{caret, caret};
                ui->frame(3);
                ASSERT_EQ(s->editor_selection, (std::pair<size_t, size_t>{caret, caret}));
                ASSERT_FALSE(s->unsaved_changes);

                outside_change_with_check(check, [&] { write_file(p, top + body_of(c.new_lines, end)); });
                const std::string typed = play_random_keys(rng, static_cast<unsigned>(seed));
                clock += std::chrono::seconds(2);
                ui->frame(2);
                EXPECT_FALSE(s->unsaved_changes);
                std::vector<std::string> want_lines = c.new_lines;
                if (c.new_line < want_lines.size()) want_lines[c.new_line] = typed + want_lines[c.new_line];
                std::string want = body_of(want_lines, end);
                if (c.new_line == want_lines.size()) want += typed;
                EXPECT_EQ(s->editor_text, want);
                EXPECT_NE(read_file(p).find(want), std::string::npos) << read_file(p);
                EXPECT_EQ(trash_count(), 0u) << "the outside version went to .trash";
                wait_for_workspace_check(*s);
            }
        }
    }
}

}  // namespace
