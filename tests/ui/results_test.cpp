// The search results page: header texts, the syntax row, the empty state, the cards' buttons and
// chips (each queues exactly one action), keyboard focus from the search box, Enter on a card,
// long result lists, and the way back from a note opened from the results.
#include "ui/results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstring>

#include "app/app_fixture.hpp"
#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "state/state.hpp"
#include "i18n/languages.hpp"
#include "search/matcher.hpp"
#include "support/headless_ui.hpp"
#include "support/script_fonts.hpp"
#include "ui/note_view.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"
#include "ui/topbar.hpp"
#include "ui/widgets.hpp"

namespace {

using ::testing::ElementsAre;

// Checks the search results page in a headless ImGui context in three layers. First the pure text
// helpers, then the page drawn inside fixed panels as the central area lays it out, then full
// round trips through an app fixture that opens a note from a card and comes back. Clicks and key
// presses queue AppAction variants in AppState::pending, and the tests compare their variant
// indices in order, so each control must queue exactly one action of the right kind. kind<T> is
// the index a default T takes inside AppAction, the same number kinds() reports for each pending
// entry.
template <class T>
const size_t kind = AppAction(T{}).index();

// The title is rel up to its first dot and path is rel under "/ws/". For example, "one.md" gives
// the title "one" and the path "/ws/one.md". The default body holds "alpha", so these notes match
// the fixture's query.
Note make_note(const std::string& rel, std::vector<std::string> tags = {}, std::string body = "alpha text") {
    Note n;
    n.rel_path = rel;
    n.path = "/ws/" + rel;
    n.title = rel.substr(0, rel.find('.'));
    n.meta.tags = std::move(tags);
    n.body = std::move(body);
    return n;
}

// The default range {5, 10} covers "alpha" in "some alpha text" (bytes 5 to 9). count is 1 for
// every hit.
SearchHit make_hit(size_t index, std::string snippet = "some alpha text", std::vector<ByteRange> ranges = {{5, 10}}) {
    SearchHit h;
    h.note_index = index;
    h.snippet = std::move(snippet);
    h.snippet_ranges = std::move(ranges);
    h.count = 1;
    return h;
}

// The page inside a fixed panel as the central area draws it, below a top bar whose search
// field sets the first-result focus flag on the down-arrow key, as the program's search box does.
class ResultsPage : public ::testing::Test {
protected:
    AppState s;
    std::unique_ptr<HeadlessUi> ui;
    // search_buf feeds only the test's own search field. The page itself reads s.query, which
    // SetUp pads with spaces to check trimming.
    char search_buf[64] = "alpha";

    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        s.palette = theme_palette(Theme::KeepLight);
        s.query = "  alpha  ";
        ui = std::make_unique<HeadlessUi>(ImVec2(1000, 760));
        ui->set_frame([this] { draw(); });
    }
    void TearDown() override { ui.reset(); }

    void draw() {
        // The top panel spans y 0 to 60. The central panel below it spans y 60 to 760, with
        // 18-pixel side margins, so content runs from x 18 to 982.
        begin_fixed_panel("pn-top", ImVec2(0, 0), ImVec2(1000, 60), s.palette.colors[PAL_PANEL], PanelMargins{14, 14, 14, 0});
        ImGui::InputText("##search", search_buf, sizeof search_buf);
        test_registry_record_last_item("search");
        // The down-arrow sets the flag only while the search field is being edited, as the
        // program's search box does.
        if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)))
            s.focus_first_result = true;
        end_fixed_panel();
        begin_fixed_panel("pn-central", ImVec2(0, 60), ImVec2(1000, 700), s.palette.colors[PAL_BACKGROUND],
                          PanelMargins{18, 18, 14, 14});
        if (results_page_shown(s)) search_results_page(s);
        end_fixed_panel();
    }

    void three_notes() {
        // Only the first note has a tag. The hits point at notes 0, 1 and 2 in that order.
        s.notes = {make_note("one.md", {"x"}), make_note("two.md"), make_note("three.md")};
        s.results = {make_hit(0), make_hit(1), make_hit(2)};
    }
    std::vector<size_t> kinds() const {
        // Gives the variant index of each pending action, in queue order, to compare against
        // kind<T>.
        std::vector<size_t> out;
        for (const auto& a : s.pending) out.push_back(a.index());
        return out;
    }
    ItemRect rect(const std::string& id) {
        auto r = test_registry_find(id);
        // A missing id fails the test with that id in the message, and an empty rectangle comes
        // back so the test can go on.
        EXPECT_TRUE(r) << id;
        return r.value_or(ItemRect{});
    }
    // A click inside a card's padding, away from its chips and buttons.
    void click_card_padding(const std::string& rel) {
        // A fresh frame first, so the card's rectangle is current before the click.
        ui->frame();
        const ItemRect r = rect("result:" + rel);
        // 4 pixels in from the card's top-right corner lands on padding, away from the chips and
        // buttons.
        ui->click(ImVec2(r.Max.x - 4.0f, r.Min.y + 4.0f));
    }
};

// ---- Texts ----

TEST(ResultsTexts, HeaderTextsTrimTheQueryAndCount) {
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(results_title_text("  café au lait \t"), "Results for “café au lait”");
    // Trimming also removes the ideographic space (U+3000) and tabs, not just ASCII spaces.
    EXPECT_EQ(results_title_text("\u3000tag:x\u3000"), "Results for “tag:x”");
    // The count reads shown hits of all notes: 3 hits out of 120 notes.
    EXPECT_EQ(results_count_text(3, 120), "3 of 120 notes");
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(results_title_text(" メモ "), "「メモ」の検索結果");
    // The UI language is reset to English afterwards so later tests see English text.
    EXPECT_EQ(results_count_text(0, 5), "0 件 / 全 5 ノート");
    set_ui_language(LANG_ENGLISH);
}

TEST(ResultsTexts, TrimQueryLeavesInnerSpaces) {
    EXPECT_EQ(trim_query(""), "");
    EXPECT_EQ(trim_query(" \t\n\u3000"), "");
    EXPECT_EQ(trim_query(" a  b "), "a  b");
    EXPECT_EQ(trim_query("é"), "é");
}

TEST(ResultsTexts, SyntaxRowHasEightEntriesInOrder) {
    set_ui_language(LANG_ENGLISH);
    std::vector<std::string> shown;
    for (const SearchHelpItem& i : search_help_items()) shown.push_back(std::string(i.example.text()) + " " + std::string(i.description.text()));
    EXPECT_THAT(shown, ElementsAre("word word AND, substring", "\"…\" phrase", "-word exclude", "tag: tag", "path: path",
                                   "title: title", "Enter open top result", "↓ move to results"));
}

TEST(ResultsTexts, RangesMoveOntoCharacterBoundaries) {
    const std::string text = "aé日b";  // a(0) é(1..3) 日(3..6) b(6)
    struct Case {
        ByteRange in, out;
    };
    const Case cases[] = {
        {{0, 1}, {0, 1}}, {{2, 4}, {1, 6}}, {{3, 6}, {3, 6}}, {{4, 5}, {3, 6}}, {{6, 7}, {6, 7}}, {{5, 99}, {3, 99}},
        {{99, 120}, {99, 120}},
    };
    for (const Case& c : cases) {
        const std::vector<ByteRange> in{c.in};
        EXPECT_THAT(snap_ranges_to_chars(text, in), ElementsAre(c.out)) << c.in.first << "," << c.in.second;
    }
}

TEST(ResultsTexts, PageShownOnlyForANonBlankQueryNotDismissed) {
    AppState s;
    EXPECT_FALSE(results_page_shown(s));
    s.query = "   ";
    EXPECT_FALSE(results_page_shown(s));
    s.query = " a ";
    EXPECT_TRUE(results_page_shown(s));
    s.results_dismissed = true;
    EXPECT_FALSE(results_page_shown(s));
}

// ---- The page ----

TEST_F(ResultsPage, HeaderSyntaxRowAndSummarizeButton) {
    three_notes();
    // The fourth note has no hit, so the count reads 3 of 4.
    s.notes.push_back(make_note("four.md"));
    ui->frame(2);
    const ItemRect title = rect("results:title"), count = rect("results:count"), close = rect("results:close");
    EXPECT_LT(title.Max.x, count.Min.x);
    EXPECT_LT(count.Max.x, close.Min.x);
    const ItemRect sum = rect("results:summarize"), help = rect("results:help"), first = rect("result:one.md");
    // Vertical order: title row, Summarize, syntax help, then the first card.
    EXPECT_LT(title.Max.y, sum.Min.y);
    EXPECT_LT(sum.Max.y, help.Min.y);
    EXPECT_LT(help.Max.y, first.Min.y);
    EXPECT_FALSE(test_registry_find("pn-empty-title"));

    s.pending.clear();
    ASSERT_TRUE(ui->click_item("results:summarize"));
    EXPECT_THAT(kinds(), ElementsAre(kind<act::SummarizeSearchResults>));
}

TEST_F(ResultsPage, HeaderItemsKeepTheirPlacesInEveryLanguage) {
    // Title, count and "Close search" side by side, none over another, in every language
    // (right-to-left counts included), also for a long query that the title gives way to.
    three_notes();
    for (const char* query : {"alpha", "a much longer query that has to give way to the count and the button"}) {
        s.query = query;
        for (uint8_t lang = 0; lang < LANGUAGE_COUNT; ++lang) {
            set_ui_language(lang);
            ui->frame(2);
            const std::string code(LANGUAGES[lang].code);
            const ItemRect title = rect("results:title"), count = rect("results:count"), close = rect("results:close");
            EXPECT_LE(title.Max.x, count.Min.x) << code;
            EXPECT_LE(count.Max.x, close.Min.x) << code;
            // 18 is the central panel's side margin; 0.01 absorbs float rounding at the right
            // edge.
            EXPECT_GE(title.Min.x, 18.0f) << code;
            EXPECT_LE(close.Max.x, 1000.0f - 18.0f + 0.01f) << code;
        }
    }
    // Reset to English so the tests that follow are not left in the last language of the loop.
    set_ui_language(LANG_ENGLISH);
}

TEST_F(ResultsPage, CloseSearchQueuesAnEmptyQueryOnly) {
    three_notes();
    ui->frame(2);
    s.pending.clear();
    ASSERT_TRUE(ui->click_item("results:close"));
    ASSERT_THAT(kinds(), ElementsAre(kind<act::SetQuery>));
    // Close search clears the query and queues nothing else.
    EXPECT_EQ(std::get<act::SetQuery>(s.pending[0]).query, "");
}

TEST_F(ResultsPage, NoHitsShowsTheEmptyStateWithoutSummarize) {
    // s.results stays empty, so the page shows its empty state.
    s.notes = {make_note("one.md")};
    ui->frame(2);
    EXPECT_TRUE(test_registry_find("results:title"));
    EXPECT_TRUE(test_registry_find("results:help"));
    EXPECT_TRUE(test_registry_find("pn-empty-title"));
    EXPECT_TRUE(test_registry_find("pn-empty-hint"));
    EXPECT_FALSE(test_registry_find("results:summarize"));
    EXPECT_FALSE(test_registry_find("result:one.md"));
}

TEST_F(ResultsPage, BlankQueryShowsNoPage) {
    three_notes();
    // A query of only whitespace counts as blank, so the page is not drawn at all.
    s.query = " \t ";
    ui->frame(2);
    EXPECT_FALSE(test_registry_find("results:title"));
    EXPECT_FALSE(test_registry_find("result:one.md"));
}

TEST_F(ResultsPage, CardClickOpensKeepingTheViewMode) {
    three_notes();
    s.pending.clear();
    click_card_padding("two.md");
    ASSERT_THAT(kinds(), ElementsAre(kind<act::OpenNotePath>));
    const auto& a = std::get<act::OpenNotePath>(s.pending[0]);
    EXPECT_EQ(a.path, s.notes[1].path);
    // A plain card click keeps the current view mode instead of choosing viewer or editor.
    EXPECT_EQ(a.view, OpenAs::Keep);
}

TEST_F(ResultsPage, ViewerAndEditButtonsQueueOneActionEachAndNotTheCards) {
    three_notes();
    ui->frame(2);
    const ItemRect card = rect("result:two.md"), view = rect("result-view:two.md"), edit = rect("result-edit:two.md");
    EXPECT_GE(view.Min.x, card.Min.x);
    EXPECT_LE(view.Max.x, card.Max.x);
    EXPECT_LT(edit.Max.x, view.Min.x);  // "Viewer" is the rightmost

    struct Case {
        const char* id;
        OpenAs view;
    };
    for (const Case& c : {Case{"result-view:two.md", OpenAs::Viewer}, Case{"result-edit:two.md", OpenAs::Editor}}) {
        s.pending.clear();
        // Each button queues one OpenNotePath for note two. The card under the button queues
        // nothing more.
        ASSERT_TRUE(ui->click_item(c.id));
        ASSERT_THAT(kinds(), ElementsAre(kind<act::OpenNotePath>)) << c.id;
        const auto& a = std::get<act::OpenNotePath>(s.pending[0]);
        EXPECT_EQ(a.path, s.notes[1].path);
        EXPECT_EQ(a.view, c.view) << c.id;
    }
}

TEST_F(ResultsPage, FiveChipsAtMostAndATagWithASpaceIsQuoted) {
    // Seven tags, and only the first five get chips. "a b" holds a space.
    s.notes = {make_note("one.md", {"t1", "a b", "t3", "t4", "t5", "t6", "t7"})};
    s.results = {make_hit(0)};
    ui->frame(2);
    for (const char* t : {"t1", "a b", "t3", "t4", "t5"}) EXPECT_TRUE(test_registry_find(std::string("result-tag:one.md:") + t)) << t;
    EXPECT_FALSE(test_registry_find("result-tag:one.md:t6"));
    EXPECT_FALSE(test_registry_find("result-tag:one.md:t7"));

    s.pending.clear();
    ASSERT_TRUE(ui->click_item("result-tag:one.md:a b"));
    ASSERT_THAT(kinds(), ElementsAre(kind<act::SetQuery>));
    const std::string query = std::get<act::SetQuery>(s.pending[0]).query;
    // A tag with a space is quoted, so the query matches it as one tag.
    EXPECT_EQ(query, "tag:\"a b\"");
    // The query finds the note by its whole tag.
    std::vector<Note> notes{make_note("one.md", {"a b"}), make_note("two.md", {"a", "b c"})};
    // Note two has "a" and "b c" but no whole "a b" tag, so only note 0 may match.
    const SearchResult r = run_search(query, notes);
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].note_index, 0u);

    s.pending.clear();
    ASSERT_TRUE(ui->click_item("result-tag:one.md:t1"));
    ASSERT_THAT(kinds(), ElementsAre(kind<act::SetQuery>));
    // A tag without spaces goes into the query unquoted.
    EXPECT_EQ(std::get<act::SetQuery>(s.pending[0]).query, "tag:t1");
}

TEST_F(ResultsPage, HitOutsideTheNoteListIsSkipped) {
    three_notes();
    // Index 99 is past the three notes. That card is skipped, and the others still draw in order.
    s.results.insert(s.results.begin() + 1, make_hit(99));
    ui->frame(2);
    EXPECT_TRUE(test_registry_find("result:one.md"));
    EXPECT_TRUE(test_registry_find("result:two.md"));
    EXPECT_TRUE(test_registry_find("result:three.md"));
    // cards_drawn counts only the three real notes.
    EXPECT_EQ(results_last_frame_stats().cards_drawn, 3u);
}

TEST_F(ResultsPage, OddSnippetsAndRangesDrawWithoutFailing) {
    s.notes = {make_note("a.md"), make_note("b.md"), make_note("c.md"), make_note("d.md")};
    s.results = {
        make_hit(0, "日本語のメモ", {{1, 4}, {2, 3}, {10, 400}}),                // inside characters, overlapping, beyond
        make_hit(1, "مرحبا بالعالم alpha", {{0, 4}}),                           // drawn shaped, without marks
        make_hit(2, std::string(3000, 'w'), {{0, 3000}}),                      // one word longer than a line
        make_hit(3, "", {{0, 2}}),                                             // no excerpt
    };
    // Each of the four hits must still draw a card, whatever its ranges.
    ui->frame(3);
    EXPECT_EQ(results_last_frame_stats().cards_drawn, 4u);
    const ItemRect c = rect("result:c.md");
    EXPECT_LE(c.Max.x, 1000.0f);
    // A 3000-character word wraps within the card's width, so the card grows taller instead of
    // wider.
    EXPECT_GT(c.Max.y - c.Min.y, 100.0f);  // the long word wrapped onto many lines
}

TEST_F(ResultsPage, DownInTheSearchBoxFocusesTheFirstCardAndEnterOpensIt) {
    three_notes();
    ASSERT_TRUE(ui->click_item("search"));
    // Clicking the field starts editing it, which gives ImGui an active id.
    ASSERT_NE(GImGui->ActiveId, 0u);  // editing the search text
    s.pending.clear();
    ui->press_key(ImGuiKey_DownArrow);
    // The test's search field sets the flag on the down-arrow, and the results list clears it in
    // the same key press once it moves focus to the first card.
    EXPECT_FALSE(s.focus_first_result);  // taken by the list
    EXPECT_EQ(GImGui->ActiveId, 0u);     // the search box no longer edits
    ui->frame(2);
    // Moving focus alone opens nothing.
    EXPECT_TRUE(s.pending.empty());

    ui->press_key(ImGuiKey_Enter);
    ASSERT_THAT(kinds(), ElementsAre(kind<act::OpenNotePath>));
    EXPECT_EQ(std::get<act::OpenNotePath>(s.pending[0]).path, s.notes[0].path);
    // Enter on the focused card opens its note, keeping the view mode, like a card click.
    EXPECT_EQ(std::get<act::OpenNotePath>(s.pending[0]).view, OpenAs::Keep);

    // Space opens it too, and the down-arrow key then moves to the next card.
    s.pending.clear();
    ui->press_key(ImGuiKey_Space);
    ASSERT_THAT(kinds(), ElementsAre(kind<act::OpenNotePath>));
    s.pending.clear();
    // Down-arrow from the first card moves focus to the second, so Enter then opens notes[1].
    ui->press_key(ImGuiKey_DownArrow);
    ui->press_key(ImGuiKey_Enter);
    ASSERT_THAT(kinds(), ElementsAre(kind<act::OpenNotePath>));
    EXPECT_EQ(std::get<act::OpenNotePath>(s.pending[0]).path, s.notes[1].path);
}

TEST_F(ResultsPage, FocusedFirstCardIsScrolledIntoView) {
    for (size_t i = 0; i < 60; ++i) {
        s.notes.push_back(make_note(cat({"n", std::to_string(i), ".md"})));
        s.results.push_back(make_hit(i));
    }
    ui->frame(2);
    // Scroll far down the list.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(500, 500);
    // Twenty frames of wheel -10 over the central panel scroll far past the first card.
    for (int i = 0; i < 20; ++i) {
        io.MouseWheel = -10.0f;
        ui->frame();
    }
    io.MouseWheel = 0.0f;
    ui->frame(2);
    // A card scrolled far out of view is not drawn, so it has no registry entry.
    EXPECT_FALSE(test_registry_find("result:n0.md"));  // far above: not drawn

    s.focus_first_result = true;
    ui->frame(3);
    // The page takes the flag, clears it, focuses the first card and scrolls it back into view.
    EXPECT_FALSE(s.focus_first_result);
    const ItemRect first = rect("result:n0.md");
    // The card lies wholly inside the central panel, between y 60 and 760.
    EXPECT_GE(first.Min.y, 60.0f);
    EXPECT_LE(first.Max.y, 760.0f);
    s.pending.clear();
    ui->press_key(ImGuiKey_Enter);
    ASSERT_THAT(kinds(), ElementsAre(kind<act::OpenNotePath>));
    EXPECT_EQ(std::get<act::OpenNotePath>(s.pending[0]).path, s.notes[0].path);
}

TEST_F(ResultsPage, TenThousandHitsDrawOnlyTheVisibleCards) {
    s.notes.reserve(10000);
    for (size_t i = 0; i < 10000; ++i) {
        s.notes.push_back(make_note(cat({"n", std::to_string(i), ".md"}), {"tag"}));
        s.results.push_back(make_hit(i));
    }
    ui->frame(2);
    const ResultsFrameStats st = results_last_frame_stats();
    // Every hit is either drawn or skipped, each exactly once, and only those near the view are
    // drawn.
    EXPECT_EQ(st.cards_drawn + st.cards_skipped, 10000u);
    EXPECT_LT(st.cards_drawn, 40u);
    EXPECT_TRUE(test_registry_find("result:n0.md"));

    // The end of the list can be reached and its last card is drawn there.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(500, 500);
    // Up to 400 large wheel steps, stopping as soon as the last card is registered.
    for (int i = 0; i < 400 && !test_registry_find("result:n9999.md"); ++i) {
        io.MouseWheel = -1000.0f;
        ui->frame();
    }
    io.MouseWheel = 0.0f;
    EXPECT_TRUE(test_registry_find("result:n9999.md"));
    // Even at the end of the list only the cards in view are drawn.
    EXPECT_LT(results_last_frame_stats().cards_drawn, 40u);
}

// ---- Opening from the results and going back ----

class ResultsRoundTrip : public AppFixture {};

TEST_F(ResultsRoundTrip, OpenedNoteGoesBackToTheSameResultsByButtonAndEsc) {
    note("one.md", "One", "alpha one\n");
    note("two.md", "Two", "beta\n\nalpha two\n");
    note("three.md", "Three", "gamma\n");
    auto s = start();
    s->pending.clear();
    handle_action(*s, act::SetQuery{"alpha"});
    ASSERT_EQ(s->results.size(), 2u);
    results_forget_card_heights(*s);

    HeadlessUi ui(ImVec2(1000, 760));
    bool note_screen_shown = false;
    ui.set_frame([&] {
        begin_fixed_panel("pn-central", ImVec2(0, 0), ImVec2(1000, 760), s->palette.colors[PAL_BACKGROUND],
                          PanelMargins{18, 18, 14, 14});
        // The note screen shows when the results page is hidden and a note is open, as in the
        // central area.
        note_screen_shown = !results_page_shown(*s) && s->current_note.has_value();
        if (!note_screen_shown) {
            search_results_page(*s);
        } else if (auto values = note_screen_values(*s)) {
            note_view_header(*s, *values);
        }
        end_fixed_panel();
    });
    // A copy of the hits, to check that coming back restores the same list in the same order.
    const std::vector<SearchHit> before = s->results;
    const std::string two = "result-edit:two.md";
    ui.frame(2);
    ASSERT_TRUE(ui.click_item(two));
    ASSERT_EQ(s->pending.size(), 1u);
    apply_pending_actions(*s);
    ASSERT_TRUE(s->current_note);
    EXPECT_EQ(s->current_note->rel_path, "two.md");
    // Opening a note from the results dismisses them but keeps the hits.
    EXPECT_TRUE(s->results_dismissed);
    // The editor is asked to select the first hit in the note's text.
    ASSERT_TRUE(s->pending_selection);
    const std::string& text = s->editor_text;
    // The selection starts at the "alpha" in note two, after its "beta" paragraph.
    EXPECT_EQ(text.substr(s->pending_selection->first, 5), "alpha");

    // The note screen's back button.
    ui.frame(2);
    EXPECT_TRUE(note_screen_shown);
    ASSERT_TRUE(ui.click_item("note:back"));
    ASSERT_THAT(s->pending, ::testing::SizeIs(1));
    // The back button queues exactly one BackToResults.
    EXPECT_TRUE(std::holds_alternative<act::BackToResults>(s->pending[0]));
    apply_pending_actions(*s);
    EXPECT_TRUE(results_page_shown(*s));
    ASSERT_EQ(s->results.size(), before.size());
    // The same notes in the same order come back.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(s->results[i].note_index, before[i].note_index);

    // Open it again from the card, then Esc.
    ui.frame(2);
    const auto card = test_registry_find("result:two.md");
    ASSERT_TRUE(card);
    // A click in the card's padding, as click_card_padding does in the page fixture.
    ui.click(ImVec2(card->Max.x - 4.0f, card->Min.y + 4.0f));
    ASSERT_EQ(s->pending.size(), 1u);
    EXPECT_EQ(std::get<act::OpenNotePath>(s->pending[0]).view, OpenAs::Keep);
    apply_pending_actions(*s);
    EXPECT_FALSE(results_page_shown(*s));
    // Escape is handled as a shortcut while a note opened from the results is on screen, and it
    // queues BackToResults.
    EXPECT_TRUE(shortcut_key(*s, KeyPress{Key::Escape, false, false, false, false}));
    ASSERT_THAT(s->pending, ::testing::SizeIs(1));
    EXPECT_TRUE(std::holds_alternative<act::BackToResults>(s->pending[0]));
    apply_pending_actions(*s);
    EXPECT_TRUE(results_page_shown(*s));
    // The query survives the round trip; trim_query ignores any padding the query carries.
    EXPECT_EQ(trim_query(s->query), "alpha");
}

TEST_F(ResultsRoundTrip, TypedQueryThenDownAndEnterInTheRealSearchBoxOpensTheTopCard) {
    note("a.md", "Apple", "apple pie\n");
    note("b.md", "Banana", "banana and apple\n");
    note("c.md", "Cherry", "cherry\n");
    auto s = start();
    s->pending.clear();
    results_forget_card_heights(*s);
    HeadlessUi ui(ImVec2(1000, 760));
    ui.set_frame([&] {
        begin_fixed_panel("pn-top", ImVec2(0, 0), ImVec2(1000, 60), s->palette.colors[PAL_PANEL], PanelMargins{14, 14, 0, 0});
        top_bar(*s, s->palette.colors[PAL_MUTED_TEXT]);
        end_fixed_panel();
        begin_fixed_panel("pn-central", ImVec2(0, 60), ImVec2(1000, 700), s->palette.colors[PAL_BACKGROUND],
                          PanelMargins{18, 18, 14, 14});
        if (results_page_shown(*s)) search_results_page(*s);
        end_fixed_panel();
    });
    ui.frame(2);
    ASSERT_TRUE(ui.click_item("pn-search"));
    ui.type_text("apple");
    ui.frame();
    // "apple" matches a.md and b.md, so two hits.
    ASSERT_EQ(s->results.size(), 2u);
    ASSERT_TRUE(test_registry_find("results:title"));
    // The top card is whichever note the search ranked first.
    const size_t top = s->results[0].note_index;
    s->pending.clear();
    ui.press_key(ImGuiKey_DownArrow);
    EXPECT_FALSE(s->focus_first_result);
    // The down-arrow moves focus into the list and queues nothing.
    EXPECT_TRUE(s->pending.empty());
    ui.press_key(ImGuiKey_Enter);
    ASSERT_EQ(s->pending.size(), 1u);
    const auto* open = std::get_if<act::OpenNotePath>(&s->pending[0]);
    ASSERT_TRUE(open);
    // Enter opens the top-ranked note, keeping the view mode.
    EXPECT_EQ(open->path, s->notes[top].path);
    EXPECT_EQ(open->view, OpenAs::Keep);
}

}  // namespace

namespace {
// Returns the first text recorded this frame that equals text, or null if none.
const DrawnText* drawn_text(std::string_view text) {
    for (const DrawnText& d : test_registry_texts())
        if (d.text == text) return &d;
    return nullptr;
}
}  // namespace

TEST_F(ResultsPage, SummarizeButtonWritesTextOnAccentOnTheAccent) {
    three_notes();
    ui->frame(2);
    const DrawnText* label = drawn_text("✨ Summarize these results with AI");
    ASSERT_TRUE(label);
    // The label is drawn in the on-accent color, readable on the accent fill of the button.
    EXPECT_EQ(label->color, to_imu32(s.palette.colors[PAL_ON_ACCENT]));
}

TEST_F(ResultsPage, RightToLeftSnippetKeepsLatinWordsInOrder) {
    s.notes = {make_note("mixed.md")};
    // No ranges, so the snippet draws with no highlighted spans.
    s.results = {make_hit(0, "\u0646\u0635 \u0639\u0631\u0628\u064A Mixed line: hello", {})};
    ui->frame(2);
    const DrawnText *mixed = drawn_text("Mixed"), *line = drawn_text("line:"), *hello = drawn_text("hello");
    ASSERT_TRUE(mixed && line && hello);
    // The Latin words keep their left-to-right order inside the right-to-left line.
    EXPECT_LT(mixed->pos.x, line->pos.x);
    EXPECT_LT(line->pos.x, hello->pos.x);
}

TEST_F(ResultsPage, HoveredCardButtonShowsTheThemeOutline) {
    // The real theme is applied so hovered buttons get the theme's outline and fill.
    apply_theme(ui->context(), Theme::KeepLight, 14.0f);
    three_notes();
    ui->frame(2);
    const ItemRect edit = rect("result-edit:two.md");
    ui->move_mouse(ImVec2((edit.Min.x + edit.Max.x) / 2, (edit.Min.y + edit.Max.y) / 2));
    ui->frame(2);
    bool outline = false, fill = false;
    for (ImGuiWindow* w : ui->context()->Windows) {
        // Vertices within 1 pixel of the Edit button, in every window's draw list, are checked for
        // the strong outline color and the hover fill color.
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
            const bool inside = v.pos.x >= edit.Min.x - 1 && v.pos.x <= edit.Max.x + 1 && v.pos.y >= edit.Min.y - 1 &&
                                v.pos.y <= edit.Max.y + 1;
            if (!inside) continue;
            outline = outline || v.col == to_imu32(s.palette.colors[PAL_STRONG_OUTLINE]);
            fill = fill || v.col == to_imu32(s.palette.colors[PAL_HOVER]);
        }
    }
    EXPECT_TRUE(outline);
    EXPECT_TRUE(fill);
}

namespace {

// The path line under a card's title shows a file name in a right-to-left script joined, as one
// left-to-right path, the way the sidebar and the status bar show paths.
TEST_F(ResultsPage, ThePathLineShowsArabicNamesShaped) {
    // Without the machine's script fonts the shaped form cannot be checked, so the test is
    // skipped.
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    const std::string folder = "\u0645\u0634\u0627\u0631\u064A\u0639";  // مشاريع
    const std::string name = "\u062A\u0642\u0631\u064A\u0631";          // تقرير
    const std::string rel = folder + "/" + name + ".md";
    s.notes = {make_note(rel)};
    // The title is Latin, so only the path line holds Arabic.
    s.notes[0].title = "Report";
    s.results = {make_hit(0)};
    ui->frame(2);
    // The shaped path must differ from the logical one, or the checks below would prove nothing.
    ASSERT_NE(shaped_path(rel).str(), rel);
    EXPECT_TRUE(drew_text(shaped_path(rel).str())) << "the path is not drawn as one shaped piece";
    for (const DrawnText& d : test_registry_texts())
        EXPECT_EQ(d.text.find(name), std::string::npos) << "drawn unshaped: " << d.text;
}

}  // namespace
