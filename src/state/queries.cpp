/*
 * Answers the interface's questions about the state: the folder new items go into, which notes the
 * grid shows, where a path sits in the note list and which note an assistant action works on.
 * assist_target_note keeps its last lookup in state.ui.assist_target, keyed by the note list's
 * stamp, so the list is walked again only after the list or last_opened_path changes.
 * refresh_search lowers pending bodies before it runs the query and counts results_generation up
 * so that caches made from the results are rebuilt; set_query goes through it.
 */
#include "state/queries.hpp"

#include <utility>

#include "llm/actions.hpp"
#include "search/matcher.hpp"
#include "storage/notes.hpp"

std::filesystem::path current_item_path(const AppState& state) {
    if (state.selected_folder && !state.selected_folder->empty())
        return state.config.workspace / std::filesystem::path(*state.selected_folder);
    return state.config.workspace;
}

std::optional<size_t> find_listed_note(const AppState& state, const std::filesystem::path& path) {
    for (size_t i = 0; i < state.notes.size(); ++i)
        if (paths_equal(state.notes[i].path, path)) return i;
    return std::nullopt;
}

std::vector<size_t> visible_note_indices(const AppState& state) {
    std::vector<size_t> out;
    const bool all = !state.selected_folder || state.selected_folder->empty();
    // The prefix ends in "/", so folder "a" takes "a/x.md" and "a/b/y.md" but not "ab/z.md".
    const std::string prefix = all ? std::string() : *state.selected_folder + "/";
    for (size_t i = 0; i < state.notes.size(); ++i)
        if (all || state.notes[i].rel_path.starts_with(prefix)) out.push_back(i);
    return out;
}

NoteListStamp note_list_stamp(const AppState& state) {
    return NoteListStamp{state.notes_generation, state.notes.size(), state.notes.data()};
}

std::optional<AssistTargetNote> assist_target_note(const AppState& state) {
    if (state.current_note) return AssistTargetNote{state.current_note->title, state.current_note->rel_path, &state.editor_text};
    if (!state.last_opened_path) return std::nullopt;
    UiState::AssistTarget& kept = state.ui.assist_target;
    const NoteListStamp stamp = note_list_stamp(state);
    // A kept place is checked against the list as well, so a change the stamp missed cannot
    // point at another note.
    const bool still = kept.made_for == stamp && kept.path == *state.last_opened_path &&
                       (!kept.index || (*kept.index < state.notes.size() &&
                                        paths_equal(state.notes[*kept.index].path, kept.path)));
    // On a miss the list is walked once and the stamp and path are stored; a path not in the list
    // stores an empty index, so it is not searched again each frame.
    if (!still) {
        kept.made_for = stamp;
        kept.path = *state.last_opened_path;
        kept.index = find_listed_note(state, kept.path);
    }
    const std::optional<size_t> i = kept.index;
    if (!i) return std::nullopt;
    // The returned text points into state.notes, so it is good only until the list changes.
    const Note& note = state.notes[*i];
    return AssistTargetNote{note.title, note.rel_path, &note.body};
}

bool assist_answer_applies_to_note(const AppState& state) {
    return state.assist_status == AssistStatus::Done && state.current_note &&
           assist_action_by_id(state.assist_result_id) != nullptr && state.current_note->rel_path == state.assist_source;
}

bool lower_bodies_step(AppState& state, size_t max_bytes) {
    if (!state.bodies_pending) return false;
    // Passing 0 lowers every pending body; a true return clears bodies_pending.
    if (lower_pending_bodies(state.notes, max_bytes, search_thread_count(state.notes.size())))
        state.bodies_pending = false;
    // Lowered notes get their text ids: what is kept for the list (the search index's
    // completeness among it) is looked at again.
    ++state.notes_generation;
    return state.bodies_pending;
}

void refresh_search(AppState& state) {
    // An empty query lowers nothing, so clearing the search box does not force every pending body
    // to be lowered at once.
    if (!state.query.empty()) lower_bodies_step(state, 0);
    // Snippets are cut by the results page for the cards it shows.
    SearchResult r = run_search_without_snippets(state.query, state.notes, &state.search_index);
    state.search_terms = std::move(r.terms);
    state.highlight_terms = std::move(r.highlight_terms);
    state.results = std::move(r.hits);
    ++state.results_generation;
}

void set_query(AppState& state, std::string query) {
    state.query = std::move(query);
    // A new query shows its results again even after the list was dismissed.
    state.results_dismissed = false;
    refresh_search(state);
}
