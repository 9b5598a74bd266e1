// What the window asks of the program.
#include "ui/window.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include "support/headless_ui.hpp"

namespace {
template <class Hooks>
concept HasPeriodicSave = requires(Hooks h) { h.save; };
}  // namespace

// The window never saves on a timer of its own: the program saves the open note through its
// automatic save and everything at exit, so the window offers no periodic save hook.
TEST(WindowHooks, OfferNoPeriodicSave) { EXPECT_FALSE(HasPeriodicSave<WindowHooks>); }

// Keys that arrive together (a quick Ctrl+Z: Ctrl down, Z down, Z up, Ctrl up) reach ImGui with
// the modifiers each key had, whatever SDL's modifier state is by the time they are handled.
TEST(WindowKeys, EachKeyKeepsItsOwnModifiers) {
    HeadlessUi ui;
    ImGuiIO& io = ImGui::GetIO();
    SDL_SetModState(KMOD_NONE);  // Ctrl is already up again when the batch is handled
    const auto key_event = [](Uint32 type, SDL_Scancode code, Uint16 mod) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        return e;
    };
    feed_event_to_imgui(key_event(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
    feed_event_to_imgui(key_event(SDL_KEYDOWN, SDL_SCANCODE_Z, KMOD_LCTRL));
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_Z]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(io.KeyShift);
    feed_event_to_imgui(key_event(SDL_KEYDOWN, SDL_SCANCODE_S, KMOD_RCTRL | KMOD_LSHIFT | KMOD_LALT));
    EXPECT_TRUE(io.KeyCtrl && io.KeyShift && io.KeyAlt);
    feed_event_to_imgui(key_event(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE));
    EXPECT_FALSE(io.KeyCtrl || io.KeyShift || io.KeyAlt);
}

namespace {
SDL_Event input_event(Uint32 type, SDL_Keycode sym = SDLK_UNKNOWN, Uint16 mod = KMOD_NONE, const char* text = "") {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.keysym.mod = mod;
    } else if (type == SDL_TEXTINPUT) {
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    } else if (type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP) {
        e.button.button = SDL_BUTTON_LEFT;
    }
    return e;
}

// How many of `events`, arriving all at once, each frame takes, and the frames each asks for.
std::vector<std::pair<int, int>> frames_taken(const std::vector<SDL_Event>& events) {
    std::vector<std::pair<int, int>> out;
    size_t i = 0;
    while (i < events.size()) {
        FrameInput input;
        int n = 0;
        while (i < events.size() && input.admits(events[i])) {
            input.add(events[i++]);
            ++n;
        }
        if (n == 0) return {};  // a frame that takes nothing would never end
        out.emplace_back(n, input.frames_wanted());
    }
    return out;
}
}  // namespace

// Events that arrive together are split into frames so that ImGui, which reads keys as held or
// not once a frame, sees every press and every release, and the editor, which handles a frame's
// mouse, then its typed text, then its keys, handles them in the order they came.
TEST(WindowKeys, EveryPressAndReleaseHasAFrameInOrder) {
    using F = std::vector<std::pair<int, int>>;
    const SDL_Event bs_down = input_event(SDL_KEYDOWN, SDLK_BACKSPACE), bs_up = input_event(SDL_KEYUP, SDLK_BACKSPACE);
    const SDL_Event a_down = input_event(SDL_KEYDOWN, SDLK_a), a_up = input_event(SDL_KEYUP, SDLK_a);
    const SDL_Event a_text = input_event(SDL_TEXTINPUT, SDLK_UNKNOWN, KMOD_NONE, "a");
    const SDL_Event x_text = input_event(SDL_TEXTINPUT, SDLK_UNKNOWN, KMOD_NONE, "x");
    const SDL_Event ctrl_down = input_event(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
    const SDL_Event ctrl_up = input_event(SDL_KEYUP, SDLK_LCTRL);
    const SDL_Event ctrl_b = input_event(SDL_KEYDOWN, SDLK_b, KMOD_LCTRL);
    const SDL_Event press = input_event(SDL_MOUSEBUTTONDOWN), release = input_event(SDL_MOUSEBUTTONUP);
    const SDL_Event motion = input_event(SDL_MOUSEMOTION);
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        F frames;  // (events taken, frames asked for) of each frame
    };
    const Case cases[] = {
        {"a key typed", {a_down, a_text, a_up}, F{{2, 2}, {1, 1}}},
        {"a release alone", {bs_up}, F{{1, 1}}},
        {"one key twice", {bs_down, bs_up, bs_down, bs_up}, F{{1, 2}, {1, 1}, {1, 2}, {1, 1}}},
        {"a release, then a press", {bs_up, a_down, a_text}, F{{1, 1}, {2, 2}}},
        {"two keys rolled over", {a_down, a_text, bs_down, a_up, bs_up}, F{{2, 2}, {1, 2}, {2, 1}}},
        {"text typed, then a key that types none", {a_text, bs_down}, F{{1, 2}, {1, 2}}},
        {"a key that types none, then text", {bs_down, x_text}, F{{1, 2}, {1, 2}}},
        {"Ctrl+B, then a character", {ctrl_down, ctrl_b, x_text}, F{{1, 2}, {1, 2}, {1, 2}}},
        {"Ctrl let go with the key", {ctrl_down, ctrl_b, ctrl_up}, F{{1, 2}, {1, 2}, {1, 1}}},
        {"a double click", {press, release, press, release}, F{{1, 3}, {1, 3}, {1, 3}, {1, 3}}},
        {"a click, then a key", {press, release, bs_down}, F{{1, 3}, {2, 3}}},
        {"a key, then a click", {bs_down, press}, F{{1, 2}, {1, 3}}},
        {"a drag and a key", {motion, bs_down}, F{{2, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames_taken(c.events), c.frames) << c.name;
}
