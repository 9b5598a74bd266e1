// Handing the print page to the browser: the opener is watched until it ends (or the watch
// does), and the page counts as opened only once it was fetched from its server.
#include "print/open_page.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "platform/files.hpp"
#include "platform/job.hpp"
#include "print/server.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

using namespace std::chrono_literals;

// How long the page is waited for: `Watch::Ends` when nobody fetches it (the watch's end is what
// is tested), else up to the hang guard; with `Watch::UntilOpened` the watch is stopped once the
// page was fetched, as quitting the program stops it.
enum class Watch { Ends, Guarded, UntilOpened };

// The news sent while opening a fresh print page with `opener`, as short texts: "opened" or
// "failed:{error}".
std::vector<std::string> news_of(const std::vector<std::string>& opener, Watch watch = Watch::Guarded) {
    PrintServerOptions server;
    server.served = std::make_shared<std::atomic<bool>>(false);
    server.wait_limit = LONGER_THAN_HANG_GUARD;
    server.linger_after_serving = HANG_GUARD;
    Result<std::string> url = start_print_server("<p>page</p>", "default-src 'none'", server);
    EXPECT_TRUE(url.ok());
    std::vector<std::string> news;
    std::stop_source stop;
    open_print_page(opener, url ? *url : std::string(), *server.served, [&](PageOpenNews n) {
        news.push_back(n.kind == PageOpenNews::Kind::Opened ? "opened" : "failed:" + n.error);
        if (watch == Watch::UntilOpened && n.kind == PageOpenNews::Kind::Opened) stop.request_stop();
    }, PageOpenLimits{20ms, watch == Watch::Ends ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(HANG_GUARD)},
                    stop.get_token());
    return news;
}

TEST(PrintPage, TheOpenerIsWatchedAndThePageMustBeFetched) {
    FakeBin bin;
    struct Case {
        const char* what;
        const char* script;  // the opener's body; its address is $1
        std::vector<std::string> want;
        Watch watch = Watch::Guarded;
    };
    const Case cases[] = {
        // A Chromium that refuses to run as root: xdg-open gives up after some seconds.
        {"fails late without the page", "sleep 3; exit 4", {"failed:xdg-open failed with exit status 4"}},
        {"ended by a signal", "kill -9 $$", {"failed:xdg-open failed with exit status 137"}},
        // A browser started directly stays while its window is open.
        {"fetches the page and runs on", "curl -sf \"$1\" >/dev/null; exec sleep 6", {"opened"}, Watch::UntilOpened},
        {"fetches the page, then fails", "curl -sf \"$1\" >/dev/null; sleep 1; exit 4",
         {"opened", "failed:xdg-open failed with exit status 4"}},
        // Handed on to a browser that runs already, which fetches the page a moment later.
        {"hands the page on", "(sleep 0.5; curl -sf \"$1\" >/dev/null) & exit 0", {"opened"}},
        {"hands the page on, nobody fetches it", "exit 0", {"failed:the browser did not load the page"}, Watch::Ends},
        {"runs on, nobody fetches it", "exec sleep 6", {"failed:the browser did not load the page"}, Watch::Ends},
    };
    for (const Case& c : cases) {
        bin.add("xdg-open", c.script);
        EXPECT_EQ(news_of({"xdg-open"}, c.watch), c.want) << c.what;
    }
    EXPECT_EQ(news_of({(bin.path() / "missing").string()}),
              std::vector<std::string>{"failed:" + (bin.path() / "missing").string() + ": " + errno_text(ENOENT)});
}

// The opener's failure names the program, not the folder it was found in.
TEST(PrintPage, AFailingBrowserIsNamedByItsFileName) {
    FakeBin bin;
    bin.add("chromium", "exit 1");
    EXPECT_EQ(news_of({(bin.path() / "chromium").string(), "--no-sandbox"}),
              std::vector<std::string>{"failed:chromium failed with exit status 1"});
}

// Waits for a line a stand-in writes into a file, and returns what the file holds ("" when it
// never came).
std::string file_when_written(const fs::path& path) {
    wait_until([&] { return fs::exists(path) && read_file(path).ends_with('\n'); });
    return fs::exists(path) ? read_file(path) : std::string();
}

// The process ids a stand-in wrote, one a line.
std::vector<std::string> pids_in(const fs::path& path) {
    std::vector<std::string> pids;
    std::istringstream in(file_when_written(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) pids.push_back(line);
    return pids;
}

// Once the page can no longer be fetched (the watch is over), an opener that never loaded it is
// ended with everything it started in its process group: an opener that runs on, one that hands
// the address to a forked child and exits, one that fails and leaves a child behind. An opener
// whose page was fetched is the user's browser showing it, and is left running.
TEST(PrintPage, WhatAnOpenerStartedIsEndedWhenThePageWasNeverLoaded) {
    FakeBin bin;
    TempDir out;
    struct Case {
        const char* what;
        std::string script;  // writes the ids of the processes it leaves to $PIDS
        std::vector<std::string> want;
        bool left_running;
        Watch watch;
    };
    // Every process left would run on past the hang guard by itself.
    const std::string sleep = SLEEP_LONGER_THAN_HANG_GUARD;
    const Case cases[] = {
        {"runs on", "echo $$ > \"$PIDS\"; exec " + sleep, {"failed:the browser did not load the page"}, false, Watch::Ends},
        {"runs on, ignoring SIGTERM", "echo $$ > \"$PIDS\"; trap '' TERM; " + sleep + " & wait; " + sleep,
         {"failed:the browser did not load the page"}, false, Watch::Ends},
        {"forks a browser and exits", sleep + " & echo $! > \"$PIDS\"; exit 0", {"failed:the browser did not load the page"},
         false, Watch::Ends},
        {"forks a browser and fails", sleep + " & echo $! > \"$PIDS\"; sleep 0.3; exit 4",
         {"failed:xdg-open failed with exit status 4"}, false, Watch::Guarded},
        {"loads the page and runs on", "curl -sf \"$1\" >/dev/null; echo $$ > \"$PIDS\"; exec " + sleep, {"opened"}, true,
         Watch::UntilOpened},
    };
    for (const Case& c : cases) {
        const fs::path pids = out / "pids";
        fs::remove(pids);
        ScopedEnv env("PIDS", pids.string());
        bin.add("xdg-open", c.script);
        EXPECT_EQ(news_of({"xdg-open"}, c.watch), c.want) << c.what;
        const std::vector<std::string> left = pids_in(pids);
        ASSERT_EQ(left.size(), 1u) << c.what;
        // Ended means gone within the ending's grace; a zombie waits only for its parent.
        if (!c.left_running) wait_until([&] { return !process_alive(left[0]); });
        const bool alive = process_alive(left[0]);
        EXPECT_EQ(alive, c.left_running) << c.what;
        if (alive) ::kill(std::stoi(left[0]), SIGKILL);
    }
}

// Quitting ends the watches at once: each opener whose page was not loaded goes with everything
// it started (the page's server goes with the program, so nothing can load it any more), and an
// opener that loaded its page is left to the user.
TEST(PrintPage, EndingTheWatchesEndsTheOpenersOfPagesNotLoaded) {
    FakeBin bin;
    TempDir out;
    const fs::path pids = out / "pids";
    ScopedEnv env("PIDS", pids.string());
    std::vector<Job<PageOpenNews>> jobs;
    PrintPageWatches watches;
    auto start = [&](const std::string& script) {
        fs::remove(pids);
        bin.add("xdg-open", script);
        PrintServerOptions server;
        server.served = std::make_shared<std::atomic<bool>>(false);
        Result<std::string> url = start_print_server("<p>page</p>", "default-src 'none'", server);
        ASSERT_TRUE(url.ok());
        auto [news, job] = Job<PageOpenNews>::make();
        ASSERT_TRUE(
            watches.start({"xdg-open"}, *url, server.served, std::move(news), {}, PageOpenLimits{20ms, LONGER_THAN_HANG_GUARD})
                .ok());
        jobs.push_back(std::move(job));
    };
    // Every process left would run on past the hang guard by itself.
    const std::string sleep = SLEEP_LONGER_THAN_HANG_GUARD;
    start("echo $$ > \"$PIDS\"; exec " + sleep);
    const std::vector<std::string> runs_on = pids_in(pids);
    start(sleep + " & echo $! > \"$PIDS\"; exit 0");
    const std::vector<std::string> forked = pids_in(pids);
    start("curl -sf \"$1\" >/dev/null; echo $$ > \"$PIDS\"; exec " + sleep);
    const std::vector<std::string> loaded = pids_in(pids);
    ASSERT_EQ(runs_on.size(), 1u);
    ASSERT_EQ(forked.size(), 1u);
    ASSERT_EQ(loaded.size(), 1u);
    std::this_thread::sleep_for(200ms);

    const auto t0 = std::chrono::steady_clock::now();
    watches.end_all();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, HANG_GUARD);
    wait_until([&] { return !process_alive(runs_on[0]) && !process_alive(forked[0]); });
    EXPECT_FALSE(process_alive(runs_on[0]));
    EXPECT_FALSE(process_alive(forked[0]));
    EXPECT_TRUE(process_alive(loaded[0]));
    ::kill(std::stoi(loaded[0]), SIGKILL);
}

// The live processes (zombies left out) whose command line holds `marker`.
std::vector<std::string> processes_naming(const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline;
        try {
            cmdline = read_file(e.path() / "cmdline");
        } catch (...) {
            continue;
        }
        if (cmdline.find(marker) != std::string::npos && process_alive(pid)) found.push_back(pid);
    }
    return found;
}

// Quitting at any moment of an opener's life (before it forked, while it forks, after it
// exited) leaves nothing it started: many rounds, each ended after a random delay.
TEST(PrintPage, EndingAWatchAtAnyMomentLeavesNothingBehind) {
    FakeBin bin;
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    // A sleep of a length no other program uses names this test's processes; it outlasts the hang
    // guard.
    const std::string marker =
        std::to_string(LONGER_THAN_HANG_GUARD.count() + 1) + "." + std::to_string(100000 + random() % 900000);
    bin.add("xdg-open", "sleep " + marker + " & if [ -e /proc/$$ ]; then sleep " + marker + " & fi; exit 0");
    bin.add("microsoft-edge", "exec sleep " + marker);
    PrintServerOptions server;
    server.served = std::make_shared<std::atomic<bool>>(false);
    Result<std::string> url = start_print_server("<p>page</p>", "default-src 'none'", server);
    ASSERT_TRUE(url.ok());
    for (int round = 0; round < 24; ++round) {
        PrintPageWatches watches;
        for (const char* opener : {"xdg-open", "microsoft-edge"}) {
            auto [news, job] = Job<PageOpenNews>::make();
            ASSERT_TRUE(watches.start({opener}, *url, server.served, std::move(news), {}, PageOpenLimits{10ms, 120s, 100ms}).ok());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
        watches.end_all();
    }
    std::vector<std::string> left;
    wait_until([&] { return (left = processes_naming(marker)).empty(); });
    EXPECT_TRUE(left.empty()) << left.size() << " left; seed " << seed;
    for (const std::string& pid : left) ::kill(std::stoi(pid), SIGKILL);
}

TEST(PrintPage, AsRootTheBrowserItselfOpensThePageWithoutItsSandbox) {
    const FoundBrowser chromium{"Chromium", "/usr/bin/chromium"};
    EXPECT_EQ(page_opener_command(true, chromium), (std::vector<std::string>{"/usr/bin/chromium", "--no-sandbox"}));
    EXPECT_EQ(page_opener_command(false, chromium), std::vector<std::string>{"xdg-open"});
    EXPECT_EQ(page_opener_command(true, std::nullopt), std::vector<std::string>{"xdg-open"});
}

}  // namespace
