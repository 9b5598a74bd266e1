#pragma once
// A headless ImGui context for interface tests: no window, the font atlas built on the CPU,
// mouse and keys fed through ImGuiIO, frames run by hand. Widgets record their rectangles
// by id in a test registry (ui/test_registry.hpp) so tests can click them.
#include <imgui.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/keys.hpp"
#include "ui/test_registry.hpp"

class HeadlessUi {
public:
    explicit HeadlessUi(ImVec2 display = ImVec2(1380, 900));
    ~HeadlessUi();
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    // The interface to draw in each frame.
    void set_frame(std::function<void()> draw) { draw_ = std::move(draw); }
    void frame(int count = 1);  // runs `count` frames of 1/60 s

    void move_mouse(ImVec2 pos);
    void click(ImVec2 pos, int button = 0);
    void double_click(ImVec2 pos);
    // Clicks the centre of the rectangle a widget recorded under `id`; false when none.
    bool click_item(const std::string& id, int button = 0);
    void press_key(ImGuiKey key, bool ctrl = false, bool shift = false, bool alt = false);
    void type_text(const std::string& utf8);
    // Where key presses go first, as in the window: a press it returns true for is not handed
    // to ImGui.
    std::function<bool(const KeyPress&)> key_filter;
    // Sends a key press through `key_filter` and then, when not taken, to ImGui (keys without
    // an ImGui counterpart are dropped). Runs the frames of a press. True when the filter took it.
    bool send_key(const KeyPress& press);
    ImGuiContext* context() const { return ctx_; }

private:
    ImGuiContext* ctx_;
    std::function<void()> draw_;
    unsigned char* pixels_ = nullptr;
};

// The width of a text as a frame drew it (a DrawnText's text, ready to draw) at `size` points in
// the labels' proportional face, as text_size measures a display text.
float drawn_width(std::string_view drawn, float size);

// True when the last frame drew `text` as one piece.
inline bool drew_text(std::string_view text) {
    for (const DrawnText& d : test_registry_texts())
        if (d.text == text) return true;
    return false;
}
