#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "font_fixtures.hpp"
#include "fonts/candidates.hpp"
#include "fonts/font_face.hpp"
#include "fonts/font_index.hpp"
#include "fonts/install.hpp"
#include "fonts/report.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;

namespace {
const fs::path SYS = "/usr/share/fonts";
const fs::path DEJAVU_SANS = SYS / "truetype/dejavu/DejaVuSans.ttf";
const fs::path DEJAVU_MONO = SYS / "truetype/dejavu/DejaVuSansMono.ttf";
const fs::path DEJAVU_SERIF = SYS / "truetype/dejavu/DejaVuSerif.ttf";
const fs::path NOTO_CJK_SANS = SYS / "opentype/noto/NotoSansCJK-Regular.ttc";
const fs::path NOTO_CJK_SERIF = SYS / "opentype/noto/NotoSerifCJK-Regular.ttc";
const fs::path NOTO_ARABIC = SYS / "truetype/noto/NotoSansArabic-Regular.ttf";
const fs::path NOTO_HEBREW = SYS / "truetype/noto/NotoSansHebrew-Regular.ttf";
const fs::path NOTO_THAI = SYS / "truetype/noto/NotoSansThai-Regular.ttf";
const fs::path NOTO_ETHIOPIC = SYS / "truetype/noto/NotoSansEthiopic-Regular.ttf";

FontIndex index_of(std::initializer_list<const char*> keys) {
    FontIndex idx;
    for (const char* k : keys) idx.emplace(k, fs::path("/nowhere") / (std::string(k) + ".ttf"));
    return idx;
}


void write_truncated(const fs::path& from, const fs::path& to, double fraction) {
    std::string bytes = read_file(from);
    write_file(to, bytes.substr(0, static_cast<size_t>(bytes.size() * fraction)));
}

// The family name FreeType reads for one face of a file.
std::string freetype_family(const fs::path& path, uint32_t face_index) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    std::string name;
    if (FT_New_Face(lib, path.c_str(), face_index, &face) == 0) {
        name = face->family_name ? face->family_name : "";
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return name;
}

struct LanguageScope {
    uint8_t old = current_language();
    explicit LanguageScope(uint8_t lang) { set_ui_language(lang); }
    ~LanguageScope() { set_ui_language(old); }
};
}  // namespace

TEST(FontNameKey, KeepsLettersAndDigitsLowerCased) {
    struct Case {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"NotoSansCJK-Regular", "notosanscjkregular"},
        {"ヒラギノ角ゴシック W3", "ヒラギノ角ゴシックw3"},
        {"DejaVu Sans_Mono.Bold (v2)", "dejavusansmonoboldv2"},
        {"ＦＵＬＬ", "ｆｕｌｌ"},                // full-width letters are letters
        {"Noto٣", "noto٣"},                   // Arabic-Indic digit is numeric
        {"İstanbul", "i\xcc\x87stanbul"},      // full lower-case mapping: two code points
        {"ΑΒΓ", "αβγ"},
        {"--- ...", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(font_name_key(c.name), c.key) << c.name;
}

TEST(FindFontFile, ScoresKeys) {
    struct Case {
        FontIndex index;
        const char* wanted;
        const char* found;  // key of the expected file, "" for none
    };
    const Case cases[] = {
        {index_of({"segoeui", "segoeuib", "segoeuii", "segoeuil"}), "segoeui", "segoeui"},
        {index_of({"consolab", "consolai"}), "consola", "consolab"},
        {index_of({"notosansbold", "notosansregular"}), "notosans", "notosansregular"},
        // Only inside a longer key: still a match ...
        {index_of({"mynotosans"}), "notosans", "mynotosans"},
        // ... which loses to a prefix match without a style word, but wins over one with it.
        {index_of({"anotosans", "notosansxyz"}), "notosans", "notosansxyz"},
        {index_of({"anotosans", "notosansbold"}), "notosans", "anotosans"},
        {index_of({"arial"}), "segoeui", ""},
        {index_of({"arial"}), "", ""},
        {index_of({"a", "b"}), "---", ""},  // an empty key after normalising finds nothing
        // Candidate keys are normalised too.
        {index_of({"dejavusans"}), "DejaVu Sans", "dejavusans"},
    };
    for (const Case& c : cases) {
        auto f = find_font_file(c.index, FontCandidate{c.wanted});
        if (std::string(c.found).empty()) {
            EXPECT_FALSE(f) << c.wanted;
        } else {
            ASSERT_TRUE(f) << c.wanted;
            EXPECT_EQ(f->path.stem().string(), c.found) << c.wanted;
            EXPECT_EQ(f->face_index, 0u);
        }
    }
    EXPECT_EQ(font_key_score("notosansregular", "notosans"), 8u);
    EXPECT_EQ(font_key_score("notosansbold", "notosans"), 1005u);
    EXPECT_EQ(font_key_score("xnotosans", "notosans"), 201u);
    EXPECT_EQ(font_key_score(std::string(100, 'a'), "aaa"), 41u);  // length penalty capped at 40
    EXPECT_EQ(font_key_score("monobold", "mono"), 1005u);         // "mono" wanted: only "bold" costs
}

TEST(FindFontFile, FaceNameOfASingleFontNeedsNoRead) {
    // The file does not exist: a face name on a .ttf resolves to face 0 without reading it.
    FontIndex idx = index_of({"meiryo"});
    auto f = find_font_file(idx, FontCandidate{"meiryo", "Meiryo"});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->face_index, 0u);
}

TEST(FindFontFile, FacesInsideARealCollection) {
    if (!fs::exists(NOTO_CJK_SANS)) GTEST_SKIP() << "Noto CJK not installed";
    FontIndex idx{{"notosanscjkregular", NOTO_CJK_SANS}};
    for (const char* face : {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR",
                             "Noto Sans Mono CJK JP", "Noto Sans Mono CJK KR"}) {
        auto f = find_font_file(idx, FontCandidate{"notosanscjkregular", face});
        ASSERT_TRUE(f) << face;
        EXPECT_EQ(freetype_family(NOTO_CJK_SANS, f->face_index), face);
    }
    // A collection without a face of that name gives nothing; the next candidate is tried.
    EXPECT_FALSE(find_font_file(idx, FontCandidate{"notosanscjkregular", "Yu Gothic"}));
    const FontCandidate rows[] = {{"notosanscjkregular", "Yu Gothic"}, {"notosanscjk", "Noto Sans CJK KR"}};
    auto next = first_font_found(idx, rows);
    ASSERT_TRUE(next);
    EXPECT_EQ(freetype_family(NOTO_CJK_SANS, next->face_index), "Noto Sans CJK KR");
}

TEST(FamilyNames, NameTableReading) {
    std::vector<NameRecord> recs = {
        {3, 1, utf16be(u"Alpha")},
        {3, 2, utf16be(u"Regular")},  // subfamily: not read
        {3, 4, utf16be(u"Alpha Book")},
        {1, 1, "Caf\xe9"},            // Macintosh platform: bytes as code points
        {0, 4, utf16be(u"Odd\xD800")},  // unpaired surrogate
        {3, 1, utf16be(u" \t ")},     // white space only: dropped
        {3, 4, std::string("\0A\0B\0", 5)},  // odd length: two code units
    };
    std::string face = synth_face(recs, 0);
    auto names = read_font_family_names(face, 0);
    std::vector<std::string> expected = {"Alpha", "Alpha Book", "Caf\xc3\xa9", "Odd\xef\xbf\xbd", "AB"};
    EXPECT_EQ(names, expected);

    // Every cut of the file reads without going past its end, and keeps only what lies inside.
    for (size_t cut = 0; cut < face.size(); ++cut) {
        std::string part = face.substr(0, cut);
        auto got = read_font_family_names(part, 0);
        EXPECT_LE(got.size(), expected.size());
    }
    // A string whose end lies past the file is skipped, the ones before it stay.
    std::string cut_last = face.substr(0, face.size() - 1);
    auto partial = read_font_family_names(cut_last, 0);
    EXPECT_EQ(partial, (std::vector<std::string>{"Alpha", "Alpha Book", "Caf\xc3\xa9", "Odd\xef\xbf\xbd"}));
    // Directory offsets far outside the file.
    EXPECT_TRUE(read_font_family_names(face, 0xFFFFFFF0u).empty());
}

TEST(FamilyNames, SyntheticCollections) {
    std::string ttc = synth_collection({family(u"Face Zero"), family(u"Face One Wide"), family(u"Face One")});
    EXPECT_EQ(find_face_by_name(ttc, font_name_key("Face One")), 2u);  // exact match wins over prefix
    EXPECT_EQ(find_face_by_name(ttc, font_name_key("Face On")), 1u);   // else the first prefix
    EXPECT_EQ(find_face_by_name(ttc, font_name_key("Face Zero Regular")), 0u);
    EXPECT_FALSE(find_face_by_name(ttc, font_name_key("Other")));

    // A face count of 0, and an offset list that runs past the end, give nothing.
    std::string zero = synth_collection({family(u"A")}, 0);
    zero[8] = zero[9] = zero[10] = zero[11] = 0;
    EXPECT_FALSE(face_directory_offsets(zero));
    std::string overlong = synth_collection({family(u"A")}, 1000);
    EXPECT_FALSE(face_directory_offsets(std::string_view(overlong).substr(0, 40)));
    // More than 64 declared faces: only the first 64 offsets are read.
    std::vector<std::vector<NameRecord>> many(70, family(u"Same"));
    many[69] = family(u"Last");
    std::string big = synth_collection(many);
    EXPECT_EQ(face_directory_offsets(big)->size(), 64u);
    EXPECT_FALSE(find_face_by_name(big, font_name_key("Last")));
    EXPECT_EQ(find_face_by_name(big, font_name_key("Same")), 0u);
    // Files shorter than 12 bytes are no fonts.
    EXPECT_FALSE(face_directory_offsets("ttcf\0\0\0\0"));
}

// Finding a face by name in a file reads only the table directories and name tables, and finds
// what reading the whole file finds: synthetic collections, a single face, the real CJK
// collection, a missing file.
TEST(FamilyNames, FaceInFileMatchesFaceInBytes) {
    TempDir tmp;
    const std::string ttc = synth_collection({family(u"Face Zero"), family(u"Face One Wide"), family(u"Face One")});
    const std::string single = synth_face({{3, 1, utf16be(u"Solo")}}, 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        {ttc, {"Face One", "Face On", "Face Zero Regular", "Other"}},
        {single, {"Solo", "So", "Other"}},
    };
    int n = 0;
    for (const auto& [bytes, names] : files) {
        const fs::path path = tmp / ("f" + std::to_string(n++) + ".ttc");
        std::ofstream(path, std::ios::binary) << bytes;
        for (const std::string& name : names)
            EXPECT_EQ(find_face_in_file(path, font_name_key(name)), find_face_by_name(bytes, font_name_key(name))) << name;
    }
    if (fs::exists(NOTO_CJK_SANS)) {
        auto whole = read_font_bytes(NOTO_CJK_SANS.string());
        ASSERT_TRUE(whole);
        for (const char* name : {"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans Mono CJK SC", "Nothing Like It"})
            EXPECT_EQ(find_face_in_file(NOTO_CJK_SANS, font_name_key(name)), find_face_by_name(**whole, font_name_key(name)))
                << name;
    }
    EXPECT_FALSE(find_face_in_file(tmp / "missing.ttc", font_name_key("Face One")));
}

TEST(FontFace, TruncatedFontIsRefused) {
    TempDir tmp;
    fs::path cut = tmp / "DejaVuSans.ttf";
    write_truncated(DEJAVU_SANS, cut, 0.5);
    auto bytes = read_font_bytes(cut.string());
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(check_font_face(**bytes, 0));
    EXPECT_FALSE(FontFace::open(*bytes, 0));
    // The whole file parses and maps its letters.
    auto whole = read_font_bytes(DEJAVU_SANS.string());
    ASSERT_TRUE(whole);
    auto face = FontFace::open(*whole, 0);
    ASSERT_TRUE(face) << face.error();
    EXPECT_TRUE(face->maps(U'A'));
    EXPECT_TRUE(face->maps(U'\u0259'));
    EXPECT_FALSE(face->maps(U'\u3042'));
    EXPECT_FALSE(FontFace::open(*whole, 1));  // no second face in a single font
    // Every prefix of the directory area is refused without reading past the end.
    for (size_t n : {0, 4, 11, 12, 40, 200, 400}) {
        auto part = font_bytes(std::string((*whole)->substr(0, n)));
        EXPECT_FALSE(FontFace::open(part, 0)) << n;
    }
}

TEST(FirstFontCovering, SkipsTruncatedAndNonCoveringFonts) {
    TempDir tmp;
    fs::path cut = tmp / "NotoSansArabic-Regular.ttf";
    write_truncated(NOTO_ARABIC, cut, 0.6);
    FontIndex idx{{"notosansarabicregular", cut}, {"dejavusans", DEJAVU_SANS}, {"notosanshebrewregular", NOTO_HEBREW}};
    // Arabic: the truncated Noto file is passed over; DejaVu Sans has Arabic.
    const ScriptFontList* arabic = script_font_list(Script::Arabic);
    ASSERT_TRUE(arabic);
    auto f = first_font_covering(idx, arabic->rows, arabic->sample);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->path, DEJAVU_SANS);
    // A font that does not map the character is passed over too.
    const FontCandidate rows[] = {{"notosanshebrewregular"}, {"dejavusans"}};
    EXPECT_EQ(first_font_covering(idx, rows, U'\u0639')->path, DEJAVU_SANS);
    EXPECT_FALSE(first_font_covering(idx, rows, U'\u1200'));
    // Scripts without a table find nothing.
    for (Script s : {Script::Latin, Script::Cyrillic, Script::Greek, Script::CjkJp, Script::CjkKr})
        EXPECT_EQ(script_font_list(s), nullptr);
}

TEST(FontFolders, LinuxOrderAndScan) {
    IsolatedHome home;
    TempDir a, b;
    ScopedEnv dirs("XDG_DATA_DIRS", a.path().string() + ":relative/ignored:" + b.path().string());
    auto folders = font_folders();
    ASSERT_GE(folders.size(), 4u);
    EXPECT_EQ(folders[0], a.path() / "fonts");
    EXPECT_EQ(folders[1], b.path() / "fonts");
    EXPECT_EQ(folders[2], home.home() / ".local/share/fonts");
    EXPECT_EQ(folders[3], home.home() / ".fonts");
    {
        ScopedEnv unset("XDG_DATA_DIRS", std::nullopt);
        auto d = font_folders();
        EXPECT_EQ(d[0], fs::path("/usr/local/share/fonts"));
        EXPECT_EQ(d[1], fs::path("/usr/share/fonts"));
    }

    write_file(a / "fonts/Zeta.TTF", "x");
    write_file(a / "fonts/sub/Alpha-Bold.otf", "x");
    write_file(a / "fonts/1/2/3/4/Deep4.ttf", "x");    // depth 4: scanned
    write_file(a / "fonts/1/2/3/4/5/Deep5.ttf", "x");  // depth 5: not scanned
    write_file(a / "fonts/readme.txt", "x");
    write_file(a / "fonts/web.woff", "x");
    write_file(a / "fonts/Same.ttf", "x");
    write_file(b / "fonts/Same.ttc", "x");               // a later folder does not replace a key
    write_file(b / "fonts/b/same.otf", "x");
    write_file(home.home() / ".fonts/User Font.otc", "x");
    write_file(a / "fonts/Case.ttf", "x");
    write_file(a / "fonts/case.ttf", "x");               // same key: "Case.ttf" sorts first
    fs::create_directory_symlink(a / "fonts/sub", a / "fonts/zlinked");  // symlinked folder: not followed
    FontIndex idx = system_font_dirs();
    EXPECT_EQ(idx.count("zeta"), 1u);
    EXPECT_EQ(idx.count("alphabold"), 1u);
    EXPECT_EQ(idx.count("deep4"), 1u);
    EXPECT_EQ(idx.count("deep5"), 0u);
    EXPECT_EQ(idx.count("readme"), 0u);
    EXPECT_EQ(idx.count("web"), 0u);
    EXPECT_EQ(idx["same"], a / "fonts/Same.ttf");
    EXPECT_EQ(idx["userfont"], home.home() / ".fonts/User Font.otc");
    EXPECT_EQ(idx["case"], a / "fonts/Case.ttf");
    EXPECT_EQ(idx["alphabold"], a / "fonts/sub/Alpha-Bold.otf");
}

TEST(FindFontFile, TruncatedCollectionGivesNoFaceAndNoFont) {
    if (!fs::exists(NOTO_CJK_SANS)) GTEST_SKIP() << "Noto CJK not installed";
    TempDir tmp;
    const std::string whole = read_file(NOTO_CJK_SANS);
    auto face_kr = find_face_by_name(whole, font_name_key("Noto Sans CJK KR"));
    ASSERT_TRUE(face_kr);
    // Cut inside the header, inside the offset list, inside the first directory, and far in.
    for (size_t n : {size_t(11), size_t(20), size_t(100), size_t(1000), size_t(200000), whole.size() / 2}) {
        fs::path cut = tmp / ("cut" + std::to_string(n)) / "NotoSansCJK-Regular.ttc";
        write_file(cut, whole.substr(0, n));
        FontIndex idx{{"notosanscjkregular", cut}};
        auto f = find_font_file(idx, FontCandidate{"notosanscjkregular", "Noto Sans CJK KR"});
        if (f) {
            EXPECT_EQ(f->face_index, *face_kr) << n;  // names can lie before the cut
        }
        auto bytes = read_font_bytes(cut.string());
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(FontFace::open(*bytes, f ? f->face_index : 0)) << n;
        const FontCandidate rows[] = {{"notosanscjkregular", "Noto Sans CJK KR"}};
        EXPECT_FALSE(first_font_covering(idx, rows, U'\uD55C')) << n;
    }
}
