/*
 * Picks the interface language and serves the language picker. A locale tag is split into pieces,
 * and its first piece is mapped to a code through the Chinese script rules and an alias list;
 * language_index_for_code then looks that code up. apply_language_with installs fonts for the
 * chosen language's script. When no installed font covers that script, it switches the interface
 * to English and installs Latin fonts instead. fold_for_search lower-cases text and strips
 * diacritics so the picker's search ignores accents, and the pin helpers edit the user's list of
 * pinned codes by looking up each entry after trimming it.
 */
#include "shape/language.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "fonts/palette.hpp"  // effective_pairing
#include "i18n/text.hpp"
#include "platform/system.hpp"
#include "shape/shaping.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

// The language code that the first piece of a tag stands for (the piece itself for most).
std::string code_for_pieces(const std::vector<std::string>& pieces) {
    // `pieces` is never empty here, because match_locale_tag returns before calling with an empty
    // list; the pieces are already lower-cased, so they are compared with lower-case words.
    const std::string& first = pieces.front();
    if (first == "zh" || first == "zho" || first == "chi") {
        if (pieces.size() == 1) return "zh-Hans";
        const auto later = [&](std::initializer_list<std::string_view> words) {
            for (size_t i = 1; i < pieces.size(); ++i)
                for (std::string_view w : words)
                    if (pieces[i] == w) return true;
            return false;
        };
        // "hans" is checked before the region words, so "zh-hans-hk" gives zh-Hans while "zh_tw"
        // gives zh-Hant; a tag with neither, such as "zh-cn", falls to Simplified.
        if (later({"hans"})) return "zh-Hans";
        if (later({"tw", "hk", "mo", "hant"})) return "zh-Hant";
        return "zh-Hans";
    }
    // The first piece is returned unchanged when it is not listed, so language_index_for_code
    // decides whether it is known. For example, "ja_jp.utf-8" splits into ja, jp, utf, 8 and
    // yields "ja".
    static const std::pair<std::string_view, std::string_view> ALIASES[] = {
        {"jpn", "ja"}, {"eng", "en"}, {"deu", "de"}, {"ger", "de"}, {"spa", "es"}, {"fra", "fr"}, {"fre", "fr"},
        {"fil", "fil"}, {"tl", "fil"}, {"iw", "he"}, {"in", "id"}, {"no", "nb"}, {"nb", "nb"}, {"mo", "ro"},
    };
    for (auto [alias, code] : ALIASES)
        if (first == alias) return std::string(code);
    return first;
}

// The table is allocated once on first use and never freed. It maps lower-case accented letters to
// their base letter, and the value 0 marks characters that are dropped.
const std::unordered_map<char32_t, char32_t>& fold_table() {
    static const auto* table = [] {
        auto* t = new std::unordered_map<char32_t, char32_t>();
        const std::pair<char32_t, std::u32string_view> rows[] = {
            {U'a', U"àáâãäåæāăąạảấầẩẫậắằẳẵặ"},
            {U'c', U"çćĉċč"},
            {U'd', U"ðďđ"},
            {U'e', U"èéêëēėęěəẹẻẽếềểễệ"},
            {U'g', U"ğģ"},
            {U'i', U"ìíîïīįıỉị"},
            {U'k', U"ķ"},
            {U'l', U"ļľł"},
            {U'n', U"ñńņň"},
            {U'o', U"òóôõöøōőơọỏốồổỗộớờởỡợ"},
            {U'r', U"ř"},
            {U's', U"ßśşšș"},
            {U't', U"þţťț"},
            {U'u', U"ùúûüūůűųưụủứừửữự"},
            {U'y', U"ýÿỳỵỷỹ"},
            {U'z', U"źżž"},
            {0, U"'ʻ’"},  // dropped
        };
        // If a character appeared in two rows, the later row would win.
        for (const auto& [to, from] : rows)
            for (char32_t c : from) (*t)[c] = to;
        return t;
    }();
    return *table;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// Runs of separators leave no empty pieces, so a tag made only of separators yields nothing.
std::optional<uint8_t> match_locale_tag(std::string_view tag) {
    const std::string t = ascii_lower(trim_white_space(tag));
    if (t == "c" || t == "posix") return std::nullopt;
    std::vector<std::string> pieces;
    std::string current;
    for (char c : t) {
        if (c == '-' || c == '_' || c == '.' || c == '@') {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    if (pieces.empty()) return std::nullopt;
    return language_index_for_code(code_for_pieces(pieces));
}

uint8_t detect_language() {
    // The environment variable overrides the system list. A value that is not valid UTF-8, or that
    // names no known language, is ignored and the system languages are tried next.
    if (const char* env = std::getenv("PEBBLE_NOTES_LANG"); env != nullptr) {
        const std::string_view value(env);
        if (is_valid_utf8(value))
            if (auto lang = match_locale_tag(value)) return *lang;
    }
    for (const std::string& tag : preferred_ui_languages())
        if (auto lang = match_locale_tag(tag)) return *lang;
    return LANG_ENGLISH;
}

bool script_is_covered(std::span<const Script> covered, Script script) {
    // These three scripts count as covered even when the `covered` list is empty.
    if (script == Script::Latin || script == Script::Cyrillic || script == Script::Greek) return true;
    return std::find(covered.begin(), covered.end(), script) != covered.end();
}

AppliedLanguage apply_language_with(FontDefinitions& defs, const Config& config, const InstallFontsFn& install) {
    uint8_t lang = config.language ? *config.language : detect_language();
    // A saved index outside the table falls back to English instead of indexing past LANGUAGES.
    if (lang >= LANGUAGE_COUNT) lang = LANG_ENGLISH;
    const FontPairing pairing = effective_pairing(config.theme, config.font_pairing);
    const Script script = LANGUAGES[lang].script;
    AppliedLanguage out;
    out.fonts = install(defs, pairing, script);
    if (script_is_covered(out.fonts.covered_scripts, script)) {
        set_ui_language(lang);
        return out;
    }
    set_ui_language(LANG_ENGLISH);
    // `out.fonts` is overwritten, so the caller receives the Latin install and not the failed one.
    out.fonts = install(defs, pairing, Script::Latin);
    out.notice = tr_fmt("{lang} の文字を表示できるフォントが見つからないため、英語で表示しています。フォント（例: Noto Sans "
                        "{script}）を入れて再起動してください。",
                        "No font for {lang} was found, so the interface is shown in English. Install one (e.g. Noto "
                        "Sans {script}) and restart.",
                        {{"lang", LANGUAGES[lang].english_name}, {"script", script_display_name(script)}});
    return out;
}

AppliedLanguage apply_language(FontDefinitions& defs, const Config& config) {
    return apply_language_with(defs, config, [](FontDefinitions& d, FontPairing p, Script s) {
        return install_fonts(d, p, s);
    });
}

DisplayText language_label(std::span<const Script> covered, uint8_t index) {
    if (index >= LANGUAGE_COUNT) index = LANG_ENGLISH;
    const LanguageInfo& info = LANGUAGES[index];
    if (!script_is_covered(covered, info.script)) return DisplayText::plain(info.english_name);
    // The text direction follows the current interface language's script, not the script of the
    // language being labelled.
    return shape_text(info.native_name, script_is_rtl(LANGUAGES[current_language()].script));
}

std::string fold_for_search(std::string_view text) {
    // Lower-casing first lets the table hold only lower-case keys. For example, "Ça’va" becomes
    // "ça’va", and folding gives "cava".
    const std::u32string lowered = to_utf32(to_lower(text));
    const auto& table = fold_table();
    std::string out;
    out.reserve(lowered.size());
    for (char32_t c : lowered) {
        auto it = table.find(c);
        if (it == table.end()) append_utf8(out, c);
        else if (it->second != 0) append_utf8(out, it->second);
    }
    return out;
}

std::vector<LanguageEntry> language_options(std::string_view search) {
    const std::string query = fold_for_search(trim_white_space(search));
    std::vector<LanguageEntry> out;
    // An empty query shows the system entry and every language.
    bool system = query.empty();
    if (!system) {
        // The system entry also matches its own label in the current language and fixed keywords
        // in both interface languages; each key is folded before the substring test, so "aut"
        // matches "auto".
        const std::string_view keys[] = {
            lookup_translation(current_language(), "システム設定（OS 言語）", "System setting (OS language)"),
            "system", "auto", "os", "システム", "自動"};
        system = std::any_of(std::begin(keys), std::end(keys),
                             [&](std::string_view k) { return contains(fold_for_search(k), query); });
    }
    if (system) out.emplace_back(std::nullopt);
    for (size_t i = 0; i < LANGUAGE_COUNT; ++i) {
        const LanguageInfo& info = LANGUAGES[i];
        // The folded query is tested as a substring of the folded native, English and Japanese
        // names and the code, so a query without accents still finds an accented name.
        const bool match = query.empty() || contains(fold_for_search(info.native_name), query) ||
                           contains(fold_for_search(info.english_name), query) ||
                           contains(fold_for_search(info.japanese_name), query) ||
                           contains(fold_for_search(info.code), query);
        if (match) out.emplace_back(static_cast<uint8_t>(i));
    }
    return out;
}

const std::vector<std::string>& major_languages() {
    // The list is copied once from a default-constructed Config, so it holds whatever that type's
    // default pins are.
    static const std::vector<std::string> major = Config{}.pinned_languages;
    return major;
}

// The comparison is exact, so a reordered list or a differently cased code does not count as
// major.
bool pins_are_major(const std::vector<std::string>& pinned) { return pinned == major_languages(); }

std::vector<uint8_t> pinned_language_indices(const std::vector<std::string>& pinned) {
    std::vector<uint8_t> out;
    // Entries naming no language are skipped silently, and duplicate entries give duplicate
    // indices.
    for (const std::string& entry : pinned)
        if (auto index = language_index_for_code(trim_white_space(entry))) out.push_back(*index);
    return out;
}

namespace {
// The first entry that names the language, or the list's end.
std::vector<std::string>::const_iterator find_pin(const std::vector<std::string>& pinned, uint8_t index) {
    return std::find_if(pinned.begin(), pinned.end(), [&](const std::string& entry) {
        // An entry that names no language never equals a valid index, so it is never found.
        return language_index_for_code(trim_white_space(entry)) == index;
    });
}
}  // namespace

bool language_is_pinned(const std::vector<std::string>& pinned, uint8_t index) {
    // Out-of-range indices are rejected before the search.
    return index < LANGUAGE_COUNT && find_pin(pinned, index) != pinned.end();
}

void toggle_language_pin(std::vector<std::string>& pinned, uint8_t index) {
    if (index >= LANGUAGE_COUNT) return;
    // Only the first matching entry is removed. If the list names the language twice, it stays
    // pinned after one click.
    if (auto it = find_pin(pinned, index); it != pinned.end()) pinned.erase(it);
    else pinned.emplace_back(LANGUAGES[index].code);
}

DisplayText language_heading() {
    const DisplayView heading = tr("言語", "Language");
    // The comparison prevents "Language / Language" in an English interface.
    if (heading.text() == "Language") return heading;
    return heading + " / Language";
}

std::optional<std::string> language_second_name(uint8_t index) {
    if (index >= LANGUAGE_COUNT) return std::nullopt;
    const LanguageInfo& info = LANGUAGES[index];
    const std::string_view second = current_language() == LANG_JAPANESE ? info.japanese_name : info.english_name;
    // Returns nothing rather than repeating the name beside itself.
    if (second == info.native_name) return std::nullopt;
    return std::string(second);
}
