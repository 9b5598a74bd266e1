#include "text/hits.hpp"

#include <cstring>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PN_HAVE_AVX2_PATH 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t npos = std::string_view::npos;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_continuation(char b) { return is_continuation(static_cast<unsigned char>(b)); }

// Maps byte offsets of a lower-cased text back to the text it was made from. Lower-casing
// works character by character, and almost every character keeps its byte length, so the two
// texts are compared for where their character boundaries part; only the characters there are
// lower-cased one by one to learn how their lengths changed. Offsets asked in rising order
// continue from the previous answer.
class OffsetMapper {
public:
    OffsetMapper(std::string_view original, std::string_view lower) : orig_(original), low_(lower) {}

    // The original offset of the character that lowered offset `target` lies in; with `end`,
    // an offset inside one character's lower-cased form maps to the end of that character.
    size_t map(size_t target, bool end) {
        target = std::min(target, low_.size());
        if (target < l_) o_ = l_ = 0;
        for (;;) {
            // Here o_ and l_ are the starts of the same character in both texts.
            const size_t span = std::min(target - l_, orig_.size() - o_);
            const size_t k = agree_len(orig_.data() + o_, low_.data() + l_, span);
            if (k == target - l_) {
                const bool orig_start = o_ + k >= orig_.size() || !is_continuation(orig_[o_ + k]);
                const bool low_start = target >= low_.size() || !is_continuation(low_[target]);
                if (orig_start == low_start) {
                    o_ += k;
                    l_ += k;
                    return o_;
                }
            }
            // The boundaries part at o_ + k: the character before that position changed its
            // length. Skip to its start (everything before it kept its length).
            size_t c = o_ + k;
            if (k > 0) {
                c = std::min(c - 1, orig_.size());
                while (c > o_ && c < orig_.size() && is_continuation(orig_[c])) --c;
            }
            l_ += c - o_;
            o_ = c;
            if (o_ >= orig_.size()) return orig_.size();
            size_t next = o_;
            (void)utf8_next(orig_, next);
            const size_t lowered = to_lower(orig_.substr(o_, next - o_)).size();
            if (l_ + lowered > target) return end && target > l_ ? next : o_;
            o_ = next;
            l_ += lowered;
            if (l_ == target) return o_;
        }
    }

private:
    std::string_view orig_, low_;
    size_t o_ = 0, l_ = 0;
};

// Whether the needle is at h (which has at least `avail` bytes).
inline bool needle_at(const char* h, size_t avail, const Needle& nd) {
    const size_t k = nd.text.size();
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (avail >= 8) {
        uint64_t w;
        std::memcpy(&w, h, 8);
        if ((w ^ nd.head) & nd.head_mask) return false;
        return k <= 8 || std::memcmp(h + 8, nd.text.data() + 8, k - 8) == 0;
    }
#endif
    (void)avail;
    return std::memcmp(h, nd.text.data(), k) == 0;
}

// Rough frequency of a byte in lower-cased note text, in 1/1000.
unsigned byte_weight(unsigned char b) {
    static constexpr unsigned char LETTERS[26] = {
        // a   b  c  d   e  f  g  h  i  j  k  l  m  n  o  p  q  r  s  t  u  v  w  x  y  z
        49, 9, 17, 26, 76, 14, 12, 37, 42, 1, 5, 24, 15, 41, 45, 12, 1, 36, 38, 54, 17, 6, 14, 1, 12, 1};
    if (b == ' ') return 150;
    if (b >= 'a' && b <= 'z') return LETTERS[b - 'a'];
    if (b == '\n' || b == '.' || b == ',') return 20;
    if (b < 0x80) return 4;
    if (b < 0xC0) return 6;  // continuation bytes spread over 64 values
    if (b >= 0xE3 && b <= 0xE9) return 60;  // kana and common kanji
    return 20;
}

#if defined(PN_HAVE_AVX2_PATH)
// 32 candidate starts at once; returns the match or npos and leaves `i` at the first start
// not yet looked at.
__attribute__((target("avx2"))) size_t find_avx2(const char* h, size_t& i, size_t last, const Needle& nd) {
    const char* t = nd.text.data();
    const size_t n_total = last + nd.text.size();
    const __m256i c1 = _mm256_set1_epi8(t[nd.p1]);
    const __m256i c2 = _mm256_set1_epi8(t[nd.p2]);
    while (i + 31 <= last) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + nd.p1));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + nd.p2));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, c1), _mm256_cmpeq_epi8(b, c2))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (needle_at(h + i + bit, n_total - (i + bit), nd)) return i + bit;
            mask &= mask - 1;
        }
        i += 32;
    }
    return npos;
}
const bool g_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

}  // namespace

// Number of leading positions (at most n) at which `a` and `b` agree on being a character
// start or a continuation byte.
size_t agree_len(const char* a, const char* b, size_t n) {
    size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t high = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // Bit 7 of each byte set for a continuation byte (10xxxxxx).
        const uint64_t d = ((x & ~(x << 1)) ^ (y & ~(y << 1))) & high;
        if (d) return i + static_cast<size_t>(__builtin_ctzll(d) >> 3);
    }
#endif
    for (; i < n; ++i)
        if (is_continuation(a[i]) != is_continuation(b[i])) return i;
    return n;
}

Needle prepare_needle(std::string_view text) {
    Needle n{text, 0, 0};
    const size_t k = text.size();
    if (k < 2) return n;
    // The rarest byte, then the rarest at another position (ties: the later, for spread).
    size_t best = 0;
    for (size_t i = 1; i < k; ++i)
        if (byte_weight(static_cast<unsigned char>(text[i])) <= byte_weight(static_cast<unsigned char>(text[best])))
            best = i;
    size_t second = best == 0 ? 1 : 0;
    for (size_t i = 0; i < k; ++i) {
        if (i == best) continue;
        if (byte_weight(static_cast<unsigned char>(text[i])) < byte_weight(static_cast<unsigned char>(text[second])))
            second = i;
    }
    n.p1 = std::min(best, second);
    n.p2 = std::max(best, second);
    const size_t h = std::min<size_t>(k, 8);
    std::memcpy(&n.head, text.data(), h);
    n.head_mask = h == 8 ? ~uint64_t{0} : ((uint64_t{1} << (8 * h)) - 1);
    return n;
}

size_t find_needle(std::string_view hay, const Needle& nd, size_t from) {
    const size_t n = hay.size(), k = nd.text.size();
    if (from > n) return npos;
    if (k == 0) return from;
    if (n - from < k) return npos;
    const char* h = hay.data();
    const char* t = nd.text.data();
    if (k == 1) {
        const void* p = std::memchr(h + from, t[0], n - from);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - h) : npos;
    }
    const size_t last = n - k;  // last possible start
    size_t i = from;
#if defined(PN_HAVE_AVX2_PATH)
    if (g_has_avx2) {
        const size_t found = find_avx2(h, i, last, nd);
        if (found != npos) return found;
    }
#endif
#if defined(__SSE2__)
    const __m128i c1 = _mm_set1_epi8(t[nd.p1]);
    const __m128i c2 = _mm_set1_epi8(t[nd.p2]);
    while (i + 15 <= last) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + nd.p1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + nd.p2));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c1), _mm_cmpeq_epi8(b, c2))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (needle_at(h + i + bit, n - (i + bit), nd)) return i + bit;
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    for (; i <= last; ++i) {
        if (h[i + nd.p1] == t[nd.p1] && h[i + nd.p2] == t[nd.p2] && std::memcmp(h + i, t, k) == 0) return i;
    }
    return npos;
}

uint64_t count_needle(std::string_view hay, const Needle& nd, uint64_t cap, size_t& first) {
    first = npos;
    if (nd.text.empty()) return 0;
    uint64_t c = 0;
    size_t pos = 0;
    while (c < cap) {
        const size_t s = find_needle(hay, nd, pos);
        if (s == npos) break;
        if (c == 0) first = s;
        ++c;
        pos = s + nd.text.size();
    }
    return c;
}

size_t find_bytes(std::string_view hay, std::string_view needle, size_t from) {
    return find_needle(hay, prepare_needle(needle), from);
}

uint64_t count_occurrences(std::string_view hay, std::string_view needle, uint64_t cap, size_t& first) {
    return count_needle(hay, prepare_needle(needle), cap, first);
}

size_t lowered_to_original(std::string_view original, std::string_view lower, size_t offset, bool end) {
    return OffsetMapper(original, lower).map(offset, end);
}

std::vector<ByteRange> find_hit_ranges(std::string_view text, std::span<const std::string> terms) {
    std::vector<ByteRange> ranges;
    if (text.empty() || terms.empty()) return ranges;
    const std::string lowered = to_lower(text);
    OffsetMapper mapper(text, lowered);
    collect_hit_ranges(lowered, terms, nullptr, ranges, [&](size_t s, size_t e) {
        // The end of a match that stops inside one character's lower-cased form is taken to
        // that character's end.
        return ByteRange{mapper.map(s, false), mapper.map(e, true)};
    });
    return ranges;
}

std::vector<HitSegment> split_hit_segments(std::string_view text, std::span<const ByteRange> ranges) {
    std::vector<HitSegment> out;
    size_t cursor = 0;
    for (const ByteRange& r : ranges) {
        const size_t s = r.first, e = r.second;
        if (s > text.size() || e > text.size() || s < cursor || e < s) continue;
        if (s > cursor) out.push_back(HitSegment{text.substr(cursor, s - cursor), false});
        out.push_back(HitSegment{text.substr(s, e - s), true});
        cursor = e;
    }
    if (cursor < text.size()) out.push_back(HitSegment{text.substr(cursor), false});
    return out;
}
