#pragma once
// A temporary home and workspace with an application state built the way the program builds
// it, with a fixed clock and recording stand-ins for the window's services.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/frame.hpp"
#include "app/note_ops.hpp"
#include "app/shortcuts.hpp"
#include "app/startup.hpp"
#include "fonts/font_index.hpp"
#include "i18n/languages.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"
#include "storage/config.hpp"
#include "storage/notes.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_env.hpp"
#include "support/text_cat.hpp"
#include "support/window_events.hpp"

// A note body of at least `bytes` bytes: a heading, then lines with letters that lower-case to
// other lengths (ß, İ, final sigma, the Kelvin sign).
inline std::string long_body(size_t bytes) {
    std::string out = "# Long\n\n";
    while (out.size() < bytes) out += "Straße İstanbul ΣΊΣΥΦΟΣ \u212Aelvin river morning words\n";
    return out;
}

// The fonts of every script, and shaping through them, as the program has them (once per
// test program).
inline void use_script_fonts() {
    static const bool loaded = [] {
        FontIndex index;
        scan_font_dir("/usr/share/fonts", 0, index);
        (void)load_script_fonts(index);
        register_text_shaping();
        return true;
    }();
    (void)loaded;
}

class AppFixture : public ::testing::Test {
protected:
    IsolatedHome home;
    fs::path ws;
    Instant clock = Instant{} + std::chrono::hours(1);
    std::vector<std::string> opened_urls;
    std::vector<std::string> clipboard;
    bool clipboard_takes = true;  // false: every copy fails, as when the selection cannot be taken

    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        ws = home.home() / "ws";
        fs::create_directories(ws);
    }
    void TearDown() override { set_ui_language(LANG_ENGLISH); }

    AppServices services() {
        AppServices s;
        s.now = [this] { return clock; };
        s.open_url = [this](const std::string& url) -> Status {
            opened_urls.push_back(url);
            return {};
        };
        s.set_clipboard = [this](const std::string& text) {
            clipboard.push_back(text);
            return clipboard_takes;
        };
        return s;
    }

    std::unique_ptr<AppState> start(StartupArgs args = {}) {
        if (!args.workspace) args.workspace = ws.string();
        return create_app(args, services());
    }

    // The interface drawn headless over the state `s` holds, as the window draws it: each frame
    // runs the program's frame update, and key presses go through its shortcuts first.
    static std::unique_ptr<HeadlessUi> interface_over(std::unique_ptr<AppState>& s,
                                                      ImVec2 display = ImVec2(1380, 900)) {
        auto ui = std::make_unique<HeadlessUi>(display);
        ui->set_frame([&s] { update(*s); });
        ui->key_filter = [&s](const KeyPress& p) { return shortcut_key(*s, p); };
        return ui;
    }

    // A note file with front matter.
    fs::path note(const std::string& rel, const std::string& title, const std::string& body = "text\n") {
        fs::path p = ws / rel;
        write_file(p, "---\ntitle: " + title + "\n---\n" + body);
        return p;
    }

    static std::string status(const AppState& s) { return s.status_message ? s.status_message->first.str() : ""; }

    static std::optional<size_t> index_of(const AppState& s, const std::string& rel) {
        for (size_t i = 0; i < s.notes.size(); ++i)
            if (s.notes[i].rel_path == rel) return i;
        return std::nullopt;
    }

    // Reload, and its answer taken in: the notes are read on the workspace check's thread.
    static void reload(AppState& s) {
        handle_action(s, act::Reload{});
        wait_for_workspace_check(s);
        drain_background(s);
    }

    // Opens the listed note with the given workspace-relative path through the queue.
    static void open(AppState& s, const std::string& rel) {
        auto i = index_of(s, rel);
        ASSERT_TRUE(i) << rel;
        handle_action(s, act::OpenNote{*i});
        ASSERT_TRUE(s.current_note);
    }

    // Gives the open note unsaved changes that cannot be written: a folder now stands where
    // its file was, so the atomic write's final rename fails.
    static void make_open_note_unsavable(AppState& s, const std::string& edit) {
        fs::path p = s.current_note->path;
        fs::remove(p);
        fs::create_directory(p);
        s.editor_text = edit;
        s.unsaved_changes = true;
    }
};

// The interface drawn headless over a fresh state, its input played through the window's event
// path (WindowEvents). With `wake_on_repaint` a repaint the program asks for draws a frame, as
// in the window.
class AppWithWindowEvents : public AppFixture {
public:
    std::unique_ptr<AppState> s;
    std::unique_ptr<HeadlessUi> ui;
    std::unique_ptr<WindowEvents> events;

    void start_ui(bool wake_on_repaint = true) {
        events.reset();
        ui.reset();
        s = start();
        s->pending.clear();
        ui = interface_over(s);
        events = std::make_unique<WindowEvents>(*ui);
        if (wake_on_repaint) s->services.request_repaint = [this] { events->wake(); };
        ui->frame(2);
    }
};
