#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "markdown/lexer.hpp"
#include "text/text_diff.hpp"
#include "md_dump.hpp"

namespace {

struct Case {
    std::string in;
    std::string out;
};

void check_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(dump_markdown(c.in), c.out) << "input: " << c.in;
}

const ListItem& only_item(const std::vector<Block>& blocks, size_t block = 0, size_t item = 0) {
    return std::get<Block::List>(blocks.at(block).value).items.at(item);
}

}  // namespace

TEST(BlockParser, LinesAndBlankInput) {
    check_all({
        {"", ""},
        {"\n\n  \n\t\n", ""},
        {"a\nb", "P[Text(a)][Text(b)]"},
        {"a\n", "P[Text(a)]"},
        {"a\r\nb\r\n", "P[Text(a)][Text(b)]"},
        {"a\rb", "P[Text(a\rb)]"},  // a carriage return alone does not end a line
        {"  a  \n", "P[Text(a)]"},
        // Unicode white space is trimmed too: no-break space, em space, ideographic space.
        {"\xC2\xA0" "a\xC2\xA0", "P[Text(a)]"},
        {"\xE2\x80\x83# h\xE3\x80\x80", "H1[Text(h)]"},
        {"\xE3\x80\x80\n\xE2\x80\x83", ""},
        {"a\xE3\x81\x82", "P[Text(a\xE3\x81\x82)]"},  // a Japanese letter is not white space
    });
    const std::string lf = "---\ntitle: x\n---\n# H\n\n- a\n  b\n> q\n\n| a | b |\n|---|---|\n| 1 | 2 |\n```c\nx\n```\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(dump_markdown(crlf), dump_markdown(lf));
}

TEST(BlockParser, FrontMatter) {
    check_all({
        {"---\ntitle: x\n---\nbody", "FM(title: x) P[Text(body)]"},
        {"---\na", "HR P[Text(a)]"},
        {"---\n---", "FM()"},
        {"---\na\nb\n...\nc", "FM(a\\nb) P[Text(c)]"},
        {"---  \na\n---", "FM(a)"},
        {" ---\na\n---", "HR H2[Text(a)]"},
        {"x\n---\na\n---", "H2[Text(x)] H2[Text(a)]"},  // only on the first line
        {"x\n\n---\na\n\n---", "P[Text(x)] HR P[Text(a)] HR"},
        {"---", "HR"},
        {"> ---\n> x\n> ---", "Q{FM(x)}"},
    });
}

TEST(BlockParser, Fences) {
    check_all({
        {"```\ncode\n```", "Fence(|code)"},
        {"```rust \n  a\n\n  b  \n```\nafter", "Fence(rust|  a\\n\\n  b  ) P[Text(after)]"},
        {"```\na\nb", "Fence(|a\\nb)"},
        {"```\n````\nx", "Fence(|) P[Text(x)]"},
        {"```\n``` x\n```", "Fence(|``` x)"},
        {"````\nx\n```", "Fence(`|x)"},
        {"~~~\n# x\n~~~", "Fence(|# x)"},
        {"~~~\n```\n~~~~", "Fence(|```)"},
        {"```", "Fence(|)"},
        {"``", "P[Text(``)]"},
    });
}

TEST(BlockParser, RulesAndHeadings) {
    check_all({
        {"***", "HR"},
        {"- - -", "HR"},
        {"_ _ _", "HR"},
        {"-----", "HR"},
        {"--", "P[Text(--)]"},
        {"-*-", "P[Text(-*-)]"},
        {"#Title", "P[Text(#Title)]"},
        {"#", "H1[]"},
        {"# Title #", "H1[Text(Title #)]"},
        {"###### six", "H6[Text(six)]"},
        {"####### x", "P[Text(####### x)]"},
        {"#\tx", "P[Text(#\tx)]"},
        {"## **b**", "H2[Strong[Text(b)]]"},
        {"Title\n==", "H1[Text(Title)]"},
        {"Title\n=", "P[Text(Title)][Text(=)]"},
        {"Title\n---", "H2[Text(Title)]"},
        {"Title\n --  ", "H2[Text(Title)]"},
        {"- item\n---", "L{*[Text(item)]} HR"},
        {"> a\n===", "H1[Text(> a)]"},
        {"a\nb\n---", "P[Text(a)][Text(b)] HR"},
        {"a\nb\n===", "P[Text(a)][Text(b)][Text(===)]"},
    });
}

TEST(BlockParser, Quotes) {
    check_all({
        {"> a\nb\n\nc", "Q{P[Text(a)][Text(b)]} P[Text(c)]"},
        {">a\n>b", "Q{P[Text(a)][Text(b)]}"},
        {">  a", "Q{P[Text(a)]}"},
        {"> # h\n> - x", "Q{H1[Text(h)] L{*[Text(x)]}}"},
        {"> > a\n> b", "Q{Q{P[Text(a)][Text(b)]}}"},
        {"a\n> b", "P[Text(a)] Q{P[Text(b)]}"},
        {"> ```\n> x", "Q{Fence(|x)}"},
    });
    std::string deep(17, '>');
    std::string expect;
    for (int i = 0; i < 16; ++i) expect += "Q{";
    expect += "P[Text(>x)]";
    for (int i = 0; i < 16; ++i) expect += "}";
    EXPECT_EQ(dump_markdown(deep + "x"), expect);
}

TEST(BlockParser, Tables) {
    check_all({
        {"| a | b |\n|:--|--:|\n| 1 | 2 |\nx", "T{H[Text(a)][Text(b)] A[L R] R[Text(1)][Text(2)]} P[Text(x)]"},
        {"a | b\n--|:-:|--\n", "T{H[Text(a)][Text(b)] A[L C L]}"},
        {"| a |\n|---|\n| \\| x \\\\ |", "T{H[Text(a)] A[L] R[Text(| x \\)]}"},
        {"| a |\n|---|\n| \\*a\\* |", "T{H[Text(a)] A[L] R[Em[Text(a)]]}"},
        {"|a|\n|\n|", "T{H[Text(a)] A[L] R[]}"},
        {"|a|\n||\nb", "T{H[Text(a)] A[L]} P[Text(b)]"},
        {"| a |\n| x |", "P[Text(| a |)][Text(| x |)]"},
        {"| a |\n|-|\n\n|b|", "T{H[Text(a)] A[L]} P[Text(|b|)]"},
        {"| a |\n| :- |", "T{H[Text(a)] A[L]}"},
        {"| a |\n| -- | : |", "P[Text(| a |)][Text(| -- | : |)]"},
        {"text\n| a |\n|---|", "P[Text(text)] T{H[Text(a)] A[L]}"},
    });
}

TEST(BlockParser, Lists) {
    check_all({
        {"- a\n\n- b", "L{*[Text(a)] *[Text(b)]}"},
        {"- a\n\n  c", "L{*[Text(a)]} P[Text(c)]"},
        {"- a\n  b", "L{*[Text(a) Text( ) Text(b)]}"},
        {"- a\n\tb", "L{*[Text(a) Text( ) Text(b)]}"},
        {"- a\n  # x\n  > y", "L{*[Text(a) Text( ) Text(# x) Text( ) Text(> y)]}"},
        {"- a\n- - -", "L{*[Text(a)] *[Text(- -)]}"},
        {"- a\nb", "L{*[Text(a)]} P[Text(b)]"},
        {"- a\n", "L{*[Text(a)]}"},
        {"- a\n\n", "L{*[Text(a)]}"},
        {"* x\n+ y\n1. z", "L{*[Text(x)] *[Text(y)] 1.[Text(z)]}"},
        {"-", "L{*[]}"},
        {"-x", "P[Text(-x)]"},
        {"1.", "L{1.[]}"},
        {"3) c", "L{3.[Text(c)]}"},
        {"12", "P[Text(12)]"},
        {"1.x", "P[Text(1.x)]"},
        {"  - a", "L{*@1[Text(a)]}"},
        {"\t\t- a", "L{*@2[Text(a)]}"},
        {"    - a", "L{*@2[Text(a)]}"},
        {" \t- a", "L{*@1[Text(a)]}"},
        {"                - a", "L{*@6[Text(a)]}"},
        {"                    - a", "L{*@6[Text(a)]}"},
        {"- [ ] buy", "L{[ ][Text(buy)]}"},
        {"* [X] done", "L{[x][Text(done)]}"},
        {"- [x]", "L{[x][]}"},
        {"-   [ ]   spaced  ", "L{[ ][Text(spaced)]}"},
        {"- [y] no", "L{*[Text([y] no)]}"},
        {"- [ ]x", "L{*[Text([ ]x)]}"},
        {"1. [ ] x", "L{1.[Text([ ] x)]}"},
        {"1234567890. x", "P[Text(1234567890. x)]"},
        {"- a\n1234567890. x", "L{*[Text(a)] 1234567890.[Text(x)]}"},
        {"- a\n1234567890123456789012345. x", "L{*[Text(a)] 1.[Text(x)]}"},
        {"- a\n18446744073709551615. x", "L{*[Text(a)] 18446744073709551615.[Text(x)]}"},
        {"- a\n18446744073709551616. x", "L{*[Text(a)] 1.[Text(x)]}"},
        {"007. x", "L{7.[Text(x)]}"},
        {"para\n- a", "P[Text(para)] L{*[Text(a)]}"},
    });
}

// A marker followed only by a tab or another non-space blank still makes an item, so parsing
// advances and such a line cannot leave the list empty.
TEST(BlockParser, MarkerFollowedByNonSpaceBlank) {
    check_all({
        {"-\t", "L{*[]}"},
        {"1.\t", "L{1.[]}"},
        {"-\xE3\x80\x80", "L{*[]}"},
        {"*\t\nx", "L{*[]} P[Text(x)]"},
        {"- a\n-\t\n- b", "L{*[Text(a)] *[] *[Text(b)]}"},
        {"- a\n\n-\t", "L{*[Text(a)] *[]}"},
        {"x\n-\t", "P[Text(x)] L{*[]}"},
        {"> -\t", "Q{L{*[]}}"},
        {"- [x]\t", "L{[x][]}"},
    });
}

TEST(BlockParser, ParagraphEnds) {
    check_all({
        {"a\n# h", "P[Text(a)] H1[Text(h)]"},
        {"a\n```\nx\n```", "P[Text(a)] Fence(|x)"},
        {"a\n***", "P[Text(a)] HR"},
        {"a\n#b", "P[Text(a)][Text(#b)]"},
        {"a\n  b  \nc", "P[Text(a)][Text(b)][Text(c)]"},
        {"a **b**\nc", "P[Text(a ) Strong[Text(b)]][Text(c)]"},
    });
}

TEST(BlockParser, ItemsKeepTheirSourceLine) {
    const auto blocks = parse_markdown("# t\n\n- [ ] a\n- [ ] a\n\n> - [x] a\n>   more\n> - b\n");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(only_item(blocks, 1, 0).source_line, 2u);
    EXPECT_EQ(only_item(blocks, 1, 1).source_line, 3u);
    const auto& quote = std::get<Block::Quote>(blocks[2].value);
    EXPECT_EQ(only_item(quote.blocks, 0, 0).source_line, 5u);
    EXPECT_EQ(only_item(quote.blocks, 0, 1).source_line, 7u);

    const auto crlf = parse_markdown("x\r\n\r\n- a\r\n");
    EXPECT_EQ(only_item(crlf, 1).source_line, 2u);
}

// The tree keeps what it needs of the text: it reads the same after the text is overwritten
// and freed, in copies of its blocks, after an edit, and from lines held in separate strings.
TEST(BlockParser, TreeOutlivesTheTextItWasParsedFrom) {
    const std::vector<std::string> texts = {
        "---\ntitle: x\n---\n# Head \\*a\\*\n\npara **b** `c` [d](e) ![f](g) <https://h.example/i>\nnext https://j.example/k\n",
        "| a \\| b | c |\n|:-|-:|\n| \\*d | e |\n",
        "```cpp\nint x;\n  y\n```\n> quoted\nlazy \\_x\\_\n> > deeper\n",
        "- a\n  b \\*c\\*\n- [x] d\n\n1. e\r\n2) f\r\n\r\n~~~\r\ng\r\nh\r\n~~~\r\n",
        "> ---\n> k: v\n> ---\n> text\n",
    };
    for (const std::string& in : texts) {
        const std::string want = dump_markdown(in);
        auto text = std::make_unique<std::string>(in);
        std::vector<Block> blocks = parse_markdown(*text);
        std::fill(text->begin(), text->end(), '#');
        text.reset();
        EXPECT_EQ(dump_blocks(blocks), want) << in;
        std::vector<Block> copy = blocks;
        blocks.clear();
        EXPECT_EQ(dump_blocks(copy), want) << in;

        // An edit: the old and the new text are both gone afterwards.
        auto old_text = std::make_unique<std::string>("intro\n\n" + in);
        auto new_text = std::make_unique<std::string>("intro typed\n\n" + in + "\nmore \\`x\\`\n");
        const std::string want_edit = dump_markdown(*new_text);
        MarkdownDocument doc = parse_markdown_document(*old_text);
        reparse_markdown_document(doc, *old_text, *new_text);
        std::fill(old_text->begin(), old_text->end(), '#');
        std::fill(new_text->begin(), new_text->end(), '#');
        old_text.reset();
        new_text.reset();
        EXPECT_EQ(dump_blocks(doc.blocks), want_edit) << in;
    }

    std::vector<std::unique_ptr<std::string>> held;
    for (const char* line : {"# h", "", "a \\*b\\*", "- c", "  d"}) held.push_back(std::make_unique<std::string>(line));
    std::vector<SourceLine> lines;
    for (size_t i = 0; i < held.size(); ++i) lines.push_back(SourceLine{*held[i], i});
    const std::vector<Block> blocks = parse_blocks(lines, 0);
    held.clear();
    EXPECT_EQ(dump_blocks(blocks), "H1[Text(h)] P[Text(a *b*)] L{*[Text(c) Text( ) Text(d)]}");
}

TEST(BlockParser, LineTests) {
    EXPECT_TRUE(is_list_item_start("-"));
    EXPECT_TRUE(is_list_item_start("  * x"));
    EXPECT_TRUE(is_list_item_start("123456789. x"));
    EXPECT_FALSE(is_list_item_start("1234567890. x"));
    EXPECT_FALSE(is_list_item_start("12"));
    EXPECT_FALSE(is_list_item_start("-x"));
    EXPECT_TRUE(is_list_item_start("-\t"));  // same trimmed line as the item reader

    EXPECT_TRUE(is_table_start("a|b", "--|--"));
    EXPECT_TRUE(is_table_start("|a|", "|"));
    EXPECT_TRUE(is_table_start("|a|", "||"));
    EXPECT_FALSE(is_table_start("a", "|--|"));
    EXPECT_FALSE(is_table_start("|a|", "|:|"));
    EXPECT_FALSE(is_table_start("|a|", "|-x-|"));

    EXPECT_TRUE(is_thematic_break(" * * * "));
    EXPECT_TRUE(is_thematic_break("-\xE3\x80\x80-\t-"));
    EXPECT_FALSE(is_thematic_break("-- "));
    EXPECT_FALSE(is_thematic_break("-*-"));
    EXPECT_FALSE(is_thematic_break(""));

    EXPECT_EQ(split_table_row("|"), std::vector<std::string>{""});
    EXPECT_EQ(split_table_row(""), std::vector<std::string>{""});
    EXPECT_EQ(split_table_row("| a | b |"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_table_row("a | b |"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_table_row("|| a"), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(split_table_row("a \\| b\\"), std::vector<std::string>{"a | b"});
}

// Parsing again only around an edit gives what parsing the whole new text gives (blocks, list
// items' line numbers, block start lines and their byte offsets), over many seeded random
// documents and edits: lines replaced, inserted and removed, characters (line feeds and carriage
// returns among them) typed and deleted inside a line and at the very start and end, pieces of
// several lines pasted and cut, with front matter, fences, quotes, lists, tables, setext
// underlines and CR LF line ends among the lines, texts with and without a final line feed, short
// ones and long ones (an edit then parses a window of the text); the old text given whole or as
// the bytes the change took out of it.
TEST(BlockParser, ReparseAfterAnEditMatchesAWholeParse) {
    const std::vector<std::string> kinds = {
        "", "", "text", "more text", "---", "...", "# heading", "## two", "===", "- item", "- [ ] task",
        "- [x] done", "1. first", "  continued", "> quoted", "> - [ ] quoted task", ">", "```", "```py",
        "~~~", "| a | b |", "|---|:-:|", "| 1 | 2 |", "***", "text\r", "   ", "\tindented",
    };
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&](size_t n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<size_t>(state % n);
    };
    auto random_lines = [&](size_t count) {
        std::vector<std::string> lines;
        for (size_t i = 0; i < count; ++i) lines.push_back(kinds[next(kinds.size())]);
        return lines;
    };
    auto join = [](const std::vector<std::string>& lines, bool final_newline) {
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            text += lines[i];
            if (i + 1 < lines.size() || final_newline) text += '\n';
        }
        return text;
    };
    // The list items' line numbers, quotes included (the dump leaves them out).
    std::function<void(const std::vector<Block>&, std::vector<size_t>&)> item_lines =
        [&](const std::vector<Block>& blocks, std::vector<size_t>& out) {
            for (const Block& b : blocks) {
                if (const auto* l = std::get_if<Block::List>(&b.value))
                    for (const ListItem& it : l->items) out.push_back(it.source_line);
                if (const auto* q = std::get_if<Block::Quote>(&b.value)) item_lines(q->blocks, out);
            }
        };
    auto lines_of = [&](const std::vector<Block>& blocks) {
        std::vector<size_t> out;
        item_lines(blocks, out);
        return out;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> lines = random_lines(round % 10 == 9 ? next(200) : next(30));
        if (round % 7 == 3) lines.insert(lines.begin(), "---");  // front matter, closed or open
        const std::string before = join(lines, next(2) == 0);
        MarkdownDocument doc = parse_markdown_document(before);
        std::string text = before;
        for (int edit = 0; edit < 4; ++edit) {
            std::string after;
            switch (next(7)) {
                case 0: {  // lines replaced by others
                    std::vector<std::string> l = lines;
                    const size_t at = l.empty() ? 0 : next(l.size() + 1);
                    const size_t drop = std::min(l.size() - at, next(4));
                    l.erase(l.begin() + static_cast<ptrdiff_t>(at), l.begin() + static_cast<ptrdiff_t>(at + drop));
                    std::vector<std::string> add = random_lines(next(4));
                    l.insert(l.begin() + static_cast<ptrdiff_t>(at), add.begin(), add.end());
                    lines = l;
                    after = join(lines, next(2) == 0);
                    break;
                }
                case 1:  // a character typed
                    after = text;
                    after.insert(next(after.size() + 1), 1, "x|-#>`\n \r\n"[next(10)]);
                    break;
                case 2:  // a character deleted
                    after = text;
                    if (!after.empty()) after.erase(next(after.size()), 1);
                    break;
                case 3: {  // at the very start or end: a line typed or a character deleted
                    after = text;
                    const bool at_start = next(2) == 0;
                    if (next(2) == 0) after.insert(at_start ? 0 : after.size(), next(2) ? "---\n" : "\nx\r\n");
                    else if (!after.empty()) after.erase(at_start ? 0 : after.size() - 1, 1);
                    break;
                }
                case 4: {  // a piece of several lines pasted
                    after = text;
                    const std::string piece = join(random_lines(1 + next(5)), next(2) == 0);
                    after.insert(next(after.size() + 1), piece);
                    break;
                }
                case 5: {  // a piece cut, across lines
                    after = text;
                    const size_t at = next(after.size() + 1);
                    after.erase(at, next(std::min<size_t>(after.size() - at, 80) + 1));
                    break;
                }
                default:  // a word typed at the end
                    after = text + "word";
                    break;
            }
            // Half the edits come with wider ends than the longest equal ones (as a change logged
            // by the editor may be: a character typed and deleted again in one frame).
            CommonEnds ends = common_ends(text, after);
            if (next(2) == 0) {
                ends.front -= next(ends.front + 1);
                ends.back -= next(ends.back + 1);
            }
            // Every third round the old text is given only as the bytes the change took out (as
            // a reader that follows the editor's change log keeps no copy of it).
            const TextDiff change = text_diff(text, after, ends);
            const MarkdownEdit e =
                round % 3 == 2
                    ? reparse_markdown_document(doc, after, change, std::string(text.substr(change.pos, change.removed)))
                    : reparse_markdown_document(doc, text, after, ends);
            const MarkdownDocument want = parse_markdown_document(after);
            ASSERT_EQ(dump_blocks(doc.blocks), dump_blocks(want.blocks)) << "before:\n" << text << "\nafter:\n" << after;
            ASSERT_EQ(doc.starts, want.starts) << "before:\n" << text << "\nafter:\n" << after;
            ASSERT_EQ(doc.offsets, want.offsets) << "before:\n" << text << "\nafter:\n" << after;
            ASSERT_EQ(lines_of(doc.blocks), lines_of(want.blocks)) << "before:\n" << text << "\nafter:\n" << after;
            EXPECT_LE(e.first + e.added, doc.blocks.size());
            text = after;
            if (edit != 0 || round % 2) {
                // Later edits work on the text as it now is (lines split again).
                lines.clear();
                size_t s = 0;
                while (s < text.size()) {
                    size_t nl = text.find('\n', s);
                    if (nl == std::string::npos) nl = text.size();
                    lines.push_back(text.substr(s, nl - s));
                    s = nl + 1;
                }
            }
        }
    }
}

// A table of edits of one long text, each applied to documents that followed all the earlier
// ones (with the old text given whole, and as the bytes the change took out): line feeds added
// and removed, edits at the very start and end, CR LF line ends, a text without a final line
// feed, front matter opened, closed and typed into at the start, a fence opened that runs to the
// end. After each, the blocks, start lines, byte offsets and list items' lines are those of a
// whole parse.
TEST(BlockParser, ReparseFollowsATableOfEditsOfALongText) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += i % 3 == 0 ? "# Heading " + std::to_string(i) + "\n\n"
                : i % 3 == 1 ? "Para " + std::to_string(i) + " line one\r\nline two\r\n\n"
                             : "- item " + std::to_string(i) + "\n- [ ] task\n\n";
    struct Edit {
        const char* name;
        std::function<size_t(const std::string&)> pos;  // where, in the text as it is then
        size_t removed;
        std::string inserted;
    };
    const auto at = [](size_t p) { return [p](const std::string&) { return p; }; };
    const auto from_end = [](size_t p) { return [p](const std::string& t) { return t.size() - p; }; };
    const auto before = [](const char* s) { return [s](const std::string& t) { return t.find(s); }; };
    const std::vector<Edit> edits = {
        {"a line feed typed at the start", at(0), 0, "\n"},
        {"the line feed at the start deleted", at(0), 1, ""},
        {"a character deleted at the start", at(0), 1, ""},
        {"a line typed at the start", at(0), 0, "typed\n"},
        {"a line feed typed in the middle", before("Para 151"), 0, "\n"},
        {"two lines joined in the middle", before("\n- [ ] task\n\n# Heading 153"), 1, ""},
        {"a paragraph split in two", before("line two"), 0, "\n\n"},
        {"a CR LF typed", before("Para 100"), 0, "x\r\n"},
        {"the LF of a CR LF deleted", [](const std::string& t) { return t.find("\r\n", t.find("Para 103")) + 1; }, 1, ""},
        {"blocks cut across lines", before("Para 10 "), 200, ""},
        {"blocks pasted", before("# Heading 120"), 0, "> quote\nlazy\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"},
        {"the final line feed deleted", from_end(1), 1, ""},
        {"typed at the end without a final line feed", from_end(0), 0, "tail"},
        {"a line feed typed at the end", from_end(0), 0, "\n"},
        {"a line typed after the end", from_end(0), 0, "- last\r\n"},
        {"the last line deleted", from_end(9), 9, ""},
        {"front matter opened at the start", at(0), 0, "---\ntitle: x\n"},
        {"typed into the open front matter", at(4), 0, "more: y\n"},
        {"front matter closed far below", before("# Heading 90"), 0, "---\n"},
        {"typed into the closed front matter", at(4), 0, "k: v\n"},
        {"typed below the front matter", before("# Heading 99"), 0, "x"},
        {"the front matter's closing line deleted", before("---\n# Heading 90"), 4, ""},
        {"the front matter's first line deleted", at(0), 4, ""},
        {"a rule far below", before("# Heading 150"), 0, "---\n"},
        {"front matter opened at the start, closed by that rule", at(0), 0, "---\n"},
        {"typed into that front matter", at(4), 0, "x"},
        {"that front matter's first line deleted", at(0), 4, ""},
        {"a fence opened that runs to the end", before("# Heading 201"), 0, "```\n"},
        {"typed inside the open fence", before("Para 250"), 0, "code "},
        {"the fence closed", before("# Heading 240"), 0, "```\n"},
        {"the fence deleted", before("```\n# Heading 201"), 4, ""},
        {"everything deleted but the start", at(6), std::string::npos, ""},
    };
    MarkdownDocument whole_old = parse_markdown_document(text), removed_only = parse_markdown_document(text);
    for (const Edit& e : edits) {
        const size_t pos = e.pos(text);
        ASSERT_LE(pos, text.size()) << e.name;
        const size_t removed = std::min(e.removed, text.size() - pos);
        std::string after = text;
        after.replace(pos, removed, e.inserted);
        reparse_markdown_document(whole_old, text, after);
        const TextDiff change = text_diff(text, after, common_ends(text, after));
        reparse_markdown_document(removed_only, after, change, std::string(text.substr(change.pos, change.removed)));
        const MarkdownDocument want = parse_markdown_document(after);
        for (const MarkdownDocument* doc : {&whole_old, &removed_only}) {
            const char* how = doc == &whole_old ? " (old text whole)" : " (removed bytes)";
            ASSERT_EQ(dump_blocks(doc->blocks), dump_blocks(want.blocks)) << e.name << how;
            ASSERT_EQ(doc->starts, want.starts) << e.name << how;
            ASSERT_EQ(doc->offsets, want.offsets) << e.name << how;
            for (size_t k = 0; k < doc->blocks.size(); ++k) {
                if (!std::holds_alternative<Block::List>(doc->blocks[k].value)) continue;
                const auto& got = std::get<Block::List>(doc->blocks[k].value).items;
                const auto& wanted = std::get<Block::List>(want.blocks[k].value).items;
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got[i].source_line, wanted[i].source_line) << e.name << how;
            }
        }
        text = after;
    }
}

// An edit in a long document looks at the lines around it, not at the whole text (the line
// table of the text is not made again).
TEST(BlockParser, ReparseAfterAnEditLooksOnlyAroundIt) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "Paragraph " + std::to_string(i) + " with words.\n\n- item\n- [ ] task\n\n";
    for (const size_t pos : {size_t{0}, text.size() / 2, text.size() - 1, text.size()}) {
        MarkdownDocument doc = parse_markdown_document(text);
        std::string after = text;
        after.insert(pos, "typed\n");
        reset_markdown_work_count();
        reparse_markdown_document(doc, text, after);
        EXPECT_LT(markdown_work_count(), 2000u) << pos;
        const TextDiff back = text_diff(after, text, common_ends(after, text));
        reset_markdown_work_count();
        reparse_markdown_document(doc, text, back, after.substr(back.pos, back.removed));  // and back
        EXPECT_LT(markdown_work_count(), 2000u) << pos;
        EXPECT_EQ(dump_blocks(doc.blocks), dump_markdown(text)) << pos;
    }
}

// An edit near the end of a long document parses a few lines, not the whole text again.
TEST(BlockParser, ReparseAfterAnEditKeepsTheBlocksAwayFromIt) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "Paragraph " + std::to_string(i) + " with words.\n\n- item\n- [ ] task\n\n";
    MarkdownDocument doc = parse_markdown_document(text);
    const size_t n = doc.blocks.size();
    std::string after = text;
    after.insert(after.size() / 2, "typed ");
    const MarkdownEdit e = reparse_markdown_document(doc, text, after);
    EXPECT_EQ(doc.blocks.size(), n);
    EXPECT_GT(e.first, n / 2 - 10);
    EXPECT_LE(e.added, 4u);
    EXPECT_LE(e.removed, 4u);
    EXPECT_EQ(dump_blocks(doc.blocks), dump_markdown(after));
}
