/*
 * Tests a card shell by drawing one card in a headless ImGui frame and reading back where it laid
 * out, which colours its vertices used, and which hover, click and focus results it reported. The
 * fixture's draw() is the frame callback: it places a 300-wide card at (20,20), puts a label, a
 * 40-high spacer and a button inside, and records the button's rectangle, the card's response and
 * the cursor after it. drawn() searches every window's vertices for a colour, so the tests can
 * check borders and rings by colour without reading pixels. Each test changes look or the mouse,
 * runs frames, and then checks last.
 */
#include "ui/card_shell.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>

#include "font_parking.hpp"
#include "support/headless_ui.hpp"
#include "ui/theme.hpp"

namespace {

// One card with a label and a button inside, in a window at the origin, then a marker item
// right after it.
class CardShellUi : public ::testing::Test {
protected:
    // Built in SetUp with an 800x600 viewport, so the frame callback and drawn() reach the context
    // through it.
    std::optional<HeadlessUi> ui;
    Palette pal = theme_palette(Theme::KeepLight);
    CardLook look;
    CardResponse last;
    bool inner_clicked = false;
    int inner_clicks = 0;
    ImVec2 inner_min, inner_max, after{0, 0};
    float inner_right = 0.0f;

    void SetUp() override {
        look.fill = rgb(0xF3C9A8);
        look.padding = ImVec2(14.0f, 12.0f);
        ui.emplace(ImVec2(800, 600));
        bake_fonts_here();
        ui->set_frame([this] { draw(); });
    }
    void TearDown() override { park_fonts(); }

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("pn-card-shell-test", nullptr, ImGuiWindowFlags_NoDecoration);
        // Zero item spacing makes the layout exact, so the cursor after the card lands on its
        // bottom edge (after.y == last.max.y).
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        CardShell card("pn-test-card", "/ws/a.md", 300.0f, look, pal);
        inner_right = card.inner_right();
        ImGui::TextUnformatted("Title");
        ImGui::Dummy(ImVec2(0, 40));
        if (ImGui::Button("inner")) ++inner_clicks;
        inner_min = ImGui::GetItemRectMin();
        inner_max = ImGui::GetItemRectMax();
        last = card.end();
        after = ImGui::GetCursorScreenPos();
        look.take_focus = false;  // a one-shot request, as the results list makes it
        ImGui::PopStyleVar();
        ImGui::End();
    }

    // With outside_card set, only vertices more than a pixel left of or above the card's corner
    // count. For a card at (20,20), a vertex at x 18 counts and one at x 19.5 does not, which
    // tells a focus ring outside the card from an accent border on it.
    bool drawn(Color c, bool outside_card = false) const {
        const ImU32 col = to_imu32(c);
        for (ImGuiWindow* w : ui->context()->Windows) {
            for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
                if (v.col != col) continue;
                if (!outside_card || v.pos.x < last.min.x - 1.0f || v.pos.y < last.min.y - 1.0f) return true;
            }
        }
        return false;
    }
};

}  // namespace

TEST_F(CardShellUi, ContentInsideThePaddingAndTheCursorBelowTheCard) {
    ui->frame(2);
    // The card spans the cursor's x of 20 to 20 plus its 300 width, which is 320.
    EXPECT_EQ(last.min.x, 20.0f);
    EXPECT_EQ(last.min.y, 20.0f);
    EXPECT_EQ(last.max.x, 320.0f);
    EXPECT_FLOAT_EQ(inner_right, 20.0f + 14.0f + 270.0f);
    EXPECT_FLOAT_EQ(last.max.y, inner_max.y + 12.0f);  // the content's bottom and the padding
    EXPECT_FLOAT_EQ(last.height(), last.max.y - last.min.y);
    EXPECT_EQ(after.x, 20.0f);
    EXPECT_EQ(after.y, last.max.y);
    EXPECT_TRUE(drawn(look.fill));
}

TEST_F(CardShellUi, BordersOfTheCurrentAndOfAnOutlinedCard) {
    struct Case {
        bool current, outlined;
        bool accent, outline;
    };
    const Case cases[] = {
        {false, false, false, false},
        {false, true, false, true},
        {true, false, true, false},
        {true, true, true, false},  // the accent replaces the outline
    };
    for (const Case& c : cases) {
        look.current = c.current;
        look.outlined = c.outlined;
        // (700,550) lies outside the 600x500 window, so the hover outline never shows and only the
        // current and outlined flags choose the border.
        ui->move_mouse(ImVec2(700, 550));
        ui->frame(2);
        EXPECT_EQ(drawn(pal.colors[PAL_ACCENT]), c.accent) << c.current << c.outlined;
        EXPECT_EQ(drawn(pal.colors[PAL_OUTLINE]), c.outline) << c.current << c.outlined;
        EXPECT_FALSE(drawn(pal.colors[PAL_STRONG_OUTLINE]));
    }
}

TEST_F(CardShellUi, PointerOverTheCardOrOverItsButton) {
    ui->frame(2);
    // Four pixels above the bottom edge falls in the 12-pixel bottom padding, over the card but
    // over no inner item.
    ui->move_mouse(ImVec2(200, last.max.y - 4.0f));
    ui->frame(2);
    EXPECT_TRUE(last.hovered);
    EXPECT_TRUE(last.over_card);
    EXPECT_TRUE(drawn(pal.colors[PAL_STRONG_OUTLINE]));

    // The button drawn inside keeps the pointer and its clicks.
    const ImVec2 button((inner_min.x + inner_max.x) / 2, (inner_min.y + inner_max.y) / 2);
    ui->move_mouse(button);
    ui->frame(2);
    EXPECT_FALSE(last.hovered);
    EXPECT_TRUE(last.over_card);
    bool card_clicked = false;
    // The callback ORs last.clicked over every frame the click spans, because the frame that
    // reports a click need not be the last one run.
    ui->set_frame([&] {
        draw();
        card_clicked = card_clicked || last.clicked;
    });
    ui->click(button);
    EXPECT_EQ(inner_clicks, 1);
    EXPECT_FALSE(card_clicked);

    ui->click(ImVec2(200, last.max.y - 4.0f));
    EXPECT_EQ(inner_clicks, 1);
    EXPECT_TRUE(card_clicked);
}

TEST_F(CardShellUi, TakenFocusShowsTheRingOutsideTheCardAndEnterClicks) {
    ui->frame(2);
    EXPECT_FALSE(last.focused);
    EXPECT_FALSE(drawn(pal.colors[PAL_ACCENT], true));
    // This is set for one frame only, since draw() clears it again after the card ends.
    look.take_focus = true;
    ui->frame();
    EXPECT_TRUE(last.focused);
    EXPECT_TRUE(drawn(pal.colors[PAL_ACCENT], true));
    bool card_clicked = false;
    ui->set_frame([&] {
        draw();
        card_clicked = card_clicked || last.clicked;
    });
    ui->press_key(ImGuiKey_Enter);
    EXPECT_TRUE(card_clicked);
    EXPECT_EQ(inner_clicks, 0);
}
