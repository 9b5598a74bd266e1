/*
 * Tests the export dialog's state functions on one ExportDialogState. open_export_dialog resets
 * it. choose_export_format and export_path_edited move it back to editing. plan_export_save turns
 * it into an Ask, Start, Invalid or Nothing step. export_started and take_export_result carry a
 * job to Done or Failed, and take_save_dialog_answer fills the path from a save dialog. Jobs are
 * built from Channel receivers, so each test decides when an answer arrives. The last two tests
 * run open_exported_file and show_exported_file against a fake xdg-open put first on PATH.
 */
#include "print/export_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

// Each test starts from an HTML export to note.html in a fresh folder, with no browser, so PDF has
// no browser until a case sets browser_name.
struct Dialog {
    TempDir dir;
    ExportDialogState d;
    Dialog() { open_export_dialog(d, (dir / "note.html").string(), ExportFormat::Html, std::nullopt); }
};

TEST(ExportDialog, SaveNeedsAllFiveConditions) {
    Dialog t;
    // Only the receivers are used: a Job made from one makes the dialog see an export or a save
    // dialog as running.
    auto [etx, erx] = Channel<ExportResult>::make();
    auto [stx, srx] = Channel<SaveDialogAnswer>::make();
    struct Case {
        const char* what;
        std::function<void(ExportDialogState&)> change;
        bool note_open;
        bool enabled;
    } cases[] = {
        {"all hold", [](ExportDialogState&) {}, true, true},
        {"no note open", [](ExportDialogState&) {}, false, false},
        {"PDF without a browser", [](ExportDialogState& d) { choose_export_format(d, ExportFormat::Pdf); }, true, false},
        {"PDF with a browser",
         [](ExportDialogState& d) {
             choose_export_format(d, ExportFormat::Pdf);
             d.browser_name = "Chromium";
         },
         true, true},
        {"an invalid path", [](ExportDialogState& d) { d.path_text = "note.html"; }, true, false},
        {"an export runs", [&](ExportDialogState& d) { d.export_job = Job<ExportResult>(erx); }, true, false},
        {"the save dialog is open", [&](ExportDialogState& d) { d.save_dialog_job = Job<SaveDialogAnswer>(srx); }, true, false},
    };
    // Each case changes a copy of the opened state, so no change reaches the next case; note_open
    // false alone is enough to disable saving.
    for (const auto& c : cases) {
        ExportDialogState d = t.d;
        c.change(d);
        EXPECT_EQ(export_save_enabled(d, c.note_open), c.enabled) << c.what;
    }
}

TEST(ExportDialog, OpeningForgetsAnEarlierExport) {
    Dialog t;
    auto [etx, erx] = Channel<ExportResult>::make();
    t.d.export_job = Job<ExportResult>(erx);
    t.d.error = "x";
    t.d.chosen_path = "y";
    t.d.saved_path = "/z.html";
    t.d.confirm_overwrite = true;
    // Reopening drops the running job and every leftover of the earlier export, and takes path,
    // format and browser from its arguments.
    open_export_dialog(t.d, "/a/b.pdf", ExportFormat::Pdf, "Chromium");
    EXPECT_FALSE(export_running(t.d));
    EXPECT_FALSE(t.d.error || t.d.chosen_path || t.d.saved_path || t.d.confirm_overwrite);
    EXPECT_EQ(t.d.path_text, "/a/b.pdf");
    EXPECT_EQ(t.d.format, ExportFormat::Pdf);
    EXPECT_EQ(t.d.browser_name, "Chromium");
}

// A save dialog still open when the export dialog opens again stays the one: "Browse…" starts
// no second one while it runs, and the choice made in it fills the new dialog's path.
TEST(ExportDialog, ASaveDialogStillOpenStaysTheOneWhenTheDialogOpensAgain) {
    Dialog t;
    auto [stx, srx] = Channel<SaveDialogAnswer>::make();
    t.d.save_dialog_job = Job<SaveDialogAnswer>(srx);
    open_export_dialog(t.d, "/a/b.html", ExportFormat::Html, std::nullopt);
    EXPECT_TRUE(save_dialog_open(t.d));
    EXPECT_FALSE(export_browse_enabled(t.d));
    // The answer is sent before the poll, so this single poll hands it to the handler; answers
    // proves it is handled once.
    stx.send(SaveDialogAnswer(std::filesystem::path("/chosen/page.html")));
    int answers = 0;
    t.d.save_dialog_job.poll(
        [&](SaveDialogAnswer& a) {
            take_save_dialog_answer(t.d, a);
            ++answers;
            return JobStep::Done;
        },
        [] {});
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(t.d.path_text, "/chosen/page.html");
    EXPECT_TRUE(export_browse_enabled(t.d));
}

TEST(ExportDialog, FormatSwitchFitsTheExtensionAndReturnsToEditing) {
    Dialog t;
    t.d.error = "boom";
    t.d.confirm_overwrite = true;
    // HTML to PDF refits the extension (note.html becomes note.pdf), clears the overwrite question
    // and returns from the error to Editing.
    choose_export_format(t.d, ExportFormat::Pdf);
    EXPECT_EQ(t.d.path_text, (t.dir / "note.pdf").string());
    EXPECT_EQ(export_status(t.d), ExportStatus::Editing);
    EXPECT_FALSE(t.d.confirm_overwrite);

    // The selected format again changes nothing.
    t.d.saved_path = t.dir / "note.pdf";
    // Choosing the format already selected keeps saved_path, so the status stays Done until the
    // path is edited.
    choose_export_format(t.d, ExportFormat::Pdf);
    EXPECT_EQ(export_status(t.d), ExportStatus::Done);
    export_path_edited(t.d);
    EXPECT_EQ(export_status(t.d), ExportStatus::Editing);
}

TEST(ExportDialog, LocationHintForAnInvalidPathThatIsNotBlank) {
    Dialog t;
    EXPECT_FALSE(export_path_hint_shown(t.d));
    // A path of spaces counts as blank and shows no hint; the relative "note.html" is not blank
    // and does.
    t.d.path_text = "  ";
    EXPECT_FALSE(export_path_hint_shown(t.d));
    t.d.path_text = "note.html";
    EXPECT_TRUE(export_path_hint_shown(t.d));
    // "Browse…" proposes a bare name inside the default export folder.
    EXPECT_TRUE(browse_initial_path(t.d).is_absolute());
    EXPECT_EQ(browse_initial_path(t.d).filename(), "note.html");
}

TEST(ExportDialog, SaveOnAnExistingFileAsksOnceThenOverwriteStarts) {
    Dialog t;
    write_file(t.dir / "note.html", "old");
    // The second argument is whether the user agreed to overwrite; without it an existing file
    // yields Ask and sets confirm_overwrite.
    ExportSaveStep step = plan_export_save(t.d, false, true);
    EXPECT_EQ(step.kind, ExportSaveStep::Kind::Ask);
    EXPECT_TRUE(t.d.confirm_overwrite);
    cancel_overwrite(t.d);
    EXPECT_FALSE(t.d.confirm_overwrite);

    // Cancelling does not remember a refusal: the next plan asks again, and only an agreed plan
    // starts with replace set.
    EXPECT_EQ(plan_export_save(t.d, false, true).kind, ExportSaveStep::Kind::Ask);
    step = plan_export_save(t.d, true, true);
    ASSERT_EQ(step.kind, ExportSaveStep::Kind::Start);
    EXPECT_EQ(step.output, t.dir / "note.html");
    EXPECT_TRUE(step.replace) << "the file there may be replaced: the user agreed";

    auto [tx, rx] = Channel<ExportResult>::make();
    // Starting the export clears the pending question and makes the status Running.
    export_started(t.d, Job<ExportResult>(rx));
    EXPECT_FALSE(t.d.confirm_overwrite);
    EXPECT_EQ(export_status(t.d), ExportStatus::Running);
    // Nothing starts a second export while one runs.
    EXPECT_EQ(plan_export_save(t.d, true, true).kind, ExportSaveStep::Kind::Nothing);

    // A successful result returns the path written and records it as saved_path.
    EXPECT_EQ(take_export_result(t.d, ExportResult(t.dir / "note.html")), t.dir / "note.html");
    EXPECT_EQ(export_status(t.d), ExportStatus::Done);
    EXPECT_EQ(t.d.saved_path, t.dir / "note.html");
}

TEST(ExportDialog, NewFileStartsAtOnceInvalidPathStartsNothing) {
    Dialog t;
    // The third argument says whether a note is open; without one nothing starts.
    EXPECT_EQ(plan_export_save(t.d, false, false).kind, ExportSaveStep::Kind::Nothing);  // no note
    const ExportSaveStep step = plan_export_save(t.d, false, true);
    EXPECT_EQ(step.kind, ExportSaveStep::Kind::Start);
    EXPECT_FALSE(step.replace) << "nobody agreed to replace a file that appears there meanwhile";
    t.d.error = "earlier";
    t.d.path_text = "relative.html";
    // An invalid path clears the earlier error instead of keeping it beside the new step.
    EXPECT_EQ(plan_export_save(t.d, false, true).kind, ExportSaveStep::Kind::Invalid);
    EXPECT_FALSE(t.d.error);
}

TEST(ExportDialog, FailureStaysUntilThePathChanges) {
    Dialog t;
    auto [tx, rx] = Channel<ExportResult>::make();
    export_started(t.d, Job<ExportResult>(rx));
    // A failed result returns no path and keeps its message as the dialog's error.
    EXPECT_EQ(take_export_result(t.d, ExportResult(Error{"the browser wrote an invalid PDF"})), std::nullopt);
    EXPECT_EQ(export_status(t.d), ExportStatus::Failed);
    EXPECT_EQ(t.d.error, "the browser wrote an invalid PDF");
    // A start failure replaces the error; only a path edit leaves Failed.
    export_start_failed(t.d, "Resource temporarily unavailable");
    EXPECT_EQ(t.d.error, "Resource temporarily unavailable");
    export_path_edited(t.d);
    EXPECT_EQ(export_status(t.d), ExportStatus::Editing);
}

TEST(ExportDialog, AFileChosenInTheSaveDialogIsNotAskedAboutAgain) {
    Dialog t;
    write_file(t.dir / "chosen.html", "old");
    // chosen_path matches path_text, so the save dialog's own question counts as agreement and
    // Start comes with replace set.
    take_save_dialog_answer(t.d, t.dir / "chosen.html");
    EXPECT_EQ(t.d.path_text, (t.dir / "chosen.html").string());
    EXPECT_EQ(t.d.chosen_path, t.d.path_text);
    const ExportSaveStep step = plan_export_save(t.d, false, true);
    EXPECT_EQ(step.kind, ExportSaveStep::Kind::Start);
    EXPECT_TRUE(step.replace) << "the save dialog asked";

    // Typed by hand, the same existing file is asked about.
    t.d.path_text = (t.dir / "chosen.htm").string();
    write_file(t.dir / "chosen.htm", "old");
    // The typed path differs from chosen_path, so the existing file is asked about again.
    export_path_edited(t.d);
    EXPECT_EQ(plan_export_save(t.d, false, true).kind, ExportSaveStep::Kind::Ask);
}

TEST(ExportDialog, ANameChosenWithoutExtensionStillAsksBeforeReplacing) {
    // The save dialog asked about "report" only; the fitted "report.html" exists and must not be
    // replaced without the question.
    Dialog t;
    write_file(t.dir / "report.html", "precious");
    // The fitted name differs from the name chosen, so chosen_path stays empty and Ask follows.
    take_save_dialog_answer(t.d, t.dir / "report");
    EXPECT_EQ(t.d.path_text, (t.dir / "report.html").string());
    EXPECT_EQ(t.d.chosen_path, std::nullopt);
    EXPECT_EQ(plan_export_save(t.d, false, true).kind, ExportSaveStep::Kind::Ask);
}

TEST(ExportDialog, CancelledSaveDialogChangesNothing) {
    Dialog t;
    t.d.error = "kept";
    const std::string before = t.d.path_text;
    // An empty answer is a cancelled save dialog.
    take_save_dialog_answer(t.d, std::nullopt);
    EXPECT_EQ(t.d.path_text, before);
    EXPECT_EQ(t.d.error, "kept");
}

TEST(ExportDialog, DoneButtonsRefuseWhatIsNoExportedFile) {
    TempDir dir;
    FakeBin bin;
    // The fake opener writes its first argument and a line end to dir/opened.
    bin.add("xdg-open", "echo \"$1\" > '" + (dir / "opened").string() + "'");
    fs::create_directories(dir / "folder.html");
    write_file(dir / "notes.txt", "x");
    // A relative path, a text file, a folder named like HTML and a missing PDF are all refused
    // before the opener runs.
    for (const fs::path& p : {fs::path("rel.html"), dir / "notes.txt", dir / "folder.html", dir / "gone.pdf"}) {
        EXPECT_EQ(open_exported_file(p, {}).error(), "not an exported file") << p;
        EXPECT_EQ(show_exported_file(p, {}).error(), "not an exported file") << p;
    }
    const fs::path bad = dir / "bad\xff.pdf";
    write_file(bad, "%PDF-");
    // This name is refused as an invalid path although the file exists.
    EXPECT_EQ(open_exported_file(bad, {}).error(), "invalid path");
    write_file(dir / "ok.pdf", "%PDF-");
    ASSERT_TRUE(open_exported_file(dir / "ok.pdf", {}).ok());
    // Waiting for the line end means the opener has finished writing before the file is read.
    wait_until([&] { return fs::exists(dir / "opened") && read_file(dir / "opened").ends_with('\n'); });
    EXPECT_EQ(read_file(dir / "opened"), "file://" + (dir / "ok.pdf").string() + "\n");
    // Nothing was written relative to the working folder.
    EXPECT_FALSE(fs::exists("opened"));
}

// The opener runs on a thread of its own and is watched there: one that fails late is reported
// then, and the call returns before it fails.
TEST(ExportDialog, DoneButtonsReportAnOpenerThatFailsLate) {
    TempDir dir;
    FakeBin bin;
    // The opener fails once the test says so (or after longer than the hang guard).
    const fs::path go = dir / "go";
    // The opener waits for the go file, or at most LONGER_THAN_HANG_GUARD.count() times 10 rounds
    // of 0.1 s, then exits with status 4.
    bin.add("xdg-open", "i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt " +
                            std::to_string(LONGER_THAN_HANG_GUARD.count() * 10) + " ]; do sleep 0.1; i=$((i+1)); done; exit 4");
    bin.add("gdbus", "exit 1");  // no file manager answers: the folder is opened instead
    write_file(dir / "ok.pdf", "%PDF-");
    using OpenDone = Status (*)(const fs::path&, std::function<void(const std::string&)>);
    // Both functions share one signature, so one loop runs the same checks on each.
    for (OpenDone open : {&open_exported_file, &show_exported_file}) {
        // Removing go makes the opener wait again for the second function.
        fs::remove(go);
        auto [sender, receiver] = Channel<std::string>::make();
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(open(dir / "ok.pdf", [sender](const std::string& e) mutable { sender.send(e); }).ok());
        // The call must return while the opener still waits, well within HANG_GUARD.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, HANG_GUARD);
        write_file(go, "");
        std::optional<std::string> error;
        // wait_until polls the channel until the callback has sent the late failure.
        wait_until([&] { return (error = receiver.try_recv()).has_value(); });
        EXPECT_EQ(error, "xdg-open failed with exit status 4");
    }
}

}  // namespace
