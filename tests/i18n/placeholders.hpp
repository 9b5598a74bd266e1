/*
 * Lists the names of a text's `{name}` placeholders: doubled braces `{{` and `}}` are escapes, so
 * "{{a}} {b}" yields only "b". A lone `}` is skipped, and a `{` with no later `}` is stepped over.
 */
#pragma once
// Names of the `{name}` placeholders of a text, read the way fill_placeholders reads them.
#include <set>
#include <string>
#include <string_view>

// Gives one entry per occurrence, so "{n} of {n}" holds "n" twice, and comparing two multisets
// also compares how often each name is used.
inline std::multiset<std::string> placeholder_names(std::string_view t) {
    std::multiset<std::string> names;
    size_t i = 0;
    while (i < t.size()) {
        size_t b = t.find_first_of("{}", i);
        if (b == std::string_view::npos) break;
        if (b + 1 < t.size() && t[b + 1] == t[b]) {
            i = b + 2;
            continue;
        }
        if (t[b] == '}') {
            i = b + 1;
            continue;
        }
        size_t close = t.find('}', b + 1);
        if (close == std::string_view::npos) {
            i = b + 1;
            continue;
        }
        names.insert(std::string(t.substr(b + 1, close - b - 1)));
        i = close + 1;
    }
    return names;
}

// Drops repeats, for checks that only ask which names appear.
inline std::set<std::string> placeholder_set(std::string_view t) {
    auto m = placeholder_names(t);
    return {m.begin(), m.end()};
}
