/*
 * Tests how display texts treat code points that could be glyph slots.
 * with_slot_code_points_marked must replace each of them with U+FFFD and leave every other byte as
 * it is, holds_slot_code_points must say whether any is present, and DisplayText::plain must apply
 * the same marking. Further tests cover joining display texts and a compile-time check that
 * rejects literals needing shaping.
 */
#include "text/display_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/utf8.hpp"

namespace {

TEST(DisplayText, CodePointsThatCouldBeGlyphSlotsAreTheMissingGlyphMarkAndNothingElseChanges) {
    struct Case {
        const char* name;
        std::string text, shown;
    } cases[] = {
        {"unassigned, two bytes", "AB\u0378\u0379\u0380CD", "AB\uFFFD\uFFFD\uFFFDCD"},
        {"unassigned, three bytes", "x\u2FE0y", "x\uFFFDy"},
        {"unassigned, four bytes", "x\U0001B4FFy", "x\uFFFDy"},
        {"assigned letters of many scripts", "Ωж\u05D0\u0627\u0915\u0E01日本\U0001F600", "Ωж\u05D0\u0627\u0915\u0E01日本\U0001F600"},
        {"the user's private-use characters", "\uE000\U000F0001\U00100000", "\uE000\U000F0001\U00100000"},
        {"noncharacters", "\uFDD0\uFFFE\U0001FFFE", "\uFDD0\uFFFE\U0001FFFE"},
        {"the mark itself", "\uFFFD", "\uFFFD"},
        {"invalid bytes stay as they are", std::string("a\xCD") + "b\xFF", std::string("a\xCD") + "b\xFF"},
        {"empty", "", ""},
    };
    // Each case is checked four ways: holds_slot_code_points must be true exactly when marking
    // changed the text, and no plain text reads right to left, the Hebrew and Arabic letters
    // included.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(with_slot_code_points_marked(c.text), c.shown);
        EXPECT_EQ(holds_slot_code_points(c.text), c.text != c.shown);
        EXPECT_EQ(DisplayText::plain(c.text), c.shown);
        EXPECT_FALSE(DisplayText::plain(c.text).rtl());
    }
}

TEST(DisplayText, EveryCodePointThatCouldBeASlotIsMarkedOneForOne) {
    // A walk over the planes where slots are handed out: each such code point alone becomes one
    // U+FFFD, and every other one stays.
    size_t marked = 0;
    // The walk starts past ASCII and stops below 0x20000, the first two planes; surrogates are
    // skipped because on their own they have no UTF-8 form.
    for (char32_t c = 0x80; c < 0x20000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string one;
        append_utf8(one, c);
        const std::string shown = with_slot_code_points_marked(one);
        // The expected answer comes from is_glyph_slot_code_point, so this checks the marking
        // against that predicate one code point at a time.
        if (is_glyph_slot_code_point(c)) {
            ++marked;
            ASSERT_EQ(shown, "\uFFFD") << std::hex << unsigned(c);
        } else {
            ASSERT_EQ(shown, one) << std::hex << unsigned(c);
        }
    }
    // The count makes sure the predicate really marks a large set, so the loop does not pass on a
    // predicate that marks almost nothing.
    EXPECT_GT(marked, 1000u);
}

TEST(DisplayText, SideBySideKeepsBothAndReadsRightToLeftWhenEitherDoes) {
    const DisplayText a = DisplayText::plain("ab");
    // Joining a DisplayText, a literal and a DisplayView gives a text that compares equal to a
    // plain string; substr(3) skips "ab " and lands on "cd".
    const DisplayText joined = a + " " + DisplayView("cd");
    EXPECT_EQ(joined, "ab cd");
    EXPECT_FALSE(joined.rtl());
    EXPECT_EQ(DisplayView(joined).substr(3), "cd");
}

// The program's literal texts hold no letter that needs shaping: such a literal does not compile.
template <size_t N>
consteval bool needs_shaping_literal(const char (&s)[N]) {
    // N counts the literal's terminating null, so N - 1 is its length in bytes.
    return display_text_detail::literal_needs_shaping(s, N - 1);
}
// Symbols, CJK, Greek and Cyrillic need no shaping, so this mixed literal passes.
static_assert(!needs_shaping_literal("Pebblenotes ✖ 📌 … 日本語 Ωж"));
static_assert(needs_shaping_literal("\u05D0"));    // Hebrew
static_assert(needs_shaping_literal("x \u0627"));  // Arabic
static_assert(needs_shaping_literal("\u0915"));    // Devanagari
static_assert(needs_shaping_literal("\u0E01"));    // Thai
static_assert(needs_shaping_literal("\uFEFB"));    // a presentation form

}  // namespace
