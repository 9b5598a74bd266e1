/*
 * Drawing helpers for the settings window: headings, notes, separators, combo faces, checkboxes,
 * sliders, text fields, and text cut to fit with an ellipsis, including right-to-left text that is
 * wrapped or aligned by hand. ReadingRow and ReadingWrap lay items out in reading order. Construct
 * one at the cursor, call place before each item, then call end so the layout continues below.
 * Most widgets record their rectangles or drawn text in the test registry. Text is passed to the
 * font atlas so that glyphs missing from the atlas can be baked for later frames.
 */
#include "ui/settings_parts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "shape/shaping.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

void settings_heading(const Palette& palette, DisplayView text) {
    // The hand-laid right-to-left label is used only when both the interface and the text itself
    // read right to left.
    if (ui_is_rtl() && text.rtl()) rtl_label(text, 12.5f, palette.colors[PAL_TEXT], true);
    else sized_text_label(LabelOptions{12.5f, palette.colors[PAL_TEXT], true, true, true}, text);
}

void settings_subheading(const Palette& palette, DisplayView text) {
    settings_line(text, 12.0f, palette.colors[PAL_TEXT]);
}

void settings_note(const Palette& palette, DisplayView text, float size) {
    settings_line(text, size, palette.colors[PAL_MUTED_TEXT]);
}

void settings_line(DisplayView text, float size, Color color) { lang_label(text, size, color); }

// Backs up the spacing the previous item left, so the gap becomes height plus one item spacing
// rather than two. A negative height counts as zero.
void settings_space(float height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, height)));
}

void settings_separator(const Palette& palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The half-pixel offset puts the one-pixel line on a pixel row, and the Dummy reserves that
    // row so the next item starts below it.
    window->DrawList->AddLine(ImVec2(pos.x, pos.y + 0.5f), ImVec2(pos.x + w, pos.y + 0.5f),
                              to_imu32(palette.colors[PAL_OUTLINE]), 1.0f);
    ImGui::Dummy(ImVec2(w, 1.0f));
}

// Left-to-right text, or any text in a left-to-right interface, is shortened by ellipsize.
// Right-to-left text is returned whole when it fits, and otherwise loses characters from its left
// end.
DisplayText fit_text(DisplayView shown, float size, float max_width) {
    font_atlas().want_text("\xE2\x80\xA6");  // from the next frame on where it was not baked yet
    if (!(ui_is_rtl() && shown.rtl())) return ellipsize(shown, size, max_width);
    if (text_size(shown, size).x <= max_width) return shown;
    const std::string_view text = shown.text();
    const DisplayView ellipsis =
        proportional_font(size)->FindGlyphNoFallback(0x2026) ? DisplayView("\xE2\x80\xA6") : DisplayView("...");
    // Shaped right-to-left text is in display order: its reading starts at the right, so the
    // longest right part that fits is kept and the ellipsis stands at its left.
    const float ell_w = text_size(ellipsis, size).x;
    size_t keep = text.size();
    // Each step drops one UTF-8 character from the left, and the first remainder that fits
    // together with the ellipsis is the longest possible. If none fits, keep stays at the end and
    // only the ellipsis is returned.
    for (size_t i = 0; i < text.size(); utf8_next(text, i)) {
        if (text_size(shown.substr(i), size).x + ell_w <= max_width) {
            keep = i;
            break;
        }
    }
    return ellipsis + shown.substr(keep);
}

// Greedy word wrap on single spaces. Each candidate line is reshaped as a whole and measured, and
// the lines come back top to bottom. Runs of spaces give empty words, which are skipped.
std::vector<DisplayText> rtl_paragraph_lines(std::string_view text, float size, float width) {
    std::vector<DisplayText> lines;
    std::string line;     // the line being filled, in reading order
    DisplayText shaped;   // and shaped
    size_t pos = 0;
    while (pos < text.size()) {
        size_t blank = text.find(' ', pos);
        if (blank == std::string_view::npos) blank = text.size();
        const std::string_view word = text.substr(pos, blank - pos);
        pos = blank + 1;
        if (word.empty()) continue;
        std::string longer = line.empty() ? std::string(word) : line + " " + std::string(word);
        DisplayText longer_shaped = shape_text(longer, true);
        // A word that starts a line is always taken, even when it is wider than the width alone.
        // fit_text then cuts such a line with an ellipsis.
        if (!line.empty() && text_size(longer_shaped, size).x > width) {
            lines.push_back(std::move(shaped));
            line = std::string(word);
            shaped = shape_text(line, true);
        } else {
            line = std::move(longer);
            shaped = std::move(longer_shaped);
        }
    }
    if (!line.empty()) lines.push_back(std::move(shaped));
    for (DisplayText& l : lines) l = fit_text(l, size, width);
    return lines;
}

void rtl_paragraph(std::string_view text, float size, Color color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 start = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    float y = start.y;
    for (const DisplayText& line : rtl_paragraph_lines(text, size, width)) {
        const ImVec2 s = text_size(line, size);
        settings_text_at(window->DrawList, ImVec2(start.x + width - s.x, y), line, size, color);
        y += s.y;
    }
    ImGui::Dummy(ImVec2(width, std::max(y - start.y, size)));
}

bool settings_combo(const char* id, DisplayView preview, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The toolkit draws the face's text from the frame padding up to its arrow, a square as
    // high as the frame.
    const float room = std::max(1.0f, width - ImGui::GetFrameHeight() - style.FramePadding.x);
    const DisplayText shown = fit_text(preview, ImGui::GetFontSize(), room);
    font_atlas().want_text(shown.view());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(id, shown.c_str());
    // A leading "##" is dropped for the registry key, so "##lang" is recorded as "lang".
    const std::string key = std::string(id).substr(std::string_view(id).starts_with("##") ? 2 : 0);
    test_registry_record(key, pos, ImVec2(pos.x + width, pos.y + ImGui::GetFrameHeight()));
    test_registry_record_text(shown.view(), ImVec2(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y),
                              ImGui::GetFontSize(), ImGui::GetColorU32(ImGuiCol_Text), false, ImGui::GetFont());
    return open;
}

// Draws straight into the draw list without creating an item, so the cursor does not move. Empty
// text returns before asking for glyphs or recording anything.
void settings_text_at(ImDrawList* list, ImVec2 pos, DisplayView shown, float size, Color color) {
    const std::string_view text = shown.text();
    if (text.empty()) return;
    font_atlas().want_text(text);
    ImFont* font = proportional_font(size);
    const ImU32 col = to_imu32(color);
    test_registry_record_text(text, pos, size, col, false, font);
    list->AddText(font, size, pos, col, text.data(), text.data() + text.size());
}

// In a right-to-left interface, items fill from the right edge leftward, and otherwise from the
// left. Nothing stops items from running past the opposite edge.
ReadingRow::ReadingRow(float height, float spacing) : height_(height), spacing_(spacing), rtl_(ui_is_rtl()) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    start_x_ = pos.x;
    top_ = pos.y;
    left_ = pos.x;
    right_ = pos.x + std::max(1.0f, ImGui::GetContentRegionAvail().x);
}

void ReadingRow::place(float w, float h) {
    float x;
    if (rtl_) {
        x = right_ - w;
        right_ = x - spacing_;
    } else {
        x = left_;
        left_ += w + spacing_;
    }
    // Centers the item vertically in the row: a row 20 high with an item 13 high puts the item 3.5
    // below the top.
    ImGui::SetCursorScreenPos(ImVec2(x, top_ + (height_ - h) * 0.5f));
}

void ReadingRow::end() {
    // Returns to the row's start and reserves its height, so the next item goes below the row.
    ImGui::SetCursorScreenPos(ImVec2(start_x_, top_));
    ImGui::Dummy(ImVec2(0.0f, height_));
}

// Like ReadingRow, but moves to a new line when the next item does not fit. Each line is as high
// as its tallest item.
ReadingWrap::ReadingWrap(float spacing_x, float spacing_y)
    : spacing_x_(spacing_x), spacing_y_(spacing_y), rtl_(ui_is_rtl()) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    left_ = pos.x;
    right_ = pos.x + std::max(1.0f, ImGui::GetContentRegionAvail().x);
    x_ = rtl_ ? right_ : left_;
    top_ = pos.y;
}

void ReadingWrap::place(float w, float h) {
    const bool fits = rtl_ ? x_ - w >= left_ : x_ + w <= right_;
    // The first item is placed on the first line even when it is too wide. A later item that does
    // not fit starts a new line at the reading-start edge.
    if (!first_ && !fits) {
        top_ += line_h_ + spacing_y_;
        line_h_ = 0;
        x_ = rtl_ ? right_ : left_;
    }
    first_ = false;
    const float x = rtl_ ? x_ - w : x_;
    x_ = rtl_ ? x - spacing_x_ : x + w + spacing_x_;
    line_h_ = std::max(line_h_, h);
    ImGui::SetCursorScreenPos(ImVec2(x, top_));
}

void ReadingWrap::end() {
    // top_ is the last line's top, so reserving line_h_ from there covers every line.
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    ImGui::Dummy(ImVec2(0.0f, line_h_));
}

float control_height() { return ImGui::GetFrameHeight(); }

void row_label(ReadingRow& row, DisplayView text, float size, Color color) {
    const ImVec2 s = text_size(text, size);
    row.place(s.x, s.y);
    plain_label(text, size, color);
}

namespace {

// The room at the right end of an empty right-to-left field that the caret takes beside the hint.
constexpr float CARET_ROOM = 3.0f;

// A field of a right-to-left interface whose hint reads right to left. While it is empty, the
// hint stands at its right end, and so does the caret, where the hint's reading starts: the
// toolkit draws the caret after its left padding, which is widened to the whole field for
// that. Typed text is laid out by the toolkit from the left, caret after it. Whether the field
// is empty is judged as it will be after this frame's keys (a typed character, a Backspace or
// Delete over the whole text), so the caret never stands a frame on the wrong side.
bool rtl_hinted_field(const char* id, DisplayView hint, std::string& text, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImGuiID gid = ImGui::GetID(id);
    // The toolkit's edit state is read only while this field has focus. Otherwise the stored text
    // alone decides emptiness.
    ImGuiInputTextState* state = ImGui::GetActiveID() == gid ? ImGui::GetInputTextState(gid) : nullptr;
    bool empty = text.empty();
    if (state) {
        const bool erase = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace)) ||
                           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete));
        const int lo = std::min(state->Stb.select_start, state->Stb.select_end);
        const int hi = std::max(state->Stb.select_start, state->Stb.select_end);
        // hi > 0 keeps an empty field from counting as fully selected.
        const bool all_selected = lo == 0 && hi == state->CurLenW && hi > 0;
        const bool last_char = state->CurLenW == 1 && state->Stb.cursor == 1 &&
                               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace));
        if (erase && (all_selected || last_char)) empty = true;
        // A typed character wins over an erase in the same frame.
        if (io.InputQueueCharacters.Size > 0) empty = false;
        // Resets any horizontal scroll left by the erased text so the caret is not scrolled out of
        // view.
        if (empty) state->ScrollX = 0.0f;
    }
    // Example: width 200 and padding 4 give 195, which puts the caret one pixel inside the right
    // padding. Narrow fields fall back to the normal padding.
    const float caret_pad = std::max(style.FramePadding.x, width - style.FramePadding.x - 1.0f);
    if (empty) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(caret_pad, style.FramePadding.y));
    // No hint is passed to the toolkit, because the hint is drawn by hand below, right-aligned.
    const bool edited = input_text_with_hint(id, "", text, 0);
    if (empty) ImGui::PopStyleVar();
    if (empty && ImGui::IsItemActive())
        test_registry_record(std::string(id) + "/caret", ImVec2(pos.x + caret_pad, pos.y),
                             ImVec2(pos.x + caret_pad + 1.0f, pos.y + ImGui::GetFrameHeight()));
    // Checks the text after this frame's edit, so the hint disappears in the same frame the first
    // character is typed.
    if (text.empty()) {
        const float size = ImGui::GetFontSize();
        const DisplayText shown = fit_text(hint, size, std::max(1.0f, width - 2.0f * style.FramePadding.x - CARET_ROOM));
        const float w = text_size(shown, size).x;
        settings_text_at(ImGui::GetWindowDrawList(),
                         ImVec2(pos.x + width - style.FramePadding.x - CARET_ROOM - w, pos.y + style.FramePadding.y),
                         shown, size,
                         to_color(style.Colors[ImGuiCol_TextDisabled]));
    }
    return edited;
}

}  // namespace

FieldResult row_text_field(ReadingRow& row, const char* id, DisplayView hint, std::string& text, float width,
                           bool password) {
    // Glyphs of a password's content are never requested, and password fields always use the
    // toolkit's own field.
    font_atlas().want_text(hint.text());
    if (!password) font_atlas().want_text(text);
    row.place(width, control_height());
    ImGui::SetNextItemWidth(width);
    ImGuiInputTextFlags flags = 0;
    if (password) flags |= ImGuiInputTextFlags_Password;
    FieldResult r;
    if (!password && ui_is_rtl() && hint.rtl()) r.edited = rtl_hinted_field(id, hint, text, width);
    else r.edited = input_text_with_hint(id, hint, text, flags);
    r.active = ImGui::IsItemActive();
    // Enter counts only in the frame the field loses focus, and key repeats are ignored.
    r.enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    test_registry_record_last_item(id);
    return r;
}

bool settings_checkbox(const char* id, DisplayView label, bool& value, const Palette& palette,
                       DisplayView hover_text) {
    // The row is as high as the taller of the control and the label.
    ReadingRow row(std::max(control_height(), text_size(label, 13.0f).y), 6.0f);
    const bool clicked = row_checkbox(row, id, label, value, palette, hover_text);
    row.end();
    return clicked;
}

bool row_checkbox(ReadingRow& row, const char* id, DisplayView label, bool& value, const Palette& palette,
                  DisplayView hover_text) {
    const float h = control_height();
    const ImVec2 ls = text_size(label, 13.0f);
    row.place(h, h);
    // The "##" prefix gives the checkbox no toolkit label, because the label is drawn beside it as
    // a separate text.
    bool clicked = ImGui::Checkbox((std::string("##") + id).c_str(), &value);
    test_registry_record_last_item(id);
    bool hovered = ImGui::IsItemHovered();
    row.place(ls.x, ls.y);
    const WidgetResponse l = plain_label(label, 13.0f, palette.colors[PAL_TEXT]);
    // Clicking the label toggles the value as well. The hover text shows when either the box or
    // the label is under the mouse.
    if (l.hovered) {
        hovered = true;
        if (ImGui::IsMouseClicked(0)) {
            value = !value;
            clicked = true;
        }
    }
    WidgetResponse hover;
    hover.hovered = hovered;
    attach_hover_text(hover, hover_text);
    return clicked;
}

SliderResult settings_slider(const char* id, DisplayView label, float& value, SliderRange range,
                             const char* format, const Palette& palette) {
    SliderResult r;
    const float h = control_height();
    ReadingRow row(h);
    const ImVec2 ls = text_size(label, 13.0f);
    row.place(ls.x, ls.y);
    plain_label(label, 13.0f, palette.colors[PAL_TEXT]);
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Example: with 500 available and a label 80 wide, 404 is clamped to 300. With 150 available
    // and a label 60 wide, 74 is raised to 120.
    const float w = std::clamp(avail - ls.x - 16.0f, 120.0f, 300.0f);
    row.place(w, h);
    ImGui::SetNextItemWidth(w);
    // The slider works on a copy: a stored value outside its range is left as it is until the
    // slider is dragged.
    float shown = value;
    if (ImGui::SliderFloat(id, &shown, range.min, range.max, format, ImGuiSliderFlags_AlwaysClamp)) {
        const float snapped = snap_to_slider(shown, range);
        // changed is set only when the snapped value differs from the stored one, so a drag that
        // snaps back reports nothing.
        if (snapped != value) {
            value = snapped;
            r.changed = true;
        }
    }
    test_registry_record_last_item(id);
    // released is true in the frame a drag or edit of the slider ends.
    r.released = ImGui::IsItemDeactivatedAfterEdit();
    row.end();
    return r;
}
