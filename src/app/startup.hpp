#pragma once
// Building the application state at start: settings, language and fonts, theme, logo, the
// workspace scan, the start-up search, the note to open and the welcome note of an empty
// workspace.
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.hpp"
#include "state/state.hpp"
#include "storage/config.hpp"
#include "storage/tree.hpp"

// The workspace as start-up reads it: its stale temporaries removed, then the scan and the
// change fingerprint, with the folder and the excluded names it was read with.
struct StartupReading {
    std::filesystem::path workspace;
    std::vector<std::string> ignore_dirs;
    WorkspaceScan scan;
    WorkspaceFingerprint fingerprint;
};
StartupReading read_startup_workspace(const std::filesystem::path& workspace,
                                      const std::vector<std::string>& ignore_dirs);

// Starts that reading on a thread of its own for the workspace the window will show (the one
// given on the command line, else the saved one in `saved`), so that it runs while the window
// and OpenGL are set up. create_app takes it.
std::future<StartupReading> read_workspace_ahead(const StartupArgs& args, const Config& saved);

// Builds the state on the interface thread before the first frame. Never fails and writes
// nothing to the settings file (a workspace given with -w is kept in memory until the next
// settings write). Empty entries of `services` get defaults that need no window. A reading
// started ahead is used when it is of the settings' workspace and excluded names; otherwise
// (the settings changed meanwhile) the workspace is read here.
std::unique_ptr<AppState> create_app(const StartupArgs& args, AppServices services,
                                     std::future<StartupReading> ahead = {});

// Fills the empty entries of `services` with their window-less defaults.
void complete_services(AppServices& services);

// The welcome document (Markdown) in the interface language: Japanese or English.
std::string_view welcome_document();
// The welcome document of one language code, "en" for any code without one.
std::string_view welcome_document_for(std::string_view code);
