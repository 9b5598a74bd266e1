/*
 * Draws the contents of the settings window with ImGui: a fixed-width scroll area holding the
 * language, workspace, appearance, print and AI-connection sections, followed by a font report and
 * a footer. Many controls write `state.config` directly during the frame. Effects beyond the
 * window (reload, theme, font pairing, provider, connection test, clipboard) are queued as
 * AppAction values on `state.pending`, and a few buttons save the config first. Layout relies on
 * ReadingRow and ReadingWrap, which reserve each widget's size before it is drawn, and on
 * SettingsBox, which paints a frame behind contents whose height is known only afterwards.
 * settings_window keeps one float in ImGui state storage between frames to size its scroll area.
 */
#include "ui/settings.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "fonts/report.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "llm/settings_choices.hpp"
#include "llm/worker.hpp"
#include "shape/shaping.hpp"
#include "storage/config.hpp"
#include "storage/settings_values.hpp"
#include "text/unicode.hpp"
#include "ui/font_atlas.hpp"
#include "ui/lang_picker.hpp"
#include "ui/settings_parts.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

namespace {

// The right limit for section contents. It is 16 points narrower than the 540-wide scroll area
// that settings_window opens.
constexpr float BODY_WIDTH = 524.0f;
constexpr const char* CLAUDE_CODE_DOCS = "https://docs.anthropic.com/en/docs/claude-code";

// Actions are appended in call order, so the actions from one frame keep the order in which their
// controls were drawn.
void queue(AppState& state, AppAction action) { state.pending.push_back(std::move(action)); }

// Takes its colours, outline and rounding from the inactive visuals of the current UI style, and
// records the drawn rectangle under `id` in the test registry. The size, minimum height and
// padding here must stay equal to those in settings_button_size, or the space a row reserves will
// not match what is drawn.
WidgetResponse settings_button(const char* id, DisplayView text, const Palette& palette, float size = 13.0f) {
    const UiStyle& ui = current_ui_style();
    FramedButtonStyle style;
    style.text_size = size;
    style.text_color = palette.colors[PAL_TEXT];
    style.fill = to_color(ui.visuals.inactive.fill);
    style.outline = to_color(ui.visuals.inactive.stroke);
    style.outline_width = ui.visuals.inactive.stroke_width;
    style.rounding = ui.visuals.inactive.rounding;
    style.min_h = control_height();
    style.padding = ImVec2(10.0f, 3.0f);
    const WidgetResponse r = framed_button(id, text, style);
    test_registry_record(id, r.min, r.max);
    return r;
}

// Builds a style with only the fields that affect size (text size, minimum height, padding), so a
// row can reserve the button's exact footprint before settings_button draws it.
ImVec2 settings_button_size(DisplayView text, float size = 13.0f) {
    FramedButtonStyle style;
    style.text_size = size;
    style.min_h = control_height();
    style.padding = ImVec2(10.0f, 3.0f);
    return framed_button_size(text, style);
}

// A settings button placed in a reading row.
WidgetResponse row_button(ReadingRow& row, const char* id, DisplayView text, const Palette& palette) {
    // The size is placed in the row before the button is drawn, so the row can move the cursor to
    // the button's slot first.
    const ImVec2 s = settings_button_size(text);
    row.place(s.x, s.y);
    return settings_button(id, text, palette);
}

// A framed box filled with `fill` around contents as wide as the available width less 20.
class SettingsBox {
public:
    // Records the top-left corner and the full width, and starts FillBehind so the fill can later
    // go beneath contents that are drawn first. It then indents the cursor by the margin, opens a
    // group, and limits the right edge to the width less the right margin. end() must be called
    // once before the box is destroyed; the destructor only drops the right limit.
    SettingsBox(Color fill, Color outline, float rounding, ImVec2 margin)
        : fill_(fill), outline_(outline), rounding_(rounding), margin_(margin) {
        min_ = ImGui::GetCursorScreenPos();
        // At least 1, so a collapsed region still yields a valid rectangle.
        width_ = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        fill_behind_.begin();
        ImGui::SetCursorScreenPos(ImVec2(min_.x + margin_.x, min_.y + margin_.y));
        ImGui::BeginGroup();
        right_ = std::make_unique<ContentRight>(min_.x + width_ - margin_.x);
    }
    // Ends the box; returns its rectangle.
    ImRect end() {
        // The right limit was set up after BeginGroup, so it is released before EndGroup, keeping
        // the nesting in reverse order.
        right_.reset();
        ImGui::EndGroup();
        // The box bottom is the group bottom plus the vertical margin. For example, contents
        // ending at y = 200 with a margin of 7 give a bottom of 207.
        const float bottom = ImGui::GetItemRectMax().y + margin_.y;
        const ImVec2 max(min_.x + width_, bottom);
        fill_behind_.end(min_, max, fill_, rounding_, outline_);
        // Goes back to the top-left and places a Dummy of the box's full size. The layout then
        // treats the box as one item, the next widget starts below it, and the box becomes the
        // last item.
        ImGui::SetCursorScreenPos(min_);
        ImGui::Dummy(ImVec2(width_, bottom - min_.y));
        return ImRect(min_, max);
    }

private:
    Color fill_, outline_;
    float rounding_;
    ImVec2 margin_, min_;
    float width_ = 0;
    FillBehind fill_behind_;
    std::unique_ptr<ContentRight> right_;
};

// ---- Workspace ----

void reload_workspace_row(AppState& state) {
    const DisplayView reload = tr("再読み込み", "Reload");
    // The field is 400 wide, narrowed only as far as a long Reload label needs to stay in the row.
    const float field_w =
        std::min(400.0f, ImGui::GetContentRegionAvail().x - 8.0f - settings_button_size(reload).x);
    ReadingRow row(control_height());
    std::string text = state.config.workspace.string();
    const FieldResult f = row_text_field(row, "##pn-settings-workspace", "", text, std::max(120.0f, field_w));
    // Each edit stores the text trimmed of white space at both ends, so leading or trailing blanks
    // never reach the saved path.
    if (f.edited) state.config.workspace = std::filesystem::path(std::string(trim_white_space(text)));
    // While the path is being typed the workspace check leaves it alone: a half-typed "/" would
    // otherwise have the whole disk scanned.
    state.workspace_field_active = f.active;
    if (row_button(row, "pn-settings-reload", reload, state.palette).clicked) {
        // On Reload the typed path is normalised, the folder is created if missing, and the config
        // is saved with its result ignored. The reload action is queued last.
        state.config.workspace = workspace_from_typed(state.config.workspace);
        if (!is_existing_folder(state.config.workspace)) {
            std::error_code ec;
            std::filesystem::create_directories(state.config.workspace, ec);  // a failure shows as the warning
        }
        (void)save_config(state.config);
        queue(state, act::Reload{});
    }
    row.end();
}

// ---- Appearance ----

void theme_rows(AppState& state) {
    const Palette& pal = state.palette;
    // Two columns with a 10-point gap. For example, 524 available gives (524 − 10) / 2 = 257 per
    // column.
    const float column = (std::max(1.0f, ImGui::GetContentRegionAvail().x) - 10.0f) * 0.5f;
    // Three rows of two themes; the array order is the on-screen order.
    const Theme pairs[3][2] = {{Theme::KeepLight, Theme::KeepDark}, {Theme::Paper, Theme::Nord},
                               {Theme::Solarized, Theme::Terminal}};
    for (const auto& pair : pairs) {
        // The 10 passed here matches the 10 subtracted when computing `column`, so two columns
        // fill the row exactly.
        ReadingRow row(50.0f, 10.0f);
        for (Theme theme : pair) {
            row.place(column, 50.0f);
            const WidgetResponse r = choice_with_description(pal, theme, state.config.theme == theme, column);
            test_registry_record("pn-settings-theme-" + std::string(theme_name(theme)), r.min, r.max);
            if (r.clicked) queue(state, act::SetTheme{theme});
        }
        row.end();
        settings_space(4.0f);
    }
}

void pairing_pills(AppState& state) {
    const Palette& pal = state.palette;
    // The pill text is built against the pairing actually in effect for the theme, while the
    // selected state compares only the raw config setting. The two can point at different pills.
    const FontPairing effective = effective_pairing(state.config.theme, state.config.font_pairing);
    ReadingWrap wrap(5.0f, 5.0f);
    for (FontPairing pairing : ALL_FONT_PAIRINGS) {
        const DisplayText text = shape_text(pairing_pill_text(pairing, effective), ui_is_rtl());
        const bool selected = state.config.font_pairing == pairing;
        // Measured with the same style the pill is drawn with, so the wrap places it at its exact
        // width.
        const ImVec2 s = framed_button_size(text, choice_pill_style(pal, selected));
        wrap.place(s.x, s.y);
        const WidgetResponse r = choice_pill(pal, text, selected);
        test_registry_record("pn-settings-pairing-" + std::string(font_pairing_name(pairing)), r.min, r.max);
        attach_hover_text(r, pairing_description(pairing));
        if (r.clicked) queue(state, act::SetFontPairing{pairing});
    }
    wrap.end();
}

void font_samples(AppState& state) {
    const Palette& pal = state.palette;
    // A transparent outline gives a filled box with no border.
    SettingsBox box(pal.colors[PAL_FIELD], Color{0, 0, 0, 0}, 6.0f, ImVec2(10.0f, 7.0f));
    lang_label(tr("見本  Pebblenotes / 日本語の見え方 123 ABC", "Sample  Pebblenotes / 日本語 123 ABC"),
               state.config.font_size, pal.colors[PAL_TEXT]);
    const DisplayView mono = tr("見本  let x = 42;  # 見出し  |表|の|桁|", "Sample  let x = 42;  # Heading  |表|の|桁|");
    // Asks the atlas for the monospace sample's glyphs before the sample is drawn with plain ImGui
    // text.
    font_atlas().want_text(mono.text());
    // The monospace sample is one point smaller than the editor size. The style push and the
    // colour push are each popped in reverse order below.
    push_text_style(TextStyle{state.config.editor_font_size - 1.0f, FontFamily::Monospace});
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(to_imu32(pal.colors[PAL_TEXT])));
    ImGui::TextUnformatted(mono.data(), mono.data() + mono.size());
    ImGui::PopStyleColor();
    pop_text_style();
    box.end();
}

// After a size slider is let go, the atlas bakes the new sizes once, so text is drawn sharp at
// them; while the slider moves, the nearest baked sizes are scaled.
void bake_text_sizes(const Config& config) {
    // 14 and 20 are always baked. The body size is added unless it lies within 0.25 of one of
    // them. For example, font_size 13.5 gives 14.0, which is already present; font_size 15 gives
    // 15.5, so the bake list is {14, 20, 15.5}. Monospace is baked only at the editor size.
    std::vector<float> proportional{14.0f, 20.0f};
    const float body = config.font_size + 0.5f;  // the viewer's body text
    if (std::none_of(proportional.begin(), proportional.end(), [&](float s) { return std::abs(s - body) < 0.25f; }))
        proportional.push_back(body);
    font_atlas().set_baked_sizes(proportional, {config.editor_font_size});
}

// ---- Assistant ----

void provider_card(AppState& state, Provider provider) {
    const Palette& pal = state.palette;
    const bool current = state.config.provider == provider;
    // Remembered so that an invisible button can be laid over the card after the card is drawn.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImRect rect;
    {
        SettingsBox box(current ? pal.colors[PAL_ACCENT_TINT] : pal.colors[PAL_FIELD],
                        current ? pal.colors[PAL_ACCENT] : Color{0, 0, 0, 0}, 8.0f, ImVec2(10.0f, 7.0f));
        const float size = 14.0f;
        const DisplayView label = provider_card_label(provider);
        // The label is drawn bold: measured in the face it is drawn with.
        const float label_w = styled_font(FontFamily::Proportional, FaceStyle::Bold, size).width(label.text());
        // The row is as tall as the larger of the label height and 14. The spacing between the
        // marker and the label is the width of two spaces.
        ReadingRow row(std::max(text_size(label, size).y, size), text_size("  ", size).x);
        // A filled circle marks the current provider, an empty circle the others.
        row_label(row, current ? DisplayView("●") : DisplayView("○"), size, pal.colors[PAL_TEXT]);
        row.place(label_w, size);
        plain_label(label, size, pal.colors[PAL_TEXT], true);
        row.end();
        lang_label(provider_card_description(provider), 11.0f, pal.colors[PAL_MUTED_TEXT]);
        rect = box.end();
    }
    // The card is drawn first. The cursor then returns to its top-left for an invisible button of
    // the card's size, so hover and clicks go to the whole card. Finally the cursor is restored to
    // below the box so layout continues.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(start);
    // Pushing the provider value as an ID keeps each card's "card" button ID distinct.
    ImGui::PushID(static_cast<int>(provider));
    const bool clicked = ImGui::InvisibleButton("card", rect.GetSize());
    ImGui::PopID();
    test_registry_record("pn-settings-provider-" + std::string(provider_name(provider)), rect.Min, rect.Max);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetCursorScreenPos(after);
    // A click on the card that is already current does nothing.
    if (clicked && !current) {
        // The rows below change in this frame; the action writes the settings.
        state.config.provider = provider;
        queue(state, act::SetProvider{provider});
    }
}

void api_key_field(AppState& state, std::string& key, Provider provider) {
    const Palette& pal = state.palette;
    {
        ReadingRow row(control_height());
        row_label(row, tr("API キー", "API key"), 13.0f, pal.colors[PAL_TEXT]);
        // OpenAiApi gets its own field ID, and every other provider uses the other ID. The field
        // writes the passed key string directly.
        row_text_field(row, provider == Provider::OpenAiApi ? "##pn-settings-openai-key" : "##pn-settings-anthropic-key",
                       api_key_hint(provider), key, 360.0f, true);
        row.end();
    }
    const char* variable = api_key_variable(provider);
    // key_env_line decides from the typed key and the variable name. KeyEnvLine::None adds no
    // line.
    switch (key_env_line(key, variable)) {
        case KeyEnvLine::UsingVariable:
            settings_line(tr_fmt("✔ 環境変数 {env} を使用します", "✔ Using the {env} environment variable", {{"env", variable}}),
                          11.0f, pal.colors[PAL_MUTED_TEXT]);
            break;
        case KeyEnvLine::Missing:
            settings_line(tr_fmt("キーを入力するか、環境変数 {env} を設定してください",
                                 "Enter a key or set the {env} environment variable", {{"env", variable}}),
                          11.0f, pal.colors[PAL_DANGER]);
            break;
        case KeyEnvLine::None: break;
    }
    settings_note(pal, tr("キーはこの端末の設定ファイルにだけ保存されます（Unix ではパーミッション 600）。",
                          "Keys are stored only in this device's settings file (mode 600 on Unix)."));
}

void cli_login_note(AppState& state, std::string& executable, const char* command) {
    const Palette& pal = state.palette;
    {
        ReadingRow row(control_height());
        row_label(row, tr("実行ファイル", "Executable"), 13.0f, pal.colors[PAL_TEXT]);
        const DisplayText hint = tr_fmt("空欄なら `{name}` を自動で探します", "Leave empty to find `{name}` automatically",
                                        {{"name", command}});
        // The ID is built from the command name, so each tool's executable field keeps its own
        // ImGui ID.
        const std::string id = std::string("##pn-settings-cli-") + command;
        row_text_field(row, id.c_str(), hint, executable, 320.0f);
        row.end();
    }
    settings_note(pal, tr("ログイン情報は CLI が管理します。このアプリは読み取りも保存もしません。",
                          "Sign-in is handled by the CLI. This app never reads or stores your credentials."));
}

void model_row(AppState& state, Provider provider) {
    const Palette& pal = state.palette;
    const ModelTable& table = model_table(provider);
    // A reference into the config, so both choosing a combo entry and typing in the free field
    // write the setting at once.
    std::string& setting = model_setting(state.config, provider);
    ReadingRow row(control_height());
    row_label(row, tr("モデル", "Model"), 13.0f, pal.colors[PAL_TEXT]);
    row.place(260.0f, control_height());
    const std::string combo_id = std::string("##") + table.combo_id;
    if (settings_combo(combo_id.c_str(), model_combo_text(table, setting), 260.0f)) {
        // Each entry's ID combines the combo ID and the row index, so rows with equal labels
        // remain distinct.
        for (size_t i = 0; i < table.rows.size(); ++i) {
            const ModelChoice& choice = table.rows[i];
            if (list_entry(model_choice_label(choice), model_choice_selected(choice, setting),
                           std::string(table.combo_id) + "/" + std::to_string(i)))
                setting = std::string(choice.id);
        }
        ImGui::EndCombo();
    }
    // Tables that allow free entry get a text field beside the combo bound to the same setting. A
    // typed ID and a combo choice therefore overwrite each other.
    if (table.free_entry) {
        const std::string id = std::string("##") + table.combo_id + "-free";
        row_text_field(row, id.c_str(), tr("モデル名を直接入力", "or type a model ID"), setting, 150.0f);
    }
    row.end();
}

// The steps come unshaped, in reading order: each numbered line is shaped whole, so that the
// number, the step's words and any left-to-right run in it (an address, a product name with
// brackets) keep their order.
void first_run_section(AppState& state, const std::string (&tool_steps)[2]) {
    // The third step is looked up unshaped, like the two passed in, because each whole numbered
    // line is shaped below.
    const std::string steps[3] = {tool_steps[0], tool_steps[1],
                                  std::string(lookup_translation(current_language(), "下の「接続テスト」を押す",
                                                                 "Press “Test connection” below"))};
    const Palette& pal = state.palette;
    settings_space(4.0f);
    SettingsBox box(pal.colors[PAL_CODE_BACKGROUND], Color{0, 0, 0, 0}, 6.0f, ImVec2(10.0f, 7.0f));
    const DisplayView title = tr("はじめに", "First-time setup");
    // rtl_label is used only when both the interface and the title are right-to-left. Every other
    // case uses the plain sized label.
    if (ui_is_rtl() && title.rtl()) rtl_label(title, 11.0f, pal.colors[PAL_MUTED_TEXT], true);
    else sized_text_label(LabelOptions{11.0f, pal.colors[PAL_MUTED_TEXT], true, true, true}, title);
    for (int i = 0; i < 3; ++i) {
        // Read as "1. step"; a right-to-left line shows the number at its right, the step text,
        // a blank and the full stop to its left.
        const std::string line = std::to_string(i + 1) + ". " + steps[i];
        if (ui_is_rtl()) rtl_paragraph(line, 11.5f, pal.colors[PAL_TEXT]);
        else lang_label(shape_text(line, false), 11.5f, pal.colors[PAL_TEXT]);
    }
    box.end();
}

void api_base_url_note(AppState& state) {
    const Palette& pal = state.palette;
    ReadingRow row(control_height());
    row_label(row, tr("API の URL", "API base URL"), 13.0f, pal.colors[PAL_TEXT]);
    // The hint shows the default base URL. The field edits `config.openai_base_url` directly.
    row_text_field(row, "##pn-settings-base-url", DisplayText::plain(DEFAULT_OPENAI_BASE_URL), state.config.openai_base_url,
                   320.0f);
    row.end();
    settings_note(pal, tr("OpenAI 互換のゲートウェイを使うときだけ変更します。", "Change only when using an OpenAI-compatible gateway."));
}

// A collapsing section whose open state the toolkit keeps under a fixed id; closed at first.
bool advanced_header(AppState& state) {
    const Palette& pal = state.palette;
    // The open flag lives in the current window's state storage under a fixed ID. It defaults to
    // false and keeps its value across frames.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID("pn-settings-advanced");
    bool open = storage->GetBool(id, false);
    // The arrow reflects the state at the start of the frame. After a click the returned value is
    // already flipped, so the rows below appear or vanish this frame, while the arrow catches up
    // in the next frame.
    const DisplayText text = (open ? DisplayView("▾ ") : DisplayView("▸ ")) + tr("詳細設定", "Advanced");
    ReadingRow row(text_size(text, 11.5f).y + 4.0f);
    const ImVec2 s = text_size(text, 11.5f);
    row.place(s.x, s.y);
    const WidgetResponse r = plain_label(text, 11.5f, pal.colors[PAL_TEXT]);
    test_registry_record("pn-settings-advanced", r.min, r.max);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Toggles on the mouse press while hovered, not on release.
        if (ImGui::IsMouseClicked(0)) {
            open = !open;
            storage->SetBool(id, open);
        }
    }
    row.end();
    return open;
}

void test_connection_row(AppState& state) {
    const Palette& pal = state.palette;
    // provider_status gives a problem flag and a message. The flag picks both the leading sign and
    // the danger or muted colour.
    const auto [problem, text] = provider_status(state.config);
    const DisplayText line = shown_as_interface_text((problem ? "⚠ " : "✔ ") + text);
    const Color color = problem ? pal.colors[PAL_DANGER] : pal.colors[PAL_MUTED_TEXT];
    const DisplayView button = tr("接続テスト", "Test connection");
    const ImVec2 bs = settings_button_size(button);
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float room = avail - bs.x - 12.0f;
    // A line too long to sit beside the button (a refused base URL, a long error) is wrapped
    // under it rather than cut: it is the only place the reason shows.
    const bool beside = text_size(line, 11.5f).x <= room;
    // The row is at least 14 points tall even if the control height is smaller.
    ReadingRow row(std::max(control_height(), 14.0f));
    if (beside) {
        row.place(text_size(line, 11.5f).x, text_size(line, 11.5f).y);
        plain_label(line, 11.5f, color);
    }
    row.place(bs.x, bs.y);
    const WidgetResponse r = settings_button("pn-settings-test-connection", button, pal);
    attach_hover_text(r, tr("短い問い合わせを 1 回だけ送って、応答が返るか確かめます",
                            "Sends one tiny request to check that a reply comes back"));
    if (r.clicked) {
        (void)save_config(state.config);
        queue(state, act::TestConnection{});
    }
    row.end();
    // Drawn after the row has ended, so a line that does not fit sits under the button.
    if (!beside) lang_label(line, 11.5f, color);
}

void effort_row(AppState& state) {
    const Palette& pal = state.palette;
    ReadingRow row(control_height());
    row_label(row, tr("思考の深さ", "Effort"), 13.0f, pal.colors[PAL_TEXT]);
    row.place(200.0f, control_height());
    if (settings_combo("##pn-effort", effort_combo_text(state.config.effort), 200.0f)) {
        for (Effort e : ALL_EFFORTS) {
            // Effort is stored as its name string. An entry is marked when the stored string
            // equals its name, so an unrecognised stored value marks none.
            if (list_entry(effort_label(e), state.config.effort == effort_name(e), "pn-effort/" + std::string(effort_name(e))))
                state.config.effort = std::string(effort_name(e));
        }
        ImGui::EndCombo();
    }
    row.end();
    settings_note(pal, tr("深いほど品質は上がり、時間と費用も増えます", "Higher effort improves quality but takes more time and cost"));
}

// The rows of a command-line tool: its executable, its model and the first-time steps.
void tool_rows(AppState& state, std::string& executable, const char* command, Provider provider,
               const std::string (&steps)[2]) {
    cli_login_note(state, executable, command);
    model_row(state, provider);
    first_run_section(state, steps);
}

void max_tokens_slider(AppState& state) {
    // The slider works on a float copy. The config value changes only when the slider reports a
    // change, converted back by max_tokens_from_slider.
    float value = static_cast<float>(state.config.max_tokens);
    const SliderResult r = settings_slider("##pn-max-tokens", tr("出力の上限トークン", "Max output tokens"), value,
                                           MAX_TOKENS_SLIDER, "%.0f", state.palette);
    if (r.changed) state.config.max_tokens = max_tokens_from_slider(value);
}

void provider_rows(AppState& state) {
    Config& c = state.config;
    // Fetched once; every step text below is looked up unshaped in this language.
    const uint8_t lang = current_language();
    switch (c.provider) {
        case Provider::ClaudeSubscription:
            // The address and its closing bracket end a left-to-right run: a left-to-right mark
            // after the bracket keeps it there in a right-to-left line.
            tool_rows(state, c.claude_cli, "claude", Provider::ClaudeSubscription,
                      {std::string(lookup_translation(lang, "Claude Code をインストールする（", "Install Claude Code (")) +
                           CLAUDE_CODE_DOCS + std::string(lookup_translation(lang, "）", ")")) + "\u200E",
                       std::string(lookup_translation(
                           lang, "ターミナルで `claude` を一度起動し、Claude のアカウント（Pro / Max）でログインする",
                           "Run `claude` in a terminal once and sign in with your Claude (Pro / Max) account"))});
            break;
        case Provider::OpenAiApi:
            api_key_field(state, c.openai_api_key, Provider::OpenAiApi);
            model_row(state, Provider::OpenAiApi);
            if (advanced_header(state)) api_base_url_note(state);
            break;
        case Provider::ChatGptSubscription:
            // Two unshaped steps; first_run_section adds the connection-test step as the third.
            tool_rows(state, c.codex_cli, "codex", Provider::ChatGptSubscription,
                      {std::string(lookup_translation(lang, "Codex CLI をインストールする（例: `npm install -g @openai/codex`）",
                                                      "Install the Codex CLI (e.g. `npm install -g @openai/codex`)")),
                       std::string(lookup_translation(
                           lang, "ターミナルで `codex login` を実行し、ChatGPT のアカウント（Plus / Pro）でサインインする",
                           "Run `codex login` in a terminal and sign in with your ChatGPT (Plus / Pro) account"))});
            break;
        // Any provider value not listed above also gets the Anthropic key field and model row.
        case Provider::AnthropicApi:
        default:
            api_key_field(state, c.api_key, Provider::AnthropicApi);
            model_row(state, Provider::AnthropicApi);
            break;
    }
}

// ---- Font line and footer ----

void font_line(AppState& state) {
    const Palette& pal = state.palette;
    const InstalledFonts& fonts = state.fonts_in_use;
    // Without a font covering the Japanese script, only the warning is shown and the other font
    // lines are skipped.
    if (std::find(fonts.covered_scripts.begin(), fonts.covered_scripts.end(), Script::CjkJp) ==
        fonts.covered_scripts.end()) {
        settings_line(tr("⚠ 漢字・かなのフォントが見つかりません（OS に Noto Sans CJK 等を入れてください）",
                         "⚠ No CJK font found (install Noto Sans CJK or similar)"),
                      11.0f, pal.colors[PAL_DANGER]);
        return;
    }
    // In a right-to-left line a comma that ends a wrapped line would go to the line's far end;
    // a left-to-right mark after each comma keeps it with the file name before it.
    const std::string_view separator = ui_is_rtl() ? ",\u200E " : ", ";
    std::string others;
    // Only the labels are used, joined with the separator in the order script_font_labels returns
    // them.
    for (const auto& [script, label] : script_font_labels(fonts.script_fonts)) {
        (void)script;
        if (!others.empty()) others += separator;
        others += label;
    }
    // Each line is "name: value"; the names are looked up unshaped, for a right-to-left
    // interface shapes each whole line after breaking it.
    const uint8_t lang = current_language();
    const std::pair<std::string, std::string> lines[] = {
        {"UI", font_pair_label(fonts)},
        {std::string(lookup_translation(lang, "等幅", "Monospace")), font_label(fonts.mono)},
        {std::string(lookup_translation(lang, "漢字・かな・ハングルの補い", "CJK fallback")), font_label(fonts.cjk)},
        {std::string(lookup_translation(lang, "その他の文字", "Other scripts")), others},
    };
    const Color color = pal.colors[PAL_MUTED_TEXT];
    // Vertical spacing is tightened to 2 for the four lines and horizontal spacing is kept. The
    // pop after the loop restores both.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    for (const auto& [name, value] : lines) {
        // A right-to-left mark after a right-to-left name keeps its colon, and a Latin word at
        // its end (Hebrew "ל-CJK"), on the name's side of the line.
        const std::string line = name + (text_is_rtl(name) ? "\u200F: " : ": ") + value;
        // In a right-to-left interface each line is a right-to-left paragraph: it stands at the
        // right edge, the name read first, and the file names wrap below it.
        if (ui_is_rtl()) rtl_paragraph(line, 10.5f, color);
        else sized_text_label(LabelOptions{10.5f, color, false, true}, shape_text(line, false));
    }
    ImGui::PopStyleVar();
}

// Only raises `close_request` or queues the copy. Nothing here writes the config.
void settings_footer(AppState& state, bool& close_request) {
    const Palette& pal = state.palette;
    ReadingRow row(control_height());
    if (row_button(row, "pn-settings-save-close", tr("保存して閉じる", "Save and close"), pal).clicked) close_request = true;
    if (row_button(row, "pn-settings-copy-path", tr("設定ファイルの場所をコピー", "Copy settings file path"), pal).clicked)
        queue(state, act::CopyToClipboard{config_path().string()});
    row.end();
}

}  // namespace

void workspace_section(AppState& state) {
    const Palette& pal = state.palette;
    settings_heading(pal, tr("ワークスペース", "Workspace"));
    settings_note(pal, tr("この中の .md をすべて読み込み、検索の対象にします。", "Every .md file inside is loaded and searchable."));
    settings_space(4.0f);
    reload_workspace_row(state);
    // Checked after the row, so a folder that Reload created earlier in this frame no longer shows
    // the warning.
    if (!is_existing_folder(state.config.workspace))
        settings_line(tr("⚠ このフォルダはまだ存在しません（再読み込みで作成します）",
                         "⚠ This folder doesn't exist yet (Reload creates it)"),
                      11.0f, pal.colors[PAL_DANGER]);
    settings_space(8.0f);
    settings_subheading(pal, tr("除外するフォルダ", "Excluded folders"));
    settings_note(pal, tr(".git / node_modules / target / site-packages / Python 仮想環境などは既定で除外されます。追加したいフォルダ名をカンマ区切りで指定できます。",
                          ".git, node_modules, target, site-packages and Python virtualenvs are excluded by default. Add more folder names separated by commas."));
    settings_space(3.0f);
    // The list is shown joined with ", ". An edit splits it on commas, trims each name and drops
    // empty ones, so "a, , b" becomes {a, b}.
    std::string joined;
    for (const std::string& name : state.config.ignore_dirs) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    ReadingRow row(control_height());
    if (row_text_field(row, "##pn-settings-ignore", tr("例: archive, 下書き, tmp", "e.g. archive, drafts, tmp"), joined,
                       480.0f)
            .edited)
        state.config.ignore_dirs = split_trimmed_nonempty(joined, ",");
    row.end();
}

void appearance_sections(AppState& state) {
    const Palette& pal = state.palette;
    settings_heading(pal, tr("デザインテーマ", "Design theme"));
    settings_note(pal, tr("配色と、それに似合うフォントの組み合わせを選びます。フォントだけ下で上書きもできます。",
                          "Pick a color theme with a matching font pairing. You can override just the font below."));
    settings_space(5.0f);
    theme_rows(state);
    settings_space(8.0f);
    settings_subheading(pal, tr("フォントの組み合わせ", "Font pairing"));
    settings_space(4.0f);
    pairing_pills(state);
    settings_space(3.0f);
    settings_note(pal, pairing_description(effective_pairing(state.config.theme, state.config.font_pairing)));
    settings_space(6.0f);
    font_samples(state);

    settings_space(10.0f);
    settings_separator(pal);
    settings_space(8.0f);

    settings_heading(pal, tr("文字サイズ", "Text size"));
    settings_space(4.0f);
    // The body slider writes `config.font_size` directly and asks for a restyle on change. The
    // editor slider only writes its value.
    const SliderResult body = settings_slider("##pn-body-size", tr("本文の文字サイズ", "Body text size"),
                                              state.config.font_size, BODY_TEXT_SIZE_SLIDER, "%.1f", pal);
    if (body.changed) state.restyle_requested = true;
    const SliderResult editor = settings_slider("##pn-editor-size", tr("エディタの文字サイズ", "Editor text size"),
                                                state.config.editor_font_size, EDITOR_TEXT_SIZE_SLIDER, "%.1f", pal);
    // Baking happens only on release of either slider, not on each change.
    if (body.released || editor.released) bake_text_sizes(state.config);
}

void print_section(AppState& state) {
    const Palette& pal = state.palette;
    settings_heading(pal, tr("印刷", "Print"));
    settings_note(pal, tr("ノートの上部の 🖶 ボタン（Ctrl+Alt+P）で印刷します。プリンタの追加とドライバのインストールは OS の機能で行います。",
                          "Print from the 🖶 button above a note (Ctrl+Alt+P). Printers and drivers are added with your OS's own tools."));
    settings_space(4.0f);
    ReadingRow row(control_height());
    // The config is saved, result ignored, and then the printers dialog is opened by assigning
    // `state.dialog` directly rather than through an action.
    if (row_button(row, "pn-settings-printers", tr("プリンタとドライバ…", "Printers and drivers…"), pal).clicked) {
        (void)save_config(state.config);
        state.dialog = dlg::Printers{};
    }
    row.end();
}

void assistant_section(AppState& state) {
    const Palette& pal = state.palette;
    Config& c = state.config;
    settings_heading(pal, tr("AI 接続", "AI connection"));
    settings_note(pal, tr("ノートの整理・編集に使う AI を選びます。API キーでも、お使いのサブスクリプションでも使えます。",
                          "Choose the AI used to organize and edit notes — with an API key or your existing subscription."));
    settings_space(6.0f);
    // One card per provider in ALL_PROVIDERS, each followed by 4 points.
    for (Provider p : ALL_PROVIDERS) {
        provider_card(state, p);
        settings_space(4.0f);
    }
    settings_space(6.0f);
    provider_rows(state);
    settings_space(6.0f);
    test_connection_row(state);
    // This reads `c.provider` after the cards, so a card clicked this frame already decides these
    // rows. Effort is hidden for the ChatGptSubscription provider; the token slider and thinking
    // checkbox show only for the two API providers.
    if (c.provider != Provider::ChatGptSubscription) effort_row(state);
    if (c.provider == Provider::AnthropicApi || c.provider == Provider::OpenAiApi) {
        max_tokens_slider(state);
        settings_checkbox("pn-settings-show-thinking", tr("思考の要約を表示する", "Show thinking summary"), c.show_thinking,
                          pal);
    }
    settings_space(6.0f);
}

void settings_body(AppState& state) {
    const Palette& pal = state.palette;
    // Each section boundary is space, a separator, then space; the amounts differ per boundary.
    auto end_section = [&](float before, float after) {
        settings_space(before);
        settings_separator(pal);
        settings_space(after);
    };
    language_picker_section(state);
    end_section(10.0f, 8.0f);
    workspace_section(state);
    end_section(14.0f, 10.0f);
    appearance_sections(state);  // "Design theme" and "Text size", with the separator between them
    end_section(14.0f, 10.0f);
    print_section(state);
    end_section(14.0f, 10.0f);
    assistant_section(state);
}

void settings_window(AppState& state, bool& close_request) {
    const Palette& pal = state.palette;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Raises the window's recorded content width to at least 540 from its start, so the window is
    // never narrower than the scroll area.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, window->DC.CursorStartPos.x + 540.0f);
    // The scroll area is at most the drawing area's height less 190, and never so high that the
    // window's title or footer leave the screen: the height of everything around the scroll area
    // is measured in each frame for the next.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID around_key = ImGui::GetID("pn-settings-around");
    const float around = storage->GetFloat(around_key, 0.0f);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Example: a work area 900 tall with 200 measured around the area gives min(710, 640) = 640.
    // The first frame has 0 stored, giving 710, which the next frame corrects. The result is never
    // below 240.
    const float max_h = std::max(240.0f, std::min(vp->WorkSize.y - 190.0f, vp->WorkSize.y - 60.0f - around));
    const float scroll_top = ImGui::GetCursorScreenPos().y;
    // 540 wide and `max_h` tall with no background. The child is ended whether or not it is
    // visible.
    if (ImGui::BeginChild("pn-settings-scroll", ImVec2(540.0f, max_h), false, ImGuiWindowFlags_NoBackground)) {
        ImGui::BeginGroup();
        {
            // The section contents stop BODY_WIDTH from the scroll area's left edge. The limit
            // ends with this block, before EndGroup.
            ContentRight right(ImGui::GetCursorScreenPos().x + BODY_WIDTH);
            settings_body(state);
        }
        ImGui::EndGroup();
    }
    ImGui::EndChild();
    settings_space(12.0f);
    settings_separator(pal);
    settings_space(8.0f);
    font_line(state);
    settings_space(8.0f);
    settings_footer(state, close_request);
    // Title row and margins above the scroll area, everything below it, and the bottom margin.
    const float below = ImGui::GetCursorScreenPos().y - (scroll_top + max_h);
    // The height from the window's top to the scroll area, which covers the title row and the top
    // margins.
    const float above = scroll_top - window->Pos.y;
    // Stored for the next frame's `max_h`, with the window's bottom padding added.
    storage->SetFloat(around_key, above + below + window->WindowPadding.y);
}
