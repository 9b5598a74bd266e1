#pragma once
// A listed note made in memory for the search tests, with its lower-cased texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/notes.hpp"

inline Note make_note(std::string rel, std::string title, std::string body, std::vector<std::string> tags = {},
                      bool pinned = false, std::optional<int64_t> seconds = 1000) {
    Note n;
    n.rel_path = std::move(rel);
    n.path = "/ws/" + n.rel_path;
    n.title = std::move(title);
    n.body = std::move(body);
    n.meta.tags = std::move(tags);
    n.meta.pinned = pinned;
    if (seconds) n.modified = LocalDateTime{*seconds, 0, 0};
    update_note_lowercase(n);
    return n;
}
