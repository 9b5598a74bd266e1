// Pasting through the window's clipboard read: what it reads goes in whole; a clipboard that
// cannot be read changes nothing and the status bar says so, in the note editor as in a text
// field. Copying through the window's clipboard write: the whole text goes to it.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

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

// A one-line field gets each line break and tab of a paste as one space; the note editor keeps
// the lines.
TEST_F(Paste, OneLineFieldsGetLineBreaksAsSpaces) {
    struct Field {
        const char* id;
        std::function<std::string()> text;
    } fields[] = {
        {"pn-search", [this] { return s->query; }},
        {"note:add-tag", [this] { return s->ui.add_tag_text; }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        s->query.clear();
        s->results_dismissed = false;
        s->ui.add_tag_text.clear();
        s->screen = Screen::Note;
        ui->frame(2);
        click(f.id);
        clipboard_text = "banana\nphrase\r\nthird\tfourth\rfifth";
        ui->press_key(ImGuiKey_V, true);
        ui->frame();
        EXPECT_EQ(f.text(), "banana phrase third fourth fifth");
        ui->press_key(ImGuiKey_Escape);
        ui->frame(2);
    }
    click(AppState::editor_id);
    ui->press_key(ImGuiKey_A, true);
    clipboard_text = "one\ntwo";
    ui->press_key(ImGuiKey_V, true);
    EXPECT_EQ(s->editor_text, "one\ntwo");
}

// Copies go through the window's clipboard write whole: the editor's Ctrl+C and Ctrl+X of a
// large selection, a text field's copy, a code block's copy button.
TEST_F(Paste, EveryCopyGoesThroughTheClipboardWriteWhole) {
    std::vector<std::string> written;
    use_clipboard_writer([&](std::string_view text) {
        written.emplace_back(text);
        return true;
    });
    std::string large;
    for (int line = 0; large.size() < 3500000; ++line) large += std::to_string(line) + " ノート — café\n";
    s->editor_text = large;
    ui->frame(2);
    click(AppState::editor_id);
    ui->press_key(ImGuiKey_A, true);
    ui->press_key(ImGuiKey_C, true);
    ui->press_key(ImGuiKey_X, true);
    ui->frame();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0] == large);
    EXPECT_TRUE(written[1] == large);
    EXPECT_EQ(s->editor_text, "");

    // A code block's copy button in the viewer.
    s->editor_text = "Some code:\n\n```python\nprint('hi')\nx = 1\n```\n";
    s->view_mode = ViewMode::Preview;
    ui->frame(2);
    ASSERT_TRUE(ui->click_item("pn-viewer-copy:print('hi')"));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2], "print('hi')\nx = 1");

    click("pn-search");
    ui->type_text("word");
    ui->press_key(ImGuiKey_A, true);
    ui->press_key(ImGuiKey_C, true);
    ui->frame();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[3], "word");
    EXPECT_TRUE(copy_to_clipboard("direct"));
    EXPECT_EQ(written.back(), "direct");
    use_clipboard_writer(nullptr);
    EXPECT_FALSE(copy_to_clipboard("nowhere"));
}

// A copy whose text did not reach the clipboard (the selection could not be taken) is said in
// the status bar, never "Copied"; the editor's Ctrl+X then keeps the text it could not copy.
TEST_F(Paste, ACopyThatFailedIsSaid) {
    constexpr const char* FAILED = "Couldn't copy to the clipboard";
    use_clipboard_writer([](std::string_view) { return false; });
    struct Case {
        const char* what;
        std::function<void()> copy;
    } cases[] = {
        {"the editor's Ctrl+C", [&] {
             click(AppState::editor_id);
             ui->press_key(ImGuiKey_A, true);
             ui->press_key(ImGuiKey_C, true);
         }},
        {"the editor's Ctrl+X", [&] {
             click(AppState::editor_id);
             ui->press_key(ImGuiKey_A, true);
             ui->press_key(ImGuiKey_X, true);
         }},
        {"a text field's Ctrl+C", [&] {
             click("pn-search");
             ui->type_text("word");
             ui->press_key(ImGuiKey_A, true);
             ui->press_key(ImGuiKey_C, true);
         }},
        {"the note's copy button", [&] {
             clipboard_takes = false;
             s->pending.push_back(act::CopyToClipboard{s->editor_text});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->status_message.reset();
        c.copy();
        ui->frame();
        EXPECT_EQ(status(*s), FAILED);
        EXPECT_EQ(s->editor_text, "hello world\n");
        ui->press_key(ImGuiKey_Escape);
        ui->frame(2);
    }
    clipboard_takes = true;
    s->pending.push_back(act::CopyToClipboard{"text"});
    ui->frame();
    EXPECT_EQ(status(*s), "Copied to clipboard");
}

TEST(PasteAsOneLine, EachLineBreakAndTabIsOneSpace) {
    EXPECT_EQ(paste_as_one_line("a\nb"), "a b");
    EXPECT_EQ(paste_as_one_line("a\r\nb\rc\td"), "a b c d");
    EXPECT_EQ(paste_as_one_line("a\n\nb\n"), "a  b ");
    EXPECT_EQ(paste_as_one_line("\xe3\x83\x8e\n\xe3\x83\xbc"), "\xe3\x83\x8e \xe3\x83\xbc");
}

}  // namespace
