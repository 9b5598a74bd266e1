/*
 * Draws the language picker of the settings: a search row, a section of pinned-language pills and
 * a framed, scrolling list with one row for the system setting and one per language. Rows, pills,
 * the pin buttons and Enter in the search field never change the configuration while they draw;
 * they only fill a PickerFrame. language_picker_section acts on that frame after the list is
 * drawn: it toggles a pin and saves the configuration, then queues a language change when the
 * choice differs from the current one. Row text is laid out by draw_row_pieces, which mirrors the
 * line in a right-to-left interface and cuts it with "…".
 */
#include "ui/lang_picker.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "i18n/text.hpp"
#include "shape/language.hpp"
#include "storage/config.hpp"
#include "text/unicode.hpp"
#include "ui/settings_parts.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

namespace {

// Each row's height. language_list sizes its child window from the entry count times this, and
// draw_row_pieces centres text vertically within it.
constexpr float ROW_HEIGHT = 26.0f;
// Room kept free at a row's end for the pin button; the system row has no pin and reserves
// nothing.
constexpr float PIN_RESERVE = 28.0f;
const ImVec2 PIN_SIZE{28.0f, 22.0f};

// The entry that holds no language is the system row. The key scopes the row's ImGui ids, so every
// row's "row" and "pin" buttons stay distinct, and names its test-registry records.
std::string entry_key(const LanguageEntry& entry) {
    return entry ? std::string(LANGUAGES[*entry].code) : std::string("system");
}

// What one frame of the picker asks for; acted on after the list is drawn.
struct PickerFrame {
    // Set by a row click, a pill click or Enter in the search field; the last one set in a frame
    // wins, and it is applied only when it differs from config.language.
    std::optional<LanguageEntry> choice;
    // The index of the language whose pin button was clicked this frame.
    std::optional<uint8_t> pin;
};

Color faded(Color c, float f) {
    // Scales every channel, alpha included, rounding to the nearest value: 255 × 0.45 = 114.75,
    // plus 0.5 is 115.25, which truncates to 115.
    auto m = [f](uint8_t v) { return static_cast<uint8_t>(static_cast<float>(v) * f + 0.5f); };
    return Color{m(c.r), m(c.g), m(c.b), m(c.a)};
}

// One piece of a row's text line: drawn in `size` points in `color`, after a gap.
struct RowPiece {
    DisplayText text;
    float size;
    Color color;
    float gap_before = 0;
};

// The pieces in reading order from the row's text start (left edge + 8, or right edge − 8 in a
// right-to-left interface), the line cut with "…" when it is wider than `max_w`.
void draw_row_pieces(ImDrawList* list, std::vector<RowPiece> pieces, float start_x, float top, float max_w,
                     bool rtl) {
    // First pass: the pieces are measured and their widths and gaps summed. The first piece that
    // would pass max_w is fitted into the room left, or emptied when that room cannot hold "…",
    // and every piece after it is dropped. For example, with max_w 100 and 78 already used, a
    // piece with gap 12 and width 30 would reach 120, so it gets 10 points.
    float used = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        RowPiece& p = pieces[i];
        const float w = text_size(p.text, p.size).x;
        if (used + p.gap_before + w > max_w) {
            const float room = max_w - used - p.gap_before;
            p.text = room > text_size("…", p.size).x ? fit_text(p.text, p.size, room) : DisplayText();
            pieces.resize(i + 1);
            break;
        }
        used += p.gap_before + w;
    }
    // Second pass: left to right, x skips the gap, draws and then moves past the width. Right to
    // left, x first moves left by gap plus width, so each piece ends where the previous one began
    // less its gap.
    float x = start_x;
    for (const RowPiece& p : pieces) {
        const float w = text_size(p.text, p.size).x;
        if (rtl) x -= p.gap_before + w;
        else x += p.gap_before;
        // Centred in the row, then raised by one point.
        settings_text_at(list, ImVec2(x, top + (ROW_HEIGHT - p.size) * 0.5f - 1.0f), p.text, p.size, p.color);
        if (!rtl) x += w;
    }
}

void language_row(AppState& state, const LanguageEntry& entry, PickerFrame& frame) {
    const Palette& pal = state.palette;
    const std::vector<Script>& covered = state.fonts_in_use.covered_scripts;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const bool rtl = ui_is_rtl();
    const ImVec2 min = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 max(min.x + width, min.y + ROW_HEIGHT);
    // The system row counts as selected when no language is configured.
    const bool selected = entry ? state.config.language == entry : !state.config.language.has_value();
    const float reserved = entry ? PIN_RESERVE : 0.0f;
    const std::string key = entry_key(entry);

    ImGui::PushID(key.c_str());
    // The row's clickable part leaves the pin button's room free, so a pin click never chooses.
    const float click_w = std::max(1.0f, width - (entry ? PIN_RESERVE + 2.0f : 0.0f));
    ImGui::SetCursorScreenPos(ImVec2(rtl && entry ? max.x - click_w : min.x, min.y));
    if (ImGui::InvisibleButton("row", ImVec2(click_w, ROW_HEIGHT))) frame.choice = entry;
    test_registry_record("pn-lang-row-" + key, min, max);
    // Hover covers the whole row, pin area included. The flag keeps the highlight while a button
    // in the window is held.
    const bool hovered = ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    ImDrawList* list = window->DrawList;
    if (selected) list->AddRectFilled(min, max, to_imu32(pal.colors[PAL_ACCENT_TINT]), 6.0f);
    else if (hovered) list->AddRectFilled(min, max, to_imu32(pal.colors[PAL_HOVER]), 6.0f);

    DisplayText name;
    std::optional<DisplayText> second;
    bool missing_font = false;
    bool pinned = false;
    if (entry) {
        const LanguageInfo& info = LANGUAGES[*entry];
        // A script with no covering font gets a "⚠" piece and, on hover, the explanation below.
        missing_font = !script_is_covered(covered, info.script);
        name = language_label(covered, *entry);
        if (const std::optional<std::string> other = language_second_name(*entry))
            second = DisplayText::plain(*other);
        pinned = language_is_pinned(state.config.pinned_languages, *entry);
    } else {
        name = tr("システム設定（OS 言語）", "System setting (OS language)");
        // The system row's second name is the detected OS language: from the service when one is
        // set, otherwise current_language().
        const uint8_t detected = state.services.detect_language ? state.services.detect_language() : current_language();
        second = language_label(covered, detected);
    }
    std::vector<RowPiece> pieces;
    pieces.push_back({selected ? DisplayView("●") : DisplayView("○"), 13.0f,
                      selected ? pal.colors[PAL_ACCENT] : pal.colors[PAL_MUTED_TEXT]});
    pieces.push_back({name, 13.0f, pal.colors[PAL_TEXT], text_size("  ", 13.0f).x});
    if (second) pieces.push_back({*second, 11.5f, pal.colors[PAL_MUTED_TEXT], text_size("   ", 11.5f).x});
    if (missing_font) pieces.push_back({DisplayView("⚠"), 12.0f, pal.colors[PAL_DANGER], text_size("   ", 12.0f).x});
    const float start_x = rtl ? max.x - 8.0f : min.x + 8.0f;
    // The text may use the row's width less the pin's room and 8 points of padding at each end.
    draw_row_pieces(list, std::move(pieces), start_x, min.y, width - reserved - 16.0f, rtl);
    if (missing_font && hovered) {
        WidgetResponse r;
        r.hovered = true;
        attach_hover_text(r, tr("この言語の文字を表示できるフォントが見つかりません。選ぶと英語で表示されます。",
                                "No font for this language's script was found. Choosing it shows the interface in English."));
    }

    if (entry) {
        // The pin button: 28 × 22, centred 16 in from the row's end edge.
        const float cx = rtl ? min.x + 16.0f : max.x - 16.0f;
        const ImVec2 pmin(cx - PIN_SIZE.x * 0.5f, min.y + (ROW_HEIGHT - PIN_SIZE.y) * 0.5f);
        const ImVec2 pmax(pmin.x + PIN_SIZE.x, pmin.y + PIN_SIZE.y);
        ImGui::SetCursorScreenPos(pmin);
        if (ImGui::InvisibleButton("pin", PIN_SIZE)) frame.pin = *entry;
        test_registry_record("pn-lang-pin-" + key, pmin, pmax);
        const bool pin_hovered = ImGui::IsItemHovered();
        if (pin_hovered) list->AddRectFilled(pmin, pmax, to_imu32(pal.colors[PAL_FIELD]), 6.0f);
        const Color pin_color = pinned ? pal.colors[PAL_TEXT] : faded(pal.colors[PAL_MUTED_TEXT], 0.45f);
        const ImVec2 ps = text_size("📌", 12.0f);
        settings_text_at(list, ImVec2(cx - ps.x * 0.5f, pmin.y + (PIN_SIZE.y - ps.y) * 0.5f), "📌", 12.0f, pin_color);
        if (pin_hovered) {
            WidgetResponse r;
            r.hovered = true;
            attach_hover_text(r, pinned ? tr("ピン留めを外す", "Unpin") : tr("ピン留め", "Pin"));
        }
    }
    ImGui::PopID();
    // The cursor goes back to the row's start before the Dummy, so the layout advances by exactly
    // one row, whatever the buttons left the cursor at.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, ROW_HEIGHT));
}

// The clear button's look.
FramedButtonStyle clear_button_style(const Palette& pal) {
    FramedButtonStyle style;
    style.text_size = 12.0f;
    style.text_color = pal.colors[PAL_MUTED_TEXT];
    style.padding = ImVec2(6.0f, 2.0f);
    style.min_h = 22.0f;
    return style;
}

// The search field, its clear button and the "Show pinned at top" box, in one row; the box goes
// to a row of its own below when its label would run past the row's end (a long label, or the
// clear button taking room while searching).
void search_row(AppState& state, PickerFrame& frame) {
    const Palette& pal = state.palette;
    constexpr float FIELD_W = 300.0f, SPACING = 8.0f;
    const DisplayView box_label = tr("ピン留めを上に表示", "Show pinned at top");
    const FramedButtonStyle clear_style = clear_button_style(pal);
    const ImVec2 clear_size = framed_button_size("✖", clear_style);
    const float box_w = control_height() + SPACING + text_size(box_label, 13.0f).x;
    // The row's total width: the field, the clear button only while searching, and the checkbox
    // with its label. Typing a search can therefore push the checkbox onto its own row.
    const float used = FIELD_W + (state.language_search.empty() ? 0.0f : SPACING + clear_size.x) + SPACING + box_w;
    const bool box_below = used > ImGui::GetContentRegionAvail().x;
    ReadingRow row(control_height(), SPACING);
    // The field takes the keyboard when the window opens, so typing a name and Enter chooses.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Focuses the field only in the frame the root window appears, so it does not take the
    // keyboard back afterwards.
    if (window->RootWindow && window->RootWindow->Appearing) ImGui::SetKeyboardFocusHere();
    const FieldResult f = row_text_field(row, "##pn-language-search",
                                         tr("🔍 言語を検索（名前・コード）", "🔍 Search languages (name or code)"),
                                         state.language_search, FIELD_W);
    // Enter picks the first match for the current search text; with no match nothing is chosen.
    if (f.enter) {
        const std::vector<LanguageEntry> entries = language_options(state.language_search);
        if (!entries.empty()) frame.choice = entries.front();
    }
    if (!state.language_search.empty()) {
        row.place(clear_size.x, clear_size.y);
        const WidgetResponse r = framed_button("pn-language-clear", "✖", clear_style);
        test_registry_record("pn-language-clear", r.min, r.max);
        attach_hover_text(r, tr("検索をクリア", "Clear search"));
        if (r.clicked) {
            state.language_search.clear();
            input_field_take_text("##pn-language-search", state.language_search);
        }
    }
    // A lambda, so the same checkbox can be drawn either in the search row or in the row below it.
    const auto pinned_box = [&](ReadingRow& in) {
        row_checkbox(in, "pn-language-show-pinned", box_label, state.config.show_pinned_languages, pal,
                     tr("📌 を押した言語を一覧の上にまとめて表示します（既定は主要言語）",
                        "Languages you pin with 📌 are listed above the rest (major languages by default)"));
    };
    if (!box_below) pinned_box(row);
    row.end();
    if (box_below) {
        // The row below is at least as high as the label's text, so a tall label is not cut.
        ReadingRow below(std::max(control_height(), text_size(box_label, 13.0f).y), SPACING);
        pinned_box(below);
        below.end();
    }
}

void pinned_section(AppState& state, const std::vector<uint8_t>& pinned, PickerFrame& frame) {
    const Palette& pal = state.palette;
    const std::vector<Script>& covered = state.fonts_in_use.covered_scripts;
    {
        ReadingRow row(22.0f);
        row_label(row, tr("📌 ピン留め", "📌 Pinned"), 11.0f, pal.colors[PAL_MUTED_TEXT]);
        // The reset button shows only while the pins differ from the major-language set.
        if (!pins_are_major(state.config.pinned_languages)) {
            FramedButtonStyle style;
            style.text_size = 11.0f;
            style.text_color = pal.colors[PAL_TEXT];
            style.padding = ImVec2(8.0f, 2.0f);
            style.min_h = 20.0f;
            const DisplayView text = tr("主要言語に戻す", "Reset to major languages");
            const ImVec2 s = framed_button_size(text, style);
            row.place(s.x, s.y);
            const WidgetResponse r = framed_button("pn-language-reset", text, style);
            test_registry_record("pn-language-reset", r.min, r.max);
            if (r.clicked) state.config.pinned_languages = major_languages();
        }
        row.end();
    }
    ReadingWrap wrap(6.0f, 6.0f);
    // Pills wrap over as many lines as they need; a click chooses that language.
    for (uint8_t index : pinned) {
        const DisplayText label = language_label(covered, index);
        const bool selected = state.config.language == index;
        const ImVec2 s = framed_button_size(label, choice_pill_style(pal, selected));
        wrap.place(s.x, s.y);
        const WidgetResponse r = choice_pill(pal, label, selected);
        test_registry_record("pn-lang-pill-" + std::string(LANGUAGES[index].code), r.min, r.max);
        if (r.clicked) frame.choice = LanguageEntry(index);
    }
    wrap.end();
    settings_space(6.0f);
}

// The framed, scrolling list of entries.
void language_list(AppState& state, const std::vector<LanguageEntry>& entries, PickerFrame& frame) {
    const Palette& pal = state.palette;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The list's height is the rows plus 8 points for the 4-point window padding above and below,
    // capped at 230 so long lists scroll. Five entries give 138 points; twenty would give 528 and
    // are capped. An empty list keeps 8 points.
    const float content_h = static_cast<float>(entries.size()) * ROW_HEIGHT + 8.0f;
    const float height = std::min(230.0f, std::max(content_h, 8.0f));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4.0f, 4.0f));
    // No vertical item spacing, so the rows abut and the height computed above matches the
    // content.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    if (ImGui::BeginChild("pn-language-list", ImVec2(width, height), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground)) {
        for (const LanguageEntry& entry : entries) language_row(state, entry, frame);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    // The outline is drawn in the parent window after the child ends, so the child's scrolling
    // does not move or clip it.
    ImGui::GetWindowDrawList()->AddRect(min, ImVec2(min.x + width, min.y + height), to_imu32(pal.colors[PAL_OUTLINE]),
                                        8.0f, 0, 1.0f);
}

}  // namespace

void language_picker_section(AppState& state) {
    const Palette& pal = state.palette;
    PickerFrame frame;
    settings_heading(pal, language_heading());
    settings_space(2.0f);
    search_row(state, frame);
    settings_space(4.0f);
    const std::vector<uint8_t> pinned = pinned_language_indices(state.config.pinned_languages);
    // Pinned pills show only when the search is blank after trimming white space, the option is on
    // and at least one language is pinned.
    if (trim_white_space(state.language_search).empty() && state.config.show_pinned_languages && !pinned.empty())
        pinned_section(state, pinned, frame);
    const std::vector<LanguageEntry> entries = language_options(state.language_search);
    if (entries.empty()) settings_line(tr("一致する言語がありません", "No matching languages"), 11.5f, pal.colors[PAL_MUTED_TEXT]);
    language_list(state, entries, frame);
    // A pin change is written to the configuration file at once.
    if (frame.pin) {
        toggle_language_pin(state.config.pinned_languages, *frame.pin);
        (void)save_config(state.config);
    }
    // The language change is queued as an action rather than applied here; choosing the current
    // language again queues nothing.
    if (frame.choice && *frame.choice != state.config.language) state.pending.push_back(act::SetLanguage{*frame.choice});
    settings_note(pal, tr("「システム設定」は OS の言語設定に合わせます（インストール直後の既定）。",
                          "“System setting” follows your OS language (the default after installation)."));
}
