#include "ui/task_toggle.hpp"

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

constexpr size_t MARKER_LEN = 6;

// Byte range [begin, end) of line `index`, without its '\n'; none when the text has fewer lines.
// A final '\n' does not start another line.
std::optional<std::pair<size_t, size_t>> line_range(std::string_view text, size_t index) {
    size_t begin = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t nl = text.find('\n', begin);
        if (nl == std::string_view::npos) return std::nullopt;
        begin = nl + 1;
    }
    if (begin >= text.size() && index > 0) return std::nullopt;
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    return std::make_pair(begin, end);
}

// Offset of the first character after the leading white space of `line`.
size_t skip_white_space(std::string_view line) {
    size_t pos = 0;
    while (pos < line.size()) {
        size_t next = pos;
        if (!is_white_space(utf8_next(line, next))) break;
        pos = next;
    }
    return pos;
}

enum class Box { None, Open, Done };

Box marker_at(std::string_view s) {
    if (s.size() < MARKER_LEN || s[0] != '-' || s[1] != ' ' || s[2] != '[' || s[4] != ']' || s[5] != ' ')
        return Box::None;
    if (s[3] == ' ') return Box::Open;
    if (s[3] == 'x' || s[3] == 'X') return Box::Done;
    return Box::None;
}

// Position of the mark byte (between the brackets) of the task line, and the box's state.
std::optional<std::pair<size_t, Box>> find_box(std::string_view text, size_t source_line) {
    const auto range = line_range(text, source_line);
    if (!range) return std::nullopt;
    const std::string_view line = text.substr(range->first, range->second - range->first);
    const size_t lead = skip_white_space(line);
    const Box box = marker_at(line.substr(lead));
    if (box == Box::None) return std::nullopt;
    return std::make_pair(range->first + lead + 3, box);
}

}  // namespace

std::optional<std::string> set_task_line(std::string_view text, size_t source_line, bool checked) {
    const auto found = find_box(text, source_line);
    if (!found) return std::nullopt;
    const auto [mark, box] = *found;
    if ((box == Box::Done) == checked) return std::nullopt;
    std::string out(text);
    out[mark] = checked ? 'x' : ' ';
    return out;
}

std::optional<std::string> toggle_task_line(std::string_view text, size_t source_line) {
    const auto found = find_box(text, source_line);
    if (!found) return std::nullopt;
    return set_task_line(text, source_line, found->second == Box::Open);
}

bool apply_task_toggles(std::string& text, const std::vector<TaskLineChange>& toggles) {
    bool changed = false;
    for (const TaskLineChange& t : toggles) {
        if (auto next = set_task_line(text, t.source_line, t.checked)) {
            text = std::move(*next);
            changed = true;
        }
    }
    return changed;
}
