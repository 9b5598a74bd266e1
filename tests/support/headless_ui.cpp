#include "support/headless_ui.hpp"

#include "ui/test_registry.hpp"

HeadlessUi::HeadlessUi(ImVec2 display) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Key map for 1.86's legacy key array: ImGuiKey values index KeysDown directly.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels_, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    test_registry_enable(true);
}

HeadlessUi::~HeadlessUi() {
    test_registry_enable(false);
    ImGui::DestroyContext(ctx_);
}

void HeadlessUi::frame(int count) {
    ImGui::SetCurrentContext(ctx_);
    for (int i = 0; i < count; ++i) {
        test_registry_clear();
        ImGui::NewFrame();
        if (draw_) draw_();
        ImGui::Render();
    }
}

void HeadlessUi::move_mouse(ImVec2 pos) {
    ImGui::GetIO().MousePos = pos;
    frame();
}

void HeadlessUi::click(ImVec2 pos, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
}

void HeadlessUi::double_click(ImVec2 pos) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    frame();
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
}

bool HeadlessUi::click_item(const std::string& id, int button) {
    frame();
    auto rect = test_registry_find(id);
    if (!rect) return false;
    click(ImVec2((rect->Min.x + rect->Max.x) * 0.5f, (rect->Min.y + rect->Max.y) * 0.5f), button);
    return true;
}

void HeadlessUi::press_key(ImGuiKey key, bool ctrl, bool shift, bool alt) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    frame();
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
}

void HeadlessUi::type_text(const std::string& utf8) {
    ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
    frame();
}
