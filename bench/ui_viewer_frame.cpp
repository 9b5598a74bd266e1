// Time of one frame of the Markdown viewer showing a 1 MB note in a headless ImGui context:
// the first frame (parse and layout of what is visible), an idle redraw, a frame while
// scrolling (new blocks come into view), and a frame after an edit (the text changed, so it is
// parsed again).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "fonts/palette.hpp"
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

void BM_FirstFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    const std::string text = big_note();
    const Palette pal = theme_palette(Theme::KeepLight);
    for (auto _ : bs) {
        ViewerCache cache;
        run_frame(cache, text, pal);
    }
    bs.counters["note_bytes"] = static_cast<double>(text.size());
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

// Scrolls 120 points per frame from the top while the layout is still being completed.
void BM_ScrollFrameOf1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    const std::string text = big_note();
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

}  // namespace

BENCHMARK_MAIN();
