#include "llm/worker.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <exception>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/anthropic.hpp"
#include "llm/cli_tool.hpp"
#include "llm/discovery.hpp"
#include "llm/http.hpp"
#include "llm/openai.hpp"
#include "platform/system.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

std::optional<std::string> key_or_env(std::string_view setting, const char* variable) {
    std::string_view s = trim_white_space(setting);
    if (!s.empty()) return std::string(s);
    const char* value = std::getenv(variable);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    std::string_view v = trim_white_space(value);
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

namespace {

bool is_decimal(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// 127.x.y.z as four decimal numbers of at most three digits, none above 255, no leading zero.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3 || !is_decimal(part)) return false;
        if (part.size() > 1 && part[0] == '0') return false;
        const int value = std::atoi(std::string(part).c_str());
        if (value > 255) return false;
        if (parts == 0 && value != 127) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_loopback_ipv6(std::string_view host) {
    in6_addr addr{};
    return inet_pton(AF_INET6, std::string(host).c_str(), &addr) == 1 && IN6_IS_ADDR_LOOPBACK(&addr);
}

}  // namespace

bool is_allowed_base_url(std::string_view text_in) {
    std::string_view trimmed = trim_white_space(text_in);
    if (trimmed.empty() || !is_valid_utf8(trimmed)) return false;
    for (size_t pos = 0; pos < trimmed.size();) {
        const char32_t c = utf8_next(trimmed, pos);
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || is_white_space(c)) return false;
    }
    const std::string text = ascii_lower(trimmed);
    std::string_view rest;
    bool https = false;
    if (text.starts_with("https://")) {
        https = true;
        rest = std::string_view(text).substr(8);
    } else if (text.starts_with("http://")) {
        rest = std::string_view(text).substr(7);
    } else {
        return false;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host, after;
    bool bracketed = false;
    if (!authority.empty() && authority.front() == '[') {
        bracketed = true;
        const size_t close = authority.find(']');
        host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        after = close == std::string_view::npos ? std::string_view() : authority.substr(close + 1);
        if (close == std::string_view::npos) after = "?";  // an unclosed bracket is never local
    } else {
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        after = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    if (host.empty()) return false;
    if (https) return true;
    // Plain HTTP: this computer only, read strictly so that no other host can pass for it.
    if (rest.substr(0, rest.find_first_of("/?#")).find('\\') != std::string_view::npos) return false;
    if (!after.empty() && (after.front() != ':' || !is_decimal(after.substr(1)))) return false;
    if (bracketed) return is_loopback_ipv6(host);
    return host == "localhost" || is_loopback_ipv4(host);
}

std::string trim_base_url(std::string_view text) { return std::string(trim_white_space(text)); }

std::string effective_base_url(std::string_view setting) {
    std::string url = trim_base_url(setting);
    return url.empty() ? std::string(DEFAULT_OPENAI_BASE_URL) : url;
}

std::string base_url_refused_message() {
    // Also sent by the worker thread, so looked up without the interface's text shaping.
    return std::string(lookup_translation(current_language(), "API キーを暗号化せずに送らないよう、API の URL は https:// で始めてください（http:// はこのパソコンの localhost だけ使えます）。",
                                          "The API base URL must start with https:// (http:// only for localhost) so your API key is never sent unencrypted."));
}

std::string provider_label(Provider provider) {
    const uint8_t lang = current_language();
    switch (provider) {
        case Provider::ClaudeSubscription: return std::string(lookup_translation(lang, "Claude（サブスク）", "Claude (subscription)"));
        case Provider::OpenAiApi: return "OpenAI API";
        case Provider::ChatGptSubscription: return std::string(lookup_translation(lang, "ChatGPT（サブスク）", "ChatGPT (subscription)"));
        case Provider::AnthropicApi: break;
    }
    return "Claude API";
}

namespace {

std::pair<bool, std::string> key_status(const std::string& setting, const char* variable) {
    std::optional<std::string> key = key_or_env(setting, variable);
    if (!key) return {true, std::string(tr_plain("API キーが未設定です", "No API key"))};
    if (!header_value_ok(*key)) return {true, unusable_key_message()};
    return {false, std::string(tr_plain("API キー設定済み", "API key is set"))};
}

std::pair<bool, std::string> tool_status(const std::string& setting, std::string_view command, bool claude) {
    std::optional<std::filesystem::path> path = resolve_cli_command(setting, command);
    if (!path) {
        return {true, std::string(claude ? tr_plain("claude コマンドが見つかりません", "`claude` command not found")
                                         : tr_plain("codex コマンドが見つかりません", "`codex` command not found"))};
    }
    return {false, std::string(tr_plain("見つかりました:", "Found:")) + " " + decode_utf8_lossy(path->string()).text};
}

}  // namespace

std::pair<bool, std::string> check_provider_status(const Config& config) {
    switch (config.provider) {
        case Provider::ClaudeSubscription: return tool_status(config.claude_cli, "claude", true);
        case Provider::ChatGptSubscription: return tool_status(config.codex_cli, "codex", false);
        case Provider::OpenAiApi:
            if (!is_allowed_base_url(effective_base_url(config.openai_base_url))) return {true, base_url_refused_message()};
            return key_status(config.openai_api_key, "OPENAI_API_KEY");
        case Provider::AnthropicApi: break;
    }
    return key_status(config.api_key, "ANTHROPIC_API_KEY");
}

std::pair<bool, std::string> provider_status(const Config& config, std::chrono::steady_clock::time_point now) {
    // The answer depends on these settings and the interface language, and on the environment
    // and the file system, which are looked at again once the answer is a second old.
    struct Cache {
        std::mutex mutex;
        bool filled = false;
        std::chrono::steady_clock::time_point at;
        Config key;
        uint8_t language = 0;
        std::pair<bool, std::string> answer;
    };
    static Cache cache;
    auto same_inputs = [&config](const Config& c) {
        return c.provider == config.provider && c.api_key == config.api_key && c.openai_api_key == config.openai_api_key &&
               c.openai_base_url == config.openai_base_url && c.claude_cli == config.claude_cli && c.codex_cli == config.codex_cli;
    };
    std::lock_guard lock(cache.mutex);
    if (cache.filled && same_inputs(cache.key) && cache.language == current_language() && now >= cache.at &&
        now - cache.at < std::chrono::seconds(1))
        return cache.answer;
    cache.answer = check_provider_status(config);
    cache.filled = true;
    cache.at = now;
    cache.key = config;
    cache.language = current_language();
    return cache.answer;
}

namespace {

// The request completed for a command-line tool: its resolved executable and the model setting
// (which may stay empty), or `missing` when the tool is not found.
Result<LlmRequest> with_tool(LlmRequest r, const std::string& setting, std::string_view command,
                             const std::string& model, std::string_view missing) {
    std::optional<std::filesystem::path> path = resolve_cli_command(setting, command);
    if (!path) return Error{std::string(missing)};
    r.cli_path = std::move(*path);
    r.model = std::string(trim_white_space(model));
    return r;
}

}  // namespace

Result<LlmRequest> prepare_llm_request(const Config& config, std::string system, std::string input) {
    LlmRequest r;
    r.system = std::move(system);
    r.input = std::move(input);
    r.effort = config.effort;
    r.max_tokens = config.max_tokens;
    r.show_thinking = config.show_thinking;
    r.provider = config.provider;
    auto model_or = [](const std::string& setting, std::string_view fallback) {
        std::string m(trim_white_space(setting));
        return m.empty() ? std::string(fallback) : m;
    };
    switch (config.provider) {
        case Provider::ClaudeSubscription:
            return with_tool(std::move(r), config.claude_cli, "claude", config.claude_cli_model,
                             tr_plain("Claude Code（claude コマンド）が見つかりません。インストールしてログインするか、⚙ 設定で実行ファイルの場所を指定してください。",
                                "Claude Code (the `claude` command) wasn't found. Install it and sign in, or set its path in ⚙ Settings."));
        case Provider::ChatGptSubscription:
            return with_tool(std::move(r), config.codex_cli, "codex", config.codex_model,
                             tr_plain("Codex CLI（codex コマンド）が見つかりません。インストールして `codex login` でサインインするか、⚙ 設定で実行ファイルの場所を指定してください。",
                                "Codex CLI (the `codex` command) wasn't found. Install it and run `codex login`, or set its path in ⚙ Settings."));
        case Provider::OpenAiApi: {
            auto key = key_or_env(config.openai_api_key, "OPENAI_API_KEY");
            if (!key)
                return Error{std::string(tr_plain("OpenAI の API キーが設定されていません。⚙ 設定で入力するか、環境変数 OPENAI_API_KEY を設定してください。",
                                            "No OpenAI API key. Enter one in ⚙ Settings or set OPENAI_API_KEY."))};
            if (!header_value_ok(*key)) return Error{unusable_key_message()};
            r.api_key = std::move(*key);
            r.model = model_or(config.openai_model, DEFAULT_OPENAI_MODEL);
            r.base_url = effective_base_url(config.openai_base_url);
            if (!is_allowed_base_url(r.base_url)) return Error{base_url_refused_message()};
            return r;
        }
        case Provider::AnthropicApi: break;
    }
    r.provider = Provider::AnthropicApi;
    auto key = key_or_env(config.api_key, "ANTHROPIC_API_KEY");
    if (!key)
        return Error{std::string(tr_plain("Claude の API キーが設定されていません。⚙ 設定で入力するか、環境変数 ANTHROPIC_API_KEY を設定してください。",
                                    "No Claude API key. Enter one in ⚙ Settings or set ANTHROPIC_API_KEY."))};
    if (!header_value_ok(*key)) return Error{unusable_key_message()};
    r.api_key = std::move(*key);
    r.model = model_or(config.model, DEFAULT_MODEL);
    return r;
}

void run_llm_request(LlmRequest request, const LlmSink& sink, const std::atomic<bool>& cancel) {
    switch (request.provider) {
        case Provider::OpenAiApi: run_openai(request, sink, cancel); return;
        case Provider::ClaudeSubscription: run_claude_cli(request, sink, cancel); return;
        case Provider::ChatGptSubscription: run_codex_cli(request, sink, cancel); return;
        case Provider::AnthropicApi: break;
    }
    run_anthropic(request, sink, cancel);
}

void remove_control_characters(std::string& text) {
    auto control_at = [&text](size_t i) -> size_t {  // the length of the control character at i, or 0
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) return 1;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return 2;
        return 0;
    };
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (const size_t n = control_at(i)) {
            i += n;
            continue;
        }
        text[out++] = text[i++];
    }
    text.resize(out);
}

namespace {

// How many worker threads run: the end of the program waits for them.
struct WorkerCount {
    std::mutex mutex;
    std::condition_variable ended;
    size_t running = 0;
};

WorkerCount& worker_count() {
    static WorkerCount count;
    return count;
}

// One running worker, counted from before its thread starts until the thread has done its
// last step.
class CountedWorker {
public:
    CountedWorker() {
        std::lock_guard lock(worker_count().mutex);
        ++worker_count().running;
    }
    CountedWorker(CountedWorker&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}
    CountedWorker(const CountedWorker&) = delete;
    CountedWorker& operator=(const CountedWorker&) = delete;
    CountedWorker& operator=(CountedWorker&&) = delete;
    ~CountedWorker() {
        if (!counted_) return;
        WorkerCount& count = worker_count();
        std::lock_guard lock(count.mutex);
        --count.running;
        count.ended.notify_all();
    }

private:
    bool counted_ = true;
};

}  // namespace

bool wait_for_llm_workers(std::chrono::milliseconds limit) {
    WorkerCount& count = worker_count();
    std::unique_lock lock(count.mutex);
    return count.ended.wait_for(lock, limit, [&count] { return count.running == 0; });
}

LlmJob start_llm_worker(LlmRequest request, std::function<void()> repaint, LlmRunner runner) {
    auto [sender, receiver] = Channel<LlmEvent>::make();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    if (!repaint) repaint = [] {};
    try {
        std::thread([sender = std::move(sender), request = std::move(request), repaint, runner = std::move(runner),
                     cancel, counted = CountedWorker()]() mutable {
            set_thread_name("pn-llm");
            LlmSink sink = [&sender, &repaint](LlmEvent event) {
                if (auto* t = std::get_if<LlmText>(&event)) remove_control_characters(t->text);
                else if (auto* f = std::get_if<LlmFullText>(&event)) remove_control_characters(f->text);
                else if (auto* th = std::get_if<LlmThinking>(&event)) remove_control_characters(th->text);
                sender.send(std::move(event));
                repaint();
            };
            try {
                runner(std::move(request), sink, *cancel);
            } catch (const std::exception& e) {
                sink(LlmError{e.what()});
            }
            repaint();
            // The count drops as the closure goes, after its last step.
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the request and the sending end went with the closure, so the channel
        // is closed and the job ends at the next drain.
    }
    return LlmJob{std::move(receiver), std::move(cancel)};
}
