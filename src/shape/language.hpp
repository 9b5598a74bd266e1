#pragma once
// Choosing the interface language: the saved setting, else $PEBBLE_NOTES_LANG, else the
// system's preferred languages, else English; falling back to English with a notice when no
// installed font covers the language's script. Also the language picker's labels, entries
// and search folding.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/install.hpp"  // FontDefinitions, InstalledFonts
#include "i18n/languages.hpp"
#include "storage/config.hpp"
#include "text/display_text.hpp"

// The language of $PEBBLE_NOTES_LANG, else of the first preferred system language that maps,
// else English.
uint8_t detect_language();
// The language a locale tag names ("ja_JP.UTF-8", "zh-TW", "JPN"); nothing for "C", "POSIX"
// and unknown languages.
std::optional<uint8_t> match_locale_tag(std::string_view tag);

// Latin, Cyrillic and Greek always count as covered.
bool script_is_covered(std::span<const Script> covered, Script script);

struct AppliedLanguage {
    InstalledFonts fonts;
    std::optional<DisplayText> notice;  // set when the interface fell back to English
};
using InstallFontsFn = std::function<InstalledFonts(FontDefinitions&, FontPairing, Script)>;
// Installs the fonts for the configured (or detected) language into `defs` and sets
// UI_LANGUAGE. When no font covers the language's script, the interface is set to English,
// the fonts are installed again for Latin, and the notice says so. The setting is not changed.
// The caller hands `defs` to the font atlas.
AppliedLanguage apply_language(FontDefinitions& defs, const Config& config);
// The same with a given font installer (install_fonts in the program).
AppliedLanguage apply_language_with(FontDefinitions& defs, const Config& config, const InstallFontsFn& install);

// The picker's name for a language: its native name (shaped for the interface direction)
// when its script is covered, else its English name.
DisplayText language_label(std::span<const Script> covered, uint8_t index);

// A picker entry: nothing for the automatic (system) entry, else a language index.
using LanguageEntry = std::optional<uint8_t>;
// The picker entries matching a search text, in display order.
std::vector<LanguageEntry> language_options(std::string_view search);

// Lower-cased (full Unicode mapping) with Latin and Vietnamese diacritics removed and the
// apostrophes ' ʻ ’ dropped.
std::string fold_for_search(std::string_view text);

// ---- The language picker's rules ----

// The default pinned languages, the "major languages": en, zh-Hans, es, fr, de, ja, pt, ru.
const std::vector<std::string>& major_languages();
// True when the list is exactly the major languages (same entries byte for byte, same order).
bool pins_are_major(const std::vector<std::string>& pinned);
// The languages a pinned list names, in its order: every entry trimmed of white space and
// looked up among the codes ignoring ASCII case; entries that name no language are skipped.
std::vector<uint8_t> pinned_language_indices(const std::vector<std::string>& pinned);
// True when an entry of the list, trimmed, names the language (ASCII case ignored).
bool language_is_pinned(const std::vector<std::string>& pinned, uint8_t index);
// A pin button's click: removes the first entry naming the language (trimmed, ASCII case
// ignored), else appends the language's code as the table spells it ("zh-Hans").
void toggle_language_pin(std::vector<std::string>& pinned, uint8_t index);
// The picker's heading: "Language" in the interface language, followed by " / Language" when
// that text is not "Language" itself ("言語 / Language").
DisplayText language_heading();
// The smaller name after a language's own name: its Japanese name in a Japanese interface, else
// its English name; nothing when that equals the native name.
std::optional<std::string> language_second_name(uint8_t index);
