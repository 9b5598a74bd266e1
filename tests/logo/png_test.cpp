// The PNG writer and its compressor, checked against zlib as an independent inflater.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logo/canvas.hpp"
#include "logo/png.hpp"
#include "logo_test_util.hpp"

namespace {

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Pseudo-random bytes below `limit`, the same on every run.
Bytes noise(size_t n, uint32_t seed, uint32_t limit = 256) {
    Bytes out(n);
    uint32_t s = seed;
    for (auto& b : out) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>((s >> 24) % limit);
    }
    return out;
}

// What a fixed-Huffman block says, token by token, read by the test's own decoder.
struct Token {
    // One decoded symbol: a literal byte or a (length, distance) copy. The defaulted == compares
    // all four fields, so lit and copy set the unused ones to 0.
    bool match = false;
    uint32_t literal = 0;
    uint32_t length = 0;
    uint32_t distance = 0;
    bool operator==(const Token&) const = default;
};
// The cast through uint8_t keeps bytes above 127 from sign-extending.
Token lit(char c) { return {false, static_cast<uint8_t>(c), 0, 0}; }
Token copy(uint32_t length, uint32_t distance) { return {true, 0, length, distance}; }

std::ostream& operator<<(std::ostream& os, const Token& t) {
    if (t.match) return os << "copy(" << t.length << "," << t.distance << ")";
    return os << "lit(" << t.literal << ")";
}

// Reads DEFLATE's bit order: bits are taken from each byte starting at the least significant. It
// keeps a reference, so the bytes must outlive the reader.
class BitReader {
public:
    explicit BitReader(const Bytes& b) : b_(b) {}
    uint32_t bit() {
        if (pos_ / 8 >= b_.size()) throw std::runtime_error("out of bits");
        const uint32_t v = (b_[pos_ / 8] >> (pos_ % 8)) & 1u;
        ++pos_;
        return v;
    }
    // Extra-bit fields and header fields are packed least significant bit first.
    uint32_t bits(int n) {  // least significant bit first
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= bit() << i;
        return v;
    }
    // Huffman codes are packed most significant bit first.
    uint32_t code(int n) {  // most significant bit first
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    size_t bit_pos() const { return pos_; }

private:
    const Bytes& b_;
    size_t pos_ = 0;
};

// Decodes one fixed-Huffman block and fails the test if it isn't final and fixed. 7-bit codes 0–23
// are symbols 256–279. 8-bit codes 0x30–0xBF are literals 0–143 ('a' = 97 is 0x91), and 0xC0–0xC7
// are 280–287. The remaining 9-bit codes from 0x190 are literals 144–255.
std::vector<Token> decode_fixed_block(const Bytes& block, size_t* bits_used = nullptr) {
    static const uint32_t len_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    // Extra bits for each length symbol 257 + li; symbol 285 is exactly 258 with none.
    static const int len_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    BitReader r(block);
    EXPECT_EQ(r.bits(1), 1u);  // final block
    EXPECT_EQ(r.bits(2), 1u);  // fixed codes
    std::vector<Token> out;
    for (;;) {
        uint32_t sym = 0;
        uint32_t c = r.code(7);
        if (c <= 23) {
            sym = 256 + c;
        } else {
            c = (c << 1) | r.bit();
            if (c >= 0x30 && c <= 0xBF) sym = c - 0x30;
            else if (c >= 0xC0 && c <= 0xC7) sym = 280 + (c - 0xC0);
            else sym = 144 + (((c << 1) | r.bit()) - 0x190);
        }
        if (sym < 256) {
            out.push_back({false, sym, 0, 0});
            continue;
        }
        if (sym == 256) break;
        const uint32_t li = sym - 257;
        const uint32_t length = len_base[li] + r.bits(len_extra[li]);
        // Fixed distance codes are a plain 5 bits.
        const uint32_t dcode = r.code(5);
        uint32_t base = 1, extra = 0;
        // Each distance base is 1 plus the ranges of all lower codes. For example, codes 0–3 have
        // no extra bits, so code 4 has base 5, and code 5 has base 5 + 2 = 7.
        for (uint32_t d = 0; d < dcode; ++d) {  // distance bases from the code
            extra = d < 2 ? 0 : d / 2 - 1;
            base += 1u << extra;
        }
        extra = dcode < 2 ? 0 : dcode / 2 - 1;
        out.push_back({true, 0, length, base + r.bits(static_cast<int>(extra))});
    }
    // Reports where the end-of-block symbol finished, so the caller can check padding.
    if (bits_used) *bits_used = r.bit_pos();
    return out;
}

}  // namespace

TEST(PngChecksums, KnownValuesAndAgreementWithZlib) {
    EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(Bytes{}), 0u);
    EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398u);
    EXPECT_EQ(adler32(Bytes{}), 1u);
    for (size_t n : {1u, 100u, 5552u, 5553u, 100000u}) {
        const Bytes data = noise(n, static_cast<uint32_t>(n), 256);
        // All 0xFF bytes stress the deferred modulus of Adler-32.
        const Bytes ff(n, 0xFF);
        EXPECT_EQ(crc32(data), ::crc32(0, data.data(), static_cast<uInt>(n))) << n;
        EXPECT_EQ(adler32(data), ::adler32(1, data.data(), static_cast<uInt>(n))) << n;
        EXPECT_EQ(adler32(ff), ::adler32(1, ff.data(), static_cast<uInt>(n))) << n;
    }
    const Bytes data = noise(1000, 7);
    // crc32_update continues from an earlier CRC, so 300 bytes followed by the other 700 must
    // equal the CRC of all 1000.
    const uint32_t split = crc32_update(crc32(std::span(data).first(300)), std::span(data).subspan(300));
    EXPECT_EQ(split, crc32(data));
}

TEST(PngDeflate, ZlibInflatesEveryInputBackExactly) {
    // The cases include empty input and one to three bytes, around the three-byte minimum match.
    // 259 zeros make one literal plus one maximum copy. There is also noise with few symbols, a
    // unit repeated at exactly the window size, and all 256 byte values, which reach both 8- and
    // 9-bit literal codes.
    std::vector<Bytes> inputs = {
        Bytes{},
        bytes_of("a"),
        bytes_of("ab"),
        bytes_of("abc"),
        Bytes(1000, 'a'),
        Bytes(259, 0),
        noise(100000, 1),
        noise(70000, 2, 4),  // few symbols: long chains and many matches
        bytes_of("the quick brown fox jumps over the lazy dog; the quick brown fox again"),
    };
    Bytes periodic;
    const Bytes unit = noise(32768, 3);
    for (int i = 0; i < 3; ++i) periodic.insert(periodic.end(), unit.begin(), unit.end());
    inputs.push_back(periodic);
    Bytes all_bytes;
    for (int i = 0; i < 256 * 4; ++i) all_bytes.push_back(static_cast<uint8_t>(i));
    inputs.push_back(all_bytes);

    for (const Bytes& in : inputs) {
        const Bytes block = deflate_fixed(in);
        ASSERT_FALSE(block.empty());
        // The low three bits are BFINAL = 1 and BTYPE = 01, read least significant bit first:
        // 0b011.
        EXPECT_EQ(block[0] & 0x7, 0x3) << "BFINAL 1, BTYPE 01";
        EXPECT_EQ(inflate_raw(block), in) << "input of " << in.size() << " bytes";
        // The block ends in its last byte: nothing but zero padding after the end code.
        size_t bits = 0;
        decode_fixed_block(block, &bits);
        // The block must fill its last byte only partly or exactly, with no spare trailing byte.
        EXPECT_EQ((bits + 7) / 8, block.size());
        if (bits % 8 != 0) {
            EXPECT_EQ(block.back() >> (bits % 8), 0);
        }

        const Bytes z = zlib_compress(in);
        ASSERT_GE(z.size(), 6u);
        // Bytes 0x78, 0x01 are the zlib header; the Adler-32 of the input follows the data in
        // big-endian order.
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], 0x01);
        EXPECT_EQ(read_be32(z, z.size() - 4), ::adler32(1, in.data(), static_cast<uInt>(in.size())));
        EXPECT_EQ(inflate_zlib(z), in);
    }
}

TEST(PngDeflate, GreedyMatchesPreferTheNearestOfEqualLength) {
    struct Case {
        std::string in;
        std::vector<Token> tokens;
    };
    const Case cases[] = {
        {"ab", {lit('a'), lit('b')}},
        {"aaaaaaaaaa", {lit('a'), copy(9, 1)}},
        {"abcabcabc", {lit('a'), lit('b'), lit('c'), copy(6, 3)}},
        // Two earlier "abcd" of equal length: the nearer one is used.
        {"abcde1abcdf2abcdg",
         {lit('a'), lit('b'), lit('c'), lit('d'), lit('e'), lit('1'), copy(4, 6), lit('f'), lit('2'),
          copy(4, 6), lit('g')}},
        // A longer match farther back beats a shorter near one.
        {"abcdeXabcdYabcde",
         {lit('a'), lit('b'), lit('c'), lit('d'), lit('e'), lit('X'), copy(4, 6), lit('Y'), copy(5, 11)}},
        // Fewer than three bytes left: literals only.
        {"abcab", {lit('a'), lit('b'), lit('c'), lit('a'), lit('b')}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_fixed_block(deflate_fixed(bytes_of(c.in))), c.tokens) << c.in;

    // Matches are at most 258 bytes long.
    EXPECT_EQ(decode_fixed_block(deflate_fixed(Bytes(300, 'a'))),
              (std::vector<Token>{lit('a'), copy(258, 1), copy(41, 1)}));
}

TEST(PngDeflate, TheWindowReachesBack32768BytesAndNoFurther) {
    for (size_t filler : {32765u, 32766u}) {
        Bytes in = bytes_of("xyz");
        // Limit 100 keeps every byte below 'x' (120), so only the final "xyz" can match the first.
        const Bytes mid = noise(filler, 11, 100);  // never 'x', 'y' or 'z'
        in.insert(in.end(), mid.begin(), mid.end());
        in.insert(in.end(), {'x', 'y', 'z'});
        const std::vector<Token> tokens = decode_fixed_block(deflate_fixed(in));
        ASSERT_FALSE(tokens.empty());
        const size_t distance = filler + 3;
        // With filler 32765 the distance is exactly 32768, the largest allowed; with 32766 it is
        // 32769, and the bytes must go out as literals.
        if (distance <= 32768) {
            EXPECT_EQ(tokens.back(), copy(3, 32768));
        } else {
            ASSERT_GE(tokens.size(), 3u);
            EXPECT_EQ(tokens[tokens.size() - 3], lit('x'));
            EXPECT_EQ(tokens[tokens.size() - 1], lit('z'));
        }
        for (const Token& t : tokens) EXPECT_LE(t.distance, 32768u);
        EXPECT_EQ(inflate_raw(deflate_fixed(in)), in);
    }
}

TEST(PngDeflate, AtMost64CandidatesAreTried) {
    // "abc" + a long tail, then `units` short occurrences of "abc", then "abc" + the tail again:
    // the long match is the (units + 1)-th candidate along the chain.
    const std::string tail = "LONG-TAIL-0123456789";
    for (int units : {63, 64}) {
        Bytes in = bytes_of("abc" + tail);
        // Each short "abc" is followed by a distinct byte, so none of them extends past three.
        for (int i = 0; i < units; ++i) in.insert(in.end(), {'a', 'b', 'c', static_cast<uint8_t>(128 + i)});
        const Bytes last = bytes_of("abc" + tail);
        in.insert(in.end(), last.begin(), last.end());
        const std::vector<Token> tokens = decode_fixed_block(deflate_fixed(in));
        // The token that starts at the last "abc".
        const size_t start = in.size() - last.size();
        size_t at = 0;
        Token got;
        for (const Token& t : tokens) {
            // Walks token lengths to find the token that begins at the last "abc".
            if (at == start) got = t;
            at += t.match ? t.length : 1;
        }
        // With 63 short ones, the long match is candidate 64 and is found; with 64 it is candidate
        // 65, so only the nearest short match, 4 bytes back, is used.
        const Token want = units == 63 ? copy(static_cast<uint32_t>(last.size()), static_cast<uint32_t>(start))
                                       : copy(3, 4);  // the nearest short occurrence
        EXPECT_EQ(got, want) << units;
        EXPECT_EQ(inflate_raw(deflate_fixed(in)), in);
    }
}

TEST(PngChunk, LengthTypeDataAndCrcOfTypeAndData) {
    // The leading byte checks that the chunk is appended after existing output, not written over
    // it.
    Bytes out = {9};
    const Bytes data = bytes_of("hello");
    write_png_chunk(out, "tEXt", data);
    ASSERT_EQ(out.size(), 1u + 4 + 4 + 5 + 4);
    EXPECT_EQ(read_be32(out, 1), 5u);
    EXPECT_EQ(std::string(out.begin() + 5, out.begin() + 9), "tEXt");
    // The CRC sits at 1 + 4 + 4 + 5 = 14 and covers the type and data, 9 bytes.
    EXPECT_EQ(read_be32(out, 14), ::crc32(0, out.data() + 5, 9));
}

TEST(PngEncode, FileStructureAndFilteredDataRoundTrip) {
    for (auto [w, h] : {std::pair{5u, 3u}, std::pair{1u, 1u}, std::pair{64u, 1u}, std::pair{7u, 40u}}) {
        // Limit 8 keeps values small, so Up differences wrap below zero often.
        const Bytes rgba = noise(size_t{w} * h * 4, w * 31 + h, 8);
        Result<Bytes> png = encode_png_rgba(rgba, w, h);
        ASSERT_TRUE(png.ok()) << png.error();
        const PngFile file = parse_png(*png);  // checks signature, chunk order and CRCs
        ASSERT_TRUE(file.ok) << file.problem;
        EXPECT_EQ(file.width, w);
        EXPECT_EQ(file.height, h);
        EXPECT_EQ(file.ihdr_tail, (Bytes{8, 6, 0, 0, 0}));

        // The filtered rows, computed here independently: None on the first row, then Up.
        Bytes expected;
        for (uint32_t y = 0; y < h; ++y) {
            expected.push_back(y == 0 ? 0 : 2);
            for (uint32_t i = 0; i < w * 4; ++i) {
                const uint8_t cur = rgba[(size_t{y} * w) * 4 + i];
                const uint8_t up = y == 0 ? 0 : rgba[(size_t{y - 1} * w) * 4 + i];
                // The Up filter stores the difference wrapped mod 256.
                expected.push_back(static_cast<uint8_t>(cur - up));
            }
        }
        EXPECT_EQ(filter_png_rows(rgba, w, h), expected);
        ASSERT_GE(file.idat.size(), 6u);
        EXPECT_EQ(file.idat[0], 0x78);
        EXPECT_EQ(file.idat[1], 0x01);
        EXPECT_EQ(read_be32(file.idat, file.idat.size() - 4),
                  ::adler32(1, expected.data(), static_cast<uInt>(expected.size())));
        EXPECT_EQ(inflate_zlib(file.idat), expected);
        EXPECT_EQ(decode_png_rgba(*png), rgba);
        // The file ends with an empty IEND chunk.
        const Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        EXPECT_EQ(Bytes(png->end() - 12, png->end()), iend);
    }
}

TEST(PngEncode, RejectsMismatchedOrEmptyImages) {
    const Bytes four(4, 0);
    EXPECT_FALSE(encode_png_rgba(four, 0, 1).ok());
    EXPECT_FALSE(encode_png_rgba(four, 1, 0).ok());
    // Two 1-pixel rows need 2 · 1 · 4 = 8 bytes, not 4; the error names the size as "2×1".
    Result<Bytes> wrong = encode_png_rgba(four, 2, 1);
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().find("2×1"), std::string::npos);
    // 12 bytes against the 8 that 1 × 2 needs: a surplus is rejected as well as a shortfall.
    EXPECT_FALSE(encode_png_rgba(Bytes(12, 0), 1, 2).ok());
}

TEST(PngEncode, LogoDecodesBackToTheDrawnBytes) {
    // Whole logos must survive encoding and the independent decoder unchanged.
    for (uint32_t size : {16u, 48u, 128u}) {
        Result<LogoImage> logo = draw_logo(size);
        ASSERT_TRUE(logo.ok());
        Result<Bytes> png = encode_png_rgba(logo->rgba, logo->side, logo->side);
        ASSERT_TRUE(png.ok());
        EXPECT_EQ(decode_png_rgba(*png), logo->rgba) << size;
    }
}
