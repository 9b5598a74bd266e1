// Frame times of the assistant panel holding a 50 MB answer in a headless ImGui context, in the
// raw view and the rendered view: the frames while the answer streams in (64 KB a frame), the
// frames that lay out a whole answer that arrived at once, and an idle frame. Prints the
// slowest and the mean frame of each phase and the resident memory.
//
//   bench_ui_assist_panel_frame [--rendered] [--scripts] [--one-line] [--mb N]
//
// --scripts: an answer of Arabic and Hindi lines (with some English), shaped with the machine's
// script fonts, so that the rows in view are shaped in every frame.
// --one-line: an answer that is one line with no line feed ("hugeword " repeated), N MB (50 when
// not given).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "fonts/font_index.hpp"
#include "fonts/palette.hpp"
#include "shape/script_fonts.hpp"
#include "state/state.hpp"
#include "ui/assistant_panel.hpp"

#include "support/headless.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string big_answer(size_t bytes) {
    std::string text;
    int n = 0;
    while (text.size() < bytes)
        text += "Line " + std::to_string(n++) + ": the quick brown fox jumps over the lazy dog, again and again.\n";
    return text;
}

std::string one_line_answer(size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) text += "hugeword ";
    return text;
}

// The same length in lines of Arabic, Hindi and English, right-to-left paragraphs among them.
std::string big_script_answer(size_t bytes) {
    const char* lines[] = {
        "\u0627\u0644\u0633\u0637\u0631 \u0627\u0644\u0639\u0631\u0628\u064A: \u0627\u0644\u062B\u0639\u0644\u0628 "
        "\u0627\u0644\u0628\u0646\u064A \u0627\u0644\u0633\u0631\u064A\u0639 \u064A\u0642\u0641\u0632 \u0641\u0648\u0642 "
        "\u0627\u0644\u0643\u0644\u0628 \u0627\u0644\u0643\u0633\u0648\u0644 \u0645\u0631\u0629 \u0628\u0639\u062F "
        "\u0645\u0631\u0629 (fox) ",
        "\u0939\u093F\u0928\u094D\u0926\u0940 \u092A\u0902\u0915\u094D\u0924\u093F: \u0924\u0947\u091C\u093C "
        "\u092D\u0942\u0930\u0940 \u0932\u094B\u092E\u0921\u093C\u0940 \u0906\u0932\u0938\u0940 \u0915\u0941\u0924\u094D"
        "\u0924\u0947 \u0915\u0947 \u090A\u092A\u0930 \u0938\u0947 \u0915\u0942\u0926\u0924\u0940 \u0939\u0948 ",
        "Line: the quick brown fox jumps over the lazy dog, again and again. ",
    };
    std::string text;
    int n = 0;
    while (text.size() < bytes) {
        text += lines[n % 3];
        text += std::to_string(n++) + "\n";
    }
    return text;
}

double frame(AppState& s) {
    const auto start = Clock::now();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(900, 0));
    ImGui::SetNextWindowSize(ImVec2(370, 900));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    std::vector<AppAction> out;
    assistant_panel(s, s.ui, out);
    ImGui::End();
    ImGui::Render();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Turns the raw view on or off (the panel keeps the choice in the toolkit's storage).
void set_raw(bool raw) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("pn-assist-body") != std::string_view::npos)
            w->StateStorage.SetBool(w->GetID("pn-assist-raw"), raw);
}

long resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

struct Phase {
    double worst = 0, total = 0;
    int frames = 0;
    void add(double ms) {
        worst = std::max(worst, ms);
        total += ms;
        ++frames;
    }
    void print(const char* what) const {
        std::printf("%-44s frames %6d  slowest %8.2f ms  mean %6.2f ms  rss %ld MB\n", what, frames, worst,
                    frames ? total / frames : 0.0, resident_mb());
    }
};

void run(bool raw, const std::string& answer) {
    AppState s;
    s.palette = theme_palette(Theme::KeepLight);
    s.config.provider = Provider::AnthropicApi;
    s.config.api_key = "sk-bench";
    s.assist_result_id = s.assist_request_id = "proofread";
    s.assist_status = AssistStatus::Running;
    s.assist_answer = "Start\n";
    frame(s);
    set_raw(raw);
    frame(s);
    Phase streaming;
    for (size_t at = 0; at < answer.size(); at += 64 * 1024) {
        s.assist_answer.append(answer, at, 64 * 1024);
        streaming.add(frame(s));
    }
    streaming.print(raw ? "raw: streaming, 64 KB a frame" : "rendered: streaming, 64 KB a frame");
    s.assist_status = AssistStatus::Done;
    Phase idle;
    for (int i = 0; i < 20; ++i) idle.add(frame(s));
    idle.print(raw ? "raw: idle" : "rendered: idle");
    // The whole answer at once (a whole-answer event): laid out over the next frames.
    s.assist_answer = answer;
    ++s.assist_text_resets;
    Phase whole;
    for (int i = 0; i < 200; ++i) whole.add(frame(s));
    whole.print(raw ? "raw: arriving at once, 200 frames" : "rendered: arriving at once, 200 frames");
}

}  // namespace

int main(int argc, char** argv) {
    HeadlessContext h;
    // The panel's fields want the keys the toolkit's keyboard navigation asks for.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) ImGui::GetIO().KeyMap[key] = key;
    bool rendered = false, scripts = false, one_line = false;
    size_t mb = 50;
    for (int i = 1; i < argc; ++i) {
        rendered = rendered || std::string_view(argv[i]) == "--rendered";
        scripts = scripts || std::string_view(argv[i]) == "--scripts";
        one_line = one_line || std::string_view(argv[i]) == "--one-line";
        if (std::string_view(argv[i]) == "--mb" && i + 1 < argc) mb = std::stoul(argv[++i]);
    }
    if (scripts) {
        FontIndex index;
        scan_font_dir("/usr/share/fonts", 0, index);
        std::printf("script fonts: %zu\n", load_script_fonts(index).size());
    }
    const size_t bytes = mb << 20;
    const std::string answer =
        one_line ? one_line_answer(bytes) : scripts ? big_script_answer(bytes) : big_answer(bytes);
    run(!rendered, answer);
    return 0;
}
