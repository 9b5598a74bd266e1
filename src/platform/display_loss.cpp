#include "platform/display_loss.hpp"

#include <X11/Xlib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> g_lost{false};
std::atomic<bool> g_loss_handled{false};
// Set when the watch is made, before any display is opened, and cleared when it goes, after the
// displays are closed; the handler only reads them.
pthread_t g_owner;
std::function<void()> g_on_loss;
std::function<void()> g_wake;
XIOErrorHandler g_previous = nullptr;

[[noreturn]] void wait_for_the_end() {
    for (;;) ::pause();
}

// Xlib's I/O error handler: it must not return, or Xlib calls exit(1) after it.
int on_broken_display(Display*) { end_after_display_loss(); }

}  // namespace

DisplayLossWatch::DisplayLossWatch(std::function<void()> on_loss, std::function<void()> wake) {
    g_owner = pthread_self();
    g_on_loss = std::move(on_loss);
    g_wake = std::move(wake);
    g_previous = XSetIOErrorHandler(on_broken_display);
}

DisplayLossWatch::~DisplayLossWatch() {
    XSetIOErrorHandler(g_previous);
    g_on_loss = nullptr;
    g_wake = nullptr;
}

bool display_lost() { return g_lost.load(); }

void end_after_display_loss() {
    g_lost.store(true);
    if (!pthread_equal(pthread_self(), g_owner)) {
        if (g_wake) g_wake();
        wait_for_the_end();
    }
    if (!g_loss_handled.exchange(true) && g_on_loss) {
        try {
            g_on_loss();
        } catch (...) {
            // Ended all the same: nothing is left to go back to.
        }
    }
    ::_exit(1);
}
