// CPU of the Markdown reparse after one key typed into a note, as the viewer does it on each
// key (the change and the bytes it took out given, the old text not held): in a 1 MB note and
// in the 32 KB start of the same note. The two should cost about the same.
#include <benchmark/benchmark.h>

#include <string>

#include "markdown/lexer.hpp"
#include "text/text_diff.hpp"

namespace {

// The long note of bench/run: paragraphs with a list and a task between them.
std::string long_note(size_t bytes) {
    const std::string para =
        "Pebblenotes keeps every note as a plain Markdown file; this paragraph is long enough to wrap "
        "several times in the editor pane, and it mixes 日本語の文章 with English words. ";
    std::string text = "# A long note\n\n";
    while (text.size() < bytes) text += para + para + para + "\n\n- a list item\n- [ ] a task\n\n";
    return text;
}

// One key typed into the middle of a paragraph and taken back, in turns: two reparses per
// iteration. With `line_feed` the key is Return (the lines after it move).
void reparse_after_a_key(benchmark::State& bs, size_t bytes, bool line_feed) {
    const std::string without = long_note(bytes);
    const size_t at = without.find(" English", without.size() / 2);
    const std::string key = line_feed ? "\n" : "x";
    std::string with = without;
    with.insert(at, key);
    MarkdownDocument doc = parse_markdown_document(without);
    const TextDiff typed{at, 0, key.size()}, undone{at, key.size(), 0};
    for (auto _ : bs) {
        benchmark::DoNotOptimize(reparse_markdown_document(doc, with, typed, ""));
        benchmark::DoNotOptimize(reparse_markdown_document(doc, without, undone, key));
    }
    bs.SetItemsProcessed(bs.iterations() * 2);
    bs.counters["note_bytes"] = static_cast<double>(without.size());
}

void BM_ReparseAfterAKey_32KB(benchmark::State& bs) { reparse_after_a_key(bs, 32 << 10, false); }
void BM_ReparseAfterAKey_1MB(benchmark::State& bs) { reparse_after_a_key(bs, 1 << 20, false); }
void BM_ReparseAfterReturn_32KB(benchmark::State& bs) { reparse_after_a_key(bs, 32 << 10, true); }
void BM_ReparseAfterReturn_1MB(benchmark::State& bs) { reparse_after_a_key(bs, 1 << 20, true); }
BENCHMARK(BM_ReparseAfterAKey_32KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReparseAfterAKey_1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReparseAfterReturn_32KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReparseAfterReturn_1MB)->Unit(benchmark::kMicrosecond);

// What a key cost before the reparse looked only around the change: a whole parse of the note.
void BM_WholeParse_1MB(benchmark::State& bs) {
    const std::string text = long_note(1 << 20);
    for (auto _ : bs) benchmark::DoNotOptimize(parse_markdown_document(text));
}
BENCHMARK(BM_WholeParse_1MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
