#include "ui/text_editor.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "text/utf8.hpp"
#include "ui/clipboard.hpp"
#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"

// Sections: the frame record; placing the widget and the program's requests; mouse; keyboard
// (list keys, typed text, deletion, cursor keys, clipboard, undo); drawing; scrolling; the
// entry point.

CharWidth font_char_width(ImFont* font, float font_size) {
    const float scale = font_size / font->FontSize;
    // A code point that could be a glyph slot is drawn as the missing-glyph mark (draw_line_text).
    return CharWidth(
        [font, scale](char32_t c) {
            return font->GetCharAdvance(static_cast<ImWchar>(is_glyph_slot_code_point(c) ? 0xFFFD : c)) * scale;
        },
        font_atlas().stats().changes);
}

namespace {

// --- The frame record -------------------------------------------------------------------------

// One frame of the editor: where and how large it draws, and the model over the text.
struct EditorFrame {
    EditorFrame(const char* id_text, std::string& text_in, EditorState& state, const TextEditorOptions& opt)
        : g(*ImGui::GetCurrentContext()),
          window(ImGui::GetCurrentWindow()),
          id(window->GetID(id_text)),
          font(opt.font ? opt.font : ImGui::GetFont()),
          font_size(opt.font_size > 0 ? opt.font_size : ImGui::GetFontSize()),
          line_height(std::floor(font_size * 1.3f + 0.5f)),
          text(text_in),
          st(state),
          model(text_in, state, font_char_width(font, font_size), std::max(1.0f, opt.width - opt.padding.x * 2),
                font_size, g.Time, opt.undo) {}

    bool focused() const { return g.ActiveId == id; }
    // The text position under a point on the screen; below the last line, the text's end.
    size_t pos_at(ImVec2 m) const {
        const float line = (m.y - text_origin.y) / line_height;
        if (line >= static_cast<float>(model.lines().size())) return text.size();
        return model.pos_at(line, m.x - text_origin.x);
    }
    // The caret's top left corner on the screen.
    ImVec2 caret() const {
        const size_t line = model.line_of(st.cursor);
        return ImVec2(text_origin.x + model.x_at(line, st.cursor), text_origin.y + line * line_height);
    }

    ImGuiContext& g;
    ImGuiWindow* window;
    const ImGuiID id;
    ImFont* const font;
    const float font_size;
    const float line_height;
    const std::string& text;
    EditorState& st;
    EditorModel model;
    ImRect bb;
    ImVec2 text_origin;
    bool hovered = false;
};

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

void take_focus(EditorFrame& f) {
    ImGui::SetActiveID(f.id, f.window);
    ImGui::SetFocusID(f.id, f.window);
    ImGui::FocusWindow(f.window);
}

// --- Placing the widget and the program's requests --------------------------------------------

// Reserves the editor's rectangle (every visual line, at least `min_rows`) in the window and
// remembers its visible part for the next frame's click-elsewhere check.
void place_widget(EditorFrame& f, const TextEditorOptions& opt) {
    const ImVec2 origin = f.window->DC.CursorPos;
    const int rows = std::max<int>(static_cast<int>(f.model.lines().size()), opt.min_rows);
    const ImVec2 size(opt.width, std::max(rows * f.line_height + opt.padding.y * 2, std::floor(opt.min_height)));
    f.bb = ImRect(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    f.text_origin = ImVec2(origin.x + opt.padding.x, origin.y + opt.padding.y);
    ImGui::ItemSize(f.bb);
    if (!ImGui::ItemAdd(f.bb, f.id)) {
        // Not visible: keep the focus alive and report the selection all the same.
        if (f.focused()) ImGui::KeepAliveID(f.id);
    }
    ImRect visible = f.bb;
    if (opt.owns_window_clicks) visible = f.window->InnerClipRect;
    visible.ClipWith(f.window->ClipRect);
    f.st.widget_id = f.id;
    f.st.window_id = f.window->ID;
    f.st.visible_min_x = visible.Min.x;
    f.st.visible_min_y = visible.Min.y;
    f.st.visible_max_x = visible.Max.x;
    f.st.visible_max_y = visible.Max.y;
    f.hovered = ImGui::ItemHoverable(f.bb, f.id);
    if (!f.hovered && opt.owns_window_clicks && f.g.HoveredWindow == f.window && visible.Contains(f.g.IO.MousePos))
        f.hovered = true;
    if (f.hovered) f.g.MouseCursor = ImGuiMouseCursor_TextInput;
}

void apply_requests(EditorFrame& f, const TextEditorOptions& opt) {
    if (opt.request_focus || opt.set_selection) take_focus(f);
    if (opt.set_selection) f.model.select_chars(opt.set_selection->first, opt.set_selection->second);
}

// --- Mouse ------------------------------------------------------------------------------------

// A press places the cursor or, counted as a double or triple click, selects a word or a line;
// holding the button and moving extends the selection. A press outside lets go of the keyboard.
void handle_mouse(EditorFrame& f) {
    const ImGuiIO& io = f.g.IO;
    if (f.hovered && io.MouseClicked[0]) {
        take_focus(f);
        const size_t p = f.pos_at(io.MousePos);
        f.model.count_click(io.MousePos.x, io.MousePos.y, io.MouseDoubleClickTime);
        f.model.click(p, io.KeyShift);
    } else if (f.focused() && io.MouseClicked[0] && !f.hovered) {
        ImGui::ClearActiveID();
    }
    if (!f.model.dragging()) return;
    if (!io.MouseDown[0]) {
        f.model.end_drag();
        return;
    }
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) f.model.drag_to(f.pos_at(io.MousePos));
}

// --- Keyboard ---------------------------------------------------------------------------------

// Keeps the focus alive and keeps the keys this widget handles from keyboard navigation. While
// no button is held (no drag of a selection), other items still sense the pointer: the toolkit
// lets no item be hovered while another is active, and the editor stays active as long as it has
// the keyboard, so buttons showed neither their hover fill nor their hover text.
void claim_keys(EditorFrame& f) {
    ImGui::KeepAliveID(f.id);
    f.g.ActiveIdAllowOverlap = !f.g.IO.MouseDown[0];
    f.g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    f.g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    for (ImGuiKey key : {ImGuiKey_Home, ImGuiKey_End, ImGuiKey_PageUp, ImGuiKey_PageDown, ImGuiKey_Tab})
        f.g.ActiveIdUsingKeyInputMask |= static_cast<ImU64>(1) << key;
}

// Enter, Tab and Shift+Tab are handed to the caller's list-continuation and indentation actions.
void report_list_keys(const ImGuiIO& io, TextEditorResult& result) {
    if (key_pressed(ImGuiKey_Tab) && !io.KeyCtrl && !io.KeyAlt) {
        if (io.KeyShift) result.shift_tab_pressed = true;
        else result.tab_pressed = true;
    } else if ((key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) && !io.KeyCtrl && !io.KeyShift &&
               !io.KeyAlt) {
        result.enter_pressed = true;
    }
}

// Characters typed; an input method's committed text arrives the same way.
void handle_text_input(EditorFrame& f, ImGuiIO& io) {
    if (!io.KeyCtrl || io.KeyAlt) {
        std::u32string typed;
        for (ImWchar c : io.InputQueueCharacters) typed.push_back(static_cast<char32_t>(c));
        f.model.type_characters(typed);
    }
    io.InputQueueCharacters.resize(0);
}

void handle_deletion(EditorFrame& f, const ImGuiIO& io) {
    if (key_pressed(ImGuiKey_Backspace)) f.model.delete_backward(io.KeyCtrl);
    if (key_pressed(ImGuiKey_Delete)) f.model.delete_forward(io.KeyCtrl);
}

// Arrows by character or (Ctrl) word, Up/Down by visual line (Ctrl scrolls instead), pages,
// and Home/End of the visual line or (Ctrl) of the text; Shift selects.
void handle_cursor_keys(EditorFrame& f, const ImGuiIO& io) {
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    if (key_pressed(ImGuiKey_LeftArrow)) f.model.move_left(ctrl, shift);
    if (key_pressed(ImGuiKey_RightArrow)) f.model.move_right(ctrl, shift);
    if (key_pressed(ImGuiKey_UpArrow)) {
        if (ctrl) ImGui::SetScrollY(ImGui::GetScrollY() - f.line_height);
        else f.model.move_lines(-1, shift);
    }
    if (key_pressed(ImGuiKey_DownArrow)) {
        if (ctrl) ImGui::SetScrollY(ImGui::GetScrollY() + f.line_height);
        else f.model.move_lines(1, shift);
    }
    const int page = std::max(1, static_cast<int>(f.window->InnerRect.GetHeight() / f.line_height) - 1);
    if (key_pressed(ImGuiKey_PageUp)) f.model.move_lines(-page, shift);
    if (key_pressed(ImGuiKey_PageDown)) f.model.move_lines(page, shift);
    if (key_pressed(ImGuiKey_Home)) f.model.move_home(ctrl, shift);
    if (key_pressed(ImGuiKey_End)) f.model.move_end(ctrl, shift);
}

// Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V; Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo.
void handle_command_keys(EditorFrame& f, const ImGuiIO& io) {
    // Another program's text that an earlier Ctrl+V waited for goes in at the caret now.
    if (std::optional<std::string> arrived = take_arrived_paste(f.id)) f.model.paste(*arrived);
    if (!io.KeyCtrl || io.KeyAlt) return;
    if (key_pressed(ImGuiKey_A)) f.model.select_all();
    if ((key_pressed(ImGuiKey_C) || key_pressed(ImGuiKey_X)) && f.model.has_selection()) {
        // A cut whose text did not reach the clipboard keeps it.
        if (set_clipboard_text(f.model.selected_text()) && key_pressed(ImGuiKey_X)) f.model.insert_text("");
    }
    if (key_pressed(ImGuiKey_V)) {
        if (const char* clip = ImGui::GetClipboardText()) f.model.paste(clip);
    }
    const bool undo_key = key_pressed(ImGuiKey_Z) && !io.KeyShift;
    const bool redo_key = key_pressed(ImGuiKey_Y) || (key_pressed(ImGuiKey_Z) && io.KeyShift);
    if (undo_key) f.model.undo();
    else if (redo_key) f.model.redo();
}

void handle_keyboard(EditorFrame& f, TextEditorResult& result) {
    ImGuiIO& io = f.g.IO;
    report_list_keys(io, result);
    handle_text_input(f, io);
    handle_deletion(f, io);
    handle_cursor_keys(f, io);
    handle_command_keys(f, io);
}

// --- Drawing ----------------------------------------------------------------------------------

// True when this editor shows the open composition: it has the focus and the composition was
// typed in it (or is new).
bool shows_composition(const EditorFrame& f) { return f.focused() && ime_shown_in(ime_state(), f.id); }

void draw_hint(const EditorFrame& f, const TextEditorOptions& opt) {
    if (!f.text.empty() || opt.hint.empty() || shows_composition(f)) return;
    font_atlas().want_text(opt.hint.text());
    f.window->DrawList->AddText(f.font, f.font_size, f.text_origin, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                opt.hint.data(), opt.hint.data() + opt.hint.size());
}

// The selection's band on one visual line; a selection running on past the line's end takes
// half a space more for the line break.
void draw_selection(const EditorFrame& f, const VisualLine& line, size_t li, float y) {
    const size_t lo = f.model.sel_lo(), hi = f.model.sel_hi();
    if (lo == hi || hi < line.start || lo > line.end) return;
    const float x0 = f.model.x_at(li, std::max(lo, line.start));
    float x1 = f.model.x_at(li, std::min(hi, line.end));
    if (hi > line.end) x1 += f.model.advance(' ') * 0.5f;
    if (x1 > x0)
        f.window->DrawList->AddRectFilled(ImVec2(f.text_origin.x + x0, y), ImVec2(f.text_origin.x + x1, y + f.line_height),
                                          ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
}

// The text's bytes [start, end) of one visual line, drawn from `x` on, as it stands (unshaped):
// a code point that could be a glyph slot as the missing-glyph mark, as the layout measured it.
void draw_line_text(const EditorFrame& f, size_t start, size_t end, float x, float y) {
    if (end <= start) return;
    const std::string_view part = std::string_view(f.text).substr(start, end - start);
    // Characters appear in the font atlas as their lines come into view.
    font_atlas().want_text(part);
    const ImVec2 pos(x, y + (f.line_height - f.font_size) * 0.5f);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    if (part.find('\t') == std::string_view::npos && !holds_slot_code_points(part)) {
        f.window->DrawList->AddText(f.font, f.font_size, pos, col, part.data(), part.data() + part.size());
        return;
    }
    // Tabs are drawn as spaces so every glyph lines up with the layout's widths.
    std::string expanded;
    for (char c : part) {
        if (c == '\t') expanded.append("    ");
        else expanded.push_back(c);
    }
    const DisplayText shown = DisplayText::plain(expanded);
    f.window->DrawList->AddText(f.font, f.font_size, pos, col, shown.data(), shown.data() + shown.size());
}

// Only the visual lines inside the clip rectangle are drawn. A composition of width
// `composition_w` stands at the caret: what follows the caret on its line moves right by as much.
void draw_lines(const EditorFrame& f, float composition_w) {
    const ImRect clip = f.window->ClipRect;
    const size_t caret_line = composition_w > 0 ? f.model.line_of(f.st.cursor) : SIZE_MAX;
    const size_t count = f.model.lines().size();
    size_t first = 0, last = count;
    if (clip.Min.y > f.text_origin.y) first = static_cast<size_t>((clip.Min.y - f.text_origin.y) / f.line_height);
    if (clip.Max.y < f.text_origin.y + count * f.line_height)
        last = std::min(count, static_cast<size_t>((clip.Max.y - f.text_origin.y) / f.line_height) + 1);
    for (size_t li = first; li < last; ++li) {
        const VisualLine& line = f.model.lines()[li];
        const float y = f.text_origin.y + li * f.line_height;
        draw_selection(f, line, li, y);
        if (li != caret_line) {
            draw_line_text(f, line.start, line.end, f.text_origin.x, y);
            continue;
        }
        const float caret_x = f.text_origin.x + f.model.x_at(li, f.st.cursor);
        draw_line_text(f, line.start, f.st.cursor, f.text_origin.x, y);
        draw_line_text(f, f.st.cursor, line.end, caret_x + composition_w, y);
    }
}

// The caret, or the input method's composition inline at the caret with the composition's own
// caret; the input method's candidate window is placed at that caret.
void draw_caret_and_composition(const EditorFrame& f) {
    ImDrawList* dl = f.window->DrawList;
    const ImVec2 c = f.caret();
    const float lh = f.line_height;
    float caret_x = c.x;
    if (shows_composition(f)) {
        caret_x = ime_draw_composition(dl, f.font, f.font_size, c, lh, ime_state()).caret_x;
    } else {
        // A steady caret: blinking would need frames while idle.
        dl->AddLine(ImVec2(c.x, c.y + 1), ImVec2(c.x, c.y + lh - 1), ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
    }
    ime_field_focused(ime_state(), f.id, ImVec2(caret_x, c.y), lh);
}

void render(const EditorFrame& f, const TextEditorOptions& opt) {
    draw_hint(f, opt);
    draw_lines(f, shows_composition(f) ? ime_composition_width(f.font, f.font_size, ime_state()) : 0.0f);
    if (f.focused()) draw_caret_and_composition(f);
}

// --- Scrolling --------------------------------------------------------------------------------

// The line that starts the text shown at the window's top, kept for a new text taken in from
// disk; and, for such a text, the scroll that shows that text there again.
void remember_top_line(EditorFrame& f) {
    const auto& lines = f.model.lines();
    if (lines.empty()) return;
    const float top = f.window->ClipRect.Min.y;
    const float first = std::floor((top - f.text_origin.y) / f.line_height);
    const size_t li = static_cast<size_t>(std::clamp(first, 0.0f, static_cast<float>(lines.size() - 1)));
    f.st.top_byte = lines[li].start;
    f.st.top_offset = f.text_origin.y + static_cast<float>(li) * f.line_height - f.window->Pos.y;
}

// A requested character goes to the middle; otherwise, after a move or an edit, the caret
// comes into view; a new text taken in from disk shows the text that was at the top there.
void scroll_into_view(EditorFrame& f, const TextEditorOptions& opt) {
    if (f.st.keep_top_byte) {
        const float y = f.text_origin.y + f.model.line_of(f.st.top_byte) * f.line_height;
        ImGui::SetScrollFromPosY(f.window, y - f.window->Pos.y - f.st.top_offset, 0.0f);
        f.st.keep_top_byte = false;
    }
    if (opt.scroll_to_char) {
        const size_t p = char_to_byte(f.text, *opt.scroll_to_char);
        const float y = f.text_origin.y + f.model.line_of(p) * f.line_height + f.line_height * 0.5f;
        ImGui::SetScrollFromPosY(f.window, y - f.window->Pos.y, 0.5f);
    } else if (f.st.ensure_cursor_visible) {
        const float cy = f.caret().y;
        const ImRect clip = f.window->ClipRect;
        if (cy < clip.Min.y) ImGui::SetScrollFromPosY(f.window, cy - f.window->Pos.y, 0.0f);
        else if (cy + f.line_height > clip.Max.y)
            ImGui::SetScrollFromPosY(f.window, cy + f.line_height - f.window->Pos.y, 1.0f);
    }
    f.st.ensure_cursor_visible = false;
}

}  // namespace

// --- The entry point --------------------------------------------------------------------------

TextEditorResult text_editor(const char* id, std::string& text, EditorState& state, const TextEditorOptions& opt) {
    EditorFrame f(id, text, state, opt);
    f.model.take_outside_change();
    f.model.ensure_layout();
    place_widget(f, opt);
    apply_requests(f, opt);
    handle_mouse(f);

    // A composition typed here while the editor had the focus, which it has since lost.
    if (std::optional<std::string> committed = ime_take_commit(ime_state(), f.id)) f.model.insert_text(*committed);

    TextEditorResult result;
    if (f.focused()) {
        claim_keys(f);
        handle_keyboard(f, result);
    }
    f.model.end_frame();
    state.synced_frame = ImGui::GetFrameCount();

    render(f, opt);
    if (!state.keep_top_byte) remember_top_line(f);
    scroll_into_view(f, opt);

    result.changed = f.model.changed();
    result.focused = f.focused();
    std::tie(result.sel_start, result.sel_end) = f.model.selection_chars();
    return result;
}

void text_editor_release_on_click_elsewhere(const EditorState& st) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (st.widget_id == 0 || g.ActiveId != st.widget_id) return;
    bool clicked = false;
    for (bool c : g.IO.MouseClicked) clicked = clicked || c;
    if (!clicked) return;
    const ImRect visible(st.visible_min_x, st.visible_min_y, st.visible_max_x, st.visible_max_y);
    const bool on_editor = g.HoveredWindow && g.HoveredWindow->ID == st.window_id && visible.Contains(g.IO.MousePos);
    if (!on_editor) ImGui::ClearActiveID();
}
