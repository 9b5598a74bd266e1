// The program's text fields (the one-line fields of the search box, the settings and the
// dialogs, a field with a character filter, the assistant's multi-line instruction) keep the
// caret and deletion on the boundaries of user-perceived characters: arrows (pressed and held),
// Shift+arrows, clicks, Backspace, Delete and typing never split an emoji with its skin tone, a
// ZWJ family, a flag, a letter with its marks or a Hangul syllable of jamo.
#include "ui/text_field.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/grapheme_cases.hpp"
#include "support/headless_ui.hpp"
#include "text/utf8.hpp"
#include "ui/dialog.hpp"
#include "ui/test_registry.hpp"
#include "ui/widgets.hpp"

namespace {

int refuse_commas(ImGuiInputTextCallbackData* data) { return data->EventChar == ',' ? 1 : 0; }

struct FieldKind {
    const char* name;
    std::function<void(std::string&)> draw;
};

const std::vector<FieldKind>& field_kinds() {
    static const std::vector<FieldKind> kinds = {
        {"one-line field with a hint", [](std::string& t) { input_text_with_hint("##field", "hint", t); }},
        {"dialog field", [](std::string& t) { dialog_text_field("##field", "hint", t, 400.0f); }},
        {"field with a character filter",
         [](std::string& t) {
             TextFieldOptions o;
             o.char_filter = refuse_commas;
             text_field("##field", t, o);
         }},
        {"multi-line field",
         [](std::string& t) {
             TextFieldOptions o;
             o.flags = ImGuiInputTextFlags_Multiline;
             o.size = ImVec2(400.0f, 60.0f);
             text_field("##field", t, o);
         }},
    };
    return kinds;
}

// One field in a window; `text` is what it edits.
class FieldUi {
public:
    explicit FieldUi(const FieldKind& kind) : ui_(ImVec2(800, 400)) {
        ui_.set_frame([this, &kind] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 400));
            ImGui::Begin("pn-field-test", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(20, 20));
            ImGui::SetNextItemWidth(400.0f);
            input_field_take_text("##field", text);  // a text the test sets while it is active
            id_ = ImGui::GetID("##field");
            kind.draw(text);
            test_registry_record_last_item("field");
            ImGui::End();
        });
        ui_.frame(2);
    }
    // The field takes `t`, and a click and Ctrl+Home put the caret in it at the start.
    void start_with(const std::string& t) {
        text = t;
        ui_.frame();
        ASSERT_TRUE(ui_.click_item("field"));
        ui_.frame();
        ui_.press_key(ImGuiKey_Home, true);
        ASSERT_EQ(GImGui->ActiveId, id_) << "the field has the keyboard";
    }
    int cursor() const { return GImGui->InputTextState.Stb.cursor; }
    std::pair<int, int> selection() const {
        const auto& st = GImGui->InputTextState.Stb;
        return {std::min(st.select_start, st.select_end), std::max(st.select_start, st.select_end)};
    }
    HeadlessUi& ui() { return ui_; }
    ItemRect rect() const { return *test_registry_find("field"); }

    std::string text;

private:
    HeadlessUi ui_;
    ImGuiID id_ = 0;
};

TEST(TextFields, CaretAndDeletionKeepToUserPerceivedCharacters) {
    for (const FieldKind& kind : field_kinds()) {
        FieldUi f(kind);
        for (const GraphemeCase& c : grapheme_cases()) {
            // A one-line field takes line breaks as spaces: CR LF is the note editor's case.
            if (c.cluster == "\r\n") continue;
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const std::string text = "a" + c.cluster + "b";
            const int m = static_cast<int>(to_utf32(c.cluster).size());
            const std::vector<int> boundaries{0, 1, 1 + m, 2 + m};

            f.start_with(text);
            std::vector<int> right{f.cursor()};
            for (int i = 0; i < 3; ++i) {
                f.ui().press_key(ImGuiKey_RightArrow);
                right.push_back(f.cursor());
            }
            EXPECT_EQ(right, boundaries);
            std::vector<int> left{f.cursor()};
            for (int i = 0; i < 3; ++i) {
                f.ui().press_key(ImGuiKey_LeftArrow);
                left.insert(left.begin(), f.cursor());
            }
            EXPECT_EQ(left, boundaries);

            // Shift+Right from before it selects it whole; typing after it keeps it whole.
            f.ui().press_key(ImGuiKey_RightArrow);
            f.ui().press_key(ImGuiKey_RightArrow, false, true);
            EXPECT_EQ(f.selection(), (std::pair<int, int>{1, 1 + m}));
            f.ui().press_key(ImGuiKey_RightArrow);
            EXPECT_EQ(f.cursor(), 1 + m);
            f.ui().type_text("Q");
            f.ui().frame();
            EXPECT_EQ(f.text, "a" + c.cluster + "Qb");

            // Backspace after it and Delete before it take it whole, as one step undone whole.
            f.start_with(text);
            f.ui().press_key(ImGuiKey_RightArrow);
            f.ui().press_key(ImGuiKey_RightArrow);
            f.ui().press_key(ImGuiKey_Backspace);
            EXPECT_EQ(f.text, "ab");
            EXPECT_EQ(f.cursor(), 1);
            EXPECT_EQ(f.selection().first, f.selection().second) << "no selection is left";
            f.ui().press_key(ImGuiKey_Z, true);
            EXPECT_EQ(f.text, text) << "undone";
            f.start_with(text);
            f.ui().press_key(ImGuiKey_RightArrow);
            f.ui().press_key(ImGuiKey_Delete);
            EXPECT_EQ(f.text, "ab");
            EXPECT_EQ(f.cursor(), 1);

            // A click anywhere on the text puts the caret between characters.
            f.start_with(text);
            const ItemRect r = f.rect();
            for (float x = r.Min.x; x < r.Min.x + 80.0f; x += 1.0f) {
                f.ui().frame(20);  // a third of a second: each click a click of its own, not a double
                f.ui().click(ImVec2(x, r.Min.y + 8.0f));
                EXPECT_EQ(GImGui->IO.MouseClickedLastCount[0], 1) << "a single click";
                EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), f.cursor()), boundaries.end())
                    << "a click at " << x - r.Min.x << " leaves the caret at " << f.cursor();
            }
        }
    }
}

// A held arrow repeats: each step goes over one whole character.
TEST(TextFields, AHeldArrowStepsOverWholeCharacters) {
    FieldUi f(field_kinds().front());
    std::string text = "a";
    for (const GraphemeCase& c : grapheme_cases())
        if (c.cluster != "\r\n") text += c.cluster;
    text += "b";
    const std::u32string chars = to_utf32(text);
    std::vector<int> boundaries{0, 1};
    for (const GraphemeCase& c : grapheme_cases())
        if (c.cluster != "\r\n") boundaries.push_back(boundaries.back() + static_cast<int>(to_utf32(c.cluster).size()));
    boundaries.push_back(static_cast<int>(chars.size()));
    for (const ImGuiKey key : {ImGuiKey_RightArrow, ImGuiKey_LeftArrow}) {
        f.start_with(text);
        if (key == ImGuiKey_LeftArrow) f.ui().press_key(ImGuiKey_End);
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        std::vector<int> visited;
        for (int frame = 0; frame < 90; ++frame) {
            f.ui().frame();
            if (visited.empty() || visited.back() != f.cursor()) visited.push_back(f.cursor());
        }
        io.KeysDown[key] = false;
        f.ui().frame();
        // Every boundary in turn, from the one after the caret's start.
        std::vector<int> want = boundaries;
        if (key == ImGuiKey_LeftArrow) std::reverse(want.begin(), want.end());
        want.erase(want.begin());
        EXPECT_EQ(visited, want);
    }
}

}  // namespace
