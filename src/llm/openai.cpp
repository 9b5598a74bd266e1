#include "llm/openai.hpp"

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/answer_limit.hpp"
#include "llm/worker.hpp"

using nlohmann::json;

std::string openai_responses_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url) + "/responses";
}

std::string openai_request_body(const LlmRequest& r) {
    json reasoning = json{{"effort", r.effort}};
    if (r.show_thinking) reasoning["summary"] = "auto";
    json body = json{{"input", r.input},
                     {"instructions", r.system},
                     {"max_output_tokens", r.max_tokens},
                     {"model", r.model},
                     {"reasoning", reasoning},
                     {"store", false},
                     {"stream", true}};
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::pair<std::string, std::string>> openai_request_headers(const LlmRequest& r) {
    return {{"content-type", "application/json"},
            {"authorization", "Bearer " + r.api_key},
            {"accept", "text/event-stream"}};
}

namespace {

std::string api_error(std::string_view detail) {
    return fill_placeholders(lookup_translation(current_language(), "API エラー: {msg}", "API error: {msg}"), {{"msg", detail}});
}

LlmUsage response_usage(const json& ev) {
    const json* response = json_member(ev, "response");
    const json* usage = response ? json_member(*response, "usage") : nullptr;
    LlmUsage u;
    if (usage) {
        u.input_tokens = json_count(json_member(*usage, "input_tokens")).value_or(0);
        u.output_tokens = json_count(json_member(*usage, "output_tokens")).value_or(0);
    }
    return u;
}

// The `message` of the object at `key` of `j`, if any.
std::optional<std::string> nested_message(const json& j, std::string_view key) {
    const json* inner = json_member(j, key);
    return inner ? json_string(*inner, "message") : std::nullopt;
}

struct OpenAiStream {
    explicit OpenAiStream(const LlmSink& s) : sink(s) {}
    const LlmSink& sink;
    bool text_seen = false;

    bool take(json& ev, const std::string& type) {
        const uint8_t lang = current_language();
        if (type == "response.output_text.delta") {
            std::optional<std::string> delta = json_take_string(ev, "delta");
            if (delta && !delta->empty()) {
                sink(LlmText{std::move(*delta)});
                text_seen = true;
            }
        } else if (type == "response.reasoning_summary_text.delta") {
            if (auto delta = json_take_string(ev, "delta")) sink(LlmThinking{std::move(*delta)});
        } else if (type == "response.completed") {
            sink(response_usage(ev));
            sink(LlmDone{"completed"});
            return false;
        } else if (type == "response.incomplete") {
            const json* response = json_member(ev, "response");
            const json* details = response ? json_member(*response, "incomplete_details") : nullptr;
            std::string reason = (details ? json_string(*details, "reason") : std::nullopt).value_or("incomplete");
            sink(response_usage(ev));
            if (reason == "max_output_tokens" && text_seen) {
                sink(LlmText{std::string(lookup_translation(
                    lang, "\n\n<!-- ⚠ 出力が上限トークンに達して途中で切れています。設定で上限を上げてください。 -->\n",
                    "\n\n<!-- ⚠ Output hit the token limit and was cut off. Raise the limit in Settings. -->\n"))});
                sink(LlmDone{reason});
            } else {
                sink(LlmError{fill_placeholders(
                    lookup_translation(lang, "応答が途中で終わりました（{reason}）", "The response ended early ({reason})"),
                    {{"reason", reason}})});
            }
            return false;
        } else if (type == "error") {
            std::optional<std::string> detail = json_string(ev, "message");
            if (!detail) detail = nested_message(ev, "error");
            sink(LlmError{api_error(detail.value_or("error"))});
            return false;
        } else if (type == "response.failed") {
            const json* response = json_member(ev, "response");
            std::optional<std::string> detail = response ? nested_message(*response, "error") : std::nullopt;
            if (!detail) detail = nested_message(ev, "error");
            sink(LlmError{api_error(detail.value_or("response.failed"))});
            return false;
        }
        return true;
    }
};

}  // namespace

void run_openai(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel, HttpLimits limits) {
    // The key goes only to an address that keeps it encrypted or on this computer.
    if (!is_allowed_base_url(request.base_url)) {
        sink(LlmError{base_url_refused_message()});
        return;
    }
    HttpPost post{openai_responses_url(trim_base_url(request.base_url)), openai_request_headers(request),
                  openai_request_body(request), limits};
    AnswerLimit limited(sink, limits.max_answer_bytes);
    OpenAiStream stream(limited.sink());
    StreamEnd end = post_event_stream(post, cancel, sink, [&](json& ev, const std::string& type) {
        return stream.take(ev, type) && !limited.over();
    });
    if (limited.over()) sink(LlmError{answer_too_long_message(limited.limit())});
    else if (stream_broke(end)) sink(LlmError{stream_cut_message(end, limits)});
}
