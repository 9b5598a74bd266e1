/*
 * Hosts the print, printer-list and HTML/PDF export dialogs. Each show_* function draws its window
 * once per frame, reads the button flags that the drawing set, and turns them into state changes,
 * queued actions or work on another thread. Slow work (listing printers, building and writing an
 * export, the OS save dialog) gets a channel: its receiver is kept in the state, and its sender
 * wakes the frame through request_repaint. The print dialog hands over to the printers dialog, and
 * the export dialog to the print dialog, by replacing state.dialog.
 */
#include "app/print_dialogs_host.hpp"

#include "app/dispatch.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "markdown/lexer.hpp"
#include "platform/random.hpp"
#include "platform/save_dialog.hpp"
#include "print/export.hpp"
#include "print/export_dialog.hpp"
#include "print/printers.hpp"
#include "storage/config.hpp"
#include "text/time.hpp"
#include "ui/dialog.hpp"
#include "ui/print_dialogs.hpp"

namespace {

// The open note's title and relative path for a dialog to show, or none when no note is open.
std::optional<DialogNote> dialog_note(const AppState& state) {
    if (!state.current_note) return std::nullopt;
    return DialogNote{state.current_note->title, state.current_note->rel_path};
}

// A successful status is silent; only a failure reaches the status line, with the OS error filled
// in.
void os_window_failed(AppState& state, const Status& status) {
    if (status) return;
    set_status(state, tr_fmt("OS の画面を開けませんでした: {error}", "Couldn't open the OS window: {error}",
                             {{"error", status.error()}}));
}

// The save dialog on its own thread, proposing the path as typed (inside the default export
// folder when it is not absolute).
void start_save_dialog(AppState& state) {
    ExportDialogState& d = state.export_dialog;
    if (!export_browse_enabled(d)) return;
    const SaveDialogTool tool = find_save_dialog_tool();
    // With no save-dialog tool there is nothing to start; show_export_dialog already tells the
    // user through browse_unavailable.
    if (tool == SaveDialogTool::None) return;
    SaveDialogRequest request{std::string(tr("HTML / PDF で保存", "Save as HTML / PDF")), browse_initial_path(d),
                              std::string(export_extension(d.format))};
    auto [tx, rx] = Channel<SaveDialogAnswer>::make();
    // The receiver is stored before the thread starts so the answer has somewhere to land. If the
    // thread cannot start, the receiver is dropped again so nothing waits for an answer that will
    // never come.
    d.save_dialog_receiver.emplace(std::move(rx));
    if (!start_save_dialog_thread(tool, std::move(request), std::move(tx), state.services.request_repaint))
        d.save_dialog_receiver.reset();
}

// A body that changed its size is drawn once more, so its window fits it without waiting for input.
void relayout(AppState& state, bool changed) {
    if (changed && state.services.request_repaint) state.services.request_repaint();
}

}  // namespace

// for_file true gives a "Created" stamp for an exported file. False gives a "Printed" stamp plus
// the print button and the Ctrl+P hint. Both carry the title, path, empty-note text and the code
// of the current language.
PageTexts note_page_texts(const AppState& state, bool for_file) {
    const uint8_t lang = current_language();
    auto text = [lang](std::string_view ja, std::string_view en) { return std::string(lookup_translation(lang, ja, en)); };
    PageTexts texts;
    if (state.current_note) {
        texts.title = state.current_note->title;
        texts.path = state.current_note->rel_path;
    }
    const std::string date = format_local_now("%Y-%m-%d %H:%M");
    if (for_file) {
        texts.stamp = fill_placeholders(text("作成日時: {date}", "Created: {date}"), {{"date", date}});
    } else {
        texts.stamp = fill_placeholders(text("印刷日時: {date}", "Printed: {date}"), {{"date", date}});
        texts.print_button = text("印刷", "Print");
        texts.print_hint = text("印刷のダイアログが開かないときは Ctrl+P（macOS は ⌘P）を押してください。",
                                "If the print dialog doesn't open, press Ctrl+P (⌘P on macOS).");
    }
    texts.empty_text = text("（まだ何も書かれていません）", "(Nothing written yet)");
    texts.lang = std::string(LANGUAGES[lang].code);
    return texts;
}

void start_printer_listing(AppState& state) {
    // The loading flag keeps a second listing from starting while one runs, since both printer
    // dialogs call this every frame while no list is held.
    if (state.printers_loading) return;
    auto [tx, rx] = Channel<PrinterList>::make();
    state.printers_loading = true;
    state.printers_receiver.emplace(std::move(rx));
    // If the thread cannot start, the flag and receiver are cleared and the error is stored as the
    // list, so the dialog shows why instead of waiting.
    if (Status started = start_printer_listing_thread(std::move(tx), state.services.request_repaint); !started) {
        state.printers_loading = false;
        state.printers_receiver.reset();
        state.printers = PrinterList(Error{started.error()});
    }
}

void start_export(AppState& state, bool overwrite_confirmed) {
    ExportDialogState& d = state.export_dialog;
    const ExportSaveStep step = plan_export_save(d, overwrite_confirmed, state.current_note.has_value());
    // Any step other than Start is left to the dialog to show, and nothing is started here.
    if (step.kind != ExportSaveStep::Kind::Start) return;
    // The same random token goes into the export HTML and into its page policy, tying the two
    // together for this one export. A failure to make it ends the start with the error shown in
    // the dialog.
    Result<std::string> nonce = random_hex_token(16);
    if (!nonce) return export_start_failed(d, nonce.error());
    auto [tx, rx] = Channel<ExportResult>::make();
    // The page is built from state.editor_text, the editor's current text, so it includes edits
    // not yet saved.
    ExportJob job{build_export_html(parse_markdown(state.editor_text), note_page_texts(state, true), state.config.print,
                                    *nonce, true),
                  page_policy(*nonce, true),
                  step.output,
                  d.format,
                  std::move(tx),
                  state.services.request_repaint};
    if (Status started = start_export_thread(std::move(job)); !started) return export_start_failed(d, started.error());
    export_started(d, std::move(rx));
}

void show_print_dialog(AppState& state) {
    // The printer list is fetched lazily, the first time the dialog is shown without one.
    if (!state.printers && !state.printers_loading) start_printer_listing(state);
    bool open = true;
    PrintDialogFlags flags;
    if (begin_dialog_window("pn-dialog-print", tr("印刷", "Print"), state.palette, &open))
        print_dialog(state.palette, dialog_note(state), state.config.print, state.printers, flags);
    end_dialog_window();
    relayout(state, flags.relayout);
    // Printing, switching to the printers dialog and cancelling each save the print settings
    // first; a failed save is ignored. The print itself runs later as the queued PrintNote action,
    // after this dialog has closed.
    if (flags.print) {
        (void)save_config(state.config);
        state.dialog = dlg::None{};
        state.pending.push_back(act::PrintNote{});
    } else if (flags.printers) {
        (void)save_config(state.config);
        state.dialog = dlg::Printers{};
    } else if (flags.cancel || !open) {
        (void)save_config(state.config);
        state.dialog = dlg::None{};
    }
}

void show_printers_dialog(AppState& state) {
    if (!state.printers && !state.printers_loading) start_printer_listing(state);
    // The available printer actions are looked up once and kept for later frames.
    if (!state.printer_actions) state.printer_actions = available_printer_actions();
    bool open = true;
    PrintersDialogFlags flags;
    if (begin_dialog_window("pn-dialog-printers", tr("プリンタとドライバ", "Printers and drivers"), state.palette, &open,
                            {.placement = DialogPlacement::TopCentered}))
        printers_dialog(state.palette, state.printers, state.printers_loading, *state.printer_actions, flags);
    end_dialog_window();
    relayout(state, flags.relayout);
    if (flags.reload) start_printer_listing(state);
    // Each action chosen this frame becomes its own queued action.
    for (PrinterAction a : flags.run) state.pending.push_back(act::OpenPrinterSettings{a});
    if (flags.close || !open) state.dialog = dlg::None{};
}

void show_export_dialog(AppState& state) {
    ExportDialogState& d = state.export_dialog;
    // Read before the window is drawn, so a Save clicked while an export was already running does
    // not start a second export.
    const bool running_at_start = export_running(d);
    ExportDialogView view;
    view.note = dialog_note(state);
    if (find_save_dialog_tool() == SaveDialogTool::None) view.browse_unavailable = "zenity / kdialog not found";
    bool open = true;
    ExportDialogFlags flags;
    if (begin_dialog_window("pn-dialog-export", tr("HTML / PDF で保存", "Save as HTML / PDF"), state.palette, &open,
                            {.placement = DialogPlacement::TopCentered}))
        export_dialog(state.palette, view, d, state.config.print, flags);
    end_dialog_window();
    relayout(state, flags.relayout);

    if (flags.browse) start_save_dialog(state);
    // Opening the file or its folder is offered only once an export has saved a path.
    if (flags.open_file && d.saved_path) os_window_failed(state, open_exported_file(*d.saved_path));
    if (flags.show_in_folder && d.saved_path) os_window_failed(state, show_exported_file(*d.saved_path));
    if ((flags.save || flags.overwrite) && !running_at_start) start_export(state, flags.overwrite);
    if (flags.print_dialog) {
        (void)save_config(state.config);
        state.dialog = dlg::Print{};
    } else if (flags.close || !open) {
        // While an export runs the dialog stays: its result has nowhere else to show.
        if (export_running(d)) return;
        // The chosen format is remembered in the config only when the dialog closes.
        state.config.export_format = d.format;
        (void)save_config(state.config);
        state.dialog = dlg::None{};
    }
}
