/*
 * Tests the card grid of notes. The first tests cover the layout helpers: column count and card
 * width from the available width, round-robin dealing and the pinned and other sections. Others
 * cover the CardStack that keeps each column's card tops, and a card's preview text, date and the
 * tag query its chips run. The GridUi fixture draws the header and grid in a headless ImGui frame,
 * finds cards, captions and chips by their registry ids, clicks them and reads the actions the
 * grid queued in state.pending. For every fixture test, SetUp bakes fonts into its own context and
 * TearDown parks them.
 */
#include "ui/grid.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <random>

#include "state/card_stack.hpp"
#include "state/queries.hpp"
#include "state/state.hpp"
#include "i18n/languages.hpp"
#include "search/matcher.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "font_parking.hpp"
#include "support/temp_env.hpp"
#include "support/text_cat.hpp"
#include "ui/card_layout.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

namespace {

// ---- Columns, widths and dealing ----

struct LayoutCase {
    // Width handed to grid_layout; the cases include zero, negative and very large widths.
    float width;
    size_t columns;
    float card_width;
};

TEST(GridLayout, ColumnsAndCardWidthsFollowTheAvailableWidth) {
    // Most cases follow (width − 14 × (columns − 1)) / columns, e.g. 1048 gives 4 columns of (1048
    // − 42) / 4 = 251.5; widths of zero or below give one column one pixel wide.
    const LayoutCase cases[] = {
        {700, 2, 343.0f},        {800, 3, (800.0f - 28.0f) / 3.0f}, {1048, 4, 251.5f},
        {509, 1, 396.8f},        {523, 2, 254.5f},                  {200, 1, 200.0f},
        {247.5f, 1, 247.5f},     {0, 1, 1.0f},                      {-40, 1, 1.0f},
        {10000, 38, (10000.0f - 37.0f * 14.0f) / 38.0f},
    };
    for (const LayoutCase& c : cases) {
        const GridLayout l = grid_layout(c.width);
        EXPECT_EQ(l.columns, c.columns) << c.width;
        EXPECT_NEAR(l.card_width, c.card_width, 0.01f) << c.width;
    }
}

// Non-finite widths must still give a usable layout: one column, its width between 1 and
// GRID_MAX_CARD_WIDTH.
TEST(GridLayout, NonNumericWidthGivesOneColumnOfWidthOne) {
    for (float w : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        const GridLayout l = grid_layout(w);
        EXPECT_EQ(l.columns, 1u);
        EXPECT_GE(l.card_width, 1.0f);
        EXPECT_LE(l.card_width, GRID_MAX_CARD_WIDTH);
    }
}

// Item i goes to column i % columns, so seven items over three columns give 0,3,6 / 1,4 / 2,5; a
// column with no items stays as an empty list, and zero columns still yields one list.
TEST(GridLayout, DealsRoundRobinAcrossColumns) {
    const std::vector<size_t> seven{0, 1, 2, 3, 4, 5, 6};
    EXPECT_THAT(deal_round_robin(seven, 3),
                ::testing::ElementsAre(::testing::ElementsAre(0, 3, 6), ::testing::ElementsAre(1, 4),
                                       ::testing::ElementsAre(2, 5)));
    const std::vector<size_t> two{8, 9};
    auto lists = deal_round_robin(two, 3);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_TRUE(lists[2].empty());
    EXPECT_EQ(deal_round_robin(two, 0).size(), 1u);
}

// Builds a note under the workspace /ws whose title equals its relative path; the fixture's add
// overrides the title afterwards.
Note note_at(const std::string& rel, bool pinned = false) {
    Note n;
    n.rel_path = rel;
    n.path = "/ws/" + rel;
    n.title = rel;
    n.meta.pinned = pinned;
    return n;
}

// The visible list holds indices into notes in display order; 17 is outside the four notes and
// must be dropped, and each section keeps the visible order, so pinned is 2, 0 rather than 0, 2.
TEST(GridLayout, SectionsKeepTheOrderOfTheVisibleList) {
    std::vector<Note> notes{note_at("a.md", true), note_at("b.md"), note_at("c.md", true), note_at("d.md")};
    const std::vector<size_t> visible{3, 2, 1, 0, 17};
    const GridSections s = split_grid_sections(notes, visible);
    EXPECT_THAT(s.pinned, ::testing::ElementsAre(2, 0));
    EXPECT_THAT(s.others, ::testing::ElementsAre(3, 1));
}

// A column's kept tops and the first card reaching a point are those of a walk down the
// column that adds the heights one by one, after any heights changed, for both gap placements.
TEST(CardStackTest, TopsAndSearchesMatchAWalkDownTheColumn) {
    // A fixed seed gives the same heights and the same re-measured cards on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> height(20.0f, 300.0f);
    for (CardStack::Gap placement : {CardStack::Gap::Between, CardStack::Gap::After}) {
        // Sizes 0 and 1 cover the empty stack and the lone card, where a Between gap never
        // applies.
        for (size_t n : {0u, 1u, 2u, 57u, 1000u}) {
            std::vector<size_t> items(n);
            std::vector<float> heights(n);
            for (size_t k = 0; k < n; ++k) {
                // Items are 3k so that item(k) is checked against something other than its
                // position.
                items[k] = 3 * k;
                // Heights are rounded to quarters, which floats hold exactly; with at most 1000
                // cards of up to 300 plus gaps the sums stay exact, so tops and totals can be
                // compared with EXPECT_EQ.
                heights[k] = std::round(height(rng) * 4.0f) / 4.0f;
            }
            CardStack stack(placement, 16.0f);
            stack.assign(items, heights);
            for (int round = 0; round < 6; ++round) {
                // The walk of the card grid and the results list before the stack.
                std::vector<float> tops(n);
                float y = 0.0f;
                for (size_t k = 0; k < n; ++k) {
                    // Between puts the 16 gap before each card but the first, so the total is the
                    // heights plus 16 × (n − 1); After puts it behind every card, adding 16 × n.
                    if (placement == CardStack::Gap::Between && k > 0) y += 16.0f;
                    tops[k] = y;
                    y += placement == CardStack::Gap::After ? heights[k] + 16.0f : heights[k];
                }
                ASSERT_EQ(stack.size(), n);
                EXPECT_EQ(stack.total(), y) << n;
                for (size_t k = 0; k < n; ++k) {
                    ASSERT_EQ(stack.top(k), tops[k]) << n << " " << k;
                    ASSERT_EQ(stack.item(k), 3 * k);
                }
                // Probes above the top, at the top, inside, halfway, just short of the end and
                // past it; a probe past the end must give n.
                for (float probe : {-5.0f, 0.0f, 10.0f, 555.5f, y * 0.5f, y - 1.0f, y + 100.0f}) {
                    // The first card whose bottom, top plus height, is not above the probe; a card
                    // ending exactly at the probe counts as reaching it.
                    size_t first = 0;
                    while (first < n && tops[first] + heights[first] < probe) ++first;
                    EXPECT_EQ(stack.first_reaching(probe), first) << n << " " << probe;
                }
                // Cards are measured again: a few heights change, then the walk is compared again.
                for (int c = 0; c < 3 && n > 0; ++c) {
                    // The loop guard keeps n above zero here, so the modulo is defined.
                    const size_t k = rng() % n;
                    heights[k] = std::round(height(rng) * 4.0f) / 4.0f;
                    stack.set_height(k, heights[k]);
                }
            }
        }
    }
}

// ---- Preview ----

TEST(CardPreview, LinesOfTheShoppingNote) {
    struct Case {
        const char* body;
        const char* preview;
    };
    // A box item keeps the space that follows the box, so "- [ ] milk" previews as " milk"; an
    // uppercase X is not taken as a box and only the bullet goes, and a heading equal to the title
    // leaves nothing.
    const Case cases[] = {
        {"# Shopping\n", ""},
        {"\n   \n", ""},
        {"- [ ] milk", " milk"},
        {"- [x] eggs", " eggs"},
        {"> quote", "quote"},
        {"## Notes", "Notes"},
        {"* item", "item"},
        {"- [X] done", "[X] done"},
        {"###", ""},
        {"-", "-"},
        {"- [ ] - [ ] twice", " - [ ] twice"},  // the box prefix repeats only when adjacent
        {"- [ ]- [ ]twice", "twice"},
        {"- - nested", "nested"},
        {"#\tTabbed", "Tabbed"},
    };
    for (const Case& c : cases) EXPECT_EQ(card_preview(c.body, "Shopping"), c.preview) << c.body;
}

TEST(CardPreview, OnlyTheFirstNonBlankHeadingEqualToTheTitleIsDropped) {
    // Leading blank lines don't stop the first heading from being dropped; the later equal heading
    // stays, with its # removed.
    EXPECT_EQ(card_preview("\n\n# Shopping\nmilk\n# Shopping\n", "Shopping"), "milk\nShopping");
    EXPECT_EQ(card_preview("# Other\nmilk", "Shopping"), "Other\nmilk");
    // A title heading that comes after other text is kept.
    EXPECT_EQ(card_preview("intro\n# Shopping", "Shopping"), "intro\nShopping");
    // Compared trimmed on both sides.
    EXPECT_EQ(card_preview("  #  Shopping  \r\nmilk\r\n", " Shopping "), "milk");
}

TEST(CardPreview, CarriageReturnsAndUnicodeSpaceAreTrimmed) {
    // Ideographic space U+3000 and no-break space U+00A0 are trimmed like ASCII space, and
    // trailing blank lines vanish.
    EXPECT_EQ(card_preview("one\r\n\u3000two\u3000\r\n\r\n", "T"), "one\ntwo");
    EXPECT_EQ(card_preview("\u00a0- item", "T"), "item");
}

TEST(CardPreview, CutAfter260Characters) {
    const std::string line300(300, 'a');
    EXPECT_EQ(card_preview(line300, "T"), std::string(260, 'a') + "…");
    const std::string line260(260, 'b');
    EXPECT_EQ(card_preview(line260, "T"), line260);
    // The newline counts toward the 260: 200 c, one newline and 59 d make 260 before the ellipsis.
    const std::string two = std::string(200, 'c') + "\n" + std::string(200, 'd');
    EXPECT_EQ(card_preview(two, "T"), std::string(200, 'c') + "\n" + std::string(59, 'd') + "…");
    // Characters, not bytes.
    std::string kana;
    // Each あ takes three bytes, so 270 of them are 810 bytes but only 270 characters.
    for (int i = 0; i < 270; ++i) kana += "あ";
    std::string expected;
    for (int i = 0; i < 260; ++i) expected += "あ";
    EXPECT_EQ(card_preview(kana, "T"), expected + "…");
}

TEST(CardPreview, StopsReadingOnceTheCutIsReached) {
    // Lines after the one that reached 260 characters are never looked at.
    std::string body = std::string(261, 'x') + "\n" + "second";
    EXPECT_EQ(card_preview(body, "T"), std::string(260, 'x') + "…");
}

// ---- Tag query and date ----

TEST(TagQuery, QuotesTagsThatHoldASeparator) {
    // Only tags holding whitespace are quoted, including a tab and the ideographic space.
    EXPECT_EQ(tag_query("work"), "tag:work");
    EXPECT_EQ(tag_query("a b"), "tag:\"a b\"");
    EXPECT_EQ(tag_query("x\ty"), "tag:\"x\ty\"");
    EXPECT_EQ(tag_query("日本\u3000語"), "tag:\"日本\u3000語\"");
    // The search reads the quoted query as one tag term with the space inside.
    EXPECT_THAT(split_query_tokens(tag_query("a b")), ::testing::ElementsAre("tag:a b"));
    // The tag term's text is expected lowercase: "Big Plan" reads as "big plan".
    auto term = term_from_token(split_query_tokens(tag_query("Big Plan"))[0]);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->kind, TERM_TAG);
    EXPECT_EQ(term->text, "big plan");
}

TEST(CardDate, LocalTimeOrEmpty) {
    // TZ is set to UTC for this scope and tzset makes the C library reread it, so the expected
    // text does not depend on the machine's zone.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    Note n;
    // A note with no modified time shows no date.
    EXPECT_EQ(card_date_text(n), "");
    n.modified = LocalDateTime{1741529100, 0, 0};  // 2025-03-09 14:05 UTC
    EXPECT_EQ(card_date_text(n), "2025-03-09 14:05");
}

// ---- Headless grid ----

class GridUi : public ::testing::Test {
protected:
    // Made in SetUp rather than with the fixture, so the fonts can be baked once it exists.
    std::optional<HeadlessUi> ui;
    AppState state;
    // Width of the test window, and so of the space the grid lays its columns into.
    float width = 800.0f;
    // A scroll applied once, on the next frame inside the card child, then cleared so later frames
    // keep wherever it landed.
    std::optional<float> scroll_to;

    // Runs while ui still exists, moving the fonts to the lasting context before this test's
    // context is destroyed with ui.
    void TearDown() override { park_fonts(); }

    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        state.palette = theme_palette(Theme::KeepLight);
        state.config.workspace = "/ws";
        ui.emplace(ImVec2(1380, 900));
        // Follows ui.emplace so the fonts go into the context that is current once the headless UI
        // is made.
        bake_fonts_here();
        ui->set_frame([this] { draw(); });
    }

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 860));
        // Zero padding only for Begin, so cards start at x = 0 and positions can be compared with
        // multiples of card width plus gap.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("pn-grid-test", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        card_list_header(state);
        ImGui::Dummy(ImVec2(0, 8));
        // Visibility is checked before the child so grid_sections runs only when there is a card
        // to draw; the header is drawn either way.
        const bool any = !grid_visible_notes(state).empty();
        ImGui::BeginChild("pn-card-scroll", ImVec2(0, 0), false);
        if (scroll_to) {
            ImGui::SetScrollY(*scroll_to);
            scroll_to.reset();
        }
        if (any) grid_sections(state);
        ImGui::EndChild();
        ImGui::End();
    }

    // Appends a note titled "Title of <rel>" and returns a reference into state.notes, which a
    // later push_back may reallocate.
    Note& add(const std::string& rel, const std::string& body = "text", bool pinned = false,
              std::vector<std::string> tags = {}) {
        Note n = note_at(rel, pinned);
        n.title = "Title of " + rel;
        n.body = body;
        n.meta.tags = std::move(tags);
        state.notes.push_back(std::move(n));
        return state.notes.back();
    }

    // Draws one frame first so the registry holds this frame's items.
    std::optional<ItemRect> rect(const std::string& id) {
        ui->frame();
        return test_registry_find(id);
    }

    // Reads the registry as the last frame left it; a missing id fails the test and yields (-1,
    // -1).
    ImVec2 centre(const std::string& id) {
        auto r = test_registry_find(id);
        EXPECT_TRUE(r) << id;
        if (!r) return ImVec2(-1, -1);
        return ImVec2((r->Min.x + r->Max.x) * 0.5f, (r->Min.y + r->Max.y) * 0.5f);
    }

    template <class A>
    std::vector<A> queued() const {
        std::vector<A> out;
        for (const AppAction& a : state.pending)
            if (auto* x = std::get_if<A>(&a)) out.push_back(*x);
        return out;
    }
};

TEST_F(GridUi, SevenNotesReadAcrossThreeColumnsWithoutCaption) {
    for (int i = 1; i <= 7; ++i) add("n" + std::to_string(i) + ".md");
    ui->frame(3);
    std::vector<ItemRect> r;
    for (int i = 1; i <= 7; ++i) {
        auto found = test_registry_find("card:n" + std::to_string(i) + ".md");
        ASSERT_TRUE(found) << i;
        r.push_back(*found);
    }
    // Three columns in 800 with two gaps of 14: each card is (800 − 28) / 3 ≈ 257.33 wide, and
    // card i starts at (i % 3) × (w + 14).
    const float w = (800.0f - 28.0f) / 3.0f;
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(r[i].Max.x - r[i].Min.x, w, 0.5f) << i;
        EXPECT_NEAR(r[i].Min.x, (i % 3) * (w + 14.0f), 0.5f) << i;
    }
    // Same column: notes 1, 4, 7 stack with 14 between them.
    EXPECT_NEAR(r[3].Min.y, r[0].Max.y + 14.0f, 0.5f);
    EXPECT_NEAR(r[6].Min.y, r[3].Max.y + 14.0f, 0.5f);
    // With no pinned notes neither caption is drawn.
    EXPECT_FALSE(test_registry_find("grid:caption:Pinned"));
    EXPECT_FALSE(test_registry_find("grid:caption:Others"));
}

TEST_F(GridUi, PinnedSectionComesFirstWithCaptions) {
    add("p.md", "x", true);
    add("o.md", "x");
    ui->frame(3);
    auto pinned = test_registry_find("grid:caption:Pinned");
    auto others = test_registry_find("grid:caption:Others");
    auto p = test_registry_find("card:p.md");
    auto o = test_registry_find("card:o.md");
    ASSERT_TRUE(pinned && others && p && o);
    EXPECT_LT(pinned->Max.y, p->Min.y);
    // The Others caption starts 16 below the bottom of the pinned card.
    EXPECT_NEAR(others->Min.y, p->Max.y + 16.0f, 0.5f);
    EXPECT_LT(others->Max.y, o->Min.y);
}

TEST_F(GridUi, OnlyPinnedNotesHaveNoOthersCaption) {
    add("p.md", "x", true);
    ui->frame(3);
    EXPECT_TRUE(test_registry_find("grid:caption:Pinned"));
    EXPECT_FALSE(test_registry_find("grid:caption:Others"));
}

TEST_F(GridUi, HeaderNamesTheFolderAndCountsItsSubfolders) {
    add("projects/web/a.md");
    add("projects/web/deep/b.md");
    // "projects/webby" shares the prefix "projects/web" but is another folder, so it isn't
    // counted, while the deeper "projects/web/deep" is.
    add("projects/webby/c.md");
    add("d.md");
    EXPECT_EQ(card_list_header_texts(state).title, "All notes");
    EXPECT_EQ(card_list_header_texts(state).count, "4 notes");
    state.selected_folder = "projects/web";
    EXPECT_EQ(card_list_header_texts(state).title, "projects/web");
    EXPECT_EQ(card_list_header_texts(state).count, "2 notes");
    ui->frame(2);
    // The new-note button targets the selected folder under the workspace.
    ASSERT_TRUE(ui->click_item("grid:new-note"));
    auto news = queued<act::NewNote>();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].folder, std::filesystem::path("/ws/projects/web"));
}

TEST_F(GridUi, HeaderButtonWithoutFolderCreatesInTheWorkspace) {
    add("a.md");
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("grid:new-note"));
    auto news = queued<act::NewNote>();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].folder, std::filesystem::path("/ws"));
}

TEST_F(GridUi, ClickOpensKeepingTheViewMode) {
    add("a.md");
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("card:a.md"));
    auto opens = queued<act::OpenNotePath>();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, std::filesystem::path("/ws/a.md"));
    EXPECT_EQ(opens[0].view, OpenAs::Keep);
}

TEST_F(GridUi, SecondClickOfADoubleClickOpensInTheViewer) {
    add("a.md");
    ui->frame(2);
    // The first click of the pair opens in Keep mode like a single click; only the second opens in
    // the viewer.
    ui->double_click(centre("card:a.md"));
    auto opens = queued<act::OpenNotePath>();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].view, OpenAs::Keep);
    EXPECT_EQ(opens[1].view, OpenAs::Viewer);
}

TEST_F(GridUi, TagChipRunsTheTagQueryOnly) {
    add("a.md", "text", false, {"work", "big plan"});
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("chip:a.md:work"));
    ASSERT_TRUE(ui->click_item("chip:a.md:big plan"));
    auto queries = queued<act::SetQuery>();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].query, "tag:work");
    EXPECT_EQ(queries[1].query, "tag:\"big plan\"");
    // Clicking a chip must not also open the card under it.
    EXPECT_TRUE(queued<act::OpenNotePath>().empty());
}

TEST_F(GridUi, ArabicTagChipIsDrawnShaped) {
    const std::string tag = "\u0639\u0631\u0628\u064A";
    add("a.md", "text", false, {tag});
    ui->frame(2);
    const std::string shaped = shape_text("#" + tag, false).str();
    // If shaping left the text unchanged, the checks below could not tell shaped from unshaped
    // drawing.
    ASSERT_NE(shaped, "#" + tag);
    bool drawn_shaped = false;
    for (const DrawnText& d : test_registry_texts()) {
        EXPECT_NE(d.text, "#" + tag) << "the tag was drawn unshaped";
        drawn_shaped = drawn_shaped || d.text == shaped;
    }
    EXPECT_TRUE(drawn_shaped);
    ASSERT_TRUE(ui->click_item("chip:a.md:" + tag));
    auto queries = queued<act::SetQuery>();
    ASSERT_EQ(queries.size(), 1u);
    // The query carries the tag as typed; only the drawing is shaped.
    EXPECT_EQ(queries[0].query, "tag:" + tag);
}

// A card's hover text is its note's path, one left-to-right piece with the folders in order,
// also in a right-to-left interface.
TEST_F(GridUi, ThePathInACardsHoverTextKeepsItsOrder) {
    const std::string rel = "\u0627\u0644\u0645\u0634\u0631\u0648\u0639/\u0645\u0644\u0627\u062D\u0638\u0627\u062A.md";  // المشروع/ملاحظات.md
    add(rel);
    for (const char* lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        set_ui_language(*language_index_for_code(lang));
        ui->frame(2);
        ui->move_mouse(centre("card:" + rel));
        ui->frame(2);
        EXPECT_TRUE(drew_text(shaped_path(rel).str())) << "the hover text is not the path as one piece";
        // The mouse leaves the window so the next language starts without a hover.
        ui->move_mouse(ImVec2(-100, -100));
    }
    // The language is program-wide, so it is set back for later tests.
    set_ui_language(LANG_ENGLISH);
}

TEST_F(GridUi, AtMostSixChips) {
    add("a.md", "text", false, {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"});
    ui->frame(2);
    // Nine tags give six chips: t7 onward are left out.
    EXPECT_TRUE(test_registry_find("chip:a.md:t6"));
    EXPECT_FALSE(test_registry_find("chip:a.md:t7"));
}

TEST_F(GridUi, ColourChosenOnACardActsOnThatCardsNote) {
    add("a.md");
    add("b.md");
    // The open note is a.md, so a change landing on b.md shows the menu acts on the card clicked.
    state.current_note = state.notes[0];
    state.last_opened_path = state.notes[0].path;
    ui->frame(2);
    // The second argument 1 is the secondary button, which opens the card's menu.
    ASSERT_TRUE(ui->click_item("card:b.md", 1));
    ASSERT_TRUE(ui->click_item("pn-note-color-1"));
    ASSERT_TRUE(state.last_opened_path);
    EXPECT_EQ(*state.last_opened_path, std::filesystem::path("/ws/b.md"));
    auto colours = queued<act::SetNoteColor>();
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].color, NoteColor::Coral);
    // The menu closed once a colour was chosen.
    ui->frame(2);
    EXPECT_FALSE(test_registry_find("pn-note-color-1"));
}

TEST_F(GridUi, PinEntryNamesTheCardsNote) {
    add("a.md");
    add("b.md", "x", true);
    state.last_opened_path = state.notes[0].path;
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("card:b.md", 1));
    ASSERT_TRUE(ui->click_item("card-menu:pin"));
    EXPECT_EQ(*state.last_opened_path, std::filesystem::path("/ws/b.md"));
    EXPECT_EQ(queued<act::TogglePin>().size(), 1u);
}

TEST_F(GridUi, SecondaryClickOnAnotherCardSwitchesTheMenu) {
    add("a.md");
    add("b.md");
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("card:a.md", 1));
    // A secondary click on b while a's menu is open must retarget the menu to b.
    ASSERT_TRUE(ui->click_item("card:b.md", 1));
    ASSERT_TRUE(ui->click_item("card-menu:pin"));
    ASSERT_TRUE(state.last_opened_path);
    EXPECT_EQ(*state.last_opened_path, std::filesystem::path("/ws/b.md"));
    EXPECT_EQ(queued<act::TogglePin>().size(), 1u);
}

TEST_F(GridUi, MenuOpensCopiesAndPromptsDelete) {
    add("a.md", "the body");
    ui->frame(2);
    const char* entries[] = {"card-menu:editor", "card-menu:viewer", "card-menu:copy", "card-menu:delete"};
    // The menu is opened afresh before each entry is chosen.
    for (const char* entry : entries) {
        ASSERT_TRUE(ui->click_item("card:a.md", 1));
        ASSERT_TRUE(ui->click_item(entry)) << entry;
    }
    auto opens = queued<act::OpenNotePath>();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].view, OpenAs::Editor);
    EXPECT_EQ(opens[1].view, OpenAs::Viewer);
    auto copies = queued<act::CopyToClipboard>();
    ASSERT_EQ(copies.size(), 1u);
    // Copy carries the note body, not its title or path.
    EXPECT_EQ(copies[0].text, "the body");
    auto deletes = queued<act::PromptDeleteNote>();
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].path, std::filesystem::path("/ws/a.md"));
    // Nothing in the menu changed which note is current.
    EXPECT_FALSE(state.last_opened_path);
}

TEST_F(GridUi, ManyNotesDrawOnlyTheCardsInSight) {
    // 20000 two-line notes, far more than fit in the 860-high window.
    for (int i = 0; i < 20000; ++i) add(cat({"n", std::to_string(i), ".md"}), "a line\nanother line");
    ui->frame(3);
    GridFrameStats s = grid_last_frame_stats();
    EXPECT_GT(s.cards_drawn, 0u);
    EXPECT_LT(s.cards_drawn, 100u);
    // Every card is counted once, either drawn or skipped.
    EXPECT_EQ(s.cards_drawn + s.cards_skipped, 20000u);
    EXPECT_TRUE(test_registry_find("card:n0.md"));
    EXPECT_FALSE(test_registry_find("card:n19999.md"));

    // Far down the list the last cards are drawn and clickable.
    scroll_to = 1.0e9f;
    // A scroll of 1e9 lies far past the end and is expected to land on the last cards.
    ui->frame(3);
    s = grid_last_frame_stats();
    EXPECT_LT(s.cards_drawn, 100u);
    EXPECT_TRUE(test_registry_find("card:n19999.md"));
    EXPECT_FALSE(test_registry_find("card:n0.md"));
    // The card before the last is clickable after the jump too.
    ASSERT_TRUE(ui->click_item("card:n19998.md"));
    auto opens = queued<act::OpenNotePath>();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, std::filesystem::path("/ws/n19998.md"));
}

TEST_F(GridUi, IndexOutsideTheListDrawsNothing) {
    add("a.md");
    add("b.md");
    // A frame with no fixed window size that also calls note_card directly with an index past the
    // two notes.
    ui->set_frame([this] {
        ImGui::Begin("pn-grid-test");
        // An index outside state.notes draws nothing and reports zero height.
        EXPECT_EQ(note_card(state, 5, 300.0f), 0.0f);
        grid_sections(state);
        ImGui::End();
    });
    ui->frame(2);
    EXPECT_TRUE(test_registry_find("card:b.md"));
    // The list shrinks without a new generation: the kept columns must not reach past it.
    state.notes.pop_back();
    ui->frame(2);
    EXPECT_TRUE(test_registry_find("card:a.md"));
    EXPECT_FALSE(test_registry_find("card:b.md"));
    // Neither the bad index nor the shrink queued any action.
    EXPECT_TRUE(state.pending.empty());
}

}  // namespace
