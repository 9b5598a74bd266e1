#pragma once
// Searching the notes: the query language, matching and scoring, the hit order and snippets.
// The helpers that find and cut out the places to highlight are in text/hits.hpp.
//
// Query language: words separated by white space (tab, line feed, space, U+3000) must all
// occur; "double quotes" keep a phrase together; a leading '-' negates a word; the prefixes
// tag:, path: (or file:) and title: restrict a word to one field. Everything is compared
// lower-cased (full Unicode lower-casing) as substrings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/notes.hpp"
#include "text/hits.hpp"

// Which field a term must occur in.
inline constexpr uint8_t TERM_ANY = 0;
inline constexpr uint8_t TERM_TITLE = 1;
inline constexpr uint8_t TERM_PATH = 2;
inline constexpr uint8_t TERM_TAG = 3;

// One parsed query term.
struct SearchTerm {
    std::string text;  // lower-cased, never empty
    uint8_t kind = TERM_ANY;
    bool negated = false;
    bool operator==(const SearchTerm&) const = default;
};

// One matching note.
struct SearchHit {
    std::string snippet;                  // excerpt of the note's body, may be empty
    std::vector<ByteRange> snippet_ranges;  // highlight terms inside `snippet`: sorted, disjoint
    size_t note_index = 0;                // index of the note in the note list searched
    int64_t score = 0;
    uint64_t count = 0;  // body occurrences of the positive terms (each capped at 1001), summed
    bool title_match = false;
    bool path_match = false;
    // `snippet` and `snippet_ranges` have been cut (run_search and fill_hit_snippet set it;
    // run_search_without_snippets leaves it false).
    bool snippet_filled = false;
};

// The result of one search: what the application state keeps.
struct SearchResult {
    std::vector<SearchTerm> terms;
    std::vector<std::string> highlight_terms;  // positive terms of kind any or title, query order
    std::vector<SearchHit> hits;               // in hit order
};

// A body term's occurrences are counted up to this many.
inline constexpr uint64_t MAX_COUNTED_OCCURRENCES = 1001;

// The query split into tokens (quotes and separators removed).
std::vector<std::string> split_query_tokens(std::string_view query);
// The term a token stands for; none for a token that leaves an empty text ("tag:").
std::optional<SearchTerm> term_from_token(std::string_view token);
// Terms and highlight terms of a query.
struct ParsedQuery {
    std::vector<SearchTerm> terms;
    std::vector<std::string> highlight_terms;
};
ParsedQuery parse_query(std::string_view query);

// Tests every note against the query and returns the terms, highlight terms and sorted hits.
// A query that is empty after trimming white space gives empty lists.
SearchResult run_search(std::string_view query, std::span<const Note> notes);
// The same search without cutting snippets: every hit's snippet and snippet_ranges stay empty
// and snippet_filled false. Cutting a snippet costs about as much as matching the note, so a
// view that shows only some hits at a time searches with this and fills the visible hits with
// fill_hit_snippet / fill_hit_snippets; the result is then the same as run_search's.
SearchResult run_search_without_snippets(std::string_view query, std::span<const Note> notes);
// Cuts one hit's snippet and its highlight ranges exactly as run_search does; `note` is the
// note the hit refers to and `highlight_terms` the search's highlight terms.
void fill_hit_snippet(SearchHit& hit, const Note& note, std::span<const std::string> highlight_terms);
// fill_hit_snippet for each hit of `hits` whose snippet is not filled yet (hits whose note
// index lies outside `notes` are left alone).
void fill_hit_snippets(std::span<SearchHit> hits, std::span<const Note> notes,
                       std::span<const std::string> highlight_terms);
// How many threads a search over this many notes uses: 1 for short lists, else up to the
// number of processors (at most 4). The helpers end before the search returns.
size_t search_thread_count(size_t note_count);
// Knobs of that choice, for tests and benchmarks: at most `max_threads` threads (0: the number
// of processors, at most 4), and one thread for lists shorter than `min_notes`; each thread
// gets at least min_notes / 2 notes.
struct SearchThreading {
    size_t max_threads = 0;
    size_t min_notes = 2000;
};
void set_search_threading(SearchThreading threading);

// Sorts hits into the hit order: score highest first, then the note's modification newest
// first (notes with a time before those without), otherwise kept in note-list order.
void sort_search_hits(std::vector<SearchHit>& hits, std::span<const Note> notes);

// The first hit of the terms in the note's body as (start, end) character positions of `body`;
// none when no term occurs.
std::optional<std::pair<size_t, size_t>> hit_snippet(const Note& note, std::span<const std::string> terms);

// ---- Lower-level pieces, exposed for tests and benchmarks ----

// The snippet of a body whose first hit lies at byte offset `first_hit` of `body` (moved back to
// a character start): 40 characters before it to 220 bytes after that, white space runs
// collapsed, ellipses where cut.
std::string make_snippet(std::string_view body, size_t first_hit);
