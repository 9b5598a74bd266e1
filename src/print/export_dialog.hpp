#pragma once
// The export dialog's state and the steps that change it, free of any drawing: what the fields,
// the format choice, the save dialog's answer, "Save" and the export's result do to it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/job.hpp"
#include "platform/save_dialog.hpp"
#include "print/export.hpp"
#include "storage/config.hpp"

struct ExportDialogState {
    // Set while an export runs: the job that sends its result.
    Job<ExportResult> export_job;
    // Set while the save dialog is open: the job that sends its answer.
    Job<SaveDialogAnswer> save_dialog_job;
    std::string path_text;                        // the target as typed or chosen
    std::optional<std::string> error;             // the last export's failure
    // The path text the save dialog returned last, when that dialog has already asked about
    // replacing exactly that file: "Save" on it asks no second time.
    std::optional<std::string> chosen_path;
    std::optional<std::filesystem::path> saved_path;  // the file the last export wrote
    std::optional<std::string> browser_name;      // the browser that makes PDF files
    ExportFormat format = ExportFormat::Html;
    bool confirm_overwrite = false;               // the overwrite question is shown
};

// What the status area shows: the first of running, failed and done that holds.
enum class ExportStatus { Editing, Running, Failed, Done };
ExportStatus export_status(const ExportDialogState& d);

bool export_running(const ExportDialogState& d);
bool save_dialog_open(const ExportDialogState& d);
// The path text passes validate_export_path for the chosen format.
bool export_path_valid(const ExportDialogState& d);
// The extension the path text lacks (".pdf", or ".html" for HTML) when that is all that is wrong
// with it (a name such as "007." is fine with the extension added); none otherwise.
std::optional<std::string_view> export_path_missing_extension(const ExportDialogState& d);
// The location hint shows for a path that is not blank and not valid.
bool export_path_hint_shown(const ExportDialogState& d);
// "Save" is enabled when all five hold: the format is HTML or a browser for the PDF was found, a
// note is open, the path is valid, no export runs and no save dialog is open.
bool export_save_enabled(const ExportDialogState& d, bool note_open);
// "Browse…" is enabled while no export runs and no save dialog is open.
bool export_browse_enabled(const ExportDialogState& d);

// Opening the dialog: the proposed path, the settings' format and the browser found now; every
// result, question and running export of an earlier opening is forgotten. A save dialog still
// open is kept: its answer comes into this dialog, and no second one starts while it runs.
void open_export_dialog(ExportDialogState& d, std::string path_text, ExportFormat format,
                        std::optional<std::string> browser_name);
// The path text was edited: the question, the failure and the done box go.
void export_path_edited(ExportDialogState& d);
// A click on a format: the other format swaps the path's extension and returns to editing; the
// selected one changes nothing.
void choose_export_format(ExportDialogState& d, ExportFormat format);
// "Cancel" in the overwrite question.
void cancel_overwrite(ExportDialogState& d);

// What "Browse…" proposes: the trimmed path when it is absolute, else that text inside the
// default export folder.
std::filesystem::path browse_initial_path(const ExportDialogState& d);
// The save dialog's extension for the chosen format: "html" or "pdf".
std::string_view export_extension(ExportFormat format);

// The save dialog's answer. A chosen path becomes the path text with the format's extension
// fitted; it counts as the user's already-confirmed choice only when the fitting left it as it
// was, because the dialog asked about the file it returned and not about a file with another
// extension. No answer (cancelled) changes nothing.
void take_save_dialog_answer(ExportDialogState& d, const SaveDialogAnswer& answer);

// What "Save" (or "Overwrite") leads to.
struct ExportSaveStep {
    enum class Kind { Nothing, Invalid, Ask, Start };
    Kind kind = Kind::Nothing;
    std::filesystem::path output;  // with Start: the path to write
    bool replace = false;          // with Start: a file there may be replaced (asked and agreed)
};
// Decides the step for "Save" with no overwrite confirmed yet, or for "Overwrite": nothing while
// an export runs or no note is open; an invalid path clears the failure; an existing target that
// was neither confirmed nor chosen in the save dialog shows the question; otherwise the export
// may start (the caller then calls export_started or export_start_failed).
ExportSaveStep plan_export_save(ExportDialogState& d, bool overwrite_confirmed, bool note_open);
// The export has started; `job` brings its result.
void export_started(ExportDialogState& d, Job<ExportResult> job);
// The export could not be prepared or started.
void export_start_failed(ExportDialogState& d, std::string error);
// The export's result: a success gives the written path back (the caller remembers its folder
// and format in the settings), a failure becomes the shown error.
std::optional<std::filesystem::path> take_export_result(ExportDialogState& d, ExportResult result);

// "Open file" and "Show in folder" of the done box: the path must be an exported file
// (check_exported_file) and valid UTF-8 ("invalid path" otherwise); then, on a thread of its
// own, the desktop's opener opens it, or the file manager shows it in its folder. The opener is
// watched there: its failure, at whatever time, goes to `on_failure` (on that thread).
Status open_exported_file(const std::filesystem::path& path, std::function<void(const std::string&)> on_failure);
Status show_exported_file(const std::filesystem::path& path, std::function<void(const std::string&)> on_failure);
