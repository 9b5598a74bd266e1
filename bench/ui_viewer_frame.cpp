// Time of one frame of the Markdown viewer showing a 1 MB note in a headless ImGui context:
// the first frame (parse and layout of what is visible), an idle redraw, a frame while
// scrolling (new blocks come into view), and a frame after an edit (the text changed, so it is
// parsed again); and the first and scrolling frames of a 1 MB note of Arabic lines with Latin
// words, bold and italic runs, shaped with the machine's script fonts.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "fonts/font_index.hpp"
#include "fonts/palette.hpp"
#include "shape/script_fonts.hpp"
#include "ui/markdown_view.hpp"

#include "support/headless.hpp"

namespace {

std::string big_note() {
    std::string text;
    int n = 0;
    while (text.size() < (1u << 20)) {
        text += "## Section " + std::to_string(n++) + "\n\n";
        text += "Pebblenotes keeps every note as a plain **Markdown** file; this paragraph is long enough to "
                "wrap several times in the viewer pane, with `inline code`, a [link](https://example.org/a) "
                "and 日本語の文章が混ざっていて、スペースなしで折り返されます。\n";
        text += "A second row of the same paragraph with *emphasis* and ~~strike~~.\n\n";
        text += "- a list item\n  - nested item\n- [ ] a task to do\n- [x] a task done\n\n";
        text += "> A quoted line of text.\n\n";
        text += "| name | value |\n|---|--:|\n| alpha | 1 |\n| beta | 22 |\n\n";
        text += "```cpp\nint main() {\n    return 0;\n}\n```\n\n";
    }
    return text;
}

ViewerDrawResult run_frame(ViewerCache& cache, const std::string& text, const Palette& pal, float scroll_to = -1) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 860));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::BeginChild("pn-viewer-scroll");
    if (scroll_to >= 0) ImGui::SetScrollY(scroll_to);
    ViewerDrawResult r = viewer_draw_note(cache, text, pal, 14.5f, 13.5f, ignore_task_toggle);
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    return r;
}

// The first frame of `text` in a new viewer, again and again.
void first_frames(benchmark::State& bs, const std::string& text) {
    const Palette pal = theme_palette(Theme::KeepLight);
    for (auto _ : bs) {
        ViewerCache cache;
        run_frame(cache, text, pal);
    }
    bs.counters["note_bytes"] = static_cast<double>(text.size());
}

// Scrolls 120 points per frame from the top while the layout is still being completed (each
// frame lays out the blocks that come into view and some more).
void scroll_frames(benchmark::State& bs, const std::string& text) {
    const Palette pal = theme_palette(Theme::KeepLight);
    ViewerCache cache;
    float y = 0;
    run_frame(cache, text, pal);
    for (auto _ : bs) {
        y += 120;
        if (y > cache.doc.total_height) y = 0;
        run_frame(cache, text, pal, y);
    }
}

void BM_FirstFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    first_frames(bs, big_note());
}
BENCHMARK(BM_FirstFrameOf1MBNote)->Unit(benchmark::kMillisecond);

void BM_IdleFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    const std::string text = big_note();
    const Palette pal = theme_palette(Theme::KeepLight);
    ViewerCache cache;
    run_frame(cache, text, pal, 400000);
    for (int i = 0; i < 3; ++i) run_frame(cache, text, pal);
    for (auto _ : bs) run_frame(cache, text, pal);
}
BENCHMARK(BM_IdleFrameOf1MBNote)->Unit(benchmark::kMillisecond);

void BM_ScrollFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    scroll_frames(bs, big_note());
}
BENCHMARK(BM_ScrollFrameOf1MBNote)->Unit(benchmark::kMillisecond);

// Jumps to a far place each frame (a layout that is not ready there yet, for the first rounds).
void BM_JumpFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    const std::string text = big_note();
    const Palette pal = theme_palette(Theme::KeepLight);
    for (auto _ : bs) {
        bs.PauseTiming();
        ViewerCache cache;
        run_frame(cache, text, pal);
        run_frame(cache, text, pal, 1e9f);  // the scroll lands in the next frame
        bs.ResumeTiming();
        run_frame(cache, text, pal);
    }
}
BENCHMARK(BM_JumpFrameOf1MBNote)->Unit(benchmark::kMillisecond);

// The text changes every frame (as while typing in the split view).
void BM_EditFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    std::string text = big_note();
    const Palette pal = theme_palette(Theme::KeepLight);
    ViewerCache cache;
    run_frame(cache, text, pal, 300000);
    run_frame(cache, text, pal);
    for (auto _ : bs) {
        text.insert(text.size() / 2, "x");
        run_frame(cache, text, pal);
    }
}
BENCHMARK(BM_EditFrameOf1MBNote)->Unit(benchmark::kMillisecond);

// A 1 MB note of Arabic paragraphs and headings with Latin words, bold and italic runs, links
// and Hindi, shaped with the machine's script fonts: lines of several directions and styles.
std::string mixed_note() {
    std::string text;
    int n = 0;
    while (text.size() < (1u << 20)) {
        text += "## \u0627\u0644\u0642\u0633\u0645 " + std::to_string(n++) + " Section **\u0639\u0631\u064A\u0636**\n\n";
        text += "# H1 \u0639\u0646\u0648\u0627\u0646 **\u0639\u0631\u064A\u0636** \u0648*\u0645\u0627\u0626\u0644* \U0001F600\n\n";
        text += "\u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064A \u0637\u0648\u064A\u0644 **\u0628\u062E\u0637 "
                "\u0639\u0631\u064A\u0636** \u0648*\u0645\u0627\u0626\u0644* with English words, version 2.0, a "
                "[\u0631\u0627\u0628\u0637](https://example.org/a) \u0648\u0647\u0646\u062F\u064A "
                "\u0939\u093F\u0928\u094D\u0926\u0940 \u0641\u064A \u0627\u0644\u0633\u0637\u0631 "
                "\u0627\u0644\u0630\u064A \u064A\u0644\u062A\u0641 \u0639\u062F\u0629 \u0645\u0631\u0627\u062A.\n";
        text += "A Latin line with \u0643\u0644\u0645\u0627\u062A \u0639\u0631\u0628\u064A\u0629 and *italic* words "
                "\u0648**\u063A\u0627\u0645\u0642** again, wrapping in the pane.\n\n";
        text += "- \u0639\u0646\u0635\u0631 \u0641\u064A \u0642\u0627\u0626\u0645\u0629\n- a Latin item\n\n";
    }
    return text;
}

// The machine's script fonts, loaded once, so that the layout shapes as the program does.
void load_machine_script_fonts() {
    static const bool loaded = [] {
        FontIndex index;
        scan_font_dir("/usr/share/fonts", 0, index);
        (void)load_script_fonts(index);
        return true;
    }();
    (void)loaded;
}

void BM_FirstFrameOfMixedArabicNote(benchmark::State& bs) {
    HeadlessContext h;
    load_machine_script_fonts();
    first_frames(bs, mixed_note());
}
BENCHMARK(BM_FirstFrameOfMixedArabicNote)->Unit(benchmark::kMillisecond);

void BM_ScrollFrameOfMixedArabicNote(benchmark::State& bs) {
    HeadlessContext h;
    load_machine_script_fonts();
    scroll_frames(bs, mixed_note());
}
BENCHMARK(BM_ScrollFrameOfMixedArabicNote)->Unit(benchmark::kMillisecond);


}  // namespace

BENCHMARK_MAIN();
