#include "map_checks.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "fonts/install.hpp"
#include "i18n/catalogue.hpp"
#include "i18n/translations.hpp"
#include "placeholders.hpp"
#include "support/text_cat.hpp"
#include "text/utf8.hpp"

namespace {

// Languages whose maps hold every catalogue text; a language is added when its map is finished.
// The other maps may stay partial (or `{}`) until then.
const std::vector<std::string> COMPLETE_LANGUAGES = {
    "af",
    "am",
    "ar",
    "az",
    "bg",
    "bn",
    "ca",
    "cs",
    "da",
    "de",
    "el",
    "es",
    "et",
    "eu",
    "fa",
    "fi",
    "fil",
    "fr",
    "gl",
    "he",
    "hi",
    "hr",
    "hu",
    "id",
    "is",
    "it",
    "kk",
    "ko",
    "lt",
    "lv",
    "mr",
    "ms",
    "my",
    "nb",
    "nl",
    "nn",
    "pl",
    "pt",
    "ro",
    "ru",
    "sk",
    "sl",
    "sr",
    "sv",
    "sw",
    "ta",
    "te",
    "th",
    "tr",
    "uk",
    "ur",
    "uz",
    "vi",
    "zh-Hans",
    "zh-Hant",
};

// Names and terms every language may write as English does: product and company names, format and
// protocol names, key names of shortcuts, model names.
const std::set<std::string, std::less<>> KEPT_NAMES = {
    "Pebblenotes", "Claude", "ChatGPT", "Codex", "OpenAI", "Anthropic", "CUPS", "HTML", "PDF", "API",
    "OK",          "Nord",   "Solarized", "Markdown", "LLM", "CLI",   "Ctrl", "Shift", "Alt", "Tab",
    "Esc",         "Opus",   "Sonnet",  "Haiku", "GPT",  "Astra", "Terra", "Luna", "Pro",  "Max",
    "Plus",        "Code",
    // The theme family "Keep …".
    "Keep",
    // Terms some languages give in Latin letters: the note's header, the model's unit of text, and
    // the blank that joins search words.
    "front", "matter", "token", "tokens", "space",
};

// The effort levels ("medium (standard)"). The Japanese text keeps the value the model is sent
// ("medium（標準）"), yet they are no names: every other language names the level in its own words.
const std::set<std::string, std::less<>> EFFORT_LEVELS = {"low", "medium", "high", "xhigh", "max"};
// Of those, the abbreviation that languages written in Latin letters write alike ("max.").
const std::set<std::string, std::less<>> LATIN_ABBREVIATIONS = {"max"};

// Whole texts that stay English in one language beside KEPT_NAMES (words that are the same in both).
const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> SAME_AS_ENGLISH = {
    {"af", {"Sand", "Storm", "Sans", "Serif", "Model", "Medium", "Stop"}},
    {"az", {"Terminal", "Model", "Format"}},
    {"ca", {"Paper", "Terminal", "Color", "Model", "Format", "Error"}},
    {"cs", {"Model"}},
    {"da", {"Sand", "Storm", "Terminal", "link", "Link  (Ctrl+K)", "tag", "Model", "Format", "Version", "Stop"}},
    {"de", {"Sand", "Terminal", "Serif", "Format", "Version"}},
    {"es", {"Coral", "Terminal", "Color", "Error"}},
    {"et", {"Terminal", "Font", "link", "Link  (Ctrl+K)"}},
    {"fil", {"Mint", "Sage", "Terminal", "Monospace", "Font", "Format", "Workspace", "API key", "Error", "link",
             "Link  (Ctrl+K)", "tag", "path", "Heading 1  (Ctrl+1)", "Heading 2  (Ctrl+2)", "Heading 3  (Ctrl+3)"}},
    {"fr", {"image", "Terminal", "Orientation", "Portrait", "Format", "Version", "Assistant", "{count} notes",
            "📚 {total} notes"}},
    {"gl", {"Coral", "Terminal", "Executable"}},
    {"hr", {"Terminal", "Font", "Model", "Format"}},
    {"id", {"Mint", "Sage", "Terminal", "Monospace", "Font", "Model", "Format"}},
    {"it", {"link", "Link  (Ctrl+K)", "tag"}},
    {"ms", {"Sage", "Terminal", "Monospace", "Model", "Format"}},
    {"nb", {"Sand", "Storm", "Terminal", "Format"}},
    {"nl", {"Storm", "Terminal", "link", "Link  (Ctrl+K)", "tag", "Model", "? Help (F1)"}},
    {"nn", {"Sand", "Storm", "Terminal", "Format"}},
    {"pl", {"Terminal", "link", "Link  (Ctrl+K)", "tag", "Model", "Format"}},
    {"pt", {"Coral", "Terminal", "link", "Link  (Ctrl+K)"}},
    {"ro", {"Coral", "Terminal", "Font", "link", "Link  (Ctrl+K)", "Model", "Format"}},
    {"sk", {"Model"}},
    {"sl", {"Terminal", "Model"}},
    {"sv", {"Sand", "Storm", "Terminal", "Format", "Version"}},
    {"sw", {"Sage"}},
    {"tr", {"Terminal", "Model"}},
    {"uz", {"Terminal", "Model", "Format"}},
    {"vi", {"Terminal"}},
};

std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

std::string encode(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

size_t count_of(std::string_view s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

std::vector<std::string_view> lines_of(std::string_view s) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = s.find('\n', start);
        lines.push_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Line feeds: how many, how many lead, how many trail.
std::string line_feed_shape(std::string_view s) {
    size_t lead = s.find_first_not_of('\n');
    size_t last = s.find_last_not_of('\n');
    size_t trail = last == std::string_view::npos ? s.size() : s.size() - last - 1;
    if (lead == std::string_view::npos) lead = s.size();
    return std::to_string(count_of(s, "\n")) + "/" + std::to_string(lead) + "/" + std::to_string(trail);
}

// Per line: the heading level of a Markdown heading ("## x" is 2), the cells of a table row
// ("|3" for three bars, "-3" for a separator row), "." otherwise.
std::string markdown_shape(std::string_view s) {
    std::string shape;
    for (std::string_view line : lines_of(s)) {
        size_t hashes = line.find_first_not_of('#');
        if (hashes != std::string_view::npos && hashes > 0 && hashes <= 6 && line[hashes] == ' ') {
            shape += cat({"#", std::to_string(hashes), " "});
        } else if (!line.empty() && line[0] == '|') {
            bool separator = line.find_first_not_of("|-: ") == std::string_view::npos;
            shape += cat({separator ? "-" : "|", std::to_string(count_of(line, "|")), " "});
        } else {
            shape += ". ";
        }
    }
    return shape;
}

bool is_pictograph(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC) ||
           u_charType(static_cast<UChar32>(c)) == U_OTHER_SYMBOL;
}

// The pictograph a text starts with ("⚠", "📋"), empty when it starts with anything else.
std::string leading_pictograph(std::string_view s) {
    if (s.empty()) return {};
    size_t i = 0;
    char32_t c = utf8_next(s, i);
    return is_pictograph(c) ? std::string(s.substr(0, i)) : std::string();
}

// The text without its `{name}` placeholders and `code` spans, which no language translates.
std::string without_fixed_parts(std::string_view s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '`') {
            size_t close = s.find('`', i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        if (s[i] == '{') {
            size_t close = s.find_first_of("{}", i + 1);
            if (close != std::string_view::npos && s[close] == '}') {
                i = close + 1;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// A combining mark: the vowel signs and viramas of Indic, Thai and Myanmar writing are marks, not
// letters, yet belong to their word and to their script.
bool is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

// The script of a letter; USCRIPT_COMMON for digits, punctuation and marks shared by scripts.
UScriptCode script_of(char32_t c) {
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode sc = uscript_getScript(static_cast<UChar32>(c), &err);
    return U_FAILURE(err) || sc == USCRIPT_INHERITED ? USCRIPT_COMMON : sc;
}

// The words of a text: runs of letters, marks, digits and underscores. A run also ends where the
// script changes, so a name with the language's own affix attached ("የMarkdown", "Pebblenotesን")
// gives the name as a word of its own.
std::vector<std::u32string> words_of(std::string_view s) {
    std::vector<std::u32string> words;
    std::u32string word;
    UScriptCode word_script = USCRIPT_COMMON;
    for (char32_t c : to_utf32(s)) {
        if (u_isalnum(static_cast<UChar32>(c)) || is_mark(c) || c == U'_') {
            UScriptCode sc = script_of(c);
            if (sc != USCRIPT_COMMON) {
                if (word_script != USCRIPT_COMMON && sc != word_script && !word.empty()) {
                    words.push_back(std::move(word));
                    word.clear();
                }
                word_script = sc;
            }
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
            word_script = USCRIPT_COMMON;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool has_letter(const std::u32string& w) {
    return std::any_of(w.begin(), w.end(), [](char32_t c) { return u_isalpha(static_cast<UChar32>(c)); });
}

// True when the English text has words to translate once the names every language keeps are set
// aside.
bool has_words_to_translate(std::string_view en) {
    for (const auto& w : words_of(without_fixed_parts(en)))
        if (has_letter(w) && !KEPT_NAMES.count(to_utf8(w))) return true;
    return false;
}

// The scripts whose letters count as the language's own.
std::vector<UScriptCode> own_scripts(Script script) {
    switch (script) {
    case Script::Latin: return {USCRIPT_LATIN};
    case Script::Cyrillic: return {USCRIPT_CYRILLIC};
    case Script::Greek: return {USCRIPT_GREEK};
    case Script::Arabic: return {USCRIPT_ARABIC};
    case Script::Hebrew: return {USCRIPT_HEBREW};
    case Script::Devanagari: return {USCRIPT_DEVANAGARI};
    case Script::Bengali: return {USCRIPT_BENGALI};
    case Script::Tamil: return {USCRIPT_TAMIL};
    case Script::Telugu: return {USCRIPT_TELUGU};
    case Script::Thai: return {USCRIPT_THAI};
    case Script::Myanmar: return {USCRIPT_MYANMAR};
    case Script::Ethiopic: return {USCRIPT_ETHIOPIC};
    case Script::CjkJp: return {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA};
    case Script::CjkSc:
    case Script::CjkTc: return {USCRIPT_HAN};
    case Script::CjkKr: return {USCRIPT_HANGUL, USCRIPT_HAN};
    }
    return {};
}

// A word of the value that is a name or an identifier taken from the English text: a kept name,
// or a word of the English text that the Japanese text writes alike (the values and folder names
// "medium", "archive", "tmp" both keep), or that has a digit, an underscore or a capital letter
// after its first letter (CJK, macOS, ANTHROPIC_API_KEY), or that is capitalised and not the
// English text's first word (Noto, Microsoft, Chrome).
bool is_name_from_english(const std::u32string& w, std::string_view en, std::string_view ja) {
    const std::string word = to_utf8(w);
    if (KEPT_NAMES.count(word)) return true;
    if (EFFORT_LEVELS.count(word)) return false;
    auto en_words = words_of(without_fixed_parts(en));
    auto at = std::find(en_words.begin(), en_words.end(), w);
    if (at == en_words.end()) return false;
    auto ja_words = words_of(without_fixed_parts(ja));
    if (std::find(ja_words.begin(), ja_words.end(), w) != ja_words.end()) return true;
    bool inner_capital =
        std::any_of(w.begin() + 1, w.end(), [](char32_t c) { return u_isupper(static_cast<UChar32>(c)); });
    bool digit_or_underscore =
        std::any_of(w.begin(), w.end(), [](char32_t c) { return c == U'_' || u_isdigit(static_cast<UChar32>(c)); });
    bool capitalised = u_isupper(static_cast<UChar32>(w.front()));
    // Text in another script than English's own is a sample shown as it is (日本語).
    bool foreign = std::any_of(w.begin(), w.end(), [](char32_t c) {
        UScriptCode sc = script_of(c);
        return sc != USCRIPT_COMMON && sc != USCRIPT_LATIN;
    });
    return inner_capital || digit_or_underscore || foreign || (capitalised && at != en_words.begin());
}

// The first word of the value that is a word of the English text left as it was. In a language
// written in another script, any such word in Latin letters that is no name; in a language written
// in Latin letters, whose own words may look like English ones, an effort level.
std::optional<std::string> english_word_left(std::string_view en, std::string_view value, std::string_view ja,
                                             Script script) {
    const auto en_words = words_of(without_fixed_parts(en));
    for (const auto& w : words_of(without_fixed_parts(value))) {
        if (std::find(en_words.begin(), en_words.end(), w) == en_words.end()) continue;
        if (!std::any_of(w.begin(), w.end(), [](char32_t c) { return script_of(c) == USCRIPT_LATIN; })) continue;
        const std::string word = to_utf8(w);
        const bool left = script == Script::Latin ? EFFORT_LEVELS.count(word) && !LATIN_ABBREVIATIONS.count(word)
                                                  : !is_name_from_english(w, en, ja);
        if (left) return word;
    }
    return std::nullopt;
}

// True when a tatweel (U+0640, the stroke that stretches a join) does not stand between two
// letters: before a blank, a Latin word or the end it joins nothing and shows as a bare stroke.
bool has_detached_tatweel(std::string_view value) {
    const std::u32string v = to_utf32(value);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != 0x0640) continue;
        auto letter = [&](size_t j) { return j < v.size() && script_of(v[j]) == USCRIPT_ARABIC && v[j] != 0x0640; };
        auto joined_before = [&] {
            size_t j = i;
            while (j > 0 && v[j - 1] == 0x0640) --j;
            return j > 0 && letter(j - 1);
        };
        size_t k = i;
        while (k < v.size() && v[k] == 0x0640) ++k;
        if (!joined_before() || !letter(k)) return true;
    }
    return false;
}

// How many opening brackets "(" follow a letter or digit without a blank.
size_t brackets_after_letters(std::string_view text) {
    const std::u32string t = to_utf32(text);
    size_t n = 0;
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i] == U'(' && (u_isalnum(static_cast<UChar32>(t[i - 1])) || is_mark(t[i - 1]))) ++n;
    return n;
}

// The language's share of the value's letters, leaving out names taken from the English text;
// nothing when no letter is left.
std::optional<double> own_script_share(std::string_view en, std::string_view ja, std::string_view value,
                                       Script script) {
    const auto scripts = own_scripts(script);
    size_t own = 0, letters = 0;
    for (const auto& w : words_of(without_fixed_parts(value))) {
        if (is_name_from_english(w, en, ja)) continue;
        for (char32_t c : w) {
            if (!u_isalpha(static_cast<UChar32>(c)) && !is_mark(c)) continue;
            UScriptCode sc = script_of(c);
            if (sc == USCRIPT_COMMON) continue;
            ++letters;
            if (std::find(scripts.begin(), scripts.end(), sc) != scripts.end()) ++own;
        }
    }
    if (letters == 0) return std::nullopt;
    return double(own) / double(letters);
}

// Reads a translation map strictly: one object whose members are all strings, no member name
// twice (the ordinary reader keeps the last of a repeated name without a word).
struct StrictMapReader : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> problems;
    std::set<std::string> names;
    std::string pending_key;
    int depth = 0;

    void problem(const std::string& p) { problems.push_back(p); }
    bool value_here(const std::string& what) {
        if (depth != 1) problem("the file is not one object of strings (" + what + ")");
        else problem("member \"" + pending_key + "\" is not a string (" + what + ")");
        return true;
    }
    bool null() override { return value_here("null"); }
    bool boolean(bool) override { return value_here("boolean"); }
    bool number_integer(number_integer_t) override { return value_here("number"); }
    bool number_unsigned(number_unsigned_t) override { return value_here("number"); }
    bool number_float(number_float_t, const string_t&) override { return value_here("number"); }
    bool binary(binary_t&) override { return value_here("binary"); }
    bool string(string_t& val) override {
        if (depth != 1) return value_here("string");
        members.emplace_back(pending_key, val);
        return true;
    }
    bool start_object(std::size_t) override {
        if (depth != 0) {
            value_here("object");
            return false;  // nested structure: stop here
        }
        ++depth;
        return true;
    }
    bool key(string_t& val) override {
        pending_key = val;
        if (depth == 1 && !names.insert(val).second) problem("member name given twice: \"" + val + "\"");
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        value_here("array");
        return false;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& ex) override {
        problem("not valid JSON at byte " + std::to_string(pos) + ": " + ex.what());
        return false;
    }
};

const char* pairing_name(FontPairing p) {
    switch (p) {
    case FontPairing::Auto: return "Auto";
    case FontPairing::Gothic: return "Sans";
    case FontPairing::Mincho: return "Serif";
    case FontPairing::Mono: return "Monospace";
    case FontPairing::LatinFirst: return "Latin first";
    }
    return "?";
}

}  // namespace

FontCoverage::FontCoverage(FontIndex index) : index_(std::move(index)) {}

const FontFace* FontCoverage::face(const std::string& path, const FontBytes& data, uint32_t face_index) {
    auto key = std::make_pair(path, face_index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.get();
    std::unique_ptr<FontFace> opened;
    FontBytes bytes = data;
    if (!bytes) {
        auto read = read_font_bytes(path);
        if (read) bytes = *read;
    }
    if (bytes) {
        auto f = FontFace::open(bytes, face_index);
        if (f) opened = std::make_unique<FontFace>(std::move(*f));
    }
    return faces_.emplace(key, std::move(opened)).first->second.get();
}

const std::vector<FontCoverage::Family>& FontCoverage::families(Script script) {
    auto it = families_.find(script);
    if (it != families_.end()) return it->second;
    std::vector<Family> out;
    for (FontPairing pairing :
         {FontPairing::Gothic, FontPairing::Mincho, FontPairing::Mono, FontPairing::LatinFirst}) {
        FontDefinitions defs;
        install_fonts_from(index_, process_script_fonts(index_), defs, pairing, script);
        for (auto [family_name, keys] :
             {std::pair{"proportional", &defs.proportional}, std::pair{"monospace", &defs.monospace}}) {
            Family family{std::string(pairing_name(pairing)) + " pairing, " + family_name + " fonts", {}};
            for (const std::string& key : *keys) {
                const FontSource& src = defs.fonts.at(key);
                if (const FontFace* f = face(src.path.string(), src.data, src.face_index)) family.faces.push_back(f);
            }
            out.push_back(std::move(family));
        }
    }
    return families_.emplace(script, std::move(out)).first->second;
}

std::vector<std::string> FontCoverage::gaps(Script script, char32_t c) {
    auto key = std::make_pair(script, c);
    if (auto it = gaps_.find(key); it != gaps_.end()) return it->second;
    std::vector<std::string> missing;
    for (const Family& family : families(script)) {
        bool drawn =
            std::any_of(family.faces.begin(), family.faces.end(), [&](const FontFace* f) { return f->maps(c); });
        if (!drawn) missing.push_back(family.name);
    }
    gaps_[key] = missing;
    return missing;
}

const std::vector<std::string>& complete_languages() { return COMPLETE_LANGUAGES; }

MapRules rules_for_language(std::string_view code, FontCoverage* fonts) {
    MapRules rules;
    if (auto index = language_index_for_code(code)) rules.script = LANGUAGES[*index].script;
    if (auto it = SAME_AS_ENGLISH.find(code); it != SAME_AS_ENGLISH.end()) rules.same_as_english = it->second;
    rules.complete = std::find(COMPLETE_LANGUAGES.begin(), COMPLETE_LANGUAGES.end(), code) != COMPLETE_LANGUAGES.end();
    rules.fonts = fonts;
    return rules;
}

std::vector<std::string> check_value(std::string_view en, std::string_view value, const MapRules& rules,
                                     std::string_view ja) {
    std::vector<std::string> problems;
    const std::string quoted = cat({"\"", en, "\": \"", value, "\""});
    if (placeholder_set(en) != placeholder_set(value)) problems.push_back("placeholders differ for " + quoted);
    if (line_feed_shape(en) != line_feed_shape(value))
        problems.push_back("line feeds (count, leading, trailing) differ for " + quoted);
    if (count_of(en, "`") != count_of(value, "`")) problems.push_back("backticks differ for " + quoted);
    if (markdown_shape(en) != markdown_shape(value))
        problems.push_back("Markdown heading or table shape differs for " + quoted);
    if (count_of(en, "<!--") != count_of(value, "<!--") || count_of(en, "-->") != count_of(value, "-->"))
        problems.push_back("comment marks <!-- --> differ for " + quoted);
    if (leading_pictograph(en) != leading_pictograph(value))
        problems.push_back("leading pictograph differs for " + quoted);
    if (value == en && has_words_to_translate(en) && !rules.same_as_english.count(en))
        problems.push_back("left in English: " + quoted);
    auto share = own_script_share(en, ja, value, rules.script);
    if (share && *share <= 0.5) problems.push_back("most letters are not in the language's script: " + quoted);
    if (auto word = english_word_left(en, value, ja, rules.script))
        problems.push_back("the word \"" + *word + "\" left in English: " + quoted);
    if (rules.script == Script::Arabic && has_detached_tatweel(value))
        problems.push_back("a tatweel (U+0640) joins no letter on one side, so it shows as a bare stroke: " + quoted);
    if ((rules.script == Script::Arabic || rules.script == Script::Hebrew) &&
        brackets_after_letters(value) > brackets_after_letters(en))
        problems.push_back("no blank before an opening bracket \"(\": " + quoted);
    return problems;
}

std::vector<std::string> check_map_text(const std::string& text, const MapRules& rules) {
    std::vector<std::string> problems;
    if (!is_valid_utf8(text)) return {"not valid UTF-8"};
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return {"starts with a byte-order mark"};
    StrictMapReader reader;
    const bool ok = nlohmann::json::sax_parse(text, &reader);
    problems = reader.problems;
    if (!ok && problems.empty()) problems.push_back("not valid JSON");
    if (!ok || !problems.empty()) return problems;

    // Catalogue position of each English text (its first pair), and the Japanese texts of its pairs.
    std::map<std::string_view, size_t> position;
    std::map<std::string_view, std::string> japanese;
    for (const auto& [ja, en] : text_catalogue()) {
        position.emplace(en, position.size());
        japanese[en] += std::string(ja) + "\n";
    }

    std::set<char32_t> reported;
    size_t last_position = 0;
    bool in_order = true;
    for (const auto& [en, value] : reader.members) {
        auto at = position.find(en);
        if (at == position.end()) {
            problems.push_back("not an interface text: \"" + en + "\"");
            continue;
        }
        if (rules.complete && at->second < last_position && in_order) {
            problems.push_back("not in catalogue order: \"" + en + "\"");
            in_order = false;
        }
        last_position = at->second;
        if (value.empty()) {
            problems.push_back("empty value for \"" + en + "\"");
            continue;
        }
        for (auto& p : check_value(en, value, rules, japanese.at(en))) problems.push_back(std::move(p));
        if (!rules.fonts) continue;
        for (char32_t c : to_utf32(value)) {
            if (c < 0x20 || reported.count(c)) continue;
            auto gaps = rules.fonts->gaps(rules.script, c);
            if (gaps.empty()) continue;
            reported.insert(c);
            std::string where;
            for (const auto& g : gaps) where += (where.empty() ? "" : "; ") + g;
            problems.push_back("no font draws " + hex(c) + " \"" + encode(c) + "\" of \"" + value + "\" (" + where +
                               ")");
        }
    }
    if (rules.complete) {
        std::set<std::string_view> present;
        for (const auto& m : reader.members) present.insert(m.first);
        for (const auto& [ja, en] : text_catalogue())
            if (!present.count(en)) {
                problems.push_back("missing text: \"" + std::string(en) + "\"");
                present.insert(en);  // an English text of two pairs is reported once
            }
    }
    // What the program reads must agree with what was checked.
    if (parse_translation_json(text).size() != reader.members.size()) problems.push_back("reader disagrees");
    return problems;
}
