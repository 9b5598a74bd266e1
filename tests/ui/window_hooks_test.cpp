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
