#pragma once
// PNG writer with its own compressor: RGBA images, filter None on the first row and Up on the
// others, one zlib stream holding a single fixed-Huffman DEFLATE block (greedy matches found
// through hash chains over a 32 KiB window), CRC-32 and Adler-32.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/result.hpp"

using Bytes = std::vector<uint8_t>;

// CRC-32 of ISO 3309 / zlib (reflected polynomial EDB88320, table driven). `crc` continues
// an earlier value; start with 0.
uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> data);
inline uint32_t crc32(std::span<const uint8_t> data) { return crc32_update(0, data); }

// Adler-32 (modulus 65521, starting from 1).
uint32_t adler32(std::span<const uint8_t> data);

void append_u16_le(Bytes& out, uint32_t v);
void append_u32_le(Bytes& out, uint32_t v);
void append_u32_be(Bytes& out, uint32_t v);

// Appends one chunk: data length, the four type bytes, the data, the CRC of type and data.
// `type` must be four bytes long.
void write_png_chunk(Bytes& out, std::string_view type, std::span<const uint8_t> data);

// The filtered image data: per row one filter byte (0 on the first row, 2 = Up after it) and
// width × 4 bytes. The caller passes width × height × 4 bytes.
Bytes filter_png_rows(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

// One final DEFLATE block with the fixed Huffman codes.
Bytes deflate_fixed(std::span<const uint8_t> data);

// The zlib stream: header 78 01, the DEFLATE block, the big-endian Adler-32 of `data`.
Bytes zlib_compress(std::span<const uint8_t> data);

// A complete PNG file (signature, IHDR, one IDAT, IEND) of an 8-bit RGBA image. Fails when the
// byte count doesn't match width × height × 4, a side is 0 or too large for PNG, or memory
// runs out.
Result<Bytes> encode_png_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);
