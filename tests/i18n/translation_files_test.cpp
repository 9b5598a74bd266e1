// Checks every translation map shipped with the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/font_index.hpp"
#include "i18n/languages.hpp"
#include "map_checks.hpp"
#include "support/temp_env.hpp"

namespace {

std::string join(const std::vector<std::string>& v) {
    std::ostringstream out;
    for (const auto& s : v) out << "\n  " << s;
    return out.str();
}

std::filesystem::path translations_dir() { return source_dir() / "src" / "i18n" / "translations"; }

}  // namespace

// The fonts of this machine, indexed once for every test here.
FontCoverage& machine_fonts() {
    static FontCoverage coverage(system_font_dirs());
    return coverage;
}

TEST(TranslationFiles, CheckerCatchesBadMaps) {
    struct Case {
        std::string code;    // the language whose rules apply
        std::string text;
        std::string expect;  // part of the first problem, empty for a good map
        bool complete = false;
    };
    const Case cases[] = {
        {"de", R"~({"Saved": "Gespeichert"})~", ""},
        {"de", R"~({})~", ""},
        {"de", R"~({"Language: {lang}": "Sprache: {lang}"})~", ""},
        {"de", R"~({"Saved": "A", "Saved": "B"})~", "given twice"},
        {"de", R"~({"Saved": ""})~", "empty value"},
        {"de", R"~({"Not a known text": "x"})~", "not an interface text"},
        {"de", R"~({"Language: {lang}": "Sprache: {sprache}"})~", "placeholders differ"},
        {"de", R"~({"Language: {lang}": "Sprache"})~", "placeholders differ"},
        {"de", R"~({"Saved": 1})~", "not a string"},
        {"de", R"~({"Saved": {"a": "b"}})~", "not a string"},
        {"de", R"~(["Saved"])~", "not one object"},
        {"de", R"~({"Saved": "x",})~", "not valid JSON"},
        {"de", "{\"Saved\": \"\xFF\"}", "UTF-8"},
        // Order and completeness.
        {"de", R"~({"Saved": "Gespeichert", "Note created": "Notiz erstellt"})~", "not in catalogue order", true},
        {"de", R"~({"Saved": "Gespeichert"})~", "missing text: \"Note created\"", true},
        // The shape of the English text.
        {"de", R"~({"<!-- No headings yet -->\n": "<!-- Noch keine Überschriften -->"})~", "line feeds"},
        {"de", R"~({"## Contents\n\n": "\n## Inhalt\n"})~", "line feeds"},
        {"de", R"~({"## Contents\n\n": "# Inhalt\n\n"})~", "heading or table shape"},
        {"de",
         R"~({"| Item | Details |\n| --- | --- |\n|  |  |\n|  |  |\n": )~"
         R"~("| Eintrag | Details |\n| --- |\n|  |  |\n|  |  |\n"})~",
         "heading or table shape"},
        {"de", R"~({"<!-- No headings yet -->\n": "Noch keine Überschriften -->\n"})~", "<!-- -->"},
        {"de",
         R"~({"Try fewer words, or remove `tag:` / `path:` filters": "Weniger Wörter, `tag:` / path: entfernen"})~",
         "backticks"},
        {"de", R"~({"📋 Copy": "Kopieren 📋"})~", "leading pictograph"},
        {"de", R"~({"📋 Copy": "📋 Kopieren"})~", ""},
        {"de", R"~({"Saved": "⚠ Gespeichert"})~", "leading pictograph"},
        // English left as it was.
        {"de", R"~({"Saved": "Saved"})~", "left in English"},
        {"de", R"~({"Claude API (API key)": "Claude API (API key)"})~", "left in English"},
        {"de", R"~({"Sand": "Sand"})~", ""},
        {"es", R"~({"Sand": "Sand"})~", "left in English"},
        {"de", R"~({"{pairing} ({effective})": "{pairing} ({effective})"})~", ""},
        // The language's script.
        {"ru", R"~({"Open file": "Otkryt fajl"})~", "not in the language's script"},
        {"ru", R"~({"Open file": "Открыть файл"})~", ""},
        {"ru", R"~({"Claude API (API key)": "Claude API (ключ API)"})~", ""},
        {"ru", R"~({"Saved": "Saved"})~", "left in English"},
        {"el", R"~({"Saved": "Αποθηκεύτηκε"})~", ""},
        {"el", R"~({"Saved": "Сохранено"})~", "not in the language's script"},
        // Words the Japanese text also keeps in Latin letters are names, not English left over.
        {"sr", R"~({"e.g. archive, drafts, tmp": "нпр. archive, нацрти, tmp"})~", ""},
        // The effort levels are no names although the Japanese text keeps them: every language
        // names them in its own words, whatever share of the letters they are; "max" stays only
        // where the language abbreviates alike.
        {"el", R"~({"medium (standard)": "medium (τυπική ρύθμιση)"})~", "\"medium\" left in English"},
        {"th", R"~({"medium (standard)": "medium (มาตรฐาน)"})~", "\"medium\" left in English"},
        {"ru", R"~({"max (maximum)": "max (максимум)"})~", "\"max\" left in English"},
        {"cs", R"~({"xhigh (deeper)": "xhigh (ještě hlouběji)"})~", "\"xhigh\" left in English"},
        {"el", R"~({"medium (standard)": "μεσαίο (τυπικό)"})~", ""},
        {"de", R"~({"max (maximum)": "max. (Maximum)"})~", ""},
        // One English word left in another script, however long the rest of the text.
        {"hi", R"~({"Clear search  (Esc)": "search साफ़ करें  (Esc)"})~", "\"search\" left in English"},
        {"el", R"~({"Max output tokens": "Μέγιστα tokens εξόδου"})~", ""},
        {"th", R"~({"Front matter": "ส่วนหัวข้อมูล (front matter)"})~", ""},
        {"sr", R"~({"e.g. archive, drafts, tmp": "нпр. archive, drafts, tmp"})~", "not in the language's script"},
        {"de", R"~({"Saved": "Сохранено"})~", "not in the language's script"},
        // Vowel signs are marks of their script: they count as its letters.
        {"hi", R"~({"Extract TODOs": "TODO निकालें"})~", ""},
        {"hi", R"~({"Extract TODOs": "Extract TODO निकालें"})~", "not in the language's script"},
        {"hi", R"~({"Keep Light": "Keep हल्की"})~", ""},
        // A name keeps its affix, and a sample in another script is shown as it is.
        {"am", R"~({"Markdown viewer  (Ctrl+P)": "የMarkdown መመልከቻ  (Ctrl+P)"})~", ""},
        {"am", R"~({"Markdown viewer  (Ctrl+P)": "የMarkdown viewer  (Ctrl+P)"})~", "not in the language's script"},
        {"am", R"~({"Sample  Pebblenotes / 日本語 123 ABC": "ናሙና  Pebblenotes / 日本語 123 ABC"})~", ""},
        // Right-to-left typography: a tatweel joins two letters, a bracket follows a blank.
        {"ar", R"~({"API base URL": "عنوان URL الأساسي لـ API"})~", "tatweel"},
        {"ar", R"~({"API base URL": "عنوان URL الأساسي لواجهة API"})~", ""},
        {"ar", R"~({"API base URL": "عنـوان URL الأساسي لواجهة API"})~", ""},
        {"he", R"~({"Claude API (API key)": "Claude API(מפתח API)"})~", "no blank before"},
        {"he", R"~({"Claude API (API key)": "Claude API (מפתח API)"})~", ""},
        {"fa", R"~({"Claude API (API key)": "Claude API(کلید API)"})~", "no blank before"},
        // Characters no installed font draws.
        {"de", R"~({"Saved": "Gespeichert \u0f00"})~", "no font draws U+0F00"},
    };
    for (const auto& c : cases) {
        MapRules rules = rules_for_language(c.code, &machine_fonts());
        rules.complete = c.complete;
        auto problems = check_map_text(c.text, rules);
        if (c.expect.empty()) {
            EXPECT_TRUE(problems.empty()) << c.text << join(problems);
        } else {
            ASSERT_FALSE(problems.empty()) << c.text;
            EXPECT_NE(problems.front().find(c.expect), std::string::npos) << c.text << join(problems);
        }
    }
}

TEST(TranslationFiles, CompleteLanguagesAreKnown) {
    for (const auto& code : complete_languages()) {
        auto index = language_index_for_code(code);
        ASSERT_TRUE(index.has_value()) << code;
        EXPECT_EQ(LANGUAGES[*index].code, code) << "spelled as in the language table";
        EXPECT_NE(*index, LANG_ENGLISH);
        EXPECT_NE(*index, LANG_JAPANESE);
    }
}

TEST(TranslationFiles, EveryShippedMapIsValid) {
    std::set<std::string> expected;
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        if (i != LANG_ENGLISH && i != LANG_JAPANESE) expected.insert(std::string(LANGUAGES[i].code));
    }
    std::set<std::string> found;
    ASSERT_TRUE(std::filesystem::is_directory(translations_dir()))
        << translations_dir() << " not found; set PN_SOURCE_DIR to the source tree";
    for (const auto& entry : std::filesystem::directory_iterator(translations_dir())) {
        const auto& p = entry.path();
        if (p.extension() != ".json") {
            ADD_FAILURE() << "unexpected file " << p;
            continue;
        }
        const std::string code = p.stem().string();
        found.insert(code);
        if (!expected.count(code)) {
            ADD_FAILURE() << p.filename() << " names no translated language";
            continue;
        }
        const std::string text = read_file(p);
        auto problems = check_map_text(text, rules_for_language(code, &machine_fonts()));
        EXPECT_TRUE(problems.empty()) << p.filename().string() << ":" << join(problems);
        // The program carries the file as it is now.
        auto index = language_index_for_code(code);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(LANGUAGES[*index].translations, text) << code << ": embedded map is stale";
    }
    for (const auto& code : expected) EXPECT_TRUE(found.count(code)) << "no translations/" << code << ".json";
}
