/*
 * Builds both catalogues from the X-macro lists in the .inc files, each PN_TEXT(ja, en) entry
 * becoming one pair, and keeps the English texts in a set.
 */
#include "i18n/catalogue.hpp"

#include <unordered_set>

const std::vector<TextPair>& text_catalogue() {
    static const std::vector<TextPair> pairs = {
#define PN_TEXT(ja, en) {ja, en},
#include "i18n/catalogue.inc"
#undef PN_TEXT
    };
    return pairs;
}

const std::vector<TextPair>& fixed_text_catalogue() {
    static const std::vector<TextPair> pairs = {
#define PN_TEXT(ja, en) {ja, en},
#include "i18n/catalogue_fixed.inc"
#undef PN_TEXT
    };
    return pairs;
}

bool catalogue_has_english(std::string_view en) {
    // Built once on first call; the views point at the literals, so they stay valid, and duplicate
    // English texts collapse into one member.
    static const std::unordered_set<std::string_view> english = [] {
        std::unordered_set<std::string_view> s;
        for (const auto& p : text_catalogue()) s.insert(p.second);
        return s;
    }();
    return english.count(en) != 0;
}
