#pragma once
// The pieces every dialog is built from.
//
// A dialog is one floating window drawn once per frame while the program's state says it is
// open. The caller keeps an `open` flag that starts true each frame; the window's close control
// clears it. Typical use:
//
//     bool open = true, submit = false;
//     if (begin_dialog_window("pn-dialog-rename", tr(...), palette, &open)) {
//         dialog_min_width(380);
//         ...
//         if (dialog_text_field("##name", hint, text, 360)) submit = true;   // Enter
//         dialog_space(10);
//         if (dialog_button("pn-dialog-rename-ok", tr(...), palette).clicked) submit = true;
//         ImGui::SameLine();
//         if (dialog_button("pn-dialog-rename-cancel", tr(...), palette).clicked) open = false;
//     }
//     end_dialog_window();   // always, whatever begin returned
//
// The window: a title row (15-point bold title, a close control at the right), filled with
// palette colour 2, a 1-point border in colour 5, an inner margin of 18, corners of radius 12,
// and a fixed dark shadow (10 right, 20 down, blur 15, black at alpha 96) whatever the theme.
// It takes the size of its contents; it cannot be moved, resized or collapsed. It is anchored
// at the centre of the content area moved 20 points up, or (printers, export) at the top centre
// moved down by 8 % of the area's height kept between 24 and 90 points.
//
// Keyboard: Enter activates the focused button (dialog_button, through the shared widgets) and
// Enter in a dialog_text_field is reported by its return value, when it went down while the
// field had the keyboard (an Enter held from another widget repeats into a field that takes
// the focus back, and is not its own). A field that asked for the
// keyboard focus in every frame would cancel a mouse click on the dialog's buttons (the focus
// request takes the active item away between press and release), so dialog_text_field asks
// only when the window appears or when nothing else is active, no mouse button is held and the
// keyboard focus is not on another item of the dialog (dialog_field_wants_focus).
//
// Every button, the close control and the text field record their rectangles in the test
// registry under their ids; the close control under "<window id>/close".
#include <imgui.h>

#include <string>
#include <string_view>

#include "fonts/palette.hpp"
#include "ui/widgets.hpp"

enum class DialogPlacement {
    Centered,     // centre of the content area, 20 points up
    TopCentered,  // top centre, down by 8 % of the area's height (24 to 90 points)
};

struct DialogWindowOptions {
    DialogPlacement placement = DialogPlacement::Centered;
    float default_width = 0.0f;  // at least this wide (outer width) when above 0
    // The content area the window is placed in; an empty area means the main viewport's
    // work area.
    ImVec2 area_min{0, 0}, area_max{0, 0};
};

// Where a dialog goes: the window's position and the pivot (fraction of its size) at it.
struct DialogAnchor {
    ImVec2 pos;
    ImVec2 pivot;
};
DialogAnchor dialog_anchor(DialogPlacement placement, ImVec2 area_min, ImVec2 area_max);

// The window's geometry and shadow.
constexpr float DIALOG_PADDING = 18.0f;
constexpr float DIALOG_ROUNDING = 12.0f;
constexpr float DIALOG_TITLE_SIZE = 15.0f;
struct DialogShadow {
    ImVec2 offset{10.0f, 20.0f};
    float blur = 15.0f;
    float spread = 0.0f;
    Color color{0, 0, 0, 96};
};

// Begins the dialog window `id` titled `title`. `*open` is cleared when its close control is
// clicked. False when the window is not drawn this frame (collapsed away or clipped); the body
// is then skipped. Always call end_dialog_window.
bool begin_dialog_window(const char* id, DisplayView title, const Palette& palette, bool* open,
                         const DialogWindowOptions& options = {});
void end_dialog_window();

// Makes the current window at least `width` wide (content width) without adding an item.
void dialog_min_width(float width);
// Vertical space of `height` points (the item spacing comes on top, once).
void dialog_space(float height);

// A vertical scroll area at most `max_height` high: as high as its contents while they are
// shorter, `max_height` while they are longer (then it scrolls). `width` wide when above 0,
// else the available width or its contents' width when wider. Always call end_dialog_scroll_area.
bool begin_dialog_scroll_area(const char* id, float max_height, float width = 0.0f);
void end_dialog_scroll_area();

// A turning ring `2 × radius` square at the cursor in `color`. It moves with the frame clock,
// so while it shows dialog_wants_another_frame() is true and the host keeps frames coming.
void dialog_spinner(const char* id, float radius, Color color);

// True when the field `field_id` of the current dialog should ask for the keyboard focus this
// frame (see the header comment).
bool dialog_field_wants_focus(ImGuiID field_id);
// True when a dialog needs another frame to look as it should: a field asked for the keyboard
// focus in this frame (the focus arrives in the next one), a window is still taking the size
// of its contents (they changed in this frame, as when the fonts got new glyphs), or a spinner
// turns. A window that
// draws only on input asks for one more frame then; without it the first key typed would only
// move the focus, and a dialog would stay at its first, wrong size until the next input.
bool dialog_wants_another_frame();
// The id of the dialog field that asked for the keyboard focus in this frame, 0 when none did.
// The dialog host holds the keys typed meanwhile for it (focus_on_its_way).
ImGuiID dialog_field_asking_focus();

// A one-line text field `width` wide editing `text`, showing `hint` while empty. It takes the
// keyboard focus under dialog_field_wants_focus. True in the frame Enter was pressed in it.
bool dialog_text_field(const char* id, DisplayView hint, std::string& text, float width);

enum class DialogButtonKind {
    Plain,   // the theme's button
    Danger,  // white text on palette colour 15
};
// A dialog button at the cursor, one control high; clicked by the mouse or by Enter while it
// has the keyboard focus.
WidgetResponse dialog_button(const char* id, DisplayView text, const Palette& palette,
                             DialogButtonKind kind = DialogButtonKind::Plain);
