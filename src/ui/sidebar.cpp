#include "ui/sidebar.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "state/queries.hpp"
#include "state/state.hpp"
#include "i18n/text.hpp"
#include "shape/shaping.hpp"
#include "text/utf8.hpp"
#include "ui/card_layout.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

constexpr float FOLDER_ROW_HEIGHT = 32.0f;
constexpr float NOTE_ROW_HEIGHT = 30.0f;
constexpr float DEPTH_INDENT = 14.0f;
// Room kept above and below a name that wraps, so its row grows with it.
constexpr float WRAPPED_NAME_MARGIN = 4.0f;

// The height of a row of at least `base` holding text `text_h` high.
float row_height(float base, float text_h) { return std::max(base, text_h + 2.0f * WRAPPED_NAME_MARGIN); }

// The wrap width of a note row's title: from where it starts (after the indent and the page
// icon) to the row's right edge less the room kept free there (for the pin mark when pinned).
float note_title_wrap(float row_width, unsigned depth, bool pinned) {
    const float title_start = static_cast<float>(depth) * DEPTH_INDENT + 28.0f + 19.0f;
    return std::max(20.0f, row_width - title_start - (pinned ? 24.0f : 8.0f));
}

// Text drawn at a position without adding an item; `wrap` above 0 wraps it, as text_size
// measures it.
void draw_text_at(ImVec2 pos, DisplayView text, float size, Color color, float wrap = 0.0f) {
    font_atlas().want_text(text.text());
    draw_wrapped_text(ImGui::GetWindowDrawList(), pos, text, size, color, wrap);
}

// The fill under the pointer: a faint white on dark themes, a faint black on light ones
// (given premultiplied, as the look was designed).
Color hover_overlay(bool dark, uint8_t dark_alpha, uint8_t light_alpha) {
    return dark ? unpremultiply(Color{dark_alpha, dark_alpha, dark_alpha, dark_alpha})
                : unpremultiply(Color{0, 0, 0, light_alpha});
}

void note_rows(AppState& state, const std::vector<size_t>& indices, unsigned depth, std::vector<AppAction>& actions);
void tree_node_with(AppState& state, const FolderNode& node, unsigned depth, std::vector<AppAction>& actions,
                    const NotesByFolder* groups);

// The rows of a folder's notes, from the frame's grouping when there is one.
void folder_notes_with(AppState& state, std::string_view folder_rel_path, unsigned depth,
                       std::vector<AppAction>& actions, const NotesByFolder* groups) {
    if (!groups) {
        note_rows(state, folder_note_indices(state.notes, folder_rel_path), depth, actions);
        return;
    }
    auto it = groups->find(folder_rel_path);
    if (it != groups->end()) note_rows(state, it->second, depth, actions);
}

}  // namespace

// ---- Panel and toolbar ----

void sidebar_panel(AppState& state) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // The panel's width belongs to the frame shell, which keeps a dragged width for the run
    // without writing it to the settings.
    const Palette palette = state.palette;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    sidebar_toolbar(state, palette);
    ImGui::Dummy(ImVec2(0, 4.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (ImGui::BeginChild("pn-sidebar-tree", ImVec2(0, 0), false)) sidebar_tree(state, state.palette);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void sidebar_toolbar(AppState& state, const Palette& palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    constexpr float row_h = 26.0f;
    const ImVec2 pos = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);

    // Buttons from the right edge: new folder, then new note left of it.
    RtlRow row(pos.x + width, pos.y, row_h, 2.0f);
    row.place(row_h, row_h);
    WidgetResponse folder = icon_button(palette.colors[PAL_HOVER], palette.colors[PAL_TEXT], "📁+",
                                        tr("選択中のフォルダに新しいフォルダを作る", "New folder in the selected folder"),
                                        row_h);
    test_registry_record("sidebar:new-folder", folder.min, folder.max);
    if (folder.clicked) state.pending.push_back(act::PromptNewFolder{current_item_path(state)});
    row.place(row_h, row_h);
    WidgetResponse note = icon_button(palette.colors[PAL_HOVER], palette.colors[PAL_TEXT], "+",
                                      tr("選択中のフォルダに新規ノート  (Ctrl+N)", "New note in the selected folder  (Ctrl+N)"),
                                      row_h);
    test_registry_record("sidebar:new-note", note.min, note.max);
    if (note.clicked) state.pending.push_back(act::NewNote{current_item_path(state)});

    // The workspace label in the room left of them.
    const DisplayText label = "📁 " + shaped_note_text(workspace_display_name(state.config.workspace));
    const float room = std::max(20.0f, row.left() - pos.x - 6.0f);
    const DisplayText shown = ellipsize(label, 13.0f, room);
    place_item(ImVec2(pos.x, centered_y(pos.y, row_h, text_size(shown, 13.0f).y)));
    WidgetResponse name = plain_label(shown, 13.0f, palette.colors[PAL_MUTED_TEXT]);
    test_registry_record("sidebar:workspace", name.min, name.max);
    attach_path_hover_text(name, decode_utf8_lossy(state.config.workspace.native()).text);

    place_item(pos);
    ImGui::Dummy(ImVec2(width, row_h));
}

// ---- The list ----

void sidebar_tree(AppState& state, const Palette& palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));

    const bool all_selected = !state.selected_folder || state.selected_folder->empty();
    ImGui::PushID("pn-all-notes");
    FolderRowResult all = folder_row(palette, 0, "📝", tr("すべてのノート", "All notes"), state.notes.size(),
                                     all_selected, false, false);
    ImGui::PopID();
    test_registry_record("sidebar:all-notes", all.min, all.max);
    if (all.clicked) state.pending.push_back(act::SelectFolder{std::nullopt});
    // The entry's menu makes a note in the workspace folder itself.
    if (all.new_note) state.pending.push_back(act::NewNote{state.config.workspace});
    ImGui::Dummy(ImVec2(0, 2.0f));

    // The tree is drawn where it stands: the rows change only the expanded folders (a set of
    // their own), and every other change is queued in `actions` until the walk is over.
    const FolderNode& tree = state.folder_tree;
    std::vector<AppAction> actions;
    // Every folder's notes found in one pass over the list, not one pass per folder, and that
    // only after the list has changed.
    const NotesByFolder& groups = sidebar_note_groups(state);
    for (const FolderNode& child : tree.children) tree_node_with(state, child, 0, actions, &groups);
    folder_notes_with(state, "", 0, actions, &groups);
    for (AppAction& a : actions) state.pending.push_back(std::move(a));

    ImGui::Dummy(ImVec2(0, 12.0f));
    if (state.scan_unreadable > 0) {
        WidgetResponse r = script_aware_label(
            palette, tr_fmt("⚠ {count} 件のファイルを読み込めませんでした", "⚠ Couldn't read {count} files",
                            {{"count", static_cast<unsigned long long>(state.scan_unreadable)}}));
        test_registry_record("sidebar:warn-unreadable", r.min, r.max);
    }
    if (state.scan_truncated) {
        WidgetResponse r = script_aware_label_str(
            palette.colors[PAL_MUTED_TEXT],
            tr("⚠ ノート数が上限に達したため一部のみ表示中", "⚠ Too many notes; showing only some"));
        test_registry_record("sidebar:warn-truncated", r.min, r.max);
    }
    ImGui::Dummy(ImVec2(0, 20.0f));
    ImGui::PopStyleVar();
}

const NotesByFolder& sidebar_note_groups(AppState& state) {
    UiState::NoteGroups& cache = state.ui.sidebar_groups;
    const NoteListStamp now = note_list_stamp(state);
    if (cache.made_for != now) {
        regroup_notes_by_folder(state.notes, cache.groups, cache.group_of_note);
        cache.made_for = now;
    }
    return cache.groups;
}

// ---- Folder rows ----

FolderRowResult folder_row(const Palette& palette, unsigned depth, DisplayView icon, DisplayView label,
                           uint64_t count, bool selected, bool has_children, bool expanded) {
    FolderRowResult result;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return result;
    const ImVec2 pos = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float x = pos.x + static_cast<float>(depth) * DEPTH_INDENT + 8.0f;
    const float icon_x = has_children ? x + 18.0f : x + 4.0f;
    const float label_x = icon_x + 20.0f;
    const float wrap = std::max(20.0f, pos.x + width - label_x - (count > 0 ? 34.0f : 8.0f));
    // A long name wraps, and its row grows to hold every line.
    const ImVec2 ls = text_size(label, 13.5f, wrap);
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + row_height(FOLDER_ROW_HEIGHT, ls.y)));
    result.min = bb.Min;
    result.max = bb.Max;
    const float cy = (bb.Min.y + bb.Max.y) * 0.5f;

    if (!ImGui::IsRectVisible(bb.Min, bb.Max)) {
        ImGui::ItemSize(bb.GetSize());
        return result;
    }

    // The triangle first, so that it keeps its own clicks over the row.
    bool toggle_hovered = false;
    ImRect toggle;
    if (has_children) {
        toggle = ImRect(ImVec2(x + 7.0f - 8.0f, cy - 8.0f), ImVec2(x + 7.0f + 8.0f, cy + 8.0f));
        result.toggle_min = toggle.Min;
        result.toggle_max = toggle.Max;
        ImGui::PushID(static_cast<int>(depth));
        const ImGuiID toggle_id = window->GetID(label.data(), label.data() + label.size());
        ImGui::PopID();
        if (ImGui::ItemAdd(toggle, toggle_id)) {
            bool held = false;
            result.toggled = ImGui::ButtonBehavior(toggle, toggle_id, &toggle_hovered, &held);
        }
    }

    const ImGuiID id = window->GetID("pn-folder-row");
    ImGui::ItemSize(bb.GetSize());
    bool hovered = false;
    if (ImGui::ItemAdd(bb, id)) {
        bool held = false;
        const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held) || enter_on_focused_item();
        result.clicked = pressed && !result.toggled;
    }
    if (ImGui::BeginPopupContextItem(nullptr)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, current_ui_style().imgui.ItemSpacing);
        if (menu_entry(tr("+ このフォルダに新規ノート", "+ New note in this folder"), "folder-menu:new-note"))
            result.new_note = true;
        ImGui::PopStyleVar();
        ImGui::EndPopup();
    }

    ImDrawList* dl = window->DrawList;
    if (selected) dl->AddRectFilled(bb.Min, bb.Max, to_imu32(palette.colors[PAL_ACCENT_TINT]), 16.0f);
    else if (hovered || toggle_hovered) dl->AddRectFilled(bb.Min, bb.Max, to_imu32(hover_overlay(palette.dark, 12, 10)), 16.0f);

    const Color muted = palette.colors[PAL_MUTED_TEXT];
    if (has_children) {
        const DisplayView mark = expanded ? DisplayView("▼") : DisplayView("▶");
        const ImVec2 ms = text_size(mark, 11.0f);
        draw_text_at(ImVec2(toggle.GetCenter().x - ms.x * 0.5f, toggle.GetCenter().y - ms.y * 0.5f), mark, 11.0f, muted);
    }
    draw_text_at(ImVec2(icon_x, cy - text_size(icon, 13.0f).y * 0.5f), icon, 13.0f, muted);

    if (count > 0) {
        const DisplayText n = DisplayText::plain(std::to_string(count));
        const ImVec2 cs = text_size(n, 11.0f);
        draw_text_at(ImVec2(bb.Max.x - 10.0f - cs.x, cy - cs.y * 0.5f), n, 11.0f, muted);
    }
    draw_text_at(ImVec2(label_x, cy - ls.y * 0.5f), label, 13.5f, palette.colors[PAL_TEXT], wrap);
    return result;
}

void tree_node(AppState& state, const FolderNode& node, unsigned depth, std::vector<AppAction>& actions) {
    tree_node_with(state, node, depth, actions, nullptr);
}

namespace {

void tree_node_with(AppState& state, const FolderNode& node, unsigned depth, std::vector<AppAction>& actions,
                    const NotesByFolder* groups) {
    const bool selected = state.selected_folder && *state.selected_folder == node.rel_path;
    const bool expanded = state.expanded_folders.count(node.rel_path) > 0;
    const DisplayText label = shaped_note_text(node.name);
    const bool has_children = !node.children.empty() || node.direct_notes > 0;

    // Rows are told apart by their folder's path, so equal names under different parents
    // never share an id.
    ImGui::PushID("pn-folder");
    ImGui::PushID(node.rel_path.data(), node.rel_path.data() + node.rel_path.size());
    const FolderRowResult r = folder_row(state.palette, depth, expanded ? DisplayView("📂") : DisplayView("📁"), label, node.total_notes,
                                         selected, has_children, expanded);
    ImGui::PopID();
    ImGui::PopID();
    if (test_registry_enabled()) {
        test_registry_record("tree:" + node.rel_path, r.min, r.max);
        if (has_children) test_registry_record("tree-toggle:" + node.rel_path, r.toggle_min, r.toggle_max);
    }

    if (r.toggled) {
        if (expanded) state.expanded_folders.erase(node.rel_path);
        else state.expanded_folders.insert(node.rel_path);
    }
    if (r.clicked) {
        // A click expands and never collapses.
        state.expanded_folders.insert(node.rel_path);
        actions.push_back(act::SelectFolder{node.rel_path});
    }
    if (r.new_note) actions.push_back(act::NewNote{node.path});

    // What was expanded as the frame began; a change made now shows from the next frame.
    if (expanded) {
        for (const FolderNode& child : node.children) tree_node_with(state, child, depth + 1, actions, groups);
        folder_notes_with(state, node.rel_path, depth + 1, actions, groups);
    }
}

}  // namespace

// ---- Note rows ----

SidebarNoteEntry sidebar_note_entry(const AppState& state, size_t index) {
    const Note& note = state.notes[index];
    SidebarNoteEntry e;
    e.path = note.path;
    e.title = shaped_note_text(shown_title(note.title));
    e.pinned = note.meta.pinned;
    e.is_open = state.current_note && paths_equal(state.current_note->path, note.path);
    return e;
}

std::vector<SidebarNoteEntry> folder_child_notes(const AppState& state, std::string_view folder_rel_path) {
    std::vector<SidebarNoteEntry> entries;
    for (size_t i : folder_note_indices(state.notes, folder_rel_path)) entries.push_back(sidebar_note_entry(state, i));
    return entries;
}

void folder_notes(AppState& state, std::string_view folder_rel_path, unsigned depth, std::vector<AppAction>& actions) {
    folder_notes_with(state, folder_rel_path, depth, actions, nullptr);
}

namespace {

// The height of each note row at `indices` (by note index) for rows `width` wide at `depth`:
// taken once per note list, fonts and width from the sizes kept by title; only a title not seen
// before is measured, and only a title too long for one line is broken into lines, once per wrap
// width (a folder may hold thousands of notes).
const std::vector<float>& note_row_heights(AppState& state, const std::vector<size_t>& indices, unsigned depth,
                                           float width) {
    UiState::SidebarRows& rows = state.ui.sidebar_rows;
    const NoteListStamp stamp = note_list_stamp(state);
    const uint64_t fonts = font_atlas().stats().changes;
    if (rows.fonts != fonts) rows.titles.clear();  // other glyphs or sizes: every title anew
    if (rows.made_for != stamp || rows.fonts != fonts || rows.width != width) {
        rows.heights.assign(state.notes.size(), -1.0f);
        rows.made_for = stamp;
        rows.fonts = fonts;
        rows.width = width;
    }
    // Titles of notes gone from the list are let go now and then.
    if (rows.titles.size() > 2 * state.notes.size() + 1024) rows.titles.clear();
    for (size_t i : indices) {
        float& height = rows.heights[i];
        if (height >= 0.0f) continue;
        const Note& note = state.notes[i];
        // Kept by the part of the title a row can show: a title of megabytes is neither kept
        // whole nor measured whole.
        std::string cut_title;
        const std::string& key =
            note.title.size() <= TITLE_SHOWN_BYTES ? note.title : (cut_title = shown_title(note.title));
        auto it = rows.titles.find(key);
        DisplayText shown;
        if (it == rows.titles.end()) {
            shown = shaped_note_text(key);
            it = rows.titles.emplace(key, UiState::TitleSize{text_size(shown, 13.0f).x}).first;
        }
        UiState::TitleSize& size = it->second;
        const float wrap = note_title_wrap(width, depth, note.meta.pinned);
        if (size.one_line <= wrap) {
            height = NOTE_ROW_HEIGHT;
            continue;
        }
        if (size.wrap != wrap) {
            if (shown.empty()) shown = shaped_note_text(key);
            size.lines_height = text_size(title_in_lines(shown, 13.0f, wrap), 13.0f, wrap).y;
            size.wrap = wrap;
        }
        height = row_height(NOTE_ROW_HEIGHT, size.lines_height);
    }
    return rows.heights;
}

// The rows of the notes at `indices` (collected before the first row is drawn).
void note_rows(AppState& state, const std::vector<size_t>& indices, unsigned depth, std::vector<AppAction>& actions) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    if (indices.empty()) return;
    const Palette palette = state.palette;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Rows out of sight only take their place, those above and below the visible part each
    // in one step: a folder may hold thousands of notes.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const std::vector<float>& heights = note_row_heights(state, indices, depth, width);
    const auto skip = [&](float height) {
        if (height > 0.0f) ImGui::ItemSize(ImVec2(width, height));
    };
    size_t k = 0;
    // Rows wholly above the visible part (one row's height kept as a margin for rounding).
    float above = 0.0f;
    const float visible_top = window->ClipRect.Min.y - window->DC.CursorPos.y - NOTE_ROW_HEIGHT;
    for (; k < indices.size() && above + heights[indices[k]] <= visible_top; ++k) above += heights[indices[k]];
    skip(above);
    for (; k < indices.size(); ++k) {
        const size_t index = indices[k];
        const ImVec2 pos = window->DC.CursorPos;
        const ImRect bb(pos, ImVec2(pos.x + width, pos.y + heights[index]));
        if (!ImGui::IsRectVisible(bb.Min, bb.Max)) {
            if (bb.Min.y >= window->ClipRect.Max.y) {
                float below = 0.0f;
                for (; k < indices.size(); ++k) below += heights[indices[k]];
                skip(below);
                break;
            }
            ImGui::ItemSize(bb.GetSize());
            continue;
        }
        const SidebarNoteEntry e = sidebar_note_entry(state, index);
        const std::string& key = e.path.native();
        ImGui::PushID("pn-note-row");
        const ImGuiID id = window->GetID(key.data(), key.data() + key.size());
        ImGui::PopID();
        ImGui::ItemSize(bb.GetSize());
        if (!ImGui::ItemAdd(bb, id)) continue;
        bool hovered = false, held = false;
        const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held) || enter_on_focused_item();
        if (test_registry_enabled()) test_registry_record("note:" + state.notes[index].rel_path, bb.Min, bb.Max);

        ImDrawList* dl = window->DrawList;
        const bool is_current = state.last_opened_path && paths_equal(*state.last_opened_path, e.path);
        if (e.is_open) {
            dl->AddRectFilled(bb.Min, bb.Max, to_imu32(palette.colors[PAL_ACCENT_TINT]), 15.0f);
        } else if (is_current) {
            dl->AddRect(ImVec2(bb.Min.x + 1, bb.Min.y + 1), ImVec2(bb.Max.x - 1, bb.Max.y - 1),
                        to_imu32(palette.colors[PAL_ACCENT]), 15.0f, 0, 1.0f);
        } else if (hovered) {
            dl->AddRectFilled(bb.Min, bb.Max, to_imu32(hover_overlay(palette.dark, 10, 8)), 15.0f);
        }

        const float cy = (bb.Min.y + bb.Max.y) * 0.5f;
        const float x = bb.Min.x + static_cast<float>(depth) * DEPTH_INDENT + 28.0f;
        const Color muted = palette.colors[PAL_MUTED_TEXT];
        draw_text_at(ImVec2(x, cy - text_size("📄", 12.0f).y * 0.5f), "📄", 12.0f, muted);
        if (e.pinned) {
            const ImVec2 ps = text_size("📌", 11.0f);
            draw_text_at(ImVec2(bb.Max.x - 10.0f - ps.x, cy - ps.y * 0.5f), "📌", 11.0f, muted);
        }
        const float title_x = x + 19.0f;
        const float wrap = note_title_wrap(width, depth, e.pinned);
        const DisplayText title = title_in_lines(e.title, 13.0f, wrap);
        const ImVec2 ts = text_size(title, 13.0f, wrap);
        draw_text_at(ImVec2(title_x, cy - ts.y * 0.5f), title, 13.0f, palette.colors[PAL_TEXT], wrap);

        if (clicked) actions.push_back(act::OpenNotePath{e.path, second_click_of_double() ? OpenAs::Viewer : OpenAs::Keep});

        if (ImGui::BeginPopupContextItem(nullptr)) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, current_ui_style().imgui.ItemSpacing);
            if (menu_entry(tr("👁 ビューアーで開く", "👁 Open in viewer"), "note-menu:viewer"))
                actions.push_back(act::OpenNotePath{e.path, OpenAs::Viewer});
            if (menu_entry(tr("✏ 編集で開く", "✏ Open in editor"), "note-menu:editor"))
                actions.push_back(act::OpenNotePath{e.path, OpenAs::Editor});
            ImGui::Separator();
            if (menu_entry(tr("📋 パスをコピー", "📋 Copy path"), "note-menu:copy-path"))
                actions.push_back(act::CopyToClipboard{e.path.string()});
            if (menu_entry(tr("🗑 削除（.trash へ移動）", "🗑 Delete (move to .trash)"), "note-menu:delete"))
                actions.push_back(act::PromptDeleteNote{e.path});
            ImGui::PopStyleVar();
            ImGui::EndPopup();
        }
        if (hovered) {
            WidgetResponse hover;
            hover.hovered = true;
            attach_hover_text(hover, e.title);
        }
    }
    ImGui::PopStyleVar();
}

}  // namespace
