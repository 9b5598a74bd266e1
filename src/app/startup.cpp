#include "app/startup.hpp"

#include <system_error>
#include <utility>

#include "app/note_ops.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/worker.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "storage/config.hpp"
#include "storage/notes.hpp"
#include "storage/tree.hpp"

namespace fs = std::filesystem;

namespace {

// A folder given on the command line, made absolute against the working folder so that the
// settings never store a path that depends on where the program was started.
fs::path absolute_folder(const std::string& given) {
    fs::path p(given);
    if (p.empty()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) return p;
    abs = abs.lexically_normal();
    // "ws/" normalises to "/…/ws/": drop the empty last component.
    if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path()) abs = abs.parent_path();
    return abs;
}

// The note file given on the command line. Its folder is resolved (links and ".." as the system
// follows them) and, inside the workspace, named as the workspace names it, so that a listed note
// is found as listed. Its own name is kept, not resolved: a note that is a symbolic link opens as
// the link, and saves and renames go through it as for any link (a rename moves the link, never
// the file it leads to). A folder that cannot be resolved leaves the path as given.
fs::path file_to_open(const std::string& given, const fs::path& workspace) {
    const fs::path path(given);
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return path;
    std::error_code ec;
    const fs::path folder = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
    if (ec) return path;
    const fs::path real_workspace = workspace.empty() ? fs::path() : fs::canonical(workspace, ec);
    if (!ec && !real_workspace.empty()) {
        const fs::path below = folder.lexically_relative(real_workspace);
        if (!below.empty() && *below.begin() != "..") return (below == "." ? workspace : workspace / below) / name;
    }
    return folder / name;
}

std::optional<size_t> first_note_titled_pebblenotes(const AppState& state) {
    for (size_t i = 0; i < state.notes.size(); ++i)
        if (state.notes[i].title.find("Pebblenotes") != std::string::npos) return i;
    return std::nullopt;
}

// Writes the welcome note into an empty workspace that exists and queues it to open. Any
// failure gives the welcome note up without a message.
void add_welcome_note(AppState& state) {
    if (!state.notes.empty()) return;
    std::error_code ec;
    (void)fs::status(state.config.workspace, ec);
    if (ec || state.config.workspace.empty()) return;
    std::string_view body = welcome_document();
    std::string_view title =
        lookup_translation(current_language(), "Pebblenotes の使い方", "Getting started with Pebblenotes");
    if (!create_note(state.config.workspace, title, body)) return;
    rescan_workspace(state);
    if (auto i = first_note_titled_pebblenotes(state)) state.pending.push_back(act::OpenNote{*i});
}

}  // namespace

StartupReading read_startup_workspace(const fs::path& workspace, const std::vector<std::string>& ignore_dirs) {
    StartupReading reading;
    reading.workspace = workspace;
    reading.ignore_dirs = ignore_dirs;
    // The bodies are lowered for the search after the first frame (lower_bodies_step).
    ScanOptions options;
    options.lowering = BodyLowering::Later;
    // Without the stale temporaries of writes that never finished (a killed program leaves
    // them; nothing else ever removes them): the scan's walk removes them as it passes.
    options.own_temporary = [](const fs::path& path) { (void)remove_if_stale_temporary(path); };
    // The change fingerprint comes from the same walk: the workspace is walked once.
    options.fingerprint = true;
    reading.scan = build_workspace_tree(workspace, ignore_dirs, options);
    // None when the scan reached the note limit: the fingerprint's own walk then.
    reading.fingerprint = reading.scan.fingerprint ? *reading.scan.fingerprint
                                                   : workspace_fingerprint(workspace, ignore_dirs);
    return reading;
}

std::future<StartupReading> read_workspace_ahead(const StartupArgs& args, const Config& saved) {
    fs::path workspace = args.workspace ? absolute_folder(*args.workspace) : saved.workspace;
    return std::async(std::launch::async, [workspace = std::move(workspace), ignore_dirs = saved.ignore_dirs] {
        return read_startup_workspace(workspace, ignore_dirs);
    });
}

void complete_services(AppServices& services) {
    if (!services.now) services.now = [] { return Clock::now(); };
    if (!services.set_clipboard) services.set_clipboard = [](const std::string&) { return false; };
    if (!services.request_repaint) services.request_repaint = [] {};
    if (!services.open_url) services.open_url = [](const std::string& url) { return open_with_system(url); };
    if (!services.apply_language)
        services.apply_language = [](const Config& config) {
            if (config.language) set_ui_language(*config.language);
            return LanguageApplied{};
        };
    if (!services.detect_language) services.detect_language = [] { return current_language(); };
    if (!services.apply_theme) services.apply_theme = [](Theme, float) {};
    if (!services.build_fonts) services.build_fonts = [] {};
    if (!services.upload_logo) services.upload_logo = [] { return uint64_t{0}; };
    if (!services.interface_ready) services.interface_ready = [] {};
    if (!services.run_llm) services.run_llm = run_llm_request;
}

std::unique_ptr<AppState> create_app(const StartupArgs& args, AppServices services,
                                     std::future<StartupReading> ahead) {
    complete_services(services);
    auto state = std::make_unique<AppState>();
    AppState& s = *state;
    s.services = std::move(services);

    // 1. Settings; a workspace from the command line replaces the saved one in memory only.
    s.config = load_config();
    if (args.workspace) s.config.workspace = absolute_folder(*args.workspace);

    // 2. Language and fonts; a notice waits for the end of start-up.
    LanguageApplied language = s.services.apply_language(s.config);
    s.fonts_in_use = std::move(language.fonts);

    // 3. Theme, with the font atlas built for it, and 4. the top bar's logo (the window makes
    // the logo's texture itself once OpenGL is there).
    s.services.apply_theme(s.config.theme, s.config.font_size);
    s.services.build_fonts();
    s.logo_texture = s.services.upload_logo();
    s.services.interface_ready();

    // 5. The workspace (read ahead when the program could), and the settings folder without
    // stale temporaries.
    std::optional<StartupReading> reading;
    if (ahead.valid()) {
        reading = ahead.get();
        if (reading->workspace != s.config.workspace || reading->ignore_dirs != s.config.ignore_dirs) reading.reset();
    }
    if (!reading) reading = read_startup_workspace(s.config.workspace, s.config.ignore_dirs);
    (void)remove_stale_temporaries_in(config_path().parent_path(), config_path().filename().native());
    load_workspace_scan(s, std::move(reading->scan));
    s.fingerprint = reading->fingerprint;
    s.last_scan_at = s.now();

    // 6. Start values that come from the settings and the command line.
    s.palette = theme_palette(s.config.theme);
    s.view_mode = s.config.pane;
    s.query = args.query;
    auto [sender, receiver] = Channel<std::string>::make();
    s.os_error_sender = std::make_shared<Channel<std::string>::Sender>(sender);
    s.os_error_job = Job<std::string>(std::move(receiver));

    // 7. The start-up search.
    if (!s.query.empty()) refresh_search(s);

    // 8. The note to open.
    if (args.file) {
        s.pending.push_back(act::OpenNotePath{file_to_open(*args.file, s.config.workspace), OpenAs::Keep});
    } else if (s.config.last_open) {
        for (size_t i = 0; i < s.notes.size(); ++i) {
            if (s.notes[i].rel_path == *s.config.last_open) {
                s.pending.push_back(act::OpenNote{i});
                break;
            }
        }
    }

    // 9. The welcome note of an empty workspace.
    add_welcome_note(s);

    // 10. The language notice.
    if (language.notice) s.status_message = std::pair{std::move(*language.notice), s.now()};
    return state;
}
