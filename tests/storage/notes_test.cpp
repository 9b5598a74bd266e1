#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n/languages.hpp"
#include "storage/notes.hpp"
#include "storage/yaml_document.hpp"
#include "support/temp_env.hpp"
#include "text/time.hpp"

namespace {

// English interface, a fixed clock and a temporary home for every test.
class NotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_language_ = UI_LANGUAGE.load();
        set_ui_language(LANG_ENGLISH);
        set_wall_clock([] { return std::time_t{1741356309}; });
    }
    void TearDown() override {
        set_wall_clock({});
        set_ui_language(old_language_);
    }
    std::string stamp() const { return format_local_time(1741356309, "%Y-%m-%d %H:%M:%S"); }

    IsolatedHome home_;
    uint8_t old_language_ = LANG_ENGLISH;
};

size_t temporaries_in(const fs::path& dir) {
    size_t count = 0;
    for (auto& e : fs::directory_iterator(dir)) count += e.path().filename().string().find(".tmp") != std::string::npos;
    return count;
}

std::string body_of(std::string_view text) { return split_front_matter(text).body; }

}  // namespace

// --- colours --------------------------------------------------------------------------------

TEST(NoteColors, NamesInIndexOrderAndReadCaseInsensitively) {
    const char* names[] = {"default", "coral", "peach", "sand", "mint", "sage",
                           "fog", "storm", "dusk", "blossom", "clay", "chalk"};
    for (size_t i = 0; i < NOTE_COLOR_COUNT; ++i) {
        EXPECT_EQ(note_color_name(static_cast<NoteColor>(i)), names[i]);
        EXPECT_EQ(note_color_from_name(names[i]), static_cast<NoteColor>(i));
    }
    EXPECT_EQ(note_color_from_name(" Coral "), NoteColor::Coral);
    EXPECT_EQ(note_color_from_name("pink"), NoteColor::Default);
}

// --- quoting --------------------------------------------------------------------------------

TEST(FrontMatterQuoting, QuoteTable) {
    struct Case {
        std::string value, written;
    } cases[] = {
        {"plain", "plain"},
        {"Ünïcode 日本語", "Ünïcode 日本語"},
        {"a:b", "a:b"},
        {"", "\"\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"#tag", "\"#tag\""},
        {"[x", "\"[x\""},
        {"{x", "\"{x\""},
        {"&x", "\"&x\""},
        {"*x", "\"*x\""},
        {"!x", "\"!x\""},
        {"|x", "\"|x\""},
        {">x", "\">x\""},
        {"%x", "\"%x\""},
        {"@x", "\"@x\""},
        {"`x", "\"`x\""},
        {"'x'", "\"'x'\""},
        {"\"x\"", "\"\\\"x\\\"\""},
        {"a: b", "\"a: b\""},
        {"ends:", "\"ends:\""},
        {"back\\slash: x", "\"back\\\\slash: x\""},
        {"mid\"quote", "mid\"quote"},
        // Line breaks are written as escapes, so a value can never end the block and reads back
        // whole; so are tabs and the characters YAML readers take for line breaks.
        {"one\ntwo", "\"one\\ntwo\""},
        {"x\r\n---", "\"x\\r\\n---\""},
        {"end\n", "\"end\\n\""},
        {"a\tb", "\"a\\tb\""},
        {"a\u2028b\u0085", "\"a\\Lb\\N\""},
        {"\xEF\xBB\xBF" "a\x7F", "\"\\uFEFFa\\x7F\""},
        // "?" and ":" start a key or a value; "-" only before a blank.
        {"?x", "\"?x\""},
        {":x", "\":x\""},
        {"-x", "-x"},
        {"what?", "what?"},
        // Texts a YAML reader takes for another type, or reads shorter, when bare.
        {"yes", "\"yes\""},
        {"No", "\"No\""},
        {"on", "\"on\""},
        {"null", "\"null\""},
        {"~", "\"~\""},
        {"007", "\"007\""},
        {"1.5", "\"1.5\""},
        {"-3", "\"-3\""},
        {".inf", "\".inf\""},
        {"0x1F", "\"0x1F\""},
        {"2020-01-01", "\"2020-01-01\""},
        {"1:20", "\"1:20\""},
        {"Single # cut", "\"Single # cut\""},
        {"- item", "\"- item\""},
        {"? key", "\"? key\""},
        {",x", "\",x\""},
        {"2 dogs", "2 dogs"},
        {"C#", "C#"},
        {"yesterday", "yesterday"},
        {"a, b", "a, b"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_front_matter_value(c.value), c.written) << c.value;
    // In a flow list a comma or a bracket would split or end the list.
    for (std::string v : {"a, b", "x]", "[y", "{z}"})
        EXPECT_EQ(quote_front_matter_value(v, true), "\"" + v + "\"") << v;
}

// A title as written in the block reads as YAML reads it; in a block YAML does not read, the line
// rules read it: the quotes at its ends go (in double quotes "\\" and "\"" stand for the second
// character), a quote not closed stays.
TEST(FrontMatterQuoting, TitlesReadAsYamlReadsThem) {
    struct Case {
        std::string text;
        std::optional<std::string> title;
    } cases[] = {
        {"plain", "plain"},
        {"  spaced  ", "spaced"},
        {"\"\"", std::nullopt},
        {"''", std::nullopt},
        {"\"a\"", "a"},
        {"'a'", "a"},
        {"\"a\\\"b\"", "a\"b"},
        {"\"a\\\\b\"", "a\\b"},
        // Double quotes undo YAML's escapes; '' inside single quotes is one quote; a comment
        // after the closing quote is no part of the value.
        {"\"a\\nb\"", "a\nb"},
        {"\"tab\\t \\u00e9 \\x41\"", "tab\t \xC3\xA9 A"},
        {"'it''s fine'", "it's fine"},
        {"'Single # not a comment'", "Single # not a comment"},
        {"\"yes\"  # a comment", "yes"},
        {"\"\\\\\\\"\"", "\\\""},
        {"a\"", "a\""},
        // Line breaks inside quotes fold as YAML folds them: the blanks around a break go, one
        // break is a space, each further one a line feed; an escaped break joins the lines.
        {"\"a  \n   b\"", "a b"},
        {"'a\n\n  b'", "a\nb"},
        {"\"a\\\n  b\"", "ab"},
        {"\"a\\t\n b\"", "a\t b"},
        // Not YAML: the line rules.
        {"'it\\'s'", "it\\'s"},
        {"\"bad \\q \\\" escape\"", "bad \\q \" escape"},
        {"\"a'", "\"a'"},
        {"\"", "\""},
    };
    for (const Case& c : cases) {
        const std::string text = "---\ntitle: " + c.text + "\n---\n";
        const FrontMatterSplit read = split_front_matter(text);
        EXPECT_TRUE(read.meta.has_front_matter) << c.text;
        EXPECT_EQ(read.meta.title, c.title) << c.text;
        EXPECT_FALSE(read.meta.block_unreadable) << c.text;
    }
}

TEST(FrontMatterQuoting, EveryValueReadsBackEqual) {
    for (std::string v : {"a\nb", "\r", "plain", " lead", "trail ", "#x", "a: b", "x:", "\\", "\\\"", "\"\"", "'q'", "a\\\"b\\",
                          "[a, b]", "  ", "@", "日本語: テキスト"}) {
        const std::optional<YamlDocument> doc = YamlDocument::read("v: " + quote_front_matter_value(v) + "\n");
        ASSERT_TRUE(doc) << v;
        EXPECT_EQ(doc->text(doc->value_of(doc->root(), "v")), v) << v;
    }
}

TEST(FrontMatterQuoting, SplitUnquotedList) {
    EXPECT_EQ(split_unquoted_list("a, b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_unquoted_list("\"a\", 'b',"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_unquoted_list(" , ,"), std::vector<std::string>{});
    EXPECT_EQ(split_unquoted_list("\" x \""), (std::vector<std::string>{"x"}));
}

// --- reading the front matter ------------------------------------------------------------------

TEST(FrontMatterReading, FullBlock) {
    auto s = split_front_matter(
        "---\ntitle: \"My: note\"\ncolor: Mint\npinned: true\ntags: [a, \"b c\"]\ncreated: 2025-01-01 10:00:00\n"
        "updated: '2025-01-02 11:00:00'\nauthor: \"Someone\"\n---\n\n\nBody\n");
    const NoteMeta& m = s.meta;
    EXPECT_TRUE(m.has_front_matter);
    EXPECT_EQ(m.title, "My: note");
    EXPECT_EQ(m.color, NoteColor::Mint);
    EXPECT_TRUE(m.pinned);
    EXPECT_EQ(m.tags, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(m.created, "2025-01-01 10:00:00");
    EXPECT_EQ(m.updated, "2025-01-02 11:00:00");
    ASSERT_EQ(m.extra.size(), 1u);
    EXPECT_EQ(m.extra[0], (std::pair<std::string, std::string>{"author", "\"Someone\""}));
    EXPECT_EQ(s.body, "Body\n");
}

TEST(FrontMatterReading, WhatIsNotAFrontMatter) {
    EXPECT_FALSE(split_front_matter("---").meta.has_front_matter);
    EXPECT_EQ(body_of("---"), "---");
    // No closing line: everything is body.
    auto open = split_front_matter("---\ntitle: x\nbody\n");
    EXPECT_FALSE(open.meta.has_front_matter);
    EXPECT_FALSE(open.meta.title);
    EXPECT_EQ(open.body, "---\ntitle: x\nbody\n");
    // An indented closing line does not close.
    EXPECT_FALSE(split_front_matter("---\ntitle: x\n ---\n").meta.has_front_matter);
    // The opening line must be the first line.
    EXPECT_FALSE(split_front_matter("\n---\ntitle: x\n---\n").meta.has_front_matter);
    EXPECT_FALSE(split_front_matter(" ---\ntitle: x\n---\n").meta.has_front_matter);
}

TEST(FrontMatterReading, ClosingDotsAndTrailingSpaces) {
    auto dots = split_front_matter("---  \ntitle: x\n...\nbody");
    EXPECT_TRUE(dots.meta.has_front_matter);
    EXPECT_EQ(dots.meta.title, "x");
    EXPECT_EQ(dots.body, "body");
    // The writer always closes with dashes.
    EXPECT_EQ(write_front_matter(dots.meta, dots.body), "---\ntitle: x\ncolor: default\n---\n\nbody\n");
    // A closing line at the very end without a line feed.
    auto end = split_front_matter("---\ntitle: y\n---");
    EXPECT_TRUE(end.meta.has_front_matter);
    EXPECT_EQ(end.body, "");
}

TEST(FrontMatterReading, CarriageReturnLineFeeds) {
    auto s = split_front_matter("---\r\ntitle: Hello\r\ntags: [a, b]\r\nx: y\r\n---\r\n\r\nBody\r\n");
    EXPECT_TRUE(s.meta.has_front_matter);
    EXPECT_EQ(s.meta.title, "Hello");
    EXPECT_EQ(s.meta.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.meta.extra[0].second, "y");
    // The blank line after the closing line is the separator, in a CR LF text a CR LF.
    EXPECT_EQ(s.body, "Body\r\n");
    EXPECT_TRUE(s.meta.crlf);
    // Written back, the block keeps its CR LF line ends: no mixed line ends.
    s.meta.tags.push_back("c");
    EXPECT_EQ(write_front_matter(s.meta, s.body),
              "---\r\ntitle: Hello\r\ncolor: default\r\ntags: [a, b, c]\r\nx: y\r\n---\r\n\r\nBody\r\n");
    // In an LF text a carriage return after the closing line starts the body, as it always did.
    EXPECT_EQ(split_front_matter("---\ntitle: T\n---\n\r\nBody\r\n").body, "\r\nBody\r\n");
}

TEST(FrontMatterReading, KeyValueRules) {
    EXPECT_FALSE(split_front_matter("---\ntitle:\n---\n").meta.title);
    EXPECT_FALSE(split_front_matter("---\ntitle: \"\"\n---\n").meta.title);
    EXPECT_EQ(split_front_matter("---\ntitle: a\ntitle: b\n---\n").meta.title, "b");
    EXPECT_FALSE(split_front_matter("---\npinned: TRUE\n---\n").meta.pinned);
    EXPECT_FALSE(split_front_matter("---\npinned: false\n---\n").meta.pinned);
    EXPECT_TRUE(split_front_matter("---\npinned: yes\n---\n").meta.pinned);
    EXPECT_TRUE(split_front_matter("---\npinned: \"1\"\n---\n").meta.pinned);
    EXPECT_EQ(split_front_matter("---\ncolor: Coral\n---\n").meta.color, NoteColor::Coral);
    EXPECT_EQ(split_front_matter("---\ncolor: pink\n---\n").meta.color, NoteColor::Default);
    EXPECT_FALSE(split_front_matter("---\ncreated: ''\n---\n").meta.created);
    // Keys are case-sensitive: Title is an extra line.
    auto other = split_front_matter("---\nTitle: X\n---\n");
    EXPECT_FALSE(other.meta.title);
    EXPECT_EQ(other.meta.extra[0], (std::pair<std::string, std::string>{"Title", "X"}));
}

TEST(FrontMatterReading, TagForms) {
    using Tags = std::vector<std::string>;
    EXPECT_EQ(split_front_matter("---\ntags: a, b\n---\n").meta.tags, (Tags{"a", "b"}));
    EXPECT_EQ(split_front_matter("---\ntags: [a, b]\n---\n").meta.tags, (Tags{"a", "b"}));
    EXPECT_EQ(split_front_matter("---\ntags: [\"a\", 'b',]\n---\n").meta.tags, (Tags{"a", "b"}));
    // A comma inside quotes does not split.
    EXPECT_EQ(split_front_matter("---\ntags: \"x,y\"\n---\n").meta.tags, (Tags{"x,y"}));
    EXPECT_EQ(split_front_matter("---\ntags: [\"007\", \"a, b\", plain]  # note\n---\n").meta.tags,
              (Tags{"007", "a, b", "plain"}));
    EXPECT_EQ(split_front_matter("---\ntags: [alpha,\n  beta]\n---\n").meta.tags, (Tags{"alpha", "beta"}));
    EXPECT_EQ(split_front_matter("---\ntags: [a]\ntags: [b]\n---\n").meta.tags, (Tags{"b"}));
    auto empty = split_front_matter("---\ntags:\n---\n");
    EXPECT_TRUE(empty.meta.tags.empty());
    EXPECT_EQ(write_front_matter(empty.meta, ""), "---\ncolor: default\ntags:\n---\n\n");
    // A block list gives the tags and stays a block list: a tag added goes on a line of its own
    // after the last item, a tag taken away takes its line with it, the other lines stay as
    // written. A flow list the same, item by item.
    auto block = split_front_matter("---\ntags:\n  - one\n  - two # second\n---\n");
    EXPECT_EQ(block.meta.tags, (Tags{"one", "two"}));
    EXPECT_TRUE(block.meta.extra.empty());
    EXPECT_EQ(write_front_matter(block.meta, ""), "---\ncolor: default\ntags:\n  - one\n  - two # second\n---\n\n");
    block.meta.tags.push_back("three: 3");
    EXPECT_EQ(write_front_matter(block.meta, ""),
              "---\ncolor: default\ntags:\n  - one\n  - two # second\n  - \"three: 3\"\n---\n\n");
    block.meta.tags = {"two"};
    EXPECT_EQ(write_front_matter(block.meta, ""), "---\ncolor: default\ntags:\n  - two # second\n---\n\n");
    auto flow = split_front_matter("---\ntags: [one, 'two', three]  # c\n---\n");
    flow.meta.tags = {"two", "four"};
    EXPECT_EQ(write_front_matter(flow.meta, ""), "---\ncolor: default\ntags: ['two', four]  # c\n---\n\n");
    flow.meta.tags = {"one", "four"};
    EXPECT_EQ(write_front_matter(flow.meta, ""), "---\ncolor: default\ntags: [one, four]  # c\n---\n\n");
}

// Tags written as a YAML block list under "tags:", at any one indentation, are the note's tags;
// a block the flow form "tags: [a, b]" could not carry is kept as read and gives no tags.
TEST(FrontMatterReading, BlockListTags) {
    using Tags = std::vector<std::string>;
    const struct {
        std::string lines;  // the lines after "tags:"
        Tags tags;
    } cases[] = {
        {"  - alpha\n  - beta gamma\n", {"alpha", "beta gamma"}},
        {"    - a\n    - b\n", {"a", "b"}},
        {"- a\n- b\n", {"a", "b"}},
        {"  - \"x: y\"\n  - 'q'\n  - \"s\\\"t\"\n", {"x: y", "q", "s\"t"}},
        {"  - a\n\n  # comment\n  - b\n", {"a", "b"}},
        {"\r\n  - a\r\n  - b\r\n", {"a", "b"}},
        {"  - \"a, b\"\n", {"a, b"}},
        {"  - a #b\n", {"a"}},
        {"  - 'it''s'\n", {"it's"}},
        {"  - \" a\"\n", {"a"}},
        // As YAML reads them: a plain item goes on over the lines indented below it.
        {"  - a\n    - b\n", {"a - b"}},
        {"  - a\n   - b\n", {"a - b"}},
        {"  - a\n    more\n", {"a more"}},
        // Kept as read, giving no tags: nested lists and maps, empty items.
        {"  - name: a\n", {}},
        {"  - [a, b]\n", {}},
        {"  -\n", {}},
        {"  - \"\\n\"\n", {}},
    };
    for (const auto& c : cases) {
        const std::string block = (c.lines.starts_with("\r") ? "tags:" : "tags:\n") + c.lines;
        auto read = split_front_matter("---\ntitle: T\n" + block + "more: 1\n---\nbody\n");
        EXPECT_EQ(read.meta.tags, c.tags) << block;
        EXPECT_EQ(read.meta.title, "T") << block;
        ASSERT_FALSE(read.meta.extra.empty()) << block;
        EXPECT_EQ(read.meta.extra.back(), (std::pair<std::string, std::string>{"more", "1"})) << block;
        const std::string written = write_front_matter(read.meta, read.body);
        {
            // Written back line for line, each line with its own line end.
            EXPECT_NE(written.find("\n" + block + "more: 1\n"), std::string::npos) << written;
        }
        EXPECT_EQ(split_front_matter(written).meta.tags, c.tags) << written;
    }
}

// A key written as a block scalar after "?" with no value ends with its own line: the next
// key's line is not its value, and a colour line added after it leaves every entry as it was.
TEST(FrontMatterReading, AnExplicitBlockKeyWithoutAValueHasNone) {
    for (const std::string nl : {"\n", "\r\n"}) {
        const std::string text = "---" + nl + "? >" + nl + "  Two" + nl + "  lines" + nl + "tags:" + nl + "  - x" + nl +
                                 "more: 1" + nl + "---" + nl + nl + "body" + nl;
        auto read = split_front_matter(text);
        ASSERT_EQ(read.meta.extra.size(), 2u) << text;
        EXPECT_EQ(read.meta.extra[0], (std::pair<std::string, std::string>{"Two lines\n", ""}));
        EXPECT_EQ(read.meta.tags, std::vector<std::string>{"x"});
        const std::string written = write_front_matter(read.meta, read.body);
        auto again = split_front_matter(written);
        EXPECT_EQ(again.meta.extra, read.meta.extra) << written;
        EXPECT_EQ(again.meta.tags, read.meta.tags) << written;
    }
}

// Lines that continue a key (indented, or "- " items) belong to it: the entry moves with its
// key as one unit, its lines as read, blank and comment lines between them included.
TEST(FrontMatterReading, ContinuationLinesStayWithTheirKey) {
    const std::string text =
        "---\nabstract: |\n  one  \n\n  # kept\n  two\ncolor: mint\nauthors:\n- name: A\n  url: u\n"
        "\n# a comment line\ntitle: T\n---\n\nbody\n";
    auto read = split_front_matter(text);
    EXPECT_EQ(read.meta.title, "T");
    EXPECT_EQ(read.meta.color, NoteColor::Mint);
    ASSERT_EQ(read.meta.extra.size(), 2u);
    EXPECT_EQ(read.meta.extra[0], (std::pair<std::string, std::string>{"abstract", "|"}));
    EXPECT_EQ(read.meta.extra[1], (std::pair<std::string, std::string>{"authors", ""}));
    const std::string written = write_front_matter(read.meta, read.body);
    // Nothing changed: the block is written back as read, its comment line in its place.
    EXPECT_EQ(written, text);
    auto again = split_front_matter(written);
    EXPECT_EQ(again.meta.extra, read.meta.extra);
    EXPECT_EQ(write_front_matter(again.meta, again.body), written);
}

// A block YAML does not read (here: lines that continue no key, above the keys) is read by the
// line rules, lone carriage returns included: the program's own keys from their lines, the
// lines at the top as pairs without a key. A save of typed text and a change of the own keys
// replace or add their own lines only; every other byte stays.
TEST(FrontMatterWriting, BlocksYamlDoesNotReadAreReadByTheLineRules) {
    struct Case {
        std::string block;
        bool pinned;
        std::vector<std::string> tags;
        std::optional<std::string> title;
        std::string typed;   // the block after a save of typed text
        std::string pinned_block;  // and after the pin is set (or taken out)
    } cases[] = {
        {"  loose\n\r- item\npinned: true\ntags:\n\r- b\nmore: 1\n", true, {"b"}, std::nullopt,
         "  loose\n\r- item\ncolor: default\npinned: true\ntags:\n\r- b\ncreated: 2030-01-02 03:04:05\n"
         "updated: 2030-01-02 03:04:05\nmore: 1\n",
         "  loose\n\r- item\ncolor: default\ntags:\n\r- b\nmore: 1\n"},
        {"  loose\n tags: [a]\n - x\nmore: 1\n", false, {}, std::nullopt,
         "  loose\n tags: [a]\n - x\nmore: 1\ncolor: default\ncreated: 2030-01-02 03:04:05\nupdated: 2030-01-02 03:04:05\n",
         "  loose\n tags: [a]\n - x\nmore: 1\ncolor: default\npinned: true\n"},
        {"title: a: b\ncolor: mint\n", false, {}, "a: b",
         "title: a: b\ncolor: mint\ncreated: 2030-01-02 03:04:05\nupdated: 2030-01-02 03:04:05\n",
         "title: a: b\ncolor: mint\npinned: true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        auto read = split_front_matter("---\n" + c.block + "---\n\nbody\n");
        EXPECT_TRUE(read.meta.has_front_matter);
        EXPECT_FALSE(read.meta.block_unreadable);
        EXPECT_TRUE(note_meta_settable(read.meta));
        EXPECT_EQ(read.meta.pinned, c.pinned);
        EXPECT_EQ(read.meta.title, c.title);
        EXPECT_EQ(read.meta.tags, c.tags);
        EXPECT_EQ(read.body, "body\n");
        NoteMeta typed = read.meta;
        typed.updated = "2030-01-02 03:04:05";
        typed.created = "2030-01-02 03:04:05";
        std::string out;
        ASSERT_TRUE(write_front_matter_to(out, typed, "typed\n"));
        EXPECT_EQ(out, "---\n" + c.typed + "---\n\ntyped\n");
        EXPECT_EQ(typed.updated, "2030-01-02 03:04:05");
        NoteMeta pinned = read.meta;
        pinned.pinned = !pinned.pinned;
        const Status saved = write_front_matter_to(out, pinned, "typed\n");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(out, "---\n" + c.pinned_block + "---\n\ntyped\n");
        EXPECT_EQ(split_front_matter(out).meta.pinned, !c.pinned);
    }
    // A carriage return alone ends a line, as YAML reads it, and stays as it is.
    auto top = split_front_matter("---\n\rtags:\r\n- a\r\n- b\r\nmore: 1\n---\n\nbody\n");
    EXPECT_EQ(top.meta.tags, (std::vector<std::string>{"a", "b"}));
    const std::string top_written = write_front_matter(top.meta, top.body);
    EXPECT_EQ(top_written, "---\n\rcolor: default\ntags:\r\n- a\r\n- b\r\nmore: 1\n---\n\nbody\n");
    auto top_again = split_front_matter(top_written);
    EXPECT_EQ(top_again.meta.tags, top.meta.tags);
    EXPECT_EQ(write_front_matter(top_again.meta, top_again.body), top_written);
}

// A key of the program's own written over several lines is kept as written while its value is
// unchanged; a new value takes the place of all its lines, so the key never appears twice.
TEST(FrontMatterWriting, OwnKeysOverSeveralLinesAreNeverWrittenTwice) {
    auto read = split_front_matter("---\ntitle: >\n  A long\n  title\ntags:\n  - [x]\n---\n\nbody\n");
    EXPECT_EQ(read.meta.title, "A long title\n");  // as YAML folds it
    EXPECT_TRUE(read.meta.tags.empty());
    EXPECT_EQ(write_front_matter(read.meta, read.body),
              "---\ntitle: >\n  A long\n  title\ncolor: default\ntags:\n  - [x]\n---\n\nbody\n");
    read.meta.title = "New";
    read.meta.tags = {"y"};
    // ("y" is a boolean to YAML 1.1 readers: quoted.)
    EXPECT_EQ(write_front_matter(read.meta, read.body), "---\ntitle: New\ncolor: default\ntags: [\"y\"]\n---\n\nbody\n");
}

// --- writing the front matter ------------------------------------------------------------------

TEST(FrontMatterWriting, LayoutAndKeyOrder) {
    NoteMeta m;
    EXPECT_EQ(write_front_matter(m, ""), "---\ncolor: default\n---\n\n");
    m.extra = {{"zeta", "1"}, {"", "free line"}, {"alpha", "\"q\""}};
    m.updated = "2025-03-07 14:05:09";
    m.created = "2025-03-07 14:05:08";
    m.tags = {"b", "#a", "x: y"};
    m.pinned = true;
    m.color = NoteColor::Chalk;
    m.title = "Title";
    EXPECT_EQ(write_front_matter(m, "Body"),
              "---\ntitle: Title\ncolor: chalk\npinned: true\ntags: [b, \"#a\", \"x: y\"]\n"
              "created: 2025-03-07 14:05:08\nupdated: 2025-03-07 14:05:09\nzeta: 1\nfree line\nalpha: \"q\"\n"
              "---\n\nBody\n");
}

TEST(FrontMatterWriting, CanonicalFilesRoundTripByteForByte) {
    const std::string files[] = {
        "---\ncolor: default\n---\n\n",
        "---\ntitle: Hello\ncolor: coral\n---\n\n# Hello\n\ntext\n",
        "---\ntitle: \"#1: \\\"quoted\\\" \\\\ path\"\ncolor: mint\npinned: true\ntags: [a, \"b: c\", \"#d\"]\n"
        "created: 2025-03-07 14:05:09\nupdated: 2025-03-07 14:05:09\nauthor: me\nlist: [1, 2]\n  - item\n---\n\nBody\n"
        "---\nnot front matter\n",
        "---\ntitle: 日本語のタイトル\ncolor: dusk\ntags: [日本, メモ]\n---\n\n本文\r\n",
    };
    for (const std::string& file : files) {
        auto split = split_front_matter(file);
        std::string written = write_front_matter(split.meta, split.body);
        EXPECT_EQ(written, file);
        // Saved again and again, nothing drifts.
        auto again = split_front_matter(written);
        EXPECT_EQ(write_front_matter(again.meta, again.body), file);
    }
}

TEST(FrontMatterWriting, OtherToolsBlocksAreKeptAsRead) {
    // Comments, blank lines, the order of the keys, the spelling of values and the CR LF line
    // ends stay; a field the user changes is written in the place of its line.
    std::string in = "---\r\n# comment\r\nb: 2\r\n\r\ncolor: SAGE\r\ntitle: T\r\na: 1\r\n...\r\nbody";
    auto s = split_front_matter(in);
    std::string out = write_front_matter(s.meta, s.body);
    EXPECT_EQ(out, "---\r\n# comment\r\nb: 2\r\n\r\ncolor: SAGE\r\ntitle: T\r\na: 1\r\n---\r\n\r\nbody\r\n");
    s.meta.color = NoteColor::Mint;
    s.meta.pinned = true;
    EXPECT_EQ(write_front_matter(s.meta, s.body),
              "---\r\n# comment\r\nb: 2\r\n\r\ncolor: mint\r\npinned: true\r\ntitle: T\r\na: 1\r\n---\r\n\r\nbody\r\n");
    auto again = split_front_matter(out);
    EXPECT_EQ(write_front_matter(again.meta, again.body), out);
    // A carriage return alone ends a line (YAML reads it so) and stays as it is, and so does the
    // CR LF line after it: saves do not drift.
    auto cr = split_front_matter("---\ntitle: T\n\r\r\nb: 1\n---\n\nbody\n");
    const std::string once = write_front_matter(cr.meta, cr.body);
    EXPECT_EQ(once, "---\ntitle: T\ncolor: default\n\r\r\nb: 1\n---\n\nbody\n");
    auto cr_again = split_front_matter(once);
    EXPECT_EQ(write_front_matter(cr_again.meta, cr_again.body), once);
}

TEST(FrontMatterWriting, LineBreaksInValuesCannotEndTheBlock) {
    NoteMeta m;
    m.title = "evil\n---\ninjected: yes";
    m.tags = {"t\r\nx"};
    m.extra = {{"k\ney", "v\nal"}};
    std::string text = write_front_matter(m, "body");
    auto s = split_front_matter(text);
    EXPECT_EQ(s.meta.title, "evil\n---\ninjected: yes");
    EXPECT_EQ(s.meta.tags, (std::vector<std::string>{"t\r\nx"}));
    ASSERT_EQ(s.meta.extra.size(), 1u);
    EXPECT_EQ(s.meta.extra[0], (std::pair<std::string, std::string>{"k ey", "v al"}));
    EXPECT_EQ(s.body, "body\n");
}

// A carriage return inside a line is written as a space; the reader takes it for that space
// from the start, so an anchor, a key or a quoted value over several lines reads the same before
// and after a save, and a second save writes what the first wrote.
TEST(FrontMatterWriting, CarriageReturnsInsideLinesReadAsTheSpacesWritten) {
    const std::string texts[] = {
        "---\n\x01:\r&\r\"\ntitle:\"\n---",
        std::string("---\n\0:\r&\r: \"\n\" \n---", 19),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const FrontMatterSplit first = split_front_matter(text);
        ASSERT_TRUE(first.meta.has_front_matter);
        const std::string written = write_front_matter(first.meta, first.body);
        const FrontMatterSplit again = split_front_matter(written);
        EXPECT_EQ(again.meta.title, first.meta.title) << written;
        EXPECT_EQ(again.meta.tags, first.meta.tags) << written;
        EXPECT_EQ(again.meta.extra, first.meta.extra) << written;
        EXPECT_EQ(write_front_matter(again.meta, again.body), written);
    }
}

// --- titles ----------------------------------------------------------------------------------

TEST_F(NotesTest, TitleFromFirstHeading) {
    EXPECT_EQ(title_from_first_heading("intro\n  # Hello  \n# Other"), "Hello");
    EXPECT_EQ(title_from_first_heading("#NoSpace\n# Real"), "Real");
    EXPECT_EQ(title_from_first_heading("## Sub\n# Late"), std::nullopt);
    EXPECT_EQ(title_from_first_heading("# \n# Second"), "Second");
    EXPECT_EQ(title_from_first_heading("#\r\n# CRLF\r\n"), "CRLF");
    std::string far(39, '\n');
    EXPECT_EQ(title_from_first_heading(far + "# Line 40"), "Line 40");
    EXPECT_EQ(title_from_first_heading(far + "\n# Line 41"), std::nullopt);
    // Line 40 ended by a line feed, then a long rest; blank lines count as lines.
    EXPECT_EQ(title_from_first_heading(far + "# Line 40\n" + std::string(200000, 'x')), "Line 40");
    EXPECT_EQ(title_from_first_heading(std::string(38, '\n') + " \t\r\n# Line 40\n"), "Line 40");
    EXPECT_EQ(title_from_first_heading(""), std::nullopt);
    EXPECT_EQ(title_from_first_heading("\n"), std::nullopt);
    EXPECT_EQ(title_from_first_heading("# Only\t"), "Only");
}

TEST_F(NotesTest, TitleFromFileName) {
    EXPECT_EQ(title_from_file_name("/w/my note.md"), "my note");
    EXPECT_EQ(title_from_file_name("/w/a.b.md"), "a.b");
    EXPECT_EQ(title_from_file_name("/w/.hidden"), ".hidden");
    EXPECT_EQ(title_from_file_name("/w/back\\slash.md"), "back\\slash");
    EXPECT_EQ(title_from_file_name("/w/bad\xff.md"), "bad\xEF\xBF\xBD");
    EXPECT_EQ(title_from_file_name(""), "Untitled");
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(title_from_file_name(""), "無題");
}

TEST_F(NotesTest, TitleSourcesInOrder) {
    TempDir ws;
    write_file(ws / "fm.md", "---\ntitle: From meta\n---\n# Heading\n");
    write_file(ws / "heading.md", "---\ncolor: mint\n---\ntext\n# From heading\n");
    write_file(ws / "from name.md", "no heading\n## Sub\n# Too late\n");
    EXPECT_EQ(read_note(ws.path(), ws / "fm.md")->title, "From meta");
    EXPECT_EQ(read_note(ws.path(), ws / "heading.md")->title, "From heading");
    EXPECT_EQ(read_note(ws.path(), ws / "from name.md")->title, "from name");
}

// --- reading notes ---------------------------------------------------------------------------

TEST_F(NotesTest, ReadNoteFillsEveryField) {
    TempDir ws;
    fs::path path = ws / "Sub/Dir/Ünï Note.md";
    std::string text = "\xEF\xBB\xBF---\ntitle: Grüße ÅB\ntags: [x]\n---\n\nBody TEXT İ\n";
    write_file(path, text);
    auto note = read_note(ws.path(), path);
    ASSERT_TRUE(note.ok()) << note.error();
    EXPECT_EQ(note->path, path);
    EXPECT_EQ(note->rel_path, "Sub/Dir/Ünï Note.md");
    EXPECT_EQ(note->path_lower, "sub/dir/ünï note.md");
    EXPECT_EQ(note->title, "Grüße ÅB");
    EXPECT_EQ(note->title_lower, "grüße åb");
    EXPECT_EQ(note->body, "Body TEXT İ\n");
    EXPECT_EQ(note->body_lower, "body text i\xCC\x87\n");
    EXPECT_EQ(note->size, text.size());
    EXPECT_FALSE(note->read_lossy);
    ASSERT_TRUE(note->modified);
    struct stat st;
    ::stat(path.c_str(), &st);
    EXPECT_EQ(note->modified->unix_seconds, st.st_mtim.tv_sec);
    // The byte-order mark stays where it was.
    ASSERT_TRUE(save_note(*note, note->body).ok());
    EXPECT_EQ(read_file(path).substr(0, 7), "\xEF\xBB\xBF---\n");
}

TEST_F(NotesTest, ReadNoteErrors) {
    TempDir ws;
    EXPECT_FALSE(read_note(ws.path(), ws / "missing.md").ok());
    fs::create_directory(ws / "dir.md");
    EXPECT_FALSE(read_note(ws.path(), ws / "dir.md").ok());
}

TEST_F(NotesTest, SizeLimitExactlyFourMebibytesIsWhole) {
    TempDir ws;
    write_file(ws / "big.md", std::string(NOTE_READ_LIMIT, 'a'));
    auto note = read_note(ws.path(), ws / "big.md");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note->body.size(), NOTE_READ_LIMIT);
    EXPECT_FALSE(note->read_lossy);
    EXPECT_EQ(note->size, NOTE_READ_LIMIT);
}

TEST_F(NotesTest, OneByteOverTheLimitIsShortenedWithTheNotice) {
    TempDir ws;
    // The last character straddles the limit, so the cut leaves a U+FFFD before the notice.
    std::string text = std::string(NOTE_READ_LIMIT - 1, 'a') + "é";
    write_file(ws / "big.md", text);
    EXPECT_EQ(NOTE_TRUNCATED_NOTICE.size(), 97u);
    auto note = read_note(ws.path(), ws / "big.md");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note->size, NOTE_READ_LIMIT + 1);
    EXPECT_TRUE(note->read_lossy);
    std::string expected_tail = "a\xEF\xBF\xBD" + std::string(NOTE_TRUNCATED_NOTICE);
    ASSERT_GE(note->body.size(), expected_tail.size());
    EXPECT_EQ(note->body.substr(note->body.size() - expected_tail.size()), expected_tail);
}

TEST_F(NotesTest, InvalidBytesBecomeReplacementCharacters) {
    TempDir ws;
    write_file(ws / "bad.md", "ok \xC3\x28 \xFF end\n");
    auto note = read_note(ws.path(), ws / "bad.md");
    ASSERT_TRUE(note.ok());
    EXPECT_EQ(note->body, "ok \xEF\xBF\xBD( \xEF\xBF\xBD end\n");
    EXPECT_TRUE(note->read_lossy);
}

// --- saving ----------------------------------------------------------------------------------

TEST_F(NotesTest, SaveNoteStampsWritesAndUpdates) {
    TempDir ws;
    fs::path path = ws / "n.md";
    write_file(path, "---\ntitle: \"a: b\"\ncolor: Fog\nx: 1\n---\nold\n");
    auto note = read_note(ws.path(), path);
    ASSERT_TRUE(note.ok());
    ASSERT_TRUE(save_note(*note, "# New Heading\nNEW\n").ok());
    std::string expected = "---\ntitle: \"a: b\"\ncolor: Fog\ncreated: " + stamp() + "\nupdated: " + stamp() +
                           "\nx: 1\n---\n\n# New Heading\nNEW\n";
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(note->body, "# New Heading\nNEW\n");
    EXPECT_EQ(note->body_lower, "# new heading\nnew\n");
    EXPECT_EQ(note->title, "a: b");
    EXPECT_EQ(note->size, expected.size());
    // The file's own time after the write, so the next save finds the file as it left it.
    struct stat written {};
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    EXPECT_EQ(note->modified->unix_seconds, written.st_mtim.tv_sec);
    EXPECT_EQ(note->rel_path, "n.md");
    EXPECT_EQ(temporaries_in(ws.path()), 0u);

    // Without a front-matter title the first heading becomes the title.
    note->meta.title.reset();
    ASSERT_TRUE(save_note(*note, note->body).ok());
    EXPECT_EQ(note->title, "New Heading");
    EXPECT_EQ(note->title_lower, "new heading");
}

TEST_F(NotesTest, SaveKeepsAnExistingCreatedStamp) {
    TempDir ws;
    write_file(ws / "n.md", "---\ncreated: 2001-01-01 00:00:00\n---\n\nx\n");
    auto note = read_note(ws.path(), ws / "n.md");
    ASSERT_TRUE(save_note(*note, "y").ok());
    EXPECT_EQ(note->meta.created, "2001-01-01 00:00:00");
    EXPECT_EQ(note->meta.updated, stamp());
}

TEST_F(NotesTest, LossilyReadNotesAreNeverWrittenBack) {
    TempDir ws;
    std::string bad = "---\ntitle: t\n---\n\nbytes \xFF\xFE here\n";
    write_file(ws / "bad.md", bad);
    auto note = read_note(ws.path(), ws / "bad.md");
    ASSERT_TRUE(note.ok());
    Status saved = save_note(*note, "replacement");
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("not saved"), std::string::npos) << saved.error();
    EXPECT_FALSE(ensure_note_writable(*note).ok());
    EXPECT_EQ(read_file(ws / "bad.md"), bad);
    EXPECT_FALSE(note->meta.updated);  // refused before anything changed
    EXPECT_EQ(note->body, "bytes \xEF\xBF\xBD\xEF\xBF\xBD here\n");

    std::string big = std::string(NOTE_READ_LIMIT + 10, 'z');
    write_file(ws / "big.md", big);
    auto large = read_note(ws.path(), ws / "big.md");
    ASSERT_TRUE(large.ok());
    EXPECT_FALSE(save_note(*large, large->body).ok());
    EXPECT_EQ(fs::file_size(ws / "big.md"), big.size());

    set_ui_language(LANG_JAPANESE);
    Status ja = ensure_note_writable(*note);
    EXPECT_NE(ja.error().find("保存しません"), std::string::npos) << ja.error();
}

TEST_F(NotesTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir ws;
    fs::path path = ws / "n.md";
    std::string old = "---\ncolor: default\n---\n\nold body\n";
    write_file(path, old);
    auto note = read_note(ws.path(), path);
    ASSERT_TRUE(note.ok());

    // A file-size limit makes writing the temporary fail (root ignores permissions).
    std::optional<Status> saved_or_not;
    {
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        saved_or_not = save_note(*note, std::string(1000, 'n'));
    }
    const Status& saved = *saved_or_not;

    EXPECT_FALSE(saved.ok());
    EXPECT_EQ(read_file(path), old);
    EXPECT_EQ(temporaries_in(ws.path()), 0u);
    EXPECT_EQ(note->body, "old body\n");
    EXPECT_EQ(note->meta.updated, stamp());  // the new stamps stay in the meta
}

TEST_F(NotesTest, FailedWritesOnImpossibleTargets) {
    TempDir ws;
    // A folder where the file should be: the rename fails, the folder and its content stay.
    fs::create_directory(ws / "dir.md");
    write_file(ws / "dir.md/inner.md", "inner");
    Note note;
    note.path = ws / "dir.md";
    EXPECT_FALSE(save_note(note, "x").ok());
    EXPECT_TRUE(fs::is_directory(ws / "dir.md"));
    EXPECT_EQ(read_file(ws / "dir.md/inner.md"), "inner");
    EXPECT_EQ(temporaries_in(ws.path()), 0u);
    // A path below a regular file: the parent cannot be created.
    write_file(ws / "plain", "keep");
    EXPECT_FALSE(write_file_atomically(ws / "plain/sub/n.md", "x").ok());
    EXPECT_EQ(read_file(ws / "plain"), "keep");
    EXPECT_EQ(temporaries_in(ws.path()), 0u);
}

// --- atomic writes ---------------------------------------------------------------------------

TEST_F(NotesTest, AtomicWriteCreatesParentsKeepsModeAndFollowsLinks) {
    TempDir ws;
    fs::path target = ws / "a/b/note.md";
    ASSERT_TRUE(write_file_atomically(target, "one").ok());
    EXPECT_EQ(read_file(target), "one");
    ::chmod(target.c_str(), 0604);
    ASSERT_TRUE(write_file_atomically(target, "two").ok());
    struct stat st;
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    fs::create_symlink("b/note.md", ws / "a/link.md");
    ASSERT_TRUE(write_file_atomically(ws / "a/link.md", "three").ok());
    EXPECT_TRUE(fs::is_symlink(ws / "a/link.md"));
    EXPECT_EQ(read_file(target), "three");
    EXPECT_EQ(temporaries_in(ws / "a"), 0u);
    EXPECT_EQ(temporaries_in(ws / "a/b"), 0u);
}

TEST_F(NotesTest, AtomicWriteIgnoresAStaleTemporaryAndHandlesLongNames) {
    TempDir ws;
    std::string stale = "note.md.tmp" + std::to_string(::getpid());
    write_file(ws / stale, "left over");
    ASSERT_TRUE(write_file_atomically(ws / "note.md", "fresh").ok());
    EXPECT_EQ(read_file(ws / "note.md"), "fresh");
    EXPECT_FALSE(fs::exists(ws / stale));
    // A name at the file system's limit still saves.
    std::string longest = std::string(252, 'x') + ".md";
    ASSERT_TRUE(write_file_atomically(ws / longest, "long").ok());
    EXPECT_EQ(read_file(ws / longest), "long");
    EXPECT_EQ(temporaries_in(ws.path()), 0u);
}

// --- names and paths -------------------------------------------------------------------------

TEST_F(NotesTest, FileNameFromTitleTable) {
    struct Case {
        std::string title, name;
    } cases[] = {
        {"Hello World", "Hello World"},
        {"a:b?", "a-b-"},
        {"x/y\\z", "x-y-z"},
        {"<\"*|>", "-----"},
        {std::string("nul\0in", 6), "nul-in"},
        {"tab\there\nline", "tab here line"},
        {" . . ", "Untitled"},
        {"...dots...", "dots"},
        {" .  spaced . ", "spaced"},
        {"", "Untitled"},
        {"con.txt", "_con.txt"},
        {"CON", "_CON"},
        {"con .md", "_con .md"},
        {"nul", "_nul"},
        {"conin$", "_conin$"},
        {"COM1", "_COM1"},
        {"lpt9.x", "_lpt9.x"},
        {"COM²", "_COM²"},
        {"COM10", "COM10"},
        {"console", "console"},
        {"日本語のノート", "日本語のノート"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_name_from_title(c.title), c.name) << c.title;
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(file_name_from_title("..."), "無題");
}

TEST_F(NotesTest, FileNameLengthIsCappedInCharactersAndBytes) {
    std::string ascii(81, 'a');
    EXPECT_EQ(file_name_from_title(ascii), std::string(80, 'a'));
    std::string ascii_80(80, 'b');
    EXPECT_EQ(file_name_from_title(ascii_80), ascii_80);
    // 80 four-byte characters would be 320 bytes: cut on a character boundary at 200 bytes.
    std::string emoji;
    for (int i = 0; i < 81; ++i) emoji += "😀";
    std::string name = file_name_from_title(emoji);
    EXPECT_EQ(name.size(), 200u);
    EXPECT_EQ(name, emoji.substr(0, 200));
    // Three-byte characters: 66 whole characters fit.
    std::string kana;
    for (int i = 0; i < 90; ++i) kana += "あ";
    EXPECT_EQ(file_name_from_title(kana).size(), 198u);
}

TEST_F(NotesTest, UniqueNotePathSkipsTakenNames) {
    TempDir ws;
    EXPECT_EQ(unique_note_path(ws.path(), "a"), ws / "a.md");
    write_file(ws / "a.md", "");
    write_file(ws / "a-2.md", "");
    EXPECT_EQ(unique_note_path(ws.path(), "a"), ws / "a-3.md");
    // A dangling link is taken too: writing there would follow it elsewhere.
    fs::create_symlink("nowhere/x.md", ws / "a-3.md");
    EXPECT_EQ(unique_note_path(ws.path(), "a"), ws / "a-4.md");
    EXPECT_EQ(unique_note_path(ws.path(), "b.txt"), ws / "b.txt.md");
    EXPECT_EQ(unique_note_path(ws.path(), "  "), ws / "Untitled.md");
}

TEST_F(NotesTest, CreateNoteWritesANewFileAndNeverReplaces) {
    TempDir ws;
    auto first = create_note(ws / "new/folder", "  My Note  ");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, ws / "new/folder/My Note.md");
    EXPECT_EQ(read_file(*first),
              "---\ntitle: My Note\ncolor: default\ncreated: " + stamp() + "\nupdated: " + stamp() +
                  "\n---\n\n# My Note\n\n");

    auto second = create_note(ws / "new/folder", "My Note", std::string_view(""));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, ws / "new/folder/My Note-2.md");
    EXPECT_EQ(body_of(read_file(*second)), "");
    EXPECT_EQ(read_file(*first).find("# My Note"), read_file(*first).size() - 11);

    auto untitled = create_note(ws.path(), "", std::string_view("text"));
    ASSERT_TRUE(untitled.ok());
    EXPECT_EQ(*untitled, ws / "Untitled note.md");
    auto split = split_front_matter(read_file(*untitled));
    EXPECT_EQ(split.meta.title, "Untitled note");
    EXPECT_EQ(split.body, "text\n");

    write_file(ws / "blocker", "");
    EXPECT_FALSE(create_note(ws / "blocker/sub", "x").ok());
    EXPECT_EQ(temporaries_in(ws.path()), 0u);
}

TEST_F(NotesTest, WriteNewNoteFileTakesTheNextNameWhenOneAppears) {
    TempDir ws;
    write_file(ws / "t.md", "existing");
    auto written = write_new_note_file(ws.path(), "t", "new text");
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, ws / "t-2.md");
    EXPECT_EQ(read_file(ws / "t.md"), "existing");
    EXPECT_EQ(read_file(ws / "t-2.md"), "new text");
}

TEST(WorkspaceRelativePath, Table) {
    struct Case {
        std::string root, path, rel;
    } cases[] = {
        {"/ws", "/ws/a/b.md", "a/b.md"},
        {"/ws/", "/ws/a.md", "a.md"},
        {"/ws", "/ws", ""},
        {"/ws", "/ws/./a//b.md", "a/b.md"},
        {"/ws", "/other/x.md", "other/x.md"},
        {"/ws", "/wsx/x.md", "wsx/x.md"},
        {"/ws", "/ws/../up.md", "up.md"},
        {"/ws", "/ws/back\\slash.md", "back\\slash.md"},
        {"/ws", "/ws/bad\xff.md", "bad\xEF\xBF\xBD.md"},
        {"ws", "ws/a.md", "a.md"},
    };
    for (const Case& c : cases) EXPECT_EQ(workspace_relative_path(c.root, c.path), c.rel) << c.root << " " << c.path;
}

// The scan asks for the display path of every note it finds below the root: that common case
// is answered from the text and must give what the comparison of components gives.
TEST(NoteDisplayPath, Table) {
    struct Case {
        std::string root, path, shown;
    } cases[] = {
        {"/ws", "/ws/a/b.md", "a/b.md"},
        {"/home/u/notes", "/home/u/notes/n.md", "n.md"},
        {"/ws/", "/ws/a.md", "a.md"},
        {"/ws", "/ws/./a//b.md", "a/b.md"},
        {"/ws/.", "/ws/a.md", "a.md"},
        {"/ws", "/ws/../up.md", "up.md"},
        {"/a/../ws", "/a/../ws/n.md", "n.md"},
        {"/ws", "/wsx/x.md", "/wsx/x.md"},
        {"/ws", "/other/x.md", "/other/x.md"},
        {"/ws", "/ws/.hidden/x.md", ".hidden/x.md"},
        {"/ws", "/ws/back\\slash.md", "back\\slash.md"},
        {"/ws", "/ws/bad\xff.md", "bad\xEF\xBF\xBD.md"},
        {"/ws", "/ws/cut\xE3\x81/n.md", "cut\xEF\xBF\xBD/n.md"},
        {"/ws", "/ws/日本語/メモ.md", "日本語/メモ.md"},
        {"/w\xffs", "/w\xffs/n.md", "n.md"},
        {"ws", "ws/a.md", "a.md"},
    };
    for (const Case& c : cases) EXPECT_EQ(note_display_path(c.root, c.path), c.shown) << c.root << " " << c.path;
}

TEST(CopyDirRecursive, CopiesTheTreeAndStopsAtTheFirstError) {
    TempDir dir;
    write_file(dir / "src/a.md", "A");
    write_file(dir / "src/sub/deep/b.md", "B");
    fs::create_directories(dir / "src/empty");
    fs::create_symlink("a.md", dir / "src/link.md");
    ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "out/copy").ok());
    EXPECT_EQ(read_file(dir / "out/copy/a.md"), "A");
    EXPECT_EQ(read_file(dir / "out/copy/sub/deep/b.md"), "B");
    EXPECT_TRUE(fs::is_directory(dir / "out/copy/empty"));
    // A link to a file is copied as the file it points to.
    EXPECT_FALSE(fs::is_symlink(dir / "out/copy/link.md"));
    EXPECT_EQ(read_file(dir / "out/copy/link.md"), "A");

    EXPECT_FALSE(copy_dir_recursive(dir / "missing", dir / "out2").ok());
    // A link to a folder does not count as a folder; copied as a file it fails.
    fs::create_directory(dir / "src2");
    fs::create_directory_symlink(dir / "src/sub", dir / "src2/link-to-sub");
    EXPECT_FALSE(copy_dir_recursive(dir / "src2", dir / "out3").ok());
}
