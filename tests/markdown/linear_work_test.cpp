// Hostile inputs must cost work proportional to their size. The parser counts the positions
// its scanning loops examine; doubling an input may at most about double that count.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "markdown/lexer.hpp"

namespace {

// Builds n copies of unit back to back. Reserving the full size first lets the appends run without
// regrowing, so building even the largest input stays linear; for example, repeat("*a", 3) gives
// "*a*a*a".
std::string repeat(std::string_view unit, size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// Resetting the counter before the parse makes each count cover this text alone. The count is read
// back only after all blocks are built, so block and inline scanning are both included.
uint64_t work_for(const std::string& text) {
    reset_markdown_work_count();
    // The blocks are kept only so the whole parse runs; their contents are not checked here.
    const auto blocks = parse_markdown(text);
    (void)blocks;
    return markdown_work_count();
}

// One hostile shape. make builds the input for a given size, and n is the base size, which the
// test runs as it is and doubled.
struct Hostile {
    const char* name;
    std::function<std::string(size_t)> make;
    size_t n;
};

}  // namespace

TEST(LinearWork, HostileInputsScaleLinearly) {
    // Base sizes differ by case so each text is long enough for a rescanning loop to show. For
    // example, "open brackets, many lines" makes 20 lines of 2001 bytes, about 40,000 bytes, and
    // the doubled run has 40 such lines.
    const Hostile cases[] = {
        {"deep quote line", [](size_t n) { return std::string(n, '>') + "x"; }, 50000},
        {"deep quote lines", [](size_t n) { return repeat("> > > > > > > > > > > > > > > > > > > > x\n", n); }, 2000},
        {"open brackets", [](size_t n) { return std::string(n, '['); }, 20000},
        {"open brackets, many lines", [](size_t n) { return repeat(std::string(2000, '[') + "\n", n); }, 20},
        {"star run", [](size_t n) { return std::string(n, '*'); }, 50000},
        {"stars and letters", [](size_t n) { return repeat("*a", n); }, 50000},
        {"unclosed strong", [](size_t n) { return repeat("**a ", n); }, 20000},
        {"unclosed triple", [](size_t n) { return repeat("***a ", n); }, 20000},
        {"underscores", [](size_t n) { return repeat("_a _", n); }, 20000},
        {"tildes", [](size_t n) { return std::string(n, '~'); }, 50000},
        {"equals", [](size_t n) { return repeat("==a ", n); }, 20000},
        {"backtick run", [](size_t n) { return std::string(n, '`'); }, 50000},
        {"long code fences in a line", [](size_t n) { return std::string(300, '`') + repeat(std::string(299, '`') + "x", n); }, 100},
        {"escapes", [](size_t n) { return repeat("\\*", n); }, 50000},
        {"link openers", [](size_t n) { return repeat("[a](", n); }, 20000},
        {"image openers", [](size_t n) { return repeat("![a", n); }, 20000},
        {"nested parens", [](size_t n) { return "[a](" + std::string(n, '('); }, 50000},
        {"angle addresses", [](size_t n) { return repeat("<http://", n); }, 20000},
        {"bare addresses", [](size_t n) { return repeat("http://,", n); }, 20000},
        {"address punctuation", [](size_t n) { return "http://" + std::string(n, '.'); }, 50000},
        {"pipes", [](size_t n) { return std::string(n, '|') + "\n" + std::string(n, '|'); }, 500000},
        {"pipe lines", [](size_t n) { return "|a|\n|-|\n" + repeat("|\n", n); }, 50000},
        {"tab markers", [](size_t n) { return repeat("-\t\n", n); }, 20000},
        {"blank markers", [](size_t n) { return repeat("-\xE3\x80\x80\n1.\t\n", n); }, 20000},
        {"paragraph lines", [](size_t n) { return repeat("a | b\n", n); }, 20000},
        {"setext candidates", [](size_t n) { return repeat("a\n--\n", n); }, 20000},
        {"unclosed fence", [](size_t n) { return "```\n" + repeat("x\n", n); }, 20000},
        {"unclosed front matter", [](size_t n) { return "---\n" + repeat("x\n", n); }, 20000},
        {"quotes of front matter", [](size_t n) { return repeat("> ---\n> x\n\n", n); }, 20000},
        {"blank list gaps", [](size_t n) { return repeat("- a\n\n", n); }, 20000},
        {"continuations", [](size_t n) { return "- a\n" + repeat("  b\n", n); }, 20000},
        {"thematic noise", [](size_t n) { return repeat("- - - - - - - - - - x\n", n); }, 5000},
        {"white space", [](size_t n) { return repeat("\xE3\x80\x80", n) + "x"; }, 50000},
    };
    // Each case is parsed at n and at 2n and judged only on the ratio of the two counts and on the
    // count per byte of the larger text.
    for (const Hostile& h : cases) {
        const std::string small = h.make(h.n);
        const std::string large = h.make(2 * h.n);
        const uint64_t w1 = work_for(small);
        const uint64_t w2 = work_for(large);
        // The 2.3 factor leaves room for fixed overhead above exact doubling, while a scan that
        // grows with the square of the size would give about 4. For example, w1 = 1000 allows w2
        // up to 2300.
        EXPECT_LE(static_cast<double>(w2), 2.3 * static_cast<double>(w1)) << h.name << ": " << w1 << " -> " << w2;
        // Bounded by the inline budget (24 steps a byte) and the nesting limits.
        EXPECT_LE(w2, 120 * large.size() + 10000) << h.name << ": " << w2 << " for " << large.size() << " bytes";
    }
}

// Three lines of a million pipes must finish and give one table. The expected 999,999 header cells
// show that a line of n pipes bounds n - 1 cells. The single body row shows that only the third
// line is counted as a row.
TEST(LinearWork, MillionPipesFinish) {
    const std::string line(1000000, '|');
    const auto blocks = parse_markdown(line + "\n" + line + "\n" + line);
    ASSERT_EQ(blocks.size(), 1u);
    const auto& table = std::get<Block::Table>(blocks[0].value);
    EXPECT_EQ(table.header.size(), 999999u);
    EXPECT_EQ(table.rows.size(), 1u);
}
