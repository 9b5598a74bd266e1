// Time of one frame of the search results page with 10,000 hits, in a headless ImGui context:
// at the top of the list, scrolled to the middle, and the first frame after a new search (no
// card heights known yet).
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "state/state.hpp"
#include "search/matcher.hpp"
#include "text/unicode.hpp"
#include "ui/results.hpp"
#include "ui/widgets.hpp"

#include "support/headless.hpp"

namespace {

// 10,000 notes that all match "alpha", with bodies, tags, colours and dates of varied length.
void fill_state(AppState& s) {
    // Every field varies with i. For example, i = 13 gives folder13, tags tag0..tag4 (13 % 8 = 5),
    // four copies of the sentence (1 + 13 % 5) and a time 7,800 s after the base.
    s.palette = theme_palette(Theme::KeepLight);
    s.notes.reserve(10000);
    for (size_t i = 0; i < 10000; ++i) {
        Note n;
        n.rel_path = "folder" + std::to_string(i % 40) + "/note-" + std::to_string(i) + ".md";
        n.path = "/ws/" + n.rel_path;
        n.title = "Meeting notes " + std::to_string(i);
        n.meta.color = static_cast<NoteColor>(i % NOTE_COLOR_COUNT);
        for (size_t t = 0; t < i % 8; ++t) n.meta.tags.push_back("tag" + std::to_string(t));
        n.modified = LocalDateTime{static_cast<int64_t>(1700000000 + i * 600)};
        std::string body = "Agenda for the week. ";
        for (size_t k = 0; k < 1 + i % 5; ++k)
            body += "We discussed the alpha release and the beta plan; 日本語のメモも alpha を含む. ";
        n.body = body;
        // The lowercase fields are filled here, before `run_search` reads `s.notes`.
        n.body_lower = to_lower(n.body);
        n.title_lower = to_lower(n.title);
        n.path_lower = to_lower(n.rel_path);
        s.notes.push_back(std::move(n));
    }
    // Every body contains "alpha", so the "hits" counter should read 10,000.
    s.query = "alpha";
    SearchResult r = run_search(s.query, s.notes);
    s.results = std::move(r.hits);
    s.highlight_terms = std::move(r.highlight_terms);
}

void run_frame(AppState& s) {
    ImGui::NewFrame();
    begin_fixed_panel("pn-central", ImVec2(260, 60), ImVec2(1120, 814), s.palette.colors[PAL_BACKGROUND],
                      PanelMargins{18, 18, 14, 14});
    search_results_page(s);
    end_fixed_panel();
    ImGui::Render();
}

// ImGui builds a child window's name from its parent's name, so a substring search is used. This
// returns null until a frame has created the list.
ImGuiWindow* results_scroll_window() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, "pn-results-scroll")) return w;
    return nullptr;
}

// The stats are those of the last frame drawn, so this must run after the timed loop.
void report(benchmark::State& bs, const AppState& s) {
    const ResultsFrameStats st = results_last_frame_stats();
    bs.counters["hits"] = static_cast<double>(s.results.size());
    bs.counters["cards_drawn"] = static_cast<double>(st.cards_drawn);
}

void BM_ResultsFrame10kHitsTop(benchmark::State& bs) {
    HeadlessContext h;
    AppState s;
    fill_state(s);
    // Heights are forgotten once, and then two untimed frames let the known heights settle before
    // timing.
    results_forget_card_heights();
    run_frame(s);
    run_frame(s);
    for (auto _ : bs) run_frame(s);
    report(bs, s);
}
BENCHMARK(BM_ResultsFrame10kHitsTop)->Unit(benchmark::kMillisecond);

void BM_ResultsFrame10kHitsMiddle(benchmark::State& bs) {
    HeadlessContext h;
    AppState s;
    fill_state(s);
    results_forget_card_heights();
    run_frame(s);
    ImGuiWindow* w = results_scroll_window();
    // Without the list window there is no scroll range to set, so the run is skipped rather than
    // timing the top of the list.
    if (!w) {
        bs.SkipWithError("no results list");
        return;
    }
    // `ScrollMax.y` comes from the frame just drawn. The scroll is written straight into the
    // window and takes effect in the next frames, the first two of which are untimed.
    w->Scroll.y = w->ScrollMax.y * 0.5f;
    run_frame(s);
    run_frame(s);
    for (auto _ : bs) run_frame(s);
    report(bs, s);
}
BENCHMARK(BM_ResultsFrame10kHitsMiddle)->Unit(benchmark::kMillisecond);

void BM_ResultsFirstFrameAfterSearch10kHits(benchmark::State& bs) {
    HeadlessContext h;
    AppState s;
    fill_state(s);
    run_frame(s);
    // Each iteration forgets the heights before drawing, so every timed frame is a first frame
    // after a search. The forget call itself is inside the timing.
    for (auto _ : bs) {
        results_forget_card_heights();
        run_frame(s);
    }
    report(bs, s);
}
BENCHMARK(BM_ResultsFirstFrameAfterSearch10kHits)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
