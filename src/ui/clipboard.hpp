#pragma once
// The clipboard as the window's pastes read it: the note editor's Ctrl+V and every text field's
// go through ImGui's clipboard read, which this sets. On X11 another program's text is read
// through the platform's own reader, which follows the increments large texts are handed over
// in; a text the program copied itself, and every other video system, go through SDL.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;

// One read of the clipboard: its text (empty: nothing to paste), or nothing when it could not
// be read.
using ClipboardReader = std::function<std::optional<std::string>()>;

// Makes the current ImGui context read the clipboard through `read`. A read that fails pastes
// nothing and is remembered until take_clipboard_failure.
void use_clipboard_reader(ClipboardReader read);

// The clipboard read of `window`: on X11 the platform's reader (SDL's own when the program
// holds the clipboard itself), elsewhere SDL's.
ClipboardReader window_clipboard_reader(SDL_Window* window);

// True once after a paste found the clipboard unreadable (the status bar says so).
bool take_clipboard_failure();

// A paste into a one-line field (the search, a tag, a name, a setting): each line break (CR LF,
// LF or CR) and each tab becomes one space, so the lines stay apart as words. The clipboard read
// gives a field that holds one line the text so.
std::string paste_as_one_line(std::string_view text);
