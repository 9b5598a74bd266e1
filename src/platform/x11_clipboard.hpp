#pragma once
// Reading the X clipboard (the CLIPBOARD selection) as text, on a connection of its own. A
// program that holds a large selection hands it over in increments (the INCR transfer of the
// X selection protocol); this reader follows them, so a text of any size a user can copy
// arrives whole.
#include <chrono>
#include <cstddef>
#include <string>

struct X11ClipboardLimits {
    // How long the owner may take to answer the request, and then to hand over each increment.
    std::chrono::milliseconds step_timeout{5000};
    // The largest text taken; a larger one is an error, not a text cut short.
    size_t max_bytes = size_t(256) << 20;
};

enum class X11ClipboardEnd {
    Text,          // `text` holds the clipboard's text, byte for byte (UTF-8 unless the owner sent other bytes)
    Empty,         // nobody holds the clipboard: nothing to paste
    OwnedHere,     // a window made on the program's own connection holds it: read it there
    NoDisplay,     // no X display could be opened
    NoText,        // the owner holds something that is not text (it refused every text form)
    TimedOut,      // the owner did not answer, or stopped handing over increments, in time
    TooLarge,      // the text is larger than the limit
    Failed,        // the transfer broke off (the owner went away, a malformed answer)
};

struct X11ClipboardRead {
    X11ClipboardEnd end = X11ClipboardEnd::Failed;
    std::string text;
    std::string detail;  // what went wrong, in English, for tests and diagnosis (never shown to the user)
};

// Reads the CLIPBOARD selection of the display `display_name` (nullptr or empty: $DISPLAY) as
// UTF8_STRING, else "text/plain;charset=utf-8", else STRING (ISO 8859-1, converted to UTF-8).
// `own_window` is any window made on the calling program's own X connection (0: none): when a
// window of that connection holds the clipboard, nothing is asked (the program answers such a
// request only while its event loop runs, which this call would be holding up) and the answer
// is OwnedHere. Blocks the calling thread until the text is in or a step times out.
X11ClipboardRead read_x11_clipboard(const char* display_name, unsigned long own_window,
                                    const X11ClipboardLimits& limits = {});
