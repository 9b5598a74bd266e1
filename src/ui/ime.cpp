#include "ui/ime.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "text/display_text.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"

ImeState& ime_state() {
    static ImeState s;
    return s;
}

namespace {

void clear_composition(ImeState& s) {
    s.composition.clear();
    s.cursor = 0;
    s.segment_length = 0;
    s.owner = 0;
}

}  // namespace

void ime_apply_editing(ImeState& s, const ImeEditing& e, ImeEventForm form) {
    if (s.composition.empty()) s.owner = 0;  // a new composition: its field is not known yet
    if (e.text.empty()) {
        clear_composition(s);
        return;
    }
    if (form == ImeEventForm::Pieces) {
        // A piece after the first goes at its offset; the first (offset 0) starts the text anew.
        const size_t offset = static_cast<size_t>(std::max(0, e.start));
        s.composition.resize(char_to_byte(s.composition, offset));
        s.composition.append(e.text);
        s.cursor = static_cast<int>(utf8_char_count(s.composition));
        s.segment_length = 0;
        return;
    }
    s.composition.assign(e.text);
    const int count = static_cast<int>(utf8_char_count(s.composition));
    s.cursor = e.start < 0 ? count : std::min(e.start, count);
    s.segment_length = e.length > 0 ? std::min(e.length, count - s.cursor) : 0;
}

void ime_committed(ImeState& s) { clear_composition(s); }

void ime_begin_frame(ImeState& s) {
    s.focused_field = 0;
    s.want_rect = false;
}

void ime_end_frame(ImeState& s) {
    // A commit its field did not take in the frame after it was made is not kept for later.
    if (!s.commit.empty() && --s.commit_frames <= 0) {
        s.commit.clear();
        s.commit_owner = 0;
    }
    if (s.composition.empty()) return;
    if (s.owner == 0) {
        s.owner = s.focused_field;
        return;
    }
    if (s.focused_field == s.owner) return;
    // The field lost the focus (a click elsewhere, a dialog, another note): the composition goes
    // into it as if committed, and the input method forgets it.
    s.commit = s.composition;
    s.commit_owner = s.owner;
    s.commit_frames = 1;
    // A text field of the toolkit keeps its caret in its edit state until another one takes it.
    const ImGuiInputTextState* field = GImGui ? &GImGui->InputTextState : nullptr;
    s.commit_at = field && field->ID == s.owner ? field->Stb.cursor : -1;
    clear_composition(s);
    s.reset_requested = true;
}

std::optional<std::string> ime_take_commit(ImeState& s, ImGuiID field) {
    if (s.commit.empty() || field == 0 || s.commit_owner != field) return std::nullopt;
    std::string text = std::move(s.commit);
    s.commit.clear();
    s.commit_owner = 0;
    return text;
}

bool ime_shown_in(const ImeState& s, ImGuiID field) {
    return !s.composition.empty() && field != 0 && (s.owner == 0 || s.owner == field);
}

void ime_field_focused(ImeState& s, ImGuiID field, ImVec2 caret, float height) {
    s.focused_field = field;
    s.want_rect = true;
    s.x = caret.x;
    s.y = caret.y;
    s.height = height;
}

namespace {

float text_width(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace

float ime_composition_width(ImFont* font, float size, const ImeState& s) {
    const DisplayText shown = DisplayText::plain(s.composition);
    font_atlas().want_text(shown.view());
    return text_width(font, size, shown.view());
}

ImeDrawn ime_draw_composition(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, float line_height,
                              const ImeState& s) {
    // The composition as it stands, unshaped (a code point that could be a glyph slot as the
    // missing-glyph mark); its caret and segment are counted in its characters, which that keeps.
    const DisplayText shown = DisplayText::plain(s.composition);
    const std::string_view text = shown.view();
    font_atlas().want_text(text);
    const size_t cursor = char_to_byte(text, static_cast<size_t>(std::max(0, s.cursor)));
    const size_t segment_end = char_to_byte(text, static_cast<size_t>(std::max(0, s.cursor + s.segment_length)));
    const float cursor_x = pos.x + text_width(font, size, text.substr(0, cursor));
    const float width = text_width(font, size, text);
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    const float underline_y = pos.y + line_height - 2.0f;
    if (segment_end > cursor) {
        // The segment being converted: on the selection's colour, underlined thickly.
        const float end_x = pos.x + text_width(font, size, text.substr(0, segment_end));
        dl->AddRectFilled(ImVec2(cursor_x, pos.y), ImVec2(end_x, pos.y + line_height),
                          ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
        dl->AddLine(ImVec2(cursor_x, underline_y), ImVec2(end_x, underline_y), col, 3.0f);
    }
    dl->AddText(font, size, ImVec2(pos.x, pos.y + (line_height - size) * 0.5f), col, text.data(),
                text.data() + text.size());
    dl->AddLine(ImVec2(pos.x, underline_y), ImVec2(pos.x + width, underline_y), col, 1.0f);
    // The input method's caret while it composes; while it converts, the marked segment shows
    // where it is.
    if (segment_end <= cursor)
        dl->AddLine(ImVec2(cursor_x, pos.y + 1.0f), ImVec2(cursor_x, pos.y + line_height - 1.0f), col, 1.0f);
    return ImeDrawn{width, cursor_x};
}

bool ime_text_field_take_commit(const char* label, std::string& text) {
    ImeState& s = ime_state();
    const int at = s.commit_at;
    std::optional<std::string> committed = ime_take_commit(s, ImGui::GetID(label));
    if (!committed) return false;
    text.insert(at < 0 ? text.size() : char_to_byte(text, static_cast<size_t>(at)), *committed);
    return true;
}

void ime_text_field_drawn() {
    ImGuiContext& g = *GImGui;
    const ImGuiID id = g.LastItemData.ID;
    const ImGuiInputTextState& field = g.InputTextState;
    if (id == 0 || g.ActiveId != id || field.ID != id) return;
    ImeState& s = ime_state();
    // The field placed the toolkit's own input-method position one point left of its caret, at
    // the top of the caret's line.
    const ImVec2 caret(g.PlatformImePos.x + 1.0f, g.PlatformImePos.y);
    const float line_height = g.FontSize;
    ime_field_focused(s, id, caret, line_height);
    if (!ime_shown_in(s, id)) return;
    const ImRect frame = g.LastItemData.Rect;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(frame.Min, frame.Max, true);
    // The rest of the caret's line is covered and drawn again after the composition. A hidden
    // (password) field shows no text of its own.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec4 fill = style.Colors[ImGuiCol_FrameBg];
    const ImVec4 under = style.Colors[ImGuiCol_WindowBg];
    fill = ImVec4(fill.x * fill.w + under.x * (1 - fill.w), fill.y * fill.w + under.y * (1 - fill.w),
                  fill.z * fill.w + under.z * (1 - fill.w), 1.0f);
    dl->AddRectFilled(caret, ImVec2(frame.Max.x - style.FramePadding.x * 0.5f, caret.y + line_height),
                      ImGui::ColorConvertFloat4ToU32(fill));
    const ImeDrawn drawn = ime_draw_composition(dl, g.Font, g.FontSize, caret, line_height, s);
    if ((field.Flags & ImGuiInputTextFlags_Password) == 0) {
        std::string rest;
        for (int i = field.Stb.cursor; i < field.CurLenW && field.TextW[i] != '\n'; ++i)
            append_utf8(rest, static_cast<char32_t>(field.TextW[i]));
        const DisplayText shown = DisplayText::plain(rest);
        dl->AddText(g.Font, g.FontSize, ImVec2(caret.x + drawn.width, caret.y), ImGui::GetColorU32(ImGuiCol_Text),
                    shown.data(), shown.data() + shown.size());
    }
    dl->PopClipRect();
    s.x = drawn.caret_x;
}
