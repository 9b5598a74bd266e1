#pragma once
// Texts joined end to end, for names and dumps built in tests. Joining a literal to a temporary
// string with `"text" + s` inserts at the front of the temporary, which GCC 12 in optimised
// builds reports as an overlapping copy (-Wrestrict); appending to a new string does not.
#include <initializer_list>
#include <string>
#include <string_view>

inline std::string cat(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
}
