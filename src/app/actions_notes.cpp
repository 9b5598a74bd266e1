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
#include "ui/editor_pane.hpp"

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

// Whether `subject` (a dialog's note, empty for the open note) is the open note.
bool subject_is_open_note(const AppState& state, const fs::path& subject) {
    return subject.empty() || (state.current_note && paths_equal(state.current_note->path, subject));
}

// A dialog's subject that is not the open note, read as it is on disk now; none, said so, when
// it is gone or cannot be read.
std::optional<Note> read_dialog_subject(AppState& state, const fs::path& subject,
                                       void (*report)(AppState&, const std::string&)) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(subject, ec))) {
        set_status_str(state, tr("ノートはその間に移動または削除されていました。何も変更していません",
                                 "The note was moved or deleted meanwhile; nothing was changed"));
        return std::nullopt;
    }
    Result<Note> read = read_note(state.config.workspace, subject);
    if (!read) {
        report(state, read.error());
        return std::nullopt;
    }
    return std::move(*read);
}

// A note that is not open went to `new_path`: the list follows, and so does the note that
// colour and pin commands act on.
void take_in_moved_subject(AppState& state, const fs::path& old_path, const fs::path& new_path) {
    take_in_own_note_change(state, old_path, new_path);
    if (state.last_opened_path && paths_equal(*state.last_opened_path, old_path)) state.last_opened_path = new_path;
}

// Whether `name` gives the note the file name it has already.
bool has_own_file_name(const Note& note, const std::string& name) {
    return note.path.filename() == fs::path(file_name_from_title(name) + ".md");
}

// Gives `note` the title `name` and its file a name made from it in its folder (or only the title
// when the file has that name already), written as a save of the open note writes: what another
// program wrote into the file since it was read is kept in `.trash`. The new text is written
// under the new name before the old name is removed, so one of them always holds the whole note.
// `note` is left as written. A failure to write is reported here; the caller reports the rest.
RenamedNoteSave rename_note_file(AppState& state, Note& note, const std::string& name) {
    // A block YAML does not read as a map of keys is kept as written: the file alone is renamed.
    if (!note.meta.block_unreadable) note.meta.title = name;
    const fs::path trash = trash_folder_for(state.config.workspace, note.path);
    RenamedNoteSave saved;
    if (has_own_file_name(note, name)) {
        static_cast<OpenNoteSave&>(saved) = save_open_note(note, note.body, trash);
    } else {
        const fs::path folder = note.path.has_parent_path() ? note.path.parent_path() : fs::path(".");
        saved = save_open_note_renamed(note, note.body, trash, [&](int) { return unique_note_path(folder, name); }, 100);
    }
    if (!saved.saved) {
        if (saved.refused) set_status_plain(state, saved.message);
        else report_rename_failure(state, saved.message);
    }
    return saved;
}

// The status after a rename that wrote the note: the old name that could not be removed, the
// version kept from disk, or "Renamed".
void report_rename(AppState& state, const RenamedNoteSave& saved) {
    if (!saved.old_name_error.empty()) report_rename_failure(state, saved.old_name_error);
    else if (!saved.kept_as.empty()) report_kept_disk_version(state, saved);
    else set_status_str(state, tr("名前を変更しました", "Renamed"));
}

// Renames the dialog's note that is not the open one, as its file holds it now; the open note
// stays as it is.
void rename_other_note(AppState& state, const fs::path& subject, const std::string& name) {
    std::optional<Note> note = read_dialog_subject(state, subject, report_rename_failure);
    if (!note) return;
    if (has_own_file_name(*note, name) && note->title == name) return;  // no change
    const fs::path old_path = note->path;
    RenamedNoteSave saved = rename_note_file(state, *note, name);
    if (!saved.saved) return;
    take_in_moved_subject(state, old_path, note->path);
    report_rename(state, saved);
}

void rename_note(AppState& state, std::string_view typed, const fs::path& subject) {
    std::string name(trim_white_space(typed));
    if (name.empty()) return;
    if (!subject_is_open_note(state, subject)) {
        rename_other_note(state, subject, name);
        return;
    }
    const NoteSaveResult saved = save_open_note_now(state);
    if (!may_leave_note(state, saved)) return;
    if (!state.current_note) return;
    Note note = *state.current_note;
    // Its own file name: the file stays; only a new title is written, through the one save.
    if (has_own_file_name(note, name)) {
        if (note.title == name) return;
        if (Status writable = ensure_note_writable(note); !writable) {
            report_rename_failure(state, writable.error());
            return;
        }
        if (note.meta.block_unreadable) {
            set_status_plain(state, front_matter_refused_message());
            return;
        }
        state.current_note->meta.title = name;
        state.unsaved_changes = true;
        // A version kept from disk, by this save or the one before, is what the status says.
        if (save_open_note_now(state) == NoteSaveResult::Saved && saved != NoteSaveResult::SavedKeepingDiskVersion)
            set_status_str(state, tr("名前を変更しました", "Renamed"));
        return;
    }
    const fs::path old_path = note.path;
    RenamedNoteSave renamed = rename_note_file(state, note, name);
    if (!renamed.saved) return;
    // The open note goes with its new name (a link that could not take it keeps the old one, its
    // file written), so that later saves do not bring the old file back.
    take_in_own_note_change(state, old_path, note.path.fs_path());
    follow_moved_note(state, note.path);
    // The status still tells where the version changed on disk was kept by the save before.
    if (saved == NoteSaveResult::SavedKeepingDiskVersion && renamed.old_name_error.empty() && renamed.kept_as.empty())
        return;
    report_rename(state, renamed);
}

// Moves the file of the note at `path` into `target_in` (inside the workspace; relative to it
// when relative). The folder is judged now, as the note moves: a real folder of the workspace
// (missing ones are made), with no link on the way. Returns the new path, `path` itself when the
// note is in that folder already (nothing is done), or none, reported.
std::optional<fs::path> move_note_file(AppState& state, const fs::path& path, const fs::path& target_in) {
    const fs::path target = state.config.workspace / target_in;  // an absolute target stays as it is
    std::error_code ec;
    if (fs::equivalent(target, path.has_parent_path() ? path.parent_path() : fs::path("."), ec)) return path;
    if (Status folder = make_real_folder_below(state.config.workspace, target); !folder) {
        report_move_failure(state, folder.error());
        return std::nullopt;
    }
    std::string name = path.has_filename() ? decode_utf8_lossy(path.stem().string()).text : "note";
    if (name.empty()) name = "note";
    Result<fs::path> moved = move_to_free_note_name(path, target, name);
    if (!moved) {
        report_move_failure(state, moved.error());
        return std::nullopt;
    }
    return *moved;
}

// Moves the dialog's note that is not the open one; the open note stays as it is.
void move_other_note(AppState& state, const fs::path& subject, const fs::path& target) {
    std::optional<Note> note = read_dialog_subject(state, subject, report_move_failure);
    if (!note) return;
    std::optional<fs::path> moved = move_note_file(state, note->path, target);
    if (!moved || *moved == note->path) return;
    take_in_moved_subject(state, note->path, *moved);
    set_status_str(state, tr("移動しました", "Moved"));
}

void move_note(AppState& state, const fs::path& target_in, const fs::path& subject) {
    if (!subject_is_open_note(state, subject)) {
        move_other_note(state, subject, target_in);
        return;
    }
    const NoteSaveResult saved = save_open_note_now(state);
    if (!may_leave_note(state, saved)) return;
    if (!state.current_note) return;
    Note note = *state.current_note;
    std::optional<fs::path> moved = move_note_file(state, note.path, target_in);
    if (!moved || *moved == note.path) return;
    const fs::path new_path = *moved;
    take_in_own_note_change(state, note.path, new_path);
    follow_moved_note(state, new_path);
    if (saved != NoteSaveResult::SavedKeepingDiskVersion) set_status_str(state, tr("移動しました", "Moved"));
}

// Puts a listed note's file as just read into the list when it changed since it was listed.
void take_in_reread_listed_note(AppState& state, size_t i, const Note& read) {
    const Note& was = state.notes[i];
    if (was.modified && read.modified && *was.modified == *read.modified && was.size == read.size) return;
    state.notes[i] = read;
    move_note_to_its_place(state.notes, i);
    ++state.notes_generation;
    refresh_search(state);
}

void open_note_path(AppState& state, act::OpenNotePath a) {
    if (!save_before_leaving(state)) return;
    // The file is read now: the list may be up to one workspace check behind an outside
    // change. A listed note whose file cannot be read opens as it was listed.
    Note note;
    const std::optional<size_t> listed = find_listed_note(state, a.path);
    if (Result<Note> read = read_note(state.config.workspace, listed ? state.notes[*listed].path.fs_path() : a.path)) {
        note = std::move(*read);
        if (listed) take_in_reread_listed_note(state, *listed, note);
    } else if (listed) {
        note = state.notes[*listed];
    } else {
        set_status_str(state, tr("ファイルを開けませんでした", "Couldn't open the file"));
        return;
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

// Refuses a colour, pin or tag change, with a status, for a note whose text begins with a
// block that is not YAML front matter (no YAML block is written in front of such a text), or
// with one YAML does not read as a map of keys (kept as written).
bool refuse_meta_change(AppState& state, NoteTarget target) {
    const NoteMeta* meta = nullptr;
    if (target == NoteTarget::OpenNote) {
        meta = &state.current_note->meta;
    } else if (target == NoteTarget::Listed) {
        if (auto i = find_listed_note(state, *state.last_opened_path)) meta = &state.notes[*i].meta;
    }
    if (!meta || note_meta_settable(*meta)) return false;
    if (meta->block_unreadable) set_status_plain(state, front_matter_refused_message());
    else set_status_str(state, tr("このノートの先頭は YAML のフロントマターではないため、色・ピン・タグは変更しませんでした",
                                  "This note begins with a block that is not YAML front matter, so its color, pin and tags were not changed"));
    return true;
}

void format_open_note(AppState& state, const EditorAction& action) {
    if (!state.current_note) {
        set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
        return;
    }
    auto [start, end] = state.editor_selection;
    EditResult r = apply_editor_action(state.editor_text, start, end, action);
    state.editor_text = std::move(r.text);
    editor_text_written_outside(state);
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
    // The folder remembered as the place for new folders may have gone outside.
    std::optional<fs::path> gone;
    fs::path parent = existing_folder_for_new_items(state, a.parent, &gone);
    if (gone) report_folder_gone(state, *gone, parent);
    state.dialog = dlg::NewFolder{std::move(parent), std::string()};
}

void apply(AppState& state, act::PromptDeleteNote& a) {
    auto i = find_listed_note(state, a.path);
    std::string title = i ? state.notes[*i].title : a.path.string();
    state.dialog = dlg::Delete{std::move(a.path), std::move(title)};
}

void apply(AppState& state, act::RenameNote& a) {
    rename_note(state, a.name, a.note);
}

void apply(AppState& state, act::MoveNote& a) {
    move_note(state, a.folder, a.note);
}

void apply(AppState& state, act::SetNoteColor& a) {
    if (refuse_meta_change(state, note_command_target(state))) return;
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
    if (refuse_meta_change(state, note_command_target(state))) return;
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
    if (refuse_meta_change(state, NoteTarget::OpenNote)) return;
    if (!note_tags_settable(state.current_note->meta)) {
        // The file holds its tags in a form that is not read: a new list would replace them.
        set_status_str(state, tr("このノートのタグは読み取れない形式のため、変更しませんでした",
                                 "This note's tags can't be read, so they were not changed"));
        return;
    }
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
