// Note actions: opening, saving, creating, renaming, moving, colour, pin, tags, formatting
// and reloading the workspace.
#include "app/apply.hpp"
#include "app/dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/frame.hpp"
#include "app/note_ops.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace {

// Moves the file to a free numbered name made from `name` in `folder`, never replacing a file;
// a name taken in the meantime moves on to the next free one. Returns the new path or the error.
Result<fs::path> move_to_free_note_name(const fs::path& from, const fs::path& folder, std::string_view name) {
    return move_to_free_name(from, 100, [&](int) { return unique_note_path(folder, name); });
}

// After the open note's file got a new path: the open note follows it, taken from the note
// list, else read from disk, else the same record with only its path changed.
void follow_moved_note(AppState& state, const fs::path& new_path) {
    if (auto i = find_listed_note(state, new_path)) {
        open_note(state, state.notes[*i]);
        return;
    }
    if (Result<Note> read = read_note(state.config.workspace, new_path)) {
        open_note(state, std::move(*read));
        return;
    }
    if (state.current_note) {
        state.current_note->path = new_path;
        state.current_note->rel_path = workspace_relative_path(state.config.workspace, new_path);
        state.last_opened_path = new_path;
    }
}

void report_rename_failure(AppState& state, const std::string& e) {
    set_status(state, tr_fmt("名前を変更できませんでした: {e}", "Couldn't rename: {e}", {{"e", e}}));
}

void report_move_failure(AppState& state, const std::string& e) {
    set_status(state, tr_fmt("移動できませんでした: {e}", "Couldn't move: {e}", {{"e", e}}));
}

void rename_note(AppState& state, std::string_view typed) {
    std::string name(trim_white_space(typed));
    if (name.empty()) return;
    const NoteSaveResult saved = save_open_note_now(state);
    if (!may_leave_note(state, saved)) return;
    if (!state.current_note) return;
    Note note = *state.current_note;
    // The rename rewrites the note's text with its new title: never over a text that was read
    // shortened or with replaced bytes.
    if (Status writable = ensure_note_writable(note); !writable) {
        report_rename_failure(state, writable.error());
        return;
    }
    // Its own file name: the file stays; only a new title is written, through the one save.
    if (note.path.filename() == fs::path(file_name_from_title(name) + ".md")) {
        if (note.title == name) return;
        state.current_note->meta.title = name;
        state.unsaved_changes = true;
        if (save_current_note(state) && saved != NoteSaveResult::SavedKeepingDiskVersion)
            set_status_str(state, tr("名前を変更しました", "Renamed"));
        return;
    }
    fs::path folder = note.path.has_parent_path() ? note.path.parent_path() : fs::path(".");
    Result<fs::path> renamed = move_to_free_note_name(note.path, folder, name);
    if (!renamed) {
        report_rename_failure(state, renamed.error());
        return;
    }
    const fs::path new_path = *renamed;

    NoteMeta meta = note.meta;
    meta.title = name;
    meta.updated = local_now();
    Status rewritten = write_file_atomically(new_path, write_front_matter(meta, note.body));
    take_in_own_note_change(state, note.path, new_path);
    // The file has its new name either way; the open note goes with it so that later saves
    // do not bring the old file back.
    follow_moved_note(state, new_path);
    if (!rewritten) {
        report_rename_failure(state, rewritten.error());
        return;
    }
    // The status still tells where the version changed on disk was kept.
    if (saved != NoteSaveResult::SavedKeepingDiskVersion) set_status_str(state, tr("名前を変更しました", "Renamed"));
}

void move_note(AppState& state, const fs::path& target_in) {
    const NoteSaveResult saved = save_open_note_now(state);
    if (!may_leave_note(state, saved)) return;
    if (!state.current_note) return;
    Note note = *state.current_note;
    const fs::path target = state.config.workspace / target_in;  // an absolute target stays as it is
    std::error_code ec;
    // The folder it is in already: no change.
    if (fs::equivalent(target, note.path.has_parent_path() ? note.path.parent_path() : fs::path("."), ec)) return;
    ec.clear();
    fs::create_directories(target, ec);
    if (ec) {
        report_move_failure(state, errno_text(ec.value()));
        return;
    }
    std::string name = note.path.has_filename() ? decode_utf8_lossy(note.path.stem().string()).text : "note";
    if (name.empty()) name = "note";

    Result<fs::path> moved = move_to_free_note_name(note.path, target, name);
    if (!moved) {
        report_move_failure(state, moved.error());
        return;
    }
    const fs::path new_path = *moved;
    take_in_own_note_change(state, note.path, new_path);
    follow_moved_note(state, new_path);
    if (saved != NoteSaveResult::SavedKeepingDiskVersion) set_status_str(state, tr("移動しました", "Moved"));
}

void open_note_path(AppState& state, act::OpenNotePath a) {
    if (!save_before_leaving(state)) return;
    Note note;
    if (auto i = find_listed_note(state, a.path)) {
        note = state.notes[*i];
    } else {
        Result<Note> read = read_note(state.config.workspace, a.path);
        if (!read) {
            set_status_str(state, tr("ファイルを開けませんでした", "Couldn't open the file"));
            return;
        }
        note = std::move(*read);
    }
    ViewMode mode = state.view_mode;
    if (a.view == OpenAs::Editor && mode == ViewMode::Preview) mode = ViewMode::Edit;
    if (a.view == OpenAs::Viewer) mode = ViewMode::Preview;

    if (trim_white_space(state.query).empty()) {
        open_note(state, std::move(note), mode);
        return;
    }
    std::optional<std::pair<size_t, size_t>> hit = hit_snippet(note, state.highlight_terms);
    if (!open_note(state, std::move(note), mode)) return;
    if (!hit) return;
    if (state.view_mode != ViewMode::Preview) {
        state.pending_selection = std::pair{std::min(hit->first, hit->second), std::max(hit->first, hit->second)};
        state.pending_scroll_to = hit->second;
    }
    state.scroll_to_first_hit = state.view_mode != ViewMode::Edit;
}

// Marks the open note changed and writes it at once.
void save_changed_open_note(AppState& state) {
    state.unsaved_changes = true;
    state.last_edit_at = state.now();
    save_current_note(state);
}

enum class NoteTarget { None, OpenNote, Listed };
NoteTarget note_command_target(const AppState& state) {
    if (state.current_note && state.screen == Screen::Note) return NoteTarget::OpenNote;
    if (!state.last_opened_path) return NoteTarget::None;
    if (state.current_note && paths_equal(state.current_note->path, *state.last_opened_path))
        return NoteTarget::OpenNote;
    return NoteTarget::Listed;
}

void format_open_note(AppState& state, const EditorAction& action) {
    if (!state.current_note) {
        set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
        return;
    }
    auto [start, end] = state.editor_selection;
    EditResult r = apply_editor_action(state.editor_text, start, end, action);
    state.editor_text = std::move(r.text);
    state.unsaved_changes = true;
    state.last_edit_at = state.now();
    state.pending_selection = std::pair{r.sel_start, r.sel_end};
    state.editor_selection = {r.sel_start, r.sel_end};
    state.focus_editor_requested = true;
    if (state.view_mode == ViewMode::Preview) state.view_mode = ViewMode::Split;
}

}  // namespace

void apply(AppState& state, act::OpenNote& a) {
    if (a.index < state.notes.size()) open_note(state, state.notes[a.index]);
}

void apply(AppState& state, act::OpenNotePath& a) {
    open_note_path(state, std::move(a));
}

void apply(AppState& state, act::Save&) {
    if (!state.current_note) return;
    if (!state.unsaved_changes) {
        set_status_str(state, tr("変更はありません", "No changes"));
        return;
    }
    // A version kept from disk has said so in the status already.
    if (save_open_note_now(state) == NoteSaveResult::Saved) set_status_str(state, tr("保存しました", "Saved"));
}

void apply(AppState& state, act::NewNote& a) {
    create_note_action(state, a.folder,
                       lookup_translation(current_language(), "無題のノート", "Untitled note"),
                       std::nullopt);
}

void apply(AppState& state, act::CreateNote& a) {
    create_note_action(state, a.folder, a.title, std::string_view(a.body));
}

void apply(AppState& state, act::PromptNewFolder& a) {
    state.dialog = dlg::NewFolder{std::move(a.parent), std::string()};
}

void apply(AppState& state, act::PromptDeleteNote& a) {
    auto i = find_listed_note(state, a.path);
    std::string title = i ? state.notes[*i].title : a.path.string();
    state.dialog = dlg::Delete{std::move(a.path), std::move(title)};
}

void apply(AppState& state, act::RenameNote& a) {
    rename_note(state, a.name);
}

void apply(AppState& state, act::MoveNote& a) {
    move_note(state, a.folder);
}

void apply(AppState& state, act::SetNoteColor& a) {
    switch (note_command_target(state)) {
        case NoteTarget::OpenNote:
            state.current_note->meta.color = a.color;
            save_changed_open_note(state);
            break;
        case NoteTarget::Listed: set_note_color(state, *state.last_opened_path, a.color); break;
        case NoteTarget::None: break;
    }
}

void apply(AppState& state, act::TogglePin&) {
    switch (note_command_target(state)) {
        case NoteTarget::OpenNote:
            state.current_note->meta.pinned = !state.current_note->meta.pinned;
            save_changed_open_note(state);
            break;
        case NoteTarget::Listed: toggle_note_pin(state, *state.last_opened_path); break;
        case NoteTarget::None: break;
    }
}

void apply(AppState& state, act::SetTags& a) {
    if (!state.current_note) return;
    state.current_note->meta.tags = std::move(a.tags);
    save_changed_open_note(state);
}

void apply(AppState& state, act::Format& a) {
    format_open_note(state, a.action);
}

void apply(AppState& state, act::Reload&) {
    if (!save_before_leaving(state)) return;
    // Read on the workspace check's thread; the answer reports the count.
    reload_workspace(state);
}
