#include "ui/theme.hpp"

ImVec4 to_imvec4(Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
ImU32 to_imu32(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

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
}

void apply_theme(ImGuiContext* ctx, Theme theme, float body_size) {
    UiStyle style;
    build_base_style(theme_visuals(theme), body_size, style);
    g_style = style;
    ImGuiContext* prev = ImGui::GetCurrentContext();
    if (ctx) ImGui::SetCurrentContext(ctx);
    ImGui::GetStyle() = style.imgui;
    if (ctx) ImGui::SetCurrentContext(prev);
}

const UiStyle& current_ui_style() { return g_style; }
