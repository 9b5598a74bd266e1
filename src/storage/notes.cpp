#include "storage/notes.hpp"
#include "storage/workspace_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/ascii.hpp"
#include "text/line_ends.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

const std::string_view NOTE_COLOR_NAMES[NOTE_COLOR_COUNT] = {
    "default", "coral", "peach", "sand", "mint", "sage", "fog", "storm", "dusk", "blossom", "clay", "chalk",
};

const std::string_view NOTE_TRUNCATED_NOTICE =
    "\n\n> ⚠ ファイルが大きいため Pebblenotes では途中まで読み込んでいます。\n";

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Longest file name the file system takes, in bytes.
constexpr size_t NAME_MAX_BYTES = 255;
// Numbered names "-2" ... "-9999" are tried before the process-id fallback.
constexpr int LAST_NUMBERED_NAME = 9999;

// --- text helpers -------------------------------------------------------------------------

bool starts_with_white_space(std::string_view s) {
    if (s.empty()) return false;
    size_t pos = 0;
    return is_white_space(utf8_next(s, pos));
}

bool ends_with_white_space(std::string_view s) {
    if (s.empty()) return false;
    size_t pos = utf8_prev(s, s.size());
    return is_white_space(utf8_next(s, pos));
}

// A front-matter line ends at its line feed; a line break inside a value would end the value
// (or the whole block) early, so carriage returns and line feeds are written as spaces.
std::string single_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string lossy_text(const std::string& bytes) { return decode_utf8_lossy(bytes).text; }

std::string io_error(const fs::path& path, int err) { return path.string() + ": " + errno_text(err); }

// Whether anything (a file, folder or link, even a dangling one) is at `path`.
bool entry_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes through a temporary of the platform's unique pattern. A temporary of the older
// pattern "{name}.tmp{pid}" left under this process's id is removed first (its writer, an
// earlier run with the same id, is gone).
Status write_atomically(const fs::path& target, std::string_view bytes, bool no_replace) {
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Error{io_error(target.parent_path(), ec.value())};
    }
    const std::string old_temp = target.filename().string() + (target.has_extension() ? "" : ".md") + ".tmp" +
                                 std::to_string(static_cast<long long>(::getpid()));
    ::unlink((target.parent_path() / old_temp).c_str());
    AtomicWriteOptions options;
    options.no_replace = no_replace;
    return write_file_atomically_at(target, bytes, options);
}

fs::path numbered_note_path(const fs::path& folder, const std::string& name, long long number) {
    if (number <= 1) return folder / (name + ".md");
    return folder / (name + "-" + std::to_string(number) + ".md");
}

// Path components used to compare and join paths: root, empty and "." components dropped.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p) {
        if (c.empty() || c == "." || c == p.root_name() || c == p.root_directory()) continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

// --- colours and times ----------------------------------------------------------------------

std::string_view note_color_name(NoteColor color) {
    size_t index = static_cast<size_t>(color);
    return index < NOTE_COLOR_COUNT ? NOTE_COLOR_NAMES[index] : NOTE_COLOR_NAMES[0];
}

NoteColor note_color_from_name(std::string_view name) {
    std::string wanted = ascii_lower(trim_white_space(name));
    for (size_t i = 0; i < NOTE_COLOR_COUNT; ++i)
        if (wanted == NOTE_COLOR_NAMES[i]) return static_cast<NoteColor>(i);
    return NoteColor::Default;
}

LocalDateTime local_date_time_at(std::time_t t, uint32_t nanoseconds) {
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalDateTime out;
    out.unix_seconds = static_cast<int64_t>(t);
    out.nanoseconds = nanoseconds;
    out.utc_offset_seconds = static_cast<int32_t>(tm.tm_gmtoff);
    return out;
}

LocalDateTime local_date_time_now() { return local_date_time_at(wall_now()); }

std::string local_now() { return format_local_now(NOTE_STAMP_FORMAT); }

// --- front matter -----------------------------------------------------------------------------

namespace {

// A double-quoted scalar starting at s[pos] (a double quote), read as YAML reads it: its escapes
// undone. On success `pos` is just past the closing quote. None when the quote is not closed or
// an escape is not one YAML knows.
std::optional<std::string> read_double_quoted(std::string_view s, size_t& pos) {
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '0': out += '\0'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 't': case '\t': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'v': out += '\v'; break;
            case 'f': out += '\f'; break;
            case 'r': out += '\r'; break;
            case 'e': out += '\x1B'; break;
            case ' ': out += ' '; break;
            case '"': out += '"'; break;
            case '/': out += '/'; break;
            case '\\': out += '\\'; break;
            case 'N': append_utf8(out, 0x85); break;
            case '_': append_utf8(out, 0xA0); break;
            case 'L': append_utf8(out, 0x2028); break;
            case 'P': append_utf8(out, 0x2029); break;
            case 'x': case 'u': case 'U': {
                const size_t digits = s[i] == 'x' ? 2 : s[i] == 'u' ? 4 : 8;
                if (i + digits >= s.size()) return std::nullopt;
                uint32_t cp = 0;
                const char* first = s.data() + i + 1;
                const auto [end, ec] = std::from_chars(first, first + digits, cp, 16);
                if (ec != std::errc() || end != first + digits) return std::nullopt;
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
                append_utf8(out, cp);
                i += digits;
                break;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// A single-quoted scalar starting at s[pos]: '' inside stands for one quote. On success `pos` is
// just past the closing quote; none when it is not closed.
std::optional<std::string> read_single_quoted(std::string_view s, size_t& pos) {
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] != '\'') {
            out += s[i];
        } else if (i + 1 < s.size() && s[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            pos = i + 1;
            return out;
        }
    }
    return std::nullopt;
}

// A quoted scalar at s[pos] (either quote).
std::optional<std::string> read_quoted(std::string_view s, size_t& pos) {
    return s[pos] == '"' ? read_double_quoted(s, pos) : read_single_quoted(s, pos);
}

// Whether what follows a value is nothing, or white space and a comment.
bool only_comment_after(std::string_view rest) {
    const std::string_view t = trim_white_space_start(rest);
    return t.empty() || (t.front() == '#' && t.size() < rest.size());
}

// Whether a YAML reader takes a bare text for something other than that text: a boolean or null
// (YAML 1.1 and 1.2 words), a number in any of its forms, a date or time.
bool plain_reads_as_other_type(std::string_view v) {
    std::string lower = ascii_lower(v);
    for (std::string_view word : {"y", "n", "yes", "no", "true", "false", "on", "off", "null", "~", "=", "<<"})
        if (lower == word) return true;
    std::string_view t = v;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (t.empty()) return false;
    lower = ascii_lower(t);
    if (lower == ".inf" || lower == ".nan") return true;
    const bool numeric_start = (t.front() >= '0' && t.front() <= '9') ||
                               (t.front() == '.' && t.size() > 1 && t[1] >= '0' && t[1] <= '9');
    if (!numeric_start) return false;
    // Digits with what numbers, dates and times are written with: taken for one of them (more
    // texts than YAML reads so are quoted, which reads back the same).
    return t.find_first_not_of("0123456789abcdefABCDEFxXoO_.:+- tTzZ") == std::string_view::npos;
}

}  // namespace

std::string unquote_scalar(std::string_view text) {
    std::string_view s = trim_white_space(text);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'')) {
        size_t end = 0;
        std::optional<std::string> value = read_quoted(s, end);
        if (value && only_comment_after(s.substr(end))) return std::move(*value);
    }
    // Not a well-formed quoted scalar: a matching outer pair is removed, \\ and \" inside double
    // quotes undone, everything else kept.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        char quote = s.front();
        std::string_view inner = s.substr(1, s.size() - 2);
        if (quote == '\'') return std::string(inner);
        std::string out;
        out.reserve(inner.size());
        for (size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == '\\' || inner[i + 1] == '"')) {
                out += inner[i + 1];
                ++i;
            } else {
                out += inner[i];
            }
        }
        return out;
    }
    return std::string(s);
}

std::string quote_front_matter_value(std::string_view value_in, bool in_list) {
    std::string value = single_line(value_in);
    auto indicator_start = [&] {
        if (std::string_view("#[]{},&*!|>%@`'\"").find(value.front()) != std::string_view::npos) return true;
        // "-", "?" and ":" start a list item, a key or a value when a blank or nothing follows.
        return std::string_view("-?:").find(value.front()) != std::string_view::npos &&
               (value.size() == 1 || value[1] == ' ' || value[1] == '\t');
    };
    bool plain = !value.empty() && !starts_with_white_space(value) && !ends_with_white_space(value) &&
                 !indicator_start() && value.find(": ") == std::string::npos && value.back() != ':' &&
                 value.find(" #") == std::string::npos && value.find("\t#") == std::string::npos &&
                 value.find(":\t") == std::string::npos && !plain_reads_as_other_type(value) &&
                 !(in_list && value.find_first_of(",[]{}") != std::string::npos);
    if (plain) return value;
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> split_unquoted_list(std::string_view text) {
    std::vector<std::string> items;
    size_t pos = 0;
    while (true) {
        // A well-formed quoted piece is passed over whole: a comma inside it does not split.
        size_t end = pos;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
        if (end < text.size() && (text[end] == '"' || text[end] == '\'')) {
            size_t after = end;
            if (read_quoted(text, after)) end = after;
        }
        const size_t comma = std::min(text.find(',', end), text.size());
        std::string item(trim_white_space(unquote_scalar(text.substr(pos, comma - pos))));
        if (!item.empty()) items.push_back(std::move(item));
        if (comma >= text.size()) break;
        pos = comma + 1;
    }
    return items;
}

std::optional<std::vector<FlowListItem>> read_flow_list(std::string_view text_in) {
    // A carriage return inside a line is read as the space the writer writes it as.
    std::string flat(text_in);
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    std::string_view text = flat;
    const bool several_lines = text.find('\n') != std::string_view::npos;
    text = trim_white_space(text);
    if (text.empty() || text.front() != '[') return std::nullopt;
    std::vector<FlowListItem> items;
    size_t i = 1;
    auto skip_blanks = [&] {
        while (i < text.size()) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
            } else if (c == '#' && several_lines && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' || text[i - 1] == '\r')) {
                // A comment at the end of a line of a list written over several lines.
                while (i < text.size() && text[i] != '\n') ++i;
            } else {
                break;
            }
        }
    };
    while (true) {
        skip_blanks();
        if (i >= text.size()) return std::nullopt;  // not closed
        if (text[i] == ']') {
            ++i;
            break;
        }
        if (text[i] == ',') {  // an empty item
            ++i;
            continue;
        }
        FlowListItem item;
        const size_t start = i;
        if (text[i] == '"' || text[i] == '\'') {
            std::optional<std::string> value = read_quoted(text, i);
            if (!value) return std::nullopt;
            item.value = std::move(*value);
            item.written = std::string(text.substr(start, i - start));
        } else {
            if (text[i] == '[' || text[i] == '{') return std::nullopt;  // a nested list or map
            // A plain item ends at a comma or the closing bracket (on one line, " #" stays part
            // of it, as the program has always read it; over several lines it starts a comment).
            while (i < text.size() && text[i] != ',' && text[i] != ']' && text[i] != '\n') {
                // (A carriage return inside a line is written as the space it counts as.)
                if (several_lines && text[i] == '#' && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\r')) break;
                if (text[i] == '[' || text[i] == '{' || text[i] == '}') return std::nullopt;
                ++i;
            }
            std::string_view raw = trim_white_space(text.substr(start, i - start));
            if (raw.find(": ") != std::string_view::npos || raw.ends_with(':')) return std::nullopt;  // a map
            item.value = std::string(raw);
            const bool fits = raw.find('#') == std::string_view::npos && raw.find('\t') == std::string_view::npos;
            if (fits) item.written = item.value;
        }
        skip_blanks();
        if (i < text.size() && text[i] != ',' && text[i] != ']') return std::nullopt;  // text after a quoted item
        if (i < text.size() && text[i] == ',') ++i;
        item.value = std::string(trim_white_space(item.value));
        if (item.value.empty()) continue;
        items.push_back(std::move(item));
    }
    if (!only_comment_after(text.substr(i))) return std::nullopt;
    return items;
}

namespace {

// A front-matter line that the reader keeps as it is: (key, value) split at its first colon and
// trimmed, or ("", the line) when it has no colon.
std::pair<std::string, std::string> extra_entry(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {std::string(), std::string(line)};
    return {std::string(trim_white_space(line.substr(0, colon))), std::string(trim_white_space(line.substr(colon + 1)))};
}

// One entry of a front-matter block: its first line (trailing white space removed) and the
// lines that continue it, exactly as read (only a carriage return before the line feed dropped),
// then the blank lines after it. A top-level comment line, or a blank line that follows no
// entry, is an entry of its own (`comment`), kept where it stood.
struct FrontMatterEntry {
    std::string_view first;
    std::vector<std::string_view> more;
    std::vector<std::string_view> trailing;
    bool comment = false;
};

// Whether a line continues the entry before it: it is indented, or it is a block-list item
// ("- item", or "-" alone). A carriage return inside a line counts as the space it is written as.
bool continues_entry(std::string_view line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    if (line.empty()) return false;
    if (blank(line.front())) return true;
    line = trim_white_space_end(line);
    return line.front() == '-' && (line.size() == 1 || blank(line[1]));
}

// The entries of a front-matter block (the text between its opening and closing lines).
// Blank and comment lines between two lines of one entry stay with it (a blank line inside a
// literal value is part of the value); blank lines at its end belong to it too (a kept "|+"
// value ends in them). A line that does not continue an entry starts a new one that the lines
// after it may continue; a continuing line with no entry before it (at the top of the block) is
// an entry of its own. Other comment and blank lines are entries of their own.
std::vector<FrontMatterEntry> front_matter_entries(std::string_view block) {
    std::vector<FrontMatterEntry> entries;
    bool open = false;  // the last entry takes continuation lines
    std::vector<std::string_view> between;  // blank and comment lines since the last line of it
    // Lines after an open entry that no continuation followed: its blank lines up to the first
    // comment line at the left edge belong to it, the rest are entries of their own.
    auto settle = [&] {
        size_t k = 0;
        for (; k < between.size(); ++k) {
            if (!trim_white_space(between[k]).empty() && !continues_entry(between[k])) break;
            entries.back().trailing.push_back(between[k]);
        }
        for (; k < between.size(); ++k) entries.push_back(FrontMatterEntry{between[k], {}, {}, true});
        between.clear();
    };
    size_t pos = 0;
    while (pos < block.size()) {
        size_t nl = block.find('\n', pos);
        size_t end = nl == std::string_view::npos ? block.size() : nl;
        std::string_view raw = block.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? block.size() : nl + 1;
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        std::string_view line = trim_white_space_end(raw);
        std::string_view content = trim_white_space_start(line);
        if (content.empty() || content.front() == '#') {
            if (open) between.push_back(raw);
            else entries.push_back(FrontMatterEntry{raw, {}, {}, true});
            continue;
        }
        if (open && continues_entry(line)) {
            std::vector<std::string_view>& more = entries.back().more;
            // Blank lines held as the end of the entry were inside it after all.
            more.insert(more.end(), entries.back().trailing.begin(), entries.back().trailing.end());
            entries.back().trailing.clear();
            more.insert(more.end(), between.begin(), between.end());
            more.push_back(raw);
            between.clear();
            continue;
        }
        if (open) settle();
        entries.push_back(FrontMatterEntry{line, {}, {}, false});
        open = !continues_entry(line);
    }
    if (open) settle();
    return entries;
}

// The lines of an entry as read, joined by line feeds.
std::string entry_lines(std::string_view first, const std::vector<std::string_view>& more) {
    std::string lines(first);
    for (std::string_view line : more) {
        lines += '\n';
        lines += line;
    }
    return lines;
}

// Keeps an entry the reader does not take into a field: its (key, value) from its first line,
// and its lines as read (with the blank lines after it) so that the writer can put it back
// unchanged, in its place.
void keep_extra_entry(NoteMeta& meta, const FrontMatterEntry& entry) {
    std::vector<std::string_view> lines = entry.more;
    lines.insert(lines.end(), entry.trailing.begin(), entry.trailing.end());
    meta.read_layout.push_back(FrontMatterPiece{FrontMatterPiece::Kind::Extra, {}, {}, {}, {}, meta.extra.size()});
    meta.extra.push_back(extra_entry(entry.first));
    meta.extra_lines.push_back(entry_lines(entry.first, lines));
}

// An item of a block list as it would stand in a flow list, or empty when it cannot.
std::string flow_form(std::string_view written, bool quoted) {
    if (quoted) return std::string(written);
    if (written.find_first_of(",[]{}#\t") != std::string_view::npos) return {};
    return std::string(written);
}

// The tags of a block list under `tags:` ("- item" lines, all at one indentation), each item
// through the same unquoting as the flow form, with its text as written. None when a line is
// anything else (a nested list or map, an anchor, alias, tag or block value, an item over
// several lines): then the entry is kept as read instead.
std::optional<std::vector<FlowListItem>> block_list_tags(const std::vector<std::string_view>& lines) {
    std::vector<FlowListItem> items;
    std::optional<size_t> indent;
    for (std::string_view raw : lines) {
        // Read as the writer would write the line: a carriage return inside it as a space.
        const std::string written = single_line(raw);
        std::string_view line = trim_white_space_end(written);
        std::string_view content = trim_white_space_start(line);
        if (content.empty() || content.front() == '#') continue;
        const size_t spaces = line.find_first_not_of(' ');
        if (indent && spaces != *indent) return std::nullopt;
        indent = spaces;
        std::string_view rest = line.substr(spaces);
        if (!rest.starts_with("- ")) return std::nullopt;
        rest = trim_white_space(rest.substr(2));
        if (rest.empty()) return std::nullopt;
        FlowListItem item;
        if (rest.front() == '"' || rest.front() == '\'') {
            size_t end = 0;
            std::optional<std::string> value = read_quoted(rest, end);
            if (!value || !only_comment_after(rest.substr(end))) return std::nullopt;
            item.value = std::move(*value);
            item.written = flow_form(rest.substr(0, end), true);
        } else {
            if (std::string_view("[]{}#&*!|>%@`?:-,").find(rest.front()) != std::string_view::npos ||
                rest.find(": ") != std::string_view::npos || rest.back() == ':')
                return std::nullopt;
            // A comment after a plain item is not part of it.
            size_t hash = rest.find(" #");
            if (hash == std::string_view::npos) hash = rest.find("\t#");
            if (hash != std::string_view::npos) rest = trim_white_space_end(rest.substr(0, hash));
            item.value = std::string(rest);
            item.written = flow_form(rest, false);
        }
        item.value = std::string(trim_white_space(item.value));
        if (item.value.empty()) return std::nullopt;
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::nullopt;
    return items;
}

// The note's own fields of `meta` as they stand.
FrontMatterFields own_fields(const NoteMeta& meta) {
    return FrontMatterFields{meta.title, static_cast<uint8_t>(meta.color), meta.pinned,
                             meta.tags, meta.created, meta.updated};
}

// Sets the tags of `meta` from list items read from the file.
void take_tags(NoteMeta& meta, std::vector<FlowListItem> items) {
    meta.tags.clear();
    meta.read_tag_items.clear();
    for (FlowListItem& item : items) {
        meta.tags.push_back(item.value);
        meta.read_tag_items.emplace_back(std::move(item.value), std::move(item.written));
    }
    meta.tags_unreadable = false;
}

// The comment after a quoted value or a flow list on one line, with the white space before it;
// empty when there is none.
std::string value_comment(std::string_view value) {
    std::string_view rest;
    if (value.starts_with('"') || value.starts_with('\'')) {
        size_t end = 0;
        if (!read_quoted(value, end)) return {};
        rest = value.substr(end);
    } else if (value.starts_with('[') && value.rfind(']') != std::string_view::npos) {
        rest = value.substr(value.rfind(']') + 1);
    }
    if (trim_white_space(rest).empty() || !only_comment_after(rest)) return {};
    return std::string(rest);
}

// The front matter of `text` read into `meta`; returns the offset at which the body starts
// (0 when there is no closed front-matter block).
size_t read_front_matter(std::string_view text, NoteMeta& meta) {
    size_t first_nl = text.find('\n');
    meta.crlf = uses_crlf(text);
    if (first_nl == std::string_view::npos || trim_white_space_end(text.substr(0, first_nl)) != "---") return 0;

    // Find the closing line; an indented "---" does not close.
    size_t block_start = first_nl + 1;
    size_t block_end = std::string_view::npos;  // start of the closing line
    size_t body_start = text.size();
    for (size_t pos = block_start; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = trim_white_space_end(text.substr(pos, end - pos));
        if (line == "---" || line == "...") {
            block_end = pos;
            body_start = nl == std::string_view::npos ? text.size() : nl + 1;
            break;
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    if (block_end == std::string_view::npos) return 0;

    meta.has_front_matter = true;
    auto field = [&](const FrontMatterEntry& entry, std::string_view key) {
        std::string after;
        for (std::string_view line : entry.trailing) {
            after += single_line(line);
            after += '\n';
        }
        const std::string flat = single_line(entry.first);
        std::string comment = entry.more.empty() ? value_comment(trim_white_space(std::string_view(flat).substr(flat.find(':') + 1)))
                                                 : std::string();
        meta.read_layout.push_back(FrontMatterPiece{FrontMatterPiece::Kind::Field, std::string(key),
                                                    entry_lines(entry.first, entry.more), std::move(after),
                                                    std::move(comment), 0});
    };
    for (const FrontMatterEntry& entry : front_matter_entries(text.substr(block_start, block_end - block_start))) {
        if (entry.comment) {
            meta.read_layout.push_back(FrontMatterPiece{FrontMatterPiece::Kind::Lines, {}, std::string(entry.first), {}, {}, 0});
            continue;
        }
        // The line as the writer writes it: a carriage return inside it is a space, so that a
        // value reads the same before and after a save.
        const std::string flat_line = single_line(entry.first);
        std::string_view line = flat_line;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            keep_extra_entry(meta, entry);
            continue;
        }
        std::string key(trim_white_space(line.substr(0, colon)));
        std::string_view value = trim_white_space(line.substr(colon + 1));
        if (!entry.more.empty()) {
            // A value over several lines: tags written as a block list or as a flow list over
            // several lines are read; any other is kept as read and written back as one unit.
            std::optional<std::vector<FlowListItem>> items;
            if (key == "tags" && value.empty()) items = block_list_tags(entry.more);
            else if (key == "tags" && value.starts_with('[')) items = read_flow_list(entry_lines(value, entry.more));
            if (items) {
                take_tags(meta, std::move(*items));
                field(entry, key);
            } else {
                if (key == "tags") {
                    // The last `tags` key is the one a YAML reader takes.
                    meta.tags.clear();
                    meta.read_tag_items.clear();
                    meta.tags_unreadable = true;
                }
                keep_extra_entry(meta, entry);
            }
        } else if (key == "title") {
            std::string title = unquote_scalar(value);
            meta.title = title.empty() ? std::nullopt : std::optional<std::string>(std::move(title));
            field(entry, key);
        } else if (key == "color" || key == "pinned") {
            // A comment after the name or the word is no part of it (a carriage return inside
            // the line counts as the space it is written as).
            const std::string flat = single_line(value);
            std::string v = unquote_scalar(flat);
            if (const size_t hash = flat.find(" #"); hash != std::string::npos && !flat.starts_with('"') && !flat.starts_with('\''))
                v = unquote_scalar(std::string_view(flat).substr(0, hash));
            if (key == "color") {
                meta.color = note_color_from_name(v);
                field(entry, key);
                continue;
            }
            meta.pinned = v == "true" || v == "yes" || v == "1";
            field(entry, key);
        } else if (key == "tags") {
            std::optional<std::vector<FlowListItem>> items = read_flow_list(value);
            if (items) {
                take_tags(meta, std::move(*items));
                field(entry, key);
            } else if (value.starts_with('[') || value.starts_with('{') || value.starts_with('&') || value.starts_with('*') ||
                       value.starts_with('!') || value.starts_with('|') || value.starts_with('>')) {
                // A list or another value the reader cannot take: kept as read.
                meta.tags.clear();
                meta.read_tag_items.clear();
                meta.tags_unreadable = true;
                keep_extra_entry(meta, entry);
            } else {
                // Tags without brackets, split at commas outside quotes.
                std::vector<FlowListItem> plain;
                for (std::string& tag : split_unquoted_list(value)) plain.push_back(FlowListItem{std::move(tag), {}});
                take_tags(meta, std::move(plain));
                field(entry, key);
            }
        } else if (key == "created" || key == "updated") {
            std::string stamp = unquote_scalar(value);
            std::optional<std::string>& slot = key == "created" ? meta.created : meta.updated;
            slot = stamp.empty() ? std::nullopt : std::optional<std::string>(std::move(stamp));
            field(entry, key);
        } else {
            keep_extra_entry(meta, entry);
        }
    }
    meta.read_fields = own_fields(meta);

    // The blank lines between the block and the body: line feeds, and in a CR LF text CR LF.
    size_t skip = body_start;
    while (skip < text.size()) {
        if (text[skip] == '\n') ++skip;
        else if (meta.crlf && text[skip] == '\r' && skip + 1 < text.size() && text[skip + 1] == '\n') skip += 2;
        else break;
    }
    return skip;
}

}  // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
    FrontMatterSplit out;
    const size_t body_start = read_front_matter(text, out.meta);
    out.body = std::string(text.substr(body_start));
    return out;
}

bool front_matter_writes_own_line(const NoteMeta& meta, std::string_view key) {
    if (key == "title") return meta.title.has_value();
    if (key == "color") return true;
    if (key == "pinned") return meta.pinned;
    if (key == "tags") return !meta.tags.empty();
    if (key == "created") return meta.created.has_value();
    if (key == "updated") return meta.updated.has_value();
    return false;
}

std::string write_front_matter(const NoteMeta& meta, std::string_view body) {
    std::string out;
    write_front_matter_to(out, meta, body);
    return out;
}

namespace {

// The note's own keys in the order the program writes them.
constexpr std::string_view OWN_KEYS[] = {"title", "color", "pinned", "tags", "created", "updated"};

bool is_own_key(std::string_view key) {
    return std::find(std::begin(OWN_KEYS), std::end(OWN_KEYS), key) != std::end(OWN_KEYS);
}

// A time stamp as the program writes it: one in its own stamp format bare, as it always was (a
// YAML reader takes it for the date and time it is); any other text quoted where needed.
std::string stamp_value(std::string_view stamp) {
    static constexpr std::string_view form = "0000-00-00 00:00:00";
    bool own = stamp.size() == form.size();
    for (size_t i = 0; own && i < form.size(); ++i)
        own = form[i] == '0' ? (stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] == form[i];
    return own ? std::string(stamp) : quote_front_matter_value(stamp);
}

// The program's line for one of its own keys (with its line feed), or empty when the note has
// no value to write for it.
std::string own_line(const NoteMeta& meta, std::string_view key) {
    if (key == "title") return meta.title ? "title: " + quote_front_matter_value(*meta.title) + "\n" : std::string();
    if (key == "color") return "color: " + std::string(note_color_name(meta.color)) + "\n";
    if (key == "pinned") return meta.pinned ? "pinned: true\n" : std::string();
    if (key == "tags") {
        if (meta.tags.empty()) return {};
        // Tags that were in the file go back as they were written there; new ones are quoted
        // where a YAML reader would read them as something else.
        std::vector<bool> used(meta.read_tag_items.size(), false);
        std::string line = "tags: [";
        for (size_t i = 0; i < meta.tags.size(); ++i) {
            if (i > 0) line += ", ";
            std::string written;
            for (size_t k = 0; k < meta.read_tag_items.size() && written.empty(); ++k) {
                if (used[k] || meta.read_tag_items[k].first != meta.tags[i] || meta.read_tag_items[k].second.empty())
                    continue;
                used[k] = true;
                written = meta.read_tag_items[k].second;
            }
            line += written.empty() ? quote_front_matter_value(meta.tags[i], true) : single_line(written);
        }
        return line + "]\n";
    }
    if (key == "created") return meta.created ? "created: " + stamp_value(*meta.created) + "\n" : std::string();
    if (key == "updated") return meta.updated ? "updated: " + stamp_value(*meta.updated) + "\n" : std::string();
    return {};
}

// Whether the note's value for an own key is still the one read from the file.
bool own_field_unchanged(const NoteMeta& meta, std::string_view key) {
    if (!meta.read_fields) return false;
    const FrontMatterFields& r = *meta.read_fields;
    if (key == "title") return r.title == meta.title;
    if (key == "color") return r.color == static_cast<uint8_t>(meta.color);
    if (key == "pinned") return r.pinned == meta.pinned;
    if (key == "tags") return r.tags == meta.tags;
    if (key == "created") return r.created == meta.created;
    if (key == "updated") return r.updated == meta.updated;
    return false;
}

// Lines joined by line feeds, each written with its line end (a carriage return or line feed
// inside a line as a space, so that it stays one line).
void append_lines(std::string& out, std::string_view lines) {
    for (size_t pos = 0; pos <= lines.size();) {
        const size_t nl = std::min(lines.find('\n', pos), lines.size());
        out += single_line(lines.substr(pos, nl - pos));
        out += '\n';
        pos = nl + 1;
    }
}

// An `extra` entry as it will be written: exactly as read while unchanged, else "key: value".
std::string extra_text(const NoteMeta& meta, size_t i) {
    const auto& [key, value] = meta.extra[i];
    std::string entry;
    const bool read = i < meta.extra_lines.size();
    const std::string_view lines = read ? std::string_view(meta.extra_lines[i]) : std::string_view();
    if (read && extra_entry(lines.substr(0, lines.find('\n'))) == meta.extra[i]) {
        append_lines(entry, lines);
    } else {
        if (!key.empty()) {
            entry += single_line(key);
            entry += ": ";
        }
        entry += single_line(value);
        entry += "\n";
    }
    return entry;
}

// The block of a note read from a file, in the order it was read: the pieces the user did not
// change exactly as read, a changed field in the place of the line it came from, a field the
// file did not have beside the program's other fields.
void write_read_layout(std::string& out, const NoteMeta& meta) {
    const std::vector<FrontMatterPiece>& layout = meta.read_layout;
    // The key of an own field that a piece stands for, or empty.
    // An entry kept in `extra` counts as one of the field's while the field is changed and
    // written from the note: it then gives way to the program's line.
    auto piece_key = [&](const FrontMatterPiece& p) -> std::string_view {
        if (p.kind == FrontMatterPiece::Kind::Field) return p.key;
        if (p.kind == FrontMatterPiece::Kind::Extra && p.extra < meta.extra.size() && is_own_key(meta.extra[p.extra].first) &&
            front_matter_writes_own_line(meta, meta.extra[p.extra].first) &&
            !own_field_unchanged(meta, meta.extra[p.extra].first))
            return meta.extra[p.extra].first;
        return {};
    };
    // Where each own key's line goes: after the last piece of it, or none when it has none.
    std::vector<std::string> before(layout.size() + 1);
    auto last_piece_of = [&](std::string_view key) -> std::optional<size_t> {
        std::optional<size_t> last;
        for (size_t i = 0; i < layout.size(); ++i)
            if (piece_key(layout[i]) == key) last = i;
        return last;
    };
    // The first place a new field may go: after the pieces at the top that could only stand
    // there (lines that continue no entry, and comment and blank lines), so that none of them
    // joins it.
    auto first_line = [&](const FrontMatterPiece& p) -> std::string_view {
        std::string_view lines = p.lines;
        if (p.kind == FrontMatterPiece::Kind::Extra)
            lines = p.extra < meta.extra_lines.size() ? std::string_view(meta.extra_lines[p.extra]) : std::string_view();
        return lines.substr(0, lines.find('\n'));
    };
    size_t top = 0;
    while (top < layout.size() &&
           (layout[top].kind == FrontMatterPiece::Kind::Lines || continues_entry(single_line(first_line(layout[top])))))
        ++top;
    for (size_t k = 0; k < std::size(OWN_KEYS); ++k) {
        const std::string_view key = OWN_KEYS[k];
        if (last_piece_of(key)) continue;
        const std::string line = own_line(meta, key);
        if (line.empty()) continue;
        // Beside the nearest of the program's fields before it in its order, else before the
        // nearest after it, else at the top.
        std::optional<size_t> at;  // the line goes before the piece of this index
        for (size_t j = k; j-- > 0 && !at;)
            if (auto p = last_piece_of(OWN_KEYS[j])) at = *p + 1;
        for (size_t j = k + 1; j < std::size(OWN_KEYS) && !at; ++j) {
            for (size_t i = 0; i < layout.size() && !at; ++i)
                if (piece_key(layout[i]) == OWN_KEYS[j]) at = i;
        }
        before[std::max(at.value_or(top), top)] += line;
    }
    std::vector<bool> extra_placed(meta.extra.size(), false);
    // The program's line written in the place of piece i; among the pieces at the top that
    // continue no entry, after them, so that none joins it.
    auto place_own = [&](size_t i, const std::string& line) {
        if (i + 1 < top) before[top] += line;
        else out += line;
    };
    for (size_t i = 0; i < layout.size(); ++i) {
        const FrontMatterPiece& p = layout[i];
        out += before[i];
        switch (p.kind) {
            case FrontMatterPiece::Kind::Lines: append_lines(out, p.lines); break;
            case FrontMatterPiece::Kind::Field:
                if (own_field_unchanged(meta, p.key)) {
                    append_lines(out, p.lines);
                } else if (last_piece_of(p.key) == i) {
                    std::string line = own_line(meta, p.key);
                    // A comment after the value stays on its line.
                    if (!line.empty() && !p.comment.empty()) line.insert(line.size() - 1, p.comment);
                    place_own(i, line);
                }
                out += p.trailing;
                break;
            case FrontMatterPiece::Kind::Extra:
                if (p.extra >= meta.extra.size()) break;
                extra_placed[p.extra] = true;
                if (!piece_key(p).empty()) {
                    // An entry of a key now written from the note's own field gives way to it.
                    if (last_piece_of(piece_key(p)) == i) place_own(i, own_line(meta, piece_key(p)));
                    break;
                }
                out += extra_text(meta, p.extra);
                break;
        }
    }
    out += before[layout.size()];
    // Entries added since the note was read.
    for (size_t i = 0; i < meta.extra.size(); ++i)
        if (!extra_placed[i] && !front_matter_writes_own_line(meta, meta.extra[i].first)) out += extra_text(meta, i);
}

// The block's closing line and the blank line after it, in the note's line ends, then the body.
void close_block_before_body(std::string& out, const NoteMeta& meta, std::string_view body) {
    out += "---\n\n";
    if (meta.crlf) out = with_crlf_line_ends(out);
    out += body;
    if (out.back() != '\n') out += meta.crlf ? "\r\n" : "\n";
}

}  // namespace

void write_front_matter_to(std::string& out, const NoteMeta& meta, std::string_view body) {
    out.clear();
    if (meta.byte_order_mark) out += BYTE_ORDER_MARK;
    if (meta.read_fields) {
        out.reserve(body.size() + 512);
        out += "---\n";
        write_read_layout(out, meta);
        close_block_before_body(out, meta, body);
        return;
    }
    // The other entries, each as it will be written. An entry whose first line continues the
    // one before it (indented, or a "- " item) could only have stood at the top of the block
    // when it was read: it is written there again, before the program's own lines, so that it
    // does not join one of them when the file is read next.
    std::string leading;
    std::string entries;
    for (size_t i = 0; i < meta.extra.size(); ++i) {
        // A key written below from the note's own fields is not written twice: an entry of it
        // kept as read (a value over several lines) gives way to the program's value.
        if (front_matter_writes_own_line(meta, meta.extra[i].first)) continue;
        std::string entry = extra_text(meta, i);
        (continues_entry(entry.substr(0, entry.find('\n'))) ? leading : entries) += entry;
    }

    out.reserve(body.size() + leading.size() + entries.size() + 256);
    out += "---\n";
    out += leading;
    for (std::string_view key : OWN_KEYS) out += own_line(meta, key);
    out += entries;
    close_block_before_body(out, meta, body);
}

// --- titles -------------------------------------------------------------------------------------

std::optional<std::string> title_from_first_heading(std::string_view body) {
    // Only the first 40 lines are looked at: a long note is not split whole.
    size_t pos = 0;
    for (size_t i = 0; i < 40 && pos < body.size(); ++i) {
        const size_t nl = body.find('\n', pos);
        const size_t end = nl == std::string_view::npos ? body.size() : nl;
        std::string_view line = trim_white_space(body.substr(pos, end - pos));
        pos = nl == std::string_view::npos ? body.size() : nl + 1;
        if (line.size() < 2) continue;
        if (line.starts_with("# ")) {
            std::string_view title = trim_white_space(line.substr(2));
            if (!title.empty()) return std::string(title);
        } else if (line.starts_with("##")) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string title_from_file_name(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::string(lookup_translation(current_language(), "無題", "Untitled"));
    return lossy_text(name.stem().string());
}

std::string note_title(const NoteMeta& meta, std::string_view body, const fs::path& path) {
    if (meta.title) return *meta.title;
    if (auto heading = title_from_first_heading(body)) return std::move(*heading);
    return title_from_file_name(path);
}

uint64_t new_note_text_id() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void keep_text_ids(std::span<Note> fresh, std::span<const Note> old) {
    // Both lists are in the note order, and a change moves only a few notes in it: the old note
    // at the same place, shifted as far as the last one found was, is tried first. The map of
    // the old paths is made only when that guess misses.
    std::unordered_map<std::string_view, size_t> by_path;
    ptrdiff_t shift = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        Note& note = fresh[i];
        const std::string& path = note.path.native();
        const ptrdiff_t guess = static_cast<ptrdiff_t>(i) + shift;
        const Note* before = nullptr;
        if (guess >= 0 && guess < static_cast<ptrdiff_t>(old.size()) && old[guess].path.native() == path) {
            before = &old[guess];
        } else {
            if (by_path.empty()) {
                by_path.reserve(old.size());
                for (size_t j = 0; j < old.size(); ++j) by_path.emplace(old[j].path.native(), j);
            }
            auto it = by_path.find(path);
            if (it == by_path.end()) continue;
            before = &old[it->second];
            shift = static_cast<ptrdiff_t>(it->second) - static_cast<ptrdiff_t>(i);
        }
        if (before->text_id == 0 || before->body_lower_pending) continue;
        if (note.body_lower_pending) {
            // A body read for later lowering takes the old lowered text when the body is the same.
            if (before->body == note.body) {
                note.body_lower = before->body_lower;
                note.text_id = before->text_id;
                note.body_lower_pending = false;
            }
        } else if (before->body_lower.size() == note.body_lower.size() && before->body_lower == note.body_lower) {
            note.text_id = before->text_id;
        }
    }
}

void update_note_lowercase(Note& note) {
    note.title_lower = to_lower(note.title);
    note.body_lower = to_lower(note.body);
    note.text_id = new_note_text_id();
    note.body_lower_pending = false;
    note.path_lower = to_lower(note.rel_path);
}

void lower_pending_body(Note& note) {
    if (!note.body_lower_pending) return;
    note.body_lower = to_lower(note.body);
    note.text_id = new_note_text_id();
    note.body_lower_pending = false;
}

bool lower_pending_bodies(std::span<Note> notes, size_t max_bytes, size_t threads) {
    // The pending notes of this step, in list order.
    std::vector<Note*> step;
    size_t bytes = 0;
    size_t i = 0;
    for (; i < notes.size(); ++i) {
        if (!notes[i].body_lower_pending) continue;
        if (max_bytes != 0 && !step.empty() && bytes >= max_bytes) break;
        step.push_back(&notes[i]);
        bytes += notes[i].body.size();
    }
    // Each thread takes the notes that begin in its share of the bytes.
    threads = std::clamp<size_t>(threads, 1, std::max<size_t>(1, step.size()));
    const auto lower_run = [&](size_t t) {
        size_t at = 0;
        for (Note* note : step) {
            const size_t owner = bytes == 0 ? 0 : std::min(threads - 1, at * threads / bytes);
            if (owner == t) lower_pending_body(*note);
            at += note->body.size();
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            for (size_t t = 1; t < threads; ++t) helpers.emplace_back(lower_run, t);
        } catch (const std::system_error&) {
        }
        lower_run(0);
        // A run whose thread could not be started is lowered here.
        for (size_t t = helpers.size() + 1; t < threads; ++t) lower_run(t);
    }  // the helpers are joined here
    for (; i < notes.size(); ++i)
        if (notes[i].body_lower_pending) return false;
    return true;
}

// --- reading and saving ---------------------------------------------------------------------

Result<Note> read_note(const fs::path& root, const fs::path& path, BodyLowering lowering) {
    Result<FileBytes> bytes = read_file_bytes(path, NOTE_READ_LIMIT);
    if (!bytes) return Error{bytes.error()};
    uint64_t file_size = bytes->file_size;
    int64_t mtime_seconds = bytes->mtime_seconds;
    uint32_t mtime_nanoseconds = bytes->mtime_nanoseconds;
    if (!bytes->has_info) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return Error{io_error(path, errno)};
        file_size = static_cast<uint64_t>(st.st_size);
        mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
        mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    }

    // What the file held, to tell a later change of the same size and time.
    const uint64_t read_hash = note_bytes_hash(bytes->bytes);
    const bool shortened = bytes->truncated || file_size > NOTE_READ_LIMIT;
    // Valid text (nearly every note) is kept as read; only text with invalid bytes is copied
    // with the replacements.
    bool replaced = false;
    std::string text;
    if (is_valid_utf8(bytes->bytes)) {
        text = std::move(bytes->bytes);
    } else {
        DecodedText decoded = decode_utf8_lossy(bytes->bytes);
        text = std::move(decoded.text);
        replaced = decoded.replaced;
    }
    bytes->bytes = std::string();
    if (shortened) text += NOTE_TRUNCATED_NOTICE;
    Note note;
    const size_t bom = std::string_view(text).starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    const size_t body_start = bom + read_front_matter(std::string_view(text).substr(bom), note.meta);
    note.meta.byte_order_mark = bom > 0;
    // The body is the end of the text: keep the text's own buffer rather than copying it.
    text.erase(0, body_start);
    note.body = std::move(text);
    note.path = path;
    note.title = note_title(note.meta, note.body, path);
    note.rel_path = note_display_path(root, path);
    if (lowering == BodyLowering::Now) {
        update_note_lowercase(note);
    } else {
        note.title_lower = to_lower(note.title);
        note.path_lower = to_lower(note.rel_path);
        note.body_lower_pending = true;
    }
    note.size = file_size;
    note.modified = local_date_time_at(static_cast<std::time_t>(mtime_seconds), mtime_nanoseconds);
    note.read_lossy = shortened || replaced;
    note.file_identity = FileIdentity{bytes->device, bytes->inode};
    note.read_through_link = bytes->through_link;
    note.file_hash = read_hash;
    return note;
}

Status ensure_note_writable(const Note& note) {
    if (!note.read_lossy) return {};
    return Error{std::string(
        tr("このノートは読み込み時に途中で切り詰められたか、不正なバイトが置き換えられたため、保存しません。ファイルは元のまま残ります。",
           "This note was shortened or had invalid bytes replaced when it was read, so it is not saved; the file "
           "stays as it is."))};
}

std::string read_only_note_message() {
    return std::string(tr("このノートは読み取り専用のため保存しません", "This note is read-only; it is not saved"));
}

namespace {

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Read-only by its mode bits (which also tell a user whom the system would let write, such as
// root, that the file is not to be changed) or by the system's access check.
bool user_may_write(const fs::path& path, const struct stat& st) {
    return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool same_moment(const struct stat& st, const std::optional<LocalDateTime>& t) {
    return t && t->unix_seconds == static_cast<int64_t>(st.st_mtim.tv_sec) &&
           t->nanoseconds == static_cast<uint32_t>(st.st_mtim.tv_nsec);
}

// The link at the note's path leads to the file the note was read from.
bool link_leads_to_read_file(const Note& note, struct stat* target) {
    return note.read_through_link && note.file_identity && ::stat(note.path.c_str(), target) == 0 &&
           S_ISREG(target->st_mode) && identity_of(*target) == *note.file_identity;
}

// How a save may write the note's file: through the link at its path, or by replacing
// whatever entry is there (a file, a link, nothing). An error when it may not write at all.
Result<bool> save_through_link(const Note& note) {
    struct stat st;
    if (::lstat(note.path.c_str(), &st) != 0) {
        const int err = errno;
        if (err != ENOENT) return Error{io_error(note.path, err)};
        // The file is gone: it is written again, but never into a folder made anew.
        const fs::path dir = note.path.has_parent_path() ? note.path.parent_path() : fs::path(".");
        struct stat dir_st;
        if (::stat(dir.c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode))
            return Error{tr_fmt("このノートのフォルダー {folder} はもうありません。フォルダーを作り直さず、何も書き込んでいません",
                                "The note's folder {folder} no longer exists; it was not created again and nothing was written",
                                {{"folder", isolated_path(lossy_text(dir.string()))}})};
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (!link_leads_to_read_file(note, &target)) return false;  // the link itself is replaced
        if (!user_may_write(note.path, target)) return Error{read_only_note_message()};
        return true;
    }
    if (!S_ISREG(st.st_mode)) return Error{note.path.string() + ": not a regular file"};
    if (!user_may_write(note.path, st)) return Error{read_only_note_message()};
    return false;
}

// Calls `keep` with free names "{base}", "{stem} (2){ext}"... in `folder` until it does not
// fail with EEXIST; returns the name used.
Result<std::string> keep_under_free_name(const fs::path& folder, const std::string& base,
                                         const std::function<int(const fs::path&)>& keep) {
    int err = EEXIST;
    for (int n = 1; n <= 9999 && err == EEXIST; ++n) {
        const std::string name = trash_numbered_name(base, n);
        err = keep(folder / name);
        if (err == 0) return name;
    }
    return Error{io_error(folder / base, err)};
}

}  // namespace

namespace {

// Where the body starts in a note's whole text: the body ends the text, followed by the line end
// the writer adds after a last line that has none, "\r\n" in a CR LF note, else "\n". None when
// the text does not end so (nothing may then be taken from it as the body).
std::optional<size_t> body_offset_in_written_text(std::string_view text, std::string_view body, bool crlf) {
    const size_t added = body.empty() || body.back() == '\n' ? 0 : crlf ? 2 : 1;
    if (text.size() < body.size() + added) return std::nullopt;
    const size_t offset = text.size() - body.size() - added;
    if (text.compare(offset, body.size(), body) != 0) return std::nullopt;
    return offset;
}

// Writes the note's text and, on success, takes it into the note; the body is lowered now, or
// left pending and the written text handed out in `written`.
Status write_note_text(Note& note, std::string_view body_in, SavedText* written,
                       const std::function<void()>& before_replace = {}) {
    if (Status writable = ensure_note_writable(note); !writable) return writable;
    Result<bool> through_link = save_through_link(note);
    if (!through_link) return Error{through_link.error()};
    note.meta.updated = local_now();
    if (!note.meta.created) note.meta.created = local_now();
    std::string title = note_title(note.meta, body_in, note.path);
    // Into the buffer of `written` when there is one: its memory, kept from an earlier save, is
    // in use already, where a new buffer of a long note costs its first touch of every page.
    std::string own_text;
    std::string& text = written ? written->text : own_text;
    write_front_matter_to(text, note.meta, body_in);
    const std::optional<size_t> body_offset = body_offset_in_written_text(text, body_in, note.meta.crlf);
    if (!body_offset)
        return Error{note.path.string() + ": the text to write does not end with the note's body; nothing was written"};
    AtomicWriteOptions options;
    options.follow_links = *through_link;
    options.before_replace = before_replace;
    if (Status saved = write_file_atomically_at(note.path, text, options); !saved) return saved;

    // `body_in` may view the note's own body: the new body is taken from the written text,
    // into the body's own buffer.
    note.body.assign(text, *body_offset, body_in.size());
    note.title = std::move(title);
    note.title_lower = to_lower(note.title);
    if (written) {
        note.body_lower.clear();
        note.text_id = 0;
        note.body_lower_pending = true;
    } else {
        note.body_lower = to_lower(note.body);
        note.text_id = new_note_text_id();
        note.body_lower_pending = false;
    }
    note.size = text.size();
    note.file_hash = note_bytes_hash(text);
    struct stat st;
    note.read_through_link = *through_link;
    if (::stat(note.path.c_str(), &st) == 0) {
        note.file_identity = identity_of(st);
        // The file's own time, so the next save finds the file unchanged since this write.
        note.modified = local_date_time_at(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    } else {
        note.modified = local_date_time_now();
    }
    if (written) {
        written->body_offset = *body_offset;
        written->body_size = note.body.size();
    }
    return {};
}

}  // namespace

Status save_note(Note& note, std::string_view body) { return write_note_text(note, body, nullptr); }

fs::path trash_folder_for(const fs::path& workspace, const fs::path& note_path) {
    // The note's folder is compared as the system names it, its own name as it stands: a note
    // that is a link lies where the link is, not where it leads.
    std::error_code ec;
    fs::path root = fs::weakly_canonical(workspace, ec);
    if (ec) root = workspace;
    fs::path folder = fs::weakly_canonical(note_path.has_parent_path() ? note_path.parent_path() : fs::path("."), ec);
    if (ec) folder = note_path.parent_path();
    const bool inside = !workspace.empty() && path_is_below(root, folder / note_path.filename());
    return (inside ? workspace : note_path.parent_path()) / ".trash";
}

uint64_t note_bytes_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

bool note_file_changed(const Note& note) {
    struct stat st;
    if (::stat(note.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return static_cast<uint64_t>(st.st_size) != note.size || !same_moment(st, note.modified);
}

namespace {

// A file a save found at the note's path (links followed), held open until the save ends: what
// another program writes into it before the new text replaces it is still read after the
// rename, when no path leads to the file any more.
struct LookedAtFile {
    int fd = -1;
    FileIdentity identity;
    mode_t mode = 0;
    uint64_t hash = 0;  // of the bytes it held when it was looked at
};

class LookedAtFiles {
public:
    LookedAtFiles() = default;
    LookedAtFiles(const LookedAtFiles&) = delete;
    LookedAtFiles& operator=(const LookedAtFiles&) = delete;
    ~LookedAtFiles() {
        for (const LookedAtFile& f : files) ::close(f.fd);
    }
    bool holds(const FileIdentity& identity) const {
        return std::any_of(files.begin(), files.end(), [&](const LookedAtFile& f) { return f.identity == identity; });
    }
    std::vector<LookedAtFile> files;
};

// The whole of the open file `fd`, read from its start.
Result<std::string> read_whole_open_file(int fd, const fs::path& path) {
    std::string out;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error{io_error(path, errno)};
        if (n == 0) return out;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
}

// Reads the regular file at `path` (links followed) whole, with its information in `info`; the
// file is held open in `looked` when given.
Result<std::string> look_at_file(const fs::path& path, LookedAtFiles* looked, struct stat* info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error{io_error(path, errno)};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const bool regular = S_ISREG(st.st_mode);
        ::close(fd);
        return Error{regular ? io_error(path, err) : path.string() + ": not a regular file"};
    }
    Result<std::string> bytes = read_whole_open_file(fd, path);
    if (!bytes || !looked) {
        ::close(fd);
    } else {
        looked->files.push_back(LookedAtFile{fd, identity_of(st), st.st_mode, note_bytes_hash(*bytes)});
    }
    if (info) *info = st;
    return bytes;
}

// Whether `disk` (the bytes of the note's file now, of information `st`) is what the program last
// read from the file or wrote to it.
bool holds_known_text(const Note& note, std::string_view disk, const struct stat& st) {
    if (note.file_hash) return disk.size() == note.size && note_bytes_hash(disk) == *note.file_hash;
    // A note not read from its file (made in memory): its size and time, or the file as the
    // writer would write what the note holds (the writer puts back a byte-order mark it was read
    // with).
    if (static_cast<uint64_t>(st.st_size) == note.size && same_moment(st, note.modified)) return true;
    std::string_view text = disk;
    if (!note.meta.byte_order_mark && text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    return text == write_front_matter(note.meta, note.body);
}

std::string kept_version_name(const Note& note) {
    return format_local_now("%Y%m%d-%H%M%S") + "_" + lossy_text(note.path.filename().string());
}

// Keeps `bytes`, a version of the note's file of mode `mode`, in `trash_folder` under a free name;
// returns the name.
Result<std::string> keep_version(const Note& note, const fs::path& trash_folder, std::string_view bytes, mode_t mode) {
    if (Status folder = make_real_folder_below(trash_folder.parent_path(), trash_folder); !folder)
        return Error{folder.error()};
    AtomicWriteOptions options;
    options.no_replace = true;
    options.follow_links = false;
    options.new_file_mode = mode & 0777;
    std::string last_error;
    Result<std::string> kept = keep_under_free_name(trash_folder, kept_version_name(note), [&](const fs::path& p) {
        Status written = write_file_atomically_at(p, bytes, options);
        if (written) return 0;
        last_error = written.error();
        return ::access(p.c_str(), F_OK) == 0 ? EEXIST : EIO;
    });
    if (!kept) return Error{last_error.empty() ? kept.error() : last_error};
    return kept;
}

// keep_outside_change, with the file looked at held open in `looked` when given.
Result<std::string> keep_outside_change_looking(Note& note, const fs::path& trash_folder, LookedAtFiles* looked) {
    if (note.read_lossy) return std::string();  // it is not written over its file anyway
    struct stat st;
    if (::lstat(note.path.c_str(), &st) != 0) return std::string();
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (!link_leads_to_read_file(note, &target)) {
            // A link the save will replace: kept as a link to the same place, unread.
            std::error_code ec;
            fs::path to = fs::read_symlink(note.path, ec);
            if (ec) return Error{io_error(note.path, ec.value())};
            if (to.is_relative()) to = (note.path.parent_path() / to).lexically_normal();
            if (Status folder = make_real_folder_below(trash_folder.parent_path(), trash_folder); !folder)
                return Error{folder.error()};
            return keep_under_free_name(trash_folder, kept_version_name(note), [&](const fs::path& p) {
                return ::symlink(to.c_str(), p.c_str()) == 0 ? 0 : errno;
            });
        }
    } else if (!S_ISREG(st.st_mode)) {
        return std::string();  // the save refuses it
    }
    struct stat info;
    Result<std::string> disk = look_at_file(note.path, looked, &info);
    if (!disk) return Error{disk.error()};
    if (holds_known_text(note, *disk, info)) return std::string();
    Result<std::string> kept = keep_version(note, trash_folder, *disk, info.st_mode);
    if (!kept) return kept;
    // The version on disk is now kept: a save that fails after this does not keep it again.
    note.size = disk->size();
    note.modified = local_date_time_at(info.st_mtim.tv_sec, static_cast<uint32_t>(info.st_mtim.tv_nsec));
    note.file_hash = note_bytes_hash(*disk);
    return kept;
}

}  // namespace

Result<std::string> keep_outside_change(Note& note, const fs::path& trash_folder) {
    return keep_outside_change_looking(note, trash_folder, nullptr);
}

OpenNoteSave save_open_note(Note& note, std::string_view body, const fs::path& trash_folder, SavedText* written,
                            const std::function<void()>& before_replace) {
    OpenNoteSave out;
    // A save that is refused keeps nothing aside: it would keep the same version again at every try.
    if (Status writable = ensure_note_writable(note); !writable) {
        out.message = writable.error();
        return out;
    }
    Result<bool> through_link = save_through_link(note);
    if (!through_link) {
        out.refused = through_link.error() == read_only_note_message();
        out.message = through_link.error();
        return out;
    }
    LookedAtFiles looked;
    Result<std::string> kept = keep_outside_change_looking(note, trash_folder, &looked);
    if (!kept) {
        out.refused = true;
        out.message = tr_fmt("このノートはほかのアプリで変更されていましたが、ディスク上の版を退避できなかったため保存していません: {e}",
                             "This note was changed outside Pebblenotes and its version on disk couldn't be kept aside, so your edits weren't saved: {e}",
                             {{"e", kept.error()}});
        return out;
    }
    out.kept_as = std::move(*kept);
    // The versions on record: the one kept or found unchanged at the first look.
    std::vector<uint64_t> on_record;
    for (const LookedAtFile& f : looked.files) on_record.push_back(f.hash);
    // The last look before the rename: a file another program put at the path since the first
    // look is held too. (One it puts there between this look and the rename is not seen.)
    const auto last_look = [&] {
        if (before_replace) before_replace();
        if (looked.files.empty()) return;
        struct stat st;
        const int found = *through_link ? ::stat(note.path.c_str(), &st) : ::lstat(note.path.c_str(), &st);
        if (found != 0 || !S_ISREG(st.st_mode) || looked.holds(identity_of(st))) return;
        (void)look_at_file(note.path, &looked, nullptr);
    };
    Status saved = write_note_text(note, body, written, last_look);
    if (!saved) {
        out.refused = saved.error() == read_only_note_message();
        out.message = saved.error();
        return out;
    }
    out.saved = true;
    // What the replaced files hold now: a change made after the first look is kept as well.
    for (const LookedAtFile& f : looked.files) {
        Result<std::string> now = read_whole_open_file(f.fd, note.path);
        if (!now) continue;
        const uint64_t hash = note_bytes_hash(*now);
        if (std::find(on_record.begin(), on_record.end(), hash) != on_record.end()) continue;
        Result<std::string> name = keep_version(note, trash_folder, *now, f.mode);
        if (!name) continue;
        out.kept_as = std::move(*name);
        on_record.push_back(hash);
    }
    return out;
}

Result<fs::path> write_recovery_file(const Note& note, std::string_view body) {
    const fs::path folder = data_root() / "pebblenotes" / "recovered";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{io_error(folder, ec.value())};
    std::string name = note.path.has_filename() ? note.path.stem().string() : std::string();
    if (name.empty()) name = "note";
    const std::string base = name + "-" + format_local_now("%Y%m%d-%H%M%S");
    const std::string text = write_front_matter(note.meta, body);
    AtomicWriteOptions options;
    options.no_replace = true;
    options.follow_links = false;
    options.new_file_mode = 0600;
    std::string last_error = "no free name";
    for (int n = 1; n <= 9999; ++n) {
        const fs::path path = folder / (n == 1 ? base + ".md" : base + "-" + std::to_string(n) + ".md");
        if (entry_exists(path)) continue;
        Status written = write_file_atomically_at(path, text, options);
        if (written) return path;
        last_error = written.error();
        if (!entry_exists(path)) break;  // failed for another reason than the name
    }
    return Error{last_error};
}

Result<fs::path> write_new_note_file(const fs::path& folder, std::string_view title, std::string_view text) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{io_error(folder, ec.value())};
    std::string name = file_name_from_title(title);
    auto try_write = [&](const fs::path& path) -> Status { return write_atomically(path, text, true); };
    for (long long i = 1; i <= LAST_NUMBERED_NAME; ++i) {
        fs::path path = numbered_note_path(folder, name, i);
        if (entry_exists(path)) continue;
        Status written = try_write(path);
        if (written) return path;
        // Someone took the name between the check and the rename: try the next one.
        if (!entry_exists(path)) return Error{written.error()};
    }
    fs::path path = numbered_note_path(folder, name, static_cast<long long>(::getpid()));
    Status written = try_write(path);
    if (!written) return Error{written.error()};
    return path;
}

Result<fs::path> create_note(const fs::path& folder, std::string_view title_in, std::optional<std::string_view> body) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{io_error(folder, ec.value())};
    std::string title(trim_white_space(title_in));
    if (title.empty()) title = lookup_translation(current_language(), "無題のノート", "Untitled note");

    NoteMeta meta;
    meta.title = title;
    meta.created = local_now();
    meta.updated = local_now();
    std::string text = body ? write_front_matter(meta, *body) : write_front_matter(meta, "# " + title + "\n\n");
    return write_new_note_file(folder, title, text);
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
    return write_atomically(target, bytes, false);
}

// --- file names and paths -----------------------------------------------------------------------

fs::path unique_note_path(const fs::path& folder, std::string_view title) {
    std::string name = file_name_from_title(title);
    for (long long i = 1; i <= LAST_NUMBERED_NAME; ++i) {
        fs::path path = numbered_note_path(folder, name, i);
        if (!entry_exists(path)) return path;
    }
    return numbered_note_path(folder, name, static_cast<long long>(::getpid()));
}

std::string file_name_from_title(std::string_view title) {
    std::string cleaned;
    cleaned.reserve(title.size());
    for (size_t pos = 0; pos < title.size();) {
        char32_t c = utf8_next(title, pos);
        switch (c) {
            case 0: case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '|': case '\\':
                cleaned += '-';
                break;
            default:
                if (c < 0x21) cleaned += ' ';
                else append_utf8(cleaned, c);
        }
    }

    std::string_view name = trim_white_space(cleaned);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    name = trim_white_space(name);
    std::string out = name.empty() ? std::string(lookup_translation(current_language(), "無題", "Untitled"))
                                   : std::string(name);

    // Names Windows reserves for devices, also with an extension ("con.txt").
    std::string base = ascii_upper(trim_white_space_end(std::string_view(out).substr(0, out.find('.'))));
    bool reserved = base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
                    base == "CONOUT$";
    if (!reserved && (base.starts_with("COM") || base.starts_with("LPT"))) {
        std::string_view rest = std::string_view(base).substr(3);
        reserved = rest == "¹" || rest == "²" || rest == "³" || (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9');
    }
    if (reserved) out.insert(out.begin(), '_');

    out.resize(char_to_byte(out, FILE_NAME_MAX_CHARS));
    out.resize(utf8_floor_boundary(out, FILE_NAME_MAX_BYTES));
    return out;
}

namespace {

bool starts_with_parts(const std::vector<fs::path>& root_parts, const std::vector<fs::path>& parts) {
    return root_parts.size() <= parts.size() && std::equal(root_parts.begin(), root_parts.end(), parts.begin());
}

// The components from `start` on, without "..", joined with '/'.
std::string join_parts(const std::vector<fs::path>& parts, size_t start) {
    std::string out;
    for (size_t i = start; i < parts.size(); ++i) {
        if (parts[i] == "..") continue;
        if (!out.empty()) out += '/';
        out += lossy_text(parts[i].string());
    }
    return out;
}

}  // namespace

bool path_is_below(const fs::path& root, const fs::path& path) {
    return root.is_absolute() == path.is_absolute() && starts_with_parts(components(root), components(path));
}

namespace {

// Whether the '/'-separated names of `text` are all plain: none empty (no doubled or trailing
// '/'), none "." or "..".
bool plain_names(std::string_view text) {
    for (;;) {
        const size_t slash = text.find('/');
        const std::string_view name = text.substr(0, slash);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string_view::npos) return true;
        text.remove_prefix(slash + 1);
    }
}

// The display path of a note found by walking the root: the root's text, '/', then plain names.
// The scan asks this for every note, so it is answered from the text alone (the same answer the
// comparison of components gives); nullopt for any other path.
std::optional<std::string> display_path_below(std::string_view root, std::string_view path) {
    if (root.size() < 2 || root.front() != '/' || !plain_names(root.substr(1))) return std::nullopt;
    if (path.size() <= root.size() + 1 || !path.starts_with(root) || path[root.size()] != '/') return std::nullopt;
    const std::string_view rest = path.substr(root.size() + 1);
    if (!plain_names(rest)) return std::nullopt;
    if (is_valid_utf8(rest)) return std::string(rest);
    return decode_utf8_lossy(rest).text;
}

}  // namespace

std::string note_display_path(const fs::path& root, const fs::path& path) {
    if (std::optional<std::string> below = display_path_below(root.native(), path.native())) return std::move(*below);
    const std::vector<fs::path> root_parts = components(root);
    const std::vector<fs::path> parts = components(path);
    if (root.is_absolute() == path.is_absolute() && starts_with_parts(root_parts, parts))
        return join_parts(parts, root_parts.size());
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return lossy_text((ec ? path : abs).lexically_normal().string());
}

std::string workspace_relative_path(const fs::path& root, const fs::path& path) {
    const std::vector<fs::path> root_parts = components(root);
    const std::vector<fs::path> parts = components(path);
    // An absolute path outside the root keeps its components; only the root itself is dropped.
    return join_parts(parts, starts_with_parts(root_parts, parts) ? root_parts.size() : 0);
}

Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return Error{io_error(target, ec.value())};
    fs::directory_iterator it(source, ec);
    if (ec) return Error{io_error(source, ec.value())};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        fs::path dest = target / entry.path().filename();
        fs::file_status link_status = entry.symlink_status(ec);
        if (ec) return Error{io_error(entry.path(), ec.value())};
        if (fs::is_directory(link_status)) {
            if (Status copied = copy_dir_recursive(entry.path(), dest); !copied) return copied;
        } else {
            fs::copy_file(entry.path(), dest, fs::copy_options::overwrite_existing, ec);
            if (ec) return Error{io_error(entry.path(), ec.value())};
        }
    }
    if (ec) return Error{io_error(source, ec.value())};
    return {};
}
