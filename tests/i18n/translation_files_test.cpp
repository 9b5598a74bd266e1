// Checks every translation map shipped with the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/catalogue.hpp"
#include "i18n/languages.hpp"
#include "i18n/translations.hpp"
#include "placeholders.hpp"
#include "support/temp_env.hpp"
#include "text/utf8.hpp"

namespace {

// Reads a translation map strictly: one object whose members are all strings, no member name
// twice (the ordinary reader keeps the last of a repeated name without a word).
struct StrictMapReader : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> problems;
    std::set<std::string> names;
    std::string pending_key;
    int depth = 0;

    void problem(const std::string& p) { problems.push_back(p); }
    bool value_here(const std::string& what) {
        if (depth != 1) problem("the file is not one object of strings (" + what + ")");
        else problem("member \"" + pending_key + "\" is not a string (" + what + ")");
        return true;
    }
    bool null() override { return value_here("null"); }
    bool boolean(bool) override { return value_here("boolean"); }
    bool number_integer(number_integer_t) override { return value_here("number"); }
    bool number_unsigned(number_unsigned_t) override { return value_here("number"); }
    bool number_float(number_float_t, const string_t&) override { return value_here("number"); }
    bool binary(binary_t&) override { return value_here("binary"); }
    bool string(string_t& val) override {
        if (depth != 1) return value_here("string");
        members.emplace_back(pending_key, val);
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth != 0) {
            value_here("object");
            return false;  // nested structure: stop here
        }
        ++depth;
        return true;
    }
    bool key(string_t& val) override {
        pending_key = val;
        if (depth == 1 && !names.insert(val).second) problem("member name given twice: \"" + val + "\"");
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        value_here("array");
        return false;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
        problem("not valid JSON at byte " + std::to_string(pos) + ": " + ex.what());
        return false;
    }
};

std::vector<std::string> check_map_text(const std::string& text) {
    std::vector<std::string> problems;
    if (!is_valid_utf8(text)) return {"not valid UTF-8"};
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return {"starts with a byte-order mark"};
    StrictMapReader reader;
    const bool ok = nlohmann::json::sax_parse(text, &reader);
    problems = reader.problems;
    if (!ok && problems.empty()) problems.push_back("not valid JSON");
    if (!ok || !problems.empty()) return problems;
    for (const auto& [en, value] : reader.members) {
        if (!catalogue_has_english(en)) problems.push_back("not an interface text: \"" + en + "\"");
        if (value.empty()) problems.push_back("empty value for \"" + en + "\"");
        if (placeholder_set(en) != placeholder_set(value)) {
            problems.push_back("placeholders differ for \"" + en + "\": \"" + value + "\"");
        }
    }
    // What the program reads must agree with what was checked.
    if (parse_translation_json(text).size() != reader.members.size()) problems.push_back("reader disagrees");
    return problems;
}

std::string join(const std::vector<std::string>& v) {
    std::ostringstream out;
    for (const auto& s : v) out << "\n  " << s;
    return out.str();
}

std::filesystem::path translations_dir() { return source_dir() / "src" / "i18n" / "translations"; }

}  // namespace

TEST(TranslationFiles, CheckerCatchesBadMaps) {
    struct Case {
        std::string text;
        std::string expect;  // part of the first problem, empty for a good map
    };
    const Case cases[] = {
        {R"({"Saved": "Gespeichert"})", ""},
        {R"({})", ""},
        {R"({"Language: {lang}": "Sprache: {lang}"})", ""},
        {R"({"Saved": "A", "Saved": "B"})", "given twice"},
        {R"({"Saved": ""})", "empty value"},
        {R"({"Not a known text": "x"})", "not an interface text"},
        {R"({"Language: {lang}": "Sprache: {sprache}"})", "placeholders differ"},
        {R"({"Language: {lang}": "Sprache"})", "placeholders differ"},
        {R"({"Saved": 1})", "not a string"},
        {R"({"Saved": {"a": "b"}})", "not a string"},
        {R"(["Saved"])", "not one object"},
        {R"({"Saved": "x",})", "not valid JSON"},
        {"{\"Saved\": \"\xFF\"}", "UTF-8"},
    };
    for (const auto& c : cases) {
        auto problems = check_map_text(c.text);
        if (c.expect.empty()) {
            EXPECT_TRUE(problems.empty()) << c.text << join(problems);
        } else {
            ASSERT_FALSE(problems.empty()) << c.text;
            EXPECT_NE(problems.front().find(c.expect), std::string::npos) << c.text << join(problems);
        }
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
        auto problems = check_map_text(text);
        EXPECT_TRUE(problems.empty()) << p.filename().string() << ":" << join(problems);
        // The program carries the file as it is now.
        auto index = language_index_for_code(code);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(LANGUAGES[*index].translations, text) << code << ": embedded map is stale";
    }
    for (const auto& code : expected) EXPECT_TRUE(found.count(code)) << "no translations/" << code << ".json";
}
