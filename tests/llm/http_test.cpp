// The pieces of the HTTP runners that need no server: event-stream lines, the failed-status
// message, and the request bodies of both services.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <random>

#include "i18n/languages.hpp"
#include "llm/anthropic.hpp"
#include "llm/http.hpp"
#include "llm/openai.hpp"

using ::testing::ElementsAre;

TEST(SseLines, SplitAtLineFeedsAcrossChunks) {
    SseLineSplitter s;
    std::vector<std::string> lines;
    auto take = [&lines](std::string_view l) {
        lines.emplace_back(l);
        return l != "stop";
    };
    EXPECT_TRUE(s.feed("data: a", take));
    EXPECT_TRUE(s.feed("bc\r", take));
    EXPECT_TRUE(s.feed("\n\nda", take));
    EXPECT_THAT(lines, ElementsAre("data: abc", ""));
    EXPECT_EQ(s.rest(), "da");
    EXPECT_FALSE(s.feed("ta\nstop\nnever\n", take));
    EXPECT_THAT(lines, ElementsAre("data: abc", "", "data", "stop"));
}

// However the bytes arrive, every line up to the limit (not counting one carriage return before
// its line feed) is handed on, and the first longer one ends the reading after the lines
// before it. A last line without a line feed counts too.
TEST(SseLines, TheLineLimitHoldsForAnyChunking) {
    std::mt19937 rng(57);
    for (int round = 0; round < 2000; ++round) {
        const size_t limit = 1 + rng() % 40;
        std::string stream;
        std::vector<std::string> want;
        bool over = false;
        const int count = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < count; ++i) {
            const std::string line(rng() % (limit + 3), static_cast<char>('a' + i));
            const size_t before = stream.size();
            stream += line;
            if (rng() % 3 == 0) stream += '\r';
            if (i + 1 < count || rng() % 2 == 0) stream += '\n';
            if (over || stream.size() == before) continue;  // an empty end is no line
            if (line.size() > limit) over = true;
            else want.push_back(line);
        }
        SseLineSplitter s(limit);
        std::vector<std::string> got;
        auto take = [&got](std::string_view l) {
            got.emplace_back(l);
            return true;
        };
        bool going = true;
        for (size_t at = 0; at < stream.size() && going;) {
            const size_t piece = 1 + rng() % 12;
            going = s.feed(std::string_view(stream).substr(at, piece), take);
            at += piece;
        }
        if (going) going = s.finish(take);
        EXPECT_EQ(got, want) << stream;
        EXPECT_EQ(s.too_long(), over) << stream;
        EXPECT_EQ(going, !over) << stream;
    }
}

TEST(SseLines, OnlyDataLinesCarryEvents) {
    struct Case {
        std::string line;
        std::optional<std::string> payload;
    };
    const Case cases[] = {
        {"data: {\"a\":1}", "{\"a\":1}"},
        {"data:{\"a\":1}", "{\"a\":1}"},
        {"data:  {} \t", "{}"},
        {"data: [DONE]", std::nullopt},
        {"data:", std::nullopt},
        {"data:   ", std::nullopt},
        {" data: {}", std::nullopt},
        {"DATA: {}", std::nullopt},
        {"Data: {}", std::nullopt},
        {"event: message_start", std::nullopt},
        {": keep-alive", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = sse_data(c.line);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.payload) << c.line;
    }
}

// A lone surrogate escape, which a strict JSON reader refuses (losing the whole line), is read
// as U+FFFD; everything else is read as JSON reads it.
TEST(StreamJson, ALoneSurrogateEscapeIsReadAsAReplacementCharacter) {
    struct Case {
        const char* json;
        std::optional<std::string> text;  // the string "t", or none when not JSON
    };
    const Case cases[] = {
        {R"({"t":"X\ud800Y"})", "X\uFFFDY"},               // a high one alone
        {R"({"t":"X\uDBFFY"})", "X\uFFFDY"},               // in capitals
        {R"({"t":"X\udc00Y"})", "X\uFFFDY"},               // a low one alone
        {R"({"t":"\ud800\u0041"})", "\uFFFDA"},            // a high one before another escape
        {R"({"t":"\udc00\ud800"})", "\uFFFD\uFFFD"},       // the pair the wrong way round
        {R"({"t":"\ud800"})", "\uFFFD"},                   // at the end of the string
        {R"({"t":"\ud83d\ude00 ok"})", "\U0001F600 ok"},  // a real pair stays
        {R"({"t":"\\ud800"})", "\\ud800"},                // an escaped backslash, then text
        {R"({"t":"\\\ud800"})", "\\\uFFFD"},              // an escaped backslash, then a lone one
        {R"({"t":"plain"})", "plain"},
        {R"({"t":"X\ud800Y")", std::nullopt},              // not JSON for another reason
        {R"({"t":"X\u00"})", std::nullopt},
    };
    for (const Case& c : cases) {
        const nlohmann::json doc = parse_stream_json(c.json);
        if (!c.text) {
            EXPECT_TRUE(doc.is_discarded()) << c.json;
            continue;
        }
        ASSERT_FALSE(doc.is_discarded()) << c.json;
        EXPECT_EQ(json_string(doc, "t"), c.text) << c.json;
    }
}

// Any JSON text reads as the library's own reader reads it: nested objects and arrays, every
// kind of value, repeated keys; and what is not one JSON text is refused.
TEST(StreamJson, ReadsAsTheLibraryReads) {
    const char* texts[] = {
        R"({"type":"response.output_text.delta","delta":"Hello \u00e9 \n"})",
        R"({"a":[1,-2,3.5,true,false,null,"s",{"b":[[],{},[{"c":"d"}]]}],"e":{"f":{"g":[0,18446744073709551615]}}})",
        R"([[[[1],[2,[3,{"x":[4,5,[6]]}]]]],"tail"])",
        R"({"k":1,"k":2})",
        R"("just a string")",
        "42",
        "",
        "{",
        R"({"a":1} trailing)",
        R"({"a":[1,2,]})",
        "[1, 2",
    };
    for (const char* text : texts) {
        const nlohmann::json want = nlohmann::json::parse(text, nullptr, false);
        const nlohmann::json got = parse_stream_json(text);
        EXPECT_EQ(got.is_discarded(), want.is_discarded()) << text;
        if (!want.is_discarded()) {
            EXPECT_EQ(got, want) << text;
        }
    }
    // Arrays of many objects: each element stays where it was read, whatever came after it.
    std::string many = "[";
    for (int i = 0; i < 2000; ++i) many += std::string(i ? "," : "") + "{\"i\":" + std::to_string(i) + ",\"l\":[" + std::to_string(i) + "]}";
    many += "]";
    EXPECT_EQ(parse_stream_json(many), nlohmann::json::parse(many));
}

// Strings of many kilobytes read as the library reads them too (they are read apart from the
// rest of the text, once): every escape, pairs of surrogate escapes, keys, strings in nested
// arrays; a lone surrogate escape is a replacement character, as in a short string; and a text
// that is not JSON is refused.
TEST(StreamJson, LongStringsReadAsTheLibraryReads) {
    const std::string big(100000, 'x');
    const std::string escapes = R"(\" \\ \/ \b \f \n \r \t \u00e9 \u20ac \ud83d\ude00 é€😀 )";
    const std::vector<std::string> texts = {
        R"({"type":"delta","delta":")" + big + R"("})",
        R"({"delta":")" + big + escapes + big + R"(","n":1})",
        R"({")" + big + R"(":"value",")" + big + R"(b":[")" + big + R"(","short",{"k":")" + big + R"("}]})",
        R"([")" + big + R"(",")" + big + R"("])",
        R"(")" + big + R"(")",
        // Not JSON: unterminated, a bad escape, a raw line feed, a short \u escape, trailing bytes.
        R"({"delta":")" + big,
        R"({"delta":")" + big + R"(\x"})",
        R"({"delta":")" + big + "\n" + R"("})",
        R"({"delta":")" + big + R"(\u12"})",
        R"({"delta":")" + big + R"("} x)",
    };
    for (const std::string& text : texts) {
        const nlohmann::json want = nlohmann::json::parse(text, nullptr, false);
        const nlohmann::json got = parse_stream_json(text);
        EXPECT_EQ(got.is_discarded(), want.is_discarded()) << text.substr(0, 200);
        if (!want.is_discarded()) {
            EXPECT_TRUE(got == want) << text.substr(0, 200);
        }
    }
    // Lone surrogate escapes, high or low, at the end or followed by another escape.
    for (const char* lone : {R"(\ud83d)", R"(\ude00)", R"(\ud83d\u0041)", R"(\ud83dA)"}) {
        const nlohmann::json got = parse_stream_json(R"({"delta":")" + big + lone + R"("})");
        ASSERT_FALSE(got.is_discarded()) << lone;
        const nlohmann::json short_one = parse_stream_json(std::string(R"({"delta":"x)") + lone + R"("})");
        ASSERT_FALSE(short_one.is_discarded()) << lone;
        EXPECT_EQ(got["delta"].get<std::string>(), big + short_one["delta"].get<std::string>().substr(1)) << lone;
    }
}

TEST(HttpErrors, MessageForEachStatus) {
    set_ui_language(LANG_ENGLISH);
    const std::string json_body = R"({"error":{"type":"x","message":"bad key"}})";
    EXPECT_EQ(http_error_message(401, json_body), "HTTP 401: The API key is invalid. Re-enter it in Settings.\n\nbad key");
    EXPECT_EQ(http_error_message(400, json_body), "HTTP 400: Bad request. Check the model name and settings.\n\nbad key");
    EXPECT_EQ(http_error_message(403, json_body), "HTTP 403: This key can't use this model.\n\nbad key");
    EXPECT_EQ(http_error_message(404, json_body), "HTTP 404: Model not found. Check the model name.\n\nbad key");
    EXPECT_EQ(http_error_message(413, json_body), "HTTP 413: The note is too large. Split it and try again.\n\nbad key");
    EXPECT_EQ(http_error_message(429, json_body), "HTTP 429: Rate limited. Wait a moment and try again.\n\nbad key");
    for (long s : {500L, 529L, 599L})
        EXPECT_EQ(http_error_message(s, json_body),
                  "HTTP " + std::to_string(s) + ": The provider may be having a temporary outage. Try again later.\n\nbad key");
    EXPECT_EQ(http_error_message(402, std::string(1000, 'z')), "HTTP 402: " + std::string(400, 'z'));
    std::string wide;
    for (int i = 0; i < 500; ++i) wide += "é";
    EXPECT_EQ(http_error_message(600, wide), "HTTP 600: " + wide.substr(0, 800));
    // error is a string, not an object: the body itself is the detail.
    EXPECT_EQ(http_error_message(418, R"({"error":"teapot"})"), R"(HTTP 418: {"error":"teapot"})");
    EXPECT_EQ(http_error_message(302, ""), "HTTP 302: ");
    EXPECT_EQ(http_error_message(502, "bad \xff"),
              "HTTP 502: The provider may be having a temporary outage. Try again later.\n\nbad \xEF\xBF\xBD");
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(http_error_message(429, json_body), "HTTP 429: レート制限に達しました。少し待ってから再実行してください。\n\nbad key");
    set_ui_language(LANG_ENGLISH);
}

TEST(RequestBodies, AnthropicModelRulesAndThinking) {
    LlmRequest r;
    r.system = "S";
    r.input = "I";
    r.max_tokens = 32768;
    r.effort = "medium";
    const std::string head = "{\"max_tokens\":32768,\"messages\":[{\"content\":\"I\",\"role\":\"user\"}],\"model\":\"";
    const std::string tail = "\"stream\":true,\"system\":[{\"cache_control\":{\"type\":\"ephemeral\"},\"text\":\"S\",\"type\":\"text\"}]";
    struct Case {
        std::string model;
        bool thinking;
    };
    const Case cases[] = {{"claude-opus-5", true},          {"claude-sonnet-5", true},    {"claude-haiku-4-5", false},
                          {"claude-haiku-5", false},        {"claude-3-7-sonnet", false}, {"claude-sonnet-4-5-2025", false},
                          {"CLAUDE-HAIKU-4", true},         {"my-4-5", false}};
    for (const auto& c : cases) {
        r.model = c.model;
        const std::string body = anthropic_request_body(r);
        if (c.thinking) {
            EXPECT_EQ(body, head + c.model + "\",\"output_config\":{\"effort\":\"medium\"}," + tail +
                                ",\"thinking\":{\"display\":\"omitted\",\"type\":\"adaptive\"}}")
                << c.model;
        } else {
            EXPECT_EQ(body, head + c.model + "\"," + tail + "}") << c.model;
        }
    }
    r.model = "claude-opus-5";
    r.show_thinking = true;
    EXPECT_NE(anthropic_request_body(r).find("\"thinking\":{\"display\":\"summarized\",\"type\":\"adaptive\"}"), std::string::npos);
}

TEST(RequestBodies, OpenAiReasoningAndUrl) {
    LlmRequest r;
    r.system = "S";
    r.input = "I";
    r.model = "gpt-6-astra";
    r.max_tokens = 1024;
    r.effort = "low";
    EXPECT_EQ(openai_request_body(r),
              "{\"input\":\"I\",\"instructions\":\"S\",\"max_output_tokens\":1024,\"model\":\"gpt-6-astra\","
              "\"reasoning\":{\"effort\":\"low\"},\"store\":false,\"stream\":true}");
    r.show_thinking = true;
    r.effort = "max";
    EXPECT_EQ(openai_request_body(r),
              "{\"input\":\"I\",\"instructions\":\"S\",\"max_output_tokens\":1024,\"model\":\"gpt-6-astra\","
              "\"reasoning\":{\"effort\":\"max\",\"summary\":\"auto\"},\"store\":false,\"stream\":true}");
    EXPECT_EQ(openai_responses_url("https://api.openai.com/v1"), "https://api.openai.com/v1/responses");
    EXPECT_EQ(openai_responses_url("https://gw.example/v1///"), "https://gw.example/v1/responses");
    EXPECT_EQ(openai_responses_url("http://localhost:8080"), "http://localhost:8080/responses");
    // Text that is not valid UTF-8 is sent with replacement characters rather than failing.
    r.input = "bad \xff byte";
    EXPECT_NE(openai_request_body(r).find("\"input\":\"bad \xEF\xBF\xBD byte\""), std::string::npos);
}
