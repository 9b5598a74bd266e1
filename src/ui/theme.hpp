#pragma once
// A theme turned into ImGui's style. ImGui's style has one colour per element, not per widget
// state with outlines and shadows; what it cannot hold (outlines per state, link colour, panel
// fill, shadows, the standard interaction height, menu margins, scroll-bar margins, text styles)
// is kept in UiStyle for the program's own widgets to read.
#include <imgui.h>

#include "fonts/palette.hpp"

ImVec4 to_imvec4(Color c);  // straight-alpha colour as ImGui takes it
ImU32 to_imu32(Color c);
Color to_color(const ImVec4& c);  // ImGui's float colour as a straight-alpha colour

struct WidgetVisuals {
    ImVec4 fill;          // background fill
    ImVec4 stroke;        // outline colour
    float stroke_width = 0;
    ImVec4 fg;            // text and foreground strokes
    float fg_width = 1;
    float rounding = 8;
};

struct ShadowVisuals {
    ImVec2 offset{0, 4};
    float blur = 16;
    float spread = 0;
    ImVec4 color;
};

// The theme's look before sizes: ImGui's own light or dark style with the palette's colours
// laid over it, and the per-state values ImGui has no place for.
struct ThemeVisuals {
    Palette palette;
    ImGuiStyle imgui;
    WidgetVisuals noninteractive, inactive, hovered, active, open;
    ImVec4 selection_fill, selection_stroke;
    float selection_stroke_width = 1;
    ImVec4 hyperlink, faint_fill, extreme_fill, panel_fill;
    ImVec4 window_fill, window_stroke;
    float window_stroke_width = 1, window_rounding = 12, menu_rounding = 8;
    ShadowVisuals window_shadow, popup_shadow;
};
ThemeVisuals theme_visuals(Theme theme);

struct UiStyle {
    ThemeVisuals visuals;
    ImGuiStyle imgui;
    TextStyles text;
    float interact_height = 28;
    ImVec2 menu_margin{8, 8};
    float scroll_bar_width = 9, scroll_handle_min_length = 12, scroll_bar_inner_margin = 4, scroll_bar_outer_margin = 0;
};
// Fills `style` from the visuals with the program's spacing and the text sizes of `body_size`.
void build_base_style(const ThemeVisuals& visuals, float body_size, UiStyle& style);
// Installs the theme and base style in the context (whatever the system's dark or light setting),
// and, once per context, the step that draws the theme's shadow behind every pop-up, tooltip and
// floating window when the frame is rendered.
void apply_theme(ImGuiContext* ctx, Theme theme, float body_size);
// The style installed last.
const UiStyle& current_ui_style();
