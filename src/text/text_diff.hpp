#pragma once
// Where a text that changes a little at a time (the open note as it is typed) differs from the
// version seen before, found in one pass over both, and a copy brought up to date by replacing
// only the bytes that differ.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
