#include "text/text_diff.hpp"

#include <algorithm>
#include <cstring>

CommonEnds common_ends(std::string_view a, std::string_view b) {
    // Whole blocks of 64 bytes first: memcmp compares them far faster than a byte loop.
    constexpr size_t BLOCK = 64;
    const size_t shorter = std::min(a.size(), b.size());
    CommonEnds e;
    while (e.front + BLOCK <= shorter && std::memcmp(a.data() + e.front, b.data() + e.front, BLOCK) == 0)
        e.front += BLOCK;
    while (e.front < shorter && a[e.front] == b[e.front]) ++e.front;
    const size_t room = shorter - e.front;
    while (e.back + BLOCK <= room &&
           std::memcmp(a.data() + a.size() - e.back - BLOCK, b.data() + b.size() - e.back - BLOCK, BLOCK) == 0)
        e.back += BLOCK;
    while (e.back < room && a[a.size() - 1 - e.back] == b[b.size() - 1 - e.back]) ++e.back;
    return e;
}

TextDiff text_diff(std::string_view old_text, std::string_view new_text, const CommonEnds& ends) {
    return TextDiff{ends.front, old_text.size() - ends.front - ends.back, new_text.size() - ends.front - ends.back};
}

std::optional<TextDiff> text_diff(std::string_view old_text, std::string_view new_text) {
    const CommonEnds ends = common_ends(old_text, new_text);
    if (old_text.size() == new_text.size() && ends.front == old_text.size()) return std::nullopt;
    return text_diff(old_text, new_text, ends);
}

void apply_text_diff(std::string& copy, std::string_view text, const TextDiff& d) {
    if (copy.size() - d.removed + d.inserted > copy.capacity()) {
        // Room for more typing, so the next characters need no new allocation of the whole text.
        copy.reserve(text.size() + text.size() / 8 + 4096);
    }
    copy.replace(d.pos, d.removed, text.substr(d.pos, d.inserted));
}

std::optional<TextDiff> follow_text(std::string& copy, std::string_view text) {
    const std::optional<TextDiff> d = text_diff(copy, text);
    if (d) apply_text_diff(copy, text, *d);
    return d;
}
