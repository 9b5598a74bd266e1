#pragma once
// The settings window as a dialog: its window and what happens when it ends.
#include "state/state.hpp"

// Draws the settings window while `state.dialog` holds Dialog::Settings. "Save and close" or the
// window's close control writes the settings (a failure is ignored) and closes it, unless the
// window has already put another dialog in its place ("Printers and drivers…", which wrote the
// settings itself). Esc closes it elsewhere, without a write.
void show_settings_dialog(AppState& state);
