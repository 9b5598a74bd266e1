#include "app/note_ops.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "app/dispatch.hpp"
#include "i18n/text.hpp"
#include "storage/config.hpp"
#include "storage/tree.hpp"
#include "text/text_diff.hpp"
#include "text/unicode.hpp"

namespace {

void poll_listed_note_write(AppState& state);

// The fingerprint after the program itself wrote the note file at `path`: the file's time
// counts in as the newest. The folders are not walked again: that would read the information
// of every note file on the interface thread, and it would take in changes made outside since
// the last workspace check, which that check must still find. A file the fingerprint did not
// count yet only makes the next check scan once more.
void fingerprint_own_write(AppState& state, const std::filesystem::path& path) {
    if (!path_is_below(state.config.workspace, path)) return;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return;
    state.fingerprint.newest = std::max(state.fingerprint.newest, static_cast<uint64_t>(st.st_mtim.tv_sec));
}

// A replaced note list at least this long is freed on a thread of its own.
constexpr size_t FREE_REPLACED_NOTES_AWAY_FROM = 1000;

void report_save_failure(AppState& state, const std::string& error) {
    set_status(state, tr_fmt("保存に失敗しました: {e}", "Save failed: {e}", {{"e", error}}));
}

// A saved body at least this long is lower-cased on a thread of its own rather than in the
// frame of the save (a 1 MB note takes milliseconds).
constexpr size_t LOWER_SAVED_BODY_AWAY_FROM = 64 * 1024;

void take_in_saved_body_lowering(AppState& state, AppState::SavedBodyLowered& done) {
    const std::optional<size_t> i = find_listed_note(state, done.path);
    if (!i) return;
    Note& listed = state.notes[*i];
    // Only while the list still holds the text that was lowered: a later save, scan or reload
    // made or read another, which is lowered by its own way.
    if (!listed.body_lower_pending || listed.body != done.written.body()) return;
    listed.body_lower.swap(done.body_lower);
    // The lowered body let go is freed on the next lowering's thread.
    state.lowered_spare = std::move(done.body_lower);
    listed.text_id = new_note_text_id();
    listed.body_lower_pending = false;
    ++state.notes_generation;
    state.memory_to_release = true;
    refresh_search(state);
}

void start_saved_body_lowering(AppState& state, const std::filesystem::path& path, SavedText written) {
    // The answer of a lowering still running for an earlier save is taken in first, so that
    // its note does not stay unlowered.
    if (state.saved_body_lowering.running()) {
        state.saved_body_lowering.wait();
        poll_saved_body_lowering(state);
    }
    state.saved_body_lowering.start(
        [done = AppState::SavedBodyLowered{path, std::move(written), {}}, repaint = state.services.request_repaint,
         let_go = std::move(state.lowered_spare)](ThreadJob<AppState::SavedBodyLowered>::Sender& sender,
                                                  std::stop_token stop) mutable {
            let_go = std::string();
            done.body_lower = to_lower(done.written.body());
            if (stop.stop_requested()) return;
            sender.send(std::move(done));
            if (repaint) repaint();
        });
}

// Room a save buffer keeps beyond the body: the front matter and the text typed meanwhile.
size_t save_buffer_room(size_t body_size) { return body_size + body_size / 4 + 4096; }

// Makes a buffer ready for the first save of the long note just opened, its pages touched on a
// thread of its own.
void warm_save_buffer(AppState& state) {
    if (state.editor_text.size() < LOWER_SAVED_BODY_AWAY_FROM || state.saved_text_warming.running()) return;
    const size_t room = save_buffer_room(state.editor_text.size());
    if (state.saved_text_spare.text.capacity() >= room && state.save_snapshot_spare.capacity() >= room) return;
    state.saved_text_warming.start(
        [room](ThreadJob<AppState::SaveBuffers>::Sender& sender, std::stop_token stop) {
            AppState::SaveBuffers ready;
            // Every page written once.
            ready.written.text.resize(room);
            ready.written.text.clear();
            ready.snapshot.resize(room);
            ready.snapshot.clear();
            if (!stop.stop_requested()) sender.send(std::move(ready));
        });
}

// Frees the save buffers of a long note that was left, away from the interface thread (giving a
// megabyte back to the system costs the frame as much as touching it).
void free_save_buffers_away(AppState& state) {
    if (state.saved_text_spare.text.capacity() < LOWER_SAVED_BODY_AWAY_FROM &&
        state.lowered_spare.capacity() < LOWER_SAVED_BODY_AWAY_FROM &&
        state.save_snapshot_spare.capacity() < LOWER_SAVED_BODY_AWAY_FROM)
        return;
    if (state.long_texts_freeing.joinable()) state.long_texts_freeing.join();
    state.long_texts_freeing = std::jthread([text = std::move(state.saved_text_spare.text),
                                             lowered = std::move(state.lowered_spare),
                                             snapshot = std::move(state.save_snapshot_spare)]() mutable {
        text = std::string();
        lowered = std::string();
        snapshot = std::string();
    });
    state.saved_text_spare = SavedText{};
    state.lowered_spare = std::string();
    state.save_snapshot_spare = std::string();
}

// What a save of the open note did, taken into the state: the list's entry, the fingerprint,
// the search and the status. `state.current_note` is the note as the save left it. Text typed
// while a save on its own thread wrote stays unsaved.
NoteSaveResult take_in_open_note_save(AppState& state, OpenNoteSave& saved, SavedText& written, bool lower_later) {
    Note& note = *state.current_note;
    if (!saved.saved) {
        if (lower_later) state.saved_text_spare = std::move(written);
        // A change of the front matter that was taken back leaves unsaved only what was typed.
        if (saved.change_taken_back) state.unsaved_changes = state.editor_text != note.body;
        if (saved.refused) set_status_plain(state, saved.message);
        else report_save_failure(state, saved.message);
        return NoteSaveResult::Failed;
    }
    state.unsaved_changes = state.editor_text != note.body;
    // Assigned over the listed entry, whose texts' memory is used again (a long note's fresh
    // copies would cost the frame their first page touches).
    // Where the last save put it, when the list still holds it there: no walk of the list.
    const size_t hint = state.open_note_listed_at;
    std::optional<size_t> i = hint < state.notes.size() && paths_equal(state.notes[hint].path, note.path)
                                  ? std::optional<size_t>(hint)
                                  : find_listed_note(state, note.path);
    if (i) {
        state.notes[*i] = note;
    } else {
        i = state.notes.size();
        state.notes.push_back(note);
    }
    state.open_note_listed_at = move_note_to_its_place(state.notes, *i);
    ++state.notes_generation;
    fingerprint_own_write(state, note.path);
    if (lower_later) start_saved_body_lowering(state, note.path, std::move(written));
    refresh_search(state);
    if (saved.kept_as.empty()) return NoteSaveResult::Saved;
    report_kept_disk_version(state, saved);
    return NoteSaveResult::SavedKeepingDiskVersion;
}

void take_in_open_note_write(AppState& state, AppState::OpenNoteWrite& done) {
    state.save_snapshot_spare = std::move(done.text);
    // Every step that leaves the note takes the answer in first, so the note is still open.
    if (!state.current_note || !paths_equal(state.current_note->path, done.note.path)) return;
    *state.current_note = std::move(done.note);
    take_in_open_note_save(state, done.saved, done.written, true);
}

// Writes the open long note on a thread of its own. The thread gets a copy of the editor's
// text (into memory kept from the last save) and the open note's record, its texts moved
// along rather than copied; the open note gets them back with the answer.
void start_open_note_write(AppState& state) {
    Note& open = *state.current_note;
    AppState::OpenNoteWrite job;
    job.text = std::move(state.save_snapshot_spare);
    job.text.assign(state.editor_text);
    job.written = std::move(state.saved_text_spare);
    // The long texts go along, not copied: the body, and the front matter's block and its other
    // keys (nothing shows those while the save runs, and every step that reads them takes the
    // answer in first). A copy of a long block's keys would cost the frame the first touch of
    // all their memory.
    std::string body = std::exchange(open.body, {});
    std::string body_lower = std::exchange(open.body_lower, {});
    std::string read_block = std::exchange(open.meta.read_block, {});
    auto extra = std::exchange(open.meta.extra, {});
    job.note = open;
    job.note.body = std::move(body);
    job.note.body_lower = std::move(body_lower);
    job.note.meta.read_block = std::move(read_block);
    job.note.meta.extra = std::move(extra);
    state.open_note_write.start([job = std::move(job), workspace = state.config.workspace,
                                 repaint = state.services.request_repaint, before = state.services.before_note_write](
                                    ThreadJob<AppState::OpenNoteWrite>::Sender& sender, std::stop_token) mutable {
        // Never stopped halfway: a write once begun ends, and its answer is always sent, since
        // it carries the open note's texts back.
        if (before) before();
        try {
            job.saved = save_open_note(job.note, job.text, trash_folder_for(workspace, job.note.path), &job.written);
        } catch (const std::exception& e) {
            job.saved = OpenNoteSave{};
            job.saved.message = e.what();
        }
        sender.send(std::move(job));
        if (repaint) repaint();
    });
}

}  // namespace

void report_kept_disk_version(AppState& state, const OpenNoteSave& saved) {
    if (!saved.kept_link_as.empty()) {
        set_status(state, tr_fmt("このノートは、読み込んだファイルを指していないシンボリックリンクになっていました。リンクを .trash/{name} に残し、編集内容はその場所に通常のファイルとして保存しました",
                                 "This note is now a symbolic link that does not lead to the file it was read from. The link was kept as .trash/{name}, and your edits were saved as an ordinary file in its place",
                                 {{"name", isolated_path(saved.kept_link_as)}}));
        return;
    }
    set_status(state, tr_fmt("このノートはほかのアプリでも変更されていました。ディスク上の版を .trash/{name} に残してから、編集内容を保存しました",
                             "This note was also changed outside Pebblenotes. The version on disk was kept as .trash/{name}, then your edits were saved",
                             {{"name", isolated_path(saved.kept_as)}}));
}

void poll_saved_body_lowering(AppState& state) {
    state.saved_body_lowering.poll(
        [&](AppState::SavedBodyLowered& done) {
            take_in_saved_body_lowering(state, done);
            // The buffer the save wrote into serves the next save.
            if (done.written.text.capacity() > state.saved_text_spare.text.capacity())
                state.saved_text_spare = std::move(done.written);
            return JobStep::Done;
        },
        [] {});
    state.saved_text_warming.poll(
        [&](AppState::SaveBuffers& ready) {
            if (ready.written.text.capacity() > state.saved_text_spare.text.capacity())
                std::swap(state.saved_text_spare, ready.written);
            if (ready.snapshot.capacity() > state.save_snapshot_spare.capacity())
                std::swap(state.save_snapshot_spare, ready.snapshot);
            return JobStep::Done;
        },
        [] {});
}

NoteSaveResult save_open_note_now(AppState& state) {
    finish_open_note_save(state);
    if (!state.current_note || !state.unsaved_changes) return NoteSaveResult::NothingToSave;
    Note& note = *state.current_note;
    // The editor's text is read in place: nothing changes it while the note is written. A long
    // body is lowered after the save, away from this frame.
    SavedText written;
    const bool lower_later = state.editor_text.size() >= LOWER_SAVED_BODY_AWAY_FROM;
    if (lower_later) written = std::move(state.saved_text_spare);
    OpenNoteSave saved = save_open_note(note, state.editor_text, trash_folder_for(state.config.workspace, note.path),
                                        lower_later ? &written : nullptr);
    return take_in_open_note_save(state, saved, written, lower_later);
}

bool save_open_note_automatically(AppState& state) {
    if (!state.current_note || !state.unsaved_changes || state.open_note_write.running()) return false;
    // What a save costs grows with the body and with the front matter (read and checked again).
    const size_t text_size = state.editor_text.size() + state.current_note->meta.read_block.size();
    if (text_size < LOWER_SAVED_BODY_AWAY_FROM) return save_current_note(state);
    start_open_note_write(state);
    return false;
}

void poll_open_note_save(AppState& state) {
    poll_listed_note_write(state);
    state.open_note_write.poll(
        [&](AppState::OpenNoteWrite& done) {
            take_in_open_note_write(state, done);
            return JobStep::Done;
        },
        // Not reached: the thread always answers. Should it end without, the edits stay unsaved.
        [&] { state.unsaved_changes = true; });
}

void finish_open_note_save(AppState& state) {
    if (state.listed_note_write.running()) {
        state.listed_note_write.wait();
        poll_listed_note_write(state);
    }
    if (!state.open_note_write.running()) return;
    state.open_note_write.wait();
    poll_open_note_save(state);
}

bool save_current_note(AppState& state) {
    const NoteSaveResult r = save_open_note_now(state);
    return r == NoteSaveResult::Saved || r == NoteSaveResult::SavedKeepingDiskVersion;
}

bool may_leave_note(const AppState& state, NoteSaveResult saved) {
    if (saved != NoteSaveResult::Failed || !state.current_note) return true;
    // A text read shortened or with replaced bytes can never be written over its file; its
    // refusal has just been reported, and holding the user in that note would help nothing.
    return state.current_note->read_lossy;
}

bool keep_unsaved_edits_in_recovery_file(AppState& state) {
    if (!state.current_note || !state.unsaved_changes) return true;
    Result<std::filesystem::path> recovered = write_recovery_file(*state.current_note, state.editor_text);
    if (!recovered) return false;  // the save's failure stays the message; the edits stay open
    state.unsaved_changes = false;
    set_status(state, tr_fmt("このノートは保存できなかったため、保存されていない内容を {path} に残しました",
                             "This note couldn't be saved, so its unsaved text was kept in {path}",
                             {{"path", isolated_path(recovered->string())}}));
    return true;
}

bool save_before_leaving(AppState& state) {
    const NoteSaveResult saved = save_open_note_now(state);
    if (may_leave_note(state, saved)) return true;
    return keep_unsaved_edits_in_recovery_file(state);
}

namespace {

// Puts a listed note as a colour or pin change wrote it into the list, or says why it was not
// written. `note` is the note as written; none when it was not.
void take_in_listed_note_change(AppState& state, const std::filesystem::path& path, std::optional<Note>& note,
                                OpenNoteSave& saved) {
    if (!note) {
        if (saved.refused) set_status_plain(state, saved.message);
        else report_save_failure(state, saved.message);
        return;
    }
    // A list read again meanwhile may no longer hold it; the next workspace check finds it.
    if (auto i = find_listed_note(state, path)) {
        // A body that did not change keeps its text's number, so the word index does not read it
        // again (a few megabytes would cost the frame tens of milliseconds).
        keep_text_ids(std::span<Note>(&*note, 1), std::span<const Note>(&state.notes[*i], 1));
        state.notes[*i] = std::move(*note);
        move_note_to_its_place(state.notes, *i);
    }
    ++state.notes_generation;
    fingerprint_own_write(state, path);
    refresh_search(state);
    if (!saved.kept_as.empty()) report_kept_disk_version(state, saved);
}

// Reads the note at `path` as its file holds it now, changes its front matter and writes it
// through the guarded save, which keeps in .trash whatever reaches the file meanwhile. Another
// program may have written the file after the list was read (the workspace check sees that only
// seconds later, and not at all when the size and time stayed). The body is lowered once, by the
// save.
std::optional<Note> write_changed_note_meta(const std::filesystem::path& workspace, const std::filesystem::path& path,
                                            const std::function<void(NoteMeta&)>& change, OpenNoteSave& saved) {
    Result<Note> read = read_note(workspace, path, BodyLowering::Later);
    if (!read) {
        saved.message = read.error();
        return std::nullopt;
    }
    Note note = std::move(*read);
    change(note.meta);
    saved = save_open_note(note, note.body, trash_folder_for(workspace, note.path));
    if (!saved.saved) return std::nullopt;
    return note;
}

// Changes the front matter of a listed note that is not open and writes it. A long note is read,
// written and lowered on a thread of its own, so that the frame does not wait for a few
// megabytes read twice, written and flushed; the frame that takes the answer puts it into the list.
bool change_listed_note_meta(AppState& state, const std::filesystem::path& path,
                             const std::function<void(NoteMeta&)>& change) {
    auto i = find_listed_note(state, path);
    if (!i) return false;
    const std::filesystem::path listed_path = state.notes[*i].path.fs_path();
    if (state.notes[*i].size < LOWER_SAVED_BODY_AWAY_FROM) {
        OpenNoteSave saved;
        std::optional<Note> note = write_changed_note_meta(state.config.workspace, listed_path, change, saved);
        take_in_listed_note_change(state, listed_path, note, saved);
        return note.has_value();
    }
    // One change at a time: the next goes onto what the last one wrote.
    finish_open_note_save(state);
    state.listed_note_write.start([workspace = state.config.workspace, listed_path, change,
                                   repaint = state.services.request_repaint, before = state.services.before_note_write](
                                      ThreadJob<AppState::ListedNoteWrite>::Sender& sender, std::stop_token) {
        // Never stopped halfway: a write once begun ends, and its answer is always sent.
        if (before) before();
        AppState::ListedNoteWrite job;
        job.path = listed_path;
        try {
            job.note = write_changed_note_meta(workspace, listed_path, change, job.saved);
        } catch (const std::exception& e) {
            job.note.reset();
            job.saved = OpenNoteSave{};
            job.saved.message = e.what();
        }
        sender.send(std::move(job));
        if (repaint) repaint();
    });
    return true;
}

void poll_listed_note_write(AppState& state) {
    state.listed_note_write.poll(
        [&](AppState::ListedNoteWrite& done) {
            take_in_listed_note_change(state, done.path, done.note, done.saved);
            return JobStep::Done;
        },
        [] {});
}

}  // namespace

void set_note_color(AppState& state, const std::filesystem::path& path, NoteColor color) {
    change_listed_note_meta(state, path, [color](NoteMeta& meta) { meta.color = color; });
}

void toggle_note_pin(AppState& state, const std::filesystem::path& path) {
    change_listed_note_meta(state, path, [](NoteMeta& meta) { meta.pinned = !meta.pinned; });
}

void free_note_list_away(AppState& state, std::vector<Note> notes) {
    if (notes.size() < FREE_REPLACED_NOTES_AWAY_FROM) return;
    if (state.replaced_notes_freeing.joinable()) state.replaced_notes_freeing.join();
    state.replaced_notes_freeing = std::jthread([notes = std::move(notes)]() mutable { notes = {}; });
    state.memory_to_release = true;
}

void load_workspace_scan(AppState& state, WorkspaceScan scan) {
    state.folder_tree = std::move(scan.root);
    // Notes whose text did not change keep their text_id, so the search index keeps them.
    keep_text_ids(scan.notes, state.notes);
    free_note_list_away(state, std::exchange(state.notes, std::move(scan.notes)));
    state.bodies_pending =
        std::any_of(state.notes.begin(), state.notes.end(), [](const Note& n) { return n.body_lower_pending; });
    ++state.notes_generation;
    state.scan_unreadable = scan.unreadable;
    state.scan_truncated = scan.truncated;
    state.scanned_workspace = state.config.workspace;
    state.scanned_ignore_dirs = state.config.ignore_dirs;
}

namespace {

bool folder_listed(const FolderNode& node, std::string_view rel_path) {
    if (node.rel_path == rel_path) return true;
    for (const FolderNode& child : node.children)
        if (rel_path == child.rel_path || (rel_path.starts_with(child.rel_path) && rel_path.size() > child.rel_path.size() &&
                                           rel_path[child.rel_path.size()] == '/'))
            return folder_listed(child, rel_path);
    return false;
}

// The folder part of a note's rel_path ("" for a note in the root).
std::string_view folder_of(std::string_view rel_path) {
    const size_t slash = rel_path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : rel_path.substr(0, slash);
}

}  // namespace

void reread_folder_tree(AppState& state) {
    FolderNode root = folder_node_from_path(state.config.workspace);
    read_folder_node(state.config.workspace, state.config.workspace, root, state.config.ignore_dirs);
    state.folder_tree = std::move(root);
    subtree_for_folder(state.folder_tree, state.notes);
    ++state.notes_generation;
}

std::optional<size_t> take_in_own_note_change(AppState& state, const std::optional<std::filesystem::path>& gone,
                                              const std::optional<std::filesystem::path>& added) {
    // A list cut at the note limit, or made for other settings, is no base to change in place.
    if (state.scan_truncated || state.scanned_workspace != state.config.workspace ||
        state.scanned_ignore_dirs != state.config.ignore_dirs) {
        rescan_workspace(state);
        return added ? find_listed_note(state, *added) : std::nullopt;
    }
    // The folder counts follow each note that leaves or joins the list, one note at a time:
    // counting the whole list again walks every note.
    auto forget = [&](const std::filesystem::path& path) {
        auto i = find_listed_note(state, path);
        if (!i) return;
        count_note_in_folders(state.folder_tree, state.notes[*i].rel_path, -1);
        state.notes.erase(state.notes.begin() + static_cast<std::ptrdiff_t>(*i));
        if (state.fingerprint.count > 0) --state.fingerprint.count;
    };
    if (gone) forget(*gone);
    bool new_folder = false;
    std::optional<size_t> added_at;
    if (added && scan_would_read(state.config.workspace, state.config.ignore_dirs, *added)) {
        forget(*added);
        ++state.fingerprint.count;
        fingerprint_own_write(state, *added);
        if (Result<Note> read = read_note(state.config.workspace, *added)) {
            Note& note = *read;
            new_folder = !folder_listed(state.folder_tree, folder_of(note.rel_path));
            if (!new_folder) count_note_in_folders(state.folder_tree, note.rel_path, 1);
            // After every note a scan would put before it: the note order is stable.
            auto at = std::upper_bound(state.notes.begin(), state.notes.end(), note,
                                       [](const Note& a, const Note& b) { return note_order_before(a, b); });
            added_at = static_cast<size_t>(at - state.notes.begin());
            state.notes.insert(at, std::move(note));
        } else {
            ++state.scan_unreadable;
        }
    }
    // A folder the tree does not show yet is read, and every folder counted anew.
    if (new_folder) reread_folder_tree(state);
    ++state.notes_generation;
    refresh_search(state);
    return added_at;
}

void rescan_workspace(AppState& state) {
    load_workspace_scan(state, build_workspace_tree(state.config.workspace, state.config.ignore_dirs));
    state.fingerprint = workspace_fingerprint(state.config.workspace, state.config.ignore_dirs);
    state.last_scan_at = state.now();
    refresh_search(state);
}

std::filesystem::path existing_folder_for_new_items(const AppState& state, const std::filesystem::path& folder,
                                                    std::optional<std::filesystem::path>* gone) {
    const std::filesystem::path& root = state.config.workspace;
    std::filesystem::path rel = folder.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || rel == "." || *rel.begin() == "..") return folder;  // the root, or outside
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder;
    while (!rel.empty() && !std::filesystem::is_directory(root / rel, ec)) rel = rel.parent_path();
    if (gone) *gone = folder;
    return rel.empty() ? root : root / rel;
}

namespace {

// A folder as the user knows it: its path in the workspace, or the workspace's own name.
std::string folder_shown(const AppState& state, const std::filesystem::path& folder) {
    const std::filesystem::path rel = folder.lexically_normal().lexically_relative(state.config.workspace.lexically_normal());
    if (rel.empty() || rel == "." || *rel.begin() == "..") return folder.string();
    return rel.generic_string();
}

}  // namespace

void report_folder_gone(AppState& state, const std::filesystem::path& gone, const std::filesystem::path& used) {
    set_status(state, tr_fmt("フォルダ「{folder}」はもうないため、「{place}」を使います",
                             "The folder “{folder}” no longer exists; using “{place}” instead",
                             {{"folder", isolated_path(folder_shown(state, gone))}, {"place", isolated_path(folder_shown(state, used))}}));
}

void create_note_action(AppState& state, const std::filesystem::path& wanted_folder, std::string_view title,
                        std::optional<std::string_view> body) {
    // The open note is left first: no new file while its edits can be neither saved nor kept.
    // What leaving it said (where its edits were kept) stays the message.
    const auto said_before = state.status_message;
    if (!save_before_leaving(state)) return;
    const bool leaving_said = state.status_message != said_before;
    std::optional<std::filesystem::path> gone;
    const std::filesystem::path folder = existing_folder_for_new_items(state, wanted_folder, &gone);
    Result<std::filesystem::path> created = create_note(folder, title, body);
    if (!created) {
        set_status(state, tr_fmt("作成に失敗しました: {e}", "Couldn't create: {e}", {{"e", created.error()}}));
        return;
    }
    // The place the new note was put at: no walk of the list to find it again.
    if (std::optional<size_t> i = take_in_own_note_change(state, std::nullopt, *created)) {
        // When the previous note's changes cannot be written it stays open, and its save
        // failure stays the message: the new file exists, but the user must see why it did
        // not open.
        if (!open_note(state, state.notes[*i], ViewMode::Split)) return;
        state.focus_editor_requested = true;
    }
    if (gone) report_folder_gone(state, *gone, folder);
    else if (!leaving_said) set_status_str(state, tr("ノートを作成しました", "Note created"));
}

bool open_note(AppState& state, Note note, std::optional<ViewMode> view) {
    if (!save_before_leaving(state)) return false;
    // A note opened from outside the workspace has no workspace-relative path to come back to.
    // Written on the settings' own thread: the frame does not wait for the disk.
    if (path_is_below(state.config.workspace, note.path)) {
        state.config.last_open = note.rel_path;
        save_config_in_background(state.config);
    }
    state.last_opened_path = note.path;
    // A long note's text, its copies and its viewer's layout are left behind.
    if (state.current_note && state.editor_text.size() >= LOWER_SAVED_BODY_AWAY_FROM) {
        state.memory_to_release = true;
        free_save_buffers_away(state);
    }
    // Room to type into, so the first keys in a long note need no new allocation of its text.
    assign_with_room(state.editor_text, note.body);
    ++state.editor_loads;
    state.current_note = std::move(note);
    state.last_edit_at = state.now();
    state.unsaved_changes = false;
    state.screen = Screen::Note;
    state.results_dismissed = true;
    if (view) state.view_mode = *view;
    state.editor_selection = {0, 0};
    warm_save_buffer(state);
    return true;
}
