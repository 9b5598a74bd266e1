#pragma once
// The status bar: the note count, statistics of the open note with its saved mark, the help
// and about buttons and the workspace folder (which opens in the file manager). It changes the
// state only by opening a dialog or queuing OpenInFileManager.
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "state/state.hpp"
#include "text/text_stats.hpp"

// The workspace folder as the bar shows it: whole when at most 32 characters, else "…/" and
// the last two ordinary components.
std::string folder_display_text(const std::filesystem::path& root);

// The bar inside the bottom panel's content area (one row, items centred vertically).
void status_bar_panel(AppState& state);
void status_bar(AppState& state, ImVec2 origin, float width, float height);
