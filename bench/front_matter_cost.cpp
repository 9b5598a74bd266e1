// What reading and saving a note's front matter costs as the block grows, and what reading the
// front matter of a folder of notes and scanning that folder cost.
//
//   bench_front_matter_cost [--dir FOLDER]
//
// For blocks of 1,000 / 10,000 / 64,000 tags (written as a flow list, which the reader of plain
// lines takes, and as "- tag" lines, which the YAML library reads), 2,000 / 8,000 / 32,000 keys
// with a comment after each (the library), as many keys with a colon and a space in each value
// (which YAML does not read: the line rules read them), brackets nested 2,500 / 10,000 / 50,000
// deep, and chains of aliases of 128 / 256 / 512 KiB (each list two aliases of the one before):
// the processor time to read the note's text (split_front_matter) and to save it after typing
// (write_front_matter_to with a new stamp), each the best of a few rounds, and each as a
// multiple of the smallest case of its kind (with the multiple of its size beside it: a cost that
// grows with the size grows alike). With --dir (a folder of notes, such as bench_scan_search
// makes): the front matter of every note read from its text in memory, and the scan of the
// folder on one thread (build_workspace_tree). Times are the calling thread's processor time. The same source is built into another build of
// the program to compare the two in one run (bench/run --old-build).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "storage/notes.hpp"
#include "storage/tree.hpp"

namespace fs = std::filesystem;

namespace {

double thread_cpu_ms() {
    struct timespec ts;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The best of a few rounds of the processor time the calling thread spends (steadier than the
// wall time on a busy machine, where that includes waiting for a processor).
double best_ms(int rounds, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const double start = thread_cpu_ms();
        fn();
        best = std::min(best, thread_cpu_ms() - start);
    }
    return best;
}

std::string note_text(const std::string& block) { return "---\ntitle: Bench\n" + block + "---\n\nBody text.\n"; }

std::string flow_tags(size_t n) {
    std::string block = "tags: [";
    for (size_t i = 0; i < n; ++i) block += (i ? ", t" : "t") + std::to_string(i);
    return block + "]\n";
}

std::string line_tags(size_t n) {
    std::string block = "tags:\n";
    for (size_t i = 0; i < n; ++i) block += "  - t" + std::to_string(i) + "\n";
    return block;
}

std::string keys(size_t n) {
    std::string block;
    for (size_t i = 0; i < n; ++i) block += "k" + std::to_string(i) + ": v # c\n";
    return block;
}

std::string nesting(size_t n) { return "deep: " + std::string(n, '[') + std::string(n, ']') + "\n"; }

std::string keys_yaml_does_not_read(size_t n) {
    std::string block;
    for (size_t i = 0; i < n; ++i) block += "k" + std::to_string(i) + ": Note: v\n";
    return block;
}

// `kib` KiB of "aN: &aN [*aM, *aM]" lines, each naming the list before it.
std::string alias_chain(size_t kib) {
    std::string block = "a0: &a0 [x, y]\n";
    for (size_t i = 1; block.size() < kib * 1024; ++i) {
        const std::string before = std::to_string(i - 1);
        block += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + before + ", *a" + before + "]\n";
    }
    return block;
}

struct Row {
    std::string name;
    size_t size;
    double read_ms;
    double save_ms;
};

// Reads and saves a note of `block`: the best of a few rounds.
Row measure(const std::string& name, const std::string& block) {
    const std::string text = note_text(block);
    const int rounds = text.size() > 200000 ? 5 : 9;
    FrontMatterSplit split;
    const double read_ms = best_ms(rounds, [&] { split = split_front_matter(text); });
    std::string out;
    int stamp = 0;
    const double save_ms = best_ms(rounds, [&] {
        NoteMeta meta = split.meta;
        meta.updated = "2030-01-02 03:04:" + std::to_string(10 + stamp++ % 50);
        if (!write_front_matter_to(out, meta, "Typed text.\n")) std::fprintf(stderr, "%s: the save was refused\n", name.c_str());
    });
    return Row{name, text.size(), read_ms, save_ms};
}

void print_group(const std::vector<Row>& rows) {
    const Row& first = rows.front();
    for (const Row& r : rows)
        std::printf("%-26s %9zu B  read %8.2f ms  save %8.2f ms  x%-6.1f size x%-6.1f read x%-6.1f save\n", r.name.c_str(),
                    r.size, r.read_ms, r.save_ms, static_cast<double>(r.size) / static_cast<double>(first.size),
                    r.read_ms / std::max(first.read_ms, 1e-3), r.save_ms / std::max(first.save_ms, 1e-3));
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];

    std::vector<Row> all;
    auto group = [&](const char* kind, std::initializer_list<size_t> sizes, std::string (*make)(size_t)) {
        std::vector<Row> rows;
        for (size_t n : sizes) rows.push_back(measure(std::string(kind) + " " + std::to_string(n), make(n)));
        print_group(rows);
        all.insert(all.end(), rows.begin(), rows.end());
    };
    group("tags, flow list", {1000, 10000, 64000}, flow_tags);
    group("tags, lines", {1000, 10000, 64000}, line_tags);
    group("keys", {2000, 8000, 32000}, keys);
    group("keys YAML does not read", {2000, 8000, 32000}, keys_yaml_does_not_read);
    group("nesting", {2500, 10000, 50000}, nesting);
    group("alias chain, KiB", {128, 256, 512}, alias_chain);
    double slowest = 0;
    for (const Row& r : all) slowest = std::max({slowest, r.read_ms, r.save_ms});
    std::printf("slowest read or save          %.2f ms (goal <= 100 ms)\n", slowest);

    if (dir.empty()) return 0;
    std::vector<std::string> texts;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || (entry.path().extension() != ".md" && entry.path().extension() != ".markdown"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t with_block = 0;
    const double notes_ms = best_ms(7, [&] {
        with_block = 0;
        for (const std::string& text : texts) {
            NoteMeta meta;
            read_front_matter(text, meta);
            with_block += meta.has_front_matter;
        }
    });
    std::printf("front matter of %zu notes     %.2f ms (%.2f us a note, %zu with a block)\n", texts.size(), notes_ms,
                notes_ms * 1000.0 / static_cast<double>(std::max<size_t>(texts.size(), 1)), with_block);
    ScanOptions one_thread;
    one_thread.max_threads = 1;
    size_t listed = 0;
    const double scan_ms = best_ms(3, [&] { listed = build_workspace_tree(dir, {}, one_thread).notes.size(); });
    std::printf("folder scan, one thread       %.2f ms (%zu notes)\n", scan_ms, listed);
    return 0;
}
