#pragma once
// Where a text that changes a little at a time (the open note as it is typed) differs from the
// version seen before, found in one pass over both, and a copy brought up to date by replacing
// only the bytes that differ.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The bytes equal at the start (`front`) and at the end (`back`) of two texts; the two never
// overlap, so `front + back` is at most the shorter text's size.
struct CommonEnds {
    size_t front = 0;
    size_t back = 0;
};
CommonEnds common_ends(std::string_view old_text, std::string_view new_text);

// One replacement that turns the old text into the new one: the old bytes [pos, pos + removed)
// gave way to the new bytes [pos, pos + inserted); everything before and after is equal.
struct TextDiff {
    size_t pos = 0;
    size_t removed = 0;
    size_t inserted = 0;
};
// The replacement between the texts, or nothing when they are equal.
std::optional<TextDiff> text_diff(std::string_view old_text, std::string_view new_text);
// The same, from their common ends.
TextDiff text_diff(std::string_view old_text, std::string_view new_text, const CommonEnds& ends);

// The replacement `first` then `second` make, as one: `first` turns a text of `first_old_size`
// bytes into a second text, and `second` turns that into a third. It may cover bytes that came
// back the same (a character typed and deleted again), but everything outside it is equal.
TextDiff compose_text_diffs(const TextDiff& first, size_t first_old_size, const TextDiff& second);
// The common ends a replacement leaves in a text of `old_size` bytes.
CommonEnds ends_of(const TextDiff& diff, size_t old_size);

// Where a position of `old_text` lies in `new_text` after `diff` (the replacement between
// them): before the replaced bytes it stays, on a line after them it moves with the text that
// follows. A position on a line the change touches follows the place of its line among the
// lines both texts share (the changed lines matched in the same order in both: the lines that
// stand once in each first, then the others between them as a line diff matches them),
// whatever the line holds: a blank line or one written several times keeps its place as a
// unique one does, through changes in several places around it. A line that was changed or
// removed keeps the position where its bytes are still equal at the start or end; inside what
// was replaced, it goes to the replacement's start, the place of the lines it replaced. Two
// positions keep their order. The result lies on a character boundary of `new_text`.
size_t map_through_diff(std::string_view old_text, std::string_view new_text, const TextDiff& diff, size_t pos);
// The same for several positions at once (the caret, the selection's other end, the top line):
// the lines are matched once.
void map_through_diff(std::string_view old_text, std::string_view new_text, const TextDiff& diff,
                      std::span<size_t> positions);

// The last changes of a text that gets a new revision number at each change (the editor's text):
// readers that keep a copy of the text under an older number take the change from here instead
// of comparing their copy with the whole text.
class TextChangeLog {
public:
    // The text changed from revision `from` (`from_size` bytes) to `to` by `diff`.
    void add(uint64_t from, uint64_t to, size_t from_size, const TextDiff& diff);
    // The same with the bytes `diff` took out of the text of `from` (kept when short), so that
    // a reader can tell the change without a copy of the older text (see `since_with_removed`).
    void add(uint64_t from, uint64_t to, size_t from_size, const TextDiff& diff, std::string_view removed);
    // The text was replaced without a known change: older revisions can no longer be followed.
    void clear() { steps_.clear(); }
    // The change from revision `from` (a text of `from_size` bytes) to revision `to`, when every
    // step between them is still kept.
    std::optional<TextDiff> since(uint64_t from, size_t from_size, uint64_t to) const;

    // The change from revision `from` to `to` (whose text is `text`) with the bytes it took out
    // of the text of `from`: that text is `text` with [diff.pos, diff.pos + diff.inserted)
    // replaced by `removed`. Nothing when a step between them is no longer kept, was logged
    // without its bytes or took out more than `kept_bytes`, or when `text` has not the size
    // revision `to` had.
    struct Change {
        TextDiff diff;
        std::string removed;
    };
    std::optional<Change> since_with_removed(uint64_t from, size_t from_size, uint64_t to, std::string_view text) const;
    static constexpr size_t kept_bytes = 64 * 1024;

private:
    struct Step {
        uint64_t from = 0, to = 0;
        size_t from_size = 0;
        TextDiff diff;
        bool has_removed = false;
        std::string removed;
    };
    // The steps from the one that starts at `from` to the one that ends at `to`: [first, last].
    std::optional<std::pair<size_t, size_t>> chain(uint64_t from, size_t from_size, uint64_t to) const;
    static constexpr size_t kept = 16;
    std::vector<Step> steps_;
};

// Makes `copy` a copy of `text` with room to grow by typing: the first keys after a long text
// is loaded then need no new allocation (whose fresh pages cost a long text's first key several
// milliseconds).
void assign_with_room(std::string& copy, std::string_view text);

// Makes `copy` equal to `text` by replacing only the bytes that differ (no new copy of the
// whole text, and no new allocation while the capacity lasts); returns what was replaced, or
// nothing when the copy was up to date.
std::optional<TextDiff> follow_text(std::string& copy, std::string_view text);
// The same when `diff` is known to turn `copy` into `text`.
void apply_text_diff(std::string& copy, std::string_view text, const TextDiff& diff);
