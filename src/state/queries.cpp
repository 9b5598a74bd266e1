#include "state/queries.hpp"

#include <utility>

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
    const std::string prefix = all ? std::string() : *state.selected_folder + "/";
    for (size_t i = 0; i < state.notes.size(); ++i)
        if (all || state.notes[i].rel_path.starts_with(prefix)) out.push_back(i);
    return out;
}

void refresh_search(AppState& state) {
    // Snippets are cut by the results page for the cards it shows.
    SearchResult r = run_search_without_snippets(state.query, state.notes);
    state.search_terms = std::move(r.terms);
    state.highlight_terms = std::move(r.highlight_terms);
    state.results = std::move(r.hits);
}

void set_query(AppState& state, std::string query) {
    state.query = std::move(query);
    state.results_dismissed = false;
    refresh_search(state);
}
