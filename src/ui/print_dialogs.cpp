/*
 * Draws the bodies of the print, printers and export dialogs with Dear ImGui, once per frame. Each
 * public function reads what it is handed, edits the print options or export state in place, and
 * sets booleans in its flags struct for the caller to act on after drawing. Shared helpers lay out
 * a two-column grid of pill rows, framed boxes whose fill is drawn behind their content, and a
 * right-aligned button whose width is kept in ImGui state storage between frames.
 * enter_for_default_button decides whether Enter belongs to a dialog's main action or to some
 * widget. Widgets are recorded by id in the test registry when it is enabled.
 */
#include "ui/print_dialogs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "i18n/text.hpp"
#include "shape/shaping.hpp"
#include "text/utf8.hpp"
#include "ui/dialog.hpp"
#include "ui/settings_parts.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

// Horizontal space between the widest grid label and the column where the pill rows start.
constexpr float GRID_COLUMN_GAP = 16.0f;
// Vertical space between grid rows; the gap lambda subtracts ItemSpacing.y from it, so the total
// comes out at this value.
constexpr float GRID_ROW_GAP = 10.0f;

// Looks up one palette colour by a PAL_ index.
Color pal(const Palette& p, int index) { return p.colors[index]; }

// Reports a widget's screen rectangle under `id`, only while the test registry is enabled.
void record(const char* id, const WidgetResponse& r) {
    if (test_registry_enabled()) test_registry_record(id, r.min, r.max);
}

// The note's title and path, or "Open a note first".
void note_heading(const Palette& palette, const std::optional<DialogNote>& note) {
    // With a note, the title is drawn bold above the smaller, muted path; without one, a red
    // prompt replaces both.
    if (note) {
        // The title and path as the note's header shows them: shaped, the path one left-to-right
        // piece.
        plain_label(shaped_note_text(note->title), 13.5f, pal(palette, PAL_TEXT), true);
        plain_label(shaped_path(note->rel_path), 11.0f, pal(palette, PAL_MUTED_TEXT));
    } else {
        plain_label(tr("先にノートを開いてください", "Open a note first"), 14.0f, pal(palette, PAL_DANGER));
    }
}

// A framed box: fill, optional border, corner radius 8, margins 10 across and 8 down.
class FramedBox {
public:
    // Starts the fill layer before any content is drawn so the fill can go underneath. It keeps
    // the top-left corner, moves the cursor in by the margins, and caps the content's right edge
    // 10 points inside the window until end() runs.
    FramedBox() {
        behind_.begin();
        start_ = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(start_.x + 10.0f, start_.y + 8.0f));
        right_.emplace(ImGui::GetCurrentWindow()->ContentRegionRect.Max.x - 10.0f);
        ImGui::BeginGroup();
    }
    // Must be called once the content is drawn. It lifts the right-edge cap before measuring, then
    // sizes the box to the group plus margins, but never narrower than the window's content
    // region. For example, content ending at y = 200 gives a box bottom of 208. The cursor is
    // moved back to the start and a Dummy the size of the whole box advances the layout past it,
    // margins included.
    void end(Color fill, Color outline = Color{0, 0, 0, 0}) {
        ImGui::EndGroup();
        right_.reset();
        const ImVec2 inner = ImGui::GetItemRectMax();
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        const ImVec2 max(std::max(right, inner.x + 10.0f), inner.y + 8.0f);
        behind_.end(start_, max, fill, 8.0f, outline);
        ImGui::SetCursorScreenPos(start_);
        ImGui::Dummy(ImVec2(max.x - start_.x, max.y - start_.y));
    }

private:
    // The layer that puts the fill and outline under the already drawn content.
    FillBehind behind_;
    // Top-left corner of the box in screen coordinates, where the fill and the final Dummy start.
    ImVec2 start_;
    // Optional so that end() can release the right-edge cap before it reads the window's content
    // edge.
    std::optional<ContentRight> right_;
};

// The left cell of a grid row, its letters in the middle of the row's first line of pills; the
// right cell starts at `value_x`.
void grid_label(DisplayView text, float value_x, const Palette& palette) {
    // The label's ink is centred within the height of a pill framed around this text. SameLine(0,
    // 0) followed by resetting Y to `top` and X to `value_x` makes the next pill row begin on this
    // same line in the value column.
    const float top = ImGui::GetCursorPosY();
    const float pill_h = framed_button_size(text, choice_pill_style(palette, false)).y;
    ImGui::SetCursorPosY(ink_centered_y(text, 14.0f, top, pill_h));
    plain_label(text, 14.0f, pal(palette, PAL_TEXT));
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosY(top);
    ImGui::SetCursorPosX(value_x);
}

// A short text after the previous item on its row, its letters in the middle of that item's
// height (a small "Default" beside a larger printer name).
void label_beside(DisplayView text, float size, Color color, bool bold = false) {
    // Converts the previous item's screen top into window-local cursor Y: window position
    // subtracted, scroll added, because SetCursorPosY works in scrolled window coordinates.
    const float top = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    const float row_h = ImGui::GetItemRectSize().y;
    ImGui::SameLine();
    ImGui::SetCursorPosY(ink_centered_y(text, size, top, row_h, bold));
    plain_label(text, size, color, bold);
}

// A pill's value and its label.
template <class T>
struct Choice {
    T value;
    DisplayView label;
};

// Draws one pill per choice; the pill whose value equals `value` is drawn selected, and a click
// writes its value back. The selected look therefore follows on the next frame.
template <class T>
void pill_row(const Palette& palette, const char* id, T& value, std::initializer_list<Choice<T>> choices,
              bool wrap) {
    // Keeps pill ids unique per row, since different rows can share labels.
    ImGui::PushID(id);
    ImGui::BeginGroup();
    WrapRow row(6.0f, 6.0f);
    bool first = true;
    for (const auto& [choice, label] : choices) {
        const FramedButtonStyle style = choice_pill_style(palette, value == choice);
        // When wrapping, WrapRow gets each pill's measured width and moves it to a new line if
        // needed; otherwise every pill after the first sits 6 points after the one before it.
        if (wrap) row.place(framed_button_size(label, style).x);
        else if (!first) ImGui::SameLine(0, 6.0f);
        first = false;
        WidgetResponse r = choice_pill(palette, label, value == choice);
        // Test ids join the row id and the label, e.g. "paper:A4".
        record((std::string(id) + ":" + std::string(label.text())).c_str(), r);
        if (r.clicked) value = choice;
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

// Returns the value column's X: the current cursor X plus the widest label at 14 points, plus the
// gap. Labels 60 and 80 wide at cursor X 8 give 104.
float grid_value_x(std::initializer_list<DisplayView> labels) {
    float w = 0.0f;
    for (auto l : labels) w = std::max(w, text_size(l, 14.0f).x);
    return ImGui::GetCursorPosX() + w + GRID_COLUMN_GAP;
}

// With a null `format`, used by the print dialog, there is no format row and the format label does
// not widen the label column. With a pointer to an empty optional, the label counts toward the
// width but the row is not drawn.
void options_grid(const Palette& palette, PrintOptions& options, std::optional<ExportFormat>* format) {
    const DisplayView format_label = tr("形式", "Format");
    const DisplayView paper_label = tr("用紙サイズ", "Paper size");
    const DisplayView orientation_label = tr("向き", "Orientation");
    const DisplayView size_label = tr("文字サイズ", "Text size");
    const float value_x = format ? grid_value_x({format_label, paper_label, orientation_label, size_label})
                                 : grid_value_x({paper_label, orientation_label, size_label});
    // With ItemSpacing.y of 4, the Dummy is 6 high, so the rows end up 10 apart.
    auto gap = [] { ImGui::Dummy(ImVec2(0, GRID_ROW_GAP - ImGui::GetStyle().ItemSpacing.y)); };
    if (format && format->has_value()) {
        grid_label(format_label, value_x, palette);
        // The pills edit a copy that is written back afterwards, so the caller can compare the
        // result with its previous format.
        ExportFormat chosen = **format;
        pill_row<ExportFormat>(palette, "format", chosen, {{ExportFormat::Html, "HTML"}, {ExportFormat::Pdf, "PDF"}}, false);
        *format = chosen;
        gap();
    }
    grid_label(paper_label, value_x, palette);
    pill_row<PaperSize>(palette, "paper", options.paper,
                        {{PaperSize::A4, "A4"},
                         {PaperSize::A3, "A3"},
                         {PaperSize::B5, "B5 (JIS)"},
                         {PaperSize::Letter, "Letter"},
                         {PaperSize::Legal, "Legal"}},
                        true);
    gap();
    grid_label(orientation_label, value_x, palette);
    // false is Portrait and true is Landscape.
    pill_row<bool>(palette, "orientation", options.landscape,
                   {{false, tr("縦", "Portrait")}, {true, tr("横", "Landscape")}}, false);
    gap();
    grid_label(size_label, value_x, palette);
    pill_row<TextSize>(palette, "text-size", options.text_size,
                       {{TextSize::Small, tr("小", "Small")},
                        {TextSize::Medium, tr("中", "Medium")},
                        {TextSize::Large, tr("大", "Large")}},
                       false);
}

// The box and its label drawn apart, as the settings window's check boxes are: the label goes
// through the shaped, direction-aware text (the toolkit's own check box label is not shaped).
void header_checkbox(const char* id, DisplayView label, bool& value, const Palette& palette) {
    // Passes default settings for the remaining check box options.
    settings_checkbox(id, label, value, palette, {});
}

// A button at the right end of the current row. Its width is the one measured when it was drawn
// last (the estimate at first), so the window never grows to make room for a guess.
WidgetResponse right_aligned_button(const char* id, DisplayView text, const Palette& palette, bool enabled = true) {
    // The stored width is keyed by `id` + "/width" under the current ID stack. Until a frame has
    // stored one, the text width plus both frame paddings is used.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID((std::string(id) + "/width").c_str());
    const float estimate = text_size(text, ImGui::GetFontSize()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    const float width = storage->GetFloat(key, estimate);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // The button is pushed to the right edge but never left of the current cursor X, so it cannot
    // overlap the item before it on the row.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - width));
    ImGui::BeginDisabled(!enabled);
    WidgetResponse r = dialog_button(id, text, palette);
    ImGui::EndDisabled();
    // The measured width is stored for the next frame's placement.
    storage->SetFloat(key, r.max.x - r.min.x);
    // A click is never reported for a disabled button.
    if (!enabled) r.clicked = false;
    return r;
}

}  // namespace

// Holding Enter fires once, because repeats are turned off. A keypad Enter counts the same as the
// main Enter key.
bool enter_for_default_button() {
    const ImGuiContext& g = *GImGui;
    const ImGuiIO& io = ImGui::GetIO();
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    // An active widget this frame, such as a field being typed in, owns the key.
    if (!enter || g.ActiveId != 0) return false;
    // A key typed in another widget is that widget's: a field that Enter has just ended (it was
    // active until this frame: the search field drawn before the dialog), or any widget of
    // another window, which has the keyboard while the dialog waits behind it.
    if (g.ActiveIdPreviousFrame != 0) return false;
    // Comparing root windows lets a child window of the dialog, such as its scroll area, count as
    // the dialog.
    const ImGuiWindow* dialog = ImGui::GetCurrentWindow()->RootWindow;
    if (!g.NavWindow || g.NavWindow->RootWindow != dialog) return false;
    // An item focused from the keyboard (its highlight showing) takes Enter itself.
    return !io.NavVisible;
}

// The print dialog's grid has no format row.
void print_options_rows(const Palette& palette, PrintOptions& options) { options_grid(palette, options, nullptr); }

void print_dialog(const Palette& palette, const std::optional<DialogNote>& note, PrintOptions& options,
                  const std::optional<PrinterList>& printers, PrintDialogFlags& flags) {
    // The minimum width and the right-edge cap both use 460, so wrapped texts wrap at the dialog's
    // width. The cap lasts until the function returns.
    dialog_min_width(460.0f);
    ContentRight width_limit(ImGui::GetCursorScreenPos().x + 460.0f);
    note_heading(palette, note);
    dialog_space(6.0f);
    // Wrapped at the dialog's width, so the window does not grow to the explanation's length.
    lang_label(tr("ビューアーの表示を印刷用のページにして既定のブラウザで開き、印刷ダイアログを表示します。プリンタの選択や PDF への保存はそこで行えます。",
                  "Opens the viewer as a print-ready page in your default browser and shows the print dialog. Choose a printer or save as PDF there."),
               12.0f, pal(palette, PAL_MUTED_TEXT));
    dialog_space(10.0f);
    print_options_rows(palette, options);
    dialog_space(6.0f);
    header_checkbox("print:header", tr("タイトルと印刷日時を入れる", "Include the title and print date"), options.header,
                    palette);
    dialog_space(8.0f);

    // The installed printers in one line.
    plain_label(tr("インストール済みのプリンタ", "Installed printers"), 11.5f, pal(palette, PAL_MUTED_TEXT));
    ImGui::SameLine();
    // The list of printers is reduced to a single summary that picks one of three displays: a
    // spinner while loading, "No printers found", or one printer's name.
    const PrinterSummary summary = printer_summary(printers);
    switch (summary.kind) {
    case PrinterSummary::Kind::Loading:
        dialog_spinner("print:printers-loading", 7.0f, pal(palette, PAL_MUTED_TEXT));
        break;
    case PrinterSummary::Kind::NoPrinters:
        plain_label(tr("プリンタが見つかりません", "No printers found"), 11.5f, pal(palette, PAL_TEXT));
        break;
    case PrinterSummary::Kind::Printer:
        plain_label(shaped_note_text(summary.name), 11.5f, pal(palette, PAL_TEXT), true);
        // "Default" is centred against the bold printer name beside it.
        if (summary.is_default) label_beside(tr("既定", "Default"), 10.5f, pal(palette, PAL_MUTED_TEXT));
        if (summary.others > 0) {
            ImGui::SameLine();
            // Further printers appear as a count, e.g. "+2" when `others` is 2.
            plain_label(DisplayText::plain("+" + std::to_string(summary.others)), 11.0f, pal(palette, PAL_MUTED_TEXT));
        }
        break;
    }
    dialog_space(14.0f);

    // The print button is enabled only when a note is open.
    WidgetResponse print = primary_button(pal(palette, PAL_ACCENT), pal(palette, PAL_ON_ACCENT),
                                          tr("印刷する…", "Print…"), note.has_value());
    record("print:print", print);
    if (print.clicked) flags.print = true;
    ImGui::SameLine();
    if (dialog_button("print:cancel", tr("キャンセル", "Cancel"), palette).clicked) flags.cancel = true;
    if (right_aligned_button("print:printers", tr("プリンタとドライバ…", "Printers and drivers…"), palette).clicked)
        flags.printers = true;

    // Enter prints only when a note is open, so the keyboard cannot do what the disabled button
    // cannot.
    if (note && enter_for_default_button()) flags.print = true;
}

// Settings-style actions get their own labels, while the application-launch actions share one
// "Open {app}" template filled with the application's name. A value outside the listed cases
// yields an empty text.
DisplayText printer_action_label(PrinterAction action) {
    auto open_app = [](std::string_view app) { return tr_fmt("{app} を開く", "Open {app}", {{"app", app}}); };
    switch (action) {
    case PrinterAction::WindowsPrinterSettings:
        return DisplayText(tr("プリンタを追加（Windows の設定）", "Add a printer (Windows Settings)"));
    case PrinterAction::AddPrinterWizard:
        return DisplayText(tr("プリンタの追加ウィザード", "Add Printer wizard"));
    case PrinterAction::AddDriverWizard:
        return DisplayText(tr("プリンタドライバの追加ウィザード（管理者）", "Add Printer Driver wizard (administrator)"));
    case PrinterAction::InstalledDrivers:
        return DisplayText(tr("インストール済みのドライバ", "Installed drivers"));
    case PrinterAction::SystemPrinterSettings:
        return DisplayText(tr("プリンタとスキャナ（システム設定）", "Printers & Scanners (System Settings)"));
    case PrinterAction::SystemConfigPrinter:
        return open_app("system-config-printer");
    case PrinterAction::GnomeSettings:
        return open_app("GNOME Settings");
    case PrinterAction::KdeSettings:
        return open_app("KDE System Settings");
    case PrinterAction::CupsAdmin:
        return DisplayText(tr("CUPS の管理画面（ブラウザ）", "CUPS admin page (browser)"));
    }
    return {};
}

namespace {

// The gear is the icon for every action not listed here, which covers all the settings and
// application actions.
DisplayView printer_action_icon(PrinterAction action) {
    switch (action) {
    case PrinterAction::AddPrinterWizard:
        return "🖶";
    case PrinterAction::AddDriverWizard:
        return "🛠";
    case PrinterAction::InstalledDrivers:
        return "🔧";
    case PrinterAction::CupsAdmin:
        return "🌐";
    default:
        return "⚙";
    }
}

// One full-width action row, 34 points high: icon, label and "↗".
bool printer_action_row(const Palette& palette, PrinterAction action, int index) {
    // A framed button with no text, full width and 34 high, provides the hover, focus and click;
    // the fill and border are then drawn over its rectangle. The icon sits 14 points in and the
    // label 38 points in, and the arrow is 14 points from the right end. Each text is centred on
    // the row's middle, 17 points down.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The row index goes into the id, so rows stay distinct even if two of them share an action.
    const std::string id = "printers:action:" + std::to_string(index);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 pos = window->DC.CursorPos;
    ImGui::PushID(id.c_str());
    WidgetResponse r = framed_button("##row", "", FramedButtonStyle{.text_size = 13.0f, .min_w = width, .min_h = 34.0f});
    ImGui::PopID();
    record(id.c_str(), r);
    ImDrawList* dl = window->DrawList;
    const bool lit = r.hovered || r.focused;
    dl->AddRectFilled(r.min, r.max, to_imu32(pal(palette, lit ? PAL_HOVER : PAL_CARD)), 8.0f);
    // Focus shows as an accent border, hover as the hover fill.
    dl->AddRect(r.min, r.max, to_imu32(pal(palette, r.focused ? PAL_ACCENT : PAL_OUTLINE)), 8.0f, 0, 1.0f);
    const float mid = pos.y + 17.0f;
    const DisplayText label = printer_action_label(action);
    auto text_at = [&](float x, DisplayView text, float size, Color color) {
        const ImVec2 ts = text_size(text, size);
        ImGui::SetCursorScreenPos(ImVec2(x, mid - ts.y * 0.5f));
        plain_label(text, size, color);
        return ts.x;
    };
    text_at(pos.x + 14.0f, printer_action_icon(action), 14.0f, pal(palette, PAL_MUTED_TEXT));
    text_at(pos.x + 38.0f, label, 13.0f, pal(palette, PAL_TEXT));
    const float arrow_w = text_size("↗", 13.0f).x;
    text_at(pos.x + width - 14.0f - arrow_w, "↗", 13.0f, pal(palette, PAL_MUTED_TEXT));
    // The texts moved the cursor, so it is put back below the row, and a zero-height Dummy
    // registers the row's width with the layout.
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + 34.0f));
    ImGui::Dummy(ImVec2(width, 0));
    return r.clicked;
}

}  // namespace

// The list box shows one of four states: still loading (no list yet), an error with its message,
// an empty list, or the printers with the default one marked.
void printers_dialog(const Palette& palette, const std::optional<PrinterList>& printers, bool loading,
                     const std::vector<PrinterAction>& offered, PrintersDialogFlags& flags) {
    dialog_min_width(480.0f);
    ContentRight width_limit(ImGui::GetCursorScreenPos().x + 480.0f);
    plain_label(tr("インストール済みのプリンタ", "Installed printers"), 12.5f, pal(palette, PAL_TEXT), true);
    // Reload is disabled while a load is running.
    if (right_aligned_button("printers:reload", tr("再読み込み", "Reload"), palette, !loading).clicked) flags.reload = true;
    dialog_space(4.0f);

    FramedBox box;
    // end_dialog_scroll_area is called whatever this returns, as ImGui child regions require.
    if (begin_dialog_scroll_area("printers:list", 150.0f)) {
        const Color muted = pal(palette, PAL_MUTED_TEXT);
        if (!printers) {
            dialog_spinner("printers:loading", 7.0f, muted);
            ImGui::SameLine();
            plain_label(tr("読み込み中…", "Loading…"), 14.0f, muted);
        } else if (!printers->ok()) {
            plain_label(tr("プリンタが見つかりません", "No printers found"), 14.0f, muted);
            // The error text is shown as interface text under the headline.
            sized_text_label(LabelOptions{.size = 10.5f, .color = muted}, shown_as_interface_text(printers->error()));
        } else if (printers->value().empty()) {
            plain_label(tr("プリンタが見つかりません", "No printers found"), 14.0f, muted);
        } else {
            const float width = ImGui::GetContentRegionAvail().x;
            for (const PrinterInfo& p : printers->value()) {
                plain_label("🖶", 14.0f, muted);
                ImGui::SameLine();
                const DisplayView def = tr("既定", "Default");
                // Room is kept for the "Default" badge plus 8 points; the name is ellipsized to
                // what is left, but never to less than 20 points.
                const float def_w = p.is_default ? text_size(def, 10.5f).x + 8.0f : 0.0f;
                const float name_w = std::max(20.0f, width - ImGui::GetCursorPosX() - def_w);
                plain_label(ellipsize(shaped_note_text(p.name), 14.0f, name_w), 14.0f, pal(palette, PAL_TEXT));
                if (p.is_default) label_beside(def, 10.5f, pal(palette, PAL_ACCENT), true);
            }
        }
    }
    end_dialog_scroll_area();
    box.end(pal(palette, PAL_FIELD));

    dialog_space(12.0f);
    ImGui::Separator();
    dialog_space(8.0f);
    plain_label(tr("OS の機能で追加・インストールする", "Add or install with your OS"), 12.5f, pal(palette, PAL_TEXT), true);
    dialog_space(6.0f);
    // Clicked actions are appended to flags.run in display order; the row index is the action's
    // id.
    for (size_t i = 0; i < offered.size(); ++i) {
        if (printer_action_row(palette, offered[i], static_cast<int>(i))) flags.run.push_back(offered[i]);
        dialog_space(4.0f);
    }
    dialog_space(12.0f);
    if (dialog_button("printers:close", tr("閉じる", "Close"), palette).clicked) flags.close = true;
}

// `running` and `choosing` are read once at the start, so the whole frame uses the same state even
// if buttons change it.
void export_dialog(const Palette& palette, const ExportDialogView& view, ExportDialogState& d, PrintOptions& options,
                   ExportDialogFlags& flags) {
    const bool running = export_running(d);
    const bool choosing = save_dialog_open(d);
    dialog_min_width(500.0f);
    ContentRight width_limit(ImGui::GetCursorScreenPos().x + 500.0f);
    note_heading(palette, view.note);
    dialog_space(6.0f);
    script_aware_label_str(pal(palette, PAL_MUTED_TEXT),
                           tr("ビューアーの表示を HTML（どのブラウザでも開けるページ）または PDF で保存します。",
                              "Saves what the viewer shows as HTML (a page any browser opens) or as a PDF."));
    dialog_space(10.0f);

    // The format, paper, orientation, text size and header options cannot change while an export
    // runs.
    ImGui::BeginDisabled(running);
    std::optional<ExportFormat> format = d.format;
    options_grid(palette, options, &format);
    // Only a real change reaches choose_export_format, which can also replace the path's text.
    if (format && *format != d.format) choose_export_format(d, *format);
    dialog_space(6.0f);
    header_checkbox("export:header", tr("タイトルと日時を入れる", "Include the title and date"), options.header, palette);
    ImGui::EndDisabled();

    // For PDF, the dialog names the browser that will be used, or, when none is known, explains
    // what is needed and offers the print dialog instead.
    if (d.format == ExportFormat::Pdf) {
        dialog_space(6.0f);
        if (d.browser_name) {
            script_aware_label(palette, tr_fmt("PDF の作成に使うブラウザ: {browser}", "Browser used for the PDF: {browser}",
                                               {{"browser", *d.browser_name}}));
        } else {
            FramedBox box;
            sized_text_label(LabelOptions{.size = 11.5f, .color = pal(palette, PAL_TEXT)},
                             tr("PDF の作成には Microsoft Edge・Google Chrome・Chromium のどれかが必要です。見つからないときは、印刷ダイアログで「PDF に保存」を選んでください。",
                                "Creating a PDF needs Microsoft Edge, Google Chrome or Chromium. If none is found, choose “Save as PDF” in the print dialog."));
            if (dialog_button("export:via-print", tr("印刷ダイアログで PDF に保存…", "Save as PDF from the print dialog…"), palette)
                    .clicked)
                flags.print_dialog = true;
            box.end(pal(palette, PAL_FIELD));
        }
    }

    dialog_space(10.0f);
    plain_label(tr("保存先", "Save to"), 12.0f, pal(palette, PAL_TEXT), true);
    dialog_space(2.0f);
    {
        // The field is 84 points narrower than the row, to leave room for "Browse…" on the same
        // line.
        const float row_w = ImGui::GetContentRegionAvail().x;
        ImGui::BeginDisabled(running || choosing);
        // A path set by the format switch or the save dialog replaces what the field holds.
        input_field_take_text("##export-path", d.path_text);
        // Comparing with the text from before the field reports an edit only when the user
        // actually changed it.
        const std::string before = d.path_text;
        const bool entered = dialog_text_field("##export-path", "/path/to/note.html", d.path_text, row_w - 84.0f);
        if (d.path_text != before) export_path_edited(d);
        if (entered) flags.save = true;
        ImGui::EndDisabled();
        ImGui::SameLine();
        // Browse is allowed only when the state permits it and no reason against it is given; a
        // click is counted only then.
        const bool browse_ok = export_browse_enabled(d) && view.browse_unavailable.empty();
        ImGui::BeginDisabled(!browse_ok);
        WidgetResponse browse = dialog_button("export:browse", tr("参照…", "Browse…"), palette);
        ImGui::EndDisabled();
        if (browse.clicked && browse_ok) flags.browse = true;
        // AllowWhenDisabled is needed because the button is disabled exactly when there is a
        // reason to show.
        if (!view.browse_unavailable.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            show_hover_text(view.browse_unavailable);
    }
    if (export_path_hint_shown(d)) {
        // A path whose only fault is its extension says so: its location is fine.
        if (const std::optional<std::string_view> ext = export_path_missing_extension(d))
            plain_label(tr_fmt("ファイル名の末尾を {ext} にしてください", "End the file name in {ext}", {{"ext", *ext}}), 11.0f,
                        pal(palette, PAL_DANGER));
        else
            plain_label(tr("保存先を確かめてください（あるフォルダの中の、ファイル名まで入った完全なパス）",
                           "Check the location (a full path to a file in an existing folder)"),
                        11.0f, pal(palette, PAL_DANGER));
    }

    // The question gets a danger-coloured outline. Cancel clears it directly through
    // cancel_overwrite, while Overwrite is left to the caller.
    if (d.confirm_overwrite) {
        dialog_space(6.0f);
        FramedBox box;
        plain_label(tr("このファイルはすでにあります。上書きしますか？", "This file already exists. Overwrite it?"), 14.0f,
                    pal(palette, PAL_TEXT));
        if (dialog_button("export:overwrite", tr("上書きして保存", "Overwrite"), palette, DialogButtonKind::Danger).clicked)
            flags.overwrite = true;
        ImGui::SameLine();
        if (dialog_button("export:overwrite-cancel", tr("キャンセル", "Cancel"), palette).clicked) cancel_overwrite(d);
        box.end(pal(palette, PAL_FIELD), pal(palette, PAL_DANGER));
    }

    dialog_space(8.0f);
    // Failed and Done rely on d.error and d.saved_path being set, since both are dereferenced.
    switch (export_status(d)) {
    case ExportStatus::Running:
        dialog_spinner("export:running", 7.0f, pal(palette, PAL_MUTED_TEXT));
        ImGui::SameLine();
        plain_label(d.format == ExportFormat::Pdf ? tr("PDF を作成しています…", "Creating the PDF…")
                                                  : tr("保存しています…", "Saving…"),
                    14.0f, pal(palette, PAL_MUTED_TEXT));
        break;
    case ExportStatus::Failed:
        sized_text_label(LabelOptions{.size = 11.5f, .color = pal(palette, PAL_DANGER)},
                         tr_fmt("保存に失敗しました: {e}", "Save failed: {e}", {{"e", *d.error}}));
        break;
    case ExportStatus::Done: {
        FramedBox box;
        // The check mark comes from the symbol font, which has no bold face.
        plain_label("✔", 14.0f, pal(palette, PAL_TEXT));
        ImGui::SameLine(0, 4.0f);
        plain_label(tr("保存しました", "Saved"), 14.0f, pal(palette, PAL_TEXT), true);
        // The saved path is decoded lossily from its native string and shaped as one path piece,
        // then ellipsized to the box's width.
        const DisplayText shown = shaped_path(decode_utf8_lossy(d.saved_path->string()).text);
        plain_label(ellipsize(shown, 11.0f, ImGui::GetContentRegionAvail().x), 11.0f, pal(palette, PAL_MUTED_TEXT));
        if (dialog_button("export:open-file", tr("ファイルを開く", "Open file"), palette).clicked) flags.open_file = true;
        ImGui::SameLine();
        if (dialog_button("export:show-in-folder", tr("フォルダで表示", "Show in folder"), palette).clicked)
            flags.show_in_folder = true;
        box.end(pal(palette, PAL_ACCENT_TINT));
        break;
    }
    case ExportStatus::Editing:
        break;
    }

    dialog_space(12.0f);
    const bool can_save = export_save_enabled(d, view.note.has_value());
    WidgetResponse save = primary_button(pal(palette, PAL_ACCENT), pal(palette, PAL_ON_ACCENT), tr("保存する", "Save"), can_save);
    record("export:save", save);
    if (save.clicked) flags.save = true;
    ImGui::SameLine();
    ImGui::BeginDisabled(running);
    // Once a file has been saved, the button reads "Close" instead of "Cancel".
    const DisplayView close_text = d.saved_path ? tr("閉じる", "Close") : tr("キャンセル", "Cancel");
    // A click is ignored while an export runs, matching the disabled look.
    if (dialog_button("export:close", close_text, palette).clicked && !running) flags.close = true;
    ImGui::EndDisabled();

    // Enter saves only when saving is allowed and no overwrite question is waiting for an answer.
    if (can_save && !d.confirm_overwrite && enter_for_default_button()) flags.save = true;
}
