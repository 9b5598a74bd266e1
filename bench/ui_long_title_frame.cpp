// Frames with one note whose title is 3 MB long (a front-matter title another program wrote),
// in a headless ImGui context: the sidebar with its folder expanded, the card grid, the search
// results and the note screen's header with that note open. What a title costs must not grow
// with its length: compare each with the same frame when every title is short.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "search/matcher.hpp"
#include "state/queries.hpp"
#include "state/state.hpp"
#include "ui/grid.hpp"
#include "ui/note_view.hpp"
#include "ui/results.hpp"
#include "ui/sidebar.hpp"

#include "support/headless.hpp"

namespace {

// The title loop appends a 30-byte phrase until this size is reached: 3u << 20 is 3,145,728, so it
// stops after 104,858 phrases at 3,145,740 bytes.
constexpr size_t kLongTitleBytes = 3u << 20;

// Both cases build the same 200 notes in one expanded "work" folder. Only note 0's title differs,
// so any gap in time between long_title 0 and 1 comes from that title.
AppState notes_with_title(bool long_title) {
    AppState state;
    state.palette = theme_palette(Theme::KeepLight);
    state.config.workspace = "/ws";
    for (size_t i = 0; i < 200; ++i) {
        Note n;
        n.rel_path = "work/note-" + std::to_string(i) + ".md";
        n.path = "/ws/" + n.rel_path;
        n.title = "Meeting notes " + std::to_string(i);
        n.body = "# " + n.title + "\n\nbanana phrase and some more words\n";
        n.modified = LocalDateTime{1741529100 - static_cast<int64_t>(i) * 60, 0, 0};
        state.notes.push_back(std::move(n));
    }
    if (long_title) {
        std::string& t = state.notes[0].title;
        t.clear();
        while (t.size() < kLongTitleBytes) t += "A very long title word banana ";
    }
    // This runs after the title is rewritten, so whatever it derives for note 0 comes from the
    // final title.
    update_note_lowercase(state.notes[0]);
    state.folder_tree.rel_path = "";
    state.folder_tree.path = "/ws";
    state.folder_tree.total_notes = 200;
    FolderNode node;
    node.rel_path = node.name = "work";
    node.path = "/ws/work";
    node.direct_notes = node.total_notes = 200;
    state.expanded_folders.insert("work");
    state.folder_tree.children.push_back(std::move(node));
    // The copy is taken after the title change, so the header and the current note carry the long
    // title too.
    state.current_note = state.notes[0];
    state.editor_text = state.notes[0].body;
    return state;
}

// Wraps one draw call in a whole ImGui frame, inside an undecorated window placed at `pos` with
// size `size`.
template <class Draw>
void frame(Draw draw, ImVec2 pos, ImVec2 size) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("pn-bench", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
}

template <class Draw>
void run(benchmark::State& bs, bool long_title, Draw draw, ImVec2 pos, ImVec2 size) {
    // The two untimed frames before the loop keep first-frame work out of the timing.
    HeadlessContext h;
    AppState state = notes_with_title(long_title);
    auto once = [&] { frame([&] { draw(state); }, pos, size); };
    once();
    once();
    for (auto _ : bs) once();
    // Entries the drawn frames left in `state.pending` are dropped before the state goes away.
    state.pending.clear();
}

void sidebar(AppState& s) { sidebar_panel(s); }
void grid(AppState& s) { grid_sections(s); }
void header(AppState& s) {
    if (auto v = note_screen_values(s)) note_view_header(s, *v);
}
// The query is set only while empty, so `refresh_search` runs on the first frame alone and later
// frames redraw the same hits. "banana" is in every body and in the long title.
void results(AppState& s) {
    if (s.query.empty()) {
        s.query = "banana";
        refresh_search(s);
    }
    search_results_list(s);
}

void BM_SidebarFrame(benchmark::State& bs) {
    // Arg(0) gives the short-title run and Arg(1) the long one.
    run(bs, bs.range(0) != 0, sidebar, ImVec2(0, 44), ImVec2(260, 820));
}
// Each frame is registered twice, with long_title 0 and 1, so the two results sit side by side.
BENCHMARK(BM_SidebarFrame)->Arg(0)->Arg(1)->ArgName("long_title")->Unit(benchmark::kMillisecond);

void BM_GridFrame(benchmark::State& bs) {
    run(bs, bs.range(0) != 0, grid, ImVec2(260, 44), ImVec2(1120, 820));
}
BENCHMARK(BM_GridFrame)->Arg(0)->Arg(1)->ArgName("long_title")->Unit(benchmark::kMillisecond);

void BM_ResultsFrame(benchmark::State& bs) {
    run(bs, bs.range(0) != 0, results, ImVec2(260, 44), ImVec2(1120, 820));
}
BENCHMARK(BM_ResultsFrame)->Arg(0)->Arg(1)->ArgName("long_title")->Unit(benchmark::kMillisecond);

void BM_NoteHeaderFrame(benchmark::State& bs) {
    run(bs, bs.range(0) != 0, header, ImVec2(260, 44), ImVec2(1120, 120));
}
BENCHMARK(BM_NoteHeaderFrame)->Arg(0)->Arg(1)->ArgName("long_title")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
