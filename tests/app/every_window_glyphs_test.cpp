// Every window, dialog and panel of the program drawn through the whole frame in Arabic, Hindi
// and Thai, with notes in those scripts: no text anywhere (the program's own labels, ImGui's own
// widgets such as the settings' combo boxes and font samples, hover texts) draws the fallback
// glyph "�". The program's font atlas is built as in the window, between frames.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <map>
#include <set>
#include <sstream>

#include "app/app_fixture.hpp"
#include "fonts/font_index.hpp"
#include "llm/settings_choices.hpp"
#include "shape/language.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "ui/font_atlas.hpp"
#include "ui/test_registry.hpp"

namespace {

uint8_t lang(const char* code) { return *language_index_for_code(code); }

// Where the last frame drew a font's fallback glyph: the names of the windows whose draw lists
// hold a quad with its texture coordinates, and how many.
std::map<std::string, int> fallback_glyphs_drawn() {
    std::set<std::pair<float, float>> corners;  // top left and bottom right, packed
    std::vector<ImVec4> boxes;
    for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
        if (const ImFontGlyph* g = f->FallbackGlyph; g && g->Visible) boxes.emplace_back(g->U0, g->V0, g->U1, g->V1);
    std::map<std::string, int> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        for (int i = 0; i + 2 < v.Size; ++i)
            for (const ImVec4& b : boxes)
                if (v[i].uv.x == b.x && v[i].uv.y == b.y && v[i + 2].uv.x == b.z && v[i + 2].uv.y == b.w)
                    ++out[list->_OwnerName ? list->_OwnerName : "?"];
    }
    return out;
}

std::string describe(const std::map<std::string, int>& drawn) {
    std::ostringstream s;
    for (const auto& [window, count] : drawn) s << " " << window << " (" << count << ")";
    return s.str();
}

struct Texts {
    const char* code;
    std::string title, other_title, folder, body, query;
};

const Texts TEXTS[] = {
    {"ar", "\u0645\u0644\u0627\u062D\u0638\u0627\u062A \u0627\u0644\u0627\u062C\u062A\u0645\u0627\u0639",
     "\u0642\u0627\u0626\u0645\u0629 \u0627\u0644\u0645\u0634\u062A\u0631\u064A\u0627\u062A", "\u0645\u0634\u0627\u0631\u064A\u0639",
     "# \u0639\u0646\u0648\u0627\u0646 \u0631\u0626\u064A\u0633\u064A\n\n\u0646\u0635 **\u0639\u0631\u064A\u0636** \u0648*\u0645\u0627\u0626\u0644* "
     "\u0648`\u0631\u0645\u0632`.\n\n- \u0628\u0646\u062F \u0623\u0648\u0644\n- \u0628\u0646\u062F \u062B\u0627\u0646\n\n"
     "> \u0627\u0642\u062A\u0628\u0627\u0633\n\n| \u0623 | \u0628 |\n|---|---|\n| \u0661 | \u0662 |\n\n"
     "```\n\u0634\u064A\u0641\u0631\u0629 code\n```\n",
     "\u0628\u0646\u062F"},
    {"hi", "\u092C\u0948\u0920\u0915 \u0915\u0947 \u0928\u094B\u091F\u094D\u0938", "\u0916\u0930\u0940\u0926\u093E\u0930\u0940 \u0915\u0940 \u0938\u0942\u091A\u0940",
     "\u092A\u0930\u093F\u092F\u094B\u091C\u0928\u093E\u090F\u0901",
     "# \u092E\u0941\u0916\u094D\u092F \u0936\u0940\u0930\u094D\u0937\u0915\n\n\u092A\u093E\u0920 **\u092E\u094B\u091F\u093E** \u0914\u0930 "
     "*\u0924\u093F\u0930\u091B\u093E* \u0914\u0930 `\u0915\u094B\u0921`\u0964\n\n- \u092A\u0939\u0932\u093E \u092C\u093F\u0902\u0926\u0941\n"
     "- \u0926\u0942\u0938\u0930\u093E \u092C\u093F\u0902\u0926\u0941\n\n> \u0909\u0926\u094D\u0927\u0930\u0923\n\n| \u0915 | \u0916 |\n|---|---|\n"
     "| \u0967 | \u0968 |\n\n```\n\u0915\u094B\u0921 code\n```\n",
     "\u092C\u093F\u0902\u0926\u0941"},
    {"th", "\u0E1A\u0E31\u0E19\u0E17\u0E36\u0E01\u0E01\u0E32\u0E23\u0E1B\u0E23\u0E30\u0E0A\u0E38\u0E21",
     "\u0E23\u0E32\u0E22\u0E01\u0E32\u0E23\u0E0B\u0E37\u0E49\u0E2D\u0E02\u0E2D\u0E07", "\u0E42\u0E04\u0E23\u0E07\u0E01\u0E32\u0E23",
     "# \u0E2B\u0E31\u0E27\u0E02\u0E49\u0E2D\u0E2B\u0E25\u0E31\u0E01\n\n\u0E02\u0E49\u0E2D\u0E04\u0E27\u0E32\u0E21 **\u0E15\u0E31\u0E27\u0E2B\u0E19\u0E32** "
     "\u0E41\u0E25\u0E30 *\u0E15\u0E31\u0E27\u0E40\u0E2D\u0E35\u0E22\u0E07* \u0E41\u0E25\u0E30 `\u0E42\u0E04\u0E49\u0E14`\n\n- \u0E02\u0E49\u0E2D\u0E41\u0E23\u0E01\n"
     "- \u0E02\u0E49\u0E2D\u0E2A\u0E2D\u0E07\n\n> \u0E04\u0E33\u0E1E\u0E39\u0E14\n\n| \u0E01 | \u0E02 |\n|---|---|\n| \u0E51 | \u0E52 |\n\n"
     "```\n\u0E42\u0E04\u0E49\u0E14 code\n```\n",
     "\u0E02\u0E49\u0E2D"},
};

class EveryWindowGlyphs : public AppFixture {
protected:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;

    void TearDown() override {
        ui.reset();
        s.reset();
        AppFixture::TearDown();
    }

    // The program in `code`: the language's fonts installed into the program's atlas as the
    // window installs them, the atlas brought up to date before each frame.
    void start_in(const char* code) {
        Config config;
        config.language = lang(code);
        config.workspace = ws.string();
        ASSERT_TRUE(save_config(config));
        AppServices services = this->services();
        services.apply_language = [](const Config& c) {
            FontDefinitions defs;
            AppliedLanguage applied = apply_language(defs, c);
            font_atlas().set_definitions(std::move(defs));
            return LanguageApplied{std::move(applied.fonts), std::move(applied.notice)};
        };
        ui.reset();
        s.reset();
        ui = std::make_unique<HeadlessUi>(ImVec2(1380, 900));
        StartupArgs args;
        args.workspace = ws.string();
        s = create_app(args, services);
        s->pending.clear();
        ui->set_frame([this] { update(*s); });
        ui->key_filter = [this](const KeyPress& p) { return shortcut_key(*s, p); };
    }

    // Frames until the atlas holds every character drawn (each frame asks for the characters it
    // draws; the atlas takes them in before the next), then one more.
    void settle() {
        for (int i = 0; i < 30; ++i) {
            font_atlas().rebuild_if_needed();
            ui->frame();
            if (!font_atlas().needs_rebuild()) break;
        }
        font_atlas().rebuild_if_needed();
        ui->frame();
        ASSERT_FALSE(font_atlas().needs_rebuild());
    }

    void expect_no_fallback(const std::string& what) {
        settle();
        const auto drawn = fallback_glyphs_drawn();
        EXPECT_TRUE(drawn.empty()) << what << ": the fallback glyph is drawn in" << describe(drawn);
    }

    // The frame with the pointer on a recorded item: its hover text shows.
    void hover(const std::string& id) {
        ui->frame();
        const auto r = test_registry_find(id);
        ASSERT_TRUE(r) << id;
        ui->move_mouse(ImVec2((r->Min.x + r->Max.x) / 2, (r->Min.y + r->Max.y) / 2));
    }

    static bool tooltip_shown() {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) return true;
        return false;
    }

    // The settings' scrolled part, or null.
    static ImGuiWindow* settings_scroll() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find("pn-settings-scroll") != std::string_view::npos) return w;
        return nullptr;
    }
};

TEST_F(EveryWindowGlyphs, NoTextDrawsTheFallbackGlyphInArabicHindiOrThai) {
    use_script_fonts();
    if (!script_is_shaped(Script::Arabic) || !script_is_shaped(Script::Devanagari) || !script_is_shaped(Script::Thai))
        GTEST_SKIP() << "the Arabic, Devanagari and Thai fonts are not installed";
    for (const Texts& t : TEXTS) {
        SCOPED_TRACE(t.code);
        fs::remove_all(ws);
        fs::create_directories(ws / t.folder);
        note("a.md", t.title, t.body);
        note(t.folder + "/b.md", t.other_title, t.body);
        note("c.md", "Latin " + t.other_title, "Latin and " + t.title + "\n");
        start_in(t.code);

        // The cards, the sidebar and the status bar, and a card's hover text (its path).
        expect_no_fallback("the card list");
        hover("card:" + t.folder + "/b.md");
        ui->frame(60);  // the hover text shows once the pointer rests
        ASSERT_TRUE(tooltip_shown());
        expect_no_fallback("a card's hover text");
        // The menus: a card's, and the theme and font menu.
        ASSERT_TRUE(ui->click_item("card:a.md", 1));
        expect_no_fallback("a card's menu");
        ui->press_key(ImGuiKey_Escape);
        ASSERT_TRUE(ui->click_item("pn-theme-menu-button"));
        expect_no_fallback("the theme menu");
        ui->press_key(ImGuiKey_Escape);

        // The note open: the editor beside the viewer, then the viewer alone.
        open(*s, "a.md");
        s->view_mode = ViewMode::Split;
        expect_no_fallback("the note in split view");
        ASSERT_TRUE(ui->click_item("note:color"));
        expect_no_fallback("the note's colour menu");
        ui->press_key(ImGuiKey_Escape);
        s->view_mode = ViewMode::Preview;
        expect_no_fallback("the viewer");
        s->view_mode = ViewMode::Edit;
        expect_no_fallback("the editor");
        s->view_mode = ViewMode::Split;

        // The assistant panel beside the note.
        handle_action(*s, act::SetAssistPanelOpen{true});
        expect_no_fallback("the assistant panel");
        handle_action(*s, act::SetAssistPanelOpen{false});

        // The results of a search.
        handle_action(*s, act::SetScreen{Screen::CardList});
        handle_action(*s, act::SetQuery{t.query});
        ASSERT_FALSE(s->results.empty());
        expect_no_fallback("the results list");
        handle_action(*s, act::SetScreen{Screen::CardList});

        // The settings, scrolled through from the top to the end, for every provider (each has
        // rows of its own), with the combo boxes shut and open.
        open(*s, "a.md");
        int combos_opened = 0, scroll_steps = 0;
        for (Provider provider : ALL_PROVIDERS) {
            s->config.provider = provider;
            s->dialog = dlg::Settings{};
            expect_no_fallback("the settings");
            for (int step = 0; step < 40; ++step) {
                ImGuiWindow* scroll = settings_scroll();
                ASSERT_NE(scroll, nullptr);
                if (scroll->Scroll.y >= scroll->ScrollMax.y) break;
                ImGui::SetScrollY(scroll, scroll->Scroll.y + scroll->Size.y * 0.6f);
                ++scroll_steps;
                expect_no_fallback("the settings scrolled to " + std::to_string(int(scroll->Scroll.y)));
            }
            for (const std::string& combo : {std::string(model_table(provider).combo_id), std::string("pn-effort")}) {
                const std::string key = combo.starts_with("##") ? combo.substr(2) : combo;
                for (int step = 0; step < 40 && !test_registry_find(key); ++step) {
                    ImGuiWindow* scroll = settings_scroll();
                    ImGui::SetScrollY(scroll, std::max(0.0f, scroll->Scroll.y - scroll->Size.y * 0.6f));
                    ui->frame();
                }
                if (!test_registry_find(key)) continue;  // no such row for this provider
                ASSERT_TRUE(ui->click_item(key)) << key;
                ASSERT_TRUE(ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId)) << key;
                ++combos_opened;
                expect_no_fallback("the settings' open combo " + key);
                ui->press_key(ImGuiKey_Escape);
            }
            s->dialog = dlg::None{};
            ui->frame(2);
        }
        EXPECT_GT(scroll_steps, 4);
        EXPECT_GE(combos_opened, 4);

        // Every dialog over the open note.
        const fs::path note_path = ws / "a.md";
        const std::vector<std::pair<std::string, Dialog>> dialogs = {
            {"rename", dlg::Rename{t.title, note_path}},
            {"new folder", dlg::NewFolder{ws / t.folder, t.other_title}},
            {"delete", dlg::Delete{note_path, t.title}},
            {"move", dlg::Move{t.folder, note_path}},
            {"help", dlg::Help{}},
            {"about", dlg::About{}},
            {"print", dlg::Print{open_note_subject(*s)}},
            {"printers", dlg::Printers{}},
            {"export", dlg::Export{open_note_subject(*s)}},
        };
        for (const auto& [name, dialog] : dialogs) {
            s->dialog = dialog;
            expect_no_fallback("the " + name + " dialog");
            s->dialog = dlg::None{};
            ui->frame(2);
        }
    }
}

}  // namespace
