#pragma once
// Drawing pieces the settings window's sections share: headings and notes, rows laid out in the
// interface's reading direction (from the right edge in a right-to-left interface), and the
// window's own text fields, check boxes and sliders placed in such rows.
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "fonts/palette.hpp"
#include "storage/settings_values.hpp"
#include "ui/widgets.hpp"

// A section heading (12.5 points, bold) and a sub-heading (12 points), in the text colour.
void settings_heading(const Palette& palette, DisplayView text);
void settings_subheading(const Palette& palette, DisplayView text);
// A wrapping note in the weak-text colour (12 points; or `size`), right to left where the
// interface and the text are.
void settings_note(const Palette& palette, DisplayView text, float size = 12.0f);
// A wrapping line of `size` points in `color`, right to left where the interface and the text are.
void settings_line(DisplayView text, float size, Color color);
// Vertical space (the item spacing included once).
void settings_space(float height);
// A separator line across the available width.
void settings_separator(const Palette& palette);

// `text` whole when it is at most `max_width` wide at `size` points, else shortened to fit with
// "…" at its reading end: the right end, or the left end of a right-to-left text shaped for
// display in a right-to-left interface (whose reading starts at the right).
DisplayText fit_text(DisplayView text, float size, float max_width);

// A paragraph of a right-to-left interface, given unshaped in reading order, wrapped at blanks
// to the available width and drawn line by line from the right edge. The bidirectional order is
// worked out for each line once it is broken, so a run of left-to-right words (file names) that
// wraps keeps its first words on the first line, and a colon stays with the word it follows.
void rtl_paragraph(std::string_view text, float size, Color color);
// Its lines, shaped for display, for a width of `width`; a single word wider than that is
// shortened with "…".
std::vector<DisplayText> rtl_paragraph_lines(std::string_view text, float size, float width);

// A combo box `width` wide (the toolkit's, at the current font) whose closed face shows
// `preview` whole or shortened with "…", never cut off under its arrow. True while its list is
// open; the caller then draws the entries and calls ImGui::EndCombo. The face's text is
// recorded for tests under the combo's id.
bool settings_combo(const char* id, DisplayView preview, float width);

// Text drawn at a screen position without adding an item; its characters are asked of the
// font atlas and it is recorded for tests.
void settings_text_at(ImDrawList* list, ImVec2 pos, DisplayView text, float size, Color color);

// One horizontal row whose items are placed in reading order: from the left edge, or in a
// right-to-left interface from the right edge of the available width. Each item is measured
// first, then placed with place(); end() moves the cursor below the row.
class ReadingRow {
public:
    explicit ReadingRow(float height, float spacing = 8.0f);
    // Moves the cursor to where an item of w × h goes, centred in the row's height.
    void place(float w, float h);
    void end();
    bool rtl() const { return rtl_; }

private:
    float start_x_, top_, height_, spacing_, left_, right_;
    bool rtl_;
};

// A row that wraps onto further lines, its items placed in reading order (from the right edge
// in a right-to-left interface). end() moves the cursor below the last line.
class ReadingWrap {
public:
    ReadingWrap(float spacing_x, float spacing_y);
    void place(float w, float h);
    void end();

private:
    float spacing_x_, spacing_y_, left_, right_, x_, top_, line_h_ = 0;
    bool rtl_, first_ = true;
};

// The height of the toolkit's framed controls (text fields, combo boxes, sliders).
float control_height();

// A label in a reading row, centred in the row.
void row_label(ReadingRow& row, DisplayView text, float size, Color color);
// A one-line text field `width` wide in a reading row, editing `text`; `hint` shows while it is
// empty; `password` masks the characters. True in a frame in which the text was edited.
struct FieldResult {
    bool edited = false;
    bool active = false;     // has the keyboard (being edited)
    bool enter = false;      // Enter was pressed in it (it then lets the keyboard go)
};
FieldResult row_text_field(ReadingRow& row, const char* id, DisplayView hint, std::string& text, float width,
                           bool password = false);
// A check box with its label after it in reading order, inside a reading row. True when clicked.
bool row_checkbox(ReadingRow& row, const char* id, DisplayView label, bool& value, const Palette& palette,
                  DisplayView hover_text = {});
// The same in a row of its own.
bool settings_checkbox(const char* id, DisplayView label, bool& value, const Palette& palette,
                       DisplayView hover_text = {});
// A labelled slider row over `range`: the value moves in the range's steps. `value` changes only
// while the slider is dragged, so a stored value outside the range stays until then.
struct SliderResult {
    bool changed = false;   // the value changed this frame
    bool released = false;  // the drag that changed it ended this frame
};
SliderResult settings_slider(const char* id, DisplayView label, float& value, SliderRange range,
                             const char* format, const Palette& palette);
