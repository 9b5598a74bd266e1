// PDF export through the real headless Chromium that scripts/setup installs, checked with
// poppler's pdfinfo and pdftotext. The ten exports (five papers, both orientations) run at once:
// each has its own thread, print server, profile and partial file, as the worker allows. Ten
// browsers at once on a busy machine take minutes (92 s at a load of 40 on 8 cores): each may
// take as long as the test's hang guard allows, well past the program's own limit for one export.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "print/export.hpp"
#include "print/html.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

// How long one of the ten browsers may take: a hang guard, below CTest's limit for the whole test
// (600 s in scripts/test) so that a browser that hangs is reported by the test itself.
constexpr std::chrono::milliseconds CHROMIUM_HANG_GUARD = 4 * HANG_GUARD;

struct Paper {
    PaperSize paper;
    const char* name;
    double width_pt, height_pt;  // portrait
};
constexpr double MM = 72.0 / 25.4;
const Paper PAPERS[] = {
    {PaperSize::A4, "A4", 210 * MM, 297 * MM},     {PaperSize::A3, "A3", 297 * MM, 420 * MM},
    {PaperSize::B5, "B5", 182 * MM, 257 * MM},     {PaperSize::Letter, "Letter", 612, 792},
    {PaperSize::Legal, "Legal", 612, 1008},
};

struct Note {
    const char* title;
    const char* markdown;
    const char* expect;  // a piece of its text that pdftotext must find
};
const Note NOTES[] = {
    {"Shopping", "# Shopping\n\nBuy **fresh bread** and apples.\n", "Buy fresh bread and apples."},
    {"買い物", "# 買い物\n\n新しいパンとりんごを買う。\n", "新しいパンとりんごを買う。"},
    {"تسوق", "# تسوق\n\nاشتر خبزا طازجا\n", "اشتر خبزا طازجا"},
};

std::string run_tool(const std::vector<std::string>& argv) {
    Result<CommandOutput> out = run_command(argv);
    EXPECT_TRUE(out.ok()) << argv[0] << ": " << out.error();
    return out ? out->out : std::string();
}

// Drops the bidi marks pdftotext puts around right-to-left and mixed runs.
std::string without_bidi_marks(std::string text) {
    for (const char* mark : {"\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e"}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::string_view(mark).size());
    }
    return text;
}

TEST(RealChromium, PageSizesOfEveryPaperAndTextOfThreeScripts) {
    if (!find_chromium_browser()) GTEST_SKIP() << "no Chromium-based browser installed (scripts/setup installs chromium)";
    if (find_on_path("pdfinfo").empty() || find_on_path("pdftotext").empty()) GTEST_SKIP() << "poppler-utils missing";
    IsolatedHome home;
    TempDir out;

    struct Run {
        const Paper* paper;
        bool landscape;
        const Note* note;
        fs::path pdf;
        std::optional<ExportResult> result;
        double seconds = 0;
    };
    std::vector<Run> runs;
    size_t n = 0;
    for (const Paper& p : PAPERS) {
        for (bool landscape : {false, true}) {
            const Note* note = &NOTES[n++ % std::size(NOTES)];
            runs.push_back({&p, landscape, note, out / (std::string(p.name) + (landscape ? "-landscape" : "") + ".pdf"), {}});
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (Run& r : runs) {
        threads.emplace_back([&r] {
            const auto start = std::chrono::steady_clock::now();
            PrintOptions options;
            options.paper = r.paper->paper;
            options.landscape = r.landscape;
            PageTexts texts;
            texts.title = r.note->title;
            texts.path = std::string(r.note->title) + ".md";
            texts.stamp = "Created: 2026-01-01 00:00";
            texts.empty_text = "(Nothing written yet)";
            texts.lang = "en";
            Result<std::string> nonce = random_hex_token(16);
            ASSERT_TRUE(nonce.ok());
            auto [sender, receiver] = Channel<ExportResult>::make();
            run_export_job(ExportJob{build_export_html(parse_markdown(r.note->markdown), texts, options, *nonce, true),
                                     page_policy(*nonce, true), r.pdf, ExportFormat::Pdf, sender, {},
                                     CHROMIUM_HANG_GUARD});
            r.result = receiver.try_recv();
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (std::thread& t : threads) t.join();
    const double all = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("ten PDF exports at once took %.1f s\n", all);

    const std::regex size_line(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
    for (const Run& r : runs) {
        const std::string label = std::string(r.paper->name) + (r.landscape ? " landscape" : " portrait");
        ASSERT_TRUE(r.result.has_value()) << label;
        ASSERT_TRUE(r.result->ok()) << label << ": " << r.result->error();
        std::printf("  %s: %.1f s\n", label.c_str(), r.seconds);
        const std::string info = run_tool({"pdfinfo", r.pdf.string()});
        std::smatch m;
        ASSERT_TRUE(std::regex_search(info, m, size_line)) << info;
        const double w = std::stod(m[1]), h = std::stod(m[2]);
        const double want_w = r.landscape ? r.paper->height_pt : r.paper->width_pt;
        const double want_h = r.landscape ? r.paper->width_pt : r.paper->height_pt;
        EXPECT_NEAR(w, want_w, 2.0) << label;
        EXPECT_NEAR(h, want_h, 2.0) << label;
        const std::string text = without_bidi_marks(run_tool({"pdftotext", "-enc", "UTF-8", r.pdf.string(), "-"}));
        EXPECT_NE(text.find(r.note->expect), std::string::npos) << label << ":\n" << text;
    }
    // Nothing but the ten PDFs is left.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out.path())) files += e.path().extension() == ".pdf";
    EXPECT_EQ(files, runs.size());
}

}  // namespace
