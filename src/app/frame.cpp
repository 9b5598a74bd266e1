#include "app/frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stop_token>
#include <system_error>
#include <utility>

#include "app/assistant.hpp"
#include "app/dialogs.hpp"
#include "app/dispatch.hpp"
#include "app/note_ops.hpp"
#include "editor/text_model.hpp"
#include "fonts/palette.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
#include "search/matcher.hpp"
#include "storage/tree.hpp"
#include "text/text_diff.hpp"
#include "text/time.hpp"
#include "text/utf8.hpp"
#include "ui/editor_pane.hpp"
#include "ui/font_atlas.hpp"
#include "ui/assistant_panel.hpp"
#include "ui/clipboard.hpp"
#include "ui/grid.hpp"
#include "ui/note_view.hpp"
#include "ui/results.hpp"
#include "ui/sidebar.hpp"
#include "ui/statusbar.hpp"
#include "ui/theme.hpp"
#include "ui/test_registry.hpp"
#include "ui/topbar.hpp"
#include "ui/widgets.hpp"
#include "ui/window.hpp"

namespace {

constexpr float TOP_HEIGHT = 60.0f;
constexpr float BOTTOM_HEIGHT = 26.0f;
constexpr float SIDEBAR_MIN = 190.0f, SIDEBAR_MAX = 520.0f;
constexpr float ASSIST_MIN = 300.0f, ASSIST_MAX = 720.0f, ASSIST_START = 370.0f;

bool note_open(const AppState& state) { return state.current_note.has_value(); }

void print_error_line(const std::string& text) {
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// ---- Background results ----
// Each job's answer as the frame takes it; the Job type does the polling and letting go.

void poll_assistant(AppState& state) {
    if (!state.assist_job) return;
    if (state.assist_status == AssistStatus::Running && state.assist_started_at) {
        state.assist_elapsed = std::chrono::duration<float>(state.now() - *state.assist_started_at).count();
    }
    take_assist_events(state);
}

void poll_export_dialog(AppState& state) {
    ExportDialogState& ed = state.export_dialog;
    ed.save_dialog_job.poll(
        [&](SaveDialogAnswer& answer) {
            take_save_dialog_answer(ed, answer);
            return JobStep::Done;
        },
        [] {});
    ed.export_job.poll(
        [&](ExportResult& result) {
            if (auto written = take_export_result(ed, std::move(result))) {
                if (written->has_parent_path()) state.config.export_dir = written->parent_path();
                else state.config.export_dir.reset();
                state.config.export_format = ed.format;
                (void)save_config(state.config);
            }
            return JobStep::Done;
        },
        [] {});
}

void poll_printers(AppState& state) {
    state.printers_job.poll(
        [&](PrinterList& list) {
            state.printers = std::move(list);
            state.printers_loading = false;
            return JobStep::Done;
        },
        [&] { state.printers_loading = false; });
}

// The workspace check on its own thread: the fingerprint, and a scan when it changed. It uses
// only what it was given.
WorkspaceCheckResult check_workspace(const WorkspaceCheckStart& from, std::stop_token stop) {
    ScanOptions options;
    options.stop = std::move(stop);
    WorkspaceCheckResult result;
    result.fingerprint = workspace_fingerprint(from.workspace, from.ignore_dirs, options);
    if ((from.scan_anyway || result.fingerprint != from.fingerprint) && !options.stop.stop_requested())
        result.scan = build_workspace_tree(from.workspace, from.ignore_dirs, options);
    return result;
}

bool workspace_check_current(const AppState& state) {
    const WorkspaceCheckStart& from = state.workspace_check_start;
    return from.notes_generation == state.notes_generation && from.editor_loads == state.editor_loads &&
           from.fingerprint == state.fingerprint && from.workspace == state.config.workspace &&
           from.ignore_dirs == state.config.ignore_dirs;
}

// The file as the scan found it is the one the open note was read from or the program last
// wrote (its writer ends the text with a line feed the editor's text may lack): the editor
// keeps its text, caret and history.
bool file_unchanged_since_read_or_written(const Note& open, const Note& listed) {
    return open.modified && listed.modified && open.size == listed.size && *open.modified == *listed.modified;
}

// Loads the open note's new text from disk into the editor: a fresh history (the load is no
// undo step), with the caret, the selection and the line at the top of the editor carried
// through the change to the same text (where their text was removed, to the change).
void load_new_text_in_place(AppState& state, const std::string& text) {
    std::shared_ptr<EditorState> old = state.editor_state;
    const bool had_place = old && state.editor_state_load == state.editor_loads;
    auto fresh = std::make_shared<EditorState>();
    if (had_place) {
        size_t places[] = {old->cursor, old->anchor, old->top_byte};
        if (const std::optional<TextDiff> diff = text_diff(state.editor_text, text))
            map_through_diff(state.editor_text, text, *diff, places);
        else
            for (size_t& p : places) p = std::min(p, text.size());
        fresh->cursor = places[0];
        fresh->anchor = places[1];
        fresh->top_byte = places[2];
        fresh->top_offset = old->top_offset;
        fresh->keep_top_byte = true;
    }
    state.editor_text = text;
    ++state.editor_loads;
    if (!had_place) return;
    state.editor_state = std::move(fresh);
    state.editor_state_load = state.editor_loads;
}

// Takes the open note as read from its file now into the state: its record, the editor's text
// (when it differs) and the listed entry.
void take_in_open_note_from_disk(AppState& state, Note read) {
    state.current_note = std::move(read);
    if (state.editor_text != state.current_note->body) load_new_text_in_place(state, state.current_note->body);
}

// Whether this frame has input that can change the open note: a key or button down or just
// let go, typed text, or commands waiting from the last frame. A frame drawn for anything
// else (a wake-up, a moved pointer) edits nothing.
bool frame_input_may_edit(const AppState& state) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.InputQueueCharacters.Size > 0 || !state.pending.empty()) return true;
    for (bool down : io.KeysDown)
        if (down) return true;
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
        if (io.MouseDown[b] || io.MouseReleased[b]) return true;
    return false;
}

}  // namespace

void take_outside_version_before_edit(AppState& state) {
    if (!state.current_note || state.unsaved_changes || state.open_note_write.running()) return;
    if (!frame_input_may_edit(state)) return;
    if (!note_file_changed(*state.current_note)) return;
    Result<Note> read = read_note(state.config.workspace, state.current_note->path.fs_path());
    if (!read) return;  // unreadable now: the note stays as it was read, and its save keeps the file
    take_in_open_note_from_disk(state, *read);
    if (std::optional<size_t> i = find_listed_note(state, read->path)) {
        state.notes[*i] = std::move(*read);
        move_note_to_its_place(state.notes, *i);
        ++state.notes_generation;
        refresh_search(state);
    }
}

namespace {

void take_workspace_check(AppState& state, WorkspaceCheckResult& result) {
    if (!workspace_check_current(state)) {
        // Made before the program's own change or for other settings: it could bring back
        // what the program has just written. Thrown away, and the next check starts at once.
        state.workspace_check_again = true;
        if (result.scan) free_note_list_away(state, std::move(result.scan->notes));
        return;
    }
    if (!result.scan) return;
    state.fingerprint = result.fingerprint;
    load_workspace_scan(state, std::move(*result.scan));
    if (state.workspace_check_start.reload) {
        state.reload_requested = false;
        set_status(state, tr_fmt("{count} 件のノートを読み込みました", "Loaded {count} notes",
                                 {{"count", state.notes.size()}}));
    }
    if (state.current_note && !state.unsaved_changes) {
        // Without unsaved edits the editor shows the file as it is now. With unsaved edits the
        // open note keeps the record it was read with, so the automatic save can tell that the
        // file changed and keep that version before writing.
        if (auto i = find_listed_note(state, state.current_note->path);
            i && !file_unchanged_since_read_or_written(*state.current_note, state.notes[*i])) {
            take_in_open_note_from_disk(state, state.notes[*i]);
        }
    }
    refresh_search(state);
}

void poll_workspace_check(AppState& state) {
    state.workspace_check.poll(
        [&](WorkspaceCheckResult& result) {
            // The open note's save still writing is taken in first: the check may have seen its
            // file already, and its answer is then thrown away as made before the save.
            finish_open_note_save(state);
            take_workspace_check(state, result);
            return JobStep::Done;
        },
        [] {});
}

// What became of the last print page handed to the browser.
void poll_print_open(AppState& state) {
    state.print_open_job.poll(
        [&](PageOpenNews& news) {
            if (news.kind == PageOpenNews::Kind::Opened)
                set_status_str(state, tr("印刷用のページをブラウザで開きました", "Opened the print page in your browser"));
            else
                set_status(state, tr_fmt("印刷用のページを開けませんでした: {error}", "Couldn't open the print page: {error}",
                                         {{"error", news.error}}));
            return JobStep::More;
        },
        [] {});
}

// One error per frame, so each is seen for at least a frame.
void poll_os_errors(AppState& state) {
    state.os_error_job.poll(
        [&](std::string& text) {
            set_status(state, tr_fmt("OS の画面を開けませんでした: {error}", "Couldn't open the OS window: {error}",
                                     {{"error", text}}));
            return JobStep::More;
        },
        [] {}, 1);
}

// ---- Drawing ----

float stored_width(const char* key, float start, float lo, float hi) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    return std::clamp(storage->GetFloat(ImGui::GetID(key), start), lo, hi);
}
void store_width(const char* key, float value) { ImGui::GetStateStorage()->SetFloat(ImGui::GetID(key), value); }

ImFont* mono_font(const AppState& state) {
    return font_atlas().font_for(FontFamily::Monospace, state.config.editor_font_size).font;
}

// The split view: the editor left of a 9-point divider, the viewer right of it. Dragging the
// divider changes the ratio in the settings at once; a double click sets it back to a half.
void split_view(AppState& state, float width, float height) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const SplitLayout layout = split_layout(origin.x, width, height, state.config.split_ratio);
    if (layout.editor_only) {
        editor_pane(state, width, mono_font(state));
        return;
    }
    DragStrip strip = drag_strip("pn-split-divider", ImVec2(layout.divider_x, origin.y),
                                 ImVec2(layout.divider_x + SPLIT_DIVIDER_WIDTH, origin.y + height), layout.divider_x);
    if (strip.double_clicked) {
        state.config.split_ratio = 0.5f;
    } else if (strip.dragging) {
        state.config.split_ratio = dragged_split_ratio(strip.start_value, strip.drag_x, origin.x, width);
    }
    // The panes follow the new ratio in the same frame.
    const SplitLayout now = split_layout(origin.x, width, height, state.config.split_ratio);
    ImGui::SetCursorScreenPos(origin);
    ImGui::BeginChild("pn-split-editor", ImVec2(now.editor_width, height), false, ImGuiWindowFlags_NoScrollbar);
    editor_pane(state, now.editor_width, mono_font(state));
    ImGui::EndChild();
    const Color line = (strip.hovered || strip.dragging) ? state.palette.colors[PAL_ACCENT] : state.palette.colors[PAL_OUTLINE];
    const float cx = now.divider_x + SPLIT_DIVIDER_WIDTH * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(cx, origin.y), ImVec2(cx, origin.y + height), to_imu32(line), 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(now.viewer_x, origin.y));
    ImGui::BeginChild("pn-split-viewer", ImVec2(now.viewer_width, height), false, ImGuiWindowFlags_NoScrollbar);
    show_note_body_with_task_toggles(state, now.viewer_width);
    ImGui::EndChild();
}

void card_list(AppState& state) {
    card_list_header(state);
    ImGui::Dummy(ImVec2(0, 8));
    if (grid_visible_notes(state).empty()) {
        empty_state(state.palette, "📝", tr("このフォルダにはまだノートがありません", "No notes in this folder yet"),
                    tr("左上の + か Ctrl+N で最初のノートを作りましょう", "Create your first note with + (top left) or Ctrl+N"));
        return;
    }
    ImGui::BeginChild("pn-card-scroll", ImVec2(0, 0), false);
    grid_sections(state);
    ImGui::EndChild();
}

void central_area(AppState& state, ImVec2 min, ImVec2 max) {
    const bool results = results_page_shown(state);
    const bool cards = state.screen == Screen::CardList || !note_open(state);
    const ImVec2 size(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y));
    if (results || cards) {
        begin_fixed_panel("pn-central", min, size, state.palette.colors[PAL_BACKGROUND], PanelMargins{18, 18, 14, 14});
        if (results) search_results_page(state);
        else card_list(state);
        end_fixed_panel();
        return;
    }
    begin_fixed_panel("pn-central", min, size, state.palette.colors[PAL_BACKGROUND], PanelMargins{0, 0, 0, 0});
    note_screen(state, min, max, mono_font(state), split_view, NoteMenuOptions{.dialog_buttons = true});
    end_fixed_panel();
}

void panels(AppState& state) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 o = vp->Pos, s = vp->Size;
    const Palette& pal = state.palette;
    const float body_top = o.y + TOP_HEIGHT, body_bottom = o.y + s.y - BOTTOM_HEIGHT;
    editor_release_on_click_elsewhere(state);

    begin_fixed_panel("pn-top", o, ImVec2(s.x, TOP_HEIGHT), pal.colors[PAL_PANEL], PanelMargins{14, 14, 0, 0});
    top_bar(state, pal.colors[PAL_MUTED_TEXT]);
    end_fixed_panel();

    const float sidebar_w = stored_width("pn-sidebar-width", sidebar_start_width(state.config), SIDEBAR_MIN, SIDEBAR_MAX);
    begin_fixed_panel("pn-sidebar", ImVec2(o.x, body_top), ImVec2(sidebar_w, body_bottom - body_top),
                      pal.colors[PAL_PANEL], PanelMargins{8, 4, 6, 6}, Color{0, 0, 0, 0}, true);
    sidebar_panel(state);
    end_fixed_panel();

    float assist_w = 0.0f;
    if (state.config.llm_panel_open) {
        assist_w = stored_width("pn-assistant-width", ASSIST_START, ASSIST_MIN, ASSIST_MAX);
        if (begin_fixed_panel("pn-assistant", ImVec2(o.x + s.x - assist_w, body_top),
                              ImVec2(assist_w, body_bottom - body_top), pal.colors[PAL_PANEL],
                              PanelMargins{12, 12, 10, 10}, pal.colors[PAL_OUTLINE]))
            assistant_panel(state, state.ui, state.pending);
        end_fixed_panel();
    }

    central_area(state, ImVec2(o.x + sidebar_w, body_top), ImVec2(o.x + s.x - assist_w, body_bottom));

    // After the note's panes: the counts of a text the editor has just drawn are taken without
    // reading the text again.
    begin_fixed_panel("pn-bottom", ImVec2(o.x, body_bottom), ImVec2(s.x, BOTTOM_HEIGHT), pal.colors[PAL_PANEL],
                      PanelMargins{14, 14, 0, 0});
    status_bar_panel(state);
    end_fixed_panel();

    // Panel edges, on top of the panels.
    DragStrip left = drag_strip_window("pn-sidebar-edge", ImVec2(o.x + sidebar_w - 4.0f, body_top),
                                       ImVec2(o.x + sidebar_w + 4.0f, body_bottom), sidebar_w);
    if (left.dragging)
        store_width("pn-sidebar-width", std::clamp(left.start_value + left.drag_x, SIDEBAR_MIN, SIDEBAR_MAX));
    if (state.config.llm_panel_open) {
        const float edge = o.x + s.x - assist_w;
        DragStrip right = drag_strip_window("pn-assistant-edge", ImVec2(edge - 4.0f, body_top),
                                            ImVec2(edge + 4.0f, body_bottom), assist_w);
        if (right.dragging)
            store_width("pn-assistant-width", std::clamp(right.start_value - right.drag_x, ASSIST_MIN, ASSIST_MAX));
    }
}

}  // namespace

// ---- Hooks ----

void save(AppState& state) {
    save_current_note(state);
    (void)save_config(state.config);
}

void on_exit(AppState& state) {
    // A check still running is stopped and waited for: its answer would never be taken in.
    state.workspace_check.stop();
    // A running assistant request is cancelled and its tool ended before the last save.
    end_assist_requests(state);
    // Print pages not loaded yet can no longer be served: their openers are ended.
    state.print_page_watches.end_all();
    save(state);
    if (!state.current_note || !state.unsaved_changes) return;
    // The last chance for these edits: they go to a recovery file, and the path is printed
    // because the window and its status bar are gone.
    Result<std::filesystem::path> recovered = write_recovery_file(*state.current_note, state.editor_text);
    if (recovered) {
        print_error_line("Pebblenotes: the note could not be saved; the unsaved text was written to " +
                         recovered->string());
    } else {
        print_error_line("Pebblenotes: the note could not be saved and its unsaved text could not be kept: " +
                         recovered.error());
    }
}

namespace {

bool search_index_behind(const AppState& state) {
    return state.search_index.in_use() && !state.search_index.complete_for(state.notes, state.notes_generation);
}

}  // namespace

std::optional<Instant> next_deadline(const AppState& state) {
    const Instant now = state.now();
    std::optional<Instant> best;
    auto consider = [&](Instant t) {
        if (!best || t < *best) best = t;
    };
    // Actions queued while the last frame's actions ran (an answer saved as a new note) are
    // applied in a frame of their own, without waiting for the next input.
    if (!state.pending.empty()) consider(now);
    if (state.assist_status == AssistStatus::Running) consider(now + ASSIST_REPAINT);
    if (state.current_note && state.unsaved_changes) {
        // Just after the delay, so the frame then finds "more than 1.2 s". A save that was due
        // and did not happen (it failed) is tried again a little later, not in a busy loop.
        const Instant due = state.last_edit_at + AUTOSAVE_DELAY + std::chrono::milliseconds(1);
        consider(due > now ? due : now + AUTOSAVE_RETRY);
    }
    if (state.status_message) {
        const Instant set = state.status_message->second;
        const Instant fade = set + std::chrono::milliseconds(2500);
        const Instant end = set + STATUS_SHOWN + std::chrono::milliseconds(1);
        if (now < fade) consider(fade);
        else consider(std::min(end, now + std::chrono::milliseconds(100)));
    }
    if (search_index_behind(state)) consider(now);
    // The workspace check starts in the first frame 4 s after the last one and asks for no
    // frame of its own: an idle window draws nothing and uses no CPU. A check that finds a
    // change wakes the window itself.
    return best;
}

// ---- Frame steps ----

void apply_style_changes(AppState& state) {
    if (state.refont_requested) {
        if (state.services.apply_language) {
            LanguageApplied applied = state.services.apply_language(state.config);
            state.fonts_in_use = std::move(applied.fonts);  // the notice is not shown here
        }
        state.restyle_requested = true;
        state.refont_requested = false;
    }
    if (state.restyle_requested) {
        if (state.services.apply_theme) state.services.apply_theme(state.config.theme, state.config.font_size);
        state.restyle_requested = false;
    }
    state.palette = theme_palette(state.config.theme);
}

void wait_for_workspace_check(AppState& state) { state.workspace_check.wait(); }

void drain_background(AppState& state) {
    poll_open_note_save(state);
    poll_workspace_check(state);
    poll_saved_body_lowering(state);
    poll_assistant(state);
    poll_export_dialog(state);
    poll_printers(state);
    poll_print_open(state);
    poll_os_errors(state);
}

bool autosave_if_due(AppState& state) {
    if (!state.current_note || !state.unsaved_changes) return false;
    if (state.now() - state.last_edit_at <= AUTOSAVE_DELAY) return false;
    return save_open_note_automatically(state);
}

namespace {

void start_workspace_check(AppState& state) {
    state.workspace_check_again = false;
    state.last_scan_at = state.now();
    // A workspace or excluded folders changed in the settings are scanned anyway: another
    // folder can have the same fingerprint.
    const bool scan_anyway = state.reload_requested || state.scanned_workspace != state.config.workspace ||
                             state.scanned_ignore_dirs != state.config.ignore_dirs;
    state.workspace_check_start = WorkspaceCheckStart{state.config.workspace,  state.config.ignore_dirs,
                                                      state.fingerprint,       state.notes_generation,
                                                      state.editor_loads,      scan_anyway,
                                                      state.reload_requested};
    state.workspace_check.start([from = state.workspace_check_start, repaint = state.services.request_repaint](
                                    ThreadJob<WorkspaceCheckResult>::Sender& sender, std::stop_token stop) {
        WorkspaceCheckResult result = check_workspace(from, stop);
        if (stop.stop_requested()) return;
        const bool changed = result.scan.has_value();
        sender.send(std::move(result));
        // A change wakes the window to take it in. A workspace found unchanged leaves the
        // window asleep: its answer waits for the next frame that comes anyway.
        if (changed && repaint) repaint();
    });
}

}  // namespace

void watch_workspace(AppState& state) {
    // A half-typed path ("/") must not have the whole disk walked.
    if (state.workspace_field_active && std::holds_alternative<dlg::Settings>(state.dialog)) return;
    if (state.reload_requested && !(state.workspace_check.running() && state.workspace_check_start.reload)) {
        start_workspace_check(state);
        return;
    }
    // Not while the open note, or a card's colour or pin, is written on its own thread: the check
    // would find that write, read the whole workspace for it and be thrown away. The write's
    // answer wakes the window.
    if (state.workspace_check.running() || state.open_note_write.running() || state.listed_note_write.running())
        return;
    if (!state.workspace_check_again && state.now() - state.last_scan_at < WATCH_INTERVAL) return;
    start_workspace_check(state);
}

void reload_workspace(AppState& state) {
    state.reload_requested = true;
    watch_workspace(state);
}

bool advance_search_index(AppState& state) {
    if (!search_index_behind(state)) return false;
    state.search_index.sync(state.notes, search_thread_count(state.notes.size()), SearchIndex::STEP_TEXTS);
    return !state.search_index.complete_for(state.notes, state.notes_generation);
}

bool take_memory_to_release(AppState& state) { return std::exchange(state.memory_to_release, false); }

void run_timers(AppState& state) {
    autosave_if_due(state);
    watch_workspace(state);
    advance_search_index(state);
}

int status_message_alpha(AppState& state) {
    if (!state.status_message) return 0;
    const double t = std::chrono::duration<double>(state.now() - state.status_message->second).count();
    if (t > 3.0) {
        state.status_message.reset();
        return 0;
    }
    return status_toast_alpha(t);
}

SplitLayout split_layout(float left, float width, float height, float ratio) {
    SplitLayout l;
    if (width < 200.0f || height < 40.0f) {
        l.editor_only = true;
        l.editor_width = width;
        return l;
    }
    const float u = width - SPLIT_DIVIDER_WIDTH;
    l.divider_x = left + ratio * u;
    l.editor_width = l.divider_x - left;
    l.viewer_x = l.divider_x + SPLIT_DIVIDER_WIDTH;
    l.viewer_width = left + width - l.viewer_x;
    return l;
}

float dragged_split_ratio(float divider_x, float drag, float left, float width) {
    const float u = width - SPLIT_DIVIDER_WIDTH;
    if (u <= 0.0f) return 0.5f;
    return std::clamp((divider_x + drag - left) / u, SPLIT_RATIO_MIN, SPLIT_RATIO_MAX);
}

float sidebar_start_width(const Config& config) { return std::clamp(config.sidebar_width, SIDEBAR_MIN, SIDEBAR_MAX); }

namespace {

// What a click can replace: the screen, the open note, its view, the results page, the dialog.
struct ShownView {
    Screen screen;
    std::string note;
    ViewMode mode;
    bool results;
    size_t dialog;
    bool operator==(const ShownView&) const = default;
};

ShownView shown_view(const AppState& state) {
    return ShownView{state.screen, state.current_note ? state.current_note->path.string() : std::string(),
                     state.view_mode, results_page_shown(state), state.dialog.index()};
}

// A press of the double or triple click whose first click replaced the view would land on
// whatever is drawn there now (the note's toolbar where the card was): the frame's widgets do
// not see it. The gesture is over, and later presses are the user's own clicks, with anything
// that is not part of it: a press that is no repeated click (too late or too far as the system
// counts the clicks of a double click), the pointer moved beyond the toolkit's double-click
// distance, a key pressed or text typed. A press on the item the click was on, still under the
// pointer after the change (a note in the sidebar), is that item's own double click.
void ignore_rest_of_replacing_click(AppState& state) {
    UiState::ReplacingClick& click = state.ui.replacing_click;
    if (!click.active) return;
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    bool keys = io.InputQueueCharacters.Size > 0;
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown) && !keys; ++k) keys = io.KeysDownDuration[k] == 0.0f;
    const ImVec2 d(io.MousePos.x - click.x, io.MousePos.y - click.y);
    const bool moved_away = d.x * d.x + d.y * d.y > io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist;
    // The window's count of the press, from the moments the presses happened; the toolkit's
    // own (from the frames that handled them) where no window counted it.
    const int press_clicks = left_press_clicks() > 0 ? left_press_clicks() : io.MouseClickedCount[0];
    if (keys || moved_away || (io.MouseClicked[0] && press_clicks < 2)) {
        click.active = false;
        return;
    }
    if (!io.MouseClicked[0]) return;
    // The item under the pointer in the last frame, when that frame already showed the new view.
    if (g.FrameCount - 1 > click.frame && g.HoveredIdPreviousFrame == click.item) {
        click.active = false;
        return;
    }
    io.MouseClicked[0] = io.MouseDoubleClicked[0] = io.MouseDown[0] = false;
}

}  // namespace

void update(AppState& state) {
    apply_style_changes(state);
    drain_background(state);
    run_timers(state);
    dialog_frame_start(state);
    take_outside_version_before_edit(state);
    ignore_rest_of_replacing_click(state);
    const ShownView before = shown_view(state);
    // A paste waiting for another program's text belongs to the open note and dialog it was
    // asked for in.
    clipboard_frame_start((state.current_note ? state.current_note->path.string() : std::string()) + '\n' +
                          std::to_string(state.dialog.index()));
    panels(state);
    show_dialogs(state);
    clipboard_frame_end();
    if (take_clipboard_failure())
        set_status_str(state, tr("クリップボードを読み取れなかったため、貼り付けませんでした",
                                 "Couldn't read the clipboard; nothing was pasted"));
    if (take_copy_failure()) say_copy_failed(state);
    if (take_paste_cancelled())
        set_status_str(state, tr("貼り付けを取り消しました。何も貼り付けていません", "Paste cancelled; nothing was pasted"));
    const int alpha = status_message_alpha(state);
    if (state.status_message) status_toast(state.status_message->first, alpha, state.palette.dark);
    apply_pending_actions(state);
    const ImGuiContext& g = *GImGui;
    if ((g.IO.MouseClicked[0] || g.IO.MouseReleased[0]) && !(shown_view(state) == before)) {
        state.ui.replacing_click = UiState::ReplacingClick{true, g.HoveredId ? g.HoveredId : g.ActiveId,
                                                           g.FrameCount, g.IO.MousePos.x, g.IO.MousePos.y};
    }
}
