/*
 * Tests the Markdown editing helpers with a table of cases, each giving an interface language, a
 * text with its selection drawn in a marker notation, an action and the expected text with its new
 * selection. parse_marked turns the notation into plain text plus character positions,
 * apply_editor_action returns an EditResult, and render_marked draws that result's selection back
 * into its text, so each case is checked as one string. The fixture sets the time zone to UTC and
 * injects a fixed wall clock, so the inserted date and time are reproducible, and afterwards
 * clears the clock and restores the language. Further tests check that every action kind has a
 * case, the placeholder for a third language, clamping of out-of-range input, the toolbar aliases,
 * heading anchors and digit parsing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "editor/assist.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "support/temp_env.hpp"
#include "text/time.hpp"
#include "text/utf8.hpp"

namespace {

// Selection notation: "«" and "»" mark the selected characters, "‸" the cursor.
constexpr std::string_view SEL_OPEN = "«";
constexpr std::string_view SEL_CLOSE = "»";
constexpr std::string_view CARET = "‸";

// Plain text with its selection; start and end count UTF-8 characters, not bytes, because
// parse_marked takes them from utf8_char_count.
struct Marked {
    std::string text;
    size_t start = 0;
    size_t end = 0;
};

// Scans the input and copies every byte that does not begin a marker; at a marker it records the
// number of characters copied so far. For example "«日本»語" gives text "日本語" with start 0 and end 2,
// and "a‸b" gives "ab" with both ends at 1.
Marked parse_marked(std::string_view in) {
    Marked m;
    bool has_start = false, has_end = false;
    size_t i = 0;
    while (i < in.size()) {
        std::string_view rest = in.substr(i);
        // Recounted on every step, but read only when a marker begins, and at that point the
        // copied text holds whole characters.
        size_t here = utf8_char_count(m.text);
        if (rest.starts_with(CARET)) {
            m.start = m.end = here;
            has_start = has_end = true;
            i += CARET.size();
        } else if (rest.starts_with(SEL_OPEN)) {
            m.start = here;
            has_start = true;
            i += SEL_OPEN.size();
        } else if (rest.starts_with(SEL_CLOSE)) {
            m.end = here;
            has_end = true;
            i += SEL_CLOSE.size();
        } else {
            m.text.push_back(in[i++]);
        }
    }
    // A case without both ends marked fails here instead of running silently with a selection at
    // position 0.
    EXPECT_TRUE(has_start && has_end) << "no selection marked in: " << in;
    return m;
}

// Inverse of parse_marked: an empty selection is drawn as the caret, any other selection as the
// two brackets.
std::string render_marked(const EditResult& r) {
    std::string out = r.text;
    if (r.sel_start == r.sel_end) {
        out.insert(char_to_byte(out, r.sel_start), CARET);
    } else {
        // The closing bracket is inserted first: the start lies before the end, so its byte offset
        // does not change, whereas inserting the opening bracket first would push the end one
        // character along.
        size_t e = char_to_byte(out, r.sel_end);
        out.insert(e, SEL_CLOSE);
        out.insert(char_to_byte(out, r.sel_start), SEL_OPEN);
    }
    // Bounds past the end would vanish in the rendering: make them visible.
    if (r.sel_end > utf8_char_count(r.text)) out += "<selection past end>";
    return out;
}

// Fixed clock (2026-12-12 04:36:00 UTC) in UTC, and a language restored afterwards.
class EditorAssist : public ::testing::Test {
protected:
    // Runs before each test; the language is saved so that set_ui_language calls in a test do not
    // leak into the next one.
    void SetUp() override {
        saved_language_ = UI_LANGUAGE.load();
        tz_ = std::make_unique<ScopedEnv>("TZ", "UTC");
        // The C library reads TZ again only when tzset is called, so without this call time
        // formatting could still use the zone from before the change.
        tzset();
        set_wall_clock([] { return std::time_t{1797050160}; });
    }
    void TearDown() override {
        set_wall_clock({});
        set_ui_language(saved_language_);
        tz_.reset();
        // The environment is restored first and tzset runs after it, so later tests see the
        // original zone again.
        tzset();
    }

private:
    uint8_t saved_language_ = LANG_ENGLISH;
    std::unique_ptr<ScopedEnv> tz_;
};

using K = EditorAction::Kind;

// One table row: the interface language, the marked input, the action and the expected marked
// output.
struct Case {
    uint8_t lang;
    const char* input;
    EditorAction action;
    const char* expected;
};

constexpr uint8_t EN = LANG_ENGLISH;
constexpr uint8_t JA = LANG_JAPANESE;

// The level is read only by Heading among the actions used here.
EditorAction act(K kind, uint8_t level = 0) { return EditorAction{kind, level}; }

// A function-local static, so the table is built once on first use and shared by the table test
// and the coverage test.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // Wrapping: a placeholder at the cursor is inserted and selected, in the interface language.
        {EN, "a‸b", act(K::Bold), "a**«bold»**b"},
        {JA, "a‸b", act(K::Bold), "a**«太字»**b"},
        {EN, "x **«word»** y", act(K::Bold), "x «word» y"},
        {EN, "x «**word**» y", act(K::Bold), "x «word» y"},
        {EN, "**«word»**", act(K::Italic), "*«word»*"},
        {EN, "a «*» b", act(K::Bold), "a **«*»** b"},
        {EN, "«日本»語", act(K::Bold), "**«日本»**語"},
        {EN, "‸", act(K::Italic), "*«italic»*"},
        {JA, "‸", act(K::Italic), "*«斜体»*"},
        {EN, "‸", act(K::Strikethrough), "~~«strikethrough»~~"},
        {JA, "‸", act(K::Strikethrough), "~~«打ち消し»~~"},
        {EN, "«hi»", act(K::Highlight), "==«hi»=="},
        {JA, "‸", act(K::Highlight), "==«強調»=="},
        {EN, "==«hi»==", act(K::Highlight), "«hi»"},
        {EN, "‸", act(K::InlineCode), "`«code»`"},
        {JA, "‸", act(K::InlineCode), "`«code»`"},
        {EN, "«`x`»", act(K::InlineCode), "«x»"},

        // Code block: the cursor lands after the opening backticks.
        {EN, "a‸bc", act(K::CodeBlock), "a\n```‸\n\n```\nbc"},
        {EN, "‸", act(K::CodeBlock), "```‸\n\n```\n"},
        {EN, "x\n«code»\ny", act(K::CodeBlock), "x\n```‸\ncode\n```\n\ny"},

        // Links and images.
        {EN, "«https://example.com»", act(K::Link), "[link](«https://example.com»)"},
        {JA, "«http://example.com»", act(K::Link), "[リンク](«http://example.com»)"},
        {EN, "see «docs» now", act(K::Link), "see [docs](‸) now"},
        {EN, "‸", act(K::Link), "[link](‸)"},
        {EN, "«notes/a.md»", act(K::Link), "[link](«notes/a.md»)"},
        {EN, "«HTTPS://X»", act(K::Link), "[HTTPS://X](‸)"},
        {EN, "«./pic.png»", act(K::Image), "![image](«./pic.png»)"},
        {JA, "«./pic.png»", act(K::Image), "![画像](«./pic.png»)"},
        {EN, "«猫»", act(K::Image), "![猫](‸)"},

        // Blocks after the line that holds the selection end.
        {EN, "ab‸c\nnext", act(K::Table),
         "abc\n| Item | Details |\n| --- | --- |\n|  |  |\n|  |  |\n‸\nnext"},
        {JA, "‸", act(K::Table), "| 項目 | 内容 |\n| --- | --- |\n|  |  |\n|  |  |\n‸"},
        {EN, "‸\nabc", act(K::Table), "| Item | Details |\n| --- | --- |\n|  |  |\n|  |  |\n‸\nabc"},
        {EN, "«ab\ncd»\nef", act(K::Table),
         "ab\ncd\n| Item | Details |\n| --- | --- |\n|  |  |\n|  |  |\n‸\nef"},
        {EN, "ab‸c", act(K::HorizontalRule), "abc\n\n---\n\n‸"},
        {JA, "‸", act(K::HorizontalRule), "\n---\n\n‸"},
        {EN, "a‸\nb", act(K::HorizontalRule), "a\n\n---\n\n‸\nb"},

        // Date and time from the injected clock.
        {EN, "on «x» day", act(K::InsertDate), "on 2026-12-12‸ day"},
        {JA, "‸", act(K::InsertDateTime), "2026-12-12 04:36‸"},

        // Table of contents.
        {EN, "‸# Title\n## Contents\n- old\n## Part A\n```\n# not\n```\n### Sub A\n", act(K::TableOfContents),
         "# Title\n## Contents\n\n- [Title](#title)\n  - [Part A](#part-a)\n    - [Sub A](#sub-a)\n\n‸"
         "\n## Contents\n- old\n## Part A\n```\n# not\n```\n### Sub A\n"},
        {JA, "# 題\n## 目次‸\n", act(K::TableOfContents), "# 題\n## 目次\n## 目次\n\n- [題](#題)\n\n‸\n"},
        {EN, "text‸", act(K::TableOfContents), "text\n<!-- No headings yet -->\n‸"},
        {JA, "text‸", act(K::TableOfContents), "text\n<!-- 見出しがまだありません -->\n‸"},
        {EN, "‸```\n# a\n~~~\n## b", act(K::TableOfContents), "```\n## Contents\n\n- [b](#b)\n\n‸\n# a\n~~~\n## b"},
        {EN, "‸x\n#nospace\n####### seven\n#\ttab\n  ## Indented\n#  cr  \r\n", act(K::TableOfContents),
         "x\n## Contents\n\n  - [Indented](#indented)\n- [cr](#cr)\n\n‸\n#nospace\n####### seven\n#\ttab\n"
         "  ## Indented\n#  cr  \r\n"},

        // Line prefixes.
        {EN, "«a\n»", act(K::BulletList), "- «a\n- »"},
        {EN, "- «a\n- »", act(K::BulletList), "«a\n»"},
        {EN, "«> a\nb»", act(K::Quote), "«> a\n> b»"},
        {EN, "«> a\n> b»", act(K::Quote), "«a\nb»"},
        {EN, "  # T‸", act(K::Heading, 2), "  ## T‸"},
        {EN, "### T‸", act(K::Heading, 1), "# T‸"},
        {EN, "# T‸", act(K::Heading, 1), "T‸"},
        {EN, "‸abc", act(K::Heading, 3), "### ‸abc"},
        {EN, "- [x] done‸", act(K::TaskList), "- [ ] done‸"},
        {EN, "«- [ ] a\n- [x] b»", act(K::BulletList), "«[ ] a\n[x] b»"},
        {EN, "+ x‸", act(K::TaskList), "- [ ] + x‸"},
        {EN, "* x‸", act(K::BulletList), "- x‸"},
        {EN, "a«b\nc\n»d\ne", act(K::BulletList), "- a«b\n- c\n- »d\ne"},
        // A cursor inside or before a removed prefix stays on its own line.
        {EN, "x\n-‸ abc", act(K::BulletList), "x\n‸abc"},
        {EN, "x\n‸- abc", act(K::BulletList), "x\n‸abc"},
        {EN, "x\n‸### a", act(K::Heading, 1), "x\n‸# a"},
        {EN, "«- a\n»- b", act(K::BulletList), "«a\n»b"},

        // Numbered lists: the selection keeps its positions.
        {EN, "«- x\ny\n3. z»", act(K::NumberedList), "«1. x\n2. y\n»3. z"},
        {EN, "«1. x\n2. y\n3. z»", act(K::NumberedList), "«x\ny\nz»"},
        {EN, "«a\n\nb»", act(K::NumberedList), "«1. a»\n2. \n3. b"},
        {EN, "  ‸x", act(K::NumberedList), "  ‸1. x"},
        {EN, "‸- [x] t", act(K::NumberedList), "‸1. t"},

        // Indentation.
        {EN, "a«b\nc»d", act(K::Indent), "  a«b\n  c»d"},
        {EN, "foo‸bar", act(K::Indent), "  foo‸bar"},
        {EN, "‸", act(K::Indent), "  ‸"},
        {EN, "\t‸x", act(K::Outdent), "‸x"},
        {EN, "\t  a‸", act(K::Outdent), "  a‸"},
        {EN, "    a‸", act(K::Outdent), "  a‸"},
        {EN, " a‸", act(K::Outdent), "a‸"},
        {EN, " ‸", act(K::Outdent), "‸"},
        {EN, "a‸", act(K::Outdent), "a‸"},
        {EN, "  a«b\n  c»d", act(K::Outdent), "a«b\nc»d"},
        {EN, "x\n ‸ a", act(K::Outdent), "x\n‸a"},

        // Enter.
        {EN, "- [x] done‸", act(K::ContinueList), "- [x] done\n- [ ] ‸"},
        {EN, "  12. item‸", act(K::ContinueList), "  12. item\n  13. ‸"},
        {EN, "1.‸", act(K::ContinueList), "1.\n‸"},
        {EN, "plain‸", act(K::ContinueList), "plain\n‸"},
        {EN, "plain «sel» end", act(K::ContinueList), "plain \n‸ end"},
        {EN, "- ‸", act(K::ContinueList), "\n‸"},
        {EN, "a\n> ‸", act(K::ContinueList), "a\n\n‸"},
        {EN, "3. ‸", act(K::ContinueList), "\n‸"},
        {EN, "- [ ]   ‸", act(K::ContinueList), "\n‸"},
        {EN, "- «x»", act(K::ContinueList), "\n‸x"},
        {EN, "- a‸bc", act(K::ContinueList), "- a\n- ‸bc"},
        {EN, "* a‸", act(K::ContinueList), "* a\n* ‸"},
        {EN, "+ a‸", act(K::ContinueList), "+ a\n+ ‸"},
        {EN, "> a‸", act(K::ContinueList), "> a\n> ‸"},
        {EN, "\t- a‸", act(K::ContinueList), "\t- a\n\t- ‸"},
        {EN, "007. x‸", act(K::ContinueList), "007. x\n8. ‸"},
        {EN, "18446744073709551614. x‸", act(K::ContinueList), "18446744073709551614. x\n18446744073709551615. ‸"},
        {EN, "18446744073709551615. x‸", act(K::ContinueList), "18446744073709551615. x\n2. ‸"},
        {EN, "99999999999999999999. x‸", act(K::ContinueList), "99999999999999999999. x\n2. ‸"},
        {EN, "１. a‸", act(K::ContinueList), "１. a\n‸"},
        {EN, "x\n‸", act(K::ContinueList), "x\n\n‸"},
        // A text whose lines end in CR LF: CR LF is one line end, and the lines the helpers
        // write end so too; a line feed alone elsewhere in it stays as it is.
        {EN, "- a‸\r\nnext\r\n", act(K::ContinueList), "- a\r\n- ‸\r\nnext\r\n"},
        {EN, "bodyline‸\r\n", act(K::ContinueList), "bodyline\r\n‸\r\n"},
        {EN, "- ‸\r\nnext\r\n", act(K::ContinueList), "\r\n‸\r\nnext\r\n"},
        {EN, "1. a‸\r\n", act(K::ContinueList), "1. a\r\n2. ‸\r\n"},
        {EN, "a‸b\r\nc\r\n", act(K::HorizontalRule), "ab\r\n\r\n---\r\n\r\n‸\r\nc\r\n"},
        {EN, "a‸\r\nb\nc\r\n", act(K::Table),
         "a\r\n| Item | Details |\r\n| --- | --- |\r\n|  |  |\r\n|  |  |\r\n‸\r\nb\nc\r\n"},
        {EN, "«a\r\nb»\r\n", act(K::BulletList), "- «a\r\n- b»\r\n"},
        {EN, "a«b»c\r\n", act(K::CodeBlock), "a\r\n```‸\r\nb\r\n```\r\nc\r\n"},
        {EN, "# T\r\n‸\r\n", act(K::TableOfContents), "# T\r\n\r\n## Contents\r\n\r\n- [T](#t)\r\n\r\n‸\r\n"},
    };
    return all;
}

// The language is set per row before the action runs, because placeholders such as "bold" or "太字"
// come from the interface language.
TEST_F(EditorAssist, ActionsChangeTextAndSelection) {
    for (const Case& c : cases()) {
        set_ui_language(c.lang);
        Marked in = parse_marked(c.input);
        EditResult r = apply_editor_action(in.text, in.start, in.end, c.action);
        // Checked on its own because render_marked draws a reversed range wrongly instead of
        // reporting it.
        EXPECT_LE(r.sel_start, r.sel_end);
        EXPECT_EQ(render_marked(r), c.expected)
            << editor_action_name(c.action.kind) << " (level " << int(c.action.level) << ", "
            << (c.lang == JA ? "ja" : "en") << ") on: " << c.input;
    }
}

// Marks each kind that appears in the table; a kind without any row fails and prints its name.
TEST_F(EditorAssist, EveryKindIsCovered) {
    std::vector<bool> seen(EditorAction::KIND_COUNT, false);
    for (const Case& c : cases()) seen[c.action.kind] = true;
    for (uint8_t k = 0; k < EditorAction::KIND_COUNT; ++k)
        EXPECT_TRUE(seen[k]) << editor_action_name(static_cast<K>(k));
}

// Uses a language other than English or Japanese, looked up by its code; the expected placeholder
// is whatever lookup_translation gives for the word pair.
TEST_F(EditorAssist, OtherLanguagesUseTheTranslationOfTheEnglishWord) {
    auto de = language_index_for_code("de");
    ASSERT_TRUE(de.has_value());
    set_ui_language(*de);
    std::string word(lookup_translation(*de, "太字", "bold"));
    EditResult r = apply_editor_action("", 0, 0, act(K::Bold));
    EXPECT_EQ(r.text, "**" + word + "**");
    // The selection starts after the two asterisks and spans the word in characters, so a word
    // with multibyte letters is still measured correctly.
    EXPECT_EQ(r.sel_start, 2u);
    EXPECT_EQ(r.sel_end, 2u + utf8_char_count(word));
}

TEST_F(EditorAssist, PositionsBeyondTheTextAreClampedAndUnknownKindsChangeNothing) {
    // Both positions lie past the two-character text and are held to 2, so the placeholder goes in
    // at the end.
    EditResult r = apply_editor_action("ab", 10, 20, act(K::Bold));
    EXPECT_EQ(render_marked(r), "ab**«bold»**");
    // ListContinue is checked below to be 20, and 21 is taken as an unknown kind: the text and
    // cursor come back as they were given.
    r = apply_editor_action("日本", 1, 1, EditorAction{static_cast<K>(21), 0});
    EXPECT_EQ(r.text, "日本");
    EXPECT_EQ(r.sel_start, 1u);
    // The end 99 is held to 3, the length of "日本語", so "本語" is replaced and the cursor lands after
    // the x.
    r = replace_char_range("日本語", 1, 99, "x");
    EXPECT_EQ(render_marked(r), "日x‸");
    r = insert_block_after_line("a\nb", 99, "c");
    EXPECT_EQ(render_marked(r), "a\nb\nc‸");
    // A heading level outside 1 to 6 is held to that range.
    r = apply_editor_action("a", 0, 0, act(K::Heading, 0));
    EXPECT_EQ(r.text, "# a");
    r = apply_editor_action("a", 0, 0, act(K::Heading, 9));
    EXPECT_EQ(r.text, "###### a");
}

// Checks that the toolbar names are aliases for the same kinds rather than separate values.
TEST_F(EditorAssist, ToolbarNamesAreTheSameKinds) {
    EXPECT_EQ(EditorAction::BulletedList, EditorAction::BulletList);
    EXPECT_EQ(EditorAction::Checklist, EditorAction::TaskList);
    EXPECT_EQ(EditorAction::Date, EditorAction::InsertDate);
    EXPECT_EQ(EditorAction::Time, EditorAction::InsertDateTime);
    EXPECT_EQ(EditorAction::ListContinue, 20);
    // A size of 2 means the kind and the level take one byte each.
    EXPECT_EQ(sizeof(EditorAction), 2u);
}

// The rows show lower-casing, dropped punctuation, and each space or underscore becoming one
// hyphen, so two spaces give two hyphens.
TEST(EditorHelpers, HeadingAnchor) {
    struct Row {
        const char* title;
        const char* anchor;
    };
    const Row rows[] = {
        {"Ü 漢字", "ü-漢字"},
        {"Hello,  World!", "hello--world"},
        {"!!!", ""},
        {"a_b-c", "a-b-c"},
        {"İ", "i\xCC\x87"},  // full lower-case mapping: two code points
        {"Ⅻ²", "ⅻ²"},
        {"Part A", "part-a"},
    };
    // The title is streamed with a failure so the failing row can be identified.
    for (const Row& r : rows) EXPECT_EQ(heading_anchor(r.title), r.anchor) << r.title;
}

// Only the ASCII digits 0 to 9 count, so full-width and Arabic-Indic digits give an empty result,
// and leading zeros are kept as written.
TEST(EditorHelpers, LeadingDigits) {
    EXPECT_EQ(leading_digits("123abc"), "123");
    EXPECT_EQ(leading_digits("abc"), "");
    EXPECT_EQ(leading_digits(""), "");
    EXPECT_EQ(leading_digits("１２"), "");
    EXPECT_EQ(leading_digits("\xD9\xA3"), "");  // Arabic-Indic three
    EXPECT_EQ(leading_digits("07. x"), "07");
}

}  // namespace
