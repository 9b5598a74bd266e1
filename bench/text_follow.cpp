// Time to carry the caret through an outside change of the open note (on the interface thread):
// a long line around the caret that changed (half a million letters replaced by a million), and
// a 1 MB note of ordinary lines with lines added above and below the caret's line, changes far
// apart around a caret on a blank line, and every line changed. Each should take a few
// milliseconds at most, growing with the texts' size.
#include <benchmark/benchmark.h>

#include <string>

#include "text/text_diff.hpp"

namespace {

void follow_caret(benchmark::State& bs, const std::string& old_text, const std::string& new_text, size_t caret) {
    for (auto _ : bs) {
        const std::optional<TextDiff> d = text_diff(old_text, new_text);
        benchmark::DoNotOptimize(d ? map_through_diff(old_text, new_text, *d, caret) : caret);
    }
    bs.counters["new_bytes"] = static_cast<double>(new_text.size());
}

void long_line_changed(benchmark::State& bs) {
    const std::string old_text = "Q\n" + std::string(500000, 'a') + "\nR";
    const std::string new_text = "S\n" + std::string(1000000, 'a') + "\nT";
    follow_caret(bs, old_text, new_text, 250000);
}

void lines_added_around(benchmark::State& bs) {
    std::string lines;
    while (lines.size() < 1000000) lines += "a line of an ordinary note, with some words in it\n";
    const std::string old_text = lines + "secondline\n" + lines;
    const std::string new_text = "added above\n" + lines + "secondline\nouttail\n" + lines;
    follow_caret(bs, old_text, new_text, lines.size() + 10);
}

// A 1 MB note of ordinary lines with blank lines between them, the caret on a blank line in the
// middle: a line added near the top and one changed near the end (the lines between are matched
// as a line diff), and every line changed (more changes than the line diff follows).
void two_changes_far_apart(benchmark::State& bs) {
    std::string lines;
    while (lines.size() < 500000) lines += "a line of an ordinary note, with some words in it\n\n";
    const std::string old_text = "# top\n" + lines + "\n" + lines + "last line\n";
    const std::string new_text = "# top\nadded above\n" + lines + "\n" + lines + "last line changed\n";
    follow_caret(bs, old_text, new_text, 6 + lines.size());
}

void every_line_changed(benchmark::State& bs) {
    std::string old_text, new_text;
    for (int i = 0; old_text.size() < 1000000; ++i) {
        old_text += "line " + std::to_string(i) + " of an ordinary note\n\n";
        new_text += "line " + std::to_string(i) + " of an ordinary note, changed\n\n";
    }
    follow_caret(bs, old_text, new_text, old_text.size() / 2);
}

}  // namespace

BENCHMARK(two_changes_far_apart)->Unit(benchmark::kMillisecond);
BENCHMARK(every_line_changed)->Unit(benchmark::kMillisecond);
BENCHMARK(long_line_changed)->Unit(benchmark::kMillisecond);
BENCHMARK(lines_added_around)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
