/*
 * Encodes RGBA pixels as a PNG file with a small built-in compressor. encode_png_rgba checks the
 * sizes, then filter_png_rows prefixes each row with a filter byte. Next, zlib_compress wraps the
 * single fixed-Huffman DEFLATE block from deflate_fixed with its header and Adler-32, and
 * write_png_chunk frames each chunk with length, type and CRC. The byte-order helpers are also
 * used by the BMP, ICO and ICNS builders. Nothing depends on time or randomness, so the same
 * pixels give the same file.
 */
#include "logo/png.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Builds the byte-at-a-time CRC table at compile time: entry n is n run through eight
// shift-and-xor steps.
constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = make_crc_table();

// ---- DEFLATE with the fixed Huffman codes -------------------------------------------------

constexpr size_t WINDOW = 32768;
constexpr size_t MIN_MATCH = 3;
constexpr size_t MAX_MATCH = 258;
constexpr int MAX_CHAIN = 64;
constexpr uint32_t HASH_SIZE = 32768;
constexpr uint32_t NO_POS = std::numeric_limits<uint32_t>::max();

constexpr std::array<uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> DIST_BASE = {1,    2,    3,    4,     5,     7,    9,    13,
                                                17,   25,   33,   49,    65,    97,   129,  193,
                                                257,  385,  513,  769,   1025,  1537, 2049, 3073,
                                                4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> DIST_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    // Appends `count` bits of `value`, least significant bit first.
    void bits(uint32_t value, int count) {
        // acc_ holds fewer than 8 pending bits between calls, so up to 32 new bits fit in the
        // 64-bit accumulator; whole bytes leave from the low end.
        acc_ |= static_cast<uint64_t>(value) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            filled_ -= 8;
        }
    }
    // Appends a Huffman code, most significant bit first.
    void code(uint32_t code, int length) {
        uint32_t reversed = 0;
        // DEFLATE sends Huffman codes top bit first while bits() emits the lowest bit first, so
        // the code is reversed: code 0b110 of length 3 becomes 0b011.
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
        bits(reversed, length);
    }
    // Pads the last partial byte with zero bits.
    void flush() {
        // Padding stays within one byte because bits() leaves fewer than 8 bits pending.
        if (filled_ > 0) out_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        filled_ = 0;
    }

private:
    Bytes& out_;
    uint64_t acc_ = 0;
    int filled_ = 0;
};

void put_literal_length(BitWriter& w, uint32_t symbol) {
    // The four symbol ranges carry fixed code lengths 8, 9, 7 and 8; each code is its range's
    // first code plus the symbol's offset within the range.
    if (symbol <= 143) w.code(0x30 + symbol, 8);
    else if (symbol <= 255) w.code(0x190 + (symbol - 144), 9);
    else if (symbol <= 279) w.code(symbol - 256, 7);
    else w.code(0xC0 + (symbol - 280), 8);
}

void put_match(BitWriter& w, size_t length, size_t distance) {
    // Picks the largest base not above the length and sends the rest as extra bits: length 12
    // takes base 11 at index 8, giving symbol 265 and one extra bit of value 1; length 258 takes
    // the last entry with no extra bits.
    size_t li = LENGTH_BASE.size() - 1;
    while (LENGTH_BASE[li] > length) --li;
    put_literal_length(w, static_cast<uint32_t>(257 + li));
    if (LENGTH_EXTRA[li] > 0) w.bits(static_cast<uint32_t>(length - LENGTH_BASE[li]), LENGTH_EXTRA[li]);
    size_t di = DIST_BASE.size() - 1;
    while (DIST_BASE[di] > distance) --di;
    // Distance codes are plain 5-bit codes; distance 100 takes base 97 at index 13, then 5 extra
    // bits holding 3.
    w.code(static_cast<uint32_t>(di), 5);
    if (DIST_EXTRA[di] > 0) w.bits(static_cast<uint32_t>(distance - DIST_BASE[di]), DIST_EXTRA[di]);
}

uint32_t hash3(const uint8_t* p) {
    const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
    // Shifting the 32-bit product right by 17 leaves 15 bits, an index below HASH_SIZE (32768).
    return (v * 2654435761u) >> 17;
}

}  // namespace

uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> data) {
    // The value is inverted on the way in and out, so passing a previous result continues the same
    // checksum over more data.
    uint32_t c = ~crc;
    for (uint8_t b : data) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t adler32(std::span<const uint8_t> data) {
    constexpr uint32_t MOD = 65521;
    uint32_t a = 1, b = 0;
    size_t i = 0;
    while (i < data.size()) {
        // 5552 bytes keep b below 2^32 before the modulus is taken.
        const size_t end = std::min(data.size(), i + 5552);
        for (; i < end; ++i) {
            a += data[i];
            b += a;
        }
        a %= MOD;
        b %= MOD;
    }
    // b goes in the high 16 bits and a in the low ones; an empty span gives 1.
    return (b << 16) | a;
}

void append_u16_le(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void append_u32_le(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void append_u32_be(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void write_png_chunk(Bytes& out, std::string_view type, std::span<const uint8_t> data) {
    append_u32_be(out, static_cast<uint32_t>(data.size()));
    const size_t type_at = out.size();
    // The type is padded with spaces or cut to four bytes; the CRC covers type and data but not
    // the length.
    for (size_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(i < type.size() ? type[i] : ' '));
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc =
        crc32(std::span<const uint8_t>(out.data() + type_at, out.size() - type_at));
    append_u32_be(out, crc);
}

Bytes filter_png_rows(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    const size_t row_bytes = size_t{width} * 4;
    Bytes out;
    out.reserve((row_bytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgba.data() + row_bytes * y;
        // The first row uses filter 0 and keeps its bytes; later rows use filter 2, each byte
        // minus the one above modulo 256, so 10 under 250 is stored as 16.
        if (y == 0) {
            out.push_back(0);
            out.insert(out.end(), row, row + row_bytes);
        } else {
            out.push_back(2);
            const uint8_t* above = row - row_bytes;
            for (size_t i = 0; i < row_bytes; ++i) out.push_back(static_cast<uint8_t>(row[i] - above[i]));
        }
    }
    return out;
}

// The whole input becomes one final block. A three-byte hash finds earlier positions: head holds
// the newest position per hash, and chain links each position to the previous one with the same
// hash.
Bytes deflate_fixed(std::span<const uint8_t> data) {
    const size_t n = data.size();
    Bytes out;
    out.reserve(n / 4 + 16);
    BitWriter w(out);
    w.bits(1, 1);  // BFINAL
    w.bits(1, 2);  // BTYPE 01: fixed Huffman codes

    std::vector<uint32_t> head(HASH_SIZE, NO_POS);
    std::vector<uint32_t> chain(n, NO_POS);
    const auto insert = [&](size_t p) {
        const uint32_t h = hash3(data.data() + p);
        chain[p] = head[h];
        head[h] = static_cast<uint32_t>(p);
    };

    size_t u = 0;
    while (u < n) {
        size_t best_len = 0;
        size_t best_dist = 0;
        if (u + MIN_MATCH <= n) {
            const size_t max_len = std::min(MAX_MATCH, n - u);
            uint32_t cand = head[hash3(data.data() + u)];
            // Candidates come newest first and at most MAX_CHAIN are tried, so once one lies
            // beyond the 32768-byte window, every later one does too.
            for (int tries = 0; tries < MAX_CHAIN && cand != NO_POS; ++tries) {
                const size_t p = cand;
                if (p + WINDOW < u) break;  // farther back than the window
                cand = chain[p];
                // A candidate that differs at index best_len can't give a longer match, so the
                // full comparison is skipped.
                if (best_len >= MIN_MATCH && data[p + best_len] != data[u + best_len]) continue;
                size_t len = 0;
                while (len < max_len && data[p + len] == data[u + len]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_dist = u - p;
                    if (len == max_len) break;
                }
            }
        }
        // Anything shorter than MIN_MATCH is sent as one literal byte instead.
        if (best_len >= MIN_MATCH) {
            put_match(w, best_len, best_dist);
            // Every position a match covers is hashed so later searches can find it; positions
            // with fewer than three bytes left are never hashed, since hash3 reads three.
            for (size_t p = u; p < u + best_len; ++p)
                if (p + MIN_MATCH <= n) insert(p);
            u += best_len;
        } else {
            put_literal_length(w, data[u]);
            if (u + MIN_MATCH <= n) insert(u);
            ++u;
        }
    }
    // Symbol 256 ends the block before the last partial byte is padded.
    put_literal_length(w, 256);  // end of block
    w.flush();
    return out;
}

Bytes zlib_compress(std::span<const uint8_t> data) {
    // Two fixed header bytes, then the block, then the big-endian Adler-32 of the uncompressed
    // data.
    Bytes out = {0x78, 0x01};
    const Bytes block = deflate_fixed(data);
    out.insert(out.end(), block.begin(), block.end());
    append_u32_be(out, adler32(data));
    return out;
}

Result<Bytes> encode_png_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    constexpr uint32_t PNG_MAX_SIDE = 0x7FFFFFFFu;
    if (width == 0 || height == 0) return Error{"a PNG image needs a width and a height of at least 1"};
    if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE) return Error{"the image is too large for PNG"};
    // The filtered data and its chain table are indexed with 32-bit positions.
    const uint64_t row_bytes = uint64_t{width} * 4;
    const uint64_t filtered = (row_bytes + 1) * height;
    // The filtered length must stay below NO_POS so every position fits in a chain entry without
    // equalling the empty marker.
    if (filtered >= NO_POS || row_bytes * height > std::numeric_limits<size_t>::max())
        return Error{"the image is too large to encode"};
    if (rgba.size() != row_bytes * height)
        return Error{"the pixel data doesn't match a " + std::to_string(width) + "×" +
                     std::to_string(height) + " RGBA image"};
    try {
        const Bytes data = filter_png_rows(rgba, width, height);
        const Bytes idat = zlib_compress(data);
        // A PNG chunk length is capped at 2^31 − 1.
        if (idat.size() > 0x7FFFFFFFu) return Error{"the image is too large to encode"};

        // The fixed 8-byte signature comes first, then IHDR, one IDAT holding all the compressed
        // data, and an empty IEND.
        Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
        png.reserve(idat.size() + 64);
        Bytes ihdr;
        append_u32_be(ihdr, width);
        append_u32_be(ihdr, height);
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, no filter set, no interlace
        write_png_chunk(png, "IHDR", ihdr);
        write_png_chunk(png, "IDAT", idat);
        write_png_chunk(png, "IEND", {});
        return png;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to encode a " + std::to_string(width) + "×" +
                     std::to_string(height) + " PNG"};
    } catch (const std::length_error&) {
        return Error{"the image is too large to encode"};
    }
}
