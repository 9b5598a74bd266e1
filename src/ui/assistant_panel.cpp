#include "ui/assistant_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/actions.hpp"
#include "llm/settings_choices.hpp"
#include "llm/worker.hpp"
#include "shape/shaping.hpp"
#include "state/queries.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"
#include "ui/ime.hpp"
#include "ui/markdown_view.hpp"
#include "ui/test_registry.hpp"
#include "ui/text_field.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

size_t assist_token_estimate(size_t chars) { return chars / 2 + chars / 4; }

DisplayText assist_summary_line(const Config& c) {
    const std::string* model = &c.model;
    switch (c.provider) {
        case Provider::ClaudeSubscription: model = &c.claude_cli_model; break;
        case Provider::OpenAiApi: model = &c.openai_model; break;
        case Provider::ChatGptSubscription: model = &c.codex_model; break;
        case Provider::AnthropicApi: break;
    }
    // Put together from the texts as written and shaped as one line: pieces shaped one by one
    // would stand in logical order, the wrong way round in a right-to-left interface.
    const uint8_t lang = current_language();
    std::string line = provider_label(c.provider) + " · ";
    line += trim_white_space(*model).empty() ? std::string(lookup_translation(lang, "既定のモデル", "default model"))
                                             : *model;
    if (c.provider != Provider::ChatGptSubscription)
        line += " · " + std::string(lookup_translation(lang, "思考の深さ", "Effort")) + ": " + effort_summary_value(c.effort);
    return shown_as_interface_text(line);
}

namespace {

constexpr float ACTION_H = 30.0f;

Color pal(const AppState& s, int i) { return s.palette.colors[i]; }

void space(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

LabelOptions label_options(float size, Color color, bool bold) {
    LabelOptions o;
    o.size = size;
    o.color = color;
    o.bold = bold;
    return o;
}

void label(DisplayView text, float size, Color color, bool bold = false) {
    sized_text_label(label_options(size, color, bold), text);
}

// Text from a note or an answer: shaped, each line in its own direction.
void note_label(std::string_view text, float size, Color color, bool bold = false) {
    shaped_text_label(label_options(size, color, bold), text);
}

// A small spinner: eight dots, the brightest one moving round.
void spinner(float size, Color color) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(pos.x + size * 0.5f, pos.y + size * 0.5f);
    const int lead = int(ImGui::GetTime() * 10.0) % 8;
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 3.14159265f / 4.0f;
        Color dot = color;
        dot.a = uint8_t(60 + 195 * (((i - lead + 8) % 8) == 0 ? 1.0f : 0.25f));
        dl->AddCircleFilled(ImVec2(c.x + std::cos(a) * size * 0.38f, c.y + std::sin(a) * size * 0.38f), size * 0.09f,
                            to_imu32(dot));
    }
}

// A framed box whose height follows its content: fill, optional outline, margins.
class Framed {
public:
    Framed(Color fill, Color outline, float mx, float my) : fill_(fill), outline_(outline), mx_(mx), my_(my) {
        fill_behind_.begin();
        top_ = ImGui::GetCursorScreenPos();
        width_ = ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorScreenPos(ImVec2(top_.x + mx_, top_.y + my_));
        ImGui::BeginGroup();
        right_ = std::make_unique<ContentRight>(top_.x + width_ - mx_);
    }
    ~Framed() {
        right_.reset();
        ImGui::EndGroup();
        const float bottom = ImGui::GetItemRectMax().y + my_;
        ImGui::SetCursorScreenPos(ImVec2(top_.x, bottom));
        ImGui::Dummy(ImVec2(width_, 0.0f));
        fill_behind_.end(top_, ImVec2(top_.x + width_, bottom), fill_, 6.0f, outline_);
    }
    float inner_width() const { return width_ - 2 * mx_; }

private:
    Color fill_, outline_;
    float mx_, my_;
    FillBehind fill_behind_;
    ImVec2 top_;
    float width_ = 0;
    std::unique_ptr<ContentRight> right_;
};

}  // namespace

namespace {

void header(const AppState& s, std::vector<AppAction>& out) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const DisplayText title = "✨ " + tr("アシスタント", "Assistant");
    const float title_h = text_size(title, 15.0f).y;
    const float row_h = std::max(title_h, 26.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x, centered_y(start.y, row_h, title_h)));
    {
        ContentRight room(right - 60.0f);
        label(title, 15.0f, pal(s, PAL_TEXT), true);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    RtlRow row(right, start.y, row_h, 2.0f);
    row.place(26.0f, 26.0f);
    WidgetResponse close = icon_button(pal(s, PAL_HOVER), pal(s, PAL_TEXT), "✖", tr("パネルを閉じる", "Close panel"), 26.0f);
    test_registry_record("pn-assist-close", close.min, close.max);
    if (close.clicked) out.push_back(act::SetAssistPanelOpen{false});
    row.place(26.0f, 26.0f);
    WidgetResponse gear =
        icon_button(pal(s, PAL_HOVER), pal(s, PAL_TEXT), "⚙", tr("モデルと API キーの設定", "Model and connection settings"), 26.0f);
    test_registry_record("pn-assist-settings", gear.min, gear.max);
    if (gear.clicked) out.push_back(act::OpenDialog{});
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(after.y, start.y + row_h)));
}

void will_send(const AppState& s) {
    Framed box(pal(s, PAL_FIELD), Color{0, 0, 0, 0}, 10.0f, 7.0f);
    const std::optional<AssistTargetNote> target = assist_target_note(s);
    if (!target) {
        label(tr("ノートを開くか選択してください", "Open or select a note"), 12.0f, pal(s, PAL_MUTED_TEXT));
        return;
    }
    label(tr("送信対象", "Will send"), 10.5f, pal(s, PAL_MUTED_TEXT));
    note_label(target->title, 12.5f, pal(s, PAL_TEXT), true);
    const size_t chars = utf8_char_count(*target->text);
    script_aware_label(s.palette, tr_fmt("{chars} 文字（約 {approx} トークン）", "{chars} chars (~{approx} tokens)",
                                         {{"chars", chars}, {"approx", assist_token_estimate(chars)}}));
}

void action_list(const AppState& s, std::vector<AppAction>& out) {
    const bool running = s.assist_status == AssistStatus::Running;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 16.0f);
    for (const AssistAction& a : ASSIST_ACTIONS) {
        const bool selected = s.assist_request_id == a.id;
        FramedButtonStyle st;
        st.text_size = 12.5f;
        st.text_color = pal(s, PAL_TEXT);
        st.fill = selected ? pal(s, PAL_ACCENT_TINT) : pal(s, PAL_FIELD);
        st.hover_fill = selected ? Color{0, 0, 0, 0} : pal(s, PAL_HOVER);
        st.outline = selected ? pal(s, PAL_ACCENT) : Color{0, 0, 0, 0};
        st.rounding = 6.0f;
        st.min_w = width;
        st.min_h = ACTION_H;
        st.padding = ImVec2(10.0f, 4.0f);
        st.enabled = !running;
        st.align_left = true;
        const DisplayText text = DisplayText::plain(a.icon) + " " + tr_static(a.label_ja, a.label_en);
        const std::string id = "pn-assist-action-" + std::string(a.id);
        WidgetResponse r = framed_button(id.c_str(), text, st);
        test_registry_record(id, r.min, r.max);
        attach_hover_text(r, tr_static(a.description_ja, a.description_en));
        if (r.clicked && !running) out.push_back(act::SelectAssistAction{std::string(a.id)});
        space(3.0f);
    }
}

void instruction(const AppState& s, std::vector<AppAction>& out) {
    const AssistAction* selected = assist_action_by_id(s.assist_request_id);
    const bool needs = selected && selected->needs_instruction;
    if (needs) label(tr("質問（必須）", "Question (required)"), 11.0f, pal(s, PAL_TEXT));
    else label(tr("追加の指示（任意）", "Extra instructions (optional)"), 11.0f, pal(s, PAL_MUTED_TEXT));
    space(3.0f);
    static constexpr const char* id = "##pn-assist-instruction";
    std::string text = s.assist_instruction;
    input_field_take_text(id, text);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 16.0f);
    const float height = ImGui::GetTextLineHeight() * 3.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    TextFieldOptions options;
    options.flags = ImGuiInputTextFlags_Multiline;
    options.size = ImVec2(width, height);
    if (text_field(id, text, options)) out.push_back(act::SetAssistInstruction{text});
    test_registry_record_last_item("pn-assist-instruction");
    if (text.empty() && !ImGui::IsItemActive()) {
        const DisplayView hint = needs ? tr("例: この設計の懸念点を 3 つ挙げて", "e.g. List three concerns with this design")
                                            : tr("例: 箇条書きは最大 5 個までにして", "e.g. Keep bullet lists to at most 5 items");
        const ImVec2 after = ImGui::GetCursorScreenPos();
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::SetCursorScreenPos(ImVec2(pos.x + pad.x, pos.y + pad.y));
        {
            ContentRight right(pos.x + width - pad.x);
            label(hint, ImGui::GetFontSize(), pal(s, PAL_MUTED_TEXT));
        }
        ImGui::SetCursorScreenPos(after);
    }
}

// The rounded field-coloured button beside Run (Stop, Clear); true when clicked.
bool side_button(const AppState& s, const char* id, DisplayView text, float min_h) {
    FramedButtonStyle st;
    st.text_size = 12.0f;
    st.text_color = pal(s, PAL_TEXT);
    st.fill = pal(s, PAL_FIELD);
    st.hover_fill = pal(s, PAL_HOVER);
    st.rounding = 14.0f;
    st.min_h = min_h;
    st.padding = ImVec2(12.0f, 4.0f);
    WidgetResponse r = framed_button(id, text, st);
    test_registry_record(id, r.min, r.max);
    return r.clicked;
}

void run_row(const AppState& s, std::vector<AppAction>& out) {
    if (s.assist_status == AssistStatus::Running) {
        ImGui::BeginGroup();
        spinner(16.0f, pal(s, PAL_ACCENT));
        ImGui::SameLine(0.0f, 8.0f);
        plain_label(tr_fmt("実行中… {secs}s", "Running… {secs}s", {{"secs", (long long)std::lround(s.assist_elapsed)}}), 12.0f,
                    pal(s, PAL_MUTED_TEXT));
        ImGui::SameLine(0.0f, 10.0f);
        if (side_button(s, "pn-assist-stop", tr("中止", "Stop"), 26.0f)) out.push_back(act::CancelAssist{});
        ImGui::EndGroup();
        return;
    }
    const bool has_target = s.current_note.has_value() || s.last_opened_path.has_value();
    WidgetResponse run = primary_button(pal(s, PAL_ACCENT), pal(s, PAL_ON_ACCENT), tr("▶ 実行", "▶ Run"), has_target);
    test_registry_record("pn-assist-run", run.min, run.max);
    if (run.clicked && has_target && assist_action_by_id(s.assist_request_id))
        out.push_back(act::RunAssistAction{s.assist_request_id});
    if (!trim_white_space(s.assist_answer).empty()) {
        ImGui::SameLine(0.0f, 8.0f);
        if (side_button(s, "pn-assist-clear", tr("クリア", "Clear"), 32.0f)) out.push_back(act::ClearAssist{});
    }
}

void error_box(const AppState& s) {
    const Color fill = s.palette.dark ? Color{59, 31, 29, 255} : Color{252, 232, 230, 255};
    {
        Framed box(fill, Color{0, 0, 0, 0}, 10.0f, 8.0f);
        label(tr("エラー", "Error"), 11.0f, pal(s, PAL_DANGER), true);
        note_label(*s.assist_error, 12.0f, pal(s, PAL_TEXT));
    }
    space(8.0f);
}

void text_rows(const AppState& s, UiState::TextRows& rows, std::string_view text, FontFamily family, float size,
               Color color, float width);

void thinking(const AppState& s, UiState& ui) {
    // A collapsing section, closed at first; its open state is the toolkit's.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID open_id = ImGui::GetID("pn-assist-thinking-open");
    const bool open = memory->GetBool(open_id, false);
    FramedButtonStyle st;
    st.text_size = 11.5f;
    st.text_color = pal(s, PAL_MUTED_TEXT);
    st.hover_fill = pal(s, PAL_HOVER);
    st.rounding = 6.0f;
    st.min_w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    st.padding = ImVec2(4.0f, 3.0f);
    st.align_left = true;
    const DisplayText title = (open ? DisplayView("▾ ") : DisplayView("▸ ")) + tr("💡 思考の要約", "💡 Thinking summary");
    WidgetResponse r = framed_button("pn-assist-thinking", title, st);
    test_registry_record("pn-assist-thinking", r.min, r.max);
    if (r.clicked) memory->SetBool(open_id, !open);
    if (open) {
        space(4.0f);
        text_rows(s, ui.assist_thinking_rows, s.assist_thinking, FontFamily::Proportional, 11.5f, pal(s, PAL_MUTED_TEXT),
                  std::max(1.0f, ImGui::GetContentRegionAvail().x));
    }
    space(6.0f);
}

// How many bytes of a long text are laid out in rows per frame: a huge answer is laid out over
// a few frames, and the rows laid out so far show meanwhile.
constexpr size_t ROWS_BYTES_PER_FRAME = size_t(1) << 20;

// How much of a paragraph is looked through for its first strong character.
constexpr size_t DIRECTION_BYTES = size_t(64) << 10;

// How far past its budget a layout step looks for the end of a line: more than a row can hold.
constexpr size_t ROW_BYTES_AHEAD = size_t(64) << 10;

// Lays `text` out in rows of `width` (wrapped at words as the toolkit wraps) in `font` at
// `size`, going on from where the last call stopped, for about `budget` bytes. What was laid
// out stays as long as the text was only added to (`resets` unchanged), and the face and width
// are the same. True when text is left to lay out.
bool lay_out_rows(UiState::TextRows& rows, std::string_view text, uint64_t resets, ImFont* font, float size,
                  float width, size_t budget) {
    if (rows.resets != resets || rows.font != font || rows.size != size || rows.width != width || text.size() < rows.laid)
        rows = UiState::TextRows{resets, font, size, width, 0, {}, {}};
    if (rows.laid == text.size() && (!rows.starts.empty() || text.empty())) return false;
    // The last row may go on with the text that came since: it is laid out again.
    size_t s = rows.laid;
    bool rtl = false;  // the direction of the paragraph being laid out
    if (!rows.starts.empty()) {
        s = rows.starts.back();
        rows.starts.pop_back();
        rtl = rows.rtl.back();
        rows.rtl.pop_back();
    }
    const size_t from = s;
    const float scale = size / font->FontSize;
    const char* base = text.data();
    // Rows are measured as they are drawn: unshaped, a code point that could be a glyph slot as
    // the missing-glyph mark (draw_rows).
    const GlyphSlotsHidden as_it_stands(font);
    // The end of the line being laid out is looked for once per line, and only as far ahead as
    // this call can lay out: a line of many rows, or one of many megabytes, is not looked through
    // again for each row or each frame. `line_open` marks an end that is only where the search
    // stopped; it is looked for further before a row could reach it.
    size_t line_end = 0;
    bool line_known = false, line_open = false;
    auto find_line_end = [&](size_t at) {
        const size_t ahead = std::min(text.size() - at, budget + ROW_BYTES_AHEAD);
        const size_t nl = text.substr(at, ahead).find('\n');
        line_open = nl == std::string_view::npos && at + ahead < text.size();
        line_end = nl == std::string_view::npos ? at + ahead : at + nl;
        line_known = true;
        test_registry_count("assist-rows-line-search", std::min(line_end + 1, text.size()) - at);
    };
    while (s < text.size() && s - from < budget) {
        rows.starts.push_back(s);
        if (!line_known || s > line_end || (line_open && line_end - s < ROW_BYTES_AHEAD)) find_line_end(s);
        // A paragraph reads right to left when its first strong character does (looked for in
        // its first part only: a huge paragraph is not read through again for each step).
        if (s == 0 || text[s - 1] == '\n') rtl = paragraph_is_rtl(text.substr(s, std::min(line_end - s, DIRECTION_BYTES)));
        rows.rtl.push_back(rtl);
        size_t e = size_t(font->CalcWordWrapPositionA(scale, base + s, base + line_end, width) - base);
        if (e <= s) {
            // Not even one character fits: it gets a row of its own.
            e = s + 1;
            while (e < line_end && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80) ++e;
        }
        if (e >= line_end && line_open) {
            // A row as long as the search looked ahead (zero-width characters only): it ends there.
            s = line_end;
            continue;
        }
        if (e >= line_end) {
            s = std::min(line_end + 1, text.size());
            continue;
        }
        // A wrapped row: the blanks at the break, and a line feed right after them, go with it.
        s = e;
        while (s < line_end && (text[s] == ' ' || text[s] == '\t')) ++s;
        if (s == line_end && !line_open) s = std::min(line_end + 1, text.size());
    }
    // A text ending in a line feed ends in an empty row.
    if (s == text.size() && !text.empty() && text.back() == '\n') {
        rows.starts.push_back(s);
        rows.rtl.push_back(false);
    }
    font_atlas().want_text(text.substr(from, s - from));
    rows.laid = s;
    return s < text.size();
}

// Draws the rows in view (the clip rectangle) of a text laid out by `lay_out_rows`, and takes
// the height of all of them. Only the rows in view are shaped: a row in a script that needs it
// is shaped in its paragraph's direction, and a row of a right-to-left paragraph ends at the
// right edge.
void draw_rows(const UiState::TextRows& rows, std::string_view text, ImFont* font, float size, ImU32 color, float width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const size_t count = rows.starts.size();
    const float top = dl->GetClipRectMin().y - origin.y, bottom = dl->GetClipRectMax().y - origin.y;
    const size_t first = top <= 0 ? 0 : std::min(count, size_t(top / size));
    const size_t last = bottom <= 0 ? 0 : std::min(count, size_t(bottom / size) + 1);
    for (size_t i = first; i < last; ++i) {
        const size_t begin = rows.starts[i];
        const size_t end = i + 1 < count ? rows.starts[i + 1] : rows.laid;
        std::string_view row = text.substr(begin, end - begin);
        while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.remove_suffix(1);
        if (row.empty()) continue;
        ImVec2 pos(origin.x, origin.y + float(i) * size);
        const bool rtl = rows.rtl[i];
        const DisplayText shown = rtl || needs_shaping(row) ? shape_text(row, rtl) : DisplayText::plain(row);
        font_atlas().want_text(shown.view());
        if (rtl) pos.x = origin.x + width - font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
        dl->AddText(font, size, pos, color, shown.data(), shown.data() + shown.size());
        test_registry_record_text(shown.view(), pos, size, color, false, font);
    }
    ImGui::Dummy(ImVec2(width, float(count) * size));
}

// A long plain text in rows: laid out once per change (in steps while it grows) and drawn only
// where it is in view.
void text_rows(const AppState& s, UiState::TextRows& rows, std::string_view text, FontFamily family, float size,
               Color color, float width) {
    ImFont* font = font_atlas().font_for(family, size).font;
    if (!font) font = ImGui::GetFont();
    if (lay_out_rows(rows, text, s.assist_text_resets, font, size, width, ROWS_BYTES_PER_FRAME) &&
        s.services.request_repaint)
        s.services.request_repaint();
    draw_rows(rows, text, font, size, to_imu32(color), width);
}

void raw_answer(const AppState& s, UiState& ui, float width) {
    // The monospace face (the toolkit's default one until the fonts are installed).
    text_rows(s, ui.assist_raw_rows, s.assist_answer, FontFamily::Monospace, 11.5f, pal(s, PAL_TEXT), width);
}

// An answer longer than this is shown as plain rows in the rendered view too: formatted, one
// paragraph of it could take every line of the answer, laid out and painted whole each frame.
constexpr size_t FORMAT_LIMIT_BYTES = size_t(256) << 10;

bool too_long_to_format(const AppState& s) { return s.assist_answer.size() > FORMAT_LIMIT_BYTES; }

void result_box(const AppState& s, UiState& ui, bool raw) {
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID height_id = ImGui::GetID("pn-assist-result-height");
    const float last = memory->GetFloat(height_id, 40.0f);
    float measured = last;
    {
        Framed box(pal(s, PAL_CARD), pal(s, PAL_OUTLINE), 10.0f, 8.0f);
        const float width = std::max(1.0f, box.inner_width());
        // A scroll bar only for an answer taller than the box: the toolkit would otherwise keep
        // one for a frame after the box has grown to fit.
        ImGui::BeginChild("pn-assist-result", ImVec2(width, std::clamp(last, 1.0f, 420.0f)), false,
                          ImGuiWindowFlags_NoBackground | (last <= 420.0f ? ImGuiWindowFlags_NoScrollbar : 0));
        ImGuiWindow* inner = ImGui::GetCurrentWindow();
        if (raw || too_long_to_format(s)) {
            raw_answer(s, ui, std::max(1.0f, ImGui::GetContentRegionAvail().x));
        } else {
            const float body = s.config.font_size - 0.5f;
            // The answer is named by its resets and its length (it only grows between resets), so
            // a frame with no new text does not look through it.
            UiState::KeyedViewer& viewer = ui.viewers[ImGui::GetID("pn-assist-answer")];
            viewer.last_frame = ImGui::GetFrameCount();
            viewer_document_set_text(viewer.cache.doc, s.assist_answer, (s.assist_text_resets << 40) + s.assist_answer.size() + 1);
            ViewerDrawResult r = viewer_draw_document(viewer.cache, s.palette, body, body - 1.0f, ignore_task_toggle);
            if (r.layout_pending && s.services.request_repaint) s.services.request_repaint();
        }
        // The height the toolkit gives the content, so the box shows no scroll bar when it fits.
        measured = inner->DC.CursorMaxPos.y - inner->DC.CursorStartPos.y;
        // While the answer streams in, its newest lines stay in view.
        if (s.assist_status == AssistStatus::Running) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
        test_registry_record_last_item("pn-assist-result");
    }
    if (std::abs(measured - last) > 0.5f) {
        memory->SetFloat(height_id, measured);
        if (s.services.request_repaint) s.services.request_repaint();
    }
}

void apply_row(const AppState& s, std::vector<AppAction>& out) {
    WrapRow row(5.0f, 5.0f);
    const bool into_note = assist_answer_applies_to_note(s);
    // A new note never takes an answer that is still streaming: it would stay cut short.
    const bool settled = s.assist_status != AssistStatus::Running;
    struct Pill {
        ApplyMode mode;
        DisplayView text;
        const char* id;
        bool enabled;
    };
    // An answer cut off at the token limit is only part of one: it never stands for the note.
    const bool cut = stop_reason_cut(s.assist_stop_reason);
    const ApplyMode recommended_mode =
        cut && s.assist_recommended_mode == ApplyMode::Replace ? ApplyMode::Append : s.assist_recommended_mode;
    const Pill pills[] = {
        {ApplyMode::Replace, tr("本文を置換", "Replace note"), "pn-assist-apply-replace", into_note && !cut},
        {ApplyMode::Append, tr("末尾に追記", "Append"), "pn-assist-apply-append", into_note},
        {ApplyMode::NewNote, tr("新規ノート", "New note"), "pn-assist-apply-new", settled},
    };
    for (const Pill& p : pills) {
        const bool recommended = p.mode == recommended_mode;
        const DisplayText text = recommended ? "★ " + p.text : DisplayText(p.text);
        FramedButtonStyle st = choice_pill_style(s.palette, recommended);
        st.enabled = p.enabled;
        row.place(framed_button_size(text, st).x);
        WidgetResponse r = framed_button(p.id, text, st);
        test_registry_record(p.id, r.min, r.max);
        if (recommended) attach_hover_text(r, tr("推奨", "Recommended"));
        if (r.clicked && p.enabled) out.push_back(act::ApplyAssistResult{p.mode});
    }
    const DisplayView copy = tr("📋 コピー", "📋 Copy");
    FramedButtonStyle st = choice_pill_style(s.palette, false);
    row.place(framed_button_size(copy, st).x);
    WidgetResponse r = framed_button("pn-assist-copy", copy, st);
    test_registry_record("pn-assist-copy", r.min, r.max);
    if (r.clicked) out.push_back(act::CopyToClipboard{s.assist_answer});
}

void result_view(const AppState& s, UiState& ui, std::vector<AppAction>& out) {
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID raw_id = ImGui::GetID("pn-assist-raw");
    const bool raw = memory->GetBool(raw_id, false);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    plain_label(tr("結果", "Result"), 11.0f, pal(s, PAL_MUTED_TEXT));
    if (s.assist_status == AssistStatus::Done) {
        ImGui::SameLine(0.0f, 8.0f);
        char stats[96];
        std::snprintf(stats, sizeof stats, "✔ %.1fs / in %u · out %u tok", double(s.assist_elapsed), s.assist_usage.first,
                      s.assist_usage.second);
        plain_label(DisplayText::plain(stats), 10.5f, pal(s, PAL_MUTED_TEXT));
        test_registry_record_last_item("pn-assist-stats");
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const DisplayView toggle = raw ? tr("整形", "Rendered") : tr("原文", "Raw");
    const FramedButtonStyle pill = choice_pill_style(s.palette, false);
    const ImVec2 size = framed_button_size(toggle, pill);
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, start.y));
    WidgetResponse r = framed_button("pn-assist-raw-toggle", toggle, pill);
    test_registry_record("pn-assist-raw-toggle", r.min, r.max);
    if (r.clicked) memory->SetBool(raw_id, !raw);
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(after.y, r.max.y + ImGui::GetStyle().ItemSpacing.y)));
    space(5.0f);
    if (!raw && too_long_to_format(s)) {
        label(tr("回答が長すぎるため、整形せずにそのまま表示しています。", "This answer is too long to format, so it is shown as plain text."),
              11.0f, pal(s, PAL_MUTED_TEXT));
        space(4.0f);
    }
    result_box(s, ui, raw);
    space(8.0f);
    label(tr("結果をどう反映しますか？", "How should the result be applied?"), 11.0f, pal(s, PAL_MUTED_TEXT));
    if (s.assist_status == AssistStatus::Done && stop_reason_cut(s.assist_stop_reason)) {
        space(2.0f);
        label("⚠ " + cut_answer_message(), 11.0f, pal(s, PAL_DANGER));
    }
    // An answer shown after Stop (its run ended before its last word) is marked as such.
    if (s.assist_status == AssistStatus::Idle) {
        space(2.0f);
        label("⚠ " + tr("回答が完了する前に中止しました", "Stopped before the answer was complete"), 11.0f,
              pal(s, PAL_DANGER));
        test_registry_record_last_item("pn-assist-stopped");
    }
    space(4.0f);
    apply_row(s, out);
    space(30.0f);
}

void body(const AppState& s, UiState& ui, std::vector<AppAction>& out) {
    will_send(s);
    space(8.0f);
    label(tr("処理を選ぶ", "Choose an action"), 11.0f, pal(s, PAL_MUTED_TEXT));
    space(4.0f);
    action_list(s, out);
    space(8.0f);
    instruction(s, out);
    space(10.0f);
    run_row(s, out);
    space(10.0f);
    if (s.assist_error) error_box(s);
    if (s.config.show_thinking && !s.assist_thinking.empty()) thinking(s, ui);
    if (trim_white_space(s.assist_answer).empty()) {
        if (s.assist_status == AssistStatus::Idle)
            lang_label(tr("処理を選んで「実行」を押すと、ここに結果が出ます。反映するまで元のノートは変わりません。",
                          "Pick an action and press Run. The result appears here; your note doesn't change until you apply it."),
                       12.0f, pal(s, PAL_MUTED_TEXT));
        space(30.0f);
        return;
    }
    result_view(s, ui, out);
}

}  // namespace

void assistant_panel(const AppState& s, UiState& ui, std::vector<AppAction>& out) {
    // The spaces between the panel's parts are its own; the toolkit adds none.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    header(s, out);
    space(4.0f);
    // Wrapped: a long model name must not run out of the panel.
    lang_label(assist_summary_line(s.config), 12.0f, pal(s, PAL_MUTED_TEXT));
    const auto [problem, text] = provider_status(s.config);
    if (problem)
        label(shown_as_interface_text("⚠ " + text + " — " + std::string(tr_plain("⚙ から設定してください", "set it up in ⚙"))),
              11.5f, pal(s, PAL_DANGER));
    space(6.0f);
    ImGui::BeginChild("pn-assist-body", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoBackground);
    body(s, ui, out);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}
