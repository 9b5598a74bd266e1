#include "search/matcher.hpp"

#include <algorithm>
#include <cstring>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t SNIPPET_LEAD_CHARS = 40;
constexpr size_t SNIPPET_BYTES = 220;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_continuation(char b) { return is_continuation(static_cast<unsigned char>(b)); }

// True when the character boundaries of `a` and `b` agree on every offset 0..n (both texts
// must be at least n long; offset n counts as a boundary at a text's end).
bool same_boundaries(std::string_view a, std::string_view b, size_t n) {
    size_t i = 0;
    constexpr uint64_t high = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        // Bit 7 of each byte set for a continuation byte (10xxxxxx).
        if (((x & ~(x << 1)) & high) != ((y & ~(y << 1)) & high)) return false;
    }
    for (; i < n; ++i)
        if (is_continuation(a[i]) != is_continuation(b[i])) return false;
    const bool a_boundary = n == a.size() || !is_continuation(a[n]);
    const bool b_boundary = n == b.size() || !is_continuation(b[n]);
    return a_boundary == b_boundary;
}

// Trims Unicode white space at both ends.
std::string_view trim_white(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        size_t next = b;
        if (!is_white_space(utf8_next(s, next))) break;
        b = next;
    }
    size_t e = s.size();
    while (e > b) {
        size_t prev = utf8_prev(s, e);
        size_t tmp = prev;
        if (!is_white_space(utf8_next(s, tmp))) break;
        e = prev;
    }
    return s.substr(b, e - b);
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// Lower-cases into `out`, reusing its storage; plain ASCII needs no case tables.
void lower_into(std::string_view s, std::string& out) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        out = to_lower(s);
        return;
    }
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

bool contains(std::string_view hay, std::string_view needle) { return find_bytes(hay, needle) != npos; }

// Newest first by moment; a note with a time before one without.
int compare_modified(const Note& a, const Note& b) {
    if (a.modified.has_value() != b.modified.has_value()) return a.modified.has_value() ? -1 : 1;
    if (!a.modified) return 0;
    if (a.modified->unix_seconds != b.modified->unix_seconds)
        return a.modified->unix_seconds > b.modified->unix_seconds ? -1 : 1;
    if (a.modified->nanoseconds != b.modified->nanoseconds)
        return a.modified->nanoseconds > b.modified->nanoseconds ? -1 : 1;
    return 0;
}

// Per-search state reused from note to note, so that testing a note allocates nothing.
struct NoteMatcher {
    const std::vector<SearchTerm>& terms;
    std::vector<size_t> term_chars;  // each term's length in characters
    std::vector<std::string> tags_lower;
    const Note* tags_of = nullptr;

    explicit NoteMatcher(const std::vector<SearchTerm>& t) : terms(t) {
        term_chars.reserve(terms.size());
        for (const SearchTerm& term : terms) term_chars.push_back(utf8_char_count(term.text));
    }

    const std::vector<std::string>& lowered_tags(const Note& note) {
        if (tags_of != &note) {
            const auto& tags = note.meta.tags;
            if (tags_lower.size() < tags.size()) tags_lower.resize(tags.size());
            for (size_t i = 0; i < tags.size(); ++i) lower_into(tags[i], tags_lower[i]);
            tags_of = &note;
        }
        return tags_lower;
    }

    bool tag_contains(const Note& note, std::string_view text) {
        const auto& lowered = lowered_tags(note);
        const size_t n = note.meta.tags.size();
        for (size_t i = 0; i < n; ++i)
            if (contains(lowered[i], text)) return true;
        return false;
    }

    // Tests one note; fills the hit's score, count and flags and the body offset of the first
    // highlight term (npos when none occurs). False when the note does not match.
    bool match(const Note& note, SearchHit& hit, size_t& first_highlight) {
        tags_of = nullptr;
        first_highlight = npos;
        int64_t score = 0;
        uint64_t count = 0;
        for (size_t t = 0; t < terms.size(); ++t) {
            const SearchTerm& term = terms[t];
            const std::string_view text = term.text;
            if (term.negated) {
                bool occurs = false;
                switch (term.kind) {
                    case TERM_TITLE: occurs = contains(note.title_lower, text); break;
                    case TERM_PATH: occurs = contains(note.path_lower, text); break;
                    case TERM_TAG: occurs = tag_contains(note, text); break;
                    default:
                        occurs = contains(note.body_lower, text) || contains(note.title_lower, text) ||
                                 contains(note.path_lower, text) || tag_contains(note, text);
                        break;
                }
                if (occurs) return false;
                continue;
            }
            const bool in_title = contains(note.title_lower, text);
            const bool in_path = contains(note.path_lower, text);
            size_t first = npos;
            uint64_t c = 0;
            bool in_tag = false;
            switch (term.kind) {
                case TERM_TITLE:
                    if (!in_title) return false;
                    in_tag = tag_contains(note, text);
                    break;
                case TERM_PATH:
                    if (!in_path) return false;
                    in_tag = tag_contains(note, text);
                    break;
                case TERM_TAG:
                    in_tag = tag_contains(note, text);
                    if (!in_tag) return false;
                    break;
                default:
                    in_tag = tag_contains(note, text);
                    c = count_occurrences(note.body_lower, text, MAX_COUNTED_OCCURRENCES, first);
                    if (c == 0 && !in_title && !in_path && !in_tag) return false;
                    break;
            }
            if (term.kind != TERM_ANY) c = count_occurrences(note.body_lower, text, MAX_COUNTED_OCCURRENCES, first);
            if (in_title) {
                score += 100;
                hit.title_match = true;
                if (note.title_lower.starts_with(text)) score += 40;
            }
            if (in_tag) score += 60;
            if (in_path) {
                score += 25;
                hit.path_match = true;
            }
            score += 5 * static_cast<int64_t>(std::min<uint64_t>(c, 20));
            count += c;
            score += static_cast<int64_t>(term_chars[t]);
            if ((term.kind == TERM_ANY || term.kind == TERM_TITLE) && first < first_highlight) first_highlight = first;
        }
        if (note.meta.pinned) score += 30;
        hit.score = score;
        hit.count = count;
        return true;
    }
};

// The lower-cased prefix of `original` long enough to map `offset` of its lower-cased copy.
LoweredText lowered_prefix(std::string_view original, size_t offset) {
    // A character's lower-cased form is at most a few code points, so a margin of 32 bytes
    // past the offset holds the whole form of the character there.
    size_t want = offset + 32;
    size_t take = std::min(original.size(), want);
    for (;;) {
        take = utf8_floor_boundary(original, take);
        LoweredText lt = to_lower_mapped(original.substr(0, take));
        if (take >= original.size() || lt.text.size() >= want) return lt;
        take = std::max(take * 2, take + 64);
    }
}

}  // namespace

// ---- Substring search ----

size_t find_bytes(std::string_view hay, std::string_view needle, size_t from) {
    const size_t n = hay.size(), k = needle.size();
    if (from > n) return npos;
    if (k == 0) return from;
    if (n - from < k) return npos;
    const char* h = hay.data();
    const char* nd = needle.data();
    if (k == 1) {
        const void* p = std::memchr(h + from, nd[0], n - from);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - h) : npos;
    }
    const size_t last = n - k;  // last possible start
    size_t i = from;
#if defined(__SSE2__)
    // Compare the needle's first and last bytes with 16 candidate starts at once and check
    // the middle only where both agree.
    const __m128i first = _mm_set1_epi8(nd[0]);
    const __m128i final = _mm_set1_epi8(nd[k - 1]);
    while (i + 15 <= last) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + k - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (k == 2 || std::memcmp(h + i + bit + 1, nd + 1, k - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    for (; i <= last; ++i) {
        if (h[i] == nd[0] && h[i + k - 1] == nd[k - 1] && std::memcmp(h + i + 1, nd + 1, k - 2) == 0) return i;
    }
    return npos;
}

uint64_t count_occurrences(std::string_view hay, std::string_view needle, uint64_t cap, size_t& first) {
    first = npos;
    if (needle.empty()) return 0;
    uint64_t c = 0;
    size_t pos = 0;
    while (c < cap) {
        size_t s = find_bytes(hay, needle, pos);
        if (s == npos) break;
        if (c == 0) first = s;
        ++c;
        pos = s + needle.size();
    }
    return c;
}

size_t lowered_to_original(std::string_view original, std::string_view lower, size_t offset, bool end) {
    offset = std::min(offset, lower.size());
    // Where every character before the offset kept its byte length, the offsets agree.
    if (offset <= original.size() && same_boundaries(original, lower, offset)) return offset;
    LoweredText lt = lowered_prefix(original, offset);
    if (offset >= lt.text.size()) return std::min<size_t>(lt.origin.back(), original.size());
    if (!end || offset == 0 || lt.origin[offset] != lt.origin[offset - 1]) return lt.origin[offset];
    // Inside the lower-cased form of one character: the end is that character's end.
    size_t k = offset;
    while (k < lt.text.size() && lt.origin[k] == lt.origin[offset - 1]) ++k;
    return lt.origin[k];  // origin has one entry past the text: the prefix's end
}

// ---- Query ----

std::vector<std::string> split_query_tokens(std::string_view query) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    size_t i = 0;
    while (i < query.size()) {
        const size_t start = i;
        const char32_t c = utf8_next(query, i);
        const bool separator = c == U'\t' || c == U'\n' || c == U' ' || c == U'\u3000';
        if (c == U'"') {
            if (quoted) {
                if (!current.empty()) tokens.push_back(std::move(current));
                current.clear();
                quoted = false;
            } else {
                quoted = true;
            }
        } else if (separator && !quoted) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current.append(query.substr(start, i - start));
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::optional<SearchTerm> term_from_token(std::string_view token) {
    SearchTerm term;
    if (token.size() > 1 && token[0] == '-') {
        term.negated = true;
        token.remove_prefix(1);
    }
    if (starts_with_ascii_ci(token, "tag:")) {
        term.kind = TERM_TAG;
        token.remove_prefix(4);
    } else if (starts_with_ascii_ci(token, "path:") || starts_with_ascii_ci(token, "file:")) {
        term.kind = TERM_PATH;
        token.remove_prefix(5);
    } else if (starts_with_ascii_ci(token, "title:")) {
        term.kind = TERM_TITLE;
        token.remove_prefix(6);
    }
    term.text = to_lower(token);
    if (term.text.empty()) return std::nullopt;
    return term;
}

ParsedQuery parse_query(std::string_view query) {
    ParsedQuery parsed;
    for (const std::string& token : split_query_tokens(query)) {
        std::optional<SearchTerm> term = term_from_token(token);
        if (!term) continue;
        if (!term->negated && (term->kind == TERM_ANY || term->kind == TERM_TITLE))
            parsed.highlight_terms.push_back(term->text);
        parsed.terms.push_back(std::move(*term));
    }
    return parsed;
}

// ---- Searching ----

std::string make_snippet(std::string_view body, size_t first_hit) {
    size_t p = std::min(first_hit, body.size());
    while (p > 0 && p < body.size() && is_continuation(body[p])) --p;
    size_t start = p;
    size_t back = 0;
    while (back < SNIPPET_LEAD_CHARS && start > 0) {
        start = utf8_prev(body, start);
        ++back;
    }
    if (back < SNIPPET_LEAD_CHARS) start = 0;
    size_t end = std::min(start + SNIPPET_BYTES, body.size());
    while (end < body.size() && is_continuation(body[end])) ++end;
    const bool cut = end < body.size();

    std::string collapsed;
    collapsed.reserve(end - start + 8);
    bool in_run = false;
    for (size_t i = start; i < end; ++i) {
        const char c = body[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (!in_run) collapsed.push_back(' ');
            in_run = true;
        } else {
            collapsed.push_back(c);
            in_run = false;
        }
    }
    const std::string_view trimmed = trim_white(collapsed);
    std::string snippet;
    snippet.reserve(trimmed.size() + 6);
    if (start > 0) snippet += "\u2026";
    snippet += trimmed;
    if (cut) snippet += "\u2026";
    return snippet;
}

SearchResult run_search(std::string_view query, std::span<const Note> notes) {
    SearchResult result;
    if (trim_white(query).empty()) return result;
    ParsedQuery parsed = parse_query(query);
    result.terms = std::move(parsed.terms);
    result.highlight_terms = std::move(parsed.highlight_terms);
    if (result.terms.empty()) return result;

    NoteMatcher matcher(result.terms);
    SearchHit hit;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        hit.title_match = false;
        hit.path_match = false;
        size_t first = npos;
        if (!matcher.match(note, hit, first)) continue;
        const size_t at = first == npos ? 0 : lowered_to_original(note.body, note.body_lower, first);
        SearchHit& out = result.hits.emplace_back();
        out.note_index = i;
        out.score = hit.score;
        out.count = hit.count;
        out.title_match = hit.title_match;
        out.path_match = hit.path_match;
        out.snippet = make_snippet(note.body, at);
        out.snippet_ranges = find_hit_ranges(out.snippet, result.highlight_terms);
    }
    sort_search_hits(result.hits, notes);
    return result;
}

void sort_search_hits(std::vector<SearchHit>& hits, std::span<const Note> notes) {
    auto before = [&](const SearchHit& a, const SearchHit& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.note_index >= notes.size() || b.note_index >= notes.size()) return false;
        return compare_modified(notes[a.note_index], notes[b.note_index]) < 0;
    };
    if (hits.size() <= 20) {
        for (size_t i = 1; i < hits.size(); ++i) {
            for (size_t j = i; j > 0 && before(hits[j], hits[j - 1]); --j) std::swap(hits[j], hits[j - 1]);
        }
        return;
    }
    std::stable_sort(hits.begin(), hits.end(), before);
}

// ---- Highlights ----

std::vector<ByteRange> find_hit_ranges(std::string_view text, std::span<const std::string> terms) {
    std::vector<ByteRange> ranges;
    if (text.empty() || terms.empty()) return ranges;
    const LoweredText lt = to_lower_mapped(text);
    const std::string_view lower = lt.text;
    const auto lowered_boundary = [&](size_t off) { return off >= lower.size() || !is_continuation(lower[off]); };
    // The original range of a lowered occurrence; the end of a match that stops inside the
    // lower-cased form of one character is taken to that character's end.
    const auto to_original = [&](size_t s, size_t e) {
        size_t os = lt.to_original(s);
        size_t oe;
        if (e >= lower.size()) {
            oe = text.size();
        } else if (e == 0 || lt.origin[e] != lt.origin[e - 1]) {
            oe = lt.origin[e];
        } else {
            size_t k = e;
            while (k < lower.size() && lt.origin[k] == lt.origin[e - 1]) ++k;
            oe = lt.origin[k];
        }
        return ByteRange{os, oe};
    };
    bool capped = false;
    for (const std::string& term : terms) {
        if (term.empty() || term.size() > lower.size()) continue;
        size_t pos = 0;
        for (;;) {
            const size_t s = find_bytes(lower, term, pos);
            if (s == npos) break;
            const size_t e = s + term.size();
            if (lowered_boundary(s) && lowered_boundary(e)) ranges.push_back(to_original(s, e));
            if (capped) break;
            pos = e;
            if (ranges.size() > MAX_HIT_RANGES) {
                capped = true;
                break;
            }
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    merged.reserve(ranges.size());
    for (const ByteRange& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, r.second);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

std::vector<HitSegment> split_hit_segments(std::string_view text, std::span<const ByteRange> ranges) {
    std::vector<HitSegment> out;
    size_t cursor = 0;
    for (const ByteRange& r : ranges) {
        const size_t s = r.first, e = r.second;
        if (s > text.size() || e > text.size() || s < cursor || e < s) continue;
        if (s > cursor) out.push_back(HitSegment{text.substr(cursor, s - cursor), false});
        out.push_back(HitSegment{text.substr(s, e - s), true});
        cursor = e;
    }
    if (cursor < text.size()) out.push_back(HitSegment{text.substr(cursor), false});
    return out;
}

std::optional<std::pair<size_t, size_t>> hit_snippet(const Note& note, std::span<const std::string> terms) {
    if (terms.empty()) return std::nullopt;
    size_t best = npos, best_len = 0;
    for (const std::string& term : terms) {
        if (term.empty()) continue;
        const size_t off = find_bytes(note.body_lower, term);
        if (off == npos) continue;
        if (off < best || (off == best && term.size() < best_len)) {
            best = off;
            best_len = term.size();
        }
    }
    if (best == npos) return std::nullopt;
    const std::string_view body = note.body;
    size_t start = std::min(lowered_to_original(body, note.body_lower, best), body.size());
    while (start > 0 && start < body.size() && is_continuation(body[start])) --start;
    size_t end = std::min(lowered_to_original(body, note.body_lower, best + best_len, true), body.size());
    while (end < body.size() && is_continuation(body[end])) ++end;
    if (end < start) end = start;
    return std::make_pair(byte_to_char(body, start), byte_to_char(body, end));
}
