#pragma once
// The native window: SDL2 with OpenGL 3 and Dear ImGui. It runs frames only when something
// happened (input, a deadline the program asked for, or a wake-up from another thread), so an
// idle window draws nothing and uses no CPU.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/keys.hpp"

struct WindowOptions {
    std::string title = "Pebblenotes";
    int width = 1380;
    int height = 900;
    int min_width = 880;
    int min_height = 560;
    // RGBA pixels (width * height * 4) for the window icon; empty for none.
    std::vector<unsigned char> icon_rgba;
    int icon_size = 0;
};

// What one step of idle work did: nothing was pending; it ran and nothing is left; it ran and
// more is left.
enum class IdleStep { Nothing, Done, More };

struct WindowHooks {
    // Called once on the interface thread right after SDL has started its video, before the
    // window starts any thread of its own but the one that takes SIGTERM, SIGINT and SIGHUP. Threads the program wants during start-up begin here
    // and not earlier: SDL's start can fork a helper (the desktop bus's autolaunch where no bus
    // is set), and a child forked while another thread holds a lock, the allocator's for one,
    // waits for it forever, and SDL with it: the window never appeared.
    std::function<void()> video_ready;
    // Called once after ImGui's context exists, before the first frame, on a thread of its own
    // while the window and its OpenGL context are made: it may use the ImGui context (nothing
    // else does meanwhile) but no OpenGL and no SDL window. before_frame follows it on that
    // thread, so the first atlas is built there too. Once it is done with the ImGui context
    // for the rest of its run, it may say so with imgui_context_released(): the window then
    // sets up ImGui's renderer while create goes on (waiting for the workspace, say) instead
    // of after it returns; before_frame still runs after that set-up.
    std::function<void()> create;
    // Called once on the interface thread when the window, its OpenGL context and ImGui's
    // renderer exist, after create and before the first frame: what start-up needs OpenGL
    // for (textures) is made here.
    std::function<void()> gl_ready;
    // One frame: build the interface with ImGui calls.
    std::function<void()> update;
    // The earliest moment the program wants another frame without input (nullopt: none).
    std::function<std::optional<std::chrono::steady_clock::time_point>()> next_deadline;
    // The last call before the window closes, once: when the loop ends, or when the display
    // goes away first (the process then ends right after it, with status 1). The window saves
    // nothing on a timer: the program's own automatic save writes the open note.
    std::function<void()> on_exit;
    // Sees every key press before ImGui does; a press it returns true for (a shortcut took it)
    // is not handed on to ImGui.
    std::function<bool(const KeyPress&)> key_filter;
    // Called between frames; returns true when the font atlas changed: the window then uploads
    // what `font_atlas().take_texture_change()` tells.
    std::function<bool()> before_frame;
    // Work left for the time when no frame is due and no event waits, one bounded step per
    // call: the window calls it again (drawing nothing) while it returns IdleStep::More and
    // nothing else comes, and waits idly once it returns anything else, until the next frame is
    // drawn.
    std::function<IdleStep()> idle_step;
};

union SDL_Event;

// The input events one frame handles. Events are handed to ImGui in the order they came, as
// many as a frame may take together; one it does not admit waits for the next frame.
class FrameInput {
public:
    // True when `event` may be handled in the frame being gathered.
    bool admits(const SDL_Event& event) const;
    void add(const SDL_Event& event);
    // How many frames the events added ask for: the first handles them, the next show what
    // they changed.
    int frames_wanted() const { return frames_; }

private:
    bool key_pressed_ = false;  // a key went down
    bool command_key_ = false;  // a key went down that types no text (or with Ctrl or Alt)
    bool key_event_ = false;    // a key went down or up
    bool text_ = false;         // text was typed
    bool button_ = false;       // a mouse button went down or up
    int frames_ = 0;
};

// Called from WindowHooks::create, on its thread, once it touches the ImGui context no more
// until it returns. Nothing happens when no window is starting, or when called again.
void imgui_context_released();

// Runs the window until it is closed or SIGTERM, SIGINT or SIGHUP arrives. Returns an error text when
// the window could not be created (no display, no OpenGL 3).
std::optional<std::string> run_window(WindowOptions options, const WindowHooks& hooks);

// Converts an SDL key code (SDL_Keycode) with its modifier state (SDL_Keymod) into a KeyPress.
KeyPress key_press_from_sdl(int32_t keycode, uint16_t mods, bool repeat);

// Hands an SDL event to ImGui. A key event's Ctrl, Shift, Alt and Super are the ones the event
// carries: ImGui's SDL backend reads SDL's modifier state as the event is handled, which is
// already that of later events when several arrive together (a quick Ctrl+Z, keys pressed
// during a slow frame), so Ctrl+Z would reach the editor as a plain Z and do nothing.
void feed_event_to_imgui(const SDL_Event& event);

// How many clicks the left-button press that the current frame handles makes, as SDL counts
// them from the moments the presses happened (1: a single click, 2: the second press of a
// double click); 0 when no press handed on through `note_left_press` is this frame's. The
// toolkit counts from the frames that handle the presses, which come later than the presses
// while frames are slow: a double click of 250 ms is two single clicks to it.
int left_press_clicks();
// Records a left-button press (SDL_MOUSEBUTTONDOWN) for the next frame; note_mouse_button
// calls it.
void note_left_press(const SDL_Event& event);

// Records a mouse button's press or release (SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP) as handed
// on to the frames; feed_event_to_imgui calls it.
void note_mouse_button(const SDL_Event& event);
// Gives ImGui the mouse buttons for the coming frame (after the SDL backend's NewFrame), as the
// events handed on so far left them: down from a press until its release, and a press held for
// its first frame even when released before it. The backend reads SDL's current state, which
// follows every event SDL has queued, also those still waiting behind an event a frame did not
// admit: a frame then saw a click's press before its event and its release next, and the press
// event handed on frames later pressed again, on whatever the click had brought there (the
// toolbar of the note that a click on its card opened).
void feed_mouse_buttons();

// Asks the window for a frame from any thread (safe to call when no window runs).
void request_repaint();
