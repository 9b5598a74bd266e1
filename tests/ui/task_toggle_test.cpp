/*
 * Checks the rewrite of a task-list marker on one line of a note. A table of cases runs through
 * set_task_line, where std::nullopt means the line is left alone. Further tests cover the flip in
 * both directions, a batch of clicks applied in order, and whether the markdown parser's item line
 * numbers match the line the rewrite counts.
 */
#include "ui/task_toggle.hpp"

#include <gtest/gtest.h>

#include "markdown/lexer.hpp"

namespace {

// One row: `line` is a zero-based line index into `text` and `checked` the wanted state.
// `expected` is the rewritten text, or std::nullopt when the call must refuse, either because the
// marker is not a plain '- [ ] ' box or because it is already in that state.
struct SetCase {
    const char* name;
    std::string text;
    size_t line;
    bool checked;
    std::optional<std::string> expected;
};

// Lets GoogleTest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class SetTaskLine : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetTaskLine, RewritesOnlyTheMarkerOfThatLine) {
    const SetCase& c = GetParam();
    EXPECT_EQ(set_task_line(c.text, c.line, c.checked), c.expected) << c.name;
}

const SetCase SET_CASES[] = {
    {"check", "- [ ] Buy milk\n", 0, true, "- [x] Buy milk\n"},
    {"uncheck", "- [x] Buy milk\n", 0, false, "- [ ] Buy milk\n"},
    {"upper-case X unchecks, indentation and CR LF kept", "a\r\n    - [X] Call\r\nb\r\n", 1, false,
     "a\r\n    - [ ] Call\r\nb\r\n"},
    {"checking writes a lower-case x", "\t- [ ] t", 0, true, "\t- [x] t"},
    {"last line without line feed", "x\n- [ ] end", 1, true, "x\n- [x] end"},
    {"second of two equal items", "- [ ] Call\n- [ ] Call\n", 1, true, "- [ ] Call\n- [x] Call\n"},
    {"text after the marker is not looked at", "- [ ] **bold** item\n", 0, true, "- [x] **bold** item\n"},
    {"already in that state", "- [x] done\n", 0, true, std::nullopt},
    {"asterisk marker", "* [ ] t\n", 0, true, std::nullopt},
    {"numbered marker", "1. [ ] t\n", 0, true, std::nullopt},
    {"plain list item", "- t\n", 0, true, std::nullopt},
    {"inside a quote", "> - [ ] t\n", 0, true, std::nullopt},
    {"box without the space after it", "- [ ]\n", 0, true, std::nullopt},
    {"other mark", "- [y] t\n", 0, false, std::nullopt},
    {"line past the end", "- [ ] t\n", 1, true, std::nullopt},
    {"empty text", "", 0, true, std::nullopt},
    {"no line after the final line feed", "- [ ] t\n", 5, true, std::nullopt},
    {"other lines untouched, even with the same marker", "- [ ] a\n- [ ] b\n- [ ] a\n", 2, true,
     "- [ ] a\n- [ ] b\n- [x] a\n"},
    {"ideographic space before the marker", "\xE3\x80\x80- [ ] t", 0, true, "\xE3\x80\x80- [x] t"},
};
// Runs the test body once for every row of SET_CASES.
INSTANTIATE_TEST_SUITE_P(Table, SetTaskLine, ::testing::ValuesIn(SET_CASES));

}  // namespace

TEST(TaskToggle, FlipsEitherWay) {
    EXPECT_EQ(toggle_task_line("- [ ] a", 0), "- [x] a");
    EXPECT_EQ(toggle_task_line("- [X] a", 0), "- [ ] a");
    EXPECT_EQ(toggle_task_line("- a", 0), std::nullopt);
}

TEST(TaskToggle, ClicksOfOneFrameApplyInOrder) {
    std::string text = "- [ ] a\n- [x] b\n";
    EXPECT_TRUE(apply_task_toggles(text, {{0, true}, {1, false}, {0, true}}));
    EXPECT_EQ(text, "- [x] a\n- [ ] b\n");
    EXPECT_FALSE(apply_task_toggles(text, {{0, true}, {7, false}}));
    EXPECT_EQ(text, "- [x] a\n- [ ] b\n");
}

// The line numbers the parser gives its items are the ones the rewrite counts, CR LF included.
TEST(TaskToggle, ParserLinesPointAtTheItemsOwnLine) {
    const std::string text = "# Title\r\n\r\n- [ ] Call\r\n- [ ] Call Bob\r\n- [ ] Call\r\n";
    const std::vector<Block> blocks = parse_markdown(text);
    std::vector<size_t> lines;
    for (const Block& b : blocks)
        if (auto* list = std::get_if<Block::List>(&b.value))
            for (const ListItem& item : list->items) lines.push_back(item.source_line);
    ASSERT_EQ(lines, (std::vector<size_t>{2, 3, 4}));
    // The first and third items have the same text, so this shows the rewrite goes by line number
    // and touches only the third.
    EXPECT_EQ(set_task_line(text, lines[2], true), "# Title\r\n\r\n- [ ] Call\r\n- [ ] Call Bob\r\n- [x] Call\r\n");
    EXPECT_EQ(set_task_line(text, lines[1], true), "# Title\r\n\r\n- [ ] Call\r\n- [x] Call Bob\r\n- [ ] Call\r\n");
}
