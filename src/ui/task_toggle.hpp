#pragma once
// Task boxes of the viewer: a click on a box rewrites the marker of the item's own line in the
// note's text. The viewer knows which line the item was parsed from, so two items with the same
// text each change their own line.
//
// A task line is one whose text, after its leading white space, begins with one of the
// six-byte markers "- [ ] " (open) or "- [x] " / "- [X] " (done). Other list markers ("* [ ] ",
// "1. [ ] ") and task lines inside quotes are left alone. Only the six marker bytes change:
// indentation, the item's text and the line ending (CR LF included) stay as they were.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line `source_line` (0-based; lines end at '\n', as the Markdown parser counts them) with
// its box set to `checked`: "- [ ] " becomes "- [x] " (always a lower-case x) when checked,
// "- [x] " or "- [X] " becomes "- [ ] " when not. Returns the whole new text, or none when that
// line does not exist, is not a task line or already has the wanted state.
std::optional<std::string> set_task_line(std::string_view text, size_t source_line, bool checked);

// The box on line `source_line` flipped: open becomes done and done becomes open. None when the
// line does not exist or is not a task line.
std::optional<std::string> toggle_task_line(std::string_view text, size_t source_line);

// One click on a task box in the viewer: the item's line and the box's new state.
struct TaskLineChange {
    size_t source_line = 0;
    bool checked = false;
};

// Applies the clicks of one frame in order, each to the text the previous ones left. Returns
// true when the text changed.
bool apply_task_toggles(std::string& text, const std::vector<TaskLineChange>& toggles);
