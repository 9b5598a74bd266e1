#include "llm/http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

using nlohmann::json;

bool SseLineSplitter::feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_line) {
    if (too_long_) return false;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        // One carriage return may follow a line of the longest length.
        if (pending_.size() + (end - start) > max_line_ + 1) {
            too_long_ = true;
            pending_.clear();
            return false;
        }
        // Grown by doubling, but never past the longest line: a line at the limit is held once.
        const size_t want = pending_.size() + (end - start);
        if (want > pending_.capacity()) pending_.reserve(std::min(max_line_ + 1, std::max(want, 2 * pending_.capacity())));
        pending_.append(bytes.substr(start, end - start));
        if (lf == std::string_view::npos) return true;
        start = lf + 1;
        if (!take(on_line)) return false;
    }
    return true;
}

bool SseLineSplitter::finish(const std::function<bool(std::string_view)>& on_line) {
    if (too_long_) return false;
    return pending_.empty() || take(on_line);
}

bool SseLineSplitter::take(const std::function<bool(std::string_view)>& on_line) {
    std::string line = std::move(pending_);
    pending_.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > max_line_) {
        too_long_ = true;
        return false;
    }
    return on_line(line);
}

size_t line_limit_mib(size_t max_line_bytes) { return (max_line_bytes + (size_t(1) << 20) - 1) >> 20; }

std::optional<std::string_view> sse_data(std::string_view line) {
    if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
    std::string_view payload = trim_white_space(line.substr(5));
    if (payload.empty() || payload == "[DONE]") return std::nullopt;
    return payload;
}

namespace {

// The code unit of the escape "\\uXXXX" at `at`, or none.
std::optional<unsigned> unicode_escape_at(std::string_view text, size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    const char* digits = text.data() + at + 2;
    const auto [end, ec] = std::from_chars(digits, digits + 4, unit, 16);
    if (ec != std::errc() || end != digits + 4) return std::nullopt;
    return unit;
}

// The text with every lone surrogate escape replaced by "\\ufffd"; none when it holds none.
std::optional<std::string> without_lone_surrogates(std::string_view text) {
    std::optional<std::string> out;
    size_t copied = 0;
    for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
        const std::optional<unsigned> unit = unicode_escape_at(text, i);
        if (!unit) {
            i += 2;  // another escape (or a backslash at the end): its next byte is not a new one
            continue;
        }
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const std::optional<unsigned> low = unicode_escape_at(text, i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                i += 12;
                continue;
            }
        } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
            i += 6;
            continue;
        }
        if (!out) out.emplace();
        out->append(text.substr(copied, i - copied));
        out->append("\\ufffd");
        i += 6;
        copied = i;
    }
    if (out) out->append(text.substr(copied));
    return out;
}

// Builds a JSON value as the library's own reader does, but takes each string out of the
// reader's buffer instead of copying it: one text of an event may be tens of megabytes, and it
// is then held twice, not three times, while the event is read.
class MovingBuilder {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // `long_strings`: the strings read apart, in the order of the string tokens whose numbers
    // (counted from 0 over keys and values) `long_at` gives; those tokens were left empty.
    MovingBuilder(json& root, std::vector<std::string>& long_strings, const std::vector<size_t>& long_at)
        : root_(root), long_strings_(long_strings), long_at_(long_at) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(number_integer_t v) { return add(v); }
    bool number_unsigned(number_unsigned_t v) { return add(v); }
    bool number_float(number_float_t v, const string_t&) { return add(v); }
    bool string(string_t& v) { return add(std::move(token(v))); }
    bool binary(binary_t& v) { return add(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(string_t& k) {
        element_ = &(*open_.back())[std::move(token(k))];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // The string token just read, or the string read apart in its place.
    string_t& token(string_t& read) {
        const size_t at = tokens_++;
        if (next_long_ < long_at_.size() && long_at_[next_long_] == at) return long_strings_[next_long_++];
        return read;
    }
    // Where the next value goes: the root, the end of the open array, or the member whose key
    // came last.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(value));
            return &open_.back()->back();
        }
        *element_ = std::move(value);
        return element_;
    }
    bool add(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }
    json& root_;
    std::vector<std::string>& long_strings_;
    const std::vector<size_t>& long_at_;
    size_t tokens_ = 0, next_long_ = 0;
    std::vector<json*> open_;  // the containers being read, outermost first
    json* element_ = nullptr;
};

// A string token longer than this is read apart from the rest of the text: the library's reader
// would hold it twice more while reading it (once for its value, once for its error messages).
constexpr size_t LONG_STRING_BYTES = size_t(64) << 10;

// The characters of a JSON string token (between its quotes), or none when they are not a
// valid one. A lone surrogate escape is read as U+FFFD, as parse_stream_json reads it.
std::optional<std::string> read_string_token(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            const size_t end = std::min(body.find('\\', i), body.size());
            for (size_t j = i; j < end; ++j)
                if (static_cast<unsigned char>(body[j]) < 0x20) return std::nullopt;
            out.append(body.substr(i, end - i));
            i = end;
            continue;
        }
        if (i + 1 >= body.size()) return std::nullopt;
        const char e = body[i + 1];
        i += 2;
        switch (e) {
            case '"': out += '"'; continue;
            case '\\': out += '\\'; continue;
            case '/': out += '/'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'u': break;
            default: return std::nullopt;
        }
        const std::optional<unsigned> unit = unicode_escape_at(body, i - 2);
        if (!unit) return std::nullopt;
        i += 4;
        char32_t cp = *unit;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const std::optional<unsigned> low = unicode_escape_at(body, i);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((char32_t(*unit) - 0xD800) << 10) + (char32_t(*low) - 0xDC00);
                i += 6;
            } else {
                cp = 0xFFFD;
            }
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    if (!is_valid_utf8(out)) return std::nullopt;
    return out;
}

json parse_moving(std::string_view text) {
    // Where the long string tokens are (their quotes), and their numbers among the tokens.
    std::vector<std::pair<size_t, size_t>> long_spans;
    std::vector<size_t> long_at;
    if (text.size() > LONG_STRING_BYTES) {
        size_t tokens = 0;
        for (size_t i = text.find('"'); i != std::string_view::npos; i = text.find('"', i)) {
            size_t end = i + 1;  // the closing quote: the first one not escaped
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            if (end >= text.size()) break;  // unterminated: the reader says so
            if (end - i - 1 > LONG_STRING_BYTES) {
                long_spans.emplace_back(i, end);
                long_at.push_back(tokens);
            }
            ++tokens;
            i = end + 1;
        }
    }
    std::vector<std::string> long_strings;
    std::string rest;  // the text with each long string token left empty
    size_t copied = 0;
    for (const auto& [open, close] : long_spans) {
        std::optional<std::string> read = read_string_token(text.substr(open + 1, close - open - 1));
        if (!read) return json(json::value_t::discarded);
        long_strings.push_back(std::move(*read));
        rest.append(text.substr(copied, open + 1 - copied));
        copied = close;
    }
    if (!long_spans.empty()) {
        rest.append(text.substr(copied));
        text = rest;
    }
    json doc;
    MovingBuilder builder(doc, long_strings, long_at);
    if (!json::sax_parse(text.begin(), text.end(), &builder)) return json(json::value_t::discarded);
    return doc;
}

}  // namespace

json parse_stream_json(std::string_view text) {
    json doc = parse_moving(text);
    if (!doc.is_discarded()) return doc;
    const std::optional<std::string> mended = without_lone_surrogates(text);
    if (!mended) return doc;
    return parse_moving(*mended);
}

std::optional<std::string> json_take_string(json& j, std::string_view key) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
}

const json* json_member(const json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> json_string(const json& j, std::string_view key) {
    const json* m = json_member(j, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<uint32_t> json_count(const json* j) {
    if (!j) return std::nullopt;
    if (j->is_number_unsigned()) return static_cast<uint32_t>(j->get<uint64_t>());
    if (j->is_number_integer() && j->get<int64_t>() >= 0) return static_cast<uint32_t>(j->get<int64_t>());
    return std::nullopt;
}

namespace {

std::string_view status_hint(uint8_t lang, long status) {
    switch (status) {
        case 400: return lookup_translation(lang, "リクエストが不正です。モデル名や設定値を確認してください。", "Bad request. Check the model name and settings.");
        case 401: return lookup_translation(lang, "API キーが無効です。設定画面でキーを入れ直してください。", "The API key is invalid. Re-enter it in Settings.");
        case 403: return lookup_translation(lang, "このキーではこのモデルを使えません。", "This key can't use this model.");
        case 404: return lookup_translation(lang, "モデルが見つかりません。モデル名を確認してください。", "Model not found. Check the model name.");
        case 413: return lookup_translation(lang, "ノートが大きすぎます。分割して渡してください。", "The note is too large. Split it and try again.");
        case 429: return lookup_translation(lang, "レート制限に達しました。少し待ってから再実行してください。", "Rate limited. Wait a moment and try again.");
        default: break;
    }
    if (status >= 500 && status <= 599)
        return lookup_translation(lang, "Anthropic 側の一時的な障害の可能性があります。時間をおいて再実行してください。",
                                  "The provider may be having a temporary outage. Try again later.");
    return {};
}

}  // namespace

std::string http_error_message(long status, std::string_view body) {
    std::string detail;
    json doc = json::parse(body.begin(), body.end(), nullptr, false);
    const json* error = doc.is_discarded() ? nullptr : json_member(doc, "error");
    if (auto message = error ? json_string(*error, "message") : std::nullopt) {
        detail = std::move(*message);
    } else {
        // Shown to the user: bytes that are not UTF-8 become replacement characters.
        const std::string text = decode_utf8_lossy(body).text;
        detail = text.substr(0, char_to_byte(text, 400));
    }
    std::string_view hint = status_hint(current_language(), status);
    std::string out = "HTTP " + std::to_string(status) + ": ";
    if (!hint.empty()) {
        out += hint;
        out += "\n\n";
    }
    out += detail;
    return out;
}

std::string stream_cut_message(StreamEnd end, const HttpLimits& limits) {
    const uint8_t lang = current_language();
    if (end == StreamEnd::LineTooLong)
        return fill_placeholders(lookup_translation(lang, "サーバーが {mib} MiB を超える 1 行を送ってきたため、回答が完了する前に止めました",
                                                    "The server sent a line longer than {mib} MiB, so the answer was stopped before it was complete"),
                                 {{"mib", std::to_string(line_limit_mib(limits.max_line_bytes))}});
    if (end == StreamEnd::NotUtf8)
        return std::string(lookup_translation(
            lang, "サーバーが UTF-8 として正しくないテキストを送ってきたため、回答が完了する前に止めました",
            "The server sent text that is not valid UTF-8, so the answer was stopped before it was complete"));
    if (end == StreamEnd::Silent)
        return fill_placeholders(lookup_translation(lang, "サーバーから {s} 秒間何も届かなかったため、回答が完了する前に止めました",
                                                    "The server sent nothing for {s} s, so the answer was stopped before it was complete"),
                                 {{"s", std::to_string(limits.read_seconds)}});
    return std::string(lookup_translation(lang, "回答が完了する前に接続が切れました",
                                          "The connection closed before the answer was complete"));
}

std::string not_an_event_stream_message(std::string_view content_type) {
    return fill_placeholders(lookup_translation(current_language(),
                                                "サーバーの応答がイベントストリームではない（{type}）ため、読み取れません。サーバーのアドレスを確認してください",
                                                "The server's answer is not an event stream ({type}), so it can't be read. Check the server's address"),
                             {{"type", content_type}});
}

std::optional<std::string> not_event_stream_type(std::string_view content_type) {
    std::string_view type = trim_white_space(content_type.substr(0, content_type.find(';')));
    std::string lower(type);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.empty() || lower == "text/event-stream") return std::nullopt;
    // Shown to the user: a header value is not trusted to be UTF-8, nor short.
    const std::string text = decode_utf8_lossy(type).text;
    std::string shown = text.substr(0, char_to_byte(text, 100));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return shown;
}

std::string cancelled_message() {
    return std::string(lookup_translation(current_language(), "キャンセルしました", "Cancelled"));
}

std::string unusable_key_message() {
    return std::string(lookup_translation(current_language(),
                                          "API キーに改行や制御文字が含まれています。⚙ 設定で入力し直してください。",
                                          "The API key holds a line break or another control character. Enter it again in ⚙ Settings."));
}

bool header_value_ok(std::string_view value) {
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

namespace {

// libcurl, loaded with the first request: with it come the TLS, Kerberos, LDAP and SSH
// libraries it links, some 5 MB resident in a window that may never send a request.
struct CurlLibrary {
    CURLcode (*global_init)(long flags) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easy_perform)(CURL* curl) = nullptr;
    CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    void (*easy_cleanup)(CURL* curl) = nullptr;
    const char* (*easy_strerror)(CURLcode code) = nullptr;
    curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
    void (*slist_free_all)(curl_slist* list) = nullptr;
    std::string error;  // why it could not be loaded
};

template <class F>
bool load_symbol(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// The library, loaded and initialised once; error set when it cannot be used. It stays loaded.
const CurlLibrary& curl_library() {
    static const CurlLibrary lib = [] {
        CurlLibrary l;
        void* h = nullptr;
        for (const char* name : {"libcurl.so.4", "libcurl.so"})
            if ((h = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        if (!h) {
            const char* e = dlerror();
            l.error = std::string("libcurl: ") + (e ? e : "cannot be loaded");
            return l;
        }
        const bool all = load_symbol(h, "curl_global_init", l.global_init) &&
                         load_symbol(h, "curl_easy_init", l.easy_init) &&
                         load_symbol(h, "curl_easy_setopt", l.easy_setopt) &&
                         load_symbol(h, "curl_easy_perform", l.easy_perform) &&
                         load_symbol(h, "curl_easy_getinfo", l.easy_getinfo) &&
                         load_symbol(h, "curl_easy_cleanup", l.easy_cleanup) &&
                         load_symbol(h, "curl_easy_strerror", l.easy_strerror) &&
                         load_symbol(h, "curl_slist_append", l.slist_append) &&
                         load_symbol(h, "curl_slist_free_all", l.slist_free_all);
        if (!all) {
            l.error = "libcurl: a function is missing from the library";
            return l;
        }
        l.global_init(CURL_GLOBAL_DEFAULT);
        return l;
    }();
    return lib;
}

// What the transfer callbacks share while one request runs.
struct Transfer {
    const CurlLibrary* lib = nullptr;
    CURL* curl = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    const SseEventHandler* on_event = nullptr;
    long status = 0;
    std::string error_body;  // the body of a failed status (kept to a sensible size)
    SseLineSplitter lines;
    explicit Transfer(size_t max_line) : lines(max_line) {}
    bool stopped = false;      // the handler ended the stream
    bool cancelled = false;    // the cancel flag was seen
    bool read_failed = false;  // a line was not valid UTF-8
    bool type_checked = false;
    std::optional<std::string> not_a_stream;  // the content type of a successful answer that is not an event stream
};

// The declared content type of the answer when it is not an event stream. An answer that
// declares none is read as a stream.
std::optional<std::string> answer_not_a_stream(const CurlLibrary& lib, CURL* curl) {
    char* type = nullptr;
    if (lib.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type) return std::nullopt;
    return not_event_stream_type(type);
}

constexpr size_t ERROR_BODY_LIMIT = 1 << 20;

// One line of the stream; false ends the reading.
bool take_line(Transfer& t, std::string_view line) {
    if (t.cancel->load(std::memory_order_relaxed)) {
        t.cancelled = true;
        return false;
    }
    if (!is_valid_utf8(line)) {
        t.read_failed = true;
        return false;
    }
    std::optional<std::string_view> data = sse_data(line);
    if (!data) return true;
    json event = parse_stream_json(*data);
    if (event.is_discarded()) return true;
    std::optional<std::string> type = json_string(event, "type");
    if (!type) return true;
    if (!(*t.on_event)(event, *type)) {
        t.stopped = true;
        return false;
    }
    return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t.status == 0) t.lib->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    if (t.status < 200 || t.status > 299) {
        if (t.error_body.size() < ERROR_BODY_LIMIT) t.error_body.append(data, std::min(n, ERROR_BODY_LIMIT - t.error_body.size()));
        return n;
    }
    if (!t.type_checked) {
        t.type_checked = true;
        t.not_a_stream = answer_not_a_stream(*t.lib, t.curl);
        if (t.not_a_stream) return 0;
    }
    const bool go_on = t.lines.feed(std::string_view(data, n), [&t](std::string_view line) { return take_line(t, line); });
    return go_on ? n : 0;  // a short count makes libcurl end the transfer
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancel->load(std::memory_order_relaxed)) {
        t.cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

StreamEnd post_event_stream(const HttpPost& post, const std::atomic<bool>& cancel, const LlmSink& sink,
                            const SseEventHandler& on_event) {
    for (const auto& [name, value] : post.headers) {
        if (!header_value_ok(name) || !header_value_ok(value)) {
            sink(LlmError{unusable_key_message()});
            return StreamEnd::Reported;
        }
    }
    const uint8_t lang = current_language();
    auto connection_failed = [&](std::string_view e) {
        sink(LlmError{fill_placeholders(lookup_translation(lang, "接続に失敗しました: {e}\n（ネットワークとプロキシ設定を確認してください）",
                                                           "Connection failed: {e}\n(Check your network and proxy settings)"),
                                        {{"e", e}})});
        return StreamEnd::Reported;
    };
    const CurlLibrary& lib = curl_library();
    if (!lib.error.empty()) return connection_failed(lib.error);
    CURL* curl = lib.easy_init();
    if (!curl) return connection_failed(lib.easy_strerror(CURLE_FAILED_INIT));

    Transfer t(post.limits.max_line_bytes);
    t.lib = &lib;
    t.curl = curl;
    t.cancel = &cancel;
    t.on_event = &on_event;
    char error_text[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : post.headers) headers = lib.slist_append(headers, (name + ": " + value).c_str());
    // libcurl would otherwise add "Expect: 100-continue" to a large body and wait for it.
    headers = lib.slist_append(headers, "Expect:");

    lib.easy_setopt(curl, CURLOPT_URL, post.url.c_str());
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easy_setopt(curl, CURLOPT_POST, 1L);
    lib.easy_setopt(curl, CURLOPT_POSTFIELDS, post.body.data());
    lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
    lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib.easy_setopt(curl, CURLOPT_PROXY, "");
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, post.limits.connect_seconds);
    // A silence longer than the read limit (less than one byte per second over that time)
    // ends the transfer; the request as a whole has no time limit.
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, post.limits.read_seconds);
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    lib.easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode rc = lib.easy_perform(curl);
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An answer without a body has not been looked at yet.
    if (!t.type_checked && status >= 200 && status <= 299) t.not_a_stream = answer_not_a_stream(lib, curl);
    lib.easy_cleanup(curl);
    lib.slist_free_all(headers);

    if (t.stopped) return StreamEnd::Stopped;
    if (t.cancelled || cancel.load(std::memory_order_relaxed)) {
        sink(LlmError{cancelled_message()});
        return StreamEnd::Reported;
    }
    if (status == 0) return connection_failed(error_text[0] ? error_text : lib.easy_strerror(rc));
    if (status < 200 || status > 299) {
        sink(LlmError{http_error_message(status, t.error_body)});
        return StreamEnd::Reported;
    }
    if (t.not_a_stream) {
        sink(LlmError{not_an_event_stream_message(*t.not_a_stream)});
        return StreamEnd::Reported;
    }
    // A last line without a line feed still counts when the body ended normally.
    if (rc == CURLE_OK && !t.read_failed && !t.lines.too_long()) {
        t.lines.finish([&t](std::string_view line) { return take_line(t, line); });
        if (t.stopped) return StreamEnd::Stopped;
        if (t.cancelled) {
            sink(LlmError{cancelled_message()});
            return StreamEnd::Reported;
        }
    }
    if (t.read_failed) return StreamEnd::NotUtf8;
    if (t.lines.too_long()) return StreamEnd::LineTooLong;
    if (rc == CURLE_OPERATION_TIMEDOUT) return StreamEnd::Silent;
    return StreamEnd::BodyEnded;
}
