// Texts that share a row with taller items stand in the middle of that row: the print dialog's
// grid labels beside their option pills, and the small "Default" beside a printer's name. Drawn
// with the fonts of each interface script (Latin, Japanese, Arabic, Devanagari), whose faces have
// different ascents and descents: the middle of the letters' ink is what the eye compares.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <optional>
#include <string>

#include "font_parking.hpp"
#include "fonts/install.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "text/utf8.hpp"
#include "ui/dialog.hpp"
#include "ui/font_atlas.hpp"
#include "ui/print_dialogs.hpp"
#include "ui/test_registry.hpp"
#include "ui/theme.hpp"

namespace {

struct Ink {
    float top = FLT_MAX, bottom = -FLT_MAX;
    float middle() const { return (top + bottom) * 0.5f; }
};

// The vertical extent of the letters of a drawn text, from the glyphs of the face it was drawn
// with (spaces and other empty glyphs count for nothing).
std::optional<Ink> ink_of(const DrawnText& t) {
    if (!t.font) return std::nullopt;
    const float scale = t.size / t.font->FontSize;
    Ink ink;
    for (char32_t c : to_utf32(t.text)) {
        const ImFontGlyph* g = t.font->FindGlyph(static_cast<ImWchar>(c));
        if (!g || !g->Visible) continue;
        ink.top = std::min(ink.top, t.pos.y + g->Y0 * scale);
        ink.bottom = std::max(ink.bottom, t.pos.y + g->Y1 * scale);
    }
    if (ink.top > ink.bottom) return std::nullopt;
    return ink;
}

std::optional<DrawnText> drawn_text(std::string_view text) {
    for (const DrawnText& t : test_registry_texts())
        if (t.text == text) return t;
    return std::nullopt;
}

// `text`, and the first `next` drawn after it (a word of a longer text drawn earlier is not it).
std::optional<std::pair<DrawnText, DrawnText>> drawn_pair(std::string_view text, std::string_view next) {
    std::optional<DrawnText> first;
    for (const DrawnText& t : test_registry_texts()) {
        if (t.text == text) first = t;
        else if (first && t.text == next) return std::make_pair(*first, t);
    }
    return std::nullopt;
}

struct Language {
    const char* code;
    Script script;
};

class RowCentring : public ::testing::TestWithParam<Language> {
protected:
    std::optional<HeadlessUi> ui;
    Palette palette = theme_palette(Theme::KeepLight);
    std::optional<DialogNote> note = DialogNote{"Plan", "work/plan.md"};
    PrintOptions options;
    std::optional<PrinterList> printers = PrinterList(std::vector<PrinterInfo>{{"Office", true}, {"lab", false}});

    void SetUp() override {
        register_text_shaping();
        const std::optional<uint8_t> lang = language_index_for_code(GetParam().code);
        ASSERT_TRUE(lang);
        set_ui_language(*lang);
        FontDefinitions defs;
        install_fonts(defs, FontPairing::Gothic, GetParam().script);
        font_atlas().set_definitions(std::move(defs));
        ui.emplace(ImVec2(1000, 800));
        bake_fonts_here();
    }
    void TearDown() override {
        set_ui_language(LANG_ENGLISH);
        park_fonts();
    }
    // Draws until the atlas holds every character drawn, as the window rebuilds between frames.
    void draw_settled(std::function<void()> body) {
        ui->set_frame(std::move(body));
        for (int i = 0; i < 4; ++i) {
            ui->frame(2);
            if (font_atlas().rebuild_if_needed()) ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        }
        ui->frame(2);
    }
    // The print dialog with a note and two printers, the first the default.
    void draw_print_dialog() {
        draw_settled([this] {
            PrintDialogFlags flags;
            bool open = true;
            if (begin_dialog_window("pn-dialog-print", "Print", palette, &open))
                print_dialog(palette, note, options, printers, flags);
            end_dialog_window();
        });
    }
    // The text as the widgets draw it: shaped where its script needs it.
    static std::string as_drawn(std::string_view text) {
        return needs_shaping(text) ? shape_text(text, false).str() : std::string(text);
    }
    static void expect_ink_in_middle(const DrawnText& t, float row_top, float row_bottom) {
        const std::optional<Ink> ink = ink_of(t);
        ASSERT_TRUE(ink) << t.text;
        EXPECT_NEAR(ink->middle(), (row_top + row_bottom) * 0.5f, 1.5f)
            << t.text << ": ink " << ink->top << ".." << ink->bottom << " in the row " << row_top << ".." << row_bottom;
    }
    void expect_in_middle(std::string_view text, float row_top, float row_bottom) {
        std::optional<DrawnText> t = drawn_text(text);
        if (!t) t = drawn_text(as_drawn(text));
        ASSERT_TRUE(t) << "not drawn: " << text;
        expect_ink_in_middle(*t, row_top, row_bottom);
    }
    // "Default" drawn after the printer's name, in the middle of the name's line.
    void expect_default_beside(std::string_view name) {
        const auto pair = drawn_pair(name, tr("既定", "Default").text());
        ASSERT_TRUE(pair) << "no Default after " << name;
        expect_ink_in_middle(pair->second, pair->first.pos.y, pair->first.pos.y + pair->first.size);
    }
};

TEST_P(RowCentring, GridLabelsStandInTheMiddleOfTheirPills) {
    draw_print_dialog();
    // Each grid label and the first pill of its row.
    const struct {
        std::string_view label;
        std::string first_pill;
    } rows[] = {
        {tr("用紙サイズ", "Paper size").text(), "paper:A4"},
        {tr("向き", "Orientation").text(), "orientation:" + std::string(tr("縦", "Portrait").text())},
        {tr("文字サイズ", "Text size").text(), "text-size:" + std::string(tr("小", "Small").text())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.label));
        const auto pill = test_registry_find(row.first_pill);
        ASSERT_TRUE(pill) << row.first_pill;
        expect_in_middle(row.label, pill->Min.y, pill->Max.y);
    }
}

TEST_P(RowCentring, DefaultStandsInTheMiddleOfThePrinterRows) {
    // The print dialog's summary line: a strong 11.5-point name and "Default" at 10.5 points.
    draw_print_dialog();
    expect_default_beside("Office");
    // The printers dialog's list: a 14-point name and a strong "Default" at 10.5 points.
    draw_settled([&] {
        PrintersDialogFlags flags;
        bool open = true;
        if (begin_dialog_window("pn-dialog-printers", "Printers", palette, &open))
            printers_dialog(palette, printers, false, {}, flags);
        end_dialog_window();
    });
    expect_default_beside("Office");
}

INSTANTIATE_TEST_SUITE_P(Scripts, RowCentring,
                         ::testing::Values(Language{"en", Script::Latin}, Language{"ja", Script::CjkJp},
                                           Language{"ar", Script::Arabic}, Language{"hi", Script::Devanagari}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
