// The copies of a font with glyphs at more code points that tests make fonts of the user's own
// with: the new cmap subtable's groups, the copy of hand-made and real fonts, and damaged fonts
// refused or copied without reading past the end.
#include "support/font_copies.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <filesystem>

#include "fonts/font_face.hpp"
#include "shape/script_fonts.hpp"

namespace {

namespace fs = std::filesystem;

// ---- Groups -----------------------------------------------------------------------------

TEST(PrivateUseGroups, RunsDuplicatesAndTheBlock) {
    std::vector<CmapPair> pairs = {
        {0x43, 5}, {0x41, 3}, {0x42, 4},  // one run A..C from glyph 3
        {0x41, 9},                        // a later subtable's A: the first one stays
        {0x45, 7},                        // gap: new group
        {0xF0001, 2},                     // inside the block: dropped
        {0xF0010, 3},
    };
    auto groups = private_use_cmap_groups(pairs, 0xF0000, 16);
    const std::vector<CmapGroup> expected = {
        {0x41, 0x43, 3},
        {0x45, 0x45, 7},
        {0xF0000, 0xF000F, 0},
        {0xF0010, 0xF0010, 3},  // just past the block: kept
    };
    EXPECT_EQ(groups, expected);
}

// ---- The cmap copy on a hand-made font ---------------------------------------------------

void be16(std::string& s, uint16_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v & 0xFF));
}
void be32(std::string& s, uint32_t v) {
    be16(s, uint16_t(v >> 16));
    be16(s, uint16_t(v & 0xFFFF));
}
uint16_t rd16(const std::string& s, size_t at) { return *read_u16(s, at); }
uint32_t rd32(const std::string& s, size_t at) { return *read_u32(s, at); }

struct Rec {
    uint16_t platform, encoding;
};

// A font file of one table, `cmap`, whose records all point at one format-12 subtable.
std::string tiny_font(const std::vector<Rec>& records, uint32_t bad_offset = 0) {
    std::string cmap;
    be16(cmap, 0);
    be16(cmap, uint16_t(records.size()));
    const uint32_t sub = 4 + 8 * uint32_t(records.size());
    for (const Rec& r : records) {
        be16(cmap, r.platform);
        be16(cmap, r.encoding);
        be32(cmap, bad_offset ? bad_offset : sub);
    }
    be16(cmap, 12);
    be16(cmap, 0);
    be32(cmap, 28);
    be32(cmap, 0);
    be32(cmap, 1);
    be32(cmap, 0x41);
    be32(cmap, 0x5A);
    be32(cmap, 1);
    cmap.append("\x01\x02", 2);  // a length that is not a multiple of 4
    std::string font;
    be32(font, 0x00010000);
    be16(font, 1);
    be16(font, 16);
    be16(font, 0);
    be16(font, 0);
    font.append("cmap");
    be32(font, 0xDEADBEEF);
    be32(font, 28);
    be32(font, uint32_t(cmap.size()));
    font.append(cmap);
    return font;
}

struct ParsedCmap {
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> records;
    uint32_t table_offset = 0, table_length = 0;
};
ParsedCmap parse_copy(const std::string& copy) {
    ParsedCmap p;
    p.table_offset = rd32(copy, 12 + 8);
    p.table_length = rd32(copy, 12 + 12);
    const uint16_t n = rd16(copy, p.table_offset + 2);
    for (uint16_t i = 0; i < n; ++i) {
        const size_t at = p.table_offset + 4 + 8 * size_t(i);
        p.records.emplace_back(rd16(copy, at), rd16(copy, at + 2), rd32(copy, at + 4));
    }
    return p;
}

TEST(PrivateUseCopy, Redirects310RecordAndKeepsOthers) {
    const std::string font = tiny_font({{0, 4}, {3, 10}});
    const std::vector<CmapGroup> groups = {{0x41, 0x5A, 1}, {0xF0000, 0xF00FF, 0}};
    auto copy = write_private_use_copy(font, 0, groups);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->substr(0, 12), font.substr(0, 12));
    EXPECT_EQ(copy->substr(28, font.size() - 28), font.substr(28));  // the old table stays in place
    EXPECT_EQ(rd32(*copy, 12 + 4), 0xDEADBEEFu);                      // checksum kept
    EXPECT_EQ(copy->size() % 4, 0u);
    ParsedCmap p = parse_copy(*copy);
    EXPECT_EQ(p.table_offset % 4, 0u);
    EXPECT_GE(p.table_offset, font.size());
    ASSERT_EQ(p.records.size(), 2u);  // no record added
    const uint32_t old_len = uint32_t(font.size() - 28);  // P = 4 + 16 + 28 + 2 = 50
    const uint32_t new_sub = 4 + 16 + (old_len - 20) + 2;
    EXPECT_EQ(p.records[0], std::make_tuple(uint16_t(0), uint16_t(4), uint32_t(20)));
    EXPECT_EQ(p.records[1], std::make_tuple(uint16_t(3), uint16_t(10), new_sub));
    const size_t sub = p.table_offset + new_sub;
    EXPECT_EQ(rd16(*copy, sub), 12);
    EXPECT_EQ(rd32(*copy, sub + 4), 16u + 12u * 2u);
    EXPECT_EQ(rd32(*copy, sub + 12), 2u);
    EXPECT_EQ(rd32(*copy, sub + 16 + 12), 0xF0000u);
    EXPECT_EQ(rd32(*copy, sub + 16 + 16), 0xF00FFu);
    EXPECT_EQ(p.table_length, new_sub + 16 + 24);
}

TEST(PrivateUseCopy, Inserts310RecordInOrderAndShiftsOffsets) {
    const std::string font = tiny_font({{0, 3}, {3, 1}, {3, 11}});
    auto copy = write_private_use_copy(font, 0, {{0x41, 0x41, 1}});
    ASSERT_TRUE(copy) << copy.error();
    ParsedCmap p = parse_copy(*copy);
    ASSERT_EQ(p.records.size(), 4u);
    const uint32_t old_sub = 4 + 8 * 3;
    const uint32_t old_len = uint32_t(font.size() - 28);
    const uint32_t new_sub = 4 + 8 * 4 + (old_len - old_sub) + (4 - old_len % 4) % 4;
    EXPECT_EQ(p.records[0], std::make_tuple(uint16_t(0), uint16_t(3), old_sub + 8));
    EXPECT_EQ(p.records[1], std::make_tuple(uint16_t(3), uint16_t(1), old_sub + 8));
    EXPECT_EQ(p.records[2], std::make_tuple(uint16_t(3), uint16_t(10), new_sub));
    EXPECT_EQ(p.records[3], std::make_tuple(uint16_t(3), uint16_t(11), old_sub + 8));
    // The old subtable is still where the shifted offsets say.
    EXPECT_EQ(rd16(*copy, p.table_offset + old_sub + 8), 12);
}

TEST(PrivateUseCopy, DamagedTablesAreRefused) {
    // A subtable offset pointing into the encoding records.
    EXPECT_FALSE(write_private_use_copy(tiny_font({{3, 1}}, 8), 0, {}));
    // A cmap table running past the end of the file.
    std::string font = tiny_font({{3, 1}});
    EXPECT_FALSE(write_private_use_copy(font.substr(0, font.size() - 4), 0, {}));
    // A table directory cut short, and a face that is not there.
    EXPECT_FALSE(write_private_use_copy(font.substr(0, 20), 0, {}));
    EXPECT_FALSE(write_private_use_copy(font, 1, {}));
    EXPECT_FALSE(write_private_use_copy("", 0, {}));
    // Encoding records claiming more than the table holds.
    std::string many = font;
    many[28 + 2] = char(0x10);
    EXPECT_FALSE(write_private_use_copy(many, 0, {}));
}

// ---- Real fonts -------------------------------------------------------------------------

const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

FontBytes read_or_skip(const char* path) {
    auto bytes = read_font_bytes(path);
    return bytes ? *bytes : nullptr;
}

uint32_t glyph_of(hb_font_t* font, uint32_t cp) {
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(font, cp, &g)) return 0;
    return g;
}

TEST(PrivateUseCopy, RealFontMapsBlockAndKeepsItsCharacters) {
    FontBytes bytes = read_or_skip(DEJAVU);
    if (!bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto face = FontFace::open(bytes, 0);
    ASSERT_TRUE(face);
    const uint32_t n = face->glyph_count();
    auto copy = make_private_use_copy(*bytes, 0, 0xF0000, n);
    ASSERT_TRUE(copy) << copy.error();
    auto original = make_shaping_font(bytes, 0);
    auto copied = make_shaping_font(font_bytes(*copy), 0);
    ASSERT_TRUE(original && copied);
    for (uint32_t g : {1u, 2u, 100u, n - 1}) EXPECT_EQ(glyph_of(copied.get(), 0xF0000 + g), g);
    for (char32_t c : {U'A', U'z', U'ب', U'א', U'Ж'}) {
        EXPECT_NE(glyph_of(original.get(), c), 0u);
        EXPECT_EQ(glyph_of(copied.get(), c), glyph_of(original.get(), c));
    }
    // FreeType (ImGui's rasteriser) opens the copy and finds the block too.
    auto ft = FontFace::open(font_bytes(*copy), 0);
    ASSERT_TRUE(ft);
    EXPECT_TRUE(ft->maps(0xF0001));
    EXPECT_TRUE(ft->maps(U'A'));
}

TEST(PrivateUseCopy, CutOrDamagedRealFontIsRefusedOrCopiedSafely) {
    FontBytes bytes = read_or_skip(DEJAVU);
    if (!bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string full{std::string_view(*bytes)};
    // Cut anywhere: refused (the tables then run past the end), never read past the end.
    for (size_t cut : {size_t(0), size_t(4), size_t(12), size_t(100), size_t(1000), full.size() / 2, full.size() - 1})
        EXPECT_FALSE(make_private_use_copy(full.substr(0, cut), 0, 0xF0000, 100)) << cut;
    // Damage the cmap table's own header and records: each is refused or copied, never a crash.
    const uint32_t dir_tables = *read_u16(full, 4);
    uint32_t cmap_offset = 0;
    for (uint32_t i = 0; i < dir_tables; ++i)
        if (*read_u32(full, 12 + 16 * i) == font_tag("cmap")) cmap_offset = *read_u32(full, 12 + 16 * i + 8);
    ASSERT_NE(cmap_offset, 0u);
    for (uint32_t at = 0; at < 28; ++at) {
        for (unsigned char value : {0x00, 0x7F, 0xFF}) {
            std::string damaged = full;
            damaged[cmap_offset + at] = static_cast<char>(value);
            auto copy = make_private_use_copy(damaged, 0, 0xF0000, 100);
            if (copy) {
                EXPECT_GT(copy->size(), damaged.size());
            }
        }
    }
}

TEST(PrivateUseCopy, CollectionChangesOnlyTheChosenFace) {
    const char* ttc = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    FontBytes bytes = read_or_skip(ttc);
    if (!bytes) GTEST_SKIP() << "no CJK collection installed";
    auto groups = std::vector<CmapGroup>{{0x41, 0x41, 5}};
    auto copy = write_private_use_copy(*bytes, 1, groups);
    ASSERT_TRUE(copy) << copy.error();
    const uint32_t dir0 = *face_directory_offset(*bytes, 0);
    const uint32_t dir1 = *face_directory_offset(*bytes, 1);
    const uint16_t tables = *read_u16(*bytes, dir0 + 4);
    EXPECT_EQ(copy->substr(dir0, 12 + 16 * size_t(tables)), bytes->substr(dir0, 12 + 16 * size_t(tables)));
    EXPECT_NE(copy->substr(dir1, 12 + 16 * size_t(tables)), bytes->substr(dir1, 12 + 16 * size_t(tables)));
    EXPECT_EQ(copy->substr(0, bytes->size()).size(), bytes->size());
}

}  // namespace
