#pragma once
// The note editor: a multi-line plain-text editor drawn on ImGui's draw list.
//
// The text belongs to the caller (a std::string it keeps); the widget edits it in place and
// keeps cursor, selection, undo history and the wrapped layout in an EditorState (the editor
// model's, editor/text_model.hpp) that the caller keeps with the text. Any change the program
// makes to the text between frames (a formatting action, a task toggle, a reload) is simply what
// the editor shows next; it becomes one undo step. Positions the widget reports are in
// characters.
//
// Enter, Tab and Shift+Tab insert nothing: the widget reports them so the caller can run the
// list-continuation and indentation actions, which make the whole change.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>

#include "editor/text_model.hpp"
#include "text/display_text.hpp"

struct TextEditorOptions {
    ImFont* font = nullptr;  // monospace font; null: the current font
    float font_size = 14.0f;
    float width = 400.0f;    // including the inner padding
    int min_rows = 24;
    float min_height = 0;    // the widget is at least this tall (filling a pane below its text)
    // A press anywhere in the window the editor is drawn in (but on its scroll bars) is the
    // editor's: the margins of a pane around the editor belong to it.
    bool owns_window_clicks = false;
    DisplayView hint;        // shown while the text is empty
    ImVec2 padding{4.0f, 2.0f};
    // One-shot requests.
    bool request_focus = false;
    std::optional<std::pair<size_t, size_t>> set_selection;  // characters: (start, end), cursor at end
    std::optional<size_t> scroll_to_char;                    // brought to the scroll area's middle
    UndoLimits undo;
};

struct TextEditorResult {
    bool changed = false;    // the user changed the text in this frame (typing, paste, undo...)
    bool focused = false;    // the editor has the keyboard focus after this frame
    size_t sel_start = 0;    // selection in characters, start <= end
    size_t sel_end = 0;
    bool enter_pressed = false;      // Enter without modifiers, while focused
    bool tab_pressed = false;        // Tab without modifiers
    bool shift_tab_pressed = false;  // Shift+Tab
};

TextEditorResult text_editor(const char* id, std::string& text, EditorState& state, const TextEditorOptions& options);
// Call at the start of a frame, before any widget is drawn: when the editor has the keyboard
// and a mouse button goes down anywhere but on the editor, the editor lets go of it at once, so
// the widget under the pointer (drawn before the editor or after it) takes the click.
void text_editor_release_on_click_elsewhere(const EditorState& state);

// The width of each character of `font` drawn at `font_size`, as the editor measures it.
CharWidth font_char_width(ImFont* font, float font_size);
