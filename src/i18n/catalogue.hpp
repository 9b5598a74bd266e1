#pragma once
// The catalogue of interface texts: every (Japanese, English) pair that the program shows.
// Translation maps are checked against it: their member names are its English texts.
#include <string_view>
#include <utility>
#include <vector>

using TextPair = std::pair<std::string_view, std::string_view>;  // (Japanese, English)

// The pairs looked up through tr, tr_fmt or lookup_translation, in catalogue order.
const std::vector<TextPair>& text_catalogue();
// Pairs chosen by language without translation (command line, assistant request texts, help
// document headings).
const std::vector<TextPair>& fixed_text_catalogue();
// True when `en` is the English text of a pair in text_catalogue().
bool catalogue_has_english(std::string_view en);
