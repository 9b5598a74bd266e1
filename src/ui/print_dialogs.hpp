#pragma once
// The bodies of the print, printers and export dialogs. Each draws inside a dialog window that
// the dialog host opened, edits only what it is handed, and reports what the user asked for
// through its flags; the host does the work (printing, listing, starting an export, opening a
// file) after the body has been drawn.
#include <optional>
#include <string>
#include <vector>

#include "fonts/palette.hpp"
#include "print/export_dialog.hpp"
#include "print/printers.hpp"
#include "storage/config.hpp"

// The open note as the dialogs head it.
struct DialogNote {
    std::string title;
    std::string rel_path;
};

// True when Enter was pressed this frame in the current dialog while no item of it has the
// keyboard focus and no item is active: a dialog's default button takes it. Enter on a focused
// button, pill or field is that item's own; Enter typed in another window (the search field,
// the note) is never the dialog's.
bool enter_for_default_button();

// ---- Print dialog ----
struct PrintDialogFlags {
    bool print = false;     // "Print…" or Enter
    bool cancel = false;    // "Cancel"
    bool printers = false;  // "Printers and drivers…"
};
// The rows of paper size, orientation and text size in a two-column grid; the export dialog
// draws the same rows under its format row.
void print_options_rows(const Palette& palette, PrintOptions& options);
void print_dialog(const Palette& palette, const std::optional<DialogNote>& note, PrintOptions& options,
                  const std::optional<PrinterList>& printers, PrintDialogFlags& flags);

// ---- Printers dialog ----
struct PrintersDialogFlags {
    bool reload = false;
    bool close = false;
    std::vector<PrinterAction> run;  // action rows clicked this frame
};
// The row label of a printer-settings window.
DisplayText printer_action_label(PrinterAction action);
void printers_dialog(const Palette& palette, const std::optional<PrinterList>& printers, bool loading,
                     const std::vector<PrinterAction>& offered, PrintersDialogFlags& flags);

// ---- Export dialog ----
struct ExportDialogFlags {
    bool save = false;            // "Save", or Enter in the path field or with nothing focused
    bool overwrite = false;       // "Overwrite" in the question
    bool print_dialog = false;    // "Save as PDF from the print dialog…"
    bool close = false;           // "Cancel" / "Close"
    bool browse = false;          // "Browse…"
    bool open_file = false;       // "Open file" in the done box
    bool show_in_folder = false;  // "Show in folder" in the done box
};
struct ExportDialogView {
    std::optional<DialogNote> note;
    // Why "Browse…" cannot be used (no save dialog program), or empty when it can.
    DisplayText browse_unavailable;
};
void export_dialog(const Palette& palette, const ExportDialogView& view, ExportDialogState& d, PrintOptions& options,
                   ExportDialogFlags& flags);
