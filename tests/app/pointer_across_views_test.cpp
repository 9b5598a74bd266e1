// The pointer across a change of view, driven through the window's event path (events taken
// into frames as the window takes them, at the moments they arrive): a click that opens a note
// lets the rest of its double click press nothing drawn there next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/frame.hpp"
#include "app/shortcuts.hpp"
#include "app_fixture.hpp"
#include "support/headless_ui.hpp"
#include "support/window_events.hpp"
#include "ui/test_registry.hpp"

#include <imgui_internal.h>

namespace {

ImVec2 centre(const ItemRect& r) { return ImVec2((r.Min.x + r.Max.x) / 2, (r.Min.y + r.Max.y) / 2); }

bool inside(ImVec2 p, const ItemRect& r) { return p.x > r.Min.x && p.x < r.Max.x && p.y > r.Min.y && p.y < r.Max.y; }

class PointerAcrossViews : public AppWithWindowEvents {
public:
    ItemRect rect(const std::string& id) {
        ui->frame();
        auto r = test_registry_find(id);
        EXPECT_TRUE(r) << id;
        return r ? *r : ItemRect();
    }
    // A point of the card of `rel` that lies on the note's Bold button once the note is open in
    // the split view; the grid is shown again.
    ImVec2 card_point_under_bold(const std::string& rel) {
        s->view_mode = ViewMode::Split;
        open(*s, rel);
        const ItemRect bold = rect("toolbar:Bold");
        handle_action(*s, act::SetScreen{Screen::CardList});
        const ItemRect card = rect("card:" + rel);
        const ImVec2 at(std::clamp(centre(bold).x, card.Min.x + 1, card.Max.x - 1),
                        std::clamp(centre(bold).y, card.Min.y + 1, card.Max.y - 1));
        EXPECT_TRUE(inside(at, bold)) << "the card does not lie under the toolbar's Bold";
        return at;
    }
    // With the open note's toolbar under `at`: nothing reached the note's file, and a click of
    // its own there, once the double-click time is over, presses Bold.
    void nothing_saved_and_a_click_of_its_own_bolds(const fs::path& file, const std::string& on_disk, ImVec2 at) {
        events->next_frame_time = nullptr;
        events->frame_time = 1.0 / 60.0;
        clock += std::chrono::seconds(5);
        ui->frame(2);
        EXPECT_EQ(read_file(file), on_disk);
        events->play(WindowEvents::clicks(at, 1, 1.0, 0.0));
        EXPECT_NE(s->editor_text.find("**"), std::string::npos) << s->editor_text;
    }
};

}  // namespace

// Clicks as a person (and xdotool) gives them: single clicks held briefly or long, double
// clicks with the second press coming after the note is drawn. The note opens and its text is
// what its file holds.
TEST_F(PointerAcrossViews, AClickThatOpensANoteLetsTheRestOfItsDoubleClickPressNothing) {
    note("a.md", "A", "alpha\n");
    const fs::path file = ws / "a.md";
    start_ui();
    const std::string on_disk = read_file(file);
    const ImVec2 at = card_point_under_bold("a.md");
    // Frames of 16 ms, and of 45 ms as software OpenGL draws them: the toolkit, counting from the
    // frames that handle the presses, takes a slow double click of 250 ms for two single clicks.
    struct Case {
        int clicks;
        double gap, hold, frame;
    };
    for (const Case c : {Case{1, 0.0, 0.002, 0.016}, Case{1, 0.0, 0.2, 0.016}, Case{2, 0.08, 0.002, 0.016},
                         Case{2, 0.15, 0.002, 0.016}, Case{2, 0.25, 0.002, 0.016}, Case{2, 0.15, 0.06, 0.016},
                         Case{3, 0.09, 0.002, 0.016}, Case{2, 0.15, 0.002, 0.045}, Case{2, 0.25, 0.002, 0.045},
                         Case{2, 0.4, 0.002, 0.045}}) {
        SCOPED_TRACE(testing::Message() << c.clicks << " clicks, " << c.gap << " s apart, held " << c.hold
                                        << " s, frames of " << c.frame << " s");
        events->frame_time = c.frame;
        handle_action(*s, act::SetScreen{Screen::CardList});
        events->play({{1.0, WindowEvents::motion(ImVec2(at.x + 200, at.y + 300))}});
        events->play(WindowEvents::clicks(at, c.clicks, 1.0, c.gap, c.hold));
        ASSERT_TRUE(s->current_note);
        EXPECT_EQ(s->screen, Screen::Note);
        EXPECT_EQ(s->editor_text, "alpha\n");
        EXPECT_FALSE(s->unsaved_changes);
    }
    nothing_saved_and_a_click_of_its_own_bolds(file, on_disk, at);
}

// One click on the card, its press and release falling into frames in every way a loaded
// machine gives: held from no time to 400 ms, the pointer arriving long before or with the
// press, keys pressed just before it, frames of 16 ms, slow frames of 45 and 80 ms, and
// irregular ones. The note opens, and the click presses nothing drawn where the card was.
TEST_F(PointerAcrossViews, OneClickOnACardOpensTheNoteAndPressesNothingElseHoweverItFallsIntoFrames) {
    note("a.md", "A", "alpha\n");
    const fs::path file = ws / "a.md";
    start_ui();
    const std::string on_disk = read_file(file);
    const ImVec2 at = card_point_under_bold("a.md");
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
        const int kind = static_cast<int>(seed % 4);
        const double hold = 0.4 * std::pow(uniform(0.0, 1.0), 2.0);  // short holds more often
        const double press = uniform(0.0, 0.1);
        const bool pointer_with_press = uniform(0.0, 1.0) < 0.3;
        const int taps = static_cast<int>(seed / 4 % 5);
        events->play({{0.5, WindowEvents::motion(ImVec2(at.x + 200, at.y + 300))}});
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", frames " << (kind == 3 ? "irregular" : "fixed")
                                        << ", held " << hold << " s, " << taps << " keys before");
        events->frame_time = kind == 0 ? 0.016 : kind == 1 ? 0.045 : 0.080;
        events->next_frame_time = nullptr;
        if (kind == 3) events->next_frame_time = [&rng] { return std::uniform_real_distribution<double>(0.005, 0.15)(rng); };
        handle_action(*s, act::SetScreen{Screen::CardList});
        for (int i = 0; i < 2; ++i) {  // the cards are drawn
            events->wake();
            events->play({});
        }
        std::vector<TimedEvent> click;
        // Keys pressed just before (Shift, which does nothing here), which the frames take
        // one press and one release at a time, so the click's events wait behind them.
        const double key_gap = uniform(0.0, 1.0) < 0.5 ? 0.01 : 0.05;
        double t = 1.0 - uniform(0.0, 0.06) - 2 * key_gap * taps;
        for (int k = 0; k < taps; ++k, t += uniform(0.0, key_gap)) {
            click.push_back({t, WindowEvents::key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)});
            t += uniform(0.0, key_gap);
            click.push_back({t, WindowEvents::key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT)});
        }
        click.push_back({pointer_with_press ? 1.0 + press : 1.0, WindowEvents::motion(at)});
        click.push_back({1.0 + press, WindowEvents::button(SDL_MOUSEBUTTONDOWN, at)});
        click.push_back({1.0 + press + hold, WindowEvents::button(SDL_MOUSEBUTTONUP, at)});
        events->play(click);
        events->wake();
        events->play({});
        ASSERT_TRUE(s->current_note);
        EXPECT_EQ(s->current_note->rel_path, "a.md");
        EXPECT_EQ(s->screen, Screen::Note);
        ASSERT_EQ(s->editor_text, "alpha\n");
        EXPECT_FALSE(s->unsaved_changes);
    }
    nothing_saved_and_a_click_of_its_own_bolds(file, on_disk, at);
}

// The double click on a note in the sidebar opens it in the viewer: the entry is still under
// the pointer, and the rest of the double click is its own.
TEST_F(PointerAcrossViews, ADoubleClickOnASidebarNoteStillOpensItInTheViewer) {
    note("a.md", "A", "alpha\n");
    note("b.md", "B", "beta\n");
    start_ui();
    s->view_mode = ViewMode::Split;
    const ImVec2 at = centre(rect("note:b.md"));
    for (const double gap : {0.08, 0.15, 0.25}) {
        SCOPED_TRACE(gap);
        handle_action(*s, act::SetScreen{Screen::CardList});
        s->view_mode = ViewMode::Split;
        events->play({{1.0, WindowEvents::motion(ImVec2(at.x + 300, at.y + 300))}});
        events->play(WindowEvents::clicks(at, 2, 1.0, gap));
        ASSERT_TRUE(s->current_note);
        EXPECT_EQ(s->current_note->rel_path, "b.md");
        EXPECT_EQ(s->view_mode, ViewMode::Preview);
    }
}

namespace {

// True when the frame drew a hover text.
bool hover_text_shown() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
    return false;
}

}  // namespace

// The pointer over a toolbar or header button while the editor has the keyboard: the button
// shows its hover fill and hover text, and the editor keeps the keyboard.
TEST_F(PointerAcrossViews, ButtonsShowTheirHoverWhileTheEditorHasTheKeyboard) {
    note("a.md", "A", "alpha\n");
    start_ui();
    s->view_mode = ViewMode::Split;
    open(*s, "a.md");
    const ItemRect editor = rect(AppState::editor_id);
    events->play(WindowEvents::clicks(ImVec2(editor.Max.x - 20, editor.Min.y + 8), 1, 0.5, 0.0));
    ui->type_text("x");
    ASSERT_EQ(s->editor_text, "alphax\n");
    std::string typed = "x";
    for (const char* id : {"toolbar:Bold", "toolbar:H1", "note:pin", "note:copy"}) {
        SCOPED_TRACE(id);
        const ItemRect r = rect(id);
        events->play({{0.5, WindowEvents::motion(centre(r))}});
        EXPECT_TRUE(hover_text_shown());
        EXPECT_EQ(GImGui->HoveredId, GImGui->HoveredIdPreviousFrame);
        EXPECT_NE(GImGui->HoveredId, 0u);
        // What is typed next goes into the note.
        ui->type_text("y");
        typed += "y";
        EXPECT_EQ(s->editor_text, "alpha" + typed + "\n");
    }
}

// Help opened with F1 while the pointer rests on the toolbar's Bold, beside the Help window:
// the toolkit draws hover text above every window, so Bold's covered the Help window until the
// pointer moved. While a dialog is shown, items behind it show no hover text; once it is closed
// they show it again.
TEST_F(PointerAcrossViews, NoHoverTextOfAnItemBehindAnOpenDialog) {
    note("a.md", "A", "alpha\n");
    start_ui();
    s->view_mode = ViewMode::Split;
    open(*s, "a.md");
    const ItemRect bold = rect("toolbar:Bold");
    const ImVec2 at(bold.Min.x + 3, centre(bold).y);
    events->play({{0.5, WindowEvents::motion(at)}});
    ASSERT_TRUE(hover_text_shown());
    events->play({{0.5, WindowEvents::key(SDL_KEYDOWN, SDL_SCANCODE_F1, SDLK_F1)},
                  {0.6, WindowEvents::key(SDL_KEYUP, SDL_SCANCODE_F1, SDLK_F1)}});
    ASSERT_TRUE(std::holds_alternative<dlg::Help>(s->dialog));
    const ImGuiWindow* help = ImGui::FindWindowByName("pn-dialog-help");
    ASSERT_TRUE(help && help->Active);
    ASSERT_FALSE(help->Rect().Contains(at)) << "the pointer is to rest beside the Help window";
    EXPECT_FALSE(hover_text_shown());
    events->play({{0.5, WindowEvents::motion(ImVec2(at.x + 1, at.y))}});
    EXPECT_FALSE(hover_text_shown());
    EXPECT_NE(GImGui->HoveredId, 0u);  // Bold is still under the pointer, and clickable

    events->play({{0.5, WindowEvents::key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)},
                  {0.6, WindowEvents::key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}});
    ASSERT_FALSE(dialog_open(s->dialog));
    events->play({{0.5, WindowEvents::motion(at)}});
    EXPECT_TRUE(hover_text_shown());
}
