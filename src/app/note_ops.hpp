#pragma once
// Operations that keep the open note, the note list, the folder tree and the search results
// in step with the note files. They are the only code that saves the open note, opens a note,
// creates a note from the interface and rescans the workspace. All run on the interface thread
// (the automatic save of a long note writes on a thread of its own) and report failures through
// the status message.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "state/queries.hpp"
#include "state/state.hpp"

// What a save of the open note did.
enum class NoteSaveResult : uint8_t {
    NothingToSave,  // no open note, or no unsaved changes
    Saved,
    SavedKeepingDiskVersion,  // the version changed on disk went to `.trash` first; the status says so
    Failed,                   // refused or failed; the status says why and the edits stay unsaved
};

// The one save of the open note that every caller goes through (automatic save, Ctrl+S,
// switching notes or folders, leaving to the cards or results, rename, move, exit): a version
// changed on disk since it was read or written is kept in `.trash` first, a symbolic link is
// written through only to the file the note was read from, a read-only note is refused
// ("This note is read-only; it is not saved"), a missing folder is never created. Reports
// failures and kept versions in the status message; on failure the changes stay marked
// unsaved, so the next automatic save tries again.
NoteSaveResult save_open_note_now(AppState& state);
// save_open_note_now; true when the note was written.
bool save_current_note(AppState& state);
// The automatic save: a long note (its body and its front matter together) is written on a
// thread of its own, from a copy of the editor's text, so the frame does not wait for the disk
// (its answer is taken in by poll_open_note_save, or by finish_open_note_save before any other
// step touches the note); a short one is written at once. True when the note was written in
// this call. Nothing while a save is still running.
bool save_open_note_automatically(AppState& state);
// Takes in the answer of the open note's save on its own thread when it has come, and that of a
// long card's colour or pin change (set_note_color, toggle_note_pin).
void poll_open_note_save(AppState& state);
// Waits for the open note's save on its own thread, if one runs, and for a card's colour or pin
// change written on its own, and takes their answers in. Every step that reads or writes the open
// note's file, the open note or the note list calls this first, so that it acts on what the
// writes left.
void finish_open_note_save(AppState& state);

// Says in the status that a save kept the version another program had written as
// `.trash/{kept_as}`, or, when the save replaced a symbolic link with an ordinary file, that
// it did and where the link was kept.
void report_kept_disk_version(AppState& state, const OpenNoteSave& saved);

// Takes in the lower-cased body of a long note made after its save (save_open_note_now leaves
// that work to a thread of its own), then searches again.
void poll_saved_body_lowering(AppState& state);

// Whether a step that leaves the open note (switching note or folder, renaming, moving,
// reloading) may go on after its save: not when there were unsaved changes that could not be
// written, so the edits stay open. A note whose text may never be written (read shortened or
// with replaced bytes) does not hold the user: its refusal is reported and the step goes on.
bool may_leave_note(const AppState& state, NoteSaveResult saved);
// Writes the open note's unsaved text to a recovery file under the data folder (never replacing
// a file) and says where in the status; the text then counts as kept. False, with nothing
// changed, when it could not be written.
bool keep_unsaved_edits_in_recovery_file(AppState& state);
// save_open_note_now, then may_leave_note; a note whose save failed is left once its unsaved
// text is in a recovery file (keep_unsaved_edits_in_recovery_file). False while the edits could
// be neither saved nor kept: the note stays open.
bool save_before_leaving(AppState& state);

// Sets the colour of the listed note at `path` and writes it onto the note as its file holds it
// now; nothing when none is listed. A long note (64 KB and more) is read, written and lowered on a
// thread of its own, and the list takes it in when the answer comes (poll_open_note_save).
void set_note_color(AppState& state, const std::filesystem::path& path, NoteColor color);
// Flips the pin of the listed note at `path` and writes it, as set_note_color does.
void toggle_note_pin(AppState& state, const std::filesystem::path& path);

// Frees a long note list (a replaced list, a scan thrown away) on a thread of its own: tens of
// thousands of strings freed would cost the frame tens of milliseconds. A short one is freed here.
void free_note_list_away(AppState& state, std::vector<Note> notes);

// Puts a scan of the workspace into the state: the folder tree, the note list and the scan's
// counts of unreadable entries and truncation. The one place a scan result is taken in (at
// start-up, on a rescan and when the workspace watch sees a change).
void load_workspace_scan(AppState& state, WorkspaceScan scan);

// Scans the workspace again into the tree and note list, refreshes the fingerprint and the
// scan time and runs the search again. The open note is not touched.
void rescan_workspace(AppState& state);

// Takes the program's own change of one note file into the note list as a scan would, without
// walking the workspace: the note that was at `gone` (renamed, moved, deleted) leaves the list,
// the file at `added` (created, renamed, moved to) is read and put at its place in the note
// order. The folder counts follow, the folder tree is read again when the note lies in a
// folder it does not show yet, and the file counts into the fingerprint. Changes made outside
// since the last workspace check are left for that check to find. A list cut at the note
// limit or made for other settings is rescanned instead. Returns the list index of the note
// read from `added` (none when it is not listed).
std::optional<size_t> take_in_own_note_change(AppState& state, const std::optional<std::filesystem::path>& gone,
                                              const std::optional<std::filesystem::path>& added);
// Reads the folder tree again (only the folders; the notes stay) and counts the notes into it.
void reread_folder_tree(AppState& state);

// A folder remembered as the place for new notes or folders (the selected folder, a folder of the
// tree named by its menu, the open note's folder, a dialog's location), checked when it is used:
// when it no longer exists (renamed or deleted outside), its nearest existing parent inside the
// workspace, or the workspace itself, so that a folder gone outside is never made again. `gone`
// gets the folder that was asked for when it is not the one returned. A folder outside the
// workspace is returned as it is.
std::filesystem::path existing_folder_for_new_items(const AppState& state, const std::filesystem::path& folder,
                                                    std::optional<std::filesystem::path>* gone = nullptr);
// "The folder {folder} no longer exists; using {place} instead" in the status.
void report_folder_gone(AppState& state, const std::filesystem::path& gone, const std::filesystem::path& used);

// Creates a note file in `folder` (checked by existing_folder_for_new_items), takes it into the
// list, opens the new note in the split view with the editor focused and reports "Note created"
// (or the failure, or the folder used).
void create_note_action(AppState& state, const std::filesystem::path& folder, std::string_view title,
                        std::optional<std::string_view> body);

// Makes `note` the open note (saving the previous one first) with the given view mode, or the
// current one when none. Returns false, leaving the previous note open, when the previous
// note's unsaved changes could not be written.
bool open_note(AppState& state, Note note, std::optional<ViewMode> view = std::nullopt);
