#pragma once
// Input-method state shared between the window (which receives SDL's editing events and
// places the candidate window) and the text editor (which draws the composition).
#include <string>

struct ImeState {
    std::string composition;  // text being composed, UTF-8; empty when none
    int composition_cursor = 0;
    // Where the editor's caret is on screen this frame (set by the focused editor).
    bool want_rect = false;
    float x = 0, y = 0, height = 0;
};

ImeState& ime_state();
