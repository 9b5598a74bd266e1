/*
 * Checks, repairs, decodes and encodes UTF-8, and converts between byte offsets and character
 * counts. valid_sequence is the strict check for one sequence, and decode_utf8_lossy,
 * is_valid_utf8 and utf8_next fall back to it after faster paths for ASCII runs and common
 * well-formed shapes. decode_utf8_lossy copies valid stretches in bulk and writes only when a bad
 * subpart is replaced. The offset helpers step with utf8_next or look for continuation bytes.
 */
#include "text/utf8.hpp"

#include <cstring>

namespace {
// Length of the valid sequence starting at s[i], or 0 if the bytes there do not start one.
// On failure `bad` receives the length of the maximal invalid subpart (at least 1).
size_t valid_sequence(std::string_view s, size_t i, size_t& bad) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) return 1;
    size_t need;
    // lo and hi bound only the second byte. E0 needs A0 or more to rule out overlong forms, ED at
    // most 9F to rule out surrogates, F0 at least 90 to rule out overlong forms, and F4 at most 8F
    // to stay at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    for (size_t k = 1; k <= need; ++k) {
        // The input ends inside the sequence, so the k bytes present form the maximal subpart. A
        // final "E2 82" gives bad = 2, which becomes one U+FFFD.
        if (i + k >= s.size()) { bad = k; return 0; }
        unsigned char x = b(i + k);
        unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        // Only the lead byte and the k-1 good continuation bytes are consumed. The offending byte
        // is read again as a new start, so "E2 41" gives U+FFFD followed by "A".
        if (x < l || x > h) { bad = k; return 0; }
    }
    return need + 1;
}
}  // namespace

namespace {
// Length of the prefix of bytes[i..] made of ASCII only, checked 8 bytes at a time.
size_t ascii_run(std::string_view s, size_t i) {
    const size_t start = i;
    while (i + 8 <= s.size()) {
        uint64_t w;
        // memcpy reads the word without an alignment requirement. Any byte with its high bit set
        // ends the word loop.
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i - start;
}

// A well-formed character of U+3000 to U+9FFF (lead bytes E3 to E9 need no range checks).
inline bool three_byte_cjk(std::string_view s, size_t i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // Every continuation byte is in range after these lead bytes, so checking the 10xxxxxx pattern
    // is enough.
    return b >= 0xE3 && b <= 0xE9 && i + 2 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 &&
           (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}
}  // namespace

DecodedText decode_utf8_lossy(std::string_view bytes) {
    DecodedText out;
    out.text.reserve(bytes.size());
    size_t i = 0;
    // Valid bytes are never appended one by one. They are flushed from run up to the bad subpart
    // only when a replacement is written.
    size_t run = 0;  // start of the valid bytes not copied yet
    while (i < bytes.size()) {
        i += ascii_run(bytes, i);
        if (i >= bytes.size()) break;
        if (three_byte_cjk(bytes, i)) {
            i += 3;
            continue;
        }
        size_t bad = 1;
        size_t n = valid_sequence(bytes, i, bad);
        if (n) {
            i += n;
        } else {
            out.text.append(bytes.substr(run, i - run));
            out.text.append("\xEF\xBF\xBD");
            out.replaced = true;
            i += bad;
            run = i;
        }
    }
    // With no invalid bytes, this single append copies the whole input.
    out.text.append(bytes.substr(run));
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    const auto cont = [&](size_t k) { return (p[k] & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < n) {
        // Sixteen ASCII bytes at once.
        while (i + 16 <= n) {
            uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + i + 8, 8);
            if ((a | b) & 0x8080808080808080ull) break;
            i += 16;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The common well-formed shapes need no range checks beyond the lead byte: two bytes
        // from C2, three bytes from E1 except ED (surrogates) and the E0 overlongs.
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && cont(i + 1)) {
            i += 2;
            continue;
        }
        // E0 (overlong forms) and ED (surrogates) need a range check on the second byte, so those
        // go through valid_sequence together with the four-byte leads.
        if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < n && cont(i + 1) && cont(i + 2)) {
            i += 3;
            continue;
        }
        size_t bad = 1;
        const size_t len = valid_sequence(bytes, i, bad);
        if (!len) return false;
        i += len;
    }
    return true;
}

char32_t utf8_next(std::string_view s, size_t& pos) {
    size_t bad = 1;
    size_t n = valid_sequence(s, pos, bad);
    // This always advances by one byte, unlike decode_utf8_lossy, so each byte of an invalid
    // subpart yields its own U+FFFD.
    if (!n) { pos += 1; return 0xFFFD; }
    const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + k])); };
    char32_t cp;
    switch (n) {
        case 1: cp = b(0); break;
        // For "é", C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
        case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
        default: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    }
    pos += n;
    return cp;
}

size_t utf8_prev(std::string_view s, size_t pos) {
    if (pos > s.size()) pos = s.size();
    if (pos == 0) return 0;
    size_t p = pos - 1;
    int steps = 0;
    // It backs up over at most three continuation bytes, the most a four-byte character has.
    while (p > 0 && steps < 3 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) { --p; ++steps; }
    return p;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF are encoded as U+FFFD, so the output stays valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

std::u32string to_utf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) out.push_back(utf8_next(s, i));
    return out;
}

size_t utf8_char_count(std::string_view s) {
    size_t n = 0;
    // Each well-formed character has exactly one byte that is not a continuation byte.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

size_t char_to_byte(std::string_view s, size_t char_index) {
    size_t i = 0, n = 0;
    while (i < s.size() && n < char_index) {
        utf8_next(s, i);
        ++n;
    }
    return i;
}

size_t byte_to_char(std::string_view s, size_t byte_index) {
    if (byte_index > s.size()) byte_index = s.size();
    size_t i = 0, n = 0;
    // A character that starts before byte_index is counted even when byte_index falls inside it:
    // for "é" and byte_index 1, i jumps to 2 and n becomes 1.
    while (i < byte_index) {
        utf8_next(s, i);
        ++n;
    }
    return n;
}

size_t utf8_floor_boundary(std::string_view s, size_t max_bytes) {
    if (max_bytes >= s.size()) return s.size();
    size_t p = max_bytes;
    while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
    return p;
}
