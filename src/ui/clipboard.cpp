#include "ui/clipboard.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/job.hpp"
#include "platform/x11_clipboard.hpp"
#include "ui/window.hpp"

// After every other header: the window-system information brings in Xlib's macros.
#include <SDL_syswm.h>

namespace {

// A paste waiting for another program's text: the widget that asked (the keyboard focus then),
// the user's place then, and the read.
struct WaitingPaste {
    ImGuiID widget = 0;
    std::string place;
    ThreadJob<ClipboardAnswer> read;
    std::optional<ClipboardAnswer> arrived;
};

// The key state a text field's paste was handed over with for one frame, put back after it.
struct HandedKeys {
    bool ctrl, shift, alt, super;
    ImGuiKeyModFlags mods;
    bool v_down;
    float v_duration;
};

// What ImGui's clipboard read and write use. ImGui holds on to the text it was given until it
// asks again, so the last text is kept here.
struct ClipboardSource {
    ClipboardReader read;
    BackgroundClipboard background;
    ClipboardWriter write;
    std::string text;
    bool failed = false;
    bool copy_failed = false;
    bool cancelled = false;
    std::string place;
    std::unique_ptr<WaitingPaste> waiting;
    std::optional<HandedKeys> handed;
};

ClipboardSource& clipboard_source() {
    static ClipboardSource source;
    return source;
}

// The widget with the keyboard focus: the note editor or a text field.
ImGuiID focused_widget() { return GImGui->ActiveId; }

bool one_line_field_focused() {
    const ImGuiContext& g = *GImGui;
    return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId &&
           (g.InputTextState.Flags & ImGuiInputTextFlags_Multiline) == 0;
}

void end_waiting(ClipboardSource& source, bool cancelled) {
    if (!source.waiting) return;
    source.waiting.reset();  // stops the read and waits for its thread, which ends at once
    source.cancelled = source.cancelled || cancelled;
}

// The text a paste gets now: the program's own, one that arrived for the focused widget, or
// (another program's) none yet, its read started. Nothing either when it cannot be read.
std::optional<std::string> text_for_paste(ClipboardSource& source) {
    if (!source.background.read) {
        std::optional<std::string> text = source.read ? source.read() : std::optional<std::string>(std::string());
        if (!text) source.failed = true;
        return text;
    }
    const ImGuiID widget = focused_widget();
    if (source.waiting && source.waiting->arrived && source.waiting->widget == widget) {
        std::optional<std::string> text = std::move(source.waiting->arrived->text);
        end_waiting(source, false);
        return text;
    }
    if (source.background.own_text)
        if (std::optional<std::string> own = source.background.own_text()) return own;
    if (source.waiting && source.waiting->widget == widget) return std::string();  // already coming
    end_waiting(source, source.waiting != nullptr);
    auto waiting = std::make_unique<WaitingPaste>();
    waiting->widget = widget;
    waiting->place = source.place;
    waiting->read.start([read = source.background.read](auto& sender, std::stop_token stop) {
        ClipboardAnswer answer = read(stop);
        if (stop.stop_requested()) return;
        sender.send(std::move(answer));
        request_repaint();
    });
    source.waiting = std::move(waiting);
    return std::string();
}

const char* read_for_imgui(void* user_data) {
    auto& source = *static_cast<ClipboardSource*>(user_data);
    std::optional<std::string> text = text_for_paste(source);
    if (!text || text->empty()) {
        source.text.clear();
        return nullptr;  // nothing is pasted
    }
    // ImGui's one-line text fields drop line breaks and tabs from a paste, running the lines
    // together: such a field gets them as spaces.
    source.text = one_line_field_focused() ? paste_as_one_line(*text) : std::move(*text);
    return source.text.c_str();
}

// A key other than a modifier held down, or text typed, in this frame: a paste handed over now
// would take them as part of its Ctrl+V.
bool keys_busy() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.InputQueueCharacters.Size > 0) return true;
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
        const bool modifier = k >= SDL_SCANCODE_LCTRL && k <= SDL_SCANCODE_RGUI;
        if (io.KeysDown[k] && !modifier) return true;
    }
    return false;
}

// The field's own paste (Ctrl+V) pressed for this frame alone, which the clipboard read answers
// with the arrived text.
void hand_paste_to_field(ClipboardSource& source) {
    ImGuiIO& io = ImGui::GetIO();
    const int v = io.KeyMap[ImGuiKey_V];
    if (v < 0 || v >= IM_ARRAYSIZE(io.KeysDown)) return;
    source.handed = HandedKeys{io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper, io.KeyMods, io.KeysDown[v],
                               io.KeysDownDuration[v]};
    io.KeyCtrl = true;
    io.KeyShift = io.KeyAlt = io.KeySuper = false;
    io.KeyMods = ImGuiKeyModFlags_Ctrl;
    io.KeysDown[v] = true;
    io.KeysDownDuration[v] = 0.0f;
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
    end_waiting(source, false);
    source.read = std::move(read);
    source.background = BackgroundClipboard{};
    source.failed = false;
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = read_for_imgui;
    io.ClipboardUserData = &source;
}

void use_background_clipboard(BackgroundClipboard clipboard) {
    use_clipboard_reader(nullptr);
    clipboard_source().background = std::move(clipboard);
}

bool paste_waiting() { return clipboard_source().waiting != nullptr; }

bool cancel_paste() {
    ClipboardSource& source = clipboard_source();
    if (!source.waiting) return false;
    end_waiting(source, true);
    return true;
}

bool take_paste_cancelled() { return std::exchange(clipboard_source().cancelled, false); }

void clipboard_frame_start(std::string_view place) {
    ClipboardSource& source = clipboard_source();
    source.place = place;
    if (!source.waiting) return;
    WaitingPaste& waiting = *source.waiting;
    waiting.read.poll(
        [&](ClipboardAnswer& answer) {
            waiting.arrived = std::move(answer);
            return JobStep::Done;
        },
        [&] { waiting.arrived = ClipboardAnswer{}; });
    // The paste belongs where it was asked for: once the user is elsewhere it goes nowhere.
    if (focused_widget() != waiting.widget || source.place != waiting.place) {
        end_waiting(source, true);
        return;
    }
    if (!waiting.arrived) return;
    if (waiting.arrived->read_here) {
        waiting.arrived->read_here = false;
        waiting.arrived->text =
            source.background.read_here ? source.background.read_here() : std::optional<std::string>();
    }
    if (!waiting.arrived->text || waiting.arrived->text->empty()) {
        source.failed = source.failed || !waiting.arrived->text;
        end_waiting(source, false);
        return;
    }
    // The note editor takes its text itself (take_arrived_paste); a text field through its own
    // paste, in a frame where no other key would join it.
    if (GImGui->InputTextState.ID == waiting.widget && !keys_busy()) hand_paste_to_field(source);
}

void clipboard_frame_end() {
    ClipboardSource& source = clipboard_source();
    if (!source.handed) return;
    ImGuiIO& io = ImGui::GetIO();
    const HandedKeys& k = *source.handed;
    const int v = io.KeyMap[ImGuiKey_V];
    io.KeyCtrl = k.ctrl;
    io.KeyShift = k.shift;
    io.KeyAlt = k.alt;
    io.KeySuper = k.super;
    io.KeyMods = k.mods;
    io.KeysDown[v] = k.v_down;
    io.KeysDownDuration[v] = k.v_duration;
    source.handed.reset();
    // A field that did not take it (not drawn in this frame) has lost it.
    if (source.waiting && source.waiting->arrived) end_waiting(source, true);
}

std::optional<std::string> take_arrived_paste(unsigned id) {
    ClipboardSource& source = clipboard_source();
    if (!source.waiting || source.waiting->widget != id || !source.waiting->arrived ||
        !source.waiting->arrived->text || source.waiting->arrived->read_here)
        return std::nullopt;
    std::optional<std::string> text = std::move(source.waiting->arrived->text);
    end_waiting(source, false);
    return text;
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
    BackgroundClipboard clipboard;
    clipboard.own_text = [owner] { return owner->held_text(); };
    clipboard.read = [own_window](std::stop_token stop) {
        X11ClipboardRead read = read_x11_clipboard(nullptr, own_window, {}, std::move(stop));
        ClipboardAnswer answer;
        switch (read.end) {
            case X11ClipboardEnd::Text: answer.text = std::move(read.text); break;
            case X11ClipboardEnd::Empty: answer.text = std::string(); break;
            // SDL's clipboard is read on the interface thread.
            case X11ClipboardEnd::OwnedHere:
            case X11ClipboardEnd::NoDisplay: answer.read_here = true; break;
            case X11ClipboardEnd::NoText:
            case X11ClipboardEnd::TimedOut:
            case X11ClipboardEnd::TooLarge:
            case X11ClipboardEnd::Failed:
            case X11ClipboardEnd::Cancelled: break;
        }
        return answer;
    };
    clipboard.read_here = [] { return std::optional<std::string>(sdl_clipboard_text()); };
    use_background_clipboard(std::move(clipboard));
}

void end_window_clipboard() {
    ClipboardSource& source = clipboard_source();
    end_waiting(source, false);
    source.background = BackgroundClipboard{};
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
