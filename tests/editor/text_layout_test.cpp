/*
 * Tests how layout_all splits text into visual lines, each a byte range from start to end, under a
 * width for the line and a width function for characters. The tests check breaks at spaces and
 * between CJK characters, line feeds, tabs, the mapping between positions and x offsets with
 * line_of, x_of and pos_at_x, and Japanese punctuation rules. A seeded random run also checks that
 * relayout_after_edit, fed each edit's position and byte counts, yields the same lines as a full
 * layout.
 */
#include "editor/text_layout.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
// Every character one unit wide (a tab four).
const CharWidth UNIT([](char32_t) { return 1.0f; });

// Reduces the lines to byte pairs so whole layouts can be compared and printed by gtest.
std::vector<std::pair<size_t, size_t>> spans(const std::vector<VisualLine>& lines) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& l : lines) out.emplace_back(l.start, l.end);
    return out;
}
}  // namespace

TEST(TextLayout, WrapsAtSpacesAndAnywhereInCjk) {
    std::vector<VisualLine> lines;
    // Width 8 breaks after each space and keeps the space on the line it ends, giving 0 to 5 and 5
    // to 10.
    layout_all("aaaa bbbb cccc", 8.0f, UNIT, lines);
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 5}, {5, 10}, {10, 14}}));
    layout_all("aaaaaaaaaaaa", 5.0f, UNIT, lines);  // no break opportunity: cut at the width
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 5}, {5, 10}, {10, 12}}));
    layout_all("日本語の文章", 4.0f, UNIT, lines);  // 3 bytes a character
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 12}, {12, 18}}));
    // A line feed belongs to no line: the empty middle line is 4 to 4, and the final line feed
    // opens an empty last line at 9.
    layout_all("one\n\ntwo\n", 80.0f, UNIT, lines);
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 3}, {4, 4}, {5, 8}, {9, 9}}));
    // Empty text still gives one empty line.
    layout_all("", 80.0f, UNIT, lines);
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
}

TEST(TextLayout, WidthsComeFromTheGivenFunctionAndATabIsFourSpaces) {
    // Wide "W": two of them fill a line of 10; a tab counts as four spaces of 1.
    const CharWidth wide_w([](char32_t c) { return c == 'W' ? 5.0f : 1.0f; });
    std::vector<VisualLine> lines;
    layout_all("WWW", 10.0f, wide_w, lines);
    // Two W of width 5 fill the 10 exactly, so the third starts a new line.
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}}));
    // The lambda returns 1 for a tab, so the value 4 comes from CharWidth treating tabs itself.
    EXPECT_FLOAT_EQ(wide_w('\t'), 4.0f);
    layout_all("ab\tcdefgh", 8.0f, wide_w, lines);  // "ab" 2, tab 4: the break falls after the tab
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 9}}));
    // Position 4 lies after a, b, the tab and c, which measure 1, 1, 4 and 1, so its x is 7.
    EXPECT_FLOAT_EQ(x_of("ab\tcd", {0, 5}, 4, wide_w), 7.0f);
}

TEST(TextLayout, PositionsAndDistancesOnALine) {
    const std::string text = "ab日本\nxyz";
    std::vector<VisualLine> lines;
    layout_all(text, 80.0f, UNIT, lines);
    ASSERT_EQ(lines.size(), 2u);
    struct Case {
        size_t pos;
        size_t line;
        float x;
    };
    // "日" spans bytes 2 to 5 and "本" bytes 5 to 8, so 5 is x 3 and 8 is x 4; byte 8 is the line
    // feed, and 9 begins the second line.
    for (const Case& c : {Case{0, 0, 0}, Case{2, 0, 2}, Case{5, 0, 3}, Case{8, 0, 4}, Case{9, 1, 0}, Case{12, 1, 3}}) {
        EXPECT_EQ(line_of(lines, c.pos), c.line) << c.pos;
        EXPECT_FLOAT_EQ(x_of(text, lines[c.line], c.pos, UNIT), c.x) << c.pos;
    }
    // A character's right half belongs to the position after it; past the end, the line's end.
    EXPECT_EQ(pos_at_x(text, lines[0], 0.4f, UNIT), 0u);
    EXPECT_EQ(pos_at_x(text, lines[0], 0.6f, UNIT), 1u);
    // 2.7 lies in the right half of "日", which spans x 2 to 3, so the result is the position after
    // it, byte 5.
    EXPECT_EQ(pos_at_x(text, lines[0], 2.7f, UNIT), 5u);
    EXPECT_EQ(pos_at_x(text, lines[0], 50.0f, UNIT), 8u);
    // A negative x gives the line's first position, 9.
    EXPECT_EQ(pos_at_x(text, lines[1], -3.0f, UNIT), 9u);
}

TEST(TextLayout, IncrementalRelayoutMatchesAFullLayout) {
    // Fixed seed, so the 400 random edits, and any failing step, repeat on every run.
    std::mt19937 rng(7);
    const char* pieces[] = {"a", "bb ", "\n", "日本", " ", "word ", "\n\n", "xyz"};
    std::string text = "start of the text\nsecond line here\n";
    std::vector<VisualLine> lines, full;
    layout_all(text, 10.0f, UNIT, lines);
    for (int step = 0; step < 400; ++step) {
        size_t pos = text.empty() ? 0 : rng() % (text.size() + 1);
        while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
        size_t removed = 0;
        if (rng() % 2 && pos < text.size()) {
            size_t end = std::min(text.size(), pos + rng() % 6);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            removed = end - pos;
        }
        std::string ins = pieces[rng() % 8];
        text.replace(pos, removed, ins);
        // Given the old length removed and the new length inserted, the incremental layout must
        // match the full one checked next.
        relayout_after_edit(text, pos, removed, ins.size(), 10.0f, UNIT, lines);
        layout_all(text, 10.0f, UNIT, full);
        ASSERT_EQ(spans(lines), spans(full)) << "step " << step;
    }
}

// A Japanese line wraps where the line breaker allows it: closing punctuation such as "。", "、" and
// "」" stays with the character before it, an opening bracket goes with the character after it.
TEST(TextLayout, JapanesePunctuationNeverStartsOrEndsAWrappedLineAlone) {
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"あいうえお。", 5.0f, {"あいうえ", "お。"}},
        {"あいうえお、かき", 5.0f, {"あいうえ", "お、かき"}},
        {"あいう「えお」", 4.0f, {"あいう", "「えお」"}},
        {"あいうえ「お」", 5.0f, {"あいうえ", "「お」"}},
        {"あいうえお」。", 5.0f, {"あいうえ", "お」。"}},
        {"あいうえ。かき", 5.0f, {"あいうえ。", "かき"}},
        {"あいう", 5.0f, {"あいう"}},
        {"aaaa bbbb", 6.0f, {"aaaa ", "bbbb"}},
    };
    for (const auto& c : cases) {
        std::vector<VisualLine> lines;
        layout_all(c.text, c.width, UNIT, lines);
        std::vector<std::string> got;
        // Cuts each visual line's bytes out of the text so the expectation can be written as
        // strings.
        for (const auto& l : lines) got.emplace_back(std::string_view(c.text).substr(l.start, l.end - l.start));
        EXPECT_EQ(got, c.lines) << c.text;
    }
}
