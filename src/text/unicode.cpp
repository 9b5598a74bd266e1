#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "text/utf8.hpp"

namespace {
// Lower-cases one code point fully (possibly several code points), appending UTF-8.
void lower_one(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
        return;
    }
    UChar src[2];
    int32_t src_len = 0;
    UBool err = false;
    U16_APPEND(src, src_len, 2, static_cast<UChar32>(cp), err);
    if (err) { append_utf8(out, cp); return; }
    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(dst, 16, src, src_len, "", &status);
    if (U_FAILURE(status) || n > 16) { append_utf8(out, cp); return; }
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(dst, i, n, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
}
}  // namespace

std::string to_lower(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        // Final sigma depends on context; the root locale's per-code-point mapping is what
        // a search needs (both query and text are lowered the same way).
        lower_one(utf8_next(utf8, i), out);
    }
    return out;
}

LoweredText to_lower_mapped(std::string_view utf8) {
    LoweredText r;
    r.text.reserve(utf8.size());
    r.origin.reserve(utf8.size() + 1);
    size_t i = 0;
    while (i < utf8.size()) {
        size_t start = i;
        char32_t cp = utf8_next(utf8, i);
        size_t before = r.text.size();
        lower_one(cp, r.text);
        r.origin.insert(r.origin.end(), r.text.size() - before, static_cast<uint32_t>(start));
    }
    r.origin.push_back(static_cast<uint32_t>(utf8.size()));
    return r;
}

size_t LoweredText::to_original(size_t lowered_offset) const {
    if (origin.empty()) return 0;
    if (lowered_offset >= origin.size()) return origin.back();
    return origin[lowered_offset];
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
