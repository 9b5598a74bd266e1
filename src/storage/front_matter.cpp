#include "storage/front_matter.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <tuple>

#include "i18n/text.hpp"
#include "storage/yaml_document.hpp"
#include "text/ascii.hpp"
#include "text/line_ends.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

const std::string_view NOTE_COLOR_NAMES[NOTE_COLOR_COUNT] = {
    "default", "coral", "peach", "sand", "mint", "sage", "fog", "storm", "dusk", "blossom", "clay", "chalk",
};

namespace {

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

// A front-matter line ends at its line feed; a line break inside text written bare (a key, an
// entry's value, a line kept as read) would end it, or the whole block, early, so carriage
// returns and line feeds are written as spaces there (a quoted value escapes them).
std::string single_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

// --- colours ---------------------------------------------------------------------------------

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

// --- front matter -----------------------------------------------------------------------------

namespace {

// A line break inside a quoted scalar at s[i] (a line feed) folded as YAML folds it: the blanks
// before it (not below `kept`, the end of the last escape) and at the start of the next lines go;
// one break is a space, each further one a line feed, and after an escaped break (`escaped`)
// there is no space. Returns the offset of the first character after the blanks.
size_t fold_line_break(std::string_view s, size_t i, std::string& out, size_t kept, bool escaped) {
    while (out.size() > kept && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    size_t breaks = 0;
    while (i < s.size() && s[i] == '\n') {
        ++breaks;
        ++i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    if (breaks == 1 && !escaped) out += ' ';
    else out.append(breaks - 1, '\n');
    return i;
}

// A double-quoted scalar starting at s[pos] (a double quote), read as YAML reads it: its escapes
// undone, its line breaks folded. On success `pos` is just past the closing quote. None when the
// quote is not closed or an escape is not one YAML knows.
std::optional<std::string> read_double_quoted(std::string_view s, size_t& pos) {
    std::string out;
    size_t kept = 0;  // the end of the last escape: blanks before it stay at a line break
    for (size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\n') {
            i = fold_line_break(s, i, out, kept, false) - 1;
            continue;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= s.size()) return std::nullopt;
        switch (s[i]) {
            case '\n': i = fold_line_break(s, i, out, out.size(), true) - 1; break;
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
        kept = out.size();
    }
    return std::nullopt;
}

// A single-quoted scalar starting at s[pos]: '' inside stands for one quote, line breaks are
// folded. On success `pos` is just past the closing quote; none when it is not closed.
std::optional<std::string> read_single_quoted(std::string_view s, size_t& pos) {
    std::string out;
    for (size_t i = pos + 1; i < s.size(); ++i) {
        if (s[i] == '\n') {
            i = fold_line_break(s, i, out, 0, false) - 1;
        } else if (s[i] != '\'') {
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

namespace {

// Whether a character must be written as an escape in a double-quoted value: a control
// character (a line break would end the value, or the whole block, early), or one that YAML readers take for a line break or a byte-order mark, or that some
// do not take in a document at all.
bool needs_escape(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

// Whether a value may be written bare: a YAML reader, in a block value or (`in_list`) in a
// flow list, reads it back as exactly this text.
bool plain_reads_back(std::string_view value, bool in_list) {
    if (value.empty() || starts_with_white_space(value) || ends_with_white_space(value)) return false;
    if (plain_reads_as_other_type(value)) return false;
    // An indicator at the start; "-" only before a blank or nothing (a list item), "?" and ":"
    // always (in a flow list they start a key or a value).
    const char first = value.front();
    if (std::string_view("#[]{},&*!|>%@`'\"?:").find(first) != std::string_view::npos) return false;
    if (first == '-' && (value.size() == 1 || value[1] == ' ')) return false;
    // A comment, a key or a value inside.
    if (value.find(" #") != std::string_view::npos || value.find(": ") != std::string_view::npos || value.back() == ':')
        return false;
    // In a flow list a comma or a bracket ends the item, and some readers end it at "?" or at
    // any colon.
    if (in_list && value.find_first_of(",[]{}?:") != std::string_view::npos) return false;
    for (size_t pos = 0; pos < value.size();)
        if (needs_escape(utf8_next(value, pos))) return false;
    return true;
}

// Whether a plain item of a list, as written in a file, may stand bare in a flow list the
// program writes and be read alike by every YAML reader: none of the characters that end it or
// that some readers take for a key or a comment there ("?" and ":" among them), and no indicator
// at its start. (A word that YAML reads as a number or a boolean stays bare: it reads as before.)
bool plain_item_fits_flow_list(std::string_view written) {
    if (written.empty() || written.find_first_of(",[]{}#\t?:\"'") != std::string_view::npos) return false;
    if (std::string_view("&*!|>%@`").find(written.front()) != std::string_view::npos) return false;
    if (written.front() == '-' && (written.size() == 1 || written[1] == ' ')) return false;
    for (size_t pos = 0; pos < written.size();)
        if (needs_escape(utf8_next(written, pos))) return false;
    return true;
}

// A value written double-quoted, escaped so that it reads back as exactly this text.
std::string double_quoted(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (size_t pos = 0; pos < value.size();) {
        const size_t start = pos;
        const char32_t c = utf8_next(value, pos);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == 0x85) {
            out += "\\N";
        } else if (c == 0x2028) {
            out += "\\L";
        } else if (c == 0x2029) {
            out += "\\P";
        } else if (needs_escape(c)) {
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += c < 0x100 ? "\\x" : "\\u";
            for (int shift = c < 0x100 ? 4 : 12; shift >= 0; shift -= 4) out += HEX[(c >> shift) & 0xF];
        } else {
            out.append(value, start, pos - start);
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string quote_front_matter_value(std::string_view value, bool in_list) {
    if (plain_reads_back(value, in_list)) return std::string(value);
    return double_quoted(value);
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
            // Over several lines it is written anew, on one line.
            if (item.written.find('\n') != std::string::npos) item.written.clear();
        } else {
            if (text[i] == '[' || text[i] == '{') return std::nullopt;  // a nested list or map
            // An anchor, an alias or a YAML tag: the item is not the text it shows.
            if (text[i] == '&' || text[i] == '*' || text[i] == '!') return std::nullopt;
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
            if (plain_item_fits_flow_list(raw)) item.written = item.value;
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

// One piece of a front-matter block as it was read, in file order.
struct FrontMatterPiece {
    enum class Kind : uint8_t {
        Lines,  // a top-level comment line or a blank line
        Field,  // a line (with what continues it) that set one of the note's own fields
        Extra,  // an entry kept in `extra`
    };
    Kind kind = Kind::Lines;
    std::string key;       // Field: "title", "color", "pinned", "tags", "created" or "updated"
    std::string lines;     // Lines and Field: the lines as read, joined by line feeds
    std::string trailing;  // Field: the blank lines after it, each followed by a line feed
    std::string comment;   // Field: a comment after its value ("  # note"), kept when the value changes
    size_t extra = 0;      // Extra: the index of its entry in `extra`
};

// The note's own front-matter fields, as the reader took them from the file.
struct FrontMatterFields {
    std::optional<std::string> title;
    uint8_t color = 0;
    bool pinned = false;
    std::vector<std::string> tags;
    std::optional<std::string> created;
    std::optional<std::string> updated;
    bool operator==(const FrontMatterFields&) const = default;
};

// How a block was written, as the writer needs it: made by reading the block again
// (NoteMeta::read_block) when the note is written.
struct ReadLayout {
    std::vector<FrontMatterPiece> pieces;
    // The lines each `extra` entry was read from (front_matter_extra_lines).
    std::vector<std::string> extra_lines;
    // Each tag as read and its text in the file ("007", 'a, b'), so that a list written anew
    // with an added or removed tag keeps the others exactly as they were written; an empty text
    // when the item cannot be written in a flow list as it stood.
    std::vector<std::pair<std::string, std::string>> tag_items;
    std::optional<FrontMatterFields> fields;  // the fields as read; none for a note not read
    // The block as the YAML library read it; none when it is not YAML (or no note was read).
    std::optional<YamlDocument> doc;
    // The spaces every line of a map indented as a whole began with: the lines are read without
    // them and written with them again.
    size_t indent = 0;
};

// One entry of a front-matter block: its first line (trailing white space removed) and the
// lines that continue it, exactly as read (a carriage return before the line feed kept), then
// the blank lines after it. A top-level comment line, or a blank line that follows no entry, is
// an entry of its own (`comment`), kept where it stood.
struct FrontMatterEntry {
    std::string_view first;
    std::vector<std::string_view> more;
    std::vector<std::string_view> trailing;
    bool comment = false;
    bool first_crlf = false;  // the first line ended in CR LF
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

// Where the key of an entry's first line ends and its value begins: a quoted key ("title": x)
// up to its closing quote, else the text up to the first colon. `colon` is the colon's offset;
// none when the line has no colon after its key.
struct KeySplit {
    std::string key;
    size_t colon = 0;
};
std::optional<KeySplit> split_key(std::string_view line) {
    if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
        size_t end = 0;
        if (std::optional<std::string> key = read_quoted(line, end)) {
            const size_t colon = line.find_first_not_of(" \t", end);
            if (colon != std::string_view::npos && line[colon] == ':') return KeySplit{std::move(*key), colon};
        }
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return KeySplit{std::string(trim_white_space(line.substr(0, colon))), colon};
}

// A value with the anchor in front of it ("&name value") split off: (anchor, value). The anchor
// is empty when there is none.
std::pair<std::string_view, std::string_view> split_anchor(std::string_view value) {
    if (!value.starts_with('&')) return {{}, value};
    const size_t end = std::min(value.find_first_of(" \t"), value.size());
    return {value.substr(0, end), trim_white_space(value.substr(end))};
}

// A front-matter line that the reader keeps as it is: (key, value) split after its key and
// trimmed, or ("", the line) when it has no colon.
std::pair<std::string, std::string> extra_entry(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::optional<KeySplit> split = split_key(line);
    if (!split) return {std::string(), std::string(line)};
    return {split->key, std::string(trim_white_space(line.substr(split->colon + 1)))};
}

// The end of the quoted value that `line` (an entry's first line, at `offset` in `block`) opens
// without closing it on that line: the offset in `block` just past its closing quote, or none
// when the line opens no such value or it is never closed. A quoted value may go on over lines
// at the left edge.
std::optional<size_t> quoted_value_end(std::string_view block, size_t offset, std::string_view line) {
    const std::optional<KeySplit> split = split_key(line);
    if (!split) return std::nullopt;
    const std::string_view value = split_anchor(trim_white_space(line.substr(split->colon + 1))).second;
    if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::nullopt;
    const char quote = value.front();
    for (size_t i = offset + static_cast<size_t>(value.data() - line.data()) + 1; i < block.size(); ++i) {
        if (quote == '"' && block[i] == '\\') {
            ++i;
        } else if (block[i] == quote) {
            if (quote == '\'' && i + 1 < block.size() && block[i + 1] == '\'') {
                ++i;
                continue;
            }
            if (i < offset + line.size()) return std::nullopt;  // closed on its own line
            return i + 1;
        }
    }
    return std::nullopt;
}

// The entries of a front-matter block (the text between its opening and closing lines).
// Blank and comment lines between two lines of one entry stay with it (a blank line inside a
// literal value is part of the value); blank lines at its end belong to it too (a kept "|+"
// value ends in them). A line that does not continue an entry starts a new one that the lines
// after it may continue; a continuing line with no entry before it (at the top of the block) is
// an entry of its own. A quoted value that goes on over further lines takes them whatever they
// hold. Other comment and blank lines are entries of their own.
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
    size_t quoted_end = 0;  // the lines before this offset go on the last entry's quoted value
    size_t pos = 0;
    while (pos < block.size()) {
        const size_t start = pos;
        size_t nl = block.find('\n', pos);
        size_t end = nl == std::string_view::npos ? block.size() : nl;
        // The line as read, with the carriage return of a CR LF line end...
        std::string_view raw = block.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? block.size() : nl + 1;
        // ...and without it, as it is read.
        std::string_view bare = raw.ends_with('\r') ? raw.substr(0, raw.size() - 1) : raw;
        if (start < quoted_end) {
            entries.back().more.push_back(raw);
            continue;
        }
        std::string_view line = trim_white_space_end(bare);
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
        // The first line is kept with any blanks at its end: an escaped blank before a line break
        // inside a quoted value is part of the value.
        entries.push_back(FrontMatterEntry{bare, {}, {}, false, raw.size() != bare.size()});
        open = !continues_entry(line);
        if (open) quoted_end = quoted_value_end(block, start, line).value_or(0);
    }
    if (open) settle();
    return entries;
}

// A block with every carriage return alone (one not before a line feed) as a line feed: YAML
// ends a line there, and so does the reader. The text keeps its length, so offsets stay.
std::string inner_returns_as_line_feeds(std::string_view block) {
    std::string out(block);
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) out[i] = '\n';
    return out;
}

// How far every line of a block that holds a value is indented (by spaces): a map indented as a
// whole. 0 for the usual block.
size_t common_indent(std::string_view block) {
    size_t indent = std::string_view::npos;
    for (size_t pos = 0; pos < block.size() && indent > 0;) {
        const size_t nl = std::min(block.find('\n', pos), block.size());
        const std::string_view line = block.substr(pos, nl - pos);
        pos = nl + 1;
        const std::string_view content = trim_white_space(line);
        if (content.empty() || content.front() == '#') continue;
        indent = std::min(indent, line.find_first_not_of(' '));
    }
    return indent == std::string_view::npos ? 0 : indent;
}

// The block with up to `indent` spaces taken from the start of every line.
std::string dedented(std::string_view block, size_t indent) {
    std::string out;
    out.reserve(block.size());
    for (size_t pos = 0; pos < block.size();) {
        const size_t nl = std::min(block.find('\n', pos), block.size());
        std::string_view line = block.substr(pos, nl - pos);
        pos = nl + 1;
        size_t k = 0;
        while (k < indent && k < line.size() && line[k] == ' ') ++k;
        // A line of blanks shorter than the indentation is left empty.
        if (k < indent && trim_white_space(line.substr(k)).empty() && (line.empty() || line.back() != '\r')) k = line.size();
        out.append(line.substr(k));
        if (nl < block.size()) out += '\n';
    }
    return out;
}

// Written lines (between the opening and closing lines) indented again by `indent` spaces: every
// line that is not empty.
std::string reindented(std::string_view block, size_t indent) {
    std::string out;
    out.reserve(block.size() + block.size() / 8);
    bool at_start = true;
    for (size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (at_start && c != '\n' && c != '\r') out.append(indent, ' ');
        at_start = c == '\n' || (c == '\r' && (i + 1 >= block.size() || block[i + 1] != '\n'));
        out += c;
    }
    return out;
}

// The lines of an entry as read, joined by line feeds.
std::string entry_lines(std::string_view first, const std::vector<std::string_view>& more, bool first_crlf = false) {
    std::string lines(first);
    if (first_crlf) lines += '\r';
    for (std::string_view line : more) {
        lines += '\n';
        lines += line;
    }
    return lines;
}

// Keeps an entry the reader does not take into a field: its (key, value) from its first line,
// and its lines as read (with the blank lines after it) so that the writer can put it back
// unchanged, in its place.
void keep_extra_entry(NoteMeta& meta, ReadLayout& layout, const FrontMatterEntry& entry) {
    std::vector<std::string_view> lines = entry.more;
    lines.insert(lines.end(), entry.trailing.begin(), entry.trailing.end());
    layout.pieces.push_back(FrontMatterPiece{FrontMatterPiece::Kind::Extra, {}, {}, {}, {}, meta.extra.size()});
    meta.extra.push_back(extra_entry(entry.first));
    layout.extra_lines.push_back(entry_lines(entry.first, lines, entry.first_crlf));
}

// An item of a block list as it would stand in a flow list, or empty when it cannot.
std::string flow_form(std::string_view written, bool quoted) {
    if (quoted || plain_item_fits_flow_list(written)) return std::string(written);
    return {};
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
void take_tags(NoteMeta& meta, ReadLayout& layout, std::vector<FlowListItem> items) {
    meta.tags.clear();
    layout.tag_items.clear();
    for (FlowListItem& item : items) {
        meta.tags.push_back(item.value);
        layout.tag_items.emplace_back(std::move(item.value), std::move(item.written));
    }
    meta.tags_unreadable = false;
}

}  // namespace

namespace {

// Whether a text's first line opens front matter in another form than YAML: TOML between "+++"
// lines, or a JSON object ("{" alone, or "{" and a quoted key).
bool opens_other_front_matter(std::string_view first_line) {
    first_line = trim_white_space_end(first_line);
    if (first_line == "+++") return true;
    if (!first_line.starts_with('{')) return false;
    const std::string_view rest = trim_white_space_start(first_line.substr(1));
    return rest.empty() || rest.front() == '"';
}

// Whether an entry's first line is a YAML key line: a key at the left edge (plain or quoted)
// and a colon after it that ends the line or is followed by a blank.
bool is_key_line(std::string_view line) {
    if (line.empty() || continues_entry(line) || line.front() == '{' || line.front() == '[') return false;
    const std::optional<KeySplit> split = split_key(line);
    if (!split || split->key.empty()) return false;
    const size_t after = split->colon + 1;
    return after >= line.size() || line[after] == ' ' || line[after] == '\t' || line[after] == '\r';
}

// A plain value with the comment after it dropped (" #" or a tab and "#"; a value that starts
// with "#" is all comment).
std::string_view without_comment(std::string_view value) {
    if (value.starts_with('#')) return {};
    size_t hash = value.find(" #");
    hash = std::min(hash, value.find("\t#"));
    return trim_white_space_end(value.substr(0, std::min(hash, value.size())));
}

// Whether a plain value stands for null: nothing, "~" or the word null.
bool plain_null(std::string_view value) {
    return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

// The comment after a quoted value, a flow list or a null on one line (with `plain_comment`,
// after any value), with the white space before it; empty when there is none.
std::string value_comment(std::string_view value, bool plain_comment) {
    std::string_view rest;
    if (value.starts_with('"') || value.starts_with('\'')) {
        size_t end = 0;
        if (!read_quoted(value, end)) return {};
        rest = value.substr(end);
    } else if (value.starts_with('[') && value.rfind(']') != std::string_view::npos) {
        rest = value.substr(value.rfind(']') + 1);
    } else if (value.starts_with('#')) {
        return "  " + std::string(value);  // no value, only a comment
    } else if (plain_null(without_comment(value)) || plain_comment) {
        rest = value.substr(without_comment(value).size());
    }
    if (trim_white_space(rest).empty() || !only_comment_after(rest)) return {};
    return std::string(rest);
}

// Reads the entries of a block into the note's fields and `extra`, and how they were written
// into `layout`.
void read_entries(const std::vector<FrontMatterEntry>& entries, NoteMeta& meta, ReadLayout& layout) {
    // A field's piece: its lines as read and the blank lines after it, and the comment after a
    // value on one line (`value`: the value after any anchor).
    auto field = [&](const FrontMatterEntry& entry, std::string_view key, std::string_view value) {
        std::string after;
        for (std::string_view line : entry.trailing) {
            after += line;
            after += '\n';
        }
        std::string comment = entry.more.empty() ? value_comment(value, key != "title") : std::string();
        layout.pieces.push_back(FrontMatterPiece{FrontMatterPiece::Kind::Field, std::string(key),
                                                    entry_lines(entry.first, entry.more, entry.first_crlf), std::move(after),
                                                    std::move(comment), 0});
    };
    auto unreadable_tags = [&] {
        meta.tags.clear();
        layout.tag_items.clear();
        meta.tags_unreadable = true;
    };
    for (const FrontMatterEntry& entry : entries) {
        if (entry.comment) {
            layout.pieces.push_back(FrontMatterPiece{FrontMatterPiece::Kind::Lines, {}, std::string(entry.first), {}, {}, 0});
            continue;
        }
        // The line as the writer writes it: a carriage return inside it is a space, so that a
        // value reads the same before and after a save.
        const std::string flat_line = single_line(entry.first);
        std::string_view line = flat_line;
        const std::optional<KeySplit> split = split_key(line);
        if (!split) {
            keep_extra_entry(meta, layout, entry);
            continue;
        }
        const std::string& key = split->key;
        // The value, and after an anchor in front of it the value it names.
        const std::string_view written_value = trim_white_space(line.substr(split->colon + 1));
        const std::string_view value = split_anchor(written_value).second;
        if (!entry.more.empty()) {
            // A value over several lines: tags written as a block list or as a flow list over
            // several lines, and a quoted title or time stamp, are read; any other is kept as
            // read and written back as one unit.
            std::optional<std::vector<FlowListItem>> items;
            if (key == "tags" && written_value.empty()) items = block_list_tags(entry.more);
            else if (key == "tags" && written_value.starts_with('[')) items = read_flow_list(entry_lines(written_value, entry.more));
            if (items) {
                take_tags(meta, layout, std::move(*items));
                field(entry, key, value);
                continue;
            }
            if ((key == "title" || key == "created" || key == "updated") && (value.starts_with('"') || value.starts_with('\''))) {
                std::string joined = entry_lines(value, entry.more);
                std::replace(joined.begin(), joined.end(), '\r', ' ');
                size_t end = 0;
                std::optional<std::string> text_value = read_quoted(joined, end);
                if (text_value && only_comment_after(std::string_view(joined).substr(end))) {
                    std::optional<std::string>& slot = key == "title" ? meta.title : key == "created" ? meta.created : meta.updated;
                    slot = text_value->empty() ? std::nullopt : std::optional<std::string>(std::move(*text_value));
                    field(entry, key, value);
                    continue;
                }
            }
            // The last `tags` key is the one a YAML reader takes.
            if (key == "tags") unreadable_tags();
            keep_extra_entry(meta, layout, entry);
        } else if (key == "title") {
            std::string title = unquote_scalar(value);
            meta.title = title.empty() ? std::nullopt : std::optional<std::string>(std::move(title));
            field(entry, key, value);
        } else if (key == "color" || key == "pinned") {
            // A comment after the name or the word is no part of it (a carriage return inside
            // the line counts as the space it is written as).
            std::string v = unquote_scalar(value);
            if (const size_t hash = value.find(" #"); hash != std::string::npos && !value.starts_with('"') && !value.starts_with('\''))
                v = unquote_scalar(value.substr(0, hash));
            if (key == "color") meta.color = note_color_from_name(v);
            else meta.pinned = v == "true" || v == "yes" || v == "1";
            field(entry, key, value);
        } else if (key == "tags") {
            std::optional<std::vector<FlowListItem>> items = read_flow_list(written_value);
            if (items) {
                take_tags(meta, layout, std::move(*items));
                field(entry, key, value);
            } else if (written_value.starts_with('[') || written_value.starts_with('{') || written_value.starts_with('&') ||
                       written_value.starts_with('*') || written_value.starts_with('!') || written_value.starts_with('|') ||
                       written_value.starts_with('>')) {
                // A list or another value the reader cannot take: kept as read.
                unreadable_tags();
                keep_extra_entry(meta, layout, entry);
            } else if (plain_null(without_comment(written_value))) {
                // No tags: "~", null, or nothing but a comment.
                take_tags(meta, layout, {});
                field(entry, key, value);
            } else {
                // Tags without brackets, split at commas outside quotes.
                std::vector<FlowListItem> plain;
                for (std::string& tag : split_unquoted_list(written_value)) plain.push_back(FlowListItem{std::move(tag), {}});
                take_tags(meta, layout, std::move(plain));
                field(entry, key, value);
            }
        } else if (key == "created" || key == "updated") {
            std::string stamp = unquote_scalar(value);
            std::optional<std::string>& slot = key == "created" ? meta.created : meta.updated;
            slot = stamp.empty() ? std::nullopt : std::optional<std::string>(std::move(stamp));
            field(entry, key, value);
        } else {
            keep_extra_entry(meta, layout, entry);
        }
    }
}

}  // namespace

namespace {

// Where the line at `pos` ends: (the offset of its line end, the offset of the next line). A
// line ends, as YAML reads it, at a line feed, a CR LF, or a carriage return alone.
std::pair<size_t, size_t> line_end_at(std::string_view text, size_t pos) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (end >= text.size()) return {text.size(), text.size()};
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return {end, end + 2};
    return {end, end + 1};
}

// Whether a node of the document stands in one place only (no alias names it).
bool used_once(const YamlDocument& doc, YamlDocument::Node node) { return doc.uses(node) <= 1; }

// The note's own fields as the YAML library reads them from the block's top map, with the
// program's rules on top: the pin only for true, yes or 1, a colour by its name, tags as a list
// of texts or one text split at commas. An unquoted title with " #" inside stays the whole line,
// as the program has always read it (`title: Meeting #3`).
void take_library_fields(const YamlDocument& doc, NoteMeta& meta, ReadLayout& layout) {
    const YamlDocument::Node root = doc.root();
    using Kind = YamlDocument::Kind;
    auto scalar = [&](std::string_view key) -> std::optional<std::string_view> {
        const YamlDocument::Node node = doc.value_of(root, key);
        if (doc.kind(node) != Kind::Scalar) return std::nullopt;
        return doc.text(node);
    };
    auto text_field = [&](std::string_view key) -> std::optional<std::string> {
        const std::optional<std::string_view> v = scalar(key);
        if (!v || v->empty()) return std::nullopt;
        return std::string(*v);
    };
    std::optional<std::string> title = text_field("title");
    if (title && meta.title && doc.plain(doc.value_of(root, "title")) && meta.title->starts_with(*title) &&
        trim_white_space_start(std::string_view(*meta.title).substr(title->size())).starts_with('#'))
        title = meta.title;
    meta.title = std::move(title);
    meta.color = note_color_from_name(scalar("color").value_or(""));
    const std::string_view pin = scalar("pinned").value_or("");
    meta.pinned = pin == "true" || pin == "yes" || pin == "1";
    meta.created = text_field("created");
    meta.updated = text_field("updated");

    const YamlDocument::Node tags = doc.value_of(root, "tags");
    std::vector<std::string> values;
    bool readable = true;
    switch (doc.kind(tags)) {
        case Kind::Null: break;
        case Kind::Scalar:
            if (doc.plain(tags)) values = split_unquoted_list(doc.text(tags));
            else if (const std::string_view t = trim_white_space(doc.text(tags)); !t.empty()) values.emplace_back(t);
            break;
        case Kind::Sequence:
            // A list of texts, none of them named by an alias elsewhere (a list written anew
            // would lose the anchor) nor tagged.
            readable = used_once(doc, tags) && !doc.tagged(tags);
            for (YamlDocument::Node item : doc.items(tags)) {
                if (doc.kind(item) != Kind::Scalar || doc.tagged(item) || !used_once(doc, item)) readable = false;
                if (const std::string_view t = trim_white_space(doc.text(item)); readable && !t.empty()) values.emplace_back(t);
            }
            break;
        case Kind::Mapping: readable = false; break;
    }
    if (!readable) {
        meta.tags.clear();
        layout.tag_items.clear();
        meta.tags_unreadable = true;
        return;
    }
    // The items as the reader of lines took them, with their texts as written, while they are
    // the same tags; else each is written anew.
    if (values != meta.tags || meta.tags_unreadable) {
        layout.tag_items.clear();
        for (const std::string& v : values) layout.tag_items.emplace_back(v, std::string());
    }
    meta.tags = std::move(values);
    meta.tags_unreadable = false;
}

// Whether text[i] starts a character that YAML does not take as it stands in a value: a control
// character, or one it takes for a line break or a byte-order mark (or that some readers refuse):
// the characters needs_escape names, told by their UTF-8 bytes (U+0080 to U+009F, U+2028,
// U+2029, U+FEFF, U+FFFE, U+FFFF). `size` is the bytes passed over (1 for any other byte).
bool special_character_at(std::string_view text, size_t i, size_t& size) {
    auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned c = byte(i);
    size = 1;
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2) return byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F;
    if (c == 0xE2) return byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9);
    if (c == 0xEF) return (byte(i + 1) == 0xBB && byte(i + 2) == 0xBF) || (byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE);
    return false;
}

// A letter or digit of ASCII, or "_".
bool ascii_word_character(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

// A text without the spaces and tabs at its ends (the blanks YAML trims).
std::string_view trim_blanks(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether a value is plain text that every YAML reader takes as the reader of lines does: it
// starts with a letter or digit (or other Unicode), holds letters, digits, blanks and a few marks
// (in a flow list no comma or colon), a colon only before a character that is not a blank, and
// nothing YAML takes for a comment, an anchor, a quote or a line break.
bool simple_plain(std::string_view v, bool in_list) {
    if (v.empty() || v == "null" || v == "Null" || v == "NULL") return false;
    if (!(static_cast<unsigned char>(v.front()) >= 0x80 || (ascii_word_character(v.front()) && v.front() != '_'))) return false;
    for (size_t i = 0; i < v.size();) {
        const char c = v[i];
        size_t size = 1;
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (special_character_at(v, i, size)) return false;
        } else if (c == ':') {
            if (in_list || i + 1 >= v.size() || v[i + 1] == ' ') return false;
        } else if (c == ',') {
            if (in_list) return false;
        } else if (!ascii_word_character(c) && std::string_view(" .-/()+=").find(c) == std::string_view::npos) {
            return false;
        }
        i += size;
    }
    return true;
}

// Whether every line of a block is one that the reader of lines reads exactly as YAML does:
// blank, a comment at the left edge, or "key: value" at the left edge with a key of letters,
// digits, "_" and "-" and a value of simple plain text or a flow list of simple plain texts and
// double-quoted texts without escapes. The blocks the program writes and most others are such:
// they need no YAML library to be read, which keeps reading a folder of notes fast.
bool lines_read_alike(std::string_view block) {
    for (size_t pos = 0; pos < block.size();) {
        const size_t nl = std::min(block.find('\n', pos), block.size());
        std::string_view line = block.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        size_t k = 0;
        while (k < line.size() && (ascii_word_character(line[k]) || line[k] == '-')) ++k;
        if (k == 0 || k + 1 >= line.size() || line[k] != ':' || line[k + 1] != ' ') return false;
        const std::string_view value = trim_blanks(line.substr(k + 2));
        if (!value.starts_with('[')) {
            if (!simple_plain(value, false)) return false;
            continue;
        }
        if (!value.ends_with(']')) return false;
        const std::string_view inner = value.substr(1, value.size() - 2);
        for (size_t i = 0; i <= inner.size();) {
            const size_t comma = std::min(inner.find(',', i), inner.size());
            std::string_view item = trim_blanks(inner.substr(i, comma - i));
            i = comma + 1;
            if (item.empty()) {
                if (trim_blanks(inner).empty()) break;
                return false;
            }
            if (item.front() != '"') {
                if (!simple_plain(item, true)) return false;
                continue;
            }
            if (item.size() < 2 || item.back() != '"') return false;
            item = item.substr(1, item.size() - 2);
            for (size_t j = 0; j < item.size();) {
                size_t size = 1;
                if (item[j] == '"' || item[j] == '\\' || item[j] == ',' || special_character_at(item, j, size)) return false;
                j += size;
            }
        }
    }
    return true;
}

// Reads a block as read (the text between its opening and closing lines) into the note's fields
// and `extra`, and how it was written into `layout`. False when it is not YAML front matter
// (lines of which none is a key line and that YAML does not read as a map indented as a whole:
// two rules around a paragraph, one flow map): the text is then body text. `with_library` (the
// writer): the block is read with the YAML library whatever it holds, and the fields as read are
// kept in `layout`.
bool read_block(std::string_view as_read, NoteMeta& meta, ReadLayout& layout, bool with_library) {
    std::string block = inner_returns_as_line_feeds(as_read);
    std::optional<YamlDocument> doc;
    if (with_library || !lines_read_alike(block)) doc = YamlDocument::read(block);
    const bool yaml_map = doc && doc->block_mapping(doc->root());
    const size_t indent = yaml_map ? common_indent(block) : 0;
    if (indent > 0) block = dedented(block, indent);
    const std::vector<FrontMatterEntry> entries = front_matter_entries(block);
    const bool any_line = std::any_of(entries.begin(), entries.end(), [](const FrontMatterEntry& e) { return !e.comment; });
    const bool any_key = std::any_of(entries.begin(), entries.end(),
                                     [](const FrontMatterEntry& e) { return !e.comment && is_key_line(single_line(e.first)); });
    if (any_line && !any_key && !yaml_map) return false;
    read_entries(entries, meta, layout);
    if (doc && doc->kind(doc->root()) == YamlDocument::Kind::Mapping) take_library_fields(*doc, meta, layout);
    // (The fields as read are kept for the writer, which reads the block with the library.)
    if (with_library) layout.fields = own_fields(meta);
    layout.indent = indent;
    layout.doc = std::move(doc);
    return true;
}

}  // namespace

size_t read_front_matter(std::string_view text, NoteMeta& meta) {
    const auto [first_end, first_next] = line_end_at(text, 0);
    meta.cr_only = first_end < text.size() && text[first_end] == '\r' && first_next == first_end + 1;
    meta.crlf = !meta.cr_only && uses_crlf(text);
    if (opens_other_front_matter(text.substr(0, first_end))) {
        // The whole text is body: a YAML block in front of it would hide it from the tools
        // that read it.
        meta.foreign_top = true;
        return 0;
    }
    if (first_end >= text.size() || trim_white_space_end(text.substr(0, first_end)) != "---") return 0;

    // Find the closing line; an indented "---" does not close. Lines are looked for at line
    // feeds first (fast); only a text with a carriage return before that point is looked through
    // again with every line end.
    const size_t block_start = first_next;
    size_t block_end = std::string_view::npos;  // start of the closing line
    size_t body_start = text.size();
    auto find_closing = [&](bool every_line_end) {
        block_end = std::string_view::npos;
        for (size_t pos = block_start; pos < text.size();) {
            size_t end = std::min(text.find('\n', pos), text.size());
            size_t next = std::min(end + 1, text.size());
            if (every_line_end) std::tie(end, next) = line_end_at(text, pos);
            std::string_view line = trim_white_space_end(text.substr(pos, end - pos));
            if (line == "---" || line == "...") {
                block_end = pos;
                body_start = next;
                return;
            }
            pos = next;
        }
    };
    find_closing(false);
    const size_t looked_through = block_end == std::string_view::npos ? text.size() : body_start;
    if (text.substr(0, looked_through).find('\r', block_start) != std::string_view::npos) find_closing(true);
    if (block_end == std::string_view::npos) return 0;

    const std::string_view as_read = text.substr(block_start, block_end - block_start);
    ReadLayout layout;
    if (!read_block(as_read, meta, layout, false)) {
        meta.foreign_top = true;
        return 0;
    }
    meta.has_front_matter = true;
    meta.read_block.assign(as_read);

    // The blank lines between the block and the body: line feeds, in a CR LF text CR LF, in a
    // text of carriage returns alone those and any other line end.
    size_t skip = body_start;
    while (skip < text.size()) {
        const bool pair = text[skip] == '\r' && skip + 1 < text.size() && text[skip + 1] == '\n';
        if (text[skip] == '\n') ++skip;
        else if (pair && (meta.crlf || meta.cr_only)) skip += 2;
        else if (meta.cr_only && text[skip] == '\r') ++skip;
        else break;
    }
    return skip;
}

namespace {

// How the note's block was written, read again from the block kept as read.
ReadLayout layout_as_read(const NoteMeta& meta) {
    NoteMeta as_read;
    ReadLayout layout;
    if (meta.has_front_matter) read_block(meta.read_block, as_read, layout, true);
    return layout;
}

}  // namespace

std::vector<std::string> front_matter_extra_lines(const NoteMeta& meta) { return layout_as_read(meta).extra_lines; }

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

namespace {

// The note's own keys in the order the program writes them.
constexpr std::string_view OWN_KEYS[] = {"title", "color", "pinned", "tags", "created", "updated"};

bool is_own_key(std::string_view key) {
    return std::find(std::begin(OWN_KEYS), std::end(OWN_KEYS), key) != std::end(OWN_KEYS);
}

// A time stamp as the program writes it: one in its own stamp format bare, as it always was (a
// YAML reader takes it for the date and time it is); any other text quoted where needed.
bool own_stamp_form(std::string_view stamp) {
    static constexpr std::string_view form = "0000-00-00 00:00:00";
    bool own = stamp.size() == form.size();
    for (size_t i = 0; own && i < form.size(); ++i)
        own = form[i] == '0' ? (stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] == form[i];
    return own;
}

std::string stamp_value(std::string_view stamp) {
    return own_stamp_form(stamp) ? std::string(stamp) : quote_front_matter_value(stamp);
}

// The program's line for one of its own keys (with its line feed), or empty when the note has
// no value to write for it. `quoted`: every text double-quoted, no tag as it was written.
std::string own_line(const NoteMeta& meta, const ReadLayout& read, std::string_view key, bool quoted) {
    auto text = [&](std::string_view v) { return quoted ? double_quoted(v) : quote_front_matter_value(v); };
    if (key == "title") return meta.title ? "title: " + text(*meta.title) + "\n" : std::string();
    if (key == "color") return "color: " + std::string(note_color_name(meta.color)) + "\n";
    if (key == "pinned") return meta.pinned ? "pinned: true\n" : std::string();
    if (key == "tags") {
        if (meta.tags.empty()) return {};
        // Tags that were in the file go back as they were written there; new ones are quoted
        // where a YAML reader would read them as something else.
        std::vector<bool> used(read.tag_items.size(), false);
        std::string line = "tags: [";
        for (size_t i = 0; i < meta.tags.size(); ++i) {
            if (i > 0) line += ", ";
            std::string written;
            for (size_t k = 0; k < read.tag_items.size() && written.empty() && !quoted; ++k) {
                if (used[k] || read.tag_items[k].first != meta.tags[i] || read.tag_items[k].second.empty())
                    continue;
                used[k] = true;
                written = read.tag_items[k].second;
            }
            line += written.empty() ? (quoted ? double_quoted(meta.tags[i]) : quote_front_matter_value(meta.tags[i], true))
                                    : single_line(written);
        }
        return line + "]\n";
    }
    // (A stamp in the program's own form stays bare: every reader takes it for the same time.)
    auto stamp = [&](std::string_view v) { return quoted && !own_stamp_form(v) ? double_quoted(v) : stamp_value(v); };
    if (key == "created") return meta.created ? "created: " + stamp(*meta.created) + "\n" : std::string();
    if (key == "updated") return meta.updated ? "updated: " + stamp(*meta.updated) + "\n" : std::string();
    return {};
}

// Whether the note's value for an own key is still the one read from the file.
bool own_field_unchanged(const NoteMeta& meta, const ReadLayout& read, std::string_view key) {
    if (!read.fields) return false;
    const FrontMatterFields& r = *read.fields;
    if (key == "title") return r.title == meta.title;
    if (key == "color") return r.color == static_cast<uint8_t>(meta.color);
    if (key == "pinned") return r.pinned == meta.pinned;
    if (key == "tags") return r.tags == meta.tags;
    if (key == "created") return r.created == meta.created;
    if (key == "updated") return r.updated == meta.updated;
    return false;
}

// Lines as read joined by line feeds, each written with its own line end: CR LF where a
// carriage return ends it, else a line feed (a carriage return inside a line as a space, so
// that it stays one line).
void append_lines(std::string& out, std::string_view lines) {
    for (size_t pos = 0; pos <= lines.size();) {
        const size_t nl = std::min(lines.find('\n', pos), lines.size());
        std::string_view line = lines.substr(pos, nl - pos);
        const bool crlf = line.ends_with('\r');
        if (crlf) line.remove_suffix(1);
        out += single_line(line);
        out += crlf ? "\r\n" : "\n";
        pos = nl + 1;
    }
}

// Lines as read, each followed by a line feed, written as append_lines writes them.
void append_ended_lines(std::string& out, std::string_view lines) {
    if (!lines.empty()) append_lines(out, lines.substr(0, lines.size() - 1));
}

// Text the program writes (lines ended by line feeds) in the note's line ends.
std::string in_note_line_ends(const NoteMeta& meta, std::string text) {
    return meta.crlf ? with_crlf_line_ends(text) : text;
}

// The anchor in front of the value on an entry's first line ("&name"), or empty.
std::string_view anchor_of(std::string_view lines) {
    const std::string_view first = lines.substr(0, lines.find('\n'));
    const std::optional<KeySplit> split = split_key(first);
    if (!split) return {};
    return split_anchor(trim_white_space(first.substr(split->colon + 1))).first;
}

// An `extra` entry as it will be written: exactly as read while unchanged, else "key: value".
std::string extra_text(const NoteMeta& meta, const ReadLayout& read, size_t i) {
    const auto& [key, value] = meta.extra[i];
    std::string entry;
    const bool kept = i < read.extra_lines.size();
    const std::string_view lines = kept ? std::string_view(read.extra_lines[i]) : std::string_view();
    if (kept && extra_entry(lines.substr(0, lines.find('\n'))) == meta.extra[i]) {
        append_lines(entry, lines);
    } else {
        if (!key.empty()) {
            entry += single_line(key);
            entry += ": ";
        }
        entry += single_line(value);
        entry += "\n";
        entry = in_note_line_ends(meta, std::move(entry));
    }
    return entry;
}

// The block of a note read from a file, in the order it was read: the pieces the user did not
// change exactly as read, a changed field in the place of the line it came from, a field the
// file did not have beside the program's other fields.
void write_read_layout(std::string& out, const NoteMeta& meta, const ReadLayout& read, bool quoted) {
    const std::vector<FrontMatterPiece>& layout = read.pieces;
    // The key of an own field that a piece stands for, or empty.
    // An entry kept in `extra` counts as one of the field's while the field is changed and
    // written from the note: it then gives way to the program's line.
    auto piece_key = [&](const FrontMatterPiece& p) -> std::string_view {
        if (p.kind == FrontMatterPiece::Kind::Field) return p.key;
        if (p.kind == FrontMatterPiece::Kind::Extra && p.extra < meta.extra.size() && is_own_key(meta.extra[p.extra].first) &&
            !own_field_unchanged(meta, read, meta.extra[p.extra].first))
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
            lines = p.extra < read.extra_lines.size() ? std::string_view(read.extra_lines[p.extra]) : std::string_view();
        return lines.substr(0, lines.find('\n'));
    };
    size_t top = 0;
    while (top < layout.size() &&
           (layout[top].kind == FrontMatterPiece::Kind::Lines || continues_entry(single_line(first_line(layout[top])))))
        ++top;
    for (size_t k = 0; k < std::size(OWN_KEYS); ++k) {
        const std::string_view key = OWN_KEYS[k];
        // (An entry of the key kept as read, its value unchanged, stands for it.)
        const bool kept = std::any_of(layout.begin(), layout.end(), [&](const FrontMatterPiece& p) {
            return p.kind == FrontMatterPiece::Kind::Extra && p.extra < meta.extra.size() && meta.extra[p.extra].first == key;
        });
        if (last_piece_of(key) || kept) continue;
        const std::string line = own_line(meta, read, key, quoted);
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
        before[std::max(at.value_or(top), top)] += in_note_line_ends(meta, line);
    }
    std::vector<bool> extra_placed(meta.extra.size(), false);
    // The program's line written in the place of piece i; among the pieces at the top that
    // continue no entry, after them, so that none joins it.
    // The program's line for a changed key that was read from `lines`: the anchor on the value and
    // a comment after it stay on its line. A line with an anchor that an alias may name is not
    // dropped: it holds no value (false for the pin) instead.
    auto rewritten_line = [&](const std::string& key, std::string_view lines, const std::string& comment) {
        std::string line = own_line(meta, read, key, quoted);
        const std::string_view anchor = anchor_of(lines);
        if (line.empty() && anchor.empty()) return line;
        if (line.empty()) line = key + ": " + (key == "pinned" ? "false" : "") + "\n";
        if (!anchor.empty()) line.insert(key.size() + 2, std::string(anchor) + (line.ends_with(": \n") ? "" : " "));
        if (!comment.empty()) line.insert(line.size() - 1, comment);
        return line;
    };
    auto place_own = [&](size_t i, const std::string& line) {
        if (i + 1 < top) before[top] += in_note_line_ends(meta, line);
        else out += in_note_line_ends(meta, line);
    };
    for (size_t i = 0; i < layout.size(); ++i) {
        const FrontMatterPiece& p = layout[i];
        out += before[i];
        switch (p.kind) {
            case FrontMatterPiece::Kind::Lines: append_lines(out, p.lines); break;
            case FrontMatterPiece::Kind::Field:
                if (own_field_unchanged(meta, read, p.key)) {
                    append_lines(out, p.lines);
                } else {
                    // Written anew in the place of its last line, or dropped: the blank lines
                    // after a dropped line go with it (they would join a value above). An earlier
                    // line of the key, which YAML reads past, stays as read when it holds an anchor
                    // that an alias may name.
                    if (last_piece_of(p.key) != i) {
                        if (anchor_of(p.lines).empty()) break;
                        append_lines(out, p.lines);
                    } else {
                        const std::string line = rewritten_line(p.key, p.lines, p.comment);
                        if (line.empty()) break;
                        place_own(i, line);
                    }
                }
                append_ended_lines(out, p.trailing);
                break;
            case FrontMatterPiece::Kind::Extra:
                if (p.extra >= meta.extra.size()) break;
                extra_placed[p.extra] = true;
                if (!piece_key(p).empty()) {
                    // An entry of a key now written from the note's own field gives way to it
                    // (an earlier one with an anchor stays, as above).
                    const std::string_view lines =
                        p.extra < read.extra_lines.size() ? std::string_view(read.extra_lines[p.extra]) : std::string_view();
                    if (last_piece_of(piece_key(p)) == i) place_own(i, rewritten_line(std::string(piece_key(p)), lines, {}));
                    else if (!anchor_of(lines).empty()) out += extra_text(meta, read, p.extra);
                    break;
                }
                out += extra_text(meta, read, p.extra);
                break;
        }
    }
    out += before[layout.size()];
    // Entries added since the note was read.
    for (size_t i = 0; i < meta.extra.size(); ++i)
        if (!extra_placed[i] && !front_matter_writes_own_line(meta, meta.extra[i].first)) out += extra_text(meta, read, i);
}

// The body after the block, with a line end in the note's line ends when it has none.
void append_body(std::string& out, const NoteMeta& meta, std::string_view body) {
    out += body;
    const bool ended = !out.empty() && (out.back() == '\n' || (meta.cr_only && out.back() == '\r'));
    if (!ended) out += meta.crlf ? "\r\n" : meta.cr_only ? "\r" : "\n";
}

// The whole text of a note into `out`: its block as `read` was written with the note's changes
// (`quoted`: each written anew double-quoted), then the body.
void compose(std::string& out, const NoteMeta& meta, std::string_view body, const ReadLayout& read, bool quoted) {
    out.clear();
    if (meta.byte_order_mark) out += UTF8_BYTE_ORDER_MARK;
    const size_t block_start = out.size();
    if (meta.has_front_matter) {
        std::string lines;
        write_read_layout(lines, meta, read, quoted);
        out.reserve(body.size() + meta.read_block.size() + 256);
        out += in_note_line_ends(meta, "---\n");
        out += read.indent ? reindented(lines, read.indent) : lines;
        out += in_note_line_ends(meta, "---\n\n");
    } else {
        // The other entries, each as it will be written. An entry whose first line continues
        // the one before it (indented, or a "- " item) could only have stood at the top of the
        // block when it was read: it is written there again, before the program's own lines,
        // so that it does not join one of them when the file is read next.
        std::string leading;
        std::string entries;
        for (size_t i = 0; i < meta.extra.size(); ++i) {
            // A key written below from the note's own fields is not written twice: an entry of
            // it kept as read (a value over several lines) gives way to the program's value.
            if (front_matter_writes_own_line(meta, meta.extra[i].first)) continue;
            std::string entry = extra_text(meta, read, i);
            (continues_entry(entry.substr(0, entry.find('\n'))) ? leading : entries) += entry;
        }
        std::string block = "---\n" + leading;
        for (std::string_view key : OWN_KEYS) block += own_line(meta, read, key, quoted);
        block += entries;
        block += "---\n\n";
        out.reserve(body.size() + block.size());
        out += meta.crlf ? with_crlf_line_ends(block) : block;
    }
    // In a note of carriage returns alone, the block's line feeds are written as those.
    if (meta.cr_only) {
        bool after_return = false;
        for (size_t i = block_start; i < out.size(); ++i) {
            const char c = out[i];
            if (c == '\n' && !after_return) out[i] = '\r';
            after_return = c == '\r';
        }
    }
    append_body(out, meta, body);
}

// The own keys whose values the note changed since its block was read (all of them for a
// note not read from a file).
std::vector<std::string_view> changed_keys(const NoteMeta& meta, const ReadLayout& read) {
    std::vector<std::string_view> keys;
    for (std::string_view key : OWN_KEYS)
        if (!own_field_unchanged(meta, read, key)) keys.push_back(key);
    return keys;
}

// One of the note's own fields, by key, as a text to compare.
std::string field_text(const FrontMatterFields& f, std::string_view key) {
    if (key == "title") return f.title ? "=" + *f.title : "";
    if (key == "color") return std::to_string(f.color);
    if (key == "pinned") return f.pinned ? "1" : "0";
    if (key == "created") return f.created ? "=" + *f.created : "";
    if (key == "updated") return f.updated ? "=" + *f.updated : "";
    std::string out;
    for (const std::string& tag : f.tags) out += std::to_string(tag.size()) + ":" + tag;
    return out;
}

// Whether a written text reads as meant: the program's reader takes the note's own fields from
// it; the YAML library reads each changed key as its new value (with the program's rules on top)
// and every other key of the block as it read the block before (a key whose value was the
// anchored value of a changed key following it).
bool reads_as_meant(std::string_view text, const NoteMeta& meta, const ReadLayout& read) {
    if (meta.byte_order_mark) text.remove_prefix(std::min(text.size(), UTF8_BYTE_ORDER_MARK.size()));
    NoteMeta again;
    read_front_matter(text, again);
    if (!again.has_front_matter || own_fields(again) != own_fields(meta)) return false;
    if (meta.has_front_matter && !read.doc) return true;  // the block as read is no YAML: read as before
    const std::optional<YamlDocument> now = YamlDocument::read(inner_returns_as_line_feeds(again.read_block));
    if (!now || now->kind(now->root()) != YamlDocument::Kind::Mapping) return false;
    // The keys the program writes from its own fields: those it changed, and those the block did
    // not have (the colour is written to every block).
    std::vector<std::string_view> changed = changed_keys(meta, read);
    for (std::string_view key : OWN_KEYS)
        if (read.doc && !read.doc->value_of(read.doc->root(), key) && std::find(changed.begin(), changed.end(), key) == changed.end())
            changed.push_back(key);
    NoteMeta library;
    ReadLayout scratch;
    take_library_fields(*now, library, scratch);
    const FrontMatterFields meant = own_fields(meta);
    const FrontMatterFields read_now = own_fields(library);
    for (std::string_view key : changed)
        if (field_text(read_now, key) != field_text(meant, key)) return false;
    if (!read.doc || read.doc->kind(read.doc->root()) != YamlDocument::Kind::Mapping) return true;
    const YamlDocument& was = *read.doc;
    // Every other key: (canonical key, value node) of the last pair of each, before and now.
    using KeyedValues = std::vector<std::pair<std::string, YamlDocument::Node>>;
    auto last_values = [&](const YamlDocument& doc) -> std::optional<KeyedValues> {
        KeyedValues out;
        for (const YamlDocument::Pair& pair : doc.pairs(doc.root())) {
            if (doc.kind(pair.key) == YamlDocument::Kind::Scalar &&
                std::find(changed.begin(), changed.end(), doc.text(pair.key)) != changed.end())
                continue;
            // A key too large to write out (aliases nested in it) is not one to compare.
            std::optional<std::string> canonical_key = doc.canonical(pair.key);
            if (!canonical_key) return std::nullopt;
            std::string key = std::move(*canonical_key);
            auto same = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == key; });
            if (same != out.end()) out.erase(same);
            out.emplace_back(std::move(key), pair.value);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto last_before = last_values(was);
    const auto last_after = last_values(*now);
    if (!last_before || !last_after) return false;
    const auto& before = *last_before;
    const auto& after = *last_after;
    if (before.size() != after.size()) return false;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].first != after[i].first) return false;
        if (was.same(before[i].second, *now, after[i].second)) continue;
        const bool follows = std::any_of(changed.begin(), changed.end(), [&](std::string_view key) {
            return before[i].second == was.value_of(was.root(), key) && after[i].second == now->value_of(now->root(), key);
        });
        if (!follows) return false;
    }
    return true;
}

}  // namespace

std::string front_matter_refused_message() {
    return std::string(tr("このノートのフロントマターは、変更後も YAML で同じ意味に読める形で書けないため、変更を保存しませんでした",
                          "This note's front matter can't be written so that YAML reads it as meant, so the change was not saved"));
}

Status write_front_matter_to(std::string& out, const NoteMeta& meta, std::string_view body) {
    // A text that began with front matter in another form (or a block that is no YAML) when it
    // was read stays as it is: a YAML block in front of it would hide it from the tools that
    // read it. What the body holds now does not decide this: that is the user's text.
    if (meta.foreign_top) {
        out.clear();
        if (meta.byte_order_mark) out += UTF8_BYTE_ORDER_MARK;
        append_body(out, meta, body);
        return {};
    }
    const ReadLayout read = layout_as_read(meta);
    for (const bool quoted : {false, true}) {
        compose(out, meta, body, read, quoted);
        if (reads_as_meant(out, meta, read)) return {};
    }
    // Only the time stamps moved (a save of typed text): the block stays as it was read.
    const std::vector<std::string_view> changed = changed_keys(meta, read);
    if (read.fields && std::all_of(changed.begin(), changed.end(), [](std::string_view k) { return k == "created" || k == "updated"; })) {
        NoteMeta kept = meta;
        restore_read_fields(kept);
        compose(out, kept, body, read, false);
        if (reads_as_meant(out, kept, read)) return {};
    }
    out.clear();
    return Error{front_matter_refused_message()};
}

std::string write_front_matter(const NoteMeta& meta, std::string_view body) {
    std::string out;
    if (write_front_matter_to(out, meta, body)) return out;
    NoteMeta kept = meta;
    restore_read_fields(kept);
    compose(out, kept, body, layout_as_read(kept), false);
    return out;
}

void restore_read_fields(NoteMeta& meta) {
    const ReadLayout read = layout_as_read(meta);
    if (!read.fields) return;
    const FrontMatterFields& f = *read.fields;
    meta.title = f.title;
    meta.color = static_cast<NoteColor>(f.color);
    meta.pinned = f.pinned;
    meta.tags = f.tags;
    meta.created = f.created;
    meta.updated = f.updated;
}
