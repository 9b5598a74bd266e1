// libFuzzer target: the Markdown parser must finish on any bytes without memory errors or
// undefined behaviour, and its result must keep the model's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include "markdown/lexer.hpp"

namespace {

// Aborting turns a broken invariant into a crash that libFuzzer reports, and the input is kept.
// The message names the check that failed.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Walks an inline tree depth-first. container_depth counts the containers above these nodes.
// allow_adjacent_text applies to this level only, because every recursive call passes false.
void check_inlines(const Inlines& inlines, unsigned container_depth, bool allow_adjacent_text) {
    if (container_depth > MAX_INLINE_DEPTH) fail("inline containers nest deeper than 16");
    bool previous_text = false;
    for (const Inline& node : inlines) {
        const bool is_text = std::holds_alternative<Inline::Text>(node.value);
        if (is_text && std::get<Inline::Text>(node.value).text.empty()) fail("empty Text");
        // previous_text is reset by any non-Text node, so two Text values with another node
        // between them pass.
        if (is_text && previous_text && !allow_adjacent_text) fail("adjacent Text values");
        previous_text = is_text;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Strong>) {
                    // "***" makes a Strong holding one Emphasis; together they count as one level.
                    const bool triple = v.children.size() == 1 && std::holds_alternative<Inline::Emphasis>(v.children[0].value);
                    // A "***x***" Strong holding one Emphasis checks the Emphasis's children at
                    // depth + 1, not + 2. From depth 0, Strong{Emphasis{Text}} checks the Text at
                    // depth 1.
                    if (triple)
                        check_inlines(std::get<Inline::Emphasis>(v.children[0].value).children, container_depth + 1, false);
                    else
                        check_inlines(v.children, container_depth + 1, false);
                } else if constexpr (std::is_same_v<T, Inline::Emphasis> || std::is_same_v<T, Inline::Strike> ||
                                     std::is_same_v<T, Inline::Highlight> || std::is_same_v<T, Inline::Link>) {
                    // Each other container adds one level. Alternatives not named here are leaves
                    // and are not descended into.
                    check_inlines(v.children, container_depth + 1, false);
                }
            },
            node.value);
    }
}

// quote_depth counts enclosing quotes. line_count bounds list items' source_line. Inline checks
// inside any block restart at depth 0.
void check_blocks(const std::vector<Block>& blocks, unsigned quote_depth, size_t line_count) {
    if (quote_depth > MAX_QUOTE_DEPTH) fail("quotes nest deeper than 16");
    for (const Block& block : blocks) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Block::Heading>) {
                    if (v.level < 1 || v.level > 6) fail("heading level");
                    check_inlines(v.inlines, 0, false);
                } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                    if (v.rows.empty()) fail("empty paragraph");
                    for (const auto& row : v.rows) check_inlines(row, 0, false);
                } else if constexpr (std::is_same_v<T, Block::Quote>) {
                    check_blocks(v.blocks, quote_depth + 1, line_count);
                } else if constexpr (std::is_same_v<T, Block::List>) {
                    if (v.items.empty()) fail("empty list");
                    for (const ListItem& item : v.items) {
                        // source_line is a zero-based line index, so it must be below the count of
                        // lines.
                        if (item.level > 6) fail("list level");
                        if (item.source_line >= line_count) fail("source line out of range");
                        // Only a list item's top-level inlines may hold adjacent Text values.
                        check_inlines(item.inlines, 0, true);
                    }
                } else if constexpr (std::is_same_v<T, Block::Table>) {
                    if (v.header.empty()) fail("table without header cells");
                    for (const auto& cell : v.header) check_inlines(cell, 0, false);
                    for (const auto& row : v.rows) {
                        // A table needs header cells, and every body row needs at least one cell.
                        if (row.empty()) fail("table row without cells");
                        for (const auto& cell : row) check_inlines(cell, 0, false);
                    }
                }
            },
            block.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The line count is the number of line feeds plus one for a last line without one. "a\nb"
    // gives 2, "a\n" gives 1, and empty input gives 0, so any list item parsed from empty input
    // fails the source-line check.
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    lines += !text.empty() && text.back() != '\n';
    check_blocks(parse_markdown(text), 0, lines);

    // parse_inlines takes the budget by reference. It may spend it, but it must never raise it
    // above the starting value.
    uint64_t budget = inline_budget_for(text);
    const uint64_t start = budget;
    MarkdownArena arena;
    const Inlines inlines = parse_inlines(text, 0, budget, arena);
    if (budget > start) fail("budget grew");
    check_inlines(inlines, 0, false);
    (void)inline_plain_text(inlines);
    return 0;
}
