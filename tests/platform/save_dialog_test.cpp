/*
 * These tests cover the save dialog and the process helpers it uses. They build zenity and kdialog
 * command lines and read the dialog's exit code and output as an optional absolute path. They run
 * fake helper scripts put in place by FakeBin, check that a thread sends one answer over a Channel
 * and asks for one repaint, and check which tool is found. They also run commands within a time
 * limit, merge environments, and show a file through gdbus, falling back to xdg-open.
 */
#include "platform/save_dialog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

// What a helper program wrote into `p` (one line), once it is there.
std::string wait_for_file(const fs::path& p) {
    // Waiting until the text ends with a newline keeps a half-written line from being read; the
    // second existence check gives an empty string if waiting ended without the file.
    wait_until([&] { return fs::exists(p) && read_file(p).ends_with('\n'); });
    return fs::exists(p) ? read_file(p) : std::string();
}

TEST(SaveDialog, ZenityAsksBeforeReplacingAndFiltersTheFormat) {
    SaveDialogRequest r{"Save as HTML / PDF", "/home/u/Downloads/My note.pdf", "pdf"};
    // Zenity takes each option as one `--name=value` argument, so the spaces in the title and
    // filename need no quoting; the extension "pdf" becomes the filter "PDF (*.pdf) | *.pdf".
    EXPECT_EQ(save_dialog_command(SaveDialogTool::Zenity, r),
              (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                        "--title=Save as HTML / PDF", "--filename=/home/u/Downloads/My note.pdf",
                                        "--file-filter=PDF (*.pdf) | *.pdf"}));
    r.extension = "html";
    // Kdialog takes the title and the starting path as separate arguments, and its filter is only
    // "HTML (*.html)".
    EXPECT_EQ(save_dialog_command(SaveDialogTool::Kdialog, r),
              (std::vector<std::string>{"kdialog", "--title", "Save as HTML / PDF", "--getsavefilename",
                                        "/home/u/Downloads/My note.pdf", "HTML (*.html)"}));
    // With no tool there is no command to run.
    EXPECT_TRUE(save_dialog_command(SaveDialogTool::None, r).empty());
}

TEST(SaveDialog, AnswerIsAnAbsolutePathOrNothing) {
    struct Case {
        int code;
        std::string out;
        std::optional<fs::path> want;
    } cases[] = {
        {0, "/tmp/out/report.pdf\n", fs::path("/tmp/out/report.pdf")},
        {0, "/tmp/out/two words .pdf\n", fs::path("/tmp/out/two words .pdf")},  // spaces kept
        {0, "/tmp/x.html", fs::path("/tmp/x.html")},                            // no line end
        {1, "", std::nullopt},                                                  // cancelled
        {0, "report.pdf\n", std::nullopt},                                      // relative
        {0, "\n", std::nullopt},
        {5, "/tmp/x.pdf\n", std::nullopt},                                      // failed
    };
    // Only exit code 0 with an absolute path counts. Just the line end is dropped, so "two words
    // .pdf" keeps its inner and trailing spaces. Code 1 (cancel) and code 5 (failure) both give
    // nothing.
    for (const auto& c : cases) EXPECT_EQ(save_dialog_answer(c.code, c.out), c.want) << c.out;
}

TEST(SaveDialog, FakeZenityAnswersAPathACancelAndARelativePath) {
    TempDir out;
    FakeBin bin;
    const std::string args = (out / "args").string();
    SaveDialogRequest r{"Save as HTML / PDF", out.path() / "note.html", "html"};
    ASSERT_EQ(find_save_dialog_tool(), SaveDialogTool::Zenity);

    // The fake writes each argument it got on its own line to `args`, then prints the chosen path
    // as the dialog's answer.
    bin.add("zenity", "printf '%s\\n' \"$@\" > '" + args + "'\necho '" + (out / "chosen.html").string() + "'");
    EXPECT_EQ(run_save_dialog(SaveDialogTool::Zenity, r), out.path() / "chosen.html");
    EXPECT_EQ(read_file(out / "args"), "--file-selection\n--save\n--confirm-overwrite\n--title=Save as HTML / PDF\n--filename=" +
                                           (out / "note.html").string() + "\n--file-filter=HTML (*.html) | *.html\n");

    bin.add("zenity", "exit 1");
    EXPECT_EQ(run_save_dialog(SaveDialogTool::Zenity, r), std::nullopt);

    // A relative answer is refused even though the exit code is 0.
    bin.add("zenity", "echo chosen.html");
    EXPECT_EQ(run_save_dialog(SaveDialogTool::Zenity, r), std::nullopt);
}

TEST(SaveDialog, ThreadSendsOneAnswerAndAsksForARepaint) {
    TempDir out;
    FakeBin bin;
    bin.add("zenity", "echo '" + (out / "a.pdf").string() + "'");
    auto [tx, rx] = Channel<SaveDialogAnswer>::make();
    std::atomic<int> repaints{0};
    ASSERT_TRUE(start_save_dialog_thread(SaveDialogTool::Zenity, {"t", out / "a.pdf", "pdf"}, std::move(tx),
                                         [&] { ++repaints; })
                    .ok());
    std::optional<SaveDialogAnswer> got;
    // The assignment inside the condition keeps whatever `try_recv` returned, so the answer is not
    // lost once polling stops.
    wait_until([&] { return (got = rx.try_recv()).has_value(); });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, out.path() / "a.pdf");
    wait_until([&] { return repaints > 0; });
    // The repaint callback runs exactly once for the single answer.
    EXPECT_EQ(repaints, 1);
}

TEST(SaveDialog, KdialogWhenNoZenityAndNoneWithoutEither) {
    FakeBin bin;
    // With PATH holding only the fake folder, no real tool is found. Zenity is preferred once both
    // tools are present.
    ScopedEnv only("PATH", bin.path().string());
    EXPECT_EQ(find_save_dialog_tool(), SaveDialogTool::None);
    bin.add("kdialog", "exit 1");
    EXPECT_EQ(find_save_dialog_tool(), SaveDialogTool::Kdialog);
    bin.add("zenity", "exit 1");
    EXPECT_EQ(find_save_dialog_tool(), SaveDialogTool::Zenity);
}

TEST(Process, CommandWithinItsLimitGivesBothOutputsElseIsEnded) {
    auto done = run_command_within({"sh", "-c", "echo out; echo err >&2; exit 4"}, HANG_GUARD);
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(done->out, "out\n");
    EXPECT_EQ(done->err, "err\n");
    EXPECT_EQ(done->exit_code, 4);

    auto slow = run_command_within({"sh", "-c", "sleep 10"}, std::chrono::milliseconds(200));
    ASSERT_FALSE(slow.ok());
    // The error names the program, `argv[0]`, rather than the whole command.
    EXPECT_EQ(slow.error(), "sh did not answer in time");
}

TEST(Process, EnvironmentWithReplacesAndAdds) {
    ScopedEnv a("PN_TEST_ONE", "x");
    auto env = environment_with({"PN_TEST_ONE=y", "PN_TEST_TWO=z"});
    // An existing variable is replaced, not listed a second time.
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_TEST_ONE=y"), 1);
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_TEST_ONE=x"), 0);
    EXPECT_EQ(std::count(env.begin(), env.end(), "PN_TEST_TWO=z"), 1);
}

TEST(ShowInFolder, AsksTheFileManagerElseOpensTheFolder) {
    TempDir out;
    FakeBin bin;
    const fs::path file = out / "a b#1.pdf";
    write_file(file, "%PDF-1.4");
    bin.add("gdbus", "printf '%s\\n' \"$@\" > '" + (out / "gdbus").string() + "'");
    bin.add("xdg-open", "echo \"$1\" > '" + (out / "opened").string() + "'");
    ASSERT_TRUE(show_in_file_manager(file).ok());
    // Each argument is on its own line; the final empty line is an empty last argument after the
    // list of file URLs.
    EXPECT_EQ(read_file(out / "gdbus"),
              "call\n--session\n--timeout\n3\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
              "/org/freedesktop/FileManager1\n--method\norg.freedesktop.FileManager1.ShowItems\n['" +
                  file_url(file) + "']\n\n");
    // `file_url` percent-encodes the space as %20 and '#' as %23.
    EXPECT_NE(file_url(file).find("a%20b%231.pdf"), std::string::npos);
    // When gdbus succeeds, xdg-open is never run.
    EXPECT_FALSE(fs::exists(out / "opened"));

    bin.add("gdbus", "echo 'Error: no file manager' >&2; exit 1");
    ASSERT_TRUE(show_in_file_manager(file).ok());
    // When gdbus fails, the folder holding the file is opened by its URL, and the test waits
    // because the fake may finish writing after the call returns.
    EXPECT_EQ(wait_for_file(out / "opened"), file_url(out.path()) + "\n");
}

}  // namespace
