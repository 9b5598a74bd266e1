// The print action: the open note as a print page, served once from the loopback interface, its
// address handed to the system's opener.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "support/hang_guard.hpp"
#include "support/loopback.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/frame.hpp"
#include "platform/system.hpp"
#include "print/export.hpp"
#include "support/headless_ui.hpp"

namespace {

// A plain GET of a "http://127.0.0.1:{port}{path}" address; the whole answer.
std::string http_get(const std::string& url) {
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return "<not a loopback address>";
    const size_t slash = url.find('/', prefix.size());
    const std::string host = url.substr(7, slash - 7);
    const int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
    return send_request(port, "GET " + url.substr(slash) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
}

// The print page's opener is a stand-in first on PATH: xdg-open, and the browser that opens the
// page itself as root. It records the address it is handed in `opened`.
class PrintAction : public AppFixture {
protected:
    FakeBin bin;
    TempDir out;

    void opener(const std::string& body) {
        const std::string script = "printf '%s\\n' \"$1\" >> '" + (out / "opened").string() + "'\n" + body;
        bin.add("xdg-open", script);
        bin.add("microsoft-edge", "shift\n" + script);  // after its --no-sandbox
    }
    // The addresses handed to the opener so far, waiting for the first.
    std::vector<std::string> opened() {
        wait_until([&] { return fs::exists(out / "opened") && read_file(out / "opened").ends_with('\n'); });
        std::vector<std::string> urls;
        std::string text = fs::exists(out / "opened") ? read_file(out / "opened") : "";
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) urls.push_back(text.substr(at, nl - at));
        return urls;
    }
    // The status once it reads `want`, or what it reads when the hang guard is over.
    static std::string status_becomes(AppState& s, const std::string& want) {
        wait_until(
            [&] {
                drain_background(s);
                return status(s) == want;
            },
            HANG_GUARD, std::chrono::milliseconds(25));
        return status(s);
    }
    // The name the opener's failures carry.
    static std::string opener_name() { return ::geteuid() == 0 ? "microsoft-edge" : "xdg-open"; }
};

TEST_F(PrintAction, ServesTheOpenNoteOnceWithItsUnsavedText) {
    opener("exit 0");
    note("work/plan.md", "Plan", "saved text\n");
    auto s = start();
    open(*s, "work/plan.md");
    s->editor_text = "# Plan\n\nUnsaved <edit> & more\n";
    s->config.print.paper = PaperSize::Letter;
    s->config.print.landscape = true;
    handle_action(*s, act::PrintNote{});
    const std::vector<std::string> urls = opened();
    ASSERT_EQ(urls.size(), 1u);
    // Opened once the browser has the page, not before.
    drain_background(*s);
    EXPECT_NE(status(*s), "Opened the print page in your browser");
    const std::string first = http_get(urls[0]);
    EXPECT_EQ(status_becomes(*s, "Opened the print page in your browser"), "Opened the print page in your browser");
    EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
    EXPECT_NE(first.find("<p dir=\"auto\">Unsaved &lt;edit&gt; &amp; more</p>"), std::string::npos);
    EXPECT_EQ(first.find("saved text"), std::string::npos);
    EXPECT_NE(first.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(first.find("work/plan.md · Printed: "), std::string::npos);
    EXPECT_NE(first.find("<button type=\"button\" id=\"print\">Print</button>"), std::string::npos);
    EXPECT_NE(first.find("size: 11in 8.5in;"), std::string::npos);
    EXPECT_NE(first.find("script-src 'nonce-"), std::string::npos);
    // The header's policy is the page's own.
    const size_t at = first.find("Content-Security-Policy: ") + 25;
    const std::string policy = first.substr(at, first.find("\r\n", at) - at);
    EXPECT_NE(first.find("content=\"" + policy + "\""), std::string::npos);
    // The second fetch finds the page gone.
    EXPECT_EQ(http_get(urls[0]).rfind("HTTP/1.1 410 Gone\r\n", 0), 0u);
    // Nothing was saved.
    EXPECT_EQ(read_file(ws / "work/plan.md"), "---\ntitle: Plan\n---\nsaved text\n");
}

TEST_F(PrintAction, EmptyNoteJapaneseTextsAndAFailingOpener) {
    opener("curl -sf \"$1\" > '" + (out / "page").string() + "'");
    note("n.md", "N", "");
    auto s = start();
    open(*s, "n.md");
    s->editor_text.clear();
    set_ui_language(LANG_JAPANESE);
    handle_action(*s, act::PrintNote{});
    EXPECT_EQ(status_becomes(*s, "印刷用のページをブラウザで開きました"), "印刷用のページをブラウザで開きました");
    const std::string page = read_file(out / "page");
    EXPECT_NE(page.find("<p class=\"empty\">（まだ何も書かれていません）</p>"), std::string::npos);
    EXPECT_NE(page.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(page.find("n.md · 印刷日時: "), std::string::npos);
    set_ui_language(LANG_ENGLISH);

    opener("exit 3");
    handle_action(*s, act::PrintNote{});
    const std::string failed = "Couldn't open the print page: " + opener_name() + " failed with exit status 3";
    EXPECT_EQ(status_becomes(*s, failed), failed);
}

// The print dialog opened for one note, another note opened behind it, then "Print…": the page
// is the dialog's note as its file holds it (its edits were saved when the other note opened),
// never the note open now. A note gone meanwhile prints nothing and the status says why.
TEST_F(PrintAction, ThePrintDialogPrintsTheNoteItWasOpenedFor) {
    opener("exit 0");
    note("a.md", "Alpha", "Alpha's text.\n");
    note("long.md", "Long note", "The long note's text.\n");
    auto s = start();
    auto ui = interface_over(s);
    open(*s, "a.md");
    s->pending.clear();
    ui->frame(2);
    s->editor_text = "Alpha's text, edited.\n";
    s->unsaved_changes = true;
    s->dialog = dlg::Print{open_note_subject(*s)};
    ui->frame(3);
    open(*s, "long.md");
    ui->frame(3);
    ASSERT_TRUE(std::holds_alternative<dlg::Print>(s->dialog));
    ASSERT_TRUE(ui->click_item("print:print"));
    ui->frame(3);
    const std::vector<std::string> urls = opened();
    ASSERT_EQ(urls.size(), 1u);
    const std::string page = http_get(urls[0]);
    EXPECT_NE(page.find("Alpha&#39;s text, edited."), std::string::npos) << page;
    EXPECT_EQ(page.find("long note"), std::string::npos) << page;
    ASSERT_EQ(status_becomes(*s, "Opened the print page in your browser"), "Opened the print page in your browser");

    s->dialog = dlg::Print{open_note_subject(*s)};
    ui->frame(3);
    fs::remove(ws / "long.md");
    open(*s, "a.md");
    ui->frame(3);
    ASSERT_TRUE(ui->click_item("print:print"));
    ui->frame(3);
    EXPECT_EQ(opened().size(), 1u) << "a note gone meanwhile was printed";
    EXPECT_EQ(status(*s).rfind("Couldn't open the print page: ", 0), 0u) << status(*s);
}

// An opener that fails after some seconds (a Chromium that will not run as root makes xdg-open
// give up after about 3 s), or after the page was fetched, turns the status into the failure.
// The frame is never held up meanwhile.
TEST_F(PrintAction, AnOpenerThatFailsLateIsReportedAsAFailure) {
    note("n.md", "N");
    auto s = start();
    s->services.open_url = [](const std::string& url) { return open_with_system(url); };
    open(*s, "n.md");
    const std::string failed = "Couldn't open the print page: " + opener_name() + " failed with exit status 4";
    // The opener fails only once the test says so (or after longer than the hang guard): the
    // action has returned before that.
    const fs::path go = out / "go";
    const std::string fail_later = "i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt " +
                                   std::to_string(LONGER_THAN_HANG_GUARD.count() * 10) + " ]; do sleep 0.1; i=$((i+1)); done; exit 4";
    for (const std::string& body : {fail_later, "curl -sf \"$1\" >/dev/null; " + fail_later}) {
        fs::remove(go);
        opener(body);
        const auto t0 = std::chrono::steady_clock::now();
        handle_action(*s, act::PrintNote{});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, HANG_GUARD) << body;
        write_file(go, "");
        EXPECT_EQ(status_becomes(*s, failed), failed) << body;
    }
}

// Quitting while the browser has not loaded the print page (it never will: the page's server
// goes with the program) ends the opener and what it forked, also one that handed the address
// to a child and exited.
TEST_F(PrintAction, QuittingEndsTheOpenersOfPagesNeverLoaded) {
    note("n.md", "N");
    auto s = start();
    open(*s, "n.md");
    const fs::path pids = out / "pids";
    std::vector<std::string> left;
    // Openers that would outlive the hang guard by themselves.
    for (const std::string& body : {SLEEP_LONGER_THAN_HANG_GUARD + " & echo $! >> '" + pids.string() + "'; exit 0",
                                   "echo $$ >> '" + pids.string() + "'; exec " + SLEEP_LONGER_THAN_HANG_GUARD}) {
        opener(body);
        handle_action(*s, act::PrintNote{});
        wait_until([&] {
            left.clear();
            if (!fs::exists(pids)) return false;
            const std::string text = read_file(pids);
            for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
                left.push_back(text.substr(at, nl - at));
            return left.size() >= 1 + (body.find("exec") != std::string::npos ? 1u : 0u);
        });
    }
    ASSERT_EQ(left.size(), 2u);
    for (const std::string& pid : left) EXPECT_TRUE(process_alive(pid)) << pid;
    on_exit(*s);
    for (const std::string& pid : left) {
        wait_until([&] { return !process_alive(pid); });
        EXPECT_FALSE(process_alive(pid)) << pid;
        if (process_alive(pid)) ::kill(std::stoi(pid), SIGKILL);
    }
}

TEST_F(PrintAction, OpenExportProposesAFileFromTheTitleAndForgetsTheLastExport) {
    note("n.md", "\"Plan: a/b?\"");
    fs::create_directories(home.home() / "Downloads");
    auto s = start();
    open(*s, "n.md");
    s->config.export_format = ExportFormat::Pdf;
    s->export_dialog.error = "earlier failure";
    s->export_dialog.confirm_overwrite = true;
    handle_action(*s, act::OpenExport{});
    EXPECT_TRUE(std::holds_alternative<dlg::Export>(s->dialog));
    EXPECT_EQ(s->export_dialog.path_text, (home.home() / "Downloads/Plan_ a_b_.pdf").string());
    EXPECT_EQ(s->export_dialog.format, ExportFormat::Pdf);
    // The browser found at this moment is named.
    auto found = find_chromium_browser();
    EXPECT_EQ(s->export_dialog.browser_name, found ? std::optional(found->name) : std::nullopt);
    EXPECT_FALSE(s->export_dialog.error || s->export_dialog.confirm_overwrite);

    // A remembered folder that still exists is proposed.
    s->config.export_dir = ws;
    s->config.export_format = ExportFormat::Html;
    handle_action(*s, act::OpenExport{});
    EXPECT_EQ(s->export_dialog.path_text, (ws / "Plan_ a_b_.html").string());
}

TEST_F(PrintAction, PrinterSettingsOpenOnAThreadAndFailuresBecomeStatusMessages) {
    bin.add("xdg-open", "echo \"$1\" > '" + (out / "opened").string() + "'");
    auto s = start();
    handle_action(*s, act::OpenPrinterSettings{PrinterAction::CupsAdmin});
    wait_until([&] { return fs::exists(out / "opened") && read_file(out / "opened").ends_with('\n'); });
    EXPECT_EQ(read_file(out / "opened"), "http://localhost:631/\n");
    EXPECT_FALSE(s->status_message);

    ScopedEnv only("PATH", bin.path().string());
    handle_action(*s, act::OpenPrinterSettings{PrinterAction::GnomeSettings});
    std::optional<std::string> error;
    wait_until([&] {
        s->os_error_job.poll(
            [&](std::string& text) {
                error = text;
                return JobStep::Done;
            },
            [] {});
        return error.has_value();
    });
    EXPECT_EQ(error, "gnome-control-center not found");
}

}  // namespace
