#pragma once
// The window's event path in a headless test: SDL events that arrive at given moments, taken
// into frames the way the window takes them (FrameInput: a click's press and release each in a
// frame of their own), key presses offered to the key filter first, and the mouse as the SDL
// backend, then the window's button and pointer feeds, pass it on: the backend holds a press for
// its first frame and otherwise reads the button as SDL knows it once the events have arrived,
// which may be ahead of the events the frames have taken; the window gives the button as the
// events taken left it, and the position as SDL knows it. Frames are drawn only while the input
// or a wake-up asks for them, and each takes `frame_time` (or what `next_frame_time` gives);
// between them the clock jumps to the next event, so the toolkit's double-click time is
// measured as in the window.
#include <SDL.h>
#include <imgui.h>

#include <cfloat>
#include <functional>
#include <vector>

#include "support/headless_ui.hpp"

struct TimedEvent {
    double at = 0.0;  // seconds from the start of the play
    SDL_Event event{};
};

class WindowEvents {
public:
    explicit WindowEvents(HeadlessUi& ui) : ui_(ui) {}

    // Plays the events to the end and draws the frames they ask for; the clock goes on from the
    // last play.
    void play(const std::vector<TimedEvent>& events);
    // One more frame, as a request for a repaint from the program gives.
    void wake() { wakes_ += 1; }

    double now() const { return clock_; }
    // How long a frame takes (software OpenGL under Xvfb takes some 30 to 50 ms).
    double frame_time = 1.0 / 60.0;
    // When set, how long each frame takes, asked once a frame (irregular frames); otherwise
    // `frame_time`.
    std::function<double()> next_frame_time;

    static SDL_Event motion(ImVec2 pos);
    static SDL_Event button(Uint32 type, ImVec2 pos);
    static SDL_Event key(Uint32 type, SDL_Scancode code, SDL_Keycode sym, Uint16 mod = KMOD_NONE);
    // `count` clicks of the left button at `pos` from `start` on, `gap` seconds apart, each
    // released `hold` seconds after its press (as xdotool's click --repeat N --delay MS gives).
    static std::vector<TimedEvent> clicks(ImVec2 pos, int count, double start, double gap, double hold = 0.002);

private:
    void frame();

    HeadlessUi& ui_;
    double clock_ = 0.0;
    double last_frame_ = -1.0 / 60.0;
    int wakes_ = 0;
    bool latched_ = false;  // a press was handed on: held for the next frame
    bool held_ = false;     // the button as SDL knows it
    ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
    // SDL's count of a double click's presses.
    int clicks_ = 0;
    double last_press_at_ = -1e9;
    Sint32 last_press_x_ = 0, last_press_y_ = 0;
};
