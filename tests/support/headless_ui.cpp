/*
 * Runs Dear ImGui with no window or GPU for UI tests. The constructor creates and owns a context,
 * fixes the display size and frame time, builds the font atlas only as CPU pixels, and turns on
 * the test registry that records item rectangles by id. Each input helper sets ImGui's IO state
 * and then runs frames through frame(), which clears the registry and then, between NewFrame and
 * Render, calls the draw_ callback inside the IME hooks. A key press or click therefore takes one
 * frame down and one frame up. click_item finds an item's rectangle from a fresh frame and clicks
 * its center.
 */
#include "support/headless_ui.hpp"

#include "ui/ime.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

#include <cfloat>

HeadlessUi::HeadlessUi(ImVec2 display) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // With no file names set, ImGui writes no settings or log files during tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Key map for 1.86's legacy key array: ImGuiKey values index KeysDown directly.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    // ImGui needs a built atlas and a texture id before NewFrame; the pixels are only built, never
    // uploaded.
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
    // Makes this context current again in case another one became current in between.
    ImGui::SetCurrentContext(ctx_);
    for (int i = 0; i < count; ++i) {
        // Clearing the registry each frame means lookups see only the items drawn in the latest
        // frame.
        test_registry_clear();
        ImGui::NewFrame();
        ime_begin_frame(ime_state());
        if (draw_) draw_();
        ime_end_frame(ime_state());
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
    // A frame at the new position first lets hover settle before the button goes down.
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
    // Two press-and-release pairs four frames apart, each frame 1/60 s, so ImGui counts them as
    // one double click.
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
}

bool HeadlessUi::click_item(const std::string& id, int button) {
    // A frame first, so the registry holds the item rectangles as they are now.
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
    // Modifiers are released only after the key-up frame, so both frames see them held.
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
}

void HeadlessUi::type_text(const std::string& utf8) {
    ImGui::GetIO().AddInputCharactersUTF8(utf8.c_str());
    frame();
}

bool HeadlessUi::send_key(const KeyPress& press) {
    // key_filter may take a key before ImGui sees it: one frame still runs and true is returned.
    // Keys missing from the switch only run an idle frame, and both ImGui paths return false.
    if (key_filter && key_filter(press)) {
        frame();
        return true;
    }
    ImGuiKey key = ImGuiKey_COUNT;
    switch (press.key) {
        case Key::Enter: key = ImGuiKey_Enter; break;
        case Key::Escape: key = ImGuiKey_Escape; break;
        case Key::Tab: key = ImGuiKey_Tab; break;
        case Key::Up: key = ImGuiKey_UpArrow; break;
        case Key::Down: key = ImGuiKey_DownArrow; break;
        case Key::Left: key = ImGuiKey_LeftArrow; break;
        case Key::Right: key = ImGuiKey_RightArrow; break;
        case Key::Home: key = ImGuiKey_Home; break;
        case Key::End: key = ImGuiKey_End; break;
        case Key::Backspace: key = ImGuiKey_Backspace; break;
        case Key::Delete: key = ImGuiKey_Delete; break;
        case Key::Space: key = ImGuiKey_Space; break;
        case Key::A: key = ImGuiKey_A; break;
        case Key::C: key = ImGuiKey_C; break;
        case Key::V: key = ImGuiKey_V; break;
        case Key::X: key = ImGuiKey_X; break;
        case Key::Y: key = ImGuiKey_Y; break;
        case Key::Z: key = ImGuiKey_Z; break;
        default: break;
    }
    if (key != ImGuiKey_COUNT) press_key(key, press.ctrl, press.shift, press.alt);
    else frame();
    return false;
}

float drawn_width(std::string_view drawn, float size) {
    // Width of the text in the proportional font at this size, with no wrapping.
    return proportional_font(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, drawn.data(), drawn.data() + drawn.size()).x;
}
