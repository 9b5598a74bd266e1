#pragma once
// The print, printers and export dialogs as the dialog host draws them: each draws its window and
// body for one frame and then applies what the user asked for (printing, listing printers,
// opening printer windows, the save dialog, starting an export, closing).
#include "print/html.hpp"
#include "state/state.hpp"

void show_print_dialog(AppState& state);
void show_printers_dialog(AppState& state);
void show_export_dialog(AppState& state);

// Starts listing the printers on a thread of its own unless a listing runs.
void start_printer_listing(AppState& state);
// "Save" or "Overwrite" of the export dialog: decides between nothing, the overwrite question
// and starting the export of the open note (with its unsaved text) on a thread of its own.
void start_export(AppState& state, bool overwrite_confirmed);

// The texts of the open note's page in the interface language, unshaped (the browser shapes):
// the print page's (for_file false) or an exported file's.
PageTexts note_page_texts(const AppState& state, bool for_file);
