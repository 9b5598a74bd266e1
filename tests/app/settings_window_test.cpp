// The settings window drawn headless: the language picker's choice rules (Enter chooses the first
// row, a pin click never chooses), the workspace and excluded-folder fields, the appearance rows
// and every provider's assistant rows; checked against the settings record, the action queue and
// the settings file.
#include "ui/settings.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/app_fixture.hpp"
#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "fonts/font_index.hpp"
#include "fonts/report.hpp"
#include "i18n/text.hpp"
#include "llm/settings_choices.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "shape/language.hpp"
#include "support/headless_ui.hpp"
#include "text/utf8.hpp"
#include "ui/lang_picker.hpp"
#include "ui/settings_parts.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"

namespace {

uint8_t lang(const char* code) { return *language_index_for_code(code); }

class SettingsTest : public AppFixture {
protected:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;
    bool close_request = false;
    // What the window draws: the whole window, or one section.
    std::function<void()> body;

    void SetUp() override {
        AppFixture::SetUp();
        note("a.md", "Alpha");
        s = start();
        s->pending.clear();
        body = [this] { settings_window(*s, close_request); };
        ui = std::make_unique<HeadlessUi>(ImVec2(1000, 1600));
        ui->set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("pn-test-settings", nullptr,
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            body();
            ImGui::End();
        });
        ui->frame(2);
    }

    std::vector<act::SetLanguage> languages_queued() const {
        std::vector<act::SetLanguage> out;
        for (const AppAction& a : s->pending)
            if (auto* l = std::get_if<act::SetLanguage>(&a)) out.push_back(*l);
        return out;
    }
    template <class T>
    size_t count_queued() const {
        size_t n = 0;
        for (const AppAction& a : s->pending) n += std::holds_alternative<T>(a);
        return n;
    }
    std::string settings_file() const {
        std::ifstream in(config_path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool drawn(const std::string& text) const {
        for (const DrawnText& t : test_registry_texts())
            if (t.text == text) return true;
        return false;
    }
    bool shown(const std::string& id) { return test_registry_find(id).has_value(); }
    // Presses on a slider's left end, drags it to `to_x` past its right end (negative: inside it)
    // and lets go.
    void drag_slider(const char* id, float to_x) {
        auto r = test_registry_find(id);
        ASSERT_TRUE(r) << id;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(r->Min.x + 4, (r->Min.y + r->Max.y) * 0.5f);
        ui->frame();
        io.MouseDown[0] = true;
        ui->frame();
        io.MousePos.x = r->Max.x + to_x;
        ui->frame();
        io.MouseDown[0] = false;
        ui->frame();
    }
};

TEST_F(SettingsTest, TypingInTheSearchAndEnterChoosesTheFirstRow) {
    // The search field has the keyboard as soon as the window opens.
    ui->type_text("deu");
    EXPECT_EQ(s->language_search, "deu");
    ui->press_key(ImGuiKey_Enter);
    ASSERT_EQ(languages_queued().size(), 1u);
    EXPECT_EQ(languages_queued()[0].language, lang("de"));
}

TEST_F(SettingsTest, EnterChoosesNothingWhenNothingMatchesOrTheLanguageIsAlreadySet) {
    ui->type_text("qqq");
    ui->frame();
    EXPECT_TRUE(drawn("No matching languages"));
    ui->press_key(ImGuiKey_Enter);
    EXPECT_TRUE(s->pending.empty());

    s->config.language = lang("de");
    s->language_search.clear();
    ASSERT_TRUE(ui->click_item("##pn-language-search"));
    ui->type_text("deu");
    ui->press_key(ImGuiKey_Enter);
    EXPECT_TRUE(s->pending.empty());
}

TEST_F(SettingsTest, APinClickPinsAndWritesAtOnceButNeverChoosesTheLanguage) {
    const auto before = s->config.language;
    ASSERT_TRUE(ui->click_item("pn-lang-pin-af"));
    EXPECT_EQ(s->config.pinned_languages.back(), "af");
    EXPECT_EQ(s->config.language, before);
    EXPECT_TRUE(s->pending.empty());
    EXPECT_NE(settings_file().find("\"af\""), std::string::npos);
    // The pins now differ from the major languages: the reset is offered.
    ui->frame();
    EXPECT_TRUE(shown("pn-language-reset"));
    // A second click unpins; still no choice.
    ASSERT_TRUE(ui->click_item("pn-lang-pin-af"));
    EXPECT_EQ(s->config.pinned_languages, major_languages());
    EXPECT_TRUE(s->pending.empty());
    EXPECT_EQ(settings_file().find("\"af\""), std::string::npos);
}

TEST_F(SettingsTest, ABlankPaddedPinCountsAsPinnedAndIsRemovedByItsButton) {
    s->config.pinned_languages = {" af ", "en"};
    ui->frame();
    EXPECT_TRUE(shown("pn-lang-pill-af"));
    ASSERT_TRUE(ui->click_item("pn-lang-pin-af"));
    EXPECT_EQ(s->config.pinned_languages, (std::vector<std::string>{"en"}));
}

TEST_F(SettingsTest, RowsAndPillsChooseAndTheResetRestoresTheMajorLanguages) {
    ASSERT_TRUE(ui->click_item("pn-lang-row-ar"));
    ASSERT_EQ(languages_queued().size(), 1u);
    EXPECT_EQ(languages_queued()[0].language, lang("ar"));
    s->pending.clear();
    ASSERT_TRUE(ui->click_item("pn-lang-pill-de"));
    ASSERT_EQ(languages_queued().size(), 1u);
    EXPECT_EQ(languages_queued()[0].language, lang("de"));
    s->pending.clear();
    // The system entry with no language set is the setting already: nothing is queued.
    s->config.language.reset();
    ASSERT_TRUE(ui->click_item("pn-lang-row-system"));
    EXPECT_TRUE(s->pending.empty());
    s->config.language = lang("de");
    ASSERT_TRUE(ui->click_item("pn-lang-row-system"));
    ASSERT_EQ(languages_queued().size(), 1u);
    EXPECT_EQ(languages_queued()[0].language, std::nullopt);

    s->config.pinned_languages = {"ko"};
    ui->frame();
    ASSERT_TRUE(ui->click_item("pn-language-reset"));
    EXPECT_EQ(s->config.pinned_languages, major_languages());
    ui->frame();
    EXPECT_FALSE(shown("pn-language-reset"));
}

TEST_F(SettingsTest, ThePinnedSectionIsHiddenWhileSearching) {
    EXPECT_TRUE(shown("pn-lang-pill-en"));
    EXPECT_FALSE(shown("pn-language-reset"));  // the default pins are the major languages
    ui->type_text("e");
    ui->frame();
    EXPECT_FALSE(shown("pn-lang-pill-en"));
    EXPECT_TRUE(shown("pn-language-clear"));
    ASSERT_TRUE(ui->click_item("pn-language-clear"));
    ui->frame();
    EXPECT_EQ(s->language_search, "");
    EXPECT_TRUE(shown("pn-lang-pill-en"));
    s->config.show_pinned_languages = false;
    ui->frame();
    EXPECT_FALSE(shown("pn-lang-pill-en"));
}

TEST_F(SettingsTest, ExcludedFoldersAndWorkspaceFields) {
    ASSERT_TRUE(ui->click_item("##pn-settings-ignore"));
    ui->type_text("archive, , tmp,");
    EXPECT_EQ(s->config.ignore_dirs, (std::vector<std::string>{"archive", "tmp"}));
    // The workspace field: the path is stored trimmed, and while it is being typed the workspace
    // check is told to wait.
    ASSERT_TRUE(ui->click_item("##pn-settings-workspace"));
    EXPECT_TRUE(s->workspace_field_active);
    ImGui::GetIO().KeyCtrl = true;
    ui->press_key(ImGuiKey_A, true);
    ui->press_key(ImGuiKey_Backspace);
    ui->type_text(" /");
    EXPECT_EQ(s->config.workspace, fs::path("/"));
    EXPECT_TRUE(s->workspace_field_active);
    ui->press_key(ImGuiKey_Escape);
    ui->frame();
    EXPECT_FALSE(s->workspace_field_active);
}

TEST_F(SettingsTest, ReloadCreatesTheFolderWritesTheSettingsAndQueuesReload) {
    s->config.workspace = home.home() / "new" / "notes";
    ui->frame();
    EXPECT_TRUE(drawn("⚠ This folder doesn't exist yet (Reload creates it)"));
    ASSERT_TRUE(ui->click_item("pn-settings-reload"));
    EXPECT_TRUE(fs::is_directory(home.home() / "new" / "notes"));
    EXPECT_EQ(count_queued<act::Reload>(), 1u);
    EXPECT_NE(settings_file().find("new/notes"), std::string::npos);
    ui->frame();
    EXPECT_FALSE(drawn("⚠ This folder doesn't exist yet (Reload creates it)"));
}

// A workspace typed as a relative path is read from the home folder, as a user reads it, and is
// stored and created there, never under the folder the program was started in.
TEST_F(SettingsTest, ReloadMakesATypedRelativeWorkspaceAbsoluteFromTheHomeFolder) {
    const std::pair<fs::path, fs::path> cases[] = {
        {"relws", home.home() / "relws"},
        {"~/tilde/ws", home.home() / "tilde" / "ws"},
        {"./dotted/../ws2/", home.home() / "ws2"},
    };
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        s->config.workspace = typed;
        ui->frame();
        ASSERT_TRUE(ui->click_item("pn-settings-reload"));
        EXPECT_EQ(s->config.workspace, stored);
        EXPECT_TRUE(fs::is_directory(stored));
        EXPECT_EQ(load_config().workspace, stored);
        EXPECT_FALSE(fs::exists(fs::current_path() / typed));
    }
}

TEST_F(SettingsTest, FooterAndPrinters) {
    ASSERT_TRUE(ui->click_item("pn-settings-copy-path"));
    ASSERT_EQ(count_queued<act::CopyToClipboard>(), 1u);
    EXPECT_EQ(std::get<act::CopyToClipboard>(s->pending[0]).text, config_path().string());
    EXPECT_FALSE(close_request);
    ASSERT_TRUE(ui->click_item("pn-settings-save-close"));
    EXPECT_TRUE(close_request);
    s->dialog = dlg::Settings{};
    s->config.font_size = 17.0f;
    ASSERT_TRUE(ui->click_item("pn-settings-printers"));
    EXPECT_TRUE(std::holds_alternative<dlg::Printers>(s->dialog));
    EXPECT_NE(settings_file().find("17"), std::string::npos);
}

TEST_F(SettingsTest, ThemeAndPairingQueueAlsoWhenAlreadySelected) {
    body = [this] { appearance_sections(*s); };
    s->config.theme = Theme::Solarized;
    ui->frame();
    EXPECT_TRUE(drawn("Match theme → Latin first"));
    ASSERT_TRUE(ui->click_item("pn-settings-theme-solarized"));
    ASSERT_EQ(count_queued<act::SetTheme>(), 1u);
    EXPECT_EQ(std::get<act::SetTheme>(s->pending[0]).theme, Theme::Solarized);
    ASSERT_TRUE(ui->click_item("pn-settings-pairing-auto"));
    ASSERT_EQ(count_queued<act::SetFontPairing>(), 1u);
}

TEST_F(SettingsTest, DraggingTheBodySizeRestylesAndTheEditorSizeDoesNot) {
    body = [this] { appearance_sections(*s); };
    ui->frame();
    s->restyle_requested = false;
    drag_slider("##pn-editor-size", -4);
    EXPECT_FLOAT_EQ(s->config.editor_font_size, 24.0f);
    EXPECT_FALSE(s->restyle_requested);
    drag_slider("##pn-body-size", -4);
    EXPECT_FLOAT_EQ(s->config.font_size, 22.0f);
    EXPECT_TRUE(s->restyle_requested);
}

// A slider over a stored value outside its range keeps the value until it is dragged; a drag
// moves in whole steps and reports its end once.
TEST_F(SettingsTest, SlidersKeepStoredValuesOutsideTheirRangeUntilDragged) {
    float value = 26.0f;  // the file allows up to 26, the slider stops at 22
    std::vector<SliderResult> results;
    body = [&] { results.push_back(settings_slider("##pn-test-slider", "Size", value, BODY_TEXT_SIZE_SLIDER, "%.1f", s->palette)); };
    ui->frame(3);
    EXPECT_FLOAT_EQ(value, 26.0f);
    auto r = test_registry_find("##pn-test-slider");
    ASSERT_TRUE(r);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(r->Min.x + (r->Max.x - r->Min.x) * 0.37f, (r->Min.y + r->Max.y) * 0.5f);
    ui->frame();
    results.clear();
    io.MouseDown[0] = true;
    ui->frame();
    EXPECT_LE(value, 22.0f);
    EXPECT_FLOAT_EQ(value * 2.0f, std::round(value * 2.0f));  // steps of 0.5
    io.MouseDown[0] = false;
    ui->frame(2);
    size_t releases = 0;
    for (const SliderResult& x : results) releases += x.released;
    EXPECT_EQ(releases, 1u);
    EXPECT_TRUE(results.front().changed);
    EXPECT_FALSE(results.front().released);
}

// ---- Assistant rows ----

class AssistantRows : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        body = [this] { assistant_section(*s); };
        ui->frame();
    }
    void show(Provider p) {
        s->config.provider = p;
        ui->frame();
    }
};

TEST_F(AssistantRows, EveryProviderShowsItsOwnRows) {
    struct Case {
        Provider provider;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {Provider::AnthropicApi,
         {"##pn-settings-anthropic-key", "pn-model-anthropic", "##pn-model-anthropic-free", "pn-effort", "##pn-max-tokens",
          "pn-settings-show-thinking", "pn-settings-test-connection"},
         {"##pn-settings-cli-claude", "pn-settings-advanced"}},
        {Provider::ClaudeSubscription,
         {"##pn-settings-cli-claude", "pn-model-claude-code", "pn-effort", "pn-settings-test-connection"},
         {"##pn-model-claude-code-free", "##pn-max-tokens", "pn-settings-show-thinking", "##pn-settings-anthropic-key"}},
        {Provider::OpenAiApi,
         {"##pn-settings-openai-key", "pn-model-openai", "##pn-model-openai-free", "pn-settings-advanced", "pn-effort",
          "##pn-max-tokens", "pn-settings-show-thinking"},
         {"##pn-settings-base-url"}},  // "Advanced" is closed at first
        {Provider::ChatGptSubscription,
         {"##pn-settings-cli-codex", "pn-model-codex", "##pn-model-codex-free", "pn-settings-test-connection"},
         {"pn-effort", "##pn-max-tokens", "pn-settings-show-thinking"}},
    };
    for (const Case& c : cases) {
        show(c.provider);
        for (const std::string& id : c.present) EXPECT_TRUE(shown(id)) << provider_name(c.provider) << " " << id;
        for (const std::string& id : c.absent) EXPECT_FALSE(shown(id)) << provider_name(c.provider) << " " << id;
    }
    EXPECT_TRUE(drawn("First-time setup"));  // the Codex steps
    EXPECT_TRUE(drawn("1. Install the Codex CLI (e.g. `npm install -g @openai/codex`)"));
}

TEST_F(AssistantRows, AdvancedOpensTheBaseUrlRowAndABadUrlShowsInTheStatusLine) {
    show(Provider::OpenAiApi);
    ASSERT_TRUE(ui->click_item("pn-settings-advanced"));
    ui->frame();
    EXPECT_TRUE(shown("##pn-settings-base-url"));
    s->config.openai_api_key = "sk-x";
    s->config.openai_base_url = "http://example.com/v1";
    clock += std::chrono::seconds(5);
    ui->frame();
    bool warned = false;
    for (const DrawnText& t : test_registry_texts())
        warned = warned || t.text.rfind("⚠ The API base URL must start with https://", 0) == 0;
    EXPECT_TRUE(warned);
}

TEST_F(AssistantRows, ALongStatusLineWrapsInsteadOfBeingCut) {
    body = [this] {
        ImGui::BeginChild("narrow", ImVec2(460, 1200));
        assistant_section(*s);
        ImGui::EndChild();
    };
    show(Provider::OpenAiApi);
    s->config.openai_api_key = "sk-x";
    s->config.openai_base_url = "http://example.com/v1";
    clock += std::chrono::seconds(5);
    ui->frame(2);
    bool starts = false, ends = false, cut = false;
    for (const DrawnText& t : test_registry_texts()) {
        starts = starts || t.text.rfind("⚠ The API base URL", 0) == 0;
        ends = ends || t.text.find("never sent unencrypted.") != std::string::npos;
        cut = cut || t.text.find("…") != std::string::npos;
    }
    EXPECT_TRUE(starts);
    EXPECT_TRUE(ends);
    EXPECT_FALSE(cut);
    EXPECT_TRUE(shown("pn-settings-test-connection"));
}

TEST_F(AssistantRows, KeyLineFollowsTheEnvironment) {
    show(Provider::AnthropicApi);
    s->config.api_key = "";
    {
        ScopedEnv env("ANTHROPIC_API_KEY", std::string("sk-ant-env"));
        ui->frame();
        EXPECT_TRUE(drawn("✔ Using the ANTHROPIC_API_KEY environment variable"));
    }
    {
        ScopedEnv env("ANTHROPIC_API_KEY", std::string("   "));
        ui->frame();
        EXPECT_TRUE(drawn("Enter a key or set the ANTHROPIC_API_KEY environment variable"));
    }
    s->config.api_key = "sk-ant-typed";
    ui->frame();
    EXPECT_FALSE(drawn("Enter a key or set the ANTHROPIC_API_KEY environment variable"));
    EXPECT_FALSE(drawn("sk-ant-typed"));  // the key is masked
}

TEST_F(AssistantRows, CardsSwitchAtOnceAndTheCurrentCardQueuesNothing) {
    show(Provider::AnthropicApi);
    ASSERT_TRUE(ui->click_item("pn-settings-provider-anthropic-api"));
    EXPECT_TRUE(s->pending.empty());
    ASSERT_TRUE(ui->click_item("pn-settings-provider-chat-gpt-subscription"));
    EXPECT_EQ(s->config.provider, Provider::ChatGptSubscription);
    ASSERT_EQ(count_queued<act::SetProvider>(), 1u);
    EXPECT_EQ(std::get<act::SetProvider>(s->pending[0]).provider, Provider::ChatGptSubscription);
    EXPECT_TRUE(shown("##pn-settings-cli-codex"));
}

TEST_F(AssistantRows, ModelChoiceAndTestConnection) {
    show(Provider::ClaudeSubscription);
    ASSERT_TRUE(ui->click_item("pn-model-claude-code"));
    ASSERT_TRUE(ui->click_item("pn-model-claude-code/3"));
    EXPECT_EQ(s->config.claude_cli_model, "haiku");
    ASSERT_TRUE(ui->click_item("pn-settings-test-connection"));
    EXPECT_EQ(count_queued<act::TestConnection>(), 1u);
    EXPECT_NE(settings_file().find("\"haiku\""), std::string::npos);
}

TEST_F(AssistantRows, TheTokenSliderStoresItsRightEnd) {
    show(Provider::AnthropicApi);
    s->config.max_tokens = 2048;  // below the slider's range: kept until dragged
    ui->frame(2);
    EXPECT_EQ(s->config.max_tokens, 2048u);
    drag_slider("##pn-max-tokens", 40);
    EXPECT_EQ(s->config.max_tokens, 128000u);
}

}  // namespace

namespace {

// In a right-to-left interface the "Match theme → pairing" pill is shaped as one line: the
// theme's part is read first (at the right) and the arrow points left, to the pairing.
TEST_F(SettingsTest, TheMatchThemePillReadsRightToLeftInArabic) {
    FontIndex index;
    scan_font_dir("/usr/share/fonts", 0, index);
    (void)load_script_fonts(index);
    register_text_shaping();
    set_ui_language(lang("ar"));
    s->config.theme = Theme::KeepLight;
    s->config.font_pairing = FontPairing::Auto;
    body = [this] { appearance_sections(*s); };
    ui->frame(2);
    const std::string logical = "\u0645\u0637\u0627\u0628\u0642\u0629 \u0627\u0644\u0633\u0645\u0629 \u2190 "
                                "\u0628\u0644\u0627 \u062A\u0630\u064A\u064A\u0644";  // Match theme ← Sans
    EXPECT_EQ(pairing_pill_text(FontPairing::Auto, FontPairing::Gothic), logical);
    EXPECT_TRUE(drawn(shape_text(logical, true).str()));
}

}  // namespace

// ---- Long and right-to-left languages ----

namespace {

// True when a drawn text holds glyphs shaped from a right-to-left script's font.
bool drawn_right_to_left(std::string_view drawn) {
    for (char32_t c : to_utf32(drawn)) {
        const std::optional<GlyphSlots::Glyph> g = SCRIPT_FONTS.slots.glyph_at(c);
        if (!g || g->font >= SCRIPT_FONTS.fonts.size()) continue;
        for (Script s : SCRIPT_FONTS.fonts[g->font].scripts)
            if (s == Script::Arabic || s == Script::Hebrew) return true;
    }
    return false;
}

// The text drawn inside a recorded rectangle, or none.
std::optional<DrawnText> text_inside(const std::string& id) {
    const auto r = test_registry_find(id);
    if (!r) return std::nullopt;
    for (const DrawnText& t : test_registry_texts())
        if (t.pos.x >= r->Min.x && t.pos.x < r->Max.x && t.pos.y >= r->Min.y && t.pos.y < r->Max.y) return t;
    return std::nullopt;
}

// A combo box's face in the long languages shows its choice whole, or shortened with "…" to the
// room left of its arrow; never cut off in the middle of a word under the arrow.
TEST_F(SettingsTest, ComboFacesShowTheirChoiceWholeOrShortenedInLongLanguages) {
    use_script_fonts();
    body = [this] { assistant_section(*s); };
    size_t shortened = 0;
    for (const char* code : {"ru", "el", "fi", "de", "ta", "am", "ar", "he"}) {
        set_ui_language(lang(code));
        for (Provider p : ALL_PROVIDERS) {
            s->config.provider = p;
            ui->frame(3);
            const std::pair<std::string, DisplayText> combos[] = {
                {model_table(p).combo_id, model_combo_text(model_table(p), model_setting(s->config, p))},
                {"pn-effort", effort_combo_text(s->config.effort)}};
            for (const auto& [id, shown] : combos) {
                const std::string& full = shown.str();
                const auto r = test_registry_find(id);
                if (!r) continue;  // no effort row for this provider
                const auto face = text_inside(id);
                ASSERT_TRUE(face) << code << " " << id;
                const float room = (r->Max.x - r->Min.x) - ImGui::GetFrameHeight() - ImGui::GetStyle().FramePadding.x;
                EXPECT_LE(drawn_width(face->text, face->size), room) << code << " " << id;
                if (face->text == full) continue;
                ++shortened;
                // Shortened: the ellipsis ("..." where the face has no "…") and a whole part of
                // the label, at the reading end (the left end of a right-to-left label).
                const bool rtl = ui_is_rtl() && shown.rtl();
                const std::string ell = (rtl ? face->text.starts_with("...") : face->text.ends_with("..."))
                                            ? "..."
                                            : "\xE2\x80\xA6";
                ASSERT_GT(face->text.size(), ell.size()) << code << " " << id;
                if (rtl) {
                    EXPECT_EQ(face->text.substr(0, ell.size()), ell) << code << " " << id;
                    EXPECT_TRUE(full.ends_with(face->text.substr(ell.size()))) << code << " " << id;
                } else {
                    EXPECT_TRUE(face->text.ends_with(ell)) << code << " " << id << ": " << face->text;
                    EXPECT_TRUE(full.starts_with(face->text.substr(0, face->text.size() - ell.size())))
                        << code << " " << id;
                }
            }
        }
    }
    EXPECT_GT(shortened, 0u);  // the Russian "Claude Opus 5 (…)" label is longer than its combo
}

// In a right-to-left interface the font lines are right-to-left paragraphs: they wrap within
// the window's content width (the long list of script fonts is not cut), keep the window's
// padding on both sides, and each line reads from the right with its name first.
TEST_F(SettingsTest, FontLinesWrapWithinTheContentWidthInRightToLeftLanguages) {
    use_script_fonts();
    const char* files[] = {"NotoSansArabic-Regular.ttf", "NotoSansHebrew-Regular.ttf",
                           "NotoSansDevanagari-Regular.ttf", "NotoSansBengali-Regular.ttf",
                           "NotoSansTamil-Regular.ttf", "NotoSansTelugu-Regular.ttf",
                           "NotoSansThai-Regular.ttf", "NotoSansMyanmar-Regular.ttf",
                           "NotoSansEthiopic-Regular.ttf"};
    const Script scripts[] = {Script::Arabic, Script::Hebrew, Script::Devanagari, Script::Bengali, Script::Tamil,
                              Script::Telugu, Script::Thai, Script::Myanmar, Script::Ethiopic};
    s->fonts_in_use.cjk = FontFile{"/usr/share/fonts/noto/NotoSansCJK-Regular.ttc", 0};
    s->fonts_in_use.script_fonts.clear();
    for (size_t i = 0; i < std::size(files); ++i)
        s->fonts_in_use.script_fonts.push_back({scripts[i], fs::path("/usr/share/fonts/noto") / files[i]});
    if (std::find(s->fonts_in_use.covered_scripts.begin(), s->fonts_in_use.covered_scripts.end(), Script::CjkJp) ==
        s->fonts_in_use.covered_scripts.end())
        s->fonts_in_use.covered_scripts.push_back(Script::CjkJp);
    for (const char* code : {"ar", "he"}) {
        set_ui_language(lang(code));
        ui->frame(3);
        ImGuiWindow* w = ImGui::FindWindowByName("pn-test-settings");
        ASSERT_NE(w, nullptr);
        const float left = w->Pos.x + w->WindowPadding.x;
        const float right = left + 540.0f;
        ASSERT_LE(right, w->Pos.x + w->Size.x - w->WindowPadding.x + 0.5f);
        std::string joined;
        std::set<float> tops;
        float name_right = 0;
        for (const DrawnText& t : test_registry_texts()) {
            if (t.text.find("Regular.ttf") == std::string::npos) continue;
            joined += t.text + " ";
            tops.insert(t.pos.y);
            const float x1 = t.pos.x + drawn_width(t.text, t.size);
            EXPECT_GE(t.pos.x, left - 0.5f) << code << ": " << t.text;
            EXPECT_LE(x1, right + 0.5f) << code << ": " << t.text;
            EXPECT_EQ(t.text.find("\xE2\x80\xA6"), std::string::npos) << code << ": " << t.text;
            EXPECT_FALSE(t.text.starts_with(",")) << code << ": " << t.text;  // a comma stays with its file name
            EXPECT_EQ(strip_bidi_controls(t.text), t.text) << code << ": " << t.text;  // no mark is drawn
            if (drawn_right_to_left(t.text)) name_right = std::max(name_right, x1);
        }
        for (const char* f : files) EXPECT_NE(joined.find(f), std::string::npos) << code << " " << f;
        // The value follows the name and its colon: at their left, never between the name's
        // words (the Hebrew name ends in the Latin "CJK").
        const std::string value_first = font_label(s->fonts_in_use.cjk) + " :";
        bool cjk_line = false;
        for (const DrawnText& t : test_registry_texts()) cjk_line = cjk_line || t.text.starts_with(value_first);
        EXPECT_TRUE(cjk_line) << code;
        EXPECT_GE(tops.size(), 4u) << code;           // the script fonts take more than one line
        EXPECT_NEAR(name_right, right, 1.0f) << code;  // a line with a name stands at the right edge
    }
}

// In a right-to-left interface the language search field's hint stands at its right end, and
// when the field has the keyboard its caret stands there too, where the hint's reading starts;
// typing moves the caret to the typed text, and erasing it brings the caret back.
TEST_F(SettingsTest, TheSearchCaretAndHintAgreeInRightToLeftLanguages) {
    use_script_fonts();
    for (const char* code : {"ar", "he"}) {
        set_ui_language(lang(code));
        s->language_search.clear();
        ui->frame(3);
        const auto field = test_registry_find("##pn-language-search");
        ASSERT_TRUE(field) << code;
        const float pad = ImGui::GetStyle().FramePadding.x;
        const std::string hint(tr("🔍 言語を検索（名前・コード）", "🔍 Search languages (name or code)").text());
        const auto shown = text_inside("##pn-language-search");
        ASSERT_TRUE(shown) << code;
        EXPECT_EQ(shown->text, hint) << code;
        const float hint_right = shown->pos.x + drawn_width(shown->text, shown->size);
        EXPECT_NEAR(hint_right, field->Max.x - pad, 4.0f) << code;
        // The field has the keyboard from the window's opening: its caret stands just right of
        // the hint.
        auto caret = test_registry_find("##pn-language-search/caret");
        ASSERT_TRUE(caret) << code;
        EXPECT_GT(caret->Min.x, hint_right) << code;
        EXPECT_LE(caret->Max.x, field->Max.x - pad + 0.5f) << code;
        ui->type_text("a");
        EXPECT_EQ(s->language_search, "a");
        EXPECT_FALSE(test_registry_find("##pn-language-search/caret")) << code;  // typed text: from the left
        ui->press_key(ImGuiKey_Backspace);
        EXPECT_EQ(s->language_search, "");
        caret = test_registry_find("##pn-language-search/caret");
        ASSERT_TRUE(caret) << code;
        EXPECT_GT(caret->Min.x, hint_right) << code;
    }
}

// In every interface language and with every provider's rows, no text of the settings window
// runs out of the body's width (labels, buttons, cards, notes, pills and list rows alike).
TEST_F(SettingsTest, NoTextRunsOutOfTheBodyInAnyLanguage) {
    use_script_fonts();
    for (uint8_t l = 0; l < LANGUAGE_COUNT; ++l) {
        set_ui_language(l);
        for (Provider p : ALL_PROVIDERS) {
            s->config.provider = p;
            // With a search typed the clear button takes room in the search row.
            s->language_search = std::string(p == Provider::ClaudeSubscription || p == Provider::ChatGptSubscription ? "e" : "");
            ui->frame(2);
            ImGuiWindow* w = ImGui::FindWindowByName("pn-test-settings");
            ASSERT_NE(w, nullptr);
            // The body is 524 wide; the font lines and the footer below it have the window's 540.
            const float left = w->Pos.x + w->WindowPadding.x;
            const float body_bottom = test_registry_find("pn-settings-save-close")->Min.y - 80.0f;
            for (const DrawnText& t : test_registry_texts()) {
                const float right = left + (t.pos.y < body_bottom ? 524.0f : 540.0f);
                const float width = styled_font(FontFamily::Proportional, t.bold ? FaceStyle::Bold : FaceStyle::Regular,
                                                t.size)
                                        .width(t.text);
                EXPECT_GE(t.pos.x, left - 0.5f) << LANGUAGES[l].code << " " << provider_name(p) << ": " << t.text;
                EXPECT_LE(t.pos.x + width, right + 0.5f) << LANGUAGES[l].code << " " << provider_name(p) << ": " << t.text;
            }
        }
    }
}

// In a right-to-left interface each first-time step reads "1. step" from the right: the number
// stands at the right end, and the address and a product name with its brackets each stay one
// left-to-right run with their brackets around them.
TEST_F(AssistantRows, FirstTimeStepsKeepTheirOrderInRightToLeftLanguages) {
    use_script_fonts();
    for (const char* code : {"ar", "he", "fa", "ur"}) {
        set_ui_language(lang(code));
        show(Provider::ClaudeSubscription);
        ui->frame(2);
        std::string all;
        std::vector<std::string> lines;
        for (const DrawnText& t : test_registry_texts()) all += t.text + "\n";
        EXPECT_NE(all.find("(https://docs.anthropic.com/en/docs/claude-code)"), std::string::npos) << code << "\n" << all;
        EXPECT_NE(all.find("(Pro / Max)"), std::string::npos) << code;
        for (const char* n : {".1\n", ".2\n", ".3\n"}) EXPECT_NE(all.find(n), std::string::npos) << code << " " << n;
        EXPECT_EQ(all.find("\u200E"), std::string::npos) << code;  // no mark is drawn
        show(Provider::ChatGptSubscription);
        ui->frame(2);
        all.clear();
        for (const DrawnText& t : test_registry_texts()) all += t.text + "\n";
        EXPECT_NE(all.find("(Plus / Pro)"), std::string::npos) << code;
        EXPECT_NE(all.find("`npm install -g @openai/codex`"), std::string::npos) << code;
    }
}

}  // namespace

// ---- The settings dialog in the running frame ----

namespace {

class SettingsDialog : public AppFixture {
protected:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;

    void SetUp() override {
        AppFixture::SetUp();
        note("a.md", "Alpha");
        s = start();
        s->pending.clear();
        ui = interface_over(s, ImVec2(1400, 1000));
        ui->frame(2);
    }
    void open_with_keys() {
        ui->send_key(KeyPress{Key::Comma, true, false, false, false});
        ui->frame(2);
        ASSERT_TRUE(std::holds_alternative<dlg::Settings>(s->dialog));
    }
    std::string file_text() const {
        std::ifstream in(config_path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SettingsDialog, CtrlCommaThenTypingAndEnterSwitchesTheLanguage) {
    open_with_keys();
    ui->type_text("deu");
    ui->press_key(ImGuiKey_Enter);
    ui->frame(2);
    EXPECT_EQ(s->config.language, lang("de"));
    EXPECT_EQ(current_language(), lang("de"));
    EXPECT_NE(file_text().find("\"language\": \"de\""), std::string::npos);
}

TEST_F(SettingsDialog, EscClosesWithoutWritingAndSaveAndCloseWritesWithMode0600) {
    ASSERT_TRUE(save_config(s->config).ok());
    const std::string before = file_text();
    open_with_keys();
    s->config.font_size = 19.0f;
    ui->send_key(KeyPress{Key::Escape, false, false, false, false});
    ui->frame();
    EXPECT_TRUE(std::holds_alternative<dlg::None>(s->dialog));
    EXPECT_EQ(file_text(), before);

    open_with_keys();
    ASSERT_TRUE(ui->click_item("pn-settings-save-close"));
    ui->frame();
    EXPECT_TRUE(std::holds_alternative<dlg::None>(s->dialog));
    EXPECT_NE(file_text().find("\"font_size\": 19"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(config_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsDialog, TheWholeWindowFitsOnTheScreen) {
    ImGui::GetIO().DisplaySize = ImVec2(1400, 640);
    open_with_keys();
    ui->frame(3);
    ImGuiWindow* w = ImGui::FindWindowByName("pn-dialog-settings");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Pos.y, 0.0f);
    EXPECT_LE(w->Pos.y + w->Size.y, 640.0f);
    EXPECT_TRUE(test_registry_find("pn-dialog-settings/close"));
    EXPECT_TRUE(test_registry_find("pn-settings-save-close"));
}

TEST_F(SettingsDialog, TheCloseControlWritesToo) {
    open_with_keys();
    s->config.editor_font_size = 21.0f;
    ASSERT_TRUE(ui->click_item("pn-dialog-settings/close"));
    ui->frame();
    EXPECT_TRUE(std::holds_alternative<dlg::None>(s->dialog));
    EXPECT_NE(file_text().find("\"editor_font_size\": 21"), std::string::npos);
}

}  // namespace

namespace {

// The effort and model lists draw their entries through the shaped labels: each entry's text is
// drawn inside its row, shaped; in Arabic and Hebrew it ends at the row's right end, in Hindi it
// starts at the left.
TEST_F(SettingsTest, EffortAndModelListEntriesAreDrawnShapedInReadingOrder) {
    use_script_fonts();
    body = [this] { assistant_section(*s); };
    s->config.provider = Provider::ClaudeSubscription;
    for (const char* code : {"ar", "he", "hi"}) {
        set_ui_language(lang(code));
        const bool rtl = ui_is_rtl();
        struct List {
            std::string combo;
            std::vector<std::pair<std::string, DisplayView>> entries;  // id, text
        };
        List effort{"pn-effort", {}}, model{model_table(Provider::ClaudeSubscription).combo_id, {}};
        for (Effort e : ALL_EFFORTS) effort.entries.emplace_back("pn-effort/" + std::string(effort_name(e)), effort_label(e));
        const ModelTable& table = model_table(Provider::ClaudeSubscription);
        for (size_t i = 0; i < table.rows.size(); ++i)
            model.entries.emplace_back(model.combo + "/" + std::to_string(i), model_choice_label(table.rows[i]));
        for (const List& list : {effort, model}) {
            ui->frame(2);
            ASSERT_TRUE(ui->click_item(list.combo)) << code << " " << list.combo;
            ui->frame(2);
            for (const auto& [id, text] : list.entries) {
                const auto row = test_registry_find(id);
                ASSERT_TRUE(row) << code << " " << id;
                const auto face = text_inside(id);
                ASSERT_TRUE(face) << code << " " << id << ": no text drawn in the entry";
                EXPECT_EQ(face->text, text.text()) << code << " " << id;
                EXPECT_FALSE(needs_shaping(face->text)) << code << " " << id;
                const float right = face->pos.x + drawn_width(face->text, face->size);
                if (rtl && text.rtl()) EXPECT_NEAR(right, row->Max.x, 12.0f) << code << " " << id;
                else EXPECT_LT(face->pos.x, row->Min.x + 12.0f) << code << " " << id;
            }
            ui->press_key(ImGuiKey_Escape);
            ui->frame(2);
        }
    }
    set_ui_language(LANG_ENGLISH);
}

}  // namespace
