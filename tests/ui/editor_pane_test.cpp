#include "ui/editor_pane.hpp"

#include <gtest/gtest.h>

#include "editor/text_model.hpp"
#include "state/state.hpp"
#include "support/headless_ui.hpp"
#include "ui/test_registry.hpp"

namespace {
struct PaneHarness {
    HeadlessUi ui;
    AppState state;
    Instant clock = Instant{} + std::chrono::hours(1);

    PaneHarness() {
        state.services.now = [this] { return clock; };
        Note note;
        note.path = "/tmp/x.md";
        note.body = "- item";
        state.current_note = note;
        state.editor_text = note.body;
        ui.set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("pn-pane-test", nullptr, ImGuiWindowFlags_NoDecoration);
            editor_pane(state, 760, nullptr);
            ImGui::End();
        });
        ui.frame(2);
    }
    void press(ImGuiKey key, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeysDown[key] = true;
        ui.frame();
        io.KeysDown[key] = false;
        io.KeyShift = false;
        ui.frame();
    }
    std::vector<EditorAction::Kind> queued_kinds() {
        std::vector<EditorAction::Kind> out;
        for (const auto& a : state.pending)
            if (auto* f = std::get_if<act::Format>(&a)) out.push_back(f->action.kind);
        return out;
    }
};
}  // namespace

TEST(EditorPane, TypingMarksTheNoteChangedButMovingDoesNot) {
    PaneHarness h;
    h.state.focus_editor_requested = true;
    h.ui.frame();
    EXPECT_FALSE(h.state.focus_editor_requested);
    h.press(ImGuiKey_End);
    EXPECT_FALSE(h.state.unsaved_changes);
    h.clock += std::chrono::seconds(5);
    h.ui.type_text("!");
    EXPECT_TRUE(h.state.unsaved_changes);
    EXPECT_EQ(h.state.last_edit_at, h.clock);
    EXPECT_EQ(h.state.editor_text, "- item!");
}

TEST(EditorPane, EnterTabAndShiftTabQueueOneActionEachAndOnlyWithFocus) {
    PaneHarness h;
    h.press(ImGuiKey_Enter);  // not focused yet
    EXPECT_TRUE(h.queued_kinds().empty());
    h.state.pending_selection = std::make_pair(size_t{6}, size_t{6});
    h.ui.frame();
    EXPECT_EQ(h.state.editor_selection, (std::pair<size_t, size_t>{6, 6}));
    h.press(ImGuiKey_Tab, true);
    h.press(ImGuiKey_Tab);
    h.press(ImGuiKey_Enter);
    EXPECT_EQ(h.queued_kinds(), (std::vector<EditorAction::Kind>{EditorAction::Outdent, EditorAction::Indent,
                                                                 EditorAction::ListContinue}));
    EXPECT_EQ(h.state.editor_text, "- item");
}

TEST(EditorPane, SelectionIsReportedSmallerEndFirst) {
    PaneHarness h;
    h.state.pending_selection = std::make_pair(size_t{6}, size_t{2});  // cursor before anchor
    h.ui.frame();
    EXPECT_EQ(h.state.editor_selection, (std::pair<size_t, size_t>{2, 6}));
}

TEST(EditorPane, DrawsNothingWithoutAnOpenNote) {
    PaneHarness h;
    h.state.current_note.reset();
    h.ui.frame();
    EXPECT_FALSE(test_registry_find(AppState::editor_id).has_value());
}

// A click anywhere in the pane gives the editor the keyboard: below the text (past the editor's
// first rows, in the bottom margin) the caret goes to the end; in the left margin, to the start
// of the line beside it.
TEST(EditorPane, AClickAnywhereInThePaneFocusesTheEditor) {
    const struct {
        const char* name;
        ImVec2 at;
        const char* typed;
    } cases[] = {
        {"below the editor's rows", ImVec2(300, 520), "- itemZ"},
        {"in the bottom margin", ImVec2(300, 590), "- itemZ"},
        {"in the left margin", ImVec2(14, 20), "Z- item"},
    };
    for (const auto& c : cases) {
        PaneHarness h;
        h.ui.click(c.at);
        h.ui.type_text("Z");
        EXPECT_EQ(h.state.editor_text, c.typed) << c.name;
    }
}

// A change the program makes in place to a long note's text (a task ticked in the viewer keeps
// its size) reaches the editor once reported, as one step the user can take back.
TEST(EditorPane, AReportedChangeInPlaceOfALongNoteReachesTheEditor) {
    PaneHarness h;
    std::string body;
    while (body.size() < EditorModel::LONG_TEXT + 100) body += "- [ ] a task\n";
    h.state.current_note->body = body;
    h.state.editor_text = body;
    ++h.state.editor_loads;
    h.state.focus_editor_requested = true;
    h.ui.frame(3);
    const size_t box = body.size() / 2 / 13 * 13 + 3;  // the space inside one line's "[ ]"
    ASSERT_EQ(h.state.editor_text.substr(box - 1, 3), "[ ]");
    h.state.editor_text[box] = 'x';
    editor_text_written_outside(h.state);
    h.ui.frame();
    ASSERT_TRUE(h.state.editor_state);
    EXPECT_TRUE(h.state.editor_state->shadow == h.state.editor_text);  // (not printed: 64 KB)
    EXPECT_EQ(h.state.editor_state->undo.size(), 1u);
}
