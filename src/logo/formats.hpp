#pragma once
// The logo's image files: 24-bit BMP, a gradient background with the logo blended onto it,
// the ICO and ICNS containers of logo PNGs, and the two exports of the command line (one PNG,
// or a folder with everything a Windows and macOS package needs).
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "logo/png.hpp"
#include "text/result.hpp"

// Windows bitmap, 24 bits per pixel, rows stored bottom-up, each padded to a multiple of four
// bytes. The caller passes width × height × 3 bytes (red, green, blue), rows top to bottom.
Result<Bytes> encode_bmp24(std::span<const uint8_t> rgb, uint32_t width, uint32_t height);

// Colours as 24-bit integers: lowest byte red, then green, highest byte blue.
constexpr uint32_t rgb24(uint32_t red, uint32_t green, uint32_t blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

// RGB bytes of a vertical gradient from `top` to `bottom`, with the logo drawn at `logo_size`
// and blended on with its top-left pixel at (centre x − ⌊n/2⌋, centre y − ⌊n/2⌋); logo pixels
// outside the image are skipped.
Result<Bytes> gradient_background(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom,
                                  uint32_t logo_size, int64_t logo_center_x, int64_t logo_center_y);

// One PNG of an icon container, with the side of its image.
struct IconPng {
    uint32_t size = 0;
    Bytes png;
};

// Windows icon: header, one 16-byte directory entry per image (size byte 0 for 256 and more),
// then the PNG files back to back.
Result<Bytes> build_ico(std::span<const IconPng> images);

struct IcnsChunk {
    std::string_view type;  // four bytes
    Bytes png;
};
// macOS icon: "icns", the big-endian file length, then each chunk as type, length (header
// included) and its PNG.
Result<Bytes> build_icns(std::span<const IcnsChunk> chunks);

// The logo's PNG sizes of the icon folder, and which of them go into the two icons.
inline constexpr std::array<uint32_t, 9> LOGO_PNG_SIZES = {16, 24, 32, 48, 64, 128, 256, 512, 1024};
inline constexpr std::array<uint32_t, 7> LOGO_ICO_SIZES = {16, 24, 32, 48, 64, 128, 256};
struct IcnsSlot {
    std::string_view type;
    uint32_t size;
};
inline constexpr std::array<IcnsSlot, 11> LOGO_ICNS_SLOTS = {{
    {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512},
    {"ic10", 1024}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
}};

// The logo drawn at `size` (at least 16) as a PNG file.
Result<Bytes> encode_logo_png(uint32_t size);

// The installer images: wizard.bmp (164 × 314) and header.bmp (150 × 57).
Result<Bytes> encode_wizard_bmp();
Result<Bytes> encode_header_bmp();

// Writes bytes to a file directly: created or truncated, then written.
Status write_logo_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Draws the logo at `size`, encodes it, creates the path's parent folder (with any missing
// parents) when the path names one, and writes the PNG there.
Status export_logo_png(const std::filesystem::path& path, uint32_t size);

// Fills `folder`: png/{16…1024}.png, icon.ico, icon.icns, wizard.bmp, header.bmp, in that
// order, and returns the 13 paths written (the folder joined with each relative path). The
// first failure ends the export: files written before it stay, nothing after it is written.
Result<std::vector<std::filesystem::path>> export_logo_folder(const std::filesystem::path& folder);
