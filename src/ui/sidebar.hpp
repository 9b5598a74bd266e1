#pragma once
// The sidebar: a toolbar with the workspace's name and the new-folder and new-note buttons,
// then a scrolling list with "All notes", the folder tree (every expanded folder shows its
// sub-folders and then its own notes), the notes directly in the workspace folder and the
// warnings of the last workspace scan.
//
// The frame shell draws the side panel, its drag strip and its width (kept on the interface
// side, never written back to the settings), and calls sidebar_panel inside it.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/actions.hpp"
#include "state/ui_state.hpp"
#include "fonts/palette.hpp"
#include "text/display_text.hpp"
#include "storage/tree.hpp"

struct AppState;

// The body of the left side panel. Actions go to state.pending in drawing order; the expanded
// folders are changed directly.
void sidebar_panel(AppState& state);
// The toolbar row: workspace label, "+" (new note) and "📁+" (new folder) in the selected
// folder.
void sidebar_toolbar(AppState& state, const Palette& palette);
// The scrolled list.
void sidebar_tree(AppState& state, const Palette& palette);
// The notes grouped by folder, kept in state.ui and made again only when the note list's
// generation has moved since.
const NotesByFolder& sidebar_note_groups(AppState& state);

// What one folder row reported this frame.
struct FolderRowResult {
    bool clicked = false;   // the row was clicked (not on its triangle) or activated
    bool toggled = false;   // the triangle was clicked
    bool new_note = false;  // "+ New note in this folder" was chosen from its menu
    ImVec2 min{0, 0}, max{0, 0};                // the row
    ImVec2 toggle_min{0, 0}, toggle_max{0, 0};  // the triangle (empty without one)
};
// One 32-point row of the full available width: triangle (with children), icon, label, count
// (0 = none), selected fill and hover fill; the row's menu offers a new note in the folder.
FolderRowResult folder_row(const Palette& palette, unsigned depth, DisplayView icon, DisplayView label,
                           uint64_t count, bool selected, bool has_children, bool expanded);
// One folder and, when it was expanded as the frame began, its sub-folders and its notes.
void tree_node(AppState& state, const FolderNode& node, unsigned depth, std::vector<AppAction>& actions);

// One listed note of a folder.
struct SidebarNoteEntry {
    std::filesystem::path path;
    DisplayText title;  // shaped for display
    bool pinned = false;
    bool is_open = false;  // the open note
};
// The entry of the note at `index` of state.notes.
SidebarNoteEntry sidebar_note_entry(const AppState& state, size_t index);
// The entries of the notes directly in the folder ("" for the workspace folder), in list order.
std::vector<SidebarNoteEntry> folder_child_notes(const AppState& state, std::string_view folder_rel_path);
// The rows of the notes directly in the folder, at `depth`; actions go to `actions`.
void folder_notes(AppState& state, std::string_view folder_rel_path, unsigned depth, std::vector<AppAction>& actions);
