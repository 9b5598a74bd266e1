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
// The note list's stamp now, for caches made from the list.
NoteListStamp note_list_stamp(const AppState& state);

// The note a prepared assistant action works on: the open note with its editor text (unsaved
// edits included), else the listed note at `last_opened_path` with its stored text; none
// without either. `text` points into the state.
struct AssistTargetNote {
    std::string title;
    std::string rel_path;
    const std::string* text = nullptr;
};
std::optional<AssistTargetNote> assist_target_note(const AppState& state);

// True when the answer may replace or extend the open note: the request has ended normally
// (Done) and was a prepared action made from this very note. A partial, failed or cancelled
// answer, or one about another note, would overwrite text it never saw.
bool assist_answer_applies_to_note(const AppState& state);

// Runs the current query over the note list into the search fields. Bodies still waiting to be
// lowered are lowered first, so the hits are those of a fully lowered list.
void refresh_search(AppState& state);

// Lowers pending bodies of the note list (about `max_bytes` of text; 0: all of them) on the
// search's threads. True while some are left.
bool lower_bodies_step(AppState& state, size_t max_bytes);
// The text one step of idle time lowers: a few milliseconds.
inline constexpr size_t LOWERING_STEP_BYTES = size_t{1} << 20;

// Makes `query` the search query, shows its results again and runs it.
void set_query(AppState& state, std::string query);
