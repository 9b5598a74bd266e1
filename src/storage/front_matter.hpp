#pragma once
// The front-matter block of a note file: its reader and writer, the note's own fields in it
// (title, colour, pin, tags, time stamps), and the other entries kept as read.
//
// A note file is UTF-8 Markdown that may begin with a front-matter block:
//
//   ---
//   title: My note
//   color: mint
//   pinned: true
//   tags: [work, "a: b"]
//   created: 2025-03-07 14:05:09
//   updated: 2025-03-07 14:05:09
//   other: kept as written
//   ---
//
//   body...
//
// Everything here works on texts in memory and keeps no state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/result.hpp"

// The UTF-8 byte-order mark a file may begin with.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// The twelve note colours, stored in the front matter by name.
enum class NoteColor : uint8_t {
    Default = 0,
    Coral,
    Peach,
    Sand,
    Mint,
    Sage,
    Fog,
    Storm,
    Dusk,
    Blossom,
    Clay,
    Chalk,
};
inline constexpr size_t NOTE_COLOR_COUNT = 12;
// Front-matter names, indexed by the colour's value: "default", "coral", ... "chalk".
extern const std::string_view NOTE_COLOR_NAMES[NOTE_COLOR_COUNT];
std::string_view note_color_name(NoteColor color);
// The colour whose name equals `name` after trimming and ASCII lower-casing; Default when none.
NoteColor note_color_from_name(std::string_view name);

// The front matter of one note.
struct NoteMeta {
    std::optional<std::string> title;  // never empty when present
    NoteColor color = NoteColor::Default;
    bool pinned = false;
    std::vector<std::string> tags;       // in order; no empty entries
    std::optional<std::string> created;  // kept as written; never empty when present
    std::optional<std::string> updated;  // kept as written; never empty when present
    // Every other front-matter entry in file order: (key, value) of its first line. A line
    // without a colon is kept with an empty key and the line as its value. The lines that
    // continue a key (indented, or "- " items: nested maps, lists, folded and literal values)
    // belong to its entry; so does a value of the fields above written over several lines,
    // except tags written as a block list, which are read into `tags`.
    std::vector<std::pair<std::string, std::string>> extra;
    bool has_front_matter = false;  // the file began with a closed front-matter block
    // The block as read (its lines between the opening and closing lines, each with its line
    // end), kept so that a save changes nothing the user did not change: the writer reads it
    // again and writes back each piece whose value is still the one read exactly as read, in its
    // place (comment and blank lines, entries in `extra`, the lines of a field), a changed field
    // in the place of the line it was read from, and a tag the user kept as it was written.
    // Empty for a note not read from a file.
    std::string read_block;
    // A `tags` entry in a form the reader cannot take (kept as read in `extra`): the note shows
    // no tags, and tags must not be set on it, or the ones in the file would be lost.
    bool tags_unreadable = false;
    // The file as read began with a block in another form than YAML (TOML between "+++" lines,
    // a JSON object, two rules around text): it is body text and no YAML block is written in
    // front of it, so colour, pin and tags, which would need one, are not set. Decided on the
    // file as read only, never on a body typed since.
    bool foreign_top = false;
    bool crlf = false;             // the file's lines end in CR LF: the block is written so too
    bool cr_only = false;          // the file's lines end in a carriage return alone: so is the block
    bool byte_order_mark = false;  // the file began with a byte-order mark: written again
};

// The front matter split off a note text (after the byte-order mark has been removed).
struct FrontMatterSplit {
    NoteMeta meta;
    std::string body;
};
FrontMatterSplit split_front_matter(std::string_view text);

// The whole file text for `meta` and `body` into `out`, replacing what it held (its memory is
// used again). The block is read back with the YAML library before it is handed out: each key
// the program changed must read as its new value, every other key as it read before (an alias
// following its anchor). Where the line-keeping form fails that, the changed keys are written
// again as fresh double-quoted values (an anchor kept with its key); where that fails too, a save
// that only moves the time stamps keeps the block as read, and any other change is refused
// (front_matter_refused_message) and `out` is left empty.
Status write_front_matter_to(std::string& out, const NoteMeta& meta, std::string_view body);
// The same where a text must come out: a refused change is left out (the block as read).
std::string write_front_matter(const NoteMeta& meta, std::string_view body);
// The status text of a refused change.
std::string front_matter_refused_message();
// The note's own fields (title, colour, pin, tags, time stamps) set back to what its block held
// when it was read (none for a note not read from a file): after a refused change.
void restore_read_fields(NoteMeta& meta);
// The lines each `extra` entry was read from (joined by line feeds, each with a carriage return
// where its line ended in CR LF), in the order of `extra`; empty for an entry added since. The
// writer puts them back exactly as read, as one unit, while the entry is unchanged, so lines the
// reader does not understand (an empty key, an indented or nested line) keep their meaning.
std::vector<std::string> front_matter_extra_lines(const NoteMeta& meta);
// Whether write_front_matter writes a line for `key` from the note's own fields (title, color,
// pinned, tags, created, updated). An `extra` entry of such a key (one the reader kept as read,
// a value over several lines) is then left out, so the key never appears twice.
bool front_matter_writes_own_line(const NoteMeta& meta, std::string_view key);
// A value as written in the front matter: bare when a YAML reader reads it back as the same
// text, else double-quoted and escaped (a word YAML reads as a boolean or null, a number or
// date, an indicator at the start, ": " or " #" inside, white space at the ends, a control
// character or one YAML takes for a line break or a byte-order mark; in a flow list,
// `in_list`, also a comma, a bracket, "?" or a colon). Any text reads back exactly.
std::string quote_front_matter_value(std::string_view value, bool in_list = false);
// The value that a front-matter text stands for, read as YAML reads a scalar: the escapes of
// double quotes, '' inside single quotes, line breaks inside quotes folded, and a comment after
// a closing quote dropped. A text that is not a well-formed quoted scalar loses only its outer
// pair of quotes.
std::string unquote_scalar(std::string_view text);
// The non-empty items of a comma-separated list, each unquoted; commas inside quotes do not
// split.
std::vector<std::string> split_unquoted_list(std::string_view text);
// The items of a YAML flow list written on one or more lines ("[a, 'b, c', \"d\"]  # note"),
// each with its text as written (empty when it cannot stand in a flow list as written). None
// when the text is not such a list (a nested list or map, no closing bracket, text after it).
struct FlowListItem {
    std::string value;
    std::string written;
};
std::optional<std::vector<FlowListItem>> read_flow_list(std::string_view text);
// Whether a note's tags may be set: false when its file holds tags in a form the reader could
// not take, which a new list would replace.
inline bool note_tags_settable(const NoteMeta& meta) { return !meta.tags_unreadable && !meta.foreign_top; }
// Whether a note's colour and pin may be set: false when its text begins with a block in
// another form than YAML (NoteMeta::foreign_top).
inline bool note_meta_settable(const NoteMeta& meta) { return !meta.foreign_top; }

// Reads the front matter at the start of `text` (after the byte-order mark) into `meta`;
// returns the offset at which the body starts (0 when there is no closed YAML front-matter
// block: the whole text is body).
size_t read_front_matter(std::string_view text, NoteMeta& meta);
