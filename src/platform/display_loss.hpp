#pragma once
// The end of the program when its X display goes away (the server ends, a remote display
// drops, the session is logged out). Xlib then calls its I/O error handler on the thread that
// met the broken connection; the default one prints a line and calls exit(1) right there: the
// program's quit path never runs, and two threads meeting it at once both run the exit
// handlers, the second one crashing in them.
//
// DisplayLossWatch installs a handler of the program's own for its lifetime. The thread that
// makes it (the interface thread, the one that owns the open note) is the one that ends the
// process: when it meets the broken connection, or finds display_lost() true, it calls
// end_after_display_loss(), which runs `on_loss` once (the quit path: the note saved, or put
// in a recovery file) and ends the process with _exit(1), so no exit handler runs under the
// other threads' feet. Any other thread that meets the loss first calls `wake` (to get the
// interface thread out of its wait) and then waits for that end: it never ends the process
// itself, and it takes nothing of the program's state.
//
// XCB connections of the program's own (the clipboard's) are not Xlib displays: their errors
// never come here; their users see a connection error and carry on.
#include <functional>

class DisplayLossWatch {
public:
    DisplayLossWatch(std::function<void()> on_loss, std::function<void()> wake);
    // Puts back the handler that was installed before.
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

// True once any thread met a broken display connection.
bool display_lost();

// On the thread that made the watch: runs its `on_loss` (the first time only: a second call,
// from a use of the display within `on_loss`, skips it) and ends the process with status 1.
// On any other thread: marks the display lost, calls the watch's `wake` and waits for that end.
[[noreturn]] void end_after_display_loss();
