#pragma once
// The work behind the print, printers and export dialogs that the dialog host starts: listing
// the printers, the save dialog and the export, each on a thread of its own, and the texts of
// the open note's page.
#include "print/html.hpp"
#include "state/state.hpp"

// Starts listing the printers on a thread of its own unless a listing runs.
void start_printer_listing(AppState& state);
// Opens the save dialog on a thread of its own, proposing the path as typed (inside the default
// export folder when it is not absolute). Nothing while "Browse…" is disabled or no save dialog
// program is found.
void start_save_dialog(AppState& state);
// "Save" or "Overwrite" of the export dialog: decides between nothing, the overwrite question
// and starting the export of the open note (with its unsaved text) on a thread of its own.
void start_export(AppState& state, bool overwrite_confirmed);

// The texts of the open note's page in the interface language, unshaped (the browser shapes):
// the print page's (for_file false) or an exported file's.
PageTexts note_page_texts(const AppState& state, bool for_file);
