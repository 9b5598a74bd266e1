/*
 * Builds the program's own widgets over ImGui's internal API. These are labels drawn from shaped
 * text through the font atlas, buttons that paint their own fill and outline from the theme's
 * per-state visuals, hover texts, layout helpers that place items by screen position, and the
 * holding of characters typed while a field is still gaining focus. Most widgets follow one path:
 * return if the window skips items, register the text's characters with `want` so the next atlas
 * build bakes them, reserve the rectangle with ItemSize and ItemAdd, draw to the window's draw
 * list, and record rectangles or text in the test registry. Right-to-left text is drawn word by
 * word from the right edge. One file-level list of dialog window ids is shared by
 * mark_dialog_window and behind_a_dialog.
 */
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "markdown/layout.hpp"
#include "shape/shaping.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"
#include "ui/test_registry.hpp"
#include "ui/text_field.hpp"
#include "ui/theme.hpp"

namespace {

// Works on a copy; the caller's colour is left unchanged.
Color with_alpha(Color c, uint8_t a) {
    c.a = a;
    return c;
}

// Registers the text's characters with the font atlas so that the next build has them (in the
// bold chain for bold text).
void want(std::string_view text, bool bold = false) {
    font_atlas().want_text(text, bold ? FaceStyle::Bold : FaceStyle::Regular);
}

// The face of interface text: the regular one, or for bold text the bold chain's own face once
// it is baked (until then the regular one, drawn twice a little apart).
StyledFont label_font(float size, bool bold) {
    return styled_font(FontFamily::Proportional, bold ? FaceStyle::Bold : FaceStyle::Regular, size);
}

// Text drawn in a face at a position; also recorded for tests.
void draw_run(ImDrawList* list, ImVec2 pos, std::string_view text, const StyledFont& f, ImU32 col, bool bold) {
    want(text, bold);  // shaped words carry glyph slots the atlas must bake
    // The test registry is given the same text, position, size, colour and face that are drawn.
    test_registry_record_text(text, pos, f.size, col, bold, f.font);
    const char* end = text.data() + text.size();
    list->AddText(f.font, f.size, pos, col, text.data(), end);
    // A face without a baked bold draws the same text a second time, offset right by
    // drawn_bold_offset.
    if (f.synth_bold) list->AddText(f.font, f.size, ImVec2(pos.x + drawn_bold_offset(f.size), pos.y), col, text.data(), end);
}

// Adds an item of `size` at the cursor that senses clicks; fills the response.
WidgetResponse clickable_item(ImGuiID id, ImVec2 size) {
    WidgetResponse r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    r.min = bb.Min;
    r.max = bb.Max;
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(bb, id)) return r;
    bool hovered = false, held = false;
    r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    r.hovered = hovered;
    r.pressed = held;
    r.focused = ImGui::IsItemFocused();
    if (enter_on_focused_item()) r.clicked = true;
    return r;
}

// Always returns at least one element: "" gives one empty line, and "a\n" gives "a" and "".
// Carriage returns stay in the lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// The lines of `text`: its line feeds, and when `wrap` is above 0, within each paragraph the
// line breaker's opportunities at that width, as the viewer breaks its lines.
std::vector<std::string_view> text_lines(std::string_view text, float size, float wrap, bool bold = false) {
    // With no wrap width, lines break only at line feeds.
    if (wrap <= 0.0f) return split_lines(text);
    const StyledFont font = label_font(size, bold);
    auto width = [&](std::string_view s) { return font.width(s); };
    std::vector<std::string_view> lines;
    for (std::string_view para : split_lines(text)) {
        // A paragraph that fits is kept whole and skips the line breaker.
        if (width(para) <= wrap) {
            lines.push_back(para);
            continue;
        }
        // The same width measure is passed for both of wrap_line_spans's measuring callbacks.
        auto range = [&](size_t b, size_t e) { return width(para.substr(b, e - b)); };
        for (const auto& [b, e] : wrap_line_spans(para, wrap, range, range)) {
            std::string_view line = para.substr(b, e - b);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            lines.push_back(line);
        }
    }
    return lines;
}

// Lines of text drawn one under the other from `pos`, without adding an item.
void draw_lines(ImDrawList* list, ImVec2 pos, const std::vector<std::string_view>& lines, float size, Color color,
                bool bold) {
    const StyledFont font = label_font(size, bold);
    const ImU32 col = to_imu32(color);
    for (std::string_view line : lines) {
        draw_run(list, pos, line, font, col, bold);
        // Each line advances by exactly the font size, with no extra leading; lines_size counts
        // heights the same way.
        pos.y += size;
    }
}

// Text drawn at a size and a position, without adding an item; wrapped at `wrap` points when
// it is above 0.
void draw_text(ImDrawList* list, ImVec2 pos, std::string_view text, float size, Color color, float wrap = 0.0f,
               bool bold = false) {
    if (wrap > 0.0f) {
        draw_lines(list, pos, text_lines(text, size, wrap, bold), size, color, bold);
        return;
    }
    draw_run(list, pos, text, label_font(size, bold), to_imu32(color), bold);
}

// One line of text drawn exactly at `pos`. The toolkit draws a text from the whole pixel left of
// its position, which is right for a text on its own; the words of a line placed one by one
// (right to left) would each move left by up to a pixel, and a space between them, two pixels
// at small sizes, all but close ("ה-titleשבכותרת"). Moved back by that fraction, they stand
// as the toolkit draws the same line in one piece.
void draw_text_at_fraction(ImDrawList* list, ImVec2 pos, std::string_view text, float size, Color color, bool bold) {
    // Only vertices added by this call, from index `first` on, are shifted. Example: pos.x 100.6
    // gives a fraction of 0.6, added to each of those vertices.
    const int first = list->VtxBuffer.Size;
    draw_text(list, pos, text, size, color, 0.0f, bold);
    const float fraction = pos.x - std::floor(pos.x);
    for (int i = first; i < list->VtxBuffer.Size; ++i) list->VtxBuffer[i].pos.x += fraction;
}

// The size of lines drawn one under the other. As the toolkit counts, a final line feed adds
// no empty line of its own.
ImVec2 lines_size(const std::vector<std::string_view>& lines, float size, bool bold = false) {
    const StyledFont font = label_font(size, bold);
    ImVec2 s(0.0f, 0.0f);
    for (std::string_view line : lines) s.x = std::max(s.x, font.width(line));
    size_t count = lines.size();
    // Example: "a\n" splits into "a" and "", which counts as one line of height `size`. A single
    // empty line still counts as one.
    if (count > 1 && lines.back().empty()) --count;
    // Never lower than one line, even for an empty list.
    s.y = std::max(size, size * static_cast<float>(count));
    return s;
}

}  // namespace

namespace {
// The windows marked as dialogs' (a handful: one per kind of dialog), by id.
std::vector<ImGuiID> g_dialog_windows;
}  // namespace

// Each window id is kept once, however often the dialog marks itself.
void mark_dialog_window() {
    const ImGuiID id = ImGui::GetCurrentWindow()->ID;
    if (std::find(g_dialog_windows.begin(), g_dialog_windows.end(), id) == g_dialog_windows.end())
        g_dialog_windows.push_back(id);
}

// Used by the hover texts so they do not show through a dialog. It walks ImGui's window list from
// the current window's root onward and looks for a marked dialog window.
bool behind_a_dialog() {
    const ImGuiContext& g = *GImGui;
    if (!g.CurrentWindow || g_dialog_windows.empty()) return false;
    const ImGuiWindow* root = g.CurrentWindow->RootWindow;
    // The windows are kept back to front: a dialog shown after the root lies in front of it.
    bool root_seen = false;
    for (const ImGuiWindow* w : g.Windows) {
        if (w == root) {
            root_seen = true;
        } else if (root_seen && (w->Active || w->WasActive) &&
                   std::find(g_dialog_windows.begin(), g_dialog_windows.end(), w->ID) != g_dialog_windows.end()) {
            return true;
        }
    }
    return false;
}

void attach_hover_text(const WidgetResponse& r, DisplayView text) {
    if (r.hovered) show_hover_text(text);
}

namespace {

// A hover text's box as wide as its widest line (`widest`), up to 32 characters' room; `draw`
// fills it with the label, which wraps within that width.
template <class Draw>
void hover_tooltip(float widest, const Draw& draw) {
    const float size = ImGui::GetFontSize();
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    // ImGui's packed text colour is unpacked channel by channel with its shift constants, into the
    // program's Color.
    const Color color{uint8_t(col >> IM_COL32_R_SHIFT), uint8_t(col >> IM_COL32_G_SHIFT), uint8_t(col >> IM_COL32_B_SHIFT),
                      uint8_t(col >> IM_COL32_A_SHIFT)};
    ImGui::BeginTooltip();
    {
        // The box's right edge is the widest line plus 1, held between 1 and 32 times the font
        // size. Example: at a 13-point font, the cap is 416.
        ContentRight right(ImGui::GetCursorScreenPos().x + std::clamp(widest + 1.0f, 1.0f, size * 32.0f));
        draw(LabelOptions{size, color, false, true});
    }
    ImGui::EndTooltip();
}

// The width of the widest line of a hover text.
float hover_text_width(DisplayView text) {
    const StyledFont font = label_font(ImGui::GetFontSize(), false);
    float width = 0.0f;
    // Lines are taken only at line feeds, so this is the width before any wrapping.
    for (std::string_view line : split_lines(text.text())) width = std::max(width, font.width(line));
    return width;
}

}  // namespace

void show_hover_text(DisplayView text) {
    // An empty text, or a window that lies behind a dialog, shows no tooltip.
    if (text.empty() || behind_a_dialog()) return;
    // The label wraps (or, right to left, places its words from the right edge) within the box.
    hover_tooltip(hover_text_width(text), [&](const LabelOptions& options) { shaped_text_label(options, text); });
}

void attach_path_hover_text(const WidgetResponse& r, std::string_view path, DisplayView note) {
    if (!r.hovered || path.empty() || behind_a_dialog()) return;
    // Shaped whole and drawn as it is: one left-to-right piece, placed from the left.
    const DisplayText shown = shaped_path(path);
    // The box is as wide as the larger of the shaped path and the note's widest line.
    const float width = std::max(label_font(ImGui::GetFontSize(), false).width(shown.view()), hover_text_width(note));
    hover_tooltip(width, [&](const LabelOptions& options) {
        sized_text_label(options, shown);
        if (!note.empty()) shaped_text_label(options, note);
    });
}

bool enter_on_focused_item() {
    // The toolkit puts the keyboard focus on a window's first item when it appears, without
    // drawing it: only a focus the user can see (moved there with Tab or the arrows) takes Enter.
    if (!ImGui::IsItemFocused() || GImGui->NavDisableHighlight) return false;
    // Passing false for repeat means only the first press counts, not auto-repeat.
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

bool second_click_of_double() {
    const ImGuiIO& io = ImGui::GetIO();
    // True on the release that ends a double click, not on its second press.
    return io.MouseReleased[0] && io.MouseClickedLastCount[0] == 2;
}

namespace {

// A row of a menu or a list: the toolkit's selectable row (hover, click, keyboard), with its text
// drawn as the labels are: shaped, recorded for tests, and in a right-to-left interface a
// right-to-left text placed at the row's right end.
bool shaped_selectable(DisplayView shown, bool selected, const std::string& registry_id, ImGuiSelectableFlags flags) {
    // The Selectable gets a hidden "##" label and the text's width, and the text is drawn by hand
    // afterwards at the line's text baseline offset. It returns whether the row was chosen even
    // when the row is clipped and not drawn.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const StyledFont font = label_font(ImGui::GetFontSize(), false);
    const float w = font.width(shown.text());
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const std::string id = "##" + registry_id;
    const bool chosen =
        ImGui::Selectable(id.c_str(), selected, flags | ImGuiSelectableFlags_SpanAvailWidth, ImVec2(w, 0.0f));
    test_registry_record_last_item(registry_id);
    if (!ImGui::IsItemVisible()) return chosen;
    float x = pos.x;
    // In a right-to-left interface, right-to-left text is right-aligned to the work rectangle, but
    // never starts left of the row's own start.
    if (ui_is_rtl() && shown.rtl()) x = std::max(pos.x, window->WorkRect.Max.x - w);
    draw_run(window->DrawList, ImVec2(x, pos.y), shown.text(), font, ImGui::GetColorU32(ImGuiCol_Text), false);
    return chosen;
}

}  // namespace

bool popup_menu_open() {
    // With no context there are no pop-ups to ask about. Otherwise any pop-up at any level counts.
    if (!ImGui::GetCurrentContext()) return false;
    return ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

bool menu_entry(DisplayView text, const char* registry_id) {
    // As the toolkit's own menu entries: chosen on release, and the keyboard follows the pointer.
    return shaped_selectable(text, false, registry_id,
                             ImGuiSelectableFlags_SelectOnRelease | ImGuiSelectableFlags_SetNavIdOnHover);
}

bool list_entry(DisplayView text, bool selected, const std::string& registry_id) {
    return shaped_selectable(text, selected, registry_id, ImGuiSelectableFlags_None);
}

// ---- Text ----

void draw_wrapped_text(ImDrawList* list, ImVec2 pos, DisplayView text, float size, Color color, float wrap) {
    draw_text(list, pos, text.text(), size, color, wrap);
}

ImFont* proportional_font(float size) {
    ImFont* f = font_atlas().font_for(FontFamily::Proportional, size).font;
    // Falls back to ImGui's current font when the atlas has no proportional font for that size.
    return f ? f : ImGui::GetFont();
}

ImVec2 text_size(DisplayView shown, float size, float wrap_width) {
    const std::string_view text = shown.text();
    // Wrapped text is measured through the same line breaking the labels draw with. Unwrapped text
    // uses ImGui's measure, with the height kept at least `size`.
    if (wrap_width > 0.0f) return lines_size(text_lines(text, size, wrap_width), size);
    ImVec2 s = proportional_font(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    s.y = std::max(s.y, size);
    return s;
}

// Returns the text unchanged when it fits. Otherwise it keeps the longest whole-character prefix
// that fits together with the ellipsis; when no character fits, the result is the ellipsis alone.
DisplayText ellipsize(DisplayView shown, float size, float max_width, bool bold) {
    // Measured in the face the text is drawn in: a bold title is wider than its regular letters.
    const std::string_view text = shown.text();
    const StyledFont face = label_font(size, bold);
    if (face.width(text) <= max_width) return shown;
    // The single-character ellipsis is used only if the face has that glyph; otherwise three full
    // stops are used.
    const DisplayView ellipsis = face.font->FindGlyphNoFallback(0x2026) ? DisplayView("\xE2\x80\xA6") : DisplayView("...");
    const float ell_w = face.width(ellipsis.text());
    // Cut at character boundaries: the longest prefix that fits with the ellipsis.
    size_t fit = 0;
    for (size_t i = 0; i < text.size();) {
        size_t next = i;
        utf8_next(text, next);
        if (face.width(text.substr(0, next)) + ell_w > max_width) break;
        fit = next;
        i = next;
    }
    return shown.substr(0, fit) + ellipsis;
}

std::string shown_title(std::string_view title) {
    if (title.size() <= TITLE_SHOWN_BYTES) return std::string(title);
    // The byte cap is cut back to a UTF-8 character boundary, so no character is split before the
    // ellipsis.
    return std::string(title.substr(0, utf8_floor_boundary(title, TITLE_SHOWN_BYTES))) + "\xE2\x80\xA6";
}

namespace {

// The bytes of `head` that title_in_lines keeps before its ellipsis; nothing when all of it fits.
std::optional<size_t> title_cut(std::string_view head, float size, float wrap, bool bold, size_t max_lines) {
    // There is no cut when there is no wrap width, when max_lines is 0, or when the wrapped text
    // already fits within max_lines.
    if (wrap <= 0.0f || max_lines == 0) return std::nullopt;
    const std::vector<std::string_view> lines = text_lines(head, size, wrap, bold);
    if (lines.size() <= max_lines) return std::nullopt;
    // The lines kept as they are, then the last one with an ellipsis that fits beside it.
    const std::string_view last = lines[max_lines - 1];
    const StyledFont font = label_font(size, bold);
    const float room = wrap - font.width("\xE2\x80\xA6");
    size_t fit = last.size();
    while (fit > 0 && font.width(last.substr(0, fit)) > room) fit = utf8_prev(last, fit);
    // The offset of the last kept line inside head, plus its kept bytes. This depends on
    // text_lines returning views into head itself.
    return static_cast<size_t>(last.data() - head.data()) + fit;
}

}  // namespace

// Caps the bytes first, then the lines. When the line cut applies, any ellipsis left by the byte
// cap falls in the dropped tail and is replaced by one at the cut.
std::string title_in_lines(std::string_view title, float size, float wrap, bool bold, size_t max_lines) {
    const std::string head = shown_title(title);
    const std::optional<size_t> keep = title_cut(head, size, wrap, bold, max_lines);
    if (!keep) return head;
    return head.substr(0, *keep) + "\xE2\x80\xA6";
}

DisplayText title_in_lines(DisplayView title, float size, float wrap, bool bold, size_t max_lines) {
    // The same two steps on shaped text, so the result stays a DisplayText with its shaping kept.
    const DisplayText head = title.size() <= TITLE_SHOWN_BYTES
                                 ? DisplayText(title)
                                 : title.substr(0, utf8_floor_boundary(title.text(), TITLE_SHOWN_BYTES)) + "\xE2\x80\xA6";
    const std::optional<size_t> keep = title_cut(head.view(), size, wrap, bold, max_lines);
    if (!keep) return head;
    return DisplayView(head).substr(0, *keep) + "\xE2\x80\xA6";
}

// A wrapping label breaks at the available width. A non-wrapping label wider than that room is
// ellipsized to it. The item is the rectangle of the drawn lines, and it reports a click when
// hovered and the left button was pressed this frame.
WidgetResponse sized_text_label(const LabelOptions& options, DisplayView display) {
    WidgetResponse r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return r;
    const std::string_view text = display.text();
    want(text, options.bold);
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    DisplayText cut;
    std::string_view shown = text;
    float wrap = 0.0f;
    if (options.wrap) {
        wrap = avail;
    } else if (text_size(display, options.size).x > avail) {
        cut = ellipsize(display, options.size, avail);
        shown = cut.view();
    }
    const std::vector<std::string_view> lines = text_lines(shown, options.size, wrap, options.bold);
    ImVec2 size = lines_size(lines, options.size, options.bold);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size);
    r.min = bb.Min;
    r.max = bb.Max;
    // An id of 0 makes the item non-interactive, though IsItemHovered still works on its
    // rectangle.
    if (!ImGui::ItemAdd(bb, 0)) return r;
    draw_lines(window->DrawList, pos, lines, options.size, options.color, options.bold);
    r.hovered = ImGui::IsItemHovered();
    r.clicked = r.hovered && ImGui::IsMouseClicked(0);
    return r;
}

// No wrapping or ellipsis: lines come only from line feeds, and the item is their full size.
WidgetResponse plain_label(DisplayView display, float size, Color color, bool bold) {
    WidgetResponse r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return r;
    const std::string_view text = display.text();
    want(text, bold);
    ImVec2 s = lines_size(split_lines(text), size, bold);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + s.x, pos.y + s.y));
    ImGui::ItemSize(s);
    r.min = bb.Min;
    r.max = bb.Max;
    if (!ImGui::ItemAdd(bb, 0)) return r;
    draw_text(window->DrawList, pos, text, size, color, 0.0f, bold);
    r.hovered = ImGui::IsItemHovered();
    return r;
}

bool ui_is_rtl() { return script_is_rtl(LANGUAGES[current_language()].script); }

WidgetResponse script_aware_label(const Palette& palette, DisplayView text) {
    return script_aware_label_str(palette.colors[PAL_MUTED_TEXT], text);
}

WidgetResponse script_aware_label_str(Color color, DisplayView text) {
    // Only right-to-left text in a right-to-left interface takes the word-by-word label. Both
    // paths draw at 12 points.
    if (ui_is_rtl() && text.rtl()) return rtl_label(text, 12.0f, color, false);
    return plain_label(text, 12.0f, color);
}

WidgetResponse lang_label(DisplayView text, float size, Color color) {
    if (ui_is_rtl() && text.rtl()) return rtl_label(text, size, color, false);
    return sized_text_label(LabelOptions{size, color, false, true}, text);
}

namespace {

// Right-to-left paragraphs of a text shaped right to left, each line's words placed from the
// right edge (in the bold face when `bold`).
WidgetResponse rtl_words_label(DisplayView shown, float size, Color color, bool bold) {
    // Each line-feed piece is drawn word by word from the right edge of the available room. A word
    // that would cross the left edge starts a new row. The item is the rectangle from the leftmost
    // word to the right edge.
    WidgetResponse r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return r;
    want(shown.text(), bold);
    const float space = text_size(" ", size).x;
    const ImVec2 start = window->DC.CursorPos;
    const float right = start.x + std::max(1.0f, ImGui::GetContentRegionAvail().x);
    float y = start.y;
    float min_x = right;
    for (std::string_view piece : split_lines(shown.text())) {
        // The line is in visual order (the bidirectional algorithm put it so when it was shaped):
        // its words from the last one are in reading order, each drawable left to right, and a
        // line placed word by word from the right edge stands as the whole line would.
        std::vector<std::string_view> words;
        size_t pos = 0;
        // Runs of spaces give no empty words, and the last word, with no space after it, is still
        // taken.
        while (pos <= piece.size()) {
            size_t sp = piece.find(' ', pos);
            if (sp == std::string_view::npos) sp = piece.size();
            if (sp > pos) words.push_back(piece.substr(pos, sp - pos));
            pos = sp + 1;
        }
        // Reversing turns the visual left-to-right order into the order in which words are laid
        // from the right.
        std::reverse(words.begin(), words.end());
        float x = right;
        bool row_has_word = false;
        const StyledFont font = label_font(size, bold);
        for (std::string_view word : words) {
            const float w = font.width(word);
            // A row breaks only when it already holds a word, so one word wider than the room is
            // still drawn, running past the left edge. The 0.5 tolerance keeps a line that was
            // measured to fit on one row.
            if (row_has_word && x - w < start.x - 0.5f) {  // a line measured to fit stays one line
                y += size + 1.0f;
                x = right;
            }
            draw_text_at_fraction(window->DrawList, ImVec2(x - w, y), word, size, color, bold);
            min_x = std::min(min_x, x - w);
            x -= w + space;
            row_has_word = true;
        }
        // Each paragraph ends with the same size + 1 advance as a wrapped row.
        y += size + 1.0f;
    }
    // The parent's cursor moves past the rectangle the words used.
    const float left = std::min(min_x, right);
    // Taking 1 off y removes the gap after the last row. The rectangle starts at the leftmost word
    // drawn.
    const ImRect bb(ImVec2(left, start.y), ImVec2(right, std::max(start.y, y - 1.0f)));
    // The cursor goes to the rectangle's top-left so that ItemSize counts the room from there.
    ImGui::SetCursorScreenPos(bb.Min);
    ImGui::ItemSize(bb.GetSize());
    r.min = bb.Min;
    r.max = bb.Max;
    if (ImGui::ItemAdd(bb, 0)) r.hovered = ImGui::IsItemHovered();
    return r;
}

}  // namespace

WidgetResponse rtl_label(DisplayView text, float size, Color color, bool strong) {
    (void)strong;
    return rtl_words_label(text, size, color, false);
}

WidgetResponse shaped_text_label(const LabelOptions& options, DisplayView text) {
    if (text.rtl()) return rtl_words_label(text, options.size, options.color, options.bold);
    return sized_text_label(options, text);
}

// A single line is shaped and drawn on its own. Several lines with no right-to-left line are
// shaped again as one text and drawn by sized_text_label. Mixed lines become one label each inside
// a group, with 1 point of vertical spacing, the same gap rtl_words_label leaves between rows.
WidgetResponse shaped_text_label(const LabelOptions& options, std::string_view text) {
    // Lines are told apart at line feeds; each is shaped on its own, in the direction of its own
    // first strong character.
    const std::vector<std::string_view> lines = split_lines(text);
    std::vector<DisplayText> shown;
    shown.reserve(lines.size());
    bool any_rtl = false;
    for (std::string_view line : lines) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        shown.push_back(shaped_note_text(line));
        any_rtl = any_rtl || shown.back().rtl();
    }
    if (shown.size() == 1) return shaped_text_label(options, shown.front());
    if (!any_rtl) return sized_text_label(options, shaped_note_text(text));
    WidgetResponse r;
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
    for (const DisplayText& line : shown) shaped_text_label(options, line);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    return r;
}

void shaped_label(std::string_view text, float size, Color color, bool strong) {
    shaped_text_label(LabelOptions{size, color, strong, true}, text);
}

DisplayText shaped_note_text(std::string_view text) { return shape_text(text, false); }

DisplayText shaped_path(std::string_view path) {
    // A path that needs no shaping is kept plain. Otherwise it is wrapped in a left-to-right
    // isolate before shaping, so it reads as one left-to-right piece.
    if (!needs_shaping(path)) return DisplayText::plain(path);
    return shape_text(ltr_isolate(path), false);
}

// ---- Buttons and chips ----

void item_state_outline() {
    // Draws the theme's active or hovered stroke over the last item, at the style's frame
    // rounding. Nothing is drawn when the item is idle or when that state's stroke is transparent
    // or zero width.
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    if (!active && !hovered) return;
    const ThemeVisuals& theme = current_ui_style().visuals;
    const WidgetVisuals& state = active ? theme.active : theme.hovered;
    if (state.stroke.w <= 0.0f || state.stroke_width <= 0.0f) return;
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                        ImGui::ColorConvertFloat4ToU32(state.stroke), ImGui::GetStyle().FrameRounding, 0,
                                        state.stroke_width);
}

WidgetResponse icon_button(Color hover, Color icon_color, DisplayView icon, DisplayView hover_text, float size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    want(icon.text());
    // The id is built from the icon and hover text, so two buttons with the same icon and hover
    // text in one id scope share an id.
    std::string id_text = std::string(icon.text()) + "##" + std::string(hover_text.text());
    const ImGuiID id = window->GetID(id_text.c_str());
    WidgetResponse r = clickable_item(id, ImVec2(size, size));
    if (!ImGui::IsItemVisible()) return r;
    const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
    // The hover or focus circle has a diameter equal to `size`. The glyph is 52% of it and
    // centred; at size 34, the glyph is 17.68 points.
    if (r.hovered || r.focused) window->DrawList->AddCircleFilled(c, size * 0.5f, to_imu32(hover), 32);
    const float glyph = size * 0.52f;
    const ImVec2 ts = text_size(icon, glyph);
    draw_text(window->DrawList, ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f), icon.text(), glyph, icon_color);
    attach_hover_text(r, hover_text);
    return r;
}

// Text size plus padding on each side, never less than the style's minimum. Example: a view-mode
// button with a small icon stays at its 40 × 30 minimum.
ImVec2 framed_button_size(DisplayView text, const FramedButtonStyle& style) {
    const ImVec2 ts = text_size(text, style.text_size);
    return ImVec2(std::max(style.min_w, ts.x + style.padding.x * 2.0f),
                  std::max(style.min_h, ts.y + style.padding.y * 2.0f));
}

WidgetResponse framed_button(const char* id, DisplayView text, const FramedButtonStyle& style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    want(text.text());
    const ImVec2 size = framed_button_size(text, style);
    // Disabled by its style or by the caller (BeginDisabled): either way drawn dimmed.
    const bool enabled = style.enabled && (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    if (!enabled) ImGui::BeginDisabled();
    WidgetResponse r = clickable_item(window->GetID(id), size);
    if (!enabled) {
        ImGui::EndDisabled();
        r.clicked = false;
    }
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = window->DrawList;
        // When disabled, fill and outline alpha are scaled by the style's DisabledAlpha.
        const float alpha = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
        auto col = [&](Color c) {
            c.a = static_cast<uint8_t>(std::lround(c.a * alpha));
            return to_imu32(c);
        };
        // Fill and outline of the button's state, from the theme: hovered and pressed buttons
        // get the theme's outline; a button with a fill of its own keeps it.
        Color fill = style.fill, outline = style.outline;
        float outline_width = style.outline_width;
        const bool pressed = enabled && r.pressed && r.hovered;
        if (enabled && (r.hovered || r.pressed)) {
            const ThemeVisuals& theme = current_ui_style().visuals;
            const WidgetVisuals& state = pressed ? theme.active : theme.hovered;
            // A style with a hover fill, or with no fill of its own, takes the theme's active fill
            // when pressed. On hover, its own hover_fill wins; failing that, the theme's hovered
            // fill applies only when the button has no fill of its own. A button that has its own
            // fill but no hover fill keeps that fill in every state.
            const bool follows_theme_fill = style.hover_fill.a > 0 || style.fill.a == 0;
            if (pressed && follows_theme_fill) fill = to_color(state.fill);
            else if (style.hover_fill.a > 0) fill = style.hover_fill;
            else if (follows_theme_fill) fill = to_color(state.fill);
            // While the button is hovered or pressed, the outline is always the theme state's
            // stroke and width, replacing the style's own.
            outline = to_color(state.stroke);
            outline_width = state.stroke_width;
        }
        if (fill.a > 0) dl->AddRectFilled(r.min, r.max, col(fill), style.rounding);
        if (outline.a > 0 && outline_width > 0.0f)
            dl->AddRect(r.min, r.max, col(outline), style.rounding, 0, outline_width);
        // The keyboard focus highlight is drawn only when the pointer is not over the button.
        if (r.focused && !r.hovered) ImGui::RenderNavHighlight(ImRect(r.min, r.max), window->GetID(id));
        const ImVec2 ts = text_size(text, style.text_size);
        const float text_x = style.align_left ? r.min.x + style.padding.x : (r.min.x + r.max.x - ts.x) * 0.5f;
        draw_text(dl, ImVec2(text_x, (r.min.y + r.max.y - ts.y) * 0.5f), text.text(),
                  style.text_size, enabled ? style.text_color : with_alpha(style.text_color, 128));
    }
    return r;
}

WidgetResponse primary_button(Color fill, Color text_color, DisplayView text, bool enabled) {
    FramedButtonStyle s;
    s.text_size = ImGui::GetFontSize();
    s.text_color = text_color;
    s.fill = fill;
    s.rounding = 18.0f;
    s.min_h = 32.0f;
    s.padding = ImVec2(16.0f, 6.0f);
    s.enabled = enabled;
    // The id is built from the text, so two primary buttons with the same text in one id scope
    // share an id.
    std::string id = "pn-primary##" + std::string(text.text());
    return framed_button(id.c_str(), text, s);
}

FramedButtonStyle choice_pill_style(const Palette& palette, bool selected) {
    FramedButtonStyle s;
    s.text_size = ImGui::GetFontSize();
    s.text_color = palette.colors[PAL_TEXT];
    s.rounding = 14.0f;
    s.min_h = 26.0f;
    s.padding = ImVec2(12.0f, 4.0f);
    // A selected pill gets the accent tint and accent outline. An unselected pill gets the field
    // fill and the palette's hover fill.
    if (selected) {
        s.fill = palette.colors[PAL_ACCENT_TINT];
        s.outline = palette.colors[PAL_ACCENT];
    } else {
        s.fill = palette.colors[PAL_FIELD];
        s.hover_fill = palette.colors[PAL_HOVER];
    }
    return s;
}

WidgetResponse choice_pill(const Palette& palette, DisplayView text, bool selected) {
    std::string id = "pn-pill##" + std::string(text.text());
    return framed_button(id.c_str(), text, choice_pill_style(palette, selected));
}

Color tag_chip_fill(Color color, bool dark) {
    // Each channel is darkened by k, with alpha forced to 255. Example: in light mode k is 14/255,
    // and a channel of 200 becomes round(200 × 0.945) = 189. Dark mode uses k = 60/255 and darkens
    // more.
    const double k = (dark ? 60.0 : 14.0) / 255.0;
    auto ch = [k](uint8_t c) {
        return static_cast<uint8_t>(std::min(255.0, std::round(static_cast<double>(c) * (1.0 - k))));
    };
    return Color{ch(color.r), ch(color.g), ch(color.b), 255};
}

DisplayText tag_chip_text(std::string_view tag) {
    std::string text(1, '#');
    text.append(tag);
    return shaped_note_text(text);
}

WidgetResponse tag_chip(const Palette& palette, std::string_view tag, Color color) {
    FramedButtonStyle s;
    s.text_size = 11.0f;
    s.fill = tag_chip_fill(color, palette.dark);
    // The text colour comes from readable_text_color, given the muted text colour and the chip's
    // own fill.
    s.text_color = readable_text_color(palette.colors[PAL_MUTED_TEXT], s.fill, palette);
    s.rounding = 10.0f;
    s.padding = ImVec2(6.0f, 1.0f);
    const DisplayText text = tag_chip_text(tag);
    // The id comes from the shown text, "#" plus the tag, so chips with the same tag in one scope
    // share an id.
    std::string id = "pn-tag##" + text.str();
    return framed_button(id.c_str(), text, s);
}

// ---- Composite widgets ----

ThemeSwatch theme_swatch(Theme theme) {
    switch (theme) {
        case Theme::KeepLight: return {rgb(0xfbbc04), rgb(0xffffff), rgb(0xffffff)};
        case Theme::KeepDark: return {rgb(0xfdd663), rgb(0x282a2d), rgb(0x202124)};
        case Theme::Paper: return {rgb(0xa36a28), rgb(0xfffdf7), rgb(0xf7f2e7)};
        case Theme::Nord: return {rgb(0x88c0d0), rgb(0x3b4252), rgb(0x2e3440)};
        case Theme::Solarized: return {rgb(0x1e76b5), rgb(0xfffbf0), rgb(0xfdf6e3)};
        case Theme::Terminal: return {rgb(0x3fd85c), rgb(0x161b22), rgb(0x0d1117)};
    }
    // This return is reached only by a value outside the listed cases, which then gets the same
    // colours as KeepLight.
    return {rgb(0xfbbc04), rgb(0xffffff), rgb(0xffffff)};
}

// Draws the theme's name at 13 points and its recommended font at 10.5 as one non-interactive
// item. The two parts' bottoms are aligned, with the font part raised by 1.
void theme_entry_label(Theme theme, const Palette& palette) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const DisplayView name = theme_label(theme);
    const DisplayText font = tr_fmt("／{font}", " / {font}", {{"font", pairing_label_plain(recommended_pairing(theme))}});
    want(name.text());
    want(font.view());
    const ImVec2 a = text_size(name, 13.0f), b = text_size(font, 10.5f);
    const ImVec2 pos = window->DC.CursorPos;
    const float h = std::max(a.y, b.y);
    ImGui::ItemSize(ImVec2(a.x + b.x, h));
    if (!ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + a.x + b.x, pos.y + h)), 0)) return;
    // Both parts stand on one baseline (approximated by their bottoms).
    draw_text(window->DrawList, ImVec2(pos.x, pos.y + h - a.y), name.text(), 13.0f, palette.colors[PAL_TEXT]);
    draw_text(window->DrawList, ImVec2(pos.x + a.x, pos.y + h - b.y - 1.0f), font.view(), 10.5f,
              palette.colors[PAL_MUTED_TEXT]);
}

WidgetResponse choice_with_description(const Palette& palette, Theme theme, bool selected, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    ImGui::PushID(static_cast<int>(theme));
    WidgetResponse r = clickable_item(window->GetID("pn-theme-row"), ImVec2(width, 50.0f));
    ImGui::PopID();
    // The cursor positions after the row are saved and restored after drawing. theme_entry_label
    // moves the cursor and adds an item inside the row, and restoring them makes the parent's
    // layout see only the 50-point row.
    const ImVec2 after = window->DC.CursorPos;
    const ImVec2 after_max = window->DC.CursorMaxPos;
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = window->DrawList;
        if (selected) {
            dl->AddRectFilled(r.min, r.max, to_imu32(palette.colors[PAL_ACCENT_TINT]), 8.0f);
            dl->AddRect(r.min, r.max, to_imu32(palette.colors[PAL_ACCENT]), 8.0f, 0, 1.0f);
        } else if (r.hovered || r.focused) {
            dl->AddRectFilled(r.min, r.max, to_imu32(palette.colors[PAL_FIELD]), 8.0f);
        }
        // Swatch: background, card with outline, accent dot, outline.
        const ThemeSwatch sw = theme_swatch(theme);
        // The swatch is 42 × 34, inset 9 from the left and centred vertically: (50 − 34) / 2 = 8
        // from the top.
        const ImVec2 s0(r.min.x + 9.0f, r.min.y + (50.0f - 34.0f) * 0.5f);
        const ImVec2 s1(s0.x + 42.0f, s0.y + 34.0f);
        const ImU32 outline = to_imu32(palette.colors[PAL_OUTLINE]);
        dl->AddRectFilled(s0, s1, to_imu32(sw.background), 5.0f);
        dl->AddRectFilled(ImVec2(s0.x + 12.6f, s0.y + 12.24f), ImVec2(s0.x + 39.0f, s0.y + 31.0f), to_imu32(sw.card), 3.0f);
        dl->AddRect(ImVec2(s0.x + 12.6f, s0.y + 12.24f), ImVec2(s0.x + 39.0f, s0.y + 31.0f), outline, 3.0f, 0, 1.0f);
        dl->AddCircleFilled(ImVec2(s0.x + 10.92f, s0.y + 9.52f), 5.78f, to_imu32(sw.accent), 24);
        dl->AddRect(s0, s1, outline, 5.0f, 0, 1.0f);
        // Name line and description, centred vertically in the inset.
        const float text_x = s1.x + 10.0f;
        // The description is cut to the room between the text start and a 9-point right inset,
        // never below 1.
        const float avail = std::max(1.0f, r.max.x - 9.0f - text_x);
        const DisplayText desc = ellipsize(theme_description(theme), 10.5f, avail);
        want(desc.view());
        const float name_h = std::max(text_size("Ag", 13.0f).y, text_size("Ag", 10.5f).y);
        const float desc_h = text_size("Ag", 10.5f).y;
        // The name line, a 1-point gap and the description line form the text block, which is
        // centred in the 50-point row.
        const float block = name_h + 1.0f + desc_h;
        const float top = r.min.y + (50.0f - block) * 0.5f;
        ImGui::SetCursorScreenPos(ImVec2(text_x, top));
        theme_entry_label(theme, palette);
        draw_text(dl, ImVec2(text_x, top + name_h + 1.0f), desc.view(), 10.5f, palette.colors[PAL_MUTED_TEXT]);
        window->DC.CursorPos = after;
        window->DC.CursorMaxPos = after_max;
    }
    if (r.hovered) {
        // The hover text is the full description, then a line naming the recommended font; the row
        // itself shows the description ellipsized.
        const DisplayText hover =
            theme_description(theme) + "\n" +
            tr_fmt("推奨フォント: {font}", "Recommended font: {font}", {{"font", pairing_label_plain(recommended_pairing(theme))}});
        attach_hover_text(r, hover);
    }
    return r;
}

// `result` is written only when a swatch is clicked, so the caller's value passes through
// unchanged otherwise. The current colour gets a 2-point ring in the text colour; a hovered swatch
// gets the strong outline, and the others a thin outline.
void note_color_menu(const Palette& palette, uint8_t current, uint8_t& result) {
    static const TextLiteral names[][2] = {
        {"既定", "Default"},   {"コーラル", "Coral"}, {"ピーチ", "Peach"},         {"サンド", "Sand"},
        {"ミント", "Mint"},    {"セージ", "Sage"},    {"フォグ", "Fog"},           {"ストーム", "Storm"},
        {"ダスク", "Dusk"},    {"ブロッサム", "Blossom"}, {"クレイ", "Clay"},       {"チョーク", "Chalk"},
    };
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    WrapRow row(6.0f, 6.0f);
    for (uint8_t i = 0; i < NOTE_COLOR_COUNT; ++i) {
        row.place(22.0f);
        ImGui::PushID(i);
        WidgetResponse r = clickable_item(window->GetID("pn-note-color"), ImVec2(22.0f, 22.0f));
        ImGui::PopID();
        test_registry_record("pn-note-color-" + std::to_string(i), r.min, r.max);
        const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
        window->DrawList->AddCircleFilled(c, 10.0f, to_imu32(note_color(i, palette)), 24);
        if (i == current) window->DrawList->AddCircle(c, 10.0f, to_imu32(palette.colors[PAL_TEXT]), 24, 2.0f);
        else if (r.hovered) window->DrawList->AddCircle(c, 10.0f, to_imu32(palette.colors[PAL_STRONG_OUTLINE]), 24, 1.5f);
        else window->DrawList->AddCircle(c, 10.0f, to_imu32(palette.colors[PAL_OUTLINE]), 24, 1.0f);
        // Hover names are looked up in `names` by the same index i as the colour.
        attach_hover_text(r, tr(names[i][0], names[i][1]));
        if (r.clicked) result = i;
    }
}

uint8_t note_color_picker(const Palette& palette, uint8_t current) {
    // A return of 255 means no swatch was clicked this frame.
    uint8_t result = 255;
    note_color_menu(palette, current, result);
    return result;
}

// Draws a group of three lines (emoji, title, hint), each centred on its own measured width,
// starting 72 points below the cursor.
void empty_state(const Palette& palette, DisplayView emoji, DisplayView title, DisplayView hint) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const float left = window->DC.CursorPos.x;
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::BeginGroup();
    // The top gap is 72 including one item spacing, so the spacing after the Dummy completes it.
    // Inside the group, vertical spacing is then zero, and only the Dummy calls set the gaps.
    ImGui::Dummy(ImVec2(avail, 72.0f - ImGui::GetStyle().ItemSpacing.y));
    auto centred = [&](DisplayView text, float size, Color color, const char* id) {
        // A line centres on its wrapped width, up to the full width; a wider text wraps and starts
        // at the left.
        const float w = std::min(avail, text_size(text, size, avail).x);
        ImGui::SetCursorScreenPos(ImVec2(left + (avail - w) * 0.5f, window->DC.CursorPos.y));
        WidgetResponse r = sized_text_label(LabelOptions{size, color, false, true}, text);
        test_registry_record(id, r.min, r.max);
    };
    const float sy = ImGui::GetStyle().ItemSpacing.y;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    centred(emoji, 56.0f, palette.colors[PAL_STRONG_OUTLINE], "pn-empty-emoji");
    ImGui::Dummy(ImVec2(0, 10.0f));
    centred(title, 17.0f, palette.colors[PAL_MUTED_TEXT], "pn-empty-title");
    ImGui::Dummy(ImVec2(0, 4.0f));
    centred(hint, 13.0f, palette.colors[PAL_MUTED_TEXT], "pn-empty-hint");
    ImGui::PopStyleVar();
    (void)sy;
    ImGui::EndGroup();
}

int status_toast_alpha(double t) {
    // Opacity stays at 235 until t reaches 2.5, then falls linearly to 0 at 3. Example: t = 2.75
    // gives f = 0.5, so 117. A negative t clamps to full opacity.
    if (t > 3.0) return 0;
    const double f = std::min(1.0, std::max(0.0, (3.0 - t) * 2.0));
    return static_cast<int>(235.0 * f);
}

// Draws on the foreground list, above every window, 20 points from the left and 52 above the
// bottom of the main viewport. The text wraps at the viewport width minus 80, never below 100. The
// box is 32 wider and 22 taller than the text.
void status_toast(DisplayView message, int alpha, bool dark) {
    if (alpha <= 0 || message.empty()) return;
    want(message.text());
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float size = 13.0f;
    const float max_w = std::max(100.0f, vp->Size.x - 80.0f);
    const ImVec2 ts = text_size(message, size, max_w);
    const ImVec2 bottom_left(vp->Pos.x + 20.0f, vp->Pos.y + vp->Size.y - 52.0f);
    const ImVec2 min(bottom_left.x, bottom_left.y - ts.y - 22.0f);
    const ImVec2 max(bottom_left.x + ts.x + 32.0f, bottom_left.y);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    // The fill and text colours are chosen by the `dark` flag: one fixed pair for a dark palette
    // and the opposite pair for a light one.
    Color fill = dark ? rgb(0xe8eaed) : rgb(0x323338);
    fill.a = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
    dl->AddRectFilled(min, max, to_imu32(fill), 6.0f);
    draw_text(dl, ImVec2(min.x + 16.0f, min.y + 11.0f), message.text(), size, dark ? rgb(0x202124) : rgb(0xffffff),
              max_w);
    test_registry_record("pn-status-toast", min, max);
}

// ---- Layout ----

bool begin_fixed_panel(const char* id, ImVec2 pos, ImVec2 size, Color fill, PanelMargins margins, Color outline,
                       bool scroll) {
    // Opens a window at a fixed position and size, with no padding, rounding or border, and a
    // child inset by the margins. The style pushes are popped right after Begin, which has already
    // read them. end_fixed_panel must follow whatever this returns, because both Begin and
    // BeginChild need their End calls.
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(fill));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    const bool open = ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    if (outline.a > 0) {
        ImGui::GetWindowDrawList()->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), to_imu32(outline), 0.0f, 0,
                                            1.0f);
    }
    // The child's size is what the margins leave, at least 1 × 1.
    const ImVec2 inner(std::max(1.0f, size.x - margins.left - margins.right),
                       std::max(1.0f, size.y - margins.top - margins.bottom));
    ImGui::SetCursorPos(ImVec2(margins.left, margins.top));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("pn-panel-inner", inner, false,
                      scroll ? ImGuiWindowFlags_None : (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));
    ImGui::PopStyleColor();
    return open;
}

void end_fixed_panel() {
    ImGui::EndChild();
    ImGui::End();
}

DragStrip drag_strip(const char* id, ImVec2 min, ImVec2 max, float value) {
    DragStrip d;
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    // The strip is an invisible button at `min`, at least 1 × 1, and the caller's cursor is
    // restored afterwards.
    ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
    test_registry_record_last_item(id);
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID start_key = ImGui::GetItemID();
    // The value at the start of a drag is kept in the window's state storage under the button's
    // id. While dragging, the caller gets that start value and the pointer's x offset from where
    // it was pressed. Example: start 240, dragged 30 to the right, so the caller can compute 270.
    if (ImGui::IsItemActivated()) storage->SetFloat(start_key, value);
    d.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    d.dragging = ImGui::IsItemActive();
    if (d.dragging) {
        d.start_value = storage->GetFloat(start_key, value);
        d.drag_x = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos.x - io.MouseClickedPos[0].x : 0.0f;
    }
    // A double click needs the pointer over the strip itself, while hover also counts when another
    // item is active.
    d.double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0);
    if (d.hovered || d.dragging) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImGui::SetCursorScreenPos(keep);
    return d;
}

DragStrip drag_strip_window(const char* id, ImVec2 min, ImVec2 max, float value) {
    // The strip gets its own borderless, backgroundless window with navigation turned off, so it
    // can take the pointer over other windows without taking the focus when it appears.
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar(3);
    DragStrip d = drag_strip(id, min, max, value);
    ImGui::End();
    return d;
}

void draw_field_hint(DisplayView hint, bool empty) {
    // The hint is drawn only when the field's text is empty, clipped to the last item's rectangle,
    // in ImGui's disabled text colour.
    if (!empty || hint.empty()) return;
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(min, max, true);
    list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + pad.x, min.y + pad.y),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.data(), hint.data() + hint.size());
    list->PopClipRect();
}

bool input_text_with_hint(const char* id, DisplayView hint, std::string& text, ImGuiInputTextFlags flags) {
    TextFieldOptions options;
    options.flags = flags;
    const bool result = text_field(id, text, options);
    draw_field_hint(hint, text.empty());
    return result;
}

void input_field_take_text(const char* label, std::string_view text) {
    const ImGuiID id = ImGui::GetID(label);
    // Acts only on the active field. While active, ImGui edits its own buffer and does not read
    // the caller's string, so an outside change has to be written into that buffer.
    if (ImGui::GetActiveID() != id) return;
    ImGuiInputTextState* field = ImGui::GetInputTextState(id);
    if (!field || !field->TextAIsValid || text == std::string_view(field->TextA.Data)) return;
    const int bytes = static_cast<int>(text.size());
    // The wide buffer and the UTF-8 buffer are both rewritten. CurLenW is the number of characters
    // the conversion produced.
    field->TextW.resize(bytes + 1);
    field->CurLenW = ImTextStrFromUtf8(field->TextW.Data, field->TextW.Size, text.data(), text.data() + text.size());
    field->TextA.resize(bytes + 1);
    std::copy(text.begin(), text.end(), field->TextA.Data);
    field->TextA[bytes] = 0;
    field->CurLenA = bytes;
    // The cursor moves to the end and the selection is cleared.
    field->Stb.cursor = field->Stb.select_start = field->Stb.select_end = field->CurLenW;
    field->Stb.has_preferred_x = 0;
    // Its undo steps point into the old text.
    field->Stb.undostate.undo_point = 0;
    field->Stb.undostate.undo_char_point = 0;
    // Setting the redo points to the stack sizes empties the redo side, and the zeroed undo points
    // empty the undo side.
    field->Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
    field->Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    field->ScrollX = 0.0f;
    field->CursorAnimReset();
}

namespace {

static_assert(sizeof(ImWchar) == sizeof(uint32_t), "held characters are kept as 32-bit characters");

// The field turns active a frame or two after the focus is asked for; characters wait at most
// this many frames (then the focus went elsewhere).
constexpr int MOST_FRAMES = 4;

// A hold made in another toolkit context (a window or test gone) is forgotten.
void same_context(TypedAhead& ahead) {
    // A hold made under another context is dropped, and this one is recorded.
    if (ahead.context != ImGui::GetCurrentContext()) {
        ahead = TypedAhead{};
        ahead.context = ImGui::GetCurrentContext();
    }
}

void start_holding(TypedAhead& ahead, ImGuiID field) {
    // Only the first request of a hold clears the held characters and notes the frame. Later calls
    // keep what is already held and can still set the field id.
    if (ahead.requested_frame < 0) {
        ahead.held.clear();
        ahead.requested_frame = ImGui::GetFrameCount();
    }
    if (field != 0) ahead.field = field;
}

// Hands the held characters over, in front of this frame's, or holds this frame's as well.
// True while holding.
bool hold_or_hand_over(TypedAhead& ahead, ImGuiID field) {
    // When no hold is under way, the input is left alone. While the field is not active and fewer
    // than MOST_FRAMES frames have passed, this frame's characters move from ImGui's input queue
    // into `held`. Otherwise the held characters are put in front of this frame's, and the hold
    // ends. Example: requested at frame 10, frames 10–13 hold, and frame 14 hands over even if the
    // field never became active.
    if (ahead.requested_frame < 0) return false;
    ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
    const bool arrived = field != 0 && ImGui::GetActiveID() == field;
    if (!arrived && ImGui::GetFrameCount() - ahead.requested_frame < MOST_FRAMES) {
        for (ImWchar c : typed) ahead.held.push_back(c);
        typed.resize(0);
        return true;
    }
    ImVector<ImWchar> all;
    for (uint32_t c : ahead.held) all.push_back(static_cast<ImWchar>(c));
    for (ImWchar c : typed) all.push_back(c);
    typed.swap(all);
    ahead.held.clear();
    ahead.requested_frame = -1;
    ahead.field = 0;
    return false;
}

}  // namespace

bool focus_field_keeping_typed(TypedAhead& ahead, const char* label, bool request) {
    same_context(ahead);
    if (request) {
        // SetKeyboardFocusHere focuses the next item drawn. The requested frame is set again even
        // during a hold, so a repeated request restarts the wait.
        ImGui::SetKeyboardFocusHere();
        start_holding(ahead, 0);
        ahead.requested_frame = ImGui::GetFrameCount();
    }
    return hold_or_hand_over(ahead, ImGui::GetID(label));
}

// Meant for a focus asked for some other way: it notes the field and moves this frame's typed
// characters into the hold at once.
void focus_on_its_way(TypedAhead& ahead, ImGuiID field) {
    same_context(ahead);
    start_holding(ahead, field);
    ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
    for (ImWchar c : typed) ahead.held.push_back(c);
    typed.resize(0);
}

bool hold_typed_ahead(TypedAhead& ahead) {
    same_context(ahead);
    // Continues a hold for the field that focus_on_its_way recorded.
    return hold_or_hand_over(ahead, ahead.field);
}

void place_item(ImVec2 pos) { ImGui::SetCursorScreenPos(pos); }

// Centres the glyphs' visible ink rather than the font's box. Glyph coordinates are scaled by size
// over the font's base size. Code points with no visible glyph are skipped, and with no ink at all
// the box-centred position is used.
float ink_centered_y(DisplayView shown, float size, float top, float row_h, bool bold) {
    const std::string_view text = shown.text();
    const float box_top = centered_y(top, row_h, size);
    want(text, bold);
    const StyledFont f = label_font(size, bold);
    if (!f.font || f.font->FontSize <= 0.0f) return box_top;
    const float scale = size / f.font->FontSize;
    float ink_top = FLT_MAX, ink_bottom = -FLT_MAX;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = utf8_next(text, i);
        const ImFontGlyph* g = f.font->FindGlyph(static_cast<ImWchar>(c));
        if (!g || !g->Visible) continue;
        ink_top = std::min(ink_top, g->Y0 * scale);
        ink_bottom = std::max(ink_bottom, g->Y1 * scale);
    }
    if (ink_top > ink_bottom) return box_top;  // nothing drawn: the box decides
    // Whole pixels, so the letters stay sharp.
    return std::round(centered_y(top, row_h, 0.0f) - (ink_top + ink_bottom) * 0.5f);
}

void RtlRow::place(float w, float h) {
    // The spacing goes only before the second and later items; then right_ moves left by the
    // item's width, and the item is centred vertically in the row.
    if (placed_) right_ -= spacing_;
    right_ -= w;
    placed_ = true;
    ImGui::SetCursorScreenPos(ImVec2(right_, centered_y(top_, height_, h)));
}

// The row spans from the cursor's x to the end of the available width, at least 1 wide.
WrapRow::WrapRow(float spacing_x, float spacing_y) : spacing_x_(spacing_x), spacing_y_(spacing_y) {
    left_ = ImGui::GetCursorScreenPos().x;
    right_ = left_ + std::max(1.0f, ImGui::GetContentRegionAvail().x);
    line_top_ = ImGui::GetCursorScreenPos().y;
    line_bottom_ = line_top_;
}

// The first call only goes to the start. Later calls read the previous item's rectangle, so an
// item must be added after each place. An item that would pass the right edge starts a new line
// below the tallest item so far, plus the vertical spacing.
void WrapRow::place(float w) {
    if (first_) {
        first_ = false;
        ImGui::SetCursorScreenPos(ImVec2(left_, line_top_));
        return;
    }
    line_bottom_ = std::max(line_bottom_, ImGui::GetItemRectMax().y);
    const float x = ImGui::GetItemRectMax().x + spacing_x_;
    if (x + w <= right_) {
        ImGui::SetCursorScreenPos(ImVec2(x, line_top_));
    } else {
        line_top_ = line_bottom_ + spacing_y_;
        line_bottom_ = line_top_;
        ImGui::SetCursorScreenPos(ImVec2(left_, line_top_));
    }
}

// Splits the draw list into two channels and draws the content in channel 1. end then paints the
// fill in channel 0, so the fill lies behind content whose size is known only after it is drawn.
void FillBehind::begin() {
    list_ = ImGui::GetWindowDrawList();
    splitter_.Split(list_, 2);
    splitter_.SetCurrentChannel(list_, 1);
}

void FillBehind::end(ImVec2 min, ImVec2 max, Color fill, float rounding, Color outline) {
    // Without a begin, end does nothing. After Merge, list_ is reset, so a second end also does
    // nothing.
    if (!list_) return;
    splitter_.SetCurrentChannel(list_, 0);
    if (fill.a > 0) list_->AddRectFilled(min, max, to_imu32(fill), rounding);
    if (outline.a > 0) list_->AddRect(min, max, to_imu32(outline), rounding, 0, 1.0f);
    splitter_.Merge(list_);
    list_ = nullptr;
}

// Narrows the current window's content and work right edges to `right`, and the destructor puts
// back the saved values. It must end in the same window it was made in.
ContentRight::ContentRight(float right) : window_(ImGui::GetCurrentWindow()) {
    content_ = window_->ContentRegionRect.Max.x;
    work_ = window_->WorkRect.Max.x;
    window_->ContentRegionRect.Max.x = right;
    window_->WorkRect.Max.x = right;
}

ContentRight::~ContentRight() {
    window_->ContentRegionRect.Max.x = content_;
    window_->WorkRect.Max.x = work_;
}
