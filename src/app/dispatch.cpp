#include "app/dispatch.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/assistant.hpp"
#include "app/note_ops.hpp"
#include "editor/assist.hpp"
#include "fonts/palette.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/system.hpp"
#include "print/html.hpp"
#include "print/server.hpp"
#include "search/matcher.hpp"
#include "storage/config.hpp"
#include "storage/notes.hpp"
#include "text/time.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;

namespace {

// Renames the file to a free numbered name made from `name` in `folder`; a name taken in the
// meantime moves on to the next free one. Returns the new path or the error text.
Result<fs::path> rename_to_free_name(const fs::path& from, const fs::path& folder, std::string_view name) {
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        fs::path to = unique_note_path(folder, name);
        err = rename_no_replace(from, to);
        if (err == 0) return to;
    }
    return Error{errno_text(err)};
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
    fs::path folder = note.path.has_parent_path() ? note.path.parent_path() : fs::path(".");
    Result<fs::path> renamed = rename_to_free_name(note.path, folder, name);
    if (!renamed) {
        report_rename_failure(state, renamed.error());
        return;
    }
    const fs::path new_path = *renamed;

    NoteMeta meta = note.meta;
    meta.title = name;
    meta.updated = local_now();
    Status rewritten = write_file_atomically(new_path, write_front_matter(meta, note.body));
    rescan_workspace(state);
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

// Copies `from` to `to` (which must not exist) and removes `from`.
Status copy_then_remove(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) return Error{errno_text(ec.value())};
    fs::remove(from, ec);
    if (ec) return Error{errno_text(ec.value())};
    return {};
}

void move_note(AppState& state, const fs::path& target_in) {
    const NoteSaveResult saved = save_open_note_now(state);
    if (!may_leave_note(state, saved)) return;
    if (!state.current_note) return;
    Note note = *state.current_note;
    const fs::path target = state.config.workspace / target_in;  // an absolute target stays as it is
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) {
        report_move_failure(state, errno_text(ec.value()));
        return;
    }
    std::string name = note.path.has_filename() ? decode_utf8_lossy(note.path.stem().string()).text : "note";
    if (name.empty()) name = "note";

    fs::path new_path;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        new_path = unique_note_path(target, name);
        err = rename_no_replace(note.path, new_path);
    }
    if (err != 0) {
        // Another file system: copy the bytes as they are, then remove the old file.
        Status copied = err == EEXIST ? Status(Error{errno_text(err)}) : copy_then_remove(note.path, new_path);
        if (!copied) {
            report_move_failure(state, copied.error());
            return;
        }
    }
    rescan_workspace(state);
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

// The note that a colour or pin command is for: the open note while the note screen shows it;
// otherwise the note named by last_opened_path (set by a card's menu), which is the open note
// only when the paths agree.
enum class NoteTarget { None, OpenNote, Listed };
NoteTarget note_command_target(const AppState& state) {
    if (state.current_note && state.screen == Screen::Note) return NoteTarget::OpenNote;
    if (!state.last_opened_path) return NoteTarget::None;
    if (state.current_note && paths_equal(state.current_note->path, *state.last_opened_path))
        return NoteTarget::OpenNote;
    return NoteTarget::Listed;
}

void clear_query_and_search(AppState& state) {
    if (state.query.empty()) return;
    state.query.clear();
    refresh_search(state);
}

void set_language(AppState& state, std::optional<uint8_t> language) {
    state.config.language = language;
    (void)save_config(state.config);
    LanguageApplied applied;
    if (state.services.apply_language) {
        applied = state.services.apply_language(state.config);
    } else if (language) {
        set_ui_language(*language);
    }
    state.fonts_in_use = std::move(applied.fonts);
    state.restyle_requested = true;
    if (applied.notice) {
        set_status(state, std::move(*applied.notice));
        return;
    }
    uint8_t shown = language ? *language
                             : (state.services.detect_language ? state.services.detect_language() : current_language());
    set_status(state, tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", language_native_name(shown)}}));
}

void set_theme(AppState& state, Theme theme) {
    Theme old = state.config.theme;
    state.config.theme = theme;
    state.palette = theme_palette(theme);
    state.restyle_requested = true;
    if (state.config.font_pairing == FontPairing::Auto && recommended_pairing(old) != recommended_pairing(theme))
        state.refont_requested = true;
    (void)save_config(state.config);
    set_status(state, tr_fmt("テーマ: {theme}", "Theme: {theme}", {{"theme", theme_label(theme)}}));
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

void set_status(AppState& state, std::string text) { state.status_message = std::pair{std::move(text), state.now()}; }

void set_status_str(AppState& state, std::string_view text) { set_status(state, std::string(text)); }

void apply_pending_actions(AppState& state) {
    std::vector<AppAction> queue = std::exchange(state.pending, {});
    for (AppAction& a : queue) handle_action(state, std::move(a));
}

namespace {

// Writes the open note, unsaved edits included, as the print page, serves it once from the
// loopback interface and hands its address to the default browser, whose print dialog prints it.
void print_current_note(AppState& state) {
    if (!state.current_note) {
        set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
        return;
    }
    auto failed = [&](const std::string& error) {
        set_status(state, tr_fmt("印刷用のページを開けませんでした: {error}", "Couldn't open the print page: {error}",
                                 {{"error", error}}));
    };
    const uint8_t lang = current_language();
    // The browser shapes the page itself: the texts are the plain translations.
    auto text = [lang](std::string_view ja, std::string_view en) { return std::string(lookup_translation(lang, ja, en)); };
    PageTexts texts;
    texts.title = state.current_note->title;
    texts.path = state.current_note->rel_path;
    texts.stamp = fill_placeholders(text("印刷日時: {date}", "Printed: {date}"), {{"date", format_local_now("%Y-%m-%d %H:%M")}});
    texts.print_button = text("印刷", "Print");
    texts.print_hint = text("印刷のダイアログが開かないときは Ctrl+P（macOS は ⌘P）を押してください。",
                            "If the print dialog doesn't open, press Ctrl+P (⌘P on macOS).");
    texts.empty_text = text("（まだ何も書かれていません）", "(Nothing written yet)");
    texts.lang = std::string(LANGUAGES[lang].code);

    Result<std::string> nonce = random_hex_token(16);
    if (!nonce) return failed(nonce.error());
    std::string page = build_export_html(parse_markdown(state.editor_text), texts, state.config.print, *nonce, false);
    Result<std::string> url = start_print_server(std::move(page), page_policy(*nonce, false));
    if (!url) return failed(url.error());
    Status opened = state.services.open_url(*url);
    if (!opened) return failed(opened.error());
    set_status_str(state, tr("印刷用のページをブラウザで開きました", "Opened the print page in your browser"));
}

}  // namespace

void handle_action(AppState& state, AppAction action) {
    std::visit(
        [&state](auto&& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, act::OpenNote>) {
                if (a.index < state.notes.size()) open_note(state, state.notes[a.index]);
            } else if constexpr (std::is_same_v<A, act::OpenNotePath>) {
                open_note_path(state, std::move(a));
            } else if constexpr (std::is_same_v<A, act::Save>) {
                if (!state.current_note) return;
                if (!state.unsaved_changes) {
                    set_status_str(state, tr("変更はありません", "No changes"));
                    return;
                }
                // A version kept from disk has said so in the status already.
                if (save_open_note_now(state) == NoteSaveResult::Saved) set_status_str(state, tr("保存しました", "Saved"));
            } else if constexpr (std::is_same_v<A, act::NewNote>) {
                create_note_action(state, a.folder,
                                   lookup_translation(current_language(), "無題のノート", "Untitled note"),
                                   std::nullopt);
            } else if constexpr (std::is_same_v<A, act::CreateNote>) {
                create_note_action(state, a.folder, a.title, std::string_view(a.body));
            } else if constexpr (std::is_same_v<A, act::PromptNewFolder>) {
                state.dialog = dlg::NewFolder{std::move(a.parent), std::string()};
            } else if constexpr (std::is_same_v<A, act::PromptDeleteNote>) {
                auto i = find_listed_note(state, a.path);
                std::string title = i ? state.notes[*i].title : a.path.string();
                state.dialog = dlg::Delete{std::move(a.path), std::move(title)};
            } else if constexpr (std::is_same_v<A, act::RenameNote>) {
                rename_note(state, a.name);
            } else if constexpr (std::is_same_v<A, act::MoveNote>) {
                move_note(state, a.folder);
            } else if constexpr (std::is_same_v<A, act::SelectFolder>) {
                if (!save_before_leaving(state)) return;
                state.selected_folder = std::move(a.folder);
                state.screen = Screen::CardList;
                state.current_note.reset();
                state.editor_text.clear();
                state.unsaved_changes = false;
                clear_query_and_search(state);
                state.results_dismissed = false;
            } else if constexpr (std::is_same_v<A, act::SetViewMode>) {
                state.view_mode = a.mode;
                state.screen = Screen::Note;
                if (state.current_note) state.results_dismissed = true;
                state.config.pane = a.mode;
                (void)save_config(state.config);
            } else if constexpr (std::is_same_v<A, act::SetScreen>) {
                if (a.screen == Screen::CardList) {
                    save_current_note(state);
                    clear_query_and_search(state);
                    state.results_dismissed = false;
                }
                state.screen = a.screen;
            } else if constexpr (std::is_same_v<A, act::SetNoteColor>) {
                switch (note_command_target(state)) {
                    case NoteTarget::OpenNote:
                        state.current_note->meta.color = a.color;
                        save_changed_open_note(state);
                        break;
                    case NoteTarget::Listed: set_note_color(state, *state.last_opened_path, a.color); break;
                    case NoteTarget::None: break;
                }
            } else if constexpr (std::is_same_v<A, act::TogglePin>) {
                switch (note_command_target(state)) {
                    case NoteTarget::OpenNote:
                        state.current_note->meta.pinned = !state.current_note->meta.pinned;
                        save_changed_open_note(state);
                        break;
                    case NoteTarget::Listed: toggle_note_pin(state, *state.last_opened_path); break;
                    case NoteTarget::None: break;
                }
            } else if constexpr (std::is_same_v<A, act::SetTags>) {
                if (!state.current_note) return;
                state.current_note->meta.tags = std::move(a.tags);
                save_changed_open_note(state);
            } else if constexpr (std::is_same_v<A, act::Format>) {
                format_open_note(state, a.action);
            } else if constexpr (std::is_same_v<A, act::Reload>) {
                if (!save_before_leaving(state)) return;
                rescan_workspace(state);
                set_status(state, tr_fmt("{count} 件のノートを読み込みました", "Loaded {count} notes",
                                         {{"count", state.notes.size()}}));
            } else if constexpr (std::is_same_v<A, act::SetTheme>) {
                set_theme(state, a.theme);
            } else if constexpr (std::is_same_v<A, act::SetFontPairing>) {
                state.config.font_pairing = a.pairing;
                state.refont_requested = true;
                (void)save_config(state.config);
            } else if constexpr (std::is_same_v<A, act::SetLanguage>) {
                set_language(state, a.language);
            } else if constexpr (std::is_same_v<A, act::OpenDialog>) {
                state.dialog = dlg::Settings{};
            } else if constexpr (std::is_same_v<A, act::SetProvider>) {
                state.config.provider = a.provider;
                (void)save_config(state.config);
            } else if constexpr (std::is_same_v<A, act::CopyToClipboard>) {
                if (state.services.set_clipboard) state.services.set_clipboard(a.text);
                set_status_str(state, tr("クリップボードにコピーしました", "Copied to clipboard"));
            } else if constexpr (std::is_same_v<A, act::FocusSearch>) {
                state.focus_search_requested = true;
            } else if constexpr (std::is_same_v<A, act::SetQuery>) {
                state.query = std::move(a.query);
                state.results_dismissed = false;
                refresh_search(state);
            } else if constexpr (std::is_same_v<A, act::BackToResults>) {
                save_current_note(state);
                state.results_dismissed = false;
            } else if constexpr (std::is_same_v<A, act::OpenInFileManager>) {
                std::string url = file_url(current_item_path(state));
                if (state.services.open_url) (void)state.services.open_url(url);
            } else if constexpr (std::is_same_v<A, act::CancelAssist>) {
                drop_assist_job(state);
                if (state.assist_status == AssistStatus::Running) state.assist_status = AssistStatus::Idle;
                set_status_str(state, tr("LLM の実行を中止しました", "Cancelled the AI request"));
            } else if constexpr (std::is_same_v<A, act::ClearAssist>) {
                drop_assist_job(state);
                state.assist_answer.clear();
                state.assist_thinking.clear();
                state.assist_error.reset();
                state.assist_status = AssistStatus::Idle;
            } else if constexpr (std::is_same_v<A, act::PrintNote>) {
                print_current_note(state);
            } else if constexpr (std::is_same_v<A, act::OpenExport>) {
                // Export starts from the open note; its dialog is not part of this build yet, so
                // with a note open nothing happens.
                if (!state.current_note) set_status_str(state, tr("先にノートを開いてください", "Open a note first"));
            } else if constexpr (std::is_same_v<A, act::RunAssistAction>) {
                run_assist_action(state, a.id);
            } else if constexpr (std::is_same_v<A, act::SummarizeSearchResults>) {
                summarize_search_results(state);
            } else if constexpr (std::is_same_v<A, act::TestConnection>) {
                test_connection(state);
            } else if constexpr (std::is_same_v<A, act::ApplyAssistResult>) {
                apply_assist_result(state, a.mode);
            } else if constexpr (std::is_same_v<A, act::OpenPrinterSettings>) {
                // The printer-settings windows are not part of this build yet: nothing is
                // started or changed.
            } else {
                static_assert(sizeof(A) == 0, "every action needs an arm");
            }
        },
        std::move(action));
}
