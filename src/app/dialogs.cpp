/*
 * Hosts the application's dialogs each frame. show_dialogs copies the current Dialog variant,
 * draws its window and body into that copy, and collects the DialogFlags the body sets.
 * dialog_outcome then turns those flags and a DialogContext into the next dialog and one piece of
 * work, which do_work carries out. The copy matters because a body or its work may put a different
 * dialog into state.dialog during the frame, and a replaced dialog is not written over. Helpers
 * here also make folders and trash notes for the dialogs. dialog_frame_start, run before drawing,
 * holds typed-ahead keys when a typing dialog appears.
 */
#include "app/dialogs.hpp"

#include <imgui.h>

#include <ctime>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/dispatch.hpp"
#include "app/note_ops.hpp"
#include "app/print_work.hpp"
#include "i18n/text.hpp"
#include "platform/save_dialog.hpp"
#include "print/export_dialog.hpp"
#include "print/printers.hpp"
#include "storage/config.hpp"
#include "storage/tree.hpp"
#include "storage/workspace_files.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "ui/dialog.hpp"
#include "ui/dialog_bodies.hpp"
#include "ui/print_dialogs.hpp"
#include "ui/settings.hpp"

namespace fs = std::filesystem;

namespace {

// Combines lambdas into one visitor. Because no lambda is generic, a std::visit below fails to
// compile when a Dialog alternative has no matching row.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The window of each dialog: its id, title and placement.
struct DialogWindow {
    // The window id handed to begin_dialog_window; each dialog kind has its own.
    const char* id;
    DisplayView title;
    DialogPlacement placement = DialogPlacement::Centered;
    // Zero means no width is requested; only the settings and help windows ask for 560.
    float default_width = 0.0f;
};

DialogWindow dialog_window_of(const Dialog& d) {
    return std::visit(
        Overloaded{
            [](const dlg::None&) { return DialogWindow{"pn-dialog-none", ""}; },
            [](const dlg::Settings&) {
                return DialogWindow{"pn-dialog-settings", tr("設定", "Settings"), DialogPlacement::Centered, 560.0f};
            },
            [](const dlg::Rename&) { return DialogWindow{"pn-dialog-rename", tr("ノートの名前を変更", "Rename note")}; },
            [](const dlg::NewFolder&) { return DialogWindow{"pn-dialog-new-folder", tr("新しいフォルダ", "New folder")}; },
            [](const dlg::Delete&) {
                return DialogWindow{"pn-dialog-delete", tr("ノートを削除しますか？", "Delete this note?")};
            },
            [](const dlg::Move&) { return DialogWindow{"pn-dialog-move", tr("ノートを移動", "Move note")}; },
            [](const dlg::Help&) {
                return DialogWindow{"pn-dialog-help", tr("ヘルプ / ショートカット", "Help / Shortcuts"),
                                    DialogPlacement::Centered, 560.0f};
            },
            [](const dlg::About&) {
                return DialogWindow{"pn-dialog-about", tr("このアプリについて", "About Pebblenotes")};
            },
            [](const dlg::Print&) { return DialogWindow{"pn-dialog-print", tr("印刷", "Print")}; },
            [](const dlg::Printers&) {
                return DialogWindow{"pn-dialog-printers", tr("プリンタとドライバ", "Printers and drivers"),
                                    DialogPlacement::TopCentered};
            },
            [](const dlg::Export&) {
                return DialogWindow{"pn-dialog-export", tr("HTML / PDF で保存", "Save as HTML / PDF"),
                                    DialogPlacement::TopCentered};
            },
        },
        d);
}

// ---- The bodies of the settings, print, printers and export windows ----

// "Save and close" is the settings window's submit.
void settings_dialog_body(AppState& state, DialogFlags& flags) { settings_window(state, flags.submit); }

// The note a print or export dialog heads: the one it was opened for, whatever is open now.
std::optional<DialogNote> dialog_note(const dlg::NoteSubject& subject) {
    // A subject with an empty note path heads nothing, so the dialog shows no note line.
    if (subject.note.empty()) return std::nullopt;
    return DialogNote{subject.title, subject.rel_path};
}

// Reports only a failed status, so callers can pass any result without checking it first.
void os_window_failed(AppState& state, const Status& status) {
    if (status) return;
    set_status(state, tr_fmt("OS の画面を開けませんでした: {error}", "Couldn't open the OS window: {error}",
                             {{"error", status.error()}}));
}

// Where an OS window opened on a thread of its own reports a failure that comes later: the
// channel of such errors, whose news wakes the window.
std::function<void(const std::string&)> os_window_failure_sink(const AppState& state) {
    // With no error channel it returns an empty function. The lambda captures the sender and the
    // repaint callback by value, so it does not refer back to the state.
    if (!state.os_error_sender) return {};
    return [sender = *state.os_error_sender, repaint = state.services.request_repaint](const std::string& error) mutable {
        sender.send(error);
        if (repaint) repaint();
    };
}

// The print and printers windows list the printers when they show and no list is there yet.
void print_body(AppState& state, const dlg::Print& d, DialogFlags& flags) {
    // The listing starts only when there is no list and none is loading, so it is not restarted
    // every frame.
    if (!state.printers && !state.printers_loading) start_printer_listing(state);
    PrintDialogFlags f;
    print_dialog(state.palette, dialog_note(d.subject), state.config.print, state.printers, f);
    // The print button counts as the host's submit; the printers button is passed on so the
    // outcome can switch windows.
    flags.submit = f.print;
    flags.cancel = f.cancel;
    flags.printers = f.printers;
}

// "Reload" and the printer-settings rows do their work at once; the window stays.
void printers_body(AppState& state, DialogFlags& flags) {
    if (!state.printers && !state.printers_loading) start_printer_listing(state);
    // The platform's printer actions are looked up once and kept in the state.
    if (!state.printer_actions) state.printer_actions = available_printer_actions();
    PrintersDialogFlags f;
    printers_dialog(state.palette, state.printers, state.printers_loading, *state.printer_actions, f);
    if (f.reload) start_printer_listing(state);
    // Each chosen settings row is queued as an action for the dispatcher rather than run inside
    // drawing.
    for (PrinterAction a : f.run) state.pending.push_back(act::OpenPrinterSettings{a});
    flags.cancel = f.close;
}

// "Browse…", "Open file" and "Show in folder" do their work at once; saving, overwriting and
// the window's endings go through the host's table.
void export_body(AppState& state, const dlg::Export& shown, DialogFlags& flags) {
    ExportDialogState& d = state.export_dialog;
    ExportDialogView view;
    view.note = dialog_note(shown.subject);
    // With no save-dialog tool found, the browse button gets a reason to show instead.
    if (find_save_dialog_tool() == SaveDialogTool::None)
        view.browse_unavailable = tr("zenity / kdialog が見つかりません", "zenity / kdialog not found");
    ExportDialogFlags f;
    export_dialog(state.palette, view, d, state.config.print, f);
    if (f.browse) start_save_dialog(state);
    // These act only once an export has saved a file. A failure reported at once goes to the
    // status line; a later one comes through the sink's channel.
    if (f.open_file && d.saved_path) os_window_failed(state, open_exported_file(*d.saved_path, os_window_failure_sink(state)));
    if (f.show_in_folder && d.saved_path)
        os_window_failed(state, show_exported_file(*d.saved_path, os_window_failure_sink(state)));
    // Saving and overwriting are not started here: show_dialogs checks them with export_starts
    // after drawing.
    flags.submit = f.save;
    flags.overwrite = f.overwrite;
    flags.print_dialog = f.print_dialog;
    flags.cancel = f.close;
}

// ---- The host ----

// Draws the body of `local` (the frame's copy of the dialog) and collects its flags.
void draw_body(AppState& state, Dialog& local, DialogFlags& flags) {
    // Bodies that take input (rename, folder name, move target) write into `local`, not into
    // state.dialog.
    const Palette& pal = state.palette;
    std::visit(Overloaded{
                   [](dlg::None&) {},
                   [&](dlg::Settings&) { settings_dialog_body(state, flags); },
                   [&](dlg::Rename& d) { rename_dialog(pal, d.name, flags.submit, flags.cancel); },
                   [&](dlg::NewFolder& d) { new_folder_dialog(pal, d.parent, d.name, flags.submit, flags.cancel); },
                   [&](dlg::Delete& d) {
                       delete_note_dialog(pal, d.title, d.path, pal.colors[PAL_MUTED_TEXT], pal.colors[PAL_DANGER],
                                          flags.submit, flags.cancel);
                   },
                   [&](dlg::Move& d) {
                       move_dialog(pal, move_folder_list(state.folder_tree), d.folder, flags.submit, flags.cancel);
                   },
                   [&](dlg::Help&) { help_scroll_area(state.ui, state.config.font_size, pal); },
                   [&](dlg::About&) { about_dialog(pal, state.logo_texture); },
                   [&](dlg::Print& d) { print_body(state, d, flags); },
                   [&](dlg::Printers&) { printers_body(state, flags); },
                   [&](dlg::Export& d) { export_body(state, d, flags); },
               },
               local);
}

// The host's work for an outcome; `local` is the frame's copy of the dialog.
void do_work(AppState& state, DialogWork work, const Dialog& local) {
    // The work acts on what the open note's save on its own thread left.
    if (work != DialogWork::None) finish_open_note_save(state);
    // Every case reads from `local`, the copy the body edited this frame, so a rename uses the
    // name typed even when state.dialog has since changed.
    switch (work) {
        case DialogWork::None: break;
        case DialogWork::QueueRename:
            // Queued rather than done here; the dispatcher renames later in the frame's action
            // handling.
            state.pending.push_back(act::RenameNote{std::get<dlg::Rename>(local).name, std::get<dlg::Rename>(local).note});
            break;
        // Both cases share one call: with a blank name make_folder_from_dialog only sets "Enter a
        // folder name", and the outcome keeps the window open.
        case DialogWork::AskFolderName:
        case DialogWork::MakeFolder: {
            const auto& d = std::get<dlg::NewFolder>(local);
            make_folder_from_dialog(state, d.parent, d.name);
            break;
        }
        case DialogWork::MoveToTrash: trash_note_from_dialog(state, std::get<dlg::Delete>(local).path); break;
        case DialogWork::QueueMove:
            // An empty selection in the move list means the workspace's top folder.
            state.pending.push_back(act::MoveNote{move_target(state.config.workspace, std::get<dlg::Move>(local).folder),
                                                  std::get<dlg::Move>(local).note});
            break;
        case DialogWork::QueuePrint: state.pending.push_back(act::PrintNote{std::get<dlg::Print>(local).subject.note}); break;
        // The chosen format is remembered only as the export window closes; that outcome also asks
        // for the settings to be saved.
        case DialogWork::RememberExportFormat: state.config.export_format = state.export_dialog.format; break;
    }
}

}  // namespace

// Decides from the shown dialog, its flags and the context alone, without touching state. `closed`
// means the window's own close button cleared `open`; `dismissed` also covers a cancel button.
// Help and About close only through the window, and the third field of an outcome asks for the
// settings to be saved.
DialogOutcome dialog_outcome(const Dialog& shown, const DialogFlags& f, const DialogContext& c) {
    const bool closed = !f.open;
    const bool dismissed = f.cancel || closed;
    using N = DialogNext;
    using W = DialogWork;
    DialogOutcome o = std::visit(
        Overloaded{
            [](const dlg::None&) { return DialogOutcome{N::Close}; },
            [&](const dlg::Settings&) {
                // The settings stay open until submitted or closed; either ends in a save. When
                // another dialog replaced them this frame, that dialog stays and no save is asked
                // for here.
                if (f.open && !f.submit) return DialogOutcome{N::Stay};
                if (c.replaced) return DialogOutcome{N::Replaced};
                return DialogOutcome{N::Close, W::None, true};
            },
            [&](const dlg::Rename&) {
                if (f.submit) return DialogOutcome{N::Close, W::QueueRename};
                return DialogOutcome{dismissed ? N::Close : N::Stay};
            },
            [&](const dlg::NewFolder&) {
                // For example, submitting "  " keeps the window and asks for a name, while
                // submitting "Ideas" closes it and makes the folder.
                if (f.submit)
                    return c.folder_name_blank ? DialogOutcome{N::Stay, W::AskFolderName}
                                               : DialogOutcome{N::Close, W::MakeFolder};
                return DialogOutcome{dismissed ? N::Close : N::Stay};
            },
            [&](const dlg::Delete&) {
                if (f.submit) return DialogOutcome{N::Close, W::MoveToTrash};
                return DialogOutcome{dismissed ? N::Close : N::Stay};
            },
            [&](const dlg::Move&) {
                if (f.submit) return DialogOutcome{N::Close, W::QueueMove};
                return DialogOutcome{dismissed ? N::Close : N::Stay};
            },
            [&](const dlg::Help&) { return DialogOutcome{closed ? N::Close : N::Stay}; },
            [&](const dlg::About&) { return DialogOutcome{closed ? N::Close : N::Stay}; },
            [&](const dlg::Print&) {
                // Every print outcome but Stay saves the settings, so the print options chosen are
                // kept however the window ends.
                if (f.submit) return DialogOutcome{N::Close, W::QueuePrint, true};
                if (f.printers) return DialogOutcome{N::Printers, W::None, true};
                if (dismissed) return DialogOutcome{N::Close, W::None, true};
                return DialogOutcome{N::Stay};
            },
            [&](const dlg::Printers&) { return DialogOutcome{dismissed ? N::Close : N::Stay}; },
            [&](const dlg::Export&) {
                // Checked first, so handing over to the print dialog wins over a dismissal in the
                // same frame.
                if (f.print_dialog) return DialogOutcome{N::Print, W::None, true};
                // A running export keeps its window: its result is shown there.
                if (dismissed && !c.export_running) return DialogOutcome{N::Close, W::RememberExportFormat, true};
                return DialogOutcome{N::Stay};
            },
        },
        shown);
    // A dialog another one has replaced during the frame is not written back over it.
    if (c.replaced && o.next == N::Stay) o.next = N::Replaced;
    return o;
}

// Save and overwrite both start an export, but only when none was running as the frame began and
// the dialog has a note. This keeps a second click from starting a second export.
bool export_starts(const DialogFlags& flags, bool running_at_start, bool note_open) {
    return (flags.submit || flags.overwrite) && !running_at_start && note_open;
}

// The selection is a folder relative to the workspace; empty stands for the workspace itself.
fs::path move_target(const fs::path& workspace, const std::string& selection) {
    return selection.empty() ? workspace : workspace / fs::path(selection);
}

// Returns false only for a blank name. A creation that failed still returns true after its error
// is shown.
bool make_folder_from_dialog(AppState& state, const fs::path& parent, const std::string& typed) {
    const std::string_view name = trim_white_space(typed);
    if (name.empty()) {
        set_status_str(state, tr("フォルダ名を入力してください", "Enter a folder name"));
        return false;
    }
    // The location shown may have gone outside since the dialog opened: it is not made again.
    std::optional<fs::path> gone;
    // `gone` is filled when the folder shown no longer serves; the status then names both it and
    // the place used.
    const fs::path place = existing_folder_for_new_items(state, parent, &gone);
    Result<fs::path> made = make_new_folder(place, name);
    if (!made) {
        set_status(state, tr_fmt("作成できませんでした: {e}", "Couldn't create: {e}", {{"e", made.error()}}));
        return true;
    }
    // The tree is reread before the status is chosen, so the sidebar already reflects the new
    // folder.
    reread_folder_tree(state);
    // A name the workspace scan skips (a dot name, node_modules, an excluded name): the folder
    // exists but never shows in the sidebar, and the user is told so.
    if (is_ignored_dir(made->filename().native(), *made, state.config.ignore_dirs))
        set_status_str(state, tr("フォルダを作成しました。この名前のフォルダはサイドバーに表示されません",
                                 "Folder created; folders with this name aren't shown in the sidebar"));
    else if (gone)
        report_folder_gone(state, *gone, place);
    else
        set_status_str(state, tr("フォルダを作成しました", "Folder created"));
    return true;
}

// If the note to trash is the open one, its last edits are saved first; when that save fails,
// nothing is moved.
void trash_note_from_dialog(AppState& state, const fs::path& note_path) {
    // The open note's last typing goes with it into `.trash`: saved first, through the one save.
    if (state.current_note && paths_equal(state.current_note->path, note_path) && !save_before_leaving(state)) return;
    const TrashMove moved = move_note_to_trash(state.config.workspace, note_path, wall_now());
    switch (moved.outcome) {
        // Each failure only sets its message: the note, the open editor and last_opened_path stay
        // as they were.
        case TrashMove::Outcome::OutsideWorkspace:
            set_status_str(state, tr("ワークスペースの外にあるファイルは削除できません",
                                     "Files outside the workspace can't be deleted"));
            return;
        case TrashMove::Outcome::Refused:
        case TrashMove::Outcome::Failed:
            set_status(state, tr_fmt("削除できませんでした: {e}", "Couldn't delete: {e}", {{"e", moved.error}}));
            return;
        case TrashMove::Outcome::Moved: break;
    }
    // The deleted note was the open one: it closes, its unsaved edits with it.
    if (state.current_note && paths_equal(state.current_note->path, note_path)) {
        // The editor is emptied and its unsaved flag dropped, so the cleared text is not taken as
        // unsaved work; the view returns to the card list.
        state.current_note.reset();
        state.editor_text.clear();
        state.unsaved_changes = false;
        state.screen = Screen::CardList;
    }
    // Forgets the last opened path when it names the trashed note.
    if (state.last_opened_path && paths_equal(*state.last_opened_path, note_path)) state.last_opened_path.reset();
    // Passes none as the new path: the note at note_path no longer exists in the workspace.
    take_in_own_note_change(state, note_path, std::nullopt);
    set_status_str(state, tr("ゴミ箱（.trash）へ移動しました", "Moved to trash (.trash)"));
}

// Escape closes every dialog except the export window while its export job runs, matching
// dialog_outcome, which keeps that window open.
bool escape_closes_dialog(const AppState& state) {
    return !(std::holds_alternative<dlg::Export>(state.dialog) && static_cast<bool>(state.export_dialog.export_job));
}

// Compares the variant's index with the last one seen, so switching to Rename, NewFolder or Export
// starts holding typed-ahead keys until a field takes focus. Reopening the same kind with no frame
// in between keeps the same index and is not noticed.
void dialog_frame_start(AppState& state) {
    TypedAhead& ahead = state.ui.dialog_typed_ahead;
    if (state.dialog.index() != state.ui.dialog_seen) {
        state.ui.dialog_seen = state.dialog.index();
        const bool takes_typing = std::holds_alternative<dlg::Rename>(state.dialog) ||
                                  std::holds_alternative<dlg::NewFolder>(state.dialog) ||
                                  std::holds_alternative<dlg::Export>(state.dialog);
        if (takes_typing) focus_on_its_way(ahead, 0);
    }
    // While keys are being held, another frame is requested so they can be delivered once focus
    // arrives.
    if (hold_typed_ahead(ahead) && state.services.request_repaint) state.services.request_repaint();
}

// The order matters: draw, pass on focus, start an export, compute the outcome, write the dialog
// back, do the work, save the settings.
void show_dialogs(AppState& state) {
    if (!dialog_open(state.dialog)) return;
    const Dialog shown = state.dialog;
    Dialog local = shown;  // the body edits this copy; it is written back while the dialog stays
    DialogFlags flags;
    const DialogWindow window = dialog_window_of(shown);
    DialogWindowOptions options;
    options.placement = window.placement;
    options.default_width = window.default_width;
    // The body is drawn only when the window is showing, but end_dialog_window is called either
    // way. The close button may clear flags.open.
    if (begin_dialog_window(window.id, window.title, state.palette, &flags.open, options))
        draw_body(state, local, flags);
    end_dialog_window();
    if (const ImGuiID field = dialog_field_asking_focus()) focus_on_its_way(state.ui.dialog_typed_ahead, field);
    // A field's focus and the window's fitted size arrive in a later frame.
    if (dialog_wants_another_frame() && state.services.request_repaint) state.services.request_repaint();

    DialogContext context;
    // Compared against the live state after drawing, since a body may have put a new dialog there.
    context.replaced = !dialog_eq(state.dialog, shown);
    if (const auto* exporting = std::get_if<dlg::Export>(&shown);
        exporting && export_starts(flags, static_cast<bool>(state.export_dialog.export_job), !exporting->subject.note.empty()))
        start_export(state, flags.overwrite, exporting->subject.note);
    // Read after start_export, so an export started this frame already keeps the window open.
    context.export_running = static_cast<bool>(state.export_dialog.export_job);
    if (const auto* folder = std::get_if<dlg::NewFolder>(&local))
        context.folder_name_blank = trim_white_space(folder->name).empty();

    const DialogOutcome outcome = dialog_outcome(shown, flags, context);
    switch (outcome.next) {
        // Writing the edited copy back keeps typed names and choices from frame to frame.
        case DialogNext::Stay: state.dialog = local; break;
        case DialogNext::Close: state.dialog = dlg::None{}; break;
        case DialogNext::Print: {
            // The print dialog the export dialog hands over to prints the same note.
            const auto* exporting = std::get_if<dlg::Export>(&shown);
            // Only the export outcome leads here; the open note's subject is used when the shown
            // dialog is not an export.
            state.dialog = dlg::Print{exporting ? exporting->subject : open_note_subject(state)};
            break;
        }
        case DialogNext::Printers: state.dialog = dlg::Printers{}; break;
        // The dialog a body put in place during the frame is left untouched.
        case DialogNext::Replaced: break;
    }
    // The work runs after state.dialog is updated and still reads the frame's copy; queued actions
    // are handled later by the dispatcher.
    do_work(state, outcome.work, local);
    // The settings are saved once per frame at most; a failed save is not reported here.
    if (outcome.save_settings) (void)save_config(state.config);
}
