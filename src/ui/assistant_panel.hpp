#pragma once
// The assistant panel: the header, what a run would use and send, the ten prepared actions,
// the instruction field, Run / Stop / Clear, the error and the thinking summary, and the result
// view with its ways to use the answer. It reads the state and queues actions; it changes
// nothing itself.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "state/actions.hpp"
#include "state/state.hpp"

// The estimate of tokens shown for `chars` characters: chars/2 + chars/4, each rounded down.
size_t assist_token_estimate(size_t chars);

// "provider · model · effort: e" (no effort part for the ChatGPT subscription; the model
// setting, or "default model" when blank).
DisplayText assist_summary_line(const Config& config);

// The panel's content, drawn into the side panel by the frame. `ui` keeps the rendered
// answer's parse and layout between frames.
void assistant_panel(const AppState& state, UiState& ui, std::vector<AppAction>& out);
