#include "text/text_diff.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// How many bytes at the start of `a` and `b` (both `n` long) are equal. Large blocks go to
// memcmp whole (an equal text costs about one memcmp); the block that differs is narrowed down
// in small blocks and then bytes.
size_t equal_front(const char* a, const char* b, size_t n) {
    size_t i = 0;
    for (size_t block : {size_t{16384}, size_t{256}})
        while (i + block <= n && std::memcmp(a + i, b + i, block) == 0) i += block;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// How many bytes at the end of `a` and `b` (both `n` long, ending at `a_end` and `b_end`) are
// equal.
size_t equal_back(const char* a_end, const char* b_end, size_t n) {
    size_t i = 0;
    for (size_t block : {size_t{16384}, size_t{256}})
        while (i + block <= n && std::memcmp(a_end - i - block, b_end - i - block, block) == 0) i += block;
    while (i < n && a_end[-1 - static_cast<ptrdiff_t>(i)] == b_end[-1 - static_cast<ptrdiff_t>(i)]) ++i;
    return i;
}

}  // namespace

CommonEnds common_ends(std::string_view a, std::string_view b) {
    const size_t shorter = std::min(a.size(), b.size());
    CommonEnds e;
    e.front = equal_front(a.data(), b.data(), shorter);
    e.back = equal_back(a.data() + a.size(), b.data() + b.size(), shorter - e.front);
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

namespace {
size_t room_for(size_t size) { return size + size / 8 + 4096; }
}  // namespace

void assign_with_room(std::string& copy, std::string_view text) {
    const size_t room = room_for(text.size());
    if (copy.capacity() < room || copy.capacity() > 2 * room) {
        std::string fresh;
        fresh.reserve(room);
        copy.swap(fresh);
    }
    copy.assign(text);
}

void apply_text_diff(std::string& copy, std::string_view text, const TextDiff& d) {
    // Room for more typing, so the next characters need no new allocation of the whole text.
    if (copy.size() - d.removed + d.inserted > copy.capacity()) copy.reserve(room_for(text.size()));
    copy.replace(d.pos, d.removed, text.substr(d.pos, d.inserted));
}

std::optional<TextDiff> follow_text(std::string& copy, std::string_view text) {
    const std::optional<TextDiff> d = text_diff(copy, text);
    if (d) apply_text_diff(copy, text, *d);
    return d;
}
