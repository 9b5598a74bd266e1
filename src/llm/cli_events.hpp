#pragma once
// The output lines of the two command-line assistant tools, one JSON value per line, turned
// into assistant events: `claude` with stream-JSON output and partial messages, `codex` with
// JSON-lines output.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "llm/types.hpp"

// The state of one `claude` run. `done`: a Done or an Error has been sent; every later line is
// ignored. `streamed_text`: a text delta has arrived, so the answer is being built from pieces
// and the whole-answer messages are not sent again.
struct ClaudeLineState {
    bool done = false;
    bool in_text = false;
    bool in_thinking = false;
    bool streamed_text = false;
};

// The state of one `codex` run. `got_text`: an agent message has been sent as the answer.
struct CodexLineState {
    bool done = false;
    bool got_text = false;
};

void handle_claude_event_line(std::string_view line, ClaudeLineState& state, const LlmSink& sink);
void handle_codex_event_line(std::string_view line, CodexLineState& state, const LlmSink& sink);

// The `text` of every element of `content` that is an object of type "text" with a string
// text, joined without a separator.
std::string join_text_blocks(const nlohmann::json& content);
