#pragma once
// The Anthropic Messages API, streamed: the request, and the events of its answer.
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/http.hpp"
#include "llm/types.hpp"

// The messages endpoint (fixed; not a setting).
inline constexpr std::string_view ANTHROPIC_MESSAGES_URL = "https://api.anthropic.com/v1/messages";

// False for the models that take neither `output_config` nor `thinking`: ids beginning with
// "claude-haiku" or "claude-3", or containing "-4-5" (case-sensitive).
bool anthropic_model_takes_thinking(std::string_view model);
// The request body: compact JSON, members in ascending key order.
std::string anthropic_request_body(const LlmRequest& request);
// The request headers, in the order they are sent.
std::vector<std::pair<std::string, std::string>> anthropic_request_headers(const LlmRequest& request);

// Runs the request against `endpoint` and sends its events: Text and Thinking while the answer
// streams; at the end Usage, then Done with the stop reason (after the max-tokens note when the
// answer was cut by the limit) or Error for a refusal. A stream that ends before
// "message_stop" sends Usage and then an Error saying the answer is incomplete.
void run_anthropic(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel,
                   std::string_view endpoint = ANTHROPIC_MESSAGES_URL, HttpLimits limits = {});
