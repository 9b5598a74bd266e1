// Print and export actions.
#include "app/apply.hpp"
#include "app/dispatch.hpp"
#include "app/print_work.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "i18n/text.hpp"
#include "platform/random.hpp"
#include "print/export.hpp"
#include "print/export_dialog.hpp"
#include "print/html.hpp"
#include "print/open_page.hpp"
#include "print/paths.hpp"
#include "print/printers.hpp"
#include "print/server.hpp"
#include "text/time.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace {

// Writes the note (the open one when `subject` is empty; see page_note) as the print page, serves it once from the
// loopback interface and hands its address to the default browser, whose print dialog prints it.
// The opener is watched on a thread of its own: the status says the page was opened once the
// browser fetched it, or why it was not, also when the opener fails late.
void print_note(AppState& state, const fs::path& subject) {
    if (!state.current_note && subject.empty()) {
        set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
        return;
    }
    auto failed = [&](const std::string& error) {
        set_status(state, tr_fmt("印刷用のページを開けませんでした: {error}", "Couldn't open the print page: {error}",
                                 {{"error", error}}));
    };
    // The note the print dialog was opened for, whatever note is open now.
    const Result<PageNote> note = page_note(state, subject);
    if (!note) return failed(note.error());
    const PageTexts texts = note_page_texts(*note, false);

    Result<std::string> nonce = random_hex_token(16);
    if (!nonce) return failed(nonce.error());
    std::string page = build_export_html(parse_markdown(note->text), texts, state.config.print, *nonce, false);
    PrintServerOptions server;
    server.served = std::make_shared<std::atomic<bool>>(false);
    Result<std::string> url = start_print_server(std::move(page), page_policy(*nonce, false), server);
    if (!url) return failed(url.error());
    // A new print is the one the status speaks of: news of an earlier one is no longer read.
    auto [news, job] = Job<PageOpenNews>::make();
    Status started = state.print_page_watches.start(page_opener_command(), *url, server.served, std::move(news),
                                                    state.services.request_repaint);
    if (!started) return failed(started.error());
    state.print_open_job = std::move(job);
}

}  // namespace

void apply(AppState& state, act::PrintNote& a) {
    print_note(state, a.note);
}

void apply(AppState& state, act::OpenExport&) {
    if (!state.current_note) {
        set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
        return;
    }
    const ExportFormat format = state.config.export_format;
    const fs::path target = proposed_export_path(state.config.export_dir, state.current_note->title, format);
    std::optional<std::string> browser;
    if (auto found = find_chromium_browser()) browser = found->name;
    // Dropping the receivers forgets any earlier export's result; a save dialog still open is kept.
    open_export_dialog(state.export_dialog, decode_utf8_lossy(target.string()).text, format, std::move(browser));
    state.dialog = dlg::Export{open_note_subject(state)};
}

void apply(AppState& state, act::OpenPrinterSettings& a) {
    // The window opens on a thread of its own; a failure comes back as a status message. When no
    // thread can be started nothing happens.
    if (!state.os_error_sender) return;
    (void)start_printer_action_thread(a.action, *state.os_error_sender);
}
