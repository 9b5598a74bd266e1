#pragma once
// UTF-8 helpers. Character positions ("char index") count Unicode scalar values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DecodedText {
    std::string text;       // valid UTF-8
    bool replaced = false;  // true when an invalid sequence became U+FFFD
};

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with one U+FFFD
// (the W3C/Unicode "maximal subpart" practice).
DecodedText decode_utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at byte offset `pos` of valid UTF-8 and advances `pos` past it.
// Invalid input yields U+FFFD and advances one byte.
char32_t utf8_next(std::string_view s, size_t& pos);
// Byte offset of the start of the code point before `pos` (0 when pos is 0).
size_t utf8_prev(std::string_view s, size_t pos);
void append_utf8(std::string& out, char32_t cp);
// Appends the UTF-16 code units of `cp` (one, or a surrogate pair above U+FFFF) to `out`, a
// vector of 16-bit units (ICU's UChar); returns how many.
template <class Units>
size_t append_utf16(Units& out, char32_t cp) {
    using Unit = typename Units::value_type;
    if (cp < 0x10000) {
        out.push_back(static_cast<Unit>(cp));
        return 1;
    }
    out.push_back(static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<Unit>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    return 2;
}
std::string to_utf8(std::u32string_view s);
std::u32string to_utf32(std::string_view s);

size_t utf8_char_count(std::string_view s);
// Byte offset of character `char_index`, clamped to s.size().
size_t char_to_byte(std::string_view s, size_t char_index);
// Number of characters that start before byte offset `byte_index` (clamped).
size_t byte_to_char(std::string_view s, size_t byte_index);
// Largest prefix length <= max_bytes that does not cut a code point.
size_t utf8_floor_boundary(std::string_view s, size_t max_bytes);
