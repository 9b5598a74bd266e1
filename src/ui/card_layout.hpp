#pragma once
// The parts of the card grid and the sidebar lists that do not draw: how many columns fit and
// how wide the cards are, how a section's notes are dealt over the columns, the preview text
// of a card, the query a tag chip runs, and which notes the sidebar lists under a folder.
// Plain functions over the note list; no ImGui here, so they are tested on their own.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "state/ui_state.hpp"
#include "storage/notes.hpp"

// Spacing of the card grid, in points.
inline constexpr float GRID_GAP = 14.0f;           // between columns and between cards
inline constexpr float GRID_MIN_CARD_WIDTH = 248.0f;
inline constexpr float GRID_MAX_CARD_WIDTH = 396.8f;

struct GridLayout {
    size_t columns = 1;
    float card_width = 1.0f;
};
// Columns and card width for an available width: as many columns as keep every card at least
// 248 wide with 14 between them (at least one), cards at most 396.8 wide and at least 1.
GridLayout grid_layout(float available_width);

// The visible notes split into the pinned ones and the others, each in the given order.
struct GridSections {
    std::vector<size_t> pinned;
    std::vector<size_t> others;
};
// Indices outside `notes` are dropped.
GridSections split_grid_sections(std::span<const Note> notes, std::span<const size_t> indices);

// The k-th index goes to column k mod `columns` (order kept within a column), so cards read
// across the row first. Gives `columns` lists (at least one), empty ones included.
std::vector<std::vector<size_t>> deal_round_robin(std::span<const size_t> indices, size_t columns);

// A card's preview is cut after this many characters.
inline constexpr size_t CARD_PREVIEW_CHARS = 260;
// The card's preview text made from the note's body: blank lines and a first heading that
// repeats the title are left out, heading marks, task boxes, bullets and quote marks are
// removed from the start of each line, and the text is cut after 260 characters with "…".
std::string card_preview(std::string_view body, std::string_view title);

// The search query a tag chip runs: "tag:" and the tag, the tag in double quotes when it
// holds a character that would otherwise end the query word (space, tab, line feed, U+3000).
std::string tag_query(std::string_view tag);

// The card's date text: the modification time in local time as "%Y-%m-%d %H:%M"; empty when
// the note has none.
std::string card_date_text(const Note& note);

// True when the note at workspace-relative `rel_path` lies directly in the folder
// `folder_rel_path` ("" for the workspace folder): not in one of its sub-folders.
bool note_directly_in_folder(std::string_view rel_path, std::string_view folder_rel_path);
// Indices of the notes directly in the folder, in list order.
std::vector<size_t> folder_note_indices(std::span<const Note> notes, std::string_view folder_rel_path);
// The same for every folder at once (NotesByFolder in state/ui_state.hpp).
NotesByFolder group_notes_by_folder(std::span<const Note> notes);
// Brings `groups`, the grouping of an earlier list with the group of each of its notes in
// `group_of_note`, up to date with `notes`: it ends equal to group_notes_by_folder(notes). A list
// whose notes all stand in their groups' folders at the same places (a note's text or time
// changed) is only walked; otherwise the groups keep their memory and are filled again, each
// note's folder looked up only when it is not the one at or next to its old place.
void regroup_notes_by_folder(std::span<const Note> notes, NotesByFolder& groups,
                             std::vector<NotesByFolder::value_type*>& group_of_note);

// The name shown for the workspace in the sidebar: its last path component (a trailing "/"
// does not count), or the whole path when it has none; invalid bytes replaced.
std::string workspace_display_name(const std::filesystem::path& workspace);
