#pragma once
// Small text helpers shared by the tests of hit ranges and of the search.

#include <string>
#include <string_view>
#include <vector>

#include "text/hits.hpp"

// `s` written `n` times in a row.
inline std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The pieces of `text` that `ranges` cover, in order.
inline std::vector<std::string> hit_texts(std::string_view text, const std::vector<ByteRange>& ranges) {
    std::vector<std::string> out;
    for (const auto& [s, e] : ranges) out.emplace_back(text.substr(s, e - s));
    return out;
}
