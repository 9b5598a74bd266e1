#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/text_diff.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in;
        std::string out;
        bool replaced;
    };
    const Case cases[] = {
        {"plain", "plain", false},
        {"\xE3\x81\x82", "\xE3\x81\x82", false},                         // あ
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", true},                         // lone invalid byte
        {"\xE3\x81", "\xEF\xBF\xBD", true},                               // truncated 3-byte: one U+FFFD
        {"\xF0\x9F\x98", "\xEF\xBF\xBD", true},                           // truncated 4-byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},    // surrogate: three
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", true},                    // overlong
        {"\xE3\x81" "a", "\xEF\xBF\xBD" "a", true},
    };
    for (const auto& c : cases) {
        auto d = decode_utf8_lossy(c.in);
        EXPECT_EQ(d.text, c.out) << c.in;
        EXPECT_EQ(d.replaced, c.replaced) << c.in;
        EXPECT_TRUE(is_valid_utf8(d.text));
    }
}

TEST(Utf8, CharByteIndexConversionRoundTrips) {
    std::string s = "aé日😀b";  // 1 + 2 + 3 + 4 + 1 bytes
    EXPECT_EQ(utf8_char_count(s), 5u);
    const size_t bytes[] = {0, 1, 3, 6, 10, 11};
    for (size_t ci = 0; ci <= 5; ++ci) {
        EXPECT_EQ(char_to_byte(s, ci), bytes[ci]);
        EXPECT_EQ(byte_to_char(s, bytes[ci]), ci);
    }
    EXPECT_EQ(char_to_byte(s, 99), s.size());
    EXPECT_EQ(utf8_floor_boundary(s, 5), 3u);
    EXPECT_EQ(utf8_prev(s, 10), 6u);
    EXPECT_EQ(to_utf8(to_utf32(s)), s);
}

// A position past the end is taken as the end: on an empty text there is nothing before it.
TEST(Utf8, PreviousCharacterOfAPositionPastTheEnd) {
    EXPECT_EQ(utf8_prev("", 0), 0u);
    EXPECT_EQ(utf8_prev("", 3), 0u);
    EXPECT_EQ(utf8_prev("a\xC3\xA9", 9), 1u);
}

TEST(Unicode, FullLowerCasingAndOffsetsBackToTheOriginal) {
    EXPECT_EQ(to_lower("HeLLo ÄÖÜ"), "hello äöü");
    EXPECT_EQ(to_lower("İ"), "i\xCC\x87");  // grows from 2 to 3 bytes
    EXPECT_EQ(to_lower("ΣΑΣ"), "σασ");
    auto m = to_lower_mapped("xİy");
    EXPECT_EQ(m.text, "xi\xCC\x87y");
    EXPECT_EQ(m.to_original(0), 0u);
    EXPECT_EQ(m.to_original(1), 1u);   // "i" comes from İ at byte 1
    EXPECT_EQ(m.to_original(3), 1u);   // the combining dot too
    EXPECT_EQ(m.to_original(4), 3u);   // "y"
    EXPECT_EQ(m.to_original(5), 4u);   // end
}

// Lowered copies of every note are kept for the search: a long text whose length changes while
// it is lowered (growing or shrinking) keeps no spare room of the steps it grew by.
TEST(Unicode, ALongLoweredTextKeepsNoSpareRoom) {
    std::string ascii;
    for (int i = 0; i < 4000; ++i) ascii += "Some Words of a Note ";
    struct Case {
        std::string text, lowered;
    };
    const std::string words = to_lower(ascii);
    const Case cases[] = {
        {"\xC4\xB0" + ascii, "i\xCC\x87" + words},                                // grows at the start
        {ascii + "\xC4\xB0", words + "i\xCC\x87"},                                // grows at the end
        {"\xE2\x84\xAA" + ascii + "\xE2\x84\xAA", "k" + words + "k"},             // shrinks (Kelvin sign)
        {ascii, words},                                                            // keeps its length
    };
    for (const Case& c : cases) {
        const std::string out = to_lower(c.text);
        EXPECT_EQ(out, c.lowered);
        EXPECT_LE(out.capacity(), out.size() + out.size() / 16 + 64) << c.text.substr(0, 8);
    }
}

TEST(Unicode, Properties) {
    // ASCII as the Unicode White_Space property has it (the tab to the carriage return, the space).
    for (char32_t c = 0; c < 0x80; ++c) EXPECT_EQ(is_white_space(c), c == ' ' || (c >= 0x09 && c <= 0x0D)) << int(c);
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_TRUE(is_white_space(U'\u0085'));
    EXPECT_FALSE(is_white_space(U'\u200B'));
    EXPECT_TRUE(is_white_space(U'\t'));
    EXPECT_FALSE(is_white_space(U'a'));
    EXPECT_TRUE(is_alphabetic(U'日'));
    EXPECT_TRUE(is_numeric(U'٣'));   // Nd
    EXPECT_TRUE(is_numeric(U'Ⅻ'));   // Nl
    EXPECT_TRUE(is_numeric(U'½'));   // No
    EXPECT_FALSE(is_alphanumeric(U'-'));
}

TEST(Time, FormatsWithAnInjectedClock) {
    setenv("TZ", "UTC", 1);
    tzset();
    set_wall_clock([] { return std::time_t{1700000000}; });
    EXPECT_EQ(format_local_now("%Y-%m-%d %H:%M"), "2023-11-14 22:13");
    set_wall_clock({});
    EXPECT_GT(wall_now(), std::time_t{1700000000});
}

// Validation agrees with the lossy decoder (which checks every sequence the slow way) on
// random mixes of ASCII runs, every shape of well-formed sequence and the malformed ones,
// placed at every offset of the 16-byte ASCII steps.
TEST(Utf8, ValidationAgreesWithLossyDecoding) {
    const std::vector<std::string> pieces = {
        "a", "plain ascii text", "0123456789abcdefXYZ", "\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xE3\x81\x82",
        "\xEC\xBF\xBF", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
        "\xC0\x80", "\xC1\xBF", "\xC2", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xE3\x81", "\xE3\x28\x81", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\x80", "\xBF", "\xFF", "\xF0\x9F\x98",
    };
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<size_t>(state >> 33);
    };
    for (int round = 0; round < 5000; ++round) {
        std::string s;
        for (size_t i = 0, n = next() % 12; i < n; ++i) s += pieces[next() % pieces.size()];
        ASSERT_EQ(is_valid_utf8(s), !decode_utf8_lossy(s).replaced) << round;
        // The end of the text cutting a sequence short.
        if (!s.empty()) {
            const std::string cut = s.substr(0, s.size() - 1);
            ASSERT_EQ(is_valid_utf8(cut), !decode_utf8_lossy(cut).replaced) << round;
        }
    }
}

TEST(Unicode, SplitTrimmedNonempty) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text, sep;
        V want;
    };
    const Case cases[] = {
        {"archive, , tmp,", ",", V{"archive", "tmp"}},
        {"", ",", V{}},
        {" , ,\t", ",", V{}},
        {"one", ",", V{"one"}},
        {"\u3000下書き\u3000,a b ,c", ",", V{"下書き", "a b", "c"}},  // ideographic blanks trimmed, inner blank kept
        {"a::b:::c", "::", V{"a", "b", ":c"}},
        {"  whole  ", "", V{"whole"}},
        {",,x,,", ",", V{"x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_trimmed_nonempty(c.text, c.sep), c.want) << c.text;
}

// A chain of random replacements logged one by one: the change the log gives from any revision
// it still holds to the newest one, applied to that revision's text, makes the newest text; a
// revision dropped from the log, or named with another size, or a log cleared, gives nothing.
TEST(TextChangeLog, TheChangeFromAnyKeptRevisionMakesTheNewestText) {
    std::mt19937 rng(9);
    std::vector<std::string> texts = {"first line\nsecond line\n"};
    TextChangeLog log;
    for (uint64_t rev = 1; rev < 400; ++rev) {
        std::string text = texts.back();
        TextDiff d;
        d.pos = rng() % (text.size() + 1);
        d.removed = std::min<size_t>(rng() % 5, text.size() - d.pos);
        const std::string in(rng() % 4, "ab\n"[rng() % 3]);
        d.inserted = in.size();
        text.replace(d.pos, d.removed, in);
        log.add(rev, rev + 1, texts.back().size(), d);
        texts.push_back(text);
        const uint64_t newest = rev + 1;
        for (uint64_t from = 1; from < newest; ++from) {
            const std::string& old = texts[from - 1];
            const std::optional<TextDiff> got = log.since(from, old.size(), newest);
            ASSERT_EQ(got.has_value(), newest - from <= 16) << rev << " from " << from;
            if (!got) continue;
            std::string copy = old;
            apply_text_diff(copy, text, *got);
            ASSERT_EQ(copy, text) << rev << " from " << from;
            ASSERT_FALSE(log.since(from, old.size() + 1, newest)) << rev;
        }
        ASSERT_FALSE(log.since(0, 0, newest));
        ASSERT_FALSE(log.since(newest - 1, texts[newest - 2].size(), newest + 1));
    }
    // A step that does not start where the last one ended starts a new chain.
    log.add(1000, 1001, texts.back().size(), TextDiff{0, 0, 0});
    EXPECT_FALSE(log.since(399, texts[398].size(), 1001));
    EXPECT_TRUE(log.since(1000, texts.back().size(), 1001));
    log.clear();
    EXPECT_FALSE(log.since(1000, texts.back().size(), 1001));
}

// A chain of random replacements (multi-byte characters and line feeds among the bytes) logged
// with the bytes each took out: from any kept revision the log gives the change and the bytes it
// took out of that revision's text, which with the newest text make that text again, without a
// copy of it. A step logged without its bytes, or taking out more than the log keeps, or a text
// of another size, gives nothing.
TEST(TextChangeLog, TheBytesAChangeTookOutRebuildTheOlderText) {
    std::mt19937 rng(17);
    const std::vector<std::string> pieces = {"a", "\n", "日本", "é", "xyz", "\n\n- "};
    std::vector<std::string> texts = {"# 見出し\nfirst line\nsecond line\n"};
    TextChangeLog log;
    for (uint64_t rev = 1; rev < 300; ++rev) {
        std::string text = texts.back();
        TextDiff d;
        d.pos = rng() % (text.size() + 1);
        d.removed = std::min<size_t>(rng() % 6, text.size() - d.pos);
        std::string in;
        for (size_t k = rng() % 3; k > 0; --k) in += pieces[rng() % pieces.size()];
        d.inserted = in.size();
        const std::string removed = text.substr(d.pos, d.removed);
        text.replace(d.pos, d.removed, in);
        log.add(rev, rev + 1, texts.back().size(), d, removed);
        texts.push_back(text);
        const uint64_t newest = rev + 1;
        for (uint64_t from = newest > 17 ? newest - 17 : 1; from < newest; ++from) {
            const std::string& old = texts[from - 1];
            const auto got = log.since_with_removed(from, old.size(), newest, text);
            ASSERT_EQ(got.has_value(), newest - from <= 16) << rev << " from " << from;
            if (!got) continue;
            EXPECT_EQ(got->diff.removed, got->removed.size());
            std::string rebuilt = text;
            rebuilt.replace(got->diff.pos, got->diff.inserted, got->removed);
            ASSERT_EQ(rebuilt, old) << rev << " from " << from;
            ASSERT_FALSE(log.since_with_removed(from, old.size(), newest, text + "x")) << rev;
        }
    }
    const std::string& last = texts.back();
    // Without the bytes of one step, the changes across it are not told.
    log.add(400, 401, last.size(), TextDiff{0, 0, 1});
    const std::string after = "x" + last;
    log.add(401, 402, after.size(), TextDiff{0, 1, 0}, "x");
    EXPECT_FALSE(log.since_with_removed(400, last.size(), 402, last));
    EXPECT_TRUE(log.since_with_removed(401, after.size(), 402, last));
    EXPECT_TRUE(log.since(400, last.size(), 402));
    // A step that took out more than the log keeps.
    const std::string big(TextChangeLog::kept_bytes + 1, 'b');
    log.add(500, 501, big.size(), TextDiff{0, big.size(), 0}, big);
    EXPECT_FALSE(log.since_with_removed(500, big.size(), 501, ""));
    EXPECT_TRUE(log.since(500, big.size(), 501));
}

// A copy followed through a table of edits (insert, delete, replace, at the start, the middle
// and the end, across lines, growing past its capacity) stays equal to the text, and the change
// reported is the one between the longest equal start and end.
TEST(TextDiff, AFollowedCopyEqualsTheTextAndTheChangeIsTheMiddle) {
    struct Case {
        const char* name;
        std::string before, after;
        std::optional<TextDiff> diff;
    };
    const std::string big(100000, 'x');
    const std::vector<Case> cases = {
        {"equal", "same\ntext", "same\ntext", std::nullopt},
        {"both empty", "", "", std::nullopt},
        {"insert at start", "bc", "abc", TextDiff{0, 0, 1}},
        {"insert in the middle", "ac", "abc", TextDiff{1, 0, 1}},
        {"insert at end", "ab", "abc", TextDiff{2, 0, 1}},
        {"delete at start", "abc", "bc", TextDiff{0, 1, 0}},
        {"delete at end", "abc", "ab", TextDiff{2, 1, 0}},
        {"paste across lines", "one\nthree\n", "one\ntwo\nthree\n", TextDiff{5, 0, 4}},
        {"replace a line", "a\nbbb\nc", "a\nxy\nc", TextDiff{2, 3, 2}},
        {"repeated letters", "aaaa", "aaaaa", TextDiff{4, 0, 1}},
        {"from empty", "", "new", TextDiff{0, 0, 3}},
        {"to empty", "old", "", TextDiff{0, 3, 0}},
        {"long equal ends", big + "a" + big, big + "bc" + big, TextDiff{100000, 1, 2}},
        {"long text grows", big, big + big, TextDiff{100000, 0, 100000}},
    };
    for (const Case& c : cases) {
        std::string copy = c.before;
        const std::optional<TextDiff> d = follow_text(copy, c.after);
        EXPECT_EQ(copy, c.after) << c.name;
        ASSERT_EQ(d.has_value(), c.diff.has_value()) << c.name;
        if (!d) continue;
        EXPECT_EQ(d->pos, c.diff->pos) << c.name;
        EXPECT_EQ(d->removed, c.diff->removed) << c.name;
        EXPECT_EQ(d->inserted, c.diff->inserted) << c.name;
    }
    // Random edits, against the byte-by-byte longest equal start and end.
    std::mt19937 rng(5);
    std::string text = "some text\nwith lines\n", copy = text;
    for (int i = 0; i < 2000; ++i) {
        const std::string old = text;
        const size_t pos = rng() % (text.size() + 1);
        const size_t removed = std::min<size_t>(rng() % 4, text.size() - pos);
        text.replace(pos, removed, std::string(rng() % 3, "ab\n"[rng() % 3]));
        size_t front = 0, back = 0;
        while (front < std::min(old.size(), text.size()) && old[front] == text[front]) ++front;
        while (back < std::min(old.size(), text.size()) - front &&
               old[old.size() - 1 - back] == text[text.size() - 1 - back])
            ++back;
        const CommonEnds ends = common_ends(old, text);
        ASSERT_EQ(ends.front, front) << i;
        ASSERT_EQ(ends.back, back) << i;
        follow_text(copy, text);
        ASSERT_EQ(copy, text) << i;
    }
}

TEST(TextDiff, APositionFollowsItsTextThroughAChange) {
    struct Case {
        const char* name;
        std::string old_text, new_text;
        size_t pos, want;
    } cases[] = {
        {"before the change", "abc\ndef\n", "abc\ndefX\n", 2, 2},
        {"lines added above", "first\nsecond\n", "one\ntwo\nfirst\nsecond\n", 12, 20},
        {"lines added above and below", "first\nsecond\n", "top\nfirst\nsecond\nend\n", 8, 12},
        {"its line changed: to the change", "first\nsecond\n", "first\nsecant\n", 10, 9},
        {"its line removed: to the change", "a\nmiddle\nz\n", "a\nz\n", 5, 2},
        // Its line now there twice: it keeps to the first of them, its text all the same.
        {"its line now there twice: on the first", "x\nsame\ny\n", "q\nsame\nsame\nr\n", 3, 3},
        {"the change's start on a character boundary", "\xc3\xa9" "a", "\xc3\xa8" "b", 2, 0},
        // One change covers lines added above and a line added right after the position's line:
        // the position at the change's end is still on that line.
        {"at the change's end, lines added above and after", "top\nsecondline\nend\n",
         "top\nadded\nsecondline\nouttail\nend\n", 14, 20},
        {"at the change's start, lines added above", "x\nabc", "x\nNEW\nabc", 2, 6},
        {"at the change's start, its line lengthened", "abc\nz", "abcdef\nz", 3, 3},
        {"at the change's end, its line changed: after the change", "a\nbc\nz", "a\nxc\nz", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextDiff> d = text_diff(c.old_text, c.new_text);
        ASSERT_TRUE(d);
        EXPECT_EQ(map_through_diff(c.old_text, c.new_text, *d, c.pos), c.want);
    }
}

// Lines added or removed anywhere around the position's line (right before and after it too),
// by one change or by changes in two places: the position stays at its place in its line, which
// is found once in the new text.
TEST(TextDiff, APositionKeepsItsPlaceInItsLineWhateverLinesComeAndGo) {
    std::mt19937 rng(56);
    const std::string words[] = {"alpha", "beta", "gamma", "\xE6\x97\xA5\xE6\x9C\xAC", "x", ""};
    auto random_lines = [&](int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back(words[rng() % std::size(words)] + std::to_string(rng() % 50));
        return out;
    };
    auto join = [](const std::vector<std::string>& lines, const std::string& end) {
        std::string out;
        for (const std::string& l : lines) out += l + end;
        return out;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string end = rng() % 2 ? "\r\n" : "\n";
        const std::string line = "the caret's line " + std::to_string(i);
        std::vector<std::string> above = random_lines(static_cast<int>(rng() % 4));
        std::vector<std::string> below = random_lines(static_cast<int>(rng() % 4));
        const std::string old_text = join(above, end) + line + end + join(below, end);
        // Some lines of each side dropped, others added, right next to the line or further off.
        auto changed = [&](std::vector<std::string> lines) {
            if (!lines.empty() && rng() % 2) lines.erase(lines.begin() + static_cast<long>(rng() % lines.size()));
            for (int k = static_cast<int>(rng() % 3); k > 0; --k)
                lines.insert(lines.begin() + static_cast<long>(rng() % (lines.size() + 1)), random_lines(1)[0]);
            return lines;
        };
        const std::vector<std::string> new_above = changed(above), new_below = changed(below);
        const std::string new_text = join(new_above, end) + line + end + join(new_below, end);
        const std::optional<TextDiff> d = text_diff(old_text, new_text);
        if (!d) continue;
        const size_t offset = rng() % (line.size() + 1);
        const size_t old_start = join(above, end).size(), new_start = join(new_above, end).size();
        ASSERT_EQ(map_through_diff(old_text, new_text, *d, old_start + offset), new_start + offset)
            << i << " [" << old_text << "] -> [" << new_text << "] at " << offset;
    }
}

namespace {

// A text made of `lines`, each ended by `end`, and where line `index` starts in it.
std::string lines_text(const std::vector<std::string>& lines, const std::string& end) {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}
size_t line_start_in(const std::vector<std::string>& lines, const std::string& end, size_t index) {
    size_t at = 0;
    for (size_t i = 0; i < index; ++i) at += lines[i].size() + end.size();
    return at;
}

}  // namespace

// The caret on a blank line, on a line written more than once or on the empty last line, and
// another program's changes in several places around it: the caret stays on its own line, the
// one at its place among the equal lines, whatever text the other program put next to it.
TEST(TextDiff, APositionOnABlankOrRepeatedLineKeepsItsPlace) {
    struct Case {
        const char* name;
        std::vector<std::string> old_lines;
        size_t line, offset;  // the position: a line of the old text and a byte in it
        std::vector<std::string> new_lines;
        size_t new_line;      // where that line is in the new text
    } cases[] = {
        {"blank line, lines added above and changed below",
         {"# Caret test", "para one alpha", "para two bravo", "", "para three charlie", "line five delta",
          "line six echo"},
         3, 0,
         {"# Caret test", "INSERTED ABOVE", "para one alpha", "para two bravo", "", "para three charlie",
          "line five delta", "line six ECHOES"},
         4},
        {"blank line between blank lines",
         {"# Caret test", "", "para one alpha", "", "", "", "para two bravo", "", "line six echo"},
         4, 0,
         {"# Caret test", "INSERTED ABOVE", "", "para one alpha", "", "", "", "para two bravo", "",
          "line six ECHOES"},
         5},
        {"repeated list item",
         {"# List", "- item", "- item", "- item", "tail echo"},
         2, 6,
         {"# List", "INSERTED ABOVE", "- item", "- item", "- item", "tail ECHOES"},
         3},
        {"repeated list item, its neighbour removed",
         {"# List", "- item", "other", "- item", "- item", "tail echo"},
         3, 3,
         {"INSERTED ABOVE", "# List", "- item", "- item", "- item", "tail ECHOES"},
         3},
        {"the empty last line, a line appended",
         {"line a", "line b", ""}, 2, 0, {"line a", "line b", "APPENDED BY TOOL", ""}, 3},
        {"the empty last line, lines appended and changed above",
         {"line a", "", "line b", ""}, 3, 0, {"line A", "", "line b", "APPENDED", "BY TOOL", ""}, 5},
    };
    for (const std::string end : {"\n", "\r\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " (LF)" : " (CR LF)"));
            // The last of the lines stands for what follows the last line end: no end after it.
            auto text = [&](const std::vector<std::string>& lines) {
                std::string t = lines_text(lines, end);
                if (lines.back().empty()) t.resize(t.size() - end.size());
                return t;
            };
            const std::string old_text = text(c.old_lines), new_text = text(c.new_lines);
            const std::optional<TextDiff> d = text_diff(old_text, new_text);
            ASSERT_TRUE(d);
            EXPECT_EQ(map_through_diff(old_text, new_text, *d, line_start_in(c.old_lines, end, c.line) + c.offset),
                      line_start_in(c.new_lines, end, c.new_line) + c.offset);
        }
    }
}

// The same over random texts: the position's line is blank, a list item written several times
// or the empty last line, among lines of their own and other copies of it; another program
// removes, changes and adds lines in one to four places, right next to the position's line or
// further off, and at the end. The position stays on its own line, at its place in it.
TEST(TextDiff, APositionOnABlankRepeatedOrLastLineKeepsItsPlaceWhateverLinesComeAndGo) {
    std::mt19937 rng(64);
    struct Line {
        std::string text;
        int id;
    };
    for (int i = 0; i < 4000; ++i) {
        const int kind = static_cast<int>(rng() % 3);  // 0 blank, 1 repeated item, 2 the empty last line
        const std::string end = rng() % 2 ? "\r\n" : "\n";
        const std::string same = kind == 1 ? "- item" : "";
        int next_id = 0;
        auto fresh = [&](const char* what) {
            const char* looks[] = {"- item ", "line ", "- ", "item", " "};
            return Line{std::string(looks[rng() % std::size(looks)]) + what + std::to_string(next_id), next_id++};
        };
        std::vector<Line> old_lines;
        for (int k = static_cast<int>(1 + rng() % 8); k > 0; --k)
            old_lines.push_back(rng() % 3 == 0 ? Line{same, next_id++} : fresh("own"));
        int caret_id = -1;
        if (kind != 2) {
            const size_t at = rng() % (old_lines.size() + 1);
            caret_id = next_id++;
            old_lines.insert(old_lines.begin() + static_cast<long>(at), Line{same, caret_id});
        }
        // Another program's changes: lines other than the copies are removed or changed, and
        // lines of their own are added anywhere (the end included); the copies stay.
        std::vector<Line> new_lines = old_lines;
        for (int k = static_cast<int>(1 + rng() % 4); k > 0; --k) {
            const size_t at = rng() % (new_lines.size() + 1);
            const int what = static_cast<int>(rng() % 3);
            const bool own = at < new_lines.size() && new_lines[at].text != same;
            if (what == 0 && own) new_lines.erase(new_lines.begin() + static_cast<long>(at));
            else if (what == 1 && own) new_lines[at] = fresh("changed");
            else new_lines.insert(new_lines.begin() + static_cast<long>(at), fresh("added"));
        }
        auto texts = [](const std::vector<Line>& lines) {
            std::vector<std::string> out;
            for (const Line& l : lines) out.push_back(l.text);
            return out;
        };
        const std::string old_text = lines_text(texts(old_lines), end), new_text = lines_text(texts(new_lines), end);
        const std::optional<TextDiff> d = text_diff(old_text, new_text);
        if (!d) continue;
        size_t pos = old_text.size(), want = new_text.size();
        if (kind != 2) {
            auto index_of = [&](const std::vector<Line>& lines) {
                return static_cast<size_t>(std::find_if(lines.begin(), lines.end(),
                                                        [&](const Line& l) { return l.id == caret_id; }) -
                                           lines.begin());
            };
            const size_t offset = rng() % (same.size() + 1);
            pos = line_start_in(texts(old_lines), end, index_of(old_lines)) + offset;
            want = line_start_in(texts(new_lines), end, index_of(new_lines)) + offset;
        }
        ASSERT_EQ(map_through_diff(old_text, new_text, *d, pos), want)
            << i << " [" << old_text << "] -> [" << new_text << "] at " << pos;
    }
}

// A line that stands once in both texts keeps its place before blank lines do: the caret on
// the blank line after `J` stays after `J` when blank lines come above it and its own line is
// replaced. A line replaced by another keeps the position at the line's place, and positions on
// lines that went (a selection across them, a line moved across others) end where the lines
// were, in their order.
TEST(TextDiff, APositionOnAReplacedOrRemovedLineStaysAtItsPlace) {
    struct Case {
        const char* name;
        std::string old_text, new_text;
        std::vector<size_t> positions, want;
    } cases[] = {
        {"blank lines added above, the caret's blank line replaced", "J\n\n", "\n\n\n\nJ\n$\n", {0, 1, 2, 3},
         {4, 5, 6, 8}},
        {"the same in CR LF", "J\r\n\r\n", "\r\n\r\n\r\n\r\nJ\r\n$\r\n", {0, 1, 3}, {8, 9, 11}},
        {"a selection across removed lines", "l\n\nl", "l", {1, 3, 4}, {1, 1, 1}},
        {"its line replaced", "a\nfoo bar\nb", "a\nqux\nb", {2, 5, 9}, {2, 2, 5}},
        // The lines that keep their order and hold the most text stay matched; the moved line
        // is one that went (a copy after them is another line).
        {"a line moved across longer ones", "top\nm\nxx\nyy\n", "top\nxx\nyy\nm\n", {4, 6, 9}, {4, 4, 7}},
        {"a longer line moved across others", "top\nmoved\nx\ny\n", "top\nx\ny\nmoved\n", {4, 10, 12},
         {8, 13, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextDiff> d = text_diff(c.old_text, c.new_text);
        ASSERT_TRUE(d);
        std::vector<size_t> together = c.positions;
        map_through_diff(c.old_text, c.new_text, *d, together);
        EXPECT_EQ(together, c.want);
        for (size_t k = 0; k < c.positions.size(); ++k)
            EXPECT_EQ(map_through_diff(c.old_text, c.new_text, *d, c.positions[k]), c.want[k]) << c.positions[k];
    }
}

// Whatever the change, two positions keep their order: the caret never passes the selection's
// other end, and the top line never goes below the caret. Random texts of few distinct lines
// (blank ones, repeated ones, characters of several bytes), changed by another program in one to
// four places, lines removed, added, replaced or moved, and bytes changed inside lines.
TEST(TextDiff, PositionsKeepTheirOrderThroughAnyChange) {
    std::mt19937 rng(69);
    const std::string words[] = {"", "", "J", "l", "$", "- item", "\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5", "a b"};
    auto random_line = [&] { return words[rng() % std::size(words)]; };
    auto boundaries = [](const std::string& t) {
        std::vector<size_t> out;
        for (size_t k = 0; k <= t.size(); ++k)
            if (k == t.size() || (static_cast<unsigned char>(t[k]) & 0xC0) != 0x80) out.push_back(k);
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string end = rng() % 4 == 0 ? "\r\n" : "\n";
        std::vector<std::string> lines;
        for (int k = static_cast<int>(rng() % 9); k > 0; --k) lines.push_back(random_line());
        std::vector<std::string> changed = lines;
        for (int k = static_cast<int>(1 + rng() % 4); k > 0; --k) {
            const size_t at = rng() % (changed.size() + 1);
            switch (rng() % 5) {
                case 0: if (at < changed.size()) changed.erase(changed.begin() + static_cast<long>(at)); break;
                case 1: changed.insert(changed.begin() + static_cast<long>(at), random_line()); break;
                case 2: if (at < changed.size()) changed[at] = random_line(); break;
                case 3:
                    if (at < changed.size()) {
                        const std::string moved = changed[at];
                        changed.erase(changed.begin() + static_cast<long>(at));
                        changed.insert(changed.begin() + static_cast<long>(rng() % (changed.size() + 1)), moved);
                    }
                    break;
                default: if (at < changed.size()) changed[at] += random_line(); break;
            }
        }
        auto joined = [&](const std::vector<std::string>& ls, bool last_end) {
            std::string t;
            for (size_t k = 0; k < ls.size(); ++k) t += ls[k] + (k + 1 < ls.size() || last_end ? end : "");
            return t;
        };
        const std::string old_text = joined(lines, rng() % 2), new_text = joined(changed, rng() % 2);
        const std::optional<TextDiff> d = text_diff(old_text, new_text);
        if (!d) continue;
        const std::vector<size_t> at = boundaries(old_text), new_at = boundaries(new_text);
        std::vector<size_t> pair = {at[rng() % at.size()], at[rng() % at.size()]};
        std::sort(pair.begin(), pair.end());
        const std::vector<size_t> old_pair = pair;
        map_through_diff(old_text, new_text, *d, pair);
        const std::string shown = std::to_string(i) + " [" + old_text + "] -> [" + new_text + "] " +
                                  std::to_string(old_pair[0]) + ", " + std::to_string(old_pair[1]);
        ASSERT_LE(pair[0], pair[1]) << shown;
        ASSERT_LE(pair[1], new_text.size()) << shown;
        for (size_t k = 0; k < 2; ++k) {
            ASSERT_TRUE(std::binary_search(new_at.begin(), new_at.end(), pair[k])) << shown;
            ASSERT_EQ(map_through_diff(old_text, new_text, *d, old_pair[k]), pair[k]) << shown;
        }
    }
}

// More changed lines than the line diff follows at a bounded cost (every line changed): a
// position before the change stays, and one on a line found whole once in the new text keeps
// its place in it.
TEST(TextDiff, APositionFollowsItsTextWhenEveryLineChanged) {
    std::string old_text, new_text;
    for (int i = 0; i < 3000; ++i) {
        old_text += "row " + std::to_string(i) + " old\n";
        new_text += "row " + std::to_string(i) + " new\n";
        if (i == 1500) {
            old_text += "the caret's line\n";
            new_text += "the caret's line\n";
        }
    }
    const std::optional<TextDiff> d = text_diff(old_text, new_text);
    ASSERT_TRUE(d);
    EXPECT_EQ(map_through_diff(old_text, new_text, *d, 3), 3u);
    const size_t old_at = old_text.find("the caret's line"), new_at = new_text.find("the caret's line");
    EXPECT_EQ(map_through_diff(old_text, new_text, *d, old_at + 4), new_at + 4);
}

// Long lines around the position: the position's line is looked for among the new lines once,
// each compared at most once (bench/text_follow measures the time).
TEST(TextDiff, APositionOnALongLineFollowsItsText) {
    const std::string run(500000, 'a');
    struct Case {
        const char* name;
        std::string old_text, new_text;
        size_t pos, want;
    } cases[] = {
        {"its line grew: to the change", "Q\n" + run + "\nR", "S\n" + run + run + "\nT", 100, 0},
        {"its line found after longer ones", "Q\n" + run + "\nR", "S\n" + run + "a\n" + run + "\nT",
         2 + 7, 2 + run.size() + 2 + 7},
        {"its line now there twice: on the first", "Q\n" + run + "\nR", "S\n" + run + "\n" + run + "\nT", 9, 9},
        {"at the change's end", "Q\n" + run, "S\nxx\n" + run + "\nT", 2 + run.size(), 5 + run.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextDiff> d = text_diff(c.old_text, c.new_text);
        ASSERT_TRUE(d);
        EXPECT_EQ(map_through_diff(c.old_text, c.new_text, *d, c.pos), c.want);
    }
}
