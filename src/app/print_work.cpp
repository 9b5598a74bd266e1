/*
 * Starts the background work behind the print and export dialogs and builds the texts of a note's
 * page. Each starter makes a Job pair, keeps the receiving end in the state and hands the sender
 * and the repaint callback to a thread of its own. When that thread cannot start, the stored job
 * is dropped so that nothing waits for an answer that will never come. page_note supplies the text
 * that the export turns into HTML with note_page_texts.
 */
#include "app/print_work.hpp"

#include "app/dispatch.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "markdown/lexer.hpp"
#include "platform/random.hpp"
#include "platform/save_dialog.hpp"
#include "print/export.hpp"
#include "print/export_dialog.hpp"
#include "print/printers.hpp"
#include "text/time.hpp"

Result<PageNote> page_note(const AppState& state, const std::filesystem::path& note) {
    // An empty path stands for the open note. A path equal to the open note's path also takes the
    // editor text, so unsaved edits reach the page.
    if (state.current_note && (note.empty() || paths_equal(state.current_note->path, note)))
        return PageNote{state.editor_text, state.current_note->title, state.current_note->rel_path};
    // An empty path with no note open has nothing to read.
    if (note.empty()) return Error{std::string(tr_plain("先にノートを開いてください", "Open a note first"))};
    Result<Note> read = read_note(state.config.workspace, note);
    if (!read) return Error{read.error()};
    return PageNote{std::move(read->body), std::move(read->title), std::move(read->rel_path)};
}

PageTexts note_page_texts(const PageNote& note, bool for_file) {
    const uint8_t lang = current_language();
    auto text = [lang](std::string_view ja, std::string_view en) { return std::string(lookup_translation(lang, ja, en)); };
    PageTexts texts;
    texts.title = note.title;
    texts.path = note.rel_path;
    // One local time to the minute serves the stamp, taken when the texts are built.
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
    // While a listing is still in flight, a second request leaves its job alone.
    if (state.printers_loading) return;
    auto [tx, job] = Job<PrinterList>::make();
    state.printers_loading = true;
    state.printers_job = std::move(job);
    // The flag and the job are set before the thread starts. On failure both are undone and the
    // reason becomes the printer list, so the dialog shows the error instead of waiting.
    if (Status started = start_printer_listing_thread(std::move(tx), state.services.request_repaint); !started) {
        state.printers_loading = false;
        state.printers_job.reset();
        state.printers = PrinterList(Error{started.error()});
    }
}

void start_export(AppState& state, bool overwrite_confirmed, const std::filesystem::path& subject) {
    ExportDialogState& d = state.export_dialog;
    const ExportSaveStep step = plan_export_save(d, overwrite_confirmed, !subject.empty());
    // Only a Start step goes on to build the page.
    if (step.kind != ExportSaveStep::Kind::Start) return;
    // The note the dialog was opened for, whatever note is open now.
    Result<PageNote> note = page_note(state, subject);
    if (!note) return export_start_failed(d, note.error());
    // The same token goes into both the HTML and page_policy.
    Result<std::string> nonce = random_hex_token(16);
    if (!nonce) return export_start_failed(d, nonce.error());
    auto [tx, result_job] = Job<ExportResult>::make();
    ExportJob job{build_export_html(parse_markdown(note->text), note_page_texts(*note, true), state.config.print,
                                    *nonce, true),
                  page_policy(*nonce, true),
                  step.output,
                  d.format,
                  std::move(tx),
                  state.services.request_repaint};
    // Whether an existing file may be replaced comes from the plan, which depends on
    // overwrite_confirmed.
    job.replace_existing = step.replace;
    // If the thread does not start, result_job is dropped and the dialog gets the reason.
    if (Status started = start_export_thread(std::move(job)); !started) return export_start_failed(d, started.error());
    export_started(d, std::move(result_job));
}

void start_save_dialog(AppState& state) {
    ExportDialogState& d = state.export_dialog;
    if (!export_browse_enabled(d)) return;
    const SaveDialogTool tool = find_save_dialog_tool();
    // When no save dialog program is found, nothing happens and no message is shown.
    if (tool == SaveDialogTool::None) return;
    SaveDialogRequest request{std::string(tr_plain("HTML / PDF で保存", "Save as HTML / PDF")), browse_initial_path(d),
                              std::string(export_extension(d.format))};
    auto [tx, job] = Job<SaveDialogAnswer>::make();
    // The job is stored before the thread starts and cleared if the thread fails, so the dialog is
    // not left waiting.
    d.save_dialog_job = std::move(job);
    if (!start_save_dialog_thread(tool, std::move(request), std::move(tx), state.services.request_repaint))
        d.save_dialog_job.reset();
}
