// Time of one frame of the card grid with 20,000 notes in a headless ImGui context: the
// header and the grid as the central area draws them, at rest, while scrolling, and after
// jumps across the list; and of the sidebar with the same notes, folders expanded.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "state/queries.hpp"
#include "state/state.hpp"
#include "ui/grid.hpp"
#include "ui/sidebar.hpp"

#include "support/headless.hpp"

namespace {

AppState many_notes(size_t count) {
    AppState state;
    state.palette = theme_palette(Theme::KeepLight);
    state.config.workspace = "/ws";
    state.notes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Note n;
        n.rel_path = "folder" + std::to_string(i % 40) + "/note-" + std::to_string(i) + ".md";
        n.path = "/ws/" + n.rel_path;
        n.title = "Meeting notes " + std::to_string(i);
        n.meta.pinned = i < 12;
        n.meta.color = static_cast<NoteColor>(i % 12);
        n.meta.tags = {"work", "project " + std::to_string(i % 7), "todo"};
        n.body = "# " + n.title +
                 "\n\n- [ ] call the printer people about the broken tray\n- [x] book the room\n"
                 "> Quoted line from the last meeting that goes on for a while to wrap.\n\n"
                 "Some more text in a paragraph that keeps going so that the preview reaches its cut "
                 "of two hundred and sixty characters somewhere in here, and the rest is never read.\n";
        n.modified = LocalDateTime{1741529100 - static_cast<int64_t>(i) * 60, 0, 0};
        state.notes.push_back(std::move(n));
    }
    return state;
}

// One frame of the central card list: header, 8 points, the scrolled grid.
void grid_frame(AppState& state, float* scroll_y) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(260, 44));
    ImGui::SetNextWindowSize(ImVec2(1120, 820));
    ImGui::Begin("pn-central", nullptr, ImGuiWindowFlags_NoDecoration);
    card_list_header(state);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::BeginChild("pn-card-scroll", ImVec2(0, 0), false);
    if (scroll_y) ImGui::SetScrollY(*scroll_y);
    grid_sections(state);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
}

void BM_GridFrameAtRest(benchmark::State& bs) {
    HeadlessContext h;
    AppState state = many_notes(20000);
    grid_forget_card_heights(state);
    grid_frame(state, nullptr);
    grid_frame(state, nullptr);
    for (auto _ : bs) grid_frame(state, nullptr);
    bs.counters["cards_drawn"] = static_cast<double>(grid_last_frame_stats().cards_drawn);
}
BENCHMARK(BM_GridFrameAtRest)->Unit(benchmark::kMillisecond);

void BM_GridFrameScrolling(benchmark::State& bs) {
    HeadlessContext h;
    AppState state = many_notes(20000);
    grid_forget_card_heights(state);
    float y = 0;
    grid_frame(state, &y);
    for (auto _ : bs) {
        y += 400.0f;  // new cards come into sight every frame
        if (y > 1.5e6f) y = 0;
        grid_frame(state, &y);
    }
    bs.counters["cards_drawn"] = static_cast<double>(grid_last_frame_stats().cards_drawn);
}
BENCHMARK(BM_GridFrameScrolling)->Unit(benchmark::kMillisecond);

void BM_GridFrameJumping(benchmark::State& bs) {
    HeadlessContext h;
    AppState state = many_notes(20000);
    grid_forget_card_heights(state);
    float y = 0;
    grid_frame(state, &y);
    size_t k = 0;
    for (auto _ : bs) {
        // Jumps across the whole list, as dragging the scroll bar does.
        y = static_cast<float>((k++ * 7919) % 1000) * 800.0f;
        grid_frame(state, &y);
    }
}
BENCHMARK(BM_GridFrameJumping)->Unit(benchmark::kMillisecond);

void sidebar_frame(AppState& state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 44));
    ImGui::SetNextWindowSize(ImVec2(260, 820));
    ImGui::Begin("pn-sidebar", nullptr, ImGuiWindowFlags_NoDecoration);
    sidebar_panel(state);
    ImGui::End();
    ImGui::Render();
}

// Forty folders of 500 notes each, all expanded.
void expand_forty_folders(AppState& state) {
    state.folder_tree.rel_path = "";
    state.folder_tree.path = "/ws";
    state.folder_tree.total_notes = 20000;
    for (int f = 0; f < 40; ++f) {
        FolderNode node;
        node.rel_path = node.name = "folder" + std::to_string(f);
        node.path = "/ws/" + node.rel_path;
        node.direct_notes = node.total_notes = 500;
        state.expanded_folders.insert(node.rel_path);
        state.folder_tree.children.push_back(std::move(node));
    }
}

void BM_SidebarFrameExpanded(benchmark::State& bs) {
    HeadlessContext h;
    AppState state = many_notes(20000);
    expand_forty_folders(state);
    sidebar_frame(state);
    for (auto _ : bs) sidebar_frame(state);
    state.pending.clear();
}
BENCHMARK(BM_SidebarFrameExpanded)->Unit(benchmark::kMillisecond);

// The frame after every change of the note list (a save, a rename): the row heights are taken
// again from the titles' kept widths; every tenth title wraps.
void BM_SidebarFrameAfterListChange(benchmark::State& bs) {
    HeadlessContext h;
    AppState state = many_notes(20000);
    for (size_t i = 0; i < state.notes.size(); i += 10)
        state.notes[i].title += " with a longer title that wraps onto a second line in the sidebar";
    expand_forty_folders(state);
    sidebar_frame(state);
    for (auto _ : bs) {
        ++state.notes_generation;
        sidebar_frame(state);
    }
    state.pending.clear();
}
BENCHMARK(BM_SidebarFrameAfterListChange)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
