/*
 * Tests the note screen in two layers: pure helpers (tag cleanup, tag list edits, the back-button
 * label, the toolbar table) are called directly, then the whole screen is drawn headless through
 * ScreenHarness. A harness installs a frame callback that draws note_screen into a fixed 1200×800
 * window. Tests then click, type or move the mouse through HeadlessUi and inspect the results:
 * actions queued in state.pending, the dialog left in state.dialog, item rectangles looked up by
 * test id in the test registry, and the texts recorded as drawn. Tests that switch the interface
 * language set it back to English at the end, so later tests see English strings.
 */
#include "ui/note_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "font_parking.hpp"
#include "fonts/font_index.hpp"
#include "fonts/install.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

namespace {

// ---- Pure parts ----

struct TagCase {
    // The raw text as it would be typed into the add-tag field.
    const char* typed;
    // The tag tag_from_input must produce from it; an empty string means the input leaves no tag.
    const char* tag;
};

// Lets gtest name a failing parameter by its typed text in quotes, instead of dumping the struct's
// bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class TagFromInput : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagFromInput, TrimsHashesAndCommas) {
    // The typed text is streamed as well, so a failure in the table names its row.
    EXPECT_EQ(tag_from_input(GetParam().typed), GetParam().tag) << GetParam().typed;
}

// Covers leading hashes and whitespace, which are stripped, hashes inside or after the word, which
// are kept, inner spaces, which are kept, and commas, which are removed wherever they are.
const TagCase TAG_CASES[] = {
    {"idea", "idea"},
    {"#idea", "idea"},
    {"##idea ", "idea"},
    {"  #idea\t", "idea"},
    // The text is trimmed again once the hashes are gone: a leading space would not survive
    // the note being read again.
    {"# idea", "idea"},
    {"#", ""},
    {" ### ", ""},
    {"   ", ""},
    {"", ""},
    {"a#b", "a#b"},
    {"idea#", "idea#"},
    {"two words", "two words"},
    // The tag list is stored comma-separated: a comma would split the tag on reading.
    {"a,b", "ab"},
    {",", ""},
    {"\xE3\x80\x80#タグ\xE3\x80\x80", "タグ"},  // ideographic spaces
};
// Instances are named Table/TagFromInput.TrimsHashesAndCommas/N, one for each row of TAG_CASES.
INSTANTIATE_TEST_SUITE_P(Table, TagFromInput, ::testing::ValuesIn(TAG_CASES));

// tags_after_commit cleans the input as tag_from_input does, then appends it. It returns nullopt
// when the cleaned tag is empty or already in the list, so the caller can skip queuing a change.
TEST(TagCommit, AddsNewTagsOnlyAndComparesExactly) {
    const std::vector<std::string> tags{"idea", "work"};
    EXPECT_EQ(tags_after_commit(tags, "#todo"), (std::vector<std::string>{"idea", "work", "todo"}));
    EXPECT_EQ(tags_after_commit(tags, "idea"), std::nullopt);
    // "##idea " cleans to "idea", which is already present, so it counts as a duplicate.
    EXPECT_EQ(tags_after_commit(tags, "##idea "), std::nullopt);
    // The duplicate check is case-sensitive: "Idea" is added next to "idea".
    EXPECT_EQ(tags_after_commit(tags, "Idea"), (std::vector<std::string>{"idea", "work", "Idea"}));
    EXPECT_EQ(tags_after_commit(tags, "##"), std::nullopt);
    EXPECT_EQ(tags_after_commit({}, "x"), (std::vector<std::string>{"x"}));
}

TEST(TagCommit, RemovingKeepsTheOrderOfTheOthers) {
    const std::vector<std::string> tags{"a", "b", "c", "d", "e"};
    // Index 2 is "c"; the elements after it close the gap in their old order.
    EXPECT_EQ(tags_without(tags, 2), (std::vector<std::string>{"a", "b", "d", "e"}));
    // An index past the end removes nothing and returns the list unchanged.
    EXPECT_EQ(tags_without(tags, 9), tags);
}

TEST(BackButton, ResultsLabelCountsTheResultList) {
    // The label text depends on the interface language, so English is set first.
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(back_to_results_label(3), "← 3 results");
    EXPECT_EQ(back_to_results_label(0), "← 0 results");
    // Whitespace-only text counts as blank; the back button relies on this to treat a query of
    // spaces as no search.
    EXPECT_TRUE(is_blank_text("  \t "));
    EXPECT_FALSE(is_blank_text(" a "));
}

// One expected toolbar entry; level is the heading level, 0 for every non-heading button.
struct ButtonRow {
    const char* label;
    const char* hover;
    EditorAction::Kind kind;
    uint8_t level;
    // Marks the last button of a group; the screen draws a separator after each such button.
    bool group_end;
};

// Pins the full table: 22 buttons, five of them ending a group, in the order the toolbar draws
// them.
TEST(Toolbar, TwentyTwoButtonsInOrder) {
    set_ui_language(LANG_ENGLISH);
    using K = EditorAction;
    const ButtonRow expected[] = {
        {"H1", "Heading 1  (Ctrl+1)", K::Heading, 1, false},
        {"H2", "Heading 2  (Ctrl+2)", K::Heading, 2, false},
        {"H3", "Heading 3  (Ctrl+3)", K::Heading, 3, true},
        {"B", "Bold  (Ctrl+B)", K::Bold, 0, false},
        {"I", "Italic  (Ctrl+I)", K::Italic, 0, false},
        {"S", "Strikethrough", K::Strikethrough, 0, false},
        {"M", "Highlight (==text==)", K::Highlight, 0, false},
        {"</>", "Inline code  (Ctrl+`)", K::InlineCode, 0, true},
        {"•", "Bulleted list  (Ctrl+L)", K::BulletedList, 0, false},
        {"1.", "Numbered list", K::NumberedList, 0, false},
        {"☑", "Checklist  (Ctrl+Shift+L)", K::Checklist, 0, false},
        {"“", "Quote", K::Quote, 0, true},
        {"🔗", "Link  (Ctrl+K)", K::Link, 0, false},
        {"🖼", "image", K::Image, 0, false},
        {"▦", "Insert table", K::Table, 0, false},
        {"{ }", "Code block", K::CodeBlock, 0, false},
        {"―", "Horizontal rule", K::HorizontalRule, 0, true},
        {"📅", "Insert today's date", K::Date, 0, false},
        {"🕒", "Insert current time", K::Time, 0, false},
        {"☰", "Generate table of contents", K::TableOfContents, 0, false},
        {"⇒", "Indent  (Tab)", K::Indent, 0, false},
        {"⇐", "Outdent  (Shift+Tab)", K::Outdent, 0, true},
    };
    const std::vector<ToolbarButton> buttons = format_toolbar_buttons();
    // ASSERT rather than EXPECT, because the loop below indexes expected by the buttons'
    // positions.
    ASSERT_EQ(buttons.size(), std::size(expected));
    for (size_t i = 0; i < buttons.size(); ++i) {
        // Adds the index to every failure message inside the loop.
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].label, expected[i].label);
        EXPECT_EQ(buttons[i].hover, expected[i].hover);
        EXPECT_EQ(buttons[i].action.kind, expected[i].kind);
        EXPECT_EQ(buttons[i].action.level, expected[i].level);
        EXPECT_EQ(buttons[i].group_end, expected[i].group_end);
    }
}

// Only the hover texts are translated; the short labels stay the same in every language.
TEST(Toolbar, JapaneseHoverTextsKeepTheLabels) {
    set_ui_language(LANG_JAPANESE);
    const std::vector<ToolbarButton> buttons = format_toolbar_buttons();
    // English is restored right after the buttons are built, so the suite continues in English
    // whatever the checks below find.
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(buttons[1].label, "H2");
    EXPECT_EQ(buttons[1].hover, "見出し 2  (Ctrl+2)");
    // Index 13 is the image button; its hover text is the translated word with no shortcut.
    EXPECT_EQ(buttons[13].hover, "画像");
}

// ---- The screen, headless ----

struct ScreenHarness {
    HeadlessUi ui;
    AppState state;
    // Starts one hour past the zero Instant, so that a timestamp taken from the harness clock
    // cannot be mistaken for a default-constructed one.
    Instant clock = Instant{} + std::chrono::hours(1);
    // Passed to note_screen on every frame; tests flip move_button and dialog_buttons to change
    // which menu buttons exist.
    NoteMenuOptions menu;

    // Builds a note at a fixed path with five tags, the given body in both the note and the editor
    // text, and the note screen showing in the given mode.
    explicit ScreenHarness(std::string body = "Some text\n", ViewMode mode = ViewMode::Split) {
        set_ui_language(LANG_ENGLISH);
        // The lambda captures this, so a harness must stay where it was built; copying or moving
        // it would leave the clock lookup pointing at the old object.
        state.services.now = [this] { return clock; };
        state.palette = theme_palette(Theme::KeepLight);
        Note note;
        note.path = "/ws/folder/Shopping.md";
        note.rel_path = "folder/Shopping.md";
        note.title = "Shopping";
        note.meta.tags = {"a", "b", "c", "d", "e"};
        note.body = body;
        state.current_note = note;
        state.editor_text = body;
        state.screen = Screen::Note;
        state.view_mode = mode;
        // Also captures this: each frame reads the harness's current state and menu, so a test can
        // change them between frames.
        ui.set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 800));
            ImGui::Begin("pn-note-screen-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            note_screen(state, ImVec2(0, 0), ImVec2(1200, 800), nullptr, {}, menu);
            ImGui::End();
        });
        // Runs two frames up front, so each test starts with the screen already drawn and its
        // items in the registry.
        ui.frame(2);
    }
    // Draws one fresh frame before the lookup, so the answer reflects any state change made since
    // the previous frame.
    bool has(const std::string& id) {
        ui.frame();
        return test_registry_find(id).has_value();
    }
    // Returns the pending actions of one variant alternative, in the order they were queued, and
    // ignores all other kinds.
    template <class A>
    std::vector<A> queued() {
        std::vector<A> out;
        for (const AppAction& a : state.pending)
            if (auto* p = std::get_if<A>(&a)) out.push_back(*p);
        return out;
    }
    // Clicks the add-tag field, types `text` and, when `enter`, presses Enter.
    void type_tag(const std::string& text, bool enter) {
        ASSERT_TRUE(ui.click_item("note:add-tag"));
        ui.type_text(text);
        ui.frame();
        if (enter) ui.press_key(ImGuiKey_Enter);
    }
};

// Clicks every toolbar button once, in table order. Each click must queue exactly one Format
// action carrying that button's action, and nothing else.
TEST(NoteScreenToolbar, EachButtonQueuesItsFormatAction) {
    ScreenHarness h;
    std::vector<EditorAction> expected;
    for (const ToolbarButton& b : format_toolbar_buttons()) {
        ASSERT_TRUE(h.ui.click_item("toolbar:" + std::string(b.test_id))) << b.test_id;
        expected.push_back(b.action);
    }
    const std::vector<act::Format> got = h.queued<act::Format>();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].action.kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].action.level, expected[i].level) << i;
    }
    // No other kind of action was queued alongside the Format actions.
    EXPECT_EQ(h.state.pending.size(), got.size());
}

// Five separators are expected because five buttons in the table have group_end set; there is no
// sixth.
TEST(NoteScreenToolbar, FiveSeparatorsAndHiddenInTheViewerOnlyMode) {
    ScreenHarness h;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(h.has("toolbar:sep" + std::to_string(i))) << i;
    EXPECT_FALSE(h.has("toolbar:sep5"));
    // The separators follow H3, </>, “, ― and ⇐.
    const char* before[] = {"H3", "InlineCode", "Quote", "HorizontalRule", "Outdent"};
    h.ui.frame();
    for (int i = 0; i < 5; ++i) {
        auto sep = test_registry_find("toolbar:sep" + std::to_string(i));
        auto button = test_registry_find(std::string("toolbar:") + before[i]);
        ASSERT_TRUE(sep && button);
        // A separator starts 2 points to the right of the button that ends its group, within half
        // a point.
        EXPECT_NEAR(sep->Min.x, button->Max.x + 2.0f, 0.5f) << before[i];
    }
    // The toolbar shows in Edit mode as well as Split, but not in Preview.
    h.state.view_mode = ViewMode::Edit;
    EXPECT_TRUE(h.has("toolbar:Bold"));
    h.state.view_mode = ViewMode::Preview;
    EXPECT_FALSE(h.has("toolbar:Bold"));
}

// A query of only whitespace counts as no search, so Back queues one SetScreen action returning to
// the card list.
TEST(NoteScreenHeader, BackButtonReturnsToTheCardsWhenTheSearchIsBlank) {
    ScreenHarness h;
    h.state.query = "   ";
    ASSERT_TRUE(h.ui.click_item("note:back"));
    ASSERT_EQ(h.state.pending.size(), 1u);
    EXPECT_EQ(std::get<act::SetScreen>(h.state.pending[0]).screen, Screen::CardList);
}

// With a non-blank query and three results, Back becomes a wide text button and queues
// BackToResults.
TEST(NoteScreenHeader, BackButtonReturnsToTheResultsWhileSearching) {
    ScreenHarness h;
    h.state.query = "milk";
    h.state.results.resize(3);
    h.ui.frame();
    const auto wide = test_registry_find("note:back");
    ASSERT_TRUE(wide);
    EXPECT_GT(wide->Max.x - wide->Min.x, 40.0f);  // a text button, not the round 28-point one
    ASSERT_TRUE(h.ui.click_item("note:back"));
    ASSERT_EQ(h.state.pending.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<act::BackToResults>(h.state.pending[0]));
}

// The unsaved mark is absent at first. A title click replaces the Help dialog with Rename,
// prefilled with the title, and queues no action.
TEST(NoteScreenHeader, TitleClickOpensRenameWithTheTitleAndDirtyShowsTheMark) {
    ScreenHarness h;
    EXPECT_FALSE(h.has("note:unsaved"));
    h.state.dialog = dlg::Help{};
    ASSERT_TRUE(h.ui.click_item("note:title"));
    ASSERT_TRUE(std::holds_alternative<dlg::Rename>(h.state.dialog));
    EXPECT_EQ(std::get<dlg::Rename>(h.state.dialog).name, "Shopping");
    EXPECT_TRUE(h.state.pending.empty());
    // The mark appears only once unsaved_changes is set; the path label shows either way.
    h.state.unsaved_changes = true;
    EXPECT_TRUE(h.has("note:unsaved"));
    EXPECT_TRUE(h.has("note:path"));
}

// For each script, the title and path must be drawn in their shaped form, never raw. The title
// must be drawn at 17 points in bold and the path at 11 points in regular weight.
TEST(NoteScreenHeader, TitleAndPathAreShapedAndTheTitleIsBold) {
    // The script fonts of the machine, when it has them, so that Hindi is shaped as well;
    // Arabic is reordered (right to left) even without them.
    FontIndex index;
    // Scans the system font directory and loads whatever script fonts it finds; the result of
    // loading is ignored, because the Hindi case below skips itself when nothing shapes it.
    scan_font_dir("/usr/share/fonts", 0, index);
    (void)load_script_fonts(index);
    ScreenHarness h;
    const std::string arabic = "\u0645\u0644\u0627\u062D\u0638\u0629 \u0639\u0631\u0628\u064A\u0629";
    const std::string hindi = "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E";
    for (const std::string& title : {arabic, hindi}) {
        h.state.current_note->title = title;
        h.state.current_note->rel_path = "notes/" + title + ".md";
        h.ui.frame();
        const std::string shaped_title = shape_text(title, false).str();
        const std::string shaped_path = shape_text("notes/" + title + ".md", false).str();
        // If shaping leaves the Hindi text unchanged, no Devanagari font was found, and the checks
        // below would be meaningless for it.
        if (title == hindi && shaped_title == title) continue;  // no Devanagari font here
        ASSERT_NE(shaped_title, title);
        const DrawnText *drawn_title = nullptr, *drawn_path = nullptr;
        for (const DrawnText& d : test_registry_texts()) {
            if (d.text == shaped_title) drawn_title = &d;
            if (d.text == shaped_path) drawn_path = &d;
            // Any drawn text equal to the raw title means the title bypassed shaping.
            EXPECT_NE(d.text, title) << "the title was drawn unshaped";
        }
        ASSERT_TRUE(drawn_title) << title;
        EXPECT_EQ(drawn_title->size, 17.0f);
        EXPECT_TRUE(drawn_title->bold);
        ASSERT_TRUE(drawn_path) << title;
        EXPECT_EQ(drawn_path->size, 11.0f);
        EXPECT_FALSE(drawn_path->bold);
    }
    // A click on the shaped title still renames the note by its own title.
    ASSERT_TRUE(h.ui.click_item("note:title"));
    ASSERT_TRUE(std::holds_alternative<dlg::Rename>(h.state.dialog));
    EXPECT_EQ(std::get<dlg::Rename>(h.state.dialog).name, h.state.current_note->title);
}

// A title too long for the row is cut with an ellipsis before the first button of the note's
// menu, measured in the bold face it is drawn in.
TEST(NoteScreenHeader, ALongTitleEndsBeforeTheButtons) {
    // The machine's fonts, whose bold face is wider than the regular one.
    FontDefinitions defs;
    // Loads real font definitions into the atlas, so the bold title is measured with a face wider
    // than the regular one.
    install_fonts(defs, FontPairing::Gothic, Script::Latin);
    font_atlas().set_definitions(std::move(defs));
    ScreenHarness h;
    bake_fonts_here();
    std::string title;
    // Twenty copies of a 25-character phrase make a 500-character title, far wider than the
    // 1200-point window.
    for (int i = 0; i < 20; ++i) title += "Quarterly planning notes ";
    h.state.current_note->title = title;
    // Frames alternate with atlas rebuilds, so the newly installed fonts are in use before the
    // title is measured.
    for (int i = 0; i < 3; ++i) {
        h.ui.frame();
        if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    h.ui.frame();
    const auto drawn = test_registry_find("note:title");
    ASSERT_TRUE(drawn);
    // A large value stands for "no button found"; the assert below requires at least one of the
    // menu buttons to exist.
    float buttons_left = 1e9f;
    for (const char* id : {"note:color", "note:pin", "note:delete", "note:copy", "note:export", "note:print", "note:move"}) {
        if (auto r = test_registry_find(id)) buttons_left = std::min(buttons_left, r->Min.x);
    }
    ASSERT_LT(buttons_left, 1e9f);
    // The title's clickable box must end at or before the left edge of the leftmost menu button.
    EXPECT_LE(drawn->Max.x, buttons_left);
    const DrawnText* text = nullptr;
    for (const DrawnText& d : test_registry_texts())
        if (d.size == 17.0f && d.bold) text = &d;
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text.ends_with("\u2026") || text->text.ends_with("...")) << text->text;
    park_fonts();
}

// A note filed in a folder named in a right-to-left script: the path under its title stays one
// left-to-right piece, the folder first and ".md" at its end, in either interface direction.
TEST(NoteScreenHeader, APathStartingRightToLeftIsDrawnWhole) {
    ScreenHarness h;
    const std::string paths[] = {
        "\u0645\u0634\u0627\u0631\u064A\u0639/\u062A\u0642\u0631\u064A\u0631 2024.md",  // مشاريع/تقرير 2024.md
        "\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD/\u05D3\u05D5\u05D7.md",          // פרויקטים/דוח.md
    };
    for (const char* lang : {"en", "he"}) {
        // language_index_for_code is dereferenced directly, so "en" and "he" must both be known
        // language codes.
        set_ui_language(*language_index_for_code(lang));
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(lang) + " " + path);
            h.state.current_note->rel_path = path;
            h.ui.frame();
            const DrawnText* drawn_path = nullptr;
            for (const DrawnText& d : test_registry_texts())
                if (d.size == 11.0f && d.text.find(".md") != std::string::npos) drawn_path = &d;
            ASSERT_NE(drawn_path, nullptr);
            EXPECT_TRUE(drawn_path->text.ends_with(".md")) << drawn_path->text;
        }
    }
    set_ui_language(LANG_ENGLISH);
}

// The path's hover text is the note's whole path, drawn as the path under the title is: one
// left-to-right piece with its folders in order and ".md" at its end, in either interface direction.
TEST(NoteScreenHeader, ThePathsHoverTextKeepsThePathInOrder) {
    ScreenHarness h;
    const std::string paths[] = {
        "/ws/\u0645\u0634\u0627\u0631\u064A\u0639/\u062A\u0642\u0631\u064A\u0631 2024.md",  // /ws/مشاريع/تقرير 2024.md
        "/ws/\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD/\u05D3\u05D5\u05D7.md",          // /ws/פרויקטים/דוח.md
    };
    for (const char* lang : {"en", "ar", "he"}) {
        set_ui_language(*language_index_for_code(lang));
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(lang) + " " + path);
            h.state.current_note->path = path;
            h.ui.frame();
            const auto label = test_registry_find("note:path");
            ASSERT_TRUE(label);
            // Hovers the centre of the path label, then runs two frames so the tooltip can be
            // drawn.
            h.ui.move_mouse(ImVec2((label->Min.x + label->Max.x) * 0.5f, (label->Min.y + label->Max.y) * 0.5f));
            h.ui.frame(2);
            // shaped_path is the form the path takes under the title; the hover text must match it
            // exactly.
            EXPECT_TRUE(drew_text(shaped_path(path).str())) << "the hover text is not the path as one piece";
            // Moves the mouse off the window, so the tooltip from this round does not carry into
            // the next one.
            h.ui.move_mouse(ImVec2(-100, -100));
        }
    }
    set_ui_language(LANG_ENGLISH);
}

TEST(NoteScreenTags, ArabicTagChipIsShapedRightToLeft) {
    ScreenHarness h;
    const std::string tag = "\u0639\u0631\u0628\u064A";  // عربي
    h.state.current_note->meta.tags = {tag, "work"};
    h.ui.frame();
    // The chip text is the tag with "#" in front, shaped as one piece; shaping must change it, or
    // the right-to-left check proves nothing.
    const std::string shaped = shape_text("#" + tag, false).str();
    ASSERT_NE(shaped, "#" + tag);
    EXPECT_EQ(tag_chip_text(tag), shaped);
    // Read right to left: the "#" stands at the right end, after the word in drawing order.
    EXPECT_EQ(shaped.back(), '#');
    bool drawn_shaped = false, drawn_latin = false;
    for (const DrawnText& d : test_registry_texts()) {
        EXPECT_NE(d.text, "#" + tag) << "the tag was drawn unshaped";
        drawn_shaped = drawn_shaped || d.text == shaped;
        drawn_latin = drawn_latin || d.text == "#work";
    }
    EXPECT_TRUE(drawn_shaped);
    EXPECT_TRUE(drawn_latin);
    // A click still removes the tag itself.
    ASSERT_TRUE(h.ui.click_item("tag:0"));
    const auto sets = h.queued<act::SetTags>();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].tags, (std::vector<std::string>{"work"}));
}

// Draws note_tag_chips alone in its own 1200×400 window, with its own text and action list. The
// hint width and frame padding are taken inside the frame, so they use the font current while the
// field is drawn.
TEST(NoteScreenTags, AddTagFieldGivesItsHintRoomInEveryLanguage) {
    // The field is as wide as its hint needs in the interface language, with air at its end,
    // and never narrower than 110 points.
    HeadlessUi ui(ImVec2(1200, 400));
    const Palette pal = theme_palette(Theme::KeepLight);
    std::string text;
    std::vector<AppAction> pending;
    float hint_w = 0, padding = 0;
    ui.set_frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 400));
        ImGui::Begin("pn-tags-test", nullptr, ImGuiWindowFlags_NoDecoration);
        note_tag_chips(NoteColor::Default, pal, {"work"}, text, pending);
        const std::string hint(tr("タグを追加", "Add tag").text());
        hint_w = ImGui::CalcTextSize(hint.c_str()).x;
        padding = ImGui::GetStyle().FramePadding.x;
        ImGui::End();
    });
    for (uint8_t lang = 0; lang < LANGUAGE_COUNT; ++lang) {
        set_ui_language(lang);
        ui.frame(2);
        const std::string code(LANGUAGES[lang].code);
        auto field = test_registry_find("note:add-tag");
        ASSERT_TRUE(field) << code;
        const float w = field->Max.x - field->Min.x;
        EXPECT_GE(w, 110.0f) << code;
        // Worked example: with a hint 80 points wide and padding 4, the lower bound is 94 and the
        // upper bound is max(110, 100) = 110, so the field must be exactly 110.
        EXPECT_GE(w, hint_w + 2.0f * padding + 6.0f) << code;
        EXPECT_LE(w, std::max(110.0f, hint_w + 2.0f * padding + 12.0f)) << code;
    }
    set_ui_language(LANG_ENGLISH);
}

TEST(NoteScreenTags, ClickingAChipQueuesTheListWithoutIt) {
    ScreenHarness h;
    // tag:2 is the third chip, "c", among the harness tags a to e.
    ASSERT_TRUE(h.ui.click_item("tag:2"));
    const auto sets = h.queued<act::SetTags>();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].tags, (std::vector<std::string>{"a", "b", "d", "e"}));
}

TEST(NoteScreenTags, EnterAddsTheTypedTagAndClearsTheField) {
    ScreenHarness h;
    // "##idea " cleans to "idea", which is appended after the existing five tags.
    h.type_tag("##idea ", true);
    auto sets = h.queued<act::SetTags>();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].tags, (std::vector<std::string>{"a", "b", "c", "d", "e", "idea"}));
    // Once Enter commits the tag, the field's text in state.ui is emptied.
    EXPECT_EQ(h.state.ui.add_tag_text, "");
}

TEST(NoteScreenTags, DuplicatesAndHashesOnlyAddNothingButClearTheField) {
    ScreenHarness h;
    // "#c" cleans to the existing "c", and " ### " cleans to nothing. Neither queues SetTags, but
    // Enter clears the field in both cases.
    h.type_tag("#c", true);
    EXPECT_TRUE(h.queued<act::SetTags>().empty());
    EXPECT_EQ(h.state.ui.add_tag_text, "");
    h.type_tag(" ### ", true);
    EXPECT_TRUE(h.queued<act::SetTags>().empty());
    EXPECT_EQ(h.state.ui.add_tag_text, "");
    // "C" differs from "c" only in case, so it is added.
    h.type_tag("C", true);
    ASSERT_EQ(h.queued<act::SetTags>().size(), 1u);
    EXPECT_EQ(h.queued<act::SetTags>()[0].tags.back(), "C");
}

TEST(NoteScreenTags, CommaCannotBeTypedIntoATag) {
    ScreenHarness h;
    // The comma is dropped as it is typed, before any commit, so the field already holds "xy".
    h.type_tag("x,y", false);
    EXPECT_EQ(h.state.ui.add_tag_text, "xy");
    h.ui.press_key(ImGuiKey_Enter);
    const auto sets = h.queued<act::SetTags>();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].tags.back(), "xy");
}

TEST(NoteScreenTags, ClickingElsewhereKeepsTheTypedText) {
    ScreenHarness h;
    h.type_tag("later", false);
    // Clicking elsewhere takes focus from the field without committing the tag.
    ASSERT_TRUE(h.ui.click_item("note:path"));
    h.ui.frame(2);
    EXPECT_EQ(h.state.ui.add_tag_text, "later");
    EXPECT_TRUE(h.queued<act::SetTags>().empty());
    // Another note: the text is still there.
    h.state.current_note->title = "Other";
    h.state.current_note->meta.tags.clear();
    h.ui.frame(2);
    EXPECT_EQ(h.state.ui.add_tag_text, "later");
}

TEST(NoteScreenActions, PinDeleteAndCopyQueueTheirActions) {
    ScreenHarness h;
    // Copy must take the editor text, which here differs from the saved note body.
    h.state.editor_text = "Edited, not saved yet\n";
    ASSERT_TRUE(h.ui.click_item("note:pin"));
    ASSERT_TRUE(h.ui.click_item("note:delete"));
    ASSERT_TRUE(h.ui.click_item("note:copy"));
    ASSERT_EQ(h.state.pending.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<act::TogglePin>(h.state.pending[0]));
    EXPECT_EQ(std::get<act::PromptDeleteNote>(h.state.pending[1]).path, "/ws/folder/Shopping.md");
    EXPECT_EQ(std::get<act::CopyToClipboard>(h.state.pending[2]).text, "Edited, not saved yet\n");
    // None of the three buttons opens a dialog; each only queues an action.
    EXPECT_TRUE(std::holds_alternative<dlg::None>(h.state.dialog));
}

TEST(NoteScreenActions, ColourPopupQueuesTheChosenColourAndCloses) {
    ScreenHarness h;
    h.state.current_note->meta.color = NoteColor::Mint;
    // The colour popup items exist only while the popup is open.
    EXPECT_FALSE(h.has("pn-note-color-4"));
    ASSERT_TRUE(h.ui.click_item("note:color"));
    EXPECT_TRUE(h.has("pn-note-color-4"));
    // The colour the note already has is queued as well.
    ASSERT_TRUE(h.ui.click_item("pn-note-color-4"));
    const auto colors = h.queued<act::SetNoteColor>();
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_EQ(colors[0].color, NoteColor::Mint);
    // The popup closes after the choice, so its items are gone on the next frame.
    EXPECT_FALSE(h.has("pn-note-color-4"));
}

// Uses the default menu options: export and print are hidden, and move is shown.
TEST(NoteScreenActions, ExportAndPrintAreHiddenUntilTheirDialogsExistMoveIsShown) {
    ScreenHarness h;
    EXPECT_TRUE(h.has("note:copy"));
    EXPECT_FALSE(h.has("note:export"));
    EXPECT_FALSE(h.has("note:print"));
    ASSERT_TRUE(h.has("note:move"));
    // The move button is the leftmost, just left of the copy button.
    auto move = test_registry_find("note:move"), copy = test_registry_find("note:copy");
    ASSERT_TRUE(move && copy);
    EXPECT_LT(move->Max.x, copy->Min.x);
    ASSERT_TRUE(h.ui.click_item("note:move"));
    ASSERT_TRUE(std::holds_alternative<dlg::Move>(h.state.dialog));
    // Move opens its dialog directly, with an empty folder.
    EXPECT_EQ(std::get<dlg::Move>(h.state.dialog).folder, "");
    // With move_button cleared, the move button is no longer drawn on the next frame.
    h.menu.move_button = false;
    h.ui.frame();
    EXPECT_FALSE(h.has("note:move"));
}

TEST(NoteScreenActions, ExportPrintAndMoveWhenEnabled) {
    ScreenHarness h;
    // dialog_buttons makes export and print appear.
    h.menu.dialog_buttons = true;
    h.state.dialog = dlg::Help{};
    ASSERT_TRUE(h.ui.click_item("note:export"));
    // Export leaves the dialog unchanged and only queues OpenExport; print and move set their
    // dialogs directly.
    EXPECT_TRUE(std::holds_alternative<dlg::Help>(h.state.dialog));
    ASSERT_EQ(h.state.pending.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<act::OpenExport>(h.state.pending[0]));
    ASSERT_TRUE(h.ui.click_item("note:print"));
    EXPECT_TRUE(std::holds_alternative<dlg::Print>(h.state.dialog));
    ASSERT_TRUE(h.ui.click_item("note:move"));
    ASSERT_TRUE(std::holds_alternative<dlg::Move>(h.state.dialog));
    EXPECT_EQ(std::get<dlg::Move>(h.state.dialog).folder, "");
    // Left to right: Move, Print, Save, Copy, Delete, Pin, Colour.
    h.ui.frame();
    float last = -1.0f;
    // Each button's left edge must lie strictly right of the previous one's; note:export is the
    // Save button.
    for (const char* id : {"note:move", "note:print", "note:export", "note:copy", "note:delete", "note:pin", "note:color"}) {
        auto r = test_registry_find(id);
        ASSERT_TRUE(r) << id;
        EXPECT_GT(r->Min.x, last) << id;
        last = r->Min.x;
    }
}

// ---- Viewer ----

TEST(NoteViewer, EmptyNoteShowsTheNotice) {
    // A body that is empty, or only newlines, shows the empty notice instead of the rendered body.
    ScreenHarness h("", ViewMode::Preview);
    EXPECT_TRUE(h.has("viewer:empty"));
    h.state.editor_text = "\n\n";
    EXPECT_TRUE(h.has("viewer:empty"));
    h.state.editor_text = "# Title\n";
    EXPECT_FALSE(h.has("viewer:empty"));
    EXPECT_TRUE(h.has("viewer:body"));
}

TEST(NoteViewer, TaskBoxRewritesItsOwnLine) {
    // Lines one and three are identical, so the toggle must be tied to the line's position, not
    // its text; the CRLF endings must also survive.
    ScreenHarness h("- [ ] Call\r\n- [ ] Call Bob\r\n- [ ] Call\r\n", ViewMode::Preview);
    ASSERT_TRUE(h.ui.click_item("pn-viewer-task-2"));
    EXPECT_EQ(h.state.editor_text, "- [ ] Call\r\n- [ ] Call Bob\r\n- [x] Call\r\n");
    EXPECT_TRUE(h.state.unsaved_changes);
    // Toggling marks the note unsaved and stamps the edit with the harness clock.
    EXPECT_EQ(h.state.last_edit_at, h.clock);
    // A second click on the same box unchecks it and restores the original text.
    ASSERT_TRUE(h.ui.click_item("pn-viewer-task-2"));
    EXPECT_EQ(h.state.editor_text, "- [ ] Call\r\n- [ ] Call Bob\r\n- [ ] Call\r\n");
}

TEST(NoteViewer, TaskWithAnotherMarkerIsLeftAlone) {
    // Only "- " task lines are toggled: clicking a box on a "* " line changes nothing and leaves
    // the note saved.
    ScreenHarness h("* [ ] star\n", ViewMode::Split);
    ASSERT_TRUE(h.ui.click_item("pn-viewer-task-0"));
    EXPECT_EQ(h.state.editor_text, "* [ ] star\n");
    EXPECT_FALSE(h.state.unsaved_changes);
}

TEST(NoteViewer, ScrollsToTheFirstHitOnceAndMarksOnlyWhileSearching) {
    std::string body;
    // Two hundred numbered lines with blank lines between them push the single hit far below the
    // first screen.
    for (int i = 0; i < 200; ++i) body += "Line " + std::to_string(i) + "\n\n";
    body += "The milk is here\n";
    ScreenHarness h(body, ViewMode::Preview);
    h.state.query = "milk";
    h.state.highlight_terms = {"milk"};
    h.state.scroll_to_first_hit = true;
    h.ui.frame();
    // The request is consumed on the first frame, and the first hit is registered in that same
    // frame.
    EXPECT_FALSE(h.state.scroll_to_first_hit);
    EXPECT_TRUE(test_registry_find("viewer:first-hit").has_value());
    h.ui.frame(2);
    ImGuiWindow* viewer = nullptr;
    for (ImGuiWindow* w : h.ui.context()->Windows)
        if (std::string_view(w->Name).find("pn-viewer-scroll") != std::string_view::npos) viewer = w;
    ASSERT_NE(viewer, nullptr);
    // After two more frames, the viewer has scrolled well down towards the hit.
    EXPECT_GT(viewer->Scroll.y, 100.0f);
    // Scrolling back up by hand stays: the request was served once.
    ImGui::SetCurrentContext(h.ui.context());
    viewer->ScrollTarget.y = 0.0f;
    h.ui.frame(2);
    EXPECT_LT(viewer->Scroll.y, 1.0f);
    // Without a search nothing is marked, so there is no first hit.
    h.state.query = "";
    h.state.scroll_to_first_hit = true;
    h.ui.frame(2);
    EXPECT_FALSE(test_registry_find("viewer:first-hit").has_value());
    EXPECT_LT(viewer->Scroll.y, 1.0f);
}

}  // namespace
