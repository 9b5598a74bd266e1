#include "ui/grid.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <unordered_map>

#include "state/queries.hpp"
#include "state/state.hpp"
#include "i18n/text.hpp"
#include "ui/card_layout.hpp"
#include "ui/card_shell.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

constexpr float CARD_PAD_X = 14.0f;
constexpr float CARD_PAD_Y = 12.0f;
constexpr size_t CARD_MAX_CHIPS = 6;

GridFrameStats g_stats;

// A card that was never drawn at this width: a title line, a few preview lines when there is
// a body, one line of chips when there are tags, and the date.
float estimated_card_height(const Note& note) {
    float h = CARD_PAD_Y * 2.0f + 18.0f + 8.0f + 13.0f;
    if (!note.body.empty()) h += 5.0f + 3.0f * 16.0f;
    if (!note.meta.tags.empty()) h += 7.0f + 16.0f;
    return h;
}

// The height a card was last drawn with, or the estimate when it never was.
float kept_card_height(const AppState& state, const Note& note) {
    auto kept = state.ui.grid_card_heights.find(note.path.native());
    return kept != state.ui.grid_card_heights.end() ? kept->second : estimated_card_height(note);
}

void queue(AppState& state, AppAction action) { state.pending.push_back(std::move(action)); }


// Title and pin mark. The pin stands at the right end of the first line; the title wraps
// before it.
void card_title_row(const std::string& title, bool pinned, float right, const Palette& pal) {
    const DisplayView pin = "\xF0\x9F\x93\x8C";  // 📌
    const float top = ImGui::GetCursorScreenPos().y;
    float pin_w = 0.0f;
    if (pinned) {
        font_atlas().want_text(pin.text());
        pin_w = text_size(pin, 12.0f).x;
    }
    {
        const float title_right =
            pinned ? std::max(ImGui::GetCursorScreenPos().x + 20.0f, right - pin_w - 4.0f) : right;
        ContentRight title_area(title_right);
        // Three lines at most: a title of megabytes is laid out no further.
        const std::string shown = title_in_lines(title, 14.5f, title_right - ImGui::GetCursorScreenPos().x, true);
        shaped_label(shown.empty() ? std::string_view(" ") : std::string_view(shown), 14.5f, pal.colors[PAL_TEXT], true);
    }
    if (pinned)
        draw_wrapped_text(ImGui::GetWindowDrawList(), ImVec2(right - pin_w, top), pin, 12.0f,
                          to_color(ImGui::GetStyleColorVec4(ImGuiCol_Text)), 0.0f);
}

// Up to six chips; a click runs the tag's query.
void card_tag_row(AppState& state, const Note& note, Color fill) {
    WrapRow row(4.0f, 4.0f);
    FramedButtonStyle chip;
    chip.text_size = 11.0f;
    chip.padding = ImVec2(6.0f, 1.0f);
    const size_t shown = std::min(note.meta.tags.size(), CARD_MAX_CHIPS);
    for (size_t t = 0; t < shown; ++t) {
        const std::string& tag = note.meta.tags[t];
        row.place(framed_button_size(tag_chip_text(tag), chip).x);
        WidgetResponse r = tag_chip(state.palette, tag, fill);
        if (test_registry_enabled()) test_registry_record("chip:" + note.rel_path + ":" + tag, r.min, r.max);
        if (r.clicked) queue(state, act::SetQuery{tag_query(tag)});
    }
}

void card_date_row(const Note& note, Color fill, const Palette& pal) {
    plain_label(DisplayText::plain(card_date_text(note)), 10.5f, readable_text_color(pal.colors[PAL_MUTED_TEXT], fill, pal));
}

void card_menu(AppState& state, const Note& note, ImGuiID id) {
    if (!ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, current_ui_style().imgui.ItemSpacing);
    const Palette& pal = state.palette;
    const std::filesystem::path path = note.path;
    if (menu_entry(tr("✏ 編集で開く", "✏ Open in editor"), "card-menu:editor"))
        queue(state, act::OpenNotePath{path, OpenAs::Editor});
    if (menu_entry(tr("👁 ビューアーで開く", "👁 Open in viewer"), "card-menu:viewer"))
        queue(state, act::OpenNotePath{path, OpenAs::Viewer});
    ImGui::Separator();
    plain_label(tr("色", "Color"), 11.0f, pal.colors[PAL_MUTED_TEXT]);
    const uint8_t chosen = note_color_picker(pal, static_cast<uint8_t>(note.meta.color));
    if (chosen != 255) {
        // The colour belongs to this card's note, whichever note is open.
        state.last_opened_path = path;
        queue(state, act::SetNoteColor{static_cast<NoteColor>(chosen)});
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    const bool pinned = note.meta.pinned;
    if (menu_entry(pinned ? tr("📌 ピン留めを外す", "📌 Unpin") : tr("📌 ピン留めする", "📌 Pin"), "card-menu:pin")) {
        state.last_opened_path = path;
        queue(state, act::TogglePin{});
    }
    if (menu_entry(tr("📋 本文をコピー", "📋 Copy text"), "card-menu:copy")) {
        if (auto listed = find_listed_note(state, path))
            queue(state, act::CopyToClipboard{state.notes[*listed].body});
    }
    if (menu_entry(tr("🗑 削除（.trash へ移動）", "🗑 Delete (move to .trash)"), "card-menu:delete"))
        queue(state, act::PromptDeleteNote{path});
    ImGui::PopStyleVar();
    ImGui::EndPopup();
}

// One column: its cards stacked from `top`. Only the cards near the visible part are drawn,
// found through the column's kept tops; the others keep the height measured when they were
// last drawn. Returns the column's height.
float grid_column(AppState& state, CardStack& column, float x, float top, float card_width) {
    if (column.empty()) return 0.0f;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    size_t k = column.first_reaching(window->ClipRect.Min.y - CARD_VISIBLE_MARGIN - top);
    const float bottom = window->ClipRect.Max.y + CARD_VISIBLE_MARGIN;
    size_t drawn = 0;
    for (float y = k < column.size() ? top + column.top(k) : 0.0f; k < column.size() && y <= bottom; ++k) {
        const size_t index = column.item(k);
        if (index >= state.notes.size() || !card_near_view(y, column.height(k))) {
            y = column.advance(y, column.height(k));
            continue;
        }
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        const float h = note_card(state, index, card_width);
        column.set_height(k, h);
        ++drawn;
        y = column.advance(y, h);
    }
    g_stats.cards_drawn += drawn;
    g_stats.cards_skipped += column.size() - drawn;
    return column.total();
}

// The cards of the visible notes split into sections and dealt into `columns` columns, made
// again only when what they are made from changes.
UiState::GridCards& grid_cards(AppState& state, size_t columns) {
    UiState::GridCards& cards = state.ui.grid_cards;
    const NoteListStamp now = note_list_stamp(state);
    if (cards.made_for != now || cards.folder != state.selected_folder) {
        cards.visible = visible_note_indices(state);
        cards.made_for = now;
        cards.folder = state.selected_folder;
        cards.columns = 0;
    }
    if (columns == 0 || cards.columns == columns) return cards;
    const GridSections sections = split_grid_sections(state.notes, cards.visible);
    cards.pinned_count = sections.pinned.size();
    const auto deal = [&](std::span<const size_t> section, std::vector<CardStack>& out) {
        out.clear();
        if (section.empty()) return;
        for (std::vector<size_t>& list : deal_round_robin(section, columns)) {
            std::vector<float> heights;
            heights.reserve(list.size());
            for (size_t index : list) heights.push_back(kept_card_height(state, state.notes[index]));
            out.emplace_back(CardStack::Gap::Between, GRID_GAP).assign(std::move(list), std::move(heights));
        }
    };
    deal(sections.pinned, cards.pinned_columns);
    deal(sections.others, cards.other_columns);
    cards.columns = columns;
    return cards;
}

}  // namespace

CardListHeaderTexts card_list_header_texts(AppState& state) {
    CardListHeaderTexts texts;
    if (state.selected_folder && !state.selected_folder->empty()) texts.title = shaped_path(*state.selected_folder);
    else texts.title = tr("すべてのノート", "All notes");
    const size_t count = grid_visible_notes(state).size();
    texts.count = tr_fmt("{count} 件", "{count} notes", {{"count", static_cast<unsigned long long>(count)}});
    return texts;
}

void card_list_header(AppState& state) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const Palette pal = state.palette;
    const CardListHeaderTexts texts = card_list_header_texts(state);
    constexpr float row_h = 32.0f;
    const ImVec2 pos = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));

    // The button at the right end.
    place_item(ImVec2(pos.x + width - row_h, pos.y));
    WidgetResponse plus = icon_button(pal.colors[PAL_HOVER], pal.colors[PAL_TEXT], "+",
                                      tr("新規ノート  (Ctrl+N)", "New note  (Ctrl+N)"), row_h);
    test_registry_record("grid:new-note", plus.min, plus.max);
    if (plus.clicked) queue(state, act::NewNote{current_item_path(state)});

    // Title, 6 points, count; the title gives way when the row is narrow.
    const ImVec2 count_size = text_size(texts.count, 12.0f);
    const float title_room = std::max(20.0f, width - row_h - 8.0f - 6.0f - count_size.x);
    const DisplayText title = ellipsize(texts.title, 18.0f, title_room);
    const ImVec2 title_size = text_size(title, 18.0f);
    place_item(ImVec2(pos.x, centered_y(pos.y, row_h, title_size.y)));
    WidgetResponse t = plain_label(title, 18.0f, pal.colors[PAL_TEXT]);
    test_registry_record("grid:title", t.min, t.max);
    place_item(ImVec2(pos.x + title_size.x + 6.0f, centered_y(pos.y, row_h, count_size.y)));
    WidgetResponse c = plain_label(texts.count, 12.0f, pal.colors[PAL_MUTED_TEXT]);
    test_registry_record("grid:count", c.min, c.max);

    place_item(pos);
    ImGui::Dummy(ImVec2(width, row_h));
    ImGui::PopStyleVar();
}

void grid_section_header(Color color, DisplayView caption) {
    WidgetResponse r = plain_label(caption, 11.0f, color);
    if (test_registry_enabled()) test_registry_record("grid:caption:" + std::string(caption.text()), r.min, r.max);
    ImGui::Dummy(ImVec2(0, 6.0f));
}

void grid_columns(AppState& state, std::vector<CardStack>& columns, float card_width) {
    if (columns.empty()) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 origin = window->DC.CursorPos;
    float height = 0.0f;
    for (size_t c = 0; c < columns.size(); ++c) {
        const float x = origin.x + static_cast<float>(c) * (card_width + GRID_GAP);
        height = std::max(height, grid_column(state, columns[c], x, origin.y, card_width));
    }
    // The row takes the width of all columns and the height of the tallest.
    const float width = static_cast<float>(columns.size()) * card_width +
                        static_cast<float>(columns.size() - 1) * GRID_GAP;
    place_item(origin);
    ImGui::Dummy(ImVec2(width, height));
}

const std::vector<size_t>& grid_visible_notes(AppState& state) { return grid_cards(state, 0).visible; }

void grid_sections(AppState& state) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    g_stats = GridFrameStats{};
    // Kept heights of notes that are gone go away now and then.
    if (state.ui.grid_card_heights.size() > 2 * state.notes.size() + 1024) grid_forget_card_heights(state);

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const GridLayout layout = grid_layout(ImGui::GetContentRegionAvail().x);
    UiState::GridCards& cards = grid_cards(state, layout.columns);
    const Color caption = state.palette.colors[PAL_MUTED_TEXT];
    if (cards.pinned_count > 0) {
        grid_section_header(caption, tr("ピン留め", "Pinned"));
        grid_columns(state, cards.pinned_columns, layout.card_width);
        ImGui::Dummy(ImVec2(0, 16.0f));
        if (cards.pinned_count < cards.visible.size()) grid_section_header(caption, tr("その他", "Others"));
    }
    grid_columns(state, cards.other_columns, layout.card_width);
    ImGui::Dummy(ImVec2(0, 30.0f));
    ImGui::PopStyleVar();
}

float note_card(AppState& state, size_t index, float card_width) {
    if (index >= state.notes.size()) return 0.0f;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return 0.0f;
    const Note& note = state.notes[index];
    const Palette& pal = state.palette;
    CardLook look;
    look.fill = note_color(note.meta.color, pal);
    look.padding = ImVec2(CARD_PAD_X, CARD_PAD_Y);
    look.current = state.last_opened_path && paths_equal(*state.last_opened_path, note.path);
    look.outlined = note.meta.color == NoteColor::Default;
    const std::string& path_text = note.path.native();

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    CardShell card("pn-card", path_text, card_width, look, pal);
    card_title_row(note.title, note.meta.pinned, card.inner_right(), pal);
    const std::string preview = card_preview(note.body, note.title);
    if (!preview.empty()) {
        ImGui::Dummy(ImVec2(0, 5.0f));
        shaped_label(preview, 12.5f, pal.dark ? rgb(0xC8CBCF) : rgb(0x3C4043), false);
    }
    if (!note.meta.tags.empty()) {
        ImGui::Dummy(ImVec2(0, 7.0f));
        card_tag_row(state, note, look.fill);
    }
    ImGui::Dummy(ImVec2(0, 8.0f));
    card_date_row(note, look.fill, pal);
    const CardResponse r = card.end();
    ImGui::PopStyleVar();

    if (test_registry_enabled()) test_registry_record("card:" + note.rel_path, r.min, r.max);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (r.clicked)
        queue(state, act::OpenNotePath{note.path, second_click_of_double() ? OpenAs::Viewer : OpenAs::Keep});
    // A secondary click anywhere on the card (chips included) opens its menu, also while
    // another card's menu is still open.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ImGui::IsMouseHoveringRect(r.min, r.max) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup))
        ImGui::OpenPopupEx(r.id);
    // The menu may change the note list's entries only through queued actions, so `note`
    // stays valid while it draws.
    card_menu(state, note, r.id);
    if (r.hovered) {
        WidgetResponse hover;
        hover.hovered = true;
        attach_path_hover_text(hover, note.rel_path);
    }

    const float height = r.height();
    // A card is measured again every time it is drawn.
    state.ui.grid_card_heights[path_text] = height;
    return height;
}

GridFrameStats grid_last_frame_stats() { return g_stats; }

void grid_forget_card_heights(AppState& state) {
    state.ui.grid_card_heights.clear();
    // The columns' kept heights came from the map: they are dealt again from the estimates.
    state.ui.grid_cards.columns = 0;
}
