/*
 * Markdown editing commands for the note editor. Each takes the note's UTF-8 text and a selection,
 * and returns an EditResult holding the whole new text and the new selection. The public functions
 * convert the text to UTF-32 so that selection positions count whole characters rather than bytes,
 * run a helper in the anonymous namespace, and convert the result back. Line-based commands
 * (headings, quotes, lists, indentation) cut the selection into LineSpans with selected_lines,
 * build the new content of each line, and let rebuild_lines splice it in and shift the selection.
 * Inline commands splice ranges directly. apply_editor_action dispatches an EditorAction through
 * apply_action_lf, and for CR LF text it first turns each CR LF into a line feed and writes the
 * line ends back afterwards.
 */
#include "editor/assist.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/line_ends.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

using U32 = std::u32string;
using U32View = std::u32string_view;

// Words inserted into the note follow the interface language and are never shaped.
std::string_view inserted_word(std::string_view ja, std::string_view en) {
    // Only a Japanese and an English wording exist for each inserted word. Which of the two
    // another interface language gets is decided inside lookup_translation.
    return lookup_translation(current_language(), ja, en);
}

// Clamps both bounds to the text and puts them in order.
void clamp_selection(size_t n, size_t& s, size_t& e) {
    // Example: n=5, s=9, e=2 becomes s=5, e=2, and the swap then gives s=2, e=5.
    s = std::min(s, n);
    e = std::min(e, n);
    if (s > e) std::swap(s, e);
}

// The bounds are clamped again because they are positions in the edited text, which may be longer
// or shorter than the original. They stay character positions even though the text goes out as
// UTF-8.
EditResult make_result(U32View text, size_t s, size_t e) {
    size_t n = text.size();
    clamp_selection(n, s, e);
    return EditResult{to_utf8(text), s, e};
}

bool starts_with(U32View s, U32View p) { return s.size() >= p.size() && s.compare(0, p.size(), p) == 0; }
bool ends_with(U32View s, U32View p) {
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

bool is_indent_char(char32_t c) { return c == U' ' || c == U'\t'; }

// Only spaces and tabs count as indentation here, unlike trim_white, which asks is_white_space.
size_t indent_length(U32View line) {
    size_t i = 0;
    while (i < line.size() && is_indent_char(line[i])) ++i;
    return i;
}

U32View trim_white(U32View s) {
    size_t b = 0, e = s.size();
    while (b < e && is_white_space(s[b])) ++b;
    while (e > b && is_white_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Start of the line that holds `pos`: just after the last line feed before it.
size_t line_start_at(U32View text, size_t pos) {
    size_t i = std::min(pos, text.size());
    while (i > 0 && text[i - 1] != U'\n') --i;
    return i;
}

// End of the line that holds `pos`: the first line feed at or after it, or the text's end.
size_t line_end_at(U32View text, size_t pos) {
    size_t i = std::min(pos, text.size());
    while (i < text.size() && text[i] != U'\n') ++i;
    return i;
}

struct LineSpan {
    size_t start;
    size_t end;  // position of the closing line feed, or the text's length
};

// The lines from the one holding `s` to the one holding `e`.
std::vector<LineSpan> selected_lines(U32View text, size_t s, size_t e) {
    // The result always holds at least one span, even for an empty text, where it is {0,0}, so
    // callers may use front() and back(). A selection whose end sits just after a line feed still
    // takes in the line that starts there. Callers clamp first, so s <= e holds.
    std::vector<LineSpan> lines;
    size_t pos = line_start_at(text, s);
    size_t last_end = line_end_at(text, e);
    while (true) {
        size_t end = line_end_at(text, pos);
        lines.push_back({pos, end});
        if (end >= last_end) break;
        // The step goes past the line feed. Each span ends further on, so the loop stops at the
        // line of e.
        pos = end + 1;
    }
    return lines;
}

// Rebuilds the text from the selected lines' new contents and moves the selection: the start by
// the first line's change, the end by the total change. A bound never leaves its own line
// backwards: when a prefix or indentation holding the cursor is removed the cursor stops at the
// line's start instead of moving onto the line above.
EditResult rebuild_lines(U32View text, const std::vector<LineSpan>& lines, const std::vector<U32>& new_lines,
                         size_t s, size_t e) {
    // The reservation allows for a few added characters per line and only sets capacity.
    U32 out;
    out.reserve(text.size() + lines.size() * 8);
    out.append(text.substr(0, lines.front().start));
    // The changes are signed because a line can shrink, for example when a prefix is removed.
    long long total = 0;
    long long first_change = 0;
    size_t last_new_start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back(U'\n');
        // Records where the last selected line starts in out. That position is the lowest the
        // selection end may take.
        if (i + 1 == lines.size()) last_new_start = out.size();
        out.append(new_lines[i]);
        long long change =
            static_cast<long long>(new_lines[i].size()) - static_cast<long long>(lines[i].end - lines[i].start);
        if (i == 0) first_change = change;
        total += change;
    }
    out.append(text.substr(lines.back().end));

    // Shifts a bound by delta, keeps it no lower than floor and no higher than the new length.
    // Example: on the line "- a" at 0 with the cursor at 1, removing "- " gives 1-2=-1, which the
    // floor at the line start turns into 0.
    auto move = [&](size_t pos, long long delta, size_t floor) {
        long long p = static_cast<long long>(pos) + delta;
        p = std::max<long long>(p, static_cast<long long>(floor));
        p = std::min<long long>(p, static_cast<long long>(out.size()));
        return static_cast<size_t>(std::max<long long>(p, 0));
    };
    size_t ns = move(s, first_change, lines.front().start);
    size_t ne = move(e, total, last_new_start);
    if (ns > ne) std::swap(ns, ne);
    return EditResult{to_utf8(out), ns, ne};
}

// Positions are clamped and ordered first. The cursor ends collapsed just after the inserted text:
// replacing 1..2 of "abc" with "XY" gives "aXYc" with the cursor at 3.
EditResult replace_range_u32(U32View text, size_t start, size_t end, U32View insert) {
    clamp_selection(text.size(), start, end);
    U32 out;
    out.reserve(text.size() + insert.size());
    out.append(text.substr(0, start));
    out.append(insert);
    out.append(text.substr(end));
    size_t cursor = start + insert.size();
    return EditResult{to_utf8(out), cursor, cursor};
}

EditResult insert_block_u32(U32View text, size_t pos, U32View block) {
    // The block goes after the end of the line holding pos, never inside it. For "ab\ncd" with pos
    // 1, at is 2 and the text becomes "ab", a line feed, the block, then "\ncd".
    size_t at = line_end_at(text, pos);
    U32 inserted;
    // When at is 0 (the first line is empty, or the text is), the block goes at the very start
    // with no line feed before it.
    if (at != 0) inserted.push_back(U'\n');
    inserted.append(block);
    U32 out;
    out.reserve(text.size() + inserted.size());
    out.append(text.substr(0, at));
    out.append(inserted);
    out.append(text.substr(at));
    // The cursor lands just past the block, on the line feed that ended the original line, or at
    // the end of the text.
    size_t cursor = at + inserted.size();
    return EditResult{to_utf8(out), cursor, cursor};
}

EditResult wrap_u32(U32View text, size_t s, size_t e, U32View open, U32View close, U32View placeholder) {
    const size_t n = text.size();
    clamp_selection(n, s, e);
    const size_t lo = open.size(), lc = close.size();

    // Markers right outside the selection: remove them, keep the same characters selected.
    if (s >= lo && e + lc <= n && text.compare(s - lo, lo, open) == 0 && text.compare(e, lc, close) == 0) {
        U32 out;
        out.append(text.substr(0, s - lo));
        out.append(text.substr(s, e - s));
        out.append(text.substr(e + lc));
        return make_result(out, s - lo, e - lo);
    }
    // Markers at the ends of the selection: remove them, select what was between them.
    U32View sel = text.substr(s, e - s);
    // Example: selecting all of "**b**" at 1..6 in "a**b**c" gives "abc" with 1..2 selected.
    if (sel.size() >= lo + lc && starts_with(sel, open) && ends_with(sel, close)) {
        U32View inner = sel.substr(lo, sel.size() - lo - lc);
        U32 out;
        out.append(text.substr(0, s));
        out.append(inner);
        out.append(text.substr(e));
        return make_result(out, s, s + inner.size());
    }
    // Wrap the selection, or the placeholder at the cursor, and select the content.
    U32View content = sel.empty() ? placeholder : sel;
    U32 out;
    out.append(text.substr(0, s));
    out.append(open);
    out.append(content);
    out.append(close);
    out.append(text.substr(e));
    return make_result(out, s + lo, s + lo + content.size());
}

EditResult code_block_u32(U32View text, size_t s, size_t e) {
    clamp_selection(text.size(), s, e);
    // A line feed is added only when the selection starts in the middle of a line. At the start of
    // a line or of the text, the fence goes straight in.
    bool newline_before = s > 0 && text[s - 1] != U'\n';
    U32 out;
    out.append(text.substr(0, s));
    if (newline_before) out.push_back(U'\n');
    out.append(U"```\n");
    out.append(text.substr(s, e - s));
    out.append(U"\n```\n");
    out.append(text.substr(e));
    // The cursor is placed right after the opening fence (3 characters, or 4 with the added line
    // feed), where a fence's info string is written. For s=5 in mid-line the cursor is at 9.
    size_t cursor = s + (newline_before ? 4 : 3);
    return make_result(out, cursor, cursor);
}

EditResult image_or_link_u32(U32View text, size_t s, size_t e, bool image) {
    clamp_selection(text.size(), s, e);
    U32View sel = text.substr(s, e - s);
    bool address = starts_with(sel, U"http://") || starts_with(sel, U"https://") || starts_with(sel, U"./") ||
                   ends_with(sel, U".md");
    U32 placeholder = to_utf32(image ? inserted_word("画像", "image") : inserted_word("リンク", "link"));
    U32 label, target;
    if (address) {
        label = placeholder;
        target = U32(sel);
    } else if (!sel.empty()) {
        label = U32(sel);
    } else {
        label = placeholder;
    }
    U32View prefix = image ? U32View(U"!") : U32View();
    U32 out;
    out.append(text.substr(0, s));
    out.append(prefix);
    out.push_back(U'[');
    out.append(label);
    out.append(U"](");
    out.append(target);
    out.push_back(U')');
    out.append(text.substr(e));
    size_t target_start = s + prefix.size() + label.size() + 3;
    return make_result(out, target_start, target_start + target.size());
}

EditResult toggle_prefix_u32(U32View text, size_t s, size_t e, U32View prefix, const std::vector<U32>& replaced) {
    clamp_selection(text.size(), s, e);
    std::vector<LineSpan> lines = selected_lines(text, s, e);

    // The direction is decided for all lines at once. The prefix is removed only if every selected
    // line already has it after its indentation; if a single line lacks it, the prefix is added to
    // every line, blank lines included.
    bool all_have = true;
    for (const LineSpan& l : lines) {
        U32View line = text.substr(l.start, l.end - l.start);
        if (!starts_with(line.substr(indent_length(line)), prefix)) {
            all_have = false;
            break;
        }
    }

    // Candidates to replace when adding: longest first, list order kept among equal lengths.
    std::vector<U32View> candidates(replaced.begin(), replaced.end());
    candidates.push_back(prefix);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](U32View a, U32View b) { return a.size() > b.size(); });

    std::vector<U32> new_lines;
    new_lines.reserve(lines.size());
    for (const LineSpan& l : lines) {
        U32View line = text.substr(l.start, l.end - l.start);
        size_t ind = indent_length(line);
        U32View indentation = line.substr(0, ind);
        U32View rest = line.substr(ind);
        U32 nl(indentation);
        if (all_have) {
            // Only the prefix is removed, and the indentation stays: Heading level 2 on "  ## T"
            // gives "  T".
            nl.append(rest.substr(prefix.size()));
        } else {
            for (U32View c : candidates) {
                if (starts_with(rest, c)) {
                    rest.remove_prefix(c.size());
                    break;
                }
            }
            nl.append(prefix);
            nl.append(rest);
        }
        new_lines.push_back(std::move(nl));
    }
    return rebuild_lines(text, lines, new_lines, s, e);
}

EditResult indent_u32(U32View text, size_t s, size_t e, bool indent) {
    clamp_selection(text.size(), s, e);
    std::vector<LineSpan> lines = selected_lines(text, s, e);
    std::vector<U32> new_lines;
    new_lines.reserve(lines.size());
    for (const LineSpan& l : lines) {
        U32View line = text.substr(l.start, l.end - l.start);
        // Indenting adds two spaces to every selected line, empty ones too. Outdenting removes two
        // leading spaces, otherwise one space or one tab, otherwise nothing: " \tx" becomes "\tx".
        if (indent) {
            U32 nl(U"  ");
            nl.append(line);
            new_lines.push_back(std::move(nl));
        } else if (starts_with(line, U"  ")) {
            new_lines.emplace_back(line.substr(2));
        } else if (starts_with(line, U" ") || starts_with(line, U"\t")) {
            new_lines.emplace_back(line.substr(1));
        } else {
            new_lines.emplace_back(line);
        }
    }
    return rebuild_lines(text, lines, new_lines, s, e);
}

size_t leading_digit_count(U32View s) {
    size_t i = 0;
    while (i < s.size() && s[i] >= U'0' && s[i] <= U'9') ++i;
    return i;
}

// Length of the "digits. " prefix of a numbered item, or 0.
size_t numbered_prefix_length(U32View rest) {
    size_t d = leading_digit_count(rest);
    if (d == 0 || !starts_with(rest.substr(d), U". ")) return 0;
    return d + 2;
}

EditResult numbered_list_u32(U32View text, size_t s, size_t e) {
    clamp_selection(text.size(), s, e);
    std::vector<LineSpan> lines = selected_lines(text, s, e);
    // When every line is numbered, the numbers are removed. Otherwise every line is numbered from
    // 1 in selection order, whatever its old number or indentation depth.
    bool all_numbered = true;
    for (const LineSpan& l : lines) {
        U32View line = text.substr(l.start, l.end - l.start);
        if (numbered_prefix_length(line.substr(indent_length(line))) == 0) {
            all_numbered = false;
            break;
        }
    }

    U32 out;
    out.append(text.substr(0, lines.front().start));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back(U'\n');
        U32View line = text.substr(lines[i].start, lines[i].end - lines[i].start);
        size_t ind = indent_length(line);
        U32View rest = line.substr(ind);
        // Any old marker is stripped before the new number goes in: a number, a task box ("- [ ] "
        // or "- [x] "), or a bullet. Selected lines "- a" and "7. b" become "1. a" and "2. b".
        if (size_t np = numbered_prefix_length(rest)) {
            rest.remove_prefix(np);
        } else if (starts_with(rest, U"- [ ] ") || starts_with(rest, U"- [x] ")) {
            rest.remove_prefix(6);
        } else if (starts_with(rest, U"- ") || starts_with(rest, U"* ") || starts_with(rest, U"+ ")) {
            rest.remove_prefix(2);
        }
        out.append(line.substr(0, ind));
        if (!all_numbered) {
            out.append(to_utf32(std::to_string(i + 1)));
            out.append(U". ");
        }
        out.append(rest);
    }
    out.append(text.substr(lines.back().end));
    // The selection stays where it was.
    return make_result(out, s, e);
}

// The number that follows an item numbered with `digits`: one more, with leading zeros dropped.
// A number that does not fit in 64 bits, or whose successor would not, is taken as too long and
// the list continues with 2.
uint64_t next_item_number(U32View digits) {
    // Expects only the characters '0' to '9'. The caller passes exactly the leading digits found
    // by leading_digit_count. "09" gives 10.
    uint64_t v = 0;
    for (char32_t c : digits) {
        uint64_t d = static_cast<uint64_t>(c - U'0');
        // The test holds exactly when v*10+d would exceed UINT64_MAX, so the check is made before
        // the multiplication.
        if (v > (UINT64_MAX - d) / 10) return 2;
        v = v * 10 + d;
    }
    // UINT64_MAX itself parses, but one more would wrap around to 0.
    if (v == UINT64_MAX) return 2;
    return v + 1;
}

EditResult continue_list_u32(U32View text, size_t c, size_t e) {
    clamp_selection(text.size(), c, e);
    // Only the text from the line start up to c, the clamped selection start, is examined.
    // Anything after the cursor on that line does not affect the choice of marker.
    size_t ls = line_start_at(text, c);
    U32View before = text.substr(ls, c - ls);
    size_t ind = indent_length(before);
    U32View indentation = before.substr(0, ind);
    U32View rest = before.substr(ind);

    U32 marker;
    size_t own = 0;
    // A ticked item continues as an unticked one: after "- [x] done" the new line starts with "- [
    // ] ". A quote "> " continues the same way a bullet does.
    if (starts_with(rest, U"- [ ] ") || starts_with(rest, U"- [x] ")) {
        marker = U"- [ ] ";
        own = 6;
    } else if (starts_with(rest, U"- ") || starts_with(rest, U"* ") || starts_with(rest, U"+ ") ||
               starts_with(rest, U"> ")) {
        marker = U32(rest.substr(0, 2));
        own = 2;
    } else if (size_t d = leading_digit_count(rest); d > 0 && starts_with(rest.substr(d), U". ")) {
        marker = to_utf32(std::to_string(next_item_number(rest.substr(0, d))));
        marker.append(U". ");
        own = d + 2;
    } else {
        // A line without a marker gets a plain line break in place of the selection.
        return replace_range_u32(text, c, e, U"\n");
    }

    U32View content = rest.substr(own);
    // The item counts as empty when only white space follows the marker up to the cursor. For "
    // 3. x" with the cursor at its end, the command inserts a line feed followed by "  4. ".
    if (!trim_white(content).empty()) {
        U32 insert(U"\n");
        insert.append(indentation);
        insert.append(marker);
        return replace_range_u32(text, c, e, insert);
    }
    // An empty item ends the list: its indentation and marker go, the line stays empty.
    U32 out;
    out.append(text.substr(0, ls));
    out.push_back(U'\n');
    out.append(text.substr(c));
    return make_result(out, ls + 1, ls + 1);
}

// Heading level of a line with leading white space removed (1 to 6), or 0; `title` gets the
// rest after the space, trimmed.
int heading_level(U32View line, U32View& title) {
    // "#" alone, "#x", "#\tx" and "####### x" all give 0. Only a space may follow the hashes.
    size_t n = 0;
    while (n < line.size() && line[n] == U'#') ++n;
    if (n < 1 || n > 6 || n >= line.size() || line[n] != U' ') return 0;
    title = trim_white(line.substr(n + 1));
    return static_cast<int>(n);
}

EditResult table_of_contents_u32(U32View text, size_t pos) {
    struct Entry {
        int level;
        U32View title;
    };
    std::vector<Entry> headings;
    bool in_fence = false;
    size_t i = 0;
    // The bound is <= so that the last line is visited even when the text ends with a line feed.
    // After the last line, end+1 passes the length and the loop stops.
    while (i <= text.size()) {
        size_t end = line_end_at(text, i);
        U32View line = text.substr(i, end - i);
        // A CR before the line feed is dropped, so "# A\r" still gives the title "A".
        if (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
        size_t b = 0;
        while (b < line.size() && is_white_space(line[b])) ++b;
        line.remove_prefix(b);
        // Leading white space is removed first, so indented fences and headings count. A line
        // starting with either fence kind flips the state, whichever kind opened it, and headings
        // between fences are skipped.
        if (starts_with(line, U"```") || starts_with(line, U"~~~")) {
            in_fence = !in_fence;
        } else if (!in_fence) {
            U32View title;
            if (int level = heading_level(line, title)) headings.push_back({level, title});
        }
        i = end + 1;
    }

    if (headings.empty()) {
        return insert_block_u32(text, pos,
                                to_utf32(inserted_word("<!-- 見出しがまだありません -->\n", "<!-- No headings yet -->\n")));
    }
    // base is the shallowest level present, and entries are indented two spaces per level below
    // it. With only ## and ### headings, the ## entries have no indentation and the ### entries
    // get two spaces.
    int base = 6;
    for (const Entry& h : headings) base = std::min(base, h.level);
    U32 contents_title = to_utf32(inserted_word("目次", "Contents"));

    // Example: headings "# A" and "## B c" give "## Contents", a blank line, "- [A](#a)", "  - [B
    // c](#b-c)", and a closing blank line.
    U32 block = to_utf32(inserted_word("## 目次\n\n", "## Contents\n\n"));
    for (const Entry& h : headings) {
        // A heading titled like the inserted one, at any level, is skipped, so a second table of
        // contents does not list the first table's own heading.
        if (h.title == contents_title) continue;
        for (int l = base; l < h.level; ++l) block.append(U"  ");
        block.append(U"- [");
        block.append(h.title);
        block.append(U"](#");
        block.append(to_utf32(heading_anchor(to_utf8(h.title))));
        block.append(U")\n");
    }
    block.push_back(U'\n');
    return insert_block_u32(text, pos, block);
}

}  // namespace

std::string_view editor_action_name(EditorAction::Kind kind) {
    // The names are indexed by Kind and must follow the enum's order. A kind at or past KIND_COUNT
    // gets "?".
    static constexpr std::string_view NAMES[EditorAction::KIND_COUNT] = {
        "Heading",   "Bold",       "Italic",         "Strikethrough", "Highlight",      "InlineCode",
        "CodeBlock", "Quote",      "BulletList",     "NumberedList",  "TaskList",       "Link",
        "Image",     "Table",      "HorizontalRule", "InsertDate",    "InsertDateTime", "TableOfContents",
        "Indent",    "Outdent",    "ContinueList",
    };
    return kind < EditorAction::KIND_COUNT ? NAMES[kind] : std::string_view("?");
}

// In these wrappers, start, end, pos and the returned selection are character indices in the
// text's UTF-32 form, not byte offsets into the UTF-8 string.
EditResult replace_char_range(std::string_view text, size_t start, size_t end, std::string_view insert) {
    return replace_range_u32(to_utf32(text), start, end, to_utf32(insert));
}

EditResult insert_block_after_line(std::string_view text, size_t pos, std::string_view block) {
    return insert_block_u32(to_utf32(text), pos, to_utf32(block));
}

EditResult wrap_selection(std::string_view text, size_t start, size_t end, std::string_view open,
                          std::string_view close, std::string_view placeholder) {
    return wrap_u32(to_utf32(text), start, end, to_utf32(open), to_utf32(close), to_utf32(placeholder));
}

EditResult insert_image_or_link(std::string_view text, size_t start, size_t end, bool image) {
    return image_or_link_u32(to_utf32(text), start, end, image);
}

EditResult toggle_line_prefix(std::string_view text, size_t start, size_t end, std::string_view prefix,
                              std::initializer_list<std::string_view> replaced) {
    std::vector<U32> r;
    r.reserve(replaced.size());
    for (std::string_view p : replaced) r.push_back(to_utf32(p));
    return toggle_prefix_u32(to_utf32(text), start, end, to_utf32(prefix), r);
}

EditResult indent_lines(std::string_view text, size_t start, size_t end, bool indent) {
    return indent_u32(to_utf32(text), start, end, indent);
}

// Works on the UTF-8 bytes directly and counts only ASCII digits. The result is a view into text,
// so it lives only as long as text does.
std::string_view leading_digits(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return text.substr(0, i);
}

// Space, hyphen and underscore each become a hyphen, alphanumeric characters are lowercased one at
// a time, and every other character is dropped. "Hello, World_2" becomes "hello-world-2", and "a
// b" becomes "a--b".
std::string heading_anchor(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    size_t i = 0;
    while (i < title.size()) {
        char32_t c = utf8_next(title, i);
        if (c == U' ' || c == U'-' || c == U'_') {
            out.push_back('-');
        } else if (is_alphanumeric(c)) {
            std::string one;
            append_utf8(one, c);
            out += to_lower(one);
        }
    }
    return out;
}

namespace {

// The action on a text whose line ends are line feeds alone.
EditResult apply_action_lf(std::string_view text, size_t start, size_t end, EditorAction action) {
    // The selection is clamped once here, so the helpers below always receive ordered, in-range
    // bounds. They clamp again without harm.
    U32 t = to_utf32(text);
    clamp_selection(t.size(), start, end);
    switch (action.kind) {
    case EditorAction::Heading: {
        // The level is clamped, so 0 acts as 1 and 9 as 6. Every heading prefix is a candidate, so
        // "# T" at level 3 becomes "### T". Running the same level on lines that all have it
        // removes it.
        uint8_t level = std::clamp<uint8_t>(action.level, 1, 6);
        U32 prefix(level, U'#');
        prefix.push_back(U' ');
        return toggle_prefix_u32(t, start, end, prefix,
                                 {U"# ", U"## ", U"### ", U"#### ", U"##### ", U"###### "});
    }
    case EditorAction::Bold:
        return wrap_u32(t, start, end, U"**", U"**", to_utf32(inserted_word("太字", "bold")));
    case EditorAction::Italic:
        return wrap_u32(t, start, end, U"*", U"*", to_utf32(inserted_word("斜体", "italic")));
    case EditorAction::Strikethrough:
        return wrap_u32(t, start, end, U"~~", U"~~", to_utf32(inserted_word("打ち消し", "strikethrough")));
    case EditorAction::Highlight:
        return wrap_u32(t, start, end, U"==", U"==", to_utf32(inserted_word("強調", "highlight")));
    case EditorAction::InlineCode:
        // The inline code placeholder is the same in every language.
        return wrap_u32(t, start, end, U"`", U"`", U"code");
    case EditorAction::CodeBlock:
        return code_block_u32(t, start, end);
    case EditorAction::Quote:
        return toggle_prefix_u32(t, start, end, U"> ", {U"> "});
    case EditorAction::BulletList:
        return toggle_prefix_u32(t, start, end, U"- ", {U"- ", U"* ", U"+ ", U"- [ ] ", U"- [x] "});
    case EditorAction::NumberedList:
        return numbered_list_u32(t, start, end);
    case EditorAction::TaskList:
        // Bullets and checked tasks become unchecked "- [ ] " items. A line already unchecked
        // keeps its box.
        return toggle_prefix_u32(t, start, end, U"- [ ] ", {U"- [ ] ", U"- [x] ", U"- ", U"* "});
    case EditorAction::Link:
        return image_or_link_u32(t, start, end, false);
    case EditorAction::Image:
        return image_or_link_u32(t, start, end, true);
    case EditorAction::Table:
        // Table, HorizontalRule and TableOfContents leave the selection in place and insert their
        // block after the line that holds the selection end.
        return insert_block_u32(t, end,
                                to_utf32(inserted_word("| 項目 | 内容 |\n| --- | --- |\n|  |  |\n|  |  |\n",
                                                       "| Item | Details |\n| --- | --- |\n|  |  |\n|  |  |\n")));
    case EditorAction::HorizontalRule:
        return insert_block_u32(t, end, U"\n---\n\n");
    case EditorAction::InsertDate:
        // The date replaces the selection, and the cursor ends just after it.
        return replace_range_u32(t, start, end, to_utf32(format_local_now("%Y-%m-%d")));
    case EditorAction::InsertDateTime:
        return replace_range_u32(t, start, end, to_utf32(format_local_now("%Y-%m-%d %H:%M")));
    case EditorAction::TableOfContents:
        return table_of_contents_u32(t, end);
    case EditorAction::Indent:
        return indent_u32(t, start, end, true);
    case EditorAction::Outdent:
        return indent_u32(t, start, end, false);
    case EditorAction::ContinueList:
        return continue_list_u32(t, start, end);
    }
    // Reached only for a kind none of the cases names. The text is returned as it was, with the
    // clamped selection.
    return EditResult{std::string(text), start, end};
}

}  // namespace

EditResult apply_editor_action(std::string_view text, size_t start, size_t end, EditorAction action) {
    if (!uses_crlf(text)) return apply_action_lf(text, start, end, action);
    // CR LF is one line end: the action works on the text with each CR LF as a line feed, and
    // the line feeds of its result are written back as they were (CR LF, or a line feed alone),
    // the new ones as CR LF.
    const U32 t = to_utf32(text);
    U32 lf;
    std::vector<bool> was_crlf;  // for each character of `lf`: a line feed that was CR LF
    lf.reserve(t.size());
    was_crlf.reserve(t.size());
    size_t lf_start = start, lf_end = end;
    // Every CR directly followed by a line feed is dropped, and each selection bound past it moves
    // down by one. For "a\r\nb" with start 3, before b, lf_start becomes 2. A lone CR is kept as
    // an ordinary character.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') {
            if (i < start) --lf_start;
            if (i < end) --lf_end;
            continue;
        }
        lf.push_back(t[i]);
        // was_crlf runs parallel to lf, one entry per kept character.
        was_crlf.push_back(t[i] == U'\n' && i > 0 && t[i - 1] == U'\r');
    }
    const EditResult r = apply_action_lf(to_utf8(lf), lf_start, lf_end, action);
    const U32 out = to_utf32(r.text);
    // What the action changed: the middle between the common start and the common end.
    size_t prefix = 0;
    while (prefix < out.size() && prefix < lf.size() && out[prefix] == lf[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < out.size() - prefix && suffix < lf.size() - prefix &&
           out[out.size() - 1 - suffix] == lf[lf.size() - 1 - suffix])
        ++suffix;
    U32 result;
    result.reserve(out.size() + out.size() / 16);
    size_t sel_start = r.sel_start, sel_end = r.sel_end;
    for (size_t i = 0; i < out.size(); ++i) {
        // A line feed in the common start has the same index in lf. One in the common end maps to
        // the index plus lf.size() minus out.size() (with lf at 10 characters and out at 14, index
        // 12 maps to 8). The unsigned wrap-around still gives the correct sum.
        if (out[i] == U'\n') {
            bool crlf = true;  // a line feed the action wrote
            if (i < prefix) crlf = was_crlf[i];
            else if (i >= out.size() - suffix) crlf = was_crlf[i + lf.size() - out.size()];
            if (crlf) {
                result.push_back(U'\r');
                // The bounds are compared with the action's own positions. Each CR added before a
                // line feed at i moves a bound past i up by one: with r.sel_start=5 and CRs added
                // before the line feeds at 1 and 3, sel_start becomes 7.
                if (r.sel_start > i) ++sel_start;
                if (r.sel_end > i) ++sel_end;
            }
        }
        result.push_back(out[i]);
    }
    return EditResult{to_utf8(result), sel_start, sel_end};
}
