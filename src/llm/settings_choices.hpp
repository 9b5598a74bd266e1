#pragma once
// What the assistant's settings rows offer: the provider cards, each provider's model table,
// the effort levels with their labels, and the hint and environment-variable line of the key
// fields. Plain tables and rules; the settings window draws them.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/text.hpp"
#include "storage/config.hpp"

// One entry of a model table: the id stored in the settings (empty: the tool's own default
// model) and its label pair.
struct ModelChoice {
    std::string_view id;
    TextLiteral ja, en;
};

struct ModelTable {
    const char* combo_id;  // the combo box's id
    bool free_entry;       // a model id may also be typed
    std::span<const ModelChoice> rows;
};
// The table of a provider (Anthropic API for a value outside the enumeration).
const ModelTable& model_table(Provider provider);
// The settings key a provider's model row edits.
std::string& model_setting(Config& config, Provider provider);

DisplayView model_choice_label(const ModelChoice& choice);
// Whether a row is the setting's model: its id equals the setting trimmed of white space.
bool model_choice_selected(const ModelChoice& choice, std::string_view setting);
// What the combo box shows: the label of the row that is the setting's model, else the setting's
// text as it is (blanks kept).
DisplayText model_combo_text(const ModelTable& table, std::string_view setting);

// The provider cards' texts.
DisplayView provider_card_label(Provider provider);
DisplayView provider_card_description(Provider provider);

DisplayView effort_label(Effort effort);
// The same in the current language as written (unshaped), for a line shaped as a whole.
std::string_view effort_label_unshaped(Effort effort);
// The effort setting for a summary line, unshaped: its level's label, or the setting as it is when
// it names no level.
std::string effort_summary_value(std::string_view effort);
// What the effort box shows: the label of the level whose name equals the setting exactly, else
// the label of "medium".
DisplayView effort_combo_text(std::string_view effort);

// The key field's hint: the prefix the provider's keys begin with and an ellipsis.
DisplayView api_key_hint(Provider provider);
// The environment variable an API provider's key may come from (empty for the tools).
const char* api_key_variable(Provider provider);

// The line under a key field: none while a key is typed (not blank), else whether the
// environment variable supplies one.
enum class KeyEnvLine { None, UsingVariable, Missing };
KeyEnvLine key_env_line(std::string_view setting, const char* variable);
