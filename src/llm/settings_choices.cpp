#include "llm/settings_choices.hpp"

#include <array>
#include <utility>

#include "i18n/languages.hpp"
#include "llm/worker.hpp"  // key_or_env
#include "text/unicode.hpp"

namespace {

constexpr ModelChoice ANTHROPIC_MODELS[] = {
    {"claude-opus-5", "Claude Opus 5（既定・最高品質）", "Claude Opus 5 (default, best quality)"},
    {"claude-sonnet-5", "Claude Sonnet 5（速度と品質のバランス）", "Claude Sonnet 5 (balanced)"},
    {"claude-haiku-4-5", "Claude Haiku 4.5（最速・低コスト）", "Claude Haiku 4.5 (fastest, lowest cost)"},
};
constexpr ModelChoice CLAUDE_CODE_MODELS[] = {
    {"", "Claude Code の既定", "Claude Code default"},
    {"opus", "Opus（最高品質）", "Opus (best quality)"},
    {"sonnet", "Sonnet（バランス）", "Sonnet (balanced)"},
    {"haiku", "Haiku（最速）", "Haiku (fastest)"},
};
constexpr ModelChoice OPENAI_MODELS[] = {
    {"gpt-6-astra", "GPT-6 Astra（最高品質）", "GPT-6 Astra (best quality)"},
    {"gpt-5.6-terra", "GPT-5.6 Terra（バランス）", "GPT-5.6 Terra (balanced)"},
    {"gpt-5.6-luna", "GPT-5.6 Luna（低コスト）", "GPT-5.6 Luna (lowest cost)"},
};
constexpr ModelChoice CODEX_MODELS[] = {
    {"", "Codex の既定", "Codex default"},
};

const ModelTable TABLES[] = {
    {"pn-model-anthropic", true, ANTHROPIC_MODELS},
    {"pn-model-claude-code", false, CLAUDE_CODE_MODELS},
    {"pn-model-openai", true, OPENAI_MODELS},
    {"pn-model-codex", true, CODEX_MODELS},
};

size_t provider_row(Provider provider) {
    const auto i = static_cast<size_t>(provider);
    return i < std::size(TABLES) ? i : 0;
}

}  // namespace

const ModelTable& model_table(Provider provider) { return TABLES[provider_row(provider)]; }

std::string& model_setting(Config& config, Provider provider) {
    switch (provider) {
        case Provider::ClaudeSubscription: return config.claude_cli_model;
        case Provider::OpenAiApi: return config.openai_model;
        case Provider::ChatGptSubscription: return config.codex_model;
        case Provider::AnthropicApi: break;
    }
    return config.model;
}

DisplayView model_choice_label(const ModelChoice& choice) { return tr(choice.ja, choice.en); }

bool model_choice_selected(const ModelChoice& choice, std::string_view setting) {
    return choice.id == trim_white_space(setting);
}

DisplayText model_combo_text(const ModelTable& table, std::string_view setting) {
    for (const ModelChoice& choice : table.rows)
        if (model_choice_selected(choice, setting)) return model_choice_label(choice);
    return DisplayText::plain(setting);
}

DisplayView provider_card_label(Provider provider) {
    switch (provider) {
        case Provider::ClaudeSubscription: return tr("Claude サブスクリプション（Pro / Max）", "Claude subscription (Pro / Max)");
        case Provider::OpenAiApi: return tr("OpenAI API（API キー）", "OpenAI API (API key)");
        case Provider::ChatGptSubscription: return tr("ChatGPT サブスクリプション（Plus / Pro）", "ChatGPT subscription (Plus / Pro)");
        case Provider::AnthropicApi: break;
    }
    return tr("Claude API（API キー）", "Claude API (API key)");
}

DisplayView provider_card_description(Provider provider) {
    switch (provider) {
        case Provider::ClaudeSubscription:
            return tr("公式の Claude Code を起動して、Claude のサブスクリプションの範囲で使います。API キーは不要です。先にターミナルで `claude` を起動してログインしてください。",
                      "Runs the official Claude Code CLI and uses your Claude subscription. No API key needed. Run `claude` in a terminal once to sign in.");
        case Provider::OpenAiApi:
            return tr("OpenAI Platform で発行した API キーを使います。使った分だけ課金されます。",
                      "Uses an API key from the OpenAI Platform. Billed per use.");
        case Provider::ChatGptSubscription:
            return tr("公式の Codex CLI を起動して、ChatGPT のサブスクリプションの範囲で使います。API キーは不要です。先にターミナルで `codex login` を実行し、ChatGPT アカウントでサインインしてください。",
                      "Runs the official Codex CLI and uses your ChatGPT subscription. No API key needed. Run `codex login` in a terminal once and sign in with ChatGPT.");
        case Provider::AnthropicApi: break;
    }
    return tr("Anthropic Console で発行した API キーを使います。使った分だけ課金されます。",
              "Uses an API key from the Anthropic Console. Billed per use.");
}

namespace {

// The (Japanese, English) texts of a level's label.
std::pair<std::string_view, std::string_view> effort_texts(Effort effort) {
    switch (effort) {
        case Effort::Low: return {"low（速い）", "low (fast)"};
        case Effort::High: return {"high（じっくり）", "high (thorough)"};
        case Effort::XHigh: return {"xhigh（さらに深く）", "xhigh (deeper)"};
        case Effort::Max: return {"max（最大）", "max (maximum)"};
        case Effort::Medium: break;
    }
    return {"medium（標準）", "medium (standard)"};
}

}  // namespace

DisplayView effort_label(Effort effort) {
    const auto [ja, en] = effort_texts(effort);
    return tr_static(ja, en);
}

std::string_view effort_label_unshaped(Effort effort) {
    const auto [ja, en] = effort_texts(effort);
    return lookup_translation(current_language(), ja, en);
}

std::string effort_summary_value(std::string_view effort) {
    for (Effort e : ALL_EFFORTS)
        if (effort_name(e) == effort) return std::string(effort_label_unshaped(e));
    return std::string(effort);
}

DisplayView effort_combo_text(std::string_view effort) {
    for (Effort e : ALL_EFFORTS)
        if (effort_name(e) == effort) return effort_label(e);
    return effort_label(Effort::Medium);
}

DisplayView api_key_hint(Provider provider) {
    return provider == Provider::OpenAiApi ? DisplayView("sk-…") : DisplayView("sk-ant-…");
}

const char* api_key_variable(Provider provider) {
    switch (provider) {
        case Provider::AnthropicApi: return "ANTHROPIC_API_KEY";
        case Provider::OpenAiApi: return "OPENAI_API_KEY";
        default: return "";
    }
}

KeyEnvLine key_env_line(std::string_view setting, const char* variable) {
    if (!trim_white_space(setting).empty()) return KeyEnvLine::None;
    return key_or_env("", variable) ? KeyEnvLine::UsingVariable : KeyEnvLine::Missing;
}
