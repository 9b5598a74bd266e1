#include "editor/text_model.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "text/grapheme.hpp"
#include "text/line_ends.hpp"
#include "text/text_diff.hpp"
#include "text/utf8.hpp"

namespace {
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

enum class CharClass { Space, Word, Punct, LineFeed };
// Word jumps treat a line end (a line feed, or the carriage return of CR LF) as a blank; a double
// click keeps it apart.
CharClass classify(char32_t c, bool line_feed_apart = false) {
    if (c == '\n' || c == '\r') return line_feed_apart ? CharClass::LineFeed : CharClass::Space;
    if (c == ' ' || c == '\t' || c == 0x3000) return CharClass::Space;
    if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80)
        return CharClass::Word;
    return CharClass::Punct;
}
CharClass class_at(std::string_view text, size_t pos, bool line_feed_apart = false) {
    return classify(utf8_next(text, pos), line_feed_apart);
}

// Brings a position kept from an earlier text inside the text, onto the first byte of a code
// point, then to the start of the user-perceived character holding it (CR LF is one line end:
// never between its two characters).
void clamp_to(std::string_view text, GraphemeBreaks& clusters, size_t& p) {
    if (p > text.size()) p = text.size();
    while (p > 0 && p < text.size() && is_continuation_byte(text[p])) --p;
    p = clusters.floor(p);
}

}  // namespace

size_t step_back(std::string_view text, size_t pos) { return grapheme_before(text, pos); }

size_t step_forward(std::string_view text, size_t pos) { return grapheme_after(text, pos); }

std::string clean_pasted_text(std::string_view clipboard) {
    std::string pasted = decode_utf8_lossy(clipboard).text;
    std::string clean;
    clean.reserve(pasted.size());
    for (size_t k = 0; k < pasted.size(); ++k) {
        if (pasted[k] == '\r') {
            if (k + 1 < pasted.size() && pasted[k + 1] == '\n') continue;
            clean.push_back('\n');
        } else {
            clean.push_back(pasted[k]);
        }
    }
    return clean;
}

size_t word_start(std::string_view text, size_t pos) {
    // Skip blanks backwards, then one run of the same class.
    while (pos > 0) {
        size_t p = utf8_prev(text, pos);
        if (class_at(text, p) != CharClass::Space) break;
        pos = p;
    }
    if (pos == 0) return 0;
    CharClass cls = class_at(text, utf8_prev(text, pos));
    while (pos > 0) {
        size_t p = utf8_prev(text, pos);
        if (class_at(text, p) != cls) break;
        pos = p;
    }
    return grapheme_floor(text, pos);
}

size_t word_end(std::string_view text, size_t pos) {
    if (pos >= text.size()) return text.size();
    CharClass cls = class_at(text, pos);
    while (pos < text.size()) {
        size_t n = pos;
        if (classify(utf8_next(text, n)) != cls) break;
        pos = n;
    }
    while (pos < text.size()) {
        size_t n = pos;
        if (classify(utf8_next(text, n)) != CharClass::Space) break;
        pos = n;
    }
    return grapheme_ceil(text, pos);
}

std::pair<size_t, size_t> word_bounds(std::string_view text, size_t p) {
    if (text.empty()) return {0, 0};
    GraphemeBreaks clusters(text);
    p = clusters.floor(p >= text.size() ? utf8_prev(text, text.size()) : p);
    size_t t = p;
    char32_t c = utf8_next(text, t);
    if (c == '\n' || (c == '\r' && t < text.size() && text[t] == '\n')) return {p, p};
    const CharClass k = classify(c, true);
    size_t s = p, e = t;
    while (s > 0) {
        size_t q = utf8_prev(text, s);
        if (class_at(text, q, true) != k) break;
        s = q;
    }
    while (e < text.size()) {
        size_t r = e;
        if (classify(utf8_next(text, r), true) != k) break;
        e = r;
    }
    return {clusters.floor(s), clusters.ceil(e)};
}

EditorModel::EditorModel(std::string& text, EditorState& state, CharWidth width, float wrap_width, float font_size,
                         double now, UndoLimits limits)
    : text_(text),
      st_(state),
      width_(std::move(width)),
      wrap_width_(wrap_width),
      font_size_(font_size),
      now_(now),
      limits_(limits) {}

namespace {
// The bytes a change takes out of the shadow (what the change log keeps for the text's readers),
// when few enough to keep.
std::string removed_bytes(const std::string& shadow, const TextDiff& change) {
    if (change.removed > TextChangeLog::kept_bytes) return {};
    return shadow.substr(change.pos, change.removed);
}
}  // namespace

// --- Frame start and end ---------------------------------------------------------------------

bool EditorModel::take_outside_change() {
    if (!st_.laid_out) return false;
    frame_change_.reset();
    shadow_checked_ = true;
    // A long text where the editor left it, no writer having reported a change, is the one the
    // shadow holds: comparing them would cost every frame a pass over the whole text.
    if (!st_.written_outside && text_.size() >= LONG_TEXT && text_.data() == st_.left_data &&
        text_.size() == st_.left_size && st_.shadow.size() == text_.size())
        return false;
    st_.written_outside = false;
    // One pass over both texts tells whether the text changed and where: the change is the
    // middle between their common start and end, on whole characters.
    const CommonEnds ends = common_ends(st_.shadow, text_);
    if (ends.front == text_.size() && st_.shadow.size() == text_.size()) return false;
    outside_change_ = true;
    const std::string& old = st_.shadow;
    size_t pre = ends.front, suf = ends.back;
    while (pre > 0 && pre < text_.size() && is_continuation_byte(text_[pre])) --pre;
    // With the start moved back onto a character's first byte, the equal end may reach further.
    const size_t max_suf = std::min(old.size(), text_.size()) - pre;
    while (suf < max_suf && old[old.size() - 1 - suf] == text_[text_.size() - 1 - suf]) ++suf;
    while (suf > 0 && is_continuation_byte(text_[text_.size() - suf])) --suf;
    const size_t removed = old.size() - pre - suf, inserted = text_.size() - pre - suf;

    close_step(true, limits_.max_steps);
    EditStep step;
    step.cursor_before = st_.cursor;
    step.anchor_before = st_.anchor;
    step.edits.push_back({pre, old.substr(pre, removed), text_.substr(pre, inserted)});
    clamp_selection();
    step.cursor_after = st_.cursor;
    step.anchor_after = st_.anchor;
    push_undo_step(std::move(step));
    st_.redo.clear();
    if (laid_out_for_this_frame())
        relayout_after_edit(text_, pre, removed, inserted, wrap_width_, width_, st_.lines);
    else
        st_.laid_out = false;
    const TextDiff change{pre, removed, inserted};
    const size_t old_size = st_.shadow.size();
    const std::string taken_out = removed_bytes(st_.shadow, change);
    apply_text_diff(st_.shadow, text_, change);
    new_revision(&change, old_size, taken_out);
    st_.char_memo_valid = false;
    return true;
}

bool EditorModel::laid_out_for_this_frame() const {
    return st_.layout_width == wrap_width_ && st_.layout_font_size == font_size_ &&
           st_.layout_widths == width_.version();
}

void EditorModel::ensure_layout() {
    if (st_.laid_out && laid_out_for_this_frame()) return;
    layout_all(text_, wrap_width_, width_, st_.lines);
    st_.layout_width = wrap_width_;
    st_.layout_font_size = font_size_;
    st_.layout_widths = width_.version();
    // Laid out again at another width or size only, the text is the one the shadow holds (it was
    // compared in this frame, and no edit came since): it keeps its revision.
    const bool same_text = st_.laid_out && shadow_checked_ && !frame_change_;
    st_.laid_out = true;
    if (!same_text) {
        assign_with_room(st_.shadow, text_);
        frame_change_.reset();
        shadow_checked_ = true;
        new_revision();
    }
    st_.char_memo_valid = false;
    clamp_selection();
}

void EditorModel::end_frame() {
    close_step(false, limits_.max_steps);
    // Only this frame's edits changed the text since the shadow was last brought up to date;
    // when the shadow was not looked at in this frame, the whole texts are compared.
    if (changed_ && shadow_checked_) {
        if (frame_change_) {
            const TextDiff change = *frame_change_;
            const size_t old_size = st_.shadow.size();
            const std::string taken_out = removed_bytes(st_.shadow, change);
            apply_text_diff(st_.shadow, text_, change);
            new_revision(&change, old_size, taken_out);
        }
    } else if (changed_ && follow_text(st_.shadow, text_)) {
        new_revision();
    }
    frame_change_.reset();
    clamp_selection();
    const bool shadow_is_text = st_.laid_out && (shadow_checked_ || changed_);
    st_.left_data = shadow_is_text ? text_.data() : nullptr;
    st_.left_size = shadow_is_text ? text_.size() : 0;
}

void EditorModel::new_revision(const TextDiff* change, size_t old_size, std::string_view removed) {
    static std::atomic<uint64_t> last{0};
    const uint64_t from = st_.revision;
    st_.revision = last.fetch_add(1, std::memory_order_relaxed) + 1;
    if (change) st_.changes.add(from, st_.revision, old_size, *change, removed);
    else st_.changes.clear();
}

void EditorModel::note_change(const TextDiff& d) {
    frame_change_ = frame_change_ ? compose_text_diffs(*frame_change_, st_.shadow.size(), d) : d;
}

void EditorModel::select_chars(size_t start, size_t end) {
    st_.anchor = char_to_byte(text_, start);
    st_.cursor = char_to_byte(text_, end);
    st_.preferred_x = -1;
    st_.ensure_cursor_visible = true;
    // The selection the program's change produced is what redoing that change restores.
    if (outside_change_ && !st_.undo.empty()) {
        st_.undo.back().cursor_after = st_.cursor;
        st_.undo.back().anchor_after = st_.anchor;
    }
}

// --- Mouse ------------------------------------------------------------------------------------

size_t EditorModel::pos_at(float line, float x) const {
    size_t li = line < 0 ? 0 : std::min(static_cast<size_t>(line), st_.lines.size() - 1);
    return pos_at_x(text_, st_.lines[li], x, width_);
}

int EditorModel::count_click(float x, float y, double double_click_seconds) {
    const bool same_spot = std::fabs(x - st_.last_click_x) < 4 && std::fabs(y - st_.last_click_y) < 4;
    st_.click_count = (now_ - st_.last_click_time < double_click_seconds && same_spot) ? st_.click_count + 1 : 1;
    if (st_.click_count > 3) st_.click_count = 1;
    st_.last_click_time = now_;
    st_.last_click_x = x;
    st_.last_click_y = y;
    return st_.click_count;
}

void EditorModel::click(size_t pos, bool extend) {
    if (st_.click_count == 2) select_word_at(pos);
    else if (st_.click_count == 3) select_line_at(pos);
    else if (extend) st_.cursor = pos;
    else st_.cursor = st_.anchor = pos;
    st_.drag_origin_start = sel_lo();
    st_.drag_origin_end = sel_hi();
    st_.dragging = true;
    st_.preferred_x = -1;
}

void EditorModel::drag_to(size_t p) {
    // The word or line chosen at the click was recorded in the text of then: an edit since
    // (typing with the button still down) may have moved the end inside a character or past
    // the end.
    GraphemeBreaks clusters(text_);
    for (size_t* q : {&p, &st_.drag_origin_start, &st_.drag_origin_end}) clamp_to(text_, clusters, *q);
    if (st_.click_count >= 2) {
        // The first word or line chosen stays selected.
        if (p < st_.drag_origin_start) {
            st_.anchor = st_.drag_origin_end;
            st_.cursor = st_.click_count == 2 ? word_start(text_, p) : p;
        } else {
            st_.anchor = st_.drag_origin_start;
            st_.cursor = std::max(p, st_.drag_origin_end);
        }
    } else {
        st_.cursor = p;
    }
    st_.ensure_cursor_visible = true;
}

// --- Edits ------------------------------------------------------------------------------------

void EditorModel::insert_text(std::string_view s) {
    const size_t lo = sel_lo(), removed = sel_hi() - lo;
    apply_edit(lo, removed, s);
    relayout_after_edit(text_, lo, removed, s.size(), wrap_width_, width_, st_.lines);
    changed_ = true;
    st_.preferred_x = -1;
    st_.ensure_cursor_visible = true;
}

void EditorModel::type_characters(std::u32string_view chars) {
    std::string typed;
    for (char32_t c : chars) {
        if (c < 0x20 || c == 0x7F) continue;  // control characters: keys do their work
        append_utf8(typed, c);
    }
    if (!typed.empty()) insert_text(typed);
}

void EditorModel::delete_backward(bool by_word) {
    if (has_selection()) {
        insert_text("");
    } else if (st_.cursor > 0) {
        st_.anchor = by_word ? word_start(text_, st_.cursor) : step_back(text_, st_.cursor);
        insert_text("");
    }
}

void EditorModel::delete_forward(bool by_word) {
    if (has_selection()) {
        insert_text("");
    } else if (st_.cursor < text_.size()) {
        const size_t to = by_word ? word_end(text_, st_.cursor) : step_forward(text_, st_.cursor);
        st_.anchor = to;
        insert_text("");
    }
}

void EditorModel::paste(std::string_view clipboard) {
    std::string clean = clean_pasted_text(clipboard);
    // Into a text whose lines end in CR LF, pasted lines end so too.
    if (uses_crlf(text_) && clean.find('\n') != std::string::npos) clean = with_crlf_line_ends(clean);
    if (!clean.empty()) insert_text(clean);
}

std::string EditorModel::selected_text() const { return text_.substr(sel_lo(), sel_hi() - sel_lo()); }

void EditorModel::apply_edit(size_t pos, size_t remove_len, std::string_view insert) {
    pos = std::min(pos, text_.size());
    remove_len = std::min(remove_len, text_.size() - pos);
    if (remove_len == 0 && insert.empty()) return;
    if (st_.open_step.edits.empty()) {
        st_.open_step.cursor_before = st_.cursor;
        st_.open_step.anchor_before = st_.anchor;
        st_.open_step_started = now_;
    }
    st_.open_step_last = now_;
    st_.open_step.edits.push_back({pos, text_.substr(pos, remove_len), std::string(insert)});
    if (st_.char_memo_valid && pos + remove_len <= st_.char_memo_byte) {
        // The remembered character index lies after the edit: it moves with it.
        st_.char_memo_chars = st_.char_memo_chars - utf8_char_count(st_.open_step.edits.back().removed) +
                              utf8_char_count(insert);
        st_.char_memo_byte = st_.char_memo_byte - remove_len + insert.size();
    } else if (pos < st_.char_memo_byte) {
        st_.char_memo_valid = false;
    }
    // A drag still going on goes on from the word or line chosen at its click as the edit
    // left them (typed over, that is the text typed).
    for (size_t* p : {&st_.drag_origin_start, &st_.drag_origin_end}) {
        if (*p >= pos + remove_len) *p = *p - remove_len + insert.size();
        else if (*p > pos) *p = pos + insert.size();
    }
    text_.replace(pos, remove_len, insert);
    note_change(TextDiff{pos, remove_len, insert.size()});
    st_.cursor = st_.anchor = pos + insert.size();
    st_.open_step.cursor_after = st_.open_step.anchor_after = st_.cursor;
    st_.redo.clear();
}

// --- Undo history -----------------------------------------------------------------------------

void EditorModel::close_step(bool force, size_t max_steps) {
    if (st_.open_step.edits.empty()) return;
    if (!force && now_ - st_.open_step_last < limits_.idle_seconds &&
        now_ - st_.open_step_started < limits_.max_seconds)
        return;
    EditStep step = std::move(st_.open_step);
    st_.open_step = {};
    st_.undo.push_back(std::move(step));
    if (st_.undo.size() > max_steps)
        st_.undo.erase(st_.undo.begin(), st_.undo.begin() + static_cast<ptrdiff_t>(st_.undo.size() - max_steps));
}

void EditorModel::push_undo_step(EditStep step) {
    st_.open_step = std::move(step);
    close_step(true, limits_.max_steps);
}

bool EditorModel::undo() {
    close_step(true, SIZE_MAX);
    return move_step(st_.undo, st_.redo, true);
}

bool EditorModel::redo() { return move_step(st_.redo, st_.undo, false); }

bool EditorModel::move_step(std::vector<EditStep>& from, std::vector<EditStep>& to, bool take_back) {
    if (from.empty()) return false;
    EditStep step = std::move(from.back());
    from.pop_back();
    // Each edit is taken back or made again in turn, and only the lines it touched are laid
    // out again.
    const bool relayout = st_.laid_out && laid_out_for_this_frame();
    auto change = [&](size_t pos, const std::string& out, const std::string& in) {
        text_.replace(pos, out.size(), in);
        note_change(TextDiff{pos, out.size(), in.size()});
        if (relayout) relayout_after_edit(text_, pos, out.size(), in.size(), wrap_width_, width_, st_.lines);
    };
    if (take_back) {
        for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it) change(it->pos, it->inserted, it->removed);
    } else {
        for (const TextEdit& e : step.edits) change(e.pos, e.removed, e.inserted);
    }
    st_.char_memo_valid = false;
    st_.cursor = std::min(take_back ? step.cursor_before : step.cursor_after, text_.size());
    st_.anchor = std::min(take_back ? step.anchor_before : step.anchor_after, text_.size());
    to.push_back(std::move(step));
    if (!relayout) layout_all(text_, wrap_width_, width_, st_.lines);
    changed_ = true;
    st_.ensure_cursor_visible = true;
    return true;
}

// --- Cursor moves -----------------------------------------------------------------------------

void EditorModel::move_to(size_t p, bool select) {
    st_.cursor = p;
    if (!select) st_.anchor = p;
    st_.ensure_cursor_visible = true;
}

void EditorModel::move_left(bool by_word, bool select) {
    if (has_selection() && !select) move_to(sel_lo(), false);
    else move_to(by_word ? word_start(text_, st_.cursor) : step_back(text_, st_.cursor), select);
    st_.preferred_x = -1;
}

void EditorModel::move_right(bool by_word, bool select) {
    if (has_selection() && !select) {
        move_to(sel_hi(), false);
    } else {
        move_to(by_word ? word_end(text_, st_.cursor) : step_forward(text_, st_.cursor), select);
    }
    st_.preferred_x = -1;
}

void EditorModel::move_lines(int delta, bool select) {
    const size_t li = line_of(st_.cursor);
    if (st_.preferred_x < 0) st_.preferred_x = x_at(li, st_.cursor);
    const long target = static_cast<long>(li) + delta;
    if (target < 0) {
        move_to(0, select);
        return;
    }
    if (target >= static_cast<long>(st_.lines.size())) {
        move_to(text_.size(), select);
        return;
    }
    const float px = st_.preferred_x;
    move_to(pos_at_x(text_, st_.lines[static_cast<size_t>(target)], px, width_), select);
    st_.preferred_x = px;
}

void EditorModel::move_home(bool whole_text, bool select) {
    move_to(whole_text ? 0 : st_.lines[line_of(st_.cursor)].start, select);
    st_.preferred_x = -1;
}

void EditorModel::move_end(bool whole_text, bool select) {
    move_to(whole_text ? text_.size() : st_.lines[line_of(st_.cursor)].end, select);
    st_.preferred_x = -1;
}

void EditorModel::select_all() {
    st_.anchor = 0;
    st_.cursor = text_.size();
}

void EditorModel::select_word_at(size_t pos) {
    auto [s, e] = word_bounds(text_, pos);
    st_.anchor = s;
    st_.cursor = e;
}

void EditorModel::select_line_at(size_t pos) {
    const VisualLine& line = st_.lines[line_of(pos)];
    size_t s = line.start;
    const size_t ls = s == 0 ? 0 : text_.rfind('\n', s - 1);
    s = (s == 0 || ls == std::string::npos) ? 0 : ls + 1;
    const size_t le = text_.find('\n', line.end);
    st_.anchor = s;
    st_.cursor = le == std::string::npos ? text_.size() : le + 1;
}

// --- Queries ----------------------------------------------------------------------------------

size_t EditorModel::char_index(size_t pos) const {
    // Counted from the position asked last (usually the caret one frame before), not from the
    // start of the text.
    const std::string_view t = text_;
    size_t chars;
    if (!st_.char_memo_valid || st_.char_memo_byte > t.size()) chars = byte_to_char(t, pos);
    else if (pos >= st_.char_memo_byte) chars = st_.char_memo_chars + utf8_char_count(t.substr(st_.char_memo_byte, pos - st_.char_memo_byte));
    else chars = st_.char_memo_chars - utf8_char_count(t.substr(pos, st_.char_memo_byte - pos));
    st_.char_memo_valid = true;
    st_.char_memo_byte = pos;
    st_.char_memo_chars = chars;
    return chars;
}

std::pair<size_t, size_t> EditorModel::selection_chars() const {
    const size_t lo = sel_lo(), hi = sel_hi();
    const size_t a = char_index(lo);
    const size_t b = lo == hi ? a : a + utf8_char_count(std::string_view(text_).substr(lo, hi - lo));
    return {a, b};
}

void EditorModel::clamp_selection() {
    GraphemeBreaks clusters(text_);
    for (size_t* p : {&st_.cursor, &st_.anchor, &st_.drag_origin_start, &st_.drag_origin_end})
        clamp_to(text_, clusters, *p);
}
