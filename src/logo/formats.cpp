/*
 * Turns the drawn logo into files: PNG bytes come from encode_png_rgba, BMPs from encode_bmp24
 * over a gradient made by gradient_background, and the ICO and ICNS containers wrap PNG bytes
 * without encoding them again. The two exports sit on top of these. Each runs inside a bad_alloc
 * guard, so a memory failure anywhere below becomes an error, and each creates missing folders
 * before writing through write_logo_file. The folder export draws each PNG size once, keeps the
 * bytes in a map for the icons, then frees them before making the installer bitmaps.
 */
#include "logo/formats.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "logo/canvas.hpp"
#include "platform/files.hpp"

namespace fs = std::filesystem;

namespace {

std::string dims(uint64_t w, uint64_t h) { return std::to_string(w) + "×" + std::to_string(h); }

// std::round sends halves away from zero, and the clamp keeps the result in 0–255 before the
// narrowing cast; for example 16.97 gives 17 and 255.6 gives 255.
uint8_t round_channel(float v) {
    return static_cast<uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

// create_directories also makes missing parents and reports no error when the folder already
// exists, so only a real failure reaches the caller.
Status create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{"couldn't create the folder " + folder.string() + ": " + errno_text(ec.value())};
    return {};
}

}  // namespace

Result<Bytes> encode_bmp24(std::span<const uint8_t> rgb, uint32_t width, uint32_t height) {
    constexpr uint32_t HEADERS = 54;
    // Each stored row is padded up to a multiple of four bytes: width 5 gives 15 bytes of pixels,
    // (15 + 3) / 4 · 4 = 18, so three zero bytes follow each row.
    const uint64_t stride = (uint64_t{width} * 3 + 3) / 4 * 4;
    const uint64_t image = stride * height;
    // The limits keep both sides within the header's signed 32-bit fields and the file length
    // within its unsigned 32-bit field, so the casts below can't truncate.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || image + HEADERS > 0xFFFFFFFFu)
        return Error{"the image is too large for BMP"};
    if (rgb.size() != uint64_t{width} * height * 3)
        return Error{"the pixel data doesn't match a " + dims(width, height) + " RGB image"};
    try {
        Bytes out;
        out.reserve(HEADERS + image);
        out.push_back('B');
        out.push_back('M');
        append_u32_le(out, static_cast<uint32_t>(HEADERS + image));
        append_u16_le(out, 0);
        append_u16_le(out, 0);
        // Pixel data starts right after the 54 header bytes; the 40 that follows is the size of
        // the info header.
        append_u32_le(out, HEADERS);
        append_u32_le(out, 40);
        append_u32_le(out, width);
        append_u32_le(out, height);  // positive: rows stored bottom-up
        append_u16_le(out, 1);
        append_u16_le(out, 24);
        // Compression field 0: the rows are stored as they are, and the image size below counts
        // their padding.
        append_u32_le(out, 0);
        append_u32_le(out, static_cast<uint32_t>(image));
        append_u32_le(out, 2835);  // 72 pixels per inch
        append_u32_le(out, 2835);
        append_u32_le(out, 0);
        append_u32_le(out, 0);
        const size_t padding = static_cast<size_t>(stride - uint64_t{width} * 3);
        // Counts y down from height − 1 to 0 so the last row of the top-down input is written
        // first; the decrement in the condition also ends at once when height is 0.
        for (uint32_t y = height; y-- > 0;) {
            const uint8_t* row = rgb.data() + size_t{y} * width * 3;
            for (uint32_t x = 0; x < width; ++x) {
                // Each pixel goes out as blue, green, red, the reverse of the input order.
                out.push_back(row[x * 3 + 2]);
                out.push_back(row[x * 3 + 1]);
                out.push_back(row[x * 3]);
            }
            out.insert(out.end(), padding, 0);
        }
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to encode a " + dims(width, height) + " BMP"};
    }
}

Result<Bytes> gradient_background(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom,
                                  uint32_t logo_size, int64_t logo_center_x, int64_t logo_center_y) {
    // Dividing the 64-bit product back out catches a wrapped multiplication; height 0 gives an
    // empty image and skips the check.
    const uint64_t bytes = uint64_t{width} * height * 3;
    if (height > 0 && bytes / height / 3 != width) return Error{"the image is too large"};
    // The logo is drawn before the background buffer is allocated, and its own size checks and
    // allocation failures come back as errors.
    Result<LogoImage> logo = draw_logo(logo_size);
    if (!logo) return Error{logo.error()};
    try {
        Bytes rgb(static_cast<size_t>(bytes));
        for (uint32_t y = 0; y < height; ++y) {
            // A one-row image takes the top colour (y / (height − 1) would be 0 / 0).
            const float t = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
            uint8_t color[3];
            for (int ch = 0; ch < 3; ++ch) {
                // Channel ch takes byte ch of the colour, red first, matching rgb24, and each
                // row's colour is worked out once and copied across. For the wizard at y = 157, t
                // = 157/313 ≈ 0.5016 and red becomes 27 + 0.5016 · (7 − 27) ≈ 16.97, stored as 17.
                const float a = static_cast<float>((top >> (8 * ch)) & 0xFF);
                const float b = static_cast<float>((bottom >> (8 * ch)) & 0xFF);
                color[ch] = round_channel(a + t * (b - a));
            }
            uint8_t* row = rgb.data() + size_t{y} * width * 3;
            for (uint32_t x = 0; x < width; ++x) std::copy(color, color + 3, row + size_t{x} * 3);
        }
        const int64_t side = logo->side;
        // The logo's top-left corner sits half the requested size up and left of the centre, while
        // the loops run over the drawn side; for the wizard that is 82 − 66 = 16 and 118 − 66 =
        // 52.
        const int64_t left = logo_center_x - int64_t{logo_size / 2};
        const int64_t top_row = logo_center_y - int64_t{logo_size / 2};
        for (int64_t ly = 0; ly < side; ++ly) {
            const int64_t y = top_row + ly;
            if (y < 0 || y >= int64_t{height}) continue;
            for (int64_t lx = 0; lx < side; ++lx) {
                const int64_t x = left + lx;
                if (x < 0 || x >= int64_t{width}) continue;
                const uint8_t* lp = logo->rgba.data() + (ly * side + lx) * 4;
                if (lp[3] == 0) continue;
                // Fully transparent logo pixels leave the gradient as it was; the rest blend with
                // straight alpha, so alpha 128 gives a ≈ 0.502, about an even mix of background
                // and logo.
                const float a = static_cast<float>(lp[3]) / 255.0f;
                uint8_t* bp = rgb.data() + (y * int64_t{width} + x) * 3;
                for (int ch = 0; ch < 3; ++ch)
                    bp[ch] = round_channel(static_cast<float>(bp[ch]) * (1.0f - a) +
                                           static_cast<float>(lp[ch]) * a);
            }
        }
        return rgb;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory for a " + dims(width, height) + " image"};
    }
}

Result<Bytes> build_ico(std::span<const IconPng> images) {
    if (images.size() > 0xFFFF) return Error{"too many images for an icon"};
    // The first image starts after the 6-byte header and one 16-byte entry per image: with the
    // seven ICO sizes that is 6 + 16 · 7 = 118.
    uint64_t offset = 6 + 16 * uint64_t{images.size()};
    uint64_t total = offset;
    for (const IconPng& im : images) total += im.png.size();
    // Offsets and lengths are 32-bit fields, so the whole file must fit in 2^32 − 1 bytes; the cap
    // above keeps the image count within its 16-bit field.
    if (total > 0xFFFFFFFFu) return Error{"the icon is too large"};
    try {
        Bytes out;
        out.reserve(static_cast<size_t>(total));
        append_u16_le(out, 0);
        append_u16_le(out, 1);
        append_u16_le(out, static_cast<uint32_t>(images.size()));
        for (const IconPng& im : images) {
            // A side byte holds 0–255, so 256 and larger are written as 0.
            const uint8_t side = im.size >= 256 ? 0 : static_cast<uint8_t>(im.size);
            out.push_back(side);
            out.push_back(side);
            out.push_back(0);  // colour count
            out.push_back(0);  // reserved
            append_u16_le(out, 1);   // colour planes
            append_u16_le(out, 32);  // bits per pixel
            append_u32_le(out, static_cast<uint32_t>(im.png.size()));
            // offset grows by each PNG's length, so the entries point at the PNGs in the order
            // they are appended below.
            append_u32_le(out, static_cast<uint32_t>(offset));
            offset += im.png.size();
        }
        for (const IconPng& im : images) out.insert(out.end(), im.png.begin(), im.png.end());
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to build the icon"};
    }
}

Result<Bytes> build_icns(std::span<const IcnsChunk> chunks) {
    uint64_t total = 8;
    for (const IcnsChunk& c : chunks) {
        if (c.type.size() != 4) return Error{"an icns chunk type must be four bytes"};
        // Each chunk adds its 8-byte type and length header to the 8-byte file header counted at
        // the start.
        total += 8 + uint64_t{c.png.size()};
    }
    if (total > 0xFFFFFFFFu) return Error{"the icon is too large"};
    try {
        Bytes out{'i', 'c', 'n', 's'};
        out.reserve(static_cast<size_t>(total));
        append_u32_be(out, static_cast<uint32_t>(total));
        for (const IcnsChunk& c : chunks) {
            out.insert(out.end(), c.type.begin(), c.type.end());
            // The chunk length counts its own 8 header bytes along with the PNG.
            append_u32_be(out, static_cast<uint32_t>(8 + c.png.size()));
            out.insert(out.end(), c.png.begin(), c.png.end());
        }
        return out;
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to build the icon"};
    }
}

Result<Bytes> encode_logo_png(uint32_t size) {
    Result<LogoImage> logo = draw_logo(size);
    if (!logo) return Error{logo.error()};
    return encode_png_rgba(logo->rgba, logo->side, logo->side);
}

Result<Bytes> encode_wizard_bmp() {
    constexpr uint32_t W = 164, H = 314;
    // A 164 × 314 dark gradient with a 132-pixel logo centred at (82, 118).
    Result<Bytes> rgb = gradient_background(W, H, rgb24(27, 34, 74), rgb24(7, 10, 24), 132, 82, 118);
    if (!rgb) return Error{rgb.error()};
    return encode_bmp24(*rgb, W, H);
}

Result<Bytes> encode_header_bmp() {
    constexpr uint32_t W = 150, H = 57;
    // Equal top and bottom colours give a plain white ground; the 50-pixel logo centred at (122,
    // 28) has its top-left corner at (97, 3).
    Result<Bytes> rgb = gradient_background(W, H, rgb24(255, 255, 255), rgb24(255, 255, 255), 50, 122, 28);
    if (!rgb) return Error{rgb.error()};
    return encode_bmp24(*rgb, W, H);
}

Status write_logo_file(const fs::path& path, std::span<const uint8_t> bytes) {
    const auto fail = [&](int err) {
        return Error{"couldn't write " + path.string() + ": " + errno_text(err)};
    };
    // Opening truncates, and nothing written is removed after a later failure; the 0666 mode is
    // still narrowed by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than asked, so the loop resumes at done; an interrupted
        // call is retried, and a call that writes nothing counts as EIO so the loop can't spin.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(err);
        }
        done += static_cast<size_t>(n);
    }
    // An interrupted close counts as success; any other close error is reported even though every
    // byte was written.
    if (::close(fd) != 0 && errno != EINTR) return fail(errno);
    return {};
}

namespace {

Status export_logo_png_unguarded(const fs::path& path, uint32_t size) {
    // The PNG is encoded before any folder is created, so a drawing or encoding failure leaves the
    // disk as it was.
    Result<Bytes> png = encode_logo_png(size);
    if (!png) return Error{png.error()};
    const fs::path parent = path.parent_path();
    // A bare file name has an empty parent and is written relative to the current directory.
    if (!parent.empty()) {
        Status made = create_folder(parent);
        if (!made) return made;
    }
    return write_logo_file(path, *png);
}

Result<std::vector<fs::path>> export_logo_folder_unguarded(const fs::path& folder) {
    std::vector<fs::path> written;
    // Creating folder/png also creates the folder itself and any missing parents.
    Status made = create_folder(folder / "png");
    if (!made) return Error{made.error()};

    // Only files written in full are recorded, so on success written lists exactly the paths
    // returned.
    const auto write = [&](const fs::path& path, const Bytes& bytes) -> Status {
        Status st = write_logo_file(path, bytes);
        if (st) written.push_back(path);
        return st;
    };

    // Each size is drawn and encoded once; the icons reuse the PNGs.
    std::map<uint32_t, Bytes> pngs;
    for (uint32_t size : LOGO_PNG_SIZES) {
        Result<Bytes> png = encode_logo_png(size);
        if (!png) return Error{png.error()};
        Status st = write(folder / "png" / (std::to_string(size) + ".png"), *png);
        if (!st) return Error{st.error()};
        pngs.emplace(size, std::move(*png));
    }

    {
        std::vector<IconPng> ico_images;
        // Every ICO size and every ICNS slot size is one of LOGO_PNG_SIZES, so at() finds each;
        // IconPng and IcnsChunk hold their own copies of the bytes.
        for (uint32_t size : LOGO_ICO_SIZES) ico_images.push_back({size, pngs.at(size)});
        Result<Bytes> ico = build_ico(ico_images);
        if (!ico) return Error{ico.error()};
        // Clearing destroys the copied PNG bytes before the container is written, which lowers
        // peak memory.
        ico_images.clear();
        if (Status st = write(folder / "icon.ico", *ico); !st) return Error{st.error()};
    }
    {
        std::vector<IcnsChunk> icns_chunks;
        for (const IcnsSlot& slot : LOGO_ICNS_SLOTS) icns_chunks.push_back({slot.type, pngs.at(slot.size)});
        Result<Bytes> icns = build_icns(icns_chunks);
        if (!icns) return Error{icns.error()};
        icns_chunks.clear();
        if (Status st = write(folder / "icon.icns", *icns); !st) return Error{st.error()};
    }
    // The installer bitmaps don't use the PNGs, so those are released first.
    pngs.clear();

    Result<Bytes> wizard = encode_wizard_bmp();
    if (!wizard) return Error{wizard.error()};
    if (Status st = write(folder / "wizard.bmp", *wizard); !st) return Error{st.error()};

    Result<Bytes> header = encode_header_bmp();
    if (!header) return Error{header.error()};
    if (Status st = write(folder / "header.bmp", *header); !st) return Error{st.error()};

    // Nine PNGs, two icons and two bitmaps make the 13 paths; an early return above gives only the
    // error, though earlier files stay on disk.
    return written;
}

}  // namespace

// Whatever runs out of memory on the way becomes an error; files already written stay.
Status export_logo_png(const fs::path& path, uint32_t size) {
    // The guard covers the drawing, the encoding, the folder creation and the error strings built
    // on the way.
    try {
        return export_logo_png_unguarded(path, size);
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to export the logo"};
    }
}

Result<std::vector<fs::path>> export_logo_folder(const fs::path& folder) {
    try {
        return export_logo_folder_unguarded(folder);
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory to export the logo"};
    }
}
