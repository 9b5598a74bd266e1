#pragma once
// Values that carry an assistant request's results back to the interface.
#include <cstdint>
#include <string>
#include <variant>

// How a finished answer is put into the notes.
enum class ApplyMode : uint8_t { Replace = 0, Append = 1, NewNote = 2 };

// What the assistant's worker sends back, one value per message.
struct LlmText { std::string text; };       // a piece of answer text, appended
struct LlmFullText { std::string text; };   // the whole answer, replacing what came before
struct LlmThinking { std::string text; };   // a piece of thinking summary, appended
struct LlmUsage { uint32_t input_tokens = 0, output_tokens = 0; };
struct LlmDone { std::string stop_reason; };
struct LlmError { std::string message; };
using LlmEvent = std::variant<LlmText, LlmFullText, LlmThinking, LlmUsage, LlmDone, LlmError>;
