#pragma once
// What the two HTTP assistant runners share: the event-stream line reader, the client settings
// (libcurl: verified TLS with the system's certificates, no redirects, no proxy), the sending
// steps with their failure messages, and the message for a failed HTTP status.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/types.hpp"
#include "platform/child.hpp"

// Splits received bytes into lines as they arrive. A line ends at a line feed; a carriage
// return before it is removed. A line longer than `max_line` bytes (without its line end) ends
// the splitting; it is never held whole, nor more than `max_line` bytes of it.
class SseLineSplitter {
public:
    explicit SseLineSplitter(size_t max_line = OUTPUT_LINE_LIMIT) : max_line_(max_line) {}
    // Calls `on_line` for every line completed by `bytes`; stops and returns false as soon as
    // `on_line` returns false or a line is too long.
    bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_line);
    // At the end of the bytes: the last line, when it has no line feed, is handed on as well.
    // False when `on_line` returned false or that line is too long.
    bool finish(const std::function<bool(std::string_view)>& on_line);
    // The bytes after the last line feed (a last line without one).
    const std::string& rest() const { return pending_; }
    // True once a line longer than the limit ended the splitting.
    bool too_long() const { return too_long_; }

private:
    bool take(const std::function<bool(std::string_view)>& on_line);
    size_t max_line_;
    std::string pending_;
    bool too_long_ = false;
};

// The line limit in whole MiB, rounded up, as messages name it.
size_t line_limit_mib(size_t max_line_bytes);

// The JSON text of an event-stream line: a line of at least five bytes beginning with exactly
// "data:", the rest trimmed. None for every other line, and for an empty or "[DONE]" payload.
std::optional<std::string_view> sse_data(std::string_view line);

// Parses one JSON text from a stream or a tool's output line; a discarded value when it is not
// JSON. A \u escape of a lone surrogate (a high one not followed by the escape of a low one, or
// a low one alone), which a strict reader rejects and which would lose the whole line, is read
// as U+FFFD.
nlohmann::json parse_stream_json(std::string_view text);

// The JSON value `key` of the object `j`, or null when `j` is no object or has no such member.
const nlohmann::json* json_member(const nlohmann::json& j, std::string_view key);
// The string at `key`, or none when absent or not a string.
std::optional<std::string> json_string(const nlohmann::json& j, std::string_view key);
// The same, moved out of `j` (an answer's text may be many megabytes: it is not copied).
std::optional<std::string> json_take_string(nlohmann::json& j, std::string_view key);
// A token count: a non-negative JSON integer taken by its low 32 bits; none for anything else.
std::optional<uint32_t> json_count(const nlohmann::json* j);

// The message for a failed HTTP status: "HTTP {status}: {hint}\n\n{detail}", or without a hint
// "HTTP {status}: {detail}". The detail is the body's error.message when the body is such JSON,
// else the body's first 400 characters.
std::string http_error_message(long status, std::string_view body);

// Time limits of one request, in seconds.
struct HttpLimits {
    long connect_seconds = 20;
    long read_seconds = 600;  // the longest silence while waiting for or reading the answer
    size_t max_line_bytes = OUTPUT_LINE_LIMIT;  // the longest line of the event stream
    size_t max_answer_bytes = ANSWER_LIMIT;     // the longest answer taken (AnswerLimit)
};

struct HttpPost {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    HttpLimits limits;
};

// How reading an event stream ended.
enum class StreamEnd {
    Stopped,    // the event handler ended the stream (it has sent its final events)
    Reported,   // a failure or cancel has been sent as an Error event
    BodyEnded,  // the body ended or a read failed before the handler ended the stream
    NotUtf8,    // a line of the stream was not valid UTF-8; reading stopped there
    Silent,     // nothing arrived for the read limit in the middle of the stream
    LineTooLong,  // a line of the stream was longer than the limit; reading stopped there
};

// True when the stream ended before the handler ended it and nothing has been reported: the
// runner keeps what arrived and reports stream_cut_message(end, …).
inline bool stream_broke(StreamEnd end) { return end != StreamEnd::Stopped && end != StreamEnd::Reported; }

// A stream event: its JSON value (the handler may move parts out of it) and its `type`.
// Returns false to end the stream.
using SseEventHandler = std::function<bool(nlohmann::json& event, const std::string& type)>;

// Sends the request and reads a successful answer as server-sent events on the calling thread,
// handing each event to `on_event` as it arrives. Sends an Error itself for a request that
// cannot be sent ("Connection failed: …"), a status outside 200…299 (http_error_message), a
// successful answer whose content type is not an event stream (a web page, a JSON document), a
// header holding a control character, and a cancel (seen before each line, and while waiting).
StreamEnd post_event_stream(const HttpPost& post, const std::atomic<bool>& cancel, const LlmSink& sink,
                            const SseEventHandler& on_event);

// The messages below, and every text the runners send, are looked up in the interface language
// without the interface's text shaping, which belongs to the interface thread.
//
// The message for a stream that stopped before the service's final event: closed (BodyEnded),
// broken by bytes that are not UTF-8 (NotUtf8), silent for the read limit (Silent) or holding a
// line longer than the limit (LineTooLong).
std::string stream_cut_message(StreamEnd end = StreamEnd::BodyEnded, const HttpLimits& limits = {});
// The message for a successful answer that is not an event stream, naming its content type.
std::string not_an_event_stream_message(std::string_view content_type);
// The content type to show when a Content-Type header value names something other than an event
// stream ("text/html; charset=utf-8" gives "text/html"); nothing for an event stream or an
// empty value.
std::optional<std::string> not_event_stream_type(std::string_view content_type);
// The message for a cancelled request.
std::string cancelled_message();
// The message for a key that cannot go into a header (it holds a line break or another control
// character). Never quotes the key.
std::string unusable_key_message();
// True when the text may be sent as a header value: no control character (U+0000…U+001F,
// U+007F).
bool header_value_ok(std::string_view value);
