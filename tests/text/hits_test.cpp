#include "text/hits.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/hit_texts.hpp"
#include "text/unicode.hpp"

TEST(HitRanges, MergingAndCaps) {
    const std::vector<std::string> ab_cd = {"ab", "cd"}, ab_b = {"ab", "b"};
    EXPECT_EQ(find_hit_ranges("abcd", ab_cd), (std::vector<ByteRange>{{0, 4}}));
    EXPECT_EQ(find_hit_ranges("abcd", ab_b), (std::vector<ByteRange>{{0, 2}}));
    const std::vector<std::string> plan = {"plan"};
    EXPECT_EQ(find_hit_ranges("A PLAN, a Plan.", plan), (std::vector<ByteRange>{{2, 6}, {10, 14}}));
    const std::vector<std::string> empty_and_long = {"", "much longer than the text"};
    EXPECT_TRUE(find_hit_ranges("text", empty_and_long).empty());
    EXPECT_TRUE(find_hit_ranges("", plan).empty());

    // The first term collects up to 201 ranges; later terms add their first occurrence only.
    const std::string text = repeat("x ", 300) + repeat("y ", 5);
    const std::vector<std::string> xy = {"x", "y"};
    std::vector<ByteRange> capped = find_hit_ranges(text, xy);
    EXPECT_EQ(capped.size(), 202u);
    EXPECT_EQ(capped.back(), (ByteRange{600, 601}));
    const std::vector<std::string> yx = {"y", "x"};
    EXPECT_EQ(find_hit_ranges(text, yx).size(), 201u);  // the cap counts every range held

    // A term that matches inside a character of the text is passed over.
    const std::vector<std::string> partial = {"\x81"};  // continuation byte of "あ" (E3 81 82)
    EXPECT_TRUE(find_hit_ranges("あ", partial).empty());
}

TEST(HitSegments, Split) {
    using S = std::vector<HitSegment>;
    const std::vector<ByteRange> none;
    EXPECT_EQ(split_hit_segments("", none), S{});
    EXPECT_EQ(split_hit_segments("abc", none), (S{{"abc", false}}));
    const std::vector<ByteRange> all = {{0, 3}};
    EXPECT_EQ(split_hit_segments("abc", all), (S{{"abc", true}}));
    const std::vector<ByteRange> mid = {{1, 2}, {4, 6}};
    EXPECT_EQ(split_hit_segments("abcdefg", mid), (S{{"a", false}, {"b", true}, {"cd", false}, {"ef", true}, {"g", false}}));
    // Beyond the text, or starting before the previous end: skipped.
    const std::vector<ByteRange> bad = {{0, 2}, {1, 3}, {5, 9}, {3, 4}};
    EXPECT_EQ(split_hit_segments("abcdef", bad), (S{{"ab", true}, {"c", false}, {"d", true}, {"ef", false}}));
    const std::vector<ByteRange> at_start = {{0, 1}};
    EXPECT_EQ(split_hit_segments("ab", at_start), (S{{"a", true}, {"b", false}}));
}

// Lower-casing that changes a text's length: offsets found in the lower-cased copy land on the
// original's characters.
TEST(HitRanges, LengthChangingCase) {
    // "İ" (2 bytes) lower-cases to "i̇" (3 bytes); "K" (Kelvin sign, 3 bytes) to "k" (1 byte).
    const std::string text = "İİ Plan KKK plan";
    const std::vector<std::string> plan = {"plan"};
    EXPECT_EQ(hit_texts(text, find_hit_ranges(text, plan)), (std::vector<std::string>{"Plan", "plan"}));
    const std::vector<std::string> dotted = {to_lower("İ")};
    EXPECT_EQ(find_hit_ranges(text, dotted), (std::vector<ByteRange>{{0, 4}}));
    // A match of part of one character's lower-cased form covers the whole character.
    const std::vector<std::string> i = {"i"};
    EXPECT_EQ(find_hit_ranges("aİb", i), (std::vector<ByteRange>{{1, 3}}));
    const std::vector<std::string> k = {"kk"};
    EXPECT_EQ(hit_texts(text, find_hit_ranges(text, k)), (std::vector<std::string>{"KK"}));
}

TEST(LengthChangingCase, OffsetMappingMatchesTheFullMap) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"a", "B", " ", "İ", "K", "Ω", "Ⱥ", "東", "é", "ß", "ẞ", "\n", "😀"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const size_t n = rng() % 40;
        for (size_t i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        const std::string lower = to_lower(text);
        const LoweredText full = to_lower_mapped(text);
        ASSERT_EQ(full.text, lower);
        for (size_t off = 0; off <= lower.size(); ++off) {
            if (off < lower.size() && (static_cast<unsigned char>(lower[off]) & 0xC0) == 0x80) continue;
            ASSERT_EQ(lowered_to_original(text, lower, off), full.to_original(off)) << text << " @" << off;
            // As the end of a range: inside one character's lower-cased form means its end.
            size_t end = off;
            while (end > 0 && end < lower.size() && full.origin[end] == full.origin[end - 1]) ++end;
            ASSERT_EQ(lowered_to_original(text, lower, off, true), full.to_original(end)) << text << " @" << off;
        }
    }
}

TEST(FindBytes, AgreesWithStringFind) {
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        std::string hay(rng() % 200, 'a');
        for (char& c : hay) c = static_cast<char>('a' + rng() % 2);
        std::string needle(1 + rng() % 12, 'a');
        for (char& c : needle) c = static_cast<char>('a' + rng() % 2);
        const size_t from = rng() % (hay.size() + 2);
        ASSERT_EQ(find_bytes(hay, needle, from), std::string_view(hay).find(needle, from)) << hay << " / " << needle;
    }
    EXPECT_EQ(find_bytes("abc", "", 1), 1u);
    EXPECT_EQ(find_bytes("abc", "", 4), std::string_view::npos);
    size_t first = 0;
    EXPECT_EQ(count_occurrences(repeat("ab", 50), "ab", 10, first), 10u);
    EXPECT_EQ(first, 0u);
}
