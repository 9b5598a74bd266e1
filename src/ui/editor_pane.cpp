#include "ui/editor_pane.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "state/state.hpp"
#include "i18n/text.hpp"
#include "ui/test_registry.hpp"
#include "ui/text_editor.hpp"

namespace {
// The editor state of the text loaded last; a new load gets a fresh one. True in `fresh` when
// it was made now.
EditorState& editor_state(AppState& state, bool* fresh = nullptr) {
    const bool stale = !state.editor_state || state.editor_state_load != state.editor_loads;
    if (stale) {
        state.editor_state = std::make_shared<EditorState>();
        state.editor_state_load = state.editor_loads;
    }
    if (fresh) *fresh = stale;
    return *state.editor_state;
}
}  // namespace

void editor_pane(AppState& state, float width, ImFont* mono_font) {
    if (!state.current_note) return;
    bool fresh = false;
    editor_state(state, &fresh);
    if (fresh) ImGui::SetNextWindowScroll(ImVec2(0, 0));  // a newly loaded text starts at its top
    ImGui::BeginChild("pn-editor-scroll", ImVec2(width, 0), false);
    note_editor_area(state, width, mono_font);
    ImGui::EndChild();
}

void note_editor_area(AppState& state, float width, ImFont* mono_font) {
    if (!state.current_note) return;
    // Margins: 16 left, 12 right, 4 top, 40 bottom.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 16, ImGui::GetCursorPosY() + 4));
    TextEditorOptions options;
    options.font = mono_font;
    options.font_size = state.config.editor_font_size;
    options.width = std::max(1.0f, width - 32);
    options.min_rows = 24;
    // The editor fills the pane, and a press in the pane's margins is the editor's too: a click
    // anywhere in the white pane gives the editor the keyboard (below the text, the caret goes
    // to its end).
    options.min_height = ImGui::GetContentRegionAvail().y - 40 - ImGui::GetStyle().ItemSpacing.y;
    options.owns_window_clicks = true;
    options.hint = tr("ここに Markdown を書きます。上のツールバーやショートカットで記法を挿入できます。",
                      "Write Markdown here. Use the toolbar or shortcuts to insert formatting.");
    if (state.pending_selection) {
        options.set_selection = *state.pending_selection;
        state.pending_selection.reset();
    } else if (state.focus_editor_requested) {
        options.request_focus = true;
    }
    state.focus_editor_requested = false;
    if (state.pending_scroll_to) {
        options.scroll_to_char = *state.pending_scroll_to;
        state.pending_scroll_to.reset();
    }
    TextEditorResult r = text_editor(AppState::editor_id, state.editor_text, editor_state(state), options);
    test_registry_record_last_item(AppState::editor_id);
    ImGui::Dummy(ImVec2(0, 40));
    if (r.changed) {
        // Typed or undone back to the text last read or saved: nothing is unsaved. While the
        // note is written on a thread of its own, its edits count as unsaved until the answer.
        state.unsaved_changes =
            state.open_note_write.running() || state.editor_text != state.current_note->body;
        state.last_edit_at = state.now();
    }
    state.editor_selection = {r.sel_start, r.sel_end};
    if (r.focused) {
        // At most one of these per frame, Shift+Tab first.
        if (r.shift_tab_pressed) state.pending.push_back(act::Format{EditorAction{EditorAction::Outdent, 0}});
        else if (r.tab_pressed) state.pending.push_back(act::Format{EditorAction{EditorAction::Indent, 0}});
        else if (r.enter_pressed) state.pending.push_back(act::Format{EditorAction{EditorAction::ListContinue, 0}});
    }
}

uint64_t editor_text_revision(const AppState& state) {
    if (!state.editor_state || state.editor_state_load != state.editor_loads) return 0;
    const EditorState& st = *state.editor_state;
    return st.synced_frame == ImGui::GetFrameCount() ? st.revision : 0;
}

const TextChangeLog* editor_text_changes(const AppState& state) {
    return editor_text_revision(state) != 0 ? &state.editor_state->changes : nullptr;
}

void editor_text_changed_after_editor(AppState& state) { editor_text_written_outside(state); }

void editor_text_written_outside(AppState& state) {
    if (!state.editor_state) return;
    state.editor_state->synced_frame = -1;
    state.editor_state->written_outside = true;
}

void editor_release_on_click_elsewhere(AppState& state) {
    if (state.editor_state) text_editor_release_on_click_elsewhere(*state.editor_state);
}
