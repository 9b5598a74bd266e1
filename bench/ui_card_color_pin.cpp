// Time the interface thread spends on a colour or pin change of a card whose note is large
// (3.9 MiB) and not open, in a workspace of 2,000 small notes with a search typed: the frame that
// applies the card menu's command, and every later frame until the change is in the note list
// (work left to other threads is taken in by those frames), without and with a search typed. The
// longest of those frames is what the window shows as a stall; it must stay within 16 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/dispatch.hpp"
#include "app/frame.hpp"
#include "app/startup.hpp"
#include "state/queries.hpp"
#include "storage/notes.hpp"

namespace fs = std::filesystem;

namespace {

constexpr size_t LARGE_NOTE_BYTES = 3900 * 1024;
constexpr int SMALL_NOTES = 2000;

std::string large_body() {
    std::string text = "# A large card\n\n";
    const char* para =
        "Pebblenotes keeps every note as a plain Markdown file; this paragraph is long enough to wrap "
        "several times, and it mixes 日本語の文章 and Straße with English words. ";
    while (text.size() < LARGE_NOTE_BYTES - 512) {
        for (int i = 0; i < 3; ++i) text += para;
        text += "\n\n- a list item\n- [ ] a task\n\n";
    }
    return text;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A workspace in a fresh temporary folder, removed at the end.
struct Workspace {
    fs::path root;
    fs::path large;
    Workspace() {
        char pattern[] = "/tmp/pn-bench-card-XXXXXX";
        root = mkdtemp(pattern);
        // The program's settings and data go to a home of its own.
        fs::create_directories(root / "home");
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "home" / ".local" / "share").c_str(), 1);
        root /= "ws";
        fs::create_directories(root);
        large = root / "large.md";
        write(large, "---\ntitle: Large card\n---\n" + large_body());
        for (int i = 0; i < SMALL_NOTES; ++i)
            write(root / ("note-" + std::to_string(i) + ".md"),
                  "---\ntitle: Note " + std::to_string(i) + "\n---\n# Note\n\nriver morning words " +
                      std::to_string(i) + "\n");
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Applies `command` for the large card as the frame after the card menu's click does, then lets
// frames pass (each taking in what background work has finished) until the note list holds the
// change. Returns the longest frame's work in milliseconds; `frames` gets how many there were.
template <typename Command, typename Done>
double change_card(AppState& state, const fs::path& large, Command command, Done done, int* frames) {
    state.last_opened_path = large;
    auto t0 = std::chrono::steady_clock::now();
    state.pending.push_back(command);
    apply_pending_actions(state);
    double longest = ms_since(t0);
    *frames = 1;
    while (!done(state)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the frames between
        t0 = std::chrono::steady_clock::now();
        drain_background(state);
        longest = std::max(longest, ms_since(t0));
        ++*frames;
        if (*frames > 100000) break;
    }
    return longest;
}

void BM_ColourAndPinOfALargeCard(benchmark::State& bs) {
    Workspace ws;
    StartupArgs args;
    args.workspace = ws.root.string();
    std::unique_ptr<AppState> state = create_app(args, AppServices{});
    // Range 1: the large note is the open one (its card shown on the card list).
    if (bs.range(1)) {
        handle_action(*state, act::OpenNotePath{ws.large, OpenAs::Keep});
        state->screen = Screen::CardList;
    }
    // With a search typed, every change of the list searches again (and the word index reads the
    // changed note's text).
    if (bs.range(0)) handle_action(*state, act::SetQuery{"river morning"});
    // The word index made whole first, as the frames of an idle window make it.
    while (advance_search_index(*state)) {
    }
    double worst = 0;
    double frames_total = 0;
    int color = 1;
    for (auto _ : bs) {
        int frames = 0;
        const NoteColor want = static_cast<NoteColor>(color++ % 11 + 1);
        const auto listed_color = [&](AppState& s) {
            const auto i = find_listed_note(s, ws.large);
            return i && s.notes[*i].meta.color == want && !s.notes[*i].body_lower_pending;
        };
        const double colour_ms = change_card(*state, ws.large, act::SetNoteColor{want}, listed_color, &frames);
        frames_total += frames;
        const bool pinned = state->notes[*find_listed_note(*state, ws.large)].meta.pinned;
        const auto listed_pin = [&](AppState& s) {
            const auto i = find_listed_note(s, ws.large);
            return i && s.notes[*i].meta.pinned != pinned && !s.notes[*i].body_lower_pending;
        };
        const double pin_ms = change_card(*state, ws.large, act::TogglePin{}, listed_pin, &frames);
        frames_total += frames;
        worst = std::max({worst, colour_ms, pin_ms});
        bs.SetIterationTime((colour_ms + pin_ms) / 2000.0);
    }
    bs.counters["longest_frame_ms"] = worst;
    bs.counters["frames_per_change"] = frames_total / (2.0 * static_cast<double>(bs.iterations()));
    bs.counters["note_bytes"] = static_cast<double>(fs::file_size(ws.large));
}
BENCHMARK(BM_ColourAndPinOfALargeCard)
    ->ArgNames({"search", "open"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
