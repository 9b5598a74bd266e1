/*
 * Checks the headless harness on a plain ImGui button: once frames have recorded it in the test
 * registry as "press", click_item clicks it exactly once, and an unknown id returns false.
 */
#include <gtest/gtest.h>

#include "support/headless_ui.hpp"
#include "ui/test_registry.hpp"

TEST(HeadlessUi, ClicksAButtonFoundInTheRegistry) {
    HeadlessUi ui;
    int clicks = 0;
    ui.set_frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("pn-test", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button("Press")) ++clicks;
        test_registry_record_last_item("press");
        ImGui::End();
    });
    ui.frame(2);
    ASSERT_TRUE(ui.click_item("press"));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ui.click_item("missing"));
}
