// Every text the program's sources look up must be in the catalogue of interface texts, because
// the catalogue is what the translation maps are written and checked against.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "i18n/catalogue.hpp"
#include "source_scan.hpp"
#include "support/temp_env.hpp"

namespace {

struct Use {
    std::string file;
    FoundText text;
};

// A C++ string literal spelling of `s`, for a line that can be pasted into the catalogue.
std::string literal(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out.push_back(c);
    }
    return out + "\"";
}

std::vector<Use> scan_sources() {
    std::vector<Use> uses;
    const std::filesystem::path src = source_dir() / "src";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const auto ext = e.path().extension();
        if (ext == ".cpp" || ext == ".hpp") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        for (auto& t : find_looked_up_texts(read_file(f))) {
            uses.push_back({std::filesystem::relative(f, source_dir()).string(), std::move(t)});
        }
    }
    return uses;
}

}  // namespace

TEST(SourceScan, FindsLiteralPairsOnly) {
    struct Case {
        std::string source;
        std::vector<std::pair<std::string, std::string>> want;  // (ja, en)
    };
    const Case cases[] = {
        {R"(auto a = tr("保存しました", "Saved");)", {{"保存しました", "Saved"}}},
        {"x = tr(\n   \"日本\",\n   \"Two\" \" parts\"\n);", {{"日本", "Two parts"}}},
        {R"(tr_fmt("{a} 件", "Say \"{a}\"\n", {{"a", 1}});)", {{"{a} 件", "Say \"{a}\"\n"}}},
        {R"(lookup_translation(lang(), "太字", "bold"))", {{"太字", "bold"}}},
        {R"(lookup_translation(f(a, b), "リンク", "link"))", {{"リンク", "link"}}},
        {R"src(tr(R"x(ja)x", R"(a "raw" one)");)src", {{"ja", "a \"raw\" one"}}},
        {R"(tr("\u3042\x41\101", "A\tB\\");)", {{"あAA", "A\tB\\"}}},
        {R"(// tr("comment", "Not this")
/* tr("block", "Nor this") */ int n = 1'000; char q = '"'; tr("本当", "Real");)", {{"本当", "Real"}}},
        {R"(std::string_view tr(TextLiteral ja, TextLiteral en);)", {}},
        {R"(str("a", "b"); attr("a", "b"); x.tr_fmtx("a", "b");)", {}},
        // Helpers that wrap the lookup, and texts chosen by a condition.
        {R"(word("画像", "image"); f(1, "ロゴ", "logo", 2); g("a", "b"); h("英", "漢");)", {{"画像", "image"}, {"ロゴ", "logo"}}},
        {R"(auto s = ja ? "使い方:" : "Usage:"; auto t = c ? "a" : "b";)", {{"使い方:", "Usage:"}}},
        {R"(tr(cond ? "a" : "b", "c");)", {}},
        {"tr(\"ja\", \"line \\\ncontinued\");", {{"ja", "line continued"}}},
    };
    for (const auto& c : cases) {
        auto found = find_looked_up_texts(c.source);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& f : found) got.emplace_back(f.ja, f.en);
        EXPECT_EQ(got, c.want) << c.source;
    }
    auto lines = find_looked_up_texts("\n\ntr(\"a\",\n \"b\");");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, 3);
}

namespace {

// Reports the pairs of `uses` (those looked up, or those written otherwise) whose English text
// the catalogue lacks, with lines ready to paste into it.
void expect_all_in_catalogue(bool looked_up) {
    std::set<std::string_view> fixed;
    for (const auto& p : fixed_text_catalogue()) fixed.insert(p.second);
    std::ostringstream report;
    size_t missing = 0;
    std::set<std::string> reported;
    for (const auto& u : scan_sources()) {
        if (u.text.lookup != looked_up) continue;
        // The language table's names are not interface pairs.
        if (!u.text.lookup && u.file.rfind("src/i18n/", 0) == 0) continue;
        if (catalogue_has_english(u.text.en)) continue;
        // Pairs chosen by language without translation may be written with any helper.
        if (!u.text.lookup && fixed.count(u.text.en)) continue;
        ++missing;
        report << "\n  " << u.file << ":" << u.text.line << " " << u.text.function << ": " << literal(u.text.en);
        if (fixed.count(u.text.en)) report << "  (a text the program shows untranslated; choose it by language without tr)";
        reported.insert("PN_TEXT(" + literal(u.text.ja) + ", " + literal(u.text.en) + ")");
    }
    std::ostringstream paste;
    for (const auto& r : reported) paste << "\n" << r;
    EXPECT_EQ(missing, 0u) << missing
                           << (looked_up ? " looked-up texts are not in src/i18n/catalogue.inc:"
                                         : " (Japanese, English) literal pairs written without tr are in neither catalogue:")
                           << report.str() << "\n\nLines for the catalogue:" << paste.str();
}

}  // namespace

TEST(SourceTexts, EveryLookedUpEnglishTextIsInTheCatalogue) {
    expect_all_in_catalogue(true);
}

// Pairs passed to helpers that wrap the lookup, or chosen with `?:`.
TEST(SourceTexts, PairsWrittenOtherwiseAreInACatalogue) {
    expect_all_in_catalogue(false);
}

TEST(SourceTexts, JapaneseMatchesTheCatalogue) {
    std::set<TextPair> pairs(text_catalogue().begin(), text_catalogue().end());
    std::set<TextPair> fixed(fixed_text_catalogue().begin(), fixed_text_catalogue().end());
    std::ostringstream report;
    size_t differing = 0;
    for (const auto& u : scan_sources()) {
        if (!catalogue_has_english(u.text.en) || pairs.count({u.text.ja, u.text.en}) || fixed.count({u.text.ja, u.text.en})) continue;
        ++differing;
        report << "\n  " << u.file << ":" << u.text.line << " " << literal(u.text.en) << " has Japanese "
               << literal(u.text.ja) << "; the catalogue has:";
        for (const auto& [ja, en] : text_catalogue()) {
            if (en == u.text.en) report << " " << literal(ja);
        }
    }
    EXPECT_EQ(differing, 0u) << differing << " looked-up pairs differ from the catalogue in Japanese:" << report.str();
}
