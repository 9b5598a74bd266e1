// Print and export actions.
#include "app/apply.hpp"
#include "app/dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "i18n/text.hpp"
#include "platform/random.hpp"
#include "print/html.hpp"
#include "print/server.hpp"
#include "text/time.hpp"

namespace fs = std::filesystem;

namespace {

// Writes the open note, unsaved edits included, as the print page, serves it once from the
// loopback interface and hands its address to the default browser, whose print dialog prints it.
void print_current_note(AppState& state) {
    if (!state.current_note) {
        set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
        return;
    }
    auto failed = [&](const std::string& error) {
        set_status(state, tr_fmt("印刷用のページを開けませんでした: {error}", "Couldn't open the print page: {error}",
                                 {{"error", error}}));
    };
    const uint8_t lang = current_language();
    // The browser shapes the page itself: the texts are the plain translations.
    auto text = [lang](std::string_view ja, std::string_view en) { return std::string(lookup_translation(lang, ja, en)); };
    PageTexts texts;
    texts.title = state.current_note->title;
    texts.path = state.current_note->rel_path;
    texts.stamp = fill_placeholders(text("印刷日時: {date}", "Printed: {date}"), {{"date", format_local_now("%Y-%m-%d %H:%M")}});
    texts.print_button = text("印刷", "Print");
    texts.print_hint = text("印刷のダイアログが開かないときは Ctrl+P（macOS は ⌘P）を押してください。",
                            "If the print dialog doesn't open, press Ctrl+P (⌘P on macOS).");
    texts.empty_text = text("（まだ何も書かれていません）", "(Nothing written yet)");
    texts.lang = std::string(LANGUAGES[lang].code);

    Result<std::string> nonce = random_hex_token(16);
    if (!nonce) return failed(nonce.error());
    std::string page = build_export_html(parse_markdown(state.editor_text), texts, state.config.print, *nonce, false);
    Result<std::string> url = start_print_server(std::move(page), page_policy(*nonce, false));
    if (!url) return failed(url.error());
    Status opened = state.services.open_url(*url);
    if (!opened) return failed(opened.error());
    set_status_str(state, tr("印刷用のページをブラウザで開きました", "Opened the print page in your browser"));
}

}  // namespace

void apply(AppState& state, act::PrintNote&) {
    print_current_note(state);
}

void apply(AppState& state, act::OpenExport&) {
    // Export starts from the open note; its dialog is not part of this build yet, so
    // with a note open nothing happens.
    if (!state.current_note) set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
}

void apply(AppState&, act::OpenPrinterSettings&) {
    // The printer-settings windows are not part of this build yet: nothing is
    // started or changed.
}
