// The top bar with its search box and controls, and the status bar, drawn headless into their
// panels; clicks are checked against the action queue, the dialog and the settings file.
#include "ui/topbar.hpp"

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "i18n/languages.hpp"
#include "support/headless_ui.hpp"
#include "ui/statusbar.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"
#include "text/text_diff.hpp"
#include "text/text_stats.hpp"

namespace {

class BarTest : public AppFixture {
protected:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;
    int repaints = 0;

    void SetUp() override {
        AppFixture::SetUp();
        note("a.md", "Alpha", "apple pie\n");
        note("b.md", "Beta", "banana\n");
        AppServices sv = services();
        sv.request_repaint = [this] { ++repaints; };
        StartupArgs args;
        args.workspace = ws.string();
        s = create_app(args, sv);
        s->pending.clear();
        ui = std::make_unique<HeadlessUi>(ImVec2(1000, 700));
        ui->set_frame([this] {
            const ImVec2 size = ImGui::GetMainViewport()->Size;
            begin_fixed_panel("pn-top", ImVec2(0, 0), ImVec2(size.x, 60), s->palette.colors[PAL_PANEL],
                              PanelMargins{14, 14, 0, 0});
            top_bar(*s, s->palette.colors[PAL_MUTED_TEXT]);
            end_fixed_panel();
            begin_fixed_panel("pn-bottom", ImVec2(0, size.y - 26), ImVec2(size.x, 26), s->palette.colors[PAL_PANEL],
                              PanelMargins{14, 14, 0, 0});
            status_bar_panel(*s);
            end_fixed_panel();
        });
        ui->frame(2);
    }
    template <class T>
    bool queued() const {
        for (const auto& a : s->pending)
            if (std::holds_alternative<T>(a)) return true;
        return false;
    }
    float width_of(const char* id) {
        auto r = test_registry_find(id);
        return r ? r->Max.x - r->Min.x : -1.0f;
    }
};

}  // namespace

TEST(TopBar, SearchFrameWidthIsHeld) {
    EXPECT_FLOAT_EQ(search_frame_width(1000, 290, 8), 1000 - 290 - 68);
    EXPECT_FLOAT_EQ(search_frame_width(300, 290, 8), 200);
    EXPECT_FLOAT_EQ(search_frame_width(5000, 290, 8), 720);
    EXPECT_TRUE(query_is_blank(""));
    EXPECT_TRUE(query_is_blank(" \t\u3000"));
    EXPECT_FALSE(query_is_blank(" a "));
}

TEST_F(BarTest, EmptyQueryShowsNoClearButtonAndSpacesShowBoth) {
    EXPECT_FALSE(test_registry_find("pn-search-clear"));
    EXPECT_FALSE(test_registry_find("pn-search-count"));
    s->query = "   ";
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-search-clear"));
    EXPECT_TRUE(test_registry_find("pn-search-count"));
    // Enter with a blank query opens nothing.
    ASSERT_TRUE(ui->click_item("pn-search"));
    ui->press_key(ImGuiKey_Enter);
    EXPECT_TRUE(s->pending.empty());
    ASSERT_TRUE(ui->click_item("pn-search-clear"));
    ASSERT_EQ(s->pending.size(), 1u);
    EXPECT_EQ(std::get<act::SetQuery>(s->pending[0]).query, "");
}

TEST_F(BarTest, TypingSearchesInTheSameFrameAndEnterOpensTheFirstHit) {
    s->results_dismissed = true;
    ASSERT_TRUE(ui->click_item("pn-search"));
    ui->type_text("banana");
    EXPECT_EQ(s->query, "banana");
    EXPECT_FALSE(s->results_dismissed);
    ASSERT_EQ(s->results.size(), 1u);
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-search-count"));
    ui->press_key(ImGuiKey_Enter);
    ASSERT_EQ(s->pending.size(), 1u);
    const auto& open = std::get<act::OpenNotePath>(s->pending[0]);
    EXPECT_EQ(open.path, ws / "b.md");
    EXPECT_EQ(open.view, OpenAs::Keep);
}

TEST_F(BarTest, FocusingTheFieldBringsTheResultsBackAndDownFocusesTheFirstResult) {
    s->query = "apple";
    refresh_search(*s);
    s->results_dismissed = true;
    ASSERT_TRUE(ui->click_item("pn-search"));
    EXPECT_FALSE(s->results_dismissed);
    ui->press_key(ImGuiKey_DownArrow);
    EXPECT_TRUE(s->focus_first_result);
}

TEST_F(BarTest, FocusRequestReachesTheField) {
    s->focus_search_requested = true;
    ui->frame(2);
    EXPECT_FALSE(s->focus_search_requested);
    ui->type_text("x");
    EXPECT_EQ(s->query, "x");
}

TEST_F(BarTest, ControlsQueueTheirActionsAndTheAssistantToggleWritesTheSettings) {
    ASSERT_TRUE(ui->click_item("pn-settings"));
    EXPECT_TRUE(queued<act::OpenDialog>());
    ASSERT_TRUE(ui->click_item("pn-reload"));
    EXPECT_TRUE(queued<act::Reload>());
    EXPECT_FALSE(s->config.llm_panel_open);
    ASSERT_TRUE(ui->click_item("pn-assistant-toggle"));
    EXPECT_TRUE(s->config.llm_panel_open);
    EXPECT_TRUE(load_config().llm_panel_open);
    // Without a note open and none opened yet, the group ends after its gap.
    EXPECT_FALSE(test_registry_find("pn-view-cards"));
    EXPECT_FALSE(test_registry_find("pn-open-in-viewer"));
}

TEST_F(BarTest, ViewModeButtonsFollowTheOpenNoteAndTheSearchFrameFollowsTheirWidth) {
    const float before = width_of("pn-search-frame");
    const float controls_before = s->controls_width;
    open(*s, "a.md");
    s->pending.clear();
    s->view_mode = ViewMode::Split;
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-view-split-selected"));
    EXPECT_FALSE(test_registry_find("pn-view-cards-selected"));
    // The controls grew; the search frame takes the new width in the next frame.
    EXPECT_GT(s->controls_width, controls_before);
    EXPECT_GT(repaints, 0);
    ui->frame();
    EXPECT_LT(width_of("pn-search-frame"), before);
    ASSERT_TRUE(ui->click_item("pn-view-preview"));
    EXPECT_EQ(std::get<act::SetViewMode>(s->pending.back()).mode, ViewMode::Preview);
    s->screen = Screen::CardList;
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-view-cards-selected"));
    EXPECT_FALSE(test_registry_find("pn-view-split-selected"));
    // Closing the note offers it in the viewer.
    s->current_note.reset();
    s->pending.clear();
    ui->frame();
    ASSERT_TRUE(ui->click_item("pn-open-in-viewer"));
    ASSERT_EQ(s->pending.size(), 1u);
    EXPECT_EQ(std::get<act::OpenNotePath>(s->pending[0]).view, OpenAs::Viewer);
    EXPECT_EQ(std::get<act::OpenNotePath>(s->pending[0]).path, ws / "a.md");
}

TEST_F(BarTest, ThemeMenuClosesOnAThemeAndStaysOpenOnAPairing) {
    ASSERT_TRUE(ui->click_item("pn-theme-menu-button"));
    ui->frame();
    ASSERT_TRUE(test_registry_find("pn-theme-row-3"));
    ASSERT_TRUE(ui->click_item("pn-pairing-2"));
    EXPECT_EQ(std::get<act::SetFontPairing>(s->pending.back()).pairing, FontPairing::Mincho);
    ui->frame();
    ASSERT_TRUE(test_registry_find("pn-theme-row-3"));
    ASSERT_TRUE(ui->click_item("pn-theme-row-3"));
    EXPECT_EQ(std::get<act::SetTheme>(s->pending.back()).theme, Theme::Nord);
    ui->frame();
    EXPECT_FALSE(test_registry_find("pn-theme-row-3"));
}

TEST(StatusBar, TextStatistics) {
    struct Case {
        const char* text;
        uint64_t chars, words, lines, tokens;
    };
    const Case cases[] = {
        {"", 0, 0, 1, 0},
        {"Hello world", 11, 2, 1, 2},
        {"日本語のテキスト", 8, 1, 1, 8},
        {"a\nb\n", 4, 2, 2, 1},
        {"a\n\nb", 4, 2, 3, 1},
        {"a\r\nb\r\n", 6, 2, 2, 1},
        {"\n", 1, 0, 1, 0},
        {"  x\u3000y ", 6, 2, 1, 2},
    };
    for (const Case& c : cases) {
        const TextStats st = text_stats(c.text);
        EXPECT_EQ(st.chars, c.chars) << c.text;
        EXPECT_EQ(st.words, c.words) << c.text;
        EXPECT_EQ(st.lines, c.lines) << c.text;
        EXPECT_EQ(st.tokens, c.tokens) << c.text;
    }
}

// The counter that recounts only the lines around a change gives what counting the whole text
// gives, after every edit of a sequence: inside words, at line starts and ends, joining and
// splitting lines and words, with white space other than ASCII, invalid bytes and empty texts.
TEST(StatusBar, IncrementalCountsMatchWholeCounts) {
    const std::vector<std::string> texts = {
        "",
        "hello world",
        "hello brave world",
        "hello brave\nworld",
        "hello brave\n\nworld\n",
        "hello\u3000brave\n\nworld\n",
        "hello\u3000brave\n\n日本語 world\n",
        "hello\u3000brave\n\n日本語world\n",
        "x\nhello\u3000brave\n\n日本語world\n",
        "x\nhello\u3000br\xff" "ave\n\n日本語world\n",
        "x\nhello\u3000br\xe3\n\n日本語world\n",
        "x\nhello\u3000br\xe3\n\n日本語world",
        "\n\n\n",
        "\n\n",
        "a",
        "",
        "  leading and trailing  ",
        "  leading\tand\rtrailing  \n",
    };
    // `logged` takes each change from a log instead of comparing, with the change widened at
    // either end by a varying number of bytes (a logged change may cover equal bytes).
    // `with_bytes` takes them from a log that also holds the bytes each change took out, and so
    // keeps no copy of the text; every fifth change is logged without them (then it compares
    // nothing and counts the whole text).
    TextStatsCounter counter, logged, with_bytes;
    TextChangeLog log, log_with_bytes;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        if (i > 0) {
            const std::string& old = texts[i - 1];
            CommonEnds ends = common_ends(old, t);
            ends.front -= std::min(ends.front, i % 3);
            ends.back -= std::min(ends.back, i % 4);
            const TextDiff d = text_diff(old, t, ends);
            log.add(i, i + 1, old.size(), d);
            if (i % 5 == 0) log_with_bytes.add(i, i + 1, old.size(), d);
            else log_with_bytes.add(i, i + 1, old.size(), d, std::string_view(old).substr(d.pos, d.removed));
        }
        const TextStats want = text_stats(t);
        for (TextStatsCounter* c : {&counter, &logged, &with_bytes}) {
            const TextStats got = c == &counter  ? c->update(t)
                                  : c == &logged ? c->update(t, i + 1, &log)
                                                 : c->update(t, i + 1, &log_with_bytes);
            EXPECT_EQ(got.chars, want.chars) << t;
            EXPECT_EQ(got.words, want.words) << t;
            EXPECT_EQ(got.lines, want.lines) << t;
            EXPECT_EQ(got.tokens, want.tokens) << t;
        }
        EXPECT_EQ(with_bytes.keeps_copy(), i == 0 || i % 5 == 0) << i;
    }
}

TEST(StatusBar, FolderText) {
    EXPECT_EQ(folder_display_text("/notes"), "/notes");
    EXPECT_EQ(folder_display_text("/home/someone/Documents/work/journal"), "…/work/journal");
    EXPECT_EQ(folder_display_text("/" + std::string(40, 'x')), "…/" + std::string(40, 'x'));
    EXPECT_EQ(folder_display_text("/home/someone/./Documents/../journal-of-2025"), "…/Documents/journal-of-2025");
}

TEST_F(BarTest, StatusBarTextsAndButtons) {
    EXPECT_TRUE(test_registry_find("pn-status-count"));
    EXPECT_FALSE(test_registry_find("pn-status-stats"));
    EXPECT_FALSE(test_registry_find("pn-status-saved"));
    open(*s, "a.md");
    s->pending.clear();
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-status-stats"));
    EXPECT_TRUE(test_registry_find("pn-status-saved"));
    ASSERT_TRUE(ui->click_item("pn-status-help"));
    EXPECT_TRUE(std::holds_alternative<dlg::Help>(s->dialog));
    ASSERT_TRUE(ui->click_item("pn-status-about"));
    EXPECT_TRUE(dialog_eq(s->dialog, dlg::About{0}));
    ASSERT_TRUE(ui->click_item("pn-status-folder"));
    EXPECT_TRUE(queued<act::OpenInFileManager>());
    // Help stands at the right edge, About left of it, the folder left of both.
    auto help = test_registry_find("pn-status-help"), about = test_registry_find("pn-status-about"),
         folder = test_registry_find("pn-status-folder");
    EXPECT_NEAR(help->Max.x, ImGui::GetMainViewport()->Size.x - 14, 0.5f);
    EXPECT_LT(about->Max.x, help->Min.x);
    EXPECT_LT(folder->Max.x + 8, about->Min.x);
}

// A workspace whose folders are written right to left: the status bar's folder button and its
// hover text show the path shaped, one left-to-right piece with the folders in order.
TEST_F(BarTest, TheWorkspaceFolderIsShownShapedAndInOrder) {
    const std::string root = "/ws/\u0645\u0633\u0627\u062D\u0629/\u0645\u0644\u0627\u062D\u0638\u0627\u062A\u064A";  // /ws/مساحة/ملاحظاتي
    s->config.workspace = root;
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        set_ui_language(*language_index_for_code(lang));
        ui->frame(2);
        auto folder = test_registry_find("pn-status-folder");
        ASSERT_TRUE(folder);
        ui->move_mouse(ImVec2((folder->Min.x + folder->Max.x) / 2, (folder->Min.y + folder->Max.y) / 2));
        ui->frame(2);
        EXPECT_TRUE(drew_text("📂 " + shaped_path(folder_display_text(root)).str()));
        EXPECT_TRUE(drew_text(shaped_path(root).str()));
        ui->move_mouse(ImVec2(-100, -100));
    }
    set_ui_language(LANG_ENGLISH);
}

TEST_F(BarTest, MenuIconFollowsTheThemeAndMatchThemeNamesItsPairing) {
    EXPECT_TRUE(test_registry_find("pn-theme-menu-moon"));
    s->palette = theme_palette(Theme::KeepDark);
    ui->frame();
    EXPECT_TRUE(test_registry_find("pn-theme-menu-sun"));
    EXPECT_FALSE(test_registry_find("pn-theme-menu-moon"));
    // "Match theme" names the effective pairing: the theme's recommendation under Auto, else the
    // chosen pairing.
    EXPECT_EQ(match_theme_pill_text(effective_pairing(Theme::Paper, FontPairing::Auto)),
              "Match theme (" + std::string(pairing_label(recommended_pairing(Theme::Paper)).text()) + ")");
    EXPECT_EQ(match_theme_pill_text(effective_pairing(Theme::Paper, FontPairing::Mono)),
              "Match theme (" + std::string(pairing_label(FontPairing::Mono).text()) + ")");
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(match_theme_pill_text(FontPairing::Mono), "テーマにおまかせ（" + std::string(pairing_label(FontPairing::Mono).text()) + "）");
    set_ui_language(LANG_ENGLISH);
}

namespace {

bool inside(const ItemRect& inner, const ItemRect& outer) {
    return inner.Min.x >= outer.Min.x - 0.01f && inner.Max.x <= outer.Max.x + 0.01f &&
           inner.Min.y >= outer.Min.y - 0.01f && inner.Max.y <= outer.Max.y + 0.01f;
}

bool overlap_x(const ItemRect& a, const ItemRect& b) { return a.Min.x < b.Max.x - 0.01f && b.Min.x < a.Max.x - 0.01f; }

}  // namespace

TEST_F(BarTest, SearchCountStaysInsideTheSearchBoxInEveryLanguage) {
    // The count stands between the typing area and ×, inside the frame, whatever the language
    // and its direction; a long count shortens the typing area instead of crossing its border.
    s->query = "a";
    for (uint8_t lang = 0; lang < LANGUAGE_COUNT; ++lang) {
        set_ui_language(lang);
        ui->frame(3);
        const std::string code(LANGUAGES[lang].code);
        auto frame = test_registry_find("pn-search-frame"), field = test_registry_find("pn-search"),
             clear = test_registry_find("pn-search-clear"), count = test_registry_find("pn-search-count"),
             settings = test_registry_find("pn-settings");
        ASSERT_TRUE(frame && field && clear && count && settings) << code;
        EXPECT_TRUE(inside(*count, *frame)) << code;
        EXPECT_TRUE(inside(*field, *frame)) << code;
        EXPECT_LE(field->Max.x, count->Min.x) << code;
        EXPECT_LE(count->Max.x, clear->Min.x) << code;
        EXPECT_FALSE(overlap_x(*count, *settings)) << code;
    }
    set_ui_language(LANG_ENGLISH);
    // Without a count the typing area has its width of W − 90.
    s->query.clear();
    ui->frame(2);
    auto frame = test_registry_find("pn-search-frame"), field = test_registry_find("pn-search");
    ASSERT_TRUE(frame && field);
    EXPECT_NEAR(field->Max.x - field->Min.x, frame->Max.x - frame->Min.x - 24.0f - 90.0f, 0.5f);
}

