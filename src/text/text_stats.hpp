#pragma once
// Counts of a text for the status bar: characters, words, lines and an estimate of tokens.
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_diff.hpp"

// Statistics of a text: characters (scalar values), words (runs of non-white-space), lines
// (a final line feed starts no further line; at least 1) and an estimate of tokens
// (characters at or above U+0080, plus a quarter of the others).
struct TextStats {
    uint64_t chars = 0;
    uint64_t words = 0;
    uint64_t lines = 1;
    uint64_t tokens = 0;
};

// The counts of a text.
TextStats text_stats(std::string_view text);

// The statistics of a text that changes a little at a time (the open note as it is typed):
// after the first count, only the lines around a change are counted again.
class TextStatsCounter {
public:
    // `revision`, when not 0, names the text: the same number again means the same text, and
    // the counts are returned without looking at it.
    // `changes`, when given, may tell how the text counted last became this one (then the texts
    // are not compared, and no copy of the text is kept while it tells the bytes each change
    // took out).
    const TextStats& update(std::string_view text, uint64_t revision = 0, const TextChangeLog* changes = nullptr);
    // The counts of the last update.
    const TextStats& stats() const { return stats_; }
    // Whether a copy of the text is kept (to compare the next text with).
    bool keeps_copy() const { return held_; }

    // Counts that add up over pieces of text cut after line feeds.
    struct Counts {
        uint64_t ascii = 0, wide = 0, newlines = 0, words = 0;
    };
    static Counts count(std::string_view text);
    static TextStats finish(const Counts& counts, std::string_view text);

private:
    void replace_counts(std::string_view old_lines, std::string_view new_lines);

    // A copy of the text counted last, kept only while its changes are not known from the
    // text's owner (`held_`); `size_` is that text's size either way.
    std::string text_;
    bool held_ = false;
    size_t size_ = 0;
    Counts counts_;
    TextStats stats_;
    bool valid_ = false;
    uint64_t revision_ = 0;
};
