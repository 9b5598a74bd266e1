#include "text/text_stats.hpp"

#include <algorithm>
#include <cstring>

#include "text/text_diff.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

// ASCII white space (the White_Space characters below U+0080).
constexpr bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

TextStatsCounter::Counts TextStatsCounter::count(std::string_view text) {
    Counts n;
    bool in_word = false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        bool space;
        if (b < 0x80) {  // most text: no decoding, no property lookup
            ++n.ascii;
            n.newlines += b == '\n';
            space = ascii_white_space(b);
            ++i;
        } else {
            ++n.wide;
            space = is_white_space(utf8_next(text, i));
        }
        if (!space && !in_word) ++n.words;
        in_word = !space;
    }
    return n;
}

TextStats TextStatsCounter::finish(const Counts& n, std::string_view text) {
    TextStats s;
    s.chars = n.ascii + n.wide;
    s.words = n.words;
    s.tokens = n.wide + n.ascii / 4;
    uint64_t lines = n.newlines + 1;
    if (!text.empty() && text.back() == '\n') --lines;
    s.lines = std::max<uint64_t>(1, lines);
    return s;
}

void TextStatsCounter::replace_counts(std::string_view old_lines, std::string_view new_lines) {
    const Counts removed = count(old_lines);
    const Counts added = count(new_lines);
    counts_.ascii += added.ascii - removed.ascii;
    counts_.wide += added.wide - removed.wide;
    counts_.newlines += added.newlines - removed.newlines;
    counts_.words += added.words - removed.words;
}

const TextStats& TextStatsCounter::update(std::string_view text, uint64_t revision, const TextChangeLog* changes) {
    if (valid_ && revision != 0 && revision == revision_) return stats_;
    // Only the lines around a change are counted again: a word never runs across a line feed
    // (it is white space), and a line feed is never part of another character, so the counts
    // of the unchanged lines before and after stay as they were.
    if (valid_ && changes) {
        // A change logged by the text's owner with the bytes it took out tells the old lines
        // around it without a copy of the old text: no copy is kept (nor moved at each key).
        if (const auto known = changes->since_with_removed(revision_, size_, revision, text)) {
            revision_ = revision;
            const TextDiff& d = known->diff;
            const size_t line_start = d.pos == 0 ? 0 : text.rfind('\n', d.pos - 1) + 1;  // npos + 1 == 0
            size_t end = text.find('\n', d.pos + d.inserted);
            end = end == std::string_view::npos ? text.size() : end + 1;
            std::string old_lines(text.substr(line_start, d.pos - line_start));
            old_lines += known->removed;
            old_lines += text.substr(d.pos + d.inserted, end - d.pos - d.inserted);
            replace_counts(old_lines, text.substr(line_start, end - line_start));
            std::string().swap(text_);
            held_ = false;
            size_ = text.size();
            stats_ = finish(counts_, text);
            return stats_;
        }
    }
    const std::optional<TextDiff> known =
        valid_ && held_ && changes ? changes->since(revision_, text_.size(), revision) : std::nullopt;
    revision_ = revision;
    if (!valid_ || !held_) {
        counts_ = count(text);
        assign_with_room(text_, text);
        valid_ = held_ = true;
        size_ = text.size();
        stats_ = finish(counts_, text_);
        return stats_;
    }
    // The change logged by the text's owner, or one pass finds both whether the text changed
    // and where.
    const std::string_view old = text_;
    const CommonEnds ends = known && old.size() - known->removed + known->inserted == text.size()
                                ? ends_of(*known, old.size())
                                : common_ends(old, text);
    if (old.size() == text.size() && ends.front == old.size()) return stats_;
    const size_t prefix = ends.front, suffix = ends.back;
    const size_t line_start = prefix == 0 ? 0 : old.rfind('\n', prefix - 1) + 1;  // npos + 1 == 0
    size_t old_end = old.find('\n', old.size() - suffix);
    old_end = old_end == std::string_view::npos ? old.size() : old_end + 1;
    const size_t new_end = text.size() - (old.size() - old_end);  // the same line feed in the new text
    replace_counts(old.substr(line_start, old_end - line_start), text.substr(line_start, new_end - line_start));
    apply_text_diff(text_, text, text_diff(old, text, ends));
    size_ = text.size();
    stats_ = finish(counts_, text_);
    return stats_;
}

TextStats text_stats(std::string_view text) { return TextStatsCounter::finish(TextStatsCounter::count(text), text); }
