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
// "Save" or "Overwrite" of the export dialog opened for `subject`: decides between nothing, the
// overwrite question and starting the export of that note (see page_note) on a thread of its
// own. A note that can no longer be read fails the export with the reason.
void start_export(AppState& state, bool overwrite_confirmed, const std::filesystem::path& subject);

// The note a page is made of: its text, title and path in the workspace.
struct PageNote {
    std::string text;
    std::string title;
    std::string rel_path;
};
// The note `note` names (the open note when empty): while it is the open note, its text as
// edited, unsaved edits included; otherwise as its file holds it now.
Result<PageNote> page_note(const AppState& state, const std::filesystem::path& note);

// The texts of a note's page in the interface language, unshaped (the browser shapes): the
// print page's (for_file false) or an exported file's.
PageTexts note_page_texts(const PageNote& note, bool for_file);
