#pragma once
// The editor pane of the note screen: the open note's text in the note editor widget.
struct AppState;
struct ImFont;

// Shows the editor in a vertical scroll area of `width` when a note is open.
void editor_pane(AppState& state, float width, ImFont* mono_font);
// The editor itself (inside the scroll area): serves the selection, scroll and focus
// requests, records edits and the selection, and turns Enter, Tab and Shift+Tab into actions.
void note_editor_area(AppState& state, float width, ImFont* mono_font);
// At the start of a frame: a click anywhere but on the editor takes the keyboard from it before
// the other widgets are drawn, so they act on that first click.
void editor_release_on_click_elsewhere(AppState& state);
