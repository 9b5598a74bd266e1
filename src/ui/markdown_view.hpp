#pragma once
// The Markdown viewer's paint-and-input step (interface library, ImGui): lays parsed blocks out
// with the fonts in use (layout.hpp) and paints the display list at the current cursor of the
// current window, handling link clicks, task boxes and copy buttons.
//
// Two entry points draw immediately (`render_block`, `render_inlines`); `viewer_draw_note`
// draws a whole note, keeping its parse and layout between frames and laying out and painting
// only the blocks near the visible part of the window, so long notes stay fast.
//
// No ImGui type appears here, so core code may name these types; only interface code calls the
// functions.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/palette.hpp"
#include "markdown/layout.hpp"
#include "markdown/lexer.hpp"
#include "state/ui_state.hpp"

// A click on a task box: the clicked item's own line in the text that was parsed, its plain
// text and the state the user asked for (true = now checked). The viewer never changes the
// text itself; the caller rewrites that line.
struct TaskToggle {
    size_t source_line = 0;
    std::string text;
    bool checked = false;
};
using TaskToggleFn = std::function<void(const TaskToggle&)>;

// The task callback of read-only views (help, assistant answer): their boxes change nothing.
void ignore_task_toggle(const TaskToggle& toggle);

// A rectangle in screen coordinates (points).
struct ScreenRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The search marks of one draw of a note: the terms to mark (lower-cased; empty ones are
// passed over) and the screen rectangle of the first marked hit. `viewer_draw_note` fills an
// empty rectangle when a hit exists, even when it lies outside the visible part of the window,
// so the caller can scroll to it.
struct ViewerMarks {
    std::vector<std::string> terms;
    std::optional<ScreenRect> first_hit;
};

// Draws one block at the cursor, as wide as the available width, then moves the cursor below
// it. Uses the window's vertical item spacing between the block's rows.
void render_block(const Block& block, const Palette& palette, float body_size, float code_size,
                  const TaskToggleFn& on_task_toggle);

// Draws one line of inline content (wrapped; right-to-left lines placed from the right).
// `strong` draws it bold, `done` strikes it through.
void render_inlines(const Inlines& inlines, const Palette& palette, float size, float code_size, bool strong,
                    bool done);

struct ViewerDrawResult {
    float height = 0;             // height of the whole document (estimated parts included)
    bool layout_pending = false;  // blocks remain to lay out (another frame was requested)
};

// Draws a whole Markdown text at the cursor as a document (4 points between blocks), as wide
// as the available width, and moves the cursor below it. Parses again only when the text
// changed and lays out again only when the width, sizes, fonts or highlight terms changed.
// Marks the terms of `marks` (when given) and fills its first hit. Sets the
// window's vertical item spacing to 6 while drawing. Call it inside the scrolling window (it
// keeps the visible text in place when blocks above it get their exact height).
ViewerDrawResult viewer_draw_note(ViewerCache& cache, std::string_view text, const Palette& palette,
                                  float body_size, float code_size, const TaskToggleFn& on_task_toggle,
                                  ViewerMarks* marks = nullptr);
// The same for the text `cache.doc` was last given (viewer_document_set_text), for a caller
// that needed the parse first.
ViewerDrawResult viewer_draw_document(ViewerCache& cache, const Palette& palette, float body_size, float code_size,
                                      const TaskToggleFn& on_task_toggle, ViewerMarks* marks = nullptr);
// The same without marks, with a cache kept in `ui` per window and `id` (dropped when unused
// for 300 frames).
ViewerDrawResult viewer_draw_note(UiState& ui, const char* id, std::string_view text, const Palette& palette, float body_size,
                                  float code_size, const TaskToggleFn& on_task_toggle);

// The hover text of a link label: the address as written when it is safe to open; otherwise the
// address, a line feed and the notice that it is not opened.
DisplayText link_hover_text(std::string_view address);

// The colour of an ink in a palette (straight alpha).
Color ink_color(Ink ink, const Palette& palette);

// The viewer's sizes for the current ImGui style (standard row height, item spacing) and the
// interface language's labels.
ViewerStyle viewer_style(float body_size, float code_size);
