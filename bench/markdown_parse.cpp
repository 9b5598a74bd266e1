// Markdown parse throughput on a generated corpus of realistic notes (headings, prose in
// English and Japanese with emphasis, links and code, bullet, numbered and task lists, tables,
// code blocks, quotes), next to md4c on the same bytes in the same run.
//
// Each note is parsed on its own, the way the viewer parses the open note; our parser's time
// includes building and freeing the block tree, md4c's only its callbacks (which just count).
//
// Usage: bench_markdown_parse [MEGABYTES=50] [ROUNDS=5]
#include <md4c.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "markdown/lexer.hpp"

namespace {

// Small deterministic generator (xorshift), so every run parses the same bytes.
struct Rng {
    // xorshift state must never be zero, or every later value stays zero.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Reduces by modulo, so n must be above zero.
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    // N is deduced from the array type, so only real arrays are accepted, not pointers.
    template <class T, size_t N>
    const T& pick(const T (&items)[N]) { return items[below(N)]; }
};

const char* const EN_WORDS[] = {"the", "note", "meeting", "project", "review", "draft", "plan", "budget", "release",
                                "design", "with", "for", "and", "after", "before", "today", "tomorrow", "customer",
                                "feedback", "summary", "should", "could", "version", "update", "schedule", "team",
                                "question", "answer", "idea", "write", "check", "list", "about", "during", "small"};
const char* const JA_PHRASES[] = {"今日は", "会議の", "議事録を", "まとめました", "来週までに", "資料を", "準備する",
                                  "必要があります", "プロジェクトの", "進捗は", "順調です", "確認してください",
                                  "新しい", "アイデアを", "検討中です", "予定を", "変更しました", "ありがとうございます",
                                  "東京で", "打ち合わせ", "メモ", "買い物リスト", "週末に", "読んだ本の", "感想"};
const char* const LANGS[] = {"", "cpp", "python", "rust", "bash", "json"};

std::string en_sentence(Rng& r) {
    std::string s;
    // Between 6 and 19 words.
    const size_t words = 6 + r.below(14);
    for (size_t i = 0; i < words; ++i) {
        if (i) s += ' ';
        std::string w = r.pick(EN_WORDS);
        // Cases 0 to 7 each take one word in 40, so about a fifth of words get markup or become a
        // link or URL.
        switch (r.below(40)) {
            case 0: w = "**" + w + "**"; break;
            case 1: w = "*" + w + "*"; break;
            case 2: w = "`" + w + "()`"; break;
            case 3: w = "[" + w + "](https://example.com/" + w + ")"; break;
            case 4: w = "~~" + w + "~~"; break;
            case 5: w = "==" + w + "=="; break;
            case 6: w = "https://example.org/docs/" + w; break;
            case 7: w = "_" + w + "_"; break;
            default: break;
        }
        s += w;
    }
    // One sentence in five ends in a question mark.
    s += r.below(5) == 0 ? "?" : ".";
    // Subtracting 32 uppercases an ASCII lowercase first byte. Words wrapped in markup start with
    // a symbol and stay as they are, and a bare URL becomes "Https".
    s[0] = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 32 : s[0]);
    return s;
}

std::string ja_sentence(Rng& r) {
    std::string s;
    // Between 4 and 13 phrases.
    const size_t phrases = 4 + r.below(10);
    for (size_t i = 0; i < phrases; ++i) {
        std::string p = r.pick(JA_PHRASES);
        if (r.below(25) == 0) p = "**" + p + "**";
        // The corner brackets may wrap a phrase already made bold.
        if (r.below(40) == 0) p = "「" + p + "」";
        s += p;
        if (r.below(6) == 0) s += "、";
    }
    return s + "。";
}

// One sentence in three is Japanese.
std::string sentence(Rng& r) { return r.below(3) == 0 ? ja_sentence(r) : en_sentence(r); }

// Each generated note opens with a front matter block. Because main joins several of these, later
// blocks fall inside the body.
std::string make_note(Rng& r) {
    std::string n = "---\ntitle: " + std::string(r.pick(EN_WORDS)) + " " + r.pick(JA_PHRASES) +
                    "\ntags: [work, メモ]\ncreated: 2024-05-01T10:00:00\n---\n";
    n += "# " + sentence(r) + "\n\n";
    const size_t sections = 3 + r.below(6);
    for (size_t s = 0; s < sections; ++s) {
        // Cases 0 and 1 both give prose, so paragraphs take 2 draws in 8, and the default takes 1
        // in 8.
        switch (r.below(8)) {
            case 0:
            case 1: {  // prose paragraph, several lines
                const size_t lines = 1 + r.below(5);
                for (size_t i = 0; i < lines; ++i) n += sentence(r) + (r.below(2) ? " " + sentence(r) : "") + "\n";
                break;
            }
            case 2: {  // heading
                n += std::string(2 + r.below(2), '#') + " " + sentence(r) + "\n";
                break;
            }
            case 3: {  // bullet list, nested
                const size_t items = 2 + r.below(6);
                // Indents of 0, 2 or 4 spaces nest the items.
                for (size_t i = 0; i < items; ++i) n += std::string(2 * r.below(3), ' ') + "- " + sentence(r) + "\n";
                break;
            }
            case 4: {  // tasks
                const size_t items = 2 + r.below(6);
                for (size_t i = 0; i < items; ++i) n += std::string("- [") + (r.below(2) ? "x" : " ") + "] " + sentence(r) + "\n";
                break;
            }
            case 5: {  // numbered list
                const size_t items = 2 + r.below(5);
                for (size_t i = 0; i < items; ++i) n += std::to_string(i + 1) + ". " + sentence(r) + "\n";
                break;
            }
            case 6: {  // table
                // The delimiter row aligns the columns left, right and centre.
                n += "| 項目 | value | note |\n|:--|--:|:-:|\n";
                const size_t rows = 2 + r.below(6);
                for (size_t i = 0; i < rows; ++i)
                    n += "| " + std::string(r.pick(JA_PHRASES)) + " | " + std::to_string(r.below(10000)) + " | **" + r.pick(EN_WORDS) + "** |\n";
                break;
            }
            default: {  // code block or quote
                if (r.below(2)) {
                    n += "```" + std::string(r.pick(LANGS)) + "\n";
                    const size_t lines = 2 + r.below(8);
                    for (size_t i = 0; i < lines; ++i) n += std::string(4 * r.below(3), ' ') + "let x" + std::to_string(i) + " = call(a, b) * 2; // " + r.pick(EN_WORDS) + "\n";
                    n += "```\n";
                } else {
                    n += "> " + sentence(r) + "\n> " + sentence(r) + "\n";
                }
                break;
            }
        }
        // The blank line closes the section's block before the next one starts.
        n += "\n";
    }
    return n;
}

struct Md4cCounts {
    uint64_t blocks = 0;
    uint64_t spans = 0;
    uint64_t text_bytes = 0;
};

// Returning 0 lets md_parse continue, since a nonzero return would stop it. These callbacks only
// count, so md4c's time is mostly its own parsing.
int enter_block(MD_BLOCKTYPE, void*, void* u) { ++static_cast<Md4cCounts*>(u)->blocks; return 0; }
int leave_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int enter_span(MD_SPANTYPE, void*, void* u) { ++static_cast<Md4cCounts*>(u)->spans; return 0; }
int leave_span(MD_SPANTYPE, void*, void*) { return 0; }
// Sums the length of every text run md4c reports.
int on_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* u) { static_cast<Md4cCounts*>(u)->text_bytes += size; return 0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
    // Clamped to at least one round, so the best times are always set. Text that is not a number
    // reads as 0, which yields one round here.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // 50 MB gives 52,428,800 bytes. A megabytes value of 0 leaves the corpus empty.
    const size_t target = static_cast<size_t>(megabytes * 1024 * 1024);

    Rng rng;
    std::vector<std::string> notes;
    size_t total = 0;
    // The last note may carry the total past the target.
    while (total < target) {
        std::string note;
        // One to four generated notes are joined into each corpus entry.
        const size_t parts = 1 + rng.below(4);  // notes of a few hundred bytes to some kilobytes
        for (size_t i = 0; i < parts; ++i) note += make_note(rng);
        total += note.size();
        notes.push_back(std::move(note));
    }
    std::printf("corpus: %zu notes, %.1f MB\n", notes.size(), static_cast<double>(total) / (1024 * 1024));

    MD_PARSER parser{};
    parser.abi_version = 0;
    // GitHub flags turn on tables, task lists, strikethrough and permissive autolinks, matching
    // what the corpus contains.
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = enter_block;
    parser.leave_block = leave_block;
    parser.enter_span = enter_span;
    parser.leave_span = leave_span;
    parser.text = on_text;

    double best_ours = 1e100;
    double best_md4c = 1e100;
    uint64_t blocks = 0;
    Md4cCounts counts;
    // Both parsers run in every round over the same bytes, so a burst of load hits both alike, and
    // the best time of each is kept.
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        // Reset each round, so the printed count comes from the last round only.
        blocks = 0;
        for (const std::string& note : notes) blocks += parse_markdown(note).size();
        best_ours = std::min(best_ours, seconds_since(start));

        start = std::chrono::steady_clock::now();
        // Cleared each round for the same reason as blocks.
        counts = {};
        for (const std::string& note : notes) md_parse(note.data(), static_cast<MD_SIZE>(note.size()), &parser, &counts);
        best_md4c = std::min(best_md4c, seconds_since(start));
    }

    // One large note (4 MiB, the largest note the program opens), parsed repeatedly the way
    // the viewer parses the open note on every frame.
    std::string big;
    for (const std::string& note : notes) {
        // 4u << 20 is 4,194,304 bytes. Joining stops at the first note that would pass it, so big
        // never exceeds 4 MiB; a smaller corpus goes in whole.
        if (big.size() + note.size() > (4u << 20)) break;
        big += note;
    }
    double best_big = 1e100;
    double best_big_md4c = 1e100;
    size_t big_blocks = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        big_blocks = parse_markdown(big).size();
        best_big = std::min(best_big, seconds_since(start));
        start = std::chrono::steady_clock::now();
        // Fresh counts each round; these are never printed.
        Md4cCounts big_counts;
        md_parse(big.data(), static_cast<MD_SIZE>(big.size()), &parser, &big_counts);
        best_big_md4c = std::min(best_big_md4c, seconds_since(start));
    }

    // Throughput is the corpus size divided by the best time: 50 MB in 0.25 s gives 200 MB/s.
    const double mb = static_cast<double>(total) / (1024 * 1024);
    std::printf("pebblenotes parser: %8.1f MB/s  (%.3f s, %llu top-level blocks)\n", mb / best_ours, best_ours,
                static_cast<unsigned long long>(blocks));
    std::printf("md4c (GitHub flags): %7.1f MB/s  (%.3f s, %llu blocks, %llu spans)\n", mb / best_md4c, best_md4c,
                static_cast<unsigned long long>(counts.blocks), static_cast<unsigned long long>(counts.spans));
    // md4c's time divided by ours, so a value above 1 means ours was faster: 0.30 / 0.25 gives
    // 1.20.
    std::printf("ratio ours / md4c:   %7.2f\n", best_md4c / best_ours);
    const double big_mb = static_cast<double>(big.size()) / (1024 * 1024);
    std::printf("one %.1f MB note:     %7.1f MB/s  (%.3f s, %zu blocks)\n", big_mb, big_mb / best_big, best_big, big_blocks);
    std::printf("md4c, the same note: %7.1f MB/s  (%.3f s)\n", big_mb / best_big_md4c, best_big_md4c);
    std::printf("one note ratio ours / md4c: %.2f\n", best_big_md4c / best_big);
    return 0;
}
