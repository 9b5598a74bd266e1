/*
 * Replays timed SDL events into a HeadlessUi along the window's own path. play moves a simulated
 * clock, pumps each event once its time is reached, groups pumped events into frames through
 * FrameInput, and draws a frame whenever the input, a key-filter hit or a wake-up asks for one.
 * pointer_, held_ and the click count stand for what SDL knows at pump time, while latched_ and
 * the button feeds stand for what the frames have taken; frame() combines the two. The clock only
 * moves forward, by one frame time per frame or by a jump to the next event when idle.
 */
#include "support/window_events.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>

#include "ui/keys.hpp"
#include "ui/window.hpp"

SDL_Event WindowEvents::motion(ImVec2 pos) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    // The float position is truncated to whole pixels, as SDL reports them.
    e.motion.x = static_cast<Sint32>(pos.x);
    e.motion.y = static_cast<Sint32>(pos.y);
    return e;
}

SDL_Event WindowEvents::button(Uint32 type, ImVec2 pos) {
    SDL_Event e{};
    e.type = type;
    // Only the left button is built; the clicks field stays zero here, and play fills it in when
    // the press is pumped.
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<Sint32>(pos.x);
    e.button.y = static_cast<Sint32>(pos.y);
    return e;
}

SDL_Event WindowEvents::key(Uint32 type, SDL_Scancode code, SDL_Keycode sym, Uint16 mod) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// The one motion event at `start` puts the pointer on the spot before the first press. Example:
// count 2, start 0.1, gap 0.2 and hold 0.002 give a motion at 0.1, presses at 0.1 and 0.3, and
// releases at 0.102 and 0.302.
std::vector<TimedEvent> WindowEvents::clicks(ImVec2 pos, int count, double start, double gap, double hold) {
    std::vector<TimedEvent> out;
    out.push_back({start, motion(pos)});
    for (int i = 0; i < count; ++i) {
        const double at = start + gap * i;
        out.push_back({at, button(SDL_MOUSEBUTTONDOWN, pos)});
        out.push_back({at + hold, button(SDL_MOUSEBUTTONUP, pos)});
    }
    return out;
}

void WindowEvents::frame() {
    ImGuiIO& io = ImGui::GetIO();
    // The step is the clock time since the last frame, kept above zero as ImGui requires; since
    // last_frame_ starts one frame back, the first frame gets 1/60 s.
    io.DeltaTime = static_cast<float>(std::max(clock_ - last_frame_, 1e-4));
    // A press taken in the last round of events keeps the button down for one frame even when its
    // release has already been pumped, so a quick click still reaches the widgets.
    io.MouseDown[0] = latched_ || held_;  // as the SDL backend reads it
    latched_ = false;
    feed_mouse_buttons();  // as the window then gives it
    io.MousePos = pointer_;
    ui_.frame();
    io.DeltaTime = 1.0f / 60.0f;
    last_frame_ = clock_;
    // When next_frame_time is set, it is asked once per frame and takes the place of frame_time.
    clock_ += next_frame_time ? next_frame_time() : frame_time;
}

void WindowEvents::play(const std::vector<TimedEvent>& events) {
    // Event times count from the clock at the start of this play, so successive plays continue on
    // one time line.
    const double start = clock_;
    size_t next = 0;
    std::deque<SDL_Event> arrived;  // pumped by SDL, not yet taken by a frame
    std::optional<SDL_Event> carried;
    int frames_wanted = 0;
    // What SDL knows follows every event as it arrives.
    const auto pump = [&] {
        for (; next < events.size() && start + events[next].at <= clock_; ++next) {
            SDL_Event e = events[next].event;
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                // SDL's count of the clicks: its double-click time (500 ms) and radius (32 pixels).
                const double at = start + events[next].at;
                // Example: presses at 0.1 s and 0.3 s within 32 pixels of each other give clicks 1
                // and then 2; a third press at 0.9 s comes more than 0.5 s after the second and
                // starts over at 1.
                const bool repeated = at - last_press_at_ <= 0.5 && std::abs(e.button.x - last_press_x_) <= 32 &&
                                      std::abs(e.button.y - last_press_y_) <= 32;
                clicks_ = repeated ? clicks_ + 1 : 1;
                // Capped at 255 because the SDL field holds one byte.
                e.button.clicks = static_cast<Uint8>(std::min(clicks_, 255));
                last_press_at_ = at;
                last_press_x_ = e.button.x;
                last_press_y_ = e.button.y;
            }
            if (e.type == SDL_MOUSEMOTION) pointer_ = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                pointer_ = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                // held_ follows the last pumped button event, which may be ahead of the events the
                // frames have taken.
                held_ = e.type == SDL_MOUSEBUTTONDOWN;
            }
            arrived.push_back(e);
        }
    };
    while (true) {
        pump();
        // A wake-up asks for at least one frame, and the count is cleared so that each wake is
        // used once.
        frames_wanted = std::max(frames_wanted, wakes_ > 0 ? 1 : 0);
        wakes_ = 0;
        // When nothing is waiting to be drawn or taken, the clock jumps to the next event's time,
        // as the window sleeps until it arrives, and one frame is asked for it; with no events
        // left, the play ends.
        if (frames_wanted <= 0 && !carried && arrived.empty()) {
            if (next >= events.size()) break;
            clock_ = std::max(clock_, start + events[next].at);  // the window waits for the next event
            pump();
            frames_wanted = 1;
        }
        FrameInput input;
        while (carried || !arrived.empty()) {
            SDL_Event e;
            if (carried) {
                e = *carried;
                carried.reset();
            } else {
                e = arrived.front();
                arrived.pop_front();
            }
            // An event that FrameInput will not admit into this frame is carried over and taken
            // first in the next round, so events keep their order.
            if (!input.admits(e)) {
                carried = e;
                break;
            }
            input.add(e);
            if (e.type == SDL_KEYDOWN && ui_.key_filter) {
                const KeyPress press = key_press_from_sdl(e.key.keysym.sym, e.key.keysym.mod, e.key.repeat != 0);
                // A press the filter takes never reaches ImGui, but it asks for three frames so
                // that the program's reaction gets drawn.
                if (press.key != Key::None && ui_.key_filter(press)) {
                    frames_wanted = std::max(frames_wanted, 3);
                    continue;
                }
            }
            if (e.type == SDL_MOUSEBUTTONDOWN) {
                // The latch holds this press for the next frame even if its release is pumped
                // before then.
                latched_ = true;
                note_mouse_button(e);
            }
            else if (e.type == SDL_MOUSEBUTTONUP) note_mouse_button(e);
            else if (e.type != SDL_MOUSEMOTION) feed_event_to_imgui(e);
        }
        frames_wanted = std::max(frames_wanted, input.frames_wanted());
        if (frames_wanted <= 0) continue;
        frame();
        // Each drawn frame uses up one of the frames wanted, so the loop goes on pumping until
        // none are left.
        --frames_wanted;
    }
}
