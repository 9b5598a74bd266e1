#include "app/assistant.hpp"

#include <algorithm>

#include "app/dispatch.hpp"
#include "app/note_ops.hpp"
#include "state/queries.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/actions.hpp"
#include "llm/worker.hpp"
#include "storage/notes.hpp"
#include "text/unicode.hpp"
#include "ui/editor_pane.hpp"

namespace fs = std::filesystem;

std::optional<LlmRequest> prepare_assistant_backend(AppState& state, std::string system, std::string input) {
    Result<LlmRequest> r = prepare_llm_request(state.config, std::move(system), std::move(input));
    if (r) return std::move(*r);
    state.assist_error = r.error();
    state.assist_status = AssistStatus::Failed;
    state.config.llm_panel_open = true;
    state.dialog = dlg::Settings{};
    return std::nullopt;
}

void drop_assist_job(AppState& state) { state.assist_job.cancel(); }

void end_assist_requests(AppState& state) {
    drop_assist_job(state);
    if (state.assist_status == AssistStatus::Running) state.assist_status = AssistStatus::Idle;
    // A cancelled tool gets its signal at once and a kill shortly after; this bound is only for
    // a worker stuck past that.
    (void)wait_for_llm_workers(std::chrono::seconds(5));
}

void start_llm_request(AppState& state, LlmRequest request, std::string request_id, std::string source,
                       ApplyMode recommended) {
    drop_assist_job(state);
    state.assist_status = AssistStatus::Running;
    state.assist_request_id = request_id;
    state.assist_result_id = std::move(request_id);
    state.assist_source = std::move(source);
    // With their memory: a long answer has room for the longest one.
    state.assist_answer = std::string();
    state.assist_thinking = std::string();
    ++state.assist_text_resets;
    state.assist_stop_reason.clear();
    state.assist_error.reset();
    state.assist_usage = {0, 0};
    state.assist_started_at = state.now();
    state.assist_elapsed = 0.0f;
    state.assist_recommended_mode = recommended;
    // Unshaped, as the provider's label is: a line holding it is shaped as a whole.
    state.assist_provider_label =
        provider_label(request.provider) + " · " +
        (request.model.empty() ? std::string(lookup_translation(current_language(), "既定のモデル", "default model"))
                               : request.model);
    LlmJob job = start_llm_worker(std::move(request), state.services.request_repaint,
                                  state.services.run_llm ? state.services.run_llm : LlmRunner(run_llm_request));
    state.assist_job = Job<LlmEvent>(std::move(job.receiver), std::move(job.cancel));
}

void run_assist_action(AppState& state, std::string_view id) {
    const AssistAction* action = assist_action_by_id(id);
    if (!action) return;
    const std::optional<AssistTargetNote> target = assist_target_note(state);
    if (!target) {
        set_status_str(state, tr("先にノートを開くか選択してください", "Open or select a note first"));
        return;
    }
    const PromptNote note{target->title, target->rel_path, *target->text};
    if (trim_white_space(note.text).empty()) {
        set_status_str(state, tr("ノートが空です", "The note is empty"));
        return;
    }
    const std::string_view instruction = trim_white_space(state.assist_instruction);
    if (action->needs_instruction && instruction.empty()) {
        set_status_str(state, tr("質問を入力してください", "Type your question"));
        return;
    }
    std::optional<LlmRequest> request =
        prepare_assistant_backend(state, action_request_system(*action), action_request_input(note, instruction));
    if (!request) return;
    state.config.llm_panel_open = true;
    start_llm_request(state, std::move(*request), std::string(action->id), note.rel_path, action->default_apply);
}

void summarize_search_results(AppState& state) {
    if (state.results.empty()) {
        set_status_str(state, tr("検索結果がありません", "No search results"));
        return;
    }
    std::vector<PromptNote> notes = summary_note_texts(state.results, state.notes, CROSS_NOTE_LIMIT);
    std::string instruction(trim_white_space(state.assist_instruction));
    if (instruction.empty()) instruction = default_cross_note_instruction(state.query);
    std::optional<LlmRequest> request =
        prepare_assistant_backend(state, cross_note_system(), cross_note_input(notes, instruction));
    if (!request) return;
    state.config.llm_panel_open = true;
    // The label names the new note an answer may become: written as text, never shaped.
    std::string label = tr_plain_fmt("検索「{query}」の上位 {count} 件", "“{query}” — top {count} notes",
                               {{"query", trim_white_space(state.query)}, {"count", notes.size()}});
    start_llm_request(state, std::move(*request), "cross", std::move(label), ApplyMode::NewNote);
}

void test_connection(AppState& state) {
    state.dialog = dlg::None{};
    std::optional<LlmRequest> request =
        prepare_assistant_backend(state, std::string(CONNECTION_TEST_PROMPT), std::string(CONNECTION_TEST_INPUT));
    if (!request) return;
    request->effort = "low";
    request->max_tokens = std::min<uint32_t>(state.config.max_tokens, 1024);
    request->show_thinking = false;
    state.config.llm_panel_open = true;
    start_llm_request(state, std::move(*request), "test", std::string(tr_plain("接続テスト", "Connection test")),
                      ApplyMode::Append);
}

namespace {

// The title of a new note made from the answer: the base title and the kind of result (of the
// request that made it, whichever row has been chosen since).
std::string new_note_title(const AppState& state) {
    const uint8_t lang = current_language();
    std::string base;
    if (state.assist_result_id == "cross") base = state.assist_source;
    else if (state.current_note) base = state.current_note->title;
    else base = std::string(tr_plain("生成結果", "Generated"));
    std::string_view suffix;
    const std::string& id = state.assist_result_id;
    if (id == "summary") suffix = lookup_translation(lang, "要約", "Summary");
    else if (id == "outline") suffix = lookup_translation(lang, "構成案", "Outline");
    else if (id == "expand") suffix = lookup_translation(lang, "展開", "Expanded");
    else if (id == "llm_ready") suffix = lookup_translation(lang, "LLM入力用", "LLM-ready");
    else if (id == "cross") suffix = lookup_translation(lang, "横断まとめ", "Cross-note summary");
    else suffix = lookup_translation(lang, "生成", "Generated");
    return fill_placeholders(lookup_translation(lang, "{base}（{suffix}）", "{base} ({suffix})"),
                             {{"base", base}, {"suffix", suffix}});
}

}  // namespace

std::string incomplete_answer_comment() {
    // Written into a file: looked up without the interface's text shaping.
    return std::string(lookup_translation(current_language(), "\n<!-- ⚠ 実行が途中で止まったため、この回答は完全ではありません。 -->\n",
                                          "\n<!-- ⚠ The request stopped before it ended, so this answer is incomplete. -->\n"));
}

namespace {

// A text longer than this gets room for the longest answer at once: grown step by step it would
// be copied again at each step, all of it in one frame. Memory is taken only as it is written.
constexpr size_t ROOM_FOR_ALL_AT = size_t(1) << 20;

// Adds a piece to the answer or the thinking text. The first piece becomes the text as it is.
void add_text(std::string& text, std::string& piece) {
    if (text.empty()) {
        text = std::move(piece);
        return;
    }
    if (text.size() + piece.size() > ROOM_FOR_ALL_AT && text.capacity() < ANSWER_LIMIT) text.reserve(ANSWER_LIMIT);
    text += piece;
}

// What taking the event costs a frame, counted as text: a piece's length, and a little for
// every event.
size_t event_cost(const LlmEvent& ev) {
    size_t bytes = 0;
    if (auto* t = std::get_if<LlmText>(&ev)) bytes = t->text.size();
    else if (auto* f = std::get_if<LlmFullText>(&ev)) bytes = f->text.size();
    else if (auto* th = std::get_if<LlmThinking>(&ev)) bytes = th->text.size();
    return std::max<size_t>(bytes, 64);
}

}  // namespace

JobStep take_assist_event(AppState& state, LlmEvent& ev) {
    if (auto* t = std::get_if<LlmText>(&ev)) {
        add_text(state.assist_answer, t->text);
    } else if (auto* f = std::get_if<LlmFullText>(&ev)) {
        // A whole answer that only adds to the one shown keeps what was laid out of it.
        if (!std::string_view(f->text).starts_with(state.assist_answer)) ++state.assist_text_resets;
        state.assist_answer = std::move(f->text);
    } else if (auto* th = std::get_if<LlmThinking>(&ev)) {
        add_text(state.assist_thinking, th->text);
    } else if (auto* u = std::get_if<LlmUsage>(&ev)) {
        state.assist_usage = {u->input_tokens, u->output_tokens};
    } else if (auto* d = std::get_if<LlmDone>(&ev)) {
        state.assist_stop_reason = d->stop_reason;
        state.assist_status = AssistStatus::Done;
        return JobStep::Done;
    } else if (auto* e = std::get_if<LlmError>(&ev)) {
        state.assist_error = e->message;
        state.assist_status = AssistStatus::Failed;
        return JobStep::Done;
    }
    return JobStep::More;
}

void assist_worker_ended(AppState& state) {
    // A worker that ended without a last word while running counts as done.
    if (state.assist_status == AssistStatus::Running) state.assist_status = AssistStatus::Done;
}

void take_assist_events(AppState& state) {
    size_t taken = 0;
    while (state.assist_job) {
        if (taken >= ASSIST_TEXT_PER_FRAME) {
            if (state.services.request_repaint) state.services.request_repaint();
            return;
        }
        bool got = false;
        state.assist_job.poll(
            [&](LlmEvent& ev) {
                got = true;
                taken += event_cost(ev);
                return take_assist_event(state, ev);
            },
            [&] { assist_worker_ended(state); }, 1);
        if (!got) return;
    }
}

void apply_assist_result(AppState& state, ApplyMode mode) {
    const std::string result(trim_white_space(state.assist_answer));
    if (result.empty()) {
        set_status_str(state, tr("適用できる結果がありません", "Nothing to apply"));
        return;
    }
    if (mode == ApplyMode::NewNote) {
        // Never an answer that is still streaming: the note would stay cut short.
        if (state.assist_status == AssistStatus::Running) {
            set_status_str(state, tr("適用できる結果がありません", "Nothing to apply"));
            return;
        }
        // Beside the open note when it is in the workspace; a note opened from outside it gets
        // its new note in the workspace's top folder.
        fs::path folder;
        if (state.current_note && state.current_note->path.has_parent_path()) {
            folder = state.current_note->path.parent_path();
            if (!state.config.workspace.empty() && !path_is_below(state.config.workspace, state.current_note->path))
                folder = state.config.workspace;
        } else {
            folder = current_item_path(state);
        }
        std::string body = result + "\n";
        // What a stopped or failed run left is marked, as a cut answer is.
        if (state.assist_status != AssistStatus::Done) body += incomplete_answer_comment();
        state.pending.push_back(act::CreateNote{folder, new_note_title(state), std::move(body)});
        return;
    }
    if (!state.current_note) {
        set_status_str(state, tr("ノートが開かれていません。「新規ノートとして保存」を使ってください",
                                 "No note is open. Use “New note” instead"));
        return;
    }
    // Only a complete answer goes into a note, and only into the note it was made from: a
    // partial or failed answer, or one about another note, would overwrite text it never saw.
    if (!assist_answer_applies_to_note(state)) {
        if (state.assist_status != AssistStatus::Done)
            set_status_str(state, tr("回答がまだ完了していないため適用できません", "Only a finished answer can be applied"));
        else
            set_status_str(state, tr("この結果は別のノートから作られました。元のノートを開くか、「新規ノートとして保存」を使ってください",
                                     "This answer was made from another note. Open that note or use “New note” instead"));
        return;
    }
    DisplayView done;
    if (mode == ApplyMode::Append) {
        if (state.editor_text.empty() || state.editor_text.back() != '\n') state.editor_text.push_back('\n');
        state.editor_text += '\n';
        state.editor_text += result;
        state.editor_text += '\n';
        done = tr("末尾に追記しました", "Appended to the note");
    } else {
        // An answer cut at the token limit is only part of one: it may not stand for the note.
        if (stop_reason_cut(state.assist_stop_reason)) {
            set_status_str(state, cut_answer_message());
            return;
        }
        // The text shown was read shortened or with replaced bytes: replacing it would drop
        // what the program never read.
        if (Status writable = ensure_note_writable(*state.current_note); !writable) {
            set_status(state, tr_fmt("本文を置き換えられません: {e}", "Couldn't replace the note: {e}", {{"e", writable.error()}}));
            return;
        }
        state.editor_text = result + "\n";
        done = tr("本文を置き換えました", "Replaced the note");
    }
    editor_text_written_outside(state);
    state.unsaved_changes = true;
    state.last_edit_at = state.now();
    // A failed save keeps its own message; the edit stays and the automatic save tries again.
    if (save_current_note(state)) set_status_str(state, done);
}
