#include "platform/display_loss.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/x11_clipboard.hpp"
#include "support/hang_guard.hpp"
#include "support/spawned.hpp"
#include "support/temp_env.hpp"

// After every other header: Xlib's macros (None, Bool, Status) would change theirs.
#include <X11/Xlib.h>

namespace {

// What the thread that made the watch does while the display goes away.
enum class Owner : uint8_t {
    UsesDisplay,   // round trips on a display of its own, so it may meet the loss itself
    WaitsForWake,  // waits for the wake-up only: another thread meets the loss first
};

struct Round {
    int other_threads;  // each making round trips on a display of its own
    Owner owner;
    int server_signal;  // how the X server ends
    int after_ms;       // how long after all threads are connected
    bool on_loss_uses_display;
};

// How a process that met its display gone ended, and what its `on_loss` wrote: "owner" for
// each run on the thread that made the watch, "other" for each run on any other thread.
struct Ending {
    bool exited = false;
    int status = -1;
    int signal = 0;
    bool hung = false;
    std::string report;
};

[[noreturn]] void make_round_trips(Display* d) {
    for (;;) {
        XNoOp(d);
        XSync(d, False);
    }
}

// In a child process: the watch on its main thread and the round's threads on displays of
// their own; the X server is ended under them.
Ending lose_display(const Round& round) {
    TestXvfb x = start_test_xvfb();
    if (x.display.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return {};
    }
    int report[2], ready[2];
    if (pipe(report) != 0 || pipe(ready) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(ready[0]);
        int wake[2];
        if (pipe(wake) != 0) _exit(3);
        const pthread_t main_thread = pthread_self();
        Display* own = XOpenDisplay(x.display.c_str());
        if (!own) _exit(3);
        const DisplayLossWatch watch(
            [&] {
                const bool on_owner = pthread_equal(pthread_self(), main_thread);
                (void)!write(report[1], on_owner ? "owner\n" : "other\n", 6);
                if (round.on_loss_uses_display) XSync(own, False);
            },
            [&] { (void)!write(wake[1], "w", 1); });
        std::atomic<int> connected{0};
        for (int i = 0; i < round.other_threads; ++i) {
            std::thread([&] {
                Display* d = XOpenDisplay(x.display.c_str());
                if (!d) _exit(3);
                ++connected;
                make_round_trips(d);
            }).detach();
        }
        while (connected.load() < round.other_threads) std::this_thread::yield();
        (void)!write(ready[1], "r", 1);
        if (round.owner == Owner::UsesDisplay) make_round_trips(own);
        for (;;) {
            pollfd p{wake[0], POLLIN, 0};
            (void)poll(&p, 1, -1);
            char c;
            (void)!read(wake[0], &c, 1);
            if (display_lost()) end_after_display_loss();
        }
    }
    close(report[1]);
    close(ready[1]);
    Ending out;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(HANG_GUARD).count())) == 1 && read(ready[0], &c, 1) == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(round.after_ms));
        x.server->end(round.server_signal);
    }
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + HANG_GUARD;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            out.hung = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    out.exited = !out.hung && WIFEXITED(status);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    char buf[256];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) out.report.append(buf, static_cast<size_t>(n));
    close(report[0]);
    close(ready[0]);
    return out;
}

// However many threads meet the broken connection and in whatever order, the process ends once,
// with status 1 and no crash, after `on_loss` ran once on the thread that made the watch.
TEST(DisplayLoss, TheProcessEndsOnceAfterTheLossIsHandledOnTheWatchingThread) {
    std::mt19937 random(20240669);
    std::vector<Round> rounds = {
        {0, Owner::UsesDisplay, SIGKILL, 0, false},
        {0, Owner::UsesDisplay, SIGTERM, 0, false},
        {1, Owner::WaitsForWake, SIGKILL, 0, false},
        {4, Owner::WaitsForWake, SIGTERM, 0, false},
        // A use of the display within on_loss does not run it again.
        {2, Owner::UsesDisplay, SIGKILL, 0, true},
    };
    for (int i = 0; i < 12; ++i) {
        rounds.push_back({static_cast<int>(random() % 9), random() % 2 ? Owner::UsesDisplay : Owner::WaitsForWake,
                          random() % 2 ? SIGKILL : SIGTERM, static_cast<int>(random() % 40), false});
    }
    for (const Round& r : rounds) {
        SCOPED_TRACE(testing::Message() << r.other_threads << " other threads, owner "
                                        << (r.owner == Owner::UsesDisplay ? "uses the display" : "waits")
                                        << ", server ended by signal " << r.server_signal << " after " << r.after_ms
                                        << " ms" << (r.on_loss_uses_display ? ", on_loss uses the display" : ""));
        const Ending e = lose_display(r);
        EXPECT_FALSE(e.hung);
        EXPECT_TRUE(e.exited) << "signal " << e.signal;
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.report, "owner\n");
    }
}

// The clipboard's XCB connections are the program's own: a server gone under a read and under
// the program's own holder leaves their users an error, and the process running.
TEST(DisplayLoss, TheClipboardsConnectionsMeetTheServerGoneWithoutEndingTheProcess) {
    TestXvfb x = start_test_xvfb();
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const ScopedEnv display("DISPLAY", x.display);
    TempDir dir;
    write_file(dir.path() / "clip.txt", std::string(200000, 'x'));
    X11ClipboardOwner holder(x.display.c_str());
    ASSERT_TRUE(holder.connected());
    ASSERT_TRUE(holder.set_text("held text"));
    // Another program takes the clipboard and hands its text over slowly (each piece after longer
    // than the hang guard): the read is under way when the server goes.
    const std::string pause_ms = std::to_string(std::chrono::milliseconds(LONGER_THAN_HANG_GUARD).count());
    Spawned slow({PN_CLIPBOARD_OWNER, (dir.path() / "clip.txt").string(), "slow", "4096", pause_ms});
    ASSERT_EQ(slow.first_line(), "ready");
    X11ClipboardRead read;
    std::thread reader([&] {
        X11ClipboardLimits limits;
        limits.step_timeout = LONGER_THAN_HANG_GUARD;
        read = read_x11_clipboard(x.display.c_str(), 0, limits);
    });
    EXPECT_EQ(slow.next_line(), "transfer");
    const auto gone = std::chrono::steady_clock::now();
    x.server->end(SIGKILL);
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - gone, HANG_GUARD);
    EXPECT_EQ(read.end, X11ClipboardEnd::Failed) << read.detail;
    EXPECT_TRUE(read.text.empty());
    EXPECT_FALSE(holder.set_text("after the server went"));
    EXPECT_FALSE(holder.held_text());
}

}  // namespace
