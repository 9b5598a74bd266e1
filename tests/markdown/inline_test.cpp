/*
 * Checks the inline parser by comparing a text dump of each parsed tree with an expected string.
 * Most tests feed tables of input and output to check_all, which goes through dump_inline. The
 * budget and nesting tests call parse_inlines directly with a fresh MarkdownArena, a starting
 * depth and a budget passed by reference. The parse lowers that budget as it works.
 */
#include <gtest/gtest.h>

#include <string>

#include "markdown/lexer.hpp"
#include "md_dump.hpp"

namespace {

// One table row: the markdown input and the expected dump of its inline tree.
struct Case {
    std::string in;
    std::string out;
};

void check_all(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets every row run after a mismatch, and printing the input shows
    // which row failed.
    for (const Case& c : cases) EXPECT_EQ(dump_inline(c.in), c.out) << "input: " << c.in;
}

}  // namespace

TEST(InlineParser, PlainTextAndEscapes) {
    // A backslash before any character drops and keeps that character whole, even a three-byte
    // one. A trailing backslash stays as text.
    check_all({
        {"", ""},
        {"plain words", "Text(plain words)"},
        {"\\*a\\*", "Text(*a*)"},
        {"\\q", "Text(q)"},
        {"a\\", "Text(a\\)"},
        {"\\\\", "Text(\\)"},
        {"\\\xE3\x81\x82x", "Text(\xE3\x81\x82x)"},  // an escaped multi-byte character stays whole
    });
}

TEST(InlineParser, StrongEmphasisStrikeHighlight) {
    // Star runs need a non-space right after the opener and right before the closer. '_' does not
    // open after a letter, including a Japanese one. A double underscore is never strong. A single
    // '~' or '=' stays text, while four make an empty Del or Mark.
    check_all({
        {"**a**", "Strong[Text(a)]"},
        {"***a***", "Strong[Em[Text(a)]]"},
        {"**a", "Text(**a)"},
        {"*a*", "Em[Text(a)]"},
        {"* a*", "Text(* a*)"},
        {"*a *", "Text(*a *)"},
        {"******", "Strong[Em[]]"},
        {"****", "Text(****)"},
        {"*a **b** c*", "Text(*a ) Strong[Text(b)] Text( c*)"},
        {"***a**", "Text(*) Strong[Text(a)]"},
        {"x **b** y", "Text(x ) Strong[Text(b)] Text( y)"},
        {"snake_case_name", "Text(snake_case_name)"},
        {"_a_", "Em[Text(a)]"},
        {"x_a_", "Text(x_a_)"},
        {"_a_b", "Em[Text(a)] Text(b)"},
        {"__a__", "Text(__a__)"},
        {"\xE3\x81\x82_a_", "Text(\xE3\x81\x82_a_)"},  // a letter before '_' (Japanese included)
        {"\xE3\x80\x80_a_", "Text(\xE3\x80\x80) Em[Text(a)]"},  // ideographic space is not a letter
        {"*\xE3\x80\x80" "a*", "Text(*\xE3\x80\x80" "a*)"},     // white space after the opener
        {"~~a~~", "Del[Text(a)]"},
        {"==a==", "Mark[Text(a)]"},
        {"~a~", "Text(~a~)"},
        {"=a=", "Text(=a=)"},
        {"~~~~", "Del[]"},
        {"====", "Mark[]"},
        {"**a *b* c**", "Strong[Text(a ) Em[Text(b)] Text( c)]"},
        {"**a\\**", "Text(*) Em[Text(a*)]"},  // the escaped star cannot close the strong span
    });
}

TEST(InlineParser, CodeSpans) {
    // The closing backtick run must match the opener's length. With "``a`", one surplus opening
    // backtick becomes Text before the span. Spaces around the content are trimmed.
    check_all({
        {"``a``", "Code(a)"},
        {"`  a  `", "Code(a)"},
        {"`**x**`", "Code(**x**)"},
        {"`a\\`b`", "Code(a\\`b)"},  // backslashes stay, but hide the next character from the closing search
        {"``a`", "Text(`) Code(a)"},
        {"`a", "Text(`a)"},
        {"```", "Text(```)"},
    });
}

TEST(InlineParser, LinksAndImages) {
    // Link destinations may hold balanced parentheses. A title is dropped only when a space
    // precedes its quote. Image alt text is kept raw, so "*x*" is not parsed.
    check_all({
        {"[a](b)", "Link(b)[Text(a)]"},
        {"[a] (b)", "Text([a] (b))"},
        {"[a [b] c](u)", "Link(u)[Text(a [b] c)]"},
        {"[a](b(c)d)", "Link(b(c)d)[Text(a)]"},
        {"[a](u \"title\")", "Link(u)[Text(a)]"},
        {"[a](u\"title\")", "Link(u\"title\")[Text(a)]"},
        {"[a]( u )", "Link(u)[Text(a)]"},
        {"[**a**](u)", "Link(u)[Strong[Text(a)]]"},
        {"[a](b", "Text([a](b)"},
        {"![cat](c.png)", "Img(cat|c.png)"},
        {"![*x*](c.png)", "Img(*x*|c.png)"},
        {"![x]", "Text(![x])"},
        {"x ![a](b) y", "Text(x ) Img(a|b) Text( y)"},
    });
}

TEST(InlineParser, WebAddresses) {
    check_all({
        {"<https://host/x>", "Link(https://host/x)[Text(https://host/x)]"},
        {"<ftp://x>", "Text(<ftp://x>)"},
        {"<HTTP://x>", "Text(<HTTP://x>)"},
        {"<HTTP://host/x>", "Text(<) Link(HTTP://host/x)[Text(HTTP://host/x)] Text(>)"},
        {"see https://host/a, and", "Text(see ) Link(https://host/a)[Text(https://host/a)] Text(, and)"},
        {"(https://host/p)", "Text(() Link(https://host/p)[Text(https://host/p)] Text())"},
        {"xhttps://host/abc", "Text(x) Link(https://host/abc)[Text(https://host/abc)]"},
        {"http://a", "Text(http://a)"},
        {"http://ab", "Link(http://ab)[Text(http://ab)]"},
        {"http://a...", "Text(http://a...)"},
        {"\xE3\x80\x8Chttps://host/x\xE3\x80\x8D", "Text(\xE3\x80\x8C) Link(https://host/x)[Text(https://host/x)] Text(\xE3\x80\x8D)"},
        {"https://host/x\xE3\x80\x82\xE3\x80\x81", "Link(https://host/x)[Text(https://host/x)] Text(\xE3\x80\x82\xE3\x80\x81)"},
        {"https://host/x\xE3\x80\x80y", "Link(https://host/x)[Text(https://host/x)] Text(\xE3\x80\x80y)"},
    });
}

TEST(InlineParser, NestingStopsAtSixteenLevels) {
    std::string text;
    // Seventeen opening brackets, one more than the sixteen levels the parser nests.
    for (int i = 0; i < 17; ++i) text += "[";
    text += "x";
    for (int i = 0; i < 17; ++i) text += "](u)";
    uint64_t budget = inline_budget_for(text);
    MarkdownArena arena;
    Inlines out = parse_inlines(text, 0, budget, arena);
    // Walk down sixteen links; the sixteenth holds the rest as one plain text.
    const Inlines* level = &out;
    // ASSERT stops the walk at the first missing level before a null pointer could be followed.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(level->size(), 1u) << "level " << i;
        const auto* link = std::get_if<Inline::Link>(&(*level)[0].value);
        ASSERT_NE(link, nullptr) << "level " << i;
        level = &link->children;
    }
    ASSERT_EQ(level->size(), 1u);
    const auto* text_node = std::get_if<Inline::Text>(&(*level)[0].value);
    ASSERT_NE(text_node, nullptr);
    EXPECT_EQ(text_node->text, "[x](u)");
}

TEST(InlineParser, ManyOpenBracketsStayWithinBudget) {
    const std::string text(20000, '[');
    uint64_t budget = inline_budget_for(text);
    // 20000 bytes at 24 each give 480000.
    EXPECT_EQ(budget, 480000u);
    MarkdownArena arena;
    Inlines out = parse_inlines(text, 0, budget, arena);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<Inline::Text>(out[0].value).text, text);
    // The whole budget is spent, yet the input still comes back as one Text node.
    EXPECT_EQ(budget, 0u);
}

TEST(InlineParser, ExhaustedBudgetLeavesPlainText) {
    MarkdownArena arena;
    uint64_t budget = 0;
    // With no budget, nothing is parsed and the text stays plain.
    EXPECT_EQ(dump_inlines(parse_inlines("**a**", 0, budget, arena)), "Text(**a**)");
    budget = 3;  // less than the text's length: all of it stays plain
    // A budget of 3 is below the input's length of 5, so the text stays plain and the budget is
    // spent.
    EXPECT_EQ(dump_inlines(parse_inlines("**a**", 0, budget, arena)), "Text(**a**)");
    EXPECT_EQ(budget, 0u);
    budget = 100;
    // A starting depth of 16 is already at the nesting limit, so even an ample budget leaves plain
    // text.
    EXPECT_EQ(dump_inlines(parse_inlines("**a**", 16, budget, arena)), "Text(**a**)");
    // Empty input yields an empty list, not an empty Text node.
    EXPECT_TRUE(parse_inlines("", 16, budget, arena).empty());
}

TEST(InlineParser, BudgetSaturates) {
    // The budget is 24 per byte with a floor of 4096. For 100 bytes, 2400 is raised to 4096, while
    // 1000 bytes give 24000.
    EXPECT_EQ(inline_budget_for(""), 4096u);
    EXPECT_EQ(inline_budget_for(std::string(100, 'a')), 4096u);
    EXPECT_EQ(inline_budget_for(std::string(1000, 'a')), 24000u);
}

TEST(InlineParser, NoEmptyOrAdjacentTexts) {
    // Escapes, empty code spans and nested markers can split text into pieces. The parser must
    // merge neighbouring pieces and drop empty ones.
    for (const char* in : {"a**b**c", "\\*x\\*", "a[b](c)d", "``", "x `` y", "*a **b** c*", "h http://ab h"}) {
        uint64_t budget = inline_budget_for(in);
        MarkdownArena arena;
        Inlines out = parse_inlines(in, 0, budget, arena);
        for (size_t i = 0; i < out.size(); ++i) {
            if (const auto* t = std::get_if<Inline::Text>(&out[i].value)) {
                EXPECT_FALSE(t->text.empty()) << in;
                if (i + 1 < out.size()) {
                    EXPECT_FALSE(std::holds_alternative<Inline::Text>(out[i + 1].value)) << in;
                }
            }
        }
    }
}

TEST(InlineParser, PlainTextOfTree) {
    MarkdownArena arena;
    uint64_t budget = 4096;
    EXPECT_EQ(inline_plain_text(parse_inlines("**a** [b](u) ![c](d)", 0, budget, arena)), "a b c");
    // The first parse spent part of the budget, so it is refilled before the second.
    budget = 4096;
    EXPECT_EQ(inline_plain_text(parse_inlines("`x` ==y== ~~z~~ *w*", 0, budget, arena)), "x y z w");
    EXPECT_EQ(inline_plain_text({}), "");
}

TEST(InlineParser, LinkTitleSplit) {
    // Everything from the first quote preceded by a space onward is cut. "a b \"t\" \"s\"" keeps
    // "a b", while a quote with no space before it stays part of the address.
    EXPECT_EQ(split_link_title("u \"t\""), "u");
    EXPECT_EQ(split_link_title("u\"t\""), "u\"t\"");
    EXPECT_EQ(split_link_title("a b \"t\" \"s\""), "a b");
    EXPECT_EQ(split_link_title(""), "");
}
