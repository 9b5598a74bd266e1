#include "ui/clipboard.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/x11_clipboard.hpp"

// After every other header: the window-system information brings in Xlib's macros.
#include <SDL_syswm.h>

namespace {

// What ImGui's clipboard read and write use. ImGui holds on to the text it was given until it
// asks again, so the last text is kept here.
struct ClipboardSource {
    ClipboardReader read;
    ClipboardWriter write;
    std::string text;
    bool failed = false;
    bool copy_failed = false;
};

ClipboardSource& clipboard_source() {
    static ClipboardSource source;
    return source;
}

const char* read_for_imgui(void* user_data) {
    auto& source = *static_cast<ClipboardSource*>(user_data);
    std::optional<std::string> text = source.read ? source.read() : std::optional<std::string>(std::string());
    if (!text) {
        source.failed = true;
        source.text.clear();
        return nullptr;  // nothing is pasted
    }
    // ImGui's one-line text fields drop line breaks and tabs from a paste, running the lines
    // together: such a field gets them as spaces.
    const ImGuiContext& g = *GImGui;
    const bool one_line_field = g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId &&
                                (g.InputTextState.Flags & ImGuiInputTextFlags_Multiline) == 0;
    source.text = one_line_field ? paste_as_one_line(*text) : std::move(*text);
    return source.text.c_str();
}

void write_for_imgui(void* user_data, const char* text) {
    auto& source = *static_cast<ClipboardSource*>(user_data);
    if (!copy_to_clipboard(text ? std::string_view(text) : std::string_view())) source.copy_failed = true;
}

std::string sdl_clipboard_text() {
    char* text = SDL_GetClipboardText();
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

bool sdl_set_clipboard_text(std::string_view text) { return SDL_SetClipboardText(std::string(text).c_str()) == 0; }

// The X11 window behind `window`, or nothing when SDL draws through another video system.
std::optional<unsigned long> x11_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || std::strcmp(driver, "x11") != 0 || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    return info.info.x11.window;
}

}  // namespace

std::string paste_as_one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // CR LF: the LF makes the space
        out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    return out;
}

void use_clipboard_reader(ClipboardReader read) {
    ClipboardSource& source = clipboard_source();
    source.read = std::move(read);
    source.failed = false;
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = read_for_imgui;
    io.ClipboardUserData = &source;
}

void use_clipboard_writer(ClipboardWriter write) {
    ClipboardSource& source = clipboard_source();
    source.write = std::move(write);
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = write_for_imgui;
    io.ClipboardUserData = &source;
}

bool copy_to_clipboard(std::string_view text) {
    const ClipboardWriter& write = clipboard_source().write;
    return write && write(text);
}

void use_window_clipboard(SDL_Window* window) {
    const std::optional<unsigned long> sdl_window = x11_window_of(window);
    // SDL's X11 clipboard writes a copied text in one request, which the X server refuses
    // (ending the program) once the text is larger than its largest request: on X11 the
    // platform's owner holds the program's copies instead.
    auto owner = sdl_window ? std::make_shared<X11ClipboardOwner>(nullptr) : nullptr;
    if (!owner || !owner->connected()) {
        use_clipboard_reader([] { return std::optional<std::string>(sdl_clipboard_text()); });
        use_clipboard_writer(sdl_set_clipboard_text);
        return;
    }
    use_clipboard_writer([owner](std::string_view text) { return owner->set_text(std::string(text)); });
    // Any window of SDL's connection tells the reader which holder is the program itself.
    const unsigned long own_window = *sdl_window;
    use_clipboard_reader([owner, own_window]() -> std::optional<std::string> {
        if (std::optional<std::string> held = owner->held_text()) return held;
        X11ClipboardRead read = read_x11_clipboard(nullptr, own_window);
        switch (read.end) {
            case X11ClipboardEnd::Text: return std::move(read.text);
            case X11ClipboardEnd::Empty: return std::string();
            case X11ClipboardEnd::OwnedHere:
            case X11ClipboardEnd::NoDisplay: return sdl_clipboard_text();
            case X11ClipboardEnd::NoText:
            case X11ClipboardEnd::TimedOut:
            case X11ClipboardEnd::TooLarge:
            case X11ClipboardEnd::Failed: break;
        }
        return std::nullopt;
    });
}

void end_window_clipboard() {
    ClipboardSource& source = clipboard_source();
    source.read = nullptr;
    source.write = nullptr;
}

bool take_clipboard_failure() { return std::exchange(clipboard_source().failed, false); }

bool set_clipboard_text(std::string_view text) {
    ClipboardSource& source = clipboard_source();
    const bool failed_before = std::exchange(source.copy_failed, false);
    ImGui::SetClipboardText(std::string(text).c_str());
    const bool reached = !source.copy_failed;
    source.copy_failed = source.copy_failed || failed_before;
    return reached;
}

bool take_copy_failure() { return std::exchange(clipboard_source().copy_failed, false); }
