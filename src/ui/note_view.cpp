/*
 * Draws the open note's screen each frame with Dear ImGui. `note_screen` is the entry point: it
 * copies the note's values through `note_screen_values`, fills its rectangle with the note colour,
 * then stacks the header, the tag row, the toolbar and the view mode's panes from top to bottom,
 * moving a running `top` coordinate down as it goes. Most commands are not applied on the spot but
 * pushed onto `state.pending`. The rename, print and move dialogs are assigned to `state.dialog`
 * directly. Task-box clicks in the viewer are collected while drawing and written into
 * `editor_text` only after the viewer's scroll area has ended. The pure helpers (tag cleaning,
 * field width, the toolbar list) hold the logic that needs no ImGui.
 */
#include "ui/note_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "i18n/text.hpp"
#include "ui/markdown_view.hpp"
#include "shape/shaping.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/editor_pane.hpp"
#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"
#include "ui/task_toggle.hpp"
#include "ui/test_registry.hpp"
#include "ui/text_field.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// Side of every square header button and the minimum height of the header row;
// `note_header_menu_width` multiplies it by the button count, so the drawn buttons and the
// reserved width must both keep using it.
constexpr float HEADER_BUTTON = 28.0f;

// The registry check comes first, so no `std::string` is built for the id while the test registry
// is off.
void record(std::string_view id, const WidgetResponse& r) {
    if (test_registry_enabled()) test_registry_record(std::string(id), r.min, r.max);
}

// The toolkit's usual button look, for buttons drawn with framed_button.
FramedButtonStyle toolkit_button_style(float text_size, Color text_color) {
    // Read from ImGui's current style at call time, so the buttons follow the active theme; the
    // outline fields are set only when frames have a border and otherwise keep
    // `FramedButtonStyle`'s defaults.
    const ImGuiStyle& st = ImGui::GetStyle();
    FramedButtonStyle s;
    s.text_size = text_size;
    s.text_color = text_color;
    s.fill = to_color(st.Colors[ImGuiCol_Button]);
    s.hover_fill = to_color(st.Colors[ImGuiCol_ButtonHovered]);
    if (st.FrameBorderSize > 0.0f) {
        s.outline = to_color(st.Colors[ImGuiCol_Border]);
        s.outline_width = st.FrameBorderSize;
    }
    s.rounding = st.FrameRounding;
    return s;
}

// The add-tag field refuses commas.
int add_tag_filter(ImGuiInputTextCallbackData* data) { return data->EventChar == ',' ? 1 : 0; }

// ---- Viewer ----

struct PreviewValues {
    // Holds references to the cache, the text and the palette, so it must not outlive them;
    // `show_note_body_with_task_toggles` builds it and uses it within a single call.
    PreviewValues(ViewerCache& c, const std::string& t, const Palette& p) : cache(c), text(t), palette(p) {}
    // The note's viewer keeps its parse and layout between frames (it parses again only when
    // the text changed).
    ViewerCache& cache;
    // A reference to the editor text itself; task clicks do not change it while it is drawn.
    const std::string& text;
    const Palette& palette;
    float body_size = 14.5f;
    float code_size = 13.5f;
    // Search terms to highlight; `note_preview_area` skips empty ones.
    std::vector<std::string> marks;
    Color notice_color{};
    // When set and a marked term is found, the scroll area is centred on the first hit.
    bool scroll_to_hit = false;
    // Used only for the width of the body rectangle recorded in the test registry.
    float width = 0;
    // Receives the task boxes clicked this frame; the draw callback dereferences it without a
    // check, so it must point to a live vector while the document is drawn.
    std::vector<TaskToggle>* toggles = nullptr;
    uint64_t text_revision = 0;  // see editor_text_revision
    const TextChangeLog* text_changes = nullptr;  // see editor_text_changes
};

// Inside the pane's scroll area (its window padding gives the 18-point side margins and the
// 4-point top margin). True when parts of the note are still to be laid out.
bool note_preview_area(const PreviewValues& v) {
    ViewerCache& cache = v.cache;
    // Called before anything reads `cache.doc`, so the blocks checked and drawn below belong to
    // this frame's text.
    viewer_document_set_text(cache.doc, v.text, v.text_revision, v.text_changes);
    // An empty document shows only the notice and returns false, since nothing is left to lay out.
    if (cache.doc.blocks.empty()) {
        WidgetResponse r = sized_text_label(LabelOptions{13.0f, v.notice_color, false, true},
                                            tr("（まだ何も書かれていません）", "(Nothing written yet)"));
        record("viewer:empty", r);
        return false;
    }
    ViewerMarks marks;
    // For example, marks {"", "plan"} give terms {"plan"}.
    for (const std::string& m : v.marks)
        if (!m.empty()) marks.terms.push_back(m);
    std::vector<TaskToggle>* toggles = v.toggles;
    // Captured before drawing, so the recorded body rectangle starts where the document starts and
    // spans `drawn.height`.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ViewerDrawResult drawn = viewer_draw_document(cache, v.palette, v.body_size, v.code_size,
                                                  [toggles](const TaskToggle& t) { toggles->push_back(t); }, &marks);
    if (test_registry_enabled())
        test_registry_record("viewer:body", top, ImVec2(top.x + v.width, top.y + drawn.height));
    // `first_hit` is filled by the draw call, so it can be read only after it.
    const std::optional<ScreenRect> hit = marks.first_hit;
    if (hit && test_registry_enabled())
        test_registry_record("viewer:first-hit", ImVec2(hit->x0, hit->y0), ImVec2(hit->x1, hit->y1));
    if (hit && v.scroll_to_hit) {
        // The hit's midpoint is in screen space; subtracting the window's y gives the window-local
        // position that `SetScrollFromPosY` expects, and the 0.5 ratio puts it mid-view. For
        // example, y0 500, y1 520 and a window at y 100 give 410.
        const float centre = (hit->y0 + hit->y1) * 0.5f;
        ImGui::SetScrollFromPosY(centre - ImGui::GetWindowPos().y, 0.5f);
    }
    // Passed up so the caller can ask for another frame while layout is unfinished.
    return drawn.layout_pending;
}

}  // namespace

// ---- Pure parts ----

bool is_blank_text(std::string_view text) { return trim_white_space(text).empty(); }

// For example, 3 hits give "← 3 results" in English; the count is passed as unsigned long long for
// the formatter.
DisplayText back_to_results_label(size_t hits) {
    return "← " + tr_fmt("{hits} 件", "{hits} results", {{"hits", static_cast<unsigned long long>(hits)}});
}

// Trace: "  ##work, home " is trimmed to "##work, home", loses its leading '#'s to become "work,
// home", loses the comma to become "work home", and is trimmed once more. Inner spaces are kept.
std::string tag_from_input(std::string_view typed) {
    std::string_view t = trim_white_space(typed);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    t = trim_white_space(t);
    std::string out;
    out.reserve(t.size());
    for (char c : t)
        if (c != ',') out += c;
    // The last trim catches white space that dropping commas has left at an edge, so "x ," becomes
    // "x " and then "x".
    return std::string(trim_white_space(out));
}

float add_tag_field_width(float hint_width, float frame_padding_x) {
    // For example, a 60-point hint with 4-point padding gives 76, raised to 110; a 300-point hint
    // gives 316, cut to 240.
    return std::clamp(hint_width + 2.0f * frame_padding_x + 8.0f, 110.0f, 240.0f);
}

std::optional<std::vector<std::string>> tags_after_commit(const std::vector<std::string>& tags,
                                                          std::string_view typed) {
    std::string tag = tag_from_input(typed);
    // The duplicate check compares the cleaned tag, so "#work" is refused when "work" is already
    // there. Empty and duplicate input both give nullopt, and the caller still clears the field.
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) return std::nullopt;
    std::vector<std::string> out = tags;
    out.push_back(std::move(tag));
    return out;
}

// An index past the end removes nothing and copies every tag; for example, {a, b, c} with index 1
// gives {a, c}.
std::vector<std::string> tags_without(const std::vector<std::string>& tags, size_t index) {
    std::vector<std::string> out;
    out.reserve(tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        if (i != index) out.push_back(tags[i]);
    return out;
}

std::vector<ToolbarButton> format_toolbar_buttons() {
    using K = EditorAction;
    // The `tr` calls run on each call, and `format_toolbar` rebuilds the list every frame, so
    // hover texts follow the current interface language. The action's number is the heading level
    // for headings and 0 otherwise. Five entries end a group, including the last one, so five
    // separators are drawn.
    return {
        {"H1", tr("見出し 1  (Ctrl+1)", "Heading 1  (Ctrl+1)"), "H1", {K::Heading, 1}, false},
        {"H2", tr("見出し 2  (Ctrl+2)", "Heading 2  (Ctrl+2)"), "H2", {K::Heading, 2}, false},
        {"H3", tr("見出し 3  (Ctrl+3)", "Heading 3  (Ctrl+3)"), "H3", {K::Heading, 3}, true},
        {"B", tr("太字  (Ctrl+B)", "Bold  (Ctrl+B)"), "Bold", {K::Bold, 0}, false},
        {"I", tr("斜体  (Ctrl+I)", "Italic  (Ctrl+I)"), "Italic", {K::Italic, 0}, false},
        {"S", tr("打ち消し線", "Strikethrough"), "Strikethrough", {K::Strikethrough, 0}, false},
        {"M", tr("マーカー（==強調==）", "Highlight (==text==)"), "Highlight", {K::Highlight, 0}, false},
        {"</>", tr("インラインコード  (Ctrl+`)", "Inline code  (Ctrl+`)"), "InlineCode", {K::InlineCode, 0}, true},
        {"•", tr("箇条書き  (Ctrl+L)", "Bulleted list  (Ctrl+L)"), "BulletedList", {K::BulletedList, 0}, false},
        {"1.", tr("番号付きリスト", "Numbered list"), "NumberedList", {K::NumberedList, 0}, false},
        {"☑", tr("チェックボックス  (Ctrl+Shift+L)", "Checklist  (Ctrl+Shift+L)"), "Checklist", {K::Checklist, 0},
         false},
        {"“", tr("引用", "Quote"), "Quote", {K::Quote, 0}, true},
        {"🔗", tr("リンク  (Ctrl+K)", "Link  (Ctrl+K)"), "Link", {K::Link, 0}, false},
        {"🖼", tr("画像", "image"), "Image", {K::Image, 0}, false},
        {"▦", tr("表を挿入", "Insert table"), "Table", {K::Table, 0}, false},
        {"{ }", tr("コードブロック", "Code block"), "CodeBlock", {K::CodeBlock, 0}, false},
        {"―", tr("水平線", "Horizontal rule"), "HorizontalRule", {K::HorizontalRule, 0}, true},
        {"📅", tr("今日の日付を挿入", "Insert today's date"), "Date", {K::Date, 0}, false},
        {"🕒", tr("現在時刻を挿入", "Insert current time"), "Time", {K::Time, 0}, false},
        {"☰", tr("目次を生成して挿入", "Generate table of contents"), "TableOfContents", {K::TableOfContents, 0},
         false},
        {"⇒", tr("インデントを深くする  (Tab)", "Indent  (Tab)"), "Indent", {K::Indent, 0}, false},
        {"⇐", tr("インデントを浅くする  (Shift+Tab)", "Outdent  (Shift+Tab)"), "Outdent", {K::Outdent, 0}, true},
    };
}

// ---- Header ----

std::optional<NoteScreenValues> note_screen_values(const AppState& state) {
    // With no open note, `note_screen` returns at once and draws nothing.
    if (!state.current_note) return std::nullopt;
    const Note& note = *state.current_note;
    NoteScreenValues v;
    // Every field is a copy, so the header and tag row read one snapshot for the frame even though
    // they also receive AppState mutably.
    v.palette = state.palette;
    v.title = note.title;
    v.rel_path = note.rel_path;
    v.path = note.path;
    v.color = note.meta.color;
    v.pinned = note.meta.pinned;
    v.tags = note.meta.tags;
    // `dirty` comes from the app-wide unsaved flag, not from the note itself.
    v.dirty = state.unsaved_changes;
    return v;
}

void note_title_label(const std::string& title, Color text, Color accent, Dialog& dialog, bool dirty,
                      float max_width, const std::filesystem::path& note_path) {
    constexpr float TITLE_SIZE = 17.0f, MARK_SIZE = 10.0f;
    const DisplayView mark = "●";
    // Room for the dot and one item spacing is reserved only when dirty, so a dirty title is cut
    // sooner; the `max` keeps the ellipsis width at least 1 when the column is narrower than the
    // mark.
    const float mark_w = dirty ? text_size(mark, MARK_SIZE).x + ImGui::GetStyle().ItemSpacing.x : 0.0f;
    const DisplayText shown =
        ellipsize(shaped_note_text(shown_title(title)), TITLE_SIZE, std::max(1.0f, max_width - mark_w), true);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    WidgetResponse r = plain_label(shown, TITLE_SIZE, text, true);
    // A click counts when the left button goes down while the label is hovered, that is, on the
    // press rather than the release.
    r.clicked = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    attach_hover_text(r, tr("クリックして名前を変更", "Click to rename"));
    record("note:title", r);
    // Replaces any open dialog; the rename dialog gets the full title, not the ellipsized text
    // that is shown.
    if (r.clicked) dialog = dlg::Rename{title, note_path};
    if (!dirty) return;
    const ImVec2 ms = text_size(mark, MARK_SIZE);
    // The dot sits one item spacing right of the title and is centred vertically on the title
    // label's height.
    ImGui::SetCursorScreenPos(ImVec2(r.max.x + ImGui::GetStyle().ItemSpacing.x,
                                     centered_y(pos.y, r.max.y - r.min.y, ms.y)));
    WidgetResponse m = plain_label(mark, MARK_SIZE, accent);
    attach_hover_text(m, tr("未保存の変更があります（自動保存されます）", "Unsaved changes (saved automatically)"));
    record("note:unsaved", m);
}

float note_header_menu_width(const NoteMenuOptions& menu) {
    // Four buttons are always drawn, plus two for the dialogs and one for move. With the defaults
    // the count is 5, so with 8-point spacing the width is 5·28 + 4·8 = 172. The count must match
    // what `note_header_menu` draws, or the title column will overlap the buttons or leave a gap.
    const int count = 4 + (menu.dialog_buttons ? 2 : 0) + (menu.move_button ? 1 : 0);
    return count * HEADER_BUTTON + (count - 1) * ImGui::GetStyle().ItemSpacing.x;
}

void note_header_menu(AppState& state, const NoteScreenValues& v, float right, float top, float height,
                      const NoteMenuOptions& menu) {
    const Palette& pal = v.palette;
    const Color hover = pal.colors[PAL_HOVER], glyph = pal.colors[PAL_TEXT];
    // Each `place` reserves the next slot leftwards from `right` before its widget is drawn, so
    // the colour button ends up rightmost and move leftmost.
    RtlRow row(right, top, height, ImGui::GetStyle().ItemSpacing.x);

    // 1. Colour: a plain button with the swatches in a popup.
    FramedButtonStyle cs = toolkit_button_style(14.0f, glyph);
    cs.min_w = HEADER_BUTTON;
    cs.min_h = HEADER_BUTTON;
    cs.padding = ImVec2(4.0f, 4.0f);
    // The size is measured first so the row can reserve the slot before the button is drawn.
    const ImVec2 csize = framed_button_size("🎨", cs);
    row.place(csize.x, csize.y);
    WidgetResponse color = framed_button("pn-note-color-button", "🎨", cs);
    record("note:color", color);
    if (color.clicked) ImGui::OpenPopup("pn-note-color-popup");
    // Applies to the next window begun, which is the popup, giving it a minimum width of 180.
    ImGui::SetNextWindowSizeConstraints(ImVec2(180.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("pn-note-color-popup")) {
        plain_label(tr("ノートの色", "Note color"), 11.0f, pal.colors[PAL_MUTED_TEXT]);
        // A return of 255 means no swatch was picked this frame; any other value becomes the new
        // NoteColor, and the popup closes.
        const uint8_t chosen = note_color_picker(pal, static_cast<uint8_t>(v.color));
        if (chosen != 255) {
            state.pending.push_back(act::SetNoteColor{static_cast<NoteColor>(chosen)});
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    // 2. Pin.
    row.place(HEADER_BUTTON, HEADER_BUTTON);
    WidgetResponse pin = icon_button(hover, glyph, v.pinned ? DisplayView("📌") : DisplayView("📍"),
                                     v.pinned ? tr("ピン留めを外す", "Unpin") : tr("ピン留めする", "Pin"), HEADER_BUTTON);
    record("note:pin", pin);
    // The action carries no value; the pinned state to flip is left to whatever handles it.
    if (pin.clicked) state.pending.push_back(act::TogglePin{});

    // 3. Delete (asks first).
    row.place(HEADER_BUTTON, HEADER_BUTTON);
    WidgetResponse del = icon_button(hover, glyph, "🗑", tr("削除（.trash へ移動）", "Delete (move to .trash)"), HEADER_BUTTON);
    record("note:delete", del);
    // Only the confirmation prompt is queued, with the note's path; nothing is deleted here.
    if (del.clicked) state.pending.push_back(act::PromptDeleteNote{v.path});

    // 4. Copy the text as it stands in the editor (unsaved edits included).
    row.place(HEADER_BUTTON, HEADER_BUTTON);
    WidgetResponse copy =
        icon_button(hover, glyph, "📋", tr("本文をクリップボードにコピー", "Copy text to clipboard"), HEADER_BUTTON);
    record("note:copy", copy);
    if (copy.clicked)
        state.pending.push_back(act::CopyToClipboard{state.current_note ? state.editor_text : std::string()});

    if (menu.dialog_buttons) {
        // 5. Save as HTML / PDF.
        row.place(HEADER_BUTTON, HEADER_BUTTON);
        WidgetResponse exp = icon_button(hover, glyph, "📥",
                                         tr("HTML / PDF で保存  (Ctrl+Shift+S)", "Save as HTML / PDF  (Ctrl+Shift+S)"),
                                         HEADER_BUTTON);
        record("note:export", exp);
        if (exp.clicked) state.pending.push_back(act::OpenExport{});

        // 6. Print: the print dialog replaces whatever dialog is open.
        row.place(HEADER_BUTTON, HEADER_BUTTON);
        WidgetResponse print = icon_button(hover, glyph, "🖶", tr("印刷  (Ctrl+Alt+P)", "Print  (Ctrl+Alt+P)"), HEADER_BUTTON);
        record("note:print", print);
        // Set directly rather than queued, replacing any dialog that is open.
        if (print.clicked) state.dialog = dlg::Print{open_note_subject(state)};
    }

    // 7. Move: the move dialog with the workspace folder preselected.
    if (!menu.move_button) return;
    row.place(HEADER_BUTTON, HEADER_BUTTON);
    WidgetResponse move = icon_button(hover, glyph, "📁", tr("別のフォルダへ移動", "Move to another folder"), HEADER_BUTTON);
    record("note:move", move);
    // An empty folder string is handed to the dialog together with the note's path.
    if (move.clicked) state.dialog = dlg::Move{std::string(), v.path};
}

void note_view_header(AppState& state, const NoteScreenValues& v, const NoteMenuOptions& menu) {
    const Palette& pal = v.palette;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The row's right edge comes from the available width, which `note_screen` narrows to its top
    // width; it is at least 1.
    const float right = origin.x + std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float title_h = text_size(" ", 17.0f).y;
    const float path_h = text_size(" ", 11.0f).y;
    // The row is as tall as the taller of a header button and the title plus the path line.
    const float row_h = std::max(HEADER_BUTTON, title_h + path_h);

    // 1. Back: to the results while a search is active, else to the card list.
    WidgetResponse back;
    // While the query holds non-space text, the back button is a rounded pill showing the result
    // count.
    if (!is_blank_text(state.query)) {
        FramedButtonStyle bs;
        bs.text_size = 12.5f;
        bs.text_color = pal.colors[PAL_TEXT];
        bs.fill = pal.colors[PAL_FIELD];
        bs.hover_fill = pal.colors[PAL_HOVER];
        bs.outline = pal.colors[PAL_OUTLINE];
        bs.rounding = 14.0f;
        bs.min_h = HEADER_BUTTON;
        bs.padding = ImVec2(10.0f, 4.0f);
        const DisplayText label = back_to_results_label(state.results.size());
        const ImVec2 bsize = framed_button_size(label, bs);
        // Vertically centred in the row, using the pill's measured height.
        place_item(ImVec2(origin.x, centered_y(origin.y, row_h, bsize.y)));
        back = framed_button("pn-back-to-results", label, bs);
        attach_hover_text(back, tr("検索結果の一覧に戻る  (Esc)", "Back to the search results  (Esc)"));
        // Returns to the results, whereas the plain arrow below switches to the card list.
        if (back.clicked) state.pending.push_back(act::BackToResults{});
    } else {
        place_item(ImVec2(origin.x, centered_y(origin.y, row_h, HEADER_BUTTON)));
        back = icon_button(pal.colors[PAL_HOVER], pal.colors[PAL_TEXT], "←", tr("一覧に戻る  (Esc)", "Back to list  (Esc)"),
                           HEADER_BUTTON);
        if (back.clicked) state.pending.push_back(act::SetScreen{Screen::CardList});
    }
    record("note:back", back);

    // 2. The title column, as wide as it needs and no wider than the room left of the buttons.
    const float menu_w = note_header_menu_width(menu);
    // The title column starts one item spacing plus 2 points right of the back button.
    const float col_x = back.max.x + style.ItemSpacing.x + 2.0f;
    // For example, with right at 800, a 172-point menu, 8-point spacing and col_x at 60, the
    // column gets at most 560 points.
    const float col_max = std::max(1.0f, right - menu_w - style.ItemSpacing.x - col_x);
    const float col_top = centered_y(origin.y, row_h, title_h + path_h);
    place_item(ImVec2(col_x, col_top));
    // Vertical spacing is zero inside the column; the path line is then placed explicitly at
    // `col_top + title_h`, directly under the title.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.0f));
    ImGui::BeginGroup();
    note_title_label(v.title, pal.colors[PAL_TEXT], pal.colors[PAL_ACCENT], state.dialog, v.dirty, col_max, v.path);
    place_item(ImVec2(col_x, col_top + title_h));
    // The muted colour is adjusted to stay readable on the note's fill.
    const Color path_color = readable_text_color(pal.colors[PAL_MUTED_TEXT], note_color(v.color, pal), pal);
    WidgetResponse path = plain_label(ellipsize(shaped_path(v.rel_path), 11.0f, col_max), 11.0f, path_color);
    attach_path_hover_text(path, v.path.string());
    record("note:path", path);
    ImGui::EndGroup();
    ImGui::PopStyleVar();

    // 3. The action buttons from the right edge.
    note_header_menu(state, v, right, origin.y, row_h, menu);

    // The row's height, for whatever follows.
    place_item(origin);
    ImGui::Dummy(ImVec2(right - origin.x, row_h));
}

// ---- Tags ----

void note_tag_chips(NoteColor color, const Palette& palette, const std::vector<std::string>& tags,
                    std::string& add_tag_text, std::vector<AppAction>& pending) {
    // Spacing matches the WrapRow gaps of 5 and 4; it is popped at the end of the function, so the
    // two must stay paired.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5.0f, 4.0f));
    WrapRow row(5.0f, 4.0f);
    const Color fill = note_color(color, palette);
    const Color glyph_color = readable_text_color(palette.colors[PAL_MUTED_TEXT], fill, palette);
    const DisplayView glyph = "🏷";
    row.place(text_size(glyph, 11.0f).x);
    plain_label(glyph, 11.0f, glyph_color);

    // Only the first chip clicked in a frame is removed, giving a single SetTags action built from
    // the current list.
    std::optional<size_t> removed;
    for (size_t i = 0; i < tags.size(); ++i) {
        FramedButtonStyle chip;  // only its size is needed here: tag_chip draws itself
        chip.text_size = 11.0f;
        chip.padding = ImVec2(6.0f, 1.0f);
        row.place(framed_button_size(tag_chip_text(tags[i]), chip).x);
        // The chip's index, not its text, scopes its widget id.
        ImGui::PushID(static_cast<int>(i));
        WidgetResponse r = tag_chip(palette, tags[i], fill);
        ImGui::PopID();
        attach_hover_text(r, tr("クリックで削除", "Click to remove"));
        if (test_registry_enabled()) record("tag:" + std::to_string(i), r);
        if (r.clicked && !removed) removed = i;
    }
    // The new list is queued; `tags` stays unchanged for the rest of this frame.
    if (removed) pending.push_back(act::SetTags{tags_without(tags, *removed)});

    // The add-tag field: Enter adds what was typed; a click elsewhere keeps it for later. It is
    // 110 points wide, or as wide as its hint needs in the interface language.
    const DisplayView hint = tr("タグを追加", "Add tag");
    // Requests the hint's glyphs from the atlas before the hint is measured and drawn.
    font_atlas().want_text(hint.text());
    const float field_w =
        add_tag_field_width(ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, hint.data(), hint.data() + hint.size()).x, ImGui::GetStyle().FramePadding.x);
    row.place(field_w);
    std::string& text = add_tag_text;
    // Reserves a small buffer before the first edit; a longer capacity is left as it is.
    if (text.capacity() < 16) text.reserve(16);
    ImGui::SetNextItemWidth(field_w);
    TextFieldOptions options;
    options.char_filter = add_tag_filter;
    text_field("##pn-add-tag", text, options);
    draw_field_hint(hint, text.empty());
    // Requests glyphs for the typed text, including characters entered this frame.
    font_atlas().want_text(text);  // what was typed, this frame's input included
    if (test_registry_enabled()) test_registry_record_last_item("note:add-tag");
    // Repeat is off, so only the frame in which Enter goes down counts.
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    // A commit needs both the field's deactivation and Enter in the same frame; a click elsewhere
    // deactivates it without Enter and keeps the text. The text is cleared even when the tag is
    // refused.
    if (ImGui::IsItemDeactivated() && enter) {
        if (auto next = tags_after_commit(tags, text)) pending.push_back(act::SetTags{std::move(*next)});
        text.clear();
    }
    ImGui::PopStyleVar();
}

// ---- Toolbar ----

void format_toolbar(const Palette& palette, std::vector<AppAction>& pending) {
    // Keeps 2 points between buttons while leaving the vertical spacing as it is.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
    FramedButtonStyle bs = toolkit_button_style(12.5f, palette.colors[PAL_TEXT]);
    bs.min_w = 30.0f;
    bs.min_h = 26.0f;
    bs.rounding = 4.0f;
    bs.padding = ImVec2(6.0f, 2.0f);
    const float row_top = ImGui::GetCursorScreenPos().y;
    // The row's top and height are fixed before the loop, so every button and separator is centred
    // on the same line.
    const float row_h = std::max(ImGui::GetFrameHeight(), bs.min_h);
    int separators = 0;
    bool first = true;
    for (const ToolbarButton& b : format_toolbar_buttons()) {
        if (!first) ImGui::SameLine();
        first = false;
        const ImVec2 size = framed_button_size(b.label, bs);
        // Each button's y is set separately, since labels can measure to different heights.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, centered_y(row_top, row_h, size.y)));
        // ImGui hashes the whole string, so "pn-toolbar##H1" and "pn-toolbar##Bold" give distinct
        // ids.
        const std::string id = "pn-toolbar##" + std::string(b.test_id);
        WidgetResponse r = framed_button(id.c_str(), b.label, bs);
        attach_hover_text(r, b.hover);
        if (test_registry_enabled()) record("toolbar:" + std::string(b.test_id), r);
        if (r.clicked) pending.push_back(act::Format{b.action});
        if (!b.group_end) continue;
        ImGui::SameLine();
        // The separator's 9×20 slot is centred in the row.
        const ImVec2 pos(ImGui::GetCursorScreenPos().x, centered_y(row_top, row_h, 20.0f));
        ImGui::SetCursorScreenPos(pos);
        ImGui::Dummy(ImVec2(9.0f, 20.0f));
        // The line runs 16 points down the middle of the slot, from cy−8 to cy+8.
        const float cx = pos.x + 4.5f, cy = pos.y + 10.0f;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(cx, cy - 8.0f), ImVec2(cx, cy + 8.0f),
                                            to_imu32(palette.colors[PAL_OUTLINE]), 1.0f);
        if (test_registry_enabled())
            test_registry_record("toolbar:sep" + std::to_string(separators), pos, ImVec2(pos.x + 9.0f, pos.y + 20.0f));
        // Numbers the separators sep0 to sep4 in the test registry.
        ++separators;
    }
    ImGui::PopStyleVar();
}

void format_toolbar_row(const Palette& palette, std::vector<AppAction>& pending) {
    // The group lets the caller treat the whole toolbar as one item.
    ImGui::BeginGroup();
    format_toolbar(palette, pending);
    ImGui::EndGroup();
}

// ---- Viewer pane ----

void show_note_body_with_task_toggles(AppState& state, float width) {
    if (!state.current_note) return;
    // The editor text is drawn as it stands: nothing changes it while the pane is drawn (the
    // task clicks are only collected), and the clicks are applied after the scroll area.
    std::vector<TaskToggle> toggles;
    PreviewValues v(state.ui.note_viewer, state.editor_text, state.palette);
    // For example, a configured size of 14 gives 14.5 for the body and 13.5 for code.
    v.body_size = state.config.font_size + 0.5f;
    v.code_size = state.config.font_size - 0.5f;
    // Terms are marked only while a search query is active.
    if (!is_blank_text(state.query)) v.marks = state.highlight_terms;
    v.notice_color = readable_text_color(state.palette.colors[PAL_MUTED_TEXT],
                                         note_color(state.current_note->meta.color, state.palette), state.palette);
    v.scroll_to_hit = state.scroll_to_first_hit;
    // Cleared right after it is read, so the scroll to the hit happens on one frame only.
    state.scroll_to_first_hit = false;
    // Subtracts the two 18-point side margins the window padding gives.
    v.width = std::max(1.0f, width - 36.0f);
    v.toggles = &toggles;
    v.text_revision = editor_text_revision(state);
    v.text_changes = editor_text_changes(state);

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f, 4.0f));
    ImGui::BeginChild("pn-viewer-scroll", ImVec2(width, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    // ImGui reads WindowPadding when the child begins, so popping right away affects only this
    // child.
    ImGui::PopStyleVar();
    const bool layout_pending = note_preview_area(v);
    // Leaves 56 points of empty space after the document inside the scroll area.
    ImGui::Dummy(ImVec2(0, 60.0f - 4.0f));
    ImGui::EndChild();
    // Long notes are laid out over a few frames: ask for the next one.
    if (layout_pending && state.services.request_repaint) state.services.request_repaint();

    std::vector<TaskLineChange> changes;
    changes.reserve(toggles.size());
    // Each click becomes a change for its source line with the box's new checked state.
    for (const TaskToggle& t : toggles) changes.push_back(TaskLineChange{t.source_line, t.checked});
    // True when the text changed; the editor is then told about the change, and the note is marked
    // unsaved with the current time as its last edit.
    if (apply_task_toggles(state.editor_text, changes)) {
        editor_text_changed_after_editor(state);
        state.unsaved_changes = true;
        state.last_edit_at = state.now();
    }
}

// ---- The screen ----

void note_screen(AppState& state, ImVec2 min, ImVec2 max, ImFont* mono_font, const SplitPanes& split,
                 const NoteMenuOptions& menu) {
    const std::optional<NoteScreenValues> values = note_screen_values(state);
    // Nothing is drawn when no note is open.
    if (!values) return;
    // Filled first, so the note colour lies behind every part of the screen.
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, to_imu32(note_color(values->color, values->palette)));

    // Header and tags: margins 18 left, 14 right, 10 top, 6 bottom.
    ImGui::SetCursorScreenPos(ImVec2(min.x + 18.0f, min.y + 10.0f));
    // 32 is the 18-point left and 14-point right margin.
    const float top_w = std::max(1.0f, max.x - min.x - 32.0f);
    ImGui::BeginGroup();
    ImGui::PushItemWidth(top_w);
    {
        // A zero-height child would scroll; a group with an explicit width keeps the rows inside.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float keep_max = window->ContentRegionRect.Max.x;
        // Narrows the content region so `GetContentRegionAvail` inside the header reports `top_w`;
        // it is restored after the tag row, so no early return may come between the two.
        window->ContentRegionRect.Max.x = min.x + 18.0f + top_w;
        note_view_header(state, *values, menu);
        ImGui::Dummy(ImVec2(0, 4.0f));
        note_tag_chips(values->color, values->palette, values->tags, state.ui.add_tag_text, state.pending);
        window->ContentRegionRect.Max.x = keep_max;
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // The next part starts 6 points below the bottom of the header and tag group.
    float top = ImGui::GetItemRectMax().y + 6.0f;

    // Toolbar (not in the viewer-only mode): margins 14, 14, 2, 6, scrolling sideways.
    if (state.view_mode != ViewMode::Preview) {
        // The scrollbar's size is added so a horizontal scrollbar does not cover the buttons.
        const float bar_h = std::max(ImGui::GetFrameHeight(), 26.0f) + ImGui::GetStyle().ScrollbarSize;
        ImGui::SetCursorScreenPos(ImVec2(min.x + 14.0f, top + 2.0f));
        // The strip is the screen's width minus two 14-point margins, and scrolls sideways when
        // the buttons don't fit.
        ImGui::BeginChild("pn-toolbar-strip", ImVec2(std::max(1.0f, max.x - min.x - 28.0f), bar_h), false,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
        format_toolbar_row(values->palette, state.pending);
        ImGui::EndChild();
        // Moves `top` past the 2-point gap, the strip and a 6-point gap below it.
        top += 2.0f + bar_h + 6.0f;
    }

    // The panes of the view mode.
    const float width = std::max(1.0f, max.x - min.x);
    // At least 1, so the child still gets a valid size when the header takes the whole height.
    const float height = std::max(1.0f, max.y - top);
    ImGui::SetCursorScreenPos(ImVec2(min.x, top));
    ImGui::BeginChild("pn-note-panes", ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    switch (state.view_mode) {
        case ViewMode::Edit: editor_pane(state, width, mono_font); break;
        case ViewMode::Preview: show_note_body_with_task_toggles(state, width); break;
        case ViewMode::Split:
            if (split) {
                split(state, width, height);
            } else {
                // The editor gets the rounded-down half and the viewer the rest; for example, a
                // width of 801 gives 400 and 401.
                const float half = std::floor(width * 0.5f);
                ImGui::BeginGroup();
                editor_pane(state, half, mono_font);
                ImGui::EndGroup();
                // No spacing between the panes, so together they fill the width exactly.
                ImGui::SameLine(0.0f, 0.0f);
                show_note_body_with_task_toggles(state, std::max(1.0f, width - half));
            }
            break;
    }
    ImGui::EndChild();
}
