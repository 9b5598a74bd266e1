#pragma once
// Values that carry an assistant request to its worker and the results back to the interface.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "storage/config.hpp"

// How a finished answer is put into the notes.
enum class ApplyMode : uint8_t { Replace = 0, Append = 1, NewNote = 2 };

// What the assistant's worker sends back, one value per message.
struct LlmText { std::string text; };       // a piece of answer text, appended
struct LlmFullText { std::string text; };   // the whole answer, replacing what came before
struct LlmThinking { std::string text; };   // a piece of thinking summary, appended
struct LlmUsage { uint32_t input_tokens = 0, output_tokens = 0; };
struct LlmDone { std::string stop_reason; };
// True when a Done's stop reason says the answer was cut off at the token limit.
inline bool stop_reason_cut(std::string_view stop_reason) {
    return stop_reason == "max_tokens" || stop_reason == "max_output_tokens";
}
struct LlmError { std::string message; };
using LlmEvent = std::variant<LlmText, LlmFullText, LlmThinking, LlmUsage, LlmDone, LlmError>;

// One request, built on the interface thread and moved whole into the worker.
struct LlmRequest {
    Provider provider = Provider::AnthropicApi;
    std::string system;    // the system prompt
    std::string input;     // the user's turn (the wrapped note or notes)
    std::string model;     // empty only for a command-line tool run with its own default
    std::string api_key;   // the two API providers only
    std::string base_url;  // OpenAiApi only
    std::filesystem::path cli_path;  // the two command-line providers only
    std::string effort = std::string(DEFAULT_EFFORT);
    uint32_t max_tokens = 32768;
    bool show_thinking = false;
};

// The longest answer a request takes: its answer and thinking texts together, in bytes. A
// service or a tool that goes on past it is stopped there; what came before stays.
inline constexpr size_t ANSWER_LIMIT = size_t(64) << 20;

// Where a runner sends its events (the worker's channel, or a test's recorder).
using LlmSink = std::function<void(LlmEvent)>;
// Runs one request to its end, sending every event through the sink; looks at the cancel flag
// while it runs.
using LlmRunner = std::function<void(LlmRequest, const LlmSink&, const std::atomic<bool>& cancel)>;
