#include "app/program.hpp"

#include <imgui.h>

#include <cstdio>

#include "platform/system.hpp"
#include "ui/window.hpp"

int run_program(int argc, char** argv) {
    (void)argc;
    (void)argv;
    ignore_sigpipe();
    WindowOptions options;
    WindowHooks hooks;
    hooks.update = [] {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos);
        ImGui::SetNextWindowSize(vp->WorkSize);
        ImGui::Begin("pn-main", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        ImGui::TextUnformatted("Pebblenotes");
        ImGui::End();
    };
    if (auto err = run_window(options, hooks)) {
        std::fprintf(stderr, "Error: %s\n", err->c_str());
        return 1;
    }
    return 0;
}
