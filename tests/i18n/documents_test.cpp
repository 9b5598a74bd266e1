// The built-in help documents and licence notices.
#include "i18n/documents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/languages.hpp"

namespace {

// Collects the text after each "\n## " up to the next line feed. A heading on the very first line
// has no line feed before it and is skipped. "### " lines don't match because the third character
// is not a blank. For the last line, find gives npos and substr takes the rest.
std::vector<std::string> section_headings(std::string_view doc) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = doc.find("\n## ", pos)) != std::string_view::npos) {
        pos += 4;
        out.emplace_back(doc.substr(pos, doc.find('\n', pos) - pos));
    }
    return out;
}

}  // namespace

// The lists are compared whole and in order, so an added, dropped, moved or renamed section in
// either language fails.
TEST(HelpDocuments, EightSectionsInOrder) {
    const std::vector<std::string> en = {"How notes are stored", "Shortcuts", "Printing and printers",
                                         "Save as HTML / PDF", "Appearance and language", "Search syntax", "AI",
                                         "Privacy, security and updates"};
    const std::vector<std::string> ja = {"保存のしくみ", "ショートカット", "印刷とプリンタ", "HTML / PDF で保存",
                                         "見た目と言語", "検索の書き方", "AI 連携", "プライバシー・セキュリティ・更新"};
    EXPECT_EQ(section_headings(help_document_for("en")), en);
    EXPECT_EQ(section_headings(help_document_for("ja")), ja);
    // Both carry every shortcut row.
    for (std::string_view key : {"`Ctrl+N`", "`Ctrl+Alt+P`", "`Ctrl+Shift+S`", "`Ctrl+,`", "`Esc`"}) {
        EXPECT_NE(help_document_for("en").find(key), std::string_view::npos) << key;
        EXPECT_NE(help_document_for("ja").find(key), std::string_view::npos) << key;
    }
}

TEST(HelpDocuments, JapaneseForJapaneseEnglishForEveryOtherLanguage) {
    // The language is saved before the test and put back after it. EXPECT keeps running after a
    // failure, so the restore is always reached.
    const uint8_t old = UI_LANGUAGE.load();
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(help_document(), help_document_for("ja"));
    // Every index in the table except Japanese must give the English document.
    for (uint8_t lang = 0; lang < LANGUAGE_COUNT; ++lang) {
        if (lang == LANG_JAPANESE) continue;
        set_ui_language(lang);
        EXPECT_EQ(help_document(), help_document_for("en")) << int(lang);
    }
    set_ui_language(old);
}

TEST(LicenseNotices, NameWhatTheProgramLinks) {
    // Only the presence of each name as a substring is checked.
    for (std::string_view name : {"Dear ImGui", "ProggyClean", "SDL2", "FreeType", "HarfBuzz", "ICU", "nlohmann/json",
                                  "libcurl", "OpenSSL"})
        EXPECT_NE(LICENSE_NOTICES.find(name), std::string_view::npos) << name;
}
