#pragma once
// Finding lower-cased terms in a text and cutting out the places to highlight: a fast substring
// search over prepared needles, byte offsets of a lower-cased copy mapped back to the original,
// and a text's hit ranges and the segments they cut it into. Used by the search (matching,
// snippets) and by the Markdown layout (marks in a note).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A (start, end) pair of byte offsets.
using ByteRange = std::pair<size_t, size_t>;

// find_hit_ranges stops collecting a term's ranges once it holds more than this many.
inline constexpr size_t MAX_HIT_RANGES = 200;

// Where the (lower-cased) terms occur in `text`, compared lower-cased: sorted byte ranges of
// `text`, with overlapping and touching ranges merged. At most 201 ranges are collected for
// the first term that reaches the cap, one for each term after it.
std::vector<ByteRange> find_hit_ranges(std::string_view text, std::span<const std::string> terms);

// A piece of a text, marked as a hit or plain.
struct HitSegment {
    std::string_view text;
    bool hit = false;
    bool operator==(const HitSegment&) const = default;
};
// `text` cut at the ranges, in text order. Ranges beyond the text or starting before the end of
// the previous one are skipped.
std::vector<HitSegment> split_hit_segments(std::string_view text, std::span<const ByteRange> ranges);

// Byte offset of the first occurrence of `needle` in `hay` at or after `from`; npos when none.
size_t find_bytes(std::string_view hay, std::string_view needle, size_t from = 0);
// Non-overlapping occurrences of `needle` in `hay`, counted up to `cap`; `first` receives the
// offset of the first one (npos when none).
uint64_t count_occurrences(std::string_view hay, std::string_view needle, uint64_t cap, size_t& first);

// Maps a byte offset of `lower` (the lower-cased `original`) to the offset in `original` of the
// character it came from. `end` = true maps an offset inside one character's lower-cased form
// forward to the end of that character (for the end of a range).
size_t lowered_to_original(std::string_view original, std::string_view lower, size_t offset, bool end = false);

// ---- Prepared needles, for callers that search for the same terms many times ----
//
// A needle is prepared once per term: two of its bytes that are rare in text (letters like e
// and the lead bytes of Japanese characters are common; continuation bytes, rare letters and
// digits are not) are compared with 32 or 16 candidate positions at once, and the whole needle
// only where both agree.
struct Needle {
    std::string_view text;  // not owned: the term must outlive the needle
    size_t p1 = 0, p2 = 0;  // probe positions, p1 < p2 when the needle has two bytes or more
    uint64_t head = 0;      // the first (up to) 8 bytes, and the mask of those bytes
    uint64_t head_mask = 0;
};
Needle prepare_needle(std::string_view text);
// find_bytes and count_occurrences over a prepared needle.
size_t find_needle(std::string_view hay, const Needle& nd, size_t from);
uint64_t count_needle(std::string_view hay, const Needle& nd, uint64_t cap, size_t& first);

// Number of leading positions (at most n) at which `a` and `b` agree on being a character
// start or a continuation byte.
size_t agree_len(const char* a, const char* b, size_t n);

// The ranges of the terms in `lower` (a lower-cased text), mapped to the text's own offsets by
// `to_text`: occurrences left to right, those not on character boundaries passed over; more
// than 200 ranges end a term, and every later term adds only its first occurrence; then sorted
// and merged where they overlap or touch. `needles` (optional) are the terms prepared.
template <class ToText>
void collect_hit_ranges(std::string_view lower, std::span<const std::string> terms, const std::vector<Needle>* needles,
                        std::vector<ByteRange>& ranges, ToText&& to_text) {
    const auto at_start = [&](size_t off) {
        return off >= lower.size() || (static_cast<unsigned char>(lower[off]) & 0xC0) != 0x80;
    };
    bool capped = false;
    for (size_t t = 0; t < terms.size(); ++t) {
        const std::string& term = terms[t];
        if (term.empty() || term.size() > lower.size()) continue;
        const Needle needle = needles ? (*needles)[t] : prepare_needle(term);
        size_t pos = 0;
        for (;;) {
            const size_t s = find_needle(lower, needle, pos);
            if (s == std::string_view::npos) break;
            const size_t e = s + term.size();
            if (at_start(s) && at_start(e)) ranges.push_back(to_text(s, e));
            if (capped) break;
            pos = e;
            if (ranges.size() > MAX_HIT_RANGES) {
                capped = true;
                break;
            }
        }
    }
    if (ranges.size() > 1) {
        std::stable_sort(ranges.begin(), ranges.end(),
                         [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    }
    size_t kept = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (kept > 0 && ranges[i].first <= ranges[kept - 1].second) {
            ranges[kept - 1].second = std::max(ranges[kept - 1].second, ranges[i].second);
        } else {
            ranges[kept++] = ranges[i];
        }
    }
    ranges.resize(kept);
}
