/*
 * Checks the built-in table of Japanese and English text pairs. Every side must be non-empty valid
 * UTF-8 with the same placeholders on both sides, and no pair may appear twice. The fixed pairs
 * must stay apart from the translated ones, and a few known pairs must be present with exact,
 * case-sensitive English lookups.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "i18n/catalogue.hpp"
#include "placeholders.hpp"
#include "text/utf8.hpp"

TEST(Catalogue, PairsAreWellFormed) {
    const auto& cat = text_catalogue();
    // The lower bound keeps an empty or truncated catalogue from passing every loop below without
    // checking anything.
    ASSERT_GT(cat.size(), 400u);
    std::set<TextPair> seen;
    for (const auto& [ja, en] : cat) {
        EXPECT_FALSE(ja.empty()) << en;
        EXPECT_FALSE(en.empty()) << ja;
        EXPECT_TRUE(is_valid_utf8(ja)) << en;
        EXPECT_TRUE(is_valid_utf8(en)) << en;
        // std::set::insert reports false for a pair already seen, so the second copy of a pair is
        // the one reported.
        EXPECT_TRUE(seen.insert({ja, en}).second) << "pair listed twice: " << en;
        // Both sides are filled from the same arguments.
        EXPECT_EQ(placeholder_set(ja), placeholder_set(en)) << en;
    }
}

TEST(Catalogue, FixedPairsAreSeparateAndWellFormed) {
    std::set<TextPair> translated(text_catalogue().begin(), text_catalogue().end());
    for (const auto& [ja, en] : fixed_text_catalogue()) {
        EXPECT_FALSE(ja.empty());
        EXPECT_FALSE(en.empty());
        // A fixed pair must not also be listed among the translated pairs.
        EXPECT_EQ(translated.count({ja, en}), 0u) << en;
        EXPECT_EQ(placeholder_set(ja), placeholder_set(en)) << en;
    }
}

TEST(Catalogue, EnglishRepeatsOnlyWithDifferentJapanese) {
    std::map<std::string_view, std::set<std::string_view>> by_english;
    for (const auto& [ja, en] : text_catalogue()) by_english[en].insert(ja);
    size_t repeated = 0;
    // An English text with k Japanese wordings adds k - 1. The sum below equals the catalogue size
    // only if no pair is listed twice. For example, "Pin" with two wordings gives one map entry
    // plus one repeat, which covers its two pairs.
    for (const auto& [en, jas] : by_english) repeated += jas.size() - 1;
    EXPECT_EQ(by_english.size() + repeated, text_catalogue().size());
    // The few English texts with two Japanese wordings.
    EXPECT_EQ(by_english["Pin"].size(), 2u);
    EXPECT_EQ(by_english["Saved"].size(), 1u);
}

TEST(Catalogue, HoldsTheKnownPairs) {
    const TextPair known[] = {
        {"保存しました", "Saved"},
        {"表示言語: {lang}", "Language: {lang}"},
        {"システム設定（OS 言語）", "System setting (OS language)"},
        {"| 項目 | 内容 |\n| --- | --- |\n|  |  |\n|  |  |\n", "| Item | Details |\n| --- | --- |\n|  |  |\n|  |  |\n"},
        {"バージョン", "Version"},
    };
    std::set<TextPair> all(text_catalogue().begin(), text_catalogue().end());
    for (const auto& p : known) EXPECT_EQ(all.count(p), 1u) << p.second;
    EXPECT_TRUE(catalogue_has_english("Saved"));
    // The English lookup is exact, so a change of case misses.
    EXPECT_FALSE(catalogue_has_english("saved"));
    EXPECT_FALSE(catalogue_has_english("Usage:"));  // command line: chosen by language, not translated
}
