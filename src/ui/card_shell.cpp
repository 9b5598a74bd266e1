#include "ui/card_shell.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/theme.hpp"

CardShell::CardShell(const char* id_scope, std::string_view key, float width, const CardLook& look,
                     const Palette& palette)
    : look_(look), palette_(palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    width_ = std::max(1.0f, width);
    pos_ = window->DC.CursorPos;
    ImGui::PushID(id_scope);
    id_ = window->GetID(key.data(), key.data() + key.size());
    ImGui::PushOverrideID(id_);

    // Content first, the fill behind it once its height is known.
    behind_.begin();
    place_item(ImVec2(pos_.x + look_.padding.x, pos_.y + look_.padding.y));
    inner_right_ = pos_.x + look_.padding.x + std::max(1.0f, width_ - 30.0f);
    inner_.emplace(inner_right_);
    ImGui::BeginGroup();
}

CardShell::~CardShell() {
    if (!ended_) (void)end();
}

CardResponse CardShell::end() {
    CardResponse r;
    if (ended_) return r;
    ended_ = true;
    ImGui::EndGroup();
    inner_.reset();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiContext& g = *GImGui;
    const float content_bottom = ImGui::GetItemRectMax().y;
    const ImVec2 min = pos_;
    const ImVec2 max(pos_.x + width_, content_bottom + look_.padding.y);
    ImDrawList* dl = window->DrawList;
    Color outline{0, 0, 0, 0};
    if (!look_.current && look_.outlined) outline = palette_.colors[PAL_OUTLINE];
    behind_.end(min, max, look_.fill, CARD_ROUNDING, outline);
    if (look_.current) dl->AddRect(min, max, to_imu32(palette_.colors[PAL_ACCENT]), CARD_ROUNDING, 0, 2.0f);

    // The card itself: one item over the whole rectangle, after its content so that the
    // content's chips and buttons keep their own clicks.
    place_item(pos_);
    const ImRect bb(min, max);
    ImGui::ItemSize(bb.GetSize());
    bool held = false;
    if (ImGui::ItemAdd(bb, id_)) {
        r.clicked = ImGui::ButtonBehavior(bb, id_, &r.hovered, &held);
        if (enter_on_focused_item()) r.clicked = true;
    }
    if (look_.take_focus) {
        // Moves the keyboard focus here (from the search box, whose edit ends with it) and shows
        // the focus ring at once.
        ImGui::FocusWindow(window);
        ImGui::SetFocusID(id_, window);
        g.NavDisableHighlight = false;
        g.NavDisableMouseHover = true;
        g.NavMousePosDirty = true;
    }
    r.focused = g.NavId == id_ && g.NavWindow == window;
    r.over_card =
        ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (r.focused && !g.NavDisableHighlight) {
        dl->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), to_imu32(palette_.colors[PAL_ACCENT]),
                    10.0f, 0, 2.0f);
    } else if (r.over_card) {
        dl->AddRect(min, max, to_imu32(palette_.colors[PAL_STRONG_OUTLINE]), CARD_ROUNDING, 0, 1.0f);
    }

    ImGui::PopID();  // override id
    ImGui::PopID();  // id scope
    place_item(ImVec2(pos_.x, max.y));
    r.id = id_;
    r.min = min;
    r.max = max;
    return r;
}

bool card_near_view(float top, float height) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return top + height >= window->ClipRect.Min.y - CARD_VISIBLE_MARGIN &&
           top <= window->ClipRect.Max.y + CARD_VISIBLE_MARGIN;
}
