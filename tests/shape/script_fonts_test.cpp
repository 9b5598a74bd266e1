#include "shape/script_fonts.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <filesystem>

#include "fonts/font_face.hpp"
#include "fonts/font_index.hpp"
#include "i18n/shaping_hook.hpp"
#include "i18n/text.hpp"
#include "text/utf8.hpp"

namespace {

namespace fs = std::filesystem;

// ---- Block placement --------------------------------------------------------------------

TEST(PrivateUseBlock, Placement) {
    struct Case {
        uint32_t next, glyphs;
        std::optional<uint32_t> base;
        uint32_t next_after;
    };
    const Case cases[] = {
        {0xF0000, 300, 0xF0000, 0xF0200},         // U+F0000–U+F012B used, up to U+F01FF reserved
        {0xF0200, 256, 0xF0200, 0xF0300},
        {0xF0000, 65535, std::nullopt, 0xF0000},  // 65 536 would reach U+FFFFE; at U+100000 too big
        {0xF0000, 0xFE00, 0xF0000, 0xFFE00},
        {0xF0200, 0xFE00, 0x100000, 0x10FE00},    // would reach U+FFFFE: moved to plane 16
        {0x10FE00, 256, 0x10FE00, 0x10FF00},
        {0x10FF00, 256, std::nullopt, 0x10FF00},  // beyond U+10FFFD
    };
    for (const Case& c : cases) {
        BlockPlacement p = place_private_use_block(c.next, c.glyphs);
        EXPECT_EQ(p.base, c.base) << std::hex << c.next << " " << c.glyphs;
        EXPECT_EQ(p.next_free, c.next_after) << std::hex << c.next << " " << c.glyphs;
    }
}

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

// The changed font is the file mapped again with the edit over it, byte for byte the copy in
// memory; bytes that are no mapped file, and a file changed since it was read, give that copy.
TEST(PrivateUseCopy, EditedMappingEqualsTheCopyInMemory) {
    FontBytes system = read_or_skip(DEJAVU);
    if (!system) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string original{std::string_view(*system)};
    const fs::path dir = fs::path(::testing::TempDir()) / "pn-private-use-edit";
    fs::create_directories(dir);
    const fs::path path = dir / "font.ttf";
    fs::copy_file(DEJAVU, path, fs::copy_options::overwrite_existing);
    auto mapped = read_font_bytes(path.string());
    ASSERT_TRUE(mapped && (*mapped)->mapped());
    auto face = FontFace::open(*mapped, 0);
    ASSERT_TRUE(face);
    auto edit = make_private_use_edit(**mapped, 0, 0xF0000, face->glyph_count());
    ASSERT_TRUE(edit) << edit.error();
    auto copy = make_private_use_copy(original, 0, 0xF0000, face->glyph_count());
    ASSERT_TRUE(copy);
    EXPECT_GT(copy->size(), original.size());

    FontBytes edited = private_use_font_bytes(*mapped, path, *edit);
    EXPECT_NE(edited->mapped(), nullptr);
    EXPECT_EQ(std::string_view(*edited), *copy);
    FontBytes in_memory = private_use_font_bytes(font_bytes(original), path, *edit);
    EXPECT_EQ(in_memory->mapped(), nullptr);
    EXPECT_EQ(std::string_view(*in_memory), *copy);
    // Another file put in its place: the bytes read before are changed in memory.
    fs::remove(path);
    fs::copy_file(DEJAVU, path);
    FontBytes replaced = private_use_font_bytes(*mapped, path, *edit);
    EXPECT_EQ(replaced->mapped(), nullptr);
    EXPECT_EQ(std::string_view(*replaced), *copy);
    EXPECT_EQ(std::string_view(*read_or_skip(path.c_str())), original);  // the file is untouched
    fs::remove_all(dir);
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

FontIndex system_index() {
    FontIndex index;
    scan_font_dir("/usr/share/fonts", 0, index);
    return index;
}

std::u32string shaped32(const ScriptFontRegistry& reg, std::string_view text, bool rtl) {
    return to_utf32(shape_text_with(reg, text, rtl));
}

bool all_private_use(std::u32string_view s) {
    for (char32_t c : s)
        if (c < 0xF0000) return false;
    return !s.empty();
}

TEST(LoadScriptFonts, DejaVuShapesArabicIntoJoinedForms) {
    FontBytes bytes = read_or_skip(DEJAVU);
    if (!bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    ScriptFontRegistry reg;
    auto files = load_script_fonts_into({ScriptFontFile{{Script::Arabic, Script::Hebrew}, DEJAVU, bytes, 0}}, reg);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(reg.fonts.size(), 1u);
    EXPECT_EQ(reg.fonts[0].base, 0xF0000u);
    EXPECT_NE(files[0].data, bytes);  // the registered bytes are the copy
    EXPECT_EQ(files[0].data, reg.fonts[0].data);

    const std::u32string isolated = shaped32(reg, "\u0628", false);  // ب alone
    const std::u32string three = shaped32(reg, "\u0628\u0628\u0628", false);
    ASSERT_EQ(isolated.size(), 1u);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_TRUE(all_private_use(three));
    // Visual order: final form at the left, initial at the right; none is the isolated form.
    EXPECT_NE(three[0], isolated[0]);
    EXPECT_NE(three[1], isolated[0]);
    EXPECT_NE(three[2], isolated[0]);
    EXPECT_NE(three[0], three[2]);
    EXPECT_TRUE(text_is_rtl_with(reg, to_utf8(three)));
}

class SystemScriptFonts : public ::testing::Test {
protected:
    void SetUp() override {
        index_ = system_index();
        files_ = load_script_fonts_into(group_script_font_files(index_), reg_);
        if (reg_.fonts.empty()) GTEST_SKIP() << "no script fonts installed";
    }
    const ScriptFont* font_for(Script s) const {
        for (const ScriptFont& f : reg_.fonts)
            if (!f.bold && std::find(f.scripts.begin(), f.scripts.end(), s) != f.scripts.end()) return &f;
        return nullptr;
    }
    FontIndex index_;
    std::vector<ScriptFontFile> files_;
    ScriptFontRegistry reg_;
};

TEST_F(SystemScriptFonts, BlocksFollowEachOtherFromF0000) {
    uint32_t next = 0xF0000;
    for (const ScriptFont& f : reg_.fonts) {
        EXPECT_EQ(f.base % 256, 0u);
        EXPECT_GE(f.base, next);
        next = f.base + (f.glyph_count + 255) / 256 * 256;
        EXPECT_LE(next, 0x10FFFEu);
        EXPECT_EQ(std::find(f.scripts.begin(), f.scripts.end(), Script::Ethiopic), f.scripts.end());
    }
    EXPECT_EQ(reg_.fonts[0].base, 0xF0000u);
    for (const ScriptFontFile& f : files_) {
        const bool ethiopic_only = f.scripts == std::vector<Script>{Script::Ethiopic};
        auto own = read_font_bytes(f.path.string());
        ASSERT_TRUE(own);
        if (ethiopic_only) {
            EXPECT_EQ(std::string_view(*f.data), std::string_view(**own));  // registered in its own form
        } else if (f.block_last != 0) {
            // The changed font maps the file again, and reads as its copy in memory would.
            EXPECT_NE(f.data->mapped(), nullptr) << f.path;
            auto copy = make_private_use_copy(**own, f.face_index, f.block_first, f.block_last - f.block_first + 1);
            ASSERT_TRUE(copy);
            EXPECT_TRUE(std::string_view(*f.data) == *copy) << f.path;
        }
    }
}

TEST_F(SystemScriptFonts, ArabicJoinsAndHebrewReverses) {
    if (!font_for(Script::Arabic)) GTEST_SKIP() << "no Arabic font";
    const std::u32string isolated = shaped32(reg_, "\u0644", false);  // ل
    const std::u32string word = shaped32(reg_, "\u0644\u0644\u0644", false);
    ASSERT_EQ(isolated.size(), 1u);
    ASSERT_EQ(word.size(), 3u);
    EXPECT_TRUE(all_private_use(word));
    for (char32_t c : word) EXPECT_NE(c, isolated[0]);
    // Lam followed by alef becomes the lam-alef ligature: fewer glyphs than letters.
    EXPECT_LT(shaped32(reg_, "\u0644\u0627", false).size(), 2u + 1u);
    // A mixed line: the Latin word keeps its letters, the Arabic word is in private use.
    const std::u32string mixed = shaped32(reg_, "abc \u0644\u0644", false);
    EXPECT_EQ(mixed.substr(0, 4), U"abc ");
    EXPECT_TRUE(all_private_use(mixed.substr(4)));
}

TEST_F(SystemScriptFonts, DevanagariConjunctAndJoinerReachTheShaper) {
    if (!font_for(Script::Devanagari)) GTEST_SKIP() << "no Devanagari font";
    const std::u32string ksha = shaped32(reg_, "\u0915\u094D\u0937", false);  // क्ष
    EXPECT_TRUE(all_private_use(ksha));
    EXPECT_LT(ksha.size(), 3u);
    // The zero-width joiner stays in the Devanagari segment: the word is not cut in two.
    const std::u32string joined = shaped32(reg_, "\u0915\u094D\u200D\u0937", false);
    const std::u32string split = shaped32(reg_, "\u0915\u094D", false) + shaped32(reg_, "\u0937", false);
    EXPECT_TRUE(all_private_use(joined));
    EXPECT_NE(joined, split);
    EXPECT_FALSE(text_is_rtl_with(reg_, to_utf8(ksha)));
}

TEST_F(SystemScriptFonts, EveryParagraphOfATextIsShaped) {
    if (!font_for(Script::Arabic)) GTEST_SKIP() << "no Arabic font";
    const std::u32string out = shaped32(reg_, "\u0644\u0644\nabc\n\u0644\u0644", false);
    const size_t first = out.find(U'\n');
    const size_t second = out.find(U'\n', first + 1);
    ASSERT_NE(second, std::u32string::npos);
    EXPECT_TRUE(all_private_use(out.substr(0, first)));
    EXPECT_EQ(out.substr(first + 1, second - first - 1), U"abc");
    EXPECT_TRUE(all_private_use(out.substr(second + 1)));
}

// One run of an ordered line is shaped in the direction it is given: a right-to-left run comes
// out as the line shaper gives the same word, a left-to-right one as it stands, and punctuation
// alone in a right-to-left run is reversed with its brackets mirrored.
TEST_F(SystemScriptFonts, ARunIsShapedInTheDirectionItIsGiven) {
    if (!font_for(Script::Arabic)) GTEST_SKIP() << "no Arabic font";
    const std::string word = "\u0639\u0631\u0628\u064A";  // عربي
    EXPECT_EQ(shape_run_with(reg_, word, true), shape_text_with(reg_, word, false));
    EXPECT_TRUE(all_private_use(to_utf32(shape_run_with(reg_, word, true))));
    EXPECT_EQ(shape_run_with(reg_, "abc (1)", false), "abc (1)");
    EXPECT_EQ(shape_run_with(reg_, " (!", true), "!) ");
    EXPECT_EQ(shape_run_with(reg_, word + " ", true), " " + shape_text_with(reg_, word, false));
    if (font_for(Script::Devanagari)) {
        const std::string hindi = "\u0939\u093F\u0928\u094D\u0926\u0940";  // हिन्दी
        EXPECT_EQ(shape_run_with(reg_, hindi, false), shape_text_with(reg_, hindi, false));
    }
}

// Bold text is shaped on the bold face of its script's family where one is registered, into
// that face's own block; a script whose family has none is shaped on the regular face.
TEST_F(SystemScriptFonts, BoldRunsAreShapedOnTheFamilysBoldFace) {
    struct Case {
        Script script;
        std::string word;
        bool rtl;
    };
    const Case cases[] = {{Script::Devanagari, "\u0939\u093F\u0928\u094D\u0926\u0940", false},
                          {Script::Thai, "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", false},
                          {Script::Arabic, "\u0639\u0631\u0628\u064A", true}};
    bool any = false;
    for (const Case& c : cases) {
        const ScriptFont* regular = font_for(c.script);
        if (!regular) continue;
        const ScriptFont* bold = nullptr;
        for (const ScriptFont& f : reg_.fonts)
            if (f.bold && std::find(f.scripts.begin(), f.scripts.end(), c.script) != f.scripts.end()) bold = &f;
        auto in_block = [](const ScriptFont& f, const std::string& text) {
            for (char32_t ch : to_utf32(text))
                if (ch < f.base || ch - f.base >= f.glyph_count) return false;
            return true;
        };
        const std::string shaped_regular = shape_run_with(reg_, c.word, c.rtl, false);
        const std::string shaped_bold = shape_run_with(reg_, c.word, c.rtl, true);
        EXPECT_TRUE(in_block(*regular, shaped_regular)) << static_cast<int>(c.script);
        EXPECT_FALSE(regular->bold);
        if (!bold) {
            EXPECT_EQ(shaped_bold, shaped_regular) << static_cast<int>(c.script);
            continue;
        }
        any = true;
        EXPECT_NE(bold->base, regular->base);
        EXPECT_TRUE(in_block(*bold, shaped_bold)) << static_cast<int>(c.script);
        // Text shaped for lines as a whole (interface texts) keeps the regular face.
        EXPECT_EQ(shape_text_with(reg_, c.word, false), shaped_regular);
    }
    if (!any) GTEST_SKIP() << "no script font with a bold face on this machine";
}

// ---- Through tr -------------------------------------------------------------------------

TEST(TrShaping, ArabicInterfaceTextsAreShapedOnceFontsAreLoaded) {
    register_text_shaping();
    const uint8_t arabic = *language_index_for_code("ar");
    set_ui_language(arabic);
    const std::string_view unshaped = lookup_translation(arabic, "保存しました", "Saved");
    ASSERT_TRUE(needs_shaping(unshaped));
    const size_t cached = tr_cache_size();
    // No fonts yet: the unshaped text, nothing cached.
    EXPECT_EQ(tr("保存しました", "Saved"), unshaped);
    EXPECT_EQ(tr_cache_size(), cached);

    FontIndex index = system_index();
    (void)load_script_fonts(index);
    if (!script_fonts_ready()) GTEST_SKIP() << "no script fonts installed";
    const std::string_view shaped = tr("保存しました", "Saved");
    EXPECT_NE(shaped, unshaped);
    EXPECT_FALSE(needs_shaping(shaped));
    EXPECT_TRUE(text_is_rtl(shaped));
    EXPECT_EQ(tr_cache_size(), cached + 1);
    EXPECT_EQ(tr("保存しました", "Saved").data(), shaped.data());  // served from the cache
    const std::string formatted = tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "x"}});
    EXPECT_FALSE(needs_shaping(formatted));
    EXPECT_EQ(tr_cache_size(), cached + 1);
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(tr("保存しました", "Saved"), "Saved");
    set_text_shaper(nullptr, nullptr, nullptr);
}

TEST(TrShaping, InstallFontsUsesTheShapingLoader) {
    register_text_shaping();
    FontIndex index = system_index();
    const ScriptFontSet& set = process_script_fonts(index);
    set_text_shaper(nullptr, nullptr, nullptr);
    if (set.files.empty()) GTEST_SKIP() << "no script fonts installed";
    ASSERT_TRUE(set.shaped);
    EXPECT_TRUE(script_fonts_ready());
    for (const ScriptFontFile& f : set.files)
        for (Script s : f.scripts)
            if (s != Script::Ethiopic) {
                EXPECT_EQ(set.shaped(s), f.data->size() > fs::file_size(f.path));
            }
}

}  // namespace
