#include "storage/front_matter.hpp"

#include <algorithm>
#include <array>
#include <list>
#include <memory>
#include <unordered_map>

#include "i18n/text.hpp"
#include "storage/yaml_document.hpp"
#include "text/ascii.hpp"
#include "text/line_ends.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

const std::string_view NOTE_COLOR_NAMES[NOTE_COLOR_COUNT] = {
    "default", "coral", "peach", "sand", "mint", "sage", "fog", "storm", "dusk", "blossom", "clay", "chalk",
};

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

// --- values as written -----------------------------------------------------------------------

namespace {

constexpr size_t npos = std::string_view::npos;

bool blank(char c) { return c == ' ' || c == '\t'; }

bool starts_with_white_space(std::string_view s) {
    size_t pos = 0;
    return !s.empty() && is_white_space(utf8_next(s, pos));
}

bool ends_with_white_space(std::string_view s) {
    if (s.empty()) return false;
    size_t pos = utf8_prev(s, s.size());
    return is_white_space(utf8_next(s, pos));
}

// Whether a character must be written as an escape in a double-quoted value: a control
// character (a line break would end the value, or the whole block, early), or one that YAML
// readers take for a line break or a byte-order mark, or that some do not take in a document.
bool needs_escape(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

// Whether a text written bare stands as exactly this text where it is written: as a block
// value, or (`in_flow`) inside brackets. (What type YAML then takes it for is another question.)
bool plain_stands(std::string_view v, bool in_flow) {
    if (v.empty() || blank(v.front()) || blank(v.back())) return false;
    // An indicator at the start; "-" only before a blank or nothing (a list item).
    if (std::string_view("#[]{},&*!|>%@`'\"?:").find(v.front()) != npos) return false;
    if (v.front() == '-' && (v.size() == 1 || blank(v[1]))) return false;
    // A comment, a key or a value inside.
    if (v.find(" #") != npos || v.find("\t#") != npos || v.find(": ") != npos || v.find(":\t") != npos || v.back() == ':')
        return false;
    if (in_flow && v.find_first_of(",[]{}") != npos) return false;
    for (size_t pos = 0; pos < v.size();)
        if (needs_escape(utf8_next(v, pos))) return false;
    return true;
}

// Whether a value may be written bare: a YAML reader, in a block value or (`in_list`) in a flow
// list, reads it back as exactly this text, a string. (In a flow list some readers end a bare
// item at "?" or at any colon.)
bool plain_reads_back(std::string_view v, bool in_list) {
    if (starts_with_white_space(v) || ends_with_white_space(v) || plain_may_read_as_other_type(v)) return false;
    return plain_stands(v, in_list) && !(in_list && v.find_first_of("?:") != npos);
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
    for (size_t pos = 0; pos <= text.size();) {
        // A quoted piece is passed over whole: a comma inside it does not split.
        size_t end = pos;
        while (end < text.size() && blank(text[end])) ++end;
        if (end < text.size() && (text[end] == '"' || text[end] == '\'')) {
            const char quote = text[end];
            for (size_t i = end + 1; i < text.size(); ++i) {
                if (quote == '"' && text[i] == '\\') {
                    ++i;
                } else if (text[i] == quote) {
                    end = i + 1;
                    break;
                }
            }
        }
        const size_t comma = std::min(text.find(',', end), text.size());
        std::string_view piece = trim_white_space(text.substr(pos, comma - pos));
        std::string item(piece);
        if (piece.size() >= 2 && (piece.front() == '"' || piece.front() == '\'') && piece.back() == piece.front()) {
            // Read as YAML reads the quoted text; one that is not well formed loses its quotes.
            const std::optional<YamlDocument> doc = YamlDocument::read(piece);
            if (doc && doc->kind(doc->root()) == YamlDocument::Kind::Scalar) item = doc->text(doc->root());
            else item = piece.substr(1, piece.size() - 2);
        }
        item = std::string(trim_white_space(item));
        if (!item.empty()) items.push_back(std::move(item));
        pos = comma + 1;
    }
    return items;
}

// --- the block as a map of keys --------------------------------------------------------------

namespace {

// The note's own keys, in the order the program writes them.
enum OwnKey : size_t { TITLE, COLOR, PINNED, TAGS, CREATED, UPDATED, OWN_KEY_COUNT };
constexpr std::array<std::string_view, OWN_KEY_COUNT> OWN_KEYS = {"title", "color", "pinned", "tags", "created", "updated"};

int own_key_index(std::string_view key) {
    for (size_t k = 0; k < OWN_KEY_COUNT; ++k)
        if (OWN_KEYS[k] == key) return static_cast<int>(k);
    return -1;
}

using OwnFields = FrontMatterFields;

const OwnFields& own_fields(const NoteMeta& m) { return m; }

void set_own_fields(NoteMeta& m, OwnFields f) { static_cast<OwnFields&>(m) = std::move(f); }

// A time stamp as the program writes it: one in its own stamp format bare, as it always was (a
// YAML reader takes it for the date and time it is); any other text quoted where needed.
std::string stamp_value(std::string_view stamp) {
    static constexpr std::string_view form = "0000-00-00 00:00:00";
    bool own = stamp.size() == form.size();
    for (size_t i = 0; own && i < form.size(); ++i)
        own = form[i] == '0' ? (stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] == form[i];
    return own ? std::string(stamp) : quote_front_matter_value(stamp);
}

// The value the program writes for one of the note's own keys; none when the note has no value
// for it (no title, not pinned, no tags, no stamp).
std::optional<std::string> own_value(const OwnFields& f, size_t key) {
    switch (key) {
        case TITLE: return f.title ? std::optional(quote_front_matter_value(*f.title)) : std::nullopt;
        case COLOR: return std::string(note_color_name(f.color));
        case PINNED: return f.pinned ? std::optional<std::string>("true") : std::nullopt;
        case TAGS: {
            if (f.tags.empty()) return std::nullopt;
            std::string list = "[";
            for (const std::string& tag : f.tags) {
                if (list.size() > 1) list += ", ";
                list += quote_front_matter_value(tag, true);
            }
            return list + "]";
        }
        case CREATED: return f.created ? std::optional(stamp_value(*f.created)) : std::nullopt;
        default: return f.updated ? std::optional(stamp_value(*f.updated)) : std::nullopt;
    }
}

// Takes one of the note's own keys from a text value as YAML reads it (`plain`: written bare),
// with the program's rules on top: the pin only for true, yes or 1, a colour by its name, tags
// as one text split at commas.
void take_own_text(size_t key, std::string_view text, bool plain, OwnFields& f) {
    auto text_field = [&]() -> std::optional<std::string> {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    switch (key) {
        case TITLE: f.title = text_field(); break;
        case COLOR: f.color = note_color_from_name(text); break;
        case PINNED: f.pinned = text == "true" || text == "yes" || text == "1"; break;
        case TAGS:
            f.tags.clear();
            if (plain) f.tags = split_unquoted_list(text);
            else if (const std::string_view t = trim_white_space(text); !t.empty()) f.tags.emplace_back(t);
            break;
        case CREATED: f.created = text_field(); break;
        default: f.updated = text_field(); break;
    }
}

// Where a line of the block starts and ends. A line ends, as YAML reads it, at a line feed, a
// CR LF, or a carriage return alone.
bool at_line_start(std::string_view block, size_t pos) {
    return pos == 0 || block[pos - 1] == '\n' || (block[pos - 1] == '\r' && (pos >= block.size() || block[pos] != '\n'));
}

size_t line_start_of(std::string_view block, size_t pos) {
    while (pos > 0 && block[pos - 1] != '\n' && block[pos - 1] != '\r') --pos;
    return pos;
}

// The start of the line after the one `pos` is in (`pos` itself at the start of a line).
size_t line_end_from(std::string_view block, size_t pos) {
    if (pos > 0 && at_line_start(block, pos)) return pos;
    const size_t end = block.find_first_of("\r\n", pos);
    if (end == npos) return block.size();
    return end + (block.compare(end, 2, "\r\n") == 0 ? 2 : 1);
}

// One top-level pair of the block.
struct BlockPair {
    int own = -1;                // its key as one of OWN_KEYS, or -1
    std::string_view key;        // its key's text (a scalar key), else the key as written
    YamlDocument::Place key_at;  // where its key stands (node 0 for a block read line by line)
    size_t line_start = 0;       // the start of the key's line
    size_t colon = npos;         // the colon after the key
    YamlDocument::Place value;   // where its value stands
    size_t end = 0;              // the end of its last line
};

// An item of a list of tags, as written: a tag, or an empty or null item kept as it is.
struct TagItem {
    std::string_view value;
    size_t start = 0;
    size_t end = 0;
    bool tag = false;
};

// A block read as a map of keys: its pairs (where each stands), the note's own fields with the
// program's rules on top, and what the writer needs to change one value in place. Read as YAML
// reads it, or, for a block YAML does not read (`line_rules`), by the note format's line rules.
struct BlockMap {
    bool map = false;  // the block is read as a map of keys (or as nothing)
    // YAML does not read the block: its own keys are read by the line rules, each pair is a line
    // at the left edge with the lines that continue it (indented, or "- " items), and a line
    // without a colon there is a pair with no key.
    bool line_rules = false;
    std::vector<BlockPair> pairs;
    std::string_view indent;  // what the lines of the keys begin with
    std::array<int, OWN_KEY_COUNT> last{-1, -1, -1, -1, -1, -1};  // the last pair of each own key
    std::array<int, OWN_KEY_COUNT> count{};                        // how many pairs each has
    std::array<bool, OWN_KEY_COUNT> merged{};                      // a merge key gives it a value
    OwnFields fields;
    bool tags_unreadable = false;
    // The `created` value YAML reads is no text: a list, a map, or null named by an alias or given
    // by a merge key. It is kept as written (the note shows no stamp, and none is written over it).
    bool created_not_text = false;
    // The items of the tags list of the key's last pair (written there, no alias), in order.
    bool tag_list = false;
    bool tag_block = false;  // that list is written as "- item" lines
    std::vector<TagItem> tag_items;
    std::unique_ptr<const YamlDocument> doc;  // none for a block read line by line (held apart: the
                                              // views above may point into it)
    std::list<std::string> texts;             // texts the line rules read (the views above may
                                              // point into them; no allocation while empty)

    bool present(size_t key) const { return last[key] >= 0 || merged[key]; }

    // A pair read into the map: the last of its key counts.
    void add(const BlockPair& pair) {
        if (pair.own >= 0) {
            last[static_cast<size_t>(pair.own)] = static_cast<int>(pairs.size());
            ++count[static_cast<size_t>(pair.own)];
        }
        pairs.push_back(pair);
    }
};

// --- reading line by line --------------------------------------------------------------------

// Whether the character at text[i] is one YAML does not take as it stands in a value
// (needs_escape). `size` is its bytes.
bool special_character_at(std::string_view text, size_t i, size_t& size) {
    size_t next = i;
    const bool special = needs_escape(utf8_next(text, next));
    size = next - i;
    return special;
}

// Whether a text holds a character YAML does not take as it stands (needs_escape): one that
// YAML takes for a line break (NEL, U+2028, U+2029: also inside a comment, which it ends), a
// control character, a tab, a byte-order mark.
bool holds_special_character(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t size = 1;
        if (c < 0x20 || c >= 0x7F) {
            if (special_character_at(text, i, size)) return true;
        }
        i += size;
    }
    return false;
}

// A letter or digit of ASCII, or "_".
bool ascii_word_character(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

// A text without the spaces and tabs at its ends (the blanks YAML trims).
std::string_view trim_blanks(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether a value is plain text that every YAML reader takes as this text: it starts with a
// letter or digit (or other Unicode), holds letters, digits, blanks and a few marks (in a flow
// list no comma or colon), a colon only before a character that is not a blank, and nothing
// YAML takes for a comment, an anchor, a quote or a line break.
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
        } else if (!ascii_word_character(c) && std::string_view(" .-/()+=").find(c) == npos) {
            return false;
        }
        i += size;
    }
    return true;
}

// Where a text stands in a block read line by line (no node of the YAML library).
YamlDocument::Place place_at(size_t start, size_t end) {
    return YamlDocument::Place{0, static_cast<uint32_t>(start), static_cast<uint32_t>(end), false};
}

// One line of a block: its text without its line end, where it starts, where the next line
// starts, and whether it ends in a carriage return alone. A line ends, as YAML reads it, at a
// line feed, a CR LF, or a carriage return alone.
struct BlockLine {
    std::string_view text;
    size_t start = 0;
    size_t next = 0;
    bool lone_cr = false;
};

BlockLine line_at(std::string_view block, size_t pos) {
    // (A line feed first, then a carriage return before it: both searches are memchr's.)
    size_t end = std::min(block.find('\n', pos), block.size());
    if (const size_t cr = block.substr(0, end).find('\r', pos); cr != npos) end = cr;
    BlockLine line{block.substr(pos, end - pos), pos, block.size(), false};
    if (end < block.size()) {
        const bool cr = block[end] == '\r';
        const bool crlf = cr && end + 1 < block.size() && block[end + 1] == '\n';
        line.next = end + (crlf ? 2 : 1);
        line.lone_cr = cr && !crlf;
    }
    return line;
}

// Reads a line "key: value" that every YAML reader reads exactly as this does: a key of letters,
// digits, "_" and "-" at the left edge, and a value of simple plain text or a flow list of simple
// plain texts and double-quoted texts without escapes. False (and `map` untouched) for any other
// line. Blocks the program writes and most others are all such lines (with blank lines and
// comments), and reading them needs no YAML library, which keeps reading a folder of notes fast.
bool take_simple_pair(std::string_view block, const BlockLine& line, BlockMap& map) {
    const std::string_view text = line.text;
    size_t k = 0;
    while (k < text.size() && (ascii_word_character(text[k]) || text[k] == '-')) ++k;
    if (k == 0 || k + 1 >= text.size() || text[k] != ':' || text[k + 1] != ' ') return false;
    BlockPair pair;
    pair.key = text.substr(0, k);
    pair.own = own_key_index(pair.key);
    pair.key_at = place_at(line.start, line.start + k);
    pair.line_start = line.start;
    pair.colon = line.start + k;
    pair.end = line.next;
    const std::string_view value = trim_blanks(text.substr(k + 2));
    const size_t value_start = static_cast<size_t>(value.data() - block.data());
    pair.value = place_at(value_start, value_start + value.size());
    if (!value.starts_with('[')) {
        if (!simple_plain(value, false)) return false;
        if (pair.own >= 0) take_own_text(static_cast<size_t>(pair.own), value, true, map.fields);
        if (pair.own == TAGS) {
            map.tag_list = map.tag_block = map.tags_unreadable = false;
            map.tag_items.clear();
        }
        if (pair.own == CREATED) map.created_not_text = false;
        map.add(pair);
        return true;
    }
    // (A list where one of the other own keys' texts is meant: not read here.)
    if (!value.ends_with(']') || (pair.own >= 0 && pair.own != TAGS)) return false;
    std::vector<TagItem> items;
    const std::string_view inner = value.substr(1, value.size() - 2);
    items.reserve(static_cast<size_t>(std::count(inner.begin(), inner.end(), ',')) + 1);
    for (size_t i = 0; i <= inner.size();) {
        const size_t comma = std::min(inner.find(',', i), inner.size());
        const std::string_view item = trim_blanks(inner.substr(i, comma - i));
        i = comma + 1;
        if (item.empty()) {
            if (trim_blanks(inner).empty()) break;
            return false;
        }
        std::string_view item_text = item;
        if (item.front() != '"') {
            if (!simple_plain(item, true)) return false;
        } else {
            if (item.size() < 2 || item.back() != '"') return false;
            item_text = item.substr(1, item.size() - 2);
            for (size_t j = 0; j < item_text.size();) {
                size_t size = 1;
                if (item_text[j] == '"' || item_text[j] == '\\' || item_text[j] == ',' || special_character_at(item_text, j, size))
                    return false;
                j += size;
            }
        }
        const size_t item_start = static_cast<size_t>(item.data() - block.data());
        item_text = trim_white_space(item_text);
        items.push_back(TagItem{item_text, item_start, item_start + item.size(), !item_text.empty()});
    }
    if (pair.own == TAGS) {
        map.fields.tags.clear();
        map.fields.tags.reserve(items.size());
        for (const TagItem& item : items)
            if (item.tag) map.fields.tags.emplace_back(item.value);
        map.tag_items = std::move(items);
        map.tag_list = true;
        map.tag_block = map.tags_unreadable = false;
    }
    map.add(pair);
    return true;
}

// Where a comment begins in a value written bare (" #", or a tab and "#"; at its start, "#"), or
// npos. With `quotes`, a "#" inside a quoted piece of a list of tags is no comment.
size_t comment_start(std::string_view value, bool quotes) {
    char quote = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote) {
            if (c == '\\' && quote == '"') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '#' && (i == 0 || blank(value[i - 1]))) {
            return i;
        } else if (quotes && (c == '"' || c == '\'') && (i == 0 || std::string_view(" \t,[").find(value[i - 1]) != npos)) {
            quote = c;
        }
    }
    return npos;
}

// A quoted text (at least two characters, a quote at each end) without that pair of quotes; in
// double quotes "\\" and "\"" stand for the second character, and nothing else is undone.
std::string without_quotes(std::string_view quoted) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    std::string text;
    text.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
        const bool escape = quoted.front() == '"' && inner[i] == '\\' && i + 1 < inner.size();
        if (escape && (inner[i + 1] == '\\' || inner[i + 1] == '"')) ++i;
        text += inner[i];
    }
    return text;
}

// A value as the note format's line rules read it: what follows the colon, without the blanks at
// its ends (`value`, at offset `at` in the block). An anchor in front ("&name ") is no part of it.
// A quoted text is read as YAML reads it; one YAML does not read loses the quotes around it (in
// double quotes "\\" and "\"" stand for the second character). A bare text ends before a comment
// (a title, `whole`, is read whole, as the program always read `title: Meeting #3`); nothing, a
// comment alone, "~" or null is no value. `start` and `end` are where the value stands (the
// place a new one takes); a value that is none stands after the colon (or the anchor).
struct RuleValue {
    std::string text;
    bool plain = true;
    bool none = false;
    size_t start = 0;
    size_t end = 0;
};

RuleValue read_rule_value(std::string_view value, size_t at, size_t colon, bool whole, bool list) {
    RuleValue v;
    size_t from = 0;
    size_t empty_at = colon + 1;
    if (value.size() > 1 && value.front() == '&' && !blank(value[1])) {
        const size_t name_end = std::min(value.find_first_of(" \t"), value.size());
        empty_at = at + name_end;
        from = std::min(value.find_first_not_of(" \t", name_end), value.size());
    }
    const std::string_view rest = value.substr(from);
    v.start = at + from;
    if (rest.empty() || rest.front() == '#') {
        v.none = true;
        v.start = v.end = empty_at;
        return v;
    }
    if (rest.front() == '"' || rest.front() == '\'') {
        const char quote = rest.front();
        size_t close = npos;
        for (size_t i = 1; i < rest.size(); ++i) {
            if (quote == '"' && rest[i] == '\\') {
                ++i;
            } else if (rest[i] == quote) {
                if (quote == '\'' && i + 1 < rest.size() && rest[i + 1] == '\'') {
                    ++i;
                    continue;
                }
                close = i;
                break;
            }
        }
        const std::string_view after = close == npos ? std::string_view() : trim_blanks(rest.substr(close + 1));
        if (close != npos && (after.empty() || (after.front() == '#' && blank(rest[close + 1])))) {
            // One quoted text, perhaps with a comment after it.
            const std::string_view piece = rest.substr(0, close + 1);
            v.end = v.start + piece.size();
            v.plain = false;
            const std::optional<YamlDocument> doc = YamlDocument::read(piece);
            if (doc && doc->kind(doc->root()) == YamlDocument::Kind::Scalar) v.text = doc->text(doc->root());
            else v.text = without_quotes(piece);
            return v;
        }
        if (!list) {
            // Quotes around more than one text: the pair at the ends goes, if there is one.
            v.end = v.start + rest.size();
            v.plain = !(rest.size() >= 2 && rest.back() == quote);
            v.text = v.plain ? std::string(rest) : without_quotes(rest);
            return v;
        }
    }
    const std::string_view cut = trim_blanks(rest.substr(0, std::min(comment_start(rest, list), rest.size())));
    v.none = plain_null_text(cut);
    const std::string_view text = whole && !v.none ? rest : cut;
    v.end = v.start + text.size();
    v.text = text;
    return v;
}

// Reads a key line by the note format's line rules: split at its first colon, the key trimmed;
// a line without a colon (or one that continues no pair, `keyless`) is a pair with no key, its
// value the line. The own keys' values are read from the key line (read_rule_value); tags
// written bare split at commas outside quotes, in brackets without them. (A "tags:" line without
// a value takes its items from the lines below it: take_rule_tag_items.)
void take_rule_pair(std::string_view block, const BlockLine& line, bool keyless, BlockMap& map) {
    BlockPair pair;
    pair.line_start = line.start;
    pair.end = line.next;
    const size_t colon = keyless ? npos : line.text.find(':');
    if (colon == npos) {
        pair.key_at = place_at(line.start, line.start);
        pair.value = place_at(line.start, line.start + line.text.size());
        map.add(pair);
        return;
    }
    pair.key = trim_white_space(line.text.substr(0, colon));
    pair.own = own_key_index(pair.key);
    pair.key_at = place_at(line.start, line.start + colon);
    pair.colon = line.start + colon;
    const std::string_view value = trim_blanks(line.text.substr(colon + 1));
    const size_t value_at = value.empty() ? pair.colon + 1 : static_cast<size_t>(value.data() - block.data());
    RuleValue v = read_rule_value(value, value_at, pair.colon, pair.own == TITLE, pair.own == TAGS);
    pair.value = place_at(v.start, v.end);
    if (pair.own == TAGS) {
        map.tag_list = map.tag_block = map.tags_unreadable = false;
        map.tag_items.clear();
        map.fields.tags.clear();
        if (!v.none && v.plain) {
            std::string_view list = v.text;
            if (list.size() >= 2 && list.front() == '[' && list.back() == ']') list = list.substr(1, list.size() - 2);
            map.fields.tags = split_unquoted_list(list);
        } else if (!v.none) {
            take_own_text(TAGS, v.text, false, map.fields);
        }
    } else if (pair.own >= 0) {
        if (v.none) v.text.clear();
        take_own_text(static_cast<size_t>(pair.own), v.text, v.plain, map.fields);
        if (pair.own == CREATED) map.created_not_text = false;
    }
    map.add(pair);
}

// The items of a tags list written as "- item" lines below a "tags:" line without a value (read
// by the line rules, at any indentation, spaces or tabs): each item read as a value is. A line
// below it that is no item makes the tags unreadable (a new list would replace that line).
void take_rule_tag_items(std::string_view block, const std::vector<BlockLine>& lines, BlockMap& map) {
    for (const BlockLine& line : lines) {
        const std::string_view item = trim_blanks(line.text);
        if (!item.starts_with('-') || (item.size() > 1 && !blank(item[1]))) {
            map.tags_unreadable = true;
            map.tag_list = map.tag_block = false;
            map.tag_items.clear();
            map.fields.tags.clear();
            return;
        }
        const size_t dash = static_cast<size_t>(item.data() - block.data());
        const std::string_view value = trim_blanks(item.substr(1));
        const size_t at = value.empty() ? dash + 1 : static_cast<size_t>(value.data() - block.data());
        RuleValue v = read_rule_value(value, at, dash, false, false);
        std::string_view text;
        if (!v.none) text = trim_white_space(map.texts.emplace_back(std::move(v.text)));
        map.tag_items.push_back(TagItem{text, v.start, std::max(v.end, v.start), !text.empty()});
        if (!text.empty()) map.fields.tags.emplace_back(text);
    }
    map.tag_list = map.tag_block = !map.tag_items.empty();
}

// How the line reader takes a block: only as YAML reads it (every line one that it reads exactly
// as YAML does, else it takes none), or by the note format's line rules (a block YAML does not
// read: every line).
enum class LineRules : unsigned char { AsYaml, NoteFormat };

// Reads a block line by line, the one place for the line rules. `AsYaml`: a block whose every
// line is blank, a comment at the left edge, or a simple pair (take_simple_pair), and which holds
// no carriage return alone and no character that YAML reads otherwise (holds_special_character:
// a NEL, U+2028 or U+2029 ends a YAML line inside a comment too); false for any other.
// `NoteFormat`: any block, each line at the left edge a pair (a simple pair read as above, any
// other by take_rule_pair) with the lines that continue it: indented ones, and list items
// ("- item", or "-" alone). Such lines at the top, before any pair, are pairs without a key.
bool read_plain_lines(std::string_view block, BlockMap& map, LineRules rules = LineRules::AsYaml) {
    const bool as_yaml = rules == LineRules::AsYaml;
    map.pairs.reserve(8);  // (room for the keys of most blocks at once)
    std::vector<BlockLine> below;  // the lines that continue the last pair
    auto end_pair = [&] {
        if (map.pairs.empty()) return;
        const BlockPair& pair = map.pairs.back();
        // A "tags:" line without a value: the list items below it.
        if (pair.own == TAGS && pair.value.start == pair.value.end && !below.empty())
            take_rule_tag_items(block, below, map);
        below.clear();
    };
    for (size_t pos = 0; pos < block.size();) {
        const BlockLine line = line_at(block, pos);
        pos = line.next;
        if (as_yaml && line.lone_cr) return false;
        // (Only a line that begins with a blank is looked through for its content.)
        const std::string_view content =
            !line.text.empty() && blank(line.text.front()) ? trim_blanks(line.text) : line.text;
        if (content.empty() || content.front() == '#') {
            // (Every character of a simple pair is looked at by take_simple_pair; those of a
            // comment or a blank line here.)
            if (as_yaml && ((!content.empty() && !line.text.starts_with('#')) || holds_special_character(line.text)))
                return false;
            continue;
        }
        if (as_yaml) {
            if (!take_simple_pair(block, line, map)) return false;
            continue;
        }
        const bool item = content.front() == '-' && (content.size() == 1 || blank(content[1]));
        const bool continues = item || content.data() != line.text.data();
        if (continues && !map.pairs.empty()) {
            below.push_back(line);
            map.pairs.back().end = line.next;
            continue;
        }
        end_pair();
        if (!continues && take_simple_pair(block, line, map)) continue;
        take_rule_pair(block, line, continues, map);
    }
    end_pair();
    map.map = true;
    map.line_rules = !as_yaml;
    return true;
}

// --- reading with the YAML library -----------------------------------------------------------

// The colon after a key that ends at `pos`, or npos.
size_t colon_after(std::string_view block, size_t pos) {
    while (pos < block.size() && (blank(block[pos]) || block[pos] == '\r' || block[pos] == '\n')) ++pos;
    return pos < block.size() && block[pos] == ':' ? pos : npos;
}

// Merge keys ("<<") as YAML 1.1 readers apply them: the value of each own key in a map, its own
// pair first, then the maps merged into it (a later "<<" before an earlier one, the first map of a
// merged list before the next), followed through maps merged into those. Each map is looked
// through once for all the keys.
class Merges {
public:
    explicit Merges(const YamlDocument& doc) : doc_(doc) {}

    // The own keys' values given to `mapping` by its merge keys alone. False when a merge key
    // names something other than a map or a list of maps (a YAML 1.1 reader does not read that).
    bool merged_into(YamlDocument::Node mapping, std::array<YamlDocument::Node, OWN_KEY_COUNT>& out, size_t depth = 0) {
        out.fill(0);
        const std::span<const YamlDocument::Pair> pairs = doc_.pairs(mapping);
        for (size_t i = pairs.size(); i-- > 0;) {
            if (!merge_key(pairs[i].key.node)) continue;
            const YamlDocument::Node value = pairs[i].value.node;
            std::vector<YamlDocument::Node> sources;
            if (doc_.kind(value) == YamlDocument::Kind::Mapping) sources.push_back(value);
            else if (doc_.kind(value) == YamlDocument::Kind::Sequence)
                for (const YamlDocument::Place& item : doc_.items(value)) sources.push_back(item.node);
            else return false;
            for (YamlDocument::Node source : sources) {
                if (doc_.kind(source) != YamlDocument::Kind::Mapping) return false;
                const Values* values = of(source, depth + 1);
                if (!values) return false;
                for (size_t k = 0; k < OWN_KEY_COUNT; ++k)
                    if (!out[k]) out[k] = values->value[k];
            }
        }
        return true;
    }

private:
    struct Values {
        std::array<YamlDocument::Node, OWN_KEY_COUNT> value{};
        bool readable = true;
    };

    bool merge_key(YamlDocument::Node key) const {
        return (doc_.plain(key) && !doc_.tagged(key) && doc_.text(key) == "<<") || doc_.tag(key) == "tag:yaml.org,2002:merge";
    }

    // The own keys' values of a merged map, its own pairs before its merges; none when it cannot
    // be read (a merge of something else, merges nested past the depth a document may have, or
    // one that merges itself).
    const Values* of(YamlDocument::Node mapping, size_t depth) {
        if (depth > YamlDocument::MAX_DEPTH) return nullptr;
        if (auto found = done_.find(mapping); found != done_.end()) return found->second.readable ? &found->second : nullptr;
        done_[mapping].readable = false;  // while it is being read: a loop reads as nothing
        Values values;
        std::array<YamlDocument::Node, OWN_KEY_COUNT> merged{};
        if (!merged_into(mapping, merged, depth)) return nullptr;
        for (const YamlDocument::Pair& pair : doc_.pairs(mapping)) {
            if (doc_.kind(pair.key.node) != YamlDocument::Kind::Scalar || doc_.tagged(pair.key.node)) continue;
            if (const int k = own_key_index(doc_.text(pair.key.node)); k >= 0) values.value[static_cast<size_t>(k)] = pair.value.node;
        }
        for (size_t k = 0; k < OWN_KEY_COUNT; ++k)
            if (!values.value[k]) values.value[k] = merged[k];
        return &(done_[mapping] = values);
    }

    const YamlDocument& doc_;
    std::unordered_map<YamlDocument::Node, Values> done_;
};

// Takes one of the note's own keys from the node YAML reads for it.
void take_own_node(const BlockMap& map, size_t key, YamlDocument::Node node, OwnFields& f, bool& tags_unreadable) {
    const YamlDocument& doc = *map.doc;
    using Kind = YamlDocument::Kind;
    if (doc.kind(node) == Kind::Scalar) {
        take_own_text(key, doc.text(node), doc.plain(node), f);
        return;
    }
    if (key != TAGS) return;
    if (doc.kind(node) == Kind::Mapping || doc.tagged(node)) tags_unreadable = true;
    if (doc.kind(node) != Kind::Sequence || tags_unreadable) return;
    // A list of texts; an empty or null item is no tag and stays as it is. An item that is a
    // list or a map, an alias, or carries an anchor or a tag is not one the program takes.
    f.tags.reserve(doc.items(node).size());
    for (const YamlDocument::Place& item : doc.items(node)) {
        const Kind kind = doc.kind(item.node);
        if (item.alias || (kind != Kind::Null && kind != Kind::Scalar) || doc.tagged(item.node) ||
            !doc.anchor(item.node).empty()) {
            tags_unreadable = true;
            f.tags.clear();
            return;
        }
        const std::string_view value = kind == Kind::Scalar ? trim_white_space(doc.text(item.node)) : std::string_view();
        if (!value.empty()) f.tags.emplace_back(value);
    }
}

// What the YAML library made of a block: a map of keys; something else (a text or a list at its
// top, merge keys a YAML 1.1 reader does not read, a block past the bounds of what the library
// may cost, of which YAML's reading is not known); or no YAML at all.
enum class LibraryRead : unsigned char { Map, NotMap, NotYaml };

// Reads a block with the YAML library.
LibraryRead read_with_library(std::string_view block, BlockMap& map) {
    YamlDocument::Unread why = YamlDocument::Unread::PastBounds;
    std::optional<YamlDocument> read = YamlDocument::read(block, &why);
    if (!read) return why == YamlDocument::Unread::NotYaml ? LibraryRead::NotYaml : LibraryRead::NotMap;
    map.doc = std::make_unique<const YamlDocument>(std::move(*read));
    const YamlDocument& doc = *map.doc;
    const YamlDocument::Node root = doc.root();
    if (root && !doc.block_mapping(root)) return LibraryRead::NotMap;
    for (const YamlDocument::Pair& p : doc.pairs(root)) {
        BlockPair pair;
        pair.key_at = p.key;
        pair.value = p.value;
        const bool text_key = doc.kind(p.key.node) == YamlDocument::Kind::Scalar && !p.key.alias;
        pair.key = text_key ? doc.text(p.key.node) : trim_white_space(block.substr(p.key.start, p.key.end - p.key.start));
        pair.own = text_key && !doc.tagged(p.key.node) ? own_key_index(pair.key) : -1;
        pair.line_start = line_start_of(block, p.key.start);
        pair.colon = colon_after(block, p.key.end);
        pair.end = line_end_from(block, std::max<size_t>(p.value.end, pair.colon == npos ? p.key.end : pair.colon + 1));
        map.add(pair);
    }
    if (!map.pairs.empty()) {
        const BlockPair& first = map.pairs.front();
        map.indent = block.substr(first.line_start, first.key_at.start - first.line_start);
        if (map.indent.find_first_not_of(' ') != npos) map.indent = {};
    }
    std::array<YamlDocument::Node, OWN_KEY_COUNT> merged{};
    if (root && !Merges(doc).merged_into(root, merged)) return LibraryRead::NotMap;
    for (size_t k = 0; k < OWN_KEY_COUNT; ++k) {
        map.merged[k] = merged[k] != 0;
        const BlockPair* own = map.last[k] >= 0 ? &map.pairs[static_cast<size_t>(map.last[k])] : nullptr;
        const YamlDocument::Node node = own ? own->value.node : merged[k];
        if (node) take_own_node(map, k, node, map.fields, map.tags_unreadable);
        if (k == CREATED && node) {
            // A list or a map, or null that an alias names or a merge key gives: no stamp of the
            // program's, and kept as written.
            const YamlDocument::Kind kind = doc.kind(node);
            map.created_not_text = kind == YamlDocument::Kind::Sequence || kind == YamlDocument::Kind::Mapping ||
                                   (kind == YamlDocument::Kind::Null && (!own || own->value.alias));
        }
        if (k == TITLE && own && map.fields.title && doc.plain(node) && !own->value.alias) {
            // An unquoted title with a comment after it is read whole, as the program always
            // read it (`title: Meeting #3`).
            const size_t line_end = block.find_first_of("\r\n", own->value.end);
            const std::string_view rest = block.substr(own->value.end, std::min(line_end, block.size()) - own->value.end);
            if (trim_blanks(rest).starts_with('#')) *map.fields.title += rest.substr(0, rest.find_last_not_of(" \t") + 1);
        }
        if (k == TAGS && own && !own->value.alias && doc.kind(node) == YamlDocument::Kind::Sequence && !map.tags_unreadable) {
            map.tag_list = true;
            map.tag_block = !doc.flow(node);
            map.tag_items.reserve(doc.items(node).size());
            for (const YamlDocument::Place& item : doc.items(node)) {
                const std::string_view value =
                    doc.kind(item.node) == YamlDocument::Kind::Scalar ? trim_white_space(doc.text(item.node)) : std::string_view();
                map.tag_items.push_back(TagItem{value, item.start, item.end, !value.empty()});
            }
        }
    }
    map.map = true;
    return LibraryRead::Map;
}

// Whether a line of a block is a YAML key line: a key at the left edge (plain or quoted) and a
// colon after it that ends the line or is followed by a blank. A block that YAML does not read as
// a map is front matter when it has one; else (two rules around a paragraph, one flow map) it is
// body text.
bool has_key_line(std::string_view block) {
    for (size_t pos = 0; pos < block.size();) {
        const size_t end = std::min(block.find_first_of("\r\n", pos), block.size());
        const std::string_view line = block.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || blank(line.front()) || std::string_view("#[{").find(line.front()) != npos) continue;
        if (line.front() == '-' && (line.size() == 1 || blank(line[1]))) continue;
        size_t from = 0;
        if (line.front() == '"' || line.front() == '\'') from = std::min(line.find(line.front(), 1), line.size());
        const size_t colon = line.find(':', from);
        if (colon == npos || colon == 0) continue;
        if (colon + 1 == line.size() || blank(line[colon + 1])) return true;
    }
    return false;
}

// Which reader a block is read with: line by line where every line is one the line reader reads
// as YAML does, else the YAML library (`LinesFirst`); or the YAML library whatever the block holds
// (`Library`: a check of what was read line by line is never made by that reader).
enum class ReadWith : unsigned char { LinesFirst, Library };

// Reads a block into `map`. A block YAML does not read at all, that has a key line, is read by the
// note format's line rules: it has no YAML meaning to keep. A block past the library's bounds, or
// one YAML reads as no map of keys, gives no map.
void read_block_map(std::string_view block, ReadWith with, BlockMap& map) {
    if (block.size() > YamlDocument::MAX_BYTES) return;
    if (with == ReadWith::LinesFirst && read_plain_lines(block, map)) return;
    map = BlockMap();
    if (read_with_library(block, map) != LibraryRead::NotYaml) return;
    map = BlockMap();
    if (has_key_line(block)) read_plain_lines(block, map, LineRules::NoteFormat);
}

// Whether a text's first line opens front matter in another form than YAML: TOML between "+++"
// lines, or a JSON object ("{" alone, or "{" and a quoted key).
bool opens_other_front_matter(std::string_view first_line) {
    first_line = trim_white_space_end(first_line);
    if (first_line == "+++") return true;
    if (!first_line.starts_with('{')) return false;
    const std::string_view rest = trim_white_space_start(first_line.substr(1));
    return rest.empty() || rest.front() == '"';
}

// Where the line at `pos` ends: (the offset of its line end, the offset of the next line).
std::pair<size_t, size_t> line_end_at(std::string_view text, size_t pos) {
    const size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    if (end >= text.size()) return {text.size(), text.size()};
    return {end, end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1)};
}

// The block at the top of a text: (the start of its first line after the opening line, the start
// of its closing line, the start of the line after that). None when the text does not open with
// a "---" line or no closing "---" or "..." line follows (an indented one does not close).
struct BlockBounds {
    size_t start = 0;
    size_t end = 0;
    size_t after = 0;
};
std::optional<BlockBounds> find_block(std::string_view text) {
    const auto [first_end, after_first] = line_end_at(text, 0);
    if (first_end >= text.size() || trim_white_space_end(text.substr(0, first_end)) != "---") return std::nullopt;
    const size_t first_next = after_first;
    // Lines are looked for at line feeds first (fast); only a text with a carriage return
    // before that point is looked through again with every line end.
    auto closing = [&](bool every_line_end) -> std::optional<BlockBounds> {
        for (size_t pos = first_next; pos < text.size();) {
            size_t end = std::min(text.find('\n', pos), text.size());
            size_t next = std::min(end + 1, text.size());
            if (every_line_end) std::tie(end, next) = line_end_at(text, pos);
            const std::string_view line = trim_white_space_end(text.substr(pos, end - pos));
            if (line == "---" || line == "...") return BlockBounds{first_next, pos, next};
            pos = next;
        }
        return std::nullopt;
    };
    std::optional<BlockBounds> found = closing(false);
    const size_t looked_through = found ? found->after : text.size();
    if (text.substr(0, looked_through).find('\r', first_next) != npos) found = closing(true);
    return found;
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
    const std::optional<BlockBounds> bounds = find_block(text);
    if (!bounds) return 0;
    const std::string_view block = text.substr(bounds->start, bounds->end - bounds->start);
    BlockMap map;
    read_block_map(block, ReadWith::LinesFirst, map);
    if (!map.map) {
        if (!has_key_line(block)) {
            meta.foreign_top = true;
            return 0;
        }
        meta.block_unreadable = true;
    } else {
        set_own_fields(meta, std::move(map.fields));
        meta.tags_unreadable = map.tags_unreadable;
        meta.created_not_text = map.created_not_text;
        for (const BlockPair& pair : map.pairs) {
            if (pair.own >= 0) continue;
            if (map.line_rules && pair.colon == npos) {
                // A line without a key: the line as it stands.
                meta.extra.emplace_back(std::string(), block.substr(pair.value.start, pair.value.end - pair.value.start));
                continue;
            }
            const size_t from = pair.colon == npos ? pair.key_at.end : pair.colon + 1;
            // A key without a colon that ends with its line (a block scalar) has nothing after it.
            const size_t end = pair.colon == npos && from > 0 && at_line_start(block, from)
                                   ? from
                                   : std::min(block.find_first_of("\r\n", from), block.size());
            meta.extra.emplace_back(pair.key, trim_white_space(block.substr(from, end - from)));
        }
    }
    meta.has_front_matter = true;
    meta.read_block.assign(block);

    // The blank lines between the block and the body: line feeds, in a CR LF text CR LF, in a
    // text of carriage returns alone those and any other line end.
    size_t skip = bounds->after;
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

FrontMatterBlockReading block_reading(const BlockMap& map) {
    FrontMatterBlockReading r;
    r.fields = map.fields;
    r.tags_unreadable = map.tags_unreadable;
    r.created_not_text = map.created_not_text;
    for (const BlockPair& p : map.pairs)
        r.pairs.push_back(FrontMatterBlockReading::Pair{std::string(p.key), p.line_start, p.key_at.start, p.key_at.end,
                                                        p.colon, p.value.start, p.value.end, p.end});
    for (const TagItem& item : map.tag_items) r.tag_items.emplace_back(item.start, item.end);
    return r;
}

}  // namespace

std::optional<FrontMatterBlockReading> read_block_by_lines(std::string_view block) {
    BlockMap map;
    if (!read_plain_lines(block, map, LineRules::AsYaml)) return std::nullopt;
    return block_reading(map);
}

std::optional<FrontMatterBlockReading> read_block_with_library(std::string_view block) {
    BlockMap map;
    if (read_with_library(block, map) != LibraryRead::Map) return std::nullopt;
    return block_reading(map);
}

FrontMatterSplit split_front_matter(std::string_view text) {
    FrontMatterSplit out;
    const size_t body_start = read_front_matter(text, out.meta);
    out.body = std::string(text.substr(body_start));
    return out;
}

// --- writing ---------------------------------------------------------------------------------

namespace {

// One change to the block: the bytes from `start` to `end` replaced by `text`. Of the texts put
// in at one place, one inside a value (an item added to a list) goes before a line of its own.
struct Edit {
    size_t start = 0;
    size_t end = 0;
    std::string text;
    bool own_line = false;
    int rank() const { return end > start ? 2 : own_line ? 1 : 0; }
};

// The block of a note with the values of its changed keys put in: each changed value written in
// the place of the one read (its anchor kept), a tag added to or taken from a list as one item, a
// key the block lacks on a line of its own beside the program's other keys, a key the note no
// longer has a value for taken out (or, where a merge or an earlier pair would show through,
// set to nothing). An alias of a value that changes gets a copy of what it named.
class BlockWriter {
public:
    BlockWriter(std::string_view block, const BlockMap& map, std::string_view nl) : block_(block), map_(map), nl_(nl) {}

    // The block with `want` written in; none when it cannot be written so. `changed` gets the
    // own keys whose lines changed.
    std::optional<std::string> write(const OwnFields& want, std::array<bool, OWN_KEY_COUNT>& changed) {
        const OwnFields& had = map_.fields;
        for (size_t k = 0; k < OWN_KEY_COUNT; ++k) {
            // (A long list of tags is compared as it is, not as written.)
            const bool same = k == TAGS ? want.tags == had.tags : own_value(want, k) == own_value(had, k);
            if (same && map_.present(k)) continue;
            const std::optional<std::string> value = own_value(want, k);
            changed[k] = !same || value;
            if (changed[k] && !write_key(k, value, want)) return std::nullopt;
        }
        if (map_.doc && !copy_aliases()) return std::nullopt;
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.start != b.start ? a.start < b.start : a.rank() < b.rank(); });
        std::string out;
        out.reserve(block_.size() + 256);
        size_t at = 0;
        for (const Edit& e : edits_) {
            if (e.start < at) return std::nullopt;  // two changes of the same bytes
            out.append(block_, at, e.start - at);
            out += e.text;
            at = e.end;
        }
        out.append(block_, at);
        return out;
    }

private:
    bool write_key(size_t k, const std::optional<std::string>& value, const OwnFields& want) {
        // Where a merge or an earlier pair of the key would show through a pair taken out, the
        // key is set to nothing instead.
        const bool shows_through = map_.merged[k] || map_.count[k] > 1;
        const std::string off = k == PINNED ? "false" : "~";
        if (map_.last[k] < 0) {
            if (value || shows_through) insert_line(k, value.value_or(off));
            return true;
        }
        const BlockPair& pair = map_.pairs[static_cast<size_t>(map_.last[k])];
        if (pair.colon == npos) return false;
        if (!pair.value.alias && map_.doc) changed_nodes_.push_back(pair.value.node);
        if (!value && !shows_through) {
            // (Read by the line rules, the key's own line; a list of tags with its items.)
            const bool own_line_only = map_.line_rules && !(k == TAGS && map_.tag_block);
            remove(pair.line_start, own_line_only ? line_at(block_, pair.line_start).next : pair.end);
            return true;
        }
        if (value && k == TAGS && map_.tag_list) return edit_tag_items(want.tags);
        std::string text = value.value_or(off);
        // A bare title with a comment after it would be read whole: the new one is quoted.
        const size_t line_end = std::min(block_.find_first_of("\r\n", pair.value.end), block_.size());
        if (k == TITLE && value && trim_blanks(block_.substr(pair.value.end, line_end - pair.value.end)).starts_with('#'))
            text = double_quoted(*want.title);
        replace_value(pair, std::move(text));
        return true;
    }

    // A line "key: value" for a key the block lacks: after the last pair of the nearest of the
    // program's keys before it in its order, else before the first pair of the nearest after
    // it, else before the first pair (after the comment lines at the top), else at the end (in a
    // block read by the line rules always, where lines at the top may continue no pair).
    void insert_line(size_t k, const std::string& value) {
        size_t at = map_.pairs.empty() || map_.line_rules ? block_.size() : map_.pairs.front().line_start;
        bool placed = false;
        for (size_t j = k; j-- > 0 && !placed;)
            if (map_.last[j] >= 0) at = map_.pairs[static_cast<size_t>(map_.last[j])].end, placed = true;
        for (size_t j = k + 1; j < OWN_KEY_COUNT && !placed; ++j)
            for (const BlockPair& pair : map_.pairs)
                if (pair.own == static_cast<int>(j) && !placed) at = pair.line_start, placed = true;
        edits_.push_back(Edit{at, at, std::string(map_.indent) + std::string(OWN_KEYS[k]) + ": " + value + std::string(nl_), true});
    }

    // Takes out the lines from `start` to `end`, and the blank lines after them (which would
    // otherwise join a kept literal value above).
    void remove(size_t start, size_t end) {
        edits_.push_back(Edit{start, end, {}});
        size_t after = end;
        while (after < block_.size()) {
            const size_t line_end = block_.find_first_of("\r\n", after);
            if (line_end == npos || !trim_blanks(block_.substr(after, line_end - after)).empty()) break;
            after = line_end + (block_.compare(line_end, 2, "\r\n") == 0 ? 2 : 1);
        }
        if (after > end) edits_.push_back(Edit{end, after, {}});
    }

    // The value of `pair` replaced by `text` (after the value's anchor, which stays).
    void replace_value(const BlockPair& pair, std::string text) {
        const YamlDocument::Place& v = pair.value;
        if (map_.line_rules) {
            // On the key's line, apart from what is around it by a blank (an anchor, a comment).
            if (!blank(block_[v.start - 1])) text = " " + text;
            if (v.end < block_.size() && std::string_view(" \t\r\n").find(block_[v.end]) == npos) text += ' ';
            edits_.push_back(Edit{v.start, v.end, std::move(text)});
            return;
        }
        if (!v.alias && map_.doc && !map_.doc->anchor(v.node).empty())
            text = "&" + std::string(map_.doc->anchor(v.node)) + " " + text;
        const std::string_view between = block_.substr(pair.colon + 1, v.start - std::min<size_t>(v.start, pair.colon + 1));
        if (between.find_first_of("\r\n") != npos) {
            // A value on the lines below its key: the new one goes on the key's line.
            edits_.push_back(Edit{pair.colon + 1, pair.colon + 1, " " + text});
            edits_.push_back(Edit{line_start_of(block_, v.start), line_end_from(block_, v.end), {}});
            return;
        }
        if (v.start == pair.colon + 1) text = " " + text;
        // A value whose lines end with it (a literal or folded one) ends with the key's line end.
        if (v.end > v.start && at_line_start(block_, v.end)) {
            const size_t brk = block_.find_first_of("\r\n", v.start);
            text += block_.compare(brk, 2, "\r\n") == 0 ? "\r\n" : std::string(1, block_[brk]);
        }
        edits_.push_back(Edit{v.start, v.end, std::move(text)});
    }

    // The tags list changed item by item: the tags the note no longer has taken out, the new ones
    // added after the last item, every other item (empty and null ones too) as it is written.
    bool edit_tag_items(const std::vector<std::string>& tags) {
        const std::vector<TagItem>& items = map_.tag_items;
        std::vector<bool> kept(items.size(), true);
        size_t next = 0, i = 0;
        for (; i < tags.size(); ++i) {
            size_t k = next;
            while (k < items.size() && !(items[k].tag && items[k].value == tags[i])) ++k;
            if (k == items.size()) break;
            for (size_t d = next; d < k; ++d) kept[d] = !items[d].tag;
            next = k + 1;
        }
        for (size_t d = next; d < items.size(); ++d) kept[d] = !items[d].tag;
        const std::vector<std::string> added(tags.begin() + static_cast<long>(i), tags.end());
        if (map_.tag_block) return edit_block_items(kept, added);
        // A flow list: an item goes with the comma after it (the last with the comma before).
        for (size_t r = 0; r < items.size();) {
            if (kept[r]) {
                ++r;
                continue;
            }
            size_t e = r;
            while (e + 1 < items.size() && !kept[e + 1]) ++e;
            if (e + 1 < items.size()) edits_.push_back(Edit{items[r].start, items[e + 1].start, {}});
            else if (r > 0) edits_.push_back(Edit{items[r - 1].end, items[e].end, {}});
            else edits_.push_back(Edit{items[r].start, items[e].end, {}});
            r = e + 1;
        }
        if (added.empty()) return true;
        std::string text;
        for (const std::string& tag : added) text += (text.empty() ? "" : ", ") + quote_front_matter_value(tag, true);
        size_t last_kept = items.size();
        for (size_t r = 0; r < items.size(); ++r)
            if (kept[r]) last_kept = r;
        if (last_kept < items.size()) {
            edits_.push_back(Edit{items[last_kept].end, items[last_kept].end, ", " + text});
        } else {
            const size_t close = map_.pairs[static_cast<size_t>(map_.last[TAGS])].value.end - 1;
            edits_.push_back(Edit{close, close, text});
        }
        return true;
    }

    // A list of "- item" lines: an item's lines taken out, new items on lines of their own after
    // the last one, indented as it is.
    bool edit_block_items(const std::vector<bool>& kept, const std::vector<std::string>& added) {
        const std::vector<TagItem>& items = map_.tag_items;
        auto dash_line = [&](const TagItem& item) {
            size_t dash = item.start;
            while (dash > 0 && block_[dash - 1] != '-') --dash;
            return line_start_of(block_, dash > 0 ? dash - 1 : 0);
        };
        for (size_t r = 0; r < items.size(); ++r)
            if (!kept[r]) edits_.push_back(Edit{dash_line(items[r]), line_end_from(block_, items[r].end), {}});
        if (added.empty()) return true;
        const TagItem& last = items.back();
        const size_t line = dash_line(last);
        const std::string_view indent = block_.substr(line, block_.find('-', line) - line);
        if (indent.find_first_not_of(map_.line_rules ? " \t" : " ") != npos) return false;
        std::string text;
        for (const std::string& tag : added)
            text += std::string(indent) + "- " + quote_front_matter_value(tag) + std::string(nl_);
        const size_t at = line_end_from(block_, last.end);
        edits_.push_back(Edit{at, at, std::move(text)});
        return true;
    }

    // Every alias of a value that changes (or of a part of one), outside the bytes that change,
    // gets a copy of what it named, so that it reads as before.
    bool copy_aliases() {
        const YamlDocument& doc = *map_.doc;
        std::vector<std::pair<size_t, size_t>> taken;  // the bytes the edits take out, in order
        for (const Edit& e : edits_)
            if (e.end > e.start) taken.emplace_back(e.start, e.end);
        std::sort(taken.begin(), taken.end());
        for (const YamlDocument::Alias& alias : doc.aliases()) {
            const size_t t0 = doc.start(alias.target), t1 = doc.end(alias.target);
            const bool names_changed = std::any_of(changed_nodes_.begin(), changed_nodes_.end(), [&](YamlDocument::Node n) {
                return t0 >= doc.start(n) && t1 <= doc.end(n);
            });
            if (!names_changed) continue;
            auto after = std::upper_bound(taken.begin(), taken.end(), std::pair<size_t, size_t>{alias.start, npos});
            if (after != taken.begin() && std::prev(after)->second >= alias.end) continue;  // taken out with it
            const std::optional<std::string> copy = copy_of(alias.target, alias.in_flow);
            if (!copy) return false;
            edits_.push_back(Edit{alias.start, alias.end, *copy});
        }
        return true;
    }

    // A node written anew where an alias stood (inside brackets: `in_flow`), so that it reads as
    // the node did; none for one that cannot be written on one line so (a list or map written as
    // lines, one holding anchors, aliases or tags, a tagged text).
    std::optional<std::string> copy_of(YamlDocument::Node node, bool in_flow) const {
        const YamlDocument& doc = *map_.doc;
        using Kind = YamlDocument::Kind;
        switch (doc.kind(node)) {
            case Kind::Null: return std::string("~");
            case Kind::Scalar: {
                if (doc.tagged(node)) return std::nullopt;
                const std::string_view text = doc.text(node);
                if (!doc.plain(node)) return double_quoted(text);
                if (plain_stands(text, in_flow)) return std::string(text);
                if (!plain_may_read_as_other_type(text)) return double_quoted(text);
                return std::nullopt;
            }
            default: {
                if (!doc.flow(node) || doc.tagged(node)) return std::nullopt;
                std::string_view written = block_.substr(doc.start(node), doc.end(node) - doc.start(node));
                if (written.starts_with('&')) written = trim_blanks(written.substr(std::min(written.find(' '), written.size())));
                if (written.empty() || written.find_first_of("\t\r\n&*!#") != npos) return std::nullopt;
                return std::string(written);
            }
        }
    }

    std::string_view block_;
    const BlockMap& map_;
    std::string_view nl_;
    std::vector<Edit> edits_;
    std::vector<YamlDocument::Node> changed_nodes_;
};

// Whether fields read from a written block are `meant` as the program reads them back: each tag
// without the white space at its ends (a value is written exactly, ends and all), empty ones
// dropped. With `any_tags`, the tags are not compared (see reads_as_meant).
bool read_as_meant(const OwnFields& read, const OwnFields& meant, bool any_tags = false) {
    if (read.title != meant.title || read.color != meant.color || read.pinned != meant.pinned ||
        read.created != meant.created || read.updated != meant.updated)
        return false;
    if (any_tags) return true;
    size_t i = 0;
    for (const std::string& tag : meant.tags) {
        const std::string_view trimmed = trim_white_space(tag);
        if (trimmed.empty()) continue;
        if (i == read.tags.size() || read.tags[i] != trimmed) return false;
        ++i;
    }
    return i == read.tags.size();
}

// Whether a block written from `was` reads as meant, read by another reader than the one the
// change was made on: the YAML library wherever YAML read the block before the change (also
// where the line reader took it, as YAML reads it). Its own keys read as `want`, and every other
// pair as it did, in its place (the pairs of the keys in `changed` aside): compared node by node
// with the block YAML read before, or, for a block the line reader took, where YAML reads the
// same key with its value at the same bytes, written as they were. A block YAML did not read has
// no YAML meaning to keep: where YAML reads it now, its own keys read as `want` there; where it
// does not, they do by the line rules, and every other pair's lines are as they were. `now` gets
// the block as read.
bool reads_as_meant(std::string_view block, std::string_view was_block, const BlockMap& was, const OwnFields& want,
                    const std::array<bool, OWN_KEY_COUNT>& changed, BlockMap& now) {
    read_block_map(block, ReadWith::Library, now);
    if (!now.map) return false;
    if (was.line_rules && !now.line_rules) return read_as_meant(now.fields, want);
    if (was.line_rules != now.line_rules) return false;
    // A list of tags YAML reads but the program does not take (an item an alias: a copy now) is
    // compared below as YAML reads it, with the other pairs.
    if (!read_as_meant(now.fields, want, !changed[TAGS] && was.tags_unreadable)) return false;
    auto skip = [&](const BlockMap& m, size_t& i) {
        while (i < m.pairs.size() && m.pairs[i].own >= 0 && changed[static_cast<size_t>(m.pairs[i].own)]) ++i;
    };
    auto written = [](std::string_view text, size_t start, size_t end) { return text.substr(start, end - start); };
    std::optional<YamlDocument::Comparison> comparison;
    if (was.doc) comparison.emplace(*was.doc, *now.doc);
    for (size_t i = 0, j = 0;; ++i, ++j) {
        skip(was, i);
        skip(now, j);
        if (i == was.pairs.size() || j == now.pairs.size()) return i == was.pairs.size() && j == now.pairs.size();
        const BlockPair& a = was.pairs[i];
        const BlockPair& b = now.pairs[j];
        bool same = false;
        if (comparison)
            same = comparison->same(a.key_at.node, b.key_at.node) && comparison->same(a.value.node, b.value.node);
        else if (was.line_rules)
            same = written(was_block, a.line_start, a.end) == written(block, b.line_start, b.end);
        else
            same = a.key == b.key && !b.value.alias &&
                   written(was_block, a.value.start, a.value.end) == written(block, b.value.start, b.value.end);
        if (!same) return false;
    }
}

std::string_view line_end_of(const NoteMeta& meta) { return meta.crlf ? "\r\n" : meta.cr_only ? "\r" : "\n"; }

// The body after the block, with a line end in the note's line ends when it has none.
void append_body(std::string& out, const NoteMeta& meta, std::string_view body) {
    out += body;
    const bool ended = !out.empty() && (out.back() == '\n' || (meta.cr_only && out.back() == '\r'));
    if (!ended) out += line_end_of(meta);
}

// The whole text of a note: its block between the opening and closing lines, then the body.
void compose(std::string& out, const NoteMeta& meta, std::string_view block, std::string_view body) {
    out.clear();
    out.reserve(body.size() + block.size() + 16);
    if (meta.byte_order_mark) out += UTF8_BYTE_ORDER_MARK;
    const std::string_view nl = line_end_of(meta);
    out += "---";
    out += nl;
    out += block;
    out += "---";
    out += nl;
    out += nl;
    append_body(out, meta, body);
}

// A front-matter line ends at its line break; one inside text written bare (a key or value of
// `extra`) would end it, or the whole block, early: it is written as a space.
std::string single_line(std::string_view s) {
    std::string out(s);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// A block for a note that has none: its own keys (`fields`) in the program's order, then `extra`.
std::string new_block(const NoteMeta& meta, const OwnFields& fields) {
    std::string block;
    for (size_t k = 0; k < OWN_KEY_COUNT; ++k)
        if (const std::optional<std::string> value = own_value(fields, k)) block += std::string(OWN_KEYS[k]) + ": " + *value + "\n";
    for (const auto& [key, value] : meta.extra)
        block += (key.empty() ? std::string() : single_line(key) + ": ") + single_line(value) + "\n";
    if (meta.crlf) return with_crlf_line_ends(block);
    if (meta.cr_only) std::replace(block.begin(), block.end(), '\n', '\r');
    return block;
}

// A block written, checked, and what its tags read as now (a list with an alias of a changed
// value among its items holds a copy of that value now, which the program reads).
struct WrittenBlock {
    std::string block;
    std::vector<std::string> tags;
    bool tags_unreadable = false;
    bool created_not_text = false;
};

// The note's block with its own keys as `want`, checked: its block as read with the changes put
// in, or a new block for a note that has none. None when it cannot be written so; `too_large`
// says it would be larger than the YAML library reads.
std::optional<WrittenBlock> written_block(const NoteMeta& meta, const BlockMap& was, const OwnFields& want,
                                          bool& too_large) {
    std::array<bool, OWN_KEY_COUNT> changed{};
    std::optional<std::string> block = meta.has_front_matter
                                           ? BlockWriter(meta.read_block, was, line_end_of(meta)).write(want, changed)
                                           : new_block(meta, want);
    if (!block) return std::nullopt;
    too_large = block->size() > YamlDocument::MAX_BYTES;
    BlockMap now;
    if (meta.has_front_matter) {
        if (!reads_as_meant(*block, meta.read_block, was, want, changed, now)) return std::nullopt;
    } else {
        read_block_map(*block, ReadWith::Library, now);
        if (!now.map || !read_as_meant(now.fields, want)) return std::nullopt;
    }
    return WrittenBlock{std::move(*block), std::move(now.fields.tags), now.tags_unreadable, now.created_not_text};
}

}  // namespace

std::string front_matter_refused_message() {
    return std::string(tr_plain("このノートのフロントマターは、変更後も YAML で同じ意味に読める形で書けないため、変更を保存しませんでした",
                                "This note's front matter can't be written so that YAML reads it as meant, so the change was not saved"));
}

std::string front_matter_too_large_message() {
    return std::string(tr_plain("タイトルかタグが長すぎてノートのフロントマター（最大 1 MiB）に収まらないため、書き込みませんでした",
                                "The title or tags are too long for the note's front matter (at most 1 MiB), so they were not written"));
}

bool front_matter_refusal(std::string_view error) {
    return error == front_matter_refused_message() || error == front_matter_too_large_message();
}

Status write_front_matter_to(std::string& out, NoteMeta& meta, std::string_view body) {
    out.clear();
    // A text that began with front matter in another form when it was read stays as it is: a
    // YAML block in front of it would hide it from the tools that read it. What the body holds
    // now does not decide this: that is the user's text.
    if (meta.foreign_top) {
        if (meta.byte_order_mark) out += UTF8_BYTE_ORDER_MARK;
        append_body(out, meta, body);
        return {};
    }
    const OwnFields want = own_fields(meta);
    // (A note without a block has, as its file holds it, no values of its own: an empty map.)
    BlockMap was;
    if (meta.has_front_matter) read_block_map(meta.read_block, ReadWith::LinesFirst, was);
    else was.map = true;
    const OwnFields& had = was.fields;
    // A save whose only changes are the time stamps.
    const bool only_stamps = want.title == had.title && want.color == had.color && want.pinned == had.pinned &&
                             want.tags == had.tags;
    OwnFields stamps_as_read;
    if (!only_stamps) {
        stamps_as_read = want;
        stamps_as_read.created = had.created;
        stamps_as_read.updated = had.updated;
    }
    bool too_large = false;
    if (was.map) {
        for (const OwnFields* attempt : std::array<const OwnFields*, 2>{&want, &stamps_as_read}) {
            if (attempt == &stamps_as_read && (only_stamps || stamps_as_read == want)) break;
            bool attempt_too_large = false;
            std::optional<WrittenBlock> written = written_block(meta, was, *attempt, attempt_too_large);
            if (attempt == &want) too_large = attempt_too_large;
            if (written) {
                meta.created = attempt->created;
                meta.updated = attempt->updated;
                meta.tags = std::move(written->tags);
                meta.tags_unreadable = written->tags_unreadable;
                meta.created_not_text = written->created_not_text;
                compose(out, meta, written->block, body);
                return {};
            }
        }
    }
    if (!only_stamps) {
        set_own_fields(meta, had);
        return Error{too_large ? front_matter_too_large_message() : front_matter_refused_message()};
    }
    // The block stays as read (a note without one gets none).
    meta.created = had.created;
    meta.updated = had.updated;
    if (meta.has_front_matter) {
        compose(out, meta, meta.read_block, body);
    } else {
        if (meta.byte_order_mark) out += UTF8_BYTE_ORDER_MARK;
        append_body(out, meta, body);
    }
    return {};
}

std::string write_front_matter(const NoteMeta& meta, std::string_view body) {
    NoteMeta written = meta;
    std::string out;
    // A refused change took the note's own fields back to what its block holds: written so, the
    // save changes the time stamps at most, which is never refused.
    if (!write_front_matter_to(out, written, body)) (void)write_front_matter_to(out, written, body);
    return out;
}

void take_written_block(NoteMeta& meta, std::string_view written) {
    if (meta.foreign_top) return;
    if (meta.byte_order_mark && written.starts_with(UTF8_BYTE_ORDER_MARK)) written.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    const std::optional<BlockBounds> bounds = find_block(written);
    if (!bounds) return;
    meta.read_block.assign(written.substr(bounds->start, bounds->end - bounds->start));
    meta.has_front_matter = true;
}
