/*
 * Holds the table of interface languages, the current language index and the lookups by code and
 * by script. Each row's translation JSON is found at compile time in the embedded data, and the
 * table is constinit, so it is usable before any dynamic initialization. The current language is
 * one atomic byte that any thread may set or read; the readers shown here clamp it, so an
 * out-of-range byte reads as English.
 */
#include "i18n/languages.hpp"

#include "i18n/translation_data.inc"

namespace {

// The embedded JSON text for a language code; empty when no file was shipped for it.
constexpr std::string_view translation_json(std::string_view code) {
    // A linear search at compile time; a code with no entry gets an empty view, the same as an
    // untranslated row.
    for (const auto& e : pn_translation_data::entries) {
        if (e.code == code) return e.json;
    }
    return {};
}

// English and Japanese are built with translated false, so they never look up the embedded data
// and always get an empty JSON view.
constexpr LanguageInfo row(std::string_view code, std::string_view native_name,
                           std::string_view english_name, std::string_view japanese_name,
                           Script script, bool translated = true) {
    return LanguageInfo{code, native_name, english_name, japanese_name,
                        translated ? translation_json(code) : std::string_view{}, script};
}

}  // namespace

// Sorted by English name; a row's position is the language index used everywhere else.
constinit const LanguageInfo LANGUAGES[LANGUAGE_COUNT] = {
    row("af", "Afrikaans", "Afrikaans", "アフリカーンス語", Script::Latin),
    row("am", "አማርኛ", "Amharic", "アムハラ語", Script::Ethiopic),
    row("ar", "العربية", "Arabic", "アラビア語", Script::Arabic),
    row("az", "Azərbaycan dili", "Azerbaijani", "アゼルバイジャン語", Script::Latin),
    row("eu", "Euskara", "Basque", "バスク語", Script::Latin),
    row("bn", "বাংলা", "Bengali", "ベンガル語", Script::Bengali),
    row("bg", "Български", "Bulgarian", "ブルガリア語", Script::Cyrillic),
    row("my", "မြန်မာ", "Burmese", "ビルマ語", Script::Myanmar),
    row("ca", "Català", "Catalan", "カタルーニャ語", Script::Latin),
    row("zh-Hans", "简体中文", "Chinese (Simplified)", "中国語（簡体字）", Script::CjkSc),
    row("zh-Hant", "繁體中文", "Chinese (Traditional)", "中国語（繁体字）", Script::CjkTc),
    row("hr", "Hrvatski", "Croatian", "クロアチア語", Script::Latin),
    row("cs", "Čeština", "Czech", "チェコ語", Script::Latin),
    row("da", "Dansk", "Danish", "デンマーク語", Script::Latin),
    row("nl", "Nederlands", "Dutch", "オランダ語", Script::Latin),
    row("en", "English", "English", "英語", Script::Latin, false),
    row("et", "Eesti", "Estonian", "エストニア語", Script::Latin),
    row("fil", "Filipino", "Filipino (Tagalog)", "フィリピノ語（タガログ語）", Script::Latin),
    row("fi", "Suomi", "Finnish", "フィンランド語", Script::Latin),
    row("fr", "Français", "French", "フランス語", Script::Latin),
    row("gl", "Galego", "Galician", "ガリシア語", Script::Latin),
    row("de", "Deutsch", "German", "ドイツ語", Script::Latin),
    row("el", "Ελληνικά", "Greek", "ギリシャ語", Script::Greek),
    row("he", "עברית", "Hebrew", "ヘブライ語", Script::Hebrew),
    row("hi", "हिन्दी", "Hindi", "ヒンディー語", Script::Devanagari),
    row("hu", "Magyar", "Hungarian", "ハンガリー語", Script::Latin),
    row("is", "Íslenska", "Icelandic", "アイスランド語", Script::Latin),
    row("id", "Bahasa Indonesia", "Indonesian", "インドネシア語", Script::Latin),
    row("it", "Italiano", "Italian", "イタリア語", Script::Latin),
    row("ja", "日本語", "Japanese", "日本語", Script::CjkJp, false),
    row("kk", "Қазақ тілі", "Kazakh", "カザフ語", Script::Cyrillic),
    row("ko", "한국어", "Korean", "韓国語", Script::CjkKr),
    row("lv", "Latviešu", "Latvian", "ラトビア語", Script::Latin),
    row("lt", "Lietuvių", "Lithuanian", "リトアニア語", Script::Latin),
    row("ms", "Bahasa Melayu", "Malay", "マレー語", Script::Latin),
    row("mr", "मराठी", "Marathi", "マラーティー語", Script::Devanagari),
    row("nb", "Norsk bokmål", "Norwegian (Bokmål)", "ノルウェー語（ブークモール）", Script::Latin),
    row("nn", "Norsk nynorsk", "Norwegian (Nynorsk)", "ノルウェー語（ニーノシュク）", Script::Latin),
    row("fa", "فارسی", "Persian", "ペルシャ語", Script::Arabic),
    row("pl", "Polski", "Polish", "ポーランド語", Script::Latin),
    row("pt", "Português", "Portuguese", "ポルトガル語", Script::Latin),
    row("ro", "Română", "Romanian", "ルーマニア語", Script::Latin),
    row("ru", "Русский", "Russian", "ロシア語", Script::Cyrillic),
    row("sr", "Српски", "Serbian", "セルビア語", Script::Cyrillic),
    row("sk", "Slovenčina", "Slovak", "スロバキア語", Script::Latin),
    row("sl", "Slovenščina", "Slovenian", "スロベニア語", Script::Latin),
    row("es", "Español", "Spanish", "スペイン語", Script::Latin),
    row("sw", "Kiswahili", "Swahili", "スワヒリ語", Script::Latin),
    row("sv", "Svenska", "Swedish", "スウェーデン語", Script::Latin),
    row("ta", "தமிழ்", "Tamil", "タミル語", Script::Tamil),
    row("te", "తెలుగు", "Telugu", "テルグ語", Script::Telugu),
    row("th", "ไทย", "Thai", "タイ語", Script::Thai),
    row("tr", "Türkçe", "Turkish", "トルコ語", Script::Latin),
    row("uk", "Українська", "Ukrainian", "ウクライナ語", Script::Cyrillic),
    row("ur", "اردو", "Urdu", "ウルドゥー語", Script::Arabic),
    row("uz", "Oʻzbekcha", "Uzbek", "ウズベク語", Script::Latin),
    row("vi", "Tiếng Việt", "Vietnamese", "ベトナム語", Script::Latin),
};

// Relaxed ordering is enough because only the byte itself is read; no other data is published
// through it.
std::atomic<uint8_t> UI_LANGUAGE{LANG_ENGLISH};

uint8_t current_language() {
    uint8_t v = UI_LANGUAGE.load(std::memory_order_relaxed);
    // Clamps rather than trusts the stored byte, since set_ui_language stores any value unchecked:
    // after storing 200 this returns LANG_ENGLISH.
    return v < LANGUAGE_COUNT ? v : LANG_ENGLISH;
}

void set_ui_language(uint8_t index) {
    UI_LANGUAGE.store(index, std::memory_order_relaxed);
}

std::optional<uint8_t> language_index_for_code(std::string_view code) {
    // Folds ASCII letters only and needs equal lengths, so "ZH-hANS" finds zh-Hans, but "zh" and
    // "ja-JP" find nothing and give nullopt: there is no prefix or region fallback.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        std::string_view c = LANGUAGES[i].code;
        // The length is checked first, so the character loop never reads past either view.
        if (c.size() != code.size()) continue;
        bool same = true;
        for (size_t k = 0; k < c.size() && same; ++k) same = lower(c[k]) == lower(code[k]);
        if (same) return static_cast<uint8_t>(i);
    }
    return std::nullopt;
}

// The name as written in the language itself, such as "Deutsch" for German.
std::string_view language_native_name(uint8_t index) {
    // A stored index of 57 or more stands for English everywhere else; never read past the table.
    return LANGUAGES[index < LANGUAGE_COUNT ? index : LANG_ENGLISH].native_name;
}

// Only Arabic and Hebrew read right to left; the Arabic script covers the Arabic, Persian and Urdu
// rows.
bool script_is_rtl(Script s) {
    return s == Script::Arabic || s == Script::Hebrew;
}

std::string_view script_display_name(Script s) {
    switch (s) {
    case Script::Latin:
    case Script::Cyrillic:
    // These three return an empty view and every other script a name, the CJK ones as "CJK" and a
    // region code, unlike the names of script_report_name.
    case Script::Greek: return {};
    case Script::Arabic: return "Arabic";
    case Script::Hebrew: return "Hebrew";
    case Script::Devanagari: return "Devanagari";
    case Script::Bengali: return "Bengali";
    case Script::Tamil: return "Tamil";
    case Script::Telugu: return "Telugu";
    case Script::Thai: return "Thai";
    case Script::Myanmar: return "Myanmar";
    case Script::Ethiopic: return "Ethiopic";
    case Script::CjkJp: return "CJK JP";
    case Script::CjkSc: return "CJK SC";
    case Script::CjkTc: return "CJK TC";
    case Script::CjkKr: return "CJK KR";
    }
    // Reached only for a value outside the enumerators, which gets the same empty view as Latin.
    return {};
}
