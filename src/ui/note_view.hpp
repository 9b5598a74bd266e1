#pragma once
// The note screen: the header row (back button, title with its unsaved mark, path line and the
// note's action buttons), the tag row, the formatting toolbar, and the viewer pane with its task
// boxes; `note_screen` lays them out above the editor and viewer panes of the view mode.
//
// Everything is drawn anew each frame from AppState. The views change only the open dialog
// (rename) and the add-tag text themselves; every other command is queued as an AppAction.
#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.hpp"
#include "editor/assist.hpp"
#include "fonts/palette.hpp"

// ---- Pure parts ----

// True when `text` holds nothing but white space.
bool is_blank_text(std::string_view text);

// The back button's label while the note was opened from the search results:
// "← " followed by "{hits} results" in the interface language.
DisplayText back_to_results_label(size_t hits);

// The tag made of what was typed into the add-tag field: white space trimmed at both ends,
// every leading '#' removed, then trimmed again; commas are dropped (the tag list is stored
// comma-separated, so a comma would split the tag when the note is read). Empty when nothing
// is left.
std::string tag_from_input(std::string_view typed);
// The tag list after committing `typed`: the old tags followed by the new one, or none when the
// typed text makes no tag or the same tag (exact, case-sensitive) is already there.
std::optional<std::vector<std::string>> tags_after_commit(const std::vector<std::string>& tags,
                                                          std::string_view typed);
// Width of the add-tag field: 110 points, or its hint's width, the field's inner margins and a
// little air when that is more; at most 240 points.
float add_tag_field_width(float hint_width, float frame_padding_x);
// The tag list without the tag at `index` (the others keep their order).
std::vector<std::string> tags_without(const std::vector<std::string>& tags, size_t index);

// One button of the formatting toolbar.
struct ToolbarButton {
    DisplayView label;         // shown as it is (not translated)
    DisplayView hover;         // looked up in the interface language
    std::string_view test_id;  // "toolbar:<test_id>" in the test registry
    EditorAction action;
    bool group_end = false;    // a separator follows the button
};
// The 22 buttons in their order, hover texts in the current interface language.
std::vector<ToolbarButton> format_toolbar_buttons();

// ---- Drawing ----

// Frame copies of the open note's values that the header and tag row show.
struct NoteScreenValues {
    Palette palette;
    std::string title;
    std::string rel_path;
    std::filesystem::path path;
    NoteColor color = NoteColor::Default;
    bool pinned = false;
    std::vector<std::string> tags;
    bool dirty = false;
};
// The copies for the open note; none when no note is open.
std::optional<NoteScreenValues> note_screen_values(const AppState& state);

// Which of the note's action buttons are drawn. The buttons that open the export and print
// dialogs stay hidden until those dialogs are part of the program.
struct NoteMenuOptions {
    bool dialog_buttons = false;  // save as HTML / PDF, and print
    bool move_button = true;      // move to another folder
};

// The header row at the cursor, across the available width: back button, title column, and the
// action buttons from the right edge.
void note_view_header(AppState& state, const NoteScreenValues& values, const NoteMenuOptions& menu = {});
// The title (17 pt; a click opens the rename dialog with it) and, when dirty, the unsaved mark.
// `max_width` cuts a long title with an ellipsis; the dialog renames the note at `note_path`.
void note_title_label(const std::string& title, Color text, Color accent, Dialog& dialog, bool dirty,
                      float max_width, const std::filesystem::path& note_path = {});
// The action buttons, placed from the right edge of `right` leftwards in a row from `top` of
// `height`: colour, pin, delete, copy (then save, print and move when enabled).
void note_header_menu(AppState& state, const NoteScreenValues& values, float right, float top, float height,
                      const NoteMenuOptions& menu = {});
// Width the action buttons take.
float note_header_menu_width(const NoteMenuOptions& menu = {});

// The tag row (wrapping): the tag glyph, one chip per tag (a click removes it) and the add-tag
// field (Enter adds what was typed). `add_tag_text` is the field's text (state.ui.add_tag_text:
// one for the whole window, kept across frames and notes).
void note_tag_chips(NoteColor color, const Palette& palette, const std::vector<std::string>& tags,
                    std::string& add_tag_text, std::vector<AppAction>& pending);

// The formatting toolbar: a row of the standard interactive height across the available width.
void format_toolbar_row(const Palette& palette, std::vector<AppAction>& pending);
void format_toolbar(const Palette& palette, std::vector<AppAction>& pending);

// The viewer pane: the open note's editor text rendered, search words marked, task boxes that
// rewrite their own line. Draws nothing when no note is open.
void show_note_body_with_task_toggles(AppState& state, float width);

// The split view of the editor and the viewer belongs to the frame shell (its divider and the
// ratio in the settings): it is handed in and called with the panes' width and height.
using SplitPanes = std::function<void(AppState& state, float width, float height)>;

// The whole note screen in the rectangle [min, max) of the current window: the note colour's
// fill, the header and tag row, the toolbar (not in the viewer-only mode), then the panes of
// the view mode: the editor, the viewer, or `split` (when empty, the editor and the viewer
// side by side at half the width each).
void note_screen(AppState& state, ImVec2 min, ImVec2 max, ImFont* mono_font, const SplitPanes& split = {},
                 const NoteMenuOptions& menu = {});
