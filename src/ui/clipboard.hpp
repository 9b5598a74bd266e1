#pragma once
// The clipboard as the window's pastes read it and its copies set it: the note editor's Ctrl+V
// and every text field's go through ImGui's clipboard read, and every copy (the editor's Ctrl+C
// and Ctrl+X, a text field's, a code block's copy button, the assistant's "Copy") through
// ImGui's clipboard write, both of which this sets. On X11 another program's text is read
// through the platform's own reader, which follows the increments large texts are handed over
// in, and the program's copies are held by the platform's own owner, which hands them to other
// programs the same way; every other video system goes through SDL.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

struct SDL_Window;

// One read of the clipboard: its text (empty: nothing to paste), or nothing when it could not
// be read.
using ClipboardReader = std::function<std::optional<std::string>()>;

// Makes the current ImGui context read the clipboard through `read`. A read that fails pastes
// nothing and is remembered until take_clipboard_failure.
void use_clipboard_reader(ClipboardReader read);

// What a read of another program's clipboard found: its text, or nothing when it could not be
// read; or that only the interface thread may read it (SDL's own clipboard).
struct ClipboardAnswer {
    std::optional<std::string> text;
    bool read_here = false;
};

// A clipboard another program may hold, which may take long to hand its text over.
struct BackgroundClipboard {
    // The text the program itself holds the clipboard with, at once; nothing when it does not.
    ClipboardReader own_text;
    // Another program's text, read on a thread of its own; ends soon once `stop` is asked.
    std::function<ClipboardAnswer(std::stop_token)> read;
    // The clipboard read on the interface thread, when `read` answered `read_here`.
    ClipboardReader read_here;
};

// Makes the current ImGui context's pastes read `clipboard`. The program's own text is pasted at
// once. Another program's is read in the background while the window goes on: the paste waits
// for it in the widget that had the keyboard focus (the note editor or a text field), and when
// it has arrived goes in whole at that widget's caret, through the widget's own paste. Esc
// (cancel_paste) cancels a waiting paste, and so does leaving its place: the widget losing the
// keyboard focus, or the place clipboard_frame_start is given changing (another note, a dialog).
void use_background_clipboard(BackgroundClipboard clipboard);

// True while a paste waits for another program's text (the status bar says so).
bool paste_waiting();
// Cancels the waiting paste; false when none was waiting.
bool cancel_paste();
// True once after a waiting paste was cancelled (the status bar says so).
bool take_paste_cancelled();

// Call at the start of every frame, before any widget is drawn, with the user's place (the open
// note and dialog): takes in a text that arrived, cancels a paste whose place was left, and
// hands an arrived text to the text field waiting for it as that field's own paste.
void clipboard_frame_start(std::string_view place);
// Call after the frame's widgets.
void clipboard_frame_end();
// The arrived text of a paste that the widget `id` (the note editor) waits for, once.
std::optional<std::string> take_arrived_paste(unsigned id);

// One copy to the clipboard: true when the text is on it.
using ClipboardWriter = std::function<bool(std::string_view)>;

// Makes the current ImGui context's copies, and copy_to_clipboard, go through `write`.
void use_clipboard_writer(ClipboardWriter write);

// Sets the current ImGui context's clipboard read and write for `window`: on X11 the platform's
// owner holds what the program copies and the platform's reader takes other programs' texts;
// elsewhere SDL's clipboard. end_window_clipboard lets go of the clipboard before the window
// closes.
void use_window_clipboard(SDL_Window* window);
void end_window_clipboard();

// Puts `text` on the clipboard through the current write. False when it could not, or when no
// write is set.
bool copy_to_clipboard(std::string_view text);

// True once after a paste found the clipboard unreadable (the status bar says so).
bool take_clipboard_failure();

// ImGui's clipboard write, as a widget's copy makes it: false when the text did not reach the
// clipboard, which take_copy_failure then reports once (the status bar says so).
bool set_clipboard_text(std::string_view text);
bool take_copy_failure();

// A paste into a one-line field (the search, a tag, a name, a setting): each line break (CR LF,
// LF or CR) and each tab becomes one space, so the lines stay apart as words. The clipboard read
// gives a field that holds one line the text so.
std::string paste_as_one_line(std::string_view text);
