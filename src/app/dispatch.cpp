#include "app/dispatch.hpp"

#include <utility>
#include <variant>

#include "app/apply.hpp"
#include "app/note_ops.hpp"

void handle_action(AppState& state, AppAction action) {
    // Every action acts on what the open note's save on its own thread left.
    finish_open_note_save(state);
    std::visit([&state](auto& a) { apply(state, a); }, action);
}

void apply_pending_actions(AppState& state) {
    std::vector<AppAction> queue = std::exchange(state.pending, {});
    for (AppAction& a : queue) handle_action(state, std::move(a));
}

void set_status(AppState& state, std::string text) { state.status_message = std::pair{std::move(text), state.now()}; }

void set_status_str(AppState& state, std::string_view text) { set_status(state, std::string(text)); }
