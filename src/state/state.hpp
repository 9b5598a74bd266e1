#pragma once
// The application state: the one long-lived record of the program. Everything the window
// shows is drawn anew each frame from it, and every queued command changes it.
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "state/actions.hpp"
#include "state/ui_state.hpp"
#include "platform/channel.hpp"
#include "platform/job.hpp"
#include "fonts/install.hpp"
#include "fonts/palette.hpp"
#include "llm/types.hpp"
#include "print/export_dialog.hpp"
#include "print/open_page.hpp"
#include "print/printers.hpp"
#include "print/types.hpp"
#include "search/matcher.hpp"
#include "storage/config.hpp"
#include "storage/notes.hpp"
#include "storage/tree.hpp"

struct EditorState;  // editor/text_model.hpp

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

enum class AssistStatus : uint8_t { Idle = 0, Running = 1, Done = 2, Failed = 3 };

// The one modal window that may be open.
namespace dlg {
struct None {};
struct Settings {};
// The note a rename or move acts on is fixed when the dialog opens: the panels stay usable
// behind it, and another note opened meanwhile is not its subject.
struct Rename { std::string name; std::filesystem::path note; };
struct NewFolder { std::filesystem::path parent; std::string name; };
struct Delete { std::filesystem::path path; std::string title; };
struct Move { std::string folder; std::filesystem::path note; };
struct Help {};
struct About { uint8_t tab = 0; };
// The note a print or export dialog was opened for, as the dialog heads it: it prints or exports
// that note whatever is opened behind it (no note: an empty path).
struct NoteSubject { std::filesystem::path note; std::string title; std::string rel_path; };
struct Print { NoteSubject subject; };
struct Printers {};
struct Export { NoteSubject subject; };
}  // namespace dlg
using Dialog = std::variant<dlg::None, dlg::Settings, dlg::Rename, dlg::NewFolder, dlg::Delete, dlg::Move, dlg::Help,
                            dlg::About, dlg::Print, dlg::Printers, dlg::Export>;
// Same variant with equal payloads (paths compared component by component).
bool dialog_eq(const Dialog& a, const Dialog& b);
// Two paths name the same place when their components are equal: repeated separators, "."
// components and a trailing "/" do not count. "/" is the only separator.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// The same from the paths' texts. Paths with other file names are told apart from the texts
// alone; a path is made only for two texts with the same name.
bool path_texts_equal(std::string_view a, std::string_view b);
// The same when either side is a listed note's path, which is kept as its text: the note list
// is searched this way without making a std::filesystem::path of each note's.
template <typename A, typename B>
    requires std::same_as<A, NotePath> || std::same_as<B, NotePath>
bool paths_equal(const A& a, const B& b) {
    return path_texts_equal(a.native(), b.native());
}
inline bool dialog_open(const Dialog& d) { return !std::holds_alternative<dlg::None>(d); }
struct AppState;
// The open note as the subject of a print or export dialog opened now (none: an empty path).
dlg::NoteSubject open_note_subject(const AppState& state);

// What installing the fonts for the interface language gave: the fonts in use and, when the
// language's script has no font and English is shown instead, the notice saying so.
struct LanguageApplied {
    InstalledFonts fonts;
    std::optional<DisplayText> notice;
};

// What the application asks of the window and the operating system, replaceable in tests.
// create_app fills every empty entry with a default that works without a window (it draws and
// installs nothing); the frame shell hands in the toolkit's versions.
struct AppServices {
    std::function<Instant()> now = [] { return Clock::now(); };
    // Puts a text on the clipboard: false when it did not get there.
    std::function<bool(const std::string&)> set_clipboard;
    std::function<void()> request_repaint;
    // Hands a URL or file address to the system's opener (an argument vector, never a shell).
    std::function<Status(const std::string&)> open_url;
    // Installs the fonts of the settings' language and pairing and sets UI_LANGUAGE. The
    // default only sets UI_LANGUAGE from a saved language.
    std::function<LanguageApplied(const Config&)> apply_language;
    // The language that "follow the system" stands for. The default is the current language.
    std::function<uint8_t()> detect_language;
    // Installs the theme's style at the body text size. The default does nothing.
    std::function<void(Theme, float)> apply_theme;
    // Builds the font atlas for the fonts and sizes just installed, at start, so that it is
    // ready for the first frame while the workspace is still being read. The default does
    // nothing.
    std::function<void()> build_fonts;
    // Draws the logo and loads it as the toolkit texture "app-logo"; returns its handle. The
    // default loads nothing and returns 0.
    std::function<uint64_t()> upload_logo;
    // Called once create_app is done with the toolkit (the theme and the fonts are made), before
    // it waits for the workspace: it touches the toolkit no more, so the window may set up its
    // renderer meanwhile. The default does nothing.
    std::function<void()> interface_ready;
    // Called on the thread of a long note's automatic save just before it writes. The default
    // does nothing; tests hold the write there.
    std::function<void()> before_note_write;
    // Runs one assistant request on its worker thread. The default sends it to the provider's
    // service; tests put a stand-in here.
    LlmRunner run_llm;
};

// What a workspace check on its own thread found: the fingerprint and, only when it differs
// from the one the check started from, a scan made after it.
struct WorkspaceCheckResult {
    WorkspaceFingerprint fingerprint;
    std::optional<WorkspaceScan> scan;
};

// What a workspace check started from. Its result is taken in only while all of it still
// holds: a different workspace or excluded folders, a change of the note list (the program's
// own save, rename, move, delete, new note, pin or colour, or a rescan) or a note loaded into
// the editor since may make the result older than what the program shows.
struct WorkspaceCheckStart {
    std::filesystem::path workspace;
    std::vector<std::string> ignore_dirs;
    WorkspaceFingerprint fingerprint;
    uint64_t notes_generation = 0;
    uint64_t editor_loads = 0;
    // The note list came from other settings: scan even when the fingerprint is the same.
    bool scan_anyway = false;
    // The user asked to read every note again (Reload): it scans anyway and reports the count.
    bool reload = false;
};

struct AppState {
    AppServices services;

    // Settings, look and fonts.
    Config config;
    // Waits, when the state goes, for the settings writes it handed to the background thread.
    struct SettingsWritesDone {
        SettingsWritesDone() = default;
        SettingsWritesDone(const SettingsWritesDone&) = default;
        SettingsWritesDone& operator=(const SettingsWritesDone&) = default;
        ~SettingsWritesDone() { wait_for_background_config_writes(); }
    } settings_writes_done;
    InstalledFonts fonts_in_use;
    Palette palette;
    uint64_t logo_texture = 0;  // the toolkit's texture id of the top bar logo
    bool restyle_requested = false;
    bool refont_requested = false;
    float controls_width = 290.0f;

    // Workspace.
    FolderNode folder_tree;
    std::vector<Note> notes;
    // Counts the changes of `notes`: every change of the list or of an entry adds one, so
    // what is made from the list (the sidebar's folder grouping) is made again only then.
    uint64_t notes_generation = 0;
    uint64_t scan_unreadable = 0;
    bool scan_truncated = false;
    // Some notes' bodies are not lowered yet (start-up reads them so, see read_note): idle time
    // lowers them in steps (lower_bodies_step), and a search lowers the rest before it runs.
    bool bodies_pending = false;
    // Much memory was freed meanwhile (a long note left, a long body lowered again, a replaced
    // note list): it goes back to the system once the window waits (take_memory_to_release).
    bool memory_to_release = false;
    WorkspaceFingerprint fingerprint;
    // The workspace and excluded folders of the last scan taken in.
    std::filesystem::path scanned_workspace;
    std::vector<std::string> scanned_ignore_dirs;
    Instant last_scan_at{};
    // The workspace check running on its thread (at most one) and what it started from; a
    // result thrown away as out of date asks for the next check at once.
    ThreadJob<WorkspaceCheckResult> workspace_check;
    WorkspaceCheckStart workspace_check_start;
    bool workspace_check_again = false;
    // Reload was asked for and its answer is not taken in yet.
    bool reload_requested = false;
    // Frees a long note list that a scan replaced (tens of thousands of blocks at 10,000 notes)
    // away from the interface thread; joined before the next one and at the end.
    std::jthread replaced_notes_freeing;
    // A long note's body lower-cased after its save on a thread of its own (at most one
    // running), from the text the save wrote; taken into the list's note while that still
    // holds the same body.
    struct SavedBodyLowered {
        std::filesystem::path path;
        SavedText written;
        std::string body_lower;
    };
    ThreadJob<SavedBodyLowered> saved_body_lowering;
    // The list index the last save of the open note left it at: the next save looks there
    // first (checked against the path) before walking the list.
    size_t open_note_listed_at = 0;
    // Memory for the saves of a long open note, so that a save frame writes into pages in use
    // rather than touching a new megabyte: the buffer the last save wrote its text into (back
    // from the lowering) for the next save, made ready on a thread when a long note is opened;
    // and a lowered body the list let go, freed on the next lowering's thread. Both are freed
    // away from the interface thread when the long note is left.
    SavedText saved_text_spare;
    std::string lowered_spare;
    // The copy of the editor's text an automatic save on its own thread writes from, kept for
    // the next one.
    std::string save_snapshot_spare;
    struct SaveBuffers {
        SavedText written;
        std::string snapshot;
    };
    ThreadJob<SaveBuffers> saved_text_warming;
    std::jthread long_texts_freeing;
    // The automatic save of a long open note runs on a thread of its own (at most one), from a
    // copy of the editor's text, with the open note's file record and its texts moved along.
    // Every other step that touches the open note, its file or the note list takes its answer
    // in first (finish_open_note_save); until then the edits count as unsaved.
    struct OpenNoteWrite {
        Note note;
        std::string text;
        SavedText written;
        OpenNoteSave saved;
    };
    ThreadJob<OpenNoteWrite> open_note_write;
    // A colour or pin change of a long listed note that is not open runs on a thread of its own
    // (at most one): the note is read there as its file holds it now, changed, written through the
    // guarded save and its body lowered once; the frame puts the note as written into the list.
    // finish_open_note_save waits for it as well.
    struct ListedNoteWrite {
        std::filesystem::path path;  // the listed note's path
        std::optional<Note> note;    // the note as written, when it was
        OpenNoteSave saved;          // what the save did (its message also tells a failed read)
    };
    ThreadJob<ListedNoteWrite> listed_note_write;
    std::optional<std::string> selected_folder;
    std::set<std::string> expanded_folders;

    // Search.
    std::string query;
    std::vector<SearchTerm> search_terms;
    std::vector<std::string> highlight_terms;
    std::vector<SearchHit> results;
    // Counts the searches run: what is made from `results` (the results list's cards) is made
    // again when it moves.
    uint64_t results_generation = 0;
    // The word index of the notes' bodies that the search counts from; it follows the note
    // list by itself.
    SearchIndex search_index;
    bool results_dismissed = false;
    bool focus_search_requested = false;
    bool focus_first_result = false;

    // Open note and editor. current_note, editor_text, last_edit_at and unsaved_changes
    // belong together.
    std::optional<Note> current_note;
    std::string editor_text;
    Instant last_edit_at{};
    bool unsaved_changes = false;
    std::optional<std::filesystem::path> last_opened_path;
    std::pair<size_t, size_t> editor_selection{0, 0};
    std::optional<std::pair<size_t, size_t>> pending_selection;
    std::optional<size_t> pending_scroll_to;
    static constexpr const char* editor_id = "pn-note-editor";
    // The editor's cursor, selection, scroll, undo history and layout belong to the text loaded
    // last. Every load of a note's text into `editor_text` (opening a note, taking the file's new
    // text from disk) counts `editor_loads` up; the editor pane then starts a fresh state, so no
    // history or selection crosses notes and a load is never an undo step.
    uint64_t editor_loads = 0;
    std::shared_ptr<EditorState> editor_state;
    uint64_t editor_state_load = 0;  // the load `editor_state` was made for
    bool focus_editor_requested = false;
    bool scroll_to_first_hit = false;
    Screen screen = Screen::CardList;
    ViewMode view_mode = ViewMode::Split;

    // Commands, dialogs and messages.
    std::vector<AppAction> pending;
    Dialog dialog = dlg::None{};
    std::optional<std::pair<DisplayText, Instant>> status_message;
    std::string language_search;
    // The settings window's workspace field has the keyboard: the path in the settings may be
    // half typed, so the workspace check waits until the field lets go.
    bool workspace_field_active = false;

    // Assistant.
    Job<LlmEvent> assist_job;
    AssistStatus assist_status = AssistStatus::Idle;
    std::string assist_request_id = "organize";
    // The id of the request the answer shown was made by (the row chosen since may differ).
    std::string assist_result_id;
    std::string assist_source;
    std::string assist_instruction;
    std::string assist_provider_label;
    std::string assist_answer;
    std::string assist_thinking;
    // Counts the times the answer or the thinking text was replaced or cleared (not appended
    // to): what the panel laid out of them stays good while this is unchanged.
    uint64_t assist_text_resets = 0;
    std::string assist_stop_reason;
    std::optional<std::string> assist_error;
    std::optional<Instant> assist_started_at;
    std::pair<uint32_t, uint32_t> assist_usage{0, 0};
    float assist_elapsed = 0.0f;
    ApplyMode assist_recommended_mode = ApplyMode::Replace;

    // Printing and export.
    std::optional<PrinterList> printers;
    Job<PrinterList> printers_job;
    bool printers_loading = false;
    std::optional<std::string> selected_printer;
    std::optional<std::vector<PrinterAction>> printer_actions;
    std::shared_ptr<Channel<std::string>::Sender> os_error_sender;
    Job<std::string> os_error_job;  // errors of OS windows opened from other threads, one shown per frame
    // News of the last print page handed to the browser (opened, or why not), from the thread
    // that watches its opener.
    Job<PageOpenNews> print_open_job;
    // The watches of the print pages handed to the browser; ending them (at exit) ends the
    // openers of pages that were never loaded.
    PrintPageWatches print_page_watches;
    ExportDialogState export_dialog;

    // What the interface keeps between frames (card heights, viewer caches, field texts).
    UiState ui;

    Instant now() const { return services.now(); }
};
