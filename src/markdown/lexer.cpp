// Block parser of the notes' Markdown dialect, and the line tests it uses.
//
// Lines are held as views into the parsed text; a quote's content is always a suffix of its
// source lines, so nothing is copied until nodes are built. Every rule tests the trimmed line,
// and the first rule that matches consumes at least one line, so parsing always advances.
#include "markdown/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

#include "markdown/scan.hpp"

namespace {

using md_scan::add_work;
using md_scan::is_white_space_at;
using md_scan::next_char;
using md_scan::trim;
using md_scan::trim_end;
using md_scan::trim_start;

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool contains_pipe(std::string_view s) {
    add_work(s.size());
    return !s.empty() && std::memchr(s.data(), '|', s.size()) != nullptr;
}

// A fence opener on a trimmed line: three backticks or three tildes.
bool is_fence_open(std::string_view t) {
    return t.size() >= 3 && (starts_with(t, "```") || starts_with(t, "~~~"));
}

// ATX heading level of a trimmed line (0 when it is none), and its text.
unsigned atx_level(std::string_view t, std::string_view* text) {
    size_t k = 0;
    while (k < t.size() && k < 7 && t[k] == '#') ++k;
    if (k == 0 || k > 6) return 0;
    if (k < t.size() && t[k] != ' ') return 0;
    if (text) *text = trim(t.substr(k));
    return static_cast<unsigned>(k);
}

// Setext underline level of a trimmed line: 1 for "==…", 2 for "--…", 0 otherwise.
unsigned setext_level(std::string_view t) {
    if (t.size() < 2) return 0;
    const char c = t[0];
    if (c != '=' && c != '-') return 0;
    add_work(t.size());
    for (char x : t)
        if (x != c) return 0;
    return c == '=' ? 1 : 2;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Leading ASCII digits of s.
size_t digit_run(std::string_view s) {
    size_t k = 0;
    while (k < s.size() && is_ascii_digit(s[k])) ++k;
    add_work(k);
    return k;
}

uint64_t parse_item_number(std::string_view digits) {
    uint64_t v = 0;
    for (char c : digits) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return 1;  // does not fit
        v = v * 10 + d;
    }
    return v;
}

static_assert(std::is_trivially_copyable_v<Inline> && std::is_trivially_destructible_v<Inline>);
static_assert(std::is_trivially_copyable_v<ListItem> && std::is_trivially_destructible_v<ListItem>);

Inlines inlines_of(std::string_view piece, MarkdownArena& arena) {
    uint64_t budget = inline_budget_for(piece);
    return parse_inlines(piece, 0, budget, arena);
}

// Lines [first, last) joined with '\n': a view into the text when they stand in it one after
// the other with single line feeds between them, otherwise built in the arena.
std::string_view joined_lines(std::span<const SourceLine> lines, size_t first, size_t last, MarkdownArena& arena) {
    if (first >= last) return {};
    size_t total = last - first - 1;
    bool contiguous = true;
    for (size_t k = first; k < last; ++k) {
        total += lines[k].text.size();
        if (k + 1 < last) {
            const char* end = lines[k].text.data() + lines[k].text.size();
            contiguous = contiguous && lines[k + 1].text.data() == end + 1 && *end == '\n';
        }
    }
    add_work(total);
    if (contiguous) return std::string_view(lines[first].text.data(), total);
    char* out = arena.array<char>(total);
    size_t at = 0;
    for (size_t k = first; k < last; ++k) {
        if (k > first) out[at++] = '\n';
        if (!lines[k].text.empty()) std::memcpy(out + at, lines[k].text.data(), lines[k].text.size());
        at += lines[k].text.size();
    }
    return std::string_view(out, total);
}

// Reads one line as a list item. The marker is looked for on the line trimmed at both ends,
// the same line the list-start test looks at, so a marker followed only by a tab or another
// non-space blank ("-\t") still makes an item and the list always advances.
bool read_list_item(const SourceLine& line, ListItem& item, MarkdownArena& arena) {
    const std::string_view raw = line.text;
    const std::string_view lead = trim_start(raw);
    const std::string_view s = trim_end(lead);
    if (s.empty()) return false;

    size_t tabs = 0;
    while (tabs < raw.size() && raw[tabs] == '\t') ++tabs;
    const size_t indent = std::max(tabs, (raw.size() - lead.size()) / 2);
    item.level = static_cast<uint8_t>(std::min<size_t>(6, indent));
    item.source_line = line.index;

    const size_t d = digit_run(s);
    if (d > 0) {
        const std::string_view after = s.substr(d);
        std::string_view text;
        if (after.size() >= 2 && (after[0] == '.' || after[0] == ')') && after[1] == ' ') {
            text = trim(after.substr(2));
        } else if (after.size() != 1 || (after[0] != '.' && after[0] != ')')) {
            return false;
        }
        item.marker = ListMarker{ListMarker::Kind::Ordered, parse_item_number(s.substr(0, d)), false};
        // The zeros before the first other digit, the last digit left for the number itself.
        const size_t zeros = std::min(s.substr(0, d - 1).find_first_not_of('0'), d - 1);
        item.marker.leading_zeros = static_cast<uint8_t>(std::min<size_t>(zeros, 255));
        item.inlines = inlines_of(text, arena);
        return true;
    }

    const char c = s[0];
    if (c != '-' && c != '*' && c != '+') return false;
    if (s.size() == 1) {
        item.marker = ListMarker{};
        item.inlines = {};
        return true;
    }
    if (s[1] != ' ') return false;
    const std::string_view r = trim_start(s.substr(2));
    if (r.size() >= 3 && r[0] == '[' && r[2] == ']' && (r[1] == ' ' || r[1] == 'x' || r[1] == 'X') &&
        (r.size() == 3 || r[3] == ' ')) {
        item.marker = ListMarker{ListMarker::Kind::Task, 0, r[1] != ' '};
        item.inlines = inlines_of(trim(r.substr(3)), arena);
        return true;
    }
    item.marker = ListMarker{};
    item.inlines = inlines_of(trim(s.substr(2)), arena);
    return true;
}

Alignment alignment_of(std::string_view cell) {
    const std::string_view t = trim(cell);
    const bool lead = !t.empty() && t.front() == ':';
    const bool tail = !t.empty() && t.back() == ':';
    if (lead && tail) return Alignment::Center;
    if (tail) return Alignment::Right;
    return Alignment::Left;
}

// Calls `f` with each cell of a table row, unescaped and trimmed, and whether the cell is a
// view into the line (false: into a buffer that the next cell reuses). Only a cell with
// escapes is copied.
template <class F>
void for_each_table_cell(std::string_view line, F&& f) {
    std::string_view t = trim(line);
    if (!t.empty() && t.front() == '|') {
        t.remove_prefix(1);
        if (!t.empty() && t.back() == '|') t.remove_suffix(1);
    } else if (!t.empty() && t.back() == '|') {
        t.remove_suffix(1);
    }
    add_work(t.size());
    std::string cell;       // the unescaped cell, once it has an escape
    bool escaped = false;
    size_t start = 0;       // start of the current cell
    size_t run = 0;         // start of bytes not yet copied into `cell`
    auto finish = [&](size_t end) {
        if (escaped) {
            cell.append(t.data() + run, end - run);
            f(trim(cell), false);
            cell.clear();
            escaped = false;
        } else {
            f(trim(t.substr(start, end - start)), true);
        }
    };
    size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\\') {
            escaped = true;
            cell.append(t.data() + run, i - run);
            ++i;  // the backslash is dropped; the next character is taken literally
            if (i < t.size()) {
                const size_t next = next_char(t, i);
                cell.append(t.data() + i, next - i);
                i = next;
            }
            run = i;
        } else if (c == '|') {
            finish(i);
            ++i;
            start = run = i;
        } else {
            ++i;
        }
    }
    finish(t.size());
}

// Scratch lists of table cells and rows (a table holds no blocks, so one of each does).
thread_local std::vector<Inlines> cell_scratch;
thread_local std::vector<NodeList<Inlines>> row_scratch;

NodeList<Inlines> parse_row_cells(std::string_view line, MarkdownArena& arena) {
    const size_t base = cell_scratch.size();
    for_each_table_cell(line, [&](std::string_view cell, bool in_line) {
        cell_scratch.push_back(inlines_of(in_line ? cell : arena.copy(cell), arena));
    });
    const NodeList<Inlines> out = arena.list<Inlines>(std::span<const Inlines>(cell_scratch).subspan(base));
    cell_scratch.resize(base);
    return out;
}

// One scratch list of blocks and one of list items per quote level (levels 0..16).
thread_local std::array<std::vector<Block>, MAX_QUOTE_DEPTH + 1> block_scratch;
thread_local std::array<std::vector<ListItem>, MAX_QUOTE_DEPTH + 1> item_scratch;
// The inlines of a list item that has continuation lines, gathered until the item ends.
thread_local std::vector<Inline> continued_scratch;

class BlockParser {
public:
    BlockParser(std::span<const SourceLine> lines, unsigned depth, MarkdownArena& arena)
        : lines_(lines), depth_(std::min(depth, MAX_QUOTE_DEPTH)), arena_(arena), out_(block_scratch[depth_]) {}

    std::vector<Block> run() {
        return run_from(0, [](size_t) { return false; }, nullptr, nullptr);
    }

    // Parses the lines, which are those of the text from its line `base` on (0, or a line where
    // an earlier parse of the same text began a block: what follows depends on the lines from
    // there on alone), to their end, or up to the first line a block begins at that `stop`
    // accepts (its number in the text goes to `stopped_at`). `starts` receives the number of
    // the line each block begins at.
    template <class Stop>
    std::vector<Block> run_from(size_t base, Stop&& stop, std::vector<size_t>* starts, size_t* stopped_at) {
        size_t i = 0;
        if (base == 0) {
            i = front_matter();
            if (i != 0 && starts) starts->push_back(0);
        }
        if (stopped_at) *stopped_at = base + lines_.size();
        while (i < lines_.size()) {
            add_work(1);
            const std::string_view t = trim(lines_[i].text);
            if (t.empty()) {
                ++i;
                continue;
            }
            if (stop(base + i)) {
                if (stopped_at) *stopped_at = base + i;
                break;
            }
            if (starts) starts->push_back(base + i);
            size_t used = 0;
            if (is_fence_open(t)) {
                used = fence(i, t);
            } else if (is_thematic_break(t)) {
                out_.push_back(Block{Block::Rule{}});
                used = 1;
            } else if (std::string_view text; unsigned level = atx_level(t, &text)) {
                out_.push_back(Block{Block::Heading{inlines_of(text, arena_), static_cast<uint8_t>(level)}});
                used = 1;
            } else if (unsigned level = next_setext_level(i); level != 0 && !is_list_item_start(lines_[i].text)) {
                out_.push_back(Block{Block::Heading{inlines_of(t, arena_), static_cast<uint8_t>(level)}});
                used = 2;
            } else if (depth_ < MAX_QUOTE_DEPTH && t[0] == '>') {
                used = quote(i);
            } else if (i + 1 < lines_.size() && is_table_start(lines_[i].text, lines_[i + 1].text)) {
                used = table(i);
            } else if (is_list_item_start(t)) {
                used = list(i);
            }
            if (used == 0) used = paragraph(i);
            i += used;
        }
        return md_scan::take_exact(out_);
    }

private:
    // Front matter: a first line "---" and a later closing line "---" or "...".
    size_t front_matter() {
        if (lines_.size() < 2 || trim_end(lines_[0].text) != "---") return 0;
        for (size_t j = 1; j < lines_.size(); ++j) {
            const std::string_view t = trim_end(lines_[j].text);
            if (t == "---" || t == "...") {
                out_.push_back(Block{Block::FrontMatter{joined_lines(lines_, 1, j, arena_)}});
                return j + 1;
            }
        }
        return 0;
    }

    unsigned next_setext_level(size_t i) const {
        if (i + 1 >= lines_.size()) return 0;
        return setext_level(trim(lines_[i + 1].text));
    }

    size_t fence(size_t i, std::string_view t) {
        const std::string_view open = t.substr(0, 3);
        const char fc = open[0];
        Block::CodeBlock code;
        code.lang = trim(t.substr(3));
        size_t j = i + 1;
        bool closed = false;
        for (; j < lines_.size(); ++j) {
            const std::string_view c = trim(lines_[j].text);
            if (starts_with(c, open) && c.find_first_not_of(fc) == std::string_view::npos) {
                add_work(c.size());
                closed = true;
                break;
            }
        }
        code.text = joined_lines(lines_, i + 1, j, arena_);
        if (closed) ++j;  // the closing line is consumed
        out_.push_back(Block{code});
        return j - i;
    }

    size_t quote(size_t i) {
        std::vector<SourceLine> inner;
        size_t j = i;
        for (; j < lines_.size(); ++j) {
            std::string_view s = trim_start(lines_[j].text);
            if (s.empty()) break;
            if (s[0] == '>') {
                s.remove_prefix(1);
                if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
                inner.push_back(SourceLine{s, lines_[j].index});
            } else {
                inner.push_back(lines_[j]);  // lazy continuation
            }
        }
        out_.push_back(Block{Block::Quote{BlockParser(inner, depth_ + 1, arena_).run()}});
        return j - i;
    }

    size_t table(size_t i) {
        Block::Table table;
        table.header = parse_row_cells(lines_[i].text, arena_);
        for_each_table_cell(lines_[i + 1].text, [&](std::string_view cell, bool) { table.aligns.push_back(alignment_of(cell)); });
        size_t j = i + 2;
        const size_t base = row_scratch.size();
        while (j < lines_.size() && contains_pipe(lines_[j].text)) {
            row_scratch.push_back(parse_row_cells(lines_[j].text, arena_));
            ++j;
        }
        table.rows = arena_.list<NodeList<Inlines>>(std::span<const NodeList<Inlines>>(row_scratch).subspan(base));
        row_scratch.resize(base);
        out_.push_back(Block{std::move(table)});
        return j - i;
    }

    size_t list(size_t i) {
        std::vector<ListItem>& items = item_scratch[depth_];
        const size_t base = items.size();
        std::vector<Inline>& continued = continued_scratch;  // a list holds no blocks: one will do
        const size_t continued_base = continued.size();
        bool continuing = false;  // the last item's inlines are gathered in `continued`
        auto end_item = [&] {
            if (!continuing) return;
            items.back().inlines =
                arena_.list<Inline>(std::span<const Inline>(continued).subspan(continued_base));
            continued.resize(continued_base);
            continuing = false;
        };
        size_t j = i;
        while (j < lines_.size()) {
            const std::string_view raw = lines_[j].text;
            const std::string_view s = trim_start(raw);
            if (s.empty()) {
                if (j + 1 < lines_.size() && is_list_item_start(lines_[j + 1].text)) {
                    ++j;
                    continue;
                }
                break;
            }
            ListItem item;
            if (read_list_item(lines_[j], item, arena_)) {
                end_item();
                items.push_back(std::move(item));
                ++j;
                continue;
            }
            if (items.size() > base && (starts_with(raw, "  ") || starts_with(raw, "\t"))) {
                // The item's inlines go on with one space and the line's own inlines.
                if (!continuing) {
                    const Inlines& first = items.back().inlines;
                    continued.insert(continued.end(), first.begin(), first.end());
                    continuing = true;
                }
                continued.push_back(Inline{Inline::Text{" "}});
                const Inlines more = inlines_of(s, arena_);
                continued.insert(continued.end(), more.begin(), more.end());
                ++j;
                continue;
            }
            break;
        }
        end_item();
        if (continued_base == 0 && continued.capacity() > 4096) std::vector<Inline>().swap(continued);
        if (items.size() == base) return 0;  // cannot happen: the start test and the reader agree
        const NodeList<ListItem> list = arena_.list<ListItem>(std::span<const ListItem>(items).subspan(base));
        items.resize(base);
        if (base == 0 && items.capacity() > 4096) std::vector<ListItem>().swap(items);
        out_.push_back(Block{Block::List{list}});
        return j - i;
    }

    bool ends_paragraph(size_t j) const {
        const std::string_view t = trim(lines_[j].text);
        if (t.empty()) return true;
        if (is_thematic_break(t)) return true;
        if (depth_ < MAX_QUOTE_DEPTH && t[0] == '>') return true;
        if (is_fence_open(t)) return true;
        if (is_list_item_start(t)) return true;
        if (atx_level(t, nullptr) != 0) return true;
        return j + 1 < lines_.size() && is_table_start(lines_[j].text, lines_[j + 1].text);
    }

    size_t paragraph(size_t i) {
        size_t j = i + 1;
        while (j < lines_.size() && !ends_paragraph(j)) ++j;
        Inlines* rows = arena_.array<Inlines>(j - i);
        for (size_t k = i; k < j; ++k) rows[k - i] = inlines_of(trim(lines_[k].text), arena_);
        out_.push_back(Block{Block::Paragraph{NodeList<Inlines>(rows, j - i)}});
        return j - i;
    }

    std::span<const SourceLine> lines_;
    unsigned depth_;
    MarkdownArena& arena_;
    std::vector<Block>& out_;
};

}  // namespace

namespace {

// The lines of a text as the block parser takes them, from byte `start` (a line's first byte),
// numbered from `index`: the lines that begin at or before byte `through`, and `extra` lines
// more. True when they reach the end of the text.
bool split_lines_from(std::string_view text, size_t start, size_t index, size_t through, size_t extra,
                      std::vector<SourceLine>& lines) {
    lines.clear();
    const size_t first = start;
    while (start < text.size() && (start <= through || extra-- > 0)) {
        const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
        size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
        size_t stop = end;
        if (nl && stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(SourceLine{std::string_view(text.data() + start, stop - start), index++});
        start = end + 1;
    }
    add_work(std::min(start, text.size()) - std::min(first, text.size()));
    return start >= text.size();
}

// All the lines of a text.
void split_lines(std::string_view text, std::vector<SourceLine>& lines) {
    split_lines_from(text, 0, 0, std::string_view::npos, 0, lines);
}

void release_if_large(std::vector<SourceLine>& lines) {
    lines.clear();
    if (lines.capacity() > 65536) std::vector<SourceLine>().swap(lines);
}

// Moves the list items' line numbers of a block (and of the blocks in its quotes). The items
// are written in place in their arena: the blocks of a document are its own, and a copy of a
// block taken before the edit shares them.
void shift_source_lines(Block& b, ptrdiff_t delta) {
    if (auto* l = std::get_if<Block::List>(&b.value)) {
        ListItem* items = const_cast<ListItem*>(l->items.data());
        for (size_t k = 0; k < l->items.size(); ++k)
            items[k].source_line = static_cast<size_t>(static_cast<ptrdiff_t>(items[k].source_line) + delta);
    } else if (auto* q = std::get_if<Block::Quote>(&b.value)) {
        for (Block& inner : q->blocks) shift_source_lines(inner, delta);
    }
}

// Gives the blocks (and the blocks of their quotes) the arena they live in.
void attach(std::vector<Block>& blocks, const std::shared_ptr<const MarkdownArena>& arena) {
    for (Block& b : blocks) {
        b.storage = arena;
        if (auto* q = std::get_if<Block::Quote>(&b.value)) attach(q->blocks, arena);
    }
}

// Copies every text of a tree into the arena its lists live in, so that it no longer refers
// to the lines it was parsed from. The lists are the arena's own memory, written only here
// and by the parser.
void intern(std::string_view& text, MarkdownArena& arena) { text = arena.copy(text); }

void intern(const Inlines& inlines, MarkdownArena& arena) {
    Inline* nodes = const_cast<Inline*>(inlines.data());
    for (size_t k = 0; k < inlines.size(); ++k) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Inline::Text> || std::is_same_v<T, Inline::Code>) {
                    intern(v.text, arena);
                } else if constexpr (std::is_same_v<T, Inline::Image>) {
                    intern(v.alt, arena);
                    intern(v.url, arena);
                } else if constexpr (std::is_same_v<T, Inline::Link>) {
                    intern(v.children, arena);
                    intern(v.url, arena);
                } else {
                    intern(v.children, arena);
                }
            },
            nodes[k].value);
    }
}

void intern(std::vector<Block>& blocks, MarkdownArena& arena) {
    for (Block& b : blocks) {
        std::visit(
            [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Block::Heading>) {
                    intern(v.inlines, arena);
                } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                    for (const Inlines& row : v.rows) intern(row, arena);
                } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                    intern(v.lang, arena);
                    intern(v.text, arena);
                } else if constexpr (std::is_same_v<T, Block::Quote>) {
                    intern(v.blocks, arena);
                } else if constexpr (std::is_same_v<T, Block::List>) {
                    for (const ListItem& item : v.items) intern(item.inlines, arena);
                } else if constexpr (std::is_same_v<T, Block::Table>) {
                    for (const Inlines& cell : v.header) intern(cell, arena);
                    for (const auto& row : v.rows)
                        for (const Inlines& cell : row) intern(cell, arena);
                } else if constexpr (std::is_same_v<T, Block::FrontMatter>) {
                    intern(v.lines, arena);
                }
            },
            b.value);
    }
}

// An arena for the parse of a text of `bytes` bytes, with room for the text and its nodes
// (notes take about 3.4 times their size).
std::shared_ptr<MarkdownArena> arena_for(size_t bytes) {
    return std::make_shared<MarkdownArena>(4096 + bytes * 4);
}

// Lines a block's end is decided by beyond its last line (a paragraph looks at the line after
// its end and the one after that for a table).
constexpr size_t LOOKAHEAD_LINES = 3;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arena

struct MarkdownArena::Chunk {
    Chunk* previous;
};

MarkdownArena::MarkdownArena(size_t first_chunk) : chunk_size_(std::max<size_t>(first_chunk, 256)) {}

MarkdownArena::~MarkdownArena() {
    while (chunk_) {
        Chunk* previous = chunk_->previous;
        ::operator delete(static_cast<void*>(chunk_));
        chunk_ = previous;
    }
}

void* MarkdownArena::allocate(size_t bytes, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    if (pad + bytes > left_) {
        const size_t need = bytes + align + sizeof(Chunk);
        const size_t size = std::max(chunk_size_, need);
        if (size == chunk_size_) chunk_size_ *= 2;
        Chunk* chunk = static_cast<Chunk*>(::operator new(size));
        chunk->previous = chunk_;
        chunk_ = chunk;
        next_ = reinterpret_cast<char*>(chunk + 1);
        left_ = size - sizeof(Chunk);
        pad = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
    }
    void* p = next_ + pad;
    next_ += pad + bytes;
    left_ -= pad + bytes;
    return p;
}

std::string_view MarkdownArena::copy(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return std::string_view(p, text.size());
}

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

// A whole parse. The text is copied into the arena once; every text of the tree is a view into
// that copy or into text the parse built in the arena.
std::vector<Block> parse_whole(std::string_view text, std::vector<size_t>* starts, std::vector<size_t>* offsets) {
    const std::shared_ptr<MarkdownArena> arena = arena_for(text.size());
    const std::string_view own = arena->copy(text);
    thread_local std::vector<SourceLine> line_scratch;
    std::vector<SourceLine>& lines = line_scratch;
    split_lines(own, lines);
    std::vector<Block> blocks = BlockParser(lines, 0, *arena).run_from(0, [](size_t) { return false; }, starts, nullptr);
    attach(blocks, arena);
    if (offsets) {
        offsets->clear();
        offsets->reserve(starts->size());
        for (const size_t s : *starts) offsets->push_back(static_cast<size_t>(lines[s].text.data() - own.data()));
    }
    release_if_large(lines);
    return blocks;
}

}  // namespace

std::vector<Block> parse_markdown(std::string_view text) { return parse_whole(text, nullptr, nullptr); }

MarkdownDocument parse_markdown_document(std::string_view text) {
    MarkdownDocument doc;
    doc.blocks = parse_whole(text, &doc.starts, &doc.offsets);
    return doc;
}

MarkdownEdit reparse_markdown_document(MarkdownDocument& doc, std::string_view old_text, std::string_view new_text) {
    return reparse_markdown_document(doc, old_text, new_text, common_ends(old_text, new_text));
}

namespace {

// What the reparse needs of the text before the edit: its changed bytes' number and line feeds,
// whether it ends inside a line, and whether its first line is "---".
struct OldTextFacts {
    size_t changed_bytes = 0;
    size_t changed_line_feeds = 0;
    bool ends_inside_line = false;
    bool first_line_dashes = false;
};

size_t count_line_feeds(std::string_view t) { return static_cast<size_t>(std::count(t.begin(), t.end(), '\n')); }

MarkdownEdit reparse_with(MarkdownDocument& doc, const OldTextFacts& old, std::string_view new_text,
                          const CommonEnds& ends);

}  // namespace

MarkdownEdit reparse_markdown_document(MarkdownDocument& doc, std::string_view old_text, std::string_view new_text,
                                       const CommonEnds& ends) {
    OldTextFacts old;
    old.changed_bytes = old_text.size() - ends.back - ends.front;
    old.changed_line_feeds = count_line_feeds(old_text.substr(ends.front, old.changed_bytes));
    old.ends_inside_line = !old_text.empty() && old_text.back() != '\n';
    old.first_line_dashes = trim_end(old_text.substr(0, old_text.find('\n'))) == "---";
    return reparse_with(doc, old, new_text, ends);
}

MarkdownEdit reparse_markdown_document(MarkdownDocument& doc, std::string_view new_text, const TextDiff& change,
                                       std::string_view removed) {
    // The old text is new_text[0, pos) + removed + new_text[pos + inserted, end).
    const std::string_view before = new_text.substr(0, change.pos);
    const std::string_view after = new_text.substr(change.pos + change.inserted);
    OldTextFacts old;
    old.changed_bytes = removed.size();
    old.changed_line_feeds = count_line_feeds(removed);
    const char last = !after.empty() ? after.back() : !removed.empty() ? removed.back() : !before.empty() ? before.back() : '\n';
    old.ends_inside_line = last != '\n';  // an empty old text ends inside no line
    // Its first line is the new text's when that ends before the change; a change inside the
    // first line is parsed from the start anyway.
    const size_t first_nl = before.find('\n');
    old.first_line_dashes = first_nl != std::string_view::npos && trim_end(before.substr(0, first_nl)) == "---";
    return reparse_with(doc, old, new_text, CommonEnds{change.pos, after.size()});
}

namespace {

MarkdownEdit reparse_with(MarkdownDocument& doc, const OldTextFacts& old, std::string_view new_text,
                          const CommonEnds& ends) {
    std::vector<Block>& blocks = doc.blocks;
    std::vector<size_t>& starts = doc.starts;
    std::vector<size_t>& offsets = doc.offsets;
    // The bytes equal at the start and at the end of both texts, and where the equal end begins
    // in each.
    const size_t same_front = ends.front;
    const size_t old_size = same_front + old.changed_bytes + ends.back;
    const size_t back_start = new_text.size() - ends.back, old_back_start = old_size - ends.back;
    // Lines in the new text less those in the old: the line feeds the change put in less those it
    // took out, and a last line without a line feed gained or lost.
    const bool ends_inside_line = !new_text.empty() && new_text.back() != '\n';
    const ptrdiff_t delta = static_cast<ptrdiff_t>(count_line_feeds(new_text.substr(same_front, back_start - same_front))) -
                            static_cast<ptrdiff_t>(old.changed_line_feeds) + ends_inside_line - old.ends_inside_line;
    MarkdownEdit edit;
    edit.line_shift = delta;
    // A document that does not know where its blocks begin in the text is parsed whole.
    if (offsets.size() != blocks.size() || starts.size() != blocks.size()) {
        edit.removed = blocks.size();
        doc = parse_markdown_document(new_text);
        edit.added = doc.blocks.size();
        return edit;
    }
    // The line holding the first changed byte, counted from the last block that begins at or
    // before it (the bytes before it are the same in both texts, and so are the lines).
    size_t first = 0;
    {
        const size_t b = static_cast<size_t>(std::upper_bound(offsets.begin(), offsets.end(), same_front) - offsets.begin());
        const size_t at = b == 0 ? 0 : offsets[b - 1];
        first = (b == 0 ? 0 : starts[b - 1]) + count_line_feeds(new_text.substr(at, same_front - at));
    }
    // Blocks kept at the front: those that end (with the lines that decided their end) before
    // the first changed line. A first line "---" not yet closed as front matter may be closed by
    // any later line: then everything is parsed again.
    size_t keep = 0;
    const bool open_front_matter =
        old.first_line_dashes && (blocks.empty() || !std::holds_alternative<Block::FrontMatter>(blocks[0].value));
    if (!open_front_matter && starts.size() > 1 && first >= LOOKAHEAD_LINES)
        keep = static_cast<size_t>(std::upper_bound(starts.begin() + 1, starts.end(), first - LOOKAHEAD_LINES) -
                                   (starts.begin() + 1));
    // From the start, front matter included, or from the first block not kept.
    const size_t from = keep == 0 ? 0 : starts[keep];
    const size_t from_byte = keep == 0 ? 0 : offsets[keep];
    // Only the lines from there on are split, up to a little past the first old block that
    // begins after the change (where the parse will most likely stop), more when it does not.
    // A parse of those lines alone is the whole text's parse up to a block start it stops at
    // with the lines deciding the end of the block before it among them, and with any front
    // matter closed among them.
    const size_t next_old = static_cast<size_t>(
        std::upper_bound(offsets.begin() + static_cast<ptrdiff_t>(keep), offsets.end(), old_back_start) - offsets.begin());
    size_t through = next_old < offsets.size() ? back_start + (offsets[next_old] - old_back_start) : new_text.size();
    thread_local std::vector<SourceLine> window_scratch;
    std::vector<SourceLine>& window = window_scratch;
    const auto offset = [&](const SourceLine& line) { return static_cast<size_t>(line.text.data() - new_text.data()); };
    size_t old_resume = starts.size();
    // The parse stops at a block start in the equal end lines where the old parse began a block
    // too (not its front matter): from there on both parses see the same lines.
    auto stop = [&](size_t i) {
        if (offset(window[i - from]) <= back_start) return false;  // not wholly in the equal end
        const size_t o = static_cast<size_t>(static_cast<ptrdiff_t>(i) - delta);
        if (o == 0) return false;
        auto it = std::lower_bound(starts.begin() + static_cast<ptrdiff_t>(keep), starts.end(), o);
        if (it == starts.end() || *it != o) return false;
        old_resume = static_cast<size_t>(it - starts.begin());
        return true;
    };
    std::vector<size_t> middle_starts;
    std::vector<Block> middle;
    std::shared_ptr<MarkdownArena> arena;
    while (true) {
        const bool to_end = split_lines_from(new_text, from_byte, from, through, LOOKAHEAD_LINES, window);
        const size_t window_end = from + window.size();
        // The new blocks are parsed from the caller's text and then copied into an arena of
        // their own, so the arena holds only the lines they came from.
        arena = std::make_shared<MarkdownArena>();
        middle_starts.clear();
        size_t stopped_at = window_end;
        middle = BlockParser(window, 0, *arena).run_from(from, stop, &middle_starts, &stopped_at);
        if (stopped_at == window_end) old_resume = starts.size();
        if (to_end) break;
        const bool front_matter_open = from == 0 && trim_end(window[0].text) == "---" &&
                                       (middle.empty() || !std::holds_alternative<Block::FrontMatter>(middle[0].value));
        if (front_matter_open) {
            through = new_text.size();  // its closing line, if any, is further down
            continue;
        }
        if (stopped_at + LOOKAHEAD_LINES <= window_end) break;
        const size_t window_bytes = offset(window.back()) - from_byte;
        through = offset(window.back()) + std::max<size_t>(window_bytes, 4096);
    }
    intern(middle, *arena);
    attach(middle, arena);

    edit.first = keep;
    edit.removed = old_resume - keep;
    edit.added = middle.size();
    for (size_t k = old_resume; k < blocks.size(); ++k) {
        if (delta != 0) shift_source_lines(blocks[k], delta);
        starts[k] = static_cast<size_t>(static_cast<ptrdiff_t>(starts[k]) + delta);
        offsets[k] = offsets[k] - old_size + new_text.size();
    }
    // The old entries [keep, old_resume) become the new ones: as many as both have are
    // overwritten in place, and only a difference in number moves the entries after them.
    const auto splice = [&](auto& v, auto fresh_begin, auto fresh_end) {
        const size_t common = std::min<size_t>(old_resume - keep, static_cast<size_t>(fresh_end - fresh_begin));
        const auto at = [&](size_t i) { return v.begin() + static_cast<ptrdiff_t>(i); };
        std::copy(fresh_begin, fresh_begin + static_cast<ptrdiff_t>(common), at(keep));
        v.erase(at(keep + common), at(old_resume));
        v.insert(at(keep + common), fresh_begin + static_cast<ptrdiff_t>(common), fresh_end);
    };
    splice(blocks, std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
    splice(starts, middle_starts.begin(), middle_starts.end());
    for (size_t& s : middle_starts) s = offset(window[s - from]);
    splice(offsets, middle_starts.begin(), middle_starts.end());
    release_if_large(window);
    return edit;
}

}  // namespace

std::vector<Block> parse_blocks(std::span<const SourceLine> lines, unsigned depth) {
    const std::shared_ptr<MarkdownArena> arena = std::make_shared<MarkdownArena>();
    std::vector<Block> blocks = BlockParser(lines, depth, *arena).run();
    intern(blocks, *arena);
    attach(blocks, arena);
    return blocks;
}

bool is_list_item_start(std::string_view line) {
    const std::string_view s = trim(line);
    if (s.empty()) return false;
    const char c = s[0];
    if (c == '-' || c == '*' || c == '+') return s.size() == 1 || s[1] == ' ';
    size_t d = 0;
    while (d < s.size() && d < 10 && is_ascii_digit(s[d])) ++d;
    if (d == 0 || d > 9) return false;
    const std::string_view after = s.substr(d);
    if (after.empty() || (after[0] != '.' && after[0] != ')')) return false;
    return after.size() == 1 || after[1] == ' ';
}

bool is_table_start(std::string_view line, std::string_view next_line) {
    if (!contains_pipe(line) || !contains_pipe(next_line)) return false;
    std::string_view t = trim(next_line);
    while (!t.empty() && t.front() == '|') t.remove_prefix(1);
    while (!t.empty() && t.back() == '|') t.remove_suffix(1);
    add_work(t.size());
    size_t start = 0;
    while (true) {
        size_t bar = t.find('|', start);
        const std::string_view piece = trim(t.substr(start, bar == std::string_view::npos ? t.npos : bar - start));
        if (!piece.empty()) {
            bool dash = false;
            for (char c : piece) {
                if (c == '-') dash = true;
                else if (c != ':' && c != ' ') return false;
            }
            if (!dash) return false;
        }
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return true;
}

bool is_thematic_break(std::string_view line) {
    char mark = 0;
    size_t count = 0;
    size_t i = 0;
    while (i < line.size()) {
        size_t len = 1;
        if (is_white_space_at(line, i, len)) {
            i += len;
            continue;
        }
        const char c = line[i];
        if (mark == 0) {
            if (c != '-' && c != '*' && c != '_') break;
            mark = c;
        } else if (c != mark) {
            add_work(i);
            return false;
        }
        ++count;
        ++i;
    }
    add_work(i);
    return i == line.size() && count >= 3;
}

std::vector<std::string> split_table_row(std::string_view line) {
    std::vector<std::string> cells;
    for_each_table_cell(line, [&](std::string_view cell, bool) { cells.emplace_back(cell); });
    return cells;
}
