/*
 * Turns the output lines of the two command-line tools into assistant events. Each handle call
 * parses a line into a JSON object and its type, maps it through claude_events or codex_events
 * into zero or more events, and send_all passes them on in order. send_all sets done at the first
 * Done or Error, after which every later line is ignored. For claude, the state kept across lines
 * decides whether the answer is built from streamed deltas or taken from whole messages. codex
 * sends each agent message as the whole text.
 */
#include "llm/cli_events.hpp"

#include <vector>

#include "llm/http.hpp"

using nlohmann::json;

namespace {

// The line as a JSON object with its `type` (empty when absent or not a string), or none when
// the line is not a JSON object.
std::optional<std::pair<json, std::string>> parse_line(std::string_view line) {
    json doc = parse_stream_json(line);
    // Blank lines, plain text and JSON that is not an object are skipped without any event.
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::string type = json_string(doc, "type").value_or("");
    return std::pair{std::move(doc), std::move(type)};
}

// Sends the events in order and notes what they mean for the run.
template <class State>
void send_all(std::vector<LlmEvent> events, State& state, const LlmSink& sink) {
    for (LlmEvent& e : events) {
        // The Done or Error that sets done is still passed on; only the lines after it are
        // dropped.
        if (std::holds_alternative<LlmDone>(e) || std::holds_alternative<LlmError>(e)) state.done = true;
        // Only CodexLineState has got_text, so for ClaudeLineState this branch is not compiled.
        if constexpr (requires { state.got_text; }) {
            if (std::holds_alternative<LlmFullText>(e)) state.got_text = true;
        }
        sink(std::move(e));
    }
}

// A missing usage object or count gives 0 for that count.
LlmUsage usage_of(const json& doc) {
    const json* usage = json_member(doc, "usage");
    LlmUsage u;
    if (usage) {
        u.input_tokens = json_count(json_member(*usage, "input_tokens")).value_or(0);
        u.output_tokens = json_count(json_member(*usage, "output_tokens")).value_or(0);
    }
    return u;
}

std::vector<LlmEvent> claude_stream_event(const json& event, ClaudeLineState& s) {
    const std::string type = json_string(event, "type").value_or("");
    if (type == "content_block_start") {
        const json* block = json_member(event, "content_block");
        const std::optional<std::string> kind = block ? json_string(*block, "type") : std::nullopt;
        s.in_text = kind == "text";
        s.in_thinking = kind == "thinking";
    } else if (type == "content_block_delta") {
        const json* delta = json_member(event, "delta");
        const std::optional<std::string> kind = delta ? json_string(*delta, "type") : std::nullopt;
        if (kind == "thinking_delta" && s.in_thinking) {
            if (auto text = json_string(*delta, "thinking")) return {LlmThinking{std::move(*text)}};
        } else if (kind == "text_delta" && s.in_text) {
            // Set before the text is read, so any text delta inside a text block switches the run
            // to pieces, even one without a string text.
            s.streamed_text = true;
            if (auto text = json_string(*delta, "text")) return {LlmText{std::move(*text)}};
        }
    } else if (type == "content_block_stop") {
        s.in_text = s.in_thinking = false;
    }
    return {};
}

std::vector<LlmEvent> claude_events(const json& doc, const std::string& type, ClaudeLineState& s) {
    // Output of a sub-agent or a tool, not of the answer.
    if (const json* parent = json_member(doc, "parent_tool_use_id"); parent && !parent->is_null()) return {};
    if (type == "stream_event") {
        const json* event = json_member(doc, "event");
        return event ? claude_stream_event(*event, s) : std::vector<LlmEvent>{};
    }
    if (type == "assistant") {
        // After deltas, the whole message would repeat text already sent, so it is dropped.
        if (s.streamed_text) return {};
        const json* message = json_member(doc, "message");
        const json* content = message ? json_member(*message, "content") : nullptr;
        if (!content || !content->is_array()) return {};
        std::string text = join_text_blocks(*content);
        if (text.empty()) return {};
        return {LlmFullText{std::move(text)}};
    }
    if (type == "result") {
        const std::optional<std::string> result = json_string(doc, "result");
        // Only a boolean true counts as an error; the Error then ends the run with no Usage or
        // Done.
        if (const json* is_error = json_member(doc, "is_error"); is_error && is_error->is_boolean() && is_error->get<bool>()) {
            const std::string detail = result && !result->empty() ? *result : std::string("Claude Code error");
            return {LlmError{"Claude Code: " + detail}};
        }
        LlmDone done{json_string(doc, "stop_reason").value_or("end_turn")};
        // Order is FullText, Usage, Done. The result text is used only when no deltas came, so an
        // answer streamed in pieces is not replaced by it.
        if (!s.streamed_text && result && !result->empty()) return {LlmFullText{*result}, usage_of(doc), std::move(done)};
        return {usage_of(doc), std::move(done)};
    }
    return {};
}

std::vector<LlmEvent> codex_events(const json& doc, const std::string& type) {
    auto error_message = [](const json& j) -> std::optional<std::string> {
        const json* error = json_member(j, "error");
        return error ? json_string(*error, "message") : std::nullopt;
    };
    if (type == "error") {
        std::optional<std::string> detail = json_string(doc, "message");
        // The detail is the top-level message, or else error.message, or else the word "error".
        if (!detail) detail = error_message(doc);
        return {LlmError{"Codex: " + detail.value_or("error")}};
    }
    if (type == "turn.failed") return {LlmError{"Codex: " + error_message(doc).value_or("turn failed")}};
    // Each of these carries the agent message's text so far. Example: an update "Hel" and then a
    // completion "Hello" send two FullText events, and the second replaces the first.
    if (type == "item.started" || type == "item.updated" || type == "item.completed") {
        const json* item = json_member(doc, "item");
        if (!item || json_string(*item, "type") != "agent_message") return {};
        std::optional<std::string> text = json_string(*item, "text");
        if (!text || text->empty()) return {};
        return {LlmFullText{std::move(*text)}};
    }
    // Usage comes before Done, because the line that sends Done marks the run finished.
    if (type == "turn.completed") return {usage_of(doc), LlmDone{"completed"}};
    return {};
}

}  // namespace

// A non-array gives an empty string; blocks of another type, or without a string text, are
// skipped.
std::string join_text_blocks(const json& content) {
    std::string out;
    if (!content.is_array()) return out;
    for (const json& block : content) {
        if (json_string(block, "type") != "text") continue;
        if (auto text = json_string(block, "text")) out += *text;
    }
    return out;
}

void handle_claude_event_line(std::string_view line, ClaudeLineState& state, const LlmSink& sink) {
    // Once done is set, later lines are not even parsed.
    if (state.done) return;
    auto parsed = parse_line(line);
    if (!parsed) return;
    send_all(claude_events(parsed->first, parsed->second, state), state, sink);
}

void handle_codex_event_line(std::string_view line, CodexLineState& state, const LlmSink& sink) {
    if (state.done) return;
    auto parsed = parse_line(line);
    if (!parsed) return;
    send_all(codex_events(parsed->first, parsed->second), state, sink);
}
