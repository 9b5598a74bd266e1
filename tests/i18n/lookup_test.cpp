/*
 * Tests the language table, code lookup, the tr, tr_fmt and tr_static lookups, JSON translation
 * maps, placeholder filling and pick_localized. Each test sets the interface language through
 * LanguageScope, so its language does not leak into the next test. Several tests set raw indices
 * past the table (57, 200, 255) to show they read as English. One test has threads ask for the
 * same maps at once and expects them all to share one result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/languages.hpp"
#include "i18n/shaping_hook.hpp"
#include "i18n/text.hpp"
#include "i18n/translations.hpp"

namespace {

// Sets the interface language for one test and puts English back afterwards.
class LanguageScope {
public:
    explicit LanguageScope(uint8_t lang) { set_ui_language(lang); }
    // Restores English, not the language before the scope, so every test starts from English.
    ~LanguageScope() { set_ui_language(LANG_ENGLISH); }
};

// These indices match the rows checked at German's "de" and Arabic's native name below.
constexpr uint8_t LANG_GERMAN = 21;
constexpr uint8_t LANG_ARABIC = 2;

}  // namespace

TEST(Languages, TableHasFiftySevenRowsWithEnglishAndJapaneseInPlace) {
    EXPECT_EQ(std::size(LANGUAGES), 57u);
    // 15 and 29 are also the raw numbers other tests pass for English and Japanese.
    EXPECT_EQ(LANGUAGES[15].code, "en");
    EXPECT_EQ(LANGUAGES[15].english_name, "English");
    EXPECT_EQ(LANGUAGES[15].japanese_name, "英語");
    EXPECT_EQ(LANGUAGES[29].code, "ja");
    EXPECT_EQ(LANGUAGES[29].native_name, "日本語");
    EXPECT_EQ(LANGUAGES[29].script, Script::CjkJp);
    // English and Japanese carry no map; their texts are the literals passed to tr.
    EXPECT_TRUE(LANGUAGES[15].translations.empty());
    EXPECT_TRUE(LANGUAGES[29].translations.empty());
    EXPECT_EQ(LANGUAGES[LANG_GERMAN].code, "de");
    EXPECT_EQ(LANGUAGES[0].code, "af");
    EXPECT_EQ(LANGUAGES[56].code, "vi");
    EXPECT_EQ(LANGUAGES[56].native_name, "Tiếng Việt");
}

TEST(Languages, RowsAreSortedByEnglishNameAndCodesAreUnique) {
    for (size_t i = 1; i < LANGUAGE_COUNT; ++i) {
        // Strict less-than proves both the sort order and that no English name repeats.
        EXPECT_LT(LANGUAGES[i - 1].english_name, LANGUAGES[i].english_name) << i;
    }
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        for (size_t k = i + 1; k < LANGUAGE_COUNT; ++k) EXPECT_NE(LANGUAGES[i].code, LANGUAGES[k].code);
    }
}

TEST(Languages, EveryTranslatedLanguageHasAnEmbeddedMap) {
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        if (i == LANG_ENGLISH || i == LANG_JAPANESE) continue;
        EXPECT_FALSE(LANGUAGES[i].translations.empty()) << LANGUAGES[i].code;
    }
}

TEST(Languages, IndexForCodeIgnoresAsciiCase) {
    struct Case {
        std::string_view code;
        std::optional<uint8_t> index;
    };
    // Only ASCII case is ignored. There is no prefix or region matching ("zh", "en-US"), and "_"
    // does not stand for "-".
    const Case cases[] = {
        {"en", 15}, {"ja", 29}, {"JA", 29}, {"zh-hans", 9}, {"ZH-HANT", 10}, {"zh-Hans", 9},
        {"fil", 17}, {"FIL", 17}, {"vi", 56}, {"af", 0},
        {"", std::nullopt}, {"zh", std::nullopt}, {"en-US", std::nullopt}, {"e", std::nullopt},
        {"xx", std::nullopt}, {"zh_Hans", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language_index_for_code(c.code), c.index) << c.code;
}

TEST(Languages, CurrentLanguageReadsOutOfRangeAsEnglish) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {15, 15}, {29, 29}, {56, 56}, {57, 15}, {200, 15}, {255, 15}};
    for (auto [stored, read] : cases) {
        LanguageScope scope(stored);
        // set_ui_language stores even an out-of-range value as given. Only current_language maps
        // 57 and above to English's 15.
        EXPECT_EQ(UI_LANGUAGE.load(), stored);
        EXPECT_EQ(current_language(), read) << int(stored);
    }
}

TEST(Languages, NativeNamesAndScripts) {
    EXPECT_EQ(language_native_name(21), "Deutsch");
    EXPECT_EQ(language_native_name(2), "العربية");
    EXPECT_EQ(language_native_name(57), "English");  // out of range reads as English, never past the table
    EXPECT_TRUE(script_is_rtl(Script::Arabic));
    EXPECT_TRUE(script_is_rtl(Script::Hebrew));
    EXPECT_FALSE(script_is_rtl(Script::Latin));
    EXPECT_FALSE(script_is_rtl(Script::Devanagari));
    // Latin, Cyrillic and Greek have no display name; other scripts are named.
    EXPECT_EQ(script_display_name(Script::Latin), "");
    EXPECT_EQ(script_display_name(Script::Cyrillic), "");
    EXPECT_EQ(script_display_name(Script::Greek), "");
    EXPECT_EQ(script_display_name(Script::Arabic), "Arabic");
    EXPECT_EQ(script_display_name(Script::CjkJp), "CJK JP");
    EXPECT_EQ(script_display_name(Script::CjkKr), "CJK KR");
    EXPECT_EQ(script_display_name(Script::Ethiopic), "Ethiopic");
}

TEST(Tr, ChoosesJapaneseOnlyForTwentyNine) {
    const std::pair<uint8_t, std::string_view> cases[] = {
        {29, "保存しました"}, {15, "Saved"}, {57, "Saved"}, {58, "Saved"}, {255, "Saved"},
    };
    for (auto [lang, want] : cases) {
        LanguageScope scope(lang);
        EXPECT_EQ(tr("保存しました", "Saved"), want) << int(lang);
    }
}

TEST(Tr, EnglishAndJapaneseReturnTheLiteralItself) {
    static constexpr const char* en = "Saved";
    LanguageScope scope(LANG_ENGLISH);
    // Pointers are compared, not contents: for English, tr hands back a view into the literal
    // itself.
    EXPECT_EQ(tr("保存しました", en).data(), en);
}

TEST(Tr, GermanTranslatesAndFallsBackToEnglish) {
    LanguageScope scope(LANG_GERMAN);
    EXPECT_EQ(tr("保存しました", "Saved"), "Gespeichert");
    // A text missing from German's map falls back to the English argument. lookup_translation
    // returns the matching argument for English and for Japanese.
    EXPECT_EQ(tr("存在しないテキスト", "A text no map holds"), "A text no map holds");
    EXPECT_EQ(lookup_translation(LANG_GERMAN, "保存しました", "Saved"), "Gespeichert");
    EXPECT_EQ(lookup_translation(LANG_ENGLISH, "保存しました", "Saved"), "Saved");
    EXPECT_EQ(lookup_translation(LANG_JAPANESE, "保存しました", "Saved"), "保存しました");
    // A language whose map is empty shows English.
    EXPECT_EQ(lookup_translation(LANG_ARABIC, "x", "Some English"), "Some English");
}

TEST(Tr, PairsOfAConstantTableAreLookedUpLikeLiterals) {
    static constexpr std::string_view table[][2] = {{"保存しました", "Saved"}};
    for (uint8_t lang : {LANG_GERMAN, LANG_JAPANESE, LANG_ENGLISH}) {
        LanguageScope scope(lang);
        // tr_static with views from a constant table must give the same text as tr with literals
        // in all three languages.
        EXPECT_EQ(tr_static(table[0][0], table[0][1]).text(), tr("保存しました", "Saved").text()) << int(lang);
    }
}

TEST(Tr, TranslationsKeepTheirStorageAcrossCalls) {
    auto a = lookup_translation(LANG_GERMAN, "保存しました", "Saved");
    auto b = lookup_translation(LANG_GERMAN, "保存しました", "Saved");
    // Both views point at the same bytes, so a translated view stays valid after the call that
    // returned it.
    EXPECT_EQ(a.data(), b.data());
}

TEST(Translations, MissingKeyOrEmptyValueGivesEnglish) {
    // In the raw string, "A\nB" is a JSON escape, and the map holds a real line feed.
    TranslationMap map = parse_translation_json(R"({"Saved": "Gespeichert", "Moved": "", "Tab": "A\nB"})");
    EXPECT_EQ(translate_with_map(map, "Saved"), "Gespeichert");
    // An empty value counts as missing and gives the English key back.
    EXPECT_EQ(translate_with_map(map, "Moved"), "Moved");
    EXPECT_EQ(translate_with_map(map, "Renamed"), "Renamed");
    EXPECT_EQ(translate_with_map(map, "saved"), "saved");  // exact, byte for byte
    EXPECT_EQ(translate_with_map(map, "Tab"), "A\nB");
}

TEST(Translations, BrokenJsonGivesAnEmptyMap) {
    // Any error empties the whole map instead of keeping the members read so far. That covers a
    // trailing comma, text or a second value after the object, a top-level value that is not an
    // object, and invalid UTF-8 inside a string.
    const char* cases[] = {
        "",
        "   ",
        "{",
        R"({"Saved": "Gespeichert",})",
        R"({"Saved": "Gespeichert"} x)",
        R"({"Saved": "Gespeichert"} {})",
        R"(["Saved"])",
        R"("Saved")",
        "null",
        "{\"Saved\": \"Ge\xFFspeichert\"}",  // invalid UTF-8
    };
    for (const char* c : cases) {
        TranslationMap map = parse_translation_json(c);
        EXPECT_TRUE(map.empty()) << c;
        EXPECT_EQ(translate_with_map(map, "Saved"), "Saved");
    }
}

TEST(Translations, WellFormedMapsParse) {
    EXPECT_EQ(parse_translation_json(" {\"a\": \"b\"} \n\t").size(), 1u);  // whitespace after is fine
    TranslationMap dup = parse_translation_json(R"({"a": "1", "a": "2"})");
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(dup.at("a"), "2");  // a repeated name keeps its last value
    TranslationMap mixed = parse_translation_json(R"({"a": 1, "b": "x", "c": null})");
    // Non-string values are dropped one by one, unlike broken JSON, which empties the map.
    EXPECT_EQ(mixed.size(), 1u);  // only string values are translations
    EXPECT_TRUE(parse_translation_json("{}").empty());
}

TEST(FillPlaceholders, FollowsTheBraceRules) {
    struct Case {
        std::string_view templ;
        std::string_view want;
    };
    // "{{" and "}}" give one brace, and a known "{name}" is replaced. An unknown name stays
    // literal, braces included. A name runs to the next '}' even past a '{'. For "{{{x}}}", "{{"
    // gives "{", "{x}" gives "1" and "}}" gives "}", which makes "{1}". "}}}" gives "}" then a
    // lone "}".
    const Case cases[] = {
        {"{{x}}", "{x}"},
        {"{x}", "1"},
        {"a{x}b{x}c", "a1b1c"},
        {"{y}", "{y}"},
        {"}", "}"},
        {"a}b", "a}b"},
        {"{", "{"},
        {"a{x", "a{x"},
        {"{x", "{x"},
        {"{{", "{"},
        {"}}", "}"},
        {"}}}", "}}"},
        {"{{{x}}}", "{1}"},
        {"{}", "{}"},
        {"{ x }", "{ x }"},  // names are taken exactly, no trimming
        {"{a{x}", "{a{x}"},  // the name runs to the next '}', '{' included
        {"{x}{", "1{"},
        {"{a {{x", "{a {x"},    // an unclosed '{' is literal and scanning goes on after it
        {"{a {{x}", "{a {{x}"},  // ...but here the name "a {{x" runs to the '}' and is unknown
        {"", ""},
        {"plain", "plain"},
        {"日本{x}語", "日本1語"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.templ, {{"x", 1}}), c.want) << c.templ;
}

TEST(FillPlaceholders, ValuesAreNotScannedAgainAndFirstArgumentWins) {
    // Values are inserted without being scanned again. The first argument with a name wins,
    // argument order is free, integers print across their full range, and an empty name fills
    // "{}".
    EXPECT_EQ(fill_placeholders("{x}", {{"x", "{x}"}}), "{x}");
    EXPECT_EQ(fill_placeholders("{x}", {{"x", "{{y}}"}, {"y", "2"}}), "{{y}}");
    EXPECT_EQ(fill_placeholders("{x}", {{"x", "first"}, {"x", "second"}}), "first");
    EXPECT_EQ(fill_placeholders("{a}-{b}", {{"b", 2}, {"a", 1}}), "1-2");
    EXPECT_EQ(fill_placeholders("{n}", {{"n", 18446744073709551615ull}}), "18446744073709551615");
    EXPECT_EQ(fill_placeholders("{n}", {{"n", -3}}), "-3");
    EXPECT_EQ(fill_placeholders("{}", {{"", "empty"}}), "empty");
    std::string owned = "v";
    EXPECT_EQ(fill_placeholders("{s}", {{"s", owned}}), "v");
}

TEST(TrFmt, FillsTheTextOfTheCurrentLanguage) {
    {
        LanguageScope scope(LANG_ENGLISH);
        EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "Deutsch"}}), "Language: Deutsch");
    }
    {
        LanguageScope scope(LANG_JAPANESE);
        EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "日本語"}}), "表示言語: 日本語");
    }
    {
        LanguageScope scope(LANG_GERMAN);
        EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "Deutsch"}}), "Sprache: Deutsch");
    }
    {
        LanguageScope scope(200);
        // Index 200 reads as English, so the English template "{{b}} {n}" is the one filled,
        // giving "{b} 3".
        EXPECT_EQ(tr_fmt("{{a}}", "{{b}} {n}", {{"n", 3}}), "{b} 3");
    }
}

TEST(PickLocalized, ChoosesCurrentThenEnglishThenFirst) {
    struct Case {
        uint8_t lang;
        std::initializer_list<LocalizedVariant> variants;
        std::string_view want;
    };
    // The order is the current language's code, then "en", then the first variant, and an empty
    // list gives "". German with "ja" and "fr" falls to the first, "J". Codes compare exactly, so
    // index 9 skips "zh-hans".
    const Case cases[] = {
        {LANG_JAPANESE, {{"ja", "J"}, {"en", "E"}}, "J"},
        {LANG_ENGLISH, {{"ja", "J"}, {"en", "E"}}, "E"},
        {LANG_GERMAN, {{"ja", "J"}, {"en", "E"}}, "E"},
        {LANG_ARABIC, {{"ja", "J"}, {"en", "E"}}, "E"},
        {200, {{"ja", "J"}, {"en", "E"}}, "E"},
        {LANG_GERMAN, {{"ja", "J"}, {"fr", "F"}}, "J"},
        {LANG_GERMAN, {{"fr", "F"}, {"de", "D"}}, "D"},
        {9, {{"zh-hans", "lower"}, {"zh-Hans", "exact"}}, "exact"},  // the code is compared exactly
        {LANG_ENGLISH, {}, ""},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.lang);
        EXPECT_EQ(pick_localized(c.variants), c.want) << int(c.lang);
    }
}

TEST(Translations, SlotsAreFilledOnceWhenThreadsRace) {
    // Every thread asks for the German and Arabic maps at the same moment; all must see the
    // same, complete maps.
    constexpr int kThreads = 8;
    std::vector<const char*> german(kThreads), arabic(kThreads);
    std::vector<size_t> sizes(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread counts itself in and spins until all have started, so every lookup
            // begins together.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            german[t] = lookup_translation(LANG_GERMAN, "保存しました", "Saved").data();
            arabic[t] = lookup_translation(LANG_ARABIC, "移動しました", "Moved").data();
            sizes[t] = translation_map(LANG_GERMAN).size();
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        // Equal pointers show one shared map per language, not one copy per thread.
        EXPECT_EQ(german[t], german[0]);
        EXPECT_EQ(arabic[t], arabic[0]);
        EXPECT_EQ(sizes[t], sizes[0]);
    }
    // Only a pointer was kept, so the 11 bytes of "Gespeichert" are compared.
    EXPECT_EQ(std::string_view(german[0], 11), "Gespeichert");
    EXPECT_EQ(&translation_map(LANG_GERMAN), &translation_map(LANG_GERMAN));
    EXPECT_TRUE(translation_map(LANG_ENGLISH).empty());
    EXPECT_TRUE(translation_map(LANG_JAPANESE).empty());
    // An index past the table gives an empty map.
    EXPECT_TRUE(translation_map(200).empty());
}

TEST(Translations, GermanCoversTheWholeCatalogue) {
    // A set is used because an English text with two Japanese wordings ("Pin") appears once. Equal
    // sizes plus every text being present mean the German map has no extra keys.
    std::set<std::string_view> english;
    for (const auto& p : text_catalogue()) english.insert(p.second);
    const TranslationMap& de = translation_map(LANG_GERMAN);
    EXPECT_EQ(de.size(), english.size());
    for (auto en : english) EXPECT_TRUE(de.count(std::string(en))) << en;
    LanguageScope scope(LANG_GERMAN);
    EXPECT_EQ(tr("ピン留め", "Pinned"), "Angeheftet");
    EXPECT_EQ(tr_fmt("{count} 件", "{count} notes", {{"count", 3}}), "3 Notizen");
    EXPECT_EQ(lookup_translation(LANG_GERMAN, "## 目次\n\n", "## Contents\n\n"), "## Inhalt\n\n");
}
