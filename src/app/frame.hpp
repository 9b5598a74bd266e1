#pragma once
// One frame of the program and the window's hooks: style and font changes, the results of
// background threads, the timers (assistant repaint, automatic save, workspace watch, status
// fade), the panels and the central area, the open dialog, the status message and the queued
// actions (the keyboard shortcuts are in shortcuts.hpp). Also when the next frame is due without input, and the
// save and exit hooks.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "state/state.hpp"

// The timers.
inline constexpr std::chrono::milliseconds AUTOSAVE_DELAY{1200};
inline constexpr std::chrono::seconds WATCH_INTERVAL{4};
inline constexpr std::chrono::milliseconds STATUS_SHOWN{3000};
inline constexpr std::chrono::milliseconds ASSIST_REPAINT{80};
// How long a failed automatic save waits before it tries again.
inline constexpr std::chrono::seconds AUTOSAVE_RETRY{5};

// Builds one frame from the state (between ImGui::NewFrame and ImGui::Render).
void update(AppState& state);
// Saves the open note, then the settings (errors are ignored; a failed note save has reported
// itself).
void save(AppState& state);
// The window's exit hook: `save`; when the open note still has unsaved changes (its save
// failed), they are written to a recovery file under the data folder and its path is printed
// to standard error.
void on_exit(AppState& state);

// The earliest moment a frame is wanted without input: the automatic save (just after 1.2 s
// from the last edit while there are unsaved changes), the status message's fade and end, the
// workspace check (4 s after the last one), the assistant's 80 ms repaint while it runs, and
// at once while the word index in use has texts left to read.
std::optional<Instant> next_deadline(const AppState& state);

// ---- The steps of a frame, in order ----

// Installs fonts and the language again, or only the style, when asked; copies the palette.
void apply_style_changes(AppState& state);
// Takes the waiting results of the background jobs without blocking (each a Job, polled once).
void drain_background(AppState& state);
// The automatic save, the workspace watch and a step of search index upkeep.
void run_timers(AppState& state);
// Whether much memory was freed since the last call (AppState::memory_to_release), clearing
// it: the window then gives free memory back to the system once it waits.
bool take_memory_to_release(AppState& state);

// The automatic save when it is due (a note open with unsaved changes, more than 1.2 s after
// the last edit), through save_open_note_automatically: a file that was changed outside the
// program since it was read is first kept in the `.trash` folder; a long note is written on a
// thread of its own. True when the note was written in this call.
bool autosave_if_due(AppState& state);
// Starts the workspace check on a thread of its own when 4 s have passed since the last one
// started (at once after a result was thrown away as out of date), unless one is running or
// the settings' workspace field is being typed in. The check reads the fingerprint of the note
// files and, when it changed, scans the workspace; `drain_background` takes the answer in: the
// scan into the note list, the open note without unsaved edits to the file's text, the search
// again. An answer made before the program's own change of the notes, or for another workspace,
// is thrown away.
void watch_workspace(AppState& state);
// At the start of each frame, before its input can edit the open note with nothing unsaved (a
// key, a paste, a task box, a formatting command): when its file changed since it was read (one
// stat), the new version is read and taken in first, the caret, selection and scroll following
// their text, so the edit lands in it and the save after it has nothing to keep aside. The
// workspace check sees such a change only in a frame every 4 s, and answers later.
void take_outside_version_before_edit(AppState& state);
// Reload: every note is read again on the workspace check's thread while the list stays in
// use; the answer replaces the list and reports "Loaded {count} notes". A running check is
// stopped for it, and an answer thrown away as out of date makes the next check a reload too.
void reload_workspace(AppState& state);
// Waits until the running workspace check has ended (its answer stays for the next frame).
void wait_for_workspace_check(AppState& state);

// Once a search has used the word index, reads one budgeted step of the texts it does not hold
// yet (after a rescan, the changed notes); the search counts those notes from their bodies
// meanwhile. True when texts are left for later frames.
bool advance_search_index(AppState& state);

// The status message: its toast's opacity now (0 when gone), clearing it after 3 s.
int status_message_alpha(AppState& state);

// The split view inside a rectangle from `left` of `width` × `height`.
struct SplitLayout {
    bool editor_only = false;  // too small for two panes
    float editor_width = 0;
    float divider_x = 0;       // left edge of the 9-point divider strip
    float viewer_x = 0;
    float viewer_width = 0;
};
inline constexpr float SPLIT_DIVIDER_WIDTH = 9.0f;
SplitLayout split_layout(float left, float width, float height, float ratio);
// The ratio after dragging the divider (at `divider_x`) by `drag` points, held to 0.2 … 0.8.
float dragged_split_ratio(float divider_x, float drag, float left, float width);

// Widths of the side panels (the sidebar starts at the setting, held to 190 … 520; the
// assistant panel at 370, held to 300 … 720). The dragged widths live in ImGui's storage.
float sidebar_start_width(const Config& config);
