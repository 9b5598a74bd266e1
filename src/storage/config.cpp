/*
 * Loads, checks, normalises and saves the application's settings as a JSON file. Reading first
 * runs a strict SAX parse into a JsonNode tree. read_record then passes each member or array
 * element, by its index in CONFIG_KEYS, to a typed reader, starting from default_config so that
 * absent members keep their defaults, and normalize_config repairs and clamps the values. Writing
 * goes the other way: serialize_config walks CONFIG_KEYS in order through PrettyWriter, and
 * save_config_at moves an unreadable existing file aside before replacing it atomically with
 * owner-only permissions. Background saves go through one writer thread that keeps only the newest
 * request, and loads and foreground saves first wait for that thread to go idle.
 */
#include "storage/config.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "i18n/languages.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/ascii.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Enumeration names

namespace {

// Maps an enumeration to its names by position: the enumerator with value i must be names[i], so
// the enum's order and the table's order have to match.
template <class E, size_t N>
struct NameTable {
    std::array<std::string_view, N> names;

    // An out-of-range value yields the first name instead of failing, so writing never produces a
    // name outside the table.
    std::string_view name(E v) const {
        auto i = static_cast<size_t>(v);
        return i < N ? names[i] : names[0];
    }
    // Linear, exact and case-sensitive: "A4" finds index 0 while "a4" finds no PaperSize. Anything
    // not listed, including the empty string, gives nullopt.
    std::optional<E> find(std::string_view s) const {
        for (size_t i = 0; i < N; ++i) {
            if (names[i] == s) return static_cast<E>(i);
        }
        return std::nullopt;
    }
};

constexpr NameTable<Theme, 6> THEME_NAMES{{"keep-light", "keep-dark", "paper", "nord", "solarized", "terminal"}};
constexpr NameTable<FontPairing, 5> FONT_PAIRING_NAMES{{"auto", "gothic", "mincho", "mono", "latin-first"}};
constexpr NameTable<ViewMode, 3> VIEW_MODE_NAMES{{"edit", "preview", "split"}};
constexpr NameTable<Provider, 4> PROVIDER_NAMES{
    {"anthropic-api", "claude-subscription", "open-ai-api", "chat-gpt-subscription"}};
constexpr NameTable<Effort, 5> EFFORT_NAMES{{"low", "medium", "high", "xhigh", "max"}};
constexpr NameTable<PaperSize, 5> PAPER_SIZE_NAMES{{"A4", "A3", "B5", "Letter", "Legal"}};
constexpr NameTable<TextSize, 3> TEXT_SIZE_NAMES{{"Small", "Medium", "Large"}};
constexpr NameTable<ExportFormat, 2> EXPORT_FORMAT_NAMES{{"Html", "Pdf"}};

// Turns a failed lookup into an Error such as "unknown theme name"; read_enum later prefixes the
// settings key.
template <class E, size_t N>
Result<E> from_name(const NameTable<E, N>& table, std::string_view name, const char* what) {
    if (auto v = table.find(name)) return *v;
    return Error{std::string("unknown ") + what + " name"};
}

}  // namespace

std::string_view theme_name(Theme v) { return THEME_NAMES.name(v); }
std::string_view font_pairing_name(FontPairing v) { return FONT_PAIRING_NAMES.name(v); }
std::string_view view_mode_name(ViewMode v) { return VIEW_MODE_NAMES.name(v); }
std::string_view provider_name(Provider v) { return PROVIDER_NAMES.name(v); }
std::string_view effort_name(Effort v) { return EFFORT_NAMES.name(v); }
std::string_view paper_size_name(PaperSize v) { return PAPER_SIZE_NAMES.name(v); }
std::string_view text_size_name(TextSize v) { return TEXT_SIZE_NAMES.name(v); }
std::string_view export_format_name(ExportFormat v) { return EXPORT_FORMAT_NAMES.name(v); }

// "light" and "dark" are checked before the table and map to KeepLight and KeepDark; every other
// name must match the table exactly.
Result<Theme> theme_from_name(std::string_view name) {
    // Names of earlier versions, still read.
    if (name == "light") return Theme::KeepLight;
    if (name == "dark") return Theme::KeepDark;
    return from_name(THEME_NAMES, name, "theme");
}
Result<FontPairing> font_pairing_from_name(std::string_view name) {
    return from_name(FONT_PAIRING_NAMES, name, "font pairing");
}
Result<ViewMode> view_mode_from_name(std::string_view name) { return from_name(VIEW_MODE_NAMES, name, "view mode"); }
Result<Provider> provider_from_name(std::string_view name) { return from_name(PROVIDER_NAMES, name, "provider"); }
Result<Effort> effort_from_name(std::string_view name) { return from_name(EFFORT_NAMES, name, "effort"); }
Result<PaperSize> paper_size_from_name(std::string_view name) {
    return from_name(PAPER_SIZE_NAMES, name, "paper size");
}
Result<TextSize> text_size_from_name(std::string_view name) { return from_name(TEXT_SIZE_NAMES, name, "text size"); }
Result<ExportFormat> export_format_from_name(std::string_view name) {
    return from_name(EXPORT_FORMAT_NAMES, name, "export format");
}

// ---------------------------------------------------------------------------------------------
// Reading: nlohmann's SAX parser builds a small tree that keeps what its own value type loses
// (the exact text of fractional numbers, repeated keys, member order), so the checks below
// can be strict.

namespace {

// One parsed JSON value; only the members matching kind carry meaning. A Float keeps both the
// parser's double and its source text. An Object stores member values in items and names in keys
// at the same positions, so repeats and order survive: {"a":1,"a":2} gives keys ["a","a"].
struct JsonNode {
    enum class Kind : uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    uint64_t unsigned_integer = 0;
    double floating = 0;
    std::string text;               // a string's value, or a fractional number as written
    std::vector<JsonNode> items;    // array elements, or object member values
    std::vector<std::string> keys;  // object member names, parallel to `items`
};

// Deeper nesting than this cannot be a settings file; refusing it keeps the tree shallow.
constexpr size_t MAX_DEPTH = 256;

// SAX handler for nlohmann::json::sax_parse. Each open container is pushed on stack_; scalars and
// closed containers are appended to the container on top, or become root_ when the stack is empty.
// A false return from any callback stops the parse.
class TreeBuilder {
public:
    using json = nlohmann::json;

    bool null() { return add(JsonNode{}); }
    bool boolean(bool v) {
        JsonNode n;
        n.kind = JsonNode::Kind::Bool;
        n.boolean = v;
        return add(std::move(n));
    }
    bool number_integer(json::number_integer_t v) {
        JsonNode n;
        n.kind = JsonNode::Kind::Integer;
        n.integer = v;
        return add(std::move(n));
    }
    bool number_unsigned(json::number_unsigned_t v) {
        JsonNode n;
        n.kind = JsonNode::Kind::Unsigned;
        n.unsigned_integer = v;
        return add(std::move(n));
    }
    bool number_float(json::number_float_t v, const json::string_t& raw) {
        JsonNode n;
        n.kind = JsonNode::Kind::Float;
        n.floating = v;
        n.text = raw;
        return add(std::move(n));
    }
    bool string(json::string_t& v) {
        JsonNode n;
        n.kind = JsonNode::Kind::String;
        n.text = std::move(v);
        return add(std::move(n));
    }
    bool binary(json::binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
    // A member's name arrives before its value, so pushing it here and the value in add keeps keys
    // and items at matching positions.
    bool key(json::string_t& k) {
        stack_.back().keys.push_back(std::move(k));
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        // The parser's own message quotes the text it choked on, which may be part of a key:
        // only the position is kept.
        error_position_ = position;
        error_ = "malformed JSON";
        return false;
    }

    const std::string& error() const { return error_; }
    size_t error_position() const { return error_position_; }
    JsonNode take_root() { return std::move(root_); }

private:
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool open(JsonNode::Kind kind) {
        // Reaching MAX_DEPTH open containers stops the parse with "nesting too deep" instead of
        // growing the stack further.
        if (stack_.size() >= MAX_DEPTH) return fail("nesting too deep");
        JsonNode n;
        n.kind = kind;
        stack_.push_back(std::move(n));
        return true;
    }
    // Pops the finished container and hands it to add, which attaches it to its parent or makes it
    // the root.
    bool close() {
        JsonNode n = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(n));
    }
    bool add(JsonNode n) {
        if (stack_.empty()) root_ = std::move(n);
        else stack_.back().items.push_back(std::move(n));
        return true;
    }

    std::vector<JsonNode> stack_;
    JsonNode root_;
    std::string error_;
    // npos means no position was reported, and parse_json then adds no location to the message.
    size_t error_position_ = std::string::npos;
};

// 1-based line and column of a byte offset, for error messages.
std::string position_text(std::string_view text, size_t pos) {
    pos = std::min(pos, text.size());
    size_t line = 1, column = 1;
    // Columns count bytes, so a multi-byte UTF-8 character advances the column by more than one.
    for (size_t i = 0; i < pos; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Returns the root of the tree, or an Error naming the first problem. That is invalid UTF-8, a
// leading byte-order mark, a handler error such as "nesting too deep", or "malformed JSON" with
// its line and column.
Result<JsonNode> parse_json(std::string_view text) {
    if (!is_valid_utf8(text)) return Error{"not valid UTF-8"};
    // The parser would skip a byte-order mark silently; the file must start with its value.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return Error{"starts with a byte-order mark"};
    TreeBuilder builder;
    // Strict: only space, tab, line feed and carriage return may follow the value.
    bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
    if (!ok) {
        // Handler failures set their own text; the fallback covers a stop that left none.
        std::string message = builder.error().empty() ? "malformed JSON" : builder.error();
        if (builder.error_position() != std::string::npos) {
            // The parser counts one past the character that failed.
            size_t p = builder.error_position();
            message += " at " + position_text(text, p > 0 ? p - 1 : 0);
        }
        return Error{message};
    }
    return builder.take_root();
}

// Prefixes the settings key, giving for instance "theme: expected a name".
Error field_error(std::string_view key, std::string_view what) {
    return Error{std::string(key) + ": " + std::string(what)};
}

Result<std::string> read_text(const JsonNode& n, std::string_view key) {
    if (n.kind != JsonNode::Kind::String) return field_error(key, "expected a string");
    return n.text;
}

Result<std::optional<std::string>> read_optional_text(const JsonNode& n, std::string_view key) {
    // Null gives an empty optional; any kind other than string or null is refused.
    if (n.kind == JsonNode::Kind::Null) return std::optional<std::string>();
    if (n.kind != JsonNode::Kind::String) return field_error(key, "expected a string or null");
    return std::optional<std::string>(n.text);
}

// An empty array gives an empty list; a single non-string element rejects the whole list.
Result<std::vector<std::string>> read_text_list(const JsonNode& n, std::string_view key) {
    if (n.kind != JsonNode::Kind::Array) return field_error(key, "expected an array of strings");
    std::vector<std::string> out;
    out.reserve(n.items.size());
    for (const JsonNode& item : n.items) {
        if (item.kind != JsonNode::Kind::String) return field_error(key, "expected an array of strings");
        out.push_back(item.text);
    }
    return out;
}

Result<bool> read_bool(const JsonNode& n, std::string_view key) {
    if (n.kind != JsonNode::Kind::Bool) return field_error(key, "expected true or false");
    return n.boolean;
}

// Any JSON number, rounded once to the nearest 32-bit float; beyond its range: infinite.
Result<float> read_float(const JsonNode& n, std::string_view key) {
    switch (n.kind) {
    case JsonNode::Kind::Integer: return static_cast<float>(n.integer);
    case JsonNode::Kind::Unsigned: return static_cast<float>(n.unsigned_integer);
    case JsonNode::Kind::Float: {
        // Converting the parser's double would round twice; convert the text instead.
        float v = 0;
        const char* first = n.text.data();
        const char* last = first + n.text.size();
        auto [ptr, ec] = std::from_chars(first, last, v);
        // from_chars leaves v untouched when out of range, so the parser's double decides the
        // direction. A magnitude of 1 or more is an overflow: "1e39" becomes infinity and "-1e39"
        // negative infinity. Otherwise it underflowed, so "1e-50" becomes zero with the sign of
        // the text.
        if (ec == std::errc::result_out_of_range) {
            bool negative = !n.text.empty() && n.text[0] == '-';
            if (std::fabs(n.floating) >= 1.0) return negative ? -std::numeric_limits<float>::infinity()
                                                              : std::numeric_limits<float>::infinity();
            return negative ? -0.0f : 0.0f;
        }
        // Any other failure, or text left unconsumed, falls back to narrowing the parser's double.
        if (ec != std::errc() || ptr != last) return static_cast<float>(n.floating);
        return v;
    }
    default: return field_error(key, "expected a number");
    }
}

// A whole number written without fraction or exponent, from 0 to 4294967295.
Result<uint32_t> read_u32(const JsonNode& n, std::string_view key) {
    constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    // Both integer kinds are checked. A Float such as 5.0 is refused even though it is whole, and
    // -1 or 4294967296 fall through to the error.
    if (n.kind == JsonNode::Kind::Unsigned && n.unsigned_integer <= max) return static_cast<uint32_t>(n.unsigned_integer);
    if (n.kind == JsonNode::Kind::Integer && n.integer >= 0 && static_cast<uint64_t>(n.integer) <= max)
        return static_cast<uint32_t>(n.integer);
    return field_error(key, "expected a whole number from 0 to 4294967295");
}

// An enumeration: "name", or the one-member object {"name": null}.
template <class E>
Result<E> read_enum(const JsonNode& n, std::string_view key, Result<E> (*from_name)(std::string_view)) {
    const std::string* name = nullptr;
    if (n.kind == JsonNode::Kind::String) {
        name = &n.text;
    } else if (n.kind == JsonNode::Kind::Object && n.items.size() == 1 && n.items[0].kind == JsonNode::Kind::Null) {
        name = &n.keys[0];
    } else {
        return field_error(key, "expected a name");
    }
    Result<E> v = from_name(*name);
    // The lookup's message is kept and the key prefixed, giving for example "theme: unknown theme
    // name".
    if (!v) return field_error(key, v.error());
    return v;
}

Result<Theme> read_theme_setting(const JsonNode& n) { return read_enum<Theme>(n, "theme", theme_from_name); }
Result<FontPairing> read_font_pairing_setting(const JsonNode& n) {
    return read_enum<FontPairing>(n, "font_pairing", font_pairing_from_name);
}
Result<ViewMode> read_pane_setting(const JsonNode& n) { return read_enum<ViewMode>(n, "pane", view_mode_from_name); }
Result<Provider> read_provider_setting(const JsonNode& n) {
    return read_enum<Provider>(n, "provider", provider_from_name);
}
Result<ExportFormat> read_export_format_setting(const JsonNode& n) {
    return read_enum<ExportFormat>(n, "export_format", export_format_from_name);
}
Result<PaperSize> read_paper_setting(const JsonNode& n) {
    return read_enum<PaperSize>(n, "paper", paper_size_from_name);
}
Result<TextSize> read_text_size_setting(const JsonNode& n) {
    return read_enum<TextSize>(n, "text_size", text_size_from_name);
}

// Empty text counts as blank; otherwise every decoded code point must pass is_white_space, so "
// \t" is blank and " a" is not.
bool is_blank(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        if (!is_white_space(utf8_next(s, pos))) return false;
    }
    return true;
}

// Any string is accepted: blank, "system" and "auto" mean "detect"; "zh" is Simplified
// Chinese; otherwise a language code in any ASCII case; an unknown code means "detect".
Result<std::optional<uint8_t>> read_language_setting(const JsonNode& n) {
    if (n.kind != JsonNode::Kind::String) return field_error("language", "expected a string");
    // Example: "  ZH " trims and lowers to "zh", becomes "zh-hans", and its index then comes from
    // language_index_for_code.
    std::string code = ascii_lower(trim_white_space(n.text));
    if (code.empty() || code == "system" || code == "auto") return std::optional<uint8_t>();
    if (code == "zh") code = "zh-hans";
    return language_index_for_code(code);
}

// Reads the members of an object, or the elements of an array, into the fields named by
// `keys`, through `read_field(index, node)`. Unknown members are skipped; a known key given
// twice and an array longer than the key list are errors.
template <size_t N, class ReadField>
Status read_record(const JsonNode& n, const std::array<std::string_view, N>& keys, std::string_view what,
                   ReadField&& read_field) {
    if (n.kind == JsonNode::Kind::Object) {
        // There is one flag per known key, so only repeats of known keys are refused; an unknown
        // key given twice is skipped both times. Example: {"theme":"nord","theme":"paper"} fails
        // with "theme: key given twice".
        std::array<bool, N> seen{};
        for (size_t m = 0; m < n.items.size(); ++m) {
            auto it = std::find(keys.begin(), keys.end(), n.keys[m]);
            if (it == keys.end()) continue;
            size_t index = static_cast<size_t>(it - keys.begin());
            if (seen[index]) return Error{std::string(keys[index]) + ": key given twice"};
            seen[index] = true;
            if (Status s = read_field(index, n.items[m]); !s) return s;
        }
        return {};
    }
    if (n.kind == JsonNode::Kind::Array) {
        // The array form is positional: element i goes to keys[i]. An array of three items fills
        // only the first three fields and leaves the rest as they were.
        if (n.items.size() > N) return Error{std::string(what) + ": too many values"};
        for (size_t index = 0; index < n.items.size(); ++index) {
            if (Status s = read_field(index, n.items[index]); !s) return s;
        }
        return {};
    }
    return Error{std::string(what) + ": expected an object or an array"};
}

// Stores the value of a reader into `field`, or passes its error on.
template <class T, class U>
Status assign(T& field, Result<U> value) {
    // Converts a reader's Result into a Status; on error, field keeps its previous value.
    if (!value) return Error{value.error()};
    field = std::move(*value);
    return {};
}

constexpr std::array<std::string_view, 4> PRINT_KEYS = {"paper", "landscape", "text_size", "header"};

// Starts from PrintOptions' own defaults, so a "print" record with missing members gets those
// defaults, not the values already in the Config. Accepts the object form or the positional array
// form in PRINT_KEYS order.
Result<PrintOptions> read_print_options(const JsonNode& n) {
    PrintOptions p;
    Status s = read_record(n, PRINT_KEYS, "print", [&](size_t index, const JsonNode& v) -> Status {
        switch (index) {
        case 0: return assign(p.paper, read_paper_setting(v));
        case 1: return assign(p.landscape, read_bool(v, "landscape"));
        case 2: return assign(p.text_size, read_text_size_setting(v));
        // Index 3 is "header"; read_record never passes an index beyond PRINT_KEYS.
        default: return assign(p.header, read_bool(v, "header"));
        }
    });
    if (!s) return Error{s.error()};
    return p;
}

// The case numbers follow the order of CONFIG_KEYS, and serialize_config uses the same numbering.
// Adding or moving a key means changing both switches together.
Status read_config_field(Config& c, size_t index, const JsonNode& v) {
    std::string_view key = CONFIG_KEYS[index];
    switch (index) {
    case 0: return assign(c.workspace, read_text(v, key));
    case 1: return assign(c.language, read_language_setting(v));
    case 2: return assign(c.pinned_languages, read_text_list(v, key));
    case 3: return assign(c.show_pinned_languages, read_bool(v, key));
    case 4: return assign(c.theme, read_theme_setting(v));
    case 5: return assign(c.font_pairing, read_font_pairing_setting(v));
    case 6: return assign(c.font_size, read_float(v, key));
    case 7: return assign(c.editor_font_size, read_float(v, key));
    case 8: return assign(c.sidebar_width, read_float(v, key));
    case 9: return assign(c.split_ratio, read_float(v, key));
    case 10: return assign(c.last_open, read_optional_text(v, key));
    case 11: return assign(c.pane, read_pane_setting(v));
    case 12: return assign(c.ignore_dirs, read_text_list(v, key));
    case 13: return assign(c.provider, read_provider_setting(v));
    case 14: return assign(c.api_key, read_text(v, key));
    case 15: return assign(c.model, read_text(v, key));
    case 16: return assign(c.openai_api_key, read_text(v, key));
    case 17: return assign(c.openai_model, read_text(v, key));
    case 18: return assign(c.openai_base_url, read_text(v, key));
    case 19: return assign(c.claude_cli, read_text(v, key));
    case 20: return assign(c.claude_cli_model, read_text(v, key));
    case 21: return assign(c.codex_cli, read_text(v, key));
    case 22: return assign(c.codex_model, read_text(v, key));
    case 23: return assign(c.max_tokens, read_u32(v, key));
    case 24: return assign(c.effort, read_text(v, key));
    case 25: return assign(c.show_thinking, read_bool(v, key));
    case 26: return assign(c.llm_panel_open, read_bool(v, key));
    case 27: return assign(c.print, read_print_options(v));
    case 28: return assign(c.export_format, read_export_format_setting(v));
    // Indices past 28 are export_dir: null clears it, and a string sets it as a path.
    default: {
        Result<std::optional<std::string>> dir = read_optional_text(v, key);
        if (!dir) return Error{dir.error()};
        if (*dir) c.export_dir = fs::path(**dir);
        else c.export_dir.reset();
        return {};
    }
    }
}

}  // namespace

// Fields missing from the file keep the values of default_config. Nothing is normalised here, so
// out-of-range sizes pass through until normalize_config.
Result<Config> read_config(std::string_view text) {
    Result<JsonNode> root = parse_json(text);
    if (!root) return Error{root.error()};
    Config c = default_config();
    Status s = read_record(*root, CONFIG_KEYS, "settings",
                          [&](size_t index, const JsonNode& v) { return read_config_field(c, index, v); });
    if (!s) return Error{s.error()};
    return c;
}

// Repairs a Config after reading. Blank model names, a blank base URL and an unknown effort are
// replaced by defaults; sizes are clamped, and the workspace is filled in and made absolute.
void normalize_config(Config& c) {
    if (is_blank(c.model)) c.model = DEFAULT_MODEL;
    if (is_blank(c.openai_model)) c.openai_model = DEFAULT_OPENAI_MODEL;
    if (is_blank(c.openai_base_url)) c.openai_base_url = DEFAULT_OPENAI_BASE_URL;
    if (!effort_from_name(c.effort)) c.effort = DEFAULT_EFFORT;
    // This must come before the clamp. std::clamp compares with <, and every comparison with NaN
    // is false, so a NaN would pass through the clamp unchanged.
    if (!std::isfinite(c.split_ratio)) c.split_ratio = 0.5f;
    c.font_size = std::clamp(c.font_size, FONT_SIZE_MIN, FONT_SIZE_MAX);
    c.editor_font_size = std::clamp(c.editor_font_size, EDITOR_FONT_SIZE_MIN, EDITOR_FONT_SIZE_MAX);
    c.sidebar_width = std::clamp(c.sidebar_width, SIDEBAR_WIDTH_MIN, SIDEBAR_WIDTH_MAX);
    c.split_ratio = std::clamp(c.split_ratio, SPLIT_RATIO_MIN, SPLIT_RATIO_MAX);
    c.max_tokens = std::clamp(c.max_tokens, MAX_TOKENS_MIN, MAX_TOKENS_MAX);
    // workspace_from_typed then expands "~", anchors relative paths at the home folder and drops a
    // trailing slash.
    if (c.workspace.empty()) c.workspace = default_workspace();
    c.workspace = workspace_from_typed(c.workspace);
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Quotes s as a JSON string. Each decoded character's bytes are copied unchanged, except quotes,
// backslashes and control characters. Expects valid UTF-8; append_text and write_path ensure that
// before calling.
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    size_t pos = 0;
    while (pos < s.size()) {
        size_t start = pos;
        char32_t c = utf8_next(s, pos);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                out += "\\u00";
                out += HEX[(c >> 4) & 0xF];
                out += HEX[c & 0xF];
            } else {
                // Copies the character's original bytes, so multi-byte characters are written as
                // they are, not escaped.
                out.append(s.substr(start, pos - start));
            }
        }
    }
    out += '"';
}

// A text field: kept as it is when valid UTF-8; otherwise invalid bytes become U+FFFD so the
// file stays readable.
void append_text(std::string& out, std::string_view s) {
    if (is_valid_utf8(s)) append_json_string(out, s);
    else append_json_string(out, decode_utf8_lossy(s).text);
}

// The shortest decimal that reads back as the same float, with ".0" on whole numbers.
void append_float(std::string& out, float v) {
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, ec == std::errc() ? static_cast<size_t>(ptr - buf) : 0);
    out += s;
    // Example: 14.0f prints as "14" and gets ".0" appended; 0.5f stays "0.5", and 1e+20f keeps its
    // exponent unchanged.
    if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Builds indented JSON text in out_. first_ holds one flag per open container, true until its
// first member or element. The flag decides whether a comma is written and whether the closing
// bracket goes on its own line. Callers append each value right after key or element.
class PrettyWriter {
public:
    void begin_object() {
        out_ += '{';
        first_.push_back(true);
    }
    void end_object() { close('}'); }
    void begin_array() {
        out_ += '[';
        first_.push_back(true);
    }
    void end_array() { close(']'); }
    // Starts a member: separator, line break, indentation, key.
    void key(std::string_view k) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
        // Depth is the number of open containers, at two spaces each, so a member of the top
        // object is indented by two spaces.
        newline(first_.size());
        append_json_string(out_, k);
        out_ += ": ";
    }
    // Starts an array element.
    void element() {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
        newline(first_.size());
    }
    std::string& out() { return out_; }

private:
    void newline(size_t depth) {
        out_ += '\n';
        out_.append(depth * 2, ' ');
    }
    // An empty container closes on the same line, giving {} or []; otherwise the bracket is
    // indented at the parent's depth.
    void close(char c) {
        bool empty = first_.back();
        first_.pop_back();
        if (!empty) newline(first_.size());
        out_ += c;
    }

    std::string out_;
    std::vector<bool> first_;
};

// Each string goes through append_text, so invalid UTF-8 in an entry becomes U+FFFD instead of
// failing.
void write_text_list(PrettyWriter& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const std::string& s : list) {
        w.element();
        append_text(w.out(), s);
    }
    w.end_array();
}

// Unlike text fields, a path with invalid UTF-8 is refused rather than altered, which fails the
// whole serialisation.
Status write_path(PrettyWriter& w, const fs::path& p) {
    const std::string& s = p.native();
    if (!is_valid_utf8(s)) return Error{"path contains invalid UTF-8 characters"};
    append_json_string(w.out(), s);
    return {};
}

// A non-finite size would be written as null, which no reader accepts: the whole file would
// then be unreadable. The field's default is written instead.
void write_size(PrettyWriter& w, float v, float fallback) { append_float(w.out(), std::isfinite(v) ? v : fallback); }

void write_bool(PrettyWriter& w, bool v) { w.out() += v ? "true" : "false"; }

void write_name(PrettyWriter& w, std::string_view name) { append_json_string(w.out(), name); }

// A missing language, or an index at or past LANGUAGE_COUNT, is written as "auto", which
// read_language_setting reads back as detect. Codes are written in lower case.
void write_language(PrettyWriter& w, std::optional<uint8_t> language) {
    if (language && *language < LANGUAGE_COUNT) append_json_string(w.out(), ascii_lower(LANGUAGES[*language].code));
    else append_json_string(w.out(), "auto");
}

}  // namespace

// Writes every key of CONFIG_KEYS in order, indented by PrettyWriter, with no trailing line break.
// It fails only when the workspace or the export folder holds invalid UTF-8.
Result<std::string> serialize_config(const Config& c) {
    // A plain Config, not default_config, supplies the fallback values for non-finite sizes.
    const Config defaults;
    PrettyWriter w;
    w.begin_object();
    for (size_t i = 0; i < CONFIG_KEYS.size(); ++i) {
        w.key(CONFIG_KEYS[i]);
        switch (i) {
        case 0:
            if (Status s = write_path(w, c.workspace); !s) return Error{s.error()};
            break;
        case 1: write_language(w, c.language); break;
        case 2: write_text_list(w, c.pinned_languages); break;
        case 3: write_bool(w, c.show_pinned_languages); break;
        case 4: write_name(w, theme_name(c.theme)); break;
        case 5: write_name(w, font_pairing_name(c.font_pairing)); break;
        case 6: write_size(w, c.font_size, defaults.font_size); break;
        case 7: write_size(w, c.editor_font_size, defaults.editor_font_size); break;
        case 8: write_size(w, c.sidebar_width, defaults.sidebar_width); break;
        case 9: write_size(w, c.split_ratio, defaults.split_ratio); break;
        case 10:
            if (c.last_open) append_text(w.out(), *c.last_open);
            else w.out() += "null";
            break;
        case 11: write_name(w, view_mode_name(c.pane)); break;
        case 12: write_text_list(w, c.ignore_dirs); break;
        case 13: write_name(w, provider_name(c.provider)); break;
        case 14: append_text(w.out(), c.api_key); break;
        case 15: append_text(w.out(), c.model); break;
        case 16: append_text(w.out(), c.openai_api_key); break;
        case 17: append_text(w.out(), c.openai_model); break;
        case 18: append_text(w.out(), c.openai_base_url); break;
        case 19: append_text(w.out(), c.claude_cli); break;
        case 20: append_text(w.out(), c.claude_cli_model); break;
        case 21: append_text(w.out(), c.codex_cli); break;
        case 22: append_text(w.out(), c.codex_model); break;
        // Plain decimal digits, which read_u32 reads back as an Unsigned node.
        case 23: w.out() += std::to_string(c.max_tokens); break;
        case 24: append_text(w.out(), c.effort); break;
        case 25: write_bool(w, c.show_thinking); break;
        case 26: write_bool(w, c.llm_panel_open); break;
        // The print record is always written as an object with its four members, in the same order
        // as PRINT_KEYS.
        case 27:
            w.begin_object();
            w.key("paper");
            write_name(w, paper_size_name(c.print.paper));
            w.key("landscape");
            write_bool(w, c.print.landscape);
            w.key("text_size");
            write_name(w, text_size_name(c.print.text_size));
            w.key("header");
            write_bool(w, c.print.header);
            w.end_object();
            break;
        case 28: write_name(w, export_format_name(c.export_format)); break;
        default:
            if (c.export_dir) {
                if (Status s = write_path(w, *c.export_dir); !s) return Error{s.error()};
            } else {
                w.out() += "null";
            }
            break;
        }
    }
    w.end_object();
    return std::move(w.out());
}

// ---------------------------------------------------------------------------------------------
// Files and folders

namespace {

constexpr mode_t CONFIG_DIR_MODE = 0700;
constexpr mode_t CONFIG_FILE_MODE = 0600;
// Settings files are a few kilobytes; anything far larger is not one.
constexpr size_t CONFIG_READ_LIMIT = 1u << 20;

enum class FileState { Missing, Usable, Unusable };

// Result of checking the file on disk. Missing is reported only when stat gives ENOENT; problem is
// empty unless state is Unusable.
struct FileCheck {
    FileState state = FileState::Missing;
    Config config;  // read but not normalised, when usable
    std::string problem;
};

FileCheck check_config_file(const fs::path& path) {
    FileCheck out;
    struct stat st;
    // Any other stat failure does not count as missing: the read below then reports why the file
    // cannot be used.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return out;
    out.state = FileState::Unusable;
    Result<FileBytes> bytes = read_file_bytes(path, CONFIG_READ_LIMIT);
    if (!bytes) {
        out.problem = "the settings file could not be read: " + bytes.error();
        return out;
    }
    // The limit is 1 MiB (1048576 bytes); a file the reader had to cut short is refused rather
    // than parsed in part.
    if (bytes->truncated) {
        out.problem = "the settings file is too large (over " + std::to_string(CONFIG_READ_LIMIT) + " bytes)";
        return out;
    }
    Result<Config> config = read_config(bytes->bytes);
    if (!config) {
        out.problem = "the settings file is not valid: " + config.error();
        return out;
    }
    out.state = FileState::Usable;
    out.config = std::move(*config);
    return out;
}

// Moves an unusable settings file to "config.json.bad-{YYYYMMDD-HHMMSS}" (with "-2", "-3"...
// when that name is taken) so that writing the settings cannot destroy it.
Status keep_aside(const fs::path& path) {
    std::string base = path.filename().string() + ".bad-" + format_local_now("%Y%m%d-%H%M%S");
    int err = 0;
    // rename_no_replace returns an errno value. Only EEXIST moves on to the next name, up to
    // base-100. Any other error, or all 100 names taken, ends with an Error and leaves the file in
    // place.
    for (int n = 1; n <= 100; ++n) {
        fs::path target = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        err = rename_no_replace(path, target);
        if (err == 0) return {};
        if (err != EEXIST) break;
    }
    return Error{"could not keep the unreadable settings file aside: " + errno_text(err)};
}

}  // namespace

// Returns config.json inside the "pebblenotes" folder under config_root. If that folder cannot be
// stat'ed and a "pebble-notes" folder exists there, that folder is renamed first. The rename's
// result is ignored, and the returned path is the same either way; nothing is created here.
fs::path config_path() {
    fs::path base = config_root();
    fs::path dir = base / "pebblenotes";
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        fs::path legacy = base / "pebble-notes";
        std::error_code ec;
        if (fs::is_directory(legacy, ec)) ::rename(legacy.c_str(), dir.c_str());
    }
    return dir / "config.json";
}

// Returns the first of three candidate folders that exists as a directory, or the Documents "work"
// folder when none does; nothing is created.
fs::path default_workspace() {
    fs::path documents_work = documents_dir() / "work";
    for (const fs::path& candidate : {home_dir() / "ドキュメント" / "work", documents_work, home_dir() / "Pebblenotes"}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return documents_work;
}

// Turns a folder as typed into an absolute, lexically normal path. "~" is the home folder, while
// "~/notes/" and "notes" both become home/notes, and "/" stays "/". Only "~" and "~/" are
// expanded; "~other" is treated as relative. Empty input is returned empty.
fs::path workspace_from_typed(const fs::path& typed) {
    if (typed.empty()) return typed;
    const std::string& text = typed.native();
    fs::path p = typed;
    if (text == "~") p = home_dir();
    else if (text.starts_with("~/")) p = home_dir() / text.substr(2);
    else if (p.is_relative()) p = home_dir() / p;
    p = p.lexically_normal();
    // lexically_normal keeps a trailing slash as an empty filename. Dropping it gives "/a/b" for
    // "/a/b/", while the root itself is kept.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Config's own defaults, with the workspace chosen from folders found on disk.
Config default_config() {
    Config c;
    c.workspace = default_workspace();
    return c;
}

// Always returns a normalised Config. A usable file supplies it; a missing file gives defaults
// with an empty problem; an unusable one gives defaults plus a description in problem.
LoadedConfig load_config_reporting() {
    // The file as the writes asked for so far leave it.
    wait_for_background_config_writes();
    LoadedConfig out;
    FileCheck check = check_config_file(config_path());
    if (check.state == FileState::Usable) {
        out.config = std::move(check.config);
    } else {
        out.config = default_config();
        out.problem = std::move(check.problem);
    }
    normalize_config(out.config);
    return out;
}

// Drops the problem text and keeps only the Config.
Config load_config() { return load_config_reporting().config; }

// Writes through write_file_atomically_at with mode 0600 for a newly created file.
Status write_via_tmp(const fs::path& path, std::string_view bytes) {
    AtomicWriteOptions options;
    options.new_file_mode = CONFIG_FILE_MODE;
    return write_file_atomically_at(path, bytes, options);
}

namespace {

Status save_config_at(const fs::path& path, const Config& config);

// The one thread that writes the settings file in the background. It holds at most one write
// waiting: a newer record asked for replaces one not yet written.
class BackgroundConfigWriter {
public:
    // request_stop is followed by a notify because run's wait predicate checks the stop flag;
    // without the notify the thread could sleep forever.
    ~BackgroundConfigWriter() {
        // What was asked for is still written before the thread ends.
        wait_idle();
        if (thread_.joinable()) {
            thread_.request_stop();
            wake_.notify_all();
            thread_.join();
        }
    }
    // emplace replaces any request not yet taken, so of several quick submits only the last is
    // written. The thread is started by the first submit.
    void submit(fs::path path, Config config) {
        std::lock_guard lock(mutex_);
        waiting_.emplace(std::move(path), std::move(config));
        if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        wake_.notify_all();
    }
    // Returns once nothing is queued and no write is running; writing_ covers the time the lock is
    // released during a save.
    void wait_idle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return !waiting_ && !writing_; });
    }
    // The hook runs on the writer thread before each save, outside the lock.
    void set_hook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

private:
    // Takes the queued request under the lock, then releases the lock for the hook and the save.
    // This keeps disk work from blocking submit and wait_idle. Save errors are discarded. The loop
    // ends only when stop is requested and nothing is waiting.
    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return waiting_ || stop.stop_requested(); });
            if (!waiting_) return;
            std::pair<fs::path, Config> job = std::move(*waiting_);
            waiting_.reset();
            writing_ = true;
            // Copied under the lock, so set_hook may replace hook_ while this copy runs.
            std::function<void()> hook = hook_;
            lock.unlock();
            if (hook) hook();
            (void)save_config_at(job.first, job.second);
            lock.lock();
            writing_ = false;
            idle_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::optional<std::pair<fs::path, Config>> waiting_;
    bool writing_ = false;
    std::function<void()> hook_;
    std::jthread thread_;  // last: it ends before the members it uses
};

// A function-local static: created on first use with thread-safe initialisation, and destroyed at
// program exit, when its destructor flushes any queued write.
BackgroundConfigWriter& background_config_writer() {
    static BackgroundConfigWriter writer;
    return writer;
}

}  // namespace

// config_path is resolved on the caller's thread, and the Config is copied into the queue.
void save_config_in_background(const Config& config) { background_config_writer().submit(config_path(), config); }

void wait_for_background_config_writes() { background_config_writer().wait_idle(); }

void set_background_config_write_hook(std::function<void()> hook) {
    background_config_writer().set_hook(std::move(hook));
}

// Writes on the caller's thread and returns the outcome, unlike the background save.
Status save_config(const Config& config) {
    // A background write asked for earlier must not land over this one.
    wait_for_background_config_writes();
    return save_config_at(config_path(), config);
}

namespace {

// Serialises first, so a Config that cannot be written leaves the disk untouched. Then it makes
// sure the folders exist, moves an unusable file aside, and writes atomically.
Status save_config_at(const fs::path& path, const Config& config) {
    Result<std::string> bytes = serialize_config(config);
    if (!bytes) return Error{bytes.error()};

    fs::path dir = path.parent_path();
    std::error_code ec;
    // Folders above the settings folder get default permissions; only the settings folder itself
    // is created with 0700.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return Error{dir.parent_path().string() + ": " + ec.message()};
    // EEXIST is accepted, so an existing folder is reused.
    if (::mkdir(dir.c_str(), CONFIG_DIR_MODE) != 0 && errno != EEXIST) return Error{dir.string() + ": " + errno_text(errno)};
    // The file holds API keys: the folder and the file are for the user alone, also when they
    // were created by something else.
    ::chmod(dir.c_str(), CONFIG_DIR_MODE);

    // A file that exists but cannot be read or parsed is renamed first; if that fails, nothing is
    // written. For a missing file, the chmod in the else branch fails and its result is ignored.
    if (check_config_file(path).state == FileState::Unusable) {
        if (Status s = keep_aside(path); !s) return s;
    } else {
        ::chmod(path.c_str(), CONFIG_FILE_MODE);
    }
    return write_via_tmp(path, *bytes);
}

}  // namespace
