#pragma once
// The program-wide font manager keeps pointers to the fonts it baked into the atlas of the
// ImGui context that was current then. Interface tests make and destroy contexts, so a test
// bakes the manager's fonts into its own context first, and afterwards hands them to a
// context that lives until the process ends, so that no later test meets fonts of a context
// that is gone.
#include <imgui.h>

#include "ui/font_atlas.hpp"

// Bakes the manager's fonts into the current context (texture id 1, as the headless fixture).
inline void bake_fonts_here() {
    font_atlas().build();
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
}

// Re-bakes the manager's fonts into a context that is never destroyed; the current context
// stays current.
inline void park_fonts() {
    static ImGuiContext* parking = ImGui::CreateContext();
    ImGuiContext* current = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(parking);
    bake_fonts_here();
    ImGui::SetCurrentContext(current);
}
