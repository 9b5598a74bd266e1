// Frame times of the assistant panel holding a 50 MB answer in a headless ImGui context, in the
// raw view and the rendered view: the frames while the answer streams in (64 KB a frame), the
// frames that lay out a whole answer that arrived at once, and an idle frame. Prints the
// slowest and the mean frame of each phase and the resident memory.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "fonts/palette.hpp"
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
    streaming.print(raw ? "raw: streaming 50 MB, 64 KB a frame" : "rendered: streaming 50 MB, 64 KB a frame");
    s.assist_status = AssistStatus::Done;
    Phase idle;
    for (int i = 0; i < 20; ++i) idle.add(frame(s));
    idle.print(raw ? "raw: idle" : "rendered: idle");
    // The whole answer at once (a whole-answer event): laid out over the next frames.
    s.assist_answer = answer;
    ++s.assist_text_resets;
    Phase whole;
    for (int i = 0; i < 200; ++i) whole.add(frame(s));
    whole.print(raw ? "raw: 50 MB arriving at once, 200 frames" : "rendered: 50 MB arriving at once, 200 frames");
}

}  // namespace

int main(int argc, char** argv) {
    HeadlessContext h;
    // The panel's fields want the keys the toolkit's keyboard navigation asks for.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) ImGui::GetIO().KeyMap[key] = key;
    const std::string answer = big_answer(size_t(50) << 20);
    const bool rendered = argc > 1 && std::string_view(argv[1]) == "--rendered";
    run(!rendered, answer);
    return 0;
}
