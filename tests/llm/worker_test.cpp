// Preparing a request from the settings, the base-URL rule, the provider status and the worker
// thread that carries a request's events back.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "i18n/languages.hpp"
#include "llm/worker.hpp"
#include "llm_support.hpp"
#include "support/hang_guard.hpp"

using ::testing::ElementsAre;

namespace {

// Waits until the worker's channel has closed and returns every event it carried.
std::vector<std::string> drain(LlmJob& job) {
    std::vector<std::string> out;
    // Polls the lambda every 5 ms until it returns true or HANG_GUARD runs out, so ended is false
    // only on a timeout.
    const bool ended = wait_until(
        [&] {
            const bool closed = job.receiver.closed();  // looked at first: nothing comes after it
            while (auto e = job.receiver.try_recv()) out.push_back(describe(*e));
            return closed;
        },
        HANG_GUARD, std::chrono::milliseconds(5));
    // ADD_FAILURE instead of an assertion still returns the events gathered so far, so the
    // caller's matcher can report what did arrive.
    if (!ended) ADD_FAILURE() << "the worker did not end";
    return out;
}

// Each test gets an isolated home and both API key variables unset, so a key in the developer's
// own environment cannot satisfy a lookup.
class Worker : public ::testing::Test {
protected:
    // Error texts below are compared word for word, which only holds with English as the UI
    // language.
    void SetUp() override { set_ui_language(LANG_ENGLISH); }
    IsolatedHome home;
    ScopedEnv anthropic_key{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnv openai_key{"OPENAI_API_KEY", std::nullopt};
};

}  // namespace

// A non-blank setting wins over the environment. Both sources are trimmed of spaces and tabs. A
// blank setting falls back to the variable, and a blank variable or one holding a byte that is not
// valid UTF-8 counts as no key.
TEST_F(Worker, KeyFromTheSettingOrTheEnvironment) {
    EXPECT_EQ(key_or_env("  sk-set \t", "ANTHROPIC_API_KEY"), "sk-set");
    EXPECT_EQ(key_or_env("   ", "ANTHROPIC_API_KEY"), std::nullopt);
    {
        // The inner scope limits this variable to the next two checks.
        ScopedEnv env("ANTHROPIC_API_KEY", "  sk-env  ");
        EXPECT_EQ(key_or_env("   ", "ANTHROPIC_API_KEY"), "sk-env");
        EXPECT_EQ(key_or_env("sk-set", "ANTHROPIC_API_KEY"), "sk-set");
    }
    ScopedEnv blank("ANTHROPIC_API_KEY", "   ");
    EXPECT_EQ(key_or_env("", "ANTHROPIC_API_KEY"), std::nullopt);
    ScopedEnv bad("OPENAI_API_KEY", "sk-\xff");
    EXPECT_EQ(key_or_env("", "OPENAI_API_KEY"), std::nullopt);
}

TEST_F(Worker, BaseUrlRule) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.openai.com/v1", true},
        {"  https://gw.example.org  ", true},
        {"HTTPS://API.EXAMPLE.COM/v1", true},
        {"https://127.0.0.1.example.com/v1", true},
        {"http://localhost", true},
        {"http://localhost:8080/v1", true},
        {"HTTP://LOCALHOST:1234", true},
        {"http://127.0.0.1:11434/v1", true},
        {"http://127.0.0.5/v1", true},
        {"http://127.255.0.1", true},
        {"http://[::1]:8080/v1", true},
        {"http://[0:0:0:0:0:0:0:1]/v1", true},
        {"http://user:pw@localhost:8080", true},
        {"http://example.com@127.0.0.1/v1", true},
        {"http://localhost?x=1", true},
        {"https://", false},
        {"https:///v1", false},
        {"", false},
        {"   ", false},
        {"http://192.168.1.2/v1", false},
        {"http://localhost.example.com", false},
        {"http://localhostx", false},
        {"http://127.0.0.1.example.com/v1", false},
        {"http://127.0.0.1@example.com/v1", false},
        {"http://127.0.0.1:80@example.com", false},
        {"http://127.0.0.01/v1", false},
        {"http://127.0.0/v1", false},
        {"http://127.0.0.1.5", false},
        {"http://127.0.0.256", false},
        {"http://0x7f.0.0.1", false},
        {"http://2130706433/", false},
        {"http://[::2]/v1", false},
        {"http://[::1/v1", false},
        {"http://localhost:80x/v1", false},
        {"http://localhost\\@example.com/v1", false},
        {"http://example.com\\@localhost/v1", false},
        {"https://api.openai.com/ v1", false},
        {"https://api.openai.com/\tv1", false},
        {"https://api.openai.com/\xC2\x85v1", false},
        {"https://api.openai.com/\xE3\x80\x80v1", false},
        {"ftp://localhost", false},
        {"localhost:8080", false},
    };
    // Streaming the URL into the failure message names the case that broke.
    for (const auto& c : cases) EXPECT_EQ(is_allowed_base_url(c.url), c.allowed) << c.url;
}

// A default Config selects Provider::AnthropicApi. Its key is trimmed, a blank model becomes
// "claude-opus-5", and base_url stays empty for that provider.
TEST_F(Worker, PrepareTakesTheSelectedProvidersSettings) {
    Config c;
    c.api_key = " sk-ant ";
    c.model = "  ";
    c.effort = "xhigh";
    c.max_tokens = 4096;
    c.show_thinking = true;
    Result<LlmRequest> r = prepare_llm_request(c, "sys", "in");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->provider, Provider::AnthropicApi);
    EXPECT_EQ(r->api_key, "sk-ant");
    EXPECT_EQ(r->model, "claude-opus-5");
    EXPECT_EQ(r->system, "sys");
    EXPECT_EQ(r->input, "in");
    EXPECT_EQ(r->effort, "xhigh");
    EXPECT_EQ(r->max_tokens, 4096u);
    EXPECT_TRUE(r->show_thinking);
    EXPECT_TRUE(r->base_url.empty());

    // Switching provider reads that provider's own fields. A blank base URL becomes the https
    // default.
    c.provider = Provider::OpenAiApi;
    c.openai_model = " gpt-x ";
    c.openai_base_url = "  ";
    EXPECT_EQ(prepare_llm_request(c, "", "").error(), "No OpenAI API key. Enter one in ⚙ Settings or set OPENAI_API_KEY.");
    {
        ScopedEnv env("OPENAI_API_KEY", " sk-oai ");
        r = prepare_llm_request(c, "", "");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->api_key, "sk-oai");
        EXPECT_EQ(r->model, "gpt-x");
        EXPECT_EQ(r->base_url, "https://api.openai.com/v1");
        // A non-local http URL is refused at prepare time, even once a key has been found.
        c.openai_base_url = "http://192.168.1.2/v1";
        EXPECT_EQ(prepare_llm_request(c, "", "").error(),
                  "The API base URL must start with https:// (http:// only for localhost) so your API key is never sent unencrypted.");
    }
    c.provider = Provider::AnthropicApi;
    c.api_key = "";
    EXPECT_EQ(prepare_llm_request(c, "", "").error(), "No Claude API key. Enter one in ⚙ Settings or set ANTHROPIC_API_KEY.");
    // Line feed, carriage return, 0x01 and DEL all give the same refusal. check_provider_status
    // reports the identical text, so the status line and the request agree.
    for (const char* key : {"sk-a\nb", "sk-a\rb", "sk\x01", "sk-a\x7f"}) {
        c.api_key = key;
        Result<LlmRequest> refused = prepare_llm_request(c, "", "");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The API key holds a line break or another control character. Enter it again in ⚙ Settings.");
        EXPECT_EQ(check_provider_status(c).second, refused.error());
    }
    // A provider value outside the enum falls back to Provider::AnthropicApi instead of failing.
    c.provider = static_cast<Provider>(9);
    c.api_key = "k";
    r = prepare_llm_request(c, "", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->provider, Provider::AnthropicApi);
}

// PATH holds only the FakeBin directory, so an installed tool on the machine cannot be found.
TEST_F(Worker, PrepareFindsTheCommandLineTools) {
    FakeBin bin;
    Config c;
    c.provider = Provider::ClaudeSubscription;
    ScopedEnv path("PATH", bin.path().string());
    EXPECT_EQ(prepare_llm_request(c, "", "").error(),
              "Claude Code (the `claude` command) wasn't found. Install it and sign in, or set its path in ⚙ Settings.");
    // In the status pair the flag is true when the provider is not ready. The pairs here are
    // (true, not found) and (false, "Found: ..."), just as the key cases give (true, "No API key")
    // and (false, "API key is set").
    EXPECT_EQ(check_provider_status(c), std::make_pair(true, std::string("`claude` command not found")));
    bin.add("claude", "exit 0");
    c.claude_cli_model = "  ";
    Result<LlmRequest> r = prepare_llm_request(c, "", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cli_path, bin.path() / "claude");
    // A blank CLI model stays empty rather than taking a default, unlike the API providers.
    EXPECT_EQ(r->model, "");
    EXPECT_EQ(check_provider_status(c), std::make_pair(false, "Found: " + (bin.path() / "claude").string()));
    c.provider = Provider::ChatGptSubscription;
    c.codex_model = " o9 ";
    EXPECT_EQ(prepare_llm_request(c, "", "").error(),
              "Codex CLI (the `codex` command) wasn't found. Install it and run `codex login`, or set its path in ⚙ Settings.");
    bin.add("codex", "exit 0");
    r = prepare_llm_request(c, "", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->model, "o9");
}

// The result at t0 is kept for a second, so a key set at 500 ms is not seen. At 1100 ms the status
// is computed again.
TEST_F(Worker, ProviderStatusIsKeptForASecond) {
    Config c;
    using namespace std::chrono;
    const auto t0 = steady_clock::now();
    EXPECT_EQ(provider_status(c, t0), std::make_pair(true, std::string("No API key")));
    {
        ScopedEnv env("ANTHROPIC_API_KEY", "sk-env");
        EXPECT_EQ(provider_status(c, t0 + milliseconds(500)).second, "No API key");
        EXPECT_EQ(provider_status(c, t0 + milliseconds(1100)), std::make_pair(false, std::string("API key is set")));
    }
    // Changed settings are looked at at once.
    c.provider = Provider::OpenAiApi;
    c.openai_base_url = "http://example.com/v1";
    // This is only 100 ms after the 1100 ms refresh, yet the new URL is judged at once because the
    // settings differ.
    EXPECT_EQ(provider_status(c, t0 + milliseconds(1200)).second,
              "The API base URL must start with https:// (http:// only for localhost) so your API key is never sent unencrypted.");
    c.openai_api_key = "k";
    c.openai_base_url = "http://localhost:9/v1";
    EXPECT_EQ(provider_status(c, t0 + milliseconds(1300)), std::make_pair(false, std::string("API key is set")));
}

// The function runs on its own thread with the request by value, a sink and a cancel flag. Each
// event reaches the job's receiver and calls the repaint callback. When the function returns, the
// channel closes and repaint runs once more.
TEST_F(Worker, TheWorkerCarriesEventsAndClosesItsChannel) {
    std::atomic<int> repaints{0};
    std::string thread_name;
    LlmRequest req;
    req.input = "hello";
    // The counter is atomic because repaints come from the worker thread.
    LlmJob job = start_llm_worker(req, [&repaints] { repaints++; },
                                  [&thread_name](LlmRequest r, const LlmSink& sink, const std::atomic<bool>&) {
                                      char name[32] = {0};
                                      pthread_getname_np(pthread_self(), name, sizeof name);
                                      thread_name = name;
                                      sink(LlmText{r.input});
                                      sink(LlmDone{"end_turn"});
                                  });
    EXPECT_THAT(drain(job), ElementsAre("text:hello", "done:end_turn"));
    // The worker wrote thread_name before its function returned, and drain only returns after the
    // channel closed.
    EXPECT_EQ(thread_name, "pn-llm");
    // Two events plus the final call make 3.
    EXPECT_EQ(repaints.load(), 3);  // one per event, one at the end

    // A cancelled job: the worker sees its flag; nothing it sends after reaches a newer job.
    std::atomic<bool> release{false};
    // A null repaint callback is accepted.
    LlmJob old = start_llm_worker(req, nullptr, [&release](LlmRequest, const LlmSink& sink, const std::atomic<bool>& cancel) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sink(LlmText{cancel.load() ? "old, cancelled" : "old"});
    });
    // The flag is set before release, so the old worker reads true when it sends.
    old.cancel->store(true);
    LlmJob fresh = start_llm_worker(req, nullptr, [](LlmRequest, const LlmSink& sink, const std::atomic<bool>&) {
        sink(LlmText{"new"});
    });
    release.store(true);
    // Each job has its own channel, so the old worker's late text never shows up in the fresh
    // job's events.
    EXPECT_THAT(drain(fresh), ElementsAre("text:new"));
    EXPECT_THAT(drain(old), ElementsAre("text:old, cancelled"));
}

TEST_F(Worker, ControlCharactersLeaveTheAnswerAndTheThinkingText) {
    // NUL, an escape sequence's escape, carriage returns, DEL and a C1 control go; tabs, line
    // feeds and every other character stay.
    const std::string sent = std::string("a") + '\0' + "b\x1b[31mc\r\nd\te\x7f\xC2\x85" "f \xC3\xA9\xC2\xA0g";
    LlmRequest req;
    LlmJob job = start_llm_worker(req, nullptr, [&](LlmRequest, const LlmSink& sink, const std::atomic<bool>&) {
        sink(LlmText{sent});
        sink(LlmFullText{sent});
        sink(LlmThinking{sent});
        // Error text is not filtered: its tab and 0x01 must come through unchanged.
        sink(LlmError{"kept\tas\x01is"});
    });
    // Only the escape byte goes, so "[31m" stays. The carriage return before the line feed is
    // dropped, and the other multibyte sequences are kept whole.
    const std::string clean = "ab[31mc\nd\tef \xC3\xA9\xC2\xA0g";
    EXPECT_THAT(drain(job), ElementsAre("text:" + clean, "full:" + clean, "think:" + clean, "error:kept\tas\x01is"));
    // Confirms that every worker started here has ended within HANG_GUARD, so none outlives the
    // test.
    EXPECT_TRUE(wait_for_llm_workers(HANG_GUARD));
}
