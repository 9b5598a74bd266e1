#include "ui/text_editor.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"

namespace text_editor_detail {

float GlyphAdvance::operator()(char32_t c) const {
    if (!font) return c == '\t' ? fixed * 4 : fixed;
    if (c == '\t') return font->GetCharAdvance(' ') * scale * 4;
    return font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
}

namespace {
bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }
// Characters of scripts written without spaces: a line may break before or after them.
bool breaks_anywhere(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

void layout_logical_line(const std::string& text, size_t s, size_t e, float wrap_width, const GlyphAdvance& advance,
                         std::vector<TextEditorState::Line>& out) {
    size_t line_start = s;
    size_t last_break = std::string::npos;
    float x = 0, x_at_break = 0;
    size_t i = s;
    char32_t prev = 0;
    while (i < e) {
        size_t at = i;
        char32_t c = utf8_next(text, i);
        if (at > line_start && (breaks_anywhere(c) || breaks_anywhere(prev)) && !is_space(c)) {
            last_break = at;
            x_at_break = x;
        }
        float adv = advance(c);
        if (!is_space(c) && x + adv > wrap_width && at > line_start) {
            size_t brk = (last_break != std::string::npos && last_break > line_start) ? last_break : at;
            out.push_back({line_start, brk});
            x = (brk == at) ? 0 : x - x_at_break;
            line_start = brk;
            last_break = std::string::npos;
        }
        x += adv;
        if (is_space(c)) {
            last_break = i;
            x_at_break = x;
        }
        prev = c;
    }
    out.push_back({line_start, e});
}
}  // namespace

void layout_range(const std::string& text, size_t begin, size_t end, float wrap_width, const GlyphAdvance& advance,
                  std::vector<TextEditorState::Line>& out) {
    size_t s = begin;
    for (;;) {
        size_t nl = text.find('\n', s);
        size_t e = (nl == std::string::npos || nl > end) ? end : nl;
        layout_logical_line(text, s, e, wrap_width, advance, out);
        if (e >= end || nl == std::string::npos) break;
        s = nl + 1;
    }
}

void layout_all(const std::string& text, float wrap_width, const GlyphAdvance& advance,
                std::vector<TextEditorState::Line>& out) {
    out.clear();
    layout_range(text, 0, text.size(), wrap_width, advance, out);
}

void relayout_after_edit(const std::string& text, size_t pos, size_t removed, size_t inserted, float wrap_width,
                         const GlyphAdvance& advance, std::vector<TextEditorState::Line>& lines) {
    size_t logical_start = pos == 0 ? 0 : text.rfind('\n', pos - 1);
    logical_start = (logical_start == std::string::npos || pos == 0) ? 0 : logical_start + 1;
    size_t new_nl = text.find('\n', pos + inserted);
    size_t new_end = new_nl == std::string::npos ? text.size() : new_nl;
    size_t old_end = new_end - inserted + removed;  // same place in the old text
    auto first = std::lower_bound(lines.begin(), lines.end(), logical_start,
                                  [](const TextEditorState::Line& l, size_t v) { return l.start < v; });
    auto last = std::upper_bound(first, lines.end(), old_end,
                                 [](size_t v, const TextEditorState::Line& l) { return v < l.start; });
    // An empty logical line right after the edited one starts at old_end + 1, never <= old_end.
    std::vector<TextEditorState::Line> fresh;
    layout_range(text, logical_start, new_end, wrap_width, advance, fresh);
    ptrdiff_t delta = static_cast<ptrdiff_t>(inserted) - static_cast<ptrdiff_t>(removed);
    size_t index = static_cast<size_t>(first - lines.begin());
    lines.erase(first, last);
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(index), fresh.begin(), fresh.end());
    for (size_t k = index + fresh.size(); k < lines.size(); ++k) {
        lines[k].start = static_cast<size_t>(static_cast<ptrdiff_t>(lines[k].start) + delta);
        lines[k].end = static_cast<size_t>(static_cast<ptrdiff_t>(lines[k].end) + delta);
    }
}

void close_step(TextEditorState& st, double now, bool force, size_t max_steps, double idle, double max_span) {
    if (st.open_step.edits.empty()) return;
    if (!force && now - st.open_step_last < idle && now - st.open_step_started < max_span) return;
    st.undo.push_back(std::move(st.open_step));
    st.open_step = {};
    if (st.undo.size() > max_steps) st.undo.erase(st.undo.begin(), st.undo.begin() + (st.undo.size() - max_steps));
}

void apply_edit(std::string& text, TextEditorState& st, size_t pos, size_t remove_len, std::string_view insert,
                double now) {
    pos = std::min(pos, text.size());
    remove_len = std::min(remove_len, text.size() - pos);
    if (remove_len == 0 && insert.empty()) return;
    if (st.open_step.edits.empty()) {
        st.open_step.cursor_before = st.cursor;
        st.open_step.anchor_before = st.anchor;
        st.open_step_started = now;
    }
    st.open_step_last = now;
    st.open_step.edits.push_back({pos, text.substr(pos, remove_len), std::string(insert)});
    text.replace(pos, remove_len, insert);
    st.cursor = st.anchor = pos + insert.size();
    st.open_step.cursor_after = st.open_step.anchor_after = st.cursor;
    st.redo.clear();
}

namespace {
void revert(std::string& text, const TextEditorState::Step& step) {
    for (auto it = step.edits.rbegin(); it != step.edits.rend(); ++it)
        text.replace(it->pos, it->inserted.size(), it->removed);
}
void replay(std::string& text, const TextEditorState::Step& step) {
    for (const auto& e : step.edits) text.replace(e.pos, e.removed.size(), e.inserted);
}
}  // namespace

bool undo(std::string& text, TextEditorState& st) {
    close_step(st, 0, true, SIZE_MAX, 0, 0);
    if (st.undo.empty()) return false;
    TextEditorState::Step step = std::move(st.undo.back());
    st.undo.pop_back();
    revert(text, step);
    st.cursor = std::min(step.cursor_before, text.size());
    st.anchor = std::min(step.anchor_before, text.size());
    st.redo.push_back(std::move(step));
    return true;
}

bool redo(std::string& text, TextEditorState& st) {
    if (st.redo.empty()) return false;
    TextEditorState::Step step = std::move(st.redo.back());
    st.redo.pop_back();
    replay(text, step);
    st.cursor = std::min(step.cursor_after, text.size());
    st.anchor = std::min(step.anchor_after, text.size());
    st.undo.push_back(std::move(step));
    return true;
}

namespace {
enum class CharClass { Space, Word, Punct };
CharClass classify(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == 0x3000) return CharClass::Space;
    if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80)
        return CharClass::Word;
    return CharClass::Punct;
}
}  // namespace

size_t word_start(const std::string& text, size_t pos) {
    // Skip spaces backwards, then one run of the same class.
    while (pos > 0) {
        size_t p = utf8_prev(text, pos);
        size_t q = p;
        if (classify(utf8_next(text, q)) != CharClass::Space) break;
        pos = p;
    }
    if (pos == 0) return 0;
    size_t q = utf8_prev(text, pos);
    size_t r = q;
    CharClass cls = classify(utf8_next(text, r));
    while (pos > 0) {
        size_t p = utf8_prev(text, pos);
        size_t t = p;
        if (classify(utf8_next(text, t)) != cls) break;
        pos = p;
    }
    return pos;
}

size_t word_end(const std::string& text, size_t pos) {
    if (pos >= text.size()) return text.size();
    size_t t = pos;
    CharClass cls = classify(utf8_next(text, t));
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
    return pos;
}

}  // namespace text_editor_detail

namespace {
using namespace text_editor_detail;

size_t line_of(const TextEditorState& st, size_t pos) {
    // The last visual line starting at or before pos; a position at the end of a wrapped line
    // belongs to the next visual line except at a logical line's end.
    auto it = std::upper_bound(st.lines.begin(), st.lines.end(), pos,
                               [](size_t v, const TextEditorState::Line& l) { return v < l.start; });
    size_t idx = it == st.lines.begin() ? 0 : static_cast<size_t>(it - st.lines.begin()) - 1;
    return idx;
}

float x_of(const std::string& text, const TextEditorState::Line& line, size_t pos, const GlyphAdvance& adv) {
    float x = 0;
    size_t i = line.start;
    while (i < pos && i < line.end) x += adv(utf8_next(text, i));
    return x;
}

size_t pos_at_x(const std::string& text, const TextEditorState::Line& line, float x, const GlyphAdvance& adv) {
    float cx = 0;
    size_t i = line.start;
    while (i < line.end) {
        size_t next = i;
        float w = adv(utf8_next(text, next));
        if (cx + w * 0.5f > x) return i;
        cx += w;
        i = next;
    }
    return line.end;
}

// The run of same-class characters (word, punctuation or blanks) around a position.
std::pair<size_t, size_t> word_bounds(const std::string& text, size_t p) {
    if (text.empty()) return {0, 0};
    if (p >= text.size()) p = utf8_prev(text, text.size());
    size_t t = p;
    char32_t c = utf8_next(text, t);
    if (c == '\n') return {p, p};
    auto cls = [](char32_t ch) {
        if (ch == ' ' || ch == '\t' || ch == 0x3000) return 0;
        if (ch == '\n') return 3;
        if (ch == '_' || (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch >= 0x80)
            return 1;
        return 2;
    };
    int k = cls(c);
    size_t s = p, e = t;
    while (s > 0) {
        size_t q = utf8_prev(text, s);
        size_t r = q;
        if (cls(utf8_next(text, r)) != k) break;
        s = q;
    }
    while (e < text.size()) {
        size_t r = e;
        if (cls(utf8_next(text, r)) != k) break;
        e = r;
    }
    return {s, e};
}

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

void clamp_positions(const std::string& text, TextEditorState& st) {
    auto fix = [&](size_t& p) {
        if (p > text.size()) p = text.size();
        while (p > 0 && p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
    };
    fix(st.cursor);
    fix(st.anchor);
}
}  // namespace

TextEditorResult text_editor(const char* id_text, std::string& text, TextEditorState& st,
                             const TextEditorOptions& opt) {
    TextEditorResult result;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiID id = window->GetID(id_text);
    ImFont* font = opt.font ? opt.font : ImGui::GetFont();
    const float font_size = opt.font_size > 0 ? opt.font_size : ImGui::GetFontSize();
    GlyphAdvance adv{font, font_size / font->FontSize, 8.0f};
    const float line_height = std::floor(font_size * 1.3f + 0.5f);
    const float wrap_width = std::max(1.0f, opt.width - opt.padding.x * 2);
    const double now = g.Time;

    // Outside changes: whatever the program did to the text since the last frame becomes one
    // undo step, found as the changed middle between a common prefix and suffix.
    bool outside_step = false;
    if (st.laid_out && st.shadow != text) {
        outside_step = true;
        size_t pre = 0, max_pre = std::min(st.shadow.size(), text.size());
        while (pre < max_pre && st.shadow[pre] == text[pre]) ++pre;
        while (pre > 0 && pre < text.size() && (static_cast<unsigned char>(text[pre]) & 0xC0) == 0x80) --pre;
        size_t suf = 0, max_suf = std::min(st.shadow.size(), text.size()) - pre;
        while (suf < max_suf && st.shadow[st.shadow.size() - 1 - suf] == text[text.size() - 1 - suf]) ++suf;
        while (suf > 0 && (static_cast<unsigned char>(text[text.size() - suf]) & 0xC0) == 0x80) --suf;
        close_step(st, now, true, opt.max_undo_steps, 0, 0);
        TextEditorState::Step step;
        step.cursor_before = st.cursor;
        step.anchor_before = st.anchor;
        step.edits.push_back({pre, st.shadow.substr(pre, st.shadow.size() - pre - suf),
                              text.substr(pre, text.size() - pre - suf)});
        clamp_positions(text, st);
        step.cursor_after = st.cursor;
        step.anchor_after = st.anchor;
        st.undo.push_back(std::move(step));
        if (st.undo.size() > opt.max_undo_steps) st.undo.erase(st.undo.begin());
        st.redo.clear();
        if (st.layout_width == wrap_width && st.layout_font_size == font_size)
            relayout_after_edit(text, pre, st.shadow.size() - pre - suf, text.size() - pre - suf, wrap_width, adv,
                                st.lines);
        else
            st.laid_out = false;
        st.shadow = text;
    }
    if (!st.laid_out || st.layout_width != wrap_width || st.layout_font_size != font_size) {
        layout_all(text, wrap_width, adv, st.lines);
        st.layout_width = wrap_width;
        st.layout_font_size = font_size;
        st.laid_out = true;
        st.shadow = text;
        clamp_positions(text, st);
    }

    // Geometry.
    const ImVec2 origin = window->DC.CursorPos;
    const int rows = std::max<int>(static_cast<int>(st.lines.size()), opt.min_rows);
    const ImVec2 size(opt.width, rows * line_height + opt.padding.y * 2);
    const ImRect bb(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    const ImVec2 text_origin(origin.x + opt.padding.x, origin.y + opt.padding.y);
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) {
        // Not visible: keep the focus alive and report the selection all the same.
        if (g.ActiveId == id) ImGui::KeepAliveID(id);
    }
    ImRect visible = bb;
    visible.ClipWith(window->ClipRect);
    st.id = id;
    st.window_id = window->ID;
    st.visible_min = visible.Min;
    st.visible_max = visible.Max;
    const bool hovered = ImGui::ItemHoverable(bb, id);
    if (hovered) g.MouseCursor = ImGuiMouseCursor_TextInput;

    auto pos_from_mouse = [&](ImVec2 m) {
        float ly = (m.y - text_origin.y) / line_height;
        size_t li = ly < 0 ? 0 : std::min(static_cast<size_t>(ly), st.lines.size() - 1);
        return pos_at_x(text, st.lines[li], m.x - text_origin.x, adv);
    };

    // Focus.
    if (opt.request_focus || opt.set_selection) {
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
    }
    if (opt.set_selection) {
        st.anchor = char_to_byte(text, opt.set_selection->first);
        st.cursor = char_to_byte(text, opt.set_selection->second);
        st.preferred_x = -1;
        st.ensure_cursor_visible = true;
        // The selection the program's change produced is what redoing that change restores.
        if (outside_step && !st.undo.empty()) {
            st.undo.back().cursor_after = st.cursor;
            st.undo.back().anchor_after = st.anchor;
        }
    }

    // Mouse.
    if (hovered && io.MouseClicked[0]) {
        ImGui::SetActiveID(id, window);
        ImGui::SetFocusID(id, window);
        ImGui::FocusWindow(window);
        size_t p = pos_from_mouse(io.MousePos);
        bool same_spot = std::fabs(io.MousePos.x - st.last_click_pos.x) < 4 &&
                         std::fabs(io.MousePos.y - st.last_click_pos.y) < 4;
        st.click_count = (now - st.last_click_time < io.MouseDoubleClickTime && same_spot) ? st.click_count + 1 : 1;
        if (st.click_count > 3) st.click_count = 1;
        st.last_click_time = now;
        st.last_click_pos = io.MousePos;
        if (st.click_count == 2) {
            auto [s0, e0] = word_bounds(text, p);
            st.anchor = s0;
            st.cursor = e0;
        } else if (st.click_count == 3) {
            size_t li = line_of(st, p);
            size_t s = st.lines[li].start, e = st.lines[li].end;
            // the whole logical line
            size_t ls = s == 0 ? 0 : text.rfind('\n', s - 1);
            s = (s == 0 || ls == std::string::npos) ? 0 : ls + 1;
            size_t le = text.find('\n', e);
            e = le == std::string::npos ? text.size() : le + 1;
            st.anchor = s;
            st.cursor = e;
        } else if (io.KeyShift) {
            st.cursor = p;
        } else {
            st.cursor = st.anchor = p;
        }
        st.drag_origin_start = std::min(st.anchor, st.cursor);
        st.drag_origin_end = std::max(st.anchor, st.cursor);
        st.dragging = true;
        st.preferred_x = -1;
    } else if (g.ActiveId == id && io.MouseClicked[0] && !hovered) {
        ImGui::ClearActiveID();
    }
    if (st.dragging) {
        if (io.MouseDown[0]) {
            if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) {
                size_t p = pos_from_mouse(io.MousePos);
                if (st.click_count >= 2) {
                    // extend by whole words or lines from the first chosen unit
                    if (p < st.drag_origin_start) {
                        st.anchor = st.drag_origin_end;
                        st.cursor = st.click_count == 2 ? word_start(text, p) : p;
                    } else {
                        st.anchor = st.drag_origin_start;
                        st.cursor = std::max(p, st.drag_origin_end);
                    }
                } else {
                    st.cursor = p;
                }
                st.ensure_cursor_visible = true;
            }
        } else {
            st.dragging = false;
        }
    }

    const bool focused = g.ActiveId == id;
    if (focused) {
        ImGui::KeepAliveID(id);
        // Keys this widget handles itself are not used for keyboard navigation.
        g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
        g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
        g.ActiveIdUsingKeyInputMask |= (static_cast<ImU64>(1) << ImGuiKey_Home) | (static_cast<ImU64>(1) << ImGuiKey_End) |
                                       (static_cast<ImU64>(1) << ImGuiKey_PageUp) |
                                       (static_cast<ImU64>(1) << ImGuiKey_PageDown) | (static_cast<ImU64>(1) << ImGuiKey_Tab);
    }

    bool text_changed = false;
    auto has_selection = [&] { return st.cursor != st.anchor; };
    auto sel_lo = [&] { return std::min(st.cursor, st.anchor); };
    auto sel_hi = [&] { return std::max(st.cursor, st.anchor); };
    auto replace_selection = [&](std::string_view insert) {
        size_t lo = sel_lo(), hi = sel_hi();
        size_t removed = hi - lo;
        apply_edit(text, st, lo, removed, insert, now);
        relayout_after_edit(text, lo, removed, insert.size(), wrap_width, adv, st.lines);
        text_changed = true;
        st.preferred_x = -1;
        st.ensure_cursor_visible = true;
    };
    auto move_to = [&](size_t p, bool select) {
        st.cursor = p;
        if (!select) st.anchor = p;
        st.ensure_cursor_visible = true;
    };

    if (focused) {
        const bool ctrl = io.KeyCtrl, shift = io.KeyShift, alt = io.KeyAlt;
        // Enter, Tab and Shift+Tab are handed to the caller's actions.
        if (key_pressed(ImGuiKey_Tab) && !ctrl && !alt) {
            if (shift) result.shift_tab_pressed = true;
            else result.tab_pressed = true;
        } else if ((key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) && !ctrl && !shift && !alt) {
            result.enter_pressed = true;
        }
        // Characters typed (the input method's committed text arrives the same way).
        if (!ctrl || alt) {
            std::string typed;
            for (ImWchar c : io.InputQueueCharacters) {
                char32_t cp = static_cast<char32_t>(c);
                if (cp < 0x20 || cp == 0x7F) continue;  // control characters: keys do their work
                append_utf8(typed, cp);
            }
            if (!typed.empty()) replace_selection(typed);
        }
        io.InputQueueCharacters.resize(0);

        if (key_pressed(ImGuiKey_Backspace)) {
            if (has_selection()) {
                replace_selection("");
            } else if (st.cursor > 0) {
                size_t from = ctrl ? word_start(text, st.cursor) : utf8_prev(text, st.cursor);
                st.anchor = from;
                replace_selection("");
            }
        }
        if (key_pressed(ImGuiKey_Delete)) {
            if (has_selection()) {
                replace_selection("");
            } else if (st.cursor < text.size()) {
                size_t to = st.cursor;
                if (ctrl) to = word_end(text, st.cursor);
                else utf8_next(text, to);
                st.anchor = to;
                replace_selection("");
            }
        }
        if (key_pressed(ImGuiKey_LeftArrow)) {
            if (has_selection() && !shift) move_to(sel_lo(), false);
            else move_to(ctrl ? word_start(text, st.cursor) : utf8_prev(text, st.cursor), shift);
            st.preferred_x = -1;
        }
        if (key_pressed(ImGuiKey_RightArrow)) {
            if (has_selection() && !shift) {
                move_to(sel_hi(), false);
            } else {
                size_t p = st.cursor;
                if (ctrl) p = word_end(text, p);
                else if (p < text.size()) utf8_next(text, p);
                move_to(p, shift);
            }
            st.preferred_x = -1;
        }
        auto vertical = [&](int delta) {
            size_t li = line_of(st, st.cursor);
            if (st.preferred_x < 0) st.preferred_x = x_of(text, st.lines[li], st.cursor, adv);
            long target = static_cast<long>(li) + delta;
            if (target < 0) {
                move_to(0, shift);
                return;
            }
            if (target >= static_cast<long>(st.lines.size())) {
                move_to(text.size(), shift);
                return;
            }
            float px = st.preferred_x;
            move_to(pos_at_x(text, st.lines[static_cast<size_t>(target)], px, adv), shift);
            st.preferred_x = px;
        };
        if (key_pressed(ImGuiKey_UpArrow)) {
            if (ctrl) ImGui::SetScrollY(ImGui::GetScrollY() - line_height);
            else vertical(-1);
        }
        if (key_pressed(ImGuiKey_DownArrow)) {
            if (ctrl) ImGui::SetScrollY(ImGui::GetScrollY() + line_height);
            else vertical(1);
        }
        const int page = std::max(1, static_cast<int>(window->InnerRect.GetHeight() / line_height) - 1);
        if (key_pressed(ImGuiKey_PageUp)) vertical(-page);
        if (key_pressed(ImGuiKey_PageDown)) vertical(page);
        if (key_pressed(ImGuiKey_Home)) {
            move_to(ctrl ? 0 : st.lines[line_of(st, st.cursor)].start, shift);
            st.preferred_x = -1;
        }
        if (key_pressed(ImGuiKey_End)) {
            move_to(ctrl ? text.size() : st.lines[line_of(st, st.cursor)].end, shift);
            st.preferred_x = -1;
        }
        if (ctrl && !alt) {
            if (key_pressed(ImGuiKey_A)) {
                st.anchor = 0;
                st.cursor = text.size();
            }
            if ((key_pressed(ImGuiKey_C) || key_pressed(ImGuiKey_X)) && has_selection()) {
                std::string copied = text.substr(sel_lo(), sel_hi() - sel_lo());
                ImGui::SetClipboardText(copied.c_str());
                if (key_pressed(ImGuiKey_X)) replace_selection("");
            }
            if (key_pressed(ImGuiKey_V)) {
                if (const char* clip = ImGui::GetClipboardText()) {
                    // Pasted text keeps its line breaks, as LF; invalid bytes become U+FFFD.
                    std::string pasted = decode_utf8_lossy(clip).text;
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
                    if (!clean.empty()) replace_selection(clean);
                }
            }
            const bool undo_key = key_pressed(ImGuiKey_Z) && !shift;
            const bool redo_key = key_pressed(ImGuiKey_Y) || (key_pressed(ImGuiKey_Z) && shift);
            if ((undo_key && undo(text, st)) || (redo_key && !undo_key && redo(text, st))) {
                layout_all(text, wrap_width, adv, st.lines);
                text_changed = true;
                st.ensure_cursor_visible = true;
            }
        }
    }
    close_step(st, now, false, opt.max_undo_steps, opt.undo_idle_seconds, opt.undo_max_seconds);
    st.shadow = text;
    clamp_positions(text, st);

    // Drawing: only the visual lines inside the clip rectangle.
    ImDrawList* dl = window->DrawList;
    const ImU32 text_col = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 sel_col = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const ImRect clip = window->ClipRect;
    size_t first = 0, last = st.lines.size();
    if (clip.Min.y > text_origin.y) first = static_cast<size_t>((clip.Min.y - text_origin.y) / line_height);
    if (clip.Max.y < text_origin.y + st.lines.size() * line_height)
        last = std::min(st.lines.size(), static_cast<size_t>((clip.Max.y - text_origin.y) / line_height) + 1);
    const size_t lo = sel_lo(), hi = sel_hi();
    if (text.empty() && !opt.hint.empty() && ime_state().composition.empty()) {
        font_atlas().want_text(opt.hint);
        dl->AddText(font, font_size, text_origin, ImGui::GetColorU32(ImGuiCol_TextDisabled), opt.hint.c_str());
    }
    for (size_t li = first; li < last; ++li) {
        const auto& line = st.lines[li];
        float y = text_origin.y + li * line_height;
        if (lo != hi && hi >= line.start && lo <= line.end) {
            float x0 = x_of(text, line, std::max(lo, line.start), adv);
            float x1 = x_of(text, line, std::min(hi, line.end), adv);
            bool runs_on = hi > line.end;  // the selection takes the line break too
            if (runs_on) x1 += adv(' ') * 0.5f;
            if (x1 > x0) dl->AddRectFilled(ImVec2(text_origin.x + x0, y), ImVec2(text_origin.x + x1, y + line_height), sel_col);
        }
        if (line.end > line.start) {
            // Characters appear in the font atlas as their lines come into view.
            font_atlas().want_text(std::string_view(text).substr(line.start, line.end - line.start));
            // Tabs are drawn as spaces so every glyph lines up with the layout's widths.
            const char* b = text.data() + line.start;
            const char* e = text.data() + line.end;
            if (std::find(b, e, '\t') == e) {
                dl->AddText(font, font_size, ImVec2(text_origin.x, y + (line_height - font_size) * 0.5f), text_col, b, e);
            } else {
                std::string tmp(b, e);
                std::string expanded;
                for (char c : tmp) {
                    if (c == '\t') expanded.append("    ");
                    else expanded.push_back(c);
                }
                dl->AddText(font, font_size, ImVec2(text_origin.x, y + (line_height - font_size) * 0.5f), text_col,
                            expanded.c_str(), expanded.c_str() + expanded.size());
            }
        }
    }
    // Caret and input-method composition.
    size_t cli = line_of(st, st.cursor);
    float cx = text_origin.x + x_of(text, st.lines[cli], st.cursor, adv);
    float cy = text_origin.y + cli * line_height;
    if (focused) {
        const std::string& comp = ime_state().composition;
        if (!comp.empty()) {
            font_atlas().want_text(comp);
            ImVec2 sz = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, comp.c_str());
            dl->AddRectFilled(ImVec2(cx, cy), ImVec2(cx + sz.x, cy + line_height), ImGui::GetColorU32(ImGuiCol_WindowBg));
            dl->AddText(font, font_size, ImVec2(cx, cy + (line_height - font_size) * 0.5f), text_col, comp.c_str());
            dl->AddLine(ImVec2(cx, cy + line_height - 2), ImVec2(cx + sz.x, cy + line_height - 2), text_col, 1.0f);
        }
        // A steady caret: blinking would need frames while idle.
        dl->AddLine(ImVec2(cx, cy + 1), ImVec2(cx, cy + line_height - 1), text_col, 1.0f);
        ime_state().want_rect = true;
        ime_state().x = cx;
        ime_state().y = cy;
        ime_state().height = line_height;
    }

    // Scrolling: a requested character goes to the middle; the caret stays in view.
    if (opt.scroll_to_char) {
        size_t p = char_to_byte(text, *opt.scroll_to_char);
        float y = text_origin.y + line_of(st, p) * line_height + line_height * 0.5f;
        ImGui::SetScrollFromPosY(window, y - window->Pos.y, 0.5f);
    } else if (st.ensure_cursor_visible) {
        if (cy < clip.Min.y) ImGui::SetScrollFromPosY(window, cy - window->Pos.y, 0.0f);
        else if (cy + line_height > clip.Max.y) ImGui::SetScrollFromPosY(window, cy + line_height - window->Pos.y, 1.0f);
    }
    st.ensure_cursor_visible = false;

    result.changed = text_changed;
    result.focused = g.ActiveId == id;
    size_t a = byte_to_char(text, lo), b = lo == hi ? a : a + utf8_char_count(std::string_view(text).substr(lo, hi - lo));
    result.sel_start = a;
    result.sel_end = b;
    return result;
}

void text_editor_release_on_click_elsewhere(const TextEditorState& st) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (st.id == 0 || g.ActiveId != st.id) return;
    bool clicked = false;
    for (bool c : g.IO.MouseClicked) clicked = clicked || c;
    if (!clicked) return;
    const bool on_editor = g.HoveredWindow && g.HoveredWindow->ID == st.window_id &&
                           ImRect(st.visible_min, st.visible_max).Contains(g.IO.MousePos);
    if (!on_editor) ImGui::ClearActiveID();
}
