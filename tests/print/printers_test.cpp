/*
 * Tests cover printer listing: parsing lpstat's output, ordering and summarising printers, running
 * a fake lpstat through list_printers and its listing thread, and the printer-settings actions,
 * meaning which programs are offered and how they are launched. FakeBin puts fake programs on the
 * search path. Some tests narrow PATH to the fake folder alone, so real programs on the machine
 * are not found.
 */
#include "print/printers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

std::vector<std::string> names_of(const std::vector<PrinterInfo>& list) {
    std::vector<std::string> out;
    // A '*' marks the default, so one comparison checks both the order and which printer is the
    // default.
    for (const auto& p : list) out.push_back(p.name + (p.is_default ? "*" : ""));
    return out;
}

TEST(Printers, LpstatOutputIsRead) {
    // One destination per line: carriage returns and surrounding spaces are trimmed, and blank
    // lines are dropped.
    EXPECT_EQ(parse_lpstat_destinations("Office\nlabel_printer\r\n\n  PDF \n"),
              (std::vector<std::string>{"Office", "label_printer", "PDF"}));
    EXPECT_TRUE(parse_lpstat_destinations("").empty());
    EXPECT_EQ(parse_lpstat_default("system default destination: Office\n"), "Office");
    EXPECT_EQ(parse_lpstat_default("no system default destination\n"), std::nullopt);
    // Only the "system default destination: " line yields a name. Any other text, or no text,
    // gives nothing.
    EXPECT_EQ(parse_lpstat_default(""), std::nullopt);
}

TEST(Printers, OrderDefaultFirstThenFullLowerCaseWithoutDuplicates) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::optional<std::string> def;
        std::vector<std::string> want;
    } cases[] = {
        {"default first, then by lower-cased name", {"b", "A", "a"}, "A", {"A*", "a", "b"}},
        {"same name twice gives one row", {"Office", "Lab", "Office"}, std::nullopt, {"Lab", "Office"}},
        {"names differing in case keep their order", {"lab", "LAB"}, std::nullopt, {"lab", "LAB"}},
        {"a default that is not listed marks nothing", {"x", "y"}, "z", {"x", "y"}},
        // Full Unicode lower case: "ÄB" sorts as "äb", after "äa"; byte order alone puts it first.
        {"non-ASCII letters are lower-cased too", {"ÄB", "äa"}, std::nullopt, {"äa", "ÄB"}},
        {"a proper prefix first", {"Office 2", "Office"}, std::nullopt, {"Office", "Office 2"}},
        {"empty names are left out", {"", "p"}, std::nullopt, {"p"}},
        {"no printers", {}, "x", {}},
    };
    // The default comes first, then names in full lower-case order. Exact duplicates are dropped,
    // names differing only in case keep their input order, and empty names are left out.
    for (const auto& c : cases) EXPECT_EQ(names_of(ordered_printers(c.names, c.def)), c.want) << c.what;
}

TEST(Printers, SummaryNamesTheDefaultAndCountsTheOthers) {
    using K = PrinterSummary::Kind;
    // The summary is Loading before any list exists, and NoPrinters for a failure or an empty
    // list. With three printers, the named default leaves the other two counted in others.
    struct Case {
        const char* what;
        std::optional<PrinterList> list;
        K kind;
        std::string name;
        bool is_default;
        size_t others;
    } cases[] = {
        {"not listed yet", std::nullopt, K::Loading, "", false, 0},
        {"a failure", PrinterList(Error{"lpstat: Scheduler is not running."}), K::NoPrinters, "", false, 0},
        {"an empty list", PrinterList(std::vector<PrinterInfo>{}), K::NoPrinters, "", false, 0},
        {"one that is not the default", PrinterList(std::vector<PrinterInfo>{{"Lab", false}}), K::Printer, "Lab", false, 0},
        {"three, the second the default",
         PrinterList(std::vector<PrinterInfo>{{"A", false}, {"B", true}, {"C", false}}), K::Printer, "B", true, 2},
    };
    for (const auto& c : cases) {
        PrinterSummary s = printer_summary(c.list);
        EXPECT_EQ(s.kind, c.kind) << c.what;
        EXPECT_EQ(s.name, c.name) << c.what;
        EXPECT_EQ(s.is_default, c.is_default) << c.what;
        EXPECT_EQ(s.others, c.others) << c.what;
    }
}

// A stand-in lpstat that answers in the C locale only, as the real one is asked to.
void add_fake_lpstat(FakeBin& bin, const std::string& destinations, const std::string& default_line) {
    // The fake exits 9 unless LC_ALL is C. A successful listing under de_DE therefore shows that
    // list_printers sets the C locale for lpstat. Option -e prints the destinations, -d prints the
    // default line, and anything else exits 2.
    bin.add("lpstat",
            "[ \"$LC_ALL\" = C ] || { echo 'not the C locale' >&2; exit 9; }\n"
            "case \"$1\" in\n"
            "  -e) printf '" + destinations + "' ;;\n"
            "  -d) printf '" + default_line + "' ;;\n"
            "  *) exit 2 ;;\n"
            "esac");
}

TEST(Printers, ListedFromAFakeLpstat) {
    FakeBin bin;
    ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    // Traced through: zebra, Office, lab and Office with default lab give lab*, Office, zebra. The
    // duplicate Office is dropped and the rest are ordered by lower case.
    add_fake_lpstat(bin, "zebra\\nOffice\\nlab\\nOffice\\n", "system default destination: lab\\n");
    PrinterList listed = list_printers(HANG_GUARD);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"lab*", "Office", "zebra"}));

    add_fake_lpstat(bin, "b\\na\\n", "no system default destination\\n");
    listed = list_printers(HANG_GUARD);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"a", "b"}));
}

TEST(Printers, NoSchedulerNoLpstatOrNoAnswerIsAFailure) {
    FakeBin bin;
    bin.add("lpstat", "echo 'lpstat: Scheduler is not running.' >&2; exit 1");
    PrinterList listed = list_printers(HANG_GUARD);
    ASSERT_FALSE(listed.ok());
    // lpstat's error text is passed on as the failure message unchanged.
    EXPECT_EQ(listed.error(), "lpstat: Scheduler is not running.");

    bin.add("lpstat", "echo 'lpstat: No destinations added.' >&2; exit 1");
    listed = list_printers(HANG_GUARD);
    // "No destinations added." is not a failure: it gives an empty list.
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());

    bin.add("lpstat", "exec /bin/sleep 10");
    // A program that outlives the 200 ms limit gives the time-out message instead of blocking the
    // call.
    listed = list_printers(std::chrono::milliseconds(200));
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), "lpstat did not answer in time");

    // With PATH narrowed to the fake folder, removing the fake leaves no lpstat to run at all.
    ScopedEnv only("PATH", bin.path().string());
    fs::remove(bin.path() / "lpstat");
    listed = list_printers(HANG_GUARD);
    ASSERT_FALSE(listed.ok());
    EXPECT_NE(listed.error().find("lpstat"), std::string::npos);
}

TEST(Printers, ListingThreadSendsOneResult) {
    FakeBin bin;
    add_fake_lpstat(bin, "P\\n", "system default destination: P\\n");
    auto [tx, rx] = Channel<PrinterList>::make();
    ASSERT_TRUE(start_printer_listing_thread(std::move(tx), nullptr).ok());
    std::optional<PrinterList> got;
    // The thread sends its single result on the channel, and try_recv is polled until it arrives.
    wait_until([&] { return (got = rx.try_recv()).has_value(); });
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(names_of(**got), (std::vector<std::string>{"P*"}));
}

TEST(PrinterActions, OnlyInstalledWindowsAreOfferedAndTheWebPageAlways) {
    TempDir out;
    FakeBin bin;
    ScopedEnv only("PATH", bin.path().string());
    // Only the CUPS web page is offered when none of the settings programs can be found on PATH.
    EXPECT_EQ(available_printer_actions(), std::vector<PrinterAction>{PrinterAction::CupsAdmin});
    bin.add("system-config-printer", "exit 0");
    bin.add("kcmshell5", "echo \"$@\" > '" + (out / "kde").string() + "'");
    // Programs that are found are offered in a fixed order, with the web page last.
    EXPECT_EQ(available_printer_actions(), (std::vector<PrinterAction>{PrinterAction::SystemConfigPrinter,
                                                                       PrinterAction::KdeSettings,
                                                                       PrinterAction::CupsAdmin}));
    EXPECT_TRUE(run_printer_action(PrinterAction::KdeSettings).ok());
    // Written by the program, which may still run when the call returns.
    wait_until([&] { return fs::exists(out / "kde") && read_file(out / "kde").ends_with('\n'); });
    EXPECT_EQ(read_file(out / "kde"), "kcm_printer_manager\n");

    struct Case {
        PrinterAction action;
        const char* error;
    } missing[] = {
        {PrinterAction::GnomeSettings, "gnome-control-center not found"},
        {PrinterAction::AddPrinterWizard, "rundll32.exe not found"},
        {PrinterAction::SystemPrinterSettings, "open not found"},
    };
    // An action whose program is not on PATH fails with "<program> not found".
    for (const auto& c : missing) {
        Status s = run_printer_action(c.action);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), c.error);
    }
}

TEST(PrinterActions, CupsPageOpensThroughTheDesktopAndFailuresAreSent) {
    TempDir out;
    FakeBin bin;
    bin.add("xdg-open", "echo \"$1\" > '" + (out / "opened").string() + "'");
    ASSERT_TRUE(run_printer_action(PrinterAction::CupsAdmin).ok());
    wait_until([&] { return fs::exists(out / "opened") && read_file(out / "opened").ends_with('\n'); });
    // The CUPS action hands the local address on port 631 to xdg-open.
    EXPECT_EQ(read_file(out / "opened"), "http://localhost:631/\n");

    ScopedEnv only("PATH", bin.path().string());
    auto [tx, rx] = Channel<std::string>::make();
    // In the thread form, the failure text is sent on the channel rather than returned.
    ASSERT_TRUE(start_printer_action_thread(PrinterAction::GnomeSettings, tx).ok());
    std::optional<std::string> got;
    wait_until([&] { return (got = rx.try_recv()).has_value(); });
    EXPECT_EQ(got, "gnome-control-center not found");
}

}  // namespace
