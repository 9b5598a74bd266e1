#include "shape/shaping.hpp"

#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace {

std::u32string u32(std::string_view s) { return to_utf32(s); }

std::string shape_without_fonts(std::string_view line, bool hint) {
    std::string out;
    shape_line(line, hint, {}, out);
    return out;
}

TEST(NeedsShaping, ScriptsThatNeedShaping) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"Plain ASCII text", false},
        {"Ελληνικά и русский", false},  // Greek and Cyrillic: bytes below 0xD6
        {"日本語と한국어", false},        // high bytes, but no character of the table
        {"Ethiopic ሀ", false},
        {"عربي", true},
        {"עברית", true},
        {"हिन्दी", true},
        {"বাংলা", true},
        {"தமிழ்", true},
        {"తెలుగు", true},
        {"ไทย", true},
        {"မြန်မာ", true},
        {"presentation form \xEF\xBB\xBB", true},  // U+FEFB
        {"x\xD6", false},                           // a lone lead byte is not a character of the table
    };
    for (const Case& c : cases) EXPECT_EQ(needs_shaping(c.text), c.expected) << c.text;
}

TEST(ShapeText, TextWithoutComplexScriptsIsReturnedUnchanged) {
    ScriptFontRegistry registry;
    // Holding the write lock shows that shaping these texts does not take the lock.
    std::unique_lock lock(registry.mutex);
    for (const char* t : {"Hello, world", "日本語のテキスト", "Привет\nмир", ""})
        EXPECT_EQ(shape_text_with(registry, t, true), t);
}

TEST(ShapeText, PoisonedRegistryReturnsTextUnchanged) {
    ScriptFontRegistry registry;
    registry.poisoned = true;
    EXPECT_EQ(shape_text_with(registry, "(שלום)", true), "(שלום)");
}

TEST(StripBidiControls, RemovesEveryControl) {
    const std::string in = "a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\u202Ag\u202Bh\u202Ci\u202Dj\u202Ek\u2066l\u2067m"
                           "\u2068n\u2069o\u061Cp";
    EXPECT_EQ(strip_bidi_controls(in), "abcdefghijklmnop");
    EXPECT_EQ(strip_bidi_controls("\u200A\u2010\u2065"), "\u200A\u2010\u2065");  // neighbours stay
}

TEST(ParagraphIsRtl, FirstStrongCharacterDecides) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"123 שלום", true},
        {"(hello) שלום", false},
        {"\u0663 hello", false},  // the Arabic-Indic digit is passed over
        {"\u060C\u061F مرحبا", true},
        {"\u06F1\u06F2 abc", false},
        {"... 123", false},
        {"ñ שלום", false},
        {"\u00AA", false},  // feminine ordinal indicator: alphabetic
    };
    for (const Case& c : cases) EXPECT_EQ(paragraph_is_rtl(c.text), c.expected) << c.text;
}

TEST(TextIsRtl, AnyRightToLeftCharacter) {
    EXPECT_TRUE(text_is_rtl("abc ש"));
    EXPECT_TRUE(text_is_rtl("1 \u0663"));
    EXPECT_FALSE(text_is_rtl("abc हिन्दी"));
    EXPECT_FALSE(text_is_rtl(""));
}

TEST(ShapeLine, LatinLineStaysInOrder) {
    EXPECT_EQ(shape_without_fonts("Hello, world (1)", false), "Hello, world (1)");
    EXPECT_EQ(shape_without_fonts("Hello, world (1)", true), "Hello, world (1)");
}

TEST(ShapeLine, ArabicWithoutFontIsReversedByClustersWithMirroredBrackets) {
    // ( ب + fatha  ت ) : the harakat stay after their letters, the brackets swap.
    const std::string in = "(\u0628\u064E\u062A)";
    const std::string out = shape_without_fonts(in, false);
    EXPECT_EQ(u32(out), u32("(\u062A\u0628\u064E)"));
}

TEST(ShapeLine, MarkAtStartFormsItsOwnCluster) {
    const std::string out = shape_without_fonts("\u064E\u0628\u064F\u062A", true);
    EXPECT_EQ(u32(out), u32("\u062A\u0628\u064F\u064E"));
}

TEST(ShapeLine, LrmEndsArabicSegmentAndIsRemoved) {
    const std::string out = shape_without_fonts("\u0628\u200E\u062A", true);
    EXPECT_EQ(out.find("\u200E"), std::string::npos);
    EXPECT_EQ(u32(out), u32("\u062A\u0628"));
}

TEST(ShapeLine, HebrewInterfaceKeepsLatinLinesLeftToRight) {
    EXPECT_EQ(shape_without_fonts("Version 2 (beta)", true), "Version 2 (beta)");
}

TEST(ShapeLine, HebrewWordMakesTheLineRightToLeftUnderHebrewInterface) {
    // The Latin word starts the line, but with the interface hint the paragraph is right to
    // left: the Hebrew word comes first (leftmost) in visual order.
    const std::string hinted = shape_without_fonts("abc אב", true);
    EXPECT_EQ(u32(hinted), u32("בא abc"));
    // Without the hint the first strong character (Latin) decides.
    const std::string plain = shape_without_fonts("abc אב", false);
    EXPECT_EQ(u32(plain), u32("abc בא"));
}

TEST(ShapeText, LinesAreReorderedEachOnTheirOwn) {
    ScriptFontRegistry registry;
    const std::string out = shape_text_with(registry, "Latin line\nאב גד\n", false).str();
    EXPECT_EQ(u32(out), u32("Latin line\nדג בא\n"));
}

TEST(ShapeLine, EveryBidiParagraphOfALineIsEmitted) {
    // U+2029 ends a bidi paragraph inside the line: both paragraphs appear, in logical order.
    const std::string out = shape_without_fonts("אב\u2029גד", false);
    EXPECT_EQ(u32(out), u32("בא\u2029דג"));
    // A carriage return followed by more text also ends a paragraph; a final one (a CRLF text
    // split at its line feeds) stays at the end.
    EXPECT_EQ(u32(shape_without_fonts("אב\rגד", false)), u32("בא\rדג"));
    EXPECT_EQ(u32(shape_without_fonts("אב\r", false)), u32("בא\r"));
    EXPECT_EQ(u32(shape_without_fonts("\u2029", false)), u32("\u2029"));
}

}  // namespace
