#pragma once
// Turning the settings into a runnable assistant request, running it on the `pn-llm` worker
// thread, and the small services around a request: the selected provider's status line, the
// rule for an acceptable API base URL and the lookup of a key.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "llm/types.hpp"
#include "platform/channel.hpp"
#include "storage/config.hpp"
#include "text/result.hpp"

// The setting trimmed when not blank, else the environment variable `variable` trimmed when set,
// valid UTF-8 and not blank; else none.
std::optional<std::string> key_or_env(std::string_view setting, const char* variable);

// True when the text may serve as the OpenAI-compatible API base URL: "https://" with any
// host, or "http://" only to this computer ("localhost", 127.x.y.z written as four decimal
// numbers, or [::1]). No control or white-space character anywhere; the host is the part of
// the authority after its last "@", and what follows the host may only be ":" and a decimal
// port. The scheme's letter case does not count.
bool is_allowed_base_url(std::string_view text);
// The base URL setting trimmed, or the public API base URL when blank.
std::string effective_base_url(std::string_view setting);
// The base URL trimmed of white space at both ends.
std::string trim_base_url(std::string_view text);
// Why a base URL is refused.
std::string base_url_refused_message();

// The provider's label: "Claude API", "OpenAI API" or a looked-up subscription label, unshaped
// (a line that holds it is shaped as a whole).
std::string provider_label(Provider provider);

// The selected provider's status: (problem, text). Reads the environment and the file system;
// `provider_status` keeps its answer for about a second, since the settings window asks for it
// every frame.
std::pair<bool, std::string> check_provider_status(const Config& config);
std::pair<bool, std::string> provider_status(const Config& config,
                                             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// A request for the settings' provider with the given texts, or the message naming what is
// missing (key, tool, usable base URL). Keys are never part of a message.
Result<LlmRequest> prepare_llm_request(const Config& config, std::string system, std::string input);

// Runs the request with the runner of its provider.
void run_llm_request(LlmRequest request, const LlmSink& sink, const std::atomic<bool>& cancel);

// A running request: the receiving end of its events and its cancel flag.
struct LlmJob {
    Channel<LlmEvent>::Receiver receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// Removes the control characters other than tab and line feed (C0, DEL and C1) from an answer
// or thinking text: they would show as boxes or act on a terminal the text is pasted into.
void remove_control_characters(std::string& text);

// Starts a detached thread "pn-llm" that runs the request with `runner`, sending each event on
// a new channel (answer and thinking texts without control characters) and calling `repaint`
// after each one and once more when it ends. When the
// thread cannot be started the channel is closed from the start.
LlmJob start_llm_worker(LlmRequest request, std::function<void()> repaint, LlmRunner runner = run_llm_request);

// Waits until every worker thread started by `start_llm_worker` has ended (a cancelled one
// ends its tool's process group and removes its run folder first), or until `limit` has
// passed; true when none is left. For the end of the program, after the running request has
// been cancelled.
bool wait_for_llm_workers(std::chrono::milliseconds limit);
