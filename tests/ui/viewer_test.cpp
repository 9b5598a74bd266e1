// The Markdown viewer in a headless ImGui context: clicks on task boxes, copy buttons and links,
// and the search-hit values shared with the note view.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "fonts/palette.hpp"
#include "ui/markdown_view.hpp"
#include "support/headless_ui.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"
#include "ui/test_registry.hpp"

namespace {

// Draws text with viewer_draw_note in a fixed 800×600 undecorated window on each frame, keeping
// cache and marks between frames so tests can see what carries over; every task toggle the viewer
// reports is appended to toggles, and each frame's result replaces last.
struct ViewerHarness {
    HeadlessUi ui{ImVec2(800, 600)};
    ViewerCache cache;
    ViewerMarks marks;
    std::string text;
    std::vector<TaskToggle> toggles;
    ViewerDrawResult last;
    Palette palette = theme_palette(Theme::KeepLight);

    // The text is moved in before the frame callback is set, and the callback reads it on every
    // frame, so tests may change h.text or h.marks between frames.
    explicit ViewerHarness(std::string t) : text(std::move(t)) {
        ui.set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("viewer", nullptr, ImGuiWindowFlags_NoDecoration);
            last = viewer_draw_note(cache, text, palette, 14.5f, 13.5f,
                                    [this](const TaskToggle& t) { toggles.push_back(t); }, &marks);
            ImGui::End();
        });
    }
};

TEST(Viewer, TaskBoxReportsTheClickedItemsOwnLine) {
    ViewerHarness h("# Tasks\n\n- [ ] same\n- [ ] same\n- [x] done\n");
    ASSERT_TRUE(h.ui.click_item("pn-viewer-task-3"));
    ASSERT_EQ(h.toggles.size(), 1u);
    EXPECT_EQ(h.toggles[0].source_line, 3u);
    EXPECT_EQ(h.toggles[0].text, "same");
    EXPECT_TRUE(h.toggles[0].checked);
    ASSERT_TRUE(h.ui.click_item("pn-viewer-task-4"));
    ASSERT_EQ(h.toggles.size(), 2u);
    EXPECT_EQ(h.toggles[1].source_line, 4u);
    EXPECT_FALSE(h.toggles[1].checked);
}

// The copy button's id ends with the block's first code line; the clipboard gets the code without
// its fence lines and without a final newline.
TEST(Viewer, CopyButtonPutsTheCodeOnTheClipboard) {
    ViewerHarness h("Some code:\n\n```python\nprint('hi')\nx = 1\n```\n");
    ASSERT_TRUE(h.ui.click_item("pn-viewer-copy:print('hi')"));
    const char* clip = ImGui::GetClipboardText();
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, "print('hi')\nx = 1");
}

// A fake xdg-open is put in place that appends its first argument to a log in a temporary folder;
// printf with %s writes the argument as given, so any shell characters in it stay literal.
class ViewerLinks : public ::testing::Test {
protected:
    void SetUp() override {
        log = dir.path() / "opened.txt";
        bin.add("xdg-open", "printf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
    }
    // What the opener wrote, once a whole line is there or `wait` has passed.
    std::string opened(std::chrono::milliseconds wait) {
        // Waits for a whole line, because the opener may write after the click has returned.
        wait_until([&] { return fs::exists(log) && read_file(log).ends_with('\n'); }, wait);
        return fs::exists(log) ? read_file(log) : std::string();
    }
    TempDir dir;
    FakeBin bin;
    fs::path log;
};

TEST_F(ViewerLinks, SafeLinkOpensThroughXdgOpen) {
    // A scheme in upper case and shell characters in the query must reach xdg-open as one
    // unchanged argument.
    ViewerHarness h("Read [the docs](HTTPS://host/a?x=1&y=$(id)) now.\n");
    ASSERT_TRUE(h.ui.click_item("pn-viewer-link:HTTPS://host/a?x=1&y=$(id)"));
    EXPECT_EQ(opened(HANG_GUARD), "HTTPS://host/a?x=1&y=$(id)\n");
}

// The hand cursor shows over the https link but not over the javascript one, although both links
// are drawn and registered.
TEST(Viewer, PointerBecomesAHandOverSafeLinksOnly) {
    ViewerHarness h("[safe](https://host/a) [unsafe](javascript:alert(1))\n");
    h.ui.frame();
    auto safe = test_registry_find("pn-viewer-link:https://host/a");
    auto unsafe = test_registry_find("pn-viewer-link:javascript:alert(1)");
    ASSERT_TRUE(safe && unsafe);
    h.ui.move_mouse(ImVec2((safe->Min.x + safe->Max.x) / 2, (safe->Min.y + safe->Max.y) / 2));
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    h.ui.move_mouse(ImVec2((unsafe->Min.x + unsafe->Max.x) / 2, (unsafe->Min.y + unsafe->Max.y) / 2));
    EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

// Both link targets and the image source are clickable items, yet after 300 ms the log is still
// empty, so none of the three reached the opener.
TEST_F(ViewerLinks, UnsafeLinksOpenNothing) {
    ViewerHarness h("[x](javascript:alert(1)) [f](file:///etc/passwd) ![](pic.png)\n");
    ASSERT_TRUE(h.ui.click_item("pn-viewer-link:javascript:alert(1)"));
    ASSERT_TRUE(h.ui.click_item("pn-viewer-link:file:///etc/passwd"));
    ASSERT_TRUE(h.ui.click_item("pn-viewer-link:pic.png"));
    EXPECT_EQ(opened(std::chrono::milliseconds(300)), "");
}

// The term "note" marks "Notes" at the start of the line, so the first hit starts at the window's
// left padding; the viewer fills first_hit only while it is empty, and with no terms it stays
// empty.
TEST(Viewer, FirstHitRectIsTheFirstMarkedWord) {
    ViewerHarness h("Intro line\n\nNotes and notebooks\n");
    h.marks.terms = {"note"};
    h.marks.first_hit.reset();
    h.ui.frame();
    ASSERT_TRUE(h.marks.first_hit.has_value());
    const ScreenRect first = *h.marks.first_hit;
    EXPECT_GT(first.y0, 0);
    EXPECT_FLOAT_EQ(first.x0, ImGui::GetStyle().WindowPadding.x);  // "Note" starts the line
    // Later frames leave a stored rectangle alone.
    h.marks.first_hit = ScreenRect{1, 2, 3, 4};
    h.ui.frame();
    EXPECT_FLOAT_EQ(h.marks.first_hit->x0, 1);
    h.marks.terms.clear();
    h.marks.first_hit.reset();
    h.ui.frame();
    EXPECT_FALSE(h.marks.first_hit.has_value());
}

// Four hundred paragraphs push the needle below the 600-high window; the hit rectangle is still
// found, with y0 past the window bottom, though that text is off screen.
TEST(Viewer, FirstHitBelowTheVisibleAreaIsStillFound) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "Paragraph " + std::to_string(i) + " without the word.\n\n";
    text += "Here is the needle.\n";
    ViewerHarness h(text);
    h.ui.frame();
    h.marks.terms = {"needle"};
    h.marks.first_hit.reset();
    h.ui.frame();
    h.marks.terms.clear();
    ASSERT_TRUE(h.marks.first_hit.has_value());
    EXPECT_GT(h.marks.first_hit->y0, 600);
    h.marks.first_hit.reset();
}

// The first frame parses the whole note but lays out only part of its blocks and reports
// layout_pending; after 200 more frames the layout is complete and the parse count is still 1.
TEST(Viewer, LongNoteIsParsedOnceAndLaidOutLazily) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "## Heading " + std::to_string(i) + "\n\nSome text under it.\n\n";
    ViewerHarness h(text);
    h.ui.frame();
    EXPECT_TRUE(h.last.layout_pending);
    EXPECT_LT(h.cache.doc.layouts, h.cache.doc.blocks.size());
    h.ui.frame(200);
    EXPECT_EQ(h.cache.doc.parses, 1u);
    EXPECT_FALSE(h.last.layout_pending);
    EXPECT_TRUE(viewer_document_complete(h.cache.doc));
}

// render_block is called on parsed blocks with no viewer cache; the id suffix and source_line are
// 1 for the second item, whose ticked box reports false once clicked, and the cursor ends more
// than 40 down.
TEST(Viewer, RenderBlockDrawsATaskBoxAndMovesTheCursor) {
    HeadlessUi ui(ImVec2(800, 600));
    auto blocks = parse_markdown("- [ ] one\n- [x] two\n");
    std::vector<TaskToggle> toggles;
    float after = 0;
    const Palette pal = theme_palette(Theme::KeepDark);
    ui.set_frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("blocks", nullptr, ImGuiWindowFlags_NoDecoration);
        for (const Block& b : blocks) render_block(b, pal, 14.5f, 13.5f, [&](const TaskToggle& t) { toggles.push_back(t); });
        render_inlines({}, pal, 14.5f, 13.5f, false, false);
        after = ImGui::GetCursorPosY();
        ImGui::End();
    });
    ASSERT_TRUE(ui.click_item("pn-viewer-task-1"));
    ASSERT_EQ(toggles.size(), 1u);
    EXPECT_EQ(toggles[0].source_line, 1u);
    EXPECT_FALSE(toggles[0].checked);
    EXPECT_GT(after, 40);
}

// http, https in any letter case, and mailto links return the target alone; every other target
// gets a second line saying it is not opened.
TEST(Viewer, LinkHoverTexts) {
    EXPECT_EQ(link_hover_text("HTTPS://host/a"), "HTTPS://host/a");
    EXPECT_EQ(link_hover_text("mailto:a@b.c"), "mailto:a@b.c");
    EXPECT_EQ(link_hover_text("javascript:alert(1)"),
              "javascript:alert(1)\nNot opened for safety (only http, https and mailto links open)");
    EXPECT_EQ(link_hover_text("file:///etc/passwd"),
              "file:///etc/passwd\nNot opened for safety (only http, https and mailto links open)");
}

// Ink colours are fixed values per theme, or are taken straight from the palette, as for Link and
// Highlight.
TEST(Viewer, InkColoursFollowTheTheme) {
    const Palette light = theme_palette(Theme::KeepLight);
    const Palette dark = theme_palette(Theme::KeepDark);
    EXPECT_EQ(ink_color(Ink::CodeText, light), rgb(0xc7254e));
    EXPECT_EQ(ink_color(Ink::CodeText, dark), rgb(0xf28b82));
    EXPECT_EQ(ink_color(Ink::HeaderFill, dark), (Color{255, 255, 255, 26}));
    EXPECT_EQ(ink_color(Ink::StripeFill, light), (Color{0, 0, 0, 10}));
    EXPECT_EQ(ink_color(Ink::Link, light), light.colors[14]);
    EXPECT_EQ(ink_color(Ink::Highlight, light), light.highlight);
}

}  // namespace
