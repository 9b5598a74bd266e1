// Workspace scan and search speed on a generated workspace of 10,000 notes (about 50 MB).
//
//   bench_scan_search [--dir FOLDER] [--notes N] [--note-size MIN MAX] [--runs N] [--regenerate]
//                     [--queries-only] [--scan-only] [--generate-only] [--query TEXT]
//                     [--scan-threads N] [--search-threads N] [--arabic-mix] [--arabic-titles]
//
// --note-size sets the range of note sizes in bytes (default 1500 to 8500); --query measures
// that one query instead of the usual list; --generate-only writes the workspace and stops;
// --arabic-mix writes 3 % of the sentences in Arabic and 15 % in Japanese (30 % without it);
// --arabic-titles gives every fourth note a title of Arabic words (the other notes as without it).
//
// The workspace is generated into FOLDER (default: pn-bench-workspace in the temporary
// folder) unless it already holds one made with the same settings; the generator is seeded, so
// the same files come out every time. Reported, as medians over the runs with a warm file cache:
// the time to read every note file once (the floor any scan has to pay), the scan itself
// (build_workspace_tree: walk, read and parse every note, lower-cased copies, sort, tree), the
// fingerprint, one plain pass over every lower-cased body (the floor any search has to pay on
// one thread), and for a one-word, a two-word, a phrase and a tag query (and a few more): full
// run_search, and what a results view pays, run_search_without_snippets plus the snippets of the
// first 40 hits, both with the word index (the time to make it is reported first). --scan-threads and --search-threads cap the threads used (0: automatic); the
// processor time is the calling thread's only, so with helper threads it shows how much of the
// work stayed on the calling thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "search/matcher.hpp"
#include "storage/tree.hpp"

namespace fs = std::filesystem;

namespace {

// ---- Generator ----

struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool chance(size_t one_in) { return below(one_in) == 0; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

const std::vector<std::string_view> ENGLISH = {
    "the", "river", "quiet", "morning", "meeting", "plan", "budget", "review", "notes", "garden", "train", "station",
    "library", "coffee", "project", "deadline", "summary", "question", "answer", "window", "mountain", "city",
    "letter", "friend", "market", "weather", "design", "draft", "report", "idea", "list", "travel", "kitchen",
    "recipe", "music", "evening", "bridge", "harbour", "paper", "light", "memory", "schedule", "client", "team",
    "release", "version", "test", "result", "error", "fix", "with", "and", "of", "to", "in", "for", "on", "about",
    "Tomorrow", "Monday", "London", "Kyoto", "Berlin", "after", "before", "while", "because", "small", "large",
};
const std::vector<std::string_view> GERMAN = {
    "Straße", "Übung", "größer", "Bücher", "fährt", "schön", "Brücke", "Mädchen", "über", "Grüße", "Käse",
    "Wörter", "heißt", "Zürich", "München", "und", "der", "die", "das", "mit", "Überblick", "Änderung",
};
const std::vector<std::string_view> RUSSIAN = {
    "река", "утро", "встреча", "план", "Москва", "книга", "город", "письмо", "друг", "погода", "проект", "и", "в",
};
const std::vector<std::string_view> GREEK = {"ποταμός", "πρωί", "σχέδιο", "Αθήνα", "βιβλίο", "πόλη", "και", "ΣΟΦΙΑ"};
const std::vector<std::string_view> TURKISH = {"İstanbul", "İzmir", "ılık", "şehir", "İLK", "gün", "ve", "Çarşı"};
const std::vector<std::string_view> JAPANESE = {
    "東京", "大阪", "京都", "会議", "計画", "資料", "確認", "今日は", "明日", "天気", "静かな", "川", "朝", "夜",
    "駅", "図書館", "予定", "報告", "結果", "問題", "解決", "旅行", "料理", "音楽", "友達", "手紙", "仕事",
    "ノート", "メモ", "プロジェクト", "スケジュール", "コーヒー", "が", "を", "に", "で", "と", "の", "は",
    "しました", "します", "でした", "ですが", "について", "ため", "から", "まで",
};
const std::vector<std::string_view> TAGS = {
    "travel", "work", "ideas", "journal", "recipes", "reading", "meeting", "draft", "archive", "home", "仕事",
    "旅行", "music", "research", "Personal", "Q3 review",
};
const std::vector<std::string_view> COLORS = {"default", "coral", "peach", "sand", "mint", "sage",
                                              "fog",     "storm", "dusk",  "blossom", "clay", "chalk"};
const std::vector<std::string_view> FOLDERS = {
    "",          "",           "projects",        "projects/alpha", "projects/beta", "journal/2023",
    "journal/2024", "journal/2025", "recipes",    "reading",        "日本語",         "日本語/メモ",
    "Archive",   "archive/old", "work/clients/a", "work/clients/b", "work/meetings", "travel",
    "ideas",     "Zürich",
};

const std::vector<std::string_view> ARABIC = {
    "النهر", "صباح", "اجتماع", "خطة", "القاهرة", "كتاب", "مدينة", "رسالة", "صديق", "الطقس", "مشروع", "في", "و",
    "مكتبة", "قهوة", "سؤال", "جواب", "نافذة", "جبل", "سوق", "تصميم", "تقرير", "فكرة", "سفر", "مطبخ", "موسيقى",
};

// The mix of scripts of the sentences: 30 % Japanese and no Arabic by default; with
// --arabic-mix, 15 % Japanese and 3 % Arabic (the rest in the same proportions as by default).
bool g_arabic_mix = false;
bool g_arabic_titles = false;

void sentence(Rng& rng, std::string& out) {
    size_t script = rng.below(20);
    if (g_arabic_mix) {
        const size_t r = rng.below(100);
        if (r < 3) {
            const size_t n = 6 + rng.below(14);
            for (size_t i = 0; i < n; ++i) {
                out += rng.pick(ARABIC);
                out += i + 1 < n ? " " : ".";
            }
            return;
        }
        script = r < 18 ? 0 : 6 + (r - 18) % 14;
    }
    if (script < 6) {  // Japanese: no spaces
        const size_t n = 6 + rng.below(14);
        for (size_t i = 0; i < n; ++i) {
            out += rng.pick(JAPANESE);
            if (i + 1 < n && rng.chance(6)) out += "、";
        }
        out += "。";
        return;
    }
    const std::vector<std::string_view>* words = &ENGLISH;
    if (script == 6 || script == 7) words = &GERMAN;
    else if (script == 8) words = &RUSSIAN;
    else if (script == 9) words = &GREEK;
    else if (script == 10) words = &TURKISH;
    const size_t n = 6 + rng.below(14);
    for (size_t i = 0; i < n; ++i) {
        std::string_view w = rng.pick(*words);
        if (i == 0 && !w.empty() && w[0] >= 'a' && w[0] <= 'z') {
            out += static_cast<char>(w[0] - 32);
            out += w.substr(1);
        } else {
            out += w;
        }
        if (words == &ENGLISH && rng.chance(40)) out += " quiet river";
        out += i + 1 < n ? " " : ".";
    }
}

std::string note_text(Rng& rng, size_t index, size_t target_bytes, bool& pinned) {
    std::string t;
    t.reserve(target_bytes + 512);
    std::string title = "Note " + std::to_string(index) + " " + std::string(rng.pick(ENGLISH));
    if (rng.chance(4)) title = std::string(rng.pick(JAPANESE)) + std::string(rng.pick(JAPANESE)) + " " + std::to_string(index);
    if (g_arabic_titles && index % 4 == 1)  // picked without the generator: the other notes stay as they are
        title = std::string(ARABIC[index * 7 % ARABIC.size()]) + " " + std::string(ARABIC[(index * 13 + 3) % ARABIC.size()]) +
                " " + std::string(ARABIC[(index * 5 + 1) % ARABIC.size()]) + " " + std::to_string(index);
    pinned = rng.chance(50);
    if (!rng.chance(10)) {
        t += "---\ntitle: " + title + "\ncolor: " + std::string(rng.pick(COLORS)) + "\n";
        if (pinned) t += "pinned: true\n";
        const size_t ntags = rng.below(4);
        if (ntags) {
            t += "tags: [";
            for (size_t i = 0; i < ntags; ++i) {
                std::string_view tag = rng.pick(TAGS);
                if (i) t += ", ";
                if (tag.find(' ') != std::string_view::npos) t += "\"" + std::string(tag) + "\"";
                else t += tag;
            }
            t += "]\n";
        }
        t += "created: 2024-0" + std::to_string(1 + rng.below(9)) + "-1" + std::to_string(rng.below(10)) + " 09:30:00\n";
        t += "updated: 2025-0" + std::to_string(1 + rng.below(9)) + "-2" + std::to_string(rng.below(8)) + " 18:05:12\n";
        t += "---\n\n";
    } else {
        pinned = false;
    }
    t += "# " + title + "\n\n";
    while (t.size() < target_bytes) {
        const size_t kind = rng.below(10);
        if (kind == 0) {
            t += "## ";
            sentence(rng, t);
            t += "\n\n";
        } else if (kind == 1) {
            for (size_t i = 0, n = 2 + rng.below(4); i < n; ++i) {
                t += rng.chance(3) ? "- [ ] " : "- ";
                sentence(rng, t);
                t += "\n";
            }
            t += "\n";
        } else {
            for (size_t i = 0, n = 2 + rng.below(5); i < n; ++i) {
                sentence(rng, t);
                t += " ";
            }
            t += "\n\n";
        }
    }
    return t;
}

bool write_all(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return ::close(fd) == 0;
}

struct NoteSizes {
    size_t min = 1500;
    size_t max = 8500;
};

std::string marker_text(size_t notes, NoteSizes sizes) {
    std::string m = "pebblenotes scan bench v1, notes=" + std::to_string(notes);
    if (sizes.min != NoteSizes{}.min || sizes.max != NoteSizes{}.max)
        m += ", sizes=" + std::to_string(sizes.min) + "-" + std::to_string(sizes.max);
    if (g_arabic_mix) m += ", arabic-mix";
    if (g_arabic_titles) m += ", arabic-titles";
    return m + "\n";
}

bool generate(const fs::path& dir, size_t notes, NoteSizes sizes) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) return false;
    for (std::string_view f : FOLDERS) fs::create_directories(dir / f, ec);
    Rng rng{20261213};
    const time_t base = 1735689600;  // 2025-01-01
    for (size_t i = 0; i < notes; ++i) {
        const size_t target = sizes.min + rng.below(sizes.max - sizes.min + 1);
        bool pinned = false;
        const std::string text = note_text(rng, i, target, pinned);
        const std::string_view folder = rng.pick(FOLDERS);
        const char* ext = rng.chance(25) ? ".markdown" : ".md";
        const fs::path path = dir / folder / ("note-" + std::to_string(i) + ext);
        if (!write_all(path, text)) return false;
        const time_t t = base + static_cast<time_t>(rng.below(300 * 86400));
        struct timeval tv[2] = {{t, 0}, {t, 0}};
        ::utimes(path.c_str(), tv);
    }
    // A few things the scan must pass over.
    fs::create_directories(dir / "node_modules/pkg", ec);
    write_all(dir / "node_modules/pkg/README.md", "# skipped\n");
    fs::create_directories(dir / ".git", ec);
    write_all(dir / ".git/HEAD", "ref: refs/heads/main\n");
    write_all(dir / "attachment.txt", "not a note\n");
    return write_all(dir / ".pn-bench", marker_text(notes, sizes));
}

// ---- Measuring ----

using Clock = std::chrono::steady_clock;

double cpu_ms(clockid_t clock) {
    struct timespec ts;
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu_ms() { return cpu_ms(CLOCK_PROCESS_CPUTIME_ID); }

// Medians of the wall time and of this thread's processor time (the second is steadier on a
// busy machine, where the wall time includes waiting for a processor), and of the processor
// time of all the process's threads.
struct Timing {
    double wall = 0;
    double cpu = 0;
    double process_cpu = 0;
};

Timing median_ms(size_t runs, const std::function<void()>& fn, const std::function<void()>& before = {}) {
    std::vector<double> wall, cpu, process;
    for (size_t i = 0; i < runs; ++i) {
        if (before) before();
        const double c0 = thread_cpu_ms();
        const double p0 = process_cpu_ms();
        const auto t0 = Clock::now();
        fn();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(thread_cpu_ms() - c0);
        process.push_back(process_cpu_ms() - p0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(process.begin(), process.end());
    return Timing{wall[wall.size() / 2], cpu[cpu.size() / 2], process[process.size() / 2]};
}

std::vector<fs::path> note_files(const fs::path& root) {
    std::vector<fs::path> out;
    (void)walk_note_files(root, {}, WalkOptions{}, [&](const fs::path& p, const struct stat*) {
        out.push_back(p);
        return true;
    });
    return out;
}

// Reads every file once into one reused buffer; returns the bytes read.
uint64_t read_every_file(const std::vector<fs::path>& files, std::string& buffer) {
    uint64_t total = 0;
    for (const fs::path& p : files) {
        int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && buffer.size() < static_cast<size_t>(st.st_size) + 1)
            buffer.resize(static_cast<size_t>(st.st_size) + 1);
        for (;;) {
            ssize_t r = ::read(fd, buffer.data(), buffer.size());
            if (r <= 0) break;
            total += static_cast<uint64_t>(r);
        }
        ::close(fd);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::temp_directory_path() / "pn-bench-workspace";
    size_t notes = 10000;
    size_t runs = 11;
    bool regenerate = false;
    bool queries_only = false;
    bool scan_only = false;
    bool generate_only = false;
    NoteSizes sizes;
    std::vector<std::string> queries = {"river", "river morning", "\"quiet river\"", "tag:travel", "東京",
                                        "東京 会議", "İstanbul", "-the", "xyzzy"};
    bool own_query = false;
    ScanOptions scan_options;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--notes" && i + 1 < argc) notes = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc) runs = std::max<size_t>(1, std::strtoull(argv[++i], nullptr, 10));
        else if (a == "--regenerate") regenerate = true;
        else if (a == "--queries-only") queries_only = true;
        else if (a == "--scan-only") scan_only = true;
        else if (a == "--generate-only") generate_only = true;
        else if (a == "--arabic-mix") g_arabic_mix = true;
        else if (a == "--arabic-titles") g_arabic_titles = true;
        else if (a == "--note-size" && i + 2 < argc) {
            sizes.min = std::strtoull(argv[++i], nullptr, 10);
            sizes.max = std::max(sizes.min, static_cast<size_t>(std::strtoull(argv[++i], nullptr, 10)));
        } else if (a == "--query" && i + 1 < argc) {
            if (!own_query) queries.clear();
            own_query = true;
            queries.emplace_back(argv[++i]);
        }
        else if (a == "--scan-threads" && i + 1 < argc) scan_options.max_threads = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--search-threads" && i + 1 < argc)
            set_search_threading(SearchThreading{std::strtoull(argv[++i], nullptr, 10), 2000});
        else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--notes N] [--runs N] [--regenerate] [--queries-only] [--scan-only] [--generate-only] [--note-size MIN MAX] [--query TEXT] [--scan-threads N] [--search-threads N] [--arabic-mix] [--arabic-titles]\n", argv[0]);
            return 2;
        }
    }

    std::string marker;
    {
        Result<FileBytes> m = read_file_bytes(dir / ".pn-bench", 256);
        if (m) marker = m->bytes;
    }
    if (regenerate || marker != marker_text(notes, sizes)) {
        std::printf("generating %zu notes in %s ...\n", notes, dir.c_str());
        const auto t0 = Clock::now();
        if (!generate(dir, notes, sizes)) {
            std::fprintf(stderr, "could not write the workspace in %s\n", dir.c_str());
            return 1;
        }
        std::printf("  done in %.0f ms\n", std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (generate_only) return 0;

    const std::vector<fs::path> files = note_files(dir);
    std::string buffer;
    const uint64_t total_bytes = read_every_file(files, buffer);  // also warms the file cache
    std::printf("workspace: %s\nnote files: %zu, total size %.1f MB\n\n", dir.c_str(), files.size(),
                static_cast<double>(total_bytes) / 1e6);

    WorkspaceScan scan;
    if (queries_only) runs = 1;
    const Timing read = median_ms(runs, [&] { (void)read_every_file(files, buffer); });
    // The same with the walk that finds the files: the floor of any scan.
    const Timing walk_read = median_ms(runs, [&] { (void)read_every_file(note_files(dir), buffer); });
    // The old note list is freed outside the timing, as a rescan frees it after its result is in.
    const Timing scanned = median_ms(
        runs, [&] { scan = build_workspace_tree(dir, {}, scan_options); }, [&] { scan = WorkspaceScan{}; });
    WorkspaceFingerprint fp;
    const Timing fingerprint = median_ms(runs, [&] { fp = workspace_fingerprint(dir, {}); });
    // What start-up needs, the scan and the fingerprint: the fingerprint's own walk on a thread
    // beside the scan, and taken from the scan's one walk.
    ScanOptions with_fingerprint = scan_options;
    with_fingerprint.fingerprint = true;
    const Timing scan_beside = median_ms(
        runs,
        [&] {
            std::future<WorkspaceFingerprint> beside =
                std::async(std::launch::async, [&] { return workspace_fingerprint(dir, {}); });
            scan = build_workspace_tree(dir, {}, scan_options);
            fp = beside.get();
        },
        [&] { scan = WorkspaceScan{}; });
    const Timing scan_taking = median_ms(
        runs, [&] { scan = build_workspace_tree(dir, {}, with_fingerprint); }, [&] { scan = WorkspaceScan{}; });

    std::printf("medians of %zu runs                wall ms     cpu ms\n", runs);
    std::printf("read every note file once     %10.2f %10.2f\n", read.wall, read.cpu);
    std::printf("walk + read every file once   %10.2f %10.2f\n", walk_read.wall, walk_read.cpu);
    std::printf("scan (build_workspace_tree)   %10.2f %10.2f\n", scanned.wall, scanned.cpu);
    std::printf("  scan / read: %.2f x (wall), %.2f x (cpu); scan / (walk + read): %.2f x (wall); target <= 1.5 x\n",
                scanned.wall / read.wall, scanned.cpu / read.cpu, scanned.wall / walk_read.wall);
    std::printf("fingerprint                   %10.2f %10.2f\n", fingerprint.wall, fingerprint.cpu);
    std::printf("scan and fingerprint (wall ms, cpu ms of all threads)\n");
    std::printf("  scan alone                  %10.2f %10.2f\n", scanned.wall, scanned.process_cpu);
    std::printf("  fingerprint's walk beside   %10.2f %10.2f\n", scan_beside.wall, scan_beside.process_cpu);
    std::printf("  taken from the scan's walk  %10.2f %10.2f%s\n", scan_taking.wall, scan_taking.process_cpu,
                scan.fingerprint == fp ? "" : "  (a different fingerprint!)");
    std::printf("  notes %zu, unreadable %llu, truncated %s, fingerprint (%llu, %llu)\n\n", scan.notes.size(),
                static_cast<unsigned long long>(scan.unreadable), scan.truncated ? "yes" : "no",
                static_cast<unsigned long long>(fp.count), static_cast<unsigned long long>(fp.newest));

    if (scan_only) return 0;
    const size_t query_runs = std::max<size_t>(runs, 31);
    {
        // The floor of any search: one pass over every lower-cased body.
        size_t found = 0;
        const Timing t = median_ms(query_runs, [&] {
            for (const Note& n : scan.notes) found += std::memchr(n.body_lower.data(), 1, n.body_lower.size()) != nullptr;
        });
        std::printf("one memchr pass over every lower-cased body  %10.2f %10.2f (%zu)\n", t.wall, t.cpu, found);
    }
    // The word index the program searches with: made at the first search, then kept.
    SearchIndex index;
    {
        const size_t threads = search_thread_count(scan.notes.size());
        const Timing made = median_ms(3, [&] {
            SearchIndex fresh;
            fresh.sync(scan.notes, threads);
            index = std::move(fresh);
        });
        std::printf("word index: made in %.2f ms (cpu of the calling thread %.2f ms, %zu threads), %zu notes, "
                    "%zu words, %.1f MB\n", made.wall, made.cpu, threads, index.indexed_notes(), index.word_count(),
                    index.memory_bytes() / 1048576.0);
    }
    {
        // What the first search after a start or a rescan pays: it brings the index up by one
        // budgeted step and reads the bodies of the notes not indexed yet. Then what one step
        // of the frame loop pays, and how many steps make the whole index.
        const std::string q = queries.empty() ? std::string("river") : queries.front();
        SearchIndex fresh;
        const Timing first = median_ms(3, [&] { (void)run_search_without_snippets(q, scan.notes, &fresh); },
                                       [&] { fresh = SearchIndex(); });
        std::printf("first search '%s' with an empty index: %.2f ms (cpu %.2f ms), %zu notes indexed by it\n",
                    q.c_str(), first.wall, first.cpu, fresh.indexed_notes());
        const size_t threads = search_thread_count(scan.notes.size());
        SearchIndex stepped;
        double worst = 0, total = 0;
        size_t steps = 0;
        while (!stepped.complete_for(scan.notes)) {
            const auto t0 = std::chrono::steady_clock::now();
            stepped.sync(scan.notes, threads, SearchIndex::STEP_TEXTS);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, ms);
            total += ms;
            ++steps;
        }
        std::printf("word index in steps of %zu texts: %zu steps, slowest %.2f ms, %.2f ms in all\n",
                    SearchIndex::STEP_TEXTS, steps, worst, total);
    }
    bool all_fast = true;
    std::printf("run_search over %zu notes (%zu threads), medians of %zu runs\n", scan.notes.size(),
                search_thread_count(scan.notes.size()), query_runs);
    std::printf("  %-30s %10s %10s %9s %12s %10s\n", "query", "wall ms", "cpu ms", "hits", "lazy wall ms",
                "lazy cpu");
    for (const std::string& q : queries) {
        SearchResult r;
        const Timing t = median_ms(query_runs, [&] { r = run_search(q, scan.notes, &index); });
        // What the results view pays: the hits without snippets, then the snippets of the first
        // page of hits.
        SearchResult lazy;
        const Timing l = median_ms(query_runs, [&] {
            lazy = run_search_without_snippets(q, scan.notes, &index);
            const size_t page = std::min<size_t>(lazy.hits.size(), 40);
            fill_hit_snippets(std::span<SearchHit>(lazy.hits).first(page), scan.notes, lazy.highlight_terms);
        });
        if (std::min(t.wall, l.wall) > 16.0) all_fast = false;
        std::printf("  %-30s %10.2f %10.2f %9zu %12.2f %10.2f\n", ("'" + q + "'").c_str(), t.wall, t.cpu,
                    r.hits.size(), l.wall, l.cpu);
    }
    std::printf("\nevery query within 16 ms (wall): %s\n", all_fast ? "yes" : "NO");
    return 0;
}
