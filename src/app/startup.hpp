#pragma once
// Building the application state at start: settings, language and fonts, theme, logo, the
// workspace scan, the start-up search, the note to open and the welcome note of an empty
// workspace.
#include <memory>
#include <string_view>

#include "app/cli.hpp"
#include "state/state.hpp"

// Builds the state on the interface thread before the first frame. Never fails and writes
// nothing to the settings file (a workspace given with -w is kept in memory until the next
// settings write). Empty entries of `services` get defaults that need no window.
std::unique_ptr<AppState> create_app(const StartupArgs& args, AppServices services);

// Fills the empty entries of `services` with their window-less defaults.
void complete_services(AppServices& services);

// The welcome document (Markdown) in the interface language: Japanese or English.
std::string_view welcome_document();
// The welcome document of one language code, "en" for any code without one.
std::string_view welcome_document_for(std::string_view code);
