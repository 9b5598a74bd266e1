// The sidebar's grouping of 10,000 notes (12 folders, the notes of each folder spread through
// the list as the newest-first order spreads them) after a change of the list: made anew, kept
// after a change of one note's text or time, and kept after a save moved a note to the front.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/card_layout.hpp"

namespace {

std::vector<Note> spread_notes(size_t count) {
    std::vector<Note> notes(count);
    for (size_t i = 0; i < count; ++i)
        notes[i].rel_path = "folder " + std::to_string((i * 7) % 12) + "/2025/note-" + std::to_string(i) + ".md";
    return notes;
}

void BM_GroupAnew(benchmark::State& bs) {
    const std::vector<Note> notes = spread_notes(10000);
    for (auto _ : bs) {
        NotesByFolder groups = group_notes_by_folder(notes);
        benchmark::DoNotOptimize(groups);
    }
}
BENCHMARK(BM_GroupAnew)->Unit(benchmark::kMicrosecond);

// The grouping kept from list to list, each time after `change` (not timed) changed the list.
template <typename Change>
void regroup_after(benchmark::State& bs, Change change) {
    std::vector<Note> notes = spread_notes(10000);
    NotesByFolder groups;
    std::vector<NotesByFolder::value_type*> group_of_note;
    regroup_notes_by_folder(notes, groups, group_of_note);
    for (auto _ : bs) {
        bs.PauseTiming();
        change(notes);
        bs.ResumeTiming();
        regroup_notes_by_folder(notes, groups, group_of_note);
        benchmark::DoNotOptimize(groups);
    }
}

void BM_RegroupAfterATextChange(benchmark::State& bs) {
    regroup_after(bs, [](std::vector<Note>& notes) { notes[5000].size += 1; });
}
BENCHMARK(BM_RegroupAfterATextChange)->Unit(benchmark::kMicrosecond);

void BM_RegroupAfterAMoveToTheFront(benchmark::State& bs) {
    regroup_after(bs, [](std::vector<Note>& notes) { std::rotate(notes.begin(), notes.begin() + 5000, notes.begin() + 5001); });
}
BENCHMARK(BM_RegroupAfterAMoveToTheFront)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
