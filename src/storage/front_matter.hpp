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

// The note's own keys of a front-matter block, as the program reads and writes them.
struct FrontMatterFields {
    std::optional<std::string> title;  // never empty when present
    NoteColor color = NoteColor::Default;
    bool pinned = false;
    std::vector<std::string> tags;       // in order; no empty entries
    std::optional<std::string> created;  // kept as written; never empty when present
    std::optional<std::string> updated;  // kept as written; never empty when present
    bool operator==(const FrontMatterFields&) const = default;
};

// The front matter of one note: its own keys (FrontMatterFields) and the rest.
struct NoteMeta : FrontMatterFields {
    // (Two notes' front matters are not compared as their own keys alone.)
    bool operator==(const NoteMeta&) const = delete;
    // Every other key of the block in file order: (key, the rest of its line after the colon).
    // Read from a file they are written back exactly as read, whatever changes; a note made in
    // memory writes them as "key: value" lines (an entry with an empty key as its value alone).
    std::vector<std::pair<std::string, std::string>> extra;
    bool has_front_matter = false;  // the file began with a closed front-matter block
    // The block as it is in the file (the text between its opening and closing lines, as read or
    // as the program last wrote it): the writer reads it again and changes only the bytes of the
    // keys whose values the note changed, so that everything else stays byte for byte. Empty
    // for a note not read from a file.
    std::string read_block;
    // A `tags` value in a form the program cannot take (a map, a nested list, an item that is an
    // alias or carries an anchor or tag): the note shows no tags, and tags must not be set on it,
    // or the ones in the file would be lost.
    bool tags_unreadable = false;
    // The block's `created` value is no text (a list or a map, or null that an alias names or a
    // merge key gives): the note has no `created` stamp, and a save writes none over that value.
    bool created_not_text = false;
    // The block is front matter that YAML does not read as a map of keys (not YAML at all, a list
    // or a text at its top, or deeper or larger than the program lets the YAML library read): it
    // is kept exactly as written, none of the note's own fields are read from it and none are
    // set in it.
    bool block_unreadable = false;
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
// used again). A note read from a file keeps its block byte for byte but for the values of the
// keys it changed (and a line for a key the block lacks); an alias of a changed value gets a
// copy of the value it named, so it reads as before. The block is read again before it is
// handed out: the note's own keys must read as meant and every other key as before. A save
// whose only changes are the time stamps is never refused: at worst the block stays as read
// (the stamps in `meta` go back to it). Any other change the block cannot take is refused with
// a message, `meta`'s own fields go back to what the block holds (only the refused change is
// taken back: the block is the one last written), and `out` is left empty.
Status write_front_matter_to(std::string& out, NoteMeta& meta, std::string_view body);
// The same where a text must come out and `meta` stays as it is: a refused change is left out
// (the block is checked all the same).
std::string write_front_matter(const NoteMeta& meta, std::string_view body);
// After `written` (a text write_front_matter_to made for `meta`) is in the file: its block is
// the one the next save changes.
void take_written_block(NoteMeta& meta, std::string_view written);
// The status text of a refused change (also of a change to a block YAML does not read as a map
// of keys).
std::string front_matter_refused_message();
// The status text of a change refused because the block would be larger than the program reads
// back (a title or tags of about a mebibyte).
std::string front_matter_too_large_message();
// Whether a write's error is a refused change of the front matter (either message above).
bool front_matter_refusal(std::string_view error);
// A value as written in the front matter: bare when a YAML reader reads it back as the same
// text, else double-quoted and escaped (a word YAML reads as a boolean or null, a number or
// date, an indicator at the start, ": " or " #" inside, white space at the ends, a control
// character or one YAML takes for a line break or a byte-order mark; in a flow list,
// `in_list`, also a comma, a bracket, "?" or a colon). Any text reads back exactly.
std::string quote_front_matter_value(std::string_view value, bool in_list = false);
// The tags of one text: its pieces between commas (a comma inside a quoted piece does not
// split), each trimmed and, when quoted, read as YAML reads a quoted text; empty pieces dropped.
std::vector<std::string> split_unquoted_list(std::string_view text);
// Whether a note's tags may be set: false when its file holds tags in a form the reader could
// not take, which a new list would replace.
inline bool note_tags_settable(const NoteMeta& meta) {
    return !meta.tags_unreadable && !meta.foreign_top && !meta.block_unreadable;
}
// Whether a note's title, colour and pin may be set: false when its text begins with a block in
// another form than YAML (NoteMeta::foreign_top) or with one YAML does not read as a map.
inline bool note_meta_settable(const NoteMeta& meta) { return !meta.foreign_top && !meta.block_unreadable; }

// What a reader takes from a block (the text between its opening and closing lines), for checks
// that the program's two readers agree: the note's own fields, and where each top-level pair and
// each item of the tags list stands.
struct FrontMatterBlockReading {
    FrontMatterFields fields;
    bool tags_unreadable = false;
    bool created_not_text = false;
    struct Pair {
        std::string key;
        size_t line_start, key_start, key_end, colon, value_start, value_end, end;
        bool operator==(const Pair&) const = default;
    };
    std::vector<Pair> pairs;
    std::vector<std::pair<size_t, size_t>> tag_items;
    bool operator==(const FrontMatterBlockReading&) const = default;
};
// The block as the line reader takes it where every line is one it reads exactly as YAML does
// (the fast way most notes are read); none for any other block.
std::optional<FrontMatterBlockReading> read_block_by_lines(std::string_view block);
// The block as the YAML library reads it; none when YAML does not read it as a map of keys.
std::optional<FrontMatterBlockReading> read_block_with_library(std::string_view block);

// Reads the front matter at the start of `text` (after the byte-order mark) into `meta`;
// returns the offset at which the body starts (0 when there is no closed YAML front-matter
// block: the whole text is body).
size_t read_front_matter(std::string_view text, NoteMeta& meta);
