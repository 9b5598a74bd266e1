#pragma once
// The settings window's contents: a scrolling body of six sections (language, workspace, design
// theme, text size, print, AI connection), the line naming the fonts in use, and the footer.
// The rows edit the settings record in place; what needs more than a new value is queued as an
// action, and pins, Reload, "Printers and drivers…" and the connection test write the settings
// file at once. The dialog host writes the rest when the window ends.
#include "state/state.hpp"

// Draws the window's contents; sets `close_request` when "Save and close" is clicked.
void settings_window(AppState& state, bool& close_request);
// The six sections in order.
void settings_body(AppState& state);
// The sections drawn by settings_body, one by one.
void workspace_section(AppState& state);
void appearance_sections(AppState& state);
void print_section(AppState& state);
void assistant_section(AppState& state);
