// Pasting through the window's clipboard read: what it reads goes in whole; a clipboard that
// cannot be read changes nothing and the status bar says so, in the note editor as in a text
// field.
#include <gtest/gtest.h>

#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "app_fixture.hpp"
#include "support/headless_ui.hpp"
#include "ui/clipboard.hpp"
#include "ui/test_registry.hpp"

namespace {

constexpr const char* UNREADABLE = "Couldn't read the clipboard; nothing was pasted";

class Paste : public AppFixture {
public:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;
    std::optional<std::string> clipboard_text;
    int reads = 0;

    void SetUp() override {
        AppFixture::SetUp();
        note("a.md", "A", "hello world\n");
        s = start();
        s->pending.clear();
        ui = interface_over(s);
        use_clipboard_reader([this] {
            ++reads;
            return clipboard_text;
        });
        ui->frame(2);
        s->view_mode = ViewMode::Edit;
        open(*s, "a.md");
        ui->frame(2);
    }
    void TearDown() override {
        ui.reset();
        AppFixture::TearDown();
    }
    void click(const std::string& id) {
        ui->frame();
        const auto r = test_registry_find(id);
        ASSERT_TRUE(r) << id;
        ui->click(ImVec2(r->Max.x - 20, r->Min.y + 8));
    }
};

TEST_F(Paste, TheEditorPastesWhatIsReadAndNothingWhenTheClipboardCannotBeRead) {
    const std::string large(1 << 20, 'x');
    click(AppState::editor_id);
    ui->press_key(ImGuiKey_A, true);
    clipboard_text = "ノート " + large;
    ui->press_key(ImGuiKey_V, true);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(s->editor_text, "ノート " + large);
    EXPECT_EQ(status(*s), "");

    ui->press_key(ImGuiKey_A, true);
    ui->frame();
    const auto selected = s->editor_selection;
    clipboard_text.reset();
    ui->press_key(ImGuiKey_V, true);
    ui->frame();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(s->editor_text, "ノート " + large);  // the selection is still there, not replaced
    EXPECT_EQ(s->editor_selection, selected);
    EXPECT_EQ(status(*s), UNREADABLE);
}

TEST_F(Paste, ATextFieldSaysSoToo) {
    click("pn-search");
    clipboard_text.reset();
    ui->press_key(ImGuiKey_V, true);
    ui->frame();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(status(*s), UNREADABLE);
    EXPECT_EQ(s->query, "");
}

}  // namespace
