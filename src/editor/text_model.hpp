#pragma once
// The note editor's model: cursor and selection, the edits a user makes, their undo history and
// the wrapped layout, without any drawing. The text belongs to the caller (a std::string it
// keeps); the editor's state (EditorState) belongs to the text loaded into the editor, so no
// history or selection crosses notes. Each frame the interface makes an EditorModel over the
// two, with the width function of its font, and calls its commands.
//
// Offsets are bytes of valid UTF-8 at code-point boundaries unless a name says characters. The
// cursor and the selection's ends stand between user-perceived characters (extended grapheme
// clusters, text/grapheme.hpp): moves, clicks and deletions never split an emoji with its skin
// tone, a letter from its marks or CR LF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/text_layout.hpp"
#include "text/text_diff.hpp"

// One replacement in the text: `removed` bytes at `pos` gave way to `inserted`.
struct TextEdit {
    size_t pos = 0;
    std::string removed;
    std::string inserted;
};

// One undo step: the edits in the order they were made and the selection around them.
struct EditStep {
    std::vector<TextEdit> edits;
    size_t cursor_before = 0, anchor_before = 0;
    size_t cursor_after = 0, anchor_after = 0;
};

// When typing becomes an undo step, and how many steps are kept.
struct UndoLimits {
    size_t max_steps = 100;
    double idle_seconds = 1.0;  // a step is recorded after this long without change
    double max_seconds = 30.0;  // and at least this often while typing goes on
};

// Everything the editor keeps about the text loaded into it between frames.
struct EditorState {
    // Cursor and selection anchor.
    size_t cursor = 0;
    size_t anchor = 0;
    float preferred_x = -1.0f;  // column kept across Up/Down; negative: none

    // Undo history: each step is a list of edits.
    std::vector<EditStep> undo;
    std::vector<EditStep> redo;
    EditStep open_step;            // edits not yet recorded as a step
    double open_step_started = 0;  // seconds (the caller's clock) of the step's first edit
    double open_step_last = 0;     // seconds of its last edit

    // The text as last laid out, to notice changes made from outside.
    std::string shadow;
    // Names the text the shadow holds: a new number, unique in the process, whenever the shadow
    // changes. Readers that keep their own copy of the text (the viewer, the status bar) compare
    // numbers instead of whole texts while the shadow is known to equal the text.
    uint64_t revision = 0;
    // How the text of each recent revision became the next one, for those readers.
    TextChangeLog changes;
    // The interface's frame in which the editor last made the shadow equal to the text; a
    // change of the text after that in the same frame sets it to -1.
    int synced_frame = -1;
    // Where the text's bytes were and how many there were when a frame of the editor ended with
    // the shadow equal to the text (null: not so), and whether a writer of the text other than
    // the editor reported a change since. A long text found where it was left, with as many
    // bytes and no change reported, is taken as unchanged without comparing it with the shadow
    // byte by byte; a shorter one is always compared (the comparison costs next to nothing).
    const char* left_data = nullptr;
    size_t left_size = 0;
    bool written_outside = false;
    bool laid_out = false;
    float layout_width = -1.0f;
    float layout_font_size = 0.0f;
    uint64_t layout_widths = 0;  // the version of the widths the lines were laid out with
    std::vector<VisualLine> lines;

    // The character index of one byte offset (the one asked last), so the selection's character
    // positions are counted from there and not from the start of the text every frame.
    bool char_memo_valid = false;
    size_t char_memo_byte = 0;
    size_t char_memo_chars = 0;

    // Mouse: the clicks counted towards a double or triple click, and a drag's first unit.
    bool dragging = false;
    int click_count = 0;
    double last_click_time = -10.0;
    float last_click_x = 0, last_click_y = 0;
    size_t drag_origin_start = 0, drag_origin_end = 0;

    bool ensure_cursor_visible = false;
    // The first line drawn at the top of the editor's window: its first byte and how far below
    // the window's top it was drawn. With `keep_top_byte` set (a new text taken in from disk,
    // the byte mapped into it) the next frame scrolls so that this byte's line is drawn there.
    size_t top_byte = 0;
    float top_offset = 0;
    bool keep_top_byte = false;

    // Where the editor was drawn last (the visible part of it) and under which widget and window
    // ids, so that a click elsewhere can take the keyboard from it at the start of a frame.
    uint32_t widget_id = 0;
    uint32_t window_id = 0;
    float visible_min_x = 0, visible_min_y = 0, visible_max_x = 0, visible_max_y = 0;
};

// Pasted text as the editor inserts it: invalid bytes become U+FFFD, CR LF and lone CR become LF
// (the editor's paste then ends its lines as the text does).
std::string clean_pasted_text(std::string_view clipboard);
// The position one user-perceived character before or after `pos` (CR LF is one).
size_t step_back(std::string_view text, size_t pos);
size_t step_forward(std::string_view text, size_t pos);
// Word jumps: Ctrl+Left goes back over blanks, then over one run of word characters or of
// punctuation; Ctrl+Right goes over one run, then over the blanks after it. Both end between
// user-perceived characters (a keycap's "#" goes with its marks).
size_t word_start(std::string_view text, size_t pos);
size_t word_end(std::string_view text, size_t pos);
// The run of same-class characters (word, punctuation or blanks) around a position, what a
// double click selects, widened to whole user-perceived characters; empty on a line feed.
std::pair<size_t, size_t> word_bounds(std::string_view text, size_t pos);

class EditorModel {
public:
    // `wrap_width` is the width lines wrap at; `font_size` names the measure `width` makes (a
    // change of either lays the text out anew); `now` is the time of this frame in seconds.
    EditorModel(std::string& text, EditorState& state, CharWidth width, float wrap_width, float font_size, double now,
                UndoLimits limits = {});

    // Start of a frame. Whatever the program did to the text since the last frame (a formatting
    // action, a task toggle) becomes one undo step; true when there was such a change. A writer
    // that changes a long text (at least LONG_TEXT bytes) in place without changing its size
    // must report it (EditorState::written_outside), or the change may go unseen.
    bool take_outside_change();
    static constexpr size_t LONG_TEXT = 64 * 1024;
    // Lays the text out when it never was, or at another width or size.
    void ensure_layout();

    // The program's selection in characters (start, end), the cursor at the end. Right after an
    // outside change it is also what redoing that change restores.
    void select_chars(size_t start, size_t end);

    // Mouse. The position under a point: `line` counts visual lines (fractions allowed, clamped
    // to the text), `x` from the lines' left edge.
    size_t pos_at(float line, float x) const;
    // Counts a button press at (x, y) towards a double or triple click: within
    // `double_click_seconds` of the last one and less than 4 pixels from it. Returns 1, 2 or 3.
    int count_click(float x, float y, double double_click_seconds);
    // A press at `pos` after count_click: places the cursor (with `extend`, moves only the
    // cursor), or selects the word (double) or the logical line (triple), and starts a drag.
    void click(size_t pos, bool extend);
    // The button held and moved to `pos`: moves the cursor there. After a double or triple click
    // the first word or line stays selected, and backwards from it a double click's selection
    // reaches to the start of the word under the pointer.
    void drag_to(size_t pos);
    void end_drag() { st_.dragging = false; }
    bool dragging() const { return st_.dragging; }

    // Edits. Each replaces the selection, keeps the layout and marks the frame as changed.
    void insert_text(std::string_view s);
    // Characters typed (an input method's committed text too); control characters are dropped.
    void type_characters(std::u32string_view chars);
    // Backspace and Delete: the selection, or one character (a word with `by_word`).
    void delete_backward(bool by_word);
    void delete_forward(bool by_word);
    void paste(std::string_view clipboard);
    std::string selected_text() const;
    // Each returns false when there was no step to take back or to do again.
    bool undo();
    bool redo();

    // Cursor moves; with `select` the anchor stays.
    void move_left(bool by_word, bool select);
    void move_right(bool by_word, bool select);
    // Up/Down and PageUp/PageDown: `delta` visual lines, keeping the column; past either end of
    // the text, to that end.
    void move_lines(int delta, bool select);
    // Home/End: the visual line's start or end, or with `whole_text` the text's.
    void move_home(bool whole_text, bool select);
    void move_end(bool whole_text, bool select);
    void select_all();
    void select_word_at(size_t pos);
    // The logical line holding `pos` with its line feed.
    void select_line_at(size_t pos);

    // End of a frame: records the open step when typing paused long enough, and remembers the
    // text to notice outside changes by the next frame.
    void end_frame();

    bool changed() const { return changed_; }
    bool has_selection() const { return st_.cursor != st_.anchor; }
    size_t sel_lo() const { return std::min(st_.cursor, st_.anchor); }
    size_t sel_hi() const { return std::max(st_.cursor, st_.anchor); }
    // The selection in characters, start <= end.
    std::pair<size_t, size_t> selection_chars() const;
    const std::vector<VisualLine>& lines() const { return st_.lines; }
    size_t line_of(size_t pos) const { return ::line_of(st_.lines, pos); }
    // The distance from the start of visual line `line` to `pos` on it.
    float x_at(size_t line, size_t pos) const { return x_of(text_, st_.lines[line], pos, width_); }
    float advance(char32_t c) const { return width_(c); }

private:
    // The shadow took a new text: by `change` from a text of `old_size` bytes (which took out the
    // bytes `removed`), or (without one) replaced whole.
    void new_revision(const TextDiff* change = nullptr, size_t old_size = 0, std::string_view removed = {});
    // Folds an edit of this frame into `frame_change_`.
    void note_change(const TextDiff& d);
    // The character index of a byte offset, counted from the one asked last.
    size_t char_index(size_t pos) const;
    // The lines were laid out at this frame's wrap width, size and widths.
    bool laid_out_for_this_frame() const;
    void apply_edit(size_t pos, size_t remove_len, std::string_view insert);
    void close_step(bool force, size_t max_steps);
    void push_undo_step(EditStep step);
    // Takes the newest step of `from` back (undo) or makes it again (redo) and files it in `to`.
    bool move_step(std::vector<EditStep>& from, std::vector<EditStep>& to, bool take_back);
    void move_to(size_t pos, bool select);
    void clamp_selection();

    std::string& text_;
    EditorState& st_;
    CharWidth width_;
    float wrap_width_;
    float font_size_;
    double now_;
    UndoLimits limits_;
    bool changed_ = false;
    bool outside_change_ = false;
    // The shadow was found equal to the text (or made so) in this frame: from then on only this
    // frame's edits change the text, and `frame_change_` holds them as one replacement.
    bool shadow_checked_ = false;
    std::optional<TextDiff> frame_change_;
};
