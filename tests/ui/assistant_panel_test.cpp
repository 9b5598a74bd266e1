// The assistant panel and its result view, drawn headless from a plain state: what each control
// queues, when Run, the action rows and the apply pills are live, and the texts that tell the
// user what a run uses, sends and gave back.
#include "ui/assistant_panel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cfloat>

#include "i18n/languages.hpp"
#include "shape/shaping.hpp"
#include "support/headless_ui.hpp"
#include "support/script_fonts.hpp"
#include "support/temp_env.hpp"
#include "ui/test_registry.hpp"
#include "ui/font_atlas.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace {

using ::testing::ElementsAre;

// A short text for each queued action.
std::string describe(const AppAction& a) {
    if (auto* r = std::get_if<act::RunAssistAction>(&a)) return "run:" + r->id;
    if (auto* r = std::get_if<act::SelectAssistAction>(&a)) return "select:" + r->id;
    if (auto* r = std::get_if<act::SetAssistInstruction>(&a)) return "instruction:" + r->text;
    if (auto* r = std::get_if<act::SetAssistPanelOpen>(&a)) return r->open ? "open" : "close";
    if (auto* r = std::get_if<act::ApplyAssistResult>(&a)) return "apply:" + std::to_string(int(r->mode));
    if (auto* r = std::get_if<act::CopyToClipboard>(&a)) return "copy:" + r->text;
    if (std::holds_alternative<act::CancelAssist>(a)) return "cancel";
    if (std::holds_alternative<act::ClearAssist>(a)) return "clear";
    if (std::holds_alternative<act::OpenDialog>(a)) return "settings";
    return "other";
}

Note make_note(const std::string& rel, const std::string& body) {
    Note n;
    n.rel_path = rel;
    n.path = "/ws/" + rel;
    n.title = rel.substr(0, rel.find('.'));
    n.body = body;
    return n;
}

class Panel : public ::testing::Test {
protected:
    AppState s;
    std::vector<AppAction> out;
    std::unique_ptr<HeadlessUi> ui;

    void SetUp() override {
        set_ui_language(LANG_ENGLISH);
        s.palette = theme_palette(Theme::KeepLight);
        s.config.provider = Provider::AnthropicApi;
        s.config.api_key = "sk-test";
        ui = std::make_unique<HeadlessUi>(ImVec2(1000, 1400));
        ui->set_frame([this] {
            begin_fixed_panel("pn-assistant", ImVec2(600, 0), ImVec2(370, 1400), s.palette.colors[PAL_PANEL],
                              PanelMargins{12, 12, 10, 10}, s.palette.colors[PAL_OUTLINE]);
            assistant_panel(s, s.ui, out);
            end_fixed_panel();
        });
        ui->frame(3);
    }
    void TearDown() override { ui.reset(); }

    void open_note(const std::string& rel, const std::string& text) {
        s.current_note = make_note(rel, text);
        s.editor_text = text;
    }
    // Clicks the item and returns what the panel queued for it.
    std::vector<std::string> click(const std::string& id) {
        ui->frame(2);
        out.clear();
        EXPECT_TRUE(ui->click_item(id)) << id;
        std::vector<std::string> got;
        for (const AppAction& a : out) got.push_back(describe(a));
        out.clear();
        return got;
    }
    bool drawn(const std::string& needle) {
        ui->frame(2);
        for (const DrawnText& t : test_registry_texts())
            if (t.text.find(needle) != std::string::npos) return true;
        return false;
    }
    void answer(AssistStatus status, const std::string& text, const std::string& id = "proofread",
                const std::string& source = "a.md") {
        s.assist_status = status;
        s.assist_answer = text;
        ++s.assist_text_resets;
        s.assist_request_id = id;
        s.assist_result_id = id;
        s.assist_source = source;
    }
};

const DrawnText* drawn_exactly(const std::string& text) {
    for (const DrawnText& t : test_registry_texts())
        if (t.text == text) return &t;
    return nullptr;
}

float right_end(const DrawnText& t) { return t.pos.x + t.font->CalcTextSizeA(t.size, FLT_MAX, 0.0f, t.text.data(), t.text.data() + t.text.size()).x; }

}  // namespace

TEST(AssistPanelTexts, SummaryLineAndEstimate) {
    set_ui_language(LANG_ENGLISH);
    struct Case {
        Provider provider;
        const char* model;
        const char* effort;
        const char* line;
    };
    const Case cases[] = {
        {Provider::AnthropicApi, "claude-opus-5", "medium", "Claude API · claude-opus-5 · Effort: medium (standard)"},
        {Provider::ClaudeSubscription, "  ", "high", "Claude (subscription) · default model · Effort: high (thorough)"},
        {Provider::OpenAiApi, "gpt-x", "low", "OpenAI API · gpt-x · Effort: low (fast)"},
        {Provider::AnthropicApi, "m", "turbo", "Claude API · m · Effort: turbo"},  // names no level
        {Provider::ChatGptSubscription, "", "max", "ChatGPT (subscription) · default model"},
    };
    for (const Case& c : cases) {
        Config config;
        config.provider = c.provider;
        config.model = config.claude_cli_model = config.openai_model = config.codex_model = c.model;
        config.effort = c.effort;
        EXPECT_EQ(assist_summary_line(config).str(), c.line);
    }
    EXPECT_EQ(assist_token_estimate(0), 0u);
    EXPECT_EQ(assist_token_estimate(3), 1u);
    EXPECT_EQ(assist_token_estimate(10), 7u);
}

TEST_F(Panel, RunNeedsATargetNoteAndASelectedAction) {
    // No note open and none selected: nothing to send, Run does nothing.
    EXPECT_TRUE(drawn("Open or select a note"));
    EXPECT_TRUE(click("pn-assist-run").empty());
    // A remembered path that names no listed note: still "Open or select a note", yet Run runs.
    s.last_opened_path = "/ws/gone.md";
    EXPECT_TRUE(drawn("Open or select a note"));
    EXPECT_THAT(click("pn-assist-run"), ElementsAre("run:organize"));
    // A listed note at that path is what will be sent.
    s.notes.push_back(make_note("gone.md", "ab"));
    EXPECT_TRUE(drawn("2 chars (~1 tokens)"));
    // The open note counts its editor text in characters.
    open_note("a.md", "héllo wörld");
    EXPECT_TRUE(drawn("Will send"));
    EXPECT_TRUE(drawn("11 chars (~7 tokens)"));
    EXPECT_THAT(click("pn-assist-run"), ElementsAre("run:organize"));
    // After a cross-note summary no row is selected: Run does nothing.
    s.assist_request_id = "cross";
    EXPECT_TRUE(click("pn-assist-run").empty());
}

TEST_F(Panel, ActionRowsSelectAndAreDisabledWhileRunning) {
    open_note("a.md", "text");
    EXPECT_TRUE(drawn("Extra instructions (optional)"));
    EXPECT_TRUE(drawn("e.g. Keep bullet lists to at most 5 items"));
    EXPECT_THAT(click("pn-assist-action-ask"), ElementsAre("select:ask"));
    s.assist_request_id = "ask";
    EXPECT_TRUE(drawn("Question (required)"));
    EXPECT_TRUE(drawn("e.g. List three concerns with this design"));

    s.assist_status = AssistStatus::Running;
    s.assist_elapsed = 2.6f;
    EXPECT_TRUE(click("pn-assist-action-organize").empty());
    EXPECT_TRUE(drawn("Running… 3s"));
    EXPECT_FALSE(test_registry_find("pn-assist-run").has_value());
    EXPECT_THAT(click("pn-assist-stop"), ElementsAre("cancel"));
    // The instruction stays editable while a request runs.
    ui->click_item("pn-assist-instruction");
    out.clear();
    ui->type_text("why?");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(describe(out.back()), "instruction:why?");
}

// The summary line is written in the interface language, effort included, and shaped as one line:
// in a right-to-left interface the provider, read first, stands at the right end.
TEST(AssistPanelTexts, SummaryLineIsInTheInterfaceLanguageAndReadsInItsDirection) {
    const bool fonts = use_machine_script_fonts();
    register_text_shaping();  // as the program does at start: interface texts are shaped
    Config config;
    config.provider = Provider::AnthropicApi;
    config.model = "";
    config.effort = "medium";
    for (const char* lang : {"ar", "he", "hi", "th", "de"}) {
        SCOPED_TRACE(lang);
        set_ui_language(*language_index_for_code(lang));
        const std::string line = assist_summary_line(config).str();
        EXPECT_EQ(line.find("effort"), std::string::npos) << line;
        EXPECT_EQ(line.find("default model"), std::string::npos) << line;
        if (ui_is_rtl()) {
            EXPECT_TRUE(line.ends_with("Claude API")) << line;
        } else {
            EXPECT_TRUE(line.starts_with("Claude API · ")) << line;
        }
        if (fonts) {
            EXPECT_FALSE(needs_shaping(line)) << "unshaped: " << line;
        }
    }
    set_ui_language(LANG_ENGLISH);
}

TEST_F(Panel, HeaderClearErrorAndThinking) {
    EXPECT_THAT(click("pn-assist-close"), ElementsAre("close"));
    EXPECT_THAT(click("pn-assist-settings"), ElementsAre("settings"));
    EXPECT_TRUE(drawn("Claude API · claude-opus-5 · Effort:"));  // wraps in the panel's width
    EXPECT_TRUE(drawn("(standard)"));
    EXPECT_FALSE(drawn("set it up in ⚙"));
    EXPECT_TRUE(drawn("Pick an action and press Run."));
    EXPECT_FALSE(test_registry_find("pn-assist-clear").has_value());

    open_note("a.md", "text");
    answer(AssistStatus::Failed, "  \n");
    s.assist_error = "Claude Code: boom";
    s.assist_thinking = "pondering";
    s.config.show_thinking = false;
    EXPECT_TRUE(drawn("Error"));
    EXPECT_TRUE(drawn("Claude Code: boom"));
    EXPECT_FALSE(test_registry_find("pn-assist-thinking").has_value());
    EXPECT_FALSE(test_registry_find("pn-assist-clear").has_value()) << "a blank answer offers no Clear";
    EXPECT_FALSE(drawn("Pick an action")) << "the hint shows only while idle";
    s.config.show_thinking = true;
    ui->frame(2);
    EXPECT_TRUE(test_registry_find("pn-assist-thinking").has_value());
    // Its title is drawn by the interface's own text renderer (which has the emoji), closed at first.
    EXPECT_TRUE(drawn("💡 Thinking summary"));
    EXPECT_FALSE(drawn("pondering"));
    click("pn-assist-thinking");
    EXPECT_TRUE(drawn("pondering"));

    // An error and an answer together: the error above the answer.
    s.assist_answer = "Partial";
    ui->frame(2);
    float error_y = -1;
    for (const DrawnText& t : test_registry_texts())
        if (t.text == "Claude Code: boom") error_y = t.pos.y;
    auto result = test_registry_find("pn-assist-result");
    ASSERT_TRUE(result.has_value());
    EXPECT_GE(error_y, 0.0f);
    EXPECT_LT(error_y, result->Min.y);
    EXPECT_THAT(click("pn-assist-clear"), ElementsAre("clear"));

    // A provider that is not set up says so under the summary.
    s.config.api_key.clear();
    ScopedEnv no_key("ANTHROPIC_API_KEY", std::nullopt);
    EXPECT_TRUE(drawn("⚠ No API key — set it up in ⚙"));
}

TEST_F(Panel, ResultStatisticsAndTheRecommendedMode) {
    open_note("a.md", "text");
    answer(AssistStatus::Done, "Fixed text");
    s.assist_elapsed = 12.34f;
    s.assist_usage = {1200, 350};
    s.assist_recommended_mode = ApplyMode::Append;
    EXPECT_TRUE(drawn("✔ 12.3s / in 1200 · out 350 tok"));
    EXPECT_TRUE(drawn("★ Append"));
    EXPECT_FALSE(drawn("★ Replace note"));
    s.assist_recommended_mode = ApplyMode::NewNote;
    EXPECT_TRUE(drawn("★ New note"));
    s.assist_status = AssistStatus::Failed;
    EXPECT_FALSE(drawn("✔ "));
    EXPECT_TRUE(drawn("How should the result be applied?"));
}

TEST_F(Panel, ApplyPillsIntoTheNoteOnlyForAFinishedAnswerOnItsSourceNoteAndNewNoteNotWhileRunning) {
    open_note("a.md", "text");
    answer(AssistStatus::Done, "\n  Fixed text\n\n");
    EXPECT_THAT(click("pn-assist-apply-replace"), ElementsAre("apply:0"));
    EXPECT_THAT(click("pn-assist-apply-append"), ElementsAre("apply:1"));
    EXPECT_THAT(click("pn-assist-apply-new"), ElementsAre("apply:2"));
    EXPECT_THAT(click("pn-assist-copy"), ElementsAre("copy:\n  Fixed text\n\n"));

    struct Case {
        const char* what;
        AssistStatus status;
        std::string id, source;
        bool new_note;
    };
    const Case refused[] = {
        {"still running", AssistStatus::Running, "proofread", "a.md", false},
        {"failed", AssistStatus::Failed, "proofread", "a.md", true},
        {"cancelled (idle with text)", AssistStatus::Idle, "proofread", "a.md", true},
        {"made from another note", AssistStatus::Done, "proofread", "b.md", true},
        {"a cross-note summary", AssistStatus::Done, "cross", "a.md", true},
    };
    for (const Case& c : refused) {
        answer(c.status, "Answer", c.id, c.source);
        EXPECT_TRUE(click("pn-assist-apply-replace").empty()) << c.what;
        EXPECT_TRUE(click("pn-assist-apply-append").empty()) << c.what;
        if (c.new_note) EXPECT_THAT(click("pn-assist-apply-new"), ElementsAre("apply:2")) << c.what;
        else EXPECT_TRUE(click("pn-assist-apply-new").empty()) << c.what;
        EXPECT_THAT(click("pn-assist-copy"), ElementsAre("copy:Answer")) << c.what;
    }
}

TEST_F(Panel, RawAndRenderedAndTheBoxFollowsTheStream) {
    open_note("a.md", "text");
    answer(AssistStatus::Done, "# Title\n\n- [ ] task\n");
    EXPECT_TRUE(drawn("Raw"));
    EXPECT_TRUE(click("pn-assist-raw-toggle").empty()) << "the choice is the toolkit's, not an action";
    EXPECT_TRUE(drawn("Rendered"));
    // Raw: the Markdown as it stands, line by line, list markers included.
    std::vector<std::string> raw_lines;
    for (const DrawnText& t : test_registry_texts())
        if (t.size == 11.5f) raw_lines.push_back(t.text);
    EXPECT_THAT(raw_lines, ElementsAre("# Title", "- [ ] task"));
    click("pn-assist-raw-toggle");
    EXPECT_TRUE(drawn("Raw"));
    // A task box in the rendered answer changes nothing.
    ui->frame(2);
    auto box = test_registry_find("pn-assist-result");
    ASSERT_TRUE(box.has_value());
    ui->click(ImVec2(box->Min.x + 8, box->Min.y + 40));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(s.assist_answer, "# Title\n\n- [ ] task\n");

    // A long answer streaming in: the box stays at most 420 high and shows its newest lines.
    std::string long_answer;
    for (int i = 0; i < 120; ++i) long_answer += "Line " + std::to_string(i) + "\n\n";
    answer(AssistStatus::Running, long_answer);
    ui->frame(6);
    box = test_registry_find("pn-assist-result");
    ASSERT_TRUE(box.has_value());
    EXPECT_LE(box->Max.y - box->Min.y, 420.5f);
    EXPECT_GT(box->Max.y - box->Min.y, 300.0f);
    ImGuiWindow* scroll = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("pn-assist-result") != std::string_view::npos) scroll = w;
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->ScrollMax.y, 0.0f);
    EXPECT_NEAR(scroll->Scroll.y, scroll->ScrollMax.y, 1.0f);
}

TEST_F(Panel, LongLinesWrapInsideThePanel) {
    s.config.provider = Provider::ClaudeSubscription;
    s.config.claude_cli_model = "a-model-name-that-is-quite-long-for-the-panel-to-show-on-one-line";
    ui->frame(3);
    const float right = 600.0f + 370.0f - 12.0f + 0.5f;
    int hint_lines = 0;
    for (const DrawnText& t : test_registry_texts()) {
        EXPECT_LE(t.pos.x + drawn_width(t.text, t.size), right) << t.text;
        if (t.text.find("Run") != std::string::npos || t.text.find("apply") != std::string::npos) ++hint_lines;
    }
    EXPECT_GE(hint_lines, 2) << "the idle hint wraps onto more lines";
}

TEST_F(Panel, AShortAnswerFitsItsBoxOnceItIsComplete) {
    open_note("a.md", "text");
    const std::string full = "# Shopping list\n\n- Buy milk\n- Buy bread\n- [ ] Call the bakery\n";
    // Streamed piece by piece, one frame each, then complete.
    for (size_t n = 10; n < full.size(); n += 10) {
        answer(AssistStatus::Running, full.substr(0, n));
        ui->frame(1);
    }
    // The window draws only when something asks for a frame: after the answer's last frame,
    // only the frames the panel asks for itself.
    bool repaint = false;
    s.services.request_repaint = [&repaint] { repaint = true; };
    answer(AssistStatus::Done, full);
    ui->frame(1);
    for (int i = 0; i < 10 && repaint; ++i) {
        repaint = false;
        ui->frame(1);
    }
    ImGuiWindow* scroll = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("pn-assist-result") != std::string_view::npos) scroll = w;
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->ScrollMax.y, 0.0f) << "content " << scroll->ContentSize.y << " in " << scroll->Size.y;
    EXPECT_FALSE(scroll->ScrollbarY);
}

TEST_F(Panel, AHugeAnswerAndThinkingTextDrawOnlyTheRowsInView) {
    open_note("a.md", "text");
    std::string huge;
    for (int i = 0; i < 100000; ++i) huge += "Row " + std::to_string(i) + " of a long raw answer\n";
    huge += "The last row";
    // Raw, streaming: the box follows the newest rows and draws only those it shows.
    answer(AssistStatus::Running, huge.substr(0, huge.size() / 2));
    click("pn-assist-raw-toggle");
    ui->frame(4);
    s.assist_answer = huge;  // the rest arrives
    ui->frame(6);
    std::vector<std::string> raw;
    for (const DrawnText& t : test_registry_texts())
        if (t.size == 11.5f && t.text.starts_with("Row ")) raw.push_back(t.text);
    EXPECT_LE(raw.size(), 60u);
    EXPECT_TRUE(drawn("The last row"));
    EXPECT_FALSE(drawn("Row 0 of")) << "the first rows are out of view";
    EXPECT_LT(ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0, 40000);

    // The thinking text, open: the same.
    s.config.show_thinking = true;
    s.assist_thinking = huge;
    ++s.assist_text_resets;
    ui->frame(2);
    click("pn-assist-thinking");
    ui->frame(4);
    size_t thinking_rows = 0;
    for (const DrawnText& t : test_registry_texts())
        if (t.text.starts_with("Row ")) ++thinking_rows;
    EXPECT_GT(thinking_rows, 0u);
    EXPECT_LE(thinking_rows, 200u);

    // Rendered: too long to format, it shows as the same rows, and says so.
    s.config.show_thinking = false;
    click("pn-assist-raw-toggle");
    ui->frame(4);
    EXPECT_TRUE(drawn("too long to format"));
    size_t rows = 0;
    for (const DrawnText& t : test_registry_texts())
        if (t.text.starts_with("Row ")) ++rows;
    EXPECT_GT(rows, 0u);
    EXPECT_LE(rows, 60u);
    answer(AssistStatus::Done, "Short *answer*");
    EXPECT_FALSE(drawn("too long to format"));
}

// An answer (or thinking text) that is one line with no line feed is laid out without looking
// through the rest of the line for each row: the bytes searched for line ends stay within a
// small multiple of the text, and the rows are those of the toolkit's word wrap (each starts at a
// word; all but the last hold the same words), also where a layout step ended mid-line.
TEST_F(Panel, AOneLineAnswerIsNotLookedThroughAgainForEveryRow) {
    open_note("a.md", "text");
    struct Case {
        const char* what;
        size_t bytes;
        bool raw, thinking;
    };
    const Case cases[] = {
        {"raw, 300 KB", size_t(300) << 10, true, false},
        {"rendered (too long to format), 2.5 MB", size_t(2500) << 10, false, false},
        {"thinking, 300 KB", size_t(300) << 10, false, true},
    };
    bool raw_shown = false;
    for (const Case& c : cases) {
        std::string line;
        while (line.size() < c.bytes) line += "hugeword ";
        line += "end";
        test_registry_reset_count("assist-rows-line-search");
        s.config.show_thinking = c.thinking;
        s.assist_thinking = c.thinking ? line : "";
        answer(AssistStatus::Done, c.thinking ? "Short answer" : line);
        ui->frame(2);
        if (c.raw != raw_shown) {
            click("pn-assist-raw-toggle");
            raw_shown = c.raw;
        }
        if (c.thinking) click("pn-assist-thinking");
        ui->frame(8);
        const UiState::TextRows& rows = c.thinking ? s.ui.assist_thinking_rows : s.ui.assist_raw_rows;
        ASSERT_EQ(rows.laid, line.size()) << c.what;
        ASSERT_GT(rows.starts.size(), 100u) << c.what;
        EXPECT_LE(test_registry_counted("assist-rows-line-search"), 2 * line.size()) << c.what;
        const size_t row_bytes = rows.starts[1] - rows.starts[0];
        for (size_t i = 1; i < rows.starts.size(); ++i) {
            const size_t at = rows.starts[i];
            ASSERT_TRUE(line[at - 1] == ' ' && line[at] != ' ') << c.what << ": row " << i << " starts mid-word at " << at;
            if (i + 1 < rows.starts.size()) {
                ASSERT_EQ(rows.starts[i + 1] - at, row_bytes) << c.what << ": row " << i;
            }
        }
        EXPECT_TRUE(drawn("hugeword")) << c.what;
    }
}

// What a run left when Stop ended it is marked as stopped; a finished answer is not.
TEST_F(Panel, AStoppedAnswerIsMarkedStopped) {
    open_note("a.md", "text");
    const std::string mark = "Stopped before the answer was complete";
    answer(AssistStatus::Running, "Half an");
    EXPECT_FALSE(drawn(mark));
    s.assist_status = AssistStatus::Idle;  // Stop pressed
    EXPECT_TRUE(drawn(mark));
    EXPECT_TRUE(click("pn-assist-apply-replace").empty());
    answer(AssistStatus::Done, "A whole answer");
    EXPECT_FALSE(drawn(mark));
}

TEST_F(Panel, AnAnswerCutAtTheTokenLimitIsNotOfferedForReplace) {
    open_note("a.md", "text");
    answer(AssistStatus::Done, "Half an answer");
    s.assist_recommended_mode = ApplyMode::Replace;
    s.assist_stop_reason = "max_tokens";
    EXPECT_TRUE(click("pn-assist-apply-replace").empty());
    EXPECT_THAT(click("pn-assist-apply-append"), ElementsAre("apply:1"));
    EXPECT_THAT(click("pn-assist-apply-new"), ElementsAre("apply:2"));
    EXPECT_TRUE(drawn("The answer was cut off at the token limit"));
    EXPECT_TRUE(drawn("★ Append"));
    EXPECT_FALSE(drawn("★ Replace note"));
    s.assist_stop_reason = "end_turn";
    EXPECT_THAT(click("pn-assist-apply-replace"), ElementsAre("apply:0"));
    EXPECT_FALSE(drawn("The answer was cut off"));
}

// Note titles, answers, thinking text and server errors in right-to-left and complex scripts are
// drawn shaped (Arabic joined, Hindi conjuncts), and a right-to-left line stands at the right edge.
TEST_F(Panel, RightToLeftAndComplexTextFromNotesAndAnswersIsDrawnShaped) {
    if (!use_machine_script_fonts()) GTEST_SKIP() << "no script fonts on this machine";
    const std::string arabic = "\u0645\u0644\u0627\u062D\u0638\u0629 \u0639\u0631\u0628\u064A\u0629";  // ملاحظة عربية
    const std::string hindi = "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E";  // नमस्ते दुनिया
    const std::string error = "\u062E\u0637\u0623 \u0641\u064A \u0627\u0644\u062E\u0627\u062F\u0645";  // خطأ في الخادم
    open_note(arabic + ".md", "\u0646\u0635");
    answer(AssistStatus::Failed, arabic + "\n" + hindi + "\nEnglish line\n");
    s.assist_error = error;
    s.config.show_thinking = true;
    s.assist_thinking = "Thinking first\n" + arabic + "\n" + hindi;
    click("pn-assist-thinking");
    click("pn-assist-raw-toggle");
    ui->frame(3);
    for (const DrawnText& t : test_registry_texts()) EXPECT_FALSE(needs_shaping(t.text)) << "drawn unshaped: " << t.text;

    // Each right-to-left line reads from the right: its first word ends at the right edge of what
    // holds it, and the left-to-right lines start at the left edge.
    const auto result = test_registry_find("pn-assist-result");
    ASSERT_TRUE(result.has_value());
    const std::string first_word = shape_text("\u0645\u0644\u0627\u062D\u0638\u0629", false).str();
    std::vector<const DrawnText*> arabic_rows, hindi_rows, english_rows;
    for (const DrawnText& t : test_registry_texts()) {
        if (t.size != 11.5f) continue;
        if (t.text.find(first_word) != std::string::npos) arabic_rows.push_back(&t);
        if (t.text == shape_text(hindi, false).str()) hindi_rows.push_back(&t);
        if (t.text == "English line" || t.text == "Thinking first") english_rows.push_back(&t);
    }
    ASSERT_EQ(arabic_rows.size(), 2u) << "the thinking text's row and the raw answer's";
    ASSERT_EQ(hindi_rows.size(), 2u);
    ASSERT_EQ(english_rows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const float left = english_rows[i]->pos.x;
        EXPECT_NEAR(hindi_rows[i]->pos.x, left, 0.5f);
        EXPECT_GT(arabic_rows[i]->pos.x, left + 100.0f) << "a right-to-left row starts at the left";
    }
    // The raw answer's Arabic row ends at the box's inner right edge.
    EXPECT_NEAR(right_end(*arabic_rows[1]), result->Max.x - 10.0f, 12.0f);

    // The title in "Will send" and the error, right to left: the first word stands at the right.
    const DrawnText* title = drawn_exactly(first_word);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->size, 12.5f);
    EXPECT_TRUE(title->bold);
    const DrawnText* error_word = drawn_exactly(shape_text("\u062E\u0637\u0623", false).str());
    ASSERT_NE(error_word, nullptr);
    EXPECT_GT(error_word->pos.x, title->pos.x - 40.0f);
    EXPECT_GT(right_end(*title), result->Max.x - 25.0f);
    EXPECT_GT(right_end(*error_word), result->Max.x - 25.0f);
}
