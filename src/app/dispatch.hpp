#pragma once
// The action dispatcher: applies the commands queued during a frame to the application state,
// decides which of them save the open note first, and reports through the status message.
#include <string>
#include <string_view>

#include "state/state.hpp"

// Applies one action. Never fails: every failure becomes the status message.
void handle_action(AppState& state, AppAction action);

// Takes the whole queue out of the state and applies its actions in queue order. Actions
// queued while these run stay in the fresh queue for the next frame.
void apply_pending_actions(AppState& state);

// The status message becomes `text`, stamped with the current time.
void set_status(AppState& state, DisplayText text);
void set_status_str(AppState& state, DisplayView text);
// The same for a message as written (tr_plain texts and values: a cause that a lower layer
// reported), shaped as the interface's texts are.
void set_status_plain(AppState& state, std::string_view text);

// The status message says that a copy did not reach the clipboard.
void say_copy_failed(AppState& state);
