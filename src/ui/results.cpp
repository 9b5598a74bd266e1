/*
 * Draws the search results page: a header with title, count and close button, an AI summary button
 * when there are hits, a grid of query syntax help, and a scrolling list of result cards. Clicks
 * never change the notes or query directly; they push AppAction values onto state.pending. Each
 * note's measured card height is kept in state.ui, and a CardStack of card tops is rebuilt only
 * when the results, the note list or the width change. That lets the list draw only cards near the
 * visible part and skip the rest by their kept or estimated heights. Pure helpers trim queries by
 * Unicode white space and snap byte ranges to UTF-8 character starts.
 */
#include "ui/results.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "state/state.hpp"
#include "i18n/text.hpp"
#include "shape/shaping.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/card_layout.hpp"
#include "ui/card_shell.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// Inner padding of a card, across and down, and the space between cards.
constexpr float CARD_PAD_X = 14.0f;
constexpr float CARD_PAD_Y = 11.0f;
constexpr float CARD_GAP = 8.0f;
// Room around the cards inside the scroll area, so the focus outline drawn outside a card is
// not cut off.
constexpr float LIST_INSET = 3.0f;
// Excerpt text size and the extra space between its lines; each line takes 14.5 points.
constexpr float EXCERPT_SIZE = 12.5f;
constexpr float EXCERPT_LINE_GAP = 2.0f;

// Counts of cards drawn and skipped; reset at the start of every list frame.
ResultsFrameStats g_stats;

void queue(std::vector<AppAction>& pending, AppAction action) { pending.push_back(std::move(action)); }

bool is_query_space(char32_t c) { return is_white_space(c); }

// A card never drawn at this width: a title line, the excerpt's lines, the footer.
float estimated_card_height(const SearchHit& hit, float card_width) {
    float h = CARD_PAD_Y * 2.0f + 20.0f + 6.0f + 20.0f;
    // A snippet not cut yet is taken at its full length.
    const size_t snippet_bytes = hit.snippet_filled || !hit.snippet.empty() ? hit.snippet.size() : 220;
    if (snippet_bytes > 0) {
        const float inner = std::max(60.0f, card_width - 30.0f);
        const float lines = std::ceil(static_cast<float>(snippet_bytes) * 6.5f / inner);
        h += 5.0f + std::max(1.0f, lines) * (EXCERPT_SIZE + EXCERPT_LINE_GAP);
    }
    return h;
}

// Places the next item of a wrapping row, with smaller texts centred on the row's main line.
void place_in_row(WrapRow& row, float w, float h, float line_h) {
    row.place(w);
    if (h < line_h) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (line_h - h) * 0.5f));
    }
}

// One row label of a wrapping row; a text wider than the row wraps inside it.
void row_label(WrapRow& row, DisplayView text, float size, Color color, float row_width, float line_h) {
    const ImVec2 s = text_size(text, size);
    place_in_row(row, std::min(s.x, row_width), s.y, line_h);
    if (s.x > row_width) sized_text_label(LabelOptions{size, color, false, true}, text);
    else plain_label(text, size, color);
}

struct CardColors {
    Color fill, muted, link, text;
};

// The main line height is measured from "Ag" at the title size, and the smaller items of the row
// are centred on it. After the icon and title come the path, the in-text count when above zero,
// and the title and path match marks.
void hit_title_row(const Note& note, const SearchHit& hit, const CardColors& colors) {
    const float row_width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float line_h = text_size("Ag", 14.5f).y;
    WrapRow row(6.0f, 2.0f);
    const ImVec2 icon = text_size("📄", 12.0f);
    place_in_row(row, icon.x, icon.y, line_h);
    plain_label("📄", 12.0f, colors.muted);
    // The title stays beside the icon and wraps there when it is long, in three lines at most.
    const float title_room = std::max(1.0f, row_width - icon.x - 6.0f);
    const DisplayText title = shaped_note_text(title_in_lines(note.title, 14.5f, title_room, true));
    const ImVec2 ts = text_size(title, 14.5f);
    place_in_row(row, std::min(ts.x, title_room), ts.y, line_h);
    if (ts.x > title_room) sized_text_label(LabelOptions{14.5f, colors.text, true, true}, title);
    else plain_label(title, 14.5f, colors.text);
    row_label(row, shaped_path(note.rel_path), 11.0f, colors.muted, row_width, line_h);
    if (hit.count > 0) {
        row_label(row, tr_fmt("本文 {count} 件", "{count} in text", {{"count", static_cast<unsigned long long>(hit.count)}}),
                  10.5f, colors.muted, row_width, line_h);
    }
    if (hit.title_match) row_label(row, tr("タイトル一致", "title match"), 10.5f, colors.link, row_width, line_h);
    if (hit.path_match) row_label(row, tr("パス一致", "path match"), 10.5f, colors.link, row_width, line_h);
}

// Code point ranges treated as breakable between any two characters: U+2E80–U+9FFF, Hangul
// syllables U+AC00–U+D7AF, compatibility ideographs, half- and full-width forms, and planes 2 and
// 3.
bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// End of the unit starting at `pos`: a run of characters that do not break (a word with the
// spaces after it, or one CJK character with the spaces after it).
size_t unit_end(std::string_view text, size_t pos) {
    size_t i = pos;
    bool seen_space = false;
    while (i < text.size()) {
        size_t next = i;
        const char32_t c = utf8_next(text, next);
        const bool space = c == U' ' || c < 0x20;
        if (space) {
            seen_space = true;
        } else {
            if (seen_space) break;
            if (is_cjk(c)) {
                if (i > pos) break;  // a CJK character starts a unit of its own
                i = next;
                // Spaces after it stay with it.
                while (i < text.size() && (text[i] == ' ' || static_cast<unsigned char>(text[i]) < 0x20)) ++i;
                return i;
            }
        }
        i = next;
    }
    return i;
}

// The excerpt as a flowing text: plain pieces in `plain`, hit pieces in `hit_text` on
// `hit_fill`. Lines break between words and between CJK characters; a word wider than the
// whole line is cut between characters.
void search_hit_line(std::string_view snippet, std::span<const ByteRange> ranges, Color plain, Color hit_text,
                     Color hit_fill) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // The snippet's glyphs are requested from the atlas before any are measured.
    font_atlas().want_text(snippet);
    ImFont* font = proportional_font(EXCERPT_SIZE);
    const float line_h = EXCERPT_SIZE;
    const float step = line_h + EXCERPT_LINE_GAP;
    const ImVec2 origin = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImDrawList* dl = window->DrawList;
    const ImU32 plain_col = to_imu32(plain), hit_col = to_imu32(hit_text), fill_col = to_imu32(hit_fill);
    float x = 0.0f, y = 0.0f, max_x = 0.0f;

    // The excerpt is broken into pieces as written; each piece is measured and drawn as it stands
    // (display_text.hpp).
    auto advance = [&](std::string_view s) {
        const DisplayText shown = DisplayText::plain(s);
        return font->CalcTextSizeA(EXCERPT_SIZE, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
    };
    // A hit gets its fill drawn first, one point taller than the line at top and bottom, so the
    // text lies on it.
    auto draw = [&](std::string_view s, float w, bool hit) {
        const ImVec2 p(origin.x + x, origin.y + y);
        if (hit) dl->AddRectFilled(ImVec2(p.x, p.y - 1.0f), ImVec2(p.x + w, p.y + line_h + 1.0f), fill_col, 2.0f);
        // Control characters would start a new line inside the draw call: draw up to them.
        size_t upto = s.size();
        for (size_t k = 0; k < s.size(); ++k) {
            if (static_cast<unsigned char>(s[k]) < 0x20) {
                upto = k;
                break;
            }
        }
        // The width advanced is still the full piece's, even when the drawn text stops at a
        // control character.
        const DisplayText shown = DisplayText::plain(s.substr(0, upto));
        dl->AddText(font, EXCERPT_SIZE, p, hit ? hit_col : plain_col, shown.data(), shown.data() + shown.size());
        x += w;
        max_x = std::max(max_x, x);
    };
    auto new_line = [&] {
        x = 0.0f;
        y += step;
    };

    const std::vector<ByteRange> snapped = snap_ranges_to_chars(snippet, ranges);
    for (const HitSegment& seg : split_hit_segments(snippet, snapped)) {
        std::string_view t = seg.text;
        size_t pos = 0;
        while (pos < t.size()) {
            const size_t end = unit_end(t, pos);
            std::string_view unit = t.substr(pos, end - pos);
            pos = end;
            // Trailing spaces may hang over the line's end.
            std::string_view word = unit;
            while (!word.empty() && (word.back() == ' ' || static_cast<unsigned char>(word.back()) < 0x20))
                word.remove_suffix(1);
            const float w = advance(unit);
            // Only the word without its trailing spaces has to fit; the spaces still advance x
            // through `w`.
            const float word_w = advance(word);
            // A unit that would pass the right end moves to a new line, unless it already starts a
            // line.
            if (x > 0.0f && x + word_w > width) new_line();
            if (word_w <= width) {
                draw(unit, w, seg.hit);
                continue;
            }
            // Longer than a whole line: cut between characters, one piece per line.
            size_t i = 0;
            while (i < unit.size()) {
                size_t end_fit = i;
                float piece_w = 0.0f;
                while (end_fit < unit.size()) {
                    size_t next = end_fit;
                    utf8_next(unit, next);
                    const float cw = advance(unit.substr(end_fit, next - end_fit));
                    // At the start of a line, at least one character is always taken, even one
                    // wider than the line, so the loop always makes progress.
                    if (x + piece_w + cw > width && (end_fit > i || x > 0.0f)) break;
                    piece_w += cw;
                    end_fit = next;
                }
                // Nothing fitted after text already on this line, so the cut starts again on a
                // fresh line.
                if (end_fit == i) {
                    new_line();
                    continue;
                }
                draw(unit.substr(i, end_fit - i), piece_w, seg.hit);
                i = end_fit;
                if (i < unit.size()) new_line();
            }
        }
    }
    // The block is as wide as its widest line, but never wider than the available width, and one
    // line height taller than the last line's top.
    const ImVec2 size(std::min(width, max_x), y + line_h);
    ImGui::ItemSize(size);
    ImGui::ItemAdd(ImRect(origin, ImVec2(origin.x + size.x, origin.y + size.y)), 0);
}

// The chip text size and padding; in this file, the style is used only to measure chips.
FramedButtonStyle chip_like_style() {
    FramedButtonStyle s;
    s.text_size = 11.0f;
    s.padding = ImVec2(6.0f, 1.0f);
    return s;
}

// The buttons are placed first, right to left from the row's right end. The date and chips then
// wrap in the space left of them, capped at the buttons' left edge minus 6. The row ends at
// whichever is lower, the fixed row height or the wrapped left part. A final Dummy covers the full
// width.
void hit_footer_row(AppState& state, const Note& note, const CardColors& colors, const std::string& date) {
    const Palette& pal = state.palette;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float right = origin.x + std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const DisplayView viewer = tr("👁 ビューアー", "👁 Viewer");
    const DisplayView edit = tr("✏ 編集", "✏ Edit");
    FramedButtonStyle bs;
    bs.text_size = 12.0f;
    bs.padding = ImVec2(6.0f, 2.0f);
    const ImVec2 vs = framed_button_size(viewer, bs), es = framed_button_size(edit, bs);
    // The row height is the tallest of the two buttons, a chip and a line of date text, so
    // everything can be centred on one line.
    const float row_h = std::max({vs.y, es.y, framed_button_size("#", chip_like_style()).y, text_size(" ", 10.5f).y});

    // The buttons from the right end: "Viewer" rightmost, then "Edit".
    RtlRow buttons(right, origin.y, row_h, 6.0f);
    buttons.place(vs.x, vs.y);
    WidgetResponse v = small_text_button("pn-hit-viewer", viewer, colors.text, pal.colors[PAL_HOVER]);
    buttons.place(es.x, es.y);
    WidgetResponse e = small_text_button("pn-hit-edit", edit, colors.text, pal.colors[PAL_HOVER]);
    if (test_registry_enabled()) {
        test_registry_record("result-view:" + note.rel_path, v.min, v.max);
        test_registry_record("result-edit:" + note.rel_path, e.min, e.max);
    }
    if (v.clicked) queue(state.pending, act::OpenNotePath{note.path, OpenAs::Viewer});
    if (e.clicked) queue(state.pending, act::OpenNotePath{note.path, OpenAs::Editor});

    // Date and chips on the left, wrapping before the buttons.
    float bottom = origin.y + row_h;
    // The right-to-left placement moved the cursor, so the left part starts again from the row's
    // origin.
    ImGui::SetCursorScreenPos(origin);
    {
        ContentRight left_part(std::max(origin.x + 1.0f, buttons.left() - 6.0f));
        ImGui::BeginGroup();
        WrapRow row(6.0f, 4.0f);
        const float room = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        if (!date.empty()) row_label(row, DisplayText::plain(date), 10.5f, colors.muted, room, row_h);
        // At most RESULT_MAX_CHIPS tags are shown; clicking one replaces the query with that tag's
        // query.
        const size_t chips = std::min(note.meta.tags.size(), RESULT_MAX_CHIPS);
        for (size_t k = 0; k < chips; ++k) {
            const std::string& tag = note.meta.tags[k];
            const ImVec2 cs = framed_button_size(tag_chip_text(tag), chip_like_style());
            place_in_row(row, std::min(cs.x, room), cs.y, row_h);
            ImGui::PushID(static_cast<int>(k));
            WidgetResponse chip = tag_chip(pal, tag, colors.fill);
            ImGui::PopID();
            if (test_registry_enabled()) test_registry_record("result-tag:" + note.rel_path + ":" + tag, chip.min, chip.max);
            if (chip.clicked) queue(state.pending, act::SetQuery{tag_query(tag)});
        }
        ImGui::EndGroup();
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(right - origin.x, bottom - origin.y));
}

// One result card of `card_width` at the cursor; returns its height. `take_focus` moves the
// keyboard focus to it.
float result_card(AppState& state, const SearchHit& hit, float card_width, bool take_focus) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const Note& note = state.notes[hit.note_index];
    const Palette& pal = state.palette;
    CardColors colors;
    colors.fill = note_color(note.meta.color, pal);
    colors.muted = readable_text_color(pal.colors[PAL_MUTED_TEXT], colors.fill, pal);
    colors.link = readable_text_color(pal.colors[PAL_LINK], colors.fill, pal);
    colors.text = pal.colors[PAL_TEXT];
    CardLook look;
    look.fill = colors.fill;
    look.padding = ImVec2(CARD_PAD_X, CARD_PAD_Y);
    look.current = state.last_opened_path && paths_equal(*state.last_opened_path, note.path);
    look.outlined = note.meta.color == NoteColor::Default;
    look.take_focus = take_focus;
    const std::string date = card_date_text(note);

    CardShell card("pn-search-hit", note.path.native(), card_width, look, pal);
    hit_title_row(note, hit, colors);
    if (!hit.snippet.empty()) {
        ImGui::Dummy(ImVec2(0, 5.0f));
        // Text that needs shaping goes through the shaped label and loses its hit highlighting;
        // other text goes through the hand layout that marks hits.
        if (needs_shaping(hit.snippet)) {
            shaped_label(hit.snippet, EXCERPT_SIZE, colors.text, false);
        } else {
            search_hit_line(hit.snippet, hit.snippet_ranges, colors.muted, colors.text, pal.highlight);
        }
    }
    ImGui::Dummy(ImVec2(0, 6.0f));
    hit_footer_row(state, note, colors, date);
    const CardResponse r = card.end();

    if (test_registry_enabled()) test_registry_record("result:" + note.rel_path, r.min, r.max);
    // The focused id is kept for the next frame. The card is scrolled into view only on the frame
    // its focus arrives, so the list stays free to scroll while a card keeps the focus.
    if (r.focused) {
        state.ui.results_focused_this_frame = r.id;
        if (state.ui.results_focused_last_frame != r.id) ImGui::ScrollToRect(window, ImRect(r.min, r.max));
    }
    if (r.over_card) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (r.clicked) queue(state.pending, act::OpenNotePath{note.path, OpenAs::Keep});
    return r.height();
}

}  // namespace

// ---- Pure parts ----

bool results_page_shown(const AppState& state) {
    // The page shows while the trimmed query is not empty and the results have not been dismissed.
    return !trim_query(state.query).empty() && !state.results_dismissed;
}

// Returns a view into `text`, so it is valid only as long as `text` is. For example, " ab "
// becomes "ab", and a query of only white space becomes empty.
std::string_view trim_query(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t next = start;
        if (!is_query_space(utf8_next(text, next))) break;
        start = next;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character.
        size_t back = end - 1;
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
        size_t probe = back;
        if (!is_query_space(utf8_next(text, probe))) break;
        end = back;
    }
    return text.substr(start, end - start);
}

DisplayText results_title_text(std::string_view query) {
    return tr_fmt("「{query}」の検索結果", "Results for “{query}”", {{"query", trim_query(query)}});
}

DisplayText results_count_text(size_t hits, size_t total) {
    return tr_fmt("{hits} 件 / 全 {total} ノート", "{hits} of {total} notes",
                  {{"hits", static_cast<unsigned long long>(hits)}, {"total", static_cast<unsigned long long>(total)}});
}

std::vector<SearchHelpItem> search_help_items() {
    return {
        {tr("語 語", "word word"), tr("AND・部分一致", "AND, substring")},
        {"\"…\"", tr("フレーズ", "phrase")},
        {tr("-語", "-word"), tr("除外", "exclude")},
        {"tag:", tr("タグ", "tag")},
        {"path:", tr("パス", "path")},
        {"title:", tr("タイトル", "title")},
        {"Enter", tr("先頭を開く", "open top result")},
        {"↓", tr("結果へ移動", "move to results")},
    };
}

// A start inside a character moves back to where that character begins, and an end inside one
// moves forward past it. Positions beyond the text stay as they are. In "aé" (é is bytes 1–2), the
// range (2, 2) becomes (1, 3).
std::vector<ByteRange> snap_ranges_to_chars(std::string_view text, std::span<const ByteRange> ranges) {
    auto inside_char = [&](size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::vector<ByteRange> out;
    out.reserve(ranges.size());
    for (ByteRange r : ranges) {
        if (r.first <= text.size()) {
            while (r.first > 0 && inside_char(r.first)) --r.first;
        }
        if (r.second <= text.size()) {
            while (inside_char(r.second)) ++r.second;
        }
        out.push_back(r);
    }
    return out;
}

// ---- Drawing ----

WidgetResponse small_text_button(const char* id, DisplayView text, Color text_color, Color hover_fill) {
    FramedButtonStyle s;
    s.text_size = 12.0f;
    s.text_color = text_color;
    s.hover_fill = hover_fill;
    s.rounding = 6.0f;
    s.padding = ImVec2(6.0f, 2.0f);
    return framed_button(id, text, s);
}

// Item spacing is zeroed so that all positions below are exact. The close button is placed first
// at the right end, and the title then gets what is left.
void search_results_header(const std::vector<Note>& notes, const std::string& query,
                           const std::vector<SearchHit>& hits, std::vector<AppAction>& pending, Palette palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const ImVec2 origin = window->DC.CursorPos;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const DisplayText title = results_title_text(query);
    const DisplayText count = results_count_text(hits.size(), notes.size());

    // "✖ Close search" at the right end: a frameless button whose frame shows on hover.
    const DisplayView close = tr("✖ 検索を終了", "✖ Close search");
    FramedButtonStyle cs;
    cs.text_size = 12.0f;
    cs.text_color = palette.colors[PAL_TEXT];
    cs.hover_fill = palette.colors[PAL_HOVER];
    cs.rounding = 6.0f;
    cs.padding = ImVec2(8.0f, 4.0f);
    const ImVec2 close_size = framed_button_size(close, cs);
    const ImVec2 title_size0 = text_size(title, 17.0f);
    const ImVec2 count_size = text_size(count, 12.0f);
    const float row_h = std::max({28.0f, title_size0.y, close_size.y});
    RtlRow row(origin.x + width, origin.y, row_h, 6.0f);
    row.place(close_size.x, close_size.y);
    WidgetResponse c = framed_button("pn-close-search", close, cs);
    test_registry_record("results:close", c.min, c.max);
    // Closing clears the query, which hides the page through results_page_shown.
    if (c.clicked) queue(pending, act::SetQuery{""});

    // Title, 8 points, count; the title gives way when the row is narrow.
    const float title_room = std::max(20.0f, row.left() - origin.x - 8.0f - count_size.x - 8.0f);
    const DisplayText shown = ellipsize(title, 17.0f, title_room);
    const ImVec2 ts = text_size(shown, 17.0f);
    place_item(ImVec2(origin.x, centered_y(origin.y, row_h, ts.y)));
    WidgetResponse t = plain_label(shown, 17.0f, palette.colors[PAL_TEXT]);
    test_registry_record("results:title", t.min, t.max);
    place_item(ImVec2(origin.x + ts.x + 8.0f, centered_y(origin.y, row_h, count_size.y)));
    WidgetResponse n;
    {
        // A right-to-left count is laid out in its own place beside the title, not against
        // the page's right edge, where "Close search" stands.
        ContentRight box(origin.x + ts.x + 8.0f + count_size.x);
        n = script_aware_label(palette, count);
    }
    test_registry_record("results:count", n.min, n.max);

    // Every item was placed by hand, so the cursor returns to the origin and one Dummy the row's
    // full size advances the layout.
    place_item(origin);
    ImGui::Dummy(ImVec2(width, row_h));
    ImGui::PopStyleVar();
}

// The help items flow in wrapping lines, each example followed by its description; the whole grid
// is recorded as one rectangle.
void search_help_grid(Color color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginGroup();
    WrapRow row(10.0f, 3.0f);
    for (const SearchHelpItem& item : search_help_items()) {
        const DisplayText text = item.example + " " + item.description;
        row.place(text_size(text, 10.5f).x);
        plain_label(text, 10.5f, color);
    }
    ImGui::EndGroup();
    test_registry_record("results:help", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopStyleVar();
}

namespace {

// The results' cards with their kept heights and tops, made again when the results, the note
// list or the card width change.
CardStack& result_cards(AppState& state, float card_width) {
    UiState& ui = state.ui;
    UiState::ResultCards& cards = ui.result_cards;
    auto& heights = ui.results_card_heights;
    // Heights are indexed by note, so a change in the note count throws them all away and forces a
    // rebuild.
    if (heights.size() != state.notes.size()) {
        heights.assign(state.notes.size(), 0.0f);
        cards.made = false;
    }
    if (cards.made && cards.results_generation == state.results_generation &&
        cards.result_count == state.results.size() && cards.result_storage == state.results.data() &&
        cards.note_count == state.notes.size() && cards.card_width == card_width)
        return cards.stack;
    std::vector<size_t> items;
    std::vector<float> kept;
    items.reserve(state.results.size());
    kept.reserve(state.results.size());
    for (size_t k = 0; k < state.results.size(); ++k) {
        const SearchHit& hit = state.results[k];
        // Hits whose note index is out of range are left out of the stack.
        if (hit.note_index >= state.notes.size()) continue;
        items.push_back(k);
        const float h = heights[hit.note_index];
        kept.push_back(h > 0.0f ? h : estimated_card_height(hit, card_width));
    }
    cards.stack = CardStack(CardStack::Gap::After, CARD_GAP);
    cards.stack.assign(std::move(items), std::move(kept));
    cards.results_generation = state.results_generation;
    cards.result_count = state.results.size();
    cards.result_storage = state.results.data();
    cards.note_count = state.notes.size();
    cards.card_width = card_width;
    cards.made = true;
    return cards.stack;
}

}  // namespace

// The previous frame's focused id moves to results_focused_last_frame before any card records a
// new one. Cards are drawn only near the clip rectangle; the others advance y by their kept
// heights. A Dummy of the whole stack's height then gives the scroll area its full extent.
void search_results_list(AppState& state) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    g_stats = ResultsFrameStats{};
    UiState& ui = state.ui;
    ui.results_focused_last_frame = ui.results_focused_this_frame;
    ui.results_focused_this_frame = 0;

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const ImVec2 start = window->DC.CursorPos;
    const ImVec2 origin(start.x + LIST_INSET, start.y + LIST_INSET);
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float card_width = std::max(1.0f, avail - 2.0f * LIST_INSET);
    CardStack& cards = result_cards(state, card_width);

    // Draws card k at `y` and keeps its height; returns y below it.
    const auto draw = [&](size_t k, float y, bool take_focus) {
        // Snippets are filled on first draw only; a filled snippet that is empty is not filled
        // again.
        SearchHit& hit = state.results[cards.item(k)];
        // The search leaves snippets uncut; the cards that show cut theirs.
        if (!hit.snippet_filled && hit.snippet.empty())
            fill_hit_snippet(hit, state.notes[hit.note_index], state.highlight_terms);
        ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
        const float h = result_card(state, hit, card_width, take_focus);
        if (take_focus) state.focus_first_result = false;
        // The measured height is kept both per note, so it outlasts a rebuild, and in the stack,
        // so the tops below it move.
        ui.results_card_heights[hit.note_index] = h;
        cards.set_height(k, h);
        ++g_stats.cards_drawn;
        return cards.advance(y, h);
    };
    // The first card is drawn wherever it is when it is to take the keyboard focus; the others
    // only near the visible part, found through the kept tops.
    size_t k = 0;
    // Drawing the first card with take_focus clears focus_first_result, so the focus is moved only
    // once.
    if (!cards.empty() && state.focus_first_result) {
        draw(0, origin.y, true);
        k = 1;
    }
    // The clip rectangle's top minus the margin is converted to stack coordinates by subtracting
    // origin.y, and the first card reaching it is found from the kept tops.
    k = std::max(k, cards.first_reaching(window->ClipRect.Min.y - CARD_VISIBLE_MARGIN - origin.y));
    if (k < cards.size()) {
        const float bottom = window->ClipRect.Max.y + CARD_VISIBLE_MARGIN;
        for (float y = origin.y + cards.top(k); k < cards.size() && y <= bottom; ++k)
            y = card_near_view(y, cards.height(k)) ? draw(k, y, false) : cards.advance(y, cards.height(k));
    }
    // Every card not drawn this frame counts as skipped.
    g_stats.cards_skipped = cards.size() - g_stats.cards_drawn;
    place_item(start);
    // The height runs from the list's start to the bottom of the last card, plus the inset at both
    // ends.
    ImGui::Dummy(ImVec2(avail, origin.y + cards.total() - start.y + LIST_INSET));
    ImGui::PopStyleVar();
}

void search_results_page(AppState& state) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const Palette& pal = state.palette;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));

    search_results_header(state.notes, state.query, state.results, state.pending, pal);
    ImGui::Dummy(ImVec2(0, 6.0f));
    // The summary button shows only when there are hits.
    if (!state.results.empty()) {
        WidgetResponse r = primary_button(pal.colors[PAL_ACCENT], pal.colors[PAL_ON_ACCENT],
                                          tr("✨ この検索結果を AI で横断まとめ", "✨ Summarize these results with AI"), true);
        test_registry_record("results:summarize", r.min, r.max);
        attach_hover_text(r, tr("上位 12 件のノートをまとめて AI に渡し、共通点・食い違い・次の一手を出します",
                                "Sends the top 12 notes to the AI and returns common themes, conflicts and next steps"));
        if (r.clicked) queue(state.pending, act::SummarizeSearchResults{});
        ImGui::Dummy(ImVec2(0, 4.0f));
    }
    search_help_grid(pal.colors[PAL_MUTED_TEXT]);
    ImGui::Dummy(ImVec2(0, 6.0f));

    if (state.results.empty()) {
        empty_state(pal, "🔍", tr("一致するノートがありません", "No matching notes"),
                    tr("語を減らすか、`tag:` `path:` の指定を外してみてください",
                       "Try fewer words, or remove `tag:` / `path:` filters"));
        // The style pushed at the top must be popped on this early return too.
        ImGui::PopStyleVar();
        return;
    }
    // A new search starts at the top of its list; going back to the same results keeps the place.
    const std::string_view query = trim_query(state.query);
    const bool new_search = query != state.ui.results_list_query;
    if (new_search) state.ui.results_list_query.assign(query);
    // The transparent child background only has to last until BeginChild has read it.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("pn-results-scroll", ImVec2(0, 0), false);
    ImGui::PopStyleColor();
    // The scroll resets only when the trimmed query differs from the one last listed.
    if (new_search) ImGui::SetScrollY(0.0f);
    search_results_list(state);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// The counts from the most recent list frame.
ResultsFrameStats results_last_frame_stats() { return g_stats; }

// Dropping the heights forces the card stack to be rebuilt, and clearing the kept query makes the
// next results page start at the top.
void results_forget_card_heights(AppState& state) {
    state.ui.results_card_heights.clear();
    state.ui.result_cards.made = false;
    state.ui.results_list_query.clear();
}
