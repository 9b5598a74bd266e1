// Front matter written by hand that YAML does not read is read by the note format's line rules
// (split at the first colon, quotes, tags in brackets or between commas, the colour and pin
// words) and changed line by line, every other byte kept; where YAML reads a block, its meaning
// rules, and the line reader takes only lines it reads exactly as YAML does. A check of what was
// written never uses the reader whose reading it checks.
#include <gtest/gtest.h>

#include <functional>

#include "i18n/languages.hpp"
#include "storage/notes.hpp"
#include "storage/yaml_document.hpp"
#include "support/temp_env.hpp"

namespace {

using Tags = std::vector<std::string>;

// The lines of a text, each with its line end.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = std::min(text.find('\n', pos), text.size() - 1) + 1;
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

// Whether a line is one of the note's own keys at the left edge, or a list item.
bool own_line(const std::string& line) {
    for (std::string_view key : {"title:", "color:", "pinned:", "tags:", "created:", "updated:"})
        if (line.starts_with(key)) return true;
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line.compare(first, 2, "- ") == 0;
}

// Whether `kept` (the lines of a block before a change, the changed key's own line left out) are
// all in `written`, in order, and every other line of `written` is one of the note's own keys.
bool kept_in_order(const std::vector<std::string>& kept, const std::vector<std::string>& written) {
    size_t k = 0;
    for (const std::string& line : written) {
        if (k < kept.size() && line == kept[k]) ++k;
        else if (!own_line(line)) return false;
    }
    return k == kept.size();
}

// The value of `key` in a block as the YAML library reads it: its text, a list as "[a|b]",
// "<missing>", or none when YAML does not read the block.
std::optional<std::string> yaml_value(std::string_view block, std::string_view key) {
    const std::optional<YamlDocument> doc = YamlDocument::read(block);
    if (!doc || !doc->block_mapping(doc->root())) return std::nullopt;
    const YamlDocument::Node node = doc->value_of(doc->root(), key);
    if (!node) return "<missing>";
    if (doc->kind(node) != YamlDocument::Kind::Sequence) return std::string(doc->text(node));
    std::string out = "[";
    for (const auto& item : doc->items(node)) out += (out.size() > 1 ? "|" : "") + std::string(doc->text(item.node));
    return out + "]";
}

std::string list_text(const Tags& tags) {
    std::string out = "[";
    for (const std::string& t : tags) out += (out.size() > 1 ? "|" : "") + t;
    return out + "]";
}

struct HandWritten {
    std::string block;
    std::optional<std::string> title;
    Tags tags;
};

// Blocks people write by hand that YAML does not read, each with a tags line and a colour line.
const std::vector<HandWritten>& hand_written() {
    static const std::vector<HandWritten> blocks = {
        {"title: Fine title\ndescription: Note: this breaks\ntags: [a, b]\ncolor: mint\n", "Fine title", {"a", "b"}},
        {"title: Part 2: The Return\ntags: [a, b]\ncolor: mint\n", "Part 2: The Return", {"a", "b"}},
        {"title: @handle\ntags: [a, b]\ncolor: mint\n", "@handle", {"a", "b"}},
        {"title: `code` words\ntags: [a, b]\ncolor: mint\n", "`code` words", {"a", "b"}},
        {"title: %50 off\ntags: [a, b]\ncolor: mint\n", "%50 off", {"a", "b"}},
        {"title: \"Quoted\" and more\ntags: [a, b]\ncolor: mint\n", "\"Quoted\" and more", {"a", "b"}},
        {"title: | broken\ntags: [a, b]\ncolor: mint\n", "| broken", {"a", "b"}},
        {"title: *bold* words\ntags: [a, b]\ncolor: mint\n", "*bold* words", {"a", "b"}},
        {"title: & more\ntags: [a, b]\ncolor: mint\n", "& more", {"a", "b"}},
        {"title: [Draft] My post\ntags: [a, b]\ncolor: mint\n", "[Draft] My post", {"a", "b"}},
        // A list not closed is no list: its text split at commas.
        {"title: Open list\ntags: [a, b\ncolor: mint\n", "Open list", {"[a", "b"}},
        // Items indented by tabs are the tags all the same.
        {"title: Tabs\ntags:\n\t- a\n\t- b\ncolor: mint\n", "Tabs", {"a", "b"}},
        // A line that continues the title's pair is no part of its value.
        {"title: Items\n- a: b c: d\ntags: [a, b]\ncolor: mint\n", "Items", {"a", "b"}},
        // An anchor name written twice (YAML 1.1 readers refuse it); the anchor is no part of a value.
        {"title: &v Twice\nx: &v 1\ntags: [a, b]\ncolor: mint # my colour\n", "Twice", {"a", "b"}},
        // Quotes: read as YAML reads the quoted text; where YAML does not read it, the quotes at the ends go.
        {"title: 'it''s: mine'\nbad: [\ntags: \"a, b\", 'c'\ncolor: 'Mint'\n", "it's: mine", {"a, b", "c"}},
        {"title: \"a \\q b\"\nbad: [\ntags: a, b # c\ncolor: mint\n", "a \\q b", {"a", "b"}},
    };
    return blocks;
}

}  // namespace

TEST(FrontMatterLineRules, HandWrittenBlocksShowTheirTitleTagsAndColour) {
    for (const HandWritten& c : hand_written()) {
        SCOPED_TRACE(c.block);
        ASSERT_FALSE(YamlDocument::read(c.block)) << "a block YAML does not read";
        const FrontMatterSplit read = split_front_matter("---\n" + c.block + "---\n\nbody\n");
        EXPECT_TRUE(read.meta.has_front_matter);
        EXPECT_FALSE(read.meta.block_unreadable);
        EXPECT_TRUE(note_meta_settable(read.meta));
        EXPECT_TRUE(note_tags_settable(read.meta));
        EXPECT_EQ(read.meta.title, c.title);
        EXPECT_EQ(read.meta.tags, c.tags);
        EXPECT_EQ(read.meta.color, NoteColor::Mint);
        EXPECT_EQ(read.body, "body\n");
        // Saved unchanged, the block gets no more than the save's stamps.
        NoteMeta typed = read.meta;
        typed.updated = typed.created = "2030-01-02 03:04:05";
        std::string out;
        ASSERT_TRUE(write_front_matter_to(out, typed, "typed\n"));
        const FrontMatterSplit again = split_front_matter(out);
        EXPECT_EQ(again.body, "typed\n");
        EXPECT_TRUE(kept_in_order(lines_of(c.block), lines_of(again.meta.read_block))) << out;
        EXPECT_EQ(again.meta.title, c.title) << out;
        EXPECT_EQ(again.meta.tags, c.tags) << out;
        EXPECT_EQ(again.meta.updated, "2030-01-02 03:04:05") << out;
    }
}

// Each change a user makes (colour, a tag added, a pin, a new title, a tag taken away) is written
// by replacing or adding its own key's line, never refused; every other line stays byte for
// byte. Where YAML reads the block written, it reads every own key as the program shows it.
TEST(FrontMatterLineRules, ChangesReplaceOrAddOnlyTheirOwnLine) {
    struct Change {
        const char* name;
        const char* key;  // the key whose line changes
        std::function<void(NoteMeta&)> make;
    };
    const std::vector<Change> changes = {
        {"colour", "color:", [](NoteMeta& m) { m.color = NoteColor::Coral; }},
        {"tag added", "tags:", [](NoteMeta& m) { m.tags.push_back("new: tag"); }},
        {"tag taken away", "tags:", [](NoteMeta& m) { m.tags.erase(m.tags.begin()); }},
        {"pin", "pinned:", [](NoteMeta& m) { m.pinned = true; }},
        {"rename", "title:", [](NoteMeta& m) { m.title = "Renamed: 2 #3"; }},
    };
    for (const HandWritten& c : hand_written()) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + " in " + c.block);
            const FrontMatterSplit read = split_front_matter("---\n" + c.block + "---\n\nbody\n");
            NoteMeta meta = read.meta;
            change.make(meta);
            const NoteMeta meant = meta;
            std::string out;
            const Status saved = write_front_matter_to(out, meta, read.body);
            ASSERT_TRUE(saved) << saved.error();
            const FrontMatterSplit again = split_front_matter(out);
            EXPECT_EQ(again.meta.title, meant.title) << out;
            EXPECT_EQ(again.meta.tags, meant.tags) << out;
            EXPECT_EQ(again.meta.color, meant.color) << out;
            EXPECT_EQ(again.meta.pinned, meant.pinned) << out;
            EXPECT_EQ(again.body, "body\n");
            std::vector<std::string> kept;
            for (const std::string& line : lines_of(c.block))
                if (!line.starts_with(change.key) && !(std::string_view(change.key) == "tags:" && line.starts_with("\t- ")))
                    kept.push_back(line);
            EXPECT_TRUE(kept_in_order(kept, lines_of(again.meta.read_block))) << out;
            if (const std::optional<std::string> title = yaml_value(again.meta.read_block, "title")) {
                EXPECT_EQ(*title, meant.title.value_or("<missing>")) << out;
                EXPECT_EQ(yaml_value(again.meta.read_block, "tags"), list_text(meant.tags)) << out;
            }
            // Saved again unchanged, nothing drifts.
            EXPECT_EQ(write_front_matter(again.meta, again.body), out);
        }
    }
}

// A block YAML reads as something other than a map of keys (a text, here, as the comment takes
// the rest of its line) has a YAML meaning that no change of the program's keys could keep: it is
// kept as written, a save of typed text keeps it, and a change of the own keys is refused.
TEST(FrontMatterLineRules, BlocksYamlReadsAsNoMapAreKeptAsWritten) {
    for (const std::string block : {"Draft #1: outline\n", "status #wip:\n"}) {
        SCOPED_TRACE(block);
        auto read = split_front_matter("---\n" + block + "---\n\nbody\n");
        EXPECT_TRUE(read.meta.block_unreadable);
        EXPECT_FALSE(note_meta_settable(read.meta));
        NoteMeta typed = read.meta;
        typed.updated = typed.created = "2030-01-02 03:04:05";
        std::string out;
        ASSERT_TRUE(write_front_matter_to(out, typed, "typed\n"));
        EXPECT_EQ(out, "---\n" + block + "---\n\ntyped\n");
        NoteMeta pinned = read.meta;
        pinned.pinned = true;
        const Status refused = write_front_matter_to(out, pinned, "typed\n");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), front_matter_refused_message());
    }
}

// YAML ends a line at NEL, U+2028 and U+2029, inside a comment too: a block holding one is read
// with the YAML library, so the program shows what YAML reads and a change reads back in YAML as
// the program says.
TEST(FrontMatterLineRules, LineBreaksOfYamlsOwnAreReadAsYamlReadsThem) {
    struct Case {
        std::string block;
        std::string key;
        std::string yaml;  // the key's value as YAML reads it
    } cases[] = {
        {"title: Mine\ntags: [a]\n# imported\u2029tags: [b]\n", "tags", "[b]"},
        {"title: Mine\n# n\u2028title: Other\n", "title", "Other"},
        {"title: Mine\n# a\u0085color: coral\n", "color", "coral"},
        {"title: Mine\u2028tags: [b]\n", "tags", "[b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_FALSE(read_block_by_lines(c.block)) << "no line reader's block";
        ASSERT_EQ(yaml_value(c.block, c.key), c.yaml);
        FrontMatterSplit read = split_front_matter("---\n" + c.block + "---\n\nbody\n");
        EXPECT_EQ(read.meta.title, c.key == "title" ? "Other" : "Mine");
        if (c.key == "tags") {
            EXPECT_EQ(read.meta.tags, Tags{"b"});
        }
        if (c.key == "color") {
            EXPECT_EQ(read.meta.color, NoteColor::Coral);
        }
        read.meta.tags.push_back("c");
        const Tags meant = read.meta.tags;
        std::string out;
        const Status saved = write_front_matter_to(out, read.meta, read.body);
        ASSERT_TRUE(saved) << saved.error();
        const std::string block = split_front_matter(out).meta.read_block;
        EXPECT_EQ(yaml_value(block, "tags"), list_text(meant)) << out;
        EXPECT_EQ(split_front_matter(out).meta.tags, meant) << out;
    }
}

// Every block the line reader takes reads the same through the YAML library: the own fields,
// every pair and where it stands, the items of the tags list.
TEST(FrontMatterLineRules, TheLineReaderTakesOnlyBlocksItReadsAsYamlDoes) {
    const std::string taken[] = {
        "title: Plain title\ncolor: Mint\npinned: yes\ntags: [a, \"b c\", d-e]\ncreated: 2024-01-01 10:00:00\n",
        "# a comment\n\ntitle: a:b (c) = d+e/f\nx-y_z: 1.5\ntags: a, b\n",
        "tags: []\ntitle: \u65e5\u672c\u8a9e\u3000\u30bf\u30a4\u30c8\u30eb\u00a0\n",
        "title: T\r\ntags: [\"x\", y]\r\n",
        "   \ntitle: T\n",
    };
    for (const std::string& block : taken) {
        SCOPED_TRACE(block);
        const std::optional<FrontMatterBlockReading> lines = read_block_by_lines(block);
        ASSERT_TRUE(lines);
        const std::optional<FrontMatterBlockReading> library = read_block_with_library(block);
        ASSERT_TRUE(library);
        EXPECT_EQ(lines->fields.title, library->fields.title);
        EXPECT_EQ(lines->fields.tags, library->fields.tags);
        EXPECT_TRUE(*lines == *library);
    }
    // Not taken: a character YAML reads otherwise anywhere (a comment too), a tab, a carriage
    // return alone, an indented comment, values YAML reads otherwise or that need the library.
    const std::string not_taken[] = {
        "title: T\n# x\u0085y\n",  "title: T\n# x\u2028y\n", "title: T\n# x\u2029y\n", "title: T\n# a\tb\n",
        "title: T\n#\xEF\xBB\xBF\n", "title: T\rtags: [a]\n",  "title: T\n  # c\n",     "title: T # c\n",
        "title: ~\n",               "title: \"q\"\n",         "title: [a]\n",           "tags: [a, 'b']\n",
    };
    for (const std::string& block : not_taken) EXPECT_FALSE(read_block_by_lines(block)) << block;
}

// Aliases each naming the list before them (a chain): the comparison after a write visits each
// pair of nodes once over all the pairs of the block, so the cost grows with the block.
TEST(FrontMatterLineRules, AnAliasChainIsComparedOncePerNode) {
    for (const int links : {100, 1000}) {
        std::string block = "title: Chain\na0: &a0 [x, y]\n";
        for (int i = 1; i < links; ++i)
            block += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
                     std::to_string(i - 1) + "]\n";
        const std::optional<YamlDocument> doc = YamlDocument::read(block);
        ASSERT_TRUE(doc);
        YamlDocument::Comparison comparison(*doc, *doc);
        for (const auto& pair : doc->pairs(doc->root())) {
            ASSERT_TRUE(comparison.same(pair.key.node, pair.key.node));
            ASSERT_TRUE(comparison.same(pair.value.node, pair.value.node));
        }
        // Every node of the block, as one pair each (a list and its two items, a key).
        EXPECT_LE(comparison.compared(), static_cast<size_t>(5 * links + 10)) << links;

        FrontMatterSplit read = split_front_matter("---\n" + block + "---\n\nbody\n");
        read.meta.updated = "2030-01-02 03:04:05";
        std::string out;
        ASSERT_TRUE(write_front_matter_to(out, read.meta, "typed\n"));
        EXPECT_NE(out.find("updated: 2030-01-02 03:04:05\n"), std::string::npos);
        EXPECT_NE(out.find(block.substr(block.find("a0:"))), std::string::npos) << "the chain is kept as written";
    }
}

// A `created` value that is no text (a list, a map, or null named by an alias) is kept as
// written: a save stamps no time over it.
TEST(FrontMatterLineRules, ACreatedValueThatIsNoTextIsKept) {
    for (const std::string block : {"a0: &a0 [x, y]\ncreated: *a0\n", "a0: &a0 {x: 1}\ncreated: *a0\n",
                                    "a0: &a0 ~\ncreated: *a0\n", "created: [x]\n", "created:\n  when: now\n"}) {
        SCOPED_TRACE(block);
        IsolatedHome home;
        const fs::path path = home.home() / "n.md";
        write_file(path, "---\ntitle: T\n" + block + "---\n\nbody\n");
        Result<Note> note = read_note(home.home(), path);
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->meta.created);
        ASSERT_TRUE(save_note(*note, "typed\n"));
        const std::string text = read_file(path);
        EXPECT_NE(text.find("\n" + block), std::string::npos) << text;
        EXPECT_EQ(text.find("created: 2"), std::string::npos) << text;
        EXPECT_NE(text.find("updated: "), std::string::npos) << text;
    }
    // A `created` written empty or as null gets the stamp, as it always did.
    FrontMatterSplit empty = split_front_matter("---\ntitle: T\ncreated: ~\n---\n\nbody\n");
    EXPECT_FALSE(empty.meta.created_not_text);
}

// A value named by an alias in the tags list (which the program does not take as tags) changes:
// the alias gets a copy of the value, the change is saved, and the tags read as that list now.
TEST(FrontMatterLineRules, AnAliasOfAChangedValueInTheTagsIsCopied) {
    struct Case {
        std::string block;
        std::function<void(NoteMeta&)> change;
        std::string key, value;  // the changed key as YAML reads it after the save
        std::string tags;        // the tags as YAML reads them after the save
    } cases[] = {
        {"title: T\ncolor: &c mint\ntags: [a, *c]\n", [](NoteMeta& m) { m.color = NoteColor::Coral; }, "color", "coral", "[a|mint]"},
        {"title: &t Old\ntags: [a, *t]\n", [](NoteMeta& m) { m.title = "New"; }, "title", "New", "[a|Old]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        FrontMatterSplit read = split_front_matter("---\n" + c.block + "---\n\nbody\n");
        EXPECT_TRUE(read.meta.tags_unreadable);
        c.change(read.meta);
        std::string out;
        const Status saved = write_front_matter_to(out, read.meta, read.body);
        ASSERT_TRUE(saved) << saved.error();
        const FrontMatterSplit again = split_front_matter(out);
        EXPECT_EQ(yaml_value(again.meta.read_block, c.key), c.value) << out;
        EXPECT_EQ(yaml_value(again.meta.read_block, "tags"), c.tags) << out;
        // The note in memory holds what was written.
        EXPECT_EQ(list_text(read.meta.tags), c.tags);
        EXPECT_FALSE(read.meta.tags_unreadable);
        EXPECT_EQ(list_text(again.meta.tags), c.tags);
    }
}

// Every block written goes through the checked writer: a new note whose title would make a block
// larger than the program reads back is refused with a message, and no file is made.
TEST(FrontMatterLineRules, ATitleTooLongForTheBlockIsRefused) {
    set_ui_language(LANG_ENGLISH);
    IsolatedHome home;
    const fs::path folder = home.home() / "ws";
    const std::string title(600 * 1024, 'a');
    NoteMeta meta;
    meta.title = title + title;
    std::string out;
    const Status refused = write_front_matter_to(out, meta, "body\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), front_matter_too_large_message());
    EXPECT_TRUE(front_matter_refusal(refused.error()));
    Result<fs::path> created = create_note(folder, title + title);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), front_matter_too_large_message());
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(folder, ec) || fs::is_empty(folder, ec));
    // A title that fits is written and reads back.
    Result<fs::path> fits = create_note(folder, title);
    ASSERT_TRUE(fits) << fits.error();
    Result<Note> note = read_note(folder, *fits);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->meta.title, title);
}
