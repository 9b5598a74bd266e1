// The assistant settings rows' tables and rules: model tables and what their combo boxes show,
// effort labels, key hints and the environment-variable line.
#include <gtest/gtest.h>

#include "i18n/languages.hpp"
#include "llm/settings_choices.hpp"
#include "support/temp_env.hpp"

namespace {

class SettingsChoices : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(LANG_ENGLISH); }
    void TearDown() override { set_ui_language(LANG_ENGLISH); }
};

std::vector<std::string> ids(const ModelTable& t) {
    std::vector<std::string> out;
    for (const ModelChoice& c : t.rows) out.emplace_back(c.id);
    return out;
}

TEST_F(SettingsChoices, EveryProviderHasItsTable) {
    using V = std::vector<std::string>;
    struct Case {
        Provider provider;
        const char* combo;
        bool free;
        V ids;
    };
    const Case cases[] = {
        {Provider::AnthropicApi, "pn-model-anthropic", true, V{"claude-opus-5", "claude-sonnet-5", "claude-haiku-4-5"}},
        {Provider::ClaudeSubscription, "pn-model-claude-code", false, V{"", "opus", "sonnet", "haiku"}},
        {Provider::OpenAiApi, "pn-model-openai", true, V{"gpt-6-astra", "gpt-5.6-terra", "gpt-5.6-luna"}},
        {Provider::ChatGptSubscription, "pn-model-codex", true, V{""}},
    };
    for (const Case& c : cases) {
        const ModelTable& t = model_table(c.provider);
        EXPECT_STREQ(t.combo_id, c.combo);
        EXPECT_EQ(t.free_entry, c.free);
        EXPECT_EQ(ids(t), c.ids);
    }
    EXPECT_STREQ(model_table(static_cast<Provider>(9)).combo_id, "pn-model-anthropic");
    // The default model ids are the first rows of the API tables.
    EXPECT_EQ(model_table(Provider::AnthropicApi).rows[0].id, DEFAULT_MODEL);
    EXPECT_EQ(model_table(Provider::OpenAiApi).rows[0].id, DEFAULT_OPENAI_MODEL);
}

TEST_F(SettingsChoices, ModelSettingOfEachProvider) {
    Config c;
    EXPECT_EQ(&model_setting(c, Provider::AnthropicApi), &c.model);
    EXPECT_EQ(&model_setting(c, Provider::ClaudeSubscription), &c.claude_cli_model);
    EXPECT_EQ(&model_setting(c, Provider::OpenAiApi), &c.openai_model);
    EXPECT_EQ(&model_setting(c, Provider::ChatGptSubscription), &c.codex_model);
}

TEST_F(SettingsChoices, ComboTextAndSelection) {
    struct Case {
        Provider provider;
        std::string setting;
        std::string shown;
        int selected;  // row index marked, -1: none
    };
    const Case cases[] = {
        {Provider::AnthropicApi, "claude-opus-5", "Claude Opus 5 (default, best quality)", 0},
        {Provider::AnthropicApi, "  claude-sonnet-5 ", "Claude Sonnet 5 (balanced)", 1},  // typed with blanks
        {Provider::AnthropicApi, "my-model", "my-model", -1},
        {Provider::AnthropicApi, " my-model ", " my-model ", -1},  // shown untrimmed
        {Provider::ClaudeSubscription, "", "Claude Code default", 0},
        {Provider::ClaudeSubscription, "   ", "Claude Code default", 0},
        {Provider::ClaudeSubscription, "haiku", "Haiku (fastest)", 3},
        {Provider::OpenAiApi, "gpt-5.6-luna", "GPT-5.6 Luna (lowest cost)", 2},
        {Provider::ChatGptSubscription, "", "Codex default", 0},
        {Provider::ChatGptSubscription, "gpt-x", "gpt-x", -1},
    };
    for (const Case& c : cases) {
        const ModelTable& t = model_table(c.provider);
        EXPECT_EQ(model_combo_text(t, c.setting), c.shown) << c.setting;
        for (size_t i = 0; i < t.rows.size(); ++i)
            EXPECT_EQ(model_choice_selected(t.rows[i], c.setting), static_cast<int>(i) == c.selected) << c.setting << i;
    }
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(model_combo_text(model_table(Provider::ClaudeSubscription), ""), "Claude Code の既定");
}

TEST_F(SettingsChoices, EffortLabels) {
    struct Case {
        const char* setting;
        const char* shown;
    };
    const Case cases[] = {
        {"low", "low (fast)"},       {"medium", "medium (standard)"}, {"high", "high (thorough)"},
        {"xhigh", "xhigh (deeper)"}, {"max", "max (maximum)"},        {"MAX", "medium (standard)"},
        {" high", "medium (standard)"}, {"", "medium (standard)"},
    };
    for (const Case& c : cases) EXPECT_EQ(effort_combo_text(c.setting), c.shown) << c.setting;
}

TEST_F(SettingsChoices, KeyHintsAndVariables) {
    EXPECT_EQ(api_key_hint(Provider::AnthropicApi), "sk-ant-…");
    EXPECT_EQ(api_key_hint(Provider::OpenAiApi), "sk-…");
    EXPECT_STREQ(api_key_variable(Provider::AnthropicApi), "ANTHROPIC_API_KEY");
    EXPECT_STREQ(api_key_variable(Provider::OpenAiApi), "OPENAI_API_KEY");
    EXPECT_STREQ(api_key_variable(Provider::ClaudeSubscription), "");
}

TEST_F(SettingsChoices, KeyEnvironmentLine) {
    struct Case {
        const char* setting;
        std::optional<std::string> variable;
        KeyEnvLine want;
    };
    const Case cases[] = {
        {"", std::string("sk-ant-xyz"), KeyEnvLine::UsingVariable},
        {"  ", std::string("  sk-ant-xyz "), KeyEnvLine::UsingVariable},
        {"", std::string("   "), KeyEnvLine::Missing},
        {"", std::nullopt, KeyEnvLine::Missing},
        {"", std::string("\xff\xfe"), KeyEnvLine::Missing},  // not valid Unicode
        {"sk-typed", std::nullopt, KeyEnvLine::None},
        {"sk-typed", std::string("sk-env"), KeyEnvLine::None},
    };
    for (const Case& c : cases) {
        ScopedEnv env("ANTHROPIC_API_KEY", c.variable);
        EXPECT_EQ(key_env_line(c.setting, "ANTHROPIC_API_KEY"), c.want) << c.setting;
    }
}

TEST_F(SettingsChoices, CardTexts) {
    EXPECT_EQ(provider_card_label(Provider::AnthropicApi), "Claude API (API key)");
    EXPECT_EQ(provider_card_label(Provider::ChatGptSubscription), "ChatGPT subscription (Plus / Pro)");
    EXPECT_EQ(provider_card_description(Provider::OpenAiApi), "Uses an API key from the OpenAI Platform. Billed per use.");
}

}  // namespace
