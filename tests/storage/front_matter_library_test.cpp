// Front matter as a YAML library reads it: notes whose blocks other tools and hand edits wrote
// (comments, block lists, anchors on values over lines, carriage returns, escaped blanks,
// indented maps, CR-only line ends) read as YAML reads them, changed as a user changes them and
// saved: the saved block reads, with the library, as meant for the changed key and as before
// for every other key.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <regex>

#include "i18n/languages.hpp"
#include "storage/notes.hpp"
#include "storage/yaml_document.hpp"
#include "support/temp_env.hpp"

namespace {

// The block at the top of a file text (lines end in CR LF, CR or LF), or none.
std::optional<std::string> block_of(const std::string& text) {
    std::vector<std::string> lines;
    static const std::regex line_end("\r\n|\r|\n");
    for (std::sregex_token_iterator it(text.begin(), text.end(), line_end, -1), end; it != end; ++it)
        lines.push_back(*it);
    if (lines.empty() || lines[0] != "---") return std::nullopt;
    std::string block;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "---") return block;
        block += lines[i] + "\n";
    }
    return std::nullopt;
}

// A key of the file's block as the library reads it: its scalar text, "<null>", "<missing>", a
// list as "[a|b]", or "<not YAML>".
std::string yaml_key(const std::string& text, std::string_view key) {
    const std::optional<std::string> block = block_of(text);
    if (!block) return "<no block>";
    std::optional<YamlDocument> doc = YamlDocument::read(*block);
    if (!doc) return "<not YAML>";
    bool present = false;
    for (const auto& pair : doc->pairs(doc->root()))
        if (doc->text(pair.key.node) == key) present = true;
    if (!present) return "<missing>";
    const YamlDocument::Node value = doc->value_of(doc->root(), key);
    switch (doc->kind(value)) {
        case YamlDocument::Kind::Null: return "<null>";
        case YamlDocument::Kind::Scalar: return std::string(doc->text(value));
        case YamlDocument::Kind::Sequence: {
            std::string out = "[";
            for (auto item : doc->items(value)) out += std::string(out.size() > 1 ? "|" : "") + std::string(doc->text(item.node));
            return out + "]";
        }
        case YamlDocument::Kind::Mapping: return "<map>";
    }
    return {};
}

struct Case {
    const char* name;
    std::string file;
    std::function<void(Note&)> change;
    // What the program reads first: title and tags ("[a|b]").
    std::string title;
    std::string tags;
    // Keys of the saved file as the library reads them ("<updated>": the value of `updated`).
    std::vector<std::pair<std::string, std::string>> keys;
    std::string contains = {};
};

std::string tags_text(const std::vector<std::string>& tags) {
    std::string out = "[";
    for (const std::string& t : tags) out += (out.size() > 1 ? "|" : "") + t;
    return out + "]";
}

// Each test in a private home, with a workspace folder in it.
class FrontMatterLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        fs::create_directories(ws);
    }
    // Writes `file` at `path`, reads it into `note` (its title "Old"), retitles it "New" and
    // saves it; the save's status.
    Status retitle(const fs::path& path, const std::string& file, std::optional<Note>& note) {
        write_file(path, file);
        Result<Note> read = read_note(ws, path);
        if (!read) return Error{read.error()};
        note = std::move(*read);
        EXPECT_EQ(note->meta.title, "Old");
        note->meta.title = "New";
        const std::string body = note->body;
        return save_note(*note, body);
    }
    IsolatedHome home;
    const fs::path ws = home.home() / "ws";
};

}  // namespace

TEST_F(FrontMatterLibrary, NotesOtherToolsWroteReadAndSaveAsYamlReadsThem) {
    auto rename = [](std::string title) { return [title](Note& n) { n.meta.title = title; }; };
    auto add_tag = [](std::string tag) { return [tag](Note& n) { n.meta.tags.push_back(tag); }; };
    auto mint = [](Note& n) { n.meta.color = NoteColor::Mint; };
    auto nothing = [](Note&) {};
    const std::vector<Case> cases = {
        // Comments after values are no part of them; a renamed title keeps its comment and
        // reads back the same in the program and in YAML.
        {"comment after a tag", "---\ntags: alpha # c\n---\n\nBody\n", add_tag("newtag"), "", "[alpha]",
         {{"tags", "[alpha|newtag]"}}},
        {"comment after a quoted title", "---\ntitle: \"Old title\" # keep me\n---\n\nBody\n", rename("Renamed 44"),
         "Old title", "[]", {{"title", "Renamed 44"}}, "# keep me"},
        {"an old unquoted title with a hash", "---\ntitle: Meeting #3\n---\n\nBody\n", add_tag("n"), "Meeting #3", "[]",
         {{"title", "Meeting"}, {"tags", "[n]"}}, "title: Meeting #3\n"},
        // A block list stays one: its items as written, a new one on a line of its own.
        {"block list with a question mark", "---\ntags:\n  - what?\n  - a\n---\n\nBody\n", add_tag("newtag"), "",
         "[what?|a]", {{"tags", "[what?|a|newtag]"}}, "tags:\n  - what?\n  - a\n  - newtag\n"},
        {"block list with colons and hashes", "---\ntags:\n  - a:b\n  - x#y\n  - ?q\n---\n\nBody\n", add_tag("n"), "",
         "[a:b|x#y|?q]", {{"tags", "[a:b|x#y|?q|n]"}}},
        // Anchors on values over several lines stay with their keys; an alias of a changed value
        // reads as before.
        {"anchor on a folded updated", "---\nupdated: &u >-\n  2024-01-01\nlastmod: *u\n---\n\nBody\n", nothing, "", "[]",
         {{"lastmod", "2024-01-01"}}, "updated: &u "},
        {"anchor on a literal title", "---\ntitle: &t |\n  Old\nalias: *t\n---\n\nBody\n", rename("New"), "Old\n", "[]",
         {{"title", "New"}, {"alias", "Old\n"}}, "title: &t New\n"},
        {"anchor on the first of two updated", "---\nupdated: &u 2024-01-01 00:00:00\nlastmod: *u\nupdated: 2024-02-02 00:00:00\n---\n\nBody\n",
         nothing, "", "[]", {{"lastmod", "2024-01-01 00:00:00"}}},
        // A lone carriage return ends a line.
        {"a lone CR inside a line", "---\nx: a\ry: b\ntitle: T\n---\n\nBody\n", add_tag("n"), "T", "[]",
         {{"x", "a"}, {"y", "b"}, {"title", "T"}, {"tags", "[n]"}}},
        // An escaped blank at the end of a line of a quoted value stays.
        {"escaped space before a line break", "---\ntitle: \"a\\ \n  b\"\n---\n\nBody\n", add_tag("n"), "a  b", "[]",
         {{"title", "a  b"}, {"tags", "[n]"}}},
        // A mapping indented as a whole.
        {"indented mapping", "---\n  title: T\n  pinned: true\n---\n\nBody\n", mint, "T", "[]",
         {{"title", "T"}, {"pinned", "true"}, {"color", "mint"}}},
        // CR-only notes.
        {"CR-only note", "---\rtitle: T\rtags: [a]\r---\r\rBody\r", mint, "T", "[a]",
         {{"title", "T"}, {"tags", "[a]"}, {"color", "mint"}}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = ws / ("case" + std::to_string(i++) + ".md");
        write_file(path, c.file);
        Result<Note> note = read_note(ws, path);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->meta.title.value_or(""), c.title);
        EXPECT_EQ(tags_text(note->meta.tags), c.tags);
        c.change(*note);
        const std::string body = note->body;
        Status saved = save_note(*note, body);
        ASSERT_TRUE(saved) << saved.error();
        const std::string text = read_file(path);
        EXPECT_EQ(yaml_key(text, "-"), "<missing>") << "the block is YAML: " << text;
        for (const auto& [key, want] : c.keys)
            EXPECT_EQ(yaml_key(text, key), want == "<updated>" ? yaml_key(text, "updated") : want) << key << " in " << text;
        if (!c.contains.empty()) {
            EXPECT_NE(text.find(c.contains), std::string::npos) << text;
        }
        // The program reads back what it meant.
        Result<Note> again = read_note(ws, path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->meta.title, note->meta.title) << text;
        EXPECT_EQ(again->meta.tags, note->meta.tags) << text;
        EXPECT_EQ(again->meta.color, note->meta.color) << text;
        EXPECT_EQ(again->meta.pinned, note->meta.pinned) << text;
        EXPECT_EQ(again->body, body) << text;
    }
}

TEST_F(FrontMatterLibrary, CrOnlyNoteKeepsItsLineEndsAndOneBlock) {
    const fs::path path = ws / "cr.md";
    write_file(path, "---\rtitle: T\rtags: [a]\r---\r\rBody\r");
    Result<Note> note = read_note(ws, path);
    ASSERT_TRUE(note);
    note->meta.color = NoteColor::Mint;
    const std::string body = note->body;
    ASSERT_TRUE(save_note(*note, body));
    const std::string text = read_file(path);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find("---"), 0u);
    EXPECT_EQ(text.find("---", 4), text.rfind("---")) << "one block: " << text;
}

// Whether a top is another format is decided on the file as read: a body typed to start like
// TOML or JSON never drops the note's own block.
TEST_F(FrontMatterLibrary, BodyTypedLikeAnotherFormatKeepsTheBlock) {
    for (const std::string typed : {"{\"a\": 1}\n", "+++\n", "{\n", "{"}) {
        SCOPED_TRACE(typed);
        const fs::path path = ws / "plain.md";
        write_file(path, "hello world\nsecond line\n");
        Result<Note> note = read_note(ws, path);
        ASSERT_TRUE(note);
        ASSERT_TRUE(note_meta_settable(note->meta));
        note->meta.pinned = true;
        note->meta.color = NoteColor::Mint;
        std::string body = note->body;
        ASSERT_TRUE(save_note(*note, body));
        body = typed + body;
        ASSERT_TRUE(save_note(*note, body));
        const std::string text = read_file(path);
        EXPECT_EQ(yaml_key(text, "color"), "mint") << text;
        EXPECT_EQ(yaml_key(text, "pinned"), "true") << text;
        Result<Note> again = read_note(ws, path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->meta.color, NoteColor::Mint);
        EXPECT_TRUE(again->meta.pinned);
        EXPECT_EQ(again->body, body);
    }
}

// A change to an anchored value leaves every alias of it reading as before: each alias gets a
// copy of the value it named. Where no copy can be written (a map written as lines), the change
// is refused with a message: the file stays as it was and the note's own fields go back to what
// the file holds; a save of typed text still saves the body.
TEST_F(FrontMatterLibrary, AliasesOfAChangedValueReadAsBefore) {
    const fs::path path = ws / "alias.md";
    const std::string file = "---\ntitle: &t Old\nupdated: &u 2024-01-01 00:00:00\nseen: [*t, *u]\n---\n\nBody\n";
    std::optional<Note> note;
    Status saved = retitle(path, file, note);
    ASSERT_TRUE(saved) << saved.error();
    std::string text = read_file(path);
    EXPECT_EQ(yaml_key(text, "title"), "New");
    EXPECT_EQ(yaml_key(text, "seen"), "[Old|2024-01-01 00:00:00]") << text;
    EXPECT_NE(text.find("title: &t New\n"), std::string::npos) << text;

    const fs::path map = ws / "map.md";
    const std::string mapped = "---\ntitle: Old\ncolor: &c\n  name: mint\nseen: *c\n---\n\nBody\n";
    write_file(map, mapped);
    Result<Note> read = read_note(ws, map);
    ASSERT_TRUE(read);
    read->meta.color = NoteColor::Coral;
    saved = save_note(*read, read->body);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), front_matter_refused_message());
    EXPECT_EQ(read_file(map), mapped);
    EXPECT_EQ(read->meta.color, NoteColor::Default);
    Status typed = save_note(*read, "Typed\n");
    ASSERT_TRUE(typed) << typed.error();
    text = read_file(map);
    EXPECT_EQ(yaml_key(text, "seen"), "<map>");
    EXPECT_NE(text.find("color: &c\n  name: mint\n"), std::string::npos) << text;
    EXPECT_NE(text.find("seen: *c\n"), std::string::npos) << text;
}

// Aliases that nest a list in a list many times over (a few hundred bytes that a reader would
// expand to billions of items) are compared as the node graph they are: a change of the title is
// checked and saved at once, and every aliased key keeps its meaning.
TEST_F(FrontMatterLibrary, NestedAliasesAreComparedWithoutExpandingThem) {
    const fs::path path = ws / "aliases.md";
    std::string block = "title: Old\nl0: &l0 [x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        block += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 9; ++i) block += std::string(i ? ", " : "") + "*l" + std::to_string(level - 1);
        block += "]\n";
    }
    std::optional<Note> note;
    Status saved = retitle(path, "---\n" + block + "---\n\nBody\n", note);
    ASSERT_TRUE(saved) << saved.error();
    const std::string text = read_file(path);
    EXPECT_EQ(yaml_key(text, "title"), "New");
    EXPECT_NE(text.find(block.substr(block.find("l0:"))), std::string::npos) << text;

    // The program's own keys naming such a list read as nothing of theirs, at once.
    const fs::path own = ws / "own.md";
    write_file(own, "---\n" + block.substr(block.find("l0:")) + "tags: *l9\ncolor: *l9\npinned: *l9\n---\n\nBody\n");
    Result<Note> again = read_note(ws, own);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->meta.tags.empty());
    EXPECT_FALSE(again->meta.pinned);
    Status typed = save_note(*again, "Typed\n");
    EXPECT_TRUE(typed) << typed.error();
}
