// The open note changed by another program while the window is idle, then keys typed: played
// through the window's event path with no frame between the change and the first key, over many
// random batchings of the keys and frames. Every character of the outside text and of what was
// typed ends in the file, and nothing goes to .trash.
#include <gtest/gtest.h>

#include <chrono>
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

class OutsideChangeRace : public AppWithWindowEvents {
protected:
    size_t trash_count() const {
        size_t n = 0;
        if (fs::exists(ws / ".trash"))
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(ws / ".trash")) ++n;
        return n;
    }
};

// How the workspace check stands when the keys come: not started; started and answered before
// the change (its answer, "unchanged", still waits for a frame); started after the change and
// answered (the change waits to be taken in by the key's frame).
enum class CheckAt { None, AnsweredBefore, AnsweredAfter };

TEST_F(OutsideChangeRace, KeysAfterAnOutsideChangeOfAnIdleNoteLandInTheNewText) {
    constexpr int kSeeds = 36;
    const char* letters = "WXYZQK";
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

        const CheckAt check = static_cast<CheckAt>(seed % 3);
        if (check == CheckAt::AnsweredBefore) {
            clock += std::chrono::seconds(5);
            ui->frame();
            wait_for_workspace_check(*s);
        }
        if (check == CheckAt::AnsweredAfter) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        // Another program adds two lines above the caret; no frame is drawn.
        write_file(p, "---\ntitle: A\n---\nadded1\nadded2\nfirstline\nsecondline\n");
        if (check == CheckAt::AnsweredAfter) {
            clock += std::chrono::seconds(5);
            // The check starts in a frame drawn for no input (a wake-up) and answers meanwhile.
            ui->frame();
            ASSERT_TRUE(s->workspace_check.running());
            wait_for_workspace_check(*s);
        }

        // Keys held for some 20 to 120 ms at gaps of 10 to 350 ms, frames of 16 to 50 ms.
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
        std::mt19937 frames(static_cast<unsigned>(seed) * 7919u);
        events->next_frame_time = [&frames] { return 0.016 + (frames() % 35) / 1000.0; };
        events->play(play);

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

}  // namespace
