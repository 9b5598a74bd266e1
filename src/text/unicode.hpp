#pragma once
// Unicode case mapping and character properties (ICU, root locale).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Full lower-casing with the root locale (e.g. "İ" becomes "i̇", two code points).
std::string to_lower(std::string_view utf8);

// Lower-cased text together with, for every byte of `text`, the byte offset in the original
// of the character it came from; `origin` has text.size() + 1 entries, the last one being
// the original's length. Lets offsets found in the lower-cased copy be mapped back when case
// mapping changes lengths.
struct LoweredText {
    std::string text;
    std::vector<uint32_t> origin;
    // Original byte offset for a byte offset into `text` (clamped).
    size_t to_original(size_t lowered_offset) const;
};
LoweredText to_lower_mapped(std::string_view utf8);

bool is_white_space(char32_t c);  // White_Space property
// The text without White_Space characters at the start, at the end, or at both ends.
std::string_view trim_white_space_start(std::string_view utf8);
std::string_view trim_white_space_end(std::string_view utf8);
std::string_view trim_white_space(std::string_view utf8);
// The pieces of `text` between occurrences of `separator`, each trimmed of White_Space at both
// ends, in order, pieces that trim to nothing left out ("a, , b," with "," gives a and b).
// An empty separator gives the whole text as one piece.
std::vector<std::string> split_trimmed_nonempty(std::string_view text, std::string_view separator);
bool is_alphabetic(char32_t c);   // Alphabetic property
bool is_numeric(char32_t c);      // general category Nd, Nl or No
bool is_alphanumeric(char32_t c);
