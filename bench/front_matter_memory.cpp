// Memory the notes of a workspace hold as the program keeps them after reading it (start-up
// reads with the bodies' lowering left for later), against the notes' size, the time to read
// every note's front matter from its text in memory (the best of a few rounds), and the part of
// each note's front matter that is kept for writing it back: the heap of every note's NoteMeta as
// read, less the heap of the same fields alone. Heap in use is taken from the allocator
// (mallinfo2), so build without sanitizers (bench/run's Release build).
//
// The workspace is made by bench_scan_search (--generate-only), or any folder of notes:
//   bench_front_matter_memory --dir DIR
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/notes.hpp"

namespace fs = std::filesystem;

namespace {

size_t heap_in_use() { return mallinfo2().uordblks; }

// The note's own fields and other entries alone, without what is kept for writing back.
NoteMeta fields_only(const NoteMeta& read) {
    NoteMeta meta;
    meta.title = read.title;
    meta.color = read.color;
    meta.pinned = read.pinned;
    meta.tags = read.tags;
    meta.created = read.created;
    meta.updated = read.updated;
    meta.extra = read.extra;
    meta.has_front_matter = read.has_front_matter;
    return meta;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s --dir DIR\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    uint64_t file_bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
            files.push_back(entry.path());
            file_bytes += entry.file_size();
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no notes in %s\n", dir.c_str());
        return 1;
    }
    const size_t count = files.size();

    // The notes as the workspace list holds them.
    size_t before = heap_in_use();
    std::vector<Note> notes;
    notes.reserve(count);
    for (const fs::path& path : files) {
        Result<Note> note = read_note(dir, path, BodyLowering::Later);
        if (note) notes.push_back(std::move(*note));
    }
    const size_t notes_heap = heap_in_use() - before;
    uint64_t body_bytes = 0;
    for (const Note& note : notes) body_bytes += note.body.capacity();

    // The front matter alone: as read, and its fields without what is kept for writing back.
    std::vector<NoteMeta> read;
    before = heap_in_use();
    read.reserve(count);
    for (const Note& note : notes) read.push_back(note.meta);
    const size_t read_heap = heap_in_use() - before;
    std::vector<NoteMeta> bare;
    before = heap_in_use();
    bare.reserve(count);
    for (const NoteMeta& meta : read) bare.push_back(fields_only(meta));
    const size_t bare_heap = heap_in_use() - before;

    // The front matter read from the texts in memory: no file system in the figure.
    std::vector<std::string> texts;
    texts.reserve(count);
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    double best_ms = 1e30;
    size_t with_block = 0;
    for (int round = 0; round < 7; ++round) {
        with_block = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& text : texts) {
            NoteMeta meta;
            read_front_matter(text, meta);
            with_block += meta.has_front_matter;
        }
        best_ms = std::min(best_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    std::printf("notes                          %zu (%.1f MB of files)\n", count, file_bytes / 1048576.0);
    std::printf("front matter read, all notes   %.2f ms (%.2f us per note, %zu with a block; best of 7)\n", best_ms,
                best_ms * 1000.0 / static_cast<double>(count), with_block);
    std::printf("heap held by the notes         %.1f MB (%.2f x the files; bodies %.1f MB)\n", notes_heap / 1048576.0,
                static_cast<double>(notes_heap) / static_cast<double>(file_bytes), body_bytes / 1048576.0);
    std::printf("per note beside its body       %.0f bytes\n",
                (static_cast<double>(notes_heap) - static_cast<double>(body_bytes)) / static_cast<double>(count));
    std::printf("sizeof(Note), sizeof(NoteMeta) %zu, %zu bytes\n", sizeof(Note), sizeof(NoteMeta));
    std::printf("NoteMeta as read, per note     %.0f bytes\n", static_cast<double>(read_heap) / static_cast<double>(count));
    std::printf("kept for writing back, per note %.0f bytes (heap beyond the fields alone)\n",
                (static_cast<double>(read_heap) - static_cast<double>(bare_heap)) / static_cast<double>(count));
    return 0;
}
