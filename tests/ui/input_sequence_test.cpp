// Random input sequences over the window's event path: the SDL events a window receives, taken
// into frames the way the window takes them (FrameInput) however they happen to be batched
// (several presses and releases arriving together, a release arriving alone, a drag and a key
// in one batch), handed to ImGui by the window's own feed and driving the note editor. After
// every frame the text is valid UTF-8 and the selection lies inside it on character
// boundaries; with keys alone the text is what a plain model of the same presses gives.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/headless_ui.hpp"
#include "support/window_events.hpp"
#include "text/utf8.hpp"
#include "ui/text_editor.hpp"
#include "ui/window.hpp"

namespace {

constexpr int kSeeds = 150;

SDL_Event key_event(Uint32 type, SDL_Scancode code, SDL_Keycode sym) { return WindowEvents::key(type, code, sym); }

SDL_Event text_event(const std::string& s) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", s.c_str());
    return e;
}

SDL_Event mouse_event(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Sint32>(x);
        e.motion.y = static_cast<Sint32>(y);
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<Sint32>(x);
        e.button.y = static_cast<Sint32>(y);
    }
    return e;
}

// One key of the sequences: its scancode and key code, and the text it types (none for keys
// that edit or move).
struct TestKey {
    SDL_Scancode code;
    SDL_Keycode sym;
    const char* text;
};

const std::vector<TestKey>& test_keys() {
    static const std::vector<TestKey> keys = {
        {SDL_SCANCODE_A, SDLK_a, "a"},
        {SDL_SCANCODE_B, SDLK_b, "b"},
        {SDL_SCANCODE_E, SDLK_e, "\xC3\xA9"},      // é, as a dead key or a layout gives it
        {SDL_SCANCODE_J, SDLK_j, "\xE6\x97\xA5"},  // 日
        {SDL_SCANCODE_SPACE, SDLK_SPACE, " "},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, nullptr},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, nullptr},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, nullptr},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, nullptr},
        {SDL_SCANCODE_HOME, SDLK_HOME, nullptr},
        {SDL_SCANCODE_END, SDLK_END, nullptr},
    };
    return keys;
}

// The text and caret that the key presses alone give (one line, no selection).
struct PlainModel {
    std::string text;
    size_t cursor = 0;

    void press(const TestKey& k) {
        if (k.text) {
            text.insert(cursor, k.text);
            cursor += std::string_view(k.text).size();
            return;
        }
        switch (k.code) {
            case SDL_SCANCODE_BACKSPACE:
                if (cursor > 0) {
                    const size_t from = utf8_prev(text, cursor);
                    text.erase(from, cursor - from);
                    cursor = from;
                }
                break;
            case SDL_SCANCODE_DELETE:
                if (cursor < text.size()) {
                    size_t to = cursor;
                    utf8_next(text, to);
                    text.erase(cursor, to - cursor);
                }
                break;
            case SDL_SCANCODE_LEFT: cursor = utf8_prev(text, cursor); break;
            case SDL_SCANCODE_RIGHT:
                if (cursor < text.size()) utf8_next(text, cursor);
                break;
            case SDL_SCANCODE_HOME: cursor = 0; break;
            case SDL_SCANCODE_END: cursor = text.size(); break;
            default: break;
        }
    }
};

// A stream of key presses as a keyboard sends them: each press is its key going down (with the
// text it types) and later up, the next press sometimes going down before the last one's key is
// up. `presses` gets the keys in the order they went down.
std::vector<SDL_Event> key_stream(std::mt19937& rng, int count, std::vector<const TestKey*>& presses) {
    const auto& keys = test_keys();
    std::vector<SDL_Event> out;
    const TestKey* up_pending = nullptr;
    for (int i = 0; i < count; ++i) {
        // Typing favours characters, so that there is text to edit.
        const TestKey& k = rng() % 2 ? keys[rng() % 5] : keys[rng() % keys.size()];
        if (up_pending && (up_pending == &k || rng() % 2)) {
            out.push_back(key_event(SDL_KEYUP, up_pending->code, up_pending->sym));
            up_pending = nullptr;
        }
        out.push_back(key_event(SDL_KEYDOWN, k.code, k.sym));
        if (k.text) out.push_back(text_event(k.text));
        presses.push_back(&k);
        if (up_pending) out.push_back(key_event(SDL_KEYUP, up_pending->code, up_pending->sym));
        up_pending = &k;
    }
    if (up_pending) out.push_back(key_event(SDL_KEYUP, up_pending->code, up_pending->sym));
    return out;
}

// The note editor in a headless frame, fed the way the window feeds ImGui.
class EditorUnderTest {
public:
    EditorUnderTest() {
        ImGuiIO& io = ImGui::GetIO();
        // The SDL backend's key map: scancodes index the keys held.
        const std::pair<ImGuiKey, SDL_Scancode> map[] = {
            {ImGuiKey_Tab, SDL_SCANCODE_TAB},        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
            {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
            {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN}, {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
            {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
            {ImGuiKey_End, SDL_SCANCODE_END},        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
            {ImGuiKey_Delete, SDL_SCANCODE_DELETE},  {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
            {ImGuiKey_Space, SDL_SCANCODE_SPACE},    {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
            {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},  {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
            {ImGuiKey_A, SDL_SCANCODE_A},            {ImGuiKey_C, SDL_SCANCODE_C},
            {ImGuiKey_V, SDL_SCANCODE_V},            {ImGuiKey_X, SDL_SCANCODE_X},
            {ImGuiKey_Y, SDL_SCANCODE_Y},            {ImGuiKey_Z, SDL_SCANCODE_Z},
        };
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
        for (const auto& [key, code] : map) io.KeyMap[key] = code;
        SDL_SetModState(KMOD_NONE);
        ui_.set_frame([this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1380, 900));
            ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
            TextEditorOptions opt;
            opt.width = 100000;  // one line: Home and End go to the text's ends
            opt.request_focus = first_;
            first_ = false;
            const TextEditorResult r = text_editor("ed", text, st, opt);
            focused = r.focused;
            ImGui::End();
        });
        ui_.frame(2);
    }

    // Hands one event to ImGui as the window does; mouse events as the SDL backend and the
    // window's pointer feed pass them on.
    void feed(const SDL_Event& e) {
        ImGuiIO& io = ImGui::GetIO();
        switch (e.type) {
            case SDL_MOUSEMOTION: io.MousePos = ImVec2(e.motion.x, e.motion.y); break;
            case SDL_MOUSEBUTTONDOWN:
                io.MousePos = ImVec2(e.button.x, e.button.y);
                button_latched_ = button_held_ = true;
                break;
            case SDL_MOUSEBUTTONUP: button_held_ = false; break;
            default: feed_event_to_imgui(e); break;
        }
    }
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = button_latched_ || button_held_;
        button_latched_ = false;
        ui_.frame();
    }
    // The window's loop over a stream of events that arrive in random batches: each frame
    // handles what FrameInput admits, and `after_frame` runs after each frame drawn.
    template <class AfterFrame>
    void run(std::mt19937& rng, const std::vector<SDL_Event>& stream, AfterFrame after_frame) {
        std::deque<SDL_Event> queue;  // arrived, not yet taken
        std::optional<SDL_Event> carried;
        size_t next = 0;
        int frames_wanted = 0;
        while (next < stream.size() || !queue.empty() || carried || frames_wanted > 0) {
            // What arrived while the last frame was drawn; with nothing due, the window waits
            // for the next event.
            size_t arriving = rng() % 4 == 0 ? 0 : rng() % 5;
            if (frames_wanted <= 0 && queue.empty() && !carried) arriving = std::max<size_t>(arriving, 1);
            for (; arriving > 0 && next < stream.size(); --arriving) queue.push_back(stream[next++]);
            std::optional<SDL_Event> event;
            bool waited = false;
            if (carried) {
                event = carried;
                carried.reset();
            } else if (!queue.empty()) {
                event = queue.front();
                queue.pop_front();
                waited = frames_wanted <= 0;
            }
            if (waited) frames_wanted = 1;  // the window's wait: one frame, or what the input asks for
            FrameInput input;
            while (event) {
                if (!input.admits(*event)) {
                    carried = event;
                    break;
                }
                input.add(*event);
                feed(*event);
                event.reset();
                if (!queue.empty()) {
                    event = queue.front();
                    queue.pop_front();
                }
            }
            frames_wanted = std::max(frames_wanted, input.frames_wanted());
            if (frames_wanted <= 0) continue;
            frame();
            --frames_wanted;
            after_frame();
        }
    }

    std::string text;
    EditorState st;
    bool focused = false;

private:
    HeadlessUi ui_;
    bool first_ = true;
    bool button_latched_ = false, button_held_ = false;
};

// The text is valid UTF-8 and the cursor and anchor lie inside it on character boundaries.
::testing::AssertionResult sound(const std::string& text, const EditorState& st) {
    if (!is_valid_utf8(text)) return ::testing::AssertionFailure() << "invalid UTF-8 in the text";
    for (size_t p : {st.cursor, st.anchor}) {
        if (p > text.size()) return ::testing::AssertionFailure() << "position " << p << " past " << text.size();
        if (p < text.size() && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
            return ::testing::AssertionFailure() << "position " << p << " inside a character";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Every press acts once, in order, however the events fall into frames.
TEST(InputSequence, KeyPressesActOnceInOrderWhateverTheBatching) {
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(seed);
        EditorUnderTest ed;
        ASSERT_TRUE(ed.focused);
        std::vector<const TestKey*> presses;
        const std::vector<SDL_Event> stream = key_stream(rng, 40, presses);
        bool ok = true;
        ed.run(rng, stream, [&] { ok = ok && sound(ed.text, ed.st); });
        ASSERT_TRUE(ok) << "seed " << seed;
        PlainModel model;
        for (const TestKey* k : presses) model.press(*k);
        ASSERT_EQ(ed.text, model.text) << "seed " << seed;
        ASSERT_EQ(ed.st.cursor, model.cursor) << "seed " << seed;
    }
}

// Clicks, double clicks and drags mixed with typing and deleting, in any batching: the note
// never holds invalid bytes and the selection never points outside it or inside a character.
TEST(InputSequence, DragsMixedWithTypingKeepTheTextSound) {
    for (int seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(seed);
        EditorUnderTest ed;
        ed.text = "alpha \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC beta";
        std::vector<SDL_Event> stream;
        std::vector<const TestKey*> presses;
        for (int round = 0; round < 6; ++round) {
            const float x = 8 + static_cast<float>(rng() % 200), y = 8 + static_cast<float>(rng() % 10);
            stream.push_back(mouse_event(SDL_MOUSEMOTION, x, y));
            const int clicks = 1 + static_cast<int>(rng() % 2);
            for (int c = 0; c < clicks; ++c) {
                stream.push_back(mouse_event(SDL_MOUSEBUTTONDOWN, x, y));
                if (c + 1 < clicks) stream.push_back(mouse_event(SDL_MOUSEBUTTONUP, x, y));
            }
            // With the button still down: keys, then the pointer moves on, then more keys.
            for (const SDL_Event& e : key_stream(rng, 2 + static_cast<int>(rng() % 3), presses)) stream.push_back(e);
            stream.push_back(mouse_event(SDL_MOUSEMOTION, 8 + static_cast<float>(rng() % 300), y));
            for (const SDL_Event& e : key_stream(rng, 1 + static_cast<int>(rng() % 2), presses)) stream.push_back(e);
            stream.push_back(mouse_event(SDL_MOUSEBUTTONUP, x, y));
        }
        bool ok = true;
        ed.run(rng, stream, [&] { ok = ok && sound(ed.text, ed.st); });
        ASSERT_TRUE(ok) << "seed " << seed << ": " << ed.text;
    }
}
