/*
 * Drives the text editor widget through a headless UI, one simulated frame at a time, and checks
 * both its result struct and the edited string. EditorHarness owns the string, the editor state
 * and the options. Its frame callback draws the editor in a fixed window, counts reported changes
 * and clears the one-shot options after each draw. A test therefore sets such an option, runs a
 * frame and then reads `last`.
 */
#include "ui/text_editor.hpp"

#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "ui/ime.hpp"

namespace {
// An editor in a fixed window, driven frame by frame.
struct EditorHarness {
    HeadlessUi ui;
    std::string text;
    EditorState state;
    TextEditorOptions options;
    TextEditorResult last;
    // Sum of `changed` over all frames, so a test can tell a user edit from the program's own
    // change or a plain cursor move.
    int changes = 0;

    EditorHarness() {
        options.width = 600;
        options.font_size = 13;
        options.min_rows = 10;
        ui.set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 400));
            // Without decoration no title bar pushes the content down, and the mouse test counts
            // positions from the window padding.
            ImGui::Begin("pn-editor-test", nullptr, ImGuiWindowFlags_NoDecoration);
            last = text_editor("editor", text, state, options);
            changes += last.changed;
            // Cleared after each draw, so a focus request, selection or scroll target set between
            // frames reaches exactly one frame.
            options.request_focus = false;
            options.set_selection.reset();
            options.scroll_to_char.reset();
            ImGui::End();
        });
        options.request_focus = true;
        // Focus is requested for the first of two frames, so the editor has the keyboard before
        // any test types.
        ui.frame(2);
    }
    void wait_seconds(double s) {
        // Sixty frames for each second plus one, so the wait does not fall short: 1.2 s gives 73
        // frames.
        int frames = static_cast<int>(s * 60) + 1;
        ui.frame(frames);
    }
};
}  // namespace

TEST(TextEditor, TypingChangesTheTextButMovingTheCursorDoesNot) {
    EditorHarness h;
    EXPECT_TRUE(h.last.focused);
    h.ui.type_text("héllo 世界");
    EXPECT_EQ(h.text, "héllo 世界");
    EXPECT_EQ(h.changes, 1);
    // The cursor counts characters, not bytes: h, é, l, l, o, a space and two ideographs make 8,
    // where UTF-8 bytes would give 13.
    EXPECT_EQ(h.last.sel_start, 8u);
    h.ui.press_key(ImGuiKey_LeftArrow);
    h.ui.press_key(ImGuiKey_LeftArrow, false, true);  // Shift: select backwards
    EXPECT_EQ(h.changes, 1);
    // Left moves 8 to 7, then Shift+Left extends back to 6, giving the selection 6..7 with no edit
    // counted.
    EXPECT_EQ(h.last.sel_start, 6u);
    EXPECT_EQ(h.last.sel_end, 7u);
    h.ui.press_key(ImGuiKey_Home);
    EXPECT_EQ(h.last.sel_start, 0u);
    h.ui.press_key(ImGuiKey_End, false, true);
    EXPECT_EQ(h.last.sel_start, 0u);
    EXPECT_EQ(h.last.sel_end, 8u);
    // With 0..8 selected, Backspace removes the whole selection.
    h.ui.press_key(ImGuiKey_Backspace);
    EXPECT_EQ(h.text, "");
}

TEST(TextEditor, EnterTabAndShiftTabInsertNothingAndAreReported) {
    EditorHarness h;
    h.ui.type_text("- item");
    struct Case {
        ImGuiKey key;
        bool shift;
        bool enter, tab, shift_tab;
    };
    // Each key is held for one frame and released for the next, so every case is a fresh press
    // read from that single frame.
    for (const Case& c : {Case{ImGuiKey_Enter, false, true, false, false}, Case{ImGuiKey_Tab, false, false, true, false},
                          Case{ImGuiKey_Tab, true, false, false, true}}) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = c.shift;
        io.KeysDown[c.key] = true;
        h.ui.frame();
        EXPECT_EQ(h.last.enter_pressed, c.enter);
        EXPECT_EQ(h.last.tab_pressed, c.tab);
        EXPECT_EQ(h.last.shift_tab_pressed, c.shift_tab);
        io.KeysDown[c.key] = false;
        io.KeyShift = false;
        h.ui.frame();
    }
    // Enter and both Tab forms are only reported; no line break or tab was inserted.
    EXPECT_EQ(h.text, "- item");
    EXPECT_TRUE(h.last.focused);  // Tab did not move the focus away
}

TEST(TextEditor, KeysDoNothingWithoutFocus) {
    EditorHarness h;
    h.ui.click(ImVec2(630, 395));  // outside the editor's rectangle: focus goes
    EXPECT_FALSE(h.last.focused);
    h.ui.type_text("x");
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[ImGuiKey_Enter] = true;
    h.ui.frame();
    EXPECT_FALSE(h.last.enter_pressed);
    io.KeysDown[ImGuiKey_Enter] = false;
    // Neither the typed x nor Enter reached the unfocused editor.
    EXPECT_EQ(h.text, "");
}

TEST(TextEditor, UndoStepsFollowPausesAndRedoRestores) {
    EditorHarness h;
    h.ui.type_text("abc");
    h.wait_seconds(1.2);  // a pause records a step
    h.ui.type_text("def");
    // The first Ctrl+Z undoes the step typed after the pause, and the second undoes the one before
    // it.
    h.ui.press_key(ImGuiKey_Z, true);
    EXPECT_EQ(h.text, "abc");
    h.ui.press_key(ImGuiKey_Z, true);
    EXPECT_EQ(h.text, "");
    h.ui.press_key(ImGuiKey_Y, true);
    EXPECT_EQ(h.text, "abc");
    h.ui.press_key(ImGuiKey_Z, true, true);  // Ctrl+Shift+Z redoes too
    EXPECT_EQ(h.text, "abcdef");
    // The redo leaves the cursor after the restored text, at 6.
    EXPECT_EQ(h.last.sel_start, 6u);
}

TEST(TextEditor, OutsideChangesAreShownAndUndoable) {
    EditorHarness h;
    h.ui.type_text("line");
    h.text = "# line\n";  // a formatting action between frames
    // 2..6 covers 'line' after the inserted '# '.
    h.options.set_selection = std::make_pair(size_t{2}, size_t{6});
    h.ui.frame();
    EXPECT_EQ(h.text, "# line\n");
    EXPECT_EQ(h.last.sel_start, 2u);
    EXPECT_EQ(h.last.sel_end, 6u);
    EXPECT_EQ(h.changes, 1);  // the program's own change is not a user edit
    // The program's change is on the undo stack, so undoing it gives back the typed text.
    h.ui.press_key(ImGuiKey_Z, true);
    EXPECT_EQ(h.text, "line");
    h.text.assign(1, 'x');  // shrinking under the cursor clamps it
    h.ui.frame();
    // The old selection reached past the new one-character text, so it must now end at 1 or
    // before.
    EXPECT_LE(h.last.sel_end, 1u);
}

TEST(TextEditor, ClipboardCutCopyPaste) {
    EditorHarness h;
    h.ui.type_text("one two");
    h.ui.press_key(ImGuiKey_A, true);
    h.ui.press_key(ImGuiKey_C, true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "one two");
    h.ui.press_key(ImGuiKey_End);
    h.ui.press_key(ImGuiKey_V, true);
    EXPECT_EQ(h.text, "one twoone two");
    // Pasting turns CR LF and a lone CR into LF.
    ImGui::SetClipboardText("a\r\nb\rc");
    h.ui.press_key(ImGuiKey_V, true);
    EXPECT_EQ(h.text, "one twoone twoa\nb\nc");
    h.ui.press_key(ImGuiKey_A, true);
    h.ui.press_key(ImGuiKey_X, true);
    EXPECT_EQ(h.text, "");
}

TEST(TextEditor, WordJumpsAndWordDeletion) {
    EditorHarness h;
    h.ui.type_text("alpha beta, gamma");
    h.ui.press_key(ImGuiKey_LeftArrow, true);
    // From 17, Ctrl+Left stops at 12, the start of gamma, then at 10, the comma, which is a stop
    // of its own.
    EXPECT_EQ(h.last.sel_start, 12u);
    h.ui.press_key(ImGuiKey_LeftArrow, true);
    EXPECT_EQ(h.last.sel_start, 10u);
    // Ctrl+Backspace from 10 removes 'beta' back to the word start at 6.
    h.ui.press_key(ImGuiKey_Backspace, true);
    EXPECT_EQ(h.text, "alpha , gamma");
}

TEST(TextEditor, ImeCompositionIsDrawnAtTheCaretAndCommittedTextInserted) {
    EditorHarness h;
    ime_state().composition = "にほ";
    h.ui.frame();
    // A composition in progress asks for the caret rectangle, so the input method can place its
    // window there.
    EXPECT_TRUE(ime_state().want_rect);
    EXPECT_EQ(h.text, "");  // composing inserts nothing yet
    ime_state().composition.clear();
    h.ui.type_text("日本");
    EXPECT_EQ(h.text, "日本");
    // The two committed ideographs count as two characters.
    EXPECT_EQ(h.last.sel_end, 2u);
}

TEST(TextEditor, MouseClickDoubleClickAndShiftClick) {
    EditorHarness h;
    h.ui.type_text("alpha beta gamma");
    h.ui.click(ImVec2(500, 300));  // below the text: end of the last line
    // A click below the last line puts the caret at the end of 'alpha beta gamma', 16 characters.
    EXPECT_EQ(h.last.sel_start, 16u);
    // Find where "beta" is: the editor's text starts at the window padding plus 4.
    float char_w = ImGui::GetFont()->GetCharAdvance('b') * (13.0f / ImGui::GetFont()->FontSize);
    ImVec2 origin = ImGui::GetStyle().WindowPadding;
    // 7.5 widths fall between e and t, inside beta (6..10), and y is 7 below the padding, on the
    // first line.
    ImVec2 in_beta(origin.x + 4 + char_w * 7.5f, origin.y + 2 + 5);
    h.ui.double_click(in_beta);
    EXPECT_EQ(h.last.sel_start, 6u);
    // A double click selects the word under the pointer.
    EXPECT_EQ(h.last.sel_end, 10u);
}
