/*
 * Turns parsed markdown into one-line strings that table tests compare against literals.
 * dump_blocks and dump_inlines walk a list and join its entries. dump_block and dump_inline_node
 * choose a form by the variant alternative, and they call back into those two for nested content:
 * quote bodies, list items, table cells and link text. dump_markdown runs the full block parser
 * first, while dump_inline parses a single text as inlines only.
 */
#include "md_dump.hpp"

#include <type_traits>
#include <variant>

#include "support/text_cat.hpp"

namespace {

// Texts are shown as written, with line feeds as "\n" so a dump stays on one line.
std::string shown(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// Containers put their children in square brackets, and leaf texts go in parentheses. The final
// branch takes whatever alternative is left and prints its alt and url joined by "|".
std::string dump_inline_node(const Inline& node) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Inline::Text>) return cat({"Text(", shown(v.text), ")"});
            else if constexpr (std::is_same_v<T, Inline::Strong>) return cat({"Strong[", dump_inlines(v.children), "]"});
            else if constexpr (std::is_same_v<T, Inline::Emphasis>) return cat({"Em[", dump_inlines(v.children), "]"});
            else if constexpr (std::is_same_v<T, Inline::Strike>) return cat({"Del[", dump_inlines(v.children), "]"});
            else if constexpr (std::is_same_v<T, Inline::Highlight>) return cat({"Mark[", dump_inlines(v.children), "]"});
            else if constexpr (std::is_same_v<T, Inline::Code>) return cat({"Code(", shown(v.text), ")"});
            else if constexpr (std::is_same_v<T, Inline::Link>)
                return cat({"Link(", shown(v.url), ")[", dump_inlines(v.children), "]"});
            else return cat({"Img(", shown(v.alt), "|", shown(v.url), ")"});
        },
        node.value);
}

// Writes the marker, then "@level" only for nested items, so a top-level item shows no level.
// Ordered number 2 at level 1 gives "2.@1[...]", and a checked task at level 0 gives "[x][...]".
std::string dump_item(const ListItem& item) {
    std::string out;
    switch (item.marker.kind) {
        case ListMarker::Kind::Bullet: out = "*"; break;
        case ListMarker::Kind::Ordered: out = std::to_string(item.marker.number) + "."; break;
        case ListMarker::Kind::Task: out = item.marker.checked ? "[x]" : "[ ]"; break;
    }
    if (item.level > 0) out += cat({"@", std::to_string(item.level)});
    return cat({out, "[", dump_inlines(item.inlines), "]"});
}

// Each cell is bracketed with nothing between cells, so cells a and b give "[Text(a)][Text(b)]"
// and an empty cell gives "[]".
std::string dump_row(const NodeList<Inlines>& cells) {
    std::string out;
    for (const Inlines& cell : cells) out += cat({"[", dump_inlines(cell), "]"});
    return out;
}

std::string dump_block(const Block& block) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Block::Heading>) {
                return cat({"H", std::to_string(v.level), "[", dump_inlines(v.inlines), "]"});
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                // Each row of the paragraph gets its own bracket group after "P", so rows stay
                // apart in the dump instead of being joined by a line feed.
                std::string out = "P";
                for (const Inlines& row : v.rows) out += cat({"[", dump_inlines(row), "]"});
                return out;
            } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                return cat({"Fence(", shown(v.lang), "|", shown(v.text), ")"});
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                return cat({"Q{", dump_blocks(v.blocks), "}"});
            } else if constexpr (std::is_same_v<T, Block::List>) {
                std::string out = "L{";
                for (size_t i = 0; i < v.items.size(); ++i) out += cat({i ? " " : "", dump_item(v.items[i])});
                return out + "}";
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                // Header cells follow "H", alignments follow in "A[...]" separated by spaces, and
                // each body row follows " R". For example, one left-aligned column with one row
                // gives T{H[Text(a)] A[L] R[Text(b)]}.
                std::string out = cat({"T{H", dump_row(v.header), " A["});
                for (size_t i = 0; i < v.aligns.size(); ++i) {
                    const Alignment a = v.aligns[i];
                    // Any alignment that is neither Left nor Center prints as "R".
                    out += std::string(i ? " " : "") + (a == Alignment::Left ? "L" : a == Alignment::Center ? "C" : "R");
                }
                out += "]";
                for (const auto& row : v.rows) out += cat({" R", dump_row(row)});
                return out + "}";
            } else if constexpr (std::is_same_v<T, Block::Rule>) {
                return "HR";
            } else {
                return cat({"FM(", shown(v.lines), ")"});
            }
        },
        block.value);
}

}  // namespace

std::string dump_inlines(const Inlines& inlines) {
    std::string out;
    // Entries are joined by single spaces with none before the first, and an empty list gives an
    // empty string.
    for (size_t i = 0; i < inlines.size(); ++i) out += cat({i ? " " : "", dump_inline_node(inlines[i])});
    return out;
}

std::string dump_blocks(const std::vector<Block>& blocks) {
    std::string out;
    for (size_t i = 0; i < blocks.size(); ++i) out += cat({i ? " " : "", dump_block(blocks[i])});
    return out;
}

std::string dump_markdown(std::string_view text) { return dump_blocks(parse_markdown(text)); }

std::string dump_inline(std::string_view text) {
    // The budget and the arena are created fresh on each call, so one dump cannot draw on what an
    // earlier one used. The budget comes from the same sizing the block parser applies to its
    // text.
    uint64_t budget = inline_budget_for(text);
    MarkdownArena arena;
    return dump_inlines(parse_inlines(text, 0, budget, arena));
}
