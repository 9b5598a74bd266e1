#pragma once
// The keyboard shortcuts: one table of key, modifiers and handler, read by the window's key
// filter before ImGui sees the press.
#include <cstdint>
#include <span>

#include "state/state.hpp"
#include "ui/keys.hpp"

// When a shortcut applies with respect to the open note.
enum class ShortcutNote : uint8_t {
    Any,         // always
    TakenActsOnNote,  // the press is always taken, the handler runs only with a note open
    OnlyWithNote,     // without a note open the press goes on to the widgets
};

// One line of the table. It matches when its key is pressed with Ctrl exactly as given, and
// with Shift and Alt held where it asks for them (held in addition, they still match). The
// first matching line wins, so a line with more modifiers stands before the same key with fewer.
struct Shortcut {
    Key key = Key::None;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    ShortcutNote note = ShortcutNote::Any;
    void (*run)(AppState&) = nullptr;
};

// The table, in the order it is matched.
std::span<const Shortcut> shortcut_table();

// The key filter: matches one key press against the shortcut table and applies it. True when
// a shortcut took the press (it is then not handed to ImGui).
bool shortcut_key(AppState& state, const KeyPress& press);
