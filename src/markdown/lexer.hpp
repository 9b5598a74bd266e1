#pragma once
// The Markdown dialect of the notes: a small line-based parser (not CommonMark) that turns a
// text into blocks, and the inline parser that turns one piece of text into inline nodes.
// Both are pure functions: they keep no state, never fail, and bound their work on any input
// (quotes nest at most 16 deep, inline containers at most 16 deep, and every inline parse
// works within a step budget).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "text/text_diff.hpp"

// ---------------------------------------------------------------------------------------------
// Memory of a parse
//
// A parse keeps its nodes and texts in one arena: the lists of the tree are runs of nodes in it
// and the texts are views into its copy of the parsed text (or into text it built, where
// escapes were resolved or lines joined). Nothing in the arena is freed on its own; it all goes
// when the last block that holds the arena goes.

// A run of nodes in an arena; it reads like a const vector.
template <class T>
class NodeList {
public:
    NodeList() = default;
    NodeList(const T* data, size_t size) : data_(data), size_(size) {}
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const { return data_[i]; }
    const T& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("NodeList::at");
        return data_[i];
    }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }

private:
    const T* data_ = nullptr;
    size_t size_ = 0;
};

class MarkdownArena {
public:
    // `first_chunk`: bytes of the first block of memory (later ones double).
    explicit MarkdownArena(size_t first_chunk = 4096);
    ~MarkdownArena();
    MarkdownArena(const MarkdownArena&) = delete;
    MarkdownArena& operator=(const MarkdownArena&) = delete;

    void* allocate(size_t bytes, size_t align);
    std::string_view copy(std::string_view text);
    // Room for `n` nodes, default-constructed; T is trivially copyable and destructible.
    template <class T>
    T* array(size_t n) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        T* p = static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
        for (size_t i = 0; i < n; ++i) new (p + i) T();
        return p;
    }
    template <class T>
    NodeList<T> list(std::span<const T> items) {
        if (items.empty()) return {};
        T* p = array<T>(items.size());
        std::memcpy(static_cast<void*>(p), items.data(), sizeof(T) * items.size());
        return {p, items.size()};
    }

private:
    struct Chunk;
    Chunk* chunk_ = nullptr;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t chunk_size_;
};

// ---------------------------------------------------------------------------------------------
// Document model

struct Inline;
using Inlines = NodeList<Inline>;

// One piece of inline content. `value.index()` is the kind: 0 Text, 1 Strong, 2 Emphasis,
// 3 Strike, 4 Highlight, 5 Code, 6 Link, 7 Image.
struct Inline {
    struct Text {
        std::string_view text;  // never empty; escapes already resolved
    };
    struct Strong {
        Inlines children;
    };
    struct Emphasis {
        Inlines children;
    };
    struct Strike {
        Inlines children;
    };
    struct Highlight {
        Inlines children;
    };
    struct Code {
        std::string_view text;  // trimmed content of the code span
    };
    struct Link {
        Inlines children;
        std::string_view url;  // as written
    };
    struct Image {
        std::string_view alt;  // the bracket text exactly as written
        std::string_view url;
    };
    using Value = std::variant<Text, Strong, Emphasis, Strike, Highlight, Code, Link, Image>;
    Value value;
};

enum class Alignment : uint8_t { Left = 0, Center = 1, Right = 2 };

struct ListMarker {
    enum class Kind : uint8_t { Bullet = 0, Ordered = 1, Task = 2 };
    Kind kind = Kind::Bullet;
    uint64_t number = 0;   // Ordered: the number as written (not renumbered)
    bool checked = false;  // Task: the box is ticked
    uint8_t leading_zeros = 0;  // Ordered: zeros written before the number ("007" has 2; at most 255)
};

struct ListItem {
    Inlines inlines;  // the item's text, with its continuation lines appended
    ListMarker marker;
    uint8_t level = 0;         // nesting level 0..6 from the line's indentation
    size_t source_line = 0;    // 0-based index of the item's line in the text given to
                               // parse_markdown (also inside quotes)
};

// One block of the document. `value.index()` is the kind: 0 Heading, 1 Paragraph,
// 2 CodeBlock, 3 Quote, 4 List, 5 Table, 6 Rule, 7 FrontMatter.
struct Block {
    struct Heading {
        Inlines inlines;
        uint8_t level = 1;  // 1..6
    };
    struct Paragraph {
        NodeList<Inlines> rows;  // one row per source line
    };
    struct CodeBlock {
        std::string_view lang;  // trimmed rest of the opening fence line; may be empty
        std::string_view text;  // content lines as they stand, joined with '\n'
    };
    struct Quote {
        std::vector<Block> blocks;
    };
    struct List {
        NodeList<ListItem> items;
    };
    struct Table {
        NodeList<Inlines> header;             // at least one cell
        std::vector<Alignment> aligns;        // one per delimiter cell
        NodeList<NodeList<Inlines>> rows;     // each at least one cell
    };
    struct Rule {};
    struct FrontMatter {
        std::string_view lines;  // raw lines between the markers, joined with '\n'
    };
    using Value = std::variant<Heading, Paragraph, CodeBlock, Quote, List, Table, Rule, FrontMatter>;
    Block() = default;
    Block(Value v) : value(std::move(v)) {}
    Value value;
    // The arena the block's lists and texts live in; copies of the block share it.
    std::shared_ptr<const MarkdownArena> storage;
};

// ---------------------------------------------------------------------------------------------
// Block parser

// One line handed to the block parser: a view into the parsed text (quote content is a suffix
// of its source line) and the index of the source line it belongs to.
struct SourceLine {
    std::string_view text;
    size_t index = 0;
};

// Parses a whole text. Lines are split at '\n'; one '\r' right before a '\n' is dropped; a
// final '\n' does not make a trailing empty line. The blocks hold their own copy of what they
// need (as do those of parse_markdown_document, reparse_markdown_document and parse_blocks):
// they stay valid after `text` changes or goes.
std::vector<Block> parse_markdown(std::string_view text);

// A parsed text with the line each top-level block begins at, so that it can be parsed again
// after an edit.
struct MarkdownDocument {
    std::vector<Block> blocks;
    std::vector<size_t> starts;  // 0-based index of each block's first line
    std::vector<size_t> offsets;  // byte offset of each block's first line in the text
};
MarkdownDocument parse_markdown_document(std::string_view text);

// What an edit changed: blocks [first, first + removed) of the document before the edit were
// replaced by blocks [first, first + added); the blocks before and after them are the earlier
// ones (those after with their list items' line numbers moved by the change in line count).
struct MarkdownEdit {
    size_t first = 0;
    size_t removed = 0;
    size_t added = 0;
    ptrdiff_t line_shift = 0;  // lines in the new text less those in the old
};
// Brings `doc`, parsed from `old_text`, to what parse_markdown_document(new_text) gives, parsing
// only the lines around the change (found from `offsets`, which move by the change in size after
// it; a document without them is parsed whole).
MarkdownEdit reparse_markdown_document(MarkdownDocument& doc, std::string_view old_text, std::string_view new_text);
// The same when the texts' common ends are known (`common_ends(old_text, new_text)`).
MarkdownEdit reparse_markdown_document(MarkdownDocument& doc, std::string_view old_text, std::string_view new_text,
                                       const CommonEnds& ends);
// The same when the old text is known only as the new one with the change undone: `change` put
// new_text[pos, pos + inserted) where the old text had the bytes `removed`.
MarkdownEdit reparse_markdown_document(MarkdownDocument& doc, std::string_view new_text, const TextDiff& change,
                                       std::string_view removed);

// The block parser over borrowed lines; `depth` is 0 for a document, one more per quote level.
std::vector<Block> parse_blocks(std::span<const SourceLine> lines, unsigned depth);

// Line tests of the block parser.
bool is_list_item_start(std::string_view line);
bool is_table_start(std::string_view line, std::string_view next_line);
bool is_thematic_break(std::string_view line);
// Cells of a table row, unescaped and trimmed; always at least one.
std::vector<std::string> split_table_row(std::string_view line);

// ---------------------------------------------------------------------------------------------
// Inline parser

constexpr unsigned MAX_INLINE_DEPTH = 16;
constexpr unsigned MAX_QUOTE_DEPTH = 16;

// The budget a piece of inline text starts with: max(4096, 24 × byte length), saturating.
uint64_t inline_budget_for(std::string_view text);

// Parses one piece of text into inline nodes. `budget` is shared by the call and all its
// recursive calls and is lowered in place; when it reaches 0, or below nesting depth 16, the
// rest of the text stays plain. The nodes live in `arena`; their texts are views into `text`
// (only texts whose escapes were resolved are built in `arena`).
Inlines parse_inlines(std::string_view text, unsigned depth, uint64_t& budget, MarkdownArena& arena);

// Address part of a link destination: everything before the first space that is directly
// followed by '"' (the title is dropped), or the whole destination.
std::string_view split_link_title(std::string_view destination);

// The flat text of an inline tree: Text and Code text, Image alt, and the children of the
// containers, concatenated (link addresses left out).
std::string inline_plain_text(const Inlines& inlines);

// ---------------------------------------------------------------------------------------------
// Work counter, for tests that check the parser stays linear on hostile input. Every scanning
// loop of the parser adds the number of positions it examined to a per-thread counter.
uint64_t markdown_work_count();
void reset_markdown_work_count();
