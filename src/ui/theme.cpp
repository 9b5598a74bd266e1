#include "ui/theme.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>

ImVec4 to_imvec4(Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
ImU32 to_imu32(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
Color to_color(const ImVec4& c) {
    auto ch = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color{ch(c.x), ch(c.y), ch(c.z), ch(c.w)};
}

ThemeVisuals theme_visuals(Theme theme) {
    ThemeVisuals v;
    const Palette& p = theme_palette(theme);
    v.palette = p;
    ImGuiStyle& s = v.imgui;
    s = ImGuiStyle();
    if (p.dark) ImGui::StyleColorsDark(&s);
    else ImGui::StyleColorsLight(&s);
    auto P = [&](int i) { return to_imvec4(p.colors[i]); };
    const ImVec4 none(0, 0, 0, 0);

    v.noninteractive = {P(PAL_PANEL), P(PAL_OUTLINE), 1.0f, P(PAL_TEXT), 1.0f, 8};
    v.inactive = {P(PAL_FIELD), none, 0.0f, P(PAL_TEXT), 1.0f, 8};
    v.hovered = {P(PAL_HOVER), P(PAL_STRONG_OUTLINE), 1.0f, P(PAL_TEXT), 1.5f, 8};
    v.active = {P(PAL_ACCENT_TINT), P(PAL_ACCENT), 1.0f, P(PAL_TEXT), 1.5f, 8};
    // An open menu button: only its fill is the theme's; outline and foreground stay ImGui's.
    v.open = {P(PAL_FIELD), s.Colors[ImGuiCol_Border], s.FrameBorderSize, s.Colors[ImGuiCol_Text], 1.0f, 8};
    v.selection_fill = P(PAL_SELECTION);
    v.selection_stroke = P(PAL_TEXT);
    v.hyperlink = P(PAL_LINK);
    v.faint_fill = v.extreme_fill = P(PAL_FIELD);
    v.panel_fill = P(PAL_PANEL);
    v.window_fill = P(PAL_CARD);
    v.window_stroke = P(PAL_OUTLINE);
    // Shadow colour: black at alpha 140 of 255 (dark) or 40 (light), given premultiplied.
    const Color shadow = unpremultiply(Color{0, 0, 0, static_cast<uint8_t>(p.dark ? 140 : 40)});
    v.window_shadow = v.popup_shadow = ShadowVisuals{ImVec2(0, 4), 16, 0, to_imvec4(shadow)};

    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = P(PAL_TEXT);
    c[ImGuiCol_WindowBg] = v.window_fill;
    c[ImGuiCol_PopupBg] = v.window_fill;
    c[ImGuiCol_Border] = v.window_stroke;
    c[ImGuiCol_BorderShadow] = none;
    c[ImGuiCol_FrameBg] = v.inactive.fill;
    c[ImGuiCol_FrameBgHovered] = v.hovered.fill;
    c[ImGuiCol_FrameBgActive] = v.active.fill;
    c[ImGuiCol_Button] = v.inactive.fill;
    c[ImGuiCol_ButtonHovered] = v.hovered.fill;
    c[ImGuiCol_ButtonActive] = v.active.fill;
    c[ImGuiCol_Header] = v.selection_fill;
    c[ImGuiCol_HeaderHovered] = v.hovered.fill;
    c[ImGuiCol_HeaderActive] = v.active.fill;
    c[ImGuiCol_CheckMark] = v.inactive.fg;
    c[ImGuiCol_SliderGrab] = v.inactive.fg;
    c[ImGuiCol_SliderGrabActive] = v.active.fg;
    c[ImGuiCol_Separator] = v.noninteractive.stroke;
    c[ImGuiCol_TextSelectedBg] = v.selection_fill;
    c[ImGuiCol_ScrollbarBg] = v.extreme_fill;
    c[ImGuiCol_TableRowBgAlt] = v.faint_fill;
    c[ImGuiCol_MenuBarBg] = v.panel_fill;
    s.FrameRounding = 8;
    s.GrabRounding = 8;
    s.TabRounding = 8;
    s.FrameBorderSize = 0;  // idle widgets have no outline
    s.WindowRounding = v.window_rounding;
    s.WindowBorderSize = v.window_stroke_width;
    s.PopupRounding = v.menu_rounding;
    s.PopupBorderSize = 1;
    return v;
}

void build_base_style(const ThemeVisuals& visuals, float body, UiStyle& style) {
    style.visuals = visuals;
    ImGuiStyle& s = style.imgui;
    s = visuals.imgui;
    s.ItemSpacing = ImVec2(8, 8);
    s.FramePadding = ImVec2(10, 6);  // inside buttons
    s.WindowPadding = ImVec2(14, 14);
    s.ScrollbarSize = 9;
    s.GrabMinSize = 12;
    style.interact_height = 28;
    style.menu_margin = ImVec2(8, 8);
    style.scroll_bar_width = 9;
    style.scroll_handle_min_length = 12;
    style.scroll_bar_inner_margin = 4;
    style.scroll_bar_outer_margin = 0;
    style.text = text_styles(body);
}

namespace {
UiStyle g_style;

// Owner tag of the shadow step among the context's hooks.
constexpr ImGuiID SHADOW_HOOK_OWNER = 0x504E5348;

// Pop-ups, tooltips and floating windows cast a shadow; the fixed panels (kept behind on focus)
// and the invisible drag strips do not.
const ShadowVisuals* shadow_of(const ImGuiWindow& window) {
    if (!window.Active || window.Hidden || (window.Flags & ImGuiWindowFlags_ChildWindow)) return nullptr;
    if (window.Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Modal))
        return &g_style.visuals.popup_shadow;
    if (window.Flags & (ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground)) return nullptr;
    return &g_style.visuals.window_shadow;
}

// The window's shadow, drawn first in its own draw list so it lies under the window and over
// everything drawn before it: its rectangle moved by the offset and grown by the spread, filled
// in the shadow colour, its edge fading out over the blur width.
void draw_shadow_behind(ImGuiWindow& window, const ShadowVisuals& shadow, const ImRect& viewport) {
    const ImU32 col = ImGui::ColorConvertFloat4ToU32(shadow.color);
    if ((col & IM_COL32_A_MASK) == 0) return;
    ImDrawList* list = window.DrawList;
    if (list->CmdBuffer.Size == 0) list->AddDrawCmd();
    list->PushClipRect(ImVec2(viewport.Min.x - 1, viewport.Min.y - 1), ImVec2(viewport.Max.x + 1, viewport.Max.y + 1),
                       false);  // a command of its own
    const ImVec2 min(window.Pos.x + shadow.offset.x - shadow.spread, window.Pos.y + shadow.offset.y - shadow.spread);
    const ImVec2 max(window.Pos.x + window.Size.x + shadow.offset.x + shadow.spread,
                     window.Pos.y + window.Size.y + shadow.offset.y + shadow.spread);
    // The anti-aliased fill fades its edge over the fringe width: widened to the blur, it is the
    // blurred edge (half inside the rectangle, half outside).
    const float keep_fringe = list->_FringeScale;
    const ImDrawListFlags keep_flags = list->Flags;
    list->_FringeScale = std::max(1.0f, shadow.blur);
    list->Flags |= ImDrawListFlags_AntiAliasedFill;
    list->PathRect(min, max, window.WindowRounding);
    list->PathFillConvex(col);
    list->_FringeScale = keep_fringe;
    list->Flags = keep_flags;
    ImDrawCmd cmd = list->CmdBuffer.back();
    list->CmdBuffer.pop_back();
    list->CmdBuffer.push_front(cmd);
    list->PopClipRect();
}

void draw_window_shadows(ImGuiContext* ctx, ImGuiContextHook* hook) {
    // Once per frame, however often the frame is rendered.
    const intptr_t frame = ctx->FrameCount;
    if (reinterpret_cast<intptr_t>(hook->UserData) == frame) return;
    hook->UserData = reinterpret_cast<void*>(frame);
    const ImGuiViewport* vp = ctx->Viewports.empty() ? nullptr : ctx->Viewports[0];
    const ImRect viewport = vp ? ImRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y))
                               : ImRect(ImVec2(0, 0), ctx->IO.DisplaySize);
    for (ImGuiWindow* window : ctx->Windows)
        if (const ShadowVisuals* shadow = shadow_of(*window)) draw_shadow_behind(*window, *shadow, viewport);
}

void install_shadow_step(ImGuiContext* ctx) {
    for (const ImGuiContextHook& h : ctx->Hooks)
        if (h.Owner == SHADOW_HOOK_OWNER) return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_RenderPre;
    hook.Owner = SHADOW_HOOK_OWNER;
    hook.Callback = draw_window_shadows;
    hook.UserData = reinterpret_cast<void*>(intptr_t{-1});
    ImGui::AddContextHook(ctx, &hook);
}

}  // namespace

void apply_theme(ImGuiContext* ctx, Theme theme, float body_size) {
    UiStyle style;
    build_base_style(theme_visuals(theme), body_size, style);
    g_style = style;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    if (ctx) ImGui::SetCurrentContext(ctx);
    ImGui::GetStyle() = style.imgui;
    if (ImGuiContext* current = ImGui::GetCurrentContext()) install_shadow_step(current);
    if (ctx) ImGui::SetCurrentContext(prev);
}

const UiStyle& current_ui_style() { return g_style; }
