#include "app/shortcuts.hpp"

#include "app/dialogs.hpp"
#include "app/dispatch.hpp"
#include "state/queries.hpp"
#include "ui/clipboard.hpp"
#include "ui/topbar.hpp"
#include "ui/widgets.hpp"

namespace {

void queue(AppState& state, AppAction action) { state.pending.push_back(std::move(action)); }

// Esc undoes one step at a time: a waiting paste, the open dialog, then the query's results, then the results
// page, then a query of blanks, then the note back to the cards.
void escape(AppState& state) {
    // A paste waiting for another program's text is the first thing Esc cancels.
    if (cancel_paste()) return;
    if (dialog_open(state.dialog)) {
        // A running export keeps its window, so that its result is not lost.
        if (escape_closes_dialog(state)) state.dialog = dlg::None{};
        return;
    }
    const bool blank = query_is_blank(state.query);
    if (!blank && !state.results_dismissed) queue(state, act::SetQuery{""});
    else if (!blank) queue(state, act::BackToResults{});
    else if (!state.query.empty()) queue(state, act::SetQuery{""});
    else if (state.screen == Screen::Note) queue(state, act::SetScreen{Screen::CardList});
}

// Ctrl+P: between the viewer and the split view.
void toggle_preview(AppState& state) {
    queue(state, act::SetViewMode{state.view_mode == ViewMode::Preview ? ViewMode::Split : ViewMode::Preview});
}

template <EditorAction::Kind K, uint8_t Level = 0>
void format(AppState& state) {
    queue(state, act::Format{EditorAction{K, Level}});
}

template <ViewMode M>
void view(AppState& state) {
    queue(state, act::SetViewMode{M});
}

using N = ShortcutNote;
constexpr Shortcut TABLE[] = {
    // key          ctrl   shift  alt    note                 handler
    // At once as well: the export dialog is open as the next frame begins, so the path typed
    // right after the shortcut waits for its field instead of going into the note.
    {Key::S,        true,  true,  false, N::TakenActsOnNote,  [](AppState& s) { handle_action(s, act::OpenExport{}); }},
    {Key::S,        true,  false, false, N::Any,              [](AppState& s) { queue(s, act::Save{}); }},
    {Key::N,        true,  false, false, N::Any,              [](AppState& s) { queue(s, act::NewNote{current_item_path(s)}); }},
    {Key::R,        true,  false, false, N::Any,              [](AppState& s) { queue(s, act::Reload{}); }},
    // At once, not through the queue: the search box asks for the focus in the frame the shortcut
    // comes in, so the keys typed right after it already wait for the field.
    {Key::F,        true,  false, false, N::Any,              [](AppState& s) { handle_action(s, act::FocusSearch{}); }},
    {Key::Comma,    true,  false, false, N::Any,              [](AppState& s) { queue(s, act::OpenDialog{}); }},
    {Key::F1,       false, false, false, N::Any,              [](AppState& s) { s.dialog = dlg::Help{}; }},
    {Key::P,        true,  false, true,  N::TakenActsOnNote,  [](AppState& s) { s.dialog = dlg::Print{open_note_subject(s)}; }},
    {Key::P,        true,  true,  false, N::Any,              view<ViewMode::Split>},
    {Key::P,        true,  false, false, N::Any,              toggle_preview},
    {Key::E,        true,  false, false, N::Any,              view<ViewMode::Edit>},
    {Key::B,        true,  false, false, N::OnlyWithNote,     format<EditorAction::Bold>},
    {Key::I,        true,  false, false, N::OnlyWithNote,     format<EditorAction::Italic>},
    {Key::K,        true,  false, false, N::OnlyWithNote,     format<EditorAction::Link>},
    {Key::L,        true,  true,  false, N::OnlyWithNote,     format<EditorAction::TaskList>},
    {Key::L,        true,  false, false, N::OnlyWithNote,     format<EditorAction::BulletList>},
    {Key::Grave,    true,  false, false, N::OnlyWithNote,     format<EditorAction::InlineCode>},
    {Key::Num1,     true,  false, false, N::OnlyWithNote,     format<EditorAction::Heading, 1>},
    {Key::Num2,     true,  false, false, N::OnlyWithNote,     format<EditorAction::Heading, 2>},
    {Key::Num3,     true,  false, false, N::OnlyWithNote,     format<EditorAction::Heading, 3>},
    {Key::Escape,   false, false, false, N::Any,              escape},
};

bool matches(const Shortcut& s, const KeyPress& p) {
    return p.key == s.key && p.ctrl == s.ctrl && (!s.shift || p.shift) && (!s.alt || p.alt);
}

}  // namespace

std::span<const Shortcut> shortcut_table() { return TABLE; }

bool shortcut_key(AppState& state, const KeyPress& press) {
    // An open menu or list takes Esc itself (the toolkit closes it): the note or view behind
    // it stays as it is.
    if (press.key == Key::Escape && popup_menu_open()) return false;
    const bool open = state.current_note.has_value();
    for (const Shortcut& s : TABLE) {
        if (s.note == ShortcutNote::OnlyWithNote && !open) continue;
        if (!matches(s, press)) continue;
        if (s.note == ShortcutNote::Any || open) s.run(state);
        return true;
    }
    return false;
}
