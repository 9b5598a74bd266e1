#pragma once
// The note editor: a multi-line plain-text editor drawn on ImGui's draw list.
//
// The text belongs to the caller (a std::string it keeps); the widget edits it in place and
// keeps cursor, selection, undo history and the wrapped layout in a TextEditorState that the
// caller also keeps. Any change the program makes to the text between frames (a formatting
// action, a task toggle, a reload) is simply what the editor shows next; it becomes one undo
// step. Positions the widget reports are in characters.
//
// Enter, Tab and Shift+Tab insert nothing: the widget reports them so the caller can run the
// list-continuation and indentation actions, which make the whole change.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TextEditorEdit {
    size_t pos = 0;        // byte offset
    std::string removed;   // bytes removed at pos
    std::string inserted;  // bytes inserted at pos
};

struct TextEditorState {
    // Cursor and selection anchor, byte offsets at code-point boundaries.
    size_t cursor = 0;
    size_t anchor = 0;
    float preferred_x = -1.0f;  // column kept across Up/Down

    // Undo history: each step is a list of edits; at most `max_undo_steps` are kept.
    struct Step {
        std::vector<TextEditorEdit> edits;
        size_t cursor_before = 0, anchor_before = 0;
        size_t cursor_after = 0, anchor_after = 0;
    };
    std::vector<Step> undo;
    std::vector<Step> redo;
    Step open_step;                // edits not yet recorded as a step
    double open_step_started = 0;  // seconds (ImGui time) of the step's first edit
    double open_step_last = 0;     // seconds of its last edit

    // The text as last laid out, to notice changes made from outside.
    std::string shadow;
    bool laid_out = false;
    float layout_width = -1.0f;
    float layout_font_size = 0.0f;
    // Visual lines: byte ranges [start, end) of the text, the line feed excluded.
    struct Line {
        size_t start = 0, end = 0;
    };
    std::vector<Line> lines;

    // Mouse.
    bool dragging = false;
    int click_count = 0;
    double last_click_time = -10.0;
    ImVec2 last_click_pos{0, 0};
    size_t drag_origin_start = 0, drag_origin_end = 0;  // word or line chosen by a multi-click

    bool ensure_cursor_visible = false;

    // Where the editor was drawn last (the visible part of it) and under which widget and
    // window, so that a click elsewhere can take the keyboard from it at the start of a frame.
    ImGuiID id = 0;
    ImGuiID window_id = 0;
    ImVec2 visible_min{0, 0}, visible_max{0, 0};
};

struct TextEditorOptions {
    ImFont* font = nullptr;  // monospace font; null: the current font
    float font_size = 14.0f;
    float width = 400.0f;    // including the inner padding
    int min_rows = 24;
    std::string hint;        // shown while the text is empty
    ImVec2 padding{4.0f, 2.0f};
    // One-shot requests.
    bool request_focus = false;
    std::optional<std::pair<size_t, size_t>> set_selection;  // characters: (start, end), cursor at end
    std::optional<size_t> scroll_to_char;                    // brought to the scroll area's middle
    size_t max_undo_steps = 100;
    double undo_idle_seconds = 1.0;   // a step is recorded after this long without change
    double undo_max_seconds = 30.0;   // and at least this often while typing goes on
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

TextEditorResult text_editor(const char* id, std::string& text, TextEditorState& state,
                             const TextEditorOptions& options);
// Call at the start of a frame, before any widget is drawn: when the editor has the keyboard
// and a mouse button goes down anywhere but on the editor, the editor lets go of it at once, so
// the widget under the pointer (drawn before the editor or after it) takes the click.
void text_editor_release_on_click_elsewhere(const TextEditorState& state);

// Layout and editing primitives, exposed for tests and for the keystroke benchmark.
namespace text_editor_detail {
// Glyph widths: from an ImGui font at a size, or one fixed width for every character (tests).
struct GlyphAdvance {
    ImFont* font = nullptr;
    float scale = 1.0f;
    float fixed = 8.0f;
    float operator()(char32_t c) const;
};
// Wraps the text between byte offsets [begin, end) (whole logical lines) at `wrap_width`,
// appending visual lines to `out`.
void layout_range(const std::string& text, size_t begin, size_t end, float wrap_width, const GlyphAdvance& advance,
                  std::vector<TextEditorState::Line>& out);
void layout_all(const std::string& text, float wrap_width, const GlyphAdvance& advance,
                std::vector<TextEditorState::Line>& out);
// Re-wraps only the logical lines touched by replacing [pos, pos + removed) with `inserted`
// bytes, shifting the lines after them.
void relayout_after_edit(const std::string& text, size_t pos, size_t removed, size_t inserted, float wrap_width,
                         const GlyphAdvance& advance, std::vector<TextEditorState::Line>& lines);
// Applies one edit to the text and records it in the open undo step.
void apply_edit(std::string& text, TextEditorState& state, size_t pos, size_t remove_len, std::string_view insert,
                double now);
// Each returns false when there was no step to take back or to do again.
bool undo(std::string& text, TextEditorState& state);
bool redo(std::string& text, TextEditorState& state);
// Closes the open step when the idle or maximum time has passed (or always with force).
void close_step(TextEditorState& state, double now, bool force, size_t max_steps, double idle, double max_span);
size_t word_start(const std::string& text, size_t pos);
size_t word_end(const std::string& text, size_t pos);
}  // namespace text_editor_detail
