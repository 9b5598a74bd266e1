/*
 * Tests the note search end to end: splitting a query into tokens and terms, matching and scoring
 * notes, ordering hits, cutting snippets, and the lower-casing and UTF-8 decoding that matching
 * and snippets are built on. run_search parses the query into terms and positive highlight terms,
 * scores each note and sorts the hits, then cuts each hit's snippet and marks the highlight ranges
 * in it. run_search_without_snippets leaves the snippets empty, and fill_hit_snippets or
 * fill_hit_snippet fills them later from the same notes and highlight terms. ThreadingGuard
 * changes the search's shared threading setting and restores the default when it goes out of
 * scope, so threaded and single-thread runs can be compared. Randomised tests use fixed seeds, so
 * every run checks the same texts.
 */
#include "search/matcher.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <map>
#include <random>

#include "make_note.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "support/hit_texts.hpp"
#include "support/text_cat.hpp"

namespace {

// The note indexes in the order the hits come back, so a comparison checks both which notes
// matched and how they were ranked.
std::vector<size_t> hit_notes(const SearchResult& r) {
    std::vector<size_t> out;
    for (const SearchHit& h : r.hits) out.push_back(h.note_index);
    return out;
}

}  // namespace

// Ordinary whitespace and the ideographic space U+3000 both separate tokens, but a carriage return
// does not. A quote joins text into one token, even when it is glued to a word or never closed,
// and a pair of quotes with nothing between them gives no token.
TEST(QueryTokens, SeparatorsAndQuotes) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a b", {"a", "b"}},
        {"  a\t\tb\n", {"a", "b"}},
        {"東京\u3000大阪", {"東京", "大阪"}},
        {"\"new york\" x", {"new york", "x"}},
        {"\"a\u3000b\"", {"a\u3000b"}},
        {"word\"the phrase\"", {"wordthe phrase"}},
        {"\"unclosed phrase", {"unclosed phrase"}},
        {"\"\"", {}},
        {"\"", {}},
        {"a\rb", {"a\rb"}},
        {"-\"not this\"", {"-not this"}},
        {"tag:\"two words\"", {"tag:two words"}},
    };
    // Streaming the query into the failure message shows which case failed.
    for (const auto& [query, want] : cases) EXPECT_EQ(split_query_tokens(query), want) << query;
}

TEST(QueryTerms, PrefixesNegationAndLowerCase) {
    struct Case {
        const char* token;
        std::optional<SearchTerm> want;
    };
    // Prefixes are matched without regard to case and the value is lower-cased. A lone "-" is a
    // literal term. "--x" loses only its first minus, so it is the negated term "-x". "tags:" is
    // not a prefix. A prefix with no value gives no term at all.
    const Case cases[] = {
        {"Plan", SearchTerm{"plan", TERM_ANY, false}},
        {"-", SearchTerm{"-", TERM_ANY, false}},
        {"-draft", SearchTerm{"draft", TERM_ANY, true}},
        {"-tag:old", SearchTerm{"old", TERM_TAG, true}},
        {"Title:Plan", SearchTerm{"plan", TERM_TITLE, false}},
        {"TITLE:plan", SearchTerm{"plan", TERM_TITLE, false}},
        {"title:PLAN", SearchTerm{"plan", TERM_TITLE, false}},
        {"file:2024", SearchTerm{"2024", TERM_PATH, false}},
        {"path:2024", SearchTerm{"2024", TERM_PATH, false}},
        {"Tag:Work", SearchTerm{"work", TERM_TAG, false}},
        {"tag:", std::nullopt},
        {"-tag:", std::nullopt},
        {"--x", SearchTerm{"-x", TERM_ANY, true}},
        {"ÄRGER", SearchTerm{"ärger", TERM_ANY, false}},
        {"tags:x", SearchTerm{"tags:x", TERM_ANY, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(term_from_token(c.token), c.want) << c.token;
}

TEST(QueryTerms, HighlightTermsArePositiveAnyOrTitleTerms) {
    // Six terms come back, but beta is negated and tag or path terms are never highlighted. That
    // leaves the plain term, the title term and the quoted phrase, all lower-cased.
    ParsedQuery q = parse_query("alpha -beta title:Gamma tag:delta path:eps \"Zeta Eta\"");
    EXPECT_EQ(q.terms.size(), 6u);
    EXPECT_EQ(q.highlight_terms, (std::vector<std::string>{"alpha", "gamma", "zeta eta"}));
}

TEST(RunSearch, EmptyQueriesGiveNothing) {
    std::vector<Note> notes = {make_note("a.md", "A", "anything")};
    // Each of these queries yields no term: blank input, a lone quote, or an empty tag prefix. The
    // result is then empty even though there is a note.
    for (const char* q : {"", "   ", "\t\n", "\u3000\u3000", "\"", "tag:", "\"\" tag:"}) {
        SearchResult r = run_search(q, notes);
        EXPECT_TRUE(r.hits.empty()) << q;
        EXPECT_TRUE(r.terms.empty()) << q;
        EXPECT_TRUE(r.highlight_terms.empty()) << q;
    }
}

TEST(RunSearch, MatchingByKind) {
    std::vector<Note> notes = {
        make_note("2024/a.md", "Alpha", "the body mentions draft"),
        make_note("b.md", "Beta draft", "plain"),
        make_note("drafts/c.md", "Gamma", "plain"),
        make_note("d.md", "Delta", "plain", {"Draft-Tag"}),
        make_note("e.md", "Epsilon", "hyphen - here", {"old-stuff"}),
        make_note("f.md", "New", "new jersey and york"),
        make_note("g.md", "NY", "I love New  York; new york"),
    };
    // A negated plain term also matches titles, paths and tags. Notes 0 to 3 carry "draft" in the
    // body, title, path and tag "Draft-Tag", so only notes 4 to 6 remain.
    EXPECT_EQ(hit_notes(run_search("-draft", notes)), (std::vector<size_t>{4, 5, 6}));
    EXPECT_EQ(hit_notes(run_search("-tag:old", notes)), (std::vector<size_t>{0, 1, 2, 3, 5, 6}));
    // "-" is a literal term here. Note 4 scores 60 for its tag, 5 for one body hit and 1 for the
    // term's length, which makes 66. Note 3 scores only 60 + 1 = 61, so it comes second.
    EXPECT_EQ(hit_notes(run_search("-", notes)), (std::vector<size_t>{4, 3}));  // body, or a tag with a hyphen
    EXPECT_EQ(hit_notes(run_search("tag:draft", notes)), (std::vector<size_t>{3}));
    EXPECT_EQ(hit_notes(run_search("title:draft", notes)), (std::vector<size_t>{1}));
    EXPECT_EQ(hit_notes(run_search("file:2024", notes)), (std::vector<size_t>{0}));
    EXPECT_EQ(hit_notes(run_search("path:DRAFTS", notes)), (std::vector<size_t>{2}));
    // A phrase in quotes is one term with its space; without quotes both words must occur.
    EXPECT_EQ(hit_notes(run_search("\"new york\"", notes)), (std::vector<size_t>{6}));
    // Without quotes "new" and "york" are separate terms, so note 5 ("new jersey and york")
    // matches as well as note 6.
    SearchResult both = run_search("new york", notes);
    EXPECT_EQ(both.hits.size(), 2u);
    // Only note 6 has both words and no "jersey".
    EXPECT_EQ(run_search("new -jersey", notes).hits.size(), 1u);
}

TEST(RunSearch, Scores) {
    std::vector<Note> notes = {
        make_note("x.md", "Planning", "nothing"),        // 100 + 40 + 4
        make_note("y.md", "Project plan", "nothing"),    // 100 + 4
        make_note("plan.md", "Other", "nothing"),        // 25 + 4
        make_note("z.md", "Other", "x", {"PlanB", "plan"}),  // 60 once + 4
        make_note("w.md", "Other", "plan plan", {}, true),   // 5*2 + 4 + 30
    };
    // The title counts 100. Note 0's title begins with the term and gets 40 more than note 1's. A
    // path counts 25, tags count 60 however many match, each body hit counts 5, a pin counts 30,
    // and every hit adds the term's length. The order is therefore 144, 104, 64, 44, 29.
    SearchResult r = run_search("plan", notes);
    ASSERT_EQ(r.hits.size(), 5u);
    std::map<size_t, const SearchHit*> by_note;
    for (const SearchHit& h : r.hits) by_note[h.note_index] = &h;
    EXPECT_EQ(by_note[0]->score, 144);
    EXPECT_TRUE(by_note[0]->title_match);
    EXPECT_FALSE(by_note[0]->path_match);
    EXPECT_EQ(by_note[1]->score, 104);
    EXPECT_EQ(by_note[2]->score, 29);
    EXPECT_TRUE(by_note[2]->path_match);
    EXPECT_EQ(by_note[3]->score, 64);
    EXPECT_EQ(by_note[4]->score, 44);
    EXPECT_EQ(by_note[4]->count, 2u);
    EXPECT_EQ(hit_notes(r), (std::vector<size_t>{0, 1, 3, 4, 2}));

    // Length in characters, not bytes: 東京 is 2.
    std::vector<Note> jp = {make_note("j.md", "J", "東京")};
    // The term's length is counted in characters: 2 here, not 6 bytes.
    EXPECT_EQ(run_search("東京", jp).hits[0].score, 5 + 2);
    // The same rule for every kind: a tag term also counts body occurrences.
    std::vector<Note> t = {make_note("t.md", "T", "work work", {"work"})};
    // A tag term also counts body occurrences: 60 for the tag, 2 × 5 for the body, and 4 for the
    // length.
    EXPECT_EQ(run_search("tag:work", t).hits[0].score, 60 + 10 + 4);
}

TEST(RunSearch, BodyCountIsCapped) {
    std::vector<Note> notes = {make_note("a.md", "A", repeat("draft ", 5000))};
    SearchResult r = run_search("draft", notes);
    ASSERT_EQ(r.hits.size(), 1u);
    // Counting stops at 1001 instead of 5000. The body's share of the score is held at 100, so the
    // total is 100 plus the term length 5.
    EXPECT_EQ(r.hits[0].count, 1001u);
    EXPECT_EQ(r.hits[0].score, 100 + 5);
    // Occurrences do not overlap.
    std::vector<Note> aaa = {make_note("b.md", "B", "aaaa")};
    // Searching resumes after each match, so "aaaa" holds two "aa", not three.
    EXPECT_EQ(run_search("aa", aaa).hits[0].count, 2u);
}

TEST(RunSearch, OnlyNegatedTerms) {
    std::vector<Note> notes = {make_note("a.md", "A", "alpha body text"), make_note("b.md", "B", "secret"),
                               make_note("c.md", "C", "gamma", {}, true)};
    SearchResult r = run_search("-secret", notes);
    // With only a negated term, every note without it is a hit. The pinned note 2 scores 30 and
    // comes first. Note 0 scores 0, its snippet is just the body's start, and nothing is
    // highlighted.
    EXPECT_EQ(hit_notes(r), (std::vector<size_t>{2, 0}));
    EXPECT_EQ(r.hits[0].score, 30);
    EXPECT_EQ(r.hits[1].score, 0);
    EXPECT_EQ(r.hits[1].snippet, "alpha body text");
    EXPECT_TRUE(r.hits[1].snippet_ranges.empty());
    EXPECT_TRUE(r.highlight_terms.empty());
}

TEST(RunSearch, HitOrder) {
    std::vector<Note> notes = {
        make_note("a.md", "A", "x", {}, false, std::nullopt),
        make_note("b.md", "B", "x", {}, false, 100),
        make_note("c.md", "C", "x", {}, false, 300),
        make_note("d.md", "D", "x x", {}, false, 1),
        make_note("e.md", "E", "x", {}, false, 300),
    };
    SearchResult r = run_search("x", notes);
    // Hits are sorted by score, then by newer modification time, then by note index. Notes without
    // a time come last. Note 3 leads with two body hits. Notes 2 and 4 tie at time 300 and keep
    // index order, then note 1, then note 0 with no time.
    EXPECT_EQ(hit_notes(r), (std::vector<size_t>{3, 2, 4, 1, 0}));
    // More than 20 hits go through the stable sort with the same order.
    std::vector<Note> many;
    for (int i = 0; i < 30; ++i) many.push_back(make_note("n.md", "N", i % 3 ? "x" : "x x", {}, false, i % 5));
    SearchResult big = run_search("x", many);
    for (size_t i = 1; i < big.hits.size(); ++i) {
        const SearchHit& a = big.hits[i - 1];
        const SearchHit& b = big.hits[i];
        ASSERT_GE(a.score, b.score);
        if (a.score == b.score) {
            const auto ta = many[a.note_index].modified->unix_seconds, tb = many[b.note_index].modified->unix_seconds;
            ASSERT_GE(ta, tb);
            if (ta == tb) {
                ASSERT_LT(a.note_index, b.note_index);
            }
        }
    }
}

TEST(Snippets, WindowAndEllipses) {
    // First hit 500 characters in.
    std::vector<Note> far = {make_note("a.md", "A", repeat("é", 500) + " target " + repeat("z", 300))};
    SearchResult r = run_search("target", far);
    ASSERT_EQ(r.hits.size(), 1u);
    const std::string& s = r.hits[0].snippet;
    EXPECT_TRUE(s.starts_with("\u2026")) << s;
    EXPECT_TRUE(s.ends_with("\u2026"));
    EXPECT_EQ(hit_texts(s, r.hits[0].snippet_ranges), (std::vector<std::string>{"target"}));
    // 40 characters before the hit (39 é and the space, the space kept inside).
    EXPECT_TRUE(s.starts_with("\u2026" + repeat("é", 39) + " target")) << s;

    // At most 220 bytes, hit in the first 40 characters: no ellipsis.
    std::vector<Note> small = {make_note("b.md", "B", "  intro\n\n\twith   target\r\nand more  ")};
    SearchResult rs = run_search("target", small);
    // Runs of spaces, tabs and line breaks collapse to one space, and the ends are trimmed.
    EXPECT_EQ(rs.hits[0].snippet, "intro with target and more");
    EXPECT_EQ(hit_texts(rs.hits[0].snippet, rs.hits[0].snippet_ranges), (std::vector<std::string>{"target"}));

    // Longer than 220 bytes, hit early: ellipsis only at the end.
    std::vector<Note> longer = {make_note("c.md", "C", "target " + repeat("word ", 100))};
    SearchResult rl = run_search("target", longer);
    EXPECT_TRUE(rl.hits[0].snippet.starts_with("target"));
    EXPECT_TRUE(rl.hits[0].snippet.ends_with("\u2026"));

    // A term only in the title: the snippet starts at the body's start.
    std::vector<Note> title_only = {make_note("d.md", "Target", "body start here")};
    SearchResult rt = run_search("target", title_only);
    EXPECT_EQ(rt.hits[0].snippet, "body start here");
    EXPECT_TRUE(rt.hits[0].snippet_ranges.empty());

    // The window's end never cuts a character.
    std::string body = repeat("あ", 100);  // 300 bytes
    // Each あ is 3 bytes. Byte 220 falls inside the 74th character, so the cut moves forward to
    // byte 222, and the ellipsis is added after it.
    std::string snip = make_snippet(body, 0);
    EXPECT_TRUE(is_valid_utf8(snip));
    EXPECT_EQ(snip, repeat("あ", 74) + "\u2026");  // 222 bytes: 220 moved to the next character
    // A hit offset inside a character is moved back to its start; offsets past the end are limited.
    EXPECT_EQ(make_snippet("ab", 99), "ab");
}

TEST(HitSnippet, FirstHitInCharacters) {
    // 日本語の is 4 characters and the space is the 5th. "plan" therefore spans characters 5 to 9,
    // even though its byte offset is larger.
    Note n = make_note("a.md", "A", "日本語の plan と PLANNING");
    const std::vector<std::string> terms = {"planning", "plan"};
    // "plan" first occurs at character 5; "planning" only later.
    EXPECT_EQ(hit_snippet(n, terms), (std::pair<size_t, size_t>{5, 9}));
    const std::vector<std::string> tie = {"planning", "plan", "pl"};
    Note m = make_note("b.md", "B", "x planning");
    // All three terms start at character 2. The shortest, "pl", wins, giving the range 2 to 4.
    EXPECT_EQ(hit_snippet(m, tie), (std::pair<size_t, size_t>{2, 4}));  // shorter term on equal offset
    const std::vector<std::string> no_terms;
    EXPECT_EQ(hit_snippet(m, no_terms), std::nullopt);
    const std::vector<std::string> absent = {"zzz", ""};
    // The empty string counts as no match rather than a hit at offset 0.
    EXPECT_EQ(hit_snippet(m, absent), std::nullopt);
}

// Lower-casing that changes a text's length: offsets found in the lower-cased copy land on the
// original's characters.
TEST(LengthChangingCase, SnippetsAndFirstHit) {
    // "İ" (2 bytes) lower-cases to "i̇" (3 bytes); "K" (Kelvin sign, 3 bytes) to "k" (1 byte).
    Note n = make_note("t.md", "T", repeat("İ", 60) + " marker " + repeat("K", 10) + " second");
    const std::vector<std::string> marker = {"marker"};
    EXPECT_EQ(hit_snippet(n, marker), (std::pair<size_t, size_t>{61, 67}));
    const std::vector<std::string> second = {"second"};
    EXPECT_EQ(hit_snippet(n, second), (std::pair<size_t, size_t>{79, 85}));
    const std::vector<std::string> part = {"i"};
    // "i" matches the first byte of İ's lower case. That maps back to the whole first original
    // character, 0 to 1.
    EXPECT_EQ(hit_snippet(n, part), (std::pair<size_t, size_t>{0, 1}));

    std::vector<Note> notes = {n};
    SearchResult r = run_search("Marker", notes);
    ASSERT_EQ(r.hits.size(), 1u);
    const SearchHit& h = r.hits[0];
    // The first three bytes are the ellipsis U+2026.
    EXPECT_EQ(h.snippet.substr(0, 3), "\u2026");
    // 39 İ and the space make the 40 characters kept before the hit, counted in the original text
    // and not in its longer lower-cased form.
    EXPECT_TRUE(h.snippet.starts_with("\u2026" + repeat("İ", 39) + " marker")) << h.snippet;
    EXPECT_EQ(hit_texts(h.snippet, h.snippet_ranges), (std::vector<std::string>{"marker"}));

    // Kelvin signs shrink from 3 bytes to 1 when lower-cased, the opposite shift from İ.
    std::vector<Note> kelvin = {make_note("k.md", "K", repeat("K", 100) + " found")};
    SearchResult rk = run_search("found", kelvin);
    EXPECT_TRUE(rk.hits[0].snippet.starts_with("\u2026" + repeat("K", 39) + " found")) << rk.hits[0].snippet;
}

namespace {
// Lower case of one code point straight from ICU, the reference for the cached mapping.
std::string icu_lower(char32_t cp) {
    UChar src[2];
    int32_t len = 0;
    UBool err = false;
    // Encodes the code point as UTF-16. err is set when it cannot be encoded, and the result is
    // then empty.
    U16_APPEND(src, len, 2, static_cast<UChar32>(cp), err);
    if (err) return {};
    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    // The "" locale asks ICU for its root, language-neutral lower-casing.
    const int32_t n = u_strToLower(dst, 16, src, len, "", &status);
    std::string out;
    // Decodes the UTF-16 result back into UTF-8 so it can be compared with to_lower's output.
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(dst, i, n, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}
}  // namespace

// Every code point lower-cases as ICU says. The quick offset check of the search also relies
// on this: when one character lower-cases to several, the first of them differs in length from
// the original, so the character boundaries disagree right there.
TEST(LowerCasing, EveryCodePointAgreesWithIcu) {
    // Surrogates are skipped because they have no UTF-8 encoding of their own.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string one;
        append_utf8(one, cp);
        const std::string lower = to_lower(one);
        ASSERT_EQ(lower, icu_lower(cp)) << std::hex << static_cast<uint32_t>(cp);
        if (utf8_char_count(lower) < 2) continue;
        size_t pos = 0;
        (void)utf8_next(lower, pos);
        // After utf8_next, pos is the byte length of the first lowered character. When a code
        // point lower-cases to two or more characters, that length must differ from the original's
        // byte length.
        EXPECT_NE(pos, one.size()) << std::hex << static_cast<uint32_t>(cp);
    }
}

TEST(LowerCasing, MixedTextsAndInvalidBytes) {
    std::mt19937 rng(3);
    const std::vector<std::string> pieces = {"ABCDEFGHIJ", "xyz", " ", "İ", "Σ", "東京", "ÄÖÜ", "\xff", "\xe3\x81",
                                             "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\xc0\xaf", "Z", "\n", "ẞ"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // Each round joins up to 29 random pieces. The pieces include a lone 0xFF byte, a cut-off
        // three-byte sequence, an encoded surrogate and an overlong form.
        for (size_t i = 0, n = rng() % 30; i < n; ++i) text += pieces[rng() % pieces.size()];
        std::string want;
        // A byte that starts no valid sequence becomes one U+FFFD.
        for (size_t i = 0; i < text.size();) want += icu_lower(utf8_next(text, i));
        ASSERT_EQ(to_lower(text), want);
        const LoweredText mapped = to_lower_mapped(text);
        ASSERT_EQ(mapped.text, want);
        // origin holds one original offset per lowered byte, plus one end entry, and that last
        // entry equals the original text's length.
        ASSERT_EQ(mapped.origin.size(), want.size() + 1);
        ASSERT_EQ(mapped.origin.back(), text.size());
    }
}

// Note texts are decoded before they are lower-cased and searched: long ASCII runs, other
// scripts and invalid bytes mixed, each invalid unit replaced on its own.
TEST(LowerCasing, LossyDecodingOfMixedTexts) {
    struct Piece {
        std::string in, out;
    };
    // A cut-off sequence becomes one U+FFFD. The overlong pair and the encoded surrogate become
    // one U+FFFD per byte.
    const std::vector<Piece> pieces = {
        {"plain ascii text, long enough", "plain ascii text, long enough"},
        {"東京の朝", "東京の朝"},
        {"\xff", "\xEF\xBF\xBD"},
        {"\xE3\x81", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"😀", "😀"},
        {"x", "x"},
    };
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        std::string in, want;
        bool invalid = false;
        for (size_t i = 0, n = rng() % 12; i < n; ++i) {
            const Piece& p = pieces[rng() % pieces.size()];
            in += p.in;
            want += p.out;
            // Any piece whose output differs from its input makes the whole text invalid.
            // decode_utf8_lossy must then report a replacement, and is_valid_utf8 must reject the
            // input.
            invalid |= p.in != p.out;
        }
        const DecodedText d = decode_utf8_lossy(in);
        ASSERT_EQ(d.text, want);
        ASSERT_EQ(d.replaced, invalid);
        ASSERT_EQ(is_valid_utf8(in), !invalid);
    }
}

TEST(RunSearch, TagsAreLowerCasedForEverySearch) {
    std::vector<Note> notes = {make_note("a.md", "A", "x", {"仕事ABC"}), make_note("b.md", "B", "x", {"ÄRGER"}),
                               make_note("c.md", "C", "x", {"İzmir"})};
    // Tags are lower-cased at search time. "İZMIR" lower-cases the same way as the tag "İzmir",
    // and "zmir" is found inside it.
    EXPECT_EQ(hit_notes(run_search("tag:仕事abc", notes)), (std::vector<size_t>{0}));
    EXPECT_EQ(hit_notes(run_search("tag:ärger", notes)), (std::vector<size_t>{1}));
    EXPECT_EQ(hit_notes(run_search("tag:İZMIR", notes)), (std::vector<size_t>{2}));
    EXPECT_EQ(hit_notes(run_search("tag:zmir", notes)), (std::vector<size_t>{2}));
}

// The search cuts snippets and finds their ranges on a quicker path where lower-casing kept the
// offsets; it must give what the plain helpers give.
TEST(Snippets, SearchAgreesWithThePlainHelpers) {
    std::mt19937 rng(9);
    const std::vector<std::string> pieces = {"plan ", "Plan", "PLAN ", " ", "\n\n", "\t", "word ", "東京", "の",
                                             "İ",     "K",    "ß",     "é", "Straße ", "x", "   ", "\u3000"};
    const std::vector<std::string> queries = {"plan", "東京", "plan word", "ß -zzz", "i", "k", "title:t plan", "-nothing"};
    for (int round = 0; round < 400; ++round) {
        std::string body;
        // Bodies of up to 159 pieces, mixing characters whose lower case changes length with ones
        // whose lower case keeps it, exercise both snippet paths.
        for (size_t i = 0, n = rng() % 160; i < n; ++i) body += pieces[rng() % pieces.size()];
        std::vector<Note> notes = {make_note("n.md", "T", body)};
        for (const std::string& q : queries) {
            SearchResult r = run_search(q, notes);
            if (r.hits.empty()) continue;
            const Note& n = notes[0];
            size_t first = std::string::npos;
            // The reference snippet starts at the earliest byte offset of any highlight term in
            // the lower-cased body. find returns npos for an absent term, so the minimum keeps the
            // earliest real hit.
            for (const std::string& t : r.highlight_terms) first = std::min(first, n.body_lower.find(t));
            // With no hit, the snippet starts at 0. Otherwise the lowered offset is mapped back to
            // the original body before cutting.
            const size_t p = first == std::string::npos ? 0 : lowered_to_original(n.body, n.body_lower, first);
            const std::string want = make_snippet(n.body, p);
            ASSERT_EQ(r.hits[0].snippet, want) << q << " in " << body;
            ASSERT_EQ(r.hits[0].snippet_ranges, find_hit_ranges(want, r.highlight_terms)) << q << " in " << body;
        }
    }
}

namespace {

// Notes with case changes that alter lengths, pins, equal times, tags and titles, so that
// scores tie and snippets take both of their paths.
std::vector<Note> varied_notes(size_t count, unsigned seed) {
    // Paths spread over f0 to f2, so "path:f1" matches a third of the notes. One note in five has
    // no time, the rest share times 0 to 3, one in nine is pinned, and one in four has a "Plan"
    // title. Together these make ties common.
    std::mt19937 rng(seed);
    const std::vector<std::string> pieces = {"plan ", "Plan", "PLAN ", " ", "\n\n", "\t", "word ", "東京", "の",
                                             "İ",     "K",    "ß",     "é", "Straße ", "x", "   ", "draft "};
    const std::vector<std::string> tags = {"work", "Draft", "İzmir", "旅行"};
    std::vector<Note> notes;
    for (size_t i = 0; i < count; ++i) {
        std::string body;
        for (size_t k = 0, n = rng() % 120; k < n; ++k) body += pieces[rng() % pieces.size()];
        std::vector<std::string> note_tags;
        if (rng() % 3 == 0) note_tags.push_back(tags[rng() % tags.size()]);
        std::optional<int64_t> time;
        if (rng() % 5 != 0) time = static_cast<int64_t>(rng() % 4);
        notes.push_back(make_note(cat({"f", std::to_string(i % 3), "/n", std::to_string(i), ".md"}),
                                  rng() % 4 == 0 ? "Plan " + std::to_string(i) : "Note", body, note_tags,
                                  rng() % 9 == 0, time));
    }
    return notes;
}

const std::vector<std::string> VARIED_QUERIES = {"plan", "東京", "plan word", "\"plan word\"", "ß -zzz", "i",
                                                 "k", "title:plan", "-draft", "tag:draft", "path:f1 x", "nothing",
                                                 "straße plan", "İ"};

void expect_same_hits(const SearchResult& got, const SearchResult& want) {
    EXPECT_EQ(got.terms, want.terms);
    EXPECT_EQ(got.highlight_terms, want.highlight_terms);
    // Sizes are asserted before the loop indexes both lists.
    ASSERT_EQ(got.hits.size(), want.hits.size());
    for (size_t i = 0; i < want.hits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.hits[i].note_index, want.hits[i].note_index);
        EXPECT_EQ(got.hits[i].score, want.hits[i].score);
        EXPECT_EQ(got.hits[i].count, want.hits[i].count);
        EXPECT_EQ(got.hits[i].title_match, want.hits[i].title_match);
        EXPECT_EQ(got.hits[i].path_match, want.hits[i].path_match);
        EXPECT_EQ(got.hits[i].snippet, want.hits[i].snippet);
        EXPECT_EQ(got.hits[i].snippet_ranges, want.hits[i].snippet_ranges);
        EXPECT_EQ(got.hits[i].snippet_filled, want.hits[i].snippet_filled);
    }
}

// set_search_threading changes a setting that every later search reads. The destructor restores
// the default SearchThreading{} even when an ASSERT leaves the test early.
struct ThreadingGuard {
    explicit ThreadingGuard(SearchThreading t) { set_search_threading(t); }
    ~ThreadingGuard() { set_search_threading(SearchThreading{}); }
};

}  // namespace

// Searching without snippets and cutting them afterwards, hit by hit, gives run_search's result.
TEST(LazySnippets, FilledLaterEqualsFilledAtOnce) {
    const std::vector<Note> notes = varied_notes(300, 4);
    for (const std::string& q : VARIED_QUERIES) {
        SCOPED_TRACE(q);
        const SearchResult full = run_search(q, notes);
        SearchResult lazy = run_search_without_snippets(q, notes);
        for (const SearchHit& h : lazy.hits) {
            EXPECT_FALSE(h.snippet_filled);
            EXPECT_TRUE(h.snippet.empty());
            EXPECT_TRUE(h.snippet_ranges.empty());
        }
        for (const SearchHit& h : full.hits) EXPECT_TRUE(h.snippet_filled);
        // Only a page first, then the rest: filled hits are left as they are.
        const size_t page = std::min<size_t>(lazy.hits.size(), 7);
        // Only the first page is filled first. The second call must leave those seven hits as they
        // are and fill the rest, and the end result must equal run_search.
        fill_hit_snippets(std::span<SearchHit>(lazy.hits).first(page), notes, lazy.highlight_terms);
        for (size_t i = 0; i < lazy.hits.size(); ++i) EXPECT_EQ(lazy.hits[i].snippet_filled, i < page);
        fill_hit_snippets(lazy.hits, notes, lazy.highlight_terms);
        expect_same_hits(lazy, full);
    }
}

TEST(LazySnippets, OneHitAndHitsOutsideTheList) {
    const std::vector<Note> notes = {make_note("a.md", "A", "intro " + repeat("x", 300) + " Straße plan here")};
    SearchResult r = run_search_without_snippets("plan", notes);
    ASSERT_EQ(r.hits.size(), 1u);
    fill_hit_snippet(r.hits[0], notes[0], r.highlight_terms);
    EXPECT_TRUE(r.hits[0].snippet_filled);
    EXPECT_TRUE(r.hits[0].snippet.starts_with("\u2026"));
    EXPECT_EQ(hit_texts(r.hits[0].snippet, r.hits[0].snippet_ranges), (std::vector<std::string>{"plan"}));
    // A hit whose note is no longer in the list is left alone.
    SearchHit stale;
    stale.note_index = 5;
    std::vector<SearchHit> hits = {stale};
    fill_hit_snippets(hits, notes, r.highlight_terms);
    EXPECT_FALSE(hits[0].snippet_filled);
    EXPECT_TRUE(hits[0].snippet.empty());
    // Without highlight terms the snippet starts at the body's start, as run_search cuts it.
    SearchHit tag_only;
    fill_hit_snippet(tag_only, notes[0], {});
    // A query with only a negated term has no highlight terms. Its snippet is therefore the same
    // body start that the empty term list gives.
    EXPECT_EQ(tag_only.snippet, run_search("-zzz", notes).hits.at(0).snippet);
}

// The note list cut into parts searched on several threads gives the same hits in the same
// order as one thread, at every cut.
TEST(ThreadedSearch, SameHitsAsOneThread) {
    // None of the thread counts tried divides 97 notes evenly, so the parts come out unequal.
    const std::vector<Note> notes = varied_notes(97, 11);
    for (const std::string& q : VARIED_QUERIES) {
        SCOPED_TRACE(q);
        SearchResult one, lazy_one;
        {
            // One thread gives the reference result, both with and without snippets.
            ThreadingGuard guard(SearchThreading{1, 2});
            EXPECT_EQ(search_thread_count(notes.size()), 1u);
            one = run_search(q, notes);
            lazy_one = run_search_without_snippets(q, notes);
        }
        for (size_t threads : {2u, 3u, 4u, 7u}) {
            SCOPED_TRACE(threads);
            ThreadingGuard guard(SearchThreading{threads, 2});
            // With a minimum of 2, 97 notes are enough to reach each configured count, so every
            // count tried is really used.
            EXPECT_EQ(search_thread_count(notes.size()), threads);
            expect_same_hits(run_search(q, notes), one);
            expect_same_hits(run_search_without_snippets(q, notes), lazy_one);
        }
    }
}

TEST(ThreadedSearch, ShortListsStayOnTheCallingThread) {
    // With the default setting, lists up to 1999 notes stay on one thread. For 20000 notes the
    // test only requires between 1 and 4 threads.
    EXPECT_EQ(search_thread_count(0), 1u);
    EXPECT_EQ(search_thread_count(1999), 1u);
    EXPECT_GE(search_thread_count(20000), 1u);
    EXPECT_LE(search_thread_count(20000), 4u);
    ThreadingGuard guard(SearchThreading{4, 100});
    // With the setting {4, 100}, 99 notes stay on one thread, 150 notes use 3, and a large list is
    // held to the maximum of 4.
    EXPECT_EQ(search_thread_count(99), 1u);
    EXPECT_EQ(search_thread_count(100), 2u);  // each thread gets at least 50 notes
    EXPECT_EQ(search_thread_count(150), 3u);
    EXPECT_EQ(search_thread_count(10000), 4u);
}
