// View actions: the selected folder, screen and pane, the search query, the clipboard and the
// file manager.
#include "app/apply.hpp"
#include "app/dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/note_ops.hpp"
#include "i18n/text.hpp"
#include "platform/system.hpp"

namespace fs = std::filesystem;

namespace {

// An empty query returns early, so no search refresh runs when there was nothing to clear.
void clear_query_and_search(AppState& state) {
    if (state.query.empty()) return;
    state.query.clear();
    refresh_search(state);
}

}  // namespace

// If the open note cannot be saved, nothing changes. Otherwise the note is closed, its editor text
// dropped and the unsaved flag cleared, so the folder's card list shows with no query.
void apply(AppState& state, act::SelectFolder& a) {
    if (!save_before_leaving(state)) return;
    state.selected_folder = std::move(a.folder);
    state.screen = Screen::CardList;
    state.current_note.reset();
    state.editor_text.clear();
    state.unsaved_changes = false;
    clear_query_and_search(state);
    state.results_dismissed = false;
}

void apply(AppState& state, act::SetViewMode& a) {
    state.view_mode = a.mode;
    state.screen = Screen::Note;
    // Results are dismissed only when a note is open; with none, the result list stays available.
    if (state.current_note) state.results_dismissed = true;
    // The chosen pane is remembered in the config as the pane for later notes.
    state.config.pane = a.mode;
    (void)save_config(state.config);
}

void apply(AppState& state, act::SetScreen& a) {
    // Only a switch to the card list saves the note and clears the query; other screens switch
    // directly.
    if (a.screen == Screen::CardList) {
        save_current_note(state);
        clear_query_and_search(state);
        state.results_dismissed = false;
    }
    state.screen = a.screen;
}

void apply(AppState& state, act::CopyToClipboard& a) {
    // A missing clipboard service counts as a failed copy.
    if (state.services.set_clipboard && state.services.set_clipboard(a.text))
        set_status_str(state, tr("クリップボードにコピーしました", "Copied to clipboard"));
    else
        say_copy_failed(state);
}

void say_copy_failed(AppState& state) {
    set_status_str(state, tr("クリップボードにコピーできませんでした", "Couldn't copy to the clipboard"));
}

void apply(AppState& state, act::FocusSearch&) {
    state.focus_search_requested = true;
}

void apply(AppState& state, act::SetQuery& a) { set_query(state, std::move(a.query)); }

void apply(AppState& state, act::BackToResults&) {
    save_current_note(state);
    state.results_dismissed = false;
}

void apply(AppState& state, act::OpenInFileManager&) {
    std::string url = file_url(current_item_path(state));
    // Without an open_url service nothing happens, and the opener's result is ignored.
    if (state.services.open_url) (void)state.services.open_url(url);
}
