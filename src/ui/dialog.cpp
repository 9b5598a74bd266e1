#include "ui/dialog.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"
#include "ui/test_registry.hpp"
#include "ui/text_field.hpp"
#include "ui/theme.hpp"

namespace {

// The content area a dialog is placed in.
void content_area(const DialogWindowOptions& options, ImVec2& min, ImVec2& max) {
    if (options.area_max.x > options.area_min.x && options.area_max.y > options.area_min.y) {
        min = options.area_min;
        max = options.area_max;
        return;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    min = vp->WorkPos;
    max = ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
}

// A rounded rectangle moved by the shadow's offset and grown by its spread, its edge fading out
// over the blur width (the anti-aliased fill's fringe, widened to the blur). Drawn outside the
// window's clip rectangle.
void draw_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const DialogShadow& shadow) {
    const ImU32 col = to_imu32(shadow.color);
    if ((col & IM_COL32_A_MASK) == 0) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    list->PushClipRect(ImVec2(vp->Pos.x - 1, vp->Pos.y - 1),
                       ImVec2(vp->Pos.x + vp->Size.x + 1, vp->Pos.y + vp->Size.y + 1), false);
    const ImVec2 a(min.x + shadow.offset.x - shadow.spread, min.y + shadow.offset.y - shadow.spread);
    const ImVec2 b(max.x + shadow.offset.x + shadow.spread, max.y + shadow.offset.y + shadow.spread);
    const float keep_fringe = list->_FringeScale;
    const ImDrawListFlags keep_flags = list->Flags;
    list->_FringeScale = std::max(1.0f, shadow.blur);
    list->Flags |= ImDrawListFlags_AntiAliasedFill;
    list->PathRect(a, b, rounding);
    list->PathFillConvex(col);
    list->_FringeScale = keep_fringe;
    list->Flags = keep_flags;
    list->PopClipRect();
}

// Scroll areas being drawn: where their measured content size is kept (in the parent window's
// storage, which the child cannot reach by itself).
struct ScrollAreaFrame {
    ImGuiStorage* storage;
    ImGuiID width_key, height_key;
};
std::vector<ScrollAreaFrame> g_scroll_areas;

// Dialog windows being drawn: where their close control goes and what it clears.
constexpr float CLOSE_SIZE = 22.0f;
struct OpenDialog {
    std::string close_id;
    ImVec2 close_pos;
    bool* open;
    Color color, hover;
    ImGuiWindow* window = nullptr;
};
std::vector<OpenDialog> g_open_dialogs;

// The frame in which a dialog last asked for another frame (a field's focus request, a window
// still fitting its contents).
int g_frame_wanted_at = -1;
void want_another_frame() { g_frame_wanted_at = ImGui::GetFrameCount(); }

// The field that asked for the keyboard focus, and in which frame.
ImGuiID g_focus_asked_by = 0;
int g_focus_asked_at = -1;

// The close control: an × drawn with two strokes in a square of `size`.
bool close_control(const char* id, float size, Color color, Color hover) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID gid = window->GetID(id);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size, pos.y + size));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, gid)) return false;
    bool hovered = false, held = false;
    bool clicked = ImGui::ButtonBehavior(bb, gid, &hovered, &held);
    if (enter_on_focused_item()) clicked = true;
    ImDrawList* dl = window->DrawList;
    if (hovered || held) dl->AddCircleFilled(bb.GetCenter(), size * 0.5f, to_imu32(hover));
    const float r = size * 0.22f;
    const ImVec2 c = bb.GetCenter();
    dl->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), to_imu32(color), 1.5f);
    dl->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), to_imu32(color), 1.5f);
    if (ImGui::IsItemFocused() && !hovered) ImGui::RenderNavHighlight(bb, gid);
    return clicked;
}

}  // namespace

DialogAnchor dialog_anchor(DialogPlacement placement, ImVec2 area_min, ImVec2 area_max) {
    const float cx = (area_min.x + area_max.x) * 0.5f;
    if (placement == DialogPlacement::TopCentered) {
        const float down = std::clamp((area_max.y - area_min.y) * 0.08f, 24.0f, 90.0f);
        return DialogAnchor{ImVec2(cx, area_min.y + down), ImVec2(0.5f, 0.0f)};
    }
    return DialogAnchor{ImVec2(cx, (area_min.y + area_max.y) * 0.5f - 20.0f), ImVec2(0.5f, 0.5f)};
}

bool begin_dialog_window(const char* id, DisplayView title, const Palette& palette, bool* open,
                         const DialogWindowOptions& options) {
    ImVec2 area_min, area_max;
    content_area(options, area_min, area_max);
    const DialogAnchor anchor = dialog_anchor(options.placement, area_min, area_max);
    ImGui::SetNextWindowPos(anchor.pos, ImGuiCond_Always, anchor.pivot);
    if (options.default_width > 0.0f)
        ImGui::SetNextWindowSizeConstraints(ImVec2(options.default_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    // The frame is drawn here (fill, border, shadow), not by the toolkit: its background is off,
    // which also keeps the theme's own window shadow away.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(DIALOG_PADDING, DIALOG_PADDING));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, DIALOG_ROUNDING);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar;
    const bool visible = ImGui::Begin(id, nullptr, flags);
    mark_dialog_window();
    ImGui::PopStyleVar(3);
    if (!visible) return false;

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 min = window->Pos, max(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
    ImDrawList* dl = window->DrawList;
    draw_shadow(dl, min, max, DIALOG_ROUNDING, DialogShadow{});
    // The whole window, not the toolkit's inner clip rectangle (half the margin inside it).
    dl->PushClipRect(min, max, false);
    dl->AddRectFilled(min, max, to_imu32(palette.colors[PAL_CARD]), DIALOG_ROUNDING);
    dl->AddRect(min, max, to_imu32(palette.colors[PAL_OUTLINE]), DIALOG_ROUNDING, 0, 1.0f);
    dl->PopClipRect();

    // Title row: the title, and room for the close control at the right edge. The control itself
    // is drawn by end_dialog_window, after the body: an item drawn before an active text field
    // cannot be pressed while the field has the keyboard.
    const float row_top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(row_top + (CLOSE_SIZE - DIALOG_TITLE_SIZE) * 0.5f);
    const WidgetResponse t = plain_label(title, DIALOG_TITLE_SIZE, palette.colors[PAL_TEXT], true);
    const float title_right = t.max.x - window->Pos.x;
    const float right = std::max(title_right + 16.0f, ImGui::GetWindowContentRegionMax().x - CLOSE_SIZE);
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPos(ImVec2(right, row_top));
    const ImVec2 close_pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(CLOSE_SIZE, CLOSE_SIZE));
    g_open_dialogs.push_back(OpenDialog{std::string(id) + "/close", close_pos, open, palette.colors[PAL_MUTED_TEXT],
                                        palette.colors[PAL_HOVER], window});
    dialog_space(8.0f);
    if (options.default_width > 0.0f) dialog_min_width(options.default_width - 2.0f * DIALOG_PADDING);
    return true;
}

void end_dialog_window() {
    // Only windows that begin drew have a frame here; a skipped window has none.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (!g_open_dialogs.empty() && g_open_dialogs.back().window == window) {
        const OpenDialog d = g_open_dialogs.back();
        g_open_dialogs.pop_back();
        const ImVec2 keep_max = window->DC.CursorMaxPos;
        ImGui::SetCursorScreenPos(d.close_pos);
        if (close_control("##pn-dialog-close", CLOSE_SIZE, d.color, d.hover) && d.open) *d.open = false;
        test_registry_record_last_item(d.close_id);
        window->DC.CursorMaxPos = keep_max;  // the control lies inside the window's contents already
        // The window takes the size of what was drawn in this frame only in the next one.
        const ImVec2 ideal(IM_FLOOR(std::max(keep_max.x, window->DC.IdealMaxPos.x) - window->DC.CursorStartPos.x),
                           IM_FLOOR(std::max(keep_max.y, window->DC.IdealMaxPos.y) - window->DC.CursorStartPos.y));
        if (window->Appearing || std::abs(ideal.x - window->ContentSizeIdeal.x) >= 1.0f ||
            std::abs(ideal.y - window->ContentSizeIdeal.y) >= 1.0f)
            want_another_frame();
    }
    ImGui::End();
}

void dialog_min_width(float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, window->DC.CursorStartPos.x + width);
}

void dialog_space(float height) {
    // One item spacing and `height` between the items above and below, not two spacings.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, height)));
}

bool begin_dialog_scroll_area(const char* id, float max_height, float width) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGui::PushID(id);
    const ImGuiID wkey = ImGui::GetID("pn-content-w"), hkey = ImGui::GetID("pn-content-h");
    ImGui::PopID();
    const float content_w = storage->GetFloat(wkey, 0.0f);
    const float content_h = storage->GetFloat(hkey, -1.0f);
    // Unmeasured (first frame): the full height; afterwards as high as the contents.
    float h = content_h < 0.0f ? max_height : std::min(content_h, max_height);
    h = std::max(h, 1.0f);
    float w = std::max(ImGui::GetContentRegionAvail().x, content_w);
    if (content_h > max_height) w = std::max(w, content_w + ImGui::GetStyle().ScrollbarSize);
    if (width > 0.0f) w = width;
    g_scroll_areas.push_back(ScrollAreaFrame{storage, wkey, hkey});
    return ImGui::BeginChild(id, ImVec2(w, h), false, ImGuiWindowFlags_NoBackground);
}

void end_dialog_scroll_area() {
    ImGuiWindow* child = ImGui::GetCurrentWindow();
    if (!g_scroll_areas.empty()) {
        const ScrollAreaFrame f = g_scroll_areas.back();
        g_scroll_areas.pop_back();
        const ImVec2 size(child->DC.CursorMaxPos.x - child->DC.CursorStartPos.x,
                          child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y);
        const ImVec2 measured(std::max(0.0f, size.x), std::max(0.0f, size.y));
        if (std::abs(f.storage->GetFloat(f.width_key, -1.0f) - measured.x) >= 1.0f ||
            std::abs(f.storage->GetFloat(f.height_key, -1.0f) - measured.y) >= 1.0f)
            want_another_frame();
        f.storage->SetFloat(f.width_key, measured.x);
        f.storage->SetFloat(f.height_key, measured.y);
    }
    ImGui::EndChild();
}

void dialog_spinner(const char* id, float radius, Color color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + radius * 2.0f, pos.y + radius * 2.0f));
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, window->GetID(id))) return;
    want_another_frame();  // it turns with the clock
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    const ImVec2 c = bb.GetCenter();
    ImDrawList* dl = window->DrawList;
    dl->PathClear();
    dl->PathArcTo(c, radius - 1.5f, start, start + IM_PI * 1.5f, 24);
    dl->PathStroke(to_imu32(color), 0, 2.5f);
}

bool dialog_field_wants_focus(ImGuiID field_id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiWindow* root = window->RootWindow;
    if (ImGui::IsWindowAppearing() && window == root) return true;
    if (root->Appearing) return true;
    if (g.ActiveId != 0) return false;  // the field itself, a button being pressed, another field
    if (ImGui::IsAnyMouseDown()) return false;
    // The keyboard is on another item of this dialog (a button reached with the arrow keys; a
    // button last clicked with the mouse does not count).
    if (!g.NavDisableHighlight && g.NavWindow && g.NavWindow->RootWindow == root && g.NavId != 0 &&
        g.NavId != field_id)
        return false;
    return true;
}

bool dialog_wants_another_frame() { return g_frame_wanted_at == ImGui::GetFrameCount(); }

ImGuiID dialog_field_asking_focus() { return g_focus_asked_at == ImGui::GetFrameCount() ? g_focus_asked_by : 0; }

bool dialog_text_field(const char* id, DisplayView hint, std::string& text, float width) {
    font_atlas().want_text(hint.text());
    font_atlas().want_text(text);
    const ImGuiID gid = ImGui::GetID(id);
    const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    if (!disabled && dialog_field_wants_focus(gid)) {
        // ImGui keeps the caret of the last text field it edited: a dialog opened again would
        // put what is typed where the caret was last time, inside the new text. A dialog that
        // appears starts its field afresh, with the whole text selected to be typed over.
        if (ImGui::IsWindowAppearing() || ImGui::GetCurrentWindow()->RootWindow->Appearing) {
            ImGuiInputTextState* kept = ImGui::GetInputTextState(gid);
            if (kept && ImGui::GetActiveID() != gid) kept->ID = 0;
        }
        ImGui::SetKeyboardFocusHere();
        want_another_frame();
        g_focus_asked_by = gid;
        g_focus_asked_at = ImGui::GetFrameCount();
    }
    ImGui::SetNextItemWidth(width);
    TextFieldOptions options;
    options.flags = ImGuiInputTextFlags_EnterReturnsTrue;
    bool enter = text_field(id, text, options);
    draw_field_hint(hint, text.empty());
    test_registry_record_last_item(id);
    // Enter counts only when it went down while the field had the keyboard: one held down from
    // another widget (the search field, whose Enter gave the focus back to this field) repeats
    // here, and is not this field's.
    if (enter) {
        const ImGuiContext& g = *GImGui;
        const ImGuiIO& io = g.IO;
        float down = 0.0f;
        for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
            const int index = io.KeyMap[key];
            if (index >= 0 && index < IM_ARRAYSIZE(io.KeysDownDuration) && io.KeysDownDuration[index] >= 0.0f)
                down = std::max(down, io.KeysDownDuration[index]);
        }
        if (down > g.LastActiveIdTimer) enter = false;
    }
    return enter;
}

WidgetResponse dialog_button(const char* id, DisplayView text, const Palette& palette, DialogButtonKind kind) {
    const UiStyle& ui = current_ui_style();
    FramedButtonStyle style;
    style.text_size = 14.0f;
    style.min_h = ui.interact_height > 0.0f ? ui.interact_height : 28.0f;
    style.padding = ImVec2(12.0f, 4.0f);
    if (kind == DialogButtonKind::Danger) {
        style.fill = palette.colors[PAL_DANGER];
        style.hover_fill = palette.colors[PAL_DANGER];
        style.text_color = Color{255, 255, 255, 255};
    } else {
        style.fill = to_color(ui.visuals.inactive.fill);
        style.text_color = palette.colors[PAL_TEXT];
        style.outline = to_color(ui.visuals.inactive.stroke);
        style.outline_width = ui.visuals.inactive.stroke_width;
    }
    style.rounding = ui.visuals.inactive.rounding;
    const WidgetResponse r = framed_button(id, text, style);
    test_registry_record(id, r.min, r.max);
    return r;
}
