#pragma once
// Input-method state shared between the window (which receives SDL's editing events, places the
// candidate window and resets the input method) and the text fields (which draw the composition
// at their caret and take its text when they lose the keyboard focus while it is open).
#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

// How a composition reaches the window. `Whole`: each event carries the whole text (SDL's
// extended text events), `start` is the input method's cursor in characters (negative: none),
// and a positive `length` marks the segment being converted from `start` on. `Pieces`: a text
// longer than 31 bytes comes as several events, each with its character offset in `start` and
// its character count in `length`; no cursor is reported.
enum class ImeEventForm { Whole, Pieces };

// One text-editing event.
struct ImeEditing {
    std::string_view text;
    int start = 0;
    int length = 0;
};

struct ImeState {
    std::string composition;  // text being composed, UTF-8; empty when none
    int cursor = 0;           // the input method's caret in the composition, in characters
    int segment_length = 0;   // characters from `cursor` on being converted; 0 when none
    // The text field the composition is typed in (an ImGui id); 0 until a frame sees it.
    ImGuiID owner = 0;
    // A composition whose field lost the keyboard focus, waiting one frame for that field.
    std::string commit;
    ImGuiID commit_owner = 0;
    int commit_at = -1;  // a toolkit field's caret then, in characters; -1: its end
    int commit_frames = 0;
    bool reset_requested = false;  // the window discards the input method's own composition
    // The text field that has the keyboard focus this frame, and where its caret is.
    ImGuiID focused_field = 0;
    bool want_rect = false;
    float x = 0, y = 0, height = 0;
};

ImeState& ime_state();

// Applies one text-editing event to the composition.
void ime_apply_editing(ImeState& s, const ImeEditing& event, ImeEventForm form);

// A committed text arrived (SDL_TEXTINPUT): the composition is over.
void ime_committed(ImeState& s);

// Call before the frame's widgets are drawn.
void ime_begin_frame(ImeState& s);
// Call after every widget of the frame is drawn.
void ime_end_frame(ImeState& s);

// The text field `field` takes a composition it lost the focus with, to insert at its caret.
std::optional<std::string> ime_take_commit(ImeState& s, ImGuiID field);
// True when the field `field`, which has the keyboard focus, shows the open composition.
bool ime_shown_in(const ImeState& s, ImGuiID field);
// A text field has the keyboard focus this frame, its caret (the composition's own caret when it
// shows one) at `caret` (top left, on the screen) in a line `height` high.
void ime_field_focused(ImeState& s, ImGuiID field, ImVec2 caret, float height);

// The composition drawn with `font` at `size` from `pos`, the top left of a line `line_height`
// high: underlined, the segment being converted on the selection's colour and thickly
// underlined, the input method's caret where it is. Its width and the caret's x.
struct ImeDrawn {
    float width = 0;
    float caret_x = 0;
};
ImeDrawn ime_draw_composition(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, float line_height,
                              const ImeState& s);
float ime_composition_width(ImFont* font, float size, const ImeState& s);

// For the toolkit's text fields (ImGui::InputText and its kinds), around each of them:
// before it, the field `label` takes a composition it lost the focus with (true when `text`
// changed); right after it, the focused field reports its caret and draws the open composition
// at the caret, pushing what follows aside.
bool ime_text_field_take_commit(const char* label, std::string& text);
void ime_text_field_drawn();
