#include "search/matcher.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t SNIPPET_LEAD_CHARS = 40;
constexpr size_t SNIPPET_BYTES = 220;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_continuation(char b) { return is_continuation(static_cast<unsigned char>(b)); }

// Trims Unicode white space at both ends.
bool ascii_white(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

std::string_view trim_white(std::string_view s) {
    size_t b = 0;
    while (b < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[b]);
        if (c < 0x80) {
            if (!ascii_white(c)) break;
            ++b;
            continue;
        }
        size_t next = b;
        if (!is_white_space(utf8_next(s, next))) break;
        b = next;
    }
    size_t e = s.size();
    while (e > b) {
        const unsigned char c = static_cast<unsigned char>(s[e - 1]);
        if (c < 0x80) {
            if (!ascii_white(c)) break;
            --e;
            continue;
        }
        size_t prev = utf8_prev(s, e);
        size_t tmp = prev;
        if (!is_white_space(utf8_next(s, tmp))) break;
        e = prev;
    }
    return s.substr(b, e - b);
}

// Lower-cases into `out`, reusing its storage. Text made only of ASCII and of characters of
// U+3000 to U+9FFF (kana and ideographs, which have no case) needs no case tables.
void lower_into(std::string_view s, std::string& out) {
    bool simple = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80 || is_continuation(c)) continue;
        if (c < 0xE3 || c > 0xE9) {
            simple = false;
            break;
        }
    }
    if (!simple || !is_valid_utf8(s)) {
        out = to_lower(s);
        return;
    }
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

bool contains(std::string_view hay, const Needle& nd) { return find_needle(hay, nd, 0) != npos; }


// Per-search state reused from note to note, so that testing a note allocates nothing.
// The first-hit offset of a hit counted from the word index, which does not know where in the
// body the words stand: found when its snippet is cut.
constexpr size_t FIRST_NOT_KNOWN = npos - 1;

// Each term's body counts by index slot (SearchIndex::count_term), or null for a term the
// index cannot count.
using IndexedCounts = std::vector<const std::vector<uint16_t>*>;

struct NoteMatcher {
    const std::vector<SearchTerm>& terms;
    const SearchIndex* index;
    const IndexedCounts* indexed;
    std::vector<size_t> term_chars;  // each term's length in characters
    std::vector<Needle> needles;     // each term prepared for searching
    std::vector<std::string> tags_lower;
    const Note* tags_of = nullptr;

    NoteMatcher(const std::vector<SearchTerm>& t, const SearchIndex* idx, const IndexedCounts* counts)
        : terms(t), index(idx), indexed(counts) {
        term_chars.reserve(terms.size());
        for (const SearchTerm& term : terms) {
            term_chars.push_back(utf8_char_count(term.text));
            needles.push_back(prepare_needle(term.text));
        }
    }

    // The term's body occurrences (up to 1001) and the offset of the first one: from the word
    // index when it holds the note (the offset then not known when there are any), otherwise
    // by reading the body.
    uint64_t body_count(size_t t, const Note& note, uint32_t slot, size_t& first) const {
        if (slot != SearchIndex::NO_SLOT && (*indexed)[t]) {
            const uint64_t c = (*(*indexed)[t])[slot];
            first = c ? FIRST_NOT_KNOWN : npos;
            return c;
        }
        return count_needle(note.body_lower, needles[t], MAX_COUNTED_OCCURRENCES, first);
    }
    bool body_contains(size_t t, const Note& note, uint32_t slot) const {
        if (slot != SearchIndex::NO_SLOT && (*indexed)[t]) return (*(*indexed)[t])[slot] != 0;
        return contains(note.body_lower, needles[t]);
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

    bool tag_contains(const Note& note, const Needle& text) {
        const auto& lowered = lowered_tags(note);
        const size_t n = note.meta.tags.size();
        for (size_t i = 0; i < n; ++i)
            if (contains(lowered[i], text)) return true;
        return false;
    }

    // Tests one note; fills the hit's score, count and flags and the body offset of the first
    // highlight term (npos when none occurs). False when the note does not match.
    bool match(const Note& note, size_t note_index, SearchHit& hit, size_t& first_highlight) {
        tags_of = nullptr;
        first_highlight = npos;
        bool first_known = true;
        const uint32_t slot = index && indexed ? index->slot_of(note_index) : SearchIndex::NO_SLOT;
        int64_t score = 0;
        uint64_t count = 0;
        for (size_t t = 0; t < terms.size(); ++t) {
            const SearchTerm& term = terms[t];
            const Needle& text = needles[t];
            if (term.negated) {
                bool occurs = false;
                switch (term.kind) {
                    case TERM_TITLE: occurs = contains(note.title_lower, text); break;
                    case TERM_PATH: occurs = contains(note.path_lower, text); break;
                    case TERM_TAG: occurs = tag_contains(note, text); break;
                    default:
                        occurs = body_contains(t, note, slot) || contains(note.title_lower, text) ||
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
                    c = body_count(t, note, slot, first);
                    if (c == 0 && !in_title && !in_path && !in_tag) return false;
                    break;
            }
            if (term.kind != TERM_ANY) c = body_count(t, note, slot, first);
            if (in_title) {
                score += 100;
                hit.title_match = true;
                if (note.title_lower.starts_with(term.text)) score += 40;
            }
            if (in_tag) score += 60;
            if (in_path) {
                score += 25;
                hit.path_match = true;
            }
            score += 5 * static_cast<int64_t>(std::min<uint64_t>(c, 20));
            count += c;
            score += static_cast<int64_t>(term_chars[t]);
            if (term.kind == TERM_ANY || term.kind == TERM_TITLE) {
                if (first == FIRST_NOT_KNOWN) first_known = false;
                else if (first < first_highlight) first_highlight = first;
            }
        }
        if (!first_known) first_highlight = FIRST_NOT_KNOWN;
        if (note.meta.pinned) score += 30;
        hit.score = score;
        hit.count = count;
        return true;
    }
};

}  // namespace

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

namespace {

constexpr std::string_view ELLIPSIS = "\u2026";

// The snippet window of a body for a first hit at byte `p` (a character start): start 40
// characters before it, end 220 bytes after the start (moved to a character start).
struct SnippetWindow {
    size_t start, end;
    bool cut;
};
SnippetWindow snippet_window(std::string_view body, size_t p) {
    size_t start = p;
    size_t back = 0;
    while (back < SNIPPET_LEAD_CHARS && start > 0) {
        --start;
        while (start > 0 && is_continuation(body[start])) --start;
        ++back;
    }
    if (back < SNIPPET_LEAD_CHARS) start = 0;
    size_t end = std::min(start + SNIPPET_BYTES, body.size());
    while (end < body.size() && is_continuation(body[end])) ++end;
    return {start, end, end < body.size()};
}

}  // namespace

std::string make_snippet(std::string_view body, size_t first_hit) {
    size_t p = std::min(first_hit, body.size());
    while (p > 0 && p < body.size() && is_continuation(body[p])) --p;
    const SnippetWindow w = snippet_window(body, p);

    std::string out;
    out.resize(ELLIPSIS.size() + (w.end - w.start) + ELLIPSIS.size());
    char* const text = out.data() + ELLIPSIS.size();
    size_t n = 0;
    bool in_run = false;
    size_t i = w.start;
    while (i < w.end) {
        // Eight bytes without a byte below 0x21 (so without blanks) are copied at once.
        if (i + 8 <= w.end) {
            uint64_t x;
            std::memcpy(&x, body.data() + i, 8);
            if (((x - 0x2121212121212121ull) & ~x & 0x8080808080808080ull) == 0) {
                std::memcpy(text + n, &x, 8);
                n += 8;
                i += 8;
                in_run = false;
                continue;
            }
        }
        const char c = body[i++];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (!in_run) text[n++] = ' ';
            in_run = true;
        } else {
            text[n++] = c;
            in_run = false;
        }
    }
    const std::string_view trimmed = trim_white(std::string_view(text, n));
    const size_t lead = w.start > 0 ? ELLIPSIS.size() : 0;
    if (trimmed.data() != out.data() + lead) std::memmove(out.data() + lead, trimmed.data(), trimmed.size());
    if (lead) std::memcpy(out.data(), ELLIPSIS.data(), ELLIPSIS.size());
    size_t len = lead + trimmed.size();
    if (w.cut) {
        std::memcpy(out.data() + len, ELLIPSIS.data(), ELLIPSIS.size());
        len += ELLIPSIS.size();
    }
    out.resize(len);
    return out;
}

namespace {

// The snippet and its ranges of a hit whose first highlight term occurs at byte `first` of
// the note's lower-cased body (npos when none does). Where lower-casing kept every offset up to
// the window's end (nearly always), the window of the lower-cased body is collapsed alongside
// the body's and searched directly; otherwise the snippet is lower-cased again and its offsets
// mapped back.
void fill_snippet(const Note& note, size_t first, std::span<const std::string> terms,
                  const std::vector<Needle>& needles, SearchHit& out, std::string& lowbuf) {
    const std::string_view body = note.body, lower = note.body_lower;
    const size_t p = first == npos ? 0 : lowered_to_original(body, lower, first);
    const SnippetWindow w = snippet_window(body, p);
    const bool same_offsets = (first == npos || p == first) && w.end <= lower.size() &&
                              agree_len(body.data() + w.start, lower.data() + w.start, w.end - w.start) ==
                                  w.end - w.start &&
                              (w.end == lower.size() || !is_continuation(lower[w.end])) &&
                              (first != npos || agree_len(body.data(), lower.data(), w.start) == w.start);
    if (!same_offsets) {
        out.snippet = make_snippet(body, p);
        out.snippet_ranges = find_hit_ranges(out.snippet, terms);
        return;
    }
    // Collapse blank runs in both texts at once; blanks are the same bytes in both.
    std::string& text = out.snippet;
    text.resize(ELLIPSIS.size() + (w.end - w.start) + ELLIPSIS.size());
    lowbuf.resize(text.size());
    char* const t = text.data() + ELLIPSIS.size();
    char* const l = lowbuf.data() + ELLIPSIS.size();
    size_t n = 0;
    bool in_run = false;
    size_t i = w.start;
    while (i < w.end) {
        if (i + 8 <= w.end) {
            uint64_t x;
            std::memcpy(&x, body.data() + i, 8);
            // Eight bytes without a byte below 0x21 (so without blanks) are copied at once.
            if (((x - 0x2121212121212121ull) & ~x & 0x8080808080808080ull) == 0) {
                std::memcpy(t + n, &x, 8);
                std::memcpy(l + n, lower.data() + i, 8);
                n += 8;
                i += 8;
                in_run = false;
                continue;
            }
        }
        const char c = body[i];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (!in_run) {
                t[n] = ' ';
                l[n] = ' ';
                ++n;
            }
            in_run = true;
        } else {
            t[n] = c;
            l[n] = lower[i];
            ++n;
            in_run = false;
        }
        ++i;
    }
    const std::string_view collapsed(t, n);
    const std::string_view trimmed = trim_white(collapsed);
    const size_t from = static_cast<size_t>(trimmed.data() - t), len = trimmed.size();
    const size_t lead = w.start > 0 ? ELLIPSIS.size() : 0;
    for (std::string* s : {&text, &lowbuf}) {
        char* base = s->data();
        char* src = base + ELLIPSIS.size() + from;
        if (src != base + lead) std::memmove(base + lead, src, len);
        if (lead) std::memcpy(base, ELLIPSIS.data(), ELLIPSIS.size());
        size_t size = lead + len;
        if (w.cut) {
            std::memcpy(base + size, ELLIPSIS.data(), ELLIPSIS.size());
            size += ELLIPSIS.size();
        }
        s->resize(size);
    }
    out.snippet_ranges.clear();
    if (!terms.empty() && !text.empty())
        collect_hit_ranges(lowbuf, terms, &needles, out.snippet_ranges, [](size_t s, size_t e) { return ByteRange{s, e}; });
}

}  // namespace

namespace {

// The hit order's key of one hit.
struct HitKey {
    int64_t score;
    int64_t seconds;
    uint32_t nanos;
    bool has_time;
    uint32_t index;  // position before sorting
};

HitKey hit_key(int64_t score, size_t note_index, std::span<const Note> notes, size_t index) {
    HitKey k{};
    k.score = score;
    k.index = static_cast<uint32_t>(index);
    const Note* note = note_index < notes.size() ? &notes[note_index] : nullptr;
    k.has_time = note && note->modified.has_value();
    k.seconds = k.has_time ? note->modified->unix_seconds : 0;
    k.nanos = k.has_time ? note->modified->nanoseconds : 0;
    return k;
}

// What matching leaves of one hit until the hit list is made: 64 bytes rather than a full hit,
// so that the threads' lists are small and the hit list is allocated once, at its size.
struct MatchedNote {
    uint32_t note_index;
    bool title_match;
    bool path_match;
    int64_t score;
    uint64_t count;
    size_t first;  // byte offset of the first highlight term in the lower-cased body, or npos
    HitKey key;    // its key in the hit order, taken while the note is at hand
};

// Matches the notes [begin, end) and appends them, in note order, to `out`.
void match_notes(std::span<const Note> notes, size_t begin, size_t end, const std::vector<SearchTerm>& terms,
                 const SearchIndex* index, const IndexedCounts* indexed, std::vector<MatchedNote>& out) {
    NoteMatcher matcher(terms, index, indexed);
    SearchHit hit;
    for (size_t i = begin; i < end; ++i) {
        const Note& note = notes[i];
        // The notes' texts live all over the heap: ask for the fields of a note a few places
        // ahead, and for the texts of one two places ahead, while this one is searched.
        if (i + 4 < end) {
            const Note& ahead = notes[i + 4];
            __builtin_prefetch(&ahead.body_lower);
            __builtin_prefetch(&ahead.meta.tags);
            __builtin_prefetch(&ahead.modified);
        }
        if (i + 2 < end) {
            const Note& next = notes[i + 2];
            __builtin_prefetch(next.body_lower.data());
            __builtin_prefetch(next.body_lower.data() + 64);
            __builtin_prefetch(next.title_lower.data());
            __builtin_prefetch(next.path_lower.data());
            __builtin_prefetch(next.meta.tags.data());
        }
        hit.title_match = false;
        hit.path_match = false;
        size_t first = npos;
        if (!matcher.match(note, i, hit, first)) continue;
        out.push_back(MatchedNote{static_cast<uint32_t>(i), hit.title_match, hit.path_match, hit.score, hit.count, first,
                                  hit_key(hit.score, i, notes, 0)});
    }
}


// Score highest first; then newest first by the moment itself, a note with a time before one
// without; otherwise the earlier order (the sorts are stable).
void sort_hit_keys(std::vector<HitKey>& keys) {
    auto before = [](const HitKey& a, const HitKey& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.has_time != b.has_time) return a.has_time;
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        return a.nanos > b.nanos;
    };
    if (keys.size() <= 20) {
        for (size_t i = 1; i < keys.size(); ++i)
            for (size_t j = i; j > 0 && before(keys[j], keys[j - 1]); --j) std::swap(keys[j], keys[j - 1]);
    } else {
        std::stable_sort(keys.begin(), keys.end(), before);
    }
}

// Below min_notes notes a search runs on the calling thread alone; above it the note list is
// cut into contiguous parts searched on helper threads, whose hits are joined in note order.
constexpr size_t MAX_SEARCH_THREADS = 4;
std::atomic<size_t> g_max_threads{0};
std::atomic<size_t> g_min_notes{SearchThreading{}.min_notes};

// Runs `work(begin, end, piece)` for every piece of [0, count) cut into pieces of `piece_size`,
// on the calling thread and up to `threads` - 1 helper threads that end before this returns.
// The pieces are handed out one at a time to whichever thread is free, so a helper that a busy
// machine schedules late, or not at all, leaves its share to the others instead of holding up
// the search.
template <class Work>
void run_in_pieces(size_t count, size_t piece_size, size_t threads, Work&& work) {
    const size_t pieces = (count + piece_size - 1) / piece_size;
    std::atomic<size_t> next{0};
    const auto take_pieces = [&] {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
            work(k * piece_size, std::min(count, (k + 1) * piece_size), k);
    };
    threads = std::min(threads, pieces);
    std::vector<std::jthread> helpers;
    if (threads > 1) {
        helpers.reserve(threads - 1);
        try {
            for (size_t t = 1; t < threads; ++t) helpers.emplace_back(take_pieces);
        } catch (const std::system_error&) {
            // No more threads to be had: the calling thread takes what is left.
        }
    }
    take_pieces();
}  // the helpers are joined here

// About eight pieces per thread, within bounds: small enough to even out, large enough that
// handing them out costs nothing.
size_t piece_size(size_t count, size_t threads, size_t smallest, size_t largest) {
    return std::clamp(count / (std::max<size_t>(threads, 1) * 8), smallest, largest);
}

// The offset in the note's lower-cased body of the first occurrence of any of the terms; npos
// when none occurs.
size_t first_highlight_offset(const Note& note, std::span<const std::string> terms, const std::vector<Needle>& needles) {
    size_t first = npos;
    for (size_t t = 0; t < terms.size(); ++t) {
        if (terms[t].empty()) continue;
        const size_t at = find_needle(note.body_lower, needles[t], 0);
        if (at < first) first = at;
    }
    return first;
}

SearchResult search_notes(std::string_view query, std::span<const Note> notes, bool snippets, SearchIndex* index) {
    SearchResult result;
    if (trim_white(query).empty()) return result;
    ParsedQuery parsed = parse_query(query);
    result.terms = std::move(parsed.terms);
    result.highlight_terms = std::move(parsed.highlight_terms);
    if (result.terms.empty()) return result;

    // Match, in pieces on several threads for a long list; each piece keeps a list of its own,
    // and the lists are joined in note order.
    const size_t threads = search_thread_count(notes.size());
    // Terms of ASCII letters and digits are counted in the bodies from the word index.
    std::vector<std::vector<uint16_t>> term_counts;
    IndexedCounts indexed(result.terms.size(), nullptr);
    if (index) {
        // One bounded step of upkeep: notes the index does not hold yet are read plainly.
        index->sync(notes, threads, SearchIndex::STEP_TEXTS);
        term_counts.resize(result.terms.size());
        for (size_t t = 0; t < result.terms.size(); ++t) {
            if (!SearchIndex::indexable(result.terms[t].text)) continue;
            index->count_term(result.terms[t].text, MAX_COUNTED_OCCURRENCES, term_counts[t]);
            indexed[t] = &term_counts[t];
        }
    }
    std::vector<MatchedNote> matched;
    if (threads <= 1) {
        match_notes(notes, 0, notes.size(), result.terms, index, &indexed, matched);
    } else {
        const size_t piece = piece_size(notes.size(), threads, 16, 512);
        std::vector<std::vector<MatchedNote>> part_matches((notes.size() + piece - 1) / piece);
        run_in_pieces(notes.size(), piece, threads, [&](size_t begin, size_t end, size_t k) {
            std::vector<MatchedNote> part;
            match_notes(notes, begin, end, result.terms, index, &indexed, part);
            part_matches[k] = std::move(part);
        });
        size_t total = 0;
        for (const auto& m : part_matches) total += m.size();
        matched.reserve(total);
        for (const auto& m : part_matches) matched.insert(matched.end(), m.begin(), m.end());
    }

    // Put them into the hit order and make the hit list once, at its size.
    std::vector<HitKey> keys(matched.size());
    for (size_t i = 0; i < matched.size(); ++i) {
        keys[i] = matched[i].key;
        keys[i].index = static_cast<uint32_t>(i);
    }
    sort_hit_keys(keys);
    result.hits.resize(matched.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const MatchedNote& m = matched[keys[i].index];
        SearchHit& h = result.hits[i];
        h.note_index = m.note_index;
        h.score = m.score;
        h.count = m.count;
        h.title_match = m.title_match;
        h.path_match = m.path_match;
    }
    if (!snippets) return result;

    std::vector<Needle> highlight_needles;
    for (const std::string& term : result.highlight_terms) highlight_needles.push_back(prepare_needle(term));
    const size_t snippet_threads = search_thread_count(result.hits.size());
    run_in_pieces(result.hits.size(), piece_size(result.hits.size(), snippet_threads, 8, 256), snippet_threads,
                  [&](size_t begin, size_t end, size_t) {
        std::string lowbuf;
        for (size_t i = begin; i < end; ++i) {
            SearchHit& h = result.hits[i];
            const Note& note = notes[h.note_index];
            size_t first = matched[keys[i].index].first;
            if (first == FIRST_NOT_KNOWN) first = first_highlight_offset(note, result.highlight_terms, highlight_needles);
            fill_snippet(note, first, result.highlight_terms, highlight_needles, h, lowbuf);
            h.snippet_filled = true;
        }
    });
    return result;
}

}  // namespace

size_t search_thread_count(size_t note_count) {
    const size_t min_notes = std::max<size_t>(2, g_min_notes.load(std::memory_order_relaxed));
    if (note_count < min_notes) return 1;
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t limit = g_max_threads.load(std::memory_order_relaxed);
    if (limit == 0) limit = std::min(cores, MAX_SEARCH_THREADS);
    return std::max<size_t>(1, std::min(limit, note_count / (min_notes / 2)));
}

void set_search_threading(SearchThreading threading) {
    g_max_threads.store(threading.max_threads, std::memory_order_relaxed);
    g_min_notes.store(threading.min_notes, std::memory_order_relaxed);
}

SearchResult run_search(std::string_view query, std::span<const Note> notes, SearchIndex* index) {
    return search_notes(query, notes, true, index);
}

SearchResult run_search_without_snippets(std::string_view query, std::span<const Note> notes, SearchIndex* index) {
    return search_notes(query, notes, false, index);
}

void fill_hit_snippet(SearchHit& hit, const Note& note, std::span<const std::string> highlight_terms) {
    std::vector<Needle> needles;
    needles.reserve(highlight_terms.size());
    for (const std::string& term : highlight_terms) needles.push_back(prepare_needle(term));
    const size_t first = first_highlight_offset(note, highlight_terms, needles);
    std::string lowbuf;
    fill_snippet(note, first, highlight_terms, needles, hit, lowbuf);
    hit.snippet_filled = true;
}

void fill_hit_snippets(std::span<SearchHit> hits, std::span<const Note> notes,
                       std::span<const std::string> highlight_terms) {
    for (SearchHit& hit : hits) {
        if (hit.snippet_filled || hit.note_index >= notes.size()) continue;
        fill_hit_snippet(hit, notes[hit.note_index], highlight_terms);
    }
}

void sort_search_hits(std::vector<SearchHit>& hits, std::span<const Note> notes) {
    // Sort small keys and move each hit once: comparing through the note list on every step
    // would chase a pointer per comparison.
    std::vector<HitKey> keys(hits.size());
    for (size_t i = 0; i < hits.size(); ++i) keys[i] = hit_key(hits[i].score, hits[i].note_index, notes, i);
    sort_hit_keys(keys);
    bool moved = false;
    for (size_t i = 0; i < keys.size(); ++i) moved |= keys[i].index != i;
    if (!moved) return;
    std::vector<SearchHit> sorted;
    sorted.reserve(hits.size());
    for (const HitKey& k : keys) sorted.push_back(std::move(hits[k.index]));
    hits = std::move(sorted);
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
