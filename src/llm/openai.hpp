#pragma once
// The OpenAI Responses API (or a gateway that speaks it), streamed: the request, and the events
// of its answer.
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/http.hpp"
#include "llm/types.hpp"

// The base URL with every trailing "/" removed, followed by "/responses".
std::string openai_responses_url(std::string_view base_url);
// The request body: compact JSON, members in ascending key order.
std::string openai_request_body(const LlmRequest& request);
// The request headers, in the order they are sent.
std::vector<std::pair<std::string, std::string>> openai_request_headers(const LlmRequest& request);

// Runs the request against its base URL and sends its events: Text and Thinking while the
// answer streams; Usage and Done "completed" at the end; Usage and Done with the reason (after
// the token-limit note) or Error for an incomplete answer; Error for the service's errors. A
// stream that ends without a final event sends an Error saying the answer is incomplete.
void run_openai(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel, HttpLimits limits = {});
