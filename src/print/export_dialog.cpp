/*
 * Keeps the export dialog's state consistent as the user types a path, picks a format, answers the
 * save dialog and presses Save, and hands the finished file to the desktop. The status is never
 * stored but read from the fields: a running job outranks an error, which outranks a saved path.
 * Every change of input goes through back_to_editing, so a question, failure or done box from
 * earlier never stays beside new text. On Save the caller runs plan_export_save first, then
 * export_started or export_start_failed, and take_export_result when the job reports; opening or
 * showing the file checks the path again first.
 */
#include "print/export_dialog.hpp"

#include <utility>

#include "platform/system.hpp"
#include "print/paths.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {
// Only the three outcome fields are cleared; the path text, format, jobs and chosen_path stay, so
// export_status falls back to Editing unless an export is still running.
void back_to_editing(ExportDialogState& d) {
    d.confirm_overwrite = false;
    d.error.reset();
    d.saved_path.reset();
}
}  // namespace

// A job counts as running while it holds a value; export_start_failed and take_export_result reset
// it.
bool export_running(const ExportDialogState& d) { return static_cast<bool>(d.export_job); }
bool save_dialog_open(const ExportDialogState& d) { return static_cast<bool>(d.save_dialog_job); }

// Checked in this order, so a running export shows as Running even while an error or saved path is
// still set.
ExportStatus export_status(const ExportDialogState& d) {
    if (export_running(d)) return ExportStatus::Running;
    if (d.error) return ExportStatus::Failed;
    if (d.saved_path) return ExportStatus::Done;
    return ExportStatus::Editing;
}

bool export_path_valid(const ExportDialogState& d) {
    return validate_export_path(d.path_text, d.format == ExportFormat::Pdf).ok();
}

// The path is validated twice: first the text as typed, then, only when the sole failure is "wrong
// extension", the trimmed text with the format's extension added. For instance, if "report" fails
// only on its extension and "report.pdf" passes, ".pdf" is returned; a text that fails for another
// reason, or still fails with the extension, gets none.
std::optional<std::string_view> export_path_missing_extension(const ExportDialogState& d) {
    const bool pdf = d.format == ExportFormat::Pdf;
    Result<std::filesystem::path> checked = validate_export_path(d.path_text, pdf);
    if (checked || checked.error() != "wrong extension") return std::nullopt;
    // Only when the same text with the extension added would do.
    if (!validate_export_path(std::string(trim_white_space(d.path_text)) + (pdf ? ".pdf" : ".html"), pdf))
        return std::nullopt;
    return pdf ? ".pdf" : ".html";
}

// Blank or white-space-only text shows no hint although it is not valid.
bool export_path_hint_shown(const ExportDialogState& d) {
    return !trim_white_space(d.path_text).empty() && !export_path_valid(d);
}

bool export_save_enabled(const ExportDialogState& d, bool note_open) {
    return (d.format == ExportFormat::Html || d.browser_name.has_value()) && note_open && export_path_valid(d) &&
           !export_running(d) && !save_dialog_open(d);
}

bool export_browse_enabled(const ExportDialogState& d) { return !export_running(d) && !save_dialog_open(d); }

void open_export_dialog(ExportDialogState& d, std::string path_text, ExportFormat format,
                        std::optional<std::string> browser_name) {
    // A save dialog still open from an earlier opening stays the only one: "Browse…" waits for
    // it, and the choice made in it fills this dialog's path. Everything else starts afresh.
    ExportDialogState fresh;
    // The swap hands the one save dialog job to the fresh state; the empty job d receives in
    // return is overwritten by the assignment on the next line.
    std::swap(fresh.save_dialog_job, d.save_dialog_job);
    d = std::move(fresh);
    d.path_text = std::move(path_text);
    d.format = format;
    d.browser_name = std::move(browser_name);
}

void export_path_edited(ExportDialogState& d) { back_to_editing(d); }

void choose_export_format(ExportDialogState& d, ExportFormat format) {
    if (format == d.format) return;
    d.format = format;
    // chosen_path is left as it is: once the extension changes, the text no longer equals it, so
    // Save asks again about an existing file, and switching back restores the match.
    d.path_text = export_file_name(d.path_text, format);
    back_to_editing(d);
}

void cancel_overwrite(ExportDialogState& d) { d.confirm_overwrite = false; }

// Surrounding white space is dropped first; a relative name such as "note.html" is placed inside
// default_export_folder.
std::filesystem::path browse_initial_path(const ExportDialogState& d) {
    std::filesystem::path typed{std::string(trim_white_space(d.path_text))};
    if (typed.is_absolute()) return typed;
    return default_export_folder() / typed;
}

std::string_view export_extension(ExportFormat format) { return format == ExportFormat::Pdf ? "pdf" : "html"; }

void take_save_dialog_answer(ExportDialogState& d, const SaveDialogAnswer& answer) {
    if (!answer) return;
    // The returned path is decoded lossily into UTF-8 text before the extension is fitted.
    const std::string chosen = decode_utf8_lossy(answer->string()).text;
    d.path_text = export_file_name(chosen, d.format);
    // If fitting changed the text (the dialog returned a name with another extension), the
    // dialog's replace question did not cover the new name, so chosen_path is cleared and Save
    // will ask.
    if (d.path_text == chosen) d.chosen_path = d.path_text;
    else d.chosen_path.reset();
    back_to_editing(d);
}

ExportSaveStep plan_export_save(ExportDialogState& d, bool overwrite_confirmed, bool note_open) {
    ExportSaveStep step;
    // The step keeps Kind Nothing here and the state is untouched.
    if (export_running(d) || !note_open) return step;
    auto output = validate_export_path(d.path_text, d.format == ExportFormat::Pdf);
    // Only the error is cleared; the overwrite question and the done box stay as they were.
    if (!output) {
        d.error.reset();
        step.kind = ExportSaveStep::Kind::Invalid;
        return step;
    }
    std::error_code ec;
    // A link counts as there even when it points nowhere: renaming onto it replaces it.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(*output, ec));
    // Compared with the trimmed text, so white space typed around the chosen path still counts as
    // the same choice.
    const bool chosen = d.chosen_path && *d.chosen_path == trim_white_space(d.path_text);
    if (exists && !overwrite_confirmed && !chosen) {
        back_to_editing(d);
        d.confirm_overwrite = true;
        step.kind = ExportSaveStep::Kind::Ask;
        return step;
    }
    step.kind = ExportSaveStep::Kind::Start;
    step.output = std::move(*output);
    // At this point an existing file was confirmed here or in the save dialog, so replace simply
    // follows exists.
    step.replace = exists;
    return step;
}

void export_started(ExportDialogState& d, Job<ExportResult> job) {
    // The last run's error and done box vanish while the new export runs.
    back_to_editing(d);
    d.export_job = std::move(job);
}

void export_start_failed(ExportDialogState& d, std::string error) {
    d.export_job.reset();
    d.error = std::move(error);
}

std::optional<std::filesystem::path> take_export_result(ExportDialogState& d, ExportResult result) {
    // Resetting the job first makes export_status leave Running whichever way the result went.
    d.export_job.reset();
    if (!result) {
        d.error = result.error();
        return std::nullopt;
    }
    d.saved_path = result.value();
    return result.value();
}

namespace {
// Both checks run before anything is handed to the desktop; a path that is not valid UTF-8 gives
// "invalid path".
Status check_done_path(const std::filesystem::path& path) {
    if (Status ok = check_exported_file(path); !ok) return ok;
    if (!is_valid_utf8(path.native())) return Error{"invalid path"};
    return {};
}
}  // namespace

Status open_exported_file(const std::filesystem::path& path, std::function<void(const std::string&)> on_failure) {
    if (Status ok = check_done_path(path); !ok) return ok;
    // The file URL is built on the calling thread and captured by value; the detached thread only
    // runs the opener and watches it for OPENER_WATCH_MS.
    return run_detached("pn-open-file", [url = file_url(path)] { return open_with_system(url, OPENER_WATCH_MS); },
                        std::move(on_failure));
}

Status show_exported_file(const std::filesystem::path& path, std::function<void(const std::string&)> on_failure) {
    if (Status ok = check_done_path(path); !ok) return ok;
    // Same checks as opening; the path is captured by copy for the file manager.
    return run_detached("pn-show-file", [path] { return show_in_file_manager(path, OPENER_WATCH_MS); }, std::move(on_failure));
}
