// The whole window driven headless with mouse and key events, for what happens between two
// widgets or two notes: the editor's history per note, the first click after typing, Esc in
// the focused search box, the divider and sidebar-edge drags, and redo after a formatting key.
#include <gtest/gtest.h>

#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "app_fixture.hpp"
#include "markdown/lexer.hpp"
#include "support/headless_ui.hpp"
#include "text/text_stats.hpp"
#include "text/utf8.hpp"
#include "ui/ime.hpp"
#include "ui/test_registry.hpp"

using namespace std::chrono_literals;

namespace {

KeyPress key(Key k, bool ctrl = false, bool shift = false) { return KeyPress{k, ctrl, shift, false, false}; }

ImVec2 centre(const ItemRect& r) { return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2); }

class AcrossWidgets : public AppFixture {
public:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;

    void start_ui() {
        ui.reset();
        s = start();
        s->pending.clear();
        ui = interface_over(s);
        ui->frame(2);
    }
    ItemRect rect(const std::string& id) {
        ui->frame();
        auto r = test_registry_find(id);
        EXPECT_TRUE(r) << id;
        return r ? *r : ItemRect();
    }
    // A click in the editor's first line, right of its text.
    void click_editor() {
        const ItemRect r = rect(AppState::editor_id);
        ui->click(ImVec2(r.Max.x - 20, r.Min.y + 8));
    }
    // Comes to `from` from 300 px to its left and presses the left button in the same frame (as
    // a quick pointer does between two frames of an idle window), moves right by `dx` in
    // `steps` frames and lets go.
    void drag(ImVec2 from, float dx, int steps = 8) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(from.x - 300, from.y);
        ui->frame();
        io.MousePos = from;
        io.MouseDown[0] = true;
        ui->frame();
        for (int i = 1; i <= steps; ++i) {
            io.MousePos = ImVec2(from.x + dx * static_cast<float>(i) / static_cast<float>(steps), from.y);
            ui->frame();
        }
        io.MouseDown[0] = false;
        ui->frame(2);
    }
    // The input method as the window meets it: a composition typed, shown in the frames after.
    void compose(const std::string& text) {
        ime_apply_editing(ime_state(), {text, static_cast<int>(utf8_char_count(text)), -1}, ImeEventForm::Whole);
        ui->frame();
    }
    // Enter pressed: the input method commits what it still holds, which goes to whatever
    // field takes typed text now; the window, asked to reset it, has emptied it before.
    void enter_in_input_method() {
        ImeState& ime = ime_state();
        if (ime.reset_requested) {
            ime.reset_requested = false;
            ime_apply_editing(ime, {"", 0, 0}, ImeEventForm::Whole);
        }
        if (ime.composition.empty()) {
            ui->send_key(key(Key::Enter));
            return;
        }
        const std::string committed = ime.composition;
        ime_committed(ime);
        ui->type_text(committed);
    }
};

}  // namespace

TEST_F(AcrossWidgets, UndoAfterOpeningAnotherNoteLeavesThatNoteAndItsFileAlone) {
    note("a.md", "A", "alpha text\n");
    const fs::path b = note("b.md", "B", "beta text\n");
    const std::string b_file = read_file(b);
    start_ui();
    s->view_mode = ViewMode::Edit;
    ASSERT_TRUE(ui->click_item("note:a.md"));
    ASSERT_EQ(s->editor_text, "alpha text\n");
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("note:b.md"));
    ASSERT_EQ(s->editor_text, "beta text\n");
    click_editor();
    ui->send_key(key(Key::Z, true));
    ui->frame();
    EXPECT_EQ(s->editor_text, "beta text\n");
    EXPECT_FALSE(s->unsaved_changes);
    clock += 2s;
    ui->frame(2);
    EXPECT_EQ(read_file(b), b_file);

    // Typing in B and then opening A again: A's history is its own, B's typing is not in it.
    ui->type_text("more ");
    ASSERT_TRUE(s->unsaved_changes);
    handle_action(*s, act::OpenNote{*index_of(*s, "a.md")});
    ui->frame(2);
    click_editor();
    ui->send_key(key(Key::Z, true));
    EXPECT_EQ(s->editor_text, "alpha text\n");
    EXPECT_NE(read_file(b).find("beta textmore "), std::string::npos);
}

TEST_F(AcrossWidgets, SelectionAndScrollStartFreshInTheNextNote) {
    std::string long_body;
    for (int i = 0; i < 300; ++i) long_body += "line " + std::to_string(i) + "\n";
    note("a.md", "A", long_body);
    note("b.md", "B", long_body);
    start_ui();
    s->view_mode = ViewMode::Edit;
    open(*s, "a.md");
    const float top = rect(AppState::editor_id).Min.y;
    click_editor();
    ui->press_key(ImGuiKey_End, true);  // to the end: selection at the end, scrolled down
    ui->press_key(ImGuiKey_Home, true, true);  // and everything selected back to the start
    ui->press_key(ImGuiKey_End, true, true);
    ui->frame(2);
    ASSERT_LT(rect(AppState::editor_id).Min.y, top - 100);
    ASSERT_GT(s->editor_selection.second, 1000u);
    handle_action(*s, act::OpenNote{*index_of(*s, "b.md")});
    ui->frame(3);
    EXPECT_EQ(s->editor_selection, (std::pair<size_t, size_t>{0, 0}));
    EXPECT_FLOAT_EQ(rect(AppState::editor_id).Min.y, top);
}

TEST_F(AcrossWidgets, FirstClickAfterTypingActsOnEveryWidget) {
    struct Case {
        const char* widget;
        std::function<void(AcrossWidgets&)> after_click;  // more input once the widget was clicked
        std::function<bool(const AppState&)> done;
    };
    const Case cases[] = {
        {"toolbar:Bold", nullptr, [](const AppState& s) { return s.editor_text.find("**") != std::string::npos; }},
        {"note:pin", nullptr, [](const AppState& s) { return s.current_note && s.current_note->meta.pinned; }},
        {"note:back", nullptr, [](const AppState& s) { return s.screen == Screen::CardList; }},
        {"note:add-tag",
         [](AcrossWidgets& t) {
             t.ui->type_text("idea");
             t.ui->send_key(key(Key::Enter));
         },
         [](const AppState& s) {
             return s.current_note && s.current_note->meta.tags == std::vector<std::string>{"idea"};
         }},
        {"pn-view-edit", nullptr, [](const AppState& s) { return s.view_mode == ViewMode::Edit; }},
        {"note:b.md", nullptr, [](const AppState& s) { return s.current_note && s.current_note->rel_path == "b.md"; }},
        {"tree:sub", nullptr, [](const AppState& s) { return s.selected_folder == std::optional<std::string>("sub"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        note("a.md", "A", "alpha\n");
        note("b.md", "B", "beta\n");
        note("sub/c.md", "C", "gamma\n");
        start_ui();
        s->view_mode = ViewMode::Split;
        open(*s, "a.md");
        ui->frame(2);
        click_editor();
        ui->type_text("typed");
        ASSERT_EQ(s->editor_text, "alphatyped\n");
        const ItemRect r = rect(c.widget);
        ui->click(centre(r));
        if (c.after_click) c.after_click(*this);
        ui->frame(2);
        EXPECT_TRUE(c.done(*s));
        EXPECT_EQ(s->editor_text.find("idea"), std::string::npos);  // typed text went where it belongs
    }
}

TEST_F(AcrossWidgets, EscInTheFocusedSearchBoxClearsTheQueryForGood) {
    note("a.md", "A", "road trip\n");
    start_ui();
    ASSERT_TRUE(ui->click_item("pn-search"));
    ui->type_text("road");
    ASSERT_EQ(s->query, "road");
    EXPECT_TRUE(ui->send_key(key(Key::Escape)));
    ui->frame(2);
    EXPECT_EQ(s->query, "");
    ui->type_text("x");
    EXPECT_EQ(s->query, "x");
    ui->frame(2);
    EXPECT_EQ(s->query, "x");
}

TEST_F(AcrossWidgets, DividerAndSidebarEdgeFollowTheMouse) {
    note("a.md", "A", "alpha\n");
    start_ui();
    s->view_mode = ViewMode::Split;
    open(*s, "a.md");
    ui->frame(2);
    // The split divider: 80 px each way, then from the left limit.
    const float x0 = rect("pn-split-divider").Min.x;
    drag(centre(rect("pn-split-divider")), 80);
    EXPECT_NEAR(rect("pn-split-divider").Min.x, x0 + 80, 1.0f);
    drag(centre(rect("pn-split-divider")), -80);
    EXPECT_NEAR(rect("pn-split-divider").Min.x, x0, 1.0f);
    drag(centre(rect("pn-split-divider")), -2000);
    EXPECT_FLOAT_EQ(s->config.split_ratio, 0.2f);
    const float at_limit = rect("pn-split-divider").Min.x;
    drag(centre(rect("pn-split-divider")), 80);
    EXPECT_NEAR(rect("pn-split-divider").Min.x, at_limit + 80, 1.0f);

    // The sidebar edge: wider by 80, narrower by 80, and away from its minimum.
    const float e0 = rect("pn-sidebar-edge").Min.x;
    drag(centre(rect("pn-sidebar-edge")), 80);
    EXPECT_NEAR(rect("pn-sidebar-edge").Min.x, e0 + 80, 1.0f);
    drag(centre(rect("pn-sidebar-edge")), -80);
    EXPECT_NEAR(rect("pn-sidebar-edge").Min.x, e0, 1.0f);
    drag(centre(rect("pn-sidebar-edge")), -2000);
    const float at_min = rect("pn-sidebar-edge").Min.x;
    EXPECT_NEAR(at_min, 190 - 4, 1.0f);
    drag(centre(rect("pn-sidebar-edge")), 80);
    EXPECT_NEAR(rect("pn-sidebar-edge").Min.x, at_min + 80, 1.0f);
}

TEST_F(AcrossWidgets, RedoAfterAFormattingKeyRestoresItsSelection) {
    note("a.md", "A", "hello world");
    start_ui();
    s->view_mode = ViewMode::Edit;
    open(*s, "a.md");
    ui->frame(2);
    click_editor();
    ui->send_key(key(Key::End, true));
    ui->press_key(ImGuiKey_LeftArrow, true, true);  // "world" selected
    ASSERT_EQ(s->editor_selection, (std::pair<size_t, size_t>{6, 11}));
    EXPECT_TRUE(ui->send_key(key(Key::B, true)));
    ui->frame(2);
    ASSERT_EQ(s->editor_text, "hello **world**");
    ASSERT_EQ(s->editor_selection, (std::pair<size_t, size_t>{8, 13}));
    ui->send_key(key(Key::Z, true));
    ui->frame();
    EXPECT_EQ(s->editor_text, "hello world");
    EXPECT_EQ(s->editor_selection, (std::pair<size_t, size_t>{6, 11}));
    ui->send_key(key(Key::Z, true, true));
    ui->frame();
    EXPECT_EQ(s->editor_text, "hello **world**");
    EXPECT_EQ(s->editor_selection, (std::pair<size_t, size_t>{8, 13}));
}

// The viewer and the status bar take the text the editor has just drawn by its revision number
// instead of reading it again. After every frame of typing, deleting, copying and pasting,
// undo and redo, a formatting action, a task ticked in the viewer and a switch to the viewer
// alone, both hold what the whole text gives: the viewer the same text, the status bar the
// counts of the whole text.
TEST_F(AcrossWidgets, TheViewerAndTheStatusBarFollowEveryChangeOfTheText) {
    note("a.md", "A", "# Tasks\n\n- [ ] first\n- [ ] second\n\nSome words here.\n");
    start_ui();
    s->view_mode = ViewMode::Split;
    open(*s, "a.md");
    bool ticked_in_viewer = false;  // the text changes after the viewer drew it, in the same frame
    int checked = 0;
    ui->set_frame([&] {
        update(*s);
        if (!s->current_note) return;
        const TextStats want = text_stats(s->editor_text), got = s->ui.status_counts.stats();
        EXPECT_EQ(got.chars, want.chars) << s->editor_text;
        EXPECT_EQ(got.words, want.words) << s->editor_text;
        EXPECT_EQ(got.lines, want.lines) << s->editor_text;
        if (!ticked_in_viewer) {
            // The viewer keeps a copy of the text only while the change log does not tell it.
            const ViewerDocument& doc = s->ui.note_viewer.doc;
            EXPECT_EQ(doc.text_size, s->editor_text.size());
            if (doc.text_held) {
                EXPECT_EQ(doc.text, s->editor_text);
            }
            const MarkdownDocument whole = parse_markdown_document(s->editor_text);
            EXPECT_EQ(s->ui.note_viewer.doc.starts, whole.starts) << s->editor_text;
            EXPECT_EQ(s->ui.note_viewer.doc.blocks.size(), whole.blocks.size()) << s->editor_text;
        }
        ++checked;
    });
    ui->frame(2);
    ticked_in_viewer = true;
    ASSERT_TRUE(ui->click_item("pn-viewer-task-2")  /* "- [ ] first" is line 2 */);
    ticked_in_viewer = false;
    ui->frame(2);
    EXPECT_NE(s->editor_text.find("- [x] first"), std::string::npos);
    click_editor();
    ui->type_text("typed words ");
    ui->press_key(ImGuiKey_Backspace);
    ui->press_key(ImGuiKey_Backspace, true);
    ui->press_key(ImGuiKey_Home, true);
    ui->type_text("At the start\n\n");
    ui->press_key(ImGuiKey_End, true, true);  // all of it selected from the start of the last line on
    ui->send_key(key(Key::C, true));
    ui->press_key(ImGuiKey_End, true);
    ui->send_key(key(Key::V, true));
    ui->send_key(key(Key::V, true));
    ui->send_key(key(Key::Z, true));
    ui->send_key(key(Key::Y, true));
    clock += 2s;
    ui->frame(2);
    handle_action(*s, act::Format{EditorAction{EditorAction::Heading, 2}});  // between frames
    ui->frame(2);
    ui->send_key(key(Key::Z, true));
    ui->frame(2);
    s->view_mode = ViewMode::Preview;
    ui->frame(2);
    EXPECT_GT(checked, 40);
}

// A composition belongs to the field it is typed in: when that field loses the keyboard focus,
// the composition goes into it, and the Enter that would have committed it elsewhere finds the
// input method empty.
TEST_F(AcrossWidgets, ACompositionOpenWhenTheFocusMovesLandsInTheEditor) {
    struct Case {
        const char* name;
        const char* clicked;  // what is clicked mid-composition
        const char* composed;
    };
    for (const Case& c : {Case{"the search box", "pn-search", "きょう"},
                          Case{"nothing (a label of the status bar)", "pn-status-count", "にほんご"}}) {
        ime_state() = ImeState{};
        note("a.md", "A", "first line\n");
        start_ui();
        s->view_mode = ViewMode::Edit;
        ASSERT_TRUE(ui->click_item("note:a.md")) << c.name;
        click_editor();  // the caret at the end of the first line
        compose(c.composed);
        ASSERT_TRUE(ui->click_item(c.clicked)) << c.name;
        enter_in_input_method();
        ui->frame(2);
        EXPECT_EQ(s->editor_text, std::string("first line") + c.composed + "\n") << c.name;
        EXPECT_EQ(s->query, "") << c.name;
        EXPECT_TRUE(s->unsaved_changes) << c.name;
        EXPECT_TRUE(ime_state().composition.empty()) << c.name;
    }
    ime_state() = ImeState{};
}

// The other way round: a composition in the search box stays in the search when the editor is
// clicked, and the note is left alone.
TEST_F(AcrossWidgets, ACompositionInTheSearchBoxStaysInTheSearchWhenTheEditorIsClicked) {
    ime_state() = ImeState{};
    note("a.md", "A", "first line\n");
    start_ui();
    s->view_mode = ViewMode::Edit;
    ASSERT_TRUE(ui->click_item("note:a.md"));
    ASSERT_TRUE(ui->click_item("pn-search"));
    compose("べた");
    click_editor();
    enter_in_input_method();
    ui->frame(2);
    EXPECT_EQ(s->query, "べた");
    EXPECT_EQ(s->editor_text, "first line\n");
    EXPECT_TRUE(ime_state().composition.empty());
    ime_state() = ImeState{};
}

// Typing and undoing back to the text on disk leaves nothing unsaved.
TEST_F(AcrossWidgets, UndoingBackToTheTextOnDiskIsNotUnsaved) {
    note("a.md", "A", "alpha text\n");
    start_ui();
    s->view_mode = ViewMode::Edit;
    ASSERT_TRUE(ui->click_item("note:a.md"));
    ui->frame(2);
    click_editor();
    ui->type_text("more");
    ASSERT_TRUE(s->unsaved_changes);
    ui->send_key(key(Key::Z, true));
    ui->frame();
    EXPECT_EQ(s->editor_text, "alpha text\n");
    EXPECT_FALSE(s->unsaved_changes);
}
