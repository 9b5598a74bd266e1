// Font atlas build time and texture size while a Japanese note is in view: the viewer draws a
// note of Japanese text with headings, bold, italic and code, the atlas is rebuilt with the
// characters it asked for, and each iteration then builds the atlas again. The texture size and
// glyph count are reported as counters. Two notes: a short one, and one holding the 2,999
// common Japanese ideographs and kana of ImGui's Japanese ranges (a large workspace's worth).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "fonts/install.hpp"
#include "fonts/palette.hpp"
#include "ui/markdown_view.hpp"
#include "text/utf8.hpp"
#include "ui/font_atlas.hpp"

#include "support/headless.hpp"

namespace {

const char* SHORT_NOTE =
    "# 会議のメモ\n\n## 来週の予定\n\n今日は**新しい機能**について話し合いました。*次回*までに資料を"
    "用意します。`make build` で試せます。\n\n```\nint main() { return 0; }\n```\n\n"
    "- 日本語の文章が混ざっていて、スペースなしで折り返されます。\n- **太字**と*斜体*と普通の文字。\n";

std::string large_note() {
    std::string text = std::string(SHORT_NOTE) + "\n";
    const ImWchar* ranges = ImGui::GetIO().Fonts->GetGlyphRangesJapanese();
    int n = 0;
    for (const ImWchar* r = ranges; r[0]; r += 2)
        for (ImWchar c = r[0]; c <= r[1]; ++c) {
            if (c < 0x3000) continue;
            append_utf8(text, c);
            if (++n % 60 == 0) text += "\n\n";
        }
    // Some headings and bold text in Japanese, as notes have them.
    text += "\n# 見出しの漢字\n\n**太字の段落には多くの漢字が入ります：東京都千代田区丸の内一丁目**\n";
    return text;
}

void draw_frame(const std::string& text, const Palette& pal) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 860));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ViewerCache cache;
    for (int i = 0; i < 50; ++i) viewer_draw_note(cache, text, pal, 14.5f, 13.5f, ignore_task_toggle);
    ImGui::End();
    ImGui::Render();
}

// The program's atlas with the system fonts and the characters of a note drawn in the viewer.
FontAtlasManager& atlas_for_note(const std::string& text) {
    FontDefinitions defs;
    install_fonts(defs, FontPairing::Gothic, Script::Latin);
    FontAtlasManager& atlas = font_atlas();
    atlas.set_definitions(std::move(defs));
    const Palette& pal = theme_palette(Theme::KeepLight);
    for (int i = 0; i < 3; ++i) {
        atlas.rebuild_if_needed();
        ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        draw_frame(text, pal);
    }
    return atlas;
}

void atlas_with_note(benchmark::State& state, const std::string& text) {
    HeadlessContext h;
    FontAtlasManager& atlas = atlas_for_note(text);
    for (auto _ : state) atlas.build();
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    const AtlasStats& s = atlas.stats();
    state.counters["tex_w"] = s.tex_width;
    state.counters["tex_h"] = s.tex_height;
    state.counters["tex_MiB"] = double(s.tex_width) * s.tex_height / (1024.0 * 1024.0);  // one byte a pixel
    state.counters["glyphs"] = s.glyphs;
    state.counters["wanted"] = static_cast<double>(s.wanted_code_points);
}

void BM_AtlasShortJapaneseNote(benchmark::State& state) { atlas_with_note(state, SHORT_NOTE); }
void BM_AtlasLargeJapaneseNote(benchmark::State& state) {
    HeadlessContext h;  // for the ranges table
    const std::string text = large_note();
    atlas_with_note(state, text);
}

// One new ideograph added to the large note's built atlas, as typing one does: rasterised at
// every baked size and packed into the texture's free rows. The first addition also opens the
// FreeType faces it needs (reported as first_add_ms).
void BM_AtlasAddOneIdeograph(benchmark::State& state) {
    HeadlessContext h;
    FontAtlasManager& atlas = atlas_for_note(large_note());
    atlas.build();
    const int builds = atlas.stats().builds;
    char32_t c = 0x9F00;  // rare ideographs, not in the note
    auto add_one = [&] {
        while (atlas.is_wanted(c)) ++c;
        atlas.want_code_point(c);
        atlas.rebuild_if_needed();
        atlas.take_texture_change();
    };
    add_one();
    state.counters["first_add_ms"] = atlas.stats().add_ms;
    for (auto _ : state) add_one();
    state.counters["full_builds"] = atlas.stats().builds - builds;
    state.counters["tex_h"] = atlas.stats().tex_height;
}
}  // namespace

BENCHMARK(BM_AtlasShortJapaneseNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasLargeJapaneseNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasAddOneIdeograph)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK_MAIN();
