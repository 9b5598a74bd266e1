/*
 * Draws the top bar each frame: the logo and name from the left, then a search frame sized from
 * the room that is left, then a controls group laid out leftward from the right edge with RtlRow.
 * The controls group measures its own width after drawing and stores it in state.controls_width,
 * so search_frame_width works from the previous frame's width, and any change asks for a repaint
 * so the layout settles on the next frame. Clicks become AppAction values appended to
 * state.pending. The search field instead edits the query through set_query, and the assistant
 * toggle flips and saves the config at once. Most pieces record their rectangles in the test
 * registry under "pn-" ids.
 */
#include "ui/topbar.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "state/queries.hpp"
#include "fonts/report.hpp"
#include "i18n/text.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

namespace {

// Appends in order. The top bar never carries out these actions itself, so the state it reads
// stays as it was for the rest of this frame's drawing.
void queue(AppState& state, AppAction action) { state.pending.push_back(std::move(action)); }

// This one constant sets the clear button's width and height, and also the room the field gives up
// for the button when it is narrowed.
constexpr float CLEAR_SIZE = 22.0f;  // the × of the search box
constexpr float COUNT_SIZE = 12.0f;  // the hit count beside it

// The hit count is measured twice: once for the current results and once for the whole note count,
// the largest it can reach.
DisplayText hit_count_text(size_t hits) { return tr_fmt("{hits} 件", "{hits} results", {{"hits", hits}}); }

// The body of the theme pop-up: one row per theme, a separator, the font pairing pills, and two
// labels naming the fonts in use. Vertical item spacing is zero for the whole body, so the Dummy
// calls alone set the gaps; PopStyleVar at the end restores it.
void theme_menu(AppState& state) {
    const Palette& pal = state.palette;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    plain_label(tr("配色テーマ", "Color theme"), 11.0f, pal.colors[PAL_MUTED_TEXT]);
    ImGui::Dummy(ImVec2(0, 3));
    // Each row is at least 330 wide, which matches the pop-up's minimum content width set in
    // top_bar_controls.
    for (Theme theme : ALL_THEMES) {
        WidgetResponse r =
            choice_with_description(pal, theme, state.config.theme == theme, std::max(330.0f, ImGui::GetContentRegionAvail().x));
        test_registry_record("pn-theme-row-" + std::to_string(static_cast<int>(theme)), r.min, r.max);
        // Choosing a theme queues the change and closes the pop-up. A pairing pill below queues
        // its action but leaves the pop-up open.
        if (r.clicked) {
            queue(state, act::SetTheme{theme});
            ImGui::CloseCurrentPopup();
        }
        ImGui::Dummy(ImVec2(0, 2));
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    plain_label(tr("フォント", "Font"), 11.0f, pal.colors[PAL_MUTED_TEXT]);
    ImGui::Dummy(ImVec2(0, 3));
    // The pills push SetFontPairing straight onto state.pending. The effective pairing names the
    // font that the "match theme" pill currently stands for.
    pairing_selector(state.config.font_pairing, state.pending,
                     effective_pairing(state.config.theme, state.config.font_pairing), pal);
    ImGui::Dummy(ImVec2(0, 4));
    script_aware_label(pal, shown_as_interface_text("UI: " + font_pair_label(state.fonts_in_use)));
    script_aware_label(pal, tr_fmt("等幅: {font}", "Mono: {font}", {{"font", font_label(state.fonts_in_use.mono)}}));
    ImGui::PopStyleVar();
}

}  // namespace

// Decodes one code point per step, with utf8_next advancing i. An empty text skips the loop and
// counts as blank.
bool query_is_blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!is_white_space(utf8_next(text, i))) return false;
    }
    return true;
}

// The 3 spacings plus 44 are taken off the room left after the controls. Example: available 900,
// controls 300, spacing 8 gives 900 − 300 − 68 = 532. The clamp keeps at least 200 even when the
// controls need more room than there is; the frame then drawn is w + 24 wide.
float search_frame_width(float available, float controls_width, float item_spacing) {
    return std::clamp(available - controls_width - (3.0f * item_spacing + 44.0f), 200.0f, 720.0f);
}

// Lays the bar out over the window's whole remaining content area, starting at the cursor.
void top_bar(AppState& state, Color name_color) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    top_bar_body(state, name_color, origin, avail.x, avail.y);
}

// Pieces are placed by screen position: x moves right past each one, while `right` stays fixed as
// the edge the controls grow from.
void top_bar_body(AppState& state, Color name_color, ImVec2 origin, float width, float height) {
    const Palette& pal = state.palette;
    const float right = origin.x + width;
    float x = origin.x;

    // Logo.
    place_item(ImVec2(x, centered_y(origin.y, height, 30.0f)));
    // With no logo texture, a Dummy of the same 30 × 30 keeps the name and search frame where they
    // would stand.
    if (state.logo_texture != 0) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(state.logo_texture)), ImVec2(30, 30));
    } else {
        ImGui::Dummy(ImVec2(30, 30));
    }
    {
        // The image is not clickable, so only the hover flag is filled; it is enough for
        // attach_hover_text to show the tooltip.
        WidgetResponse logo;
        logo.hovered = ImGui::IsItemHovered();
        attach_hover_text(logo, tr("Pebblenotes — 色とりどりの星が球に集まるように、散らばったメモをひとつの場所へ",
                                   "Pebblenotes — like colorful stars gathering into a sphere, scattered notes in one place"));
    }
    test_registry_record_last_item("pn-logo");
    // 30 for the logo plus a 7-point gap before the name.
    x += 30.0f + 7.0f;

    // Name.
    const ImVec2 name_size = text_size("Pebblenotes", 17.0f);
    place_item(ImVec2(x, centered_y(origin.y, height, name_size.y)));
    WidgetResponse name = plain_label("Pebblenotes", 17.0f, name_color);
    test_registry_record("pn-app-name", name.min, name.max);
    // A 14-point gap separates the name from the search frame.
    x += name_size.x + 14.0f;

    // Search frame.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // controls_width comes from the previous frame's top_bar_controls, because the controls are
    // drawn after the search frame.
    const float w = search_frame_width(right - x, state.controls_width, spacing);
    const float content_h = std::max(ImGui::GetFrameHeight(), 22.0f);
    // The content row is at least 22 high, with 8 points of padding above and below. The width
    // gets 12 on each side (the +24 below), and search_box is then placed at that +12, +8 inset.
    const float frame_h = content_h + 16.0f;
    const ImVec2 frame_min(x, centered_y(origin.y, height, frame_h));
    const ImVec2 frame_max(x + w + 24.0f, frame_min.y + frame_h);
    // The fill goes onto the draw list before the search box's items, so it lies behind them.
    // Those items make their own frame background transparent.
    ImGui::GetWindowDrawList()->AddRectFilled(frame_min, frame_max, to_imu32(pal.colors[PAL_FIELD]), 8.0f);
    test_registry_record("pn-search-frame", frame_min, frame_max);
    place_item(ImVec2(frame_min.x + 12.0f, frame_min.y + 8.0f));
    search_box(pal, state, w);
    x = frame_max.x + 8.0f;

    // Controls, from the right edge.
    RtlRow row(right, origin.y, height, spacing);
    top_bar_controls(state, row);
}

// Lays out the icon and the text field. When the query is not empty it also lays out the clear
// button and hit count at the right end. All of it fits in `width` and one content row of height
// h, and the whole box is then taken as one item.
void search_box(const Palette& palette, AppState& state, float width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float h = std::max(ImGui::GetFrameHeight(), 22.0f);
    float x = origin.x;

    const ImVec2 icon_size = text_size("🔍", 15.0f);
    place_item(ImVec2(x, centered_y(origin.y, h, icon_size.y)));
    plain_label("🔍", 15.0f, palette.colors[PAL_MUTED_TEXT]);
    x += icon_size.x + 4.0f;

    place_item(ImVec2(x, centered_y(origin.y, h, ImGui::GetFrameHeight())));
    // std::exchange consumes the focus request, so it acts once. While typed characters are being
    // held for the field that is becoming active, a repaint is asked for so the hand-over happens
    // in a following frame even without new input.
    if (focus_field_keeping_typed(state.ui.search_typed_ahead, "##pn-search", std::exchange(state.focus_search_requested, false)) &&
        state.services.request_repaint)
        state.services.request_repaint();
    // The field edits a copy. Comparing it with state.query afterwards is how a user edit is
    // detected.
    std::string typed = state.query;
    const DisplayView hint = tr("すべてのノートを検索（部分一致・スペースで AND・tag: / path: も可）",
                                "Search all notes (substring, space = AND, tag: / path: supported)");
    // The hint's characters are registered with the atlas so that a later build bakes them.
    font_atlas().want_text(hint.text());
    // The hit count and × stand at the right end. The typing area keeps W − 90 when the count
    // fits beside it; a longer count ("Результатов: 4") shortens the typing area, so that the
    // count never runs under the field's outline. The count's room is that of the larger of
    // this query's count and the number of notes, which typing cannot exceed.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Example: width 500, icon room of 20 (so x is origin + 20), spacing 8, count 50. The limit is
    // 500 − 22 − 8 − 50 − 8 − 20 = 392, which is less than the default 410, so the field is 392
    // wide.
    float field_w = width - 90.0f;
    if (!state.query.empty()) {
        const float count_w = std::max(text_size(hit_count_text(state.results.size()), COUNT_SIZE).x,
                                       text_size(hit_count_text(state.notes.size()), COUNT_SIZE).x);
        field_w = std::min(field_w, origin.x + width - CLEAR_SIZE - spacing - count_w - spacing - x);
    }
    // Never narrower than 20, however long the count is.
    ImGui::SetNextItemWidth(std::max(20.0f, field_w));
    // The transparent frame background lets the search frame's own fill show through.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    // This must run before the field with the same id is drawn. While the field is active it edits
    // its own buffer, so a query changed from outside is pushed into it here.
    input_field_take_text("##pn-search", typed);  // Esc or a chip changed the query
    const bool enter = input_text_with_hint("##pn-search", hint, typed, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::PopStyleColor();
    test_registry_record_last_item("pn-search");
    // These reads must follow the field directly, before another item becomes the "last item".
    const float field_right = ImGui::GetItemRectMax().x;
    const bool gained_focus = ImGui::IsItemActivated();
    const bool active = ImGui::IsItemActive();
    font_atlas().want_text(typed);

    // The box and the SetQuery action change the query through one function.
    if (typed != state.query) {
        set_query(state, std::move(typed));
    } else if (gained_focus && !query_is_blank(state.query)) {
        state.results_dismissed = false;
    }

    if (!query_is_blank(state.query) && !state.results_dismissed && !state.results.empty()) {
        if (enter) {
            // Enter opens the first result. The bounds check skips an index that does not point
            // into the current notes list.
            const size_t index = state.results.front().note_index;
            if (index < state.notes.size()) queue(state, act::OpenNotePath{state.notes[index].path, OpenAs::Keep});
        } else if (active && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow))) {
            state.focus_first_result = true;
        }
    }

    if (!state.query.empty()) {
        // The clear button and count get their own right-to-left row from the box's right edge, so
        // the first placed item (the ×) is the rightmost.
        RtlRow row(origin.x + width, origin.y, h, spacing);
        row.place(CLEAR_SIZE, CLEAR_SIZE);
        WidgetResponse clear = icon_button(palette.colors[PAL_HOVER], palette.colors[PAL_TEXT], "✖",
                                           tr("検索をクリア  (Esc)", "Clear search  (Esc)"), CLEAR_SIZE);
        test_registry_record("pn-search-clear", clear.min, clear.max);
        // Clearing is queued as SetQuery with an empty text rather than edited here.
        // input_field_take_text then empties the active field on a later frame.
        if (clear.clicked) queue(state, act::SetQuery{""});
        // In the frame in which the first character is typed the typing area had no room kept
        // for the count: the count is cut to what is left for that one frame.
        DisplayText count = hit_count_text(state.results.size());
        // The gap between the field's right end and the clear button, minus a spacing on each
        // side, never below 0.
        const float room = std::max(0.0f, row.left() - spacing - (field_right + spacing));
        if (text_size(count, COUNT_SIZE).x > room) count = ellipsize(count, COUNT_SIZE, room);
        const ImVec2 cs = text_size(count, COUNT_SIZE);
        row.place(cs.x, cs.y);
        // A right-to-left count is laid out in its own place, not against the window's edge.
        WidgetResponse label;
        {
            // For the label's scope only, the window's content and work right edges move to the
            // count's right end. The destructor restores them when the block ends.
            ContentRight box(row.left() + cs.x);
            label = script_aware_label(palette, count);
        }
        test_registry_record("pn-search-count", label.min, label.max);
    }
    // Leave the cursor below the frame's content.
    place_item(ImVec2(origin.x, origin.y));
    ImGui::Dummy(ImVec2(width, h));
}

FramedButtonStyle view_mode_button_style(Color outline, Color icon, Color selected_outline, Color selected_fill,
                                         bool selected) {
    FramedButtonStyle s;
    s.text_size = 14.0f;
    s.text_color = icon;
    s.rounding = 6.0f;
    s.min_w = 40.0f;
    s.min_h = 30.0f;
    // A selected button gets the accent fill and accent outline. An unselected one gets only the
    // outline and keeps the style's default fill.
    if (selected) {
        s.fill = selected_fill;
        s.outline = selected_outline;
    } else {
        s.outline = outline;
    }
    return s;
}

WidgetResponse view_mode_button(Color outline, Color icon, Color selected_outline, Color selected_fill,
                                DisplayView icon_text, DisplayView hover_text, bool selected) {
    // The id comes from the icon text, so the buttons stay distinct only while their icons differ.
    std::string id = "pn-view-mode##" + std::string(icon_text.text());
    WidgetResponse r = framed_button(
        id.c_str(), icon_text, view_mode_button_style(outline, icon, selected_outline, selected_fill, selected));
    attach_hover_text(r, hover_text);
    return r;
}

// RtlRow puts the first placed control rightmost. From the right, the order is settings, theme
// menu, reload, assistant, a 6-point gap, then the view-mode buttons or the open-in-viewer button.
void top_bar_controls(AppState& state, RtlRow& row) {
    const Palette& pal = state.palette;
    const Color hover = pal.colors[PAL_HOVER], text = pal.colors[PAL_TEXT];

    row.place(34, 34);
    WidgetResponse settings = icon_button(hover, text, "⚙", tr("設定  (Ctrl+,)", "Settings  (Ctrl+,)"), 34);
    test_registry_record("pn-settings", settings.min, settings.max);
    if (settings.clicked) queue(state, act::OpenDialog{});

    // Theme and font menu.
    FramedButtonStyle menu_style;
    menu_style.text_size = 17.0f;
    menu_style.text_color = text;
    menu_style.min_w = 34.0f;
    menu_style.min_h = 34.0f;
    menu_style.rounding = 17.0f;
    menu_style.hover_fill = hover;
    const DisplayView menu_icon = pal.dark ? DisplayView("☀") : DisplayView("🌙");
    // The size is measured before drawing because RtlRow needs the width to find the button's left
    // edge.
    const ImVec2 menu_size = framed_button_size(menu_icon, menu_style);
    row.place(menu_size.x, menu_size.y);
    WidgetResponse menu = framed_button("pn-theme-menu-button", menu_icon, menu_style);
    test_registry_record("pn-theme-menu-button", menu.min, menu.max);
    // A second id records which icon (sun or moon) was shown.
    test_registry_record(pal.dark ? "pn-theme-menu-sun" : "pn-theme-menu-moon", menu.min, menu.max);
    attach_hover_text(menu, tr("配色テーマとフォントを選ぶ", "Choose theme and font"));
    if (menu.clicked) ImGui::OpenPopup("pn-theme-menu");
    // The pop-up is anchored at the button's bottom-right corner with pivot (1, 0), so it opens
    // leftward and downward. ImGuiCond_Appearing sets the position only when it opens.
    ImGui::SetNextWindowPos(ImVec2(menu.max.x, menu.max.y + 4.0f), ImGuiCond_Appearing, ImVec2(1.0f, 0.0f));
    // The minimum width is 330 of content plus padding on both sides, so the theme rows fit.
    ImGui::SetNextWindowSizeConstraints(ImVec2(330.0f + ImGui::GetStyle().WindowPadding.x * 2.0f, 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("pn-theme-menu")) {
        theme_menu(state);
        ImGui::EndPopup();
    }

    row.place(34, 34);
    WidgetResponse reload =
        icon_button(hover, text, "🔄", tr("ワークスペースを再読み込み  (Ctrl+R)", "Reload workspace  (Ctrl+R)"), 34);
    test_registry_record("pn-reload", reload.min, reload.max);
    if (reload.clicked) queue(state, act::Reload{});

    row.place(34, 34);
    const DisplayView assist_hover = state.config.llm_panel_open
                                              ? tr("アシスタントパネルを閉じる", "Hide assistant panel")
                                              : tr("アシスタントパネルを開く", "Show assistant panel");
    WidgetResponse assist = icon_button(hover, text, "✨", assist_hover, 34);
    test_registry_record("pn-assistant-toggle", assist.min, assist.max);
    if (assist.clicked) {
        // The toggle changes the config and writes it directly instead of queuing an action.
        state.config.llm_panel_open = !state.config.llm_panel_open;
        (void)save_config(state.config);  // a failed write is retried with the next settings write
    }

    row.gap(6.0f);

    // A current note brings four mode buttons. Failing that, a remembered last-opened path brings
    // one open-in-viewer button. Otherwise nothing is drawn here.
    if (state.current_note) {
        struct ModeButton {
            DisplayView icon;
            DisplayView hover;
            bool selected;
            AppAction action;
            const char* id;
        };
        // The three view modes show as selected only on the note screen; the cards button shows as
        // selected on the card list.
        const bool on_note = state.screen == Screen::Note;
        // Entries are placed leftward in array order, so on screen they read cards, edit, split,
        // preview from left to right.
        const ModeButton buttons[] = {
            {"👁", tr("マークダウンビューアーで表示  (Ctrl+P)", "Markdown viewer  (Ctrl+P)"),
             on_note && state.view_mode == ViewMode::Preview, act::SetViewMode{ViewMode::Preview}, "pn-view-preview"},
            {"⇄", tr("分割表示  (Ctrl+Shift+P)", "Split view  (Ctrl+Shift+P)"),
             on_note && state.view_mode == ViewMode::Split, act::SetViewMode{ViewMode::Split}, "pn-view-split"},
            {"✏", tr("編集のみ  (Ctrl+E)", "Editor only  (Ctrl+E)"), on_note && state.view_mode == ViewMode::Edit,
             act::SetViewMode{ViewMode::Edit}, "pn-view-edit"},
            {"▦", tr("カード一覧に戻る  (Esc)", "Back to cards  (Esc)"), state.screen == Screen::CardList,
             act::SetScreen{Screen::CardList}, "pn-view-cards"},
        };
        for (const ModeButton& b : buttons) {
            // The size is measured with the same style the button is drawn with, so the placed
            // room matches the drawn button.
            const ImVec2 size = framed_button_size(
                b.icon, view_mode_button_style(pal.colors[PAL_OUTLINE], text, pal.colors[PAL_ACCENT],
                                               pal.colors[PAL_ACCENT_TINT], b.selected));
            row.place(size.x, size.y);
            WidgetResponse r = view_mode_button(pal.colors[PAL_OUTLINE], text, pal.colors[PAL_ACCENT],
                                                pal.colors[PAL_ACCENT_TINT], b.icon, b.hover, b.selected);
            test_registry_record(b.id, r.min, r.max);
            // A selected button is also recorded under its id plus "-selected".
            if (b.selected) test_registry_record(std::string(b.id) + "-selected", r.min, r.max);
            if (r.clicked) queue(state, b.action);
        }
    } else if (state.last_opened_path) {
        FramedButtonStyle s;
        s.text_size = 13.0f;
        s.text_color = text;
        s.min_h = 30.0f;
        s.rounding = 16.0f;
        s.fill = pal.colors[PAL_ACCENT_TINT];
        s.outline = pal.colors[PAL_ACCENT];
        s.padding = ImVec2(12.0f, 4.0f);
        const DisplayView label = tr("👁 ビューアーで開く", "👁 Open in viewer");
        const ImVec2 size = framed_button_size(label, s);
        row.place(size.x, size.y);
        WidgetResponse r = framed_button("pn-open-in-viewer", label, s);
        test_registry_record("pn-open-in-viewer", r.min, r.max);
        // The file name is decoded lossily so that bytes which are not UTF-8 still show.
        // isolated_path wraps it for the hover text.
        const std::string name = decode_utf8_lossy(state.last_opened_path->filename().string()).text;
        attach_hover_text(r, tr_fmt("{name} をマークダウンビューアーで開く", "Open {name} in the Markdown viewer",
                                    {{"name", isolated_path(name)}}));
        if (r.clicked) queue(state, act::OpenNotePath{*state.last_opened_path, OpenAs::Viewer});
    }

    const float used = row.used_width();
    // The 0.5 tolerance stops float noise from causing repaints. The repaint lets the search frame
    // take the new width on the next frame.
    if (std::fabs(used - state.controls_width) > 0.5f) {
        state.controls_width = used;
        if (state.services.request_repaint) state.services.request_repaint();
    }
}

DisplayText match_theme_pill_text(FontPairing effective) {
    // This yields, for example, "Match theme (…)" with the effective pairing's plain label inside
    // the brackets.
    return tr_fmt("{pairing}（{effective}）", "{pairing} ({effective})",
                  {{"pairing", tr_plain("テーマにおまかせ", "Match theme")}, {"effective", pairing_label_plain(effective)}});
}

// The pills flow in a WrapRow with 4-point gaps. Each pill's width is measured with the same
// choice_pill_style it is drawn with. choice_pill builds its id from the text, so PushID with the
// pairing value keeps ids apart.
void pairing_selector(FontPairing setting, std::vector<AppAction>& pending, FontPairing effective,
                      const Palette& palette) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    WrapRow row(4.0f, 4.0f);
    for (FontPairing p : ALL_FONT_PAIRINGS) {
        const DisplayText text = p == FontPairing::Auto ? match_theme_pill_text(effective) : DisplayText(pairing_label(p));
        const bool selected = setting == p;
        row.place(framed_button_size(text, choice_pill_style(palette, selected)).x);
        ImGui::PushID(static_cast<int>(p));
        WidgetResponse r = choice_pill(palette, text, selected);
        ImGui::PopID();
        test_registry_record("pn-pairing-" + std::to_string(static_cast<int>(p)), r.min, r.max);
        attach_hover_text(r, pairing_description(p));
        if (r.clicked) pending.push_back(act::SetFontPairing{p});
    }
    ImGui::PopStyleVar();
}
