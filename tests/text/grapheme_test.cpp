#include "text/grapheme.hpp"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/grapheme_cases.hpp"
#include "text/utf8.hpp"

namespace {

// Every boundary from the start forwards and from the end backwards, and where positions
// inside a cluster round to.
struct Walk {
    std::vector<size_t> forwards, backwards;
};

template <class Breaks>
Walk walk(Breaks& b, size_t size) {
    Walk w;
    for (size_t p = 0;;) {
        w.forwards.push_back(p);
        if (p >= size) break;
        p = b.after(p);
    }
    for (size_t p = size;;) {
        w.backwards.insert(w.backwards.begin(), p);
        if (p == 0) break;
        p = b.before(p);
    }
    return w;
}

TEST(Graphemes, EachUserPerceivedCharacterIsOneCluster) {
    for (const GraphemeCase& c : grapheme_cases()) {
        SCOPED_TRACE(c.name);
        // Two of them side by side between letters: a, cluster, cluster, b.
        const std::string text = "a" + c.cluster + c.cluster + "b";
        const size_t n = c.cluster.size();
        const std::vector<size_t> want{0, 1, 1 + n, 1 + 2 * n, 2 + 2 * n};
        GraphemeBreaks b(text);
        const Walk w = walk(b, text.size());
        EXPECT_EQ(w.forwards, want);
        EXPECT_EQ(w.backwards, want);
        // Every position inside the first cluster rounds to its ends.
        for (size_t p = 2; p < 1 + n; ++p) {
            if ((static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) continue;  // not a code point's start
            EXPECT_FALSE(b.is_boundary(p)) << p;
            EXPECT_EQ(b.floor(p), 1u) << p;
            EXPECT_EQ(b.ceil(p), 1 + n) << p;
            const size_t nearest = b.nearest(p);
            EXPECT_TRUE(nearest == 1 || nearest == 1 + n) << p;
            EXPECT_EQ(grapheme_floor(text, p), 1u);
            EXPECT_EQ(grapheme_ceil(text, p), 1 + n);
        }
        EXPECT_EQ(grapheme_after(text, 1), 1 + n);
        EXPECT_EQ(grapheme_before(text, 1 + 2 * n), 1 + n);

        // The same over the text as code points.
        const std::u32string wide = to_utf32(text);
        const size_t m = to_utf32(c.cluster).size();
        GraphemeBreaks bw(wide);
        const Walk ww = walk(bw, wide.size());
        const std::vector<size_t> want_wide{0, 1, 1 + m, 1 + 2 * m, 2 + 2 * m};
        EXPECT_EQ(ww.forwards, want_wide);
        EXPECT_EQ(ww.backwards, want_wide);
        for (size_t p = 2; p < 1 + m; ++p) {
            EXPECT_EQ(bw.floor(p), 1u);
            EXPECT_EQ(bw.ceil(p), 1 + m);
        }
    }
}

TEST(Graphemes, FlagsPairUpFromTheStartOfTheirRun) {
    // Six regional indicators are three flags however far into the run a lookup starts.
    const std::string jp = "\U0001F1EF\U0001F1F5", fr = "\U0001F1EB\U0001F1F7", de = "\U0001F1E9\U0001F1EA";
    const std::string text = jp + fr + de;
    GraphemeBreaks b(text);
    EXPECT_EQ(walk(b, text.size()).forwards, (std::vector<size_t>{0, 8, 16, 24}));
    EXPECT_EQ(b.floor(12), 8u);
    EXPECT_EQ(b.ceil(20), 24u);
    EXPECT_TRUE(b.is_boundary(16));
    EXPECT_FALSE(b.is_boundary(20));
}

TEST(Graphemes, PlainTextAndTheEnds) {
    const std::string text = "ab日";
    GraphemeBreaks b(text);
    EXPECT_EQ(walk(b, text.size()).forwards, (std::vector<size_t>{0, 1, 2, 5}));
    EXPECT_EQ(b.after(5), 5u);
    EXPECT_EQ(b.after(99), 5u);
    EXPECT_EQ(b.before(0), 0u);
    EXPECT_EQ(b.before(99), 2u);
    GraphemeBreaks empty{std::string_view()};
    EXPECT_EQ(empty.after(0), 0u);
    EXPECT_EQ(empty.before(0), 0u);
    EXPECT_TRUE(empty.is_boundary(0));
}

TEST(Graphemes, ALookupInALongTextReadsOnlyAroundThePosition) {
    // In a text of four million letters, the boundaries near its end; a second object over the
    // same text does not disturb the first.
    std::string text(4u << 20, 'x');
    text += "\U0001F44D\U0001F3FD";
    GraphemeBreaks a(text), b(text);
    EXPECT_EQ(a.before(text.size()), 4u << 20);
    EXPECT_EQ(b.after(4u << 20), text.size());
    EXPECT_EQ(a.floor(text.size() - 4), 4u << 20);
}

// For any text, the answers (ASCII answered without the rules, the rest looked up around the
// position) are the boundaries that one walk of ICU's iterator over the whole text finds.
TEST(Graphemes, AnswersMatchAWalkOverTheWholeText) {
    const std::vector<std::string> alphabet = {"a", "b", " ", "#", "\r", "\n", "\u0301", "\u200D", "\uFE0F",
                                               "\u20E3", "\U0001F44D", "\U0001F3FD", "\U0001F468", "\U0001F1EF",
                                               "\U0001F1F5", "\u1112", "\u1161", "\u11AB", "\u0915", "\u093F", "\u0639"};
    std::mt19937 rng(67);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> walk(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        walk->setText(ut, status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::vector<size_t> boundaries;
        for (int32_t p = walk->first(); p != icu::BreakIterator::DONE; p = walk->next()) boundaries.push_back(static_cast<size_t>(p));
        utext_close(ut);
        auto is_boundary = [&](size_t p) { return std::find(boundaries.begin(), boundaries.end(), p) != boundaries.end(); };
        GraphemeBreaks b(text);
        for (size_t p = 0; p <= text.size(); ++p) {
            if (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) continue;
            SCOPED_TRACE(::testing::PrintToString(text) + " at " + std::to_string(p));
            EXPECT_EQ(b.is_boundary(p), is_boundary(p));
            const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), p);
            EXPECT_EQ(b.after(p), next == boundaries.end() ? text.size() : *next);
            const auto prev = std::lower_bound(boundaries.begin(), boundaries.end(), p);
            EXPECT_EQ(b.before(p), prev == boundaries.begin() ? 0 : *(prev - 1));
        }
    }
}

}  // namespace
