#pragma once
// The assistant's commands on the application state: building and starting a request (a
// prepared action on one note, a summary across the search results, the connection test),
// dropping a running one, and putting a finished answer into the notes.
#include <string>
#include <string_view>

#include "state/state.hpp"

// A request for the selected provider with the given texts. When the provider is not set up,
// its message becomes the panel's error, the status Failed, and the panel and the settings
// window are opened; the result is then none.
std::optional<LlmRequest> prepare_assistant_backend(AppState& state, std::string system, std::string input);

// Cancels and drops a running request, resets the answer fields and starts `request` on its
// own worker thread. The old request's events go to its own channel, which nobody reads any more.
void start_llm_request(AppState& state, LlmRequest request, std::string request_id, std::string source,
                       ApplyMode recommended);

// Sets the running request's cancel flag and lets go of its channel.
void drop_assist_job(AppState& state);

// At the end of the program: cancels the running request and waits (a few seconds at most) for
// every request's worker to end, so that no tool the program started outlives it and its run
// folder is gone.
void end_assist_requests(AppState& state);

// How much answer and thinking text one frame takes from the running request; what is left
// waits for the next frames. A piece is taken whole, however large, and counts at least a little
// (taking it costs something whatever its size).
inline constexpr size_t ASSIST_TEXT_PER_FRAME = size_t(4) << 20;

// Takes one event of the running request into the state: Done once it has ended the request.
JobStep take_assist_event(AppState& state, LlmEvent& event);
// The running request's worker ended without a last word.
void assist_worker_ended(AppState& state);
// Takes the running request's events that have arrived, up to ASSIST_TEXT_PER_FRAME of text;
// when that stopped it, asks for another frame for the rest.
void take_assist_events(AppState& state);

// The warning added to what a stopped or failed request left when it is saved as a new note.
std::string incomplete_answer_comment();

void run_assist_action(AppState& state, std::string_view id);
void summarize_search_results(AppState& state);
void test_connection(AppState& state);
void apply_assist_result(AppState& state, ApplyMode mode);
