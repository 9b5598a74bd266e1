#pragma once
// Translation maps: for each translated interface language, a map from the English text of an
// interface pair to its translation, parsed once from the language's embedded JSON text.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TranslationMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Reads one JSON object of string members into a map (a repeated name keeps its last value;
// members whose value is not a string are skipped). Anything that is not one JSON object, with
// only whitespace after it, gives an empty map, so that language shows English throughout.
TranslationMap parse_translation_json(std::string_view json);

// The map of language `lang`, built on its first use and kept until the program ends. English,
// Japanese and indices of 57 or more have an empty map. Safe to call from any thread.
const TranslationMap& translation_map(uint8_t lang);

// The translation of `en` in `map`, or `en` itself when the map has no value or an empty one.
std::string_view translate_with_map(const TranslationMap& map, std::string_view en);
