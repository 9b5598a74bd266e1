#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "app_fixture.hpp"
#include "search/matcher.hpp"
#include "state/queries.hpp"
#include "state/state.hpp"

TEST(DialogEq, ComparesVariantAndPayload) {
    struct Case {
        Dialog a, b;
        bool equal;
    };
    const Case cases[] = {
        {dlg::None{}, dlg::None{}, true},
        {dlg::Help{}, dlg::Help{}, true},
        {dlg::Settings{}, dlg::Help{}, false},
        {dlg::Rename{"a", "/w/n.md"}, dlg::Rename{"b", "/w/n.md"}, false},
        {dlg::Rename{"a", "/w/n.md"}, dlg::Rename{"a", "/w/n.md"}, true},
        {dlg::Move{"x/y", "/w/n.md"}, dlg::Move{"x/y", "/w/n.md"}, true},
        {dlg::Move{"x/y", "/w/n.md"}, dlg::Move{"x/y/", "/w/n.md"}, false},  // texts compared byte for byte
        {dlg::About{0}, dlg::About{1}, false},
        {dlg::About{2}, dlg::About{2}, true},
        {dlg::NewFolder{"/w/a", "n"}, dlg::Delete{"/w/a", "n"}, false},
        {dlg::NewFolder{"/w/a", "n"}, dlg::NewFolder{"/w//a/", "n"}, true},  // paths by component
        {dlg::NewFolder{"/w/a", "n"}, dlg::NewFolder{"/w/a", "m"}, false},
        {dlg::Delete{"/w/./a.md", "A"}, dlg::Delete{"/w/a.md", "A"}, true},
        {dlg::Delete{"/w/a.md", "A"}, dlg::Delete{"/w/b.md", "A"}, false},
        {dlg::Print{}, dlg::Printers{}, false},
        {dlg::Export{}, dlg::Export{}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialog_eq(c.a, c.b), c.equal) << c.a.index() << " vs " << c.b.index();
        EXPECT_EQ(dialog_eq(c.b, c.a), c.equal);
    }
    EXPECT_FALSE(dialog_open(dlg::None{}));
    EXPECT_TRUE(dialog_open(dlg::About{}));
}

TEST(PathsEqual, ComparesComponents) {
    EXPECT_TRUE(paths_equal("/a/b.md", "/a//b.md"));
    EXPECT_TRUE(paths_equal("/a/./b", "/a/b/"));
    EXPECT_FALSE(paths_equal("/a/b", "a/b"));
    EXPECT_FALSE(paths_equal("/a/b", "/a/B"));
    // A backslash is an ordinary file-name character here.
    EXPECT_FALSE(paths_equal("/a/b", "/a\\b"));
    // Trailing separators and "." name no other file; the names decide first.
    EXPECT_TRUE(paths_equal("/a/b/.", "/a/b"));
    EXPECT_TRUE(paths_equal("/a/b/./", "/a/b//"));
    EXPECT_TRUE(paths_equal("/", "//"));
    EXPECT_TRUE(paths_equal(".", "./"));
    EXPECT_TRUE(paths_equal("a/..", "a/../"));
    EXPECT_FALSE(paths_equal("/a/x/b", "/a/y/b"));
    EXPECT_FALSE(paths_equal("/a/b.", "/a/b"));
}

// A listed note's path (kept as its text) compares as the same path would, on either side.
TEST(PathsEqual, NotePathsCompareAsPaths) {
    const std::pair<const char*, const char*> pairs[] = {
        {"/a/b.md", "/a//b.md"}, {"/a/./b", "/a/b/"}, {"/a/b", "a/b"},     {"/a/b", "/a/B"},   {"/a/b", "/a\\b"},
        {"/a/b/.", "/a/b"},      {"/", "//"},         {"a/..", "a/../"}, {"/a/x/b", "/a/y/b"}, {"/a/b.", "/a/b"},
    };
    for (const auto& [a, b] : pairs) {
        const bool same = paths_equal(std::filesystem::path(a), std::filesystem::path(b));
        EXPECT_EQ(paths_equal(NotePath(a), std::filesystem::path(b)), same) << a << " " << b;
        EXPECT_EQ(paths_equal(std::filesystem::path(a), NotePath(b)), same) << a << " " << b;
        EXPECT_EQ(paths_equal(NotePath(a), NotePath(b)), same) << a << " " << b;
    }
}

class Startup : public AppFixture {
protected:
    // The program started as from a terminal in the home folder, with the paths of `args` as typed
    // there, and the actions the start queued applied.
    std::unique_ptr<AppState> start_in_home(StartupArgs args) {
        const fs::path old_cwd = fs::current_path();
        fs::current_path(home.home());
        auto s = start(std::move(args));
        fs::current_path(old_cwd);
        apply_pending_actions(*s);
        return s;
    }
};

TEST_F(Startup, WelcomeNoteAtFirstStartThenLastOpenNoteAtTheNext) {
    auto s = start();
    ASSERT_EQ(s->notes.size(), 1u);
    EXPECT_EQ(s->notes[0].title, "Getting started with Pebblenotes");
    EXPECT_TRUE(fs::exists(ws / "Getting started with Pebblenotes.md"));
    ASSERT_EQ(s->pending.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<act::OpenNote>(s->pending[0]));
    EXPECT_FALSE(fs::exists(config_path())) << "start-up writes no settings";

    apply_pending_actions(*s);
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, "Getting started with Pebblenotes.md");
    EXPECT_EQ(s->screen, Screen::Note);
    EXPECT_TRUE(s->current_note->body.starts_with("# Getting started with Pebblenotes\n"));

    // Opening wrote last_open; the next start finds the one note and opens it from there.
    auto again = start();
    ASSERT_EQ(again->notes.size(), 1u);
    ASSERT_EQ(again->pending.size(), 1u);
    EXPECT_EQ(std::get<act::OpenNote>(again->pending[0]).index, 0u);
    EXPECT_EQ(again->config.last_open, "Getting started with Pebblenotes.md");
    size_t files = 0;
    for (auto& e : fs::directory_iterator(ws)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(Startup, WelcomeNoteIsJapaneseInJapanese) {
    Config c = default_config();
    c.language = LANG_JAPANESE;
    ASSERT_TRUE(save_config(c));
    auto s = start();
    ASSERT_EQ(s->notes.size(), 1u);
    EXPECT_EQ(s->notes[0].title, "Pebblenotes の使い方");
    EXPECT_TRUE(s->notes[0].body.starts_with("# Pebblenotes の使い方\n"));
}

TEST_F(Startup, MissingWorkspaceStaysMissing) {
    StartupArgs args;
    args.workspace = (home.home() / "nowhere").string();
    auto s = start(args);
    EXPECT_TRUE(s->notes.empty());
    EXPECT_TRUE(s->pending.empty());
    EXPECT_FALSE(fs::exists(home.home() / "nowhere"));
}

TEST_F(Startup, LastOpenThatIsGoneOpensNothing) {
    note("a.md", "A");
    Config c = default_config();
    c.workspace = ws;
    c.last_open = "gone.md";
    ASSERT_TRUE(save_config(c));
    auto s = start();
    EXPECT_TRUE(s->pending.empty());
    apply_pending_actions(*s);
    EXPECT_FALSE(s->current_note);
    EXPECT_EQ(s->screen, Screen::CardList);
}

TEST_F(Startup, RelativeWorkspaceIsMadeAbsoluteAndWrittenOnlyLater) {
    note("a.md", "A");
    fs::path old = fs::current_path();
    fs::current_path(home.home());
    StartupArgs args;
    args.workspace = "ws/";
    auto s = start(args);
    fs::current_path(old);
    EXPECT_EQ(s->config.workspace, fs::canonical(ws));
    EXPECT_EQ(s->notes.size(), 1u);
    EXPECT_FALSE(fs::exists(config_path()));
    // What the window's closing write stores.
    ASSERT_TRUE(save_config(s->config));
    EXPECT_EQ(load_config().workspace, fs::canonical(ws));
}

TEST_F(Startup, SearchFromTheCommandLine) {
    note("a.md", "Alpha", "apples and pears\n");
    note("b.md", "Beta", "nothing\n");
    StartupArgs args;
    args.query = "apples";
    auto s = start(args);
    ASSERT_EQ(s->results.size(), 1u);
    EXPECT_EQ(s->notes[s->results[0].note_index].title, "Alpha");
    EXPECT_EQ(s->highlight_terms, std::vector<std::string>{"apples"});

    auto empty = start();
    EXPECT_TRUE(empty->query.empty());
    EXPECT_TRUE(empty->results.empty());
    EXPECT_TRUE(empty->search_terms.empty());
}

TEST_F(Startup, FileFromTheCommandLineThenWelcomeInAnEmptyWorkspace) {
    fs::path outside = home.home() / "elsewhere" / "x.md";
    write_file(outside, "# X\n");
    StartupArgs args;
    args.file = outside.string();
    auto s = start(args);
    ASSERT_EQ(s->pending.size(), 2u);
    auto* first = std::get_if<act::OpenNotePath>(&s->pending[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, fs::canonical(outside));
    EXPECT_EQ(first->view, OpenAs::Keep);
    EXPECT_TRUE(std::holds_alternative<act::OpenNote>(s->pending[1]));

    apply_pending_actions(*s);
    EXPECT_EQ(s->current_note->title, "Getting started with Pebblenotes");
}

// A note given on the command line as a symbolic link opens as the link, as the program reads
// it: renamed through its title, the link takes the new name and the file it leads to keeps its
// path (it gets the new title). Nothing outside the workspace is renamed, whether the link leads
// out of it or to a note inside it, however the path was given.
TEST_F(Startup, ANoteOpenedThroughALinkFromTheCommandLineKeepsItsLinkThroughARename) {
    const fs::path outside = home.home() / "outside";
    struct Case {
        const char* what;
        fs::path target;       // the file the link leads to
        fs::path link_text;    // what the link holds
        std::string given;     // the note on the command line (relative to the home folder)
    } cases[] = {
        {"a link out of the workspace", outside / "target.md", outside / "target.md", "ws/link.md"},
        {"the same, given absolute", outside / "target.md", outside / "target.md", (ws / "link.md").string()},
        {"the same, given through a dot and a folder link", outside / "target.md", outside / "target.md",
         "ws-alias/./link.md"},
        {"a relative link to a note inside", ws / "sub" / "target.md", "sub/target.md", "ws/link.md"},
    };
    fs::create_directory_symlink(ws, home.home() / "ws-alias");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(outside);
        fs::remove_all(ws);
        note("other.md", "Other");  // not an empty workspace: no welcome note opens
        write_file(c.target, "---\ntitle: Target\n---\nlinked words\n");
        fs::create_symlink(c.link_text, ws / "link.md");
        StartupArgs args;
        args.file = c.given;
        auto s = start_in_home(args);
        ASSERT_TRUE(s->current_note);
        EXPECT_EQ(s->current_note->title, "Target");

        handle_action(*s, act::RenameNote{"Linked renamed", s->current_note->path});
        EXPECT_EQ(status(*s), "Renamed");
        // The link has the new name and still leads to the file, which holds the new title.
        const fs::path renamed = ws / "Linked renamed.md";
        ASSERT_TRUE(fs::is_symlink(renamed));
        EXPECT_EQ(fs::read_symlink(renamed), c.link_text);
        EXPECT_FALSE(fs::exists(fs::symlink_status(ws / "link.md")));
        EXPECT_NE(read_file(c.target).find("title: Linked renamed\n"), std::string::npos) << read_file(c.target);
        EXPECT_NE(read_file(c.target).find("linked words\n"), std::string::npos);
        EXPECT_EQ(s->current_note->path, renamed);
        // Nothing else was made or renamed beside the file.
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(c.target.parent_path())) beside.push_back(e.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, std::vector<std::string>{"target.md"});
    }
}

// A note that is a relative link out of the workspace, given on the command line as
// `-w ws ws/rel.md`, moved to another folder: the moved link still leads to the file, and a typed
// save then writes that file through it, the link staying a link.
TEST_F(Startup, ANoteThatIsARelativeLinkStillLeadsToItsFileAfterAMove) {
    const fs::path target = home.home() / "outside" / "target.md";
    note("other.md", "Other");
    fs::create_directories(ws / "sub");
    write_file(target, "---\ntitle: Target\n---\nlinked words\n");
    fs::create_symlink("../outside/target.md", ws / "rel.md");
    StartupArgs args;
    args.workspace = "ws";
    args.file = "ws/rel.md";
    auto s = start_in_home(args);
    ASSERT_TRUE(s->current_note);
    ASSERT_EQ(s->current_note->title, "Target");

    handle_action(*s, act::MoveNote{"sub", s->current_note->path});
    EXPECT_EQ(status(*s), "Moved");
    const fs::path moved = ws / "sub" / "rel.md";
    ASSERT_TRUE(fs::is_symlink(moved));
    EXPECT_EQ(fs::read_symlink(moved), "../../outside/target.md");
    EXPECT_TRUE(fs::equivalent(moved, target));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ws / "rel.md")));
    EXPECT_EQ(s->current_note->path, moved);

    s->editor_text = "linked words\ntyped after the move\n";
    s->unsaved_changes = true;
    handle_action(*s, act::Save{});
    EXPECT_FALSE(s->unsaved_changes);
    EXPECT_TRUE(fs::is_symlink(moved));
    EXPECT_NE(read_file(target).find("typed after the move"), std::string::npos) << read_file(target);
    EXPECT_FALSE(fs::exists(ws / ".trash"));
    EXPECT_EQ(status(*s), "Saved");
}

TEST_F(Startup, FileThatCannotBeCanonicalisedIsQueuedAsGiven) {
    note("a.md", "A");
    StartupArgs args;
    args.file = "does/not/exist.md";
    auto s = start(args);
    ASSERT_EQ(s->pending.size(), 1u);
    EXPECT_EQ(std::get<act::OpenNotePath>(s->pending[0]).path, fs::path("does/not/exist.md"));
    apply_pending_actions(*s);
    EXPECT_EQ(status(*s), "Couldn't open the file");
}

TEST_F(Startup, ServicesAreCalledInOrderAndTheNoticeBecomesTheStatus) {
    Config c = default_config();
    c.workspace = ws;
    c.theme = Theme::Nord;
    c.font_size = 17.0f;
    ASSERT_TRUE(save_config(c));
    note("a.md", "A");

    std::vector<std::string> calls;
    AppServices sv = services();
    sv.apply_language = [&](const Config& cfg) {
        calls.push_back("language");
        EXPECT_EQ(cfg.workspace, ws);
        LanguageApplied r;
        r.fonts.covered_scripts = {Script::Thai};
        r.notice = DisplayView("No font for Thai");
        return r;
    };
    sv.apply_theme = [&](Theme t, float size) {
        calls.push_back("theme");
        EXPECT_EQ(t, Theme::Nord);
        EXPECT_EQ(size, 17.0f);
    };
    sv.build_fonts = [&] { calls.push_back("fonts"); };
    sv.upload_logo = [&] {
        calls.push_back("logo");
        return uint64_t{42};
    };
    StartupArgs args;
    args.workspace = ws.string();
    auto s = create_app(args, sv);
    EXPECT_EQ(calls, (std::vector<std::string>{"language", "theme", "fonts", "logo"}));
    EXPECT_EQ(s->logo_texture, 42u);
    EXPECT_EQ(s->fonts_in_use.covered_scripts, std::vector<Script>{Script::Thai});
    ASSERT_TRUE(s->status_message);
    EXPECT_EQ(s->status_message->first, "No font for Thai");
    EXPECT_EQ(s->status_message->second, clock);
    EXPECT_EQ(s->palette, theme_palette(Theme::Nord));
    EXPECT_EQ(s->view_mode, c.pane);
    EXPECT_EQ(s->last_scan_at, clock);
    EXPECT_EQ(s->fingerprint.count, 1u);
    EXPECT_TRUE(s->os_error_sender && s->os_error_job);
}

namespace {

// Every field of every hit of the query, snippets cut, with the note's path.
std::string describe_hits(AppState& s, const std::string& query) {
    set_query(s, query);
    fill_hit_snippets(s.results, s.notes, s.highlight_terms);
    std::string out;
    for (const SearchHit& h : s.results) {
        out += s.notes[h.note_index].rel_path + " " + std::to_string(h.score) + " " + std::to_string(h.count) + " " +
               std::to_string(h.title_match) + std::to_string(h.path_match) + " [" + h.snippet + "]";
        for (const ByteRange& r : h.snippet_ranges) out += cat({" ", std::to_string(r.first), "+", std::to_string(r.second)});
        out += "\n";
    }
    return out;
}

bool any_body_pending(const AppState& s) {
    return std::any_of(s.notes.begin(), s.notes.end(), [](const Note& n) { return n.body_lower_pending; });
}

}  // namespace

// Start-up leaves the lowering of the bodies for after the first frame. A search issued before
// it is done finds exactly what it finds once every body is lowered, also in notes whose
// lowering had not come yet.
TEST_F(Startup, ASearchBeforeTheBodiesAreLoweredFindsWhatItFindsAfter) {
    for (int i = 0; i < 40; ++i) {
        note(cat({"n", std::to_string(i), ".md"}), cat({"Note ", std::to_string(i)}),
             "STRASSE Straße İstanbul ΣΟΦΙΑ Kelvin \xE2\x84\xAA " + std::string(i * 13 % 200, 'Q') +
                 (i % 3 == 0 ? " Apples and PEARS" : " nothing") + "\n");
    }
    StartupArgs args;
    args.workspace = ws.string();
    const std::vector<std::string> queries = {"apples", "straße", "i̇stanbul", "σοφια", "k", "qqq pears", "\"and pears\"",
                                              "-apples title:note"};

    // Lowered in idle steps first, then searched.
    auto stepped = create_app(args, services(), read_workspace_ahead(args, load_config()));
    ASSERT_EQ(stepped->notes.size(), 40u);
    EXPECT_TRUE(stepped->bodies_pending);
    EXPECT_TRUE(any_body_pending(*stepped));
    size_t steps = 0;
    while (lower_bodies_step(*stepped, 300)) ASSERT_LT(++steps, 41u);
    EXPECT_GT(steps, 5u);
    EXPECT_FALSE(any_body_pending(*stepped));
    EXPECT_FALSE(lower_bodies_step(*stepped, 300)) << "nothing left: idle time has nothing to do";

    // Part way through the steps, then searched.
    auto early = create_app(args, services(), read_workspace_ahead(args, load_config()));
    const uint64_t generation = early->notes_generation;
    EXPECT_TRUE(lower_bodies_step(*early, 300));
    EXPECT_NE(early->notes_generation, generation) << "the lowered notes have new text ids";
    EXPECT_TRUE(any_body_pending(*early));

    for (const std::string& q : queries) {
        SCOPED_TRACE(q);
        const std::string want = describe_hits(*stepped, q);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(describe_hits(*early, q), want);
        EXPECT_FALSE(early->bodies_pending);
        EXPECT_FALSE(any_body_pending(*early));
    }
    // The same as over the notes read with their bodies lowered at once.
    AppState whole;
    whole.notes = build_workspace_tree(stepped->config.workspace, {}).notes;
    for (const std::string& q : queries) EXPECT_EQ(describe_hits(whole, q), describe_hits(*stepped, q)) << q;
}

// A reading started ahead for another folder (the settings changed in between) is not used:
// the settings' workspace is read instead.
TEST_F(Startup, AReadingAheadOfAnotherFolderIsLeftAside) {
    note("here.md", "Here");
    const fs::path other = home.home() / "other";
    write_file(other / "there.md", "# There\n");
    StartupArgs ahead_args;
    ahead_args.workspace = other.string();
    StartupArgs args;
    args.workspace = ws.string();
    auto s = create_app(args, services(), read_workspace_ahead(ahead_args, load_config()));
    ASSERT_EQ(s->notes.size(), 1u);
    EXPECT_EQ(s->notes[0].rel_path, "here.md");
    EXPECT_EQ(s->fingerprint.count, 1u);
    EXPECT_TRUE(s->bodies_pending);
    // Ahead for the right folder: the same list.
    auto same = create_app(args, services(), read_workspace_ahead(args, load_config()));
    ASSERT_EQ(same->notes.size(), 1u);
    EXPECT_EQ(same->notes[0].rel_path, "here.md");
    EXPECT_EQ(same->fingerprint, s->fingerprint);
}

// The start-up reading takes the change fingerprint from the scan's walk: the same as the
// fingerprint's own walk of the folder, with the excluded names, and of a folder that is gone.
TEST_F(Startup, TheReadingsFingerprintIsThatOfTheWorkspace) {
    write_file(ws / "a.md", "# A\n");
    write_file(ws / "sub/deeper/b.md", "# B\n");
    write_file(ws / "Private/c.md", "# C\n");
    write_file(ws / ".trash/d.md", "# D\n");
    const std::vector<std::string> ignore_dirs = {"private"};
    const StartupReading reading = read_startup_workspace(ws, ignore_dirs);
    EXPECT_EQ(reading.scan.notes.size(), 2u);
    EXPECT_EQ(reading.fingerprint.count, 2u);
    EXPECT_EQ(reading.fingerprint, workspace_fingerprint(ws, ignore_dirs));
    EXPECT_EQ(read_startup_workspace(ws / "gone", {}).fingerprint, workspace_fingerprint(ws / "gone", {}));
}

TEST(WelcomeDocument, EightNumberedSectionsInBothLanguages) {
    for (std::string_view code : {"en", "ja"}) {
        std::string doc(welcome_document_for(code));
        EXPECT_TRUE(doc.starts_with(code == "ja" ? "# Pebblenotes の使い方\n" : "# Getting started with Pebblenotes\n"));
        std::vector<int> numbers;
        std::istringstream lines(doc);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^## ([0-9])\\. "))) numbers.push_back(std::stoi(m[1]));
        }
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << code;
        EXPECT_NE(doc.find("\n- [ ] "), std::string::npos);
        EXPECT_NE(doc.find("\n- [x] "), std::string::npos);
        EXPECT_NE(doc.find(".trash/"), std::string::npos);
        EXPECT_NE(doc.find("Ctrl+Shift+P"), std::string::npos);
        EXPECT_NE(doc.find("`tag:"), std::string::npos);
    }
    EXPECT_EQ(welcome_document_for("de"), welcome_document_for("en"));
}
