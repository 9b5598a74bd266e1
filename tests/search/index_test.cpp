/*
 * Checks SearchIndex, which keeps notes' lower-cased texts in slots, matched to the note list by
 * text rather than by position, and counts a term's occurrences in every slot up to a cap. sync
 * brings the index up to a note list, either whole or, with a budget, a few texts per call, and
 * complete_for tells whether another sync would read anything. The counts and slots are checked
 * against the plain matcher's count_occurrences. run_search, given the index, must give results
 * equal field by field to a search without it, at every stage of indexing and after every kind of
 * list change.
 */
#include "search/index.hpp"

#include <gtest/gtest.h>

#include <random>

#include "search/matcher.hpp"
#include "make_note.hpp"

namespace {

// Appends n copies of s; n of zero gives an empty string.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Every field of two search results, hit by hit.
void expect_same(const SearchResult& fast, const SearchResult& plain, const std::string& what) {
    // ASSERT rather than EXPECT so that a length mismatch returns before the loop below reads hits
    // past the end of the shorter list.
    ASSERT_EQ(fast.terms, plain.terms) << what;
    ASSERT_EQ(fast.highlight_terms, plain.highlight_terms) << what;
    ASSERT_EQ(fast.hits.size(), plain.hits.size()) << what;
    for (size_t i = 0; i < fast.hits.size(); ++i) {
        const SearchHit& a = fast.hits[i];
        const SearchHit& b = plain.hits[i];
        EXPECT_EQ(a.note_index, b.note_index) << what << " hit " << i;
        EXPECT_EQ(a.score, b.score) << what << " hit " << i;
        EXPECT_EQ(a.count, b.count) << what << " hit " << i;
        EXPECT_EQ(a.title_match, b.title_match) << what << " hit " << i;
        EXPECT_EQ(a.path_match, b.path_match) << what << " hit " << i;
        EXPECT_EQ(a.snippet, b.snippet) << what << " hit " << i;
        EXPECT_EQ(a.snippet_ranges, b.snippet_ranges) << what << " hit " << i;
        EXPECT_EQ(a.snippet_filled, b.snippet_filled) << what << " hit " << i;
    }
}

// Only runs of ASCII letters, digits and underscore are indexable; an empty term, blanks, hyphens,
// dots, quotes, colons and any non-ASCII byte all make a term unindexable.
TEST(SearchIndex, OnlyTermsOfAsciiLettersDigitsAndUnderscoreAreCounted) {
    for (const char* t : {"plan", "v2", "x_y", "2024", "a"}) EXPECT_TRUE(SearchIndex::indexable(t)) << t;
    for (const char* t : {"", "new york", "q3-review", "straße", "東京", "e.g", "a\"b", "tag:"})
        EXPECT_FALSE(SearchIndex::indexable(t)) << t;
}

TEST(SearchIndex, CountsAreTheBodysNonOverlappingOccurrences) {
    struct Case {
        const char* body;
        const char* term;
    };
    // Each body is paired with a term, and the expected count is whatever the plain matcher finds
    // in body_lower, so the index must agree with it even where lower-casing changes a character's
    // byte length.
    const Case cases[] = {
        {"aaaa aaa", "aa"},                 // 2 + 1, never overlapping
        {"aaaaa", "aaa"},                   // 1
        {"ab-ab.ab\tab\nab", "ab"},         // separated by punctuation and blanks
        {"Plan planning PLANS", "plan"},    // lower-cased first
        {"x_y x-y x_y_x_y", "x_y"},
        {"v2 v22 2v2", "v2"},
        {"İstanbul istanbul", "stanbul"},   // İ lower-cases to i and a combining dot
        {"İstanbul", "istanbul"},           // ...so the whole word is not found
        {"\xE2\x84\xAA" "elvin kelvin", "kelvin"},  // the Kelvin sign lower-cases to k
        {"straße strasse", "stra"},
        {"東京plan会議plan", "plan"},
        {"nothing here", "plan"},
        {"", "plan"},
    };
    for (const Case& c : cases) {
        // A second note is always present, so the check covers a slot other than the one holding
        // the body under test.
        std::vector<Note> notes = {make_note("a.md", "T", c.body), make_note("b.md", "U", "plan aa")};
        SearchIndex index;
        index.sync(notes);
        std::vector<uint16_t> counts;
        index.count_term(c.term, MAX_COUNTED_OCCURRENCES, counts);
        size_t first = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            const uint32_t slot = index.slot_of(i);
            ASSERT_NE(slot, SearchIndex::NO_SLOT);
            EXPECT_EQ(counts[slot], count_occurrences(notes[i].body_lower, c.term, MAX_COUNTED_OCCURRENCES, first))
                << c.body << " / " << c.term << " note " << i;
        }
    }
}

// The bodies hold 5000, 1400 (two per "planplan") and exactly 1001 occurrences, yet every count
// reads 1001, so counting stops there whatever the true number is.
TEST(SearchIndex, CountsStopAtTheCap) {
    std::vector<Note> notes = {make_note("a.md", "T", repeat("plan ", 5000)), make_note("b.md", "T", repeat("planplan ", 700)),
                               make_note("c.md", "T", repeat("plan ", 1000) + "plan")};
    SearchIndex index;
    index.sync(notes);
    std::vector<uint16_t> counts;
    index.count_term("plan", MAX_COUNTED_OCCURRENCES, counts);
    EXPECT_EQ(counts[index.slot_of(0)], 1001);
    EXPECT_EQ(counts[index.slot_of(1)], 1001);
    EXPECT_EQ(counts[index.slot_of(2)], 1001);
}

// After the swap, slots follow each note's text to its new position: beta is now note 0 and keeps
// its slot.
TEST(SearchIndex, FollowsTheNoteListByText) {
    std::vector<Note> notes = {make_note("a.md", "A", "alpha"), make_note("b.md", "B", "beta")};
    SearchIndex index;
    index.sync(notes);
    EXPECT_EQ(index.indexed_notes(), 2u);
    std::swap(notes[0], notes[1]);
    notes.push_back(notes[0]);  // a copy shares its text: the second one is searched plainly
    Note unnumbered = make_note("c.md", "C", "gamma");
    // A text_id of zero gives the note no slot, so search reads it plainly.
    unnumbered.text_id = 0;
    notes.push_back(unnumbered);
    index.sync(notes);
    // Still two texts: the copy and the unnumbered note add nothing to the index.
    EXPECT_EQ(index.indexed_notes(), 2u);
    EXPECT_NE(index.slot_of(0), SearchIndex::NO_SLOT);
    EXPECT_NE(index.slot_of(1), SearchIndex::NO_SLOT);
    EXPECT_EQ(index.slot_of(2), SearchIndex::NO_SLOT);
    EXPECT_EQ(index.slot_of(3), SearchIndex::NO_SLOT);
    std::vector<uint16_t> counts;
    index.count_term("beta", MAX_COUNTED_OCCURRENCES, counts);
    // Counts are indexed by slot, so beta's count of 1 is found through note 0's slot after the
    // swap.
    EXPECT_EQ(counts[index.slot_of(0)], 1);
    EXPECT_EQ(counts[index.slot_of(1)], 0);
}

// Ten rescans of 3000 notes must release replaced texts: memory may grow to at most three times
// the first build, not eleven.
TEST(SearchIndex, RescansDoNotPileUpOldTexts) {
    std::vector<Note> notes;
    for (int i = 0; i < 3000; ++i) notes.push_back(make_note(std::to_string(i) + ".md", "T", "word" + std::to_string(i)));
    SearchIndex index;
    index.sync(notes);
    const size_t first = index.memory_bytes();
    for (int scan = 0; scan < 10; ++scan) {
        for (Note& n : notes) update_note_lowercase(n);  // a rescan reads every text again
        index.sync(notes);
        EXPECT_EQ(index.indexed_notes(), notes.size());
    }
    EXPECT_LE(index.memory_bytes(), 3 * first);
    std::vector<uint16_t> counts;
    index.count_term("word2999", MAX_COUNTED_OCCURRENCES, counts);
    EXPECT_EQ(counts[index.slot_of(2999)], 1);
    // "word299" is shorter than the term "word2999", so it holds no occurrence of it.
    EXPECT_EQ(counts[index.slot_of(299)], 0);
}

TEST(SearchIndex, ABudgetedSyncLeavesTheRestToLaterCalls) {
    std::vector<Note> notes;
    for (int i = 0; i < 7; ++i) notes.push_back(make_note(std::to_string(i) + ".md", "T", "word" + std::to_string(i % 3) + " plan"));
    SearchIndex index;
    // With these arguments each call takes three more texts: 7 notes are indexed as 3, then 6,
    // then 7 over three calls.
    index.sync(notes, 1, 3);
    EXPECT_EQ(index.indexed_notes(), 3u);
    EXPECT_FALSE(index.complete_for(notes));
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(index.slot_of(i) != SearchIndex::NO_SLOT, i < 3) << i;
    std::vector<uint16_t> counts;
    index.count_term("word1", MAX_COUNTED_OCCURRENCES, counts);
    EXPECT_EQ(counts[index.slot_of(1)], 1);
    // Note 0's body is "word0 plan", which holds no "word1".
    EXPECT_EQ(counts[index.slot_of(0)], 0);
    index.sync(notes, 1, 3);
    EXPECT_EQ(index.indexed_notes(), 6u);
    index.sync(notes, 1, 3);
    EXPECT_EQ(index.indexed_notes(), 7u);
    EXPECT_TRUE(index.complete_for(notes));
    // Each of the seven texts was read once; a full index reads nothing more.
    EXPECT_EQ(index.texts_read(), 7u);
    index.sync(notes, 1, 3);
    EXPECT_EQ(index.texts_read(), 7u) << "a complete index reads nothing again";
    // A changed note is the only text read again.
    notes[4].body = "other";
    update_note_lowercase(notes[4]);
    EXPECT_FALSE(index.complete_for(notes));
    index.sync(notes, 1, 3);
    // Only the changed note 4 is read again, raising texts_read from 7 to 8.
    EXPECT_EQ(index.texts_read(), 8u);
    EXPECT_TRUE(index.complete_for(notes));
}

// Asked with the list's generation, the index compares the list again only when the
// generation, the list's storage or length, or its own list changed; its answers are then those
// of the plain question.
TEST(SearchIndex, CompletenessByGenerationFollowsEveryChange) {
    std::vector<Note> notes;
    for (int i = 0; i < 5; ++i) notes.push_back(make_note(std::to_string(i) + ".md", "T", "word" + std::to_string(i)));
    SearchIndex index;
    uint64_t generation = 1;
    // An index that has never synced is not complete for a non-empty list.
    EXPECT_FALSE(index.complete_for(notes, generation));
    index.sync(notes, 1, 3);
    EXPECT_FALSE(index.complete_for(notes, generation)) << "texts left for later";
    index.sync(notes, 1, 3);
    EXPECT_TRUE(index.complete_for(notes, generation));

    // A changed text without a new generation is not seen: the generation is the promise.
    notes[2].body = "changed";
    update_note_lowercase(notes[2]);
    EXPECT_TRUE(index.complete_for(notes, generation));
    EXPECT_FALSE(index.complete_for(notes, ++generation));
    index.sync(notes);
    EXPECT_TRUE(index.complete_for(notes, generation)) << "the index's own list changed";

    // A longer list of the same generation, and a list in other storage.
    notes.push_back(make_note("5.md", "T", "five"));
    EXPECT_FALSE(index.complete_for(notes, generation));
    index.sync(notes);
    EXPECT_TRUE(index.complete_for(notes, generation));
    std::vector<Note> copy = notes;
    copy[0].body = "zero";
    update_note_lowercase(copy[0]);
    // The copy lives in other storage, so the generation alone is not trusted and the changed text
    // is seen.
    EXPECT_FALSE(index.complete_for(copy, generation));
    EXPECT_EQ(index.complete_for(copy, generation), index.complete_for(copy));
}

// A search brings the index up by one step at most; notes it does not hold yet are read
// plainly, and the results are the same at every step.
TEST(SearchIndex, SearchesStepTheIndexAndKeepTheirResults) {
    std::vector<Note> notes;
    // Two full steps plus 40 notes mean indexing cannot finish in fewer than three steps.
    const size_t count = 2 * SearchIndex::STEP_TEXTS + 40;
    const std::vector<std::string> words = {"river", "plan", "rivers", "Plan_b", "東京 river", "morning"};
    for (size_t i = 0; i < count; ++i)
        notes.push_back(make_note("n" + std::to_string(i) + ".md", "T" + std::to_string(i % 5),
                                  words[i % words.size()] + " " + words[(i / 7) % words.size()] + " x" + std::to_string(i % 11)));
    SearchIndex index;
    const std::vector<std::string> queries = {"river", "plan x3", "riv -plan", "\"river plan\"", "x1"};
    size_t step = 0;
    while (!index.complete_for(notes)) {
        // Stops the loop if searches never bring the index up to complete.
        ASSERT_LT(step, 10u);
        for (const std::string& q : queries) {
            const size_t before = index.indexed_notes();
            expect_same(run_search(q, notes, &index), run_search(q, notes), "step " + std::to_string(step) + " query '" + q + "'");
            // A single search may add at most one step of texts.
            EXPECT_LE(index.indexed_notes(), before + SearchIndex::STEP_TEXTS);
        }
        ++step;
    }
    EXPECT_EQ(index.indexed_notes(), count);
    for (const std::string& q : queries) expect_same(run_search(q, notes, &index), run_search(q, notes), "complete, query '" + q + "'");
}

// Random notes and queries, searched with the index (kept across queries and list changes) and
// without it: the results are the same in every field.
TEST(SearchIndex, SearchWithTheIndexEqualsThePlainSearch) {
    // The words are picked to stress matching: case folding that changes byte length, combining
    // marks, an ideographic space, punctuation, blanks, quotes and query operators.
    const std::vector<std::string> words = {
        "plan", "Planning", "PLAN", "planplan", "aa", "aaa", "a", "x_y", "v2", "2024", "new", "york", "New York",
        "straße", "STRASSE", "İstanbul", "ılık", "\xE2\x84\xAA" "elvin", "kelvin", "東京", "会議", "東京plan",
        "draft", "drafts", "-", "q3-review", "e.g.", "\"quoted\"", "tag", "title", "path:x", "river", "ΣΟΦΙΑ",
        "σοφια", "Ǆemal", "ǆ", "\t", "\n\n", "  ", "\u3000", "é", "e\xCC\x81",
    };
    const std::vector<std::string> folders = {"", "plan/", "drafts/", "東京/", "a_b/"};
    const std::vector<std::string> tags = {"plan", "Draft-Tag", "東京", "v2", "York"};
    // A fixed seed makes every run build the same notes and queries.
    std::mt19937 rng(22);
    const auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
    const auto text = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) {
            t += pick(words);
            // Three times in four a space follows the word; otherwise half the time a dot and half
            // the time nothing, so words can run together as in "planplan".
            t += rng() % 4 ? " " : (rng() % 2 ? "." : "");
        }
        // One body in ten gets 1100 more "plan"s, more than the count cap.
        if (rng() % 10 == 0) t += repeat("plan ", 1100);
        if (rng() % 10 == 0) t = repeat("é ", 30) + t;
        return t;
    };
    int made = 0;
    const auto note = [&] {
        std::vector<std::string> note_tags;
        for (size_t i = rng() % 3; i > 0; --i) note_tags.push_back(pick(tags));
        ++made;
        return make_note(pick(folders) + "n" + std::to_string(made) + ".md", text(1 + rng() % 4), text(rng() % 120),
                         note_tags, rng() % 7 == 0, 1000 + static_cast<int64_t>(rng() % 5));
    };
    const auto query = [&] {
        static const std::vector<std::string> ops = {"", "", "", "-", "tag:", "title:", "path:", "file:", "TITLE:"};
        std::string q;
        for (size_t i = 0, n = 1 + rng() % 3; i < n; ++i) {
            if (i) q += rng() % 5 ? " " : "\u3000";
            std::string w = pick(words);
            // The cut falls on a byte, so it may split a multi-byte character.
            if (rng() % 3 == 0) w = w.substr(0, 1 + rng() % w.size());  // a word half typed
            // Makes a two-word phrase whose closing quote is present only half the time.
            if (rng() % 6 == 0) w = "\"" + w + " " + pick(words) + (rng() % 2 ? "\"" : "");
            q += pick(ops) + w;
        }
        return q;
    };

    std::vector<Note> notes;
    for (int i = 0; i < 60; ++i) notes.push_back(note());
    SearchIndex index;
    for (int round = 0; round < 40; ++round) {
        // Typing a query and taking it back, character by character (on byte boundaries that
        // may cut a character: the search must cope with any text).
        const std::string q = query();
        std::vector<std::string> typed;
        for (size_t n = 1; n <= q.size(); ++n) typed.push_back(q.substr(0, n));
        // Goes back down from one byte short of the whole query to one byte; for "abc" the list is
        // a, ab, abc, ab, a.
        for (size_t n = q.size(); n-- > 1;) typed.push_back(q.substr(0, n));
        for (const std::string& t : typed) {
            expect_same(run_search(t, notes, &index), run_search(t, notes), "query '" + t + "'");
            // The lazy path, a search without snippets followed by filling them, must equal the
            // full search.
            SearchResult lazy = run_search_without_snippets(t, notes, &index);
            fill_hit_snippets(lazy.hits, notes, lazy.highlight_terms);
            expect_same(lazy, run_search(t, notes), "lazy query '" + t + "'");
            // Ends the test at the first failing query instead of repeating failures for every
            // later one.
            if (HasFailure()) return;
        }
        // Then the list changes the ways the program changes it.
        switch (rng() % 6) {
            case 0: notes.push_back(note()); break;
            case 1: notes.erase(notes.begin() + static_cast<long>(rng() % notes.size())); break;
            case 2: {
                Note& n = notes[rng() % notes.size()];
                n.body = text(rng() % 60);
                update_note_lowercase(n);
                break;
            }
            case 3: std::swap(notes[rng() % notes.size()], notes[rng() % notes.size()]); break;
            case 4: notes.push_back(notes[rng() % notes.size()]); break;  // the same text twice
            // Dropping a note's text_id takes it out of the index, so its text is searched plainly
            // from then on.
            case 5: notes[rng() % notes.size()].text_id = 0; break;
        }
    }
}

}  // namespace
