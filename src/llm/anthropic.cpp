/*
 * Builds the streamed Messages API request and turns its server events into assistant events.
 * run_anthropic posts the body and headers, and hands each event to an AnthropicStream through an
 * AnswerLimit's counting sink. The stream notes whether the open content block is text or
 * thinking, forwards only the matching deltas, and keeps the token counts and stop reason until
 * "message_stop". At that point it sends Usage and then Done, or Error for a refusal. When the
 * limit or a broken stream stops reading first, run_anthropic sends the counts and an Error
 * itself.
 */
#include "llm/anthropic.hpp"

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/answer_limit.hpp"

using nlohmann::json;

// Example: "claude-3-opus" fails the second test and "claude-sonnet-4-5" the third, so both give
// false; an id matching none of the three gives true.
bool anthropic_model_takes_thinking(std::string_view model) {
    return !model.starts_with("claude-haiku") && !model.starts_with("claude-3") &&
           model.find("-4-5") == std::string_view::npos;
}

std::string anthropic_request_body(const LlmRequest& r) {
    json body = json::object();
    body["max_tokens"] = r.max_tokens;
    body["messages"] = json::array({json{{"content", r.input}, {"role", "user"}}});
    body["model"] = r.model;
    body["stream"] = true;
    // The system text goes as a single text block marked with an ephemeral cache_control.
    body["system"] =
        json::array({json{{"cache_control", json{{"type", "ephemeral"}}}, {"text", r.system}, {"type", "text"}}});
    if (anthropic_model_takes_thinking(r.model)) {
        body["output_config"] = json{{"effort", r.effort}};
        // show_thinking only chooses whether thinking is summarized or omitted; both members are
        // left out entirely for models that reject them.
        body["thinking"] = json{{"display", r.show_thinking ? "summarized" : "omitted"}, {"type", "adaptive"}};
    }
    // The default object keeps its members sorted by key.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::pair<std::string, std::string>> anthropic_request_headers(const LlmRequest& r) {
    return {{"content-type", "application/json"},
            {"x-api-key", r.api_key},
            {"anthropic-version", "2023-06-01"},
            {"accept", "text/event-stream"}};
}

namespace {

// The state of one answer as its events arrive.
struct AnthropicStream {
    explicit AnthropicStream(const LlmSink& s) : sink(s) {}
    const LlmSink& sink;
    // A delta is forwarded only while a block of its own kind is open, so a delta of another kind,
    // or one outside any block, is dropped.
    bool in_text = false, in_thinking = false;
    uint32_t input_tokens = 0, output_tokens = 0;
    std::string stop_reason;
    bool ended = false;  // "message_stop" arrived

    // One event; false ends the stream.
    bool take(json& ev, const std::string& type) {
        if (type == "message_start") {
            const json* message = json_member(ev, "message");
            const json* usage = message ? json_member(*message, "usage") : nullptr;
            // The input count comes from message_start and stays 0 when the usage or the count is
            // absent.
            if (auto n = json_count(usage ? json_member(*usage, "input_tokens") : nullptr)) input_tokens = *n;
        } else if (type == "content_block_start") {
            const json* block = json_member(ev, "content_block");
            std::optional<std::string> kind = block ? json_string(*block, "type") : std::nullopt;
            in_text = kind == "text";
            in_thinking = kind == "thinking";
        } else if (type == "content_block_delta") {
            // find is only valid on an object; a non-object event or one without "delta" is
            // skipped while the stream goes on.
            auto delta = ev.is_object() ? ev.find("delta") : ev.end();
            if (delta == ev.end()) return true;
            std::optional<std::string> kind = json_string(*delta, "type");
            if (kind == "text_delta" && in_text) {
                if (auto text = json_take_string(*delta, "text")) sink(LlmText{std::move(*text)});
            } else if (kind == "thinking_delta" && in_thinking) {
                if (auto text = json_take_string(*delta, "thinking")) sink(LlmThinking{std::move(*text)});
            }
        } else if (type == "content_block_stop") {
            in_text = in_thinking = false;
        } else if (type == "message_delta") {
            const json* delta = json_member(ev, "delta");
            // A later message_delta overwrites the stop reason and output count, so the last
            // values reported are the ones sent.
            if (auto reason = delta ? json_string(*delta, "stop_reason") : std::nullopt) stop_reason = std::move(*reason);
            const json* usage = json_member(ev, "usage");
            if (auto n = json_count(usage ? json_member(*usage, "output_tokens") : nullptr)) output_tokens = *n;
        } else if (type == "message_stop") {
            // Returning false tells the reader to stop; ended records that the answer arrived
            // whole.
            ended = true;
            finish();
            return false;
        } else if (type == "error") {
            const uint8_t lang = current_language();
            const json* error = json_member(ev, "error");
            std::optional<std::string> detail = error ? json_string(*error, "message") : std::nullopt;
            // Without a string error message the translated "Unknown error" is used, and no Usage
            // or Done follows.
            std::string msg = detail ? *detail : std::string(lookup_translation(lang, "不明なエラー", "Unknown error"));
            sink(LlmError{fill_placeholders(lookup_translation(lang, "API エラー: {msg}", "API error: {msg}"), {{"msg", msg}})});
            return false;
        }
        return true;
    }

    void finish() {
        const uint8_t lang = current_language();
        sink(LlmUsage{input_tokens, output_tokens});
        // A refusal ends with Usage and then Error; no Done is sent.
        if (stop_reason == "refusal") {
            sink(LlmError{std::string(lookup_translation(
                lang, "モデルがこのリクエストへの応答を見送りました（stop_reason: refusal）。文面を変えて試すか、別のモデルを選んでください。",
                "The model declined to answer (stop_reason: refusal). Rephrase the request or choose another model."))});
            return;
        }
        if (stop_reason == "max_tokens") {
            // The note is appended as an HTML comment in Text, so it stays in the answer but is
            // hidden when rendered; Done still follows.
            sink(LlmText{std::string(lookup_translation(
                lang, "\n\n<!-- ⚠ 出力が max_tokens に達して途中で切れています。設定で上限を上げてください。 -->\n",
                "\n\n<!-- ⚠ Output hit max_tokens and was cut off. Raise the limit in Settings. -->\n"))});
        }
        sink(LlmDone{stop_reason});
    }
};

}  // namespace

void run_anthropic(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel,
                   std::string_view endpoint, HttpLimits limits) {
    HttpPost post{std::string(endpoint), anthropic_request_headers(request), anthropic_request_body(request), limits};
    AnswerLimit limited(sink, limits.max_answer_bytes);
    AnthropicStream stream(limited.sink());
    StreamEnd end = post_event_stream(post, cancel, sink, [&](json& ev, const std::string& type) {
        // Reading also stops once the counting sink has refused an event, since every later event
        // would be dropped anyway.
        return stream.take(ev, type) && !limited.over();
    });
    // When neither the limit nor a broken stream stopped reading, the stream's own events have
    // already ended the request.
    if (!limited.over() && !stream_broke(end)) return;
    // The answer grew too long, or the body ended or a read failed before "message_stop": what
    // arrived stays, but the answer is not complete.
    sink(LlmUsage{stream.input_tokens, stream.output_tokens});
    sink(LlmError{limited.over() ? answer_too_long_message(limited.limit()) : stream_cut_message(end, limits)});
}
