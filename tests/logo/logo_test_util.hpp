/*
 * Independent readers for the bytes the logo code writes, so tests don't check the encoder with
 * its own code. There are big- and little-endian integer reads, a zlib inflate wrapper, a PNG
 * chunk parser and an 8-bit RGBA decoder. decode_png_rgba runs parse_png, then inflates the joined
 * IDAT data, then undoes each row's filter. parse_png reports failure through ok and problem,
 * while the inflater and decoder throw std::runtime_error.
 */
#pragma once
// Independent readers for the logo's file formats: zlib inflates, the PNG reader below checks
// the chunk structure and CRCs and undoes every PNG filter.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "logo/png.hpp"

// Using .at makes a read past the end throw std::out_of_range instead of reading stray memory.
inline uint32_t read_be32(const Bytes& b, size_t at) {
    return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) |
           uint32_t{b.at(at + 3)};
}
inline uint32_t read_le16(const Bytes& b, size_t at) { return uint32_t{b.at(at)} | (uint32_t{b.at(at + 1)} << 8); }
// The low half comes from bytes at..at+1 and the high half from at+2..at+3.
inline uint32_t read_le32(const Bytes& b, size_t at) { return read_le16(b, at) | (read_le16(b, at + 2) << 16); }

// Inflates a stream with zlib; window_bits −15 reads raw DEFLATE, 15 a zlib stream.
inline Bytes zlib_inflate(const Bytes& in, int window_bits) {
    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    z_stream zs{};
    if (inflateInit2(&zs, window_bits) != Z_OK) throw std::runtime_error("inflateInit2");
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    Bytes out;
    int rc = Z_OK;
    do {
        // Output comes in 64 KiB pieces, and each pass appends whatever inflate produced.
        uint8_t buf[65536];
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Truncated input makes inflate return Z_BUF_ERROR with no progress. Throwing here stops
        // the loop from spinning forever.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            const std::string msg = zs.msg ? zs.msg : "inflate failed";
            inflateEnd(&zs);
            throw std::runtime_error(msg);
        }
        out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    } while (rc != Z_STREAM_END);
    // Input left after the stream ends counts as an error, so tests catch stray bytes after the
    // compressed data.
    const bool trailing = zs.avail_in != 0;
    inflateEnd(&zs);
    if (trailing) throw std::runtime_error("bytes after the end of the stream");
    return out;
}
inline Bytes inflate_raw(const Bytes& in) { return zlib_inflate(in, -15); }
inline Bytes inflate_zlib(const Bytes& in) { return zlib_inflate(in, 15); }

// Result of parse_png: ok stays false and problem names the first failed check, unless every check
// passes.
struct PngFile {
    bool ok = false;
    std::string problem;
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes ihdr_tail;  // bit depth, colour type, compression, filter, interlace
    Bytes idat;       // all IDAT data joined
};

// Reads the chunk structure: signature, IHDR first, IDAT, IEND last, every CRC right.
inline PngFile parse_png(const Bytes& png) {
    PngFile f;
    const Bytes sig = {137, 80, 78, 71, 13, 10, 26, 10};
    if (png.size() < 8 || Bytes(png.begin(), png.begin() + 8) != sig) {
        f.problem = "no PNG signature";
        return f;
    }
    size_t at = 8;
    std::vector<std::string> order;
    // Each chunk needs 12 bytes besides its data: length, type and CRC.
    while (at + 12 <= png.size()) {
        const uint32_t len = read_be32(png, at);
        if (at + 12 + len > png.size()) {
            f.problem = "chunk runs past the end";
            return f;
        }
        const std::string type(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8));
        const uint32_t crc = read_be32(png, at + 8 + len);
        // The CRC covers type and data (len + 4 bytes) and uses zlib's ::crc32, not the logo
        // code's crc32.
        if (crc != ::crc32(0, png.data() + at + 4, len + 4)) {
            f.problem = "bad CRC in " + type;
            return f;
        }
        const Bytes data(png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + len));
        if (type == "IHDR") {
            if (len != 13) {
                f.problem = "IHDR length";
                return f;
            }
            f.width = read_be32(data, 0);
            f.height = read_be32(data, 4);
            f.ihdr_tail.assign(data.begin() + 8, data.end());
        } else if (type == "IDAT") {
            f.idat.insert(f.idat.end(), data.begin(), data.end());
        }
        // Every chunk type is recorded, so an extra chunk or a second IDAT fails the exact-order
        // check below, even though IDAT data is joined.
        order.push_back(type);
        at += 12 + len;
    }
    if (at != png.size()) {
        f.problem = "bytes after the last chunk";
        return f;
    }
    if (order != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) {
        f.problem = "chunk order";
        return f;
    }
    f.ok = true;
    return f;
}

// A plain PNG decoder for 8-bit RGBA: inflates and undoes filters 0–4.
inline Bytes decode_png_rgba(const Bytes& png) {
    const PngFile f = parse_png(png);
    if (!f.ok) throw std::runtime_error(f.problem);
    // Bit depth 8, colour type 6 (RGBA), and compression, filter and interlace method all 0.
    if (f.ihdr_tail != Bytes{8, 6, 0, 0, 0}) throw std::runtime_error("not 8-bit RGBA");
    const Bytes raw = inflate_zlib(f.idat);
    const size_t stride = size_t{f.width} * 4;
    // Each row holds one filter-type byte followed by width · 4 data bytes.
    if (raw.size() != (stride + 1) * f.height) throw std::runtime_error("wrong data length");
    Bytes out(stride * f.height);
    for (size_t y = 0; y < f.height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = raw.data() + y * (stride + 1) + 1;
        uint8_t* row = out.data() + y * stride;
        // The predictors a (left), b (up) and c (up-left) read bytes already reconstructed, four
        // bytes (one pixel) apart.
        const uint8_t* up = y > 0 ? row - stride : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? row[i - 4] : 0;
            const int b = up ? up[i] : 0;
            const int c = (up && i >= 4) ? up[i - 4] : 0;
            int pred = 0;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                // The average rounds down, as integer division does on these non-negative sums.
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    // Paeth ties go to a first, then b, then c.
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: throw std::runtime_error("bad filter type");
            }
            // The sum wraps mod 256 through the uint8_t cast, which undoes the encoder's wrapped
            // subtraction.
            row[i] = static_cast<uint8_t>(in[i] + pred);
        }
    }
    return out;
}
