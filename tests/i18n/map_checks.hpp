#pragma once
// The checks every translation map must pass: its form (one JSON object of strings), and for each
// value, that it keeps the shape of its English text, is written in the language's script, is not
// the English text left as it was, and can be drawn by the fonts the program installs for the
// language. A map listed as complete must also hold every catalogue text.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/font_face.hpp"
#include "fonts/font_index.hpp"
#include "i18n/languages.hpp"

// Which characters the fonts installed for a language's script can draw: for every font pairing,
// both families (proportional and monospace) must have a font that maps the character.
class FontCoverage {
public:
    explicit FontCoverage(FontIndex index);
    // "Serif pairing, monospace fonts" for each pairing and family without a font for `c`.
    std::vector<std::string> gaps(Script script, char32_t c);

private:
    struct Family {
        std::string name;
        std::vector<const FontFace*> faces;
    };
    const std::vector<Family>& families(Script script);
    const FontFace* face(const std::string& path, const FontBytes& data, uint32_t face_index);

    FontIndex index_;
    std::map<Script, std::vector<Family>> families_;
    std::map<std::pair<std::string, uint32_t>, std::unique_ptr<FontFace>> faces_;  // null: does not open
    std::map<std::pair<Script, char32_t>, std::vector<std::string>> gaps_;
};

struct MapRules {
    Script script = Script::Latin;
    // English texts that stay as they are in this language (beside the names every language keeps).
    std::set<std::string, std::less<>> same_as_english;
    bool complete = false;            // every catalogue text present, in catalogue order
    FontCoverage* fonts = nullptr;    // null: fonts are not checked
};

// The rules of a language by its code: its script, its list of texts that stay English, whether its
// map is listed as complete.
MapRules rules_for_language(std::string_view code, FontCoverage* fonts);
// Codes of the languages whose maps hold every catalogue text.
const std::vector<std::string>& complete_languages();

// The problems of a map file's text, each one line naming the text concerned; empty for a good map.
std::vector<std::string> check_map_text(const std::string& text, const MapRules& rules = {});
// The problems of one value against its English text; `ja` holds the Japanese text(s) of the pair.
std::vector<std::string> check_value(std::string_view en, std::string_view value, const MapRules& rules,
                                     std::string_view ja = {});
