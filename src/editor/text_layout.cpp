#include "editor/text_layout.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "markdown/layout.hpp"
#include "text/grapheme.hpp"
#include "text/utf8.hpp"

CharWidth::CharWidth(std::function<float(char32_t)> measure, uint64_t version)
    : measure_(std::move(measure)), version_(version) {
    for (char32_t c = 0; c < ascii_.size(); ++c) ascii_[c] = measure_(c);
    ascii_['\t'] = measure_(' ') * 4;
}

namespace {
bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Lines wrap at the line breaker's opportunities, the same rules the cards and the viewer use: no
// line starts with "。" or "」", none ends with "「", Japanese may break between most characters.
// The opportunities are looked up only for a line that needs wrapping. Spaces hang past the width.
void layout_logical_line(std::string_view text, size_t s, size_t e, float wrap_width, const CharWidth& width,
                         std::vector<VisualLine>& out) {
    std::vector<size_t> breaks;  // absolute offsets, ascending; filled at the first overflow
    bool breaks_known = false;
    std::unique_ptr<GraphemeBreaks> clusters;  // made at the first cut without an opportunity
    size_t line_start = s;
    float x = 0;
    size_t i = s;
    while (i < e) {
        size_t at = i;
        char32_t c = utf8_next(text, i);
        float adv = width(c);
        if (!is_space(c) && x + adv > wrap_width && at > line_start) {
            if (!breaks_known) {
                for (size_t b : line_break_offsets(text.substr(s, e - s))) breaks.push_back(s + b);
                breaks_known = true;
            }
            // The last opportunity in (line_start, at]; without one the line is cut at the width,
            // between two user-perceived characters (after the first one on a line too narrow
            // for it).
            auto it = std::upper_bound(breaks.begin(), breaks.end(), at);
            const bool opportunity = it != breaks.begin() && *(it - 1) > line_start;
            size_t brk = opportunity ? *(it - 1) : at;
            if (!opportunity) {
                if (!clusters) clusters = std::make_unique<GraphemeBreaks>(text.substr(0, e));
                brk = clusters->floor(at);
                if (brk <= line_start) brk = clusters->after(line_start);
                if (brk >= e) break;  // one character to the line's end: the rest is one line
            }
            out.push_back({line_start, brk});
            line_start = brk;
            x = 0;
            if (brk > at) {  // the line took the whole character `at` starts inside of
                i = brk;
                continue;
            }
            for (size_t k = brk; k < at;) x += width(utf8_next(text, k));
        }
        x += adv;
    }
    out.push_back({line_start, e});
}
}  // namespace

void layout_range(std::string_view text, size_t begin, size_t end, float wrap_width, const CharWidth& width,
                  std::vector<VisualLine>& out) {
    size_t s = begin;
    for (;;) {
        size_t nl = text.find('\n', s);
        size_t e = (nl == std::string::npos || nl > end) ? end : nl;
        // The carriage return of a CR LF line end is no part of the line: End stops before it.
        const size_t line_end = (e == nl && e > s && text[e - 1] == '\r') ? e - 1 : e;
        layout_logical_line(text, s, line_end, wrap_width, width, out);
        if (e >= end || nl == std::string::npos) break;
        s = nl + 1;
    }
}

void layout_all(std::string_view text, float wrap_width, const CharWidth& width, std::vector<VisualLine>& out) {
    out.clear();
    layout_range(text, 0, text.size(), wrap_width, width, out);
}

void relayout_after_edit(std::string_view text, size_t pos, size_t removed, size_t inserted, float wrap_width,
                         const CharWidth& width, std::vector<VisualLine>& lines) {
    size_t logical_start = pos == 0 ? 0 : text.rfind('\n', pos - 1);
    logical_start = (logical_start == std::string::npos || pos == 0) ? 0 : logical_start + 1;
    size_t new_nl = text.find('\n', pos + inserted);
    size_t new_end = new_nl == std::string::npos ? text.size() : new_nl;
    size_t old_end = new_end - inserted + removed;  // same place in the old text
    auto first = std::lower_bound(lines.begin(), lines.end(), logical_start,
                                  [](const VisualLine& l, size_t v) { return l.start < v; });
    auto last = std::upper_bound(first, lines.end(), old_end, [](size_t v, const VisualLine& l) { return v < l.start; });
    // An empty logical line right after the edited one starts at old_end + 1, never <= old_end.
    std::vector<VisualLine> fresh;
    layout_range(text, logical_start, new_end, wrap_width, width, fresh);
    ptrdiff_t delta = static_cast<ptrdiff_t>(inserted) - static_cast<ptrdiff_t>(removed);
    size_t index = static_cast<size_t>(first - lines.begin());
    lines.erase(first, last);
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(index), fresh.begin(), fresh.end());
    for (size_t k = index + fresh.size(); k < lines.size(); ++k) {
        lines[k].start = static_cast<size_t>(static_cast<ptrdiff_t>(lines[k].start) + delta);
        lines[k].end = static_cast<size_t>(static_cast<ptrdiff_t>(lines[k].end) + delta);
    }
}

size_t line_of(const std::vector<VisualLine>& lines, size_t pos) {
    auto it = std::upper_bound(lines.begin(), lines.end(), pos, [](size_t v, const VisualLine& l) { return v < l.start; });
    return it == lines.begin() ? 0 : static_cast<size_t>(it - lines.begin()) - 1;
}

float x_of(std::string_view text, const VisualLine& line, size_t pos, const CharWidth& width) {
    float x = 0;
    size_t i = line.start;
    while (i < pos && i < line.end) x += width(utf8_next(text, i));
    return x;
}

size_t pos_at_x(std::string_view text, const VisualLine& line, float x, const CharWidth& width) {
    // User-perceived characters in turn, each as wide as its code points together.
    GraphemeBreaks clusters(text.substr(0, line.end));
    float cx = 0;
    size_t i = line.start;
    while (i < line.end) {
        const size_t next = clusters.after(i);
        float w = 0;
        for (size_t k = i; k < next;) w += width(utf8_next(text, k));
        if (cx + w * 0.5f > x) return i;
        cx += w;
        i = next;
    }
    return line.end;
}
