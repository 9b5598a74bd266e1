#include "markdown/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>

#include "md_dump.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

// Every character is half the text size wide; bold adds nothing. Hebrew and Arabic letters
// "need shaping", and a text is right to left when its first letter is Hebrew or Arabic. A
// right-to-left run is "shaped" by writing its characters in reverse, as it is drawn.
struct FixedMeasure : TextMeasure {
    float width(std::string_view text, FontRole, float size) const override {
        return static_cast<float>(utf8_char_count(text)) * size * 0.5f;
    }
    static bool rtl(char32_t c) { return c >= 0x0590 && c <= 0x06FF; }
    bool needs_shaping(std::string_view text) const override {
        std::u32string s = to_utf32(text);
        for (char32_t c : s) {
            if (rtl(c) || (c >= 0x0E00 && c <= 0x0E7F)) return true;
        }
        return false;
    }
    bool paragraph_is_rtl(std::string_view text) const override {
        for (char32_t c : to_utf32(text)) {
            if (rtl(c)) return true;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
        }
        return false;
    }
    // The runs shaped, each with whether its face is bold.
    mutable std::vector<std::pair<std::string, bool>> shaped;
    DisplayText shape_run(std::string_view text, bool rtl_run, bool bold) const override {
        shaped.emplace_back(text, bold);
        std::u32string s = to_utf32(text);
        if (rtl_run) std::reverse(s.begin(), s.end());
        return DisplayText::plain(to_utf8(s));
    }
};

// A text as a right-to-left run draws it: its characters in reverse.
std::string reversed(std::string_view text) {
    std::u32string s = to_utf32(text);
    std::reverse(s.begin(), s.end());
    return to_utf8(s);
}

struct LayoutTest : ::testing::Test {
    FixedMeasure measure;
    ViewerStyle style;
    std::vector<std::string> terms;
    LayoutTest() {
        style.body_size = 10;
        style.code_size = 9;
        style.interact_height = 18;
    }
    LayoutContext ctx() const { return LayoutContext{measure, style, terms}; }
    LaidBlock lay(std::string_view md, float width = 400) {
        auto blocks = parse_markdown(md);
        EXPECT_EQ(blocks.size(), 1u) << md;
        return layout_block(blocks.at(0), width, ctx());
    }
    static std::string text_of(const LaidBlock& b) {
        std::string s;
        for (const auto& r : b.runs) s += r.text.str() + "|";
        return s;
    }
};

// The runs of each line as drawn, left to right, their texts joined.
std::vector<std::string> visual_lines(const LaidBlock& b) {
    std::vector<const TextRun*> runs;
    for (const TextRun& r : b.runs) runs.push_back(&r);
    std::stable_sort(runs.begin(), runs.end(), [](const TextRun* a, const TextRun* c) {
        return a->r.y0 + 1 < c->r.y0 || (std::abs(a->r.y0 - c->r.y0) <= 1 && a->r.x0 < c->r.x0);
    });
    std::vector<std::string> lines;
    float y = -1e9f;
    for (const TextRun* r : runs) {
        if (r->r.y0 > y + 1) {
            lines.emplace_back();
            y = r->r.y0;
        }
        lines.back() += r->text.str();
    }
    return lines;
}

// The run whose text holds `part`.
const TextRun* run_with(const LaidBlock& b, std::string_view part) {
    for (const TextRun& r : b.runs)
        if (r.text.str().find(part) != std::string::npos) return &r;
    return nullptr;
}

size_t count_shapes(const LaidBlock& b, Shape::Kind kind) {
    return static_cast<size_t>(std::count_if(b.shapes.begin(), b.shapes.end(), [&](const Shape& s) { return s.kind == kind; }));
}

TEST_F(LayoutTest, HeadingsOneAndTwoHaveARuleAndMoreSpaceAbove) {
    LaidBlock h1 = lay("# Title");
    LaidBlock h3 = lay("### Title");
    ASSERT_EQ(count_shapes(h1, Shape::Kind::Line), 1u);
    EXPECT_EQ(count_shapes(h3, Shape::Kind::Line), 0u);
    const Shape& line = h1.shapes[0];
    EXPECT_FLOAT_EQ(line.r.x0, 0);
    EXPECT_FLOAT_EQ(line.r.x1, 400);
    EXPECT_EQ(line.ink, Ink::Outline);
    // Space above: 10 for level 1, 6 for level 3 (runs are centred in a row of at least 18).
    ASSERT_FALSE(h1.runs.empty());
    ASSERT_FALSE(h3.runs.empty());
    EXPECT_FLOAT_EQ(h1.runs[0].size, 18.5f);
    EXPECT_FLOAT_EQ(h3.runs[0].size, 12.8f);
    EXPECT_FLOAT_EQ(h1.runs[0].r.y0, 10 + (18.5f - 18.5f) / 2);
    EXPECT_FLOAT_EQ(h3.runs[0].r.y0, 6 + (18 - 12.8f) / 2);
    EXPECT_EQ(h1.runs[0].role, FontRole::Bold);
    // The line lies 3 below the row's item spacing.
    EXPECT_FLOAT_EQ(line.r.y0, 10 + 18.5f + 6 + 3 + 0.5f);
}

TEST_F(LayoutTest, InlineCodeInAHeadingKeepsTheCodeSize) {
    LaidBlock h = lay("# a `b`");
    ASSERT_EQ(h.runs.size(), 2u);
    EXPECT_EQ(h.runs[1].role, FontRole::Mono);
    EXPECT_FLOAT_EQ(h.runs[1].size, 9);
    EXPECT_EQ(h.runs[1].ink, Ink::CodeText);
    EXPECT_EQ(h.runs[1].background, Ink::CodeBackground);
}

TEST_F(LayoutTest, ParagraphRowsStayApartAndEmptyRowKeepsItsHeight) {
    const Inline b_row[] = {Inline{Inline::Text{"b"}}};
    const Inlines rows[] = {Inlines{}, Inlines(b_row, 1)};
    Block p{Block::Paragraph{NodeList<Inlines>(rows, 2)}};
    LaidBlock b = layout_block(p, 400, ctx());
    ASSERT_EQ(b.runs.size(), 2u);
    EXPECT_EQ(b.runs[0].text, " ");
    EXPECT_FLOAT_EQ(b.runs[1].r.y0 - b.runs[0].r.y0, 18 + 6);
}

TEST_F(LayoutTest, LongLinesWrapAtBreakOpportunitiesWithinTheWidth) {
    // 5 points per character; 100 points hold 20 characters.
    const Inline en[] = {Inline{Inline::Text{"alpha beta gamma delta epsilon zeta"}}};
    LaidBlock b = layout_inlines(Inlines(en, 1), 100, ctx(), 10, false, false);
    ASSERT_GE(b.runs.size(), 2u);
    for (const auto& r : b.runs) EXPECT_LE(r.r.x1, 100.01f) << r.text;
    EXPECT_EQ(b.runs[0].text, "alpha beta gamma");
    EXPECT_EQ(b.runs[1].text, "delta epsilon zeta");
    EXPECT_FLOAT_EQ(b.runs[1].r.y0, 18 + 2);  // first line 18 high, 2 between lines
    // Japanese has no spaces: it still breaks, between characters.
    const Inline ja_text[] = {Inline{Inline::Text{"日本語の文章はスペースなしで折り返されます"}}};
    LaidBlock ja = layout_inlines(Inlines(ja_text, 1), 50, ctx(), 10, false, false);
    ASSERT_GE(ja.runs.size(), 3u);
    for (const auto& r : ja.runs) EXPECT_LE(r.r.x1, 50.01f) << r.text;
}

TEST_F(LayoutTest, StylesBecomeFontRolesAcrossPieces) {
    uint64_t budget = 100000;
    MarkdownArena arena;
    LaidBlock b = layout_inlines(parse_inlines("a **b** ***c*** ~~d~~ ==e==", 0, budget, arena), 400, ctx(), 10, false, false);
    for (const auto& r : b.runs) {
        if (r.text == "b") {
            EXPECT_EQ(r.role, FontRole::Bold);
        }
        if (r.text == "c") {
            EXPECT_EQ(r.role, FontRole::BoldItalic);
        }
        if (r.text == "d") {
            EXPECT_TRUE(r.strike);
        }
        if (r.text == "e") {
            EXPECT_EQ(r.background, Ink::AccentTint);
        }
    }
    EXPECT_EQ(text_of(b), "a |b| |c| |d| |e|");
}

TEST_F(LayoutTest, ListIndentsAndMarkersByLevel) {
    LaidBlock b = lay("- a\n  - b\n    - c\n      - d");
    ASSERT_EQ(b.shapes.size(), 4u);
    const Shape::Kind kinds[] = {Shape::Kind::Disc, Shape::Kind::Circle, Shape::Kind::FillRect, Shape::Kind::Disc};
    const float indents[] = {6, 24, 42, 60};
    for (int i = 0; i < 4; ++i) {
        const Shape& s = b.shapes[i];
        EXPECT_EQ(s.kind, kinds[i]) << i;
        EXPECT_EQ(s.ink, Ink::Muted);
        const float cx = (s.r.x0 + s.r.x1) / 2;
        EXPECT_NEAR(cx, indents[i] + 0.21f * 10 + 2, 1e-4) << i;
    }
    EXPECT_NEAR(b.shapes[0].r.width(), 2 * 0.1512f * 10, 1e-4);
    EXPECT_NEAR(b.shapes[2].r.width(), 0.252f * 10, 1e-4);
    // The text follows the reserved marker area, the spacing and 2 points.
    EXPECT_NEAR(b.runs[0].r.x0, 6 + 6 + 0.42f * 10 + 8 + 2, 1e-4);
}

TEST_F(LayoutTest, NumberedItemShowsTheNumberAsWritten) {
    LaidBlock b = lay("3. x\n7. y");
    EXPECT_EQ(text_of(b), "3.|x|7.|y|");
    EXPECT_EQ(b.runs[0].ink, Ink::Muted);
}

TEST_F(LayoutTest, TaskBoxesCarryTheirOwnSourceLineAndCheckedTextIsStruck) {
    auto blocks = parse_markdown("intro\n\n- [ ] same\n- [x] same\n> - [ ] quoted");
    ASSERT_EQ(blocks.size(), 3u);
    LaidBlock list = layout_block(blocks[1], 400, ctx());
    ASSERT_EQ(list.boxes.size(), 2u);
    EXPECT_EQ(list.boxes[0].kind, HitBox::Kind::Task);
    EXPECT_EQ(list.boxes[0].source_line, 2u);
    EXPECT_FALSE(list.boxes[0].checked);
    EXPECT_EQ(list.boxes[1].source_line, 3u);
    EXPECT_TRUE(list.boxes[1].checked);
    EXPECT_EQ(list.boxes[1].text, "same");
    ASSERT_EQ(list.runs.size(), 2u);
    EXPECT_FALSE(list.runs[0].strike);
    EXPECT_TRUE(list.runs[1].strike);
    EXPECT_FLOAT_EQ(list.boxes[0].r.x0, 6);
    LaidBlock quote = layout_block(blocks[2], 400, ctx());
    ASSERT_EQ(quote.boxes.size(), 1u);
    EXPECT_EQ(quote.boxes[0].source_line, 4u);
}

TEST_F(LayoutTest, TableStretchesToFillTheWidth) {
    Block t = parse_markdown("| a | b |\n|:--|--:|\n| 1 | 2 |").at(0);
    auto w = table_column_widths(std::get<Block::Table>(t.value), 400, ctx());
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(w[0] + w[1], 398, 1e-3);
    EXPECT_NEAR(w[0], w[1], 1e-3);
}

TEST_F(LayoutTest, ManyColumnsInANarrowAreaGetTheMinimumAndOverflow) {
    std::string md = "|";
    std::string delim = "|";
    for (int i = 0; i < 20; ++i) {
        md += " head" + std::to_string(i) + " |";
        delim += "---|";
    }
    Block t = parse_markdown(md + "\n" + delim).at(0);
    auto w = table_column_widths(std::get<Block::Table>(t.value), 300, ctx());
    ASSERT_EQ(w.size(), 20u);
    for (float v : w) EXPECT_FLOAT_EQ(v, 56);
    LaidBlock b = layout_block(t, 300, ctx());
    EXPECT_FLOAT_EQ(b.shapes.back().r.x1, 56 * 20);  // the outline: wider than the area
}

TEST_F(LayoutTest, TableShrinksTowardsTheMinimumByExcess) {
    // Natural widths: 5 per character + 24, at least 56. Column a: 40 chars → 224; b: 1 → 56.
    Block t = parse_markdown("| " + std::string(40, 'x') + " | y |\n|---|---|").at(0);
    auto w = table_column_widths(std::get<Block::Table>(t.value), 152, ctx());
    // T = 150; E = 168; a = 168/168 × (150 − 112) + 56 = 94; b = 56.
    EXPECT_NEAR(w[0], 94, 1e-3);
    EXPECT_NEAR(w[1], 56, 1e-3);
}

TEST_F(LayoutTest, TableRowsPaddedFilledAndStriped) {
    Block t = parse_markdown("| a | b | c |\n|---|:-:|\n| 1 |\n| 2 | 3 | 4 |\n| 5 | 6 | 7 |").at(0);
    LaidBlock b = layout_block(t, 400, ctx());
    size_t header_fills = 0, stripes = 0;
    for (const Shape& s : b.shapes) {
        if (s.kind == Shape::Kind::FillRect && s.ink == Ink::HeaderFill) ++header_fills;
        if (s.kind == Shape::Kind::FillRect && s.ink == Ink::StripeFill) ++stripes;
    }
    EXPECT_EQ(header_fills, 1u);
    EXPECT_EQ(stripes, 1u);  // the second body row only
    // Header cells are bold; the short first row shows its cell and two empty cells.
    for (const auto& r : b.runs) {
        if (r.text == "a") {
            EXPECT_EQ(r.role, FontRole::Bold);
        }
        if (r.text == "1") {
            EXPECT_EQ(r.role, FontRole::Regular);
        }
    }
    size_t blanks = 0;
    for (const auto& r : b.runs) blanks += r.text == " ";
    EXPECT_EQ(blanks, 2u);
    // Column b is centred; column c (beyond the aligns) is left-aligned.
    auto w = table_column_widths(std::get<Block::Table>(t.value), 400, ctx());
    for (const auto& r : b.runs) {
        if (r.text == "3") {
            EXPECT_NEAR((r.r.x0 + r.r.x1) / 2, w[0] + w[1] / 2, 1e-3);
        }
        if (r.text == "4") {
            EXPECT_NEAR(r.r.x0, w[0] + w[1] + 10, 1e-3);
        }
    }
    // Two inner column separators per row.
    size_t vertical = 0;
    for (const Shape& s : b.shapes) vertical += s.kind == Shape::Kind::Line && s.r.x0 == s.r.x1;
    EXPECT_EQ(vertical, 2u * 4);
}

TEST_F(LayoutTest, CodeBlockHasCopyButtonWithTheCodeOnly) {
    LaidBlock b = lay("```\nint a;\n\tb();\n```");
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].kind, HitBox::Kind::Copy);
    EXPECT_EQ(b.boxes[0].text, "int a;\n\tb();");
    EXPECT_FLOAT_EQ(b.boxes[0].r.x1, 400 - 10);
    // Header: only the copy label; then the two code lines in monospace.
    EXPECT_EQ(text_of(b), "📋 Copy|int a;|    b();|");
    EXPECT_EQ(b.runs[1].role, FontRole::Mono);
    LaidBlock with_lang = lay("```rust\nx\n```");
    EXPECT_EQ(text_of(with_lang), "rust|📋 Copy|x|");
    EXPECT_EQ(with_lang.runs[0].ink, Ink::Muted);
    EXPECT_FLOAT_EQ(with_lang.runs[0].size, 8);
}

TEST_F(LayoutTest, QuoteInsideQuoteShowsTwoBarsEachLeftOfItsContent) {
    LaidBlock b = lay(">> deep");
    std::vector<Shape> bars;
    for (const Shape& s : b.shapes)
        if (s.ink == Ink::Accent) bars.push_back(s);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_FLOAT_EQ(bars[0].r.width(), 3);
    EXPECT_FLOAT_EQ(bars[1].r.x0 - bars[0].r.x0, 12);
    ASSERT_EQ(b.runs.size(), 1u);
    EXPECT_FLOAT_EQ(b.runs[0].r.x0, 24);
    EXPECT_FLOAT_EQ(bars[1].r.x0, 24 - 8);
}

TEST_F(LayoutTest, FrontMatterShowsLabelAndRawLinesInMonospace) {
    LaidBlock b = lay("---\ntitle: x\ntags: [a]\n---");
    EXPECT_EQ(text_of(b), "Front matter|title: x|tags: [a]|");
    EXPECT_EQ(b.runs[1].role, FontRole::Mono);
    EXPECT_FLOAT_EQ(b.runs[1].size, 8);
    EXPECT_EQ(b.shapes[0].ink, Ink::Field);
}

TEST_F(LayoutTest, LinksAndImagesAreClickableRunsWithTheirAddresses) {
    LaidBlock b = lay("see [x](javascript:alert(1)) and ![](pic.png) <https://host/a>");
    ASSERT_EQ(b.links.size(), 3u);
    EXPECT_EQ(b.links[0], "javascript:alert(1)");
    EXPECT_EQ(b.links[1], "pic.png");
    EXPECT_EQ(b.links[2], "https://host/a");
    ASSERT_EQ(b.boxes.size(), 3u);
    std::string labels;
    for (const auto& r : b.runs)
        if (r.link >= 0) {
            labels += r.text.str() + "|";
            EXPECT_EQ(r.ink, Ink::Link);
        }
    EXPECT_EQ(labels, "x|🖼 pic.png|https://host/a|");
}

TEST_F(LayoutTest, SearchHitsAreMarkedIgnoringCase) {
    terms = {"note"};
    LaidBlock b = lay("Notes and notebooks");
    std::vector<std::string> hits;
    for (const auto& r : b.runs)
        if (r.hit) {
            hits.push_back(r.text.str());
            EXPECT_EQ(r.background, Ink::Highlight);
            EXPECT_EQ(r.role, FontRole::Bold);
        }
    EXPECT_EQ(hits, (std::vector<std::string>{"Note", "note"}));
    EXPECT_EQ(text_of(b), "Note|s and |note|books|");
    // Links are never marked; texts that need shaping are not split.
    LaidBlock link = lay("[a note](https://x/y)");
    for (const auto& r : link.runs) EXPECT_FALSE(r.hit);
    LaidBlock thai = lay("note ภาษาไทย");
    for (const auto& r : thai.runs) EXPECT_FALSE(r.hit);
}

TEST_F(LayoutTest, RightToLeftLineIsPlacedFromTheRightInVisualOrder) {
    LaidBlock b = lay("שלום version 2.0", 400);
    // The line as drawn, left to right: the left-to-right words reading left to right, one space,
    // then the Hebrew word (drawn from its right end) at the right edge.
    EXPECT_EQ(visual_lines(b), std::vector<std::string>{"version 2.0 " + reversed("שלום")});
    const TextRun* hebrew = run_with(b, reversed("שלום"));
    ASSERT_TRUE(hebrew);
    EXPECT_FLOAT_EQ(hebrew->r.x1, 400);  // the first word at the right edge
}

// A line is ordered by the bidirectional algorithm over the whole line, styles included: in a
// line that starts with Latin, the Arabic words of several styled runs read from right to left
// as one run, the "و" ("and") with the word after it.
TEST_F(LayoutTest, ArabicRunsOfSeveralStylesInALatinLineReadRightToLeft) {
    const std::string title = "عنوان", bold = "عريض", italic = "مائل";
    LaidBlock h = lay("# H1 " + title + " **" + bold + "** و*" + italic + "* 😀");
    // Drawn left to right: "H1", then the Arabic from its end (مائل, و, عريض, عنوان), then 😀.
    EXPECT_EQ(visual_lines(h), std::vector<std::string>{"H1 " + reversed(italic) + reversed(" و") +
                                                        reversed(bold) + reversed(title + " ") + " 😀"});
    const TextRun* b = run_with(h, reversed(bold));
    const TextRun* i = run_with(h, reversed(italic));
    const TextRun* t = run_with(h, reversed(title));
    const TextRun* w = run_with(h, reversed(" و"));
    ASSERT_TRUE(b && i && t && w);
    EXPECT_EQ(b->role, FontRole::Bold);
    EXPECT_EQ(i->role, FontRole::BoldItalic);
    EXPECT_LT(i->r.x1, w->r.x0 + 0.01f);
    EXPECT_LT(w->r.x1, b->r.x0 + 0.01f);
    EXPECT_LT(b->r.x1, t->r.x0 + 0.01f);
    // The same words in a paragraph of their own start at the right edge and keep their order.
    LaidBlock p = lay(title + " **" + bold + "** و*" + italic + "* version 2.0 نهاية", 400);
    EXPECT_EQ(visual_lines(p), std::vector<std::string>{reversed("نهاية") + " version 2.0 " + reversed(italic) +
                                                        reversed(" و") + reversed(bold) + reversed(title + " ")});
    EXPECT_FLOAT_EQ(run_with(p, reversed(title))->r.x1, 400);
}

// Bold and bold italic runs are shaped in the bold face (a script's own bold face where its
// family has one), the others in the regular face.
TEST_F(LayoutTest, BoldRunsAreShapedInTheBoldFace) {
    const std::string plain = "עברית", bold = "מודגש", both = "נטוי";
    lay(plain + " **" + bold + "** ***" + both + "***");
    std::map<std::string, bool> in_bold;
    for (const auto& [text, b] : measure.shaped) in_bold[std::string(trim_white_space(text))] = b;
    EXPECT_FALSE(in_bold.at(plain));
    EXPECT_TRUE(in_bold.at(bold));
    EXPECT_TRUE(in_bold.at(both));
}

// Each wrapped line is ordered by itself: the first line holds the words read first, at the right
// end of its right-to-left run, in a Latin paragraph and in an Arabic one alike.
TEST_F(LayoutTest, WrappedRightToLeftRunsAreOrderedLineByLine) {
    const std::vector<std::string> words = {"אחת", "שתיים", "שלוש", "ארבע", "חמש", "שש"};
    std::string hebrew;
    for (const std::string& word : words) hebrew += (hebrew.empty() ? "" : " ") + word;
    {
        // 5 points a character: "Go אחת שתיים" fits 60 points, the next words go below.
        LaidBlock b = lay("Go " + hebrew + " end", 60);
        const std::vector<std::string> lines = visual_lines(b);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Go " + reversed(words[0] + " " + words[1]));
        EXPECT_EQ(lines[1], reversed(words[2] + " " + words[3]));
        EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "end");
    }
    {
        // A Hebrew paragraph with two bold Latin words in its middle: each line placed from the
        // right edge, a Latin word left of the Hebrew words read before it on its line and right
        // of those read after it.
        LaidBlock b = lay(hebrew + " **bold words** " + hebrew, 60);
        const std::vector<std::string> lines = visual_lines(b);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], reversed(words[0] + " " + words[1]));
        EXPECT_EQ(lines[1], reversed(words[2] + " " + words[3]));
        EXPECT_EQ(lines[2], "bold " + reversed(words[4] + " " + words[5]));
        EXPECT_EQ(lines[3], reversed(words[0]) + " words");
        for (const TextRun& r : b.runs) EXPECT_LE(r.r.x1, 60.01f) << r.text;
        EXPECT_EQ(run_with(b, "bold")->role, FontRole::Bold);
    }
}

TEST_F(LayoutTest, RightToLeftWordsWrapToTheNextLineFromTheRight) {
    LaidBlock b = lay("אחת שתיים שלוש ארבע", 40);
    ASSERT_EQ(b.runs.size(), 4u);
    EXPECT_FLOAT_EQ(b.runs[0].r.x1, 40);
    float rows = 0;
    for (const auto& r : b.runs) {
        EXPECT_GE(r.r.x0, 0);
        if (r.r.x1 == 40) ++rows;
    }
    EXPECT_GE(rows, 2);
}

TEST_F(LayoutTest, LatinLineWithAHebrewWordFlowsLeftToRight) {
    LaidBlock b = lay("hello שלום world");
    ASSERT_FALSE(b.runs.empty());
    EXPECT_FLOAT_EQ(b.runs[0].r.x0, 0);
}

TEST_F(LayoutTest, CheckedTaskIsStruckOnTheRightToLeftPathToo) {
    LaidBlock b = lay("- [x] שלום עולם");
    ASSERT_FALSE(b.runs.empty());
    for (const TextRun& r : b.runs) EXPECT_TRUE(r.strike) << r.text;
    EXPECT_EQ(visual_lines(b), std::vector<std::string>{reversed("שלום עולם")});
}

// A right-to-left item is the mirror of a left-to-right one: its marker stands at the right edge,
// indented from it by its level, and its text ends left of the marker; a number reads with its dot
// on the left, as a right-to-left line shows it. Left-to-right items in the same list stay as
// they are.
TEST_F(LayoutTest, RightToLeftListItemsHaveTheirMarkersAtTheRight) {
    const float width = 400, s = 10;
    const float bullet_w = 6 + 0.42f * s, gap = 8 + 2;
    {
        LaidBlock b = lay("- \u05E9\u05DC\u05D5\u05DD\n  - \u05E2\u05D5\u05DC\u05DD\n- hello", width);
        ASSERT_EQ(b.shapes.size(), 3u);
        const float indents[] = {6, 24};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const float cx = (b.shapes[i].r.x0 + b.shapes[i].r.x1) / 2;
            EXPECT_NEAR(cx, width - (indents[i] + 0.21f * s + 2), 1e-4);
            ASSERT_LT(static_cast<size_t>(i), b.runs.size());
            EXPECT_NEAR(b.runs[i].r.x1, width - (indents[i] + bullet_w + gap), 1e-4) << "text ends before the marker";
        }
        // The Latin item keeps its marker at the left.
        EXPECT_NEAR((b.shapes[2].r.x0 + b.shapes[2].r.x1) / 2, 6 + 0.21f * s + 2, 1e-4);
        EXPECT_NEAR(b.runs[2].r.x0, 6 + bullet_w + gap, 1e-4);
    }
    {
        LaidBlock b = lay("3. \u0645\u0631\u062D\u0628\u0627\n12. \u0639\u0627\u0644\u0645", width);
        ASSERT_EQ(b.runs.size(), 4u);
        EXPECT_EQ(b.runs[0].text, ".3");
        EXPECT_EQ(b.runs[2].text, ".12");
        for (int i : {0, 2}) {
            SCOPED_TRACE(i);
            const TextRun& num = b.runs[i];
            EXPECT_EQ(num.ink, Ink::Muted);
            EXPECT_NEAR(num.r.x1, width - 6, 1e-4) << "the number ends at the indent from the right edge";
            EXPECT_NEAR(b.runs[i + 1].r.x1, num.r.x0 - gap, 1e-4) << "the text ends left of the number";
        }
    }
    {
        // The text stands beside its marker at the same height in both directions.
        LaidBlock b = lay("- \u05E9\u05DC\u05D5\u05DD\n- hello", width);
        ASSERT_EQ(b.shapes.size(), 2u);
        ASSERT_EQ(b.runs.size(), 2u);
        EXPECT_FLOAT_EQ(b.runs[0].r.y0 - b.shapes[0].r.y0, b.runs[1].r.y0 - b.shapes[1].r.y0);
        EXPECT_FLOAT_EQ(b.shapes[1].r.y0 - b.shapes[0].r.y0, b.runs[1].r.y0 - b.runs[0].r.y0) << "rows of one height";
    }
    {
        LaidBlock b = lay("- [x] \u05E9\u05DC\u05D5\u05DD", width);
        ASSERT_EQ(b.boxes.size(), 1u);
        EXPECT_NEAR(b.boxes[0].r.x1, width - 6, 1e-4);
        EXPECT_NEAR(b.boxes[0].r.width(), style.checkbox_size, 1e-4);
        ASSERT_EQ(b.runs.size(), 1u);
        EXPECT_NEAR(b.runs[0].r.x1, b.boxes[0].r.x0 - gap, 1e-4);
        EXPECT_TRUE(b.runs[0].strike);
    }
}

TEST(LineBreaks, IcuOpportunities) {
    EXPECT_EQ(line_break_offsets("ab cd"), (std::vector<size_t>{3, 5}));
    EXPECT_EQ(line_break_offsets(""), (std::vector<size_t>{0}));
    // Between Japanese characters (3 bytes each).
    auto ja = line_break_offsets("日本語");
    EXPECT_EQ(ja.back(), 9u);
    EXPECT_GE(ja.size(), 2u);
}

// ---- Documents ----

std::string long_note(size_t bytes) {
    std::string text;
    int i = 0;
    while (text.size() < bytes) {
        text += "## Section " + std::to_string(i++) + "\n\nA paragraph of text that wraps a few times in a narrow pane.\n\n- item\n- [ ] task\n\n";
    }
    return text;
}

TEST_F(LayoutTest, DocumentLaysOutOnlyNearTheViewAndParsesOncePerText) {
    ViewerDocument doc;
    const std::string text = long_note(200000);
    viewer_document_set_text(doc, text);
    viewer_document_set_layout(doc, 300, ctx());
    const size_t n = doc.blocks.size();
    ASSERT_GT(n, 1000u);
    viewer_document_ensure(doc, 0, 800, ctx());
    EXPECT_LT(doc.layouts, 100u);
    EXPECT_TRUE(doc.exact[0]);
    EXPECT_FALSE(doc.exact[n - 1]);
    // Same text: no new parse; other width: layouts dropped.
    viewer_document_set_text(doc, std::string(text));
    EXPECT_EQ(doc.parses, 1u);
    viewer_document_set_layout(doc, 300, ctx());
    EXPECT_TRUE(doc.exact[0]);
    viewer_document_set_layout(doc, 320, ctx());
    EXPECT_FALSE(doc.exact[0]);
    // Progress completes the layout; the positions then match a full layout.
    while (viewer_document_progress(doc, 20000, ctx())) {
    }
    EXPECT_TRUE(viewer_document_complete(doc));
    float y = 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(doc.tops[i], y);
        y += layout_block(doc.blocks[i], 320, ctx()).height + style.block_gap;
        if (i > 50) break;
    }
    viewer_document_set_text(doc, text + "x");
    EXPECT_EQ(doc.parses, 2u);
}

TEST_F(LayoutTest, DocumentFindsTheFirstHitBlock) {
    ViewerDocument doc;
    viewer_document_set_text(doc, long_note(20000) + "the needle is here\n");
    viewer_document_set_layout(doc, 300, ctx());
    EXPECT_FALSE(viewer_document_first_hit_block(doc, ctx()).has_value());
    terms = {"needle"};
    viewer_document_set_layout(doc, 300, ctx());
    auto hit = viewer_document_first_hit_block(doc, ctx());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, doc.blocks.size() - 1);
    EXPECT_TRUE(viewer_document_complete(doc));  // exact positions above the hit
}

TEST_F(LayoutTest, DocumentWithoutHitsIsNotLaidOutToLookForOne) {
    ViewerDocument doc;
    viewer_document_set_text(doc, long_note(20000) + "```\nneedle in code\n```\n[needle](https://x/y)\n");
    terms = {"needle"};
    viewer_document_set_layout(doc, 300, ctx());
    EXPECT_FALSE(viewer_document_first_hit_block(doc, ctx()).has_value());
    EXPECT_LE(doc.layouts, 2u);  // only the block with the link was laid out to check it
}

}  // namespace

namespace {

TEST_F(LayoutTest, HugeLinesStayLinear) {
    // One paragraph line of 400 KB and one right-to-left line full of links: laid out once each.
    std::string big;
    while (big.size() < 400000) big += "word [link](https://x/y) 日本語の文章 ";
    LaidBlock b = lay(big, 300);
    EXPECT_GT(b.runs.size(), 1000u);
    std::string rtl = "שלום ";
    for (int i = 0; i < 5000; ++i) rtl += "[קישור](https://x/" + std::to_string(i) + ") ";
    LaidBlock r = lay(rtl, 300);
    EXPECT_EQ(r.links.size(), 5000u);
    const TextRun* first = run_with(r, reversed("שלום"));
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(first->r.x1, 300);
    EXPECT_FLOAT_EQ(first->r.y0, r.runs[0].r.y0) << "the first word stands on the first line";
}

}  // namespace

namespace {

TEST_F(LayoutTest, EditKeepsTheLayoutsOfUnchangedBlocksWithTheirNewTaskLines) {
    ViewerDocument doc;
    std::string text = long_note(50000) + "> - [ ] quoted task\n\n- [x] last task\n";
    viewer_document_set_text(doc, text);
    viewer_document_set_layout(doc, 300, ctx());
    while (viewer_document_progress(doc, 1 << 20, ctx())) {
    }
    const size_t n = doc.blocks.size();
    const float total = doc.total_height;
    // Two lines inserted at the top: one new block, everything else reused.
    viewer_document_set_text(doc, "New first line\n\n" + text);
    viewer_document_set_layout(doc, 300, ctx());
    EXPECT_EQ(doc.blocks.size(), n + 1);
    EXPECT_EQ(doc.reused, n);
    EXPECT_FALSE(doc.exact[0]);
    EXPECT_TRUE(doc.exact[n]);
    viewer_document_ensure(doc, 0, 100, ctx());
    EXPECT_GT(doc.total_height, total);
    // The task boxes at the end point at their lines in the new text.
    const size_t lines_before = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    const LaidBlock& quote = doc.laid[n - 1];
    const LaidBlock& last = doc.laid[n];
    ASSERT_EQ(quote.boxes.size(), 1u);
    ASSERT_EQ(last.boxes.size(), 1u);
    EXPECT_EQ(quote.boxes[0].source_line, lines_before - 3 + 2);
    EXPECT_EQ(last.boxes[0].source_line, lines_before - 1 + 2);
    EXPECT_TRUE(last.boxes[0].checked);
    // Another width: nothing is reused.
    viewer_document_set_text(doc, text);
    viewer_document_set_layout(doc, 320, ctx());
    EXPECT_FALSE(doc.exact[0]);
    EXPECT_FALSE(doc.exact[n - 1]);
}

}  // namespace

namespace {

// Typing in the middle of a long laid-out note parses and lays out only the blocks around the
// change; once laid out completely, every position is what a fresh document of the new text
// gives.
TEST_F(LayoutTest, TypingInTheMiddleRelaysOnlyTheEditedBlocks) {
    ViewerDocument doc;
    std::string text = long_note(60000);
    viewer_document_set_text(doc, text);
    viewer_document_set_layout(doc, 300, ctx());
    while (viewer_document_progress(doc, 1 << 20, ctx())) {
    }
    const size_t layouts = doc.layouts;
    const size_t at = text.find("A paragraph", text.size() / 2);
    for (const char* typed : {"x", "y", "\n\n- [ ] new task\n"}) {
        text.insert(at, typed);
        viewer_document_set_text(doc, text);
        viewer_document_set_layout(doc, 300, ctx());
        while (viewer_document_progress(doc, 1 << 20, ctx())) {
        }
    }
    EXPECT_LE(doc.layouts - layouts, 9u);
    ViewerDocument fresh;
    viewer_document_set_text(fresh, text);
    viewer_document_set_layout(fresh, 300, ctx());
    while (viewer_document_progress(fresh, 1 << 20, ctx())) {
    }
    ASSERT_EQ(doc.blocks.size(), fresh.blocks.size());
    ASSERT_EQ(doc.tops, fresh.tops);
    EXPECT_EQ(doc.total_height, fresh.total_height);
    for (size_t i = 0; i < doc.blocks.size(); ++i) {
        ASSERT_EQ(doc.laid[i].boxes.size(), fresh.laid[i].boxes.size()) << i;
        for (size_t k = 0; k < doc.laid[i].boxes.size(); ++k)
            EXPECT_EQ(doc.laid[i].boxes[k].source_line, fresh.laid[i].boxes[k].source_line) << i;
    }
}

}  // namespace

namespace {

// A document that follows a text through its owner's change log (as the viewer follows the
// editor) against a fresh document of each new text, over a table of edits: typing and deleting
// at the start, in the middle and at the end, across block boundaries, Japanese text, a paste,
// front matter opened and closed, undo, and an edit logged without its bytes. After each edit the
// blocks and their start lines are those of a whole parse and the tops are the running sum of
// the heights; after every other edit the document is laid out completely and then every block's
// layout, top and height is the fresh document's.
TEST_F(LayoutTest, ADocumentFollowingAChangeLogMatchesAFreshOne) {
    struct Edit {
        const char* name;
        std::function<TextDiff(const std::string&)> where;  // where, and how many bytes go
        std::string inserted;
        bool logged_with_bytes = true;
    };
    const auto mid = [](const std::string& t) { return t.find("A paragraph", t.size() / 2) + 2; };
    const std::vector<Edit> edits = {
        {"type at the start", [](const std::string&) { return TextDiff{0, 0, 0}; }, "x"},
        {"type in the middle", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "y"},
        {"delete in the middle", [&](const std::string& t) { return TextDiff{mid(t), 1, 0}; }, ""},
        {"type at the end", [](const std::string& t) { return TextDiff{t.size(), 0, 0}; }, "z"},
        {"delete at the end", [](const std::string& t) { return TextDiff{t.size() - 1, 1, 0}; }, ""},
        {"the last block deleted",
         [](const std::string& t) {
             const size_t a = t.rfind("- item");
             return TextDiff{a, t.size() - a, 0};
         },
         ""},
        {"a new block in the middle", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "\n\n- [ ] new task\n"},
        {"join a paragraph and a list",
         [](const std::string& t) { return TextDiff{t.find("\n\n- item", t.size() / 3), 2, 0}; }, ""},
        {"delete sections across blocks",
         [](const std::string& t) {
             const size_t a = t.find("## Section 5\n"), b = t.find("## Section 7\n");
             return TextDiff{a, b - a, 0};
         },
         ""},
        {"Japanese typed", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "日本語のテキスト"},
        {"a Japanese character deleted", [](const std::string& t) { return TextDiff{t.find("日本語"), 3, 0}; }, ""},
        {"a heading made a paragraph", [](const std::string& t) { return TextDiff{t.find("## Section 3"), 3, 0}; }, ""},
        {"undo", nullptr, ""},
        {"paste at the start", [](const std::string&) { return TextDiff{0, 0, 0}; }, long_note(3000)},
        {"type near the end", [](const std::string& t) { return TextDiff{t.size() - 20, 0, 0}; }, "end"},
        {"front matter at the start", [](const std::string&) { return TextDiff{0, 0, 0}; }, "---\ntitle: t\n---\n"},
        {"type in the middle", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "w"},
        {"front matter opened", [](const std::string& t) { return TextDiff{t.find("---\n", 3), 4, 0}; }, ""},
        {"type in the middle", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "v"},
        {"an edit logged without its bytes", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "u", false},
        {"type in the middle", [&](const std::string& t) { return TextDiff{mid(t), 0, 0}; }, "t"},
        {"undo", nullptr, ""},
        {"delete everything", [](const std::string& t) { return TextDiff{0, t.size(), 0}; }, ""},
        {"type into the empty text", [](const std::string&) { return TextDiff{0, 0, 0}; }, "# new\n"},
    };
    const auto complete = [&](ViewerDocument& d) {
        viewer_document_set_layout(d, 300, ctx());
        while (viewer_document_progress(d, 1 << 20, ctx())) {
        }
    };
    std::string text = long_note(40000);
    ViewerDocument doc;
    TextChangeLog log;
    uint64_t rev = 1;
    viewer_document_set_text(doc, text, rev, &log);
    complete(doc);
    TextDiff last{};
    std::string last_removed, last_inserted;
    for (size_t k = 0; k < edits.size(); ++k) {
        const Edit& e = edits[k];
        TextDiff d;
        std::string in;
        if (e.where) {
            d = e.where(text);
            in = e.inserted;
        } else {  // the last edit undone
            d = TextDiff{last.pos, last_inserted.size(), 0};
            in = last_removed;
        }
        d.inserted = in.size();
        const std::string removed = text.substr(d.pos, d.removed);
        const std::string old = text;
        text.replace(d.pos, d.removed, in);
        if (e.logged_with_bytes) log.add(rev, rev + 1, old.size(), d, removed);
        else log.add(rev, rev + 1, old.size(), d);
        ++rev;
        last = d;
        last_removed = removed;
        last_inserted = in;

        viewer_document_set_text(doc, text, rev, &log);
        EXPECT_EQ(doc.text_held, !e.logged_with_bytes) << e.name;
        viewer_document_set_layout(doc, 300, ctx());
        const float view = doc.tops.empty() ? 0 : doc.tops[viewer_document_block_at(doc, doc.total_height / 2)];
        viewer_document_ensure(doc, view, view + 500, ctx());
        const MarkdownDocument whole = parse_markdown_document(text);
        ASSERT_EQ(dump_blocks(doc.blocks), dump_blocks(whole.blocks)) << e.name;
        ASSERT_EQ(doc.starts, whole.starts) << e.name;
        ASSERT_EQ(doc.tops.size(), doc.blocks.size()) << e.name;
        float y = 0;
        for (size_t i = 0; i < doc.blocks.size(); ++i) {
            ASSERT_EQ(doc.tops[i], y) << e.name << " block " << i;
            y += doc.heights[i] + (i + 1 < doc.blocks.size() ? style.block_gap : 0);
        }
        EXPECT_EQ(doc.total_height, y) << e.name;
        if (k % 2) continue;
        complete(doc);
        ViewerDocument fresh;
        viewer_document_set_text(fresh, text);
        complete(fresh);
        ASSERT_EQ(doc.tops, fresh.tops) << e.name;
        ASSERT_EQ(doc.heights, fresh.heights) << e.name;
        EXPECT_EQ(doc.total_height, fresh.total_height) << e.name;
        for (size_t i = 0; i < doc.blocks.size(); ++i) {
            const LaidBlock &a = doc.laid[i], &b = fresh.laid[i];
            ASSERT_EQ(text_of(a), text_of(b)) << e.name << " block " << i;
            ASSERT_EQ(a.runs.size(), b.runs.size()) << e.name << " block " << i;
            for (size_t r = 0; r < a.runs.size(); ++r) {
                EXPECT_EQ(a.runs[r].r.x0, b.runs[r].r.x0) << e.name << " block " << i;
                EXPECT_EQ(a.runs[r].r.y0, b.runs[r].r.y0) << e.name << " block " << i;
            }
            ASSERT_EQ(a.boxes.size(), b.boxes.size()) << e.name << " block " << i;
            for (size_t x = 0; x < a.boxes.size(); ++x)
                EXPECT_EQ(a.boxes[x].source_line, b.boxes[x].source_line) << e.name << " block " << i;
        }
    }
}

}  // namespace
