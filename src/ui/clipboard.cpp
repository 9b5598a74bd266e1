#include "ui/clipboard.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <utility>

#include "platform/x11_clipboard.hpp"

// After every other header: the window-system information brings in Xlib's macros.
#include <SDL_syswm.h>

namespace {

// What ImGui's clipboard read uses. ImGui holds on to the text it was given until it asks
// again, so the last text is kept here.
struct PasteSource {
    ClipboardReader read;
    std::string text;
    bool failed = false;
};

PasteSource& paste_source() {
    static PasteSource source;
    return source;
}

const char* read_for_imgui(void* user_data) {
    auto& source = *static_cast<PasteSource*>(user_data);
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

std::string sdl_clipboard_text() {
    char* text = SDL_GetClipboardText();
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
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
    PasteSource& source = paste_source();
    source.read = std::move(read);
    source.failed = false;
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = read_for_imgui;
    io.ClipboardUserData = &source;
}

ClipboardReader window_clipboard_reader(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || std::strcmp(driver, "x11") != 0 || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11)
        return [] { return std::optional<std::string>(sdl_clipboard_text()); };
    // Any window of SDL's connection tells the reader which holder is the program itself.
    const unsigned long own_window = info.info.x11.window;
    return [own_window]() -> std::optional<std::string> {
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
    };
}

bool take_clipboard_failure() { return std::exchange(paste_source().failed, false); }
