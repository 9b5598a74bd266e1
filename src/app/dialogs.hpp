#pragma once
// The dialog host: draws the one dialog that `AppState.dialog` holds, once per frame, and does
// what the user asked for in it. The body of each dialog only edits a frame-local copy of the
// dialog's payload and sets flags; the host then queues an action (rename, move, print), does
// the work itself (a new folder, a note moved into `.trash`), writes the settings, and closes,
// keeps or switches the dialog. What happens after a frame is decided by `dialog_outcome`, a
// table with no side effects.
#include <cstdint>
#include <filesystem>
#include <string>

#include "state/state.hpp"

// What the user asked for in one frame of a dialog.
struct DialogFlags {
    bool open = true;           // cleared by the window's own close control
    bool submit = false;        // Rename: submit; NewFolder: create; Delete: confirm; Move: move;
                                // Settings: "Save and close"; Print: print; Export: save
    bool cancel = false;        // the Cancel buttons; Print: cancel; Printers: close; Export: close
    bool printers = false;      // Print: "Printers and drivers…"
    bool overwrite = false;     // Export: overwrite confirmed
    bool print_dialog = false;  // Export: "Save as PDF from the print dialog…"
};

// The host's own work after a dialog's frame.
enum class DialogWork : uint8_t {
    None,
    QueueRename,           // AppAction::RenameNote with the title as typed
    AskFolderName,         // the status "Enter a folder name"; the dialog stays
    MakeFolder,            // a new folder under the payload's parent
    MoveToTrash,           // the payload's note into the workspace's `.trash`
    QueueMove,             // AppAction::MoveNote with the chosen folder
    QueuePrint,            // AppAction::PrintNote
    RememberExportFormat,  // Config.export_format takes the export dialog's format
};

// Where the dialog goes after the frame.
enum class DialogNext : uint8_t {
    Stay,      // the same dialog, with the payload as the body left it
    Close,     // Dialog::None
    Print,     // Dialog::Print
    Printers,  // Dialog::Printers
    Replaced,  // the body has put another dialog in place: it stays
};

struct DialogOutcome {
    DialogNext next = DialogNext::Stay;
    DialogWork work = DialogWork::None;
    bool save_settings = false;
    friend bool operator==(const DialogOutcome&, const DialogOutcome&) = default;
};

// What else decides the outcome.
struct DialogContext {
    bool replaced = false;           // the body put another dialog into AppState.dialog
    bool export_running = false;     // an export runs (after this frame's start, if any)
    bool folder_name_blank = false;  // the new-folder name is empty after trimming
};

// The outcome of one frame of the dialog `shown`.
DialogOutcome dialog_outcome(const Dialog& shown, const DialogFlags& flags, const DialogContext& context);

// Whether this frame of the export dialog starts an export: save or overwrite asked for, none
// running at the start of the frame, and a note open.
bool export_starts(const DialogFlags& flags, bool running_at_start, bool note_open);

// The folder a note is moved to for the move dialog's selection: the workspace for "", else the
// workspace joined with the workspace-relative path (its "/" are the path's separators).
std::filesystem::path move_target(const std::filesystem::path& workspace, const std::string& selection);

// The new-folder dialog's work: the folder made under `parent` from `typed`, the folder tree
// read again and "Folder created", or "Couldn't create: {e}". False (and "Enter a folder name")
// when the name is empty after trimming: the dialog then stays.
bool make_folder_from_dialog(AppState& state, const std::filesystem::path& parent, const std::string& typed);

// The delete dialog's work: the note moved into `.trash` (refused outside the workspace), the
// open note closed when it was that note (its unsaved edits go with it), the note taken off
// the list, and the result in the status message.
void trash_note_from_dialog(AppState& state, const std::filesystem::path& note_path);

// At the start of a frame, before any widget: a dialog with a text field that opened since the
// last frame (a shortcut opens it before the frame, an action at the end of the last one) gets
// the keys typed from then on, held back from the note editor until its field has the focus.
void dialog_frame_start(AppState& state);

// Draws the open dialog and applies its outcome. Nothing with Dialog::None.
void show_dialogs(AppState& state);

// Whether Esc may close the open dialog now: not the export dialog while its export runs.
bool escape_closes_dialog(const AppState& state);
