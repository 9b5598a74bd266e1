#pragma once
// The X clipboard (the CLIPBOARD selection) as text, on connections of the platform's own: a
// reader, and an owner that holds the program's copied text for other programs. A large text
// goes between programs in increments (the INCR transfer of the X selection protocol): the
// reader follows them and the owner hands them over, so a text of any size a user can copy
// arrives whole, and no single X request is ever larger than the server takes.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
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
    NoText,        // the owner holds something that is not text (it refused every text form, or
                   // answered with another type, or with NUL bytes inside the text)
    TimedOut,      // the owner did not answer, or stopped handing over increments, in time
    TooLarge,      // the text is larger than the limit
    Failed,        // the transfer broke off (the owner went away, a malformed answer)
    Cancelled,     // the caller asked the read to stop
};

struct X11ClipboardRead {
    X11ClipboardEnd end = X11ClipboardEnd::Failed;
    std::string text;
    std::string detail;  // what went wrong, in English, for tests and diagnosis (never shown to the user)
};

// Reads the CLIPBOARD selection of the display `display_name` (nullptr or empty: $DISPLAY) as
// UTF8_STRING, else "text/plain;charset=utf-8", else STRING. Only an answer of a text type is
// taken, whichever form was asked for: UTF8_STRING and "text/plain;charset=utf-8" as UTF-8,
// STRING as ISO 8859-1 (converted to UTF-8); any other type (an image) is no text. The NUL bytes
// that end some programs' texts are dropped, and a text with a NUL byte inside is no text: the
// text handed back never holds one.
// `own_window` is any window made on the calling program's own X connection (0: none): when a
// window of that connection holds the clipboard, nothing is asked (the program answers such a
// request only while its event loop runs, which this call would be holding up) and the answer
// is OwnedHere. Blocks the calling thread until the text is in, a step times out or `stop` is
// asked (at once: the read does not wait for its next step then).
X11ClipboardRead read_x11_clipboard(const char* display_name, unsigned long own_window,
                                    const X11ClipboardLimits& limits = {}, std::stop_token stop = {});

struct X11ClipboardOwnerLimits {
    // The most bytes written into a requestor's property at once: a larger text is handed over
    // in increments of this size. Never more than the server's largest request allows.
    size_t piece_bytes = size_t(256) << 10;
    // A requestor that has not asked for the next increment for this long is given up on, and
    // its window no longer listened to.
    std::chrono::milliseconds step_timeout{30000};
};

// Holds the CLIPBOARD selection with a text for the program: an unmapped window on a
// connection of its own, whose requests a thread of its own answers as UTF8_STRING,
// "text/plain;charset=utf-8" or STRING (ISO 8859-1, other characters as "?"), texts larger
// than one piece in increments. The program's event loop plays no part, so another program's
// paste is answered while the window is busy, and X errors (a requestor that went away) come
// back on this connection as values, never ending the program.
class X11ClipboardOwner {
public:
    // Connects to `display_name` (nullptr or empty: $DISPLAY). `connected()` says whether it could.
    explicit X11ClipboardOwner(const char* display_name, X11ClipboardOwnerLimits limits = {});
    // Gives the clipboard up and stops the thread.
    ~X11ClipboardOwner();
    X11ClipboardOwner(const X11ClipboardOwner&) = delete;
    X11ClipboardOwner& operator=(const X11ClipboardOwner&) = delete;

    bool connected() const;
    // Takes the clipboard with `text`. False when the display is gone or the server did not
    // give the selection to this owner (the text is then not kept).
    bool set_text(std::string text);
    // The text this owner holds the clipboard with, while it still does (the server is asked:
    // another program may have taken it since); none otherwise.
    std::optional<std::string> held_text();

private:
    struct State;
    std::unique_ptr<State> state_;
};
