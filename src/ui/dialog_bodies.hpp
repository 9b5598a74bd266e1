#pragma once
// The bodies of the small dialogs (rename, new folder, delete, move) and of the Help and About
// windows. Each draws inside a window made by begin_dialog_window (ui/dialog.hpp), edits only
// the values it is handed and sets the flags the dialog host acts on; none touches a file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/palette.hpp"
#include "state/ui_state.hpp"
#include "storage/tree.hpp"

// Test-registry ids of the dialogs' buttons and fields.
inline constexpr const char* RENAME_SUBMIT_ID = "pn-dialog-rename-submit";
inline constexpr const char* RENAME_CANCEL_ID = "pn-dialog-rename-cancel";
inline constexpr const char* RENAME_FIELD_ID = "##pn-dialog-rename-title";
inline constexpr const char* NEW_FOLDER_CREATE_ID = "pn-dialog-new-folder-create";
inline constexpr const char* NEW_FOLDER_CANCEL_ID = "pn-dialog-new-folder-cancel";
inline constexpr const char* NEW_FOLDER_FIELD_ID = "##pn-dialog-new-folder-name";
inline constexpr const char* DELETE_CONFIRM_ID = "pn-dialog-delete-confirm";
inline constexpr const char* DELETE_CANCEL_ID = "pn-dialog-delete-cancel";
inline constexpr const char* MOVE_SUBMIT_ID = "pn-dialog-move-submit";
inline constexpr const char* MOVE_CANCEL_ID = "pn-dialog-move-cancel";
// One row of the move list: this prefix and the row's path ("" for the workspace root).
inline constexpr std::string_view MOVE_TARGET_ID_PREFIX = "pn-move-target:";

// "Changes both…", the title field (Enter submits), then "Rename" (submit) and "Cancel".
void rename_dialog(const Palette& palette, std::string& title, bool& submit, bool& cancel);
// "Location: {parent}", the folder-name field (Enter creates), then "Create" and "Cancel".
void new_folder_dialog(const Palette& palette, const std::filesystem::path& parent, std::string& name, bool& create,
                       bool& cancel);
// The note's title and path, what deleting does, then "Delete" (white on `danger`) and "Cancel".
void delete_note_dialog(const Palette& palette, const std::string& title, const std::filesystem::path& path,
                        Color muted, Color danger, bool& confirm, bool& cancel);
// "Choose a destination folder.", the folder list in a scroll area at most 280 high, then
// "Move" and "Cancel".
void move_dialog(const Palette& palette, const std::vector<std::string>& folders, std::string& selection, bool& move,
                 bool& cancel);
// One selectable row per folder path ("(Workspace root)" for ""); the row equal to `selection`
// is drawn selected; a click makes its path the selection.
void move_target_list(const Palette& palette, const std::vector<std::string>& folders, std::string& selection);
// Appends the workspace-relative path of each folder below `node`, depth first in tree order.
void collect_folder_paths(const FolderNode& node, std::vector<std::string>& out);
// The move dialog's list: "" (the workspace root) and then every folder of the tree.
std::vector<std::string> move_folder_list(const FolderNode& tree);

// The help document of the interface language in a scroll area at most 460 high, at least 540
// wide, drawn by the Markdown viewer at `font_size` (code one point smaller); its task boxes
// change nothing.
void help_scroll_area(UiState& ui, float font_size, const Palette& palette);
void help_body(UiState& ui, float font_size, const Palette& palette);

// The logo (56 × 56; nothing when `logo_texture` is 0), name, version and rights line, and
// below them the licence notices in a framed scroll area at most 380 high.
void about_dialog(const Palette& palette, uint64_t logo_texture);
void about_body(const Palette& palette, uint64_t logo_texture);
// `text` as one label in the monospace font at 11 points, wrapped at the available width.
void document_text_view(std::string_view text, Color color);
