/*
 * Applies queued actions to the application state one at a time, each after the open note's
 * background save has been taken in, and sets the status message stamped with the current time.
 */
#include "app/dispatch.hpp"

#include <utility>
#include <variant>

#include "app/apply.hpp"
#include "app/note_ops.hpp"
#include "i18n/text.hpp"

void handle_action(AppState& state, AppAction action) {
    // Every action acts on what the open note's save on its own thread left.
    finish_open_note_save(state);
    std::visit([&state](auto& a) { apply(state, a); }, action);
}

void apply_pending_actions(AppState& state) {
    // Swapping in an empty queue first means actions queued by these handlers land in the fresh
    // queue and are never appended to the vector being looped over.
    std::vector<AppAction> queue = std::exchange(state.pending, {});
    for (AppAction& a : queue) handle_action(state, std::move(a));
}

void set_status(AppState& state, DisplayText text) { state.status_message = std::pair{std::move(text), state.now()}; }

void set_status_str(AppState& state, DisplayView text) { set_status(state, DisplayText(text)); }

void set_status_plain(AppState& state, std::string_view text) { set_status(state, shown_as_interface_text(text)); }
