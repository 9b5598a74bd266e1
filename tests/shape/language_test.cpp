/*
 * Tests the language layer: matching locale tags and environment variables to a language index,
 * folding text for search, filtering the picker's rows, applying a saved or detected language
 * against the scripts a font installer reports, and keeping the list of pinned codes. Tests that
 * switch the interface language set English again in SetUp and TearDown, because labels, headings
 * and the picker's matching read the current interface language. DetectEnv unsets the system
 * locale variables and gives an isolated home, so detection sees only what each test sets. The
 * apply tests pass a fake installer that logs each pairing and script it is asked for and reports
 * a fixed set of covered scripts.
 */
#include "shape/language.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "i18n/text.hpp"
#include "support/temp_env.hpp"

namespace {

// Looks up a code in the language table; nullopt for a code the table lacks, so callers
// dereference it only for codes known to exist.
std::optional<uint8_t> idx(std::string_view code) { return language_index_for_code(code); }

TEST(MatchLocaleTag, TagsAndAliases) {
    struct Case {
        const char* tag;
        const char* code;  // nullptr: no language
    };
    // The cases show what the matcher accepts: case and surrounding blanks are ignored, any of
    // '-', '_', '.', '@' splits the tag (even leading ones, as in "..ru.."), three-letter and
    // retired codes (iw, in, mo, no) map to current ones, Chinese takes Hant from a TW, HK or MO
    // region or a Hant script and Hans otherwise, and C, POSIX or unknown tags give no language;
    // not every three-letter form is known ("kor").
    const Case cases[] = {
        {"ja-JP", "ja"},       {"ja_JP.UTF-8", "ja"},  {"JPN", "ja"},           {"  en_US  ", "en"},
        {"eng", "en"},         {"deu", "de"},          {"ger", "de"},           {"spa", "es"},
        {"fra", "fr"},         {"fre", "fr"},          {"fil", "fil"},          {"tl_PH", "fil"},
        {"iw_IL", "he"},       {"in", "id"},           {"no_NO", "nb"},         {"nb", "nb"},
        {"mo", "ro"},          {"pt-BR", "pt"},        {"sr-Latn-RS", "sr"},    {"nn-NO", "nn"},
        {"zh-TW", "zh-Hant"},  {"zh_Hant_HK", "zh-Hant"}, {"zh-HK", "zh-Hant"}, {"zho-MO", "zh-Hant"},
        {"zh-Hans-HK", "zh-Hans"}, {"zh-CN", "zh-Hans"}, {"zh", "zh-Hans"},     {"chi", "zh-Hans"},
        {"de_DE@euro", "de"},  {"..ru..", "ru"},       {"kor", nullptr},        {"C", nullptr},
        {"posix", nullptr},    {"C.UTF-8", nullptr},   {"", nullptr},           {"-_.@", nullptr},
        {"xx-YY", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<uint8_t> expected = c.code ? idx(c.code) : std::nullopt;
        if (c.code) {
            // Guards against a mistyped expected code, which would otherwise turn the case into an
            // expected miss.
            ASSERT_TRUE(expected.has_value()) << c.code;
        }
        EXPECT_EQ(match_locale_tag(c.tag), expected) << c.tag;
    }
}

// Members unset LANGUAGE, LC_ALL, LC_MESSAGES and LANG for the fixture's lifetime, so only the
// variables a test sets reach detection.
struct DetectEnv {
    IsolatedHome home;
    ScopedEnv language{"LANGUAGE", std::nullopt};
    ScopedEnv lc_all{"LC_ALL", std::nullopt};
    ScopedEnv lc_messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lang{"LANG", std::nullopt};
};

// The app's own variable outranks every system locale variable.
TEST(DetectLanguage, EnvironmentVariableComesFirst) {
    DetectEnv env;
    ScopedEnv os("LANG", "de_DE.UTF-8");
    ScopedEnv pn("PEBBLE_NOTES_LANG", "zh_TW");
    EXPECT_EQ(detect_language(), *idx("zh-Hant"));
}

// An unmappable app variable does not end detection; LANGUAGE is a colon-separated list tried in
// order, so "xx" fails, "fr_CA" gives French and LANG's Japanese is never reached.
TEST(DetectLanguage, UnmappableVariableFallsToSystemList) {
    DetectEnv env;
    ScopedEnv pn("PEBBLE_NOTES_LANG", "klingon");
    ScopedEnv list("LANGUAGE", "xx:fr_CA:de");
    ScopedEnv os("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(detect_language(), *idx("fr"));
}

// A value that is not valid UTF-8 counts as unset, and detection goes on to LC_MESSAGES.
TEST(DetectLanguage, InvalidUnicodeVariableIsSkipped) {
    DetectEnv env;
    ScopedEnv pn("PEBBLE_NOTES_LANG", "ja\xff");
    ScopedEnv os("LC_MESSAGES", "ko_KR.UTF-8");
    EXPECT_EQ(detect_language(), *idx("ko"));
}

// An empty app variable is skipped, and LC_ALL is read before LANG.
TEST(DetectLanguage, LocaleVariablesInOrder) {
    DetectEnv env;
    ScopedEnv pn("PEBBLE_NOTES_LANG", "");
    ScopedEnv all("LC_ALL", "sv_SE.UTF-8");
    ScopedEnv os("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(detect_language(), *idx("sv"));
}

// When no variable maps to a language, English is the result.
TEST(DetectLanguage, NothingMapsGivesEnglish) {
    DetectEnv env;
    ScopedEnv pn("PEBBLE_NOTES_LANG", "tlh");
    ScopedEnv list("LANGUAGE", "xx:yy");
    ScopedEnv os("LANG", "C");
    EXPECT_EQ(detect_language(), LANG_ENGLISH);
}

TEST(FoldForSearch, LowerCasesAndRemovesDiacritics) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Français", "francais"},
        {"Oʻzbekcha", "ozbekcha"},
        {"Tiếng Việt", "tieng viet"},
        {"Straße", "strase"},  // ß becomes one letter
        {"Æsir", "asir"},
        {"Đà Nẵng", "da nang"},
        {"Azərbaycan dili", "azerbaycan dili"},
        {"don’t 'x'", "dont x"},
        {"ÞÓRR", "torr"},
        {"Ελληνικά", "ελληνικά"},  // other scripts only lower-cased
        {"日本語", "日本語"},
        {"İ", "i\u0307"},  // the combining dot from the lower-case mapping stays
    };
    for (const Case& c : cases) EXPECT_EQ(fold_for_search(c.in), c.out) << c.in;
}

class LanguageOptions : public ::testing::Test {
protected:
    // Resetting both before and after keeps the interface language one test chose from leaking
    // into the next.
    void SetUp() override { set_ui_language(LANG_ENGLISH); }
    void TearDown() override { set_ui_language(LANG_ENGLISH); }
};

TEST_F(LanguageOptions, EmptySearchShowsSystemEntryAndEveryLanguage) {
    // A blank query trims to empty, which lists the system entry (nullopt) first and then every
    // index in table order.
    auto opts = language_options("   ");
    ASSERT_EQ(opts.size(), LANGUAGE_COUNT + 1);
    EXPECT_EQ(opts[0], std::nullopt);
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) EXPECT_EQ(opts[i + 1], std::optional<uint8_t>(uint8_t(i)));
}

TEST_F(LanguageOptions, Queries) {
    using Entries = std::vector<LanguageEntry>;
    // Queries are folded before matching: "francais" finds Français, romanised "nihongo" finds
    // nothing, and "norsk" finds both Norwegian entries in table order.
    EXPECT_EQ(language_options("francais"), Entries{idx("fr")});
    EXPECT_EQ(language_options("nihongo"), Entries{});
    EXPECT_EQ(language_options("日本"), Entries{idx("ja")});
    EXPECT_EQ(language_options("norsk"), (Entries{idx("nb"), idx("nn")}));
    EXPECT_EQ(language_options("ozbek"), Entries{idx("uz")});
    auto zh = language_options("zh");
    EXPECT_EQ(zh, (Entries{idx("zh-Hans"), idx("zh-Hant")}));
    // The system entry is found by its English text ("OS", "System setting") and also by Japanese
    // text ("自動") while the interface is English, and it always leads the list.
    auto os = language_options(" OS ");
    ASSERT_FALSE(os.empty());
    EXPECT_EQ(os[0], std::nullopt);
    EXPECT_EQ(language_options("自動"), Entries{std::nullopt});
    EXPECT_EQ(language_options("System setting")[0], std::nullopt);
}

TEST_F(LanguageOptions, SystemEntryMatchesTheInterfaceLanguagesText) {
    set_ui_language(LANG_JAPANESE);
    // With a Japanese interface the system entry also matches the Japanese wording of its label.
    auto opts = language_options("OS 言語");
    ASSERT_FALSE(opts.empty());
    EXPECT_EQ(opts[0], std::nullopt);
}

// Builds an InstalledFonts whose only content is the given covered scripts.
InstalledFonts fonts_covering(std::vector<Script> covered) {
    InstalledFonts f;
    f.covered_scripts = std::move(covered);
    return f;
}

// The returned function captures this, so the installer must outlive every call; each call logs
// its pairing and script and returns the same coverage.
struct FakeInstaller {
    std::vector<Script> covered;
    std::vector<std::pair<FontPairing, Script>> calls;
    InstallFontsFn fn() {
        return [this](FontDefinitions&, FontPairing p, Script s) {
            calls.emplace_back(p, s);
            return fonts_covering(covered);
        };
    }
};

class ApplyLanguage : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(LANG_ENGLISH); }
    void TearDown() override { set_ui_language(LANG_ENGLISH); }
    DetectEnv env;
    FontDefinitions defs;
};

// Thai is not covered, so the installer is asked first for Thai with the theme's pairing and then
// for Latin for the English fallback; the interface shows English with a notice naming a font to
// install, while the saved choice stays Thai.
TEST_F(ApplyLanguage, MissingScriptFontFallsBackToEnglishWithNotice) {
    Config cfg;
    cfg.language = *idx("th");
    cfg.theme = Theme::Paper;  // Match theme: Paper's pairing is Mincho
    FakeInstaller install;
    install.covered = {Script::CjkJp};
    AppliedLanguage r = apply_language_with(defs, cfg, install.fn());
    EXPECT_EQ(current_language(), LANG_ENGLISH);
    ASSERT_TRUE(r.notice.has_value());
    EXPECT_EQ(*r.notice,
              "No font for Thai was found, so the interface is shown in English. Install one (e.g. Noto Sans Thai) "
              "and restart.");
    ASSERT_EQ(install.calls.size(), 2u);
    EXPECT_EQ(install.calls[0], std::make_pair(FontPairing::Mincho, Script::Thai));
    EXPECT_EQ(install.calls[1], std::make_pair(FontPairing::Mincho, Script::Latin));
    EXPECT_EQ(cfg.language, idx("th"));  // the choice stays saved
    // The picker then names Thai in English.
    EXPECT_EQ(language_label(r.fonts.covered_scripts, *idx("th")), "Thai");
}

TEST_F(ApplyLanguage, CoveredScriptIsShown) {
    Config cfg;
    cfg.language = *idx("ar");
    // An explicit font pairing is what reaches the installer, as the logged call shows.
    cfg.font_pairing = FontPairing::Mono;
    FakeInstaller install;
    install.covered = {Script::Arabic};
    AppliedLanguage r = apply_language_with(defs, cfg, install.fn());
    EXPECT_EQ(current_language(), *idx("ar"));
    EXPECT_FALSE(r.notice.has_value());
    ASSERT_EQ(install.calls.size(), 1u);
    EXPECT_EQ(install.calls[0], std::make_pair(FontPairing::Mono, Script::Arabic));
}

TEST_F(ApplyLanguage, LatinCyrillicAndGreekAreNeverRefused) {
    // These languages are applied even though the installer reports no covered script, and no
    // notice is given.
    for (const char* code : {"ru", "el", "vi"}) {
        Config cfg;
        cfg.language = *idx(code);
        FakeInstaller install;  // covers nothing
        AppliedLanguage r = apply_language_with(defs, cfg, install.fn());
        EXPECT_EQ(current_language(), *idx(code)) << code;
        EXPECT_FALSE(r.notice.has_value()) << code;
    }
}

// A saved language is used as it is; the environment is not consulted.
TEST_F(ApplyLanguage, SavedLanguageWinsOverEnvironment) {
    ScopedEnv pn("PEBBLE_NOTES_LANG", "fr");
    Config cfg;
    cfg.language = *idx("de");
    FakeInstaller install;
    (void)apply_language_with(defs, cfg, install.fn());
    EXPECT_EQ(current_language(), *idx("de"));
}

// With no saved language, detection from the environment decides.
TEST_F(ApplyLanguage, NoSettingDetects) {
    ScopedEnv pn("PEBBLE_NOTES_LANG", "fr_FR");
    Config cfg;
    FakeInstaller install;
    (void)apply_language_with(defs, cfg, install.fn());
    EXPECT_EQ(current_language(), *idx("fr"));
}

TEST_F(ApplyLanguage, StoredIndexOutOfRangeIsEnglish) {
    Config cfg;
    // An index past the end of the table gives English rather than an error.
    cfg.language = 200;
    FakeInstaller install;
    (void)apply_language_with(defs, cfg, install.fn());
    EXPECT_EQ(current_language(), LANG_ENGLISH);
}

// A label is the native name when the script can be drawn without a reported script font (Latin,
// Cyrillic); Japanese needs CjkJp coverage and Hindi a Devanagari font, else the English name is
// shown.
TEST(LanguageLabel, NativeNameWhenDisplayable) {
    set_ui_language(LANG_ENGLISH);
    const std::vector<Script> none;
    EXPECT_EQ(language_label(none, *idx("fr")), "Français");
    EXPECT_EQ(language_label(none, *idx("ru")), "Русский");
    EXPECT_EQ(language_label(none, *idx("ja")), "Japanese");
    const std::vector<Script> cjk{Script::CjkJp};
    EXPECT_EQ(language_label(cjk, *idx("ja")), "日本語");
    EXPECT_EQ(language_label(none, *idx("hi")), "Hindi");
}

TEST_F(LanguageOptions, FindsByCodeNativeAndEnglishName) {
    using Entries = std::vector<LanguageEntry>;
    const Entries by_code = language_options("ja");  // Azerbaijani's English name holds "ja" too
    EXPECT_NE(std::find(by_code.begin(), by_code.end(), idx("ja")), by_code.end());
    EXPECT_EQ(language_options("日本"), (Entries{idx("ja")}));
    EXPECT_EQ(language_options("japanese"), (Entries{idx("ja")}));
    ASSERT_FALSE(language_options("auto").empty());
    EXPECT_EQ(language_options("auto")[0], std::nullopt);
    // The first row for the first three letters of "Deutsch" is German (Enter chooses it).
    ASSERT_FALSE(language_options("deu").empty());
    EXPECT_EQ(language_options("deu")[0], idx("de"));
    EXPECT_EQ(language_options("Deu")[0], idx("de"));
    // A query that matches nothing gives an empty list, without even the system entry.
    EXPECT_TRUE(language_options("qqq").empty());
}

// Pins are trimmed and matched without case, unknown or empty codes are dropped, and the pins' own
// order is kept.
TEST(PinnedLanguages, IndicesTrimAndIgnoreCaseAndSkipUnknownCodes) {
    using Pins = std::vector<std::string>;
    using Ix = std::vector<uint8_t>;
    struct Case {
        Pins pins;
        Ix want;
    };
    const Case cases[] = {
        {major_languages(), Ix{*idx("en"), *idx("zh-Hans"), *idx("es"), *idx("fr"), *idx("de"), *idx("ja"),
                               *idx("pt"), *idx("ru")}},
        {Pins{" de ", "ZH-HANS", "xx", "", "ja"}, Ix{*idx("de"), *idx("zh-Hans"), *idx("ja")}},
        {Pins{}, Ix{}},
    };
    for (const Case& c : cases) EXPECT_EQ(pinned_language_indices(c.pins), c.want);
}

// Toggling removes the first entry that matches after trimming and ignoring case, or appends the
// code as the table spells it; unknown entries are left alone, and an index past the table changes
// nothing.
TEST(PinnedLanguages, PinnedTestAndToggleTrimEveryEntry) {
    using Pins = std::vector<std::string>;
    struct Case {
        Pins before;
        const char* code;
        bool pinned;  // before the click
        Pins after;
    };
    const Case cases[] = {
        {Pins{"en"}, "de", false, Pins{"en", "de"}},
        {Pins{"en", "de"}, "de", true, Pins{"en"}},
        {Pins{"ZH-HANS"}, "zh-Hans", true, Pins{}},               // case ignored
        {Pins{" de", "en"}, "de", true, Pins{"en"}},               // a blank-padded pin counts and is removed
        {Pins{"en"}, "zh-Hant", false, Pins{"en", "zh-Hant"}},     // appended as the table spells it
        {Pins{"de", "DE"}, "de", true, Pins{"DE"}},                // only the first entry goes
        {Pins{"xx"}, "en", false, Pins{"xx", "en"}},               // unknown codes stay
    };
    for (const Case& c : cases) {
        Pins pins = c.before;
        EXPECT_EQ(language_is_pinned(pins, *idx(c.code)), c.pinned) << c.code;
        toggle_language_pin(pins, *idx(c.code));
        EXPECT_EQ(pins, c.after) << c.code;
    }
    Pins pins{"en"};
    toggle_language_pin(pins, 200);  // no such language: nothing changes
    EXPECT_EQ(pins, Pins{"en"});
    EXPECT_FALSE(language_is_pinned(pins, 200));
}

TEST(PinnedLanguages, ResetIsOfferedOnlyWhenThePinsDifferFromTheMajorLanguages) {
    using Pins = std::vector<std::string>;
    // Only an exact copy of the major list counts: a change of order, case, padding or length
    // makes pins_are_major false, and the reset is offered.
    EXPECT_EQ(major_languages(), (Pins{"en", "zh-Hans", "es", "fr", "de", "ja", "pt", "ru"}));
    EXPECT_TRUE(pins_are_major(major_languages()));
    Pins reordered = major_languages();
    std::swap(reordered[0], reordered[1]);
    Pins cased = major_languages();
    cased[1] = "zh-hans";
    Pins padded = major_languages();
    padded[0] = " en";
    Pins longer = major_languages();
    longer.push_back("ko");
    for (const Pins& p : {reordered, cased, padded, longer, Pins{}}) EXPECT_FALSE(pins_are_major(p));
}

// The heading is "Language" in English and otherwise the translation of "Language" followed by " /
// Language"; the second name is the language's name in the interface language, nullopt when it
// equals the native name or the index is unknown.
TEST(LanguagePicker, HeadingAndSecondNameFollowTheInterfaceLanguage) {
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(language_heading(), "Language");
    EXPECT_EQ(language_second_name(*idx("de")), "German");
    EXPECT_EQ(language_second_name(*idx("en")), std::nullopt);  // same as its own name
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(language_heading(), "言語 / Language");
    EXPECT_EQ(language_second_name(*idx("de")), "ドイツ語");
    EXPECT_EQ(language_second_name(*idx("ja")), std::nullopt);
    set_ui_language(*idx("de"));
    EXPECT_EQ(language_heading(), std::string(tr("言語", "Language").text()) + " / Language");
    EXPECT_NE(language_heading(), "Language / Language");
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(language_second_name(200), std::nullopt);
}

}  // namespace
