#pragma once
// Editing helpers: the formatting actions of the note editor. Each takes the note's whole text
// and the editor's selection and returns the whole new text with the new selection.
//
// Every position, length and selection bound counts characters (Unicode scalar values), never
// bytes. A line ends at a line feed, which belongs to no line.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// One formatting action: its kind and, for headings, the level.
struct EditorAction {
    enum Kind : uint8_t {
        Heading = 0,         // toggle `level` number signs and a space on the selected lines
        Bold = 1,            // wrap or unwrap "**"
        Italic = 2,          // wrap or unwrap "*"
        Strikethrough = 3,   // wrap or unwrap "~~"
        Highlight = 4,       // wrap or unwrap "=="
        InlineCode = 5,      // wrap or unwrap one backtick
        CodeBlock = 6,       // put the selection into a fenced code block
        Quote = 7,           // toggle "> " on the selected lines
        BulletList = 8,      // toggle "- " on the selected lines
        NumberedList = 9,    // number or un-number the selected lines
        TaskList = 10,       // toggle "- [ ] " on the selected lines
        Link = 11,           // a link made from the selection
        Image = 12,          // an image reference made from the selection
        Table = 13,          // a two-column table after the line
        HorizontalRule = 14, // a rule after the line
        InsertDate = 15,     // the local date in place of the selection
        InsertDateTime = 16, // the local date and time in place of the selection
        TableOfContents = 17,// a table of contents after the line
        Indent = 18,         // indent the selected lines (Tab)
        Outdent = 19,        // outdent the selected lines (Shift+Tab)
        ContinueList = 20,   // Enter: continue or end a list, task, quote or numbered item

        // The names the toolbar and the editor pane use for the same values.
        BulletedList = BulletList,
        Checklist = TaskList,
        Date = InsertDate,
        Time = InsertDateTime,
        ListContinue = ContinueList,
    };
    static constexpr uint8_t KIND_COUNT = 21;

    Kind kind = Bold;
    uint8_t level = 0;  // heading level for Heading (1 to 6); ignored by every other kind
};

// The name of a kind ("Bold", "ContinueList"); "?" for a value outside 0 to 20.
std::string_view editor_action_name(EditorAction::Kind kind);

// What every action returns: the whole new text and the new selection (sel_start <= sel_end;
// equal values place the cursor).
struct EditResult {
    std::string text;
    size_t sel_start = 0;
    size_t sel_end = 0;
};

// Applies one action to `text` with the selection (start, end). Positions beyond the text are
// clamped. A kind outside 0 to 20 returns the text unchanged.
EditResult apply_editor_action(std::string_view text, size_t start, size_t end, EditorAction action);

// Replaces the characters [start, end) by `insert`; the cursor ends after the inserted text.
EditResult replace_char_range(std::string_view text, size_t start, size_t end, std::string_view insert);

// Inserts `block` after the end of the line that holds `pos` (preceded by a line feed unless it
// lands at the very start of the text); the cursor ends after the inserted text.
EditResult insert_block_after_line(std::string_view text, size_t pos, std::string_view block);

// Removes the markers `open`/`close` around or at the ends of the selection, or wraps the
// selection (or `placeholder` when it is empty) in them and selects the content.
EditResult wrap_selection(std::string_view text, size_t start, size_t end, std::string_view open,
                          std::string_view close, std::string_view placeholder);

// A link ("[label](target)") or, with `image`, an image reference ("![label](target)") made
// from the selection; the target is selected.
EditResult insert_image_or_link(std::string_view text, size_t start, size_t end, bool image);

// Toggles `prefix` on every selected line: removed when every line already has it, otherwise
// added after each line's indentation in place of the longest of `replaced` (or `prefix`)
// that the line begins with.
EditResult toggle_line_prefix(std::string_view text, size_t start, size_t end, std::string_view prefix,
                              std::initializer_list<std::string_view> replaced);

// Indents (two spaces) or outdents (two spaces, one space or one tab) every selected line.
EditResult indent_lines(std::string_view text, size_t start, size_t end, bool indent);

// The run of ASCII digits at the start of `text` (possibly empty).
std::string_view leading_digits(std::string_view text);

// The link anchor of a heading title: letters and digits lower-cased, space, '-' and '_' as
// '-', everything else dropped.
std::string heading_anchor(std::string_view title);
