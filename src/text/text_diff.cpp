#include "text/text_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace {

// How many bytes at the start of `a` and `b` (both `n` long) are equal. Large blocks go to
// memcmp whole (an equal text costs about one memcmp); the block that differs is narrowed down
// in small blocks and then bytes.
size_t equal_front(const char* a, const char* b, size_t n) {
    size_t i = 0;
    for (size_t block : {size_t{16384}, size_t{256}})
        while (i + block <= n && std::memcmp(a + i, b + i, block) == 0) i += block;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// How many bytes at the end of `a` and `b` (both `n` long, ending at `a_end` and `b_end`) are
// equal.
size_t equal_back(const char* a_end, const char* b_end, size_t n) {
    size_t i = 0;
    for (size_t block : {size_t{16384}, size_t{256}})
        while (i + block <= n && std::memcmp(a_end - i - block, b_end - i - block, block) == 0) i += block;
    while (i < n && a_end[-1 - static_cast<ptrdiff_t>(i)] == b_end[-1 - static_cast<ptrdiff_t>(i)]) ++i;
    return i;
}

}  // namespace

CommonEnds common_ends(std::string_view a, std::string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    CommonEnds e;
    e.front = equal_front(a.data(), b.data(), shorter);
    e.back = equal_back(a.data() + a.size(), b.data() + b.size(), shorter - e.front);
    return e;
}

TextDiff text_diff(std::string_view old_text, std::string_view new_text, const CommonEnds& ends) {
    return TextDiff{ends.front, old_text.size() - ends.front - ends.back, new_text.size() - ends.front - ends.back};
}

std::optional<TextDiff> text_diff(std::string_view old_text, std::string_view new_text) {
    const CommonEnds ends = common_ends(old_text, new_text);
    if (old_text.size() == new_text.size() && ends.front == old_text.size()) return std::nullopt;
    return text_diff(old_text, new_text, ends);
}

TextDiff compose_text_diffs(const TextDiff& a, size_t a_old_size, const TextDiff& b) {
    const size_t middle_size = a_old_size - a.removed + a.inserted;
    const size_t new_size = middle_size - b.removed + b.inserted;
    // Equal at the front: before either replacement. At the back: after both, counted from the
    // ends (what follows `a` in the first text is what follows it in the second).
    const size_t front = std::min(a.pos, b.pos);
    const size_t back = std::min(a_old_size - a.pos - a.removed, middle_size - b.pos - b.removed);
    return TextDiff{front, a_old_size - front - back, new_size - front - back};
}

CommonEnds ends_of(const TextDiff& d, size_t old_size) { return CommonEnds{d.pos, old_size - d.pos - d.removed}; }

namespace {

// One line of a text: its bytes [start, end) without the line end, and a hash of them.
struct TextLine {
    size_t start = 0, end = 0;
    size_t hash = 0;
};

// The lines of `text` from the line start `from` to `to`, the end of the last of them (a line
// feed or the text's end).
std::vector<TextLine> lines_between(std::string_view text, size_t from, size_t to) {
    std::vector<TextLine> lines;
    for (size_t start = from;;) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos || end > to) end = to;
        lines.push_back(TextLine{start, end, std::hash<std::string_view>{}(text.substr(start, end - start))});
        if (end >= to) return lines;
        start = end + 1;
    }
}

constexpr size_t unmatched = static_cast<size_t>(-1);

// The changed lines of both texts, and how far their matching may go.
struct LineMatching {
    std::string_view old_text, new_text;
    const std::vector<TextLine>& a;
    const std::vector<TextLine>& b;
    size_t steps = 0;  // lines compared and paths extended, for all the line diffs together
    static constexpr size_t max_steps = 4'000'000;

    std::string_view old_line(size_t i) const { return old_text.substr(a[i].start, a[i].end - a[i].start); }
    std::string_view new_line(size_t j) const { return new_text.substr(b[j].start, b[j].end - b[j].start); }
    bool equal(size_t i, size_t j) const { return a[i].hash == b[j].hash && old_line(i) == new_line(j); }
};

// Line numbers among the changed lines, in 32 bits: the tables below take a few bytes a line.
using LineIndex = uint32_t;
constexpr LineIndex no_line = UINT32_MAX;
using LinePair = std::pair<LineIndex, LineIndex>;  // (old line, new line)

// The pairs of lines that stand exactly once among the changed lines of each text, in old order.
std::vector<LinePair> lines_once_in_each(const LineMatching& lm) {
    const size_t n = lm.a.size(), m = lm.b.size();
    // The old lines by their bytes, in a table probed in turn from the bytes' hash: each slot
    // holds the first old line with those bytes. The counts (up to 2) are kept by that line.
    size_t size = 4;
    while (size < 2 * n) size *= 2;
    std::vector<LineIndex> slots(size, no_line);
    std::vector<LineIndex> first(n), new_index(n, no_line);
    std::vector<uint8_t> in_old(n, 0), in_new(n, 0);
    auto slot_of = [&](std::string_view line, size_t hash) -> LineIndex& {
        for (size_t k = hash & (size - 1);; k = (k + 1) & (size - 1))
            if (slots[k] == no_line || (lm.a[slots[k]].hash == hash && lm.old_line(slots[k]) == line)) return slots[k];
    };
    for (size_t i = 0; i < n; ++i) {
        LineIndex& slot = slot_of(lm.old_line(i), lm.a[i].hash);
        if (slot == no_line) slot = static_cast<LineIndex>(i);
        first[i] = slot;
        if (in_old[slot] < 2) ++in_old[slot];
    }
    for (size_t j = 0; j < m; ++j) {
        const LineIndex slot = slot_of(lm.new_line(j), lm.b[j].hash);
        if (slot == no_line) continue;
        if (in_new[slot] < 2) ++in_new[slot];
        new_index[slot] = static_cast<LineIndex>(j);
    }
    std::vector<LinePair> pairs;
    for (size_t i = 0; i < n; ++i)
        if (first[i] == i && in_old[i] == 1 && in_new[i] == 1) pairs.emplace_back(static_cast<LineIndex>(i), new_index[i]);
    return pairs;
}

// The lines that stand exactly once among the changed lines of each text, as many of them as
// keep their order in both: of the runs that do, the one that holds the most bytes (a line moved
// across others is left out, and of two lines that crossed, the longer stays). In order.
std::vector<LinePair> unique_lines_in_order(const LineMatching& lm) {
    if (lm.a.size() >= no_line || lm.b.size() >= no_line) return {};
    std::vector<LinePair> pairs = lines_once_in_each(lm);
    if (pairs.size() < 2) return pairs;
    // In old order, each pair ends the heaviest run before it whose new lines come earlier: a
    // tree over the new lines (Fenwick's, for the largest weight) gives that run in log steps.
    std::vector<uint64_t> tree_weight(lm.b.size() + 1, 0);
    std::vector<LineIndex> tree_last(lm.b.size() + 1, no_line), before(pairs.size(), no_line);
    uint64_t best_weight = 0;
    LineIndex best_last = no_line;
    for (size_t p = 0; p < pairs.size(); ++p) {
        const auto [i, j] = pairs[p];
        uint64_t weight = 0;
        for (size_t k = j; k > 0; k -= k & (~k + 1)) {
            if (tree_weight[k] <= weight) continue;
            weight = tree_weight[k];
            before[p] = tree_last[k];
        }
        weight += lm.a[i].end - lm.a[i].start + 1;
        if (weight > best_weight) best_weight = weight, best_last = static_cast<LineIndex>(p);
        for (size_t k = size_t{j} + 1; k < tree_weight.size(); k += k & (~k + 1)) {
            if (weight <= tree_weight[k]) continue;
            tree_weight[k] = weight;
            tree_last[k] = static_cast<LineIndex>(p);
        }
    }
    std::vector<LinePair> in_order;
    for (LineIndex p = best_last; p != no_line; p = before[p]) in_order.push_back(pairs[p]);
    std::reverse(in_order.begin(), in_order.end());
    return in_order;
}

// The old lines [a_from, a_to) matched with the new lines [b_from, b_to) as the shortest edit
// script (Myers' diff over whole lines) matches them, into `match`. False, with nothing matched,
// when they differ in too many places to follow at a bounded cost.
bool match_by_edit_script(LineMatching& lm, size_t a_from, size_t a_to, size_t b_from, size_t b_to,
                          std::vector<size_t>& match) {
    constexpr long max_edits = 512;  // the trace below grows with its square
    const long n = static_cast<long>(a_to - a_from), m = static_cast<long>(b_to - b_from);
    if (n == 0 || m == 0) return true;
    auto equal = [&](long x, long y) { return lm.equal(a_from + static_cast<size_t>(x), b_from + static_cast<size_t>(y)); };
    // v[k]: how far (in old lines) the furthest path on diagonal k = x - y reaches; the values
    // after each number of edits d are kept, the d-th at trace[d * d], for diagonals -d..d.
    const long limit = std::min(n + m, max_edits);
    std::vector<long> v(static_cast<size_t>(2 * limit + 3), 0);
    const long mid = limit + 1;
    std::vector<int32_t> trace;
    long edits = -1;
    for (long d = 0; d <= limit && edits < 0; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[mid + k - 1] < v[mid + k + 1])) ? v[mid + k + 1] : v[mid + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && equal(x, y)) ++x, ++y, ++lm.steps;
            v[mid + k] = x;
            if (++lm.steps > LineMatching::max_steps) return false;
            if (x >= n && y >= m) edits = d;
        }
        for (long k = -d; k <= d; ++k) trace.push_back(static_cast<int32_t>(v[mid + k]));
    }
    if (edits < 0) return false;
    // Back from the end along the path: each diagonal run is a run of equal lines.
    auto matched = [&](long x, long y) { match[a_from + static_cast<size_t>(x)] = b_from + static_cast<size_t>(y); };
    long x = n, y = m;
    auto at = [&](long d, long k) { return static_cast<long>(trace[static_cast<size_t>(d * d + (k + d))]); };
    for (long d = edits; d > 0; --d) {
        const long k = x - y;
        const long prev_k = (k == -d || (k != d && at(d - 1, k - 1) < at(d - 1, k + 1))) ? k + 1 : k - 1;
        const long prev_x = at(d - 1, prev_k), prev_y = prev_x - prev_k;
        const long start_x = prev_k == k + 1 ? prev_x : prev_x + 1;
        while (x > start_x) {
            --x, --y;
            matched(x, y);
        }
        x = prev_x, y = prev_y;
    }
    while (x > 0 && y > 0) {
        --x, --y;
        matched(x, y);
    }
    return true;
}

// The changed lines of the two texts matched with each other: for each old line, the new line
// equal to it that keeps its place among the lines both texts share, or `unmatched` when it was
// removed or changed. Lines that stand once in each text are matched first (a line diff alone
// may take a blank line for the place of a line that has no other copy); the lines between them
// as the shortest edit script matches them, where that can be found at a bounded cost. The
// matched pairs are in the same order in both texts.
std::vector<size_t> match_lines(std::string_view old_text, const std::vector<TextLine>& a, std::string_view new_text,
                                const std::vector<TextLine>& b) {
    LineMatching lm{old_text, new_text, a, b};
    std::vector<size_t> match(a.size(), unmatched);
    size_t a_from = 0, b_from = 0;
    // Lines between that cannot be matched at a bounded cost stay unmatched.
    for (const auto& [i, j] : unique_lines_in_order(lm)) {
        (void)match_by_edit_script(lm, a_from, i, b_from, j, match);
        match[i] = j;
        a_from = i + 1;
        b_from = j + 1;
    }
    (void)match_by_edit_script(lm, a_from, a.size(), b_from, b.size(), match);
    return match;
}

}  // namespace

// A position carried through the change by the place of its line among the lines the two
// texts share: the lines from the one where the change starts to the one where it ends are
// matched with the new ones (match_lines), so a line that is blank or written more than once
// keeps its place as well as any other, and several changes apart (lines added above, others
// changed below) each keep to their own place. The matched lines are in the same order in both
// texts, and a position between them stays between them: two positions keep their order.
void map_through_diff(std::string_view old_text, std::string_view new_text, const TextDiff& d,
                      std::span<size_t> positions) {
    const size_t changed_end = d.pos + d.removed;
    // The changed lines: from the start of the line the change starts in to the end of the line
    // it ends in; before them the texts are the same, after them the same text follows.
    const size_t before = d.pos == 0 ? std::string_view::npos : old_text.rfind('\n', d.pos - 1);
    const size_t from = before == std::string_view::npos ? 0 : before + 1;
    const size_t old_to = std::min(old_text.find('\n', changed_end), old_text.size());
    const size_t new_to = std::min(new_text.size(), old_to - d.removed + d.inserted);
    std::vector<TextLine> a, b;
    std::optional<std::vector<size_t>> match;
    for (size_t& pos : positions) {
        pos = std::min(pos, old_text.size());
        // On a line before the changed ones the position stays; on a line after them it moves
        // with the text after the change.
        if (pos < from) continue;
        if (pos > old_to) {
            pos = std::min(pos - d.removed + d.inserted, new_text.size());
            continue;
        }
        if (!match) {
            a = lines_between(old_text, from, old_to);
            b = lines_between(new_text, from, new_to);
            match = match_lines(old_text, a, new_text, b);
        }
        const std::vector<size_t>& m = *match;
        size_t i = 0;
        while (i + 1 < a.size() && a[i].end < pos) ++i;
        if (m[i] != unmatched) {
            pos = b[m[i]].start + (pos - a[i].start);
            continue;
        }
        // Its line was removed or changed: the bytes between the matched lines around it are
        // one change of their own. Equal at its start the position stays, after it moves with
        // what follows, and inside (its text removed) goes to the change's start: the place of
        // the lines it replaced.
        size_t first = i, last = i + 1;
        while (first > 0 && m[first - 1] == unmatched) --first;
        while (last < m.size() && m[last] == unmatched) ++last;
        const size_t old_from = first > 0 ? a[first - 1].end : from;
        const size_t old_end = last < m.size() ? a[last].start : old_to;
        const size_t new_from = first > 0 ? b[m[first - 1]].end : from;
        const size_t new_end = last < m.size() ? b[m[last]].start : new_to;
        const std::string_view old_part = old_text.substr(old_from, old_end - old_from);
        const std::string_view new_part = new_text.substr(new_from, new_end - new_from);
        const CommonEnds ends = common_ends(old_part, new_part);
        const size_t rel = pos - old_from;
        if (rel <= ends.front) pos = new_from + rel;
        else if (rel >= old_part.size() - ends.back) pos = new_end - (old_part.size() - rel);
        else pos = utf8_floor_boundary(new_text, new_from + ends.front);
    }
}

size_t map_through_diff(std::string_view old_text, std::string_view new_text, const TextDiff& d, size_t pos) {
    map_through_diff(old_text, new_text, d, std::span<size_t>(&pos, 1));
    return pos;
}

void TextChangeLog::add(uint64_t from, uint64_t to, size_t from_size, const TextDiff& diff) {
    if (!steps_.empty() && steps_.back().to != from) steps_.clear();
    if (steps_.size() == kept) steps_.erase(steps_.begin());
    steps_.push_back(Step{from, to, from_size, diff, false, {}});
}

void TextChangeLog::add(uint64_t from, uint64_t to, size_t from_size, const TextDiff& diff, std::string_view removed) {
    add(from, to, from_size, diff);
    if (removed.size() == diff.removed && removed.size() <= kept_bytes) {
        steps_.back().has_removed = true;
        steps_.back().removed.assign(removed);
    }
}

std::optional<std::pair<size_t, size_t>> TextChangeLog::chain(uint64_t from, size_t from_size, uint64_t to) const {
    if (from == 0 || to == 0) return std::nullopt;
    // The steps are a chain (each starts where the one before ended).
    for (size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i].from != from) continue;
        if (steps_[i].from_size != from_size) return std::nullopt;
        for (size_t k = i; k < steps_.size(); ++k)
            if (steps_[k].to == to) return std::pair{i, k};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<TextDiff> TextChangeLog::since(uint64_t from, size_t from_size, uint64_t to) const {
    const auto c = chain(from, from_size, to);
    if (!c) return std::nullopt;
    // The steps from `from` to `to` make one replacement of the text `from` named.
    TextDiff d = steps_[c->first].diff;
    for (size_t k = c->first + 1; k <= c->second; ++k) d = compose_text_diffs(d, from_size, steps_[k].diff);
    return d;
}

std::optional<TextChangeLog::Change> TextChangeLog::since_with_removed(uint64_t from, size_t from_size, uint64_t to,
                                                                       std::string_view text) const {
    const auto c = chain(from, from_size, to);
    if (!c) return std::nullopt;
    for (size_t k = c->first; k <= c->second; ++k)
        if (!steps_[k].has_removed) return std::nullopt;
    const std::optional<TextDiff> d = since(from, from_size, to);
    if (!d || from_size - d->removed + d->inserted != text.size()) return std::nullopt;
    // Every step lies inside the whole change (which starts where the first of them starts and
    // ends where the last of them ends, counted from the end of the text). Starting from the
    // changed bytes of the newest text, each step undone from the newest back puts the bytes it
    // took out in the place of those it put in, which leaves the bytes the whole change took out.
    Change out{*d, std::string(text.substr(d->pos, d->inserted))};
    for (size_t k = c->second + 1; k-- > c->first;) {
        const Step& s = steps_[k];
        if (s.diff.pos < d->pos || s.diff.pos - d->pos + s.diff.inserted > out.removed.size()) return std::nullopt;
        out.removed.replace(s.diff.pos - d->pos, s.diff.inserted, s.removed);
    }
    if (out.removed.size() != d->removed) return std::nullopt;
    return out;
}

namespace {
size_t room_for(size_t size) { return size + size / 8 + 4096; }
}  // namespace

void assign_with_room(std::string& copy, std::string_view text) {
    const size_t room = room_for(text.size());
    if (copy.capacity() < room || copy.capacity() > 2 * room) {
        std::string fresh;
        fresh.reserve(room);
        copy.swap(fresh);
    }
    copy.assign(text);
}

void apply_text_diff(std::string& copy, std::string_view text, const TextDiff& d) {
    // Room for more typing, so the next characters need no new allocation of the whole text.
    if (copy.size() - d.removed + d.inserted > copy.capacity()) copy.reserve(room_for(text.size()));
    copy.replace(d.pos, d.removed, text.substr(d.pos, d.inserted));
}

std::optional<TextDiff> follow_text(std::string& copy, std::string_view text) {
    const std::optional<TextDiff> d = text_diff(copy, text);
    if (d) apply_text_diff(copy, text, *d);
    return d;
}
