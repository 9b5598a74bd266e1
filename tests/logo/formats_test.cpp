// BMP, gradient background, ICO and ICNS containers, and the two logo exports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <map>

#include <string>
#include <vector>

#include "logo/canvas.hpp"
#include "logo/formats.hpp"
#include "logo_test_util.hpp"
#include "support/temp_env.hpp"

namespace {

// Reads a whole file through read_file and returns it as bytes, so it can be compared with encoder
// output.
Bytes file_bytes(const fs::path& p) {
    const std::string s = read_file(p);
    return Bytes(s.begin(), s.end());
}

// Checks the BMP headers and returns the stored pixel area.
void expect_bmp_headers(const Bytes& bmp, uint32_t w, uint32_t h, uint32_t stride) {
    // The layout is a 14-byte file header and a 40-byte info header, 54 bytes in all. The fields
    // are checked in order: file size, reserved, pixel offset, info size, width, height, planes,
    // bit count, compression, image size, resolution and colour counts.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(read_le32(bmp, 2), 54 + stride * h);
    EXPECT_EQ(bmp.size(), 54 + stride * h);
    EXPECT_EQ(read_le32(bmp, 6), 0u);
    EXPECT_EQ(read_le32(bmp, 10), 54u);
    EXPECT_EQ(read_le32(bmp, 14), 40u);
    EXPECT_EQ(read_le32(bmp, 18), w);
    EXPECT_EQ(read_le32(bmp, 22), h);  // positive: bottom-up
    EXPECT_EQ(read_le16(bmp, 26), 1u);
    EXPECT_EQ(read_le16(bmp, 28), 24u);
    EXPECT_EQ(read_le32(bmp, 30), 0u);
    EXPECT_EQ(read_le32(bmp, 34), stride * h);
    EXPECT_EQ(read_le32(bmp, 38), 2835u);
    EXPECT_EQ(read_le32(bmp, 42), 2835u);
    EXPECT_EQ(read_le32(bmp, 46), 0u);
    EXPECT_EQ(read_le32(bmp, 50), 0u);
}

// Blue, green, red of image row `row` (0 = top) and column `col` in a stored BMP.
std::array<uint8_t, 3> bmp_pixel(const Bytes& bmp, uint32_t stride, uint32_t h, uint32_t col, uint32_t row) {
    // Rows are stored bottom-up, so image row `row` sits at stored row h − 1 − row. Using .at
    // makes a bad index throw instead of reading past the end.
    const size_t at = 54 + size_t{h - 1 - row} * stride + size_t{col} * 3;
    return {bmp.at(at), bmp.at(at + 1), bmp.at(at + 2)};
}

}  // namespace

TEST(Bmp, HeadersBottomUpRowsBgrAndZeroPadding) {
    // 3 × 2: row stride 9 rounded up to 12, three padding bytes per row.
    const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Result<Bytes> bmp = encode_bmp24(rgb, 3, 2);
    ASSERT_TRUE(bmp.ok()) << bmp.error();
    expect_bmp_headers(*bmp, 3, 2, 12);
    const Bytes pixels(bmp->begin() + 54, bmp->end());
    EXPECT_EQ(pixels, (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,  // bottom row first
                             3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));

    Result<Bytes> exact = encode_bmp24(Bytes(4 * 3, 9), 4, 1);  // stride 12, no padding
    ASSERT_TRUE(exact.ok());
    expect_bmp_headers(*exact, 4, 1, 12);

    // 5 bytes don't match 3 · 2 · 3 = 18, so encoding fails.
    EXPECT_FALSE(encode_bmp24(Bytes(5, 0), 3, 2).ok());
}

TEST(Gradient, RowsRunFromTopToBottomColour) {
    // The fifth argument is the logo side and the last two are its centre, as the next test shows.
    // Placing the centre at (−1000, −1000) keeps the logo off the image, so only the gradient
    // shows.
    Result<Bytes> g = gradient_background(2, 3, rgb24(0, 100, 255), rgb24(10, 0, 0), 16, -1000, -1000);
    ASSERT_TRUE(g.ok()) << g.error();
    ASSERT_EQ(g->size(), 2u * 3 * 3);
    EXPECT_EQ(Bytes(g->begin(), g->begin() + 3), (Bytes{0, 100, 255}));
    // Row 1 of 3 is halfway: 255 + 0.5 · (0 − 255) = 127.5, which rounds to 128.
    EXPECT_EQ(Bytes(g->begin() + 6, g->begin() + 9), (Bytes{5, 50, 128}));  // 127.5 rounds up
    EXPECT_EQ(Bytes(g->begin() + 12, g->begin() + 15), (Bytes{10, 0, 0}));
    EXPECT_EQ(Bytes(g->begin() + 15, g->end()), (Bytes{10, 0, 0}));

    // A single row takes the top colour.
    Result<Bytes> one = gradient_background(1, 1, rgb24(1, 2, 3), rgb24(200, 200, 200), 16, -100, -100);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one, (Bytes{1, 2, 3}));
}

TEST(Gradient, LogoIsBlendedWhereItIsOpaqueAndClippedAtTheEdges) {
    Result<LogoImage> logo = draw_logo(32);
    ASSERT_TRUE(logo.ok());
    // Logo centred at (0, 0): only its lower-right quarter lands on the image.
    Result<Bytes> g = gradient_background(20, 20, rgb24(0, 0, 0), rgb24(0, 0, 0), 32, 0, 0);
    ASSERT_TRUE(g.ok());
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const uint8_t* lp = logo->rgba.data() + ((size_t{y} + 16) * 32 + x + 16) * 4;
            const float a = lp[3] / 255.0f;
            for (int ch = 0; ch < 3; ++ch) {
                // On a black background the result is just the logo colour times its alpha,
                // rounded.
                const auto want = static_cast<uint8_t>(std::round(lp[ch] * a));
                EXPECT_EQ((*g)[(size_t{y} * 20 + x) * 3 + ch], want) << x << "," << y;
            }
        }
    }
    EXPECT_EQ((*g)[(size_t{19} * 20 + 19) * 3], 0);  // beyond the logo's 16 visible pixels
}

TEST(Installer, WizardAndHeaderBitmaps) {
    Result<Bytes> wizard = encode_wizard_bmp();
    ASSERT_TRUE(wizard.ok()) << wizard.error();
    // 164 · 3 = 492 is already a multiple of 4, so 54 + 492 · 314 = 154542.
    EXPECT_EQ(wizard->size(), 154542u);
    expect_bmp_headers(*wizard, 164, 314, 492);
    // Outside the logo: top row in the top colour, bottom row in the bottom one (blue, green, red).
    EXPECT_EQ(bmp_pixel(*wizard, 492, 314, 0, 0), (std::array<uint8_t, 3>{74, 34, 27}));
    EXPECT_EQ(bmp_pixel(*wizard, 492, 314, 163, 0), (std::array<uint8_t, 3>{74, 34, 27}));
    EXPECT_EQ(bmp_pixel(*wizard, 492, 314, 0, 313), (std::array<uint8_t, 3>{24, 10, 7}));
    // The last stored row is the image's top row, because rows are stored bottom-up.
    EXPECT_EQ(Bytes(wizard->end() - 492, wizard->end() - 489), (Bytes{74, 34, 27}));  // stored last
    // The logo is there: its opaque centre covers the background.
    Result<LogoImage> logo = draw_logo(132);
    ASSERT_TRUE(logo.ok());
    const uint8_t* centre = logo->rgba.data() + (size_t{66} * 132 + 66) * 4;
    ASSERT_EQ(centre[3], 255);
    // Logo centre (66, 66) lands at wizard (82, 118), so the 132-pixel logo's top-left corner is
    // at (16, 52). The pixel is opaque, so it equals the logo colour in BGR order.
    EXPECT_EQ(bmp_pixel(*wizard, 492, 314, 82, 118), (std::array<uint8_t, 3>{centre[2], centre[1], centre[0]}));

    Result<Bytes> header = encode_header_bmp();
    ASSERT_TRUE(header.ok()) << header.error();
    // 150 · 3 = 450 is padded to 452, two zero bytes per row; 54 + 452 · 57 = 25818.
    EXPECT_EQ(header->size(), 25818u);
    expect_bmp_headers(*header, 150, 57, 452);
    for (uint32_t row = 0; row < 57; ++row) {
        const size_t end = 54 + size_t{row + 1} * 452;
        EXPECT_EQ((*header)[end - 2], 0);
        EXPECT_EQ((*header)[end - 1], 0);
    }
    EXPECT_EQ(bmp_pixel(*header, 452, 57, 0, 0), (std::array<uint8_t, 3>{255, 255, 255}));
    // White at the top-left corner but not at (122, 28), where the logo is drawn.
    EXPECT_NE(bmp_pixel(*header, 452, 57, 122, 28), (std::array<uint8_t, 3>{255, 255, 255}));
}

TEST(IconContainers, IcoDirectoryAndIcnsChunks) {
    const std::vector<IconPng> images = {{16, Bytes(10, 1)}, {255, Bytes(3, 2)}, {256, Bytes(7, 3)}};
    Result<Bytes> ico = build_ico(images);
    ASSERT_TRUE(ico.ok());
    // The file is a 6-byte header, one 16-byte entry per image, then the image data back to back.
    // The first offset is 6 + 48 = 54, then 64 and 67.
    ASSERT_EQ(ico->size(), 6u + 3 * 16 + 20);
    EXPECT_EQ(Bytes(ico->begin(), ico->begin() + 6), (Bytes{0, 0, 1, 0, 3, 0}));
    const uint32_t offsets[] = {54, 64, 67};
    // The width and height bytes can't hold 256, so 256 is written as 0, while 255 stays 255.
    const uint8_t sides[] = {16, 255, 0};
    for (size_t i = 0; i < 3; ++i) {
        const size_t e = 6 + 16 * i;
        EXPECT_EQ((*ico)[e], sides[i]);
        EXPECT_EQ((*ico)[e + 1], sides[i]);
        EXPECT_EQ((*ico)[e + 2], 0);
        EXPECT_EQ((*ico)[e + 3], 0);
        EXPECT_EQ(read_le16(*ico, e + 4), 1u);
        EXPECT_EQ(read_le16(*ico, e + 6), 32u);
        EXPECT_EQ(read_le32(*ico, e + 8), images[i].png.size());
        EXPECT_EQ(read_le32(*ico, e + 12), offsets[i]);
        EXPECT_EQ((*ico)[offsets[i]], images[i].png[0]);
    }

    const std::vector<IcnsChunk> chunks = {{"icp4", Bytes(5, 1)}, {"ic10", Bytes(2, 2)}};
    Result<Bytes> icns = build_icns(chunks);
    ASSERT_TRUE(icns.ok());
    // Each ICNS chunk length counts its own 8-byte header (5 + 8 = 13, 2 + 8 = 10), and the file
    // length counts the 8-byte file header. The second chunk therefore starts at 8 + 13 = 21.
    EXPECT_EQ(icns->size(), 8u + 13 + 10);
    EXPECT_EQ(std::string(icns->begin(), icns->begin() + 4), "icns");
    EXPECT_EQ(read_be32(*icns, 4), icns->size());
    EXPECT_EQ(std::string(icns->begin() + 8, icns->begin() + 12), "icp4");
    EXPECT_EQ(read_be32(*icns, 12), 13u);
    EXPECT_EQ(std::string(icns->begin() + 21, icns->begin() + 25), "ic10");
    EXPECT_EQ(read_be32(*icns, 25), 10u);

    // A chunk type must be four characters; "ic1" is rejected.
    const std::vector<IcnsChunk> bad = {{"ic1", Bytes(1, 0)}};
    EXPECT_FALSE(build_icns(bad).ok());
}

TEST(ExportFolder, WritesThirteenFilesInOrder) {
    TempDir tmp;
    const fs::path folder = tmp / "out/icons";  // missing parents are created
    // Longer files already there are replaced whole.
    fs::create_directories(folder / "png");
    // The 100000-byte files are longer than anything written, so leftover bytes would show as a
    // size or content mismatch.
    write_file(folder / "png/16.png", std::string(100000, 'x'));
    write_file(folder / "header.bmp", std::string(100000, 'x'));

    Result<std::vector<fs::path>> written = export_logo_folder(folder);
    ASSERT_TRUE(written.ok()) << written.error();
    std::vector<fs::path> want;
    for (uint32_t s : LOGO_PNG_SIZES) want.push_back(folder / "png" / (std::to_string(s) + ".png"));
    for (const char* name : {"icon.ico", "icon.icns", "wizard.bmp", "header.bmp"}) want.push_back(folder / name);
    EXPECT_EQ(*written, want);

    std::map<uint32_t, Bytes> pngs;
    for (uint32_t s : LOGO_PNG_SIZES) {
        const Bytes png = file_bytes(folder / "png" / (std::to_string(s) + ".png"));
        const PngFile f = parse_png(png);
        ASSERT_TRUE(f.ok) << s << ": " << f.problem;
        EXPECT_EQ(f.width, s);
        EXPECT_EQ(f.height, s);
        pngs[s] = png;
    }
    EXPECT_EQ(decode_png_rgba(pngs[16]), draw_logo(16)->rgba);
    EXPECT_EQ(decode_png_rgba(pngs[64]), draw_logo(64)->rgba);

    const Bytes ico = file_bytes(folder / "icon.ico");
    EXPECT_EQ(Bytes(ico.begin(), ico.begin() + 6), (Bytes{0, 0, 1, 0, 7, 0}));
    // After a 6-byte header and 7 entries of 16 bytes, the first image starts at 118. Each entry
    // must hold exactly the bytes written under png/.
    uint32_t offset = 118;
    for (size_t i = 0; i < LOGO_ICO_SIZES.size(); ++i) {
        const uint32_t s = LOGO_ICO_SIZES[i];
        const size_t e = 6 + 16 * i;
        EXPECT_EQ(ico[e], s == 256 ? 0 : s);
        EXPECT_EQ(ico[e + 1], s == 256 ? 0 : s);
        EXPECT_EQ(read_le16(ico, e + 6), 32u);
        EXPECT_EQ(read_le32(ico, e + 8), pngs[s].size());
        EXPECT_EQ(read_le32(ico, e + 12), offset);
        EXPECT_EQ(Bytes(ico.begin() + offset, ico.begin() + offset + pngs[s].size()), pngs[s]);
        offset += static_cast<uint32_t>(pngs[s].size());
    }
    // The images are packed with no gaps, so the last one ends at the end of the file.
    EXPECT_EQ(offset, ico.size());

    const Bytes icns = file_bytes(folder / "icon.icns");
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    EXPECT_EQ(read_be32(icns, 4), icns.size());
    size_t at = 8;
    for (const IcnsSlot& slot : LOGO_ICNS_SLOTS) {
        ASSERT_LE(at + 8, icns.size());
        EXPECT_EQ(std::string(icns.begin() + at, icns.begin() + at + 4), slot.type);
        const uint32_t len = read_be32(icns, at + 4);
        // Each ICNS slot stores the PNG of its size with an 8-byte header, and the chunks follow
        // one another to the end of the file.
        EXPECT_EQ(len, 8 + pngs[slot.size].size()) << slot.type;
        EXPECT_EQ(Bytes(icns.begin() + at + 8, icns.begin() + at + len), pngs[slot.size]) << slot.type;
        at += len;
    }
    EXPECT_EQ(at, icns.size());

    EXPECT_EQ(file_bytes(folder / "wizard.bmp"), *encode_wizard_bmp());
    EXPECT_EQ(file_bytes(folder / "header.bmp"), *encode_header_bmp());
}

TEST(ExportFolder, FirstFailureStopsAndKeepsEarlierFiles) {
    TempDir tmp;
    // The folder is a file: nothing can be created.
    write_file(tmp / "plain", "x");
    // The target path is a file, so folder creation fails; the error names the path and the file
    // is left as it was.
    Result<std::vector<fs::path>> blocked = export_logo_folder(tmp / "plain");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().find("couldn't create the folder"), std::string::npos) << blocked.error();
    EXPECT_NE(blocked.error().find((tmp / "plain").string()), std::string::npos);
    EXPECT_EQ(read_file(tmp / "plain"), "x");

    // The second PNG can't be written: the first stays, nothing after it is written.
    const fs::path folder = tmp / "icons";
    // A directory where png/24.png should go makes that write fail. Export stops there: earlier
    // files stay and later ones are never written.
    fs::create_directories(folder / "png/24.png");
    Result<std::vector<fs::path>> failed = export_logo_folder(folder);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("couldn't write " + (folder / "png/24.png").string()), std::string::npos)
        << failed.error();
    EXPECT_TRUE(fs::exists(folder / "png/16.png"));
    EXPECT_FALSE(fs::exists(folder / "png/32.png"));
    EXPECT_FALSE(fs::exists(folder / "icon.ico"));
}

TEST(ExportPng, WritesTheLogoCreatingParents) {
    TempDir tmp;
    const fs::path path = tmp / "a/b/logo.png";
    ASSERT_TRUE(export_logo_png(path, 40).ok());
    const Bytes png = file_bytes(path);
    EXPECT_EQ(decode_png_rgba(png), draw_logo(40)->rgba);

    // Smaller sizes give the 16-pixel logo; an existing file is replaced whole.
    ASSERT_TRUE(export_logo_png(path, 8).ok());
    const PngFile f = parse_png(file_bytes(path));
    ASSERT_TRUE(f.ok) << f.problem;
    EXPECT_EQ(f.width, 16u);
}

TEST(ExportPng, FailuresAreReportedWithThePath) {
    TempDir tmp;
    write_file(tmp / "file", "keep");
    // A parent path that is a file fails at folder creation, and the file's contents are kept.
    Status under_file = export_logo_png(tmp / "file/logo.png", 16);
    ASSERT_FALSE(under_file.ok());
    EXPECT_NE(under_file.error().find("couldn't create the folder " + (tmp / "file").string()), std::string::npos)
        << under_file.error();
    EXPECT_EQ(read_file(tmp / "file"), "keep");

    fs::create_directories(tmp / "dir");
    // A path that is a directory fails at the write, not at folder creation.
    Status onto_dir = export_logo_png(tmp / "dir", 16);
    ASSERT_FALSE(onto_dir.ok());
    EXPECT_NE(onto_dir.error().find("couldn't write " + (tmp / "dir").string()), std::string::npos);

    // Too large to draw: an error, and no folder or file is made.
    Status huge = export_logo_png(tmp / "big/logo.png", 1000000);
    ASSERT_FALSE(huge.ok());
    EXPECT_NE(huge.error().find("not enough memory"), std::string::npos) << huge.error();
    EXPECT_FALSE(fs::exists(tmp / "big"));
}
