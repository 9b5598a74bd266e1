#pragma once
// The two command-line assistant tools: `claude` (the Claude subscription) and `codex` (the
// ChatGPT subscription). Each run gets a fresh private folder, the prompt on standard input and
// an exact argument vector; the tool's output lines become the request's events.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "llm/types.hpp"
#include "platform/child.hpp"
#include "text/result.hpp"

// Run folders older than this are removed when a new run starts.
inline constexpr std::chrono::seconds RUN_DIR_MAX_AGE{86400};

// A new private folder (mode 0700) for one run: "run-" and 24 random hex digits in the data
// folder's pebblenotes/ai, where entries named "run-…" last written more than a day before
// `now` are removed first; when the data folder is not an absolute path,
// "pebblenotes-ai-" and the digits in the temporary folder.
Result<std::filesystem::path> assistant_run_dir(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The tool started in `folder`, with PATH made of the executable's own folder and the tool
// search folders, and NO_COLOR=1; the arguments are left empty.
ChildCommand cli_command(const std::filesystem::path& executable, const std::filesystem::path& folder);

// The argument vectors and the standard input of the two tools.
std::vector<std::string> claude_arguments(const LlmRequest& request, const std::filesystem::path& system_file);
std::vector<std::string> codex_arguments(const LlmRequest& request, const std::filesystem::path& folder);
std::string codex_stdin(const LlmRequest& request);

// Run a request with its tool to the end, sending every event through the sink. The run ends
// with one Done or one Error; a tool that ends without its final line is a failure, and so is
// one whose answer grows longer than `max_answer_bytes` (AnswerLimit): it is ended there.
void run_claude_cli(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel,
                    const ChildLimits& limits = {}, size_t max_answer_bytes = ANSWER_LIMIT);
void run_codex_cli(const LlmRequest& request, const LlmSink& sink, const std::atomic<bool>& cancel,
                   const ChildLimits& limits = {}, size_t max_answer_bytes = ANSWER_LIMIT);
