// The two HTTP runners against a local streaming server: what they send, and the events they
// make of normal answers, thinking, early ends, stalls, error statuses, refusals and cancels.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <random>
#include <thread>

#include "i18n/languages.hpp"
#include "llm/answer_limit.hpp"
#include "llm/anthropic.hpp"
#include "llm/openai.hpp"
#include "platform/child.hpp"
#include "llm_support.hpp"
#include "support/hang_guard.hpp"

using ::testing::ElementsAre;
using nlohmann::json;

namespace {

const std::string CUT = "error:The connection closed before the answer was complete";
const std::string NOT_UTF8 = "error:The server sent text that is not valid UTF-8, so the answer was stopped before it was complete";
// The read limit of the tests of a silent server: the server's first bytes come well within it on
// a busy machine, and its silence then lasts past the hang guard. A passing test waits it out.
constexpr long SILENCE_SECONDS = 10;
constexpr HttpLimits SILENCE_LIMITS{HANG_GUARD.count(), SILENCE_SECONDS};
// The server's silence in a scenario: longer than the hang guard.
constexpr long LONG_SILENCE = LONGER_THAN_HANG_GUARD.count();

std::string silent(int seconds) {
    return "error:The server sent nothing for " + std::to_string(seconds) +
           " s, so the answer was stopped before it was complete";
}
const std::string TOO_LONG =
    "error:The server sent a line longer than 1 MiB, so the answer was stopped before it was complete";
std::string not_a_stream(const std::string& type) {
    return "error:The server's answer is not an event stream (" + type +
           "), so it can't be read. Check the server's address";
}

LlmRequest anthropic_request() {
    LlmRequest r;
    r.provider = Provider::AnthropicApi;
    r.system = "Be brief.";
    r.input = "Hello “note”\n";
    r.model = "claude-opus-5";
    r.api_key = "sk-test-key";
    r.effort = "high";
    r.max_tokens = 2048;
    r.show_thinking = true;
    return r;
}

LlmRequest openai_request(const std::string& base_url) {
    LlmRequest r = anthropic_request();
    r.provider = Provider::OpenAiApi;
    r.model = "gpt-6-astra";
    r.base_url = base_url;
    return r;
}

json text_block() { return {{"type", "content_block_start"}, {"content_block", {{"type", "text"}}}}; }
json text_delta(const std::string& t) { return {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", t}}}}; }
json message_delta(const std::string& reason, int out) {
    return {{"type", "message_delta"}, {"delta", {{"stop_reason", reason}}}, {"usage", {{"output_tokens", out}}}};
}
json message_start(int in) { return {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", in}}}}}}; }
json typed(const std::string& t) { return {{"type", t}}; }

class Streams : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(LANG_ENGLISH); }
    StreamServer server;
    Recorder rec;
    std::atomic<bool> cancel{false};

    std::vector<std::string> anthropic(const std::string& path, HttpLimits limits = {}) {
        run_anthropic(anthropic_request(), rec.sink(), cancel, server.url(path), limits);
        return rec.events;
    }
    std::vector<std::string> openai(const std::string& path, HttpLimits limits = {}) {
        run_openai(openai_request(server.url(path)), rec.sink(), cancel, limits);
        return rec.events;
    }
};

// Header (name, value) pairs of a recorded request, names lower-cased.
std::vector<std::pair<std::string, std::string>> headers_of(const json& request) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : request["headers"]) {
        std::string name = h[0];
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        out.emplace_back(name, h[1]);
    }
    return out;
}

}  // namespace

TEST_F(Streams, AnthropicNormalAnswerWithThinking) {
    // Besides the events: comment, "event:" and empty lines, a [DONE] line that does not end the
    // stream, a data line without a space, lines with a leading space or capitals, a text delta
    // before any text block, a ping and an event of an unknown type.
    std::string chunks = ": comment\nevent: message_start\n" + sse(message_start(12)) + sse(text_delta("early")) +
                         sse({{"type", "content_block_start"}, {"content_block", {{"type", "thinking"}}}}) +
                         sse({{"type", "content_block_delta"}, {"delta", {{"type", "thinking_delta"}, {"thinking", "Let me think"}}}}) +
                         sse(text_delta("not in a text block")) + sse(typed("content_block_stop")) + sse(text_block()) +
                         "data: [DONE]\n\n" + "data:" + text_delta("Hel").dump() + "\r\n\r\n" +
                         " data: " + text_delta("x").dump() + "\n" + "DATA: " + text_delta("y").dump() + "\n" +
                         "data: {not json\n" + sse(typed("ping")) + sse(typed("something_new")) + sse(text_delta("lo ✓")) +
                         sse(typed("content_block_stop")) + sse(message_delta("end_turn", 5)) + sse(typed("message_stop")) +
                         sse(text_delta("after the end"));
    server.play("/v1/messages", {{"chunks", {chunks}}});
    EXPECT_THAT(anthropic("/v1/messages"),
                ElementsAre("think:Let me think", "text:Hel", "text:lo ✓", "usage:12/5", "done:end_turn"));
}

TEST_F(Streams, AnthropicSendsTheExactRequest) {
    server.play_events("/v1/messages", {typed("message_stop")});
    anthropic("/v1/messages");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/v1/messages");
    EXPECT_EQ(requests[0]["body"],
              "{\"max_tokens\":2048,\"messages\":[{\"content\":\"Hello “note”\\n\",\"role\":\"user\"}],\"model\":\"claude-opus-5\","
              "\"output_config\":{\"effort\":\"high\"},\"stream\":true,\"system\":[{\"cache_control\":{\"type\":\"ephemeral\"},"
              "\"text\":\"Be brief.\",\"type\":\"text\"}],\"thinking\":{\"display\":\"summarized\",\"type\":\"adaptive\"}}");
    auto headers = headers_of(requests[0]);
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& h : headers) {
        if (h.first == "content-type" || h.first == "x-api-key" || h.first == "anthropic-version" || h.first == "accept")
            ours.push_back(h);
        EXPECT_NE(h.first, "user-agent");
        EXPECT_NE(h.first, "expect");
    }
    EXPECT_THAT(ours, ElementsAre(std::pair<std::string, std::string>{"content-type", "application/json"},
                                  std::pair<std::string, std::string>{"x-api-key", "sk-test-key"},
                                  std::pair<std::string, std::string>{"anthropic-version", "2023-06-01"},
                                  std::pair<std::string, std::string>{"accept", "text/event-stream"}));
}

TEST_F(Streams, AnthropicEarlyCloseAndReadFailureKeepTheTextAndFail) {
    server.play_events("/closed", {message_start(3), text_block(), text_delta("Partial")});
    EXPECT_THAT(anthropic("/closed"), ElementsAre("text:Partial", "usage:3/0", CUT));
    rec.events.clear();
    // The body is shorter than its announced length: a read failure half-way.
    server.play("/short", {{"headers", {{"Content-Type", "text/event-stream"}, {"Content-Length", "100000"}}},
                           {"chunks", {sse(text_block()), sse(text_delta("Half")), sse(message_delta("end_turn", 2))}}});
    EXPECT_THAT(anthropic("/short"), ElementsAre("text:Half", "usage:0/2", CUT));
}

TEST_F(Streams, AStalledStreamEndsAtTheReadLimit) {
    server.play("/stall", {{"chunks", {sse(text_block()) + sse(text_delta("Wait")), LONG_SILENCE}}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(anthropic("/stall", SILENCE_LIMITS), ElementsAre("text:Wait", "usage:0/0", silent(SILENCE_SECONDS)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, HANG_GUARD);
}

// A stream that breaks in a way other than closing says how it broke, and keeps what arrived.
TEST_F(Streams, BrokenStreamsSayHowTheyBroke) {
    struct Case {
        std::string path;
        json scenario;
        std::vector<std::string> want;
    };
    const json hex_bad_line = {{"hex", "646174613a2022ff220a0a"}};  // data: "\xff"
    const json html = {{"Content-Type", "text/html; charset=utf-8"}};
    const json page = {{"Content-Type", "application/json"}};
    const std::vector<Case> cases = {
        {"/bad-utf8", {{"chunks", {sse(message_start(3)), sse(text_block()), sse(text_delta("Good")), hex_bad_line}}},
         {"text:Good", "usage:3/0", NOT_UTF8}},
        {"/bad-utf8-last", {{"chunks", {sse(text_block()), sse(text_delta("A")), json{{"hex", "e282"}}}}},
         {"text:A", "usage:0/0", NOT_UTF8}},
        {"/html", {{"headers", html}, {"chunks", {"<html><body>Sign in</body></html>"}}}, {not_a_stream("text/html")}},
        {"/json", {{"headers", page}, {"chunks", {R"({"id":"msg_1","content":[]})"}}}, {not_a_stream("application/json")}},
        {"/empty-json", {{"headers", page}, {"chunks", json::array()}}, {not_a_stream("application/json")}},
    };
    for (const auto& c : cases) {
        server.play(c.path, c.scenario);
        rec.events.clear();
        EXPECT_EQ(anthropic(c.path), c.want) << c.path;
    }
    // The OpenAI runner reads through the same stream reader.
    server.play("/page/responses", {{"headers", html}, {"chunks", {"<html></html>"}}});
    rec.events.clear();
    EXPECT_THAT(openai("/page"), ElementsAre(not_a_stream("text/html")));
    server.play("/stall/responses", {{"chunks", {sse({{"type", "response.output_text.delta"}, {"delta", "So"}}), LONG_SILENCE}}});
    rec.events.clear();
    EXPECT_THAT(openai("/stall", SILENCE_LIMITS), ElementsAre("text:So", silent(SILENCE_SECONDS)));
}

// A line longer than the limit ends the stream with a message; the text before it stays. A line
// that never ends costs no more than the limit.
TEST_F(Streams, ALineLongerThanTheLimitEndsTheStreamAndKeepsTheTextBefore) {
    HttpLimits limits;
    limits.max_line_bytes = 4096;
    const std::string longest = "data: " + text_delta(std::string(4096 - 6 - text_delta("").dump().size(), 'b')).dump();
    ASSERT_EQ(longest.size(), 4096u);
    struct Case {
        std::string path;
        json chunks;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        // The longest line taken, also with a carriage return before its line feed.
        {"/longest", {sse(text_block()), longest + "\r\n\n", sse(typed("message_stop"))},
         {"text:" + std::string(4096 - 6 - text_delta("").dump().size(), 'b'), "usage:0/0", "done:"}},
        {"/over", {sse(text_block()), sse(text_delta("Before")), "data: " + std::string(4091, 'x') + "\n\n",
                   sse(text_delta("after")), sse(typed("message_stop"))},
         {"text:Before", "usage:0/0", TOO_LONG}},
        // The over-long line is the last one, without a line feed.
        {"/over-last", {sse(text_block()), sse(text_delta("Before")), std::string(4097, 'x')},
         {"text:Before", "usage:0/0", TOO_LONG}},
        {"/endless", {sse(text_block()), sse(text_delta("Before")), json{{"endless", "data: xxxxxxxx"}}},
         {"text:Before", "usage:0/0", TOO_LONG}},
    };
    for (const Case& c : cases) {
        server.play(c.path, {{"chunks", c.chunks}});
        rec.events.clear();
        EXPECT_EQ(anthropic(c.path, limits), c.want) << c.path;
    }
    server.play("/endless/responses", {{"chunks", {sse({{"type", "response.output_text.delta"}, {"delta", "So"}}),
                                                   json{{"endless", "x"}}}}});
    rec.events.clear();
    EXPECT_THAT(openai("/endless", limits), ElementsAre("text:So", TOO_LONG));
}

// Through the real reader with its own limits: a line of exactly the line limit is taken (also
// with a carriage return before its line feed), one byte more ends the stream and names the limit.
TEST_F(Streams, TheLineLimitTakesALineAtItAndRefusesOneByteMore) {
    const json after = sse({{"type", "response.output_text.delta"}, {"delta", "after"}});
    const json completed = sse({{"type", "response.completed"}});
    struct Case {
        std::string path, end;
        size_t bytes;
        std::vector<std::string> want;
    };
    const std::string over = "error:The server sent a line longer than " + std::to_string(OUTPUT_LINE_LIMIT >> 20) +
                             " MiB, so the answer was stopped before it was complete";
    const std::vector<Case> cases = {
        {"/at", "\n", OUTPUT_LINE_LIMIT, {"text:after", "usage:0/0", "done:completed"}},
        {"/at-cr", "\r\n", OUTPUT_LINE_LIMIT, {"text:after", "usage:0/0", "done:completed"}},
        {"/over", "\n", OUTPUT_LINE_LIMIT + 1, {over}},
    };
    for (const Case& c : cases) {
        // A data line that is no JSON: taken and passed over, or refused.
        server.play(c.path + "/responses", {{"chunks", {"data: ", json{{"repeat", "x"}, {"times", c.bytes - 6}}, c.end + "\n",
                                                         after, completed}}});
        rec.events.clear();
        EXPECT_EQ(openai(c.path), c.want) << c.path;
    }
}

// For any run of events: what is passed on is the run up to the first event that would make
// the answer and thinking texts, put together as the interface does, longer than the limit;
// that event and every later one are held back.
TEST(AnswerLimit, PassesEventsUntilOneWouldGoPastTheLimit) {
    std::mt19937 random(63);
    for (int round = 0; round < 2000; ++round) {
        const size_t limit = random() % 300;
        std::vector<LlmEvent> run;
        const size_t count = random() % 40;
        for (size_t i = 0; i < count; ++i) {
            std::string text(random() % 40, 'a');
            switch (random() % 5) {
                case 0: run.emplace_back(LlmText{std::move(text)}); break;
                case 1: run.emplace_back(LlmThinking{std::move(text)}); break;
                case 2: run.emplace_back(LlmFullText{std::move(text)}); break;
                case 3: run.emplace_back(LlmUsage{1, 2}); break;
                default: run.emplace_back(LlmDone{"end_turn"}); break;
            }
        }
        Recorder rec;
        const LlmSink recording = rec.sink();
        AnswerLimit limited(recording, limit);
        for (const LlmEvent& e : run) limited.sink()(e);
        // The interface's answer and thinking after the first n events.
        auto lengths = [&run](size_t n) {
            size_t answer = 0, thinking = 0;
            for (size_t i = 0; i < n; ++i) {
                if (auto* t = std::get_if<LlmText>(&run[i])) answer += t->text.size();
                if (auto* f = std::get_if<LlmFullText>(&run[i])) answer = f->text.size();
                if (auto* th = std::get_if<LlmThinking>(&run[i])) thinking += th->text.size();
            }
            return answer + thinking;
        };
        const size_t passed = rec.events.size();
        ASSERT_LE(passed, run.size());
        for (size_t i = 0; i < passed; ++i) ASSERT_EQ(rec.events[i], describe(run[i])) << round;
        ASSERT_LE(lengths(passed), limit) << round;
        ASSERT_EQ(limited.over(), passed < run.size()) << round;
        if (passed < run.size()) {
            ASSERT_GT(lengths(passed + 1), limit) << round;
        }
    }
}

namespace {

// The events of a run as texts, and how many bytes of answer and thinking text came. Past
// `guard` bytes the run is cancelled: a runner without an answer limit would go on for ever.
struct GuardedRecorder {
    std::vector<std::string> events;
    size_t text_bytes = 0;
    LlmSink sink(std::atomic<bool>& cancel, size_t guard) {
        return [this, &cancel, guard](LlmEvent e) {
            if (auto* t = std::get_if<LlmText>(&e)) text_bytes += t->text.size();
            if (auto* th = std::get_if<LlmThinking>(&e)) text_bytes += th->text.size();
            if (text_bytes > guard) cancel = true;
            events.push_back(describe(e));
        };
    }
};

}  // namespace

// A service that never ends its answer (valid events, forever) is stopped at the answer limit:
// the run ends by itself with a message, and the text before the limit stays, whole pieces of
// it up to the piece that would have gone past.
TEST_F(Streams, AnAnswerThatNeverEndsStopsAtTheAnswerLimit) {
    HttpLimits limits;
    limits.max_answer_bytes = size_t(256) << 10;
    const std::string piece(999, 'w');
    const std::string too_long = "error:The answer grew longer than 1 MiB, so it was stopped there";
    struct Case {
        std::string what;
        bool anthropic;
        json chunks;
        std::string kind;  // what each piece arrives as
    };
    const std::vector<Case> cases = {
        {"openai text", false, {json{{"endless", sse({{"type", "response.output_text.delta"}, {"delta", piece + "\n"}})}}}, "text:"},
        {"openai thinking", false,
         {json{{"endless", sse({{"type", "response.reasoning_summary_text.delta"}, {"delta", piece + "\n"}})}}}, "think:"},
        {"openai text and thinking", false,
         {json{{"endless", sse({{"type", "response.output_text.delta"}, {"delta", piece + "\n"}}) +
                               sse({{"type", "response.reasoning_summary_text.delta"}, {"delta", piece + "\n"}})}}}, ""},
        {"anthropic text", true, {sse(message_start(5)), sse(text_block()), json{{"endless", sse(text_delta(piece + "\n"))}}}, "text:"},
    };
    for (const Case& c : cases) {
        server.play("/endless/responses", {{"chunks", c.chunks}});
        server.play("/endless", {{"chunks", c.chunks}});
        cancel = false;
        GuardedRecorder guarded;
        const LlmSink sink = guarded.sink(cancel, 8 * limits.max_answer_bytes);
        if (c.anthropic) {
            run_anthropic(anthropic_request(), sink, cancel, server.url("/endless"), limits);
        } else {
            run_openai(openai_request(server.url("/endless")), sink, cancel, limits);
        }
        ASSERT_FALSE(guarded.events.empty()) << c.what;
        EXPECT_EQ(guarded.events.back(), too_long) << c.what;
        if (c.anthropic) {
            EXPECT_EQ(guarded.events[guarded.events.size() - 2], "usage:5/0") << c.what;
        }
        EXPECT_LE(guarded.text_bytes, limits.max_answer_bytes) << c.what;
        EXPECT_GT(guarded.text_bytes + 2 * (piece.size() + 1), limits.max_answer_bytes) << c.what;
        for (size_t i = 0; !c.kind.empty() && i + (c.anthropic ? 2 : 1) < guarded.events.size(); ++i)
            ASSERT_EQ(guarded.events[i], c.kind + piece + "\n") << c.what << " " << i;
    }
}

TEST_F(Streams, AnthropicRefusalMaxTokensAndErrorEvent) {
    server.play_events("/refusal", {message_start(7), text_block(), text_delta("I can"), message_delta("refusal", 2), typed("message_stop")});
    EXPECT_THAT(anthropic("/refusal"),
                ElementsAre("text:I can", "usage:7/2",
                            "error:The model declined to answer (stop_reason: refusal). Rephrase the request or choose another model."));
    rec.events.clear();
    server.play_events("/limit", {text_block(), text_delta("Long"), message_delta("max_tokens", 9), typed("message_stop")});
    EXPECT_THAT(anthropic("/limit"),
                ElementsAre("text:Long", "usage:0/9",
                            "text:\n\n<!-- ⚠ Output hit max_tokens and was cut off. Raise the limit in Settings. -->\n",
                            "done:max_tokens"));
    rec.events.clear();
    server.play_events("/error", {text_block(), text_delta("A"), {{"type", "error"}, {"error", {{"message", "Overloaded"}}}}});
    EXPECT_THAT(anthropic("/error"), ElementsAre("text:A", "error:API error: Overloaded"));
    rec.events.clear();
    server.play_events("/error2", {{{"type", "error"}, {"error", "not an object"}}});
    EXPECT_THAT(anthropic("/error2"), ElementsAre("error:API error: Unknown error"));
}

TEST_F(Streams, ErrorStatusesGetTheirHints) {
    const json detail = {{"error", {{"message", "the detail"}}}};
    const std::vector<std::pair<int, std::string>> cases = {
        {400, "Bad request. Check the model name and settings."},
        {401, "The API key is invalid. Re-enter it in Settings."},
        {403, "This key can't use this model."},
        {404, "Model not found. Check the model name."},
        {413, "The note is too large. Split it and try again."},
        {429, "Rate limited. Wait a moment and try again."},
        {500, "The provider may be having a temporary outage. Try again later."},
        {529, "The provider may be having a temporary outage. Try again later."},
    };
    for (const auto& [status, hint] : cases) {
        const std::string path = "/status" + std::to_string(status);
        server.play(path, {{"status", status}, {"headers", {{"Content-Type", "application/json"}}}, {"chunks", {detail.dump()}}});
        rec.events.clear();
        EXPECT_THAT(anthropic(path), ElementsAre("error:HTTP " + std::to_string(status) + ": " + hint + "\n\nthe detail"));
    }
    // No hint: the status line runs straight into the body's first 400 characters.
    server.play("/status402", {{"status", 402}, {"headers", {{"Content-Type", "text/plain"}}}, {"chunks", {std::string(1000, 'x')}}});
    rec.events.clear();
    EXPECT_THAT(anthropic("/status402"), ElementsAre("error:HTTP 402: " + std::string(400, 'x')));
    // A redirect is not followed.
    server.play("/moved/responses", {{"status", 302}, {"headers", {{"Location", "/v1/responses"}}}, {"chunks", {"moved"}}});
    server.play_events("/v1/responses", {{{"type", "response.completed"}}});
    rec.events.clear();
    EXPECT_THAT(openai("/moved"), ElementsAre("error:HTTP 302: moved"));
    EXPECT_EQ(server.requests().back()["path"], "/moved/responses");
}

TEST_F(Streams, CancelWhileStreamingAndWhileWaiting) {
    json chunks = json::array({sse(text_block())});
    for (int i = 0; i < 20; ++i) {
        chunks.push_back(sse(text_delta("t")));
        chunks.push_back(0.1);
    }
    server.play("/slow", {{"chunks", chunks}});
    LlmSink sink = [this](LlmEvent e) {
        rec.events.push_back(describe(e));
        cancel.store(true);
    };
    run_anthropic(anthropic_request(), sink, cancel, server.url("/slow"));
    EXPECT_THAT(rec.events, ElementsAre("text:t", "error:Cancelled"));

    // A silent connection: the cancel is seen without waiting for a line.
    rec.events.clear();
    cancel.store(false);
    server.play("/silent/responses", {{"chunks", {LONG_SILENCE}}});
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    openai("/silent");
    canceller.join();
    EXPECT_THAT(rec.events, ElementsAre("error:Cancelled"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, HANG_GUARD);
}

TEST_F(Streams, ConnectionFailuresAndKeysThatCannotBeSent) {
    // Nothing listens on port 1.
    run_anthropic(anthropic_request(), rec.sink(), cancel, "http://127.0.0.1:1/v1/messages");
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_TRUE(rec.events[0].starts_with("error:Connection failed: ")) << rec.events[0];
    EXPECT_TRUE(rec.events[0].ends_with("\n(Check your network and proxy settings)")) << rec.events[0];

    const std::vector<std::string> keys = {"sk-a\nX-Evil: 1", "sk-a\rb", std::string("sk-\0a", 5), "sk-\ta", "sk-\x7f"};
    for (const std::string& key : keys) {
        rec.events.clear();
        LlmRequest r = anthropic_request();
        r.api_key = key;
        server.play_events("/v1/messages", {typed("message_stop")});
        run_anthropic(r, rec.sink(), cancel, server.url("/v1/messages"));
        EXPECT_THAT(rec.events, ElementsAre("error:The API key holds a line break or another control character. "
                                            "Enter it again in ⚙ Settings."));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Streams, OpenAiNormalAnswerAndRequest) {
    server.play_events("/v1/responses",
                       {{{"type", "response.created"}},
                        {{"type", "response.reasoning_summary_text.delta"}, {"delta", "Plan"}},
                        {{"type", "response.reasoning_summary_text.delta"}, {"delta", ""}},
                        {{"type", "response.output_text.delta"}, {"delta", "Hi"}},
                        {{"type", "response.output_text.delta"}, {"delta", ""}},
                        {{"type", "response.output_text.delta"}},
                        {{"type", "response.output_text.delta"}, {"delta", " there"}},
                        {{"type", "response.completed"}, {"response", {{"usage", {{"input_tokens", 4294967297LL}, {"output_tokens", -1}}}}}},
                        {{"type", "response.output_text.delta"}, {"delta", "late"}}});
    EXPECT_THAT(openai("/v1//"), ElementsAre("think:Plan", "think:", "text:Hi", "text: there", "usage:1/0", "done:completed"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/v1/responses");
    EXPECT_EQ(requests[0]["body"],
              "{\"input\":\"Hello “note”\\n\",\"instructions\":\"Be brief.\",\"max_output_tokens\":2048,\"model\":\"gpt-6-astra\","
              "\"reasoning\":{\"effort\":\"high\",\"summary\":\"auto\"},\"store\":false,\"stream\":true}");
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& h : headers_of(requests[0]))
        if (h.first == "content-type" || h.first == "authorization" || h.first == "accept") ours.push_back(h);
    EXPECT_THAT(ours, ElementsAre(std::pair<std::string, std::string>{"content-type", "application/json"},
                                  std::pair<std::string, std::string>{"authorization", "Bearer sk-test-key"},
                                  std::pair<std::string, std::string>{"accept", "text/event-stream"}));
}

TEST_F(Streams, OpenAiEndings) {
    const std::string note = "text:\n\n<!-- ⚠ Output hit the token limit and was cut off. Raise the limit in Settings. -->\n";
    struct Case {
        std::vector<json> events;
        std::vector<std::string> want;
    };
    const json limit = {{"type", "response.incomplete"},
                        {"response", {{"incomplete_details", {{"reason", "max_output_tokens"}}}, {"usage", {{"input_tokens", 3}, {"output_tokens", 8}}}}}};
    const std::vector<Case> cases = {
        {{{{"type", "response.output_text.delta"}, {"delta", "Cut"}}, limit}, {"text:Cut", "usage:3/8", note, "done:max_output_tokens"}},
        {{{{"type", "response.reasoning_summary_text.delta"}, {"delta", "R"}}, limit},
         {"think:R", "usage:3/8", "error:The response ended early (max_output_tokens)"}},
        {{{{"type", "response.incomplete"}}}, {"usage:0/0", "error:The response ended early (incomplete)"}},
        {{{{"type", "error"}}}, {"error:API error: error"}},
        {{{{"type", "error"}, {"error", {{"message", "inner"}}}}}, {"error:API error: inner"}},
        {{{{"type", "response.failed"}, {"response", {{"error", {{"message", "quota"}}}}}}}, {"error:API error: quota"}},
        {{{{"type", "response.failed"}}}, {"error:API error: response.failed"}},
        // Closed without a final event: a failure that keeps what arrived.
        {{}, {CUT}},
        {{{{"type", "response.output_text.delta"}, {"delta", "So far"}}}, {"text:So far", CUT}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/case" + std::to_string(n++);
        server.play_events(path + "/responses", c.events);
        rec.events.clear();
        EXPECT_EQ(openai(path), c.want) << path;
    }
}

// A text delta holding a lone surrogate escape is read with U+FFFD in its place, in both
// services' streams: the piece is not lost while the answer counts as complete.
TEST_F(Streams, ADeltaWithALoneSurrogateEscapeKeepsItsText) {
    const std::string lone = R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"X\ud800Y"}})";
    server.play("/v1/messages", {{"chunks", {sse(text_block()) + sse(text_delta("A ")) + "data: " + lone + "\n\n" +
                                             sse(message_delta("end_turn", 5)) + sse(typed("message_stop"))}}});
    EXPECT_THAT(anthropic("/v1/messages"), ElementsAre("text:A ", "text:X\uFFFDY", "usage:0/5", "done:end_turn"));
    rec.events.clear();
    const std::string lone_openai = R"({"type":"response.output_text.delta","delta":"X\udc00Y"})";
    server.play("/o/responses", {{"chunks", {sse({{"type", "response.output_text.delta"}, {"delta", "A "}}) + "data: " +
                                             lone_openai + "\n\n" + sse({{"type", "response.completed"}})}}});
    EXPECT_THAT(openai("/o"), ElementsAre("text:A ", "text:X\uFFFDY", "usage:0/0", "done:completed"));
}

TEST_F(Streams, OpenAiRefusesABaseUrlThatWouldSendTheKeyInTheClear) {
    run_openai(openai_request("http://127.0.0.1.example.com/v1"), rec.sink(), cancel);
    EXPECT_THAT(rec.events, ElementsAre("error:The API base URL must start with https:// (http:// only for localhost) "
                                        "so your API key is never sent unencrypted."));
}

TEST(StreamsTls, ASelfSignedCertificateFailsVerification) {
    set_ui_language(LANG_ENGLISH);
    TempDir dir;
    const fs::path cert = dir / "cert.pem", key = dir / "key.pem";
    Result<CommandOutput> made = run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                              "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1", "-subj",
                                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(made && made->exit_code == 0 && fs::exists(cert)) << "openssl could not make a certificate";
    StreamServer server(cert, key);
    server.play_events("/v1/messages", {typed("message_stop")});
    Recorder rec;
    std::atomic<bool> cancel{false};
    run_anthropic(anthropic_request(), rec.sink(), cancel, server.url("/v1/messages", "https"));
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_TRUE(rec.events[0].starts_with("error:Connection failed: ")) << rec.events[0];
    EXPECT_NE(rec.events[0].find("certificate"), std::string::npos) << rec.events[0];
    EXPECT_TRUE(server.requests().empty());
}
