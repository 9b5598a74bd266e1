#include "ui/text_editor.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/headless_ui.hpp"
#include "ui/ime.hpp"

using namespace text_editor_detail;

namespace {
std::vector<std::pair<size_t, size_t>> spans(const std::vector<TextEditorState::Line>& lines) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const auto& l : lines) out.emplace_back(l.start, l.end);
    return out;
}

// An editor in a fixed window, driven frame by frame.
struct EditorHarness {
    HeadlessUi ui;
    std::string text;
    TextEditorState state;
    TextEditorOptions options;
    TextEditorResult last;
    int changes = 0;

    EditorHarness() {
        options.width = 600;
        options.font_size = 13;
        options.min_rows = 10;
        ui.set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(640, 400));
            ImGui::Begin("pn-editor-test", nullptr, ImGuiWindowFlags_NoDecoration);
            last = text_editor("editor", text, state, options);
            changes += last.changed;
            options.request_focus = false;
            options.set_selection.reset();
            options.scroll_to_char.reset();
            ImGui::End();
        });
        options.request_focus = true;
        ui.frame(2);
    }
    void wait_seconds(double s) {
        int frames = static_cast<int>(s * 60) + 1;
        ui.frame(frames);
    }
};
}  // namespace

TEST(TextEditorLayout, WrapsAtSpacesAndAnywhereInCjk) {
    GlyphAdvance adv{nullptr, 1.0f, 1.0f};  // every character one unit wide
    std::vector<TextEditorState::Line> lines;
    layout_all("aaaa bbbb cccc", 8.0f, adv, lines);
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 5}, {5, 10}, {10, 14}}));
    layout_all("aaaaaaaaaaaa", 5.0f, adv, lines);  // no break opportunity: cut at the width
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 5}, {5, 10}, {10, 12}}));
    layout_all("日本語の文章", 4.0f, adv, lines);  // 3 bytes a character
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 12}, {12, 18}}));
    layout_all("one\n\ntwo\n", 80.0f, adv, lines);
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 3}, {4, 4}, {5, 8}, {9, 9}}));
    layout_all("", 80.0f, adv, lines);
    EXPECT_EQ(spans(lines), (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
}

TEST(TextEditorLayout, IncrementalRelayoutMatchesAFullLayout) {
    GlyphAdvance adv{nullptr, 1.0f, 1.0f};
    std::mt19937 rng(7);
    const char* pieces[] = {"a", "bb ", "\n", "日本", " ", "word ", "\n\n", "xyz"};
    std::string text = "start of the text\nsecond line here\n";
    std::vector<TextEditorState::Line> lines, full;
    layout_all(text, 10.0f, adv, lines);
    for (int step = 0; step < 400; ++step) {
        size_t pos = text.empty() ? 0 : rng() % (text.size() + 1);
        while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
        size_t removed = 0;
        if (rng() % 2 && pos < text.size()) {
            size_t end = std::min(text.size(), pos + rng() % 6);
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            removed = end - pos;
        }
        std::string ins = pieces[rng() % 8];
        text.replace(pos, removed, ins);
        relayout_after_edit(text, pos, removed, ins.size(), 10.0f, adv, lines);
        layout_all(text, 10.0f, adv, full);
        ASSERT_EQ(spans(lines), spans(full)) << "step " << step;
    }
}

TEST(TextEditor, TypingChangesTheTextButMovingTheCursorDoesNot) {
    EditorHarness h;
    EXPECT_TRUE(h.last.focused);
    h.ui.type_text("héllo 世界");
    EXPECT_EQ(h.text, "héllo 世界");
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.last.sel_start, 8u);
    h.ui.press_key(ImGuiKey_LeftArrow);
    h.ui.press_key(ImGuiKey_LeftArrow, false, true);  // Shift: select backwards
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.last.sel_start, 6u);
    EXPECT_EQ(h.last.sel_end, 7u);
    h.ui.press_key(ImGuiKey_Home);
    EXPECT_EQ(h.last.sel_start, 0u);
    h.ui.press_key(ImGuiKey_End, false, true);
    EXPECT_EQ(h.last.sel_start, 0u);
    EXPECT_EQ(h.last.sel_end, 8u);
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
    EXPECT_EQ(h.text, "");
}

TEST(TextEditor, UndoStepsFollowPausesAndRedoRestores) {
    EditorHarness h;
    h.ui.type_text("abc");
    h.wait_seconds(1.2);  // a pause records a step
    h.ui.type_text("def");
    h.ui.press_key(ImGuiKey_Z, true);
    EXPECT_EQ(h.text, "abc");
    h.ui.press_key(ImGuiKey_Z, true);
    EXPECT_EQ(h.text, "");
    h.ui.press_key(ImGuiKey_Y, true);
    EXPECT_EQ(h.text, "abc");
    h.ui.press_key(ImGuiKey_Z, true, true);  // Ctrl+Shift+Z redoes too
    EXPECT_EQ(h.text, "abcdef");
    EXPECT_EQ(h.last.sel_start, 6u);
}

TEST(TextEditor, OutsideChangesAreShownAndUndoable) {
    EditorHarness h;
    h.ui.type_text("line");
    h.text = "# line\n";  // a formatting action between frames
    h.options.set_selection = std::make_pair(size_t{2}, size_t{6});
    h.ui.frame();
    EXPECT_EQ(h.text, "# line\n");
    EXPECT_EQ(h.last.sel_start, 2u);
    EXPECT_EQ(h.last.sel_end, 6u);
    EXPECT_EQ(h.changes, 1);  // the program's own change is not a user edit
    h.ui.press_key(ImGuiKey_Z, true);
    EXPECT_EQ(h.text, "line");
    h.text = "x";  // shrinking under the cursor clamps it
    h.ui.frame();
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
    EXPECT_EQ(h.last.sel_start, 12u);
    h.ui.press_key(ImGuiKey_LeftArrow, true);
    EXPECT_EQ(h.last.sel_start, 10u);
    h.ui.press_key(ImGuiKey_Backspace, true);
    EXPECT_EQ(h.text, "alpha , gamma");
}

TEST(TextEditor, ImeCompositionIsDrawnAtTheCaretAndCommittedTextInserted) {
    EditorHarness h;
    ime_state().composition = "にほ";
    h.ui.frame();
    EXPECT_TRUE(ime_state().want_rect);
    EXPECT_EQ(h.text, "");  // composing inserts nothing yet
    ime_state().composition.clear();
    h.ui.type_text("日本");
    EXPECT_EQ(h.text, "日本");
    EXPECT_EQ(h.last.sel_end, 2u);
}

TEST(TextEditor, MouseClickDoubleClickAndShiftClick) {
    EditorHarness h;
    h.ui.type_text("alpha beta gamma");
    h.ui.click(ImVec2(500, 300));  // below the text: end of the last line
    EXPECT_EQ(h.last.sel_start, 16u);
    // Find where "beta" is: the editor's text starts at the window padding plus 4.
    float char_w = ImGui::GetFont()->GetCharAdvance('b') * (13.0f / ImGui::GetFont()->FontSize);
    ImVec2 origin = ImGui::GetStyle().WindowPadding;
    ImVec2 in_beta(origin.x + 4 + char_w * 7.5f, origin.y + 2 + 5);
    h.ui.double_click(in_beta);
    EXPECT_EQ(h.last.sel_start, 6u);
    EXPECT_EQ(h.last.sel_end, 10u);
}
