#pragma once
// Shared widgets and layout helpers.
//
// Small drawing helpers that every part of the interface uses: labels at a given size (with
// complex-script and right-to-left handling), round icon buttons, the large rounded action
// button, option pills, tag chips, the theme row, the note colour picker, the empty-folder
// placeholder and the status-message toast. Each is a free function that draws into the
// current ImGui window at the cursor, keeps no state of its own and returns a WidgetResponse.
//
// Dear ImGui 1.86 has no panels, splitters, wrapping rows, right-to-left rows, auto-height
// frames, or Enter-activated buttons; the layout helpers below provide them:
//   - begin_fixed_panel / end_fixed_panel: an undecorated window fixed at a rectangle;
//   - drag_strip: an invisible strip that reports drags and double clicks (panel edges,
//     the split view's divider) and shows the resize cursor;
//   - measure-then-place: every widget has a *_size function (or takes a size), so a row can
//     be laid out first and each item placed with place_item / centered_y;
//   - RtlRow: places items from a right edge leftwards;
//   - WrapRow: a horizontal row that wraps onto further lines;
//   - FillBehind: draws a fill behind content whose size is known only after it was drawn
//     (ImDrawListSplitter);
//   - enter_on_focused_item: Enter activates the focused button whose focus ring shows.
//
// Sizes are in points; colours are straight-alpha RGBA (`Color`, fonts/palette.hpp).
//
// Texts: a widget draws a DisplayView (text/display_text.hpp): an interface text (tr), a literal
// of the program's, or a text the shaper made ready. A note's own text (a title, a tag, a path,
// an answer) is taken as it is written (std::string_view) only by the functions that shape it
// themselves (shaped_note_text, shaped_path, shaped_label, shaped_text_label, tag_chip).
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/palette.hpp"
#include "state/ui_state.hpp"
#include "storage/config.hpp"
#include "text/display_text.hpp"

// What a widget reports for the current frame.
struct WidgetResponse {
    bool clicked = false;  // released over it, or activated from the keyboard (Space or Enter)
    bool hovered = false;
    bool pressed = false;  // held down by the pointer
    bool focused = false;  // has the keyboard focus (navigation)
    ImVec2 min{0, 0}, max{0, 0};  // screen rectangle
};

// Shows `text` as the hover text (tooltip) of an item that reported `r`; nothing when the
// text is empty or the item is not hovered.
void attach_hover_text(const WidgetResponse& r, DisplayView text);
// Shows `text` as a hover text (tooltip) this frame, drawn through the shaped labels: wrapped at
// about 32 characters, a right-to-left text placed from the right edge. Nothing when empty or
// when the current window lies behind a shown dialog.
void show_hover_text(DisplayView text);
// Shows a path or file name as the hover text of an item that reported `r`: one left-to-right
// piece (shaped_path), placed from the left in either interface direction; `note`, when given, on
// the lines below it as show_hover_text draws a text.
void attach_path_hover_text(const WidgetResponse& r, std::string_view path, DisplayView note = {});
// Marks the current window as a dialog's. While it is shown (in this frame or the last one),
// items of the windows behind it show no hover text: the toolkit draws hover text above every
// window, so a button's beside the dialog covered the dialog.
void mark_dialog_window();
// True when the current window lies behind a dialog window that is shown.
bool behind_a_dialog();

// True when the last item has the keyboard focus and Enter was pressed this frame (1.86 only
// activates a focused button with Space).
bool enter_on_focused_item();

// True on the release that ends the second click of a double click (a click handler that
// runs on release asks this to tell a double click from a single one).
bool second_click_of_double();

// True while a menu, context menu or combo box list is open (between frames too): Esc then
// belongs to it, and closes it alone. False without an ImGui context.
bool popup_menu_open();

// A menu entry with an interface text (its glyphs are asked of the font atlas); recorded for
// tests under `registry_id`. True when chosen (the menu then closes).
bool menu_entry(DisplayView text, const char* registry_id);
// An entry of a combo box's list (the toolkit's selectable row) with its text drawn shaped, at
// the right end in a right-to-left interface; recorded for tests under `registry_id`, which is
// also its id in the list. True when chosen.
bool list_entry(DisplayView text, bool selected, const std::string& registry_id);

// ---- Text ----

// The proportional font to draw `size`-point text with (the nearest baked size; the current
// font when the atlas has none).
ImFont* proportional_font(float size);
// Size of `text` at `size` points; wrapped at `wrap_width` when it is above 0 (at the line
// breaker's opportunities, so Japanese never breaks before "。").
ImVec2 text_size(DisplayView text, float size, float wrap_width = 0.0f);
// `text` cut to fit `max_width` at `size` points (`bold`: in the strong face), ending with an
// ellipsis when it was cut.
DisplayText ellipsize(DisplayView text, float size, float max_width, bool bold = false);
// A note's title as the sidebar, the cards, the results and the note's header lay it out: its
// first TITLE_SHOWN_BYTES bytes (cut at a character, an ellipsis added), so that a title of
// megabytes costs a frame no more than a long line does.
inline constexpr size_t TITLE_SHOWN_BYTES = 1024;
std::string shown_title(std::string_view title);
// shown_title in at most `max_lines` lines wrapped at `wrap` (`bold`: the strong face); what
// does not fit gives way to an ellipsis at the end of the last line.
std::string title_in_lines(std::string_view title, float size, float wrap, bool bold = false, size_t max_lines = 3);
// The same for a title shaped for display, cut as it is drawn.
DisplayText title_in_lines(DisplayView title, float size, float wrap, bool bold = false, size_t max_lines = 3);

struct LabelOptions {
    float size = 14.0f;
    Color color{};
    bool strong = false;  // kept for callers; the colour is always explicit, so it looks the same
    bool wrap = true;     // true: wrap at the available width (at the line breaker's opportunities);
                          // false: one line cut with an ellipsis
    bool bold = false;    // drawn bold
};
// One label at the cursor.
WidgetResponse sized_text_label(const LabelOptions& options, DisplayView text);
// A label that does not wrap (plain horizontal rows).
WidgetResponse plain_label(DisplayView text, float size, Color color, bool bold = false);

// True when the interface language is written right to left (Arabic or Hebrew script).
bool ui_is_rtl();
// 12-point text in palette colour 8 (or `color`); laid out right to left word by word when the
// text reads right to left.
WidgetResponse script_aware_label(const Palette& palette, DisplayView text);
WidgetResponse script_aware_label_str(Color color, DisplayView text);
// A wrapping label, laid out right to left when the text reads right to left.
WidgetResponse lang_label(DisplayView text, float size, Color color);
// Right-to-left paragraphs of a text shaped right to left: each line's words placed from the
// right edge, wrapping leftwards.
WidgetResponse rtl_label(DisplayView text, float size, Color color, bool strong);
// A note's text with complex-script shaping; each line in the direction of its first strong
// character, right-to-left lines laid out from the right.
void shaped_label(std::string_view text, float size, Color color, bool strong);
// Text from notes or answers, each line shaped and placed in its own direction: a line whose
// first strong character is right to left has its words placed from the right edge; other lines
// wrap as sized_text_label does. Bold when the options say so.
WidgetResponse shaped_text_label(const LabelOptions& options, std::string_view text);
// An interface text placed as shaped_text_label places a line: from the right edge when it reads
// right to left, else wrapped as sized_text_label does.
WidgetResponse shaped_text_label(const LabelOptions& options, DisplayView text);
// A note's own text (a title, a folder or tag name) ready to draw on one line: shaped, in the
// direction of its first strong character.
DisplayText shaped_note_text(std::string_view text);
// A path or file name drawn on its own, ready to draw: one left-to-right piece (the folders and
// the extension keep their places, a name in a right-to-left script reads right to left within
// it), shaped.
DisplayText shaped_path(std::string_view path);
// Text drawn at `pos` without adding an item, broken into lines at `wrap` points (when above 0)
// exactly as text_size measures it, so a row made as tall as text_size says holds every line.
void draw_wrapped_text(ImDrawList* list, ImVec2 pos, DisplayView text, float size, Color color, float wrap);

// ---- Buttons and chips ----

// The theme's outline of the last item's state, for the toolkit's own widgets (text fields):
// hovered and pressed (or being edited) items get it, idle ones none.
void item_state_outline();

// A round icon button: a size × size square; a disc of the hover colour while hovered or
// focused; the icon at 0.52 × size, centred.
WidgetResponse icon_button(Color hover, Color icon_color, DisplayView icon, DisplayView hover_text,
                           float size);

// A framed button with `text` at `text_size` points; at least min_w × min_h. `fill`/`outline`
// with alpha 0 draw nothing. The general button the other buttons are built on. While hovered
// or pressed it takes the theme's outline of that state; its fill then is `hover_fill` (hovered)
// or the theme's pressed fill when it has one, the theme's fill of the state when it has no fill
// of its own, and else its own fill.
struct FramedButtonStyle {
    float text_size = 14.0f;
    Color text_color{};
    Color fill{0, 0, 0, 0};
    Color hover_fill{0, 0, 0, 0};  // alpha 0: see above
    Color outline{0, 0, 0, 0};
    float outline_width = 1.0f;
    float rounding = 6.0f;
    float min_w = 0.0f, min_h = 0.0f;
    ImVec2 padding{8.0f, 4.0f};
    bool enabled = true;
    bool align_left = false;  // the text starts after the left padding instead of being centred
};
ImVec2 framed_button_size(DisplayView text, const FramedButtonStyle& style);
WidgetResponse framed_button(const char* id, DisplayView text, const FramedButtonStyle& style);

// Large rounded action button (corner radius 18, at least 32 high); disabled when !enabled.
// Callers pass palette colour 9 as fill and 10 as text colour.
WidgetResponse primary_button(Color fill, Color text_color, DisplayView text, bool enabled);
// A rounded option button (radius 14, at least 26 high): selected → fill 11 with an outline
// in 9; else fill 3.
FramedButtonStyle choice_pill_style(const Palette& palette, bool selected);
WidgetResponse choice_pill(const Palette& palette, DisplayView text, bool selected);
// A small chip "#tag" at 11 points, radius 10, filled with `color` darkened for the theme.
Color tag_chip_fill(Color color, bool dark);
// The text a tag chip shows: "#" and the tag, shaped, in the direction of the tag's first strong
// character (an Arabic tag reads right to left with its "#" on the right).
DisplayText tag_chip_text(std::string_view tag);
WidgetResponse tag_chip(const Palette& palette, std::string_view tag, Color color);

// ---- Composite widgets ----

// Swatch colours of a theme row: accent dot, card and background.
struct ThemeSwatch {
    Color accent, card, background;
};
ThemeSwatch theme_swatch(Theme theme);
// One theme row (width × 50): swatch, name with its recommended pairing, one-line description.
WidgetResponse choice_with_description(const Palette& palette, Theme theme, bool selected, float width);
// The name line of a theme row.
void theme_entry_label(Theme theme, const Palette& palette);

// The twelve note colour swatches (22 × 22, 6 apart) in a wrapping row; writes the value of
// a clicked swatch into `result`.
void note_color_menu(const Palette& palette, uint8_t current, uint8_t& result);
// The swatches of note_color_menu; returns the colour clicked this frame, or 255.
uint8_t note_color_picker(const Palette& palette, uint8_t current);

// The placeholder of an empty list: emoji (56 pt), title (17 pt) and hint (13 pt), centred.
void empty_state(const Palette& palette, DisplayView emoji, DisplayView title, DisplayView hint);

// The status-message toast: its opacity (0–235) at `t` seconds after the message was set
// (235 until 2.5 s, fading to 0 at 3 s), and the toast itself at the viewport's bottom left.
int status_toast_alpha(double t);
void status_toast(DisplayView message, int alpha, bool dark);

// ---- Layout ----

// An undecorated window fixed at a screen rectangle, filled with `fill` (alpha 0: no fill),
// with inner margins (left, right, top, bottom) and an optional 1-point outline. Always call
// end_fixed_panel, whatever begin returned.
struct PanelMargins {
    float left = 0, right = 0, top = 0, bottom = 0;
};
bool begin_fixed_panel(const char* id, ImVec2 pos, ImVec2 size, Color fill, PanelMargins margins,
                       Color outline = Color{0, 0, 0, 0}, bool scroll = false);
void end_fixed_panel();

// An invisible strip that can be dragged. Shows the horizontal-resize cursor while hovered
// or dragged. `value` is what the strip moves (a position or a width): the strip keeps the
// value it had when the press started, and while dragging reports it with the pointer's
// horizontal distance from the press, so what is dragged follows the pointer exactly (also
// back from a limit, and whatever happened to the pointer between frames).
struct DragStrip {
    bool hovered = false;
    bool dragging = false;
    bool double_clicked = false;
    float start_value = 0;  // `value` when the press started (while dragging)
    float drag_x = 0;       // the pointer's horizontal distance from the press (while dragging)
};
DragStrip drag_strip(const char* id, ImVec2 min, ImVec2 max, float value);
// The same as its own small window on top of the panels (for panel edges).
DragStrip drag_strip_window(const char* id, ImVec2 min, ImVec2 max, float value);

// A one-line text field (text_field.hpp) with its hint drawn while it is empty; returns what the
// toolkit's field returns (true on Enter with ImGuiInputTextFlags_EnterReturnsTrue, else when
// the text was edited).
bool input_text_with_hint(const char* id, DisplayView hint, std::string& text, ImGuiInputTextFlags flags = 0);

// The hint of the ImGui text field just drawn, in its place and the disabled text colour, while
// the field is empty. The toolkit would draw it through its own glyph lookup, which has no shaped
// glyphs: the fields are given no hint and this draws it.
void draw_field_hint(DisplayView hint, bool empty);


// While an ImGui text field has the keyboard it edits its own copy of the text and writes that
// back every frame. Called just before the field (same label, same id scope): when the program
// changed the text meanwhile (a search cleared by Esc), the field takes the new text, with the
// caret at its end and its own undo history emptied.
void input_field_take_text(const char* label, std::string_view text);

// ImGui moves a keyboard focus asked for with SetKeyboardFocusHere in the next frame, and drops
// the characters typed in a frame at its end, so what is typed right after a shortcut that
// focuses a field (often in the same burst of events) would be lost, or go to the widget that
// had the focus. A field that is focused by the program calls focus_field_keeping_typed every
// frame just before it (same label, same id scope), with `request` true in the frame the focus
// is asked for: from then until the field has taken the focus the characters typed are held
// back from every widget, and the field gets them all, in the order typed, in its first frame
// as the active field. Returns true while the focus is on its way: the caller then wants one
// more frame, so that the held characters reach the field without waiting for the next event.
// (TypedAhead is in state/ui_state.hpp, kept per window.)
bool focus_field_keeping_typed(TypedAhead& ahead, const char* label, bool request);
// The same for a field drawn after widgets that would take the characters first (a dialog's
// field comes after the note editor), in two halves. focus_on_its_way, where the field asks for
// the focus (`field` its id) or, with `field` 0, as soon as the program knows a field will: it
// starts holding, and takes what is left of this frame's characters. hold_typed_ahead at the
// start of every frame, before any widget: it holds the frame's characters while the focus is
// on its way (true: the caller wants one more frame) and hands them all over, in order, once
// the field is active, or to whatever has the keyboard after a few frames.
void focus_on_its_way(TypedAhead& ahead, ImGuiID field);
bool hold_typed_ahead(TypedAhead& ahead);

// Places the next item at screen position `pos`.
void place_item(ImVec2 pos);
// Top of an item of height `h` centred in a row from `top` of height `row_h`.
inline float centered_y(float top, float row_h, float h) { return top + (row_h - h) * 0.5f; }
// Top of one line of `text` at `size` points placed so that its letters (their ink, not the
// face's line box) stand in the middle of a row from `top` of height `row_h`. Faces of different
// scripts put their letters at different heights in the line box (an Arabic face sits lower than
// a Latin one), so centring the box alone leaves some texts off the middle.
float ink_centered_y(DisplayView text, float size, float top, float row_h, bool bold = false);

// Items placed from a right edge leftwards, vertically centred in a row.
class RtlRow {
public:
    RtlRow(float right, float top, float height, float spacing)
        : right_(right), top_(top), height_(height), spacing_(spacing), start_(right) {}
    // Moves the cursor to where an item of w × h goes and reserves its room.
    void place(float w, float h);
    void gap(float w) { right_ -= w; }
    // Width from the right edge to the left edge of the last item.
    float used_width() const { return start_ - right_; }
    float left() const { return right_; }

private:
    float right_, top_, height_, spacing_, start_;
    bool placed_ = false;
};

// A horizontal row that wraps onto further lines within the window's content width.
class WrapRow {
public:
    WrapRow(float spacing_x, float spacing_y);
    // Positions the cursor for an item of width `w` (after the previous item, or on a new line).
    void place(float w);

private:
    float spacing_x_, spacing_y_, left_, right_, line_top_, line_bottom_;
    bool first_ = true;
};

// Narrows the current window's content region on the right for its lifetime, so that wrapping
// labels and rows inside a card stop at the card's inner edge.
class ContentRight {
public:
    explicit ContentRight(float right);
    ~ContentRight();
    ContentRight(const ContentRight&) = delete;
    ContentRight& operator=(const ContentRight&) = delete;

private:
    struct ImGuiWindow* window_;
    float content_ = 0, work_ = 0;
};

// A fill drawn behind content whose size is known only afterwards: begin() splits the
// window's draw list, the content draws on top, end() paints the rectangle underneath.
class FillBehind {
public:
    void begin();
    void end(ImVec2 min, ImVec2 max, Color fill, float rounding, Color outline = Color{0, 0, 0, 0});

private:
    ImDrawListSplitter splitter_;
    ImDrawList* list_ = nullptr;
};
