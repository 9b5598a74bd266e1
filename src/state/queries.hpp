#pragma once
// Questions the interface asks of the state, and the search refresh that both the search box
// and the SetQuery action go through. Nothing here touches a file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/state.hpp"

// The folder that new notes and folders go into and that "open in file manager" opens: the
// workspace joined with the selected folder, or the workspace when none (or "") is selected.
std::filesystem::path current_item_path(const AppState& state);

// Index of the listed note at `path`, if any.
std::optional<size_t> find_listed_note(const AppState& state, const std::filesystem::path& path);

// Indices into the note list of the notes the card grid shows for the selected folder
// (sub-folders included), in list order.
std::vector<size_t> visible_note_indices(const AppState& state);

// Runs the current query over the note list into the search fields.
void refresh_search(AppState& state);

// Makes `query` the search query, shows its results again and runs it.
void set_query(AppState& state, std::string query);
