// Pasting through the window's clipboard read: what it reads goes in whole; a clipboard that
// cannot be read changes nothing and the status bar says so, in the note editor as in a text
// field. Copying through the window's clipboard write: the whole text goes to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "app_fixture.hpp"
#include "support/hang_guard.hpp"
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
        note("b.md", "B", "other note\n");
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

// Another program's clipboard, read in the background: a stand-in that hands its text over
// only once the test lets it, as a slow owner does (and after 3 s in any case, so a paste that
// waited for it in the frame would only be late, not stuck).
class SlowPaste : public Paste {
public:
    std::mutex mutex;
    std::condition_variable_any wake;
    bool released = false;
    std::optional<std::string> slow_text;
    std::optional<std::string> own;
    std::atomic<int> started{0}, stopped{0};

    void SetUp() override {
        Paste::SetUp();
        BackgroundClipboard clipboard;
        clipboard.own_text = [this] { return own; };
        clipboard.read = [this](std::stop_token stop) {
            ++started;
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, HANG_GUARD, [this] { return released; });
            if (stop.stop_requested()) ++stopped;
            released = false;
            return ClipboardAnswer{slow_text};
        };
        use_background_clipboard(std::move(clipboard));
    }
    void TearDown() override {
        use_clipboard_reader(nullptr);  // ends a read still waiting
        Paste::TearDown();
    }
    void let_it_arrive() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    }
    // Frames until `done` holds, up to the hang guard.
    bool frames_until(const std::function<bool()>& done) {
        return wait_until(
            [&] {
                if (done()) return true;
                ui->frame();
                return false;
            },
            HANG_GUARD, std::chrono::milliseconds(5));
    }
    bool pasting_shown() {
        ui->frame();
        return test_registry_find("pn-status-pasting").has_value();
    }
};

constexpr const char* CANCELLED = "Paste cancelled; nothing was pasted";

TEST_F(SlowPaste, TheWindowGoesOnWhileTheTextComesAndItGoesInWholeWhereItWasAskedFor) {
    std::string large;
    for (int line = 0; large.size() < (1 << 20); ++line) large += std::to_string(line) + " ノート — café\n";
    slow_text = large;
    click(AppState::editor_id);
    ui->press_key(ImGuiKey_A, true);
    ui->press_key(ImGuiKey_V, true);
    // The frame did not wait: nothing is pasted yet, the status bar says a paste is coming.
    EXPECT_EQ(s->editor_text, "hello world\n");
    EXPECT_TRUE(pasting_shown());
    ui->frame(3);
    EXPECT_EQ(s->editor_text, "hello world\n");
    EXPECT_EQ(started, 1);
    let_it_arrive();
    ASSERT_TRUE(frames_until([&] { return s->editor_text != "hello world\n"; }));
    EXPECT_TRUE(s->editor_text == large);  // in place of the selection, whole
    EXPECT_FALSE(pasting_shown());
    EXPECT_TRUE(s->unsaved_changes);

    // A one-line field: its own paste, line breaks as spaces, at its caret.
    click("pn-search");
    ui->type_text("find ");
    slow_text = "two\nlines";
    ui->press_key(ImGuiKey_V, true);
    ui->frame();
    EXPECT_EQ(s->query, "find ");
    EXPECT_TRUE(pasting_shown());
    let_it_arrive();
    ASSERT_TRUE(frames_until([&] { return s->query != "find "; }));
    EXPECT_EQ(s->query, "find two lines");
    // The program's own text is pasted at once.
    own = " mine";
    ui->press_key(ImGuiKey_V, true);
    EXPECT_EQ(s->query, "find two lines mine");
    EXPECT_EQ(started, 2);

    // A text that could not be read: nothing goes in, and the status bar says why.
    own.reset();
    slow_text.reset();
    ui->press_key(ImGuiKey_V, true);
    EXPECT_TRUE(pasting_shown());
    let_it_arrive();
    ASSERT_TRUE(frames_until([&] { return !pasting_shown(); }));
    EXPECT_EQ(s->query, "find two lines mine");
    EXPECT_EQ(status(*s), UNREADABLE);
}

// What the user typed while the text was coming stays before it; what they type after it
// arrived goes after it, however the typing and the frames fall.
TEST_F(SlowPaste, TypingWhileTheTextComesKeepsItsPlace) {
    std::mt19937 rng(63);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const bool field = round % 2 == 1;
        s->editor_text = "";
        s->query.clear();
        ui->frame(2);
        click(field ? "pn-search" : AppState::editor_id);
        auto text = [&] { return field ? s->query : s->editor_text; };
        auto type = [&](std::string& expected, char letter) {
            const int n = static_cast<int>(rng() % 3);
            for (int k = 0; k < n; ++k) {
                ui->type_text(std::string(1, letter));
                expected += letter;
                ui->frame(static_cast<int>(rng() % 3));
            }
        };
        slow_text = "PASTE" + std::to_string(round);
        std::string expected;
        type(expected, 'a');
        ui->press_key(ImGuiKey_V, true);
        type(expected, 'b');
        let_it_arrive();
        expected += *slow_text;
        ASSERT_TRUE(frames_until([&] { return text() == expected; })) << text() << " for " << expected;
        type(expected, 'c');
        ui->frame();
        EXPECT_EQ(text(), expected);
        ui->press_key(ImGuiKey_Escape);
        ui->frame(2);
        s->view_mode = ViewMode::Edit;
        s->screen = Screen::Note;
        ui->frame(2);
    }
}

// Esc cancels a waiting paste (and only that: the note stays open); so does leaving the place
// it was asked for, the field or the note. Nothing arrives anywhere afterwards.
TEST_F(SlowPaste, EscOrLeavingThePlaceCancelsIt) {
    slow_text = "late text";
    struct Case {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"Esc", [&] { ui->send_key(KeyPress{Key::Escape}); }},
        {"a click in another field", [&] { click("pn-search"); }},
        {"another note opened", [&] { open(*s, "b.md"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(*s, "a.md");
        s->query.clear();
        s->status_message.reset();
        ui->frame(2);
        click(AppState::editor_id);
        const int stopped_before = stopped;
        ui->press_key(ImGuiKey_V, true);
        ASSERT_TRUE(pasting_shown());
        c.leave();
        ui->frame(2);
        EXPECT_EQ(status(*s), CANCELLED);
        EXPECT_FALSE(pasting_shown());
        EXPECT_EQ(stopped, stopped_before + 1);  // the read was stopped, not left running
        let_it_arrive();
        ui->frame(5);
        EXPECT_EQ(s->query, "");
        EXPECT_EQ(s->screen, Screen::Note);
        ASSERT_TRUE(s->current_note);
        const bool on_b = s->current_note->path.filename() == "b.md";
        EXPECT_EQ(s->editor_text, on_b ? "other note\n" : "hello world\n");
        std::lock_guard lock(mutex);
        released = false;
    }
}

TEST(PasteAsOneLine, EachLineBreakAndTabIsOneSpace) {
    EXPECT_EQ(paste_as_one_line("a\nb"), "a b");
    EXPECT_EQ(paste_as_one_line("a\r\nb\rc\td"), "a b c d");
    EXPECT_EQ(paste_as_one_line("a\n\nb\n"), "a  b ");
    EXPECT_EQ(paste_as_one_line("\xe3\x83\x8e\n\xe3\x83\xbc"), "\xe3\x83\x8e \xe3\x83\xbc");
}

}  // namespace
