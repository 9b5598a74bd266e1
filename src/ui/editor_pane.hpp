#pragma once
// The editor pane of the note screen: the open note's text in the note editor widget.
#include <cstdint>

struct AppState;
class TextChangeLog;
struct ImFont;

// Shows the editor in a vertical scroll area of `width` when a note is open.
void editor_pane(AppState& state, float width, ImFont* mono_font);
// The editor itself (inside the scroll area): serves the selection, scroll and focus
// requests, records edits and the selection, and turns Enter, Tab and Shift+Tab into actions.
void note_editor_area(AppState& state, float width, ImFont* mono_font);
// At the start of a frame: a click anywhere but on the editor takes the keyboard from it before
// the other widgets are drawn, so they act on that first click.
void editor_release_on_click_elsewhere(AppState& state);
// The editor's name for the open note's text (EditorState::revision) when the editor has drawn
// that text in this frame and nothing changed it since; 0 otherwise. Readers drawn after the
// editor (the viewer, the status bar) compare it instead of the whole text.
uint64_t editor_text_revision(const AppState& state);
// How the editor's recent revisions followed each other, under the same condition (null
// otherwise): a reader holding an older revision takes the change from here.
const TextChangeLog* editor_text_changes(const AppState& state);
// The text was changed after the editor drew it in this frame (a task ticked in the viewer).
void editor_text_changed_after_editor(AppState& state);
// Every change of the editor's text made outside the editor is reported so (a formatting action,
// an answer applied, a task ticked): the editor then compares the text with the one it left.
void editor_text_written_outside(AppState& state);
