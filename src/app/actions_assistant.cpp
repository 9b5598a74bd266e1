// Assistant actions.
#include "app/apply.hpp"
#include "app/dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/assistant.hpp"
#include "llm/actions.hpp"
#include "storage/config.hpp"
#include "i18n/text.hpp"

namespace fs = std::filesystem;

void apply(AppState& state, act::RunAssistAction& a) {
    run_assist_action(state, a.id);
}

void apply(AppState& state, act::SummarizeSearchResults&) {
    summarize_search_results(state);
}

void apply(AppState& state, act::CancelAssist&) {
    drop_assist_job(state);
    if (state.assist_status == AssistStatus::Running) state.assist_status = AssistStatus::Idle;
    set_status_str(state, tr("LLM の実行を中止しました", "Cancelled the AI request"));
}

void apply(AppState& state, act::TestConnection&) {
    test_connection(state);
}

void apply(AppState& state, act::ApplyAssistResult& a) {
    apply_assist_result(state, a.mode);
}

void apply(AppState& state, act::ClearAssist&) {
    drop_assist_job(state);
    // With their memory: a long answer has room for the longest one.
    state.assist_answer = std::string();
    state.assist_thinking = std::string();
    ++state.assist_text_resets;
    state.assist_error.reset();
    state.assist_status = AssistStatus::Idle;
}

void apply(AppState& state, act::SelectAssistAction& a) {
    // The rows cannot be chosen while a request runs: its job id stays until it ends.
    if (state.assist_status == AssistStatus::Running) return;
    const AssistAction* action = assist_action_by_id(a.id);
    if (!action) return;
    state.assist_request_id = std::string(action->id);
    // An answer shown keeps the way to apply it of the action it was made by.
    if (state.assist_answer.empty()) state.assist_recommended_mode = action->default_apply;
}

void apply(AppState& state, act::SetAssistInstruction& a) {
    state.assist_instruction = std::move(a.text);
}

void apply(AppState& state, act::SetAssistPanelOpen& a) {
    state.config.llm_panel_open = a.open;
    (void)save_config(state.config);  // a failed write is retried with the next settings write
}
