#include "ui/window.hpp"

#include "ui/clipboard.hpp"
#include "ui/display_connection.hpp"
#include "ui/font_texture.hpp"
#include "ui/ime.hpp"
#include "i18n/languages.hpp"
#include "platform/display_loss.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <cfloat>
#include <string_view>
#include <thread>

namespace {
std::atomic<bool> g_window_running{false};
Uint32 g_wake_event = 0;

// Other threads wake the window's wait through this descriptor (an eventfd, made once and kept
// for the life of the process, as the threads that write it may outlive the window); -1 when
// none could be made.
int loop_wake_fd() {
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void wake_loop() {
    const uint64_t one = 1;
    if (loop_wake_fd() >= 0) (void)!::write(loop_wake_fd(), &one, sizeof one);
}

// Hands an event to the window from any thread. The event goes into SDL's queue; the wait is
// woken through the descriptor, never through the display (see wait_for_event).
void push_to_loop(SDL_Event& event) {
    SDL_PushEvent(&event);
    wake_loop();
}

// Waits up to `timeout_ms` for the next event. On X11 the wait is the window's own, on the
// display's connection and the wake-up descriptor: SDL's wait has other threads wake it with an
// X event sent on a second connection, and so any thread that pushed an event could meet a
// display that went away, and end the process there on its own. This way only the interface
// thread ever talks to the display (see DisplayLossWatch). Elsewhere SDL waits.
bool wait_for_event(SDL_Event& event, int timeout_ms, std::optional<int> display_fd) {
    if (!display_fd || loop_wake_fd() < 0) return SDL_WaitEventTimeout(&event, timeout_ms) == 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // What the display sent, in Xlib's queue or on the connection, goes into SDL's queue
        // (the requests made since the last frame go out first).
        SDL_PumpEvents();
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) return true;
        if (display_lost()) end_after_display_loss();
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{*display_fd, POLLIN, 0}, {loop_wake_fd(), POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) > 0 && (fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!::read(fds[1].fd, &count, sizeof count);
        }
    }
}

// Start-up's hand-over of the ImGui context from the thread that runs WindowHooks::create to the
// interface thread, which sets up ImGui's renderer in it, and back for before_frame.
class ContextHandOver {
public:
    std::shared_future<void> released() const { return released_; }
    std::shared_future<void> renderer_ready() const { return renderer_ready_; }
    void release() { std::call_once(release_once_, [this] { release_.set_value(); }); }
    void renderer_done() { std::call_once(done_once_, [this] { done_.set_value(); }); }

private:
    std::promise<void> release_, done_;
    std::once_flag release_once_, done_once_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::shared_future<void> renderer_ready_ = done_.get_future().share();
};
std::atomic<ContextHandOver*> g_hand_over{nullptr};

// SIGTERM, SIGINT and SIGHUP (the terminal the program was started from closed) are blocked in
// every thread and taken by one thread with sigwait, which turns them into an ordinary quit
// event: the same path as closing the window. They are blocked before any thread starts
// (threads inherit the mask); the thread that takes them starts once SDL's video is up, and one
// that arrived meanwhile waits for it. A SIGHUP the program was started ignoring (`nohup`) stays
// ignored: a blocked signal is held for sigwait even when its action is to ignore it.
sigset_t quit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) sigaddset(&set, SIGHUP);
    return set;
}

void start_signal_thread(const sigset_t& set) {
    std::thread([set] {
        pthread_setname_np(pthread_self(), "pn-signals");
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            push_to_loop(quit);
        }
    }).detach();
}

// Gives ImGui the pointer position for the coming frame (after the SDL backend's NewFrame), in
// window points: SDL's window-relative position, which follows every motion event, while the
// pointer is over the window or captured by it; none while it is elsewhere. The backend reads
// SDL's global mouse state instead, which SDL on X11 refreshes only from XInput2 raw motion.
// Pointer motion injected through XTest (xdotool under Xvfb) left it where the last click was:
// the clicked button stayed hovered with its tooltip, and nothing followed the pointer.
void feed_pointer_position(SDL_Window* window) {
    ImGuiIO& io = ImGui::GetIO();
    if (SDL_GetMouseFocus() != window) {
        // Elsewhere: no position, so nothing stays hovered. A drag that left the window keeps
        // what the backend found.
        if (!ImGui::IsAnyMouseDown()) io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return;
    }
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// When PEBBLENOTES_FRAME_LOG names a file, every frame appends one line to it for the speed
// measurements under bench/: "frame INDEX START END SWAPPED CPU KEYS PROCESS_CPU", the monotonic
// clock in nanoseconds when the frame's input handling began, when its work ended (before the
// buffer swap) and when the swap returned, this thread's processor time in nanoseconds, the key
// presses seen so far, and the whole process's processor time in nanoseconds.
class FrameLog {
public:
    FrameLog() {
        const char* path = std::getenv("PEBBLENOTES_FRAME_LOG");
        if (path && *path) file_ = std::fopen(path, "we");
    }
    ~FrameLog() {
        if (file_) std::fclose(file_);
    }
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    bool on() const { return file_ != nullptr; }
    static long long now_ns(clockid_t clock) {
        timespec ts{};
        clock_gettime(clock, &ts);
        return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }
    void write(long long start, long long end, long long swapped, long long keys) {
        std::fprintf(file_, "frame %lld %lld %lld %lld %lld %lld %lld\n", frames_++, start, end, swapped,
                     now_ns(CLOCK_THREAD_CPUTIME_ID), keys, now_ns(CLOCK_PROCESS_CPUTIME_ID));
        std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
    long long frames_ = 0;
};

// True when a window appeared in this frame: ImGui draws a new popup or auto-sized window only
// from its second frame, once its contents are measured.
bool window_appeared() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && w->Appearing) return true;
    return false;
}

// After the frame's widgets: the input method drops a composition whose field lost the focus
// (the field took its text), and its candidate window goes to the focused text field's caret.
void follow_text_field(ImeState& ime) {
    if (ime.reset_requested) {
        ime.reset_requested = false;
        SDL_StopTextInput();
        SDL_StartTextInput();
    }
    if (ime.want_rect) {
        SDL_Rect r{static_cast<int>(ime.x), static_cast<int>(ime.y), 1, static_cast<int>(ime.height)};
        SDL_SetTextInputRect(&r);
    }
}

}  // namespace

KeyPress key_press_from_sdl(int32_t k, uint16_t mods, bool repeat) {
    KeyPress p;
    p.ctrl = (mods & KMOD_CTRL) != 0;
    p.shift = (mods & KMOD_SHIFT) != 0;
    p.alt = (mods & KMOD_ALT) != 0;
    p.repeat = repeat;
    if (k >= SDLK_a && k <= SDLK_z) p.key = static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    else if (k >= SDLK_0 && k <= SDLK_9) p.key = static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    else if (k >= SDLK_KP_1 && k <= SDLK_KP_9) p.key = static_cast<Key>(static_cast<int>(Key::Num1) + (k - SDLK_KP_1));
    else if (k >= SDLK_F1 && k <= SDLK_F12) p.key = static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    else {
        switch (k) {
            case SDLK_KP_0: p.key = Key::Num0; break;
            case SDLK_ESCAPE: p.key = Key::Escape; break;
            case SDLK_RETURN: case SDLK_KP_ENTER: p.key = Key::Enter; break;
            case SDLK_TAB: p.key = Key::Tab; break;
            case SDLK_BACKSPACE: p.key = Key::Backspace; break;
            case SDLK_DELETE: p.key = Key::Delete; break;
            case SDLK_INSERT: p.key = Key::Insert; break;
            case SDLK_SPACE: p.key = Key::Space; break;
            case SDLK_LEFT: p.key = Key::Left; break;
            case SDLK_RIGHT: p.key = Key::Right; break;
            case SDLK_UP: p.key = Key::Up; break;
            case SDLK_DOWN: p.key = Key::Down; break;
            case SDLK_HOME: p.key = Key::Home; break;
            case SDLK_END: p.key = Key::End; break;
            case SDLK_PAGEUP: p.key = Key::PageUp; break;
            case SDLK_PAGEDOWN: p.key = Key::PageDown; break;
            case SDLK_MINUS: case SDLK_KP_MINUS: p.key = Key::Minus; break;
            case SDLK_EQUALS: case SDLK_PLUS: case SDLK_KP_PLUS: p.key = Key::Equals; break;
            case SDLK_COMMA: p.key = Key::Comma; break;
            case SDLK_PERIOD: p.key = Key::Period; break;
            case SDLK_SLASH: p.key = Key::Slash; break;
            case SDLK_BACKSLASH: p.key = Key::Backslash; break;
            case SDLK_SEMICOLON: p.key = Key::Semicolon; break;
            case SDLK_QUOTE: p.key = Key::Apostrophe; break;
            case SDLK_LEFTBRACKET: p.key = Key::LeftBracket; break;
            case SDLK_RIGHTBRACKET: p.key = Key::RightBracket; break;
            case SDLK_BACKQUOTE: p.key = Key::Grave; break;
            default: p.key = Key::None; break;
        }
    }
    return p;
}

namespace {
int g_left_press_clicks = 0;
int g_left_press_frame = -1;

// The left, right and middle buttons (ImGui's order) as the events handed on so far left them,
// and a press handed on since the last frame began.
struct HandedButtons {
    bool down[3] = {};
    bool pressed[3] = {};
};
HandedButtons g_buttons;

int imgui_button(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}
}  // namespace

void note_left_press(const SDL_Event& event) {
    if (event.type != SDL_MOUSEBUTTONDOWN || event.button.button != SDL_BUTTON_LEFT) return;
    g_left_press_clicks = event.button.clicks;
    g_left_press_frame = ImGui::GetFrameCount() + 1;  // events are handed on before the frame begins
}

int left_press_clicks() { return ImGui::GetFrameCount() == g_left_press_frame ? g_left_press_clicks : 0; }

void note_mouse_button(const SDL_Event& event) {
    if (event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) return;
    note_left_press(event);
    const int b = imgui_button(event.button.button);
    if (b < 0) return;
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    g_buttons.down[b] = down;
    if (down) g_buttons.pressed[b] = true;
}

void feed_mouse_buttons() {
    ImGuiIO& io = ImGui::GetIO();
    for (int b = 0; b < 3; ++b) {
        io.MouseDown[b] = g_buttons.pressed[b] || g_buttons.down[b];
        g_buttons.pressed[b] = false;
    }
}

void feed_event_to_imgui(const SDL_Event& event) {
    note_mouse_button(event);
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        ImGuiIO& io = ImGui::GetIO();
        const Uint16 mod = event.key.keysym.mod;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
    }
}

bool FrameInput::admits(const SDL_Event& event) const {
    switch (event.type) {
        // ImGui reads keys as held or not once a frame and tells a press from a hold by how
        // long a key has been down: a release no frame sees makes the next press of that key
        // one long hold, or a burst of repeats. So a press waits for a frame of its own after
        // any other key event, and a release waits until a frame has seen the press before it
        // (with Ctrl let go in the same batch as V went down, the frame saw V without Ctrl).
        // The editor handles a frame's typed text before its keys, so a press also waits for
        // text typed before it.
        case SDL_KEYDOWN: return !key_event_ && !text_;
        case SDL_KEYUP: return !key_pressed_;
        // Text after a key that types none (Backspace, or a shortcut like Ctrl+B) would be
        // handled before that key.
        case SDL_TEXTINPUT: return !command_key_;
        // The toolkit tells a click from the button's state once a frame (feed_mouse_buttons):
        // each press and release has a frame of its own, or the second click of a double click
        // is never seen; a click after a key would be handled before the key.
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return !button_ && !key_pressed_ && !text_;
        default: return true;
    }
}

void FrameInput::add(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: {
            key_event_ = key_pressed_ = true;
            const SDL_Keycode sym = event.key.keysym.sym;
            const bool types_text = (sym & SDLK_SCANCODE_MASK) == 0 && sym >= SDLK_SPACE && sym != SDLK_DELETE &&
                                    (event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) == 0;
            command_key_ = command_key_ || !types_text;
            break;
        }
        case SDL_KEYUP: key_event_ = true; break;
        case SDL_TEXTINPUT: text_ = true; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: button_ = true; break;
        default: break;
    }
    // A release is seen by one frame; a click is seen pressed in the first frame and released
    // (clicked) in the second, and the third shows what it changed; other input is handled in
    // the first frame and shown in the second.
    const bool button = event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
    frames_ = std::max(frames_, event.type == SDL_KEYUP ? 1 : button ? 3 : 2);
}

void imgui_context_released() {
    if (ContextHandOver* h = g_hand_over.load()) h->release();
}

void request_repaint() {
    if (!g_window_running.load()) return;
    SDL_Event e{};
    e.type = g_wake_event;
    push_to_loop(e);
}

std::optional<std::string> run_window(WindowOptions options, const WindowHooks& hooks) {
    const sigset_t blocked = quit_signals();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // The program's quit path (hooks.on_exit) runs once: when the loop ends, or when the display
    // goes away first (the note is then saved before the process ends). It is due from the
    // first frame on; before that nothing can have been typed.
    bool quit_path_due = false;
    const auto run_quit_path = [&] {
        if (!quit_path_due) return;
        quit_path_due = false;
        if (hooks.on_exit) hooks.on_exit();
    };
    const DisplayLossWatch display_loss(
        [&] {
            std::fputs("Pebblenotes: the connection to the display was lost\n", stderr);
            run_quit_path();
        },
        wake_loop);
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // A composition comes whole in each event (SDL_TEXTEDITING, or SDL_TEXTEDITING_EXT when it
    // is 32 bytes or longer), with the input method's cursor or the segment being converted.
    // SDL before 2.0.22 knows no such hint and splits a long one into pieces.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    SDL_version linked{};
    SDL_GetVersion(&linked);
    const ImeEventForm ime_form = SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= SDL_VERSIONNUM(2, 0, 22)
                                      ? ImeEventForm::Whole
                                      : ImeEventForm::Pieces;
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // No other thread runs during SDL_Init, not even one being started: it can fork a helper
    // (see WindowHooks::video_ready), and a thread in the middle of allocating leaves the child
    // waiting for the allocator's lock forever.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return std::string(SDL_GetError());
    // Without a reachable display SDL falls back to a driver that draws nowhere: a program
    // nobody can see. Only a driver asked for by name (SDL_VIDEODRIVER) may be one of those.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && !SDL_getenv("SDL_VIDEODRIVER") &&
                                                          (std::string_view(driver) == "offscreen" ||
                                                           std::string_view(driver) == "dummy")) {
        SDL_Quit();
        const bool ja = current_language() == LANG_JAPANESE;  // a command-line message, untranslated
        return std::string(ja ? "表示先のディスプレイがありません（DISPLAY または WAYLAND_DISPLAY を確認してください）"
                              : "no display to show the window on (check DISPLAY or WAYLAND_DISPLAY)");
    }
    start_signal_thread(blocked);
    if (hooks.video_ready) hooks.video_ready();

    // ImGui's context exists first: the program makes its state and builds the font atlas in it
    // (hooks.create, then hooks.before_frame) on a thread of its own while SDL and OpenGL make
    // the window, which takes most of the start-up. Nothing here touches the context or the
    // atlas until that thread hands the context over (imgui_context_released, or its return);
    // its before_frame waits for ImGui's renderer set up here. It starts after SDL_Init, which
    // sets the process's locale for a moment.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ContextHandOver hand_over;
    g_hand_over = &hand_over;
    std::future<void> prepared = std::async(std::launch::async, [&hooks, &hand_over] {
        {
            // Handed over when create returns at the latest, also when it throws.
            struct Release {
                ContextHandOver& h;
                ~Release() { h.release(); }
            } release{hand_over};
            if (hooks.create) hooks.create();
        }
        hand_over.renderer_ready().wait();
        if (hooks.before_frame) hooks.before_frame();
    });
    const auto give_up = [&](SDL_Window* made) {
        std::string err = SDL_GetError();
        hand_over.renderer_done();
        prepared.wait();
        g_hand_over = nullptr;
        ImGui::DestroyContext();
        if (made) SDL_DestroyWindow(made);
        SDL_Quit();
        return err;
    };

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // ImGui draws without depth or stencil tests: a window without those buffers saves their
    // memory (a depth buffer is SDL's default; with software OpenGL it is some 3 MB resident).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return give_up(nullptr);
    SDL_SetWindowMinimumSize(window, options.min_width, options.min_height);
    if (!options.icon_rgba.empty() && options.icon_size > 0) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<unsigned char*>(options.icon_rgba.data()), options.icon_size, options.icon_size, 32,
            options.icon_size * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
        // The window keeps the icon in its own property: these pixels are not needed again.
        options.icon_rgba = std::vector<unsigned char>();
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) return give_up(window);
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);
    g_wake_event = SDL_RegisterEvents(1);

    // ImGui's renderer is set up as soon as the other thread hands the context over: while it
    // still waits for the workspace, or once it is done.
    hand_over.released().wait();
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    use_window_clipboard(window);
    ImGui_ImplOpenGL3_Init("#version 150");
    {
        // The backend makes its shader and buffers now, and with them a texture of its own for
        // the atlas: it is shown a stand-in atlas of ImGui's small default font, whose texture
        // is dropped at once; `font_texture` holds the real one. Shown the built atlas, the
        // backend would convert it whole to RGBA, keep that copy and upload it besides.
        ImFontAtlas stand_in;
        ImFontAtlas* built = io.Fonts;
        io.Fonts = &stand_in;
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        io.Fonts = built;
    }
    hand_over.renderer_done();
    prepared.get();
    g_hand_over = nullptr;
    FontTexture font_texture;
    g_window_running = true;
    quit_path_due = true;
    const std::optional<int> display_fd = x11_display_connection(window);
    if (hooks.gl_ready) hooks.gl_ready();

    using clock = std::chrono::steady_clock;
    bool running = true;
    // Two frames after an event: the first handles it, the second shows what it changed in
    // widgets drawn before the one that took it. A window that appears in the last of them gets
    // one more frame, once per event, to be shown after it is measured.
    int frames_wanted = 3;
    bool layout_frame_given = false;
    // An event the last frame did not admit (see FrameInput): the next frame starts with it.
    std::optional<SDL_Event> carried;
    FrameLog frame_log;
    long long key_presses = 0;
    bool idle_work = false;  // idle_step has said it has more to do
    // A full build of the font atlas and the first frames (the shader compiles) free several
    // megabytes between blocks still in use: they go back to the system once the window waits,
    // and so do the pages of the font files the build read through.
    bool release_when_idle = true;
    while (running) {
        // Another thread met the display gone and woke the loop: the end is taken here.
        if (display_lost()) end_after_display_loss();
        long long frame_start = 0;
        SDL_Event event;
        bool got = false;
        if (carried) {
            event = *carried;
            carried.reset();
            got = true;
        } else if (frames_wanted <= 0) {
            if (release_when_idle) {
                release_free_memory();
                release_mapped_file_pages();
                release_when_idle = false;
            }
            int timeout_ms = 60000;
            if (hooks.next_deadline) {
                if (auto d = hooks.next_deadline()) {
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d - clock::now()).count();
                    timeout_ms = static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
                }
            }
            if (idle_work && timeout_ms > 0) {
                // Between steps of idle work the window only looks for events.
                got = SDL_PollEvent(&event) == 1;
                if (!got) {
                    const IdleStep step = hooks.idle_step();
                    idle_work = step == IdleStep::More;
                    // What the idle work freed goes back too once it is done (not after every
                    // frame: with nothing pending there is nothing new to give back).
                    if (step == IdleStep::Done) release_when_idle = true;
                    continue;
                }
            } else {
                got = wait_for_event(event, timeout_ms, display_fd);
            }
            // A deadline or a wake-up wants one frame; input asks for its own (below).
            frames_wanted = 1;
        } else {
            got = SDL_PollEvent(&event) == 1;
        }
        if (frame_log.on()) frame_start = FrameLog::now_ns(CLOCK_MONOTONIC);
        FrameInput input;
        while (got) {
            if (!input.admits(event)) {
                carried = event;
                break;
            }
            if (event.type != g_wake_event) input.add(event);
            if (event.type == SDL_KEYDOWN && !event.key.repeat) ++key_presses;
            if (event.type == SDL_KEYDOWN && hooks.key_filter) {
                KeyPress press = key_press_from_sdl(event.key.keysym.sym, event.key.keysym.mod, event.key.repeat != 0);
                if (press.key != Key::None && hooks.key_filter(press)) {
                    // A shortcut acts at the end of the first frame; what it asks of a widget
                    // (the keyboard focus for the search box) takes effect in the second and
                    // shows in the third.
                    frames_wanted = std::max(frames_wanted, 3);
                    layout_frame_given = false;
                    got = SDL_PollEvent(&event) == 1;
                    continue;  // a shortcut took the key
                }
            }
            if (event.type == SDL_TEXTEDITING) {
                ime_apply_editing(ime_state(), {event.edit.text, event.edit.start, event.edit.length}, ime_form);
            } else if (event.type == SDL_TEXTEDITING_EXT) {
                // The whole composition, however long, in memory the window frees.
                if (event.editExt.text) {
                    ime_apply_editing(ime_state(), {event.editExt.text, event.editExt.start, event.editExt.length},
                                      ime_form);
                    SDL_free(event.editExt.text);
                }
            } else if (event.type == SDL_TEXTINPUT) {
                ime_committed(ime_state());
            }
            feed_event_to_imgui(event);
            if (event.type == SDL_QUIT) running = false;
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                event.window.windowID == SDL_GetWindowID(window))
                running = false;
            got = SDL_PollEvent(&event) == 1;
        }
        if (input.frames_wanted() > 0) {
            frames_wanted = std::max(frames_wanted, input.frames_wanted());
            layout_frame_given = false;
        }
        if (!running) break;
        if (frames_wanted <= 0) continue;
        const bool atlas_changed = hooks.before_frame && hooks.before_frame();
        if (atlas_changed || !font_texture.made()) {
            FontAtlasManager::TextureChange change = font_atlas().take_texture_change();
            release_when_idle = release_when_idle || change.whole;
            font_texture.update(std::move(change));
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        feed_mouse_buttons();
        feed_pointer_position(window);
        ImGui::NewFrame();
        ime_begin_frame(ime_state());
        if (hooks.update) hooks.update();
        ime_end_frame(ime_state());
        follow_text_field(ime_state());
        ImGui::Render();
        if (frames_wanted == 1 && !layout_frame_given && window_appeared()) {
            ++frames_wanted;
            layout_frame_given = true;
        }
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        const long long work_end = frame_log.on() ? FrameLog::now_ns(CLOCK_MONOTONIC) : 0;
        SDL_GL_SwapWindow(window);
        if (frame_log.on()) frame_log.write(frame_start, work_end, FrameLog::now_ns(CLOCK_MONOTONIC), key_presses);
        --frames_wanted;
        idle_work = static_cast<bool>(hooks.idle_step);
    }
    run_quit_path();
    g_window_running = false;
    font_texture.destroy();
    ImGui_ImplOpenGL3_Shutdown();
    end_window_clipboard();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return std::nullopt;
}
