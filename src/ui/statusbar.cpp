#include "ui/statusbar.hpp"

#include <algorithm>
#include <cstring>

#include "i18n/text.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

namespace {

Color from_imvec4(const ImVec4& v) {
    auto ch = [](float f) { return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color{ch(v.x), ch(v.y), ch(v.z), ch(v.w)};
}

constexpr float BAR_TEXT = 11.0f;

// A framed button of the bar at 11 points, placed by `row`.
WidgetResponse bar_button(RtlRow& row, const char* id, std::string_view text, Color text_color) {
    FramedButtonStyle s;
    s.text_size = BAR_TEXT;
    s.text_color = text_color;
    s.fill = from_imvec4(ImGui::GetStyle().Colors[ImGuiCol_Button]);
    s.rounding = 4.0f;
    s.padding = ImVec2(6.0f, 2.0f);
    const ImVec2 size = framed_button_size(text, s);
    row.place(size.x, size.y);
    WidgetResponse r = framed_button(id, text, s);
    test_registry_record(id, r.min, r.max);
    return r;
}

}  // namespace

namespace {

// ASCII white space (the White_Space characters below U+0080).
constexpr bool ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

TextStatsCounter::Counts TextStatsCounter::count(std::string_view text) {
    Counts n;
    bool in_word = false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        bool space;
        if (b < 0x80) {  // most text: no decoding, no property lookup
            ++n.ascii;
            n.newlines += b == '\n';
            space = ascii_white_space(b);
            ++i;
        } else {
            ++n.wide;
            space = is_white_space(utf8_next(text, i));
        }
        if (!space && !in_word) ++n.words;
        in_word = !space;
    }
    return n;
}

TextStats TextStatsCounter::finish(const Counts& n, std::string_view text) {
    TextStats s;
    s.chars = n.ascii + n.wide;
    s.words = n.words;
    s.tokens = n.wide + n.ascii / 4;
    uint64_t lines = n.newlines + 1;
    if (!text.empty() && text.back() == '\n') --lines;
    s.lines = std::max<uint64_t>(1, lines);
    return s;
}

const TextStats& TextStatsCounter::update(std::string_view text) {
    if (valid_ && text == text_) return stats_;
    if (!valid_) {
        counts_ = count(text);
    } else {
        // Only the lines around the change are counted again: a word never runs across a line
        // feed (it is white space), and a line feed is never part of another character, so the
        // counts of the unchanged lines before and after stay as they were.
        const std::string_view old = text_;
        const size_t shorter = std::min(old.size(), text.size());
        size_t prefix = 0;
        while (prefix + 64 <= shorter && std::memcmp(old.data() + prefix, text.data() + prefix, 64) == 0) prefix += 64;
        while (prefix < shorter && old[prefix] == text[prefix]) ++prefix;
        size_t suffix = 0;
        while (suffix + 64 <= shorter - prefix &&
               std::memcmp(old.data() + old.size() - suffix - 64, text.data() + text.size() - suffix - 64, 64) == 0)
            suffix += 64;
        while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix]) ++suffix;
        const size_t line_start = prefix == 0 ? 0 : old.rfind('\n', prefix - 1) + 1;  // npos + 1 == 0
        size_t old_end = old.find('\n', old.size() - suffix);
        old_end = old_end == std::string_view::npos ? old.size() : old_end + 1;
        const size_t new_end = text.size() - (old.size() - old_end);  // the same line feed in the new text
        const Counts removed = count(old.substr(line_start, old_end - line_start));
        const Counts added = count(text.substr(line_start, new_end - line_start));
        counts_.ascii += added.ascii - removed.ascii;
        counts_.wide += added.wide - removed.wide;
        counts_.newlines += added.newlines - removed.newlines;
        counts_.words += added.words - removed.words;
    }
    text_.assign(text);
    valid_ = true;
    stats_ = finish(counts_, text_);
    return stats_;
}

TextStats text_stats(std::string_view text) { return TextStatsCounter::finish(TextStatsCounter::count(text), text); }

std::string folder_display_text(const std::filesystem::path& root) {
    const std::string full = decode_utf8_lossy(root.string()).text;
    if (utf8_char_count(full) <= 32) return full;
    std::vector<std::string> parts;
    for (const auto& part : root) {
        if (part.empty() || part == "." || part == ".." || part == root.root_name() || part == root.root_directory())
            continue;
        parts.push_back(decode_utf8_lossy(part.string()).text);
    }
    if (parts.empty()) return full;
    if (parts.size() == 1) return "…/" + parts.back();
    return "…/" + parts[parts.size() - 2] + "/" + parts.back();
}

void status_bar_panel(AppState& state) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    status_bar(state, origin, avail.x, avail.y);
}

void status_bar(AppState& state, ImVec2 origin, float width, float height) {
    const Color muted = state.palette.colors[PAL_MUTED_TEXT];
    float x = origin.x;
    auto label = [&](const std::string& text, const char* id) {
        const ImVec2 size = text_size(text, BAR_TEXT);
        place_item(ImVec2(x, centered_y(origin.y, height, size.y)));
        WidgetResponse r = plain_label(text, BAR_TEXT, muted);
        test_registry_record(id, r.min, r.max);
        x += size.x;
    };

    label(tr_fmt("📚 {total} ノート", "📚 {total} notes", {{"total", state.notes.size()}}), "pn-status-count");
    x += 10.0f;
    if (state.current_note) {
        // Counting is redone only when the text changed, and then only around the change.
        static TextStatsCounter counter;
        const TextStats& st = counter.update(state.editor_text);
        label(tr_fmt("{chars} 文字 / {words} 語 / {lines} 行 / 約 {tokens} トークン",
                     "{chars} chars / {words} words / {lines} lines / ~{tokens} tokens",
                     {{"chars", st.chars}, {"words", st.words}, {"lines", st.lines}, {"tokens", st.tokens}}),
              "pn-status-stats");
        x += 10.0f;
        label(std::string(state.unsaved_changes ? tr("● 未保存", "● Unsaved") : tr("✔ 保存済み", "✔ Saved")),
              "pn-status-saved");
    }

    RtlRow row(origin.x + width, origin.y, height, ImGui::GetStyle().ItemSpacing.x);
    const Color button_text = from_imvec4(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    if (bar_button(row, "pn-status-help", tr("? ヘルプ (F1)", "? Help (F1)"), button_text).clicked)
        state.dialog = dlg::Help{};
    if (bar_button(row, "pn-status-about", tr("ⓘ このアプリについて", "ⓘ About"), button_text).clicked)
        state.dialog = dlg::About{0};
    row.gap(8.0f);
    const std::string full = decode_utf8_lossy(state.config.workspace.string()).text;
    const std::string folder = "📂 " + folder_display_text(state.config.workspace);
    WidgetResponse open = bar_button(row, "pn-status-folder", folder, muted);
    attach_hover_text(open, full + "\n" + std::string(tr("ファイルマネージャーで開く", "Open in file manager")));
    if (open.clicked) state.pending.push_back(act::OpenInFileManager{});
}
