// Time of one frame of the note editor when a key is typed into a 1 MB note, when the caret
// moves by an arrow key in it, and of a frame with nothing typed, in a headless ImGui context.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "ui/text_editor.hpp"

#include "support/headless.hpp"

namespace {
std::string big_note() {
    std::string text;
    const char* para =
        "Pebblenotes keeps every note as a plain Markdown file; this paragraph is long enough to wrap "
        "several times in the editor pane, and it mixes 日本語の文章 with English words. ";
    while (text.size() < (1u << 20)) {
        for (int i = 0; i < 3; ++i) text += para;
        text += "\n\n- a list item\n- [ ] a task\n\n";
    }
    return text;
}

void run_frame(std::string& text, EditorState& st, const TextEditorOptions& opt) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 800));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    text_editor("editor", text, st, opt);
    ImGui::End();
    ImGui::Render();
}

// The editor focused on `text` with its caret in the middle of the 1 MB note, after two frames.
void focus_with_caret_in_the_middle(std::string& text, EditorState& st, TextEditorOptions& opt) {
    opt.width = 860;
    opt.request_focus = true;
    run_frame(text, st, opt);
    opt.request_focus = false;
    opt.set_selection = std::make_pair(size_t{500000}, size_t{500000});
    run_frame(text, st, opt);
    opt.set_selection.reset();
}

// Keys typed into the middle of the 1 MB note, one frame each. With `compare_text` every frame is
// told that the text was written from outside, so that the editor compares the whole text with
// its shadow at the start of each frame (what it did on every frame before it kept where it left
// the text).
void type_into_1mb_note(benchmark::State& bs, bool compare_text) {
    HeadlessContext h;
    std::string text = big_note();
    EditorState st;
    TextEditorOptions opt;
    focus_with_caret_in_the_middle(text, st, opt);
    for (auto _ : bs) {
        if (compare_text) st.written_outside = true;
        ImGui::GetIO().AddInputCharacter('x');
        run_frame(text, st, opt);
    }
    bs.counters["note_bytes"] = static_cast<double>(text.size());
}

void BM_KeystrokeIn1MBNote(benchmark::State& bs) { type_into_1mb_note(bs, false); }
BENCHMARK(BM_KeystrokeIn1MBNote)->Unit(benchmark::kMillisecond);

void BM_KeystrokeIn1MBNoteComparingTheText(benchmark::State& bs) { type_into_1mb_note(bs, true); }
BENCHMARK(BM_KeystrokeIn1MBNoteComparingTheText)->Unit(benchmark::kMillisecond);

// The caret moved by arrow keys in the middle of the 1 MB note: a press of Right, then one of
// Left, each a frame with the key down and a frame with it up (each move looks up the
// user-perceived character beside the caret).
void BM_CaretMoveIn1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    std::string text = big_note();
    EditorState st;
    TextEditorOptions opt;
    focus_with_caret_in_the_middle(text, st, opt);
    bool right = true;
    for (auto _ : bs) {
        const int key = right ? ImGuiKey_RightArrow : ImGuiKey_LeftArrow;
        io.KeysDown[key] = true;
        run_frame(text, st, opt);
        io.KeysDown[key] = false;
        run_frame(text, st, opt);
        right = !right;
    }
    bs.counters["note_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CaretMoveIn1MBNote)->Unit(benchmark::kMillisecond);

void BM_IdleFrameWith1MBNote(benchmark::State& bs) {
    HeadlessContext h;
    std::string text = big_note();
    EditorState st;
    TextEditorOptions opt;
    opt.width = 860;
    run_frame(text, st, opt);
    for (auto _ : bs) run_frame(text, st, opt);
}
BENCHMARK(BM_IdleFrameWith1MBNote)->Unit(benchmark::kMillisecond);

void BM_FullLayout1MB(benchmark::State& bs) {
    HeadlessContext h;
    std::string text = big_note();
    std::vector<VisualLine> lines;
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const CharWidth width = font_char_width(font, font->FontSize);
    for (auto _ : bs) {
        layout_all(text, 860, width, lines);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_FullLayout1MB)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
