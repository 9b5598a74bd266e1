// The shared dialog pieces in a headless ImGui context: placement, the close control, text
// fields that keep the keyboard without swallowing mouse clicks, Enter, scroll areas.
#include "ui/dialog.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>

#include "support/headless_ui.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

namespace {

// A dialog with a text field and two buttons, as the small dialogs are built.
struct FieldDialog {
    Palette palette = theme_palette(Theme::KeepLight);
    std::string text;
    bool open = true;
    int submits = 0, cancels = 0, closes = 0, entered = 0;
    bool focus_cancel = false;  // puts the keyboard focus on Cancel in the next frame
    bool with_field = true;

    void draw() {
        open = true;
        if (begin_dialog_window("pn-test-dialog", "Rename note", palette, &open)) {
            dialog_min_width(380);
            if (focus_cancel) {  // as the arrow keys would
                ImGui::SetFocusID(ImGui::GetID("pn-test-cancel"), ImGui::GetCurrentWindow());
                ImGui::GetCurrentContext()->NavDisableHighlight = false;
                focus_cancel = false;
            }
            if (with_field && dialog_text_field("##pn-test-field", "New title", text, 360)) ++entered;
            dialog_space(10);
            if (dialog_button("pn-test-ok", "Rename", palette).clicked) ++submits;
            ImGui::SameLine();
            if (dialog_button("pn-test-cancel", "Cancel", palette).clicked) ++cancels;
        }
        end_dialog_window();
        if (!open) ++closes;
    }
};

}  // namespace

TEST(Dialog, AnchorCentresOrHangsFromTheTop) {
    struct Case {
        DialogPlacement placement;
        ImVec2 min, max, pos, pivot;
    };
    const Case cases[] = {
        {DialogPlacement::Centered, {0, 0}, {1000, 800}, {500, 380}, {0.5f, 0.5f}},
        {DialogPlacement::Centered, {100, 40}, {300, 240}, {200, 120}, {0.5f, 0.5f}},
        {DialogPlacement::TopCentered, {0, 0}, {1000, 800}, {500, 64}, {0.5f, 0.0f}},
        {DialogPlacement::TopCentered, {0, 10}, {1000, 110}, {500, 34}, {0.5f, 0.0f}},   // at least 24
        {DialogPlacement::TopCentered, {0, 0}, {1000, 2000}, {500, 90}, {0.5f, 0.0f}},  // at most 90
    };
    for (const Case& c : cases) {
        const DialogAnchor a = dialog_anchor(c.placement, c.min, c.max);
        EXPECT_FLOAT_EQ(a.pos.x, c.pos.x);
        EXPECT_FLOAT_EQ(a.pos.y, c.pos.y);
        EXPECT_FLOAT_EQ(a.pivot.x, c.pivot.x);
        EXPECT_FLOAT_EQ(a.pivot.y, c.pivot.y);
    }
}

TEST(Dialog, WindowHasItsTitleMinimumWidthAndPlace) {
    HeadlessUi ui(ImVec2(1200, 800));
    FieldDialog d;
    ui.set_frame([&] { d.draw(); });
    ui.frame(3);
    ImGuiWindow* w = ImGui::FindWindowByName("pn-test-dialog");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Size.x, 380 + 2 * DIALOG_PADDING);
    EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 600.0f, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y * 0.5f, 380.0f, 1.0f);
    bool title = false;
    for (const DrawnText& t : test_registry_texts())
        if (t.text == "Rename note") title = t.bold && t.size == DIALOG_TITLE_SIZE;
    EXPECT_TRUE(title);
    // The close control sits at the right edge of the content, on the title row.
    auto close = test_registry_find("pn-test-dialog/close");
    ASSERT_TRUE(close);
    EXPECT_NEAR(close->Max.x, w->Pos.x + w->Size.x - DIALOG_PADDING, 1.0f);
}

TEST(Dialog, FrameIsDrawnWholeWithItsCornersAndBorder) {
    HeadlessUi ui;
    FieldDialog d;
    ui.set_frame([&] { d.draw(); });
    ui.frame(3);
    ImGuiWindow* w = ImGui::FindWindowByName("pn-test-dialog");
    ASSERT_NE(w, nullptr);
    // The commands that draw the fill's left edge (x at the window's left) must not clip it:
    // the toolkit's inner clip rectangle lies half the margin inside the window.
    const ImDrawList* dl = w->DrawList;
    bool found = false;
    for (const ImDrawCmd& cmd : dl->CmdBuffer) {
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
            const ImDrawVert& v = dl->VtxBuffer[dl->IdxBuffer[i] + cmd.VtxOffset];
            if (std::abs(v.pos.x - w->Pos.x) < 0.6f && v.pos.y > w->Pos.y + DIALOG_ROUNDING &&
                v.pos.y < w->Pos.y + w->Size.y - DIALOG_ROUNDING) {
                found = true;
                EXPECT_LE(cmd.ClipRect.x, w->Pos.x);
                EXPECT_GE(cmd.ClipRect.z, w->Pos.x + w->Size.x);
            }
        }
    }
    EXPECT_TRUE(found);
}

TEST(Dialog, MouseClicksReachEveryButtonWhileTheFieldHasTheKeyboard) {
    HeadlessUi ui;
    FieldDialog d;
    ui.set_frame([&] { d.draw(); });
    ui.frame(3);
    // The field took the keyboard when the dialog appeared: typing goes into it.
    ui.type_text("Plans");
    ui.frame();
    EXPECT_EQ(d.text, "Plans");
    ASSERT_TRUE(ui.click_item("pn-test-ok"));
    EXPECT_EQ(d.submits, 1);
    // Typing after a click still reaches the field: it takes the keyboard back.
    ui.frame(2);
    ui.type_text(" B");
    ui.frame();
    EXPECT_EQ(d.text, "Plans B");
    ASSERT_TRUE(ui.click_item("pn-test-cancel"));
    EXPECT_EQ(d.cancels, 1);
    ASSERT_TRUE(ui.click_item("pn-test-dialog/close"));
    EXPECT_EQ(d.closes, 1);
    EXPECT_EQ(d.submits, 1);
    EXPECT_EQ(d.entered, 0);
}

TEST(Dialog, EnterInTheFieldOrOnAFocusedButton) {
    HeadlessUi ui;
    FieldDialog d;
    ui.set_frame([&] { d.draw(); });
    ui.frame(3);
    ui.type_text("x");
    ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(d.entered, 1);
    EXPECT_EQ(d.submits + d.cancels, 0);
    // Enter again after the field let go of the keyboard: it took it back and submits again.
    ui.frame(2);
    ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(d.entered, 2);
    EXPECT_EQ(d.submits + d.cancels, 0);
}

TEST(Dialog, EnterActivatesTheFocusedButton) {
    HeadlessUi ui;
    FieldDialog d;
    d.with_field = false;
    ui.set_frame([&] { d.draw(); });
    ui.frame(3);
    d.focus_cancel = true;
    ui.frame(2);
    ui.press_key(ImGuiKey_Enter);
    EXPECT_EQ(d.cancels, 1);
    EXPECT_EQ(d.submits, 0);
}

TEST(Dialog, ScrollAreaIsAsHighAsItsContentsUpToItsLimit) {
    HeadlessUi ui;
    const Palette pal = theme_palette(Theme::KeepLight);
    float content = 100;
    float height = 0;
    ui.set_frame([&] {
        bool open = true;
        if (begin_dialog_window("pn-test-scroll", "Help", pal, &open)) {
            if (begin_dialog_scroll_area("pn-test-area", 280)) ImGui::Dummy(ImVec2(300, content));
            height = ImGui::GetCurrentWindow()->Size.y;
            end_dialog_scroll_area();
        }
        end_dialog_window();
    });
    ui.frame(3);
    EXPECT_NEAR(height, 100, 1.0f);
    content = 1000;
    ui.frame(3);
    EXPECT_NEAR(height, 280, 1.0f);
    content = 50;
    ui.frame(3);
    EXPECT_NEAR(height, 50, 1.0f);
}

TEST(Dialog, SpinnerTakesItsSquare) {
    HeadlessUi ui;
    const Palette pal = theme_palette(Theme::KeepLight);
    ImVec2 before, after;
    ui.set_frame([&] {
        bool open = true;
        if (begin_dialog_window("pn-test-spin", "Export", pal, &open)) {
            before = ImGui::GetCursorScreenPos();
            dialog_spinner("pn-test-spinner", 9, pal.colors[PAL_ACCENT]);
            after = ImGui::GetCursorScreenPos();
        }
        end_dialog_window();
    });
    ui.frame(4);
    EXPECT_NEAR(after.y - before.y, 18 + ImGui::GetStyle().ItemSpacing.y, 0.01f);
    EXPECT_TRUE(dialog_wants_another_frame());  // it keeps turning while it shows
}

TEST(Dialog, AsksForFramesUntilItsWindowFitsChangedContents) {
    HeadlessUi ui;
    const Palette pal = theme_palette(Theme::KeepLight);
    float content = 100;
    bool wants = false;
    ui.set_frame([&] {
        bool open = true;
        if (begin_dialog_window("pn-test-fit", "Move note", pal, &open)) ImGui::Dummy(ImVec2(300, content));
        end_dialog_window();
        wants = dialog_wants_another_frame();
    });
    ui.frame(5);
    EXPECT_FALSE(wants);  // settled: an idle window draws nothing more
    ImGuiWindow* w = ImGui::FindWindowByName("pn-test-fit");
    ASSERT_NE(w, nullptr);
    const float settled = w->Size.y;
    // The contents grow (new glyphs, a longer list): one frame with them, then only the frames
    // the dialog asks for, as the window's loop runs them.
    content = 200;
    ui.frame();
    for (int budget = 10; wants && budget > 0; --budget) ui.frame();
    EXPECT_FALSE(wants);
    EXPECT_FLOAT_EQ(w->Size.y, settled + 100);
}
