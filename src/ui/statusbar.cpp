/*
 * Draws the bottom bar in one pass. The left-hand labels sit at a running x that starts at the
 * origin and grows by each label's width plus fixed gaps. The buttons go into an RtlRow that
 * starts at the bar's right edge. status_bar_panel only reads the cursor position and the
 * available region and hands them to status_bar, which changes the state only through the help,
 * about and folder buttons.
 */
#include "ui/statusbar.hpp"

#include <algorithm>

#include "i18n/text.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "ui/clipboard.hpp"
#include "ui/editor_pane.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

namespace {

// Each channel is clamped to [0, 1], scaled to 255 and rounded, so 0.5 becomes 127.5 + 0.5, which
// truncates to 128.
Color from_imvec4(const ImVec4& v) {
    auto ch = [](float f) { return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color{ch(v.x), ch(v.y), ch(v.z), ch(v.w)};
}

constexpr float BAR_TEXT = 11.0f;

// A framed button of the bar at 11 points, placed by `row`.
WidgetResponse bar_button(RtlRow& row, const char* id, DisplayView text, Color text_color) {
    FramedButtonStyle s;
    s.text_size = BAR_TEXT;
    s.text_color = text_color;
    s.fill = from_imvec4(ImGui::GetStyle().Colors[ImGuiCol_Button]);
    s.rounding = 4.0f;
    s.padding = ImVec2(6.0f, 2.0f);
    // The size is measured before drawing so that the row can give the button its place first.
    const ImVec2 size = framed_button_size(text, s);
    row.place(size.x, size.y);
    WidgetResponse r = framed_button(id, text, s);
    test_registry_record(id, r.min, r.max);
    return r;
}

}  // namespace

std::string folder_display_text(const std::filesystem::path& root) {
    const std::string full = decode_utf8_lossy(root.string()).text;
    // The limit counts UTF-8 characters, not bytes, so a 20-character path in a script that needs
    // 3 bytes per character is still shown whole.
    if (utf8_char_count(full) <= 32) return full;
    std::vector<std::string> parts;
    for (const auto& part : root) {
        // The drive name, the root separator, "." and ".." are dropped, so "C:\\a\\b" keeps only
        // "a" and "b".
        if (part.empty() || part == "." || part == ".." || part == root.root_name() || part == root.root_directory())
            continue;
        parts.push_back(decode_utf8_lossy(part.string()).text);
    }
    // A long path with no ordinary component has nothing to shorten to, so it stays whole.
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
    // Each label is centred vertically in the bar at the current x, and x then moves past it, so
    // labels are placed in call order.
    auto label = [&](DisplayView text, const char* id) {
        const ImVec2 size = text_size(text, BAR_TEXT);
        place_item(ImVec2(x, centered_y(origin.y, height, size.y)));
        WidgetResponse r = plain_label(text, BAR_TEXT, muted);
        test_registry_record(id, r.min, r.max);
        x += size.x;
    };

    label(tr_fmt("📚 {total} ノート", "📚 {total} notes", {{"total", state.notes.size()}}), "pn-status-count");
    x += 10.0f;
    // The statistics and the saved mark appear only while a note is open.
    if (state.current_note) {
        // Counting is redone only when the text changed, and then only around the change.
        const TextStats& st = state.ui.status_counts.update(state.editor_text, editor_text_revision(state),
                                                            editor_text_changes(state));
        label(tr_fmt("{chars} 文字 / {words} 語 / {lines} 行 / 約 {tokens} トークン",
                     "{chars} chars / {words} words / {lines} lines / ~{tokens} tokens",
                     {{"chars", st.chars}, {"words", st.words}, {"lines", st.lines}, {"tokens", st.tokens}}),
              "pn-status-stats");
        x += 10.0f;
        label(state.unsaved_changes ? tr("● 未保存", "● Unsaved") : tr("✔ 保存済み", "✔ Saved"), "pn-status-saved");
    }
    if (paste_waiting()) {
        x += 10.0f;
        label(tr("📋 貼り付け中… Esc で取り消し", "📋 Pasting… Esc cancels"), "pn-status-pasting");
    }

    RtlRow row(origin.x + width, origin.y, height, ImGui::GetStyle().ItemSpacing.x);
    const Color button_text = from_imvec4(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    if (bar_button(row, "pn-status-help", tr("? ヘルプ (F1)", "? Help (F1)"), button_text).clicked)
        state.dialog = dlg::Help{};
    if (bar_button(row, "pn-status-about", tr("ⓘ このアプリについて", "ⓘ About"), button_text).clicked)
        state.dialog = dlg::About{0};
    row.gap(8.0f);
    // The button shows the shortened path, while its hover text shows the whole one.
    const std::string full = decode_utf8_lossy(state.config.workspace.string()).text;
    const DisplayText folder = "📂 " + shaped_path(folder_display_text(state.config.workspace));
    WidgetResponse open = bar_button(row, "pn-status-folder", folder, muted);
    attach_path_hover_text(open, full, tr("ファイルマネージャーで開く", "Open in file manager"));
    // The folder is not opened here; the action waits in state.pending for whoever processes it.
    if (open.clicked) state.pending.push_back(act::OpenInFileManager{});
}
