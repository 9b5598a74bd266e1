// Shared widgets and layout helpers in a headless ImGui context.
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include "text/utf8.hpp"

#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "support/headless_ui.hpp"
#include "support/script_fonts.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

#include <imgui_internal.h>

#include <cmath>

namespace {

// Draws `body` inside one fixed 600 × 400 window at the origin with no padding.
void in_window(HeadlessUi& ui, std::function<void()> body) {
    ui.set_frame([body] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("pn-widget-test", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        body();
        ImGui::End();
    });
}

Palette test_palette(bool dark) {
    Palette p = theme_palette(dark ? Theme::KeepDark : Theme::KeepLight);
    return p;
}

}  // namespace

TEST(Widgets, TagChipFillDarkensByTheme) {
    EXPECT_EQ(tag_chip_fill(rgb(0xffffff), false), rgb(0xf1f1f1));
    EXPECT_EQ(tag_chip_fill(rgb(0xffffff), true), rgb(0xc3c3c3));
    EXPECT_EQ(tag_chip_fill(Color{0, 10, 200, 17}, false), (Color{0, 9, 189, 255}));
}

TEST(Widgets, StatusToastOpacity) {
    const std::pair<double, int> cases[] = {{0.0, 235}, {2.4, 235}, {2.5, 235}, {2.75, 117}, {2.99, 4}, {3.0, 0}, {3.01, 0}};
    for (auto [t, alpha] : cases) EXPECT_EQ(status_toast_alpha(t), alpha) << t;
}

TEST(Widgets, NoteColorPickerReturnsTheClickedSwatchOrNone) {
    HeadlessUi ui;
    const Palette pal = test_palette(false);
    uint8_t got = 0;
    in_window(ui, [&] { got = note_color_picker(pal, 0); });
    ui.frame(2);
    EXPECT_EQ(got, 255);
    // Twelve swatches of 22 with 6 between them fit one row of 600.
    auto first = test_registry_find("pn-note-color-0"), last = test_registry_find("pn-note-color-11");
    ASSERT_TRUE(first && last);
    EXPECT_FLOAT_EQ(last->Min.y, first->Min.y);
    EXPECT_FLOAT_EQ(last->Min.x - first->Min.x, 11 * 28.0f);
    uint8_t clicked = 255;
    in_window(ui, [&] {
        uint8_t r = note_color_picker(pal, 0);
        if (r != 255) clicked = r;
    });
    ASSERT_TRUE(ui.click_item("pn-note-color-3"));
    EXPECT_EQ(clicked, 3);
}

TEST(Widgets, WrapRowWrapsAndRtlRowPlacesFromTheRight) {
    HeadlessUi ui;
    std::vector<ImVec2> placed;
    in_window(ui, [&] {
        placed.clear();
        WrapRow row(6, 6);
        for (int i = 0; i < 5; ++i) {
            row.place(250);
            placed.push_back(ImGui::GetCursorScreenPos());
            ImGui::Dummy(ImVec2(250, 20));
        }
        RtlRow rtl(600, 300, 40, 8);
        rtl.place(30, 20);
        placed.push_back(ImGui::GetCursorScreenPos());
        ImGui::Dummy(ImVec2(30, 20));
        rtl.gap(6);
        rtl.place(50, 40);
        placed.push_back(ImGui::GetCursorScreenPos());
        ImGui::Dummy(ImVec2(50, 40));
        EXPECT_FLOAT_EQ(rtl.used_width(), 30 + 6 + 8 + 50);
    });
    ui.frame();
    ASSERT_EQ(placed.size(), 7u);
    EXPECT_FLOAT_EQ(placed[0].x, 0);
    EXPECT_FLOAT_EQ(placed[1].x, 256);
    EXPECT_FLOAT_EQ(placed[1].y, placed[0].y);
    EXPECT_FLOAT_EQ(placed[2].x, 0);  // 512 + 250 > 600: next line
    EXPECT_FLOAT_EQ(placed[2].y, placed[0].y + 26);
    EXPECT_FLOAT_EQ(placed[4].y, placed[0].y + 52);
    EXPECT_FLOAT_EQ(placed[5].x, 570);
    EXPECT_FLOAT_EQ(placed[5].y, 310);  // centred in the 40-point row
    EXPECT_FLOAT_EQ(placed[6].x, 600 - 30 - 6 - 8 - 50);
    EXPECT_FLOAT_EQ(placed[6].y, 300);
}

// A note title is laid out from its first kilobyte only, in three lines at most.
TEST(Widgets, ATitleShowsInThreeLinesAtMost) {
    HeadlessUi ui;
    in_window(ui, [] {});
    ui.frame();
    std::string huge;
    while (huge.size() < (3u << 20)) huge += "word \xE3\x83\x8E\xE3\x83\xBC\xE3\x83\x88 ";
    struct Case {
        const char* name;
        std::string title;
        bool cut;
    } cases[] = {
        {"short", "Meeting notes", false},
        {"a few lines", "one two three four five six", false},
        {"megabytes", huge, true},
        {"a long word", std::string(5000, 'x'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = title_in_lines(c.title, 14.0f, 120.0f);
        EXPECT_LE(shown.size(), TITLE_SHOWN_BYTES + 3);
        EXPECT_TRUE(is_valid_utf8(shown));
        EXPECT_LE(text_size(DisplayText::plain(shown), 14.0f, 120.0f).y, 3 * 14.0f + 0.5f);
        if (c.cut) EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6")) << shown;
        else EXPECT_EQ(shown, c.title);
    }
}

TEST(Widgets, LongLabelIsCutWithAnEllipsisWhenNotWrapping) {
    HeadlessUi ui;
    WidgetResponse r;
    const DisplayText text = DisplayText::plain(std::string(400, 'x'));
    in_window(ui, [&] { r = sized_text_label(LabelOptions{14.0f, rgb(0), false, false}, text); });
    ui.frame();
    EXPECT_LE(r.max.x - r.min.x, 600.0f);
    const DisplayText cut = ellipsize(text, 14.0f, 100.0f);
    EXPECT_LT(cut.size(), text.size());
    EXPECT_LE(text_size(cut, 14.0f).x, 100.0f);
    EXPECT_EQ(ellipsize("short", 14.0f, 100.0f), "short");
    // Wrapping: several lines, within the width.
    in_window(ui, [&] {
        r = sized_text_label(LabelOptions{14.0f, rgb(0), false, true}, DisplayText::plain(std::string(200, ' ')) + text);
    });
    ui.frame();
    EXPECT_LE(r.max.x - r.min.x, 600.5f);
}

TEST(Widgets, EnterActivatesTheFocusedButtonAndItsResponseShowsFocus) {
    HeadlessUi ui;
    const Palette pal = test_palette(false);
    int clicks = 0;
    bool focused = false;
    bool focus_next = true;
    in_window(ui, [&] {
        if (focus_next) {
            ImGui::SetKeyboardFocusHere();
            focus_next = false;
        }
        WidgetResponse r = icon_button(pal.colors[PAL_HOVER], pal.colors[PAL_TEXT], "+", "Add", 34);
        test_registry_record("pn-icon", r.min, r.max);
        focused = r.focused;
        if (r.clicked) ++clicks;
    });
    ui.frame(3);
    EXPECT_TRUE(focused);
    ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(clicks, 1);
    ui.click_item("pn-icon");
    EXPECT_EQ(clicks, 2);
}

TEST(Widgets, PrimaryButtonDisabledDoesNotClickAndPillsReportClicks) {
    HeadlessUi ui;
    const Palette pal = test_palette(true);
    int primary = 0, pill = 0;
    in_window(ui, [&] {
        WidgetResponse a = primary_button(pal.colors[PAL_ACCENT], pal.colors[PAL_ON_ACCENT], "Go", false);
        test_registry_record("pn-go", a.min, a.max);
        if (a.clicked) ++primary;
        EXPECT_GE(a.max.y - a.min.y, 32.0f);
        WidgetResponse b = choice_pill(pal, "Sans", true);
        test_registry_record("pn-pill", b.min, b.max);
        EXPECT_GE(b.max.y - b.min.y, 26.0f);
        if (b.clicked) ++pill;
        WidgetResponse c = choice_with_description(pal, Theme::Nord, false, 400);
        EXPECT_FLOAT_EQ(c.max.y - c.min.y, 50.0f);
        EXPECT_FLOAT_EQ(c.max.x - c.min.x, 400.0f);
    });
    ui.click_item("pn-go");
    ui.click_item("pn-pill");
    EXPECT_EQ(primary, 0);
    EXPECT_EQ(pill, 1);
}

TEST(Widgets, RightToLeftTextIsRightAlignedOnlyInARightToLeftInterface) {
    HeadlessUi ui;
    const Palette pal = test_palette(false);
    WidgetResponse r;
    // An interface text, shaped as the lookup shapes one in the interface's direction.
    in_window(ui, [&] { r = script_aware_label(pal, shape_text("שלום עולם", ui_is_rtl())); });
    set_ui_language(LANG_ENGLISH);
    ui.frame();
    EXPECT_FLOAT_EQ(r.min.x, 0.0f);
    const auto hebrew = language_index_for_code("he");
    ASSERT_TRUE(hebrew);
    set_ui_language(*hebrew);
    ui.frame();
    EXPECT_NEAR(r.max.x, 600.0f, 0.5f);
    EXPECT_GT(r.min.x, 300.0f);
    // A left-to-right text in the same interface is a plain label.
    in_window(ui, [&] { r = script_aware_label(pal, "hello"); });
    ui.frame();
    EXPECT_FLOAT_EQ(r.min.x, 0.0f);
    set_ui_language(LANG_ENGLISH);
}

TEST(Widgets, RightToLeftLabelStaysOneLineInARoomMeasuredForIt) {
    // A row measures the label as one text and gives it exactly that room; laid out word by
    // word it must still make one line, in its room, whatever the rounding of the sums.
    HeadlessUi ui;
    const Palette pal = test_palette(false);
    set_ui_language(*language_index_for_code("he"));
    for (const char* text : {"תוצאות: 4", "פתקים: 4 מתוך 5",
                             "א בב גגג ד הה ו זזזז ח ט"}) {
        // As the interface texts are: shaped right to left.
        const DisplayText shown = shape_text(text, true);
        ASSERT_TRUE(shown.rtl()) << text;
        for (const float left : {10.0f, 33.3f, 101.7f}) {
            WidgetResponse r;
            float w = 0;
            in_window(ui, [&] {
                w = text_size(shown, 12.0f).x;
                place_item(ImVec2(left, 20.0f));
                ContentRight box(left + w);
                r = script_aware_label(pal, shown);
            });
            ui.frame();
            EXPECT_NEAR(r.max.y - r.min.y, 12.0f, 0.5f) << text << " at " << left;
            EXPECT_GE(r.min.x, left - 0.5f) << text;
            EXPECT_LE(r.max.x, left + w + 0.01f) << text;
        }
    }
    set_ui_language(LANG_ENGLISH);
}

TEST(Widgets, EmptyStateCentresItsLines) {
    HeadlessUi ui;
    const Palette pal = test_palette(false);
    in_window(ui, [&] { empty_state(pal, "+", "Nothing here", "Add one"); });
    ui.frame();
    auto title = test_registry_find("pn-empty-title");
    auto emoji = test_registry_find("pn-empty-emoji");
    ASSERT_TRUE(title && emoji);
    EXPECT_NEAR((title->Min.x + title->Max.x) / 2, 300.0f, 1.0f);
    EXPECT_NEAR(emoji->Min.y, 72.0f, 0.5f);
    EXPECT_NEAR(title->Min.y, emoji->Max.y + 10.0f, 0.5f);
}

namespace {

// The texts drawn in the last frame, in drawing order.
std::vector<DrawnText> drawn() { return test_registry_texts(); }

const DrawnText* drawn_text(std::string_view text) {
    for (const DrawnText& d : test_registry_texts())
        if (d.text == text) return &d;
    return nullptr;
}

bool has_outline_in(const ImDrawList* list, Color color, ImVec2 min, ImVec2 max) {
    const ImU32 want = to_imu32(color);
    for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col != want) continue;
        const bool on_left_or_right = std::abs(v.pos.x - min.x) < 2.0f || std::abs(v.pos.x - max.x) < 2.0f;
        const bool on_top_or_bottom = std::abs(v.pos.y - min.y) < 2.0f || std::abs(v.pos.y - max.y) < 2.0f;
        const bool inside = v.pos.x > min.x - 2 && v.pos.x < max.x + 2 && v.pos.y > min.y - 2 && v.pos.y < max.y + 2;
        if (inside && (on_left_or_right || on_top_or_bottom)) return true;
    }
    return false;
}

}  // namespace

// A button the caller puts in a disabled block does not act and is drawn dimmed, as one
// disabled by its own style is.
TEST(Widgets, ButtonsInADisabledBlockAreDimmedAndDoNotClick) {
    HeadlessUi ui;
    const Palette pal = test_palette(false);
    int clicks = 0;
    in_window(ui, [&] {
        if (choice_pill(pal, "Live", false).clicked) ++clicks;
        ImGui::BeginDisabled();
        WidgetResponse r = choice_pill(pal, "Asleep", false);
        test_registry_record("pn-asleep", r.min, r.max);
        if (r.clicked) ++clicks;
        ImGui::EndDisabled();
    });
    ui.frame(2);
    const DrawnText *live = drawn_text("Live"), *asleep = drawn_text("Asleep");
    ASSERT_TRUE(live && asleep);
    EXPECT_EQ((live->color >> IM_COL32_A_SHIFT) & 0xFF, 255u);
    EXPECT_LT((asleep->color >> IM_COL32_A_SHIFT) & 0xFF, 255u);
    ui.click_item("pn-asleep");
    EXPECT_EQ(clicks, 0);
}

TEST(Widgets, RightToLeftLineKeepsLatinWordsInReadingOrder) {
    // An Arabic line with Latin words in it: the Arabic word stands at the right edge, and the
    // Latin words follow to its left reading left to right ("Mixed line: hello", not reversed).
    HeadlessUi ui;
    for (const bool arabic_ui : {false, true}) {
        set_ui_language(arabic_ui ? *language_index_for_code("ar") : LANG_ENGLISH);
        in_window(ui, [&] {
            rtl_label(shape_text("\u0645\u0631\u062D\u0628\u0627 Mixed line: hello", ui_is_rtl()), 12.5f, rgb(0), false);
        });
        ui.frame();
        const DrawnText *mixed = drawn_text("Mixed"), *line = drawn_text("line:"), *hello = drawn_text("hello");
        ASSERT_TRUE(mixed && line && hello);
        EXPECT_LT(mixed->pos.x, line->pos.x) << arabic_ui;
        EXPECT_LT(line->pos.x, hello->pos.x) << arabic_ui;
        float arabic_x = -1;
        for (const DrawnText& d : drawn())
            if (d.text != "Mixed" && d.text != "line:" && d.text != "hello") arabic_x = d.pos.x;
        EXPECT_GT(arabic_x, hello->pos.x) << arabic_ui;
    }
    set_ui_language(LANG_ENGLISH);
}

TEST(Widgets, PreviewLineStartingWithLatinStaysLeftToRightInAnArabicInterface) {
    // The base direction of a line comes from its first strong character, whatever the
    // interface language: a line that starts with Latin text reads from the left.
    HeadlessUi ui;
    const std::string line = "Hello \u0645\u0631\u062D\u0628\u0627 world";
    set_ui_language(*language_index_for_code("ar"));
    in_window(ui, [&] { shaped_label(line + "\n\u0633\u0637\u0631 \u0639\u0631\u0628\u064A", 12.5f, rgb(0), false); });
    ui.frame();
    set_ui_language(LANG_ENGLISH);
    bool found = false;
    for (const DrawnText& d : drawn()) {
        if (d.text.find("Hello") == std::string::npos && d.text.find("world") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(d.text.rfind("Hello", 0), 0u) << d.text;  // drawn from the left, in reading order
        EXPECT_FLOAT_EQ(d.pos.x, 0.0f);
    }
    EXPECT_TRUE(found);
}

TEST(Widgets, WrappedJapaneseBreaksWhereTheLineBreakerAllowsNeverBeforeAFullStop) {
    // Lines of a wrapping label break at the line breaker's opportunities, as the viewer's do:
    // a full stop or comma never starts a line; every drawn line fits the width.
    HeadlessUi ui;
    const float size = 12.5f, width = 600.0f;
    float w = 0, stop_w = 0;
    in_window(ui, [&] {
        w = text_size("\u3042", size).x;
        stop_w = text_size("\u3002", size).x;
    });
    ui.frame();
    const int fit = static_cast<int>(width / w);
    ASSERT_GT(static_cast<float>(fit) * w + stop_w, width);  // the full stop overflows
    std::string text;
    for (int i = 0; i < fit; ++i) text += "\u3042";
    text += "\u3002\u3044\u3046\u3048\u3001\u304A\u304B\u304D\u304F\u3051\u3053\u3002";
    std::vector<float> widths;
    WidgetResponse r;
    in_window(ui, [&] {
        r = sized_text_label(LabelOptions{size, rgb(0), false, true}, DisplayText::plain(text));
        widths.clear();
        for (const DrawnText& d : drawn()) widths.push_back(drawn_width(d.text, size));
    });
    ui.frame();
    std::string joined;
    for (float lw : widths) EXPECT_LE(lw, width + 0.5f);
    for (const DrawnText& d : drawn()) {
        EXPECT_NE(d.text.rfind("\u3002", 0), 0u) << "a line starts with the full stop";
        EXPECT_NE(d.text.rfind("\u3001", 0), 0u) << "a line starts with the comma";
        joined += d.text;
    }
    EXPECT_EQ(joined, text);
    EXPECT_GE(drawn().size(), 2u);
    // The first line ends one character early, so the full stop goes down with it.
    EXPECT_LE(r.max.x - r.min.x, static_cast<float>(fit - 1) * w + 0.5f);
}

TEST(Widgets, HoveredAndPressedButtonsDrawTheThemeOutline) {
    HeadlessUi ui;
    apply_theme(ui.context(), Theme::KeepLight, 14.0f);
    const Palette pal = test_palette(false);
    WidgetResponse pill, chip;
    in_window(ui, [&] {
        pill = choice_pill(pal, "Sans", false);
        chip = tag_chip(pal, "idea", rgb(0xfaafa8));
    });
    ui.frame();
    const ImDrawList* list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
    // Idle: no outline.
    EXPECT_FALSE(has_outline_in(list, pal.colors[PAL_STRONG_OUTLINE], pill.min, pill.max));
    for (WidgetResponse* r : {&pill, &chip}) {
        const ImVec2 c((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
        ui.move_mouse(c);
        ui.frame();
        list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
        EXPECT_TRUE(has_outline_in(list, pal.colors[PAL_STRONG_OUTLINE], r->min, r->max)) << "hovered";
        ImGui::GetIO().MouseDown[0] = true;
        ui.frame(2);
        list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
        EXPECT_TRUE(has_outline_in(list, pal.colors[PAL_ACCENT], r->min, r->max)) << "pressed";
        ImGui::GetIO().MouseDown[0] = false;
        ui.frame();
    }
    // The pressed fill is the theme's accent tint, the hovered one its hover colour.
    ui.move_mouse(ImVec2((pill.min.x + pill.max.x) / 2, (pill.min.y + pill.max.y) / 2));
    list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
    bool hover_fill = false;
    for (const ImDrawVert& v : list->VtxBuffer) hover_fill = hover_fill || v.col == to_imu32(pal.colors[PAL_HOVER]);
    EXPECT_TRUE(hover_fill);
}

TEST(Widgets, TextFieldsGetTheThemeOutlineWhenHoveredOrEdited) {
    HeadlessUi ui;
    apply_theme(ui.context(), Theme::KeepLight, 14.0f);
    const Palette pal = test_palette(false);
    char buf[32] = "";
    ImVec2 min, max;
    in_window(ui, [&] {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        ImGui::SetNextItemWidth(200);
        ImGui::InputText("##field", buf, sizeof buf);
        item_state_outline();
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    ui.move_mouse(ImVec2(500, 300));
    const ImDrawList* list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
    EXPECT_FALSE(has_outline_in(list, pal.colors[PAL_STRONG_OUTLINE], min, max));
    ui.move_mouse(ImVec2(100, 30));
    list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
    EXPECT_TRUE(has_outline_in(list, pal.colors[PAL_STRONG_OUTLINE], min, max));
    ui.click(ImVec2(100, 30));
    ui.move_mouse(ImVec2(500, 300));
    list = ImGui::FindWindowByName("pn-widget-test")->DrawList;
    EXPECT_TRUE(has_outline_in(list, pal.colors[PAL_ACCENT], min, max));
}

namespace {

// Interface texts as the catalogue gives them in a right-to-left interface: shaped right to left.
const std::string AR_NEW_NOTE = "\u0645\u0644\u0627\u062D\u0638\u0629 \u062C\u062F\u064A\u062F\u0629";  // ملاحظة جديدة
const std::string HI_COPY = "\u092A\u094D\u0930\u0924\u093F\u0932\u093F\u092A\u093F";                    // प्रतिलिपि

// The right end of a drawn text.
float right_end(const DrawnText& t) { return t.pos.x + drawn_width(t.text, t.size); }

}  // namespace

// Menu entries draw their text through the shaped labels: recorded like every label, and in a
// right-to-left interface a right-to-left entry ends at the menu's right edge while a Hindi one
// starts at its left.
TEST(Widgets, MenuEntriesAreDrawnShapedAndInReadingOrder) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    HeadlessUi ui;
    set_ui_language(*language_index_for_code("ar"));
    const DisplayText arabic = shape_text(AR_NEW_NOTE, true), hindi = shape_text(HI_COPY, true);
    bool open = true;
    int chosen = 0;
    in_window(ui, [&] {
        if (open) ImGui::OpenPopup("pn-test-menu");
        open = false;
        if (ImGui::BeginPopup("pn-test-menu")) {
            if (menu_entry(arabic, "menu:new")) chosen = 1;
            if (menu_entry(hindi + "  (Ctrl+Shift+C)", "menu:copy")) chosen = 2;
            ImGui::EndPopup();
        }
    });
    ui.frame(3);
    const DrawnText *a = drawn_text(arabic.str()), *h = drawn_text(hindi.str() + "  (Ctrl+Shift+C)");
    ASSERT_TRUE(a && h);
    const auto row_a = test_registry_find("menu:new"), row_h = test_registry_find("menu:copy");
    ASSERT_TRUE(row_a && row_h);
    EXPECT_GT(a->pos.x, h->pos.x + 10.0f) << "the shorter right-to-left entry stands at the right";
    EXPECT_NEAR(right_end(*a), right_end(*h), 1.0f);
    EXPECT_LE(right_end(*a), row_a->Max.x);
    EXPECT_GE(h->pos.x, row_h->Min.x);
    ASSERT_TRUE(ui.click_item("menu:copy"));
    EXPECT_EQ(chosen, 2);
    set_ui_language(LANG_ENGLISH);
}

// A hover text goes through the shaped labels too: in a right-to-left interface a long one wraps
// with its first words on the first line, read from the right edge.
TEST(Widgets, HoverTextsAreDrawnShapedAndWrapFromTheRightInARightToLeftInterface) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    HeadlessUi ui;
    set_ui_language(*language_index_for_code("ar"));
    std::string logical;
    for (int i = 0; i < 14; ++i) logical += (i ? " " : "") + AR_NEW_NOTE;
    logical = "\u0623\u0648\u0644 " + logical;  // أول: the first word
    const DisplayText text = shape_text(logical, true);
    in_window(ui, [&] {
        WidgetResponse r;
        r.hovered = true;
        attach_hover_text(r, text);
    });
    ui.frame(3);
    const DrawnText* first = drawn_text(shape_text("\u0623\u0648\u0644", true).str());
    ASSERT_TRUE(first) << "the hover text's first word is drawn on its own";
    float top = first->pos.y, right = 0, bottom = 0;
    for (const DrawnText& d : drawn()) {
        top = std::min(top, d.pos.y);
        right = std::max(right, right_end(d));
        bottom = std::max(bottom, d.pos.y);
    }
    EXPECT_EQ(first->pos.y, top) << "the first word is on the first line";
    EXPECT_NEAR(right_end(*first), right, 1.0f) << "at its right end";
    EXPECT_GT(bottom, top) << "a long hover text wraps";

    // Left-to-right texts start at the left as before.
    in_window(ui, [&] {
        WidgetResponse r;
        r.hovered = true;
        attach_hover_text(r, "Copy path (Ctrl+Shift+C)");
    });
    ui.frame(3);
    EXPECT_TRUE(drawn_text("Copy path (Ctrl+Shift+C)"));
    set_ui_language(LANG_ENGLISH);
}

// A path or file name filled into a translated sentence stays one left-to-right piece in the
// shaped sentence, whatever the sentence's direction: the ".trash/" the sentence puts before a
// file name, the folders and the extension keep their places around the name.
// A path whose folders are written right to left keeps its folders in their order, left to right
// between the slashes, each read in its own direction; the extension stays at the end.
TEST(Widgets, APathKeepsItsFoldersInOrderWhateverTheirDirection) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    register_text_shaping();
    const std::string first = "\u0645\u0634\u0627\u0631\u064A\u0639";  // مشاريع
    const std::string second = "\u062A\u0642\u0631\u064A\u0631 2024";    // تقرير 2024
    const std::string hebrew = "\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD";  // פרויקטים
    struct Case {
        std::string path;
        std::vector<std::string> pieces;  // the shaped pieces, in the order drawn from the left
    } cases[] = {
        {"/tmp/ws/" + first + "/" + second + ".md", {"/tmp/ws/", shape_text(first, false).str(), "/", shape_text(second, false).str(), ".md"}},
        {first + "/" + hebrew + "/plan.md", {shape_text(first, false).str(), "/", shape_text(hebrew, false).str(), "/plan.md"}},
        {"/ws/" + hebrew + "/" + second + ".md", {"/ws/", shape_text(hebrew, false).str(), "/", shape_text(second, false).str(), ".md"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string want;
        for (const std::string& piece : c.pieces) want += piece;
        EXPECT_EQ(shaped_path(c.path), want);
    }
}

TEST(Widgets, APathInsideASentenceStaysOnePiece) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    register_text_shaping();
    const std::string name = "\u062A\u0642\u0631\u064A\u0631 2024.md";             // تقرير 2024.md
    const std::string folder = "/ws/\u05E4\u05E8\u05D5\u05D9\u05E7\u05D8\u05D9\u05DD";  // /ws/פרויקטים
    const std::string shaped_name = shape_text("\u2066" + name + "\u2069", false).str();
    const std::string shaped_folder = shape_text("\u2066" + folder + "\u2069", false).str();
    for (const char* lang : {"ar", "he", "en"}) {
        SCOPED_TRACE(lang);
        set_ui_language(*language_index_for_code(lang));
        const std::string kept = tr_fmt(
            "このノートはほかのアプリでも変更されていました。ディスク上の版を .trash/{name} に残してから、編集内容を保存しました",
            "This note was also changed outside Pebblenotes. The version on disk was kept as .trash/{name}, then your edits were saved",
            {{"name", isolated_path(name)}}).str();
        EXPECT_NE(kept.find(".trash/" + shaped_name), std::string::npos) << kept;
        const std::string gone = tr_fmt(
            "このノートのフォルダー {folder} はもうありません。フォルダーを作り直さず、何も書き込んでいません",
            "The note's folder {folder} no longer exists; it was not created again and nothing was written",
            {{"folder", isolated_path(folder)}}).str();
        EXPECT_NE(gone.find(shaped_folder), std::string::npos) << gone;
        EXPECT_FALSE(needs_shaping(kept) || needs_shaping(gone));
    }
    // A sentence that is not shaped gets no marks, which would be drawn as they are.
    EXPECT_EQ(isolated_path("/ws/plan.md"), "/ws/plan.md");
    set_ui_language(LANG_ENGLISH);
}
