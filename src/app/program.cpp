#include "app/program.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli.hpp"
#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "app/startup.hpp"
#include "fonts/report.hpp"
#include "i18n/languages.hpp"
#include "logo/baked.hpp"
#include "logo/canvas.hpp"
#include "logo/formats.hpp"
#include "platform/system.hpp"
#include "print/leftovers.hpp"
#include "shape/language.hpp"
#include "shape/shaping.hpp"
#include "state/queries.hpp"
#include "storage/config.hpp"
#include "ui/clipboard.hpp"
#include "ui/font_atlas.hpp"
#include "ui/theme.hpp"
#include "ui/window.hpp"

namespace {

void print_out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void print_err(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int export_one_logo(const CliRequest& request) {
    Status written = export_logo_png(request.export_path, request.export_size);
    if (!written) {
        print_err(logo_error_message(written.error()) + "\n");
        return 1;
    }
    print_out(wrote_logo_text(request.export_size, request.export_path) + "\n");
    return 0;
}

int export_logo_set(const CliRequest& request) {
    Result<std::vector<std::filesystem::path>> files = export_logo_folder(request.export_path);
    if (!files) {
        print_err("pebblenotes: " + files.error() + "\n");
        return 1;
    }
    for (const auto& path : *files) print_out(path.string() + "\n");
    return 0;
}

// The logo as an OpenGL texture for the top bar (0 when it cannot be drawn).
uint64_t upload_logo_texture() {
    Result<LogoImage> logo = logo_image(128);
    if (!logo) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(logo->side), static_cast<GLsizei>(logo->side), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, logo->rgba.data());
    return texture;
}

// The characters baked in bold from the first build: a character of a small alphabet brings its
// whole group of 128 with it, so these two bring printable ASCII and Latin-1.
constexpr std::string_view BOLD_UP_FRONT = "A\u00E9";

// What the application asks of the window: fonts into the atlas, the theme into ImGui's
// style, repaints and the clipboard. The logo's texture is made once OpenGL is there
// (hooks.gl_ready).
AppServices window_services() {
    AppServices services;
    services.request_repaint = [] { request_repaint(); };
    services.set_clipboard = [](const std::string& text) { return copy_to_clipboard(text); };
    services.detect_language = [] { return detect_language(); };
    services.apply_language = [](const Config& config) {
        FontDefinitions defs;
        AppliedLanguage applied = apply_language(defs, config);
        font_atlas().set_definitions(std::move(defs));
        return LanguageApplied{std::move(applied.fonts), std::move(applied.notice)};
    };
    services.apply_theme = [](Theme theme, float body_size) { apply_theme(ImGui::GetCurrentContext(), theme, body_size); };
    services.build_fonts = [] { font_atlas().rebuild_if_needed(); };
    services.interface_ready = [] { imgui_context_released(); };
    return services;
}

}  // namespace

int run_program(int argc, char** argv) {
    ignore_sigpipe();

    // The interface language first: the saved one, else the system's.
    const Config saved = load_config();
    set_ui_language(saved.language ? *saved.language : detect_language());

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const CliRequest request = parse_command_line(args);
    for (const std::string& option : request.unknown_options) print_err(unknown_option_text(option) + "\n");

    switch (request.job) {
        case CliJob::Help: print_out(help_text(config_path().string()) + "\n"); return 0;
        case CliJob::Version: print_out(version_text()); return 0;
        case CliJob::Fonts: print_out(font_report_text(LANGUAGES[current_language()].script)); return 0;
        case CliJob::ExportIcon: return export_one_logo(request);
        case CliJob::ExportIcons: return export_logo_set(request);
        case CliJob::Window: break;
    }

    // The workspace is read on a thread of its own while the window and OpenGL are set up
    // (started once SDL's video is up: see hooks.video_ready).
    std::future<StartupReading> reading;
    register_text_shaping();
    // The first frame draws bold text (card titles, headings): its chain is baked in the first
    // build with the regular one. Left to the first bold text, it would take a second full
    // build of the atlas in the frames right after the first.
    font_atlas().want_text(BOLD_UP_FRONT, FaceStyle::Bold);

    WindowOptions options;
    if (Result<LogoImage> icon = logo_image(256)) {
        options.icon_size = static_cast<int>(icon->side);
        options.icon_rgba = std::move(icon->rgba);
    }

    std::unique_ptr<AppState> app;
    const StartupArgs startup = request.startup;
    WindowHooks hooks;
    // Folders left by PDF exports that a kill ended go, on a thread of their own. It starts with
    // the reading, once SDL's video is up: SDL's start-up may fork (D-Bus), and a child forked
    // while another thread holds a lock can wait for it for good.
    std::jthread left_export_folders;
    hooks.video_ready = [&] {
        reading = read_workspace_ahead(startup, saved);
        try {
            left_export_folders = std::jthread([] { (void)remove_left_export_folders_at_start(); });
        } catch (const std::system_error&) {
            // Without a thread the folders wait for the next start.
        }
    };
    hooks.create = [&] { app = create_app(startup, window_services(), std::move(reading)); };
    hooks.gl_ready = [&] {
        if (app) app->logo_texture = upload_logo_texture();
    };
    hooks.update = [&] {
        if (app) update(*app);
    };
    hooks.next_deadline = [&]() -> std::optional<Instant> {
        if (!app) return std::nullopt;
        // Texts drawn in the last frame may have asked for glyphs the atlas lacks: one more
        // frame rebuilds it and shows them.
        if (font_atlas().needs_rebuild()) return Clock::now();
        return next_deadline(*app);
    };
    hooks.on_exit = [&] {
        if (app) on_exit(*app);
    };
    hooks.key_filter = [&](const KeyPress& press) { return app && shortcut_key(*app, press); };
    hooks.before_frame = [] { return font_atlas().rebuild_if_needed(); };
    // The bodies read at start are lowered for the search once the window shows. Memory freed
    // in bulk since (a long note left, a replaced note list) goes back once the window waits.
    hooks.idle_step = [&] {
        if (!app) return IdleStep::Nothing;
        if (!app->bodies_pending) return take_memory_to_release(*app) ? IdleStep::Done : IdleStep::Nothing;
        return lower_bodies_step(*app, LOWERING_STEP_BYTES) ? IdleStep::More : IdleStep::Done;
    };

    if (auto err = run_window(std::move(options), hooks)) {
        print_err("Error: " + *err + "\n");
        return 1;
    }
    return 0;
}
