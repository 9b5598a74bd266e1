#pragma once
// The note editor's layout: the text wrapped into visual lines at a width, and the way between
// byte offsets and horizontal positions on those lines. Widths come from a function the caller
// gives (the interface measures with its font; tests use a fixed width), so nothing here draws.
//
// Offsets are bytes of valid UTF-8, at code-point boundaries.
#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string_view>
#include <vector>

// How far the pen moves after drawing one character in the editor, in pixels: what `measure`
// gives, except that a tab is drawn as four spaces. The ASCII widths are measured once, as the
// layout asks for widths character by character. `version` names the widths `measure` gives
// at one size: it changes when the font gains glyphs, so a layout made before is made again.
class CharWidth {
public:
    explicit CharWidth(std::function<float(char32_t)> measure, uint64_t version = 0);
    float operator()(char32_t c) const { return c < ascii_.size() ? ascii_[c] : measure_(c); }
    uint64_t version() const { return version_; }

private:
    std::function<float(char32_t)> measure_;
    uint64_t version_ = 0;
    std::array<float, 128> ascii_{};
};

// One visual line: the bytes [start, end) of the text, the line feed excluded.
struct VisualLine {
    size_t start = 0, end = 0;
};

// Wraps the text between byte offsets [begin, end) (whole logical lines) at `wrap_width`,
// appending visual lines to `out`. A line breaks after blanks, around characters of scripts
// written without spaces, and, with no such place, at the width.
void layout_range(std::string_view text, size_t begin, size_t end, float wrap_width, const CharWidth& width,
                  std::vector<VisualLine>& out);
void layout_all(std::string_view text, float wrap_width, const CharWidth& width, std::vector<VisualLine>& out);
// Re-wraps only the logical lines touched by replacing [pos, pos + removed) with `inserted`
// bytes (the text is already the new one), shifting the lines after them.
void relayout_after_edit(std::string_view text, size_t pos, size_t removed, size_t inserted, float wrap_width,
                         const CharWidth& width, std::vector<VisualLine>& lines);

// The visual line holding a position: the last one starting at or before it. A position at the
// end of a wrapped line belongs to the next visual line, except at a logical line's end.
size_t line_of(const std::vector<VisualLine>& lines, size_t pos);
// The distance from a line's start to a position on it.
float x_of(std::string_view text, const VisualLine& line, size_t pos, const CharWidth& width);
// The position on a line nearest to a distance from its start (a character's right half counts
// for the position after it).
size_t pos_at_x(std::string_view text, const VisualLine& line, float x, const CharWidth& width);
