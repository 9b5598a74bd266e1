// The print, printers and export dialog bodies in a headless ImGui context.
#include "ui/print_dialogs.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "support/headless_ui.hpp"
#include "shape/shaping.hpp"
#include "support/script_fonts.hpp"
#include "support/temp_env.hpp"
#include "ui/dialog.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

namespace {

// Drives the print, printers and export dialog bodies frame by frame in a headless ImGui context
// and checks what they draw and which flags they raise. Each host struct keeps the state a dialog
// function reads and writes across frames. It wraps the body in begin_dialog_window and
// end_dialog_window, and turns the per-frame flags into counters that the tests compare. drawn
// looks for an exact match among the texts the test registry holds for the latest frame, so a
// check sees only what the most recent frame drew. Tests run a few frames first so the window
// settles its size, then click items by their registry ids.
bool drawn(const std::string& text) {
    for (const DrawnText& t : test_registry_texts())
        if (t.text == text) return true;
    return false;
}

// Options and printers live across frames, so a pill clicked in one frame stays chosen in the
// next. flags is zeroed at the start of every draw, so a flag counts only in the frame that raised
// it.
struct PrintHost {
    Palette palette = theme_palette(Theme::KeepLight);
    std::optional<DialogNote> note = DialogNote{"Plan", "work/plan.md"};
    PrintOptions options;
    std::optional<PrinterList> printers;
    PrintDialogFlags flags;
    int prints = 0;
    std::function<void()> before_body;

    void draw() {
        flags = {};
        bool open = true;
        if (begin_dialog_window("pn-dialog-print", "Print", palette, &open)) {
            // before_body runs inside the dialog window, just before the body, and is then
            // cleared. A test can therefore act on that window (set focus, measure it) in exactly
            // one frame unless it sets the hook again.
            if (before_body) before_body();
            before_body = nullptr;
            print_dialog(palette, note, options, printers, flags);
        }
        end_dialog_window();
        // prints counts the frames whose flags asked to print, so a test can tell one Enter from
        // none or from two.
        if (flags.print) ++prints;
    }
};

TEST(PrintDialog, EnterPrintsOnlyWhenNothingHasTheKeyboardFocus) {
    HeadlessUi ui;
    PrintHost h;
    ui.set_frame([&] { h.draw(); });
    // Three frames let the dialog lay itself out. With nothing focused, Enter raises print exactly
    // once.
    ui.frame(3);
    ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(h.prints, 1);

    // Enter on a focused pill chooses that pill and prints nothing.
    h.before_body = [] {
        // Focus goes to the orientation pill group's id in the dialog window, in the frame before
        // the click, so the pill group holds the keyboard.
        ImGui::SetFocusID(ImGui::GetCurrentWindow()->GetID("orientation"), ImGui::GetCurrentWindow());
    };
    ui.frame();
    ASSERT_TRUE(ui.click_item("orientation:Landscape"));
    EXPECT_TRUE(h.options.landscape);
    // Choosing Landscape while the pill group holds focus changes the option but raises no print:
    // the count stays at the one from the earlier Enter.
    EXPECT_EQ(h.prints, 1);
}

TEST(PrintDialog, TheExplanationWrapsAtTheDialogWidthAndPrintersSitsAtTheRightEdge) {
    HeadlessUi ui;
    PrintHost h;
    float content_left = 0, content_right = 0;
    const auto measure = [&] {
        // The content edges in screen coordinates are the window position plus the content
        // region's min and max, taken inside the window during the body.
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        content_left = w->Pos.x + ImGui::GetWindowContentRegionMin().x;
        content_right = w->Pos.x + ImGui::GetWindowContentRegionMax().x;
    };
    ui.set_frame([&] {
        // The hook is set again every frame because draw clears it after one use, so the
        // measurement is always that of the latest frame.
        h.before_body = measure;
        h.draw();
    });
    ui.frame(4);
    // The explanation is longer than the dialog is wide: it takes more than one line and the
    // window keeps about its width, so "Printers and drivers…" ends at the content's right edge.
    int explanation_lines = 0;
    for (const DrawnText& t : test_registry_texts())
        if (t.size == 12.0f && t.pos.y > 0 && t.text.find("print") != std::string::npos) ++explanation_lines;
    EXPECT_GE(explanation_lines, 2);
    EXPECT_LE(content_right - content_left, 500.0f);  // one unwrapped line: over 800
    const auto printers = test_registry_find("print:printers");
    ASSERT_TRUE(printers);
    // The 30-pixel slack allows for the button's own padding. The point is that the button sits
    // against the right edge, not after an unwrapped line.
    EXPECT_NEAR(printers->Max.x, content_right, 30.0f);
}

TEST(PrintDialog, AnArabicTitleIsShownShaped) {
    HeadlessUi ui;
    PrintHost h;
    h.note = DialogNote{"عربي", "notes/note.md"};
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    // shape_text(..., false) gives the form the dialog must draw. The logical string, drawn as it
    // stands, must not appear.
    EXPECT_TRUE(drawn(shape_text("عربي", false).str()));
    EXPECT_FALSE(drawn("عربي"));
}

// The note's path under its title is note text as well: drawn shaped.
TEST(PrintDialog, AnArabicPathIsShownShaped) {
    HeadlessUi ui;
    PrintHost h;
    const std::string path = "notes/\u0639\u0631\u0628\u064A.md";  // notes/عربي.md
    h.note = DialogNote{"Plan", path};
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    EXPECT_TRUE(drawn(shape_text(path, false).str()));
    EXPECT_FALSE(drawn(path));
}

TEST(PrintDialog, PillsSetTheOptionsAndNoNoteMeansNoPrinting) {
    HeadlessUi ui;
    PrintHost h;
    // With no note there is nothing to print, yet the option pills still work.
    h.note.reset();
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    ASSERT_TRUE(ui.click_item("orientation:Landscape"));
    ASSERT_TRUE(ui.click_item("text-size:Large"));
    ASSERT_TRUE(ui.click_item("paper:Letter"));
    EXPECT_TRUE(h.options.landscape);
    EXPECT_EQ(h.options.text_size, TextSize::Large);
    EXPECT_EQ(h.options.paper, PaperSize::Letter);
    // One more frame after the clicks, so the note-less body draws its hint.
    ui.frame();
    EXPECT_TRUE(drawn("Open a note first"));
    ASSERT_TRUE(ui.click_item("print:print"));
    ui.press_key(ImGuiKey_Enter);
    // Neither the Print button nor Enter prints without a note.
    EXPECT_EQ(h.prints, 0);
}

TEST(PrintDialog, PrinterSummaryLine) {
    HeadlessUi ui;
    PrintHost h;
    // B is both first and the default. The summary shows its name, a Default tag, and +2 for the
    // other two printers.
    h.printers = PrinterList(std::vector<PrinterInfo>{{"B", true}, {"A", false}, {"C", false}});
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    EXPECT_TRUE(drawn("B"));
    EXPECT_TRUE(drawn("Default"));
    EXPECT_TRUE(drawn("+2"));
    h.printers = PrinterList(Error{"lpstat: Scheduler is not running."});
    ui.frame(2);
    EXPECT_TRUE(drawn("No printers found"));
    // An error list gives only the short "No printers found" summary here. The error text itself
    // is left to the printers dialog (see LoadingFailureAndEmptyList).
    EXPECT_FALSE(drawn("lpstat: Scheduler is not running."));
}

struct PrintersHost {
    Palette palette = theme_palette(Theme::KeepLight);
    std::optional<PrinterList> printers;
    bool loading = false;
    // The order of offered fixes the ids: "printers:action:1" is its second entry, CupsAdmin.
    std::vector<PrinterAction> offered{PrinterAction::SystemConfigPrinter, PrinterAction::CupsAdmin};
    std::vector<PrinterAction> run;
    int reloads = 0, closes = 0;

    void draw() {
        // flags is local to each draw, so nothing carries over between frames. The counters below
        // keep the running totals.
        PrintersDialogFlags flags;
        bool open = true;
        if (begin_dialog_window("pn-dialog-printers", "Printers and drivers", palette, &open))
            printers_dialog(palette, printers, loading, offered, flags);
        end_dialog_window();
        // Actions from every frame are appended in order, so two clicks on one action show up as
        // two entries.
        run.insert(run.end(), flags.run.begin(), flags.run.end());
        reloads += flags.reload;
        closes += flags.close;
    }
};

TEST(PrintersDialog, ListsPrintersActionsAndReloads) {
    HeadlessUi ui;
    PrintersHost h;
    h.printers = PrinterList(std::vector<PrinterInfo>{{"Office", true}, {"lab", false}});
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    EXPECT_TRUE(drawn("Office"));
    EXPECT_TRUE(drawn("lab"));
    EXPECT_TRUE(drawn("Default"));
    EXPECT_TRUE(drawn("Open system-config-printer"));
    EXPECT_TRUE(drawn("CUPS admin page (browser)"));
    // The same action button clicked twice queues it twice; nothing merges repeated runs.
    ASSERT_TRUE(ui.click_item("printers:action:1"));
    ASSERT_TRUE(ui.click_item("printers:action:1"));
    EXPECT_EQ(h.run, (std::vector<PrinterAction>{PrinterAction::CupsAdmin, PrinterAction::CupsAdmin}));
    ASSERT_TRUE(ui.click_item("printers:reload"));
    EXPECT_EQ(h.reloads, 1);
    h.loading = true;
    ui.frame();
    // While loading, the Reload button still draws and takes the click but raises no reload, so
    // the count stays at 1.
    ASSERT_TRUE(ui.click_item("printers:reload"));
    EXPECT_EQ(h.reloads, 1);
    ASSERT_TRUE(ui.click_item("printers:close"));
    EXPECT_EQ(h.closes, 1);
}

TEST(PrintersDialog, LoadingFailureAndEmptyList) {
    HeadlessUi ui;
    PrintersHost h;
    ui.set_frame([&] { h.draw(); });
    // printers is still empty (nullopt), which the dialog shows as loading.
    ui.frame(2);
    EXPECT_TRUE(drawn("Loading…"));
    h.printers = PrinterList(Error{"lpstat: Scheduler is not running."});
    ui.frame(2);
    EXPECT_TRUE(drawn("No printers found"));
    // Unlike the print dialog's summary, this dialog shows the error text under "No printers
    // found".
    EXPECT_TRUE(drawn("lpstat: Scheduler is not running."));
    // An empty list that loaded fine gets the same "No printers found" text as a failure.
    h.printers = PrinterList(std::vector<PrinterInfo>{});
    ui.frame(2);
    EXPECT_TRUE(drawn("No printers found"));
}

struct ExportHost {
    Palette palette = theme_palette(Theme::KeepLight);
    TempDir dir;
    // d is the export dialog's own state: path text, format, error, job and saved path. The tests
    // poke it directly between frames.
    ExportDialogState d;
    ExportDialogView view;
    PrintOptions options;
    ExportDialogFlags flags;
    // Like the other hosts, flags is zeroed each draw and these counters add up what each frame
    // asked for.
    int saves = 0, browses = 0, overwrites = 0;

    ExportHost() {
        // The dialog opens on an HTML path in the temporary folder, so the path's folder exists
        // and the path is a valid export path from the start.
        open_export_dialog(d, (dir / "note.html").string(), ExportFormat::Html, std::nullopt);
        view.note = DialogNote{"Plan", "plan.md"};
    }
    void draw() {
        flags = {};
        bool open = true;
        if (begin_dialog_window("pn-dialog-export", "Save as HTML / PDF", palette, &open,
                                {.placement = DialogPlacement::TopCentered}))
            export_dialog(palette, view, d, options, flags);
        end_dialog_window();
        saves += flags.save;
        browses += flags.browse;
        overwrites += flags.overwrite;
    }
};

TEST(ExportDialogBody, FormatPillSwapsTheExtensionAndSaveFollowsItsConditions) {
    HeadlessUi ui;
    ExportHost h;
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    // With a valid HTML path and no job running, Save goes through on the first click.
    ASSERT_TRUE(ui.click_item("export:save"));
    EXPECT_EQ(h.saves, 1);
    ui.frame(2);  // the path field takes the keyboard back once the click is over
    ASSERT_TRUE(ui.click_item("format:PDF"));
    // Choosing PDF swaps only the extension: the folder and the stem "note" stay.
    EXPECT_EQ(h.d.path_text, (h.dir / "note.pdf").string());
    ui.frame();
    // No browser for the PDF: Save is disabled and the way through the print dialog is offered.
    EXPECT_TRUE(drawn("Save as PDF from the print dialog…"));
    ASSERT_TRUE(ui.click_item("export:save"));
    // Save is drawn but disabled without a browser name, so the click leaves saves at 1.
    EXPECT_EQ(h.saves, 1);
    h.d.browser_name = "Chromium";
    ui.frame();
    EXPECT_TRUE(drawn("Browser used for the PDF: Chromium"));
    ASSERT_TRUE(ui.click_item("export:save"));
    // Setting any browser name enables Save for the PDF, and the label names that browser.
    EXPECT_EQ(h.saves, 2);
}

TEST(ExportDialogBody, TypingClearsResultsAndEnterInTheFieldSaves) {
    HeadlessUi ui;
    ExportHost h;
    // The error is set before the first frame, so the first frames show it.
    h.d.error = "the browser wrote an invalid PDF";
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    EXPECT_TRUE(drawn("Save failed: the browser wrote an invalid PDF"));
    ASSERT_TRUE(ui.click_item("##export-path"));
    ui.frame(2);
    ui.press_key(ImGuiKey_End);
    ui.press_key(ImGuiKey_Backspace);
    // End then two Backspaces turn "note.html" into "note.ht".
    ui.press_key(ImGuiKey_Backspace);  // "note.ht" is no export path
    ui.frame();
    // Any edit to the path clears the earlier save error.
    EXPECT_FALSE(h.d.error);
    EXPECT_TRUE(drawn("End the file name in .html"));
    ui.type_text("ml");
    ui.press_key(ImGuiKey_Enter);
    // Typing "ml" restores the original path; Enter inside the field then saves without a button
    // click.
    EXPECT_EQ(h.d.path_text, (h.dir / "note.html").string());
    EXPECT_GE(h.saves, 1);
}

// The hint under a path that is no export path names the fault: a path whose only fault is its
// extension (a name ending in a dot included) is told which one to end in; any other fault gets
// the location hint.
TEST(ExportDialogBody, ThePathHintNamesAMissingExtension) {
    HeadlessUi ui;
    ExportHost h;
    ui.set_frame([&] { h.draw(); });
    const std::string location = "Check the location (a full path to a file in an existing folder)";
    struct Case {
        std::string path;
        ExportFormat format;
        std::string hint;  // empty: none
    };
    const Case cases[] = {
        {(h.dir / "007.").string(), ExportFormat::Pdf, "End the file name in .pdf"},
        {(h.dir / "007.").string(), ExportFormat::Html, "End the file name in .html"},
        {(h.dir / "report").string(), ExportFormat::Pdf, "End the file name in .pdf"},
        {(h.dir / "report.html").string(), ExportFormat::Pdf, "End the file name in .pdf"},
        {(h.dir / "007..pdf").string(), ExportFormat::Pdf, ""},
        {(h.dir / "missing/007.").string(), ExportFormat::Pdf, location},
        {"007.", ExportFormat::Pdf, location},
        {(h.dir / "a?.").string(), ExportFormat::Pdf, location},
    };
    for (const Case& c : cases) {
        h.d.path_text = c.path;
        h.d.format = c.format;
        // Two frames per case let the changed path and format reach the drawn hint.
        ui.frame(2);
        bool ext_hint = false;
        // ext_hint becomes true for any extension hint, not just the expected one, so a hint
        // naming the wrong extension still counts as an extension hint when the checks below
        // compare the exact text.
        for (const DrawnText& t : test_registry_texts()) ext_hint = ext_hint || t.text.starts_with("End the file name in");
        const bool location_hint = drawn(location);
        if (c.hint.empty()) {
            EXPECT_FALSE(ext_hint || location_hint) << c.path;
            continue;
        }
        EXPECT_TRUE(drawn(c.hint)) << c.path;
        // A path gets exactly one kind of hint: the extension hint and the location hint never
        // show together.
        EXPECT_EQ(ext_hint, c.hint != location) << c.path;
        EXPECT_EQ(location_hint, c.hint == location) << c.path;
    }
}

TEST(ExportDialogBody, OverwriteQuestionAndBrowseAvailability) {
    HeadlessUi ui;
    ExportHost h;
    h.d.confirm_overwrite = true;
    // A non-empty reason makes Browse unavailable, though the button is still drawn and can be
    // clicked.
    h.view.browse_unavailable = DisplayView("zenity / kdialog not found");
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    EXPECT_TRUE(drawn("This file already exists. Overwrite it?"));
    ASSERT_TRUE(ui.click_item("export:browse"));
    // Clicking an unavailable Browse raises nothing.
    EXPECT_EQ(h.browses, 0);
    ASSERT_TRUE(ui.click_item("export:overwrite"));
    EXPECT_EQ(h.overwrites, 1);
    ASSERT_TRUE(ui.click_item("export:overwrite-cancel"));
    // Cancel on the overwrite question clears confirm_overwrite itself, without a flag for the
    // host.
    EXPECT_FALSE(h.d.confirm_overwrite);
    // An empty DisplayText means Browse is available again.
    h.view.browse_unavailable = DisplayText();
    ui.frame();
    ASSERT_TRUE(ui.click_item("export:browse"));
    EXPECT_EQ(h.browses, 1);
}

TEST(ExportDialogBody, WhileRunningNothingCanStartOrClose) {
    HeadlessUi ui;
    ExportHost h;
    // Nothing is ever sent on tx, so the job has no result and the dialog stays in its running
    // state for the whole first half.
    auto [tx, rx] = Channel<ExportResult>::make();
    h.d.export_job = Job<ExportResult>(rx);
    int closes = 0;
    ui.set_frame([&] {
        h.draw();
        // ExportHost keeps no close counter, so this frame callback adds up close itself.
        closes += h.flags.close;
    });
    ui.frame(3);
    EXPECT_TRUE(drawn("Saving…"));
    ASSERT_TRUE(ui.click_item("export:save"));
    ASSERT_TRUE(ui.click_item("export:close"));
    ASSERT_TRUE(ui.click_item("export:browse"));
    // While a job runs, Save, Close and Browse all take clicks and raise nothing.
    EXPECT_EQ(h.saves + closes + h.browses, 0);

    // Done: the second button reads "Close".
    h.d.export_job.reset();
    h.d.saved_path = h.dir / "note.html";
    ui.frame(2);
    EXPECT_TRUE(drawn("✔"));
    EXPECT_TRUE(drawn("Saved"));
    EXPECT_TRUE(drawn("Close"));
    int opens = 0;
    // The frame callback is swapped so open_file can be counted the same way close was.
    ui.set_frame([&] {
        h.draw();
        opens += h.flags.open_file;
    });
    ASSERT_TRUE(ui.click_item("export:open-file"));
    EXPECT_EQ(opens, 1);
}

TEST(ExportDialogBody, AGrownBodyAsksForTheFrameThatFitsTheWindow) {
    // The window takes its size from the last frame's contents: when the done box appears
    // after an idle wait, one more frame must come or the buttons stay cut off.
    HeadlessUi ui;
    ExportHost h;
    std::vector<bool> relayouts;
    ui.set_frame([&] {
        h.draw();
        // One entry per frame, so back() is what the latest frame asked for.
        relayouts.push_back(dialog_wants_another_frame());
    });
    ui.frame(4);
    // After four frames on an unchanged body, the dialog no longer asks for another frame.
    EXPECT_FALSE(relayouts.back());
    h.d.saved_path = h.dir / "note.html";
    ui.frame();
    // The first frame that draws the done box grows the body, so it asks for one more frame.
    EXPECT_TRUE(relayouts.back());
    ui.frame(2);
    // Two frames later the window has caught up, and the request stops.
    EXPECT_FALSE(relayouts.back());
}

}  // namespace

// A path whose first folder is right to left stays one left-to-right piece: the folder first and
// the extension at the end, in the print dialog under the title and in the export dialog's
// "Saved" box.
TEST(PrintDialog, APathStartingRightToLeftIsDrawnWhole) {
    const bool fonts = use_machine_script_fonts();  // else Arabic is reordered but drawn unshaped
    const std::string folder = "\u0645\u0634\u0627\u0631\u064A\u0639";             // مشاريع
    const std::string name = "\u062A\u0642\u0631\u064A\u0631 2024";                  // تقرير 2024
    HeadlessUi ui;
    PrintHost h;
    h.note = DialogNote{"Plan", folder + "/" + name + ".md"};
    ui.set_frame([&] { h.draw(); });
    ui.frame(3);
    const DrawnText* path = nullptr;
    for (const DrawnText& t : test_registry_texts())
        if (t.size == 11.0f) path = &t;
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->text.ends_with(".md")) << path->text;
    // A path reversed as a whole would start with "md." instead of ending with ".md".
    EXPECT_FALSE(path->text.starts_with("md.")) << path->text;

    HeadlessUi ui2;
    ExportHost e;
    // Here the right-to-left folder sits after a left-to-right prefix, in the export dialog's done
    // box.
    e.d.saved_path = std::filesystem::path("/home/u") / folder / (name + ".html");
    ui2.set_frame([&] { e.draw(); });
    ui2.frame(3);
    const DrawnText* saved = nullptr;
    for (const DrawnText& t : test_registry_texts())
        if (t.size == 11.0f && t.text.find("/home/u/") != std::string::npos) saved = &t;
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->text.starts_with("/home/u/")) << saved->text;
    EXPECT_TRUE(saved->text.ends_with(".html")) << saved->text;
    if (fonts) {
        // With script fonts, the drawn path must already be in shaped form, so nothing in it still
        // needs shaping.
        EXPECT_FALSE(needs_shaping(saved->text)) << "drawn unshaped: " << saved->text;
    }
}
