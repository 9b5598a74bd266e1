#include "text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "text/utf8.hpp"

namespace {
// Lower-cases one code point fully through ICU (possibly several code points), appending UTF-8.
void lower_one_icu(char32_t cp, std::string& out) {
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

// The lower-case mapping of every code point of one block of 256, asked of ICU once on first
// use: most text never leaves a few blocks, and a table look-up is far cheaper than a case
// mapping call per character. MULTIPLE marks a code point whose lower case is several code points.
constexpr char32_t MULTIPLE = 0xFFFFFFFF;
struct CaseBlock {
    char32_t lower[256];
};
std::atomic<const CaseBlock*> g_case_blocks[0x110000 / 256];

const CaseBlock& case_block(char32_t cp) {
    std::atomic<const CaseBlock*>& slot = g_case_blocks[cp >> 8];
    if (const CaseBlock* b = slot.load(std::memory_order_acquire)) return *b;
    auto* fresh = new CaseBlock;
    const char32_t base = cp & ~char32_t{0xFF};
    std::string tmp;
    for (char32_t i = 0; i < 256; ++i) {
        const char32_t c = base + i;
        if (c >= 0xD800 && c <= 0xDFFF) { fresh->lower[i] = c; continue; }
        tmp.clear();
        lower_one_icu(c, tmp);
        size_t pos = 0;
        const char32_t first = utf8_next(tmp, pos);
        fresh->lower[i] = pos == tmp.size() ? first : MULTIPLE;
    }
    const CaseBlock* expected = nullptr;
    // Another thread may have filled the slot meanwhile; both tables are the same.
    if (!slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return *expected;
    }
    return *fresh;
}

inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one well-formed multi-byte sequence at p; false for anything else.
inline bool decode_multibyte(const unsigned char* p, size_t avail, char32_t& cp, size_t& len) {
    const unsigned char b0 = p[0];
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (avail < 2 || !is_cont(p[1])) return false;
        cp = (char32_t{b0} & 0x1F) << 6 | (p[1] & 0x3F);
        len = 2;
        return true;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (avail < 3 || !is_cont(p[1]) || !is_cont(p[2])) return false;
        cp = (char32_t{b0} & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        len = 3;
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (avail < 4 || !is_cont(p[1]) || !is_cont(p[2]) || !is_cont(p[3])) return false;
        cp = (char32_t{b0} & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        len = 4;
        return cp >= 0x10000 && cp <= 0x10FFFF;
    }
    return false;
}

// Lower-cases 8 ASCII bytes at once.
inline uint64_t lower_ascii8(uint64_t w) {
    const uint64_t ge_a = w + 0x3F3F3F3F3F3F3F3Full;  // high bit set where byte >= 'A'
    const uint64_t gt_z = w + 0x2525252525252525ull;  // high bit set where byte > 'Z'
    const uint64_t upper = ge_a & ~gt_z & 0x8080808080808080ull;
    return w | (upper >> 2);
}

inline char32_t lower_code_point(char32_t cp) {
    const CaseBlock* b = g_case_blocks[cp >> 8].load(std::memory_order_acquire);
    if (!b) b = &case_block(cp);
    return b->lower[cp & 0xFF];
}

// Appends the lower case of the character at s[i] (advancing i); ASCII handled by the caller.
inline void lower_multibyte(std::string_view s, size_t& i, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    char32_t cp;
    size_t len;
    if (!decode_multibyte(p, s.size() - i, cp, len)) {
        cp = utf8_next(s, i);  // U+FFFD for a byte that starts no valid sequence
        append_utf8(out, cp);
        return;
    }
    i += len;
    const char32_t m = lower_code_point(cp);
    if (m == cp) out.append(reinterpret_cast<const char*>(p), len);
    else if (m != MULTIPLE) append_utf8(out, m);
    else lower_one_icu(cp, out);
}
}  // namespace

std::string to_lower(std::string_view utf8) {
    // Almost every character keeps its length when lower-cased: the text is copied and only
    // the characters that change are written, until a length changes; from there on every
    // character is written at its shifted place.
    const size_t n = utf8.size();
    const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
    std::string out(utf8);
    size_t i = 0, k = 0;  // read and write positions
    const auto ensure = [&](size_t need) {
        if (need > out.size()) out.resize(std::max(need, out.size() + out.size() / 8 + 16));
    };
    const auto put = [&](const void* bytes, size_t len) {
        ensure(k + len);
        std::memcpy(out.data() + k, bytes, len);
    };
    std::string tmp;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, src + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                const uint64_t lw = lower_ascii8(w);
                if (lw != w || k != i) put(&lw, 8);
                i += 8;
                k += 8;
                continue;
            }
        }
        const unsigned char b = src[i];
        if (b < 0x80) {
            const char c = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            if (static_cast<unsigned char>(c) != b || k != i) put(&c, 1);
            ++i;
            ++k;
            continue;
        }
        // U+3000 to U+9FFF (kana, CJK symbols and ideographs) have no case.
        if (b >= 0xE3 && b <= 0xE9 && i + 2 < n && is_cont(src[i + 1]) && is_cont(src[i + 2])) {
            if (k != i) put(src + i, 3);
            i += 3;
            k += 3;
            continue;
        }
        char32_t cp;
        size_t len;
        if (decode_multibyte(src + i, n - i, cp, len)) {
            const char32_t m = lower_code_point(cp);
            if (m == cp) {
                if (k != i) put(src + i, len);
                i += len;
                k += len;
                continue;
            }
            if (m != MULTIPLE) {
                char enc[4];
                size_t elen = 0;
                if (m < 0x80) {
                    enc[elen++] = static_cast<char>(m);
                } else if (m < 0x800) {
                    enc[elen++] = static_cast<char>(0xC0 | (m >> 6));
                    enc[elen++] = static_cast<char>(0x80 | (m & 0x3F));
                } else if (m < 0x10000) {
                    enc[elen++] = static_cast<char>(0xE0 | (m >> 12));
                    enc[elen++] = static_cast<char>(0x80 | ((m >> 6) & 0x3F));
                    enc[elen++] = static_cast<char>(0x80 | (m & 0x3F));
                } else {
                    enc[elen++] = static_cast<char>(0xF0 | (m >> 18));
                    enc[elen++] = static_cast<char>(0x80 | ((m >> 12) & 0x3F));
                    enc[elen++] = static_cast<char>(0x80 | ((m >> 6) & 0x3F));
                    enc[elen++] = static_cast<char>(0x80 | (m & 0x3F));
                }
                put(enc, elen);
                i += len;
                k += elen;
                continue;
            }
        }
        // Several code points, or a byte that starts no valid sequence (one U+FFFD).
        // Final sigma depends on context; the root locale's per-code-point mapping is what
        // a search needs (both query and text are lowered the same way).
        tmp.clear();
        lower_multibyte(utf8, i, tmp);
        put(tmp.data(), tmp.size());
        k += tmp.size();
    }
    out.resize(k);
    // A text whose length changed grew in steps, and each step doubles the allocation: the
    // lowered copies of every note stay in memory for the search, so the spare room goes back.
    if (out.capacity() - k > k / 16 + 64) out.shrink_to_fit();
    return out;
}

LoweredText to_lower_mapped(std::string_view utf8) {
    LoweredText r;
    r.text.reserve(utf8.size() + 8);
    r.origin.reserve(utf8.size() + 9);
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        const size_t before = r.text.size();
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            r.text.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
        } else {
            lower_multibyte(utf8, i, r.text);
        }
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

bool is_white_space(char32_t c) {
    // (In ASCII: the space and tab to carriage return; asked of ICU for any other character.)
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::string_view trim_white_space_start(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t next = start;
        if (!is_white_space(utf8_next(s, next))) break;
        start = next;
    }
    return s.substr(start);
}

std::string_view trim_white_space_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t prev = utf8_prev(s, end);
        size_t at = prev;
        if (!is_white_space(utf8_next(s, at))) break;
        end = prev;
    }
    return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) { return trim_white_space_end(trim_white_space_start(s)); }

std::vector<std::string> split_trimmed_nonempty(std::string_view text, std::string_view separator) {
    std::vector<std::string> out;
    const auto keep = [&](std::string_view piece) {
        piece = trim_white_space(piece);
        if (!piece.empty()) out.emplace_back(piece);
    };
    if (separator.empty()) {
        keep(text);
        return out;
    }
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        keep(text.substr(start, at - start));
        start = at + separator.size();
    }
    keep(text.substr(start));
    return out;
}
