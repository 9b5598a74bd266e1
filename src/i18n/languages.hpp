#pragma once
// The table of interface languages and the current interface language.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

enum class Script : uint8_t {
    Latin, Cyrillic, Greek, Arabic, Hebrew, Devanagari, Bengali, Tamil, Telugu, Thai, Myanmar,
    Ethiopic, CjkJp, CjkSc, CjkTc, CjkKr,
};

struct LanguageInfo {
    std::string_view code;
    std::string_view native_name;
    std::string_view english_name;
    std::string_view japanese_name;
    std::string_view translations;  // JSON text of the translation map; empty for en and ja
    Script script;
};

inline constexpr size_t LANGUAGE_COUNT = 57;
inline constexpr uint8_t LANG_ENGLISH = 15;
inline constexpr uint8_t LANG_JAPANESE = 29;

extern const LanguageInfo LANGUAGES[LANGUAGE_COUNT];
// Index of the current interface language; 57 or more reads as English.
extern std::atomic<uint8_t> UI_LANGUAGE;

// The current language index with out-of-range values read as English.
uint8_t current_language();
void set_ui_language(uint8_t index);
// Index of the row whose code equals `code` ignoring ASCII case ("zh-hans" finds "zh-Hans").
std::optional<uint8_t> language_index_for_code(std::string_view code);
std::string_view language_native_name(uint8_t index);
bool script_is_rtl(Script s);
// Display name used in the font notice ("Arabic", "CJK JP"); empty for Latin, Cyrillic, Greek.
std::string_view script_display_name(Script s);
