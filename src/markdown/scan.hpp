#pragma once
// Byte-level helpers shared by the block and inline parsers. Text is UTF-8; a character
// starts at every byte that is not a continuation byte, so malformed input still advances.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace md_scan {

// Per-thread work counter behind markdown_work_count().
inline thread_local uint64_t work_counter = 0;
inline void add_work(uint64_t n) { work_counter += n; }

// Node lists are gathered in a per-thread scratch vector of their nesting level and then moved
// into a vector of exactly their size: one allocation per list instead of one per growth step.
// A scratch vector that grew large on a big input is released again.
template <class T>
std::vector<T> take_exact(std::vector<T>& scratch) {
    std::vector<T> out;
    out.reserve(scratch.size());
    for (T& item : scratch) out.push_back(std::move(item));
    scratch.clear();
    if (scratch.capacity() > 4096) std::vector<T>().swap(scratch);
    return out;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte offset of the character after the one starting at i (i < s.size()).
inline size_t next_char(std::string_view s, size_t i) {
    ++i;
    while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// Number of characters in s.
inline uint64_t count_chars(std::string_view s) {
    // Eight bytes at a time: a continuation byte is 10xxxxxx.
    const char* p = s.data();
    size_t left = s.size();
    uint64_t continuation = 0;
    while (left >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t flags = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;  // 1 per continuation byte
        continuation += (flags * 0x0101010101010101ull) >> 56;                   // sum of the bytes
        p += 8;
        left -= 8;
    }
    for (; left > 0; --left, ++p) continuation += is_continuation(static_cast<unsigned char>(*p));
    return s.size() - continuation;
}

// Whether the UTF-8 sequence at p (with `avail` bytes from p on) can be a non-ASCII
// White_Space character at all: those are U+0085, U+00A0, U+1680, U+2000..U+205F and U+3000.
// Everything else (Japanese text included) skips the property look-up.
inline bool may_be_white_space(const char* p, size_t avail) {
    const auto at = [p](size_t k) { return static_cast<unsigned char>(p[k]); };
    switch (at(0)) {
        case 0xC2: return avail >= 2 && (at(1) == 0x85 || at(1) == 0xA0);
        case 0xE1: return avail >= 3 && at(1) == 0x9A && at(2) == 0x80;
        case 0xE2: return avail >= 3 && (at(1) == 0x80 || at(1) == 0x81);
        case 0xE3: return avail >= 3 && at(1) == 0x80 && at(2) == 0x80;
        default: return false;
    }
}

// Whether the character at byte i is white space (Unicode White_Space); when it is, `len` gets
// its length in bytes.
inline bool is_white_space_at(std::string_view s, size_t i, size_t& len) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D);
    if (!may_be_white_space(s.data() + i, s.size() - i)) return false;
    size_t pos = i;
    const char32_t c = utf8_next(s, pos);
    len = pos - i;
    return is_white_space(c);
}

// The character that ends at byte `end` (end > 0), with its start in `start`.
inline char32_t char_before(std::string_view s, size_t end, size_t& start) {
    start = utf8_prev(s, end);
    size_t pos = start;
    char32_t c = utf8_next(s, pos);
    if (pos != end) {  // malformed tail: take the last byte on its own
        start = end - 1;
        return 0xFFFD;
    }
    return c;
}

inline bool is_white_space_before(std::string_view s, size_t end) {
    const unsigned char b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D);
    size_t lead = end - 1;
    while (lead > 0 && end - lead < 4 && is_continuation(static_cast<unsigned char>(s[lead]))) --lead;
    if (!may_be_white_space(s.data() + lead, end - lead)) return false;
    size_t start = 0;
    const char32_t c = char_before(s, end, start);
    return c != 0xFFFD && is_white_space(c);
}

// A printable ASCII byte: certainly not white space.
inline bool is_ascii_graphic(char c) { return c > 0x20 && c < 0x7F; }

inline std::string_view trim_start(std::string_view s) {
    if (s.empty() || is_ascii_graphic(s.front())) {
        add_work(1);
        return s;
    }
    size_t i = 0;
    size_t len = 1;
    while (i < s.size() && is_white_space_at(s, i, len)) i += len;
    add_work(i + 1);
    return s.substr(i);
}

inline std::string_view trim_end(std::string_view s) {
    if (s.empty() || is_ascii_graphic(s.back())) {
        add_work(1);
        return s;
    }
    size_t end = s.size();
    while (end > 0 && is_white_space_before(s, end)) {
        size_t start = 0;
        char_before(s, end, start);
        end = start;
    }
    add_work(s.size() - end + 1);
    return s.substr(0, end);
}

inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace md_scan
