/*
 * Checks that apply_theme writes a theme's palette into both the ImGui style of the given context
 * and the UiStyle returned by current_ui_style, that build_base_style derives spacing and text
 * sizes from a base size, and that a pop-up's draw list begins with a black shadow matching the
 * theme. Results are read back through ImGui::GetStyle and current_ui_style right after
 * apply_theme, before any later call replaces them.
 */
#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "ui/theme.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace {
// The comparison is exact, channel by channel: the style colours must be the very floats to_imvec4
// gives for the palette colour, so any rounding or blending on the way in apply_theme fails here.
bool same(const ImVec4& a, Color c) {
    ImVec4 b = to_imvec4(c);
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
}  // namespace

// Every theme in ALL_THEMES is applied at the same base size, and the mapping from palette roles
// to ImGui slots must hold for each; some slots share a role, e.g. FrameBg and ScrollbarBg both
// take PAL_FIELD. Roundings and stroke widths are expected to be the same whatever the theme.
TEST(Theme, PaletteColoursReachImGui) {
    HeadlessUi ui;
    for (Theme t : ALL_THEMES) {
        apply_theme(ui.context(), t, 14.0f);
        const Palette& p = theme_palette(t);
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_TRUE(same(s.Colors[ImGuiCol_Text], p.colors[PAL_TEXT])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_WindowBg], p.colors[PAL_CARD])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_Border], p.colors[PAL_OUTLINE])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_FrameBg], p.colors[PAL_FIELD])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_ButtonHovered], p.colors[PAL_HOVER])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_ButtonActive], p.colors[PAL_ACCENT_TINT])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_TextSelectedBg], p.colors[PAL_SELECTION])) << int(t);
        EXPECT_TRUE(same(s.Colors[ImGuiCol_ScrollbarBg], p.colors[PAL_FIELD])) << int(t);
        const UiStyle& u = current_ui_style();
        EXPECT_TRUE(same(u.visuals.hyperlink, p.colors[PAL_LINK]));
        EXPECT_TRUE(same(u.visuals.panel_fill, p.colors[PAL_PANEL]));
        EXPECT_TRUE(same(u.visuals.active.stroke, p.colors[PAL_ACCENT]));
        EXPECT_TRUE(same(u.visuals.hovered.stroke, p.colors[PAL_STRONG_OUTLINE]));
        EXPECT_EQ(u.visuals.hovered.fg_width, 1.5f);
        EXPECT_EQ(u.visuals.inactive.stroke_width, 0.0f);
        EXPECT_EQ(s.WindowRounding, 12.0f);
        EXPECT_EQ(s.FrameRounding, 8.0f);
        EXPECT_EQ(s.PopupRounding, 8.0f);
    }
}

// Two apply_theme calls in one context with no frame between them show that the second call
// replaces the fills and the shadow at once; the shadow alpha goes from 40/255 for KeepLight to
// 140/255 for Terminal.
TEST(Theme, SwitchingThemeChangesFillsAndShadowAtOnce) {
    HeadlessUi ui;
    apply_theme(ui.context(), Theme::KeepLight, 14.0f);
    EXPECT_TRUE(same(current_ui_style().visuals.panel_fill, rgb(0xffffff)));
    EXPECT_FLOAT_EQ(current_ui_style().visuals.window_shadow.color.w, 40.0f / 255.0f);
    apply_theme(ui.context(), Theme::Terminal, 14.0f);
    const UiStyle& u = current_ui_style();
    EXPECT_TRUE(same(u.visuals.panel_fill, rgb(0x0d1117)));
    EXPECT_TRUE(same(ImGui::GetStyle().Colors[ImGuiCol_FrameBg], rgb(0x21262d)));
    EXPECT_FLOAT_EQ(u.visuals.window_shadow.color.w, 140.0f / 255.0f);
    EXPECT_EQ(u.visuals.window_shadow.color.x, 0.0f);  // black, straight alpha
    EXPECT_EQ(u.visuals.window_shadow.offset.y, 4.0f);
    EXPECT_EQ(u.visuals.window_shadow.blur, 16.0f);
}

// build_base_style fills a fresh UiStyle from the visuals and a base size alone, with no ImGui
// context; at a base size of 10, small text is 8, monospace 9.5 and headings 16.
TEST(Theme, BaseStyleSpacingAndTextSizes) {
    UiStyle style;
    build_base_style(theme_visuals(Theme::Paper), 10.0f, style);
    EXPECT_EQ(style.text.small.size, 8.0f);
    EXPECT_EQ(style.text.monospace.size, 9.5f);
    EXPECT_EQ(style.text.heading.size, 16.0f);
    EXPECT_EQ(style.imgui.ItemSpacing.x, 8.0f);
    EXPECT_EQ(style.imgui.ItemSpacing.y, 8.0f);
    EXPECT_EQ(style.imgui.FramePadding.x, 10.0f);
    EXPECT_EQ(style.imgui.FramePadding.y, 6.0f);
    EXPECT_EQ(style.imgui.WindowPadding.x, 14.0f);
    EXPECT_EQ(style.imgui.ScrollbarSize, 9.0f);
    EXPECT_EQ(style.imgui.GrabMinSize, 12.0f);
    EXPECT_EQ(style.interact_height, 28.0f);
    EXPECT_EQ(style.menu_margin.x, 8.0f);
    EXPECT_EQ(style.scroll_bar_inner_margin, 4.0f);
}

// Each theme gets its own HeadlessUi, so no pop-up or style state carries over from the previous
// theme.
TEST(Theme, PopupsCastTheThemeShadowBehindThemselves) {
    for (Theme t : {Theme::KeepLight, Theme::KeepDark}) {
        HeadlessUi ui;
        apply_theme(ui.context(), t, 14.0f);
        // Set only inside the frame callback; it stays null if BeginPopup never returned true,
        // which the ASSERT after the frames catches.
        ImGuiWindow* popup = nullptr;
        bool open_now = true;
        ui.set_frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("pn-shadow-test", nullptr, ImGuiWindowFlags_NoDecoration);
            // The pop-up is opened only in the first frame; later frames keep it open just by
            // calling BeginPopup.
            if (open_now) ImGui::OpenPopup("pn-shadow-popup");
            open_now = false;
            ImGui::SetNextWindowPos(ImVec2(200, 200));
            if (ImGui::BeginPopup("pn-shadow-popup")) {
                ImGui::Dummy(ImVec2(150, 80));
                // Inside BeginPopup the current window is the pop-up itself, so its Rect and
                // DrawList can be read after the frames end.
                popup = ImGui::GetCurrentWindow();
                ImGui::EndPopup();
            }
            ImGui::End();
        });
        // Three frames give ImGui time to open the pop-up and size it from its contents before its
        // window and draw list are inspected.
        ui.frame(3);
        ASSERT_NE(popup, nullptr);
        const ImRect r = popup->Rect();
        const ImDrawList* list = popup->DrawList;
        ASSERT_FALSE(list->CmdBuffer.empty());
        // The shadow is the first thing the pop-up draws, so it lies under the pop-up's fill,
        // and it reaches below the pop-up's bottom edge (4 down, blurred over 16).
        const ImDrawCmd& first = list->CmdBuffer[0];
        // lowest starts at the pop-up's bottom edge, so it only grows when a shadow vertex lies
        // below that edge; darkest starts at zero alpha.
        float darkest = 0.0f, lowest = r.Max.y;
        for (unsigned i = 0; i < first.ElemCount; ++i) {
            // Each index of the first command is offset by IdxOffset, and the vertex it names by
            // VtxOffset, to reach the vertex actually drawn.
            const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[first.IdxOffset + i] + first.VtxOffset];
            // With ImGui's default packing the alpha sits in the top byte of col, so masking the
            // low 24 bits keeps only pure black vertices, and shifting by 24 yields alpha in
            // 0..255.
            if ((v.col & 0x00FFFFFFu) != 0) continue;  // black only
            darkest = std::max(darkest, static_cast<float>(v.col >> 24));
            lowest = std::max(lowest, v.pos.y);
        }
        // Expected peak shadow alpha on the 0..255 scale for each of the two themes.
        const float alpha = t == Theme::KeepDark ? 140.0f : 40.0f;
        // The darkest vertex must lie above half the theme alpha and not above it; for KeepLight
        // that is between 20 and 40.5, since blurring can fade the shadow but never darken it.
        EXPECT_GT(darkest, alpha * 0.5f) << int(t);
        EXPECT_LE(darkest, alpha + 0.5f) << int(t);
        // The shadow must reach more than 10 below the bottom edge and at most the offset 4 plus
        // the blur 16 plus 1 of slack, so for a bottom edge at 300 the lowest point falls in (310,
        // 321].
        EXPECT_GT(lowest, r.Max.y + 10.0f) << int(t);
        EXPECT_LE(lowest, r.Max.y + 4.0f + 16.0f + 1.0f) << int(t);
    }
}
