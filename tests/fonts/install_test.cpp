/*
 * Tests the font pipeline: choosing candidate faces from a key-to-path index, installing the
 * chosen files into a FontDefinitions with its proportional and monospace key orders, probing each
 * file's coverage, building the font report text, and finding bold and italic faces. FontFixture
 * builds a private font folder and points XDG_DATA_DIRS at it, so system_font_dirs, the installer
 * and the report all read the same known set of files. Tests without the fixture use hand-made
 * indexes or the machine's own fonts. Tests that check text pin the interface language with
 * LanguageScope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fonts/candidates.hpp"
#include "fonts/install.hpp"
#include "fonts/report.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;

namespace {
// Root of the system fonts the fixture links to; tests skip rather than fail when a file they need
// is absent under it.
const fs::path SYS = "/usr/share/fonts";

// Sets the interface language for one scope. The member initializer runs before the constructor
// body, so old holds the language in force before set_ui_language changes it, and the destructor
// puts it back; nested scopes unwind in reverse order.
struct LanguageScope {
    uint8_t old = current_language();
    explicit LanguageScope(uint8_t lang) { set_ui_language(lang); }
    ~LanguageScope() { set_ui_language(old); }
};

// A font folder made of links to the system's fonts, plus a truncated copy of Noto Sans Thai,
// installed as the only system data folder of an isolated home.
class FontFixture : public ::testing::Test {
protected:
    // Every needed file is checked before anything is created, so a skip leaves no half-built
    // folder. DejaVu and most Noto files are symlinks; Thai is a real file holding only the first
    // half of the system file's bytes, a font that exists but is rejected. The environment
    // variable is set last, once the folder is complete.
    void SetUp() override {
        for (const char* f : {"truetype/dejavu/DejaVuSans.ttf", "truetype/dejavu/DejaVuSansMono.ttf",
                              "truetype/dejavu/DejaVuSerif.ttf", "opentype/noto/NotoSansCJK-Regular.ttc",
                              "opentype/noto/NotoSerifCJK-Regular.ttc", "truetype/noto/NotoSansArabic-Regular.ttf",
                              "truetype/noto/NotoSansHebrew-Regular.ttf",
                              "truetype/noto/NotoSansEthiopic-Regular.ttf", "truetype/noto/NotoSansThai-Regular.ttf"}) {
            if (!fs::exists(SYS / f)) GTEST_SKIP() << "missing system font " << f;
        }
        fs::path fonts = data_.path() / "fonts";
        for (const char* f : {"truetype/dejavu/DejaVuSans.ttf", "truetype/dejavu/DejaVuSansMono.ttf",
                              "truetype/dejavu/DejaVuSerif.ttf"})
            link(SYS / f, fonts / "dejavu" / fs::path(f).filename());
        for (const char* f : {"opentype/noto/NotoSansCJK-Regular.ttc", "opentype/noto/NotoSerifCJK-Regular.ttc",
                              "truetype/noto/NotoSansArabic-Regular.ttf", "truetype/noto/NotoSansHebrew-Regular.ttf",
                              "truetype/noto/NotoSansEthiopic-Regular.ttf"})
            link(SYS / f, fonts / "noto" / fs::path(f).filename());
        std::string thai = read_file(SYS / "truetype/noto/NotoSansThai-Regular.ttf");
        write_file(fonts / "noto/NotoSansThai-Regular.ttf", thai.substr(0, thai.size() / 2));
        env_ = std::make_unique<ScopedEnv>("XDG_DATA_DIRS", data_.path().string());
    }
    // Creates the parent folders first because create_symlink does not create them; this overload
    // throws if the link cannot be made, for example when at already exists.
    static void link(const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    }
    // Finds a fixture font by file name, looking in dejavu and then noto; returns an empty path
    // when neither has it, which then fails any equality check against a real path.
    fs::path font(const char* name) const {
        for (const char* sub : {"dejavu", "noto"}) {
            fs::path p = data_.path() / "fonts" / sub / name;
            if (fs::exists(p)) return p;
        }
        return {};
    }

    // Members are destroyed in reverse order, so env_ goes first, before the folder it names, and
    // the isolated home goes last.
    IsolatedHome home_;
    TempDir data_;
    std::unique_ptr<ScopedEnv> env_;
};

// Builds an index whose keys are the given names and whose paths point at files that do not exist,
// so the tests using it pass only if choosing works from the keys and reads no font file.
FontIndex index_of(std::initializer_list<const char*> keys) {
    FontIndex idx;
    for (const char* k : keys) idx.emplace(k, fs::path("/nowhere") / (std::string(k) + ".ttc"));
    return idx;
}
}  // namespace

TEST(ChooseFonts, CjkListsFallBackToJapanese) {
    // The Japanese list alone has 17 rows; other variants put their own rows first and the
    // Japanese rows after them, so SC has 11 + 17 rows with row 11 the first Japanese one, and the
    // Korean monospace list is 4 own rows plus 6 Japanese ones.
    EXPECT_EQ(cjk_candidate_list(CjkVariant::Jp, CJK_SANS_FONTS).size(), 17u);
    auto sc = cjk_candidate_list(CjkVariant::Sc, CJK_SANS_FONTS);
    ASSERT_EQ(sc.size(), 11u + 17u);
    EXPECT_EQ(sc[0].face, "Noto Sans CJK SC");
    EXPECT_EQ(sc[11].face, "Noto Sans CJK JP");
    EXPECT_EQ(cjk_candidate_list(CjkVariant::Kr, CJK_MONO_FONTS).size(), 4u + 6u);
    EXPECT_EQ(cjk_variant(Script::CjkTc), CjkVariant::Tc);
    // Scripts outside CJK map to the Japanese variant.
    EXPECT_EQ(cjk_variant(Script::Arabic), CjkVariant::Jp);

    // A Simplified-Chinese interface with only a Japanese CJK font gets it through the JP rows.
    FontIndex idx = index_of({"notosansjpregular", "dejavusans"});
    PairingFonts p = choose_font_candidates(idx, FontPairing::Gothic, Script::CjkSc);
    ASSERT_TRUE(p.ui);
    EXPECT_EQ(p.ui->path.stem(), "notosansjpregular");
    EXPECT_FALSE(p.latin);  // CJK script under Gothic: the CJK font's own Latin letters
    EXPECT_EQ(p.cjk, p.ui);
    // The same index under a Latin interface gives a Latin face, the DejaVu key.
    PairingFonts latin = choose_font_candidates(idx, FontPairing::Gothic, Script::Latin);
    ASSERT_TRUE(latin.latin);
    EXPECT_EQ(latin.latin->path.stem(), "dejavusans");
    // Mincho without serif fonts: ui falls back to the sans list; latin has none.
    PairingFonts mincho = choose_font_candidates(idx, FontPairing::Mincho, Script::CjkJp);
    EXPECT_FALSE(mincho.latin);
    ASSERT_TRUE(mincho.ui);
    EXPECT_EQ(mincho.ui->path.stem(), "notosansjpregular");
}

TEST(InstallFonts, EmptyIndexLeavesOnlyTheBuiltInFonts) {
    FontDefinitions defs;
    defs.fonts["stale"] = FontSource{};
    // With nothing indexed no main font is chosen and no script font or coverage appears. The
    // stale entry placed beforehand is gone, so installing replaces what defs held rather than
    // adding to it. The two families then hold only the built-in keys, in a different order for
    // each.
    InstalledFonts f = install_fonts_from(FontIndex{}, ScriptFontSet{}, defs, FontPairing::Gothic, Script::Latin);
    EXPECT_FALSE(f.latin || f.ui || f.mono || f.cjk);
    EXPECT_TRUE(f.script_fonts.empty());
    EXPECT_TRUE(f.covered_scripts.empty());
    EXPECT_EQ(defs.fonts.count("stale"), 0u);
    EXPECT_EQ(defs.proportional, (std::vector<std::string>{BUILTIN_SANS_KEY, BUILTIN_EMOJI_KEY, BUILTIN_MONO_KEY}));
    EXPECT_EQ(defs.monospace, (std::vector<std::string>{BUILTIN_MONO_KEY, BUILTIN_SANS_KEY, BUILTIN_EMOJI_KEY}));
}

TEST_F(FontFixture, InstallRegistersFontsAndOrdersFamilies) {
    // The index comes from the fixture folder through XDG_DATA_DIRS; scripts has no shaping
    // predicate here.
    FontIndex idx = system_font_dirs();
    ScriptFontSet scripts{group_script_font_files(idx), nullptr};
    ASSERT_EQ(scripts.files.size(), 3u);  // Arabic, Hebrew, Ethiopic; the truncated Thai font is skipped
    FontDefinitions defs;
    InstalledFonts f = install_fonts_from(idx, scripts, defs, FontPairing::Gothic, Script::Latin);
    EXPECT_EQ(f.latin->path, font("DejaVuSans.ttf"));
    // Under Gothic with a Latin interface, the UI role and the CJK role are the same CJK
    // collection, while Latin has its own face.
    EXPECT_EQ(f.ui->path, font("NotoSansCJK-Regular.ttc"));
    EXPECT_EQ(f.mono->path, font("DejaVuSansMono.ttf"));
    EXPECT_EQ(f.cjk->path, font("NotoSansCJK-Regular.ttc"));
    // Arabic and Hebrew are installed but not counted as covered while scripts.shaped is null;
    // Ethiopic is counted without it.
    EXPECT_EQ(f.covered_scripts, (std::vector<Script>{Script::CjkJp, Script::CjkSc, Script::CjkTc, Script::CjkKr,
                                                        Script::Ethiopic}));
    // Proportional order: the chosen Latin and UI faces, the built-in sans and emoji, the CJK and
    // wide faces, the script fonts in the order of scripts.files, and the built-in mono last.
    // Monospace starts with mono and the built-in mono instead.
    EXPECT_EQ(defs.proportional, (std::vector<std::string>{"latin", "ui", BUILTIN_SANS_KEY, BUILTIN_EMOJI_KEY, "cjk",
                                                           "wide", "script0", "script1", "script2", BUILTIN_MONO_KEY}));
    EXPECT_EQ(defs.monospace, (std::vector<std::string>{"mono", BUILTIN_MONO_KEY, BUILTIN_SANS_KEY,
                                                        BUILTIN_EMOJI_KEY, "cjk", "wide", "script0", "script1",
                                                        "script2"}));
    // In this setup the wide key is registered with the Latin sans file.
    EXPECT_EQ(defs.fonts.at("wide").path, font("DejaVuSans.ttf"));
    // The UI face is registered with its bytes loaded, not only its path.
    ASSERT_TRUE(defs.fonts.at("ui").data);
    EXPECT_EQ(f.script_fonts.size(), 3u);
    EXPECT_EQ(f.script_fonts[0], (std::pair<Script, fs::path>{Script::Arabic, font("NotoSansArabic-Regular.ttf")}));
    EXPECT_EQ(f.script_fonts[2].first, Script::Ethiopic);

    // The shaping layer decides which shaped scripts count as covered.
    scripts.shaped = [](Script s) { return s == Script::Arabic; };
    FontDefinitions again;
    InstalledFonts g = install_fonts_from(idx, scripts, again, FontPairing::Mono, Script::Latin);
    EXPECT_NE(std::find(g.covered_scripts.begin(), g.covered_scripts.end(), Script::Arabic), g.covered_scripts.end());
    EXPECT_EQ(std::find(g.covered_scripts.begin(), g.covered_scripts.end(), Script::Hebrew), g.covered_scripts.end());
    // Another pairing changes the main fonts, not the script fonts and their keys.
    EXPECT_EQ(g.latin->path, font("DejaVuSansMono.ttf"));
    // Script keys are numbered from the script font list, so a second install with another pairing
    // gives each key the same file.
    for (const char* key : {"script0", "script1", "script2"})
        EXPECT_EQ(again.fonts.at(key).path, defs.fonts.at(key).path) << key;
}

TEST_F(FontFixture, UnparsableFontIsNotRegistered) {
    std::vector<Script> covered;
    FontDefinitions defs;
    // Three ways to fail: a file cut to half its bytes, a path that does not exist, and no file at
    // all; none of them adds the key or any covered script.
    EXPECT_FALSE(add_font_with_coverage(covered, defs, "latin", FontFile{font("NotoSansThai-Regular.ttf"), 0}));
    EXPECT_FALSE(add_font_with_coverage(covered, defs, "latin", FontFile{data_.path() / "missing.ttf", 0}));
    EXPECT_FALSE(add_font_with_coverage(covered, defs, "latin", std::nullopt));
    EXPECT_EQ(defs.fonts.count("latin"), 0u);
    EXPECT_TRUE(covered.empty());
    // A readable file is registered and the call returns true even when it adds no script to
    // covered.
    EXPECT_TRUE(add_font_with_coverage(covered, defs, "latin", FontFile{font("DejaVuSans.ttf"), 0}));
    EXPECT_TRUE(covered.empty());  // no CJK probe character in DejaVu Sans
}

TEST_F(FontFixture, ReportInEnglish) {
    // The expected text is the whole report: the pairing recommended for each theme, the four
    // pairings with the files chosen for them, then one line per script font. With a Latin
    // interface every pairing lists a Latin face before the CJK one.
    LanguageScope en(LANG_ENGLISH);
    const std::string expected =
        "Recommended font pairing per theme:\n"
        "\n"
        "  Keep Light \u2192 Sans\n"
        "  Keep Dark \u2192 Sans\n"
        "  Paper \u2192 Serif\n"
        "  Nord \u2192 Sans\n"
        "  Solarized \u2192 Latin first\n"
        "  Terminal \u2192 Monospace\n"
        "\n"
        "Fonts actually selected for each pairing:\n"
        "\n"
        "  [Sans]\n"
        "    UI    : DejaVuSans.ttf + NotoSansCJK-Regular.ttc\n"
        "    Mono    : DejaVuSansMono.ttf\n"
        "    Japanese: NotoSansCJK-Regular.ttc\n"
        "  [Serif]\n"
        "    UI    : DejaVuSerif.ttf + NotoSerifCJK-Regular.ttc\n"
        "    Mono    : DejaVuSansMono.ttf\n"
        "    Japanese: NotoSansCJK-Regular.ttc\n"
        "  [Monospace]\n"
        "    UI    : DejaVuSansMono.ttf + NotoSansCJK-Regular.ttc\n"
        "    Mono    : NotoSansCJK-Regular.ttc\n"
        "    Japanese: NotoSansCJK-Regular.ttc\n"
        "  [Latin first]\n"
        "    UI    : DejaVuSans.ttf + NotoSansCJK-Regular.ttc\n"
        "    Mono    : DejaVuSansMono.ttf\n"
        "    Japanese: NotoSansCJK-Regular.ttc\n"
        "\n"
        "Fonts for other scripts:\n"
        "  Arabic     : NotoSansArabic-Regular.ttf\n"
        "  Hebrew     : NotoSansHebrew-Regular.ttf\n"
        "  Ethiopic   : NotoSansEthiopic-Regular.ttf\n";
    EXPECT_EQ(font_report_text(Script::Latin), expected);
}

TEST_F(FontFixture, ReportInJapaneseForAJapaneseInterface) {
    LanguageScope ja(LANG_JAPANESE);
    // Only a prefix and two fragments are checked; rfind with position 0 returns 0 only when text
    // starts with the given string.
    std::string text = font_report_text(Script::CjkJp);
    EXPECT_EQ(text.rfind("テーマごとの推奨フォント:\n\n  Keep ライト \u2192 ゴシック\n", 0), 0u) << text;
    // Gothic with a Japanese interface: no Latin font, the label is the CJK font's alone.
    EXPECT_NE(text.find("  [ゴシック]\n    UI    : NotoSansCJK-Regular.ttc\n    等幅  : DejaVuSansMono.ttf\n"
                        "    日本語: NotoSansCJK-Regular.ttc\n"),
              std::string::npos)
        << text;
    // Script names in the last section stay untranslated in the Japanese report.
    EXPECT_NE(text.find("\n文字ごとの補助フォント:\n  Arabic     : NotoSansArabic-Regular.ttf\n"), std::string::npos);
}

TEST_F(FontFixture, EmptyFoldersReportNotFound) {
    LanguageScope en(LANG_ENGLISH);
    // This setting points at an empty folder for this test only; it is declared inside the test,
    // so it ends before the fixture's env_.
    TempDir empty;
    ScopedEnv dirs("XDG_DATA_DIRS", empty.path().string());
    std::string text = font_report_text(Script::Latin);
    // With no fonts each role shows the not-found label, and the script section ends right after
    // its heading.
    EXPECT_NE(text.find("  [Sans]\n    UI    : (not found)\n    Mono    : (not found)\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Fonts for other scripts:\n")) << text;
}

TEST(FontLabels, Labels) {
    LanguageScope en(LANG_ENGLISH);
    // An absent file gives the not-found text; otherwise the label is the file name alone, and the
    // face index is not shown.
    EXPECT_EQ(font_label(std::optional<FontFile>{}), "(not found)");
    EXPECT_EQ(font_label(std::optional<FontFile>{FontFile{"/a/b/Face.ttc", 3}}), "Face.ttc");
    // A name that is not valid UTF-8 still yields a label, with the bad byte replaced.
    EXPECT_EQ(font_label(fs::path("/a/b/bad\xff.ttf")), "bad\xef\xbf\xbd.ttf");
    // The root has no file name, so the label falls back to the whole path.
    EXPECT_EQ(font_label(fs::path("/")), "/");
    InstalledFonts f;
    f.ui = FontFile{"/x/ui.ttc", 0};
    // With no Latin face the pair label is the UI file alone; once latin is set it comes first,
    // joined by " + ".
    EXPECT_EQ(font_pair_label(f), "ui.ttc");
    f.latin = FontFile{"/x/latin.ttf", 0};
    EXPECT_EQ(font_pair_label(f), "latin.ttf + ui.ttc");
    auto labels = script_font_labels({{Script::Thai, "/f/thai.ttf"}});
    EXPECT_EQ(labels, (std::vector<std::pair<Script, std::string>>{{Script::Thai, "thai.ttf"}}));
    EXPECT_EQ(script_report_name(Script::CjkTc), "HanTraditional");
    // A second scope inside the first switches the label to Japanese; on exit the two scopes
    // restore English and then the starting language.
    LanguageScope ja(LANG_JAPANESE);
    EXPECT_EQ(font_label(std::optional<FontFile>{}), "（見つかりません）");
}

// Latin letters of the monospace roles (editor, code) come from a Latin monospace face in every
// pairing, with the CJK face behind it: the CJK monospace face's Latin letters are narrow
// half-width forms with a tall line.
TEST_F(FontFixture, MonospaceLatinComesFromALatinMonospaceFace) {
    const FontIndex idx = system_font_dirs();
    const ScriptFontSet scripts{group_script_font_files(idx), nullptr};
    // Latin and Japanese interfaces under several pairings, so the rule holds whether the Latin or
    // the CJK face leads the UI.
    const std::pair<FontPairing, Script> CASES[] = {
        {FontPairing::Gothic, Script::Latin}, {FontPairing::Mincho, Script::Latin}, {FontPairing::Mono, Script::Latin},
        {FontPairing::LatinFirst, Script::Latin}, {FontPairing::Mono, Script::CjkJp}, {FontPairing::Gothic, Script::CjkJp}};
    for (auto [pairing, script] : CASES) {
        {
            FontDefinitions defs;
            install_fonts_from(idx, scripts, defs, pairing, script);
            ASSERT_FALSE(defs.monospace.empty());
            const FontSource& first = defs.fonts.at(defs.monospace.front());
            EXPECT_EQ(first.path, font("DejaVuSansMono.ttf"))
                << "pairing " << int(pairing) << ", script " << int(script) << ": " << defs.monospace.front();
            // Japanese follows it.
            const auto cjk = std::find_if(defs.monospace.begin(), defs.monospace.end(), [&](const std::string& key) {
                return defs.fonts.at(key).path == font("NotoSansCJK-Regular.ttc");
            });
            EXPECT_NE(cjk, defs.monospace.end()) << "pairing " << int(pairing);
        }
    }
}

// The bold and italic faces of a family are found through the index, in a collection by the
// regular face's family name; a family without one gives nothing (the atlas then emboldens or
// slants the regular face).
TEST(EmphasisFaces, FoundThroughTheIndex) {
    // Uses the machine's own fonts, since this test has no fixture. The skip checks only two of
    // the styled files; any other missing file fails the test instead.
    const FontIndex idx = system_font_dirs();
    const fs::path noto_cjk = SYS / "opentype/noto/NotoSansCJK-Regular.ttc";
    if (!fs::exists(SYS / "opentype/noto/NotoSansCJK-Bold.ttc") || !fs::exists(SYS / "truetype/noto/NotoSans-Italic.ttf"))
        GTEST_SKIP() << "missing system fonts";
    struct Case {
        const char* regular;
        FaceStyle style;
        const char* styled;  // nullptr: none
    };
    // DejaVu pairs its italic with an Oblique file, so a match cannot rest on the word Italic; the
    // CJK collection has no italic and must give nothing.
    const Case CASES[] = {
        {"truetype/dejavu/DejaVuSans.ttf", FaceStyle::Bold, "truetype/dejavu/DejaVuSans-Bold.ttf"},
        {"truetype/dejavu/DejaVuSans.ttf", FaceStyle::Italic, "truetype/dejavu/DejaVuSans-Oblique.ttf"},
        {"truetype/dejavu/DejaVuSans.ttf", FaceStyle::BoldItalic, "truetype/dejavu/DejaVuSans-BoldOblique.ttf"},
        {"truetype/noto/NotoSans-Regular.ttf", FaceStyle::Bold, "truetype/noto/NotoSans-Bold.ttf"},
        {"truetype/noto/NotoSans-Regular.ttf", FaceStyle::Italic, "truetype/noto/NotoSans-Italic.ttf"},
        {"truetype/noto/NotoSans-Regular.ttf", FaceStyle::BoldItalic, "truetype/noto/NotoSans-BoldItalic.ttf"},
        {"opentype/noto/NotoSansCJK-Regular.ttc", FaceStyle::Bold, "opentype/noto/NotoSansCJK-Bold.ttc"},
        {"opentype/noto/NotoSansCJK-Regular.ttc", FaceStyle::Italic, nullptr},
    };
    for (const Case& c : CASES) {
        const fs::path regular = SYS / c.regular;
        auto bytes = read_font_bytes(regular.string());
        ASSERT_TRUE(bytes) << c.regular;
        // The lookup receives the index, the regular file with face 0, the wanted style and the
        // regular file's bytes.
        auto styled = styled_font_file(idx, FontFile{regular, 0}, c.style, *bytes);
        if (!c.styled) {
            EXPECT_FALSE(styled) << c.regular;
            continue;
        }
        ASSERT_TRUE(styled) << c.regular << " " << int(c.style);
        EXPECT_EQ(styled->path, SYS / c.styled);
    }
    // In the collections, the bold face of each language is the face of the same family.
    auto regular_bytes = read_font_bytes(noto_cjk.string());
    auto bold_bytes = read_font_bytes((SYS / "opentype/noto/NotoSansCJK-Bold.ttc").string());
    ASSERT_TRUE(regular_bytes && bold_bytes);
    for (const char* family : {"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans Mono CJK SC"}) {
        // Each family is found by name in the regular collection, and the bold lookup must give
        // that family's face in the bold collection, not just the same index number.
        auto face = find_face_by_name(**regular_bytes, font_name_key(family));
        ASSERT_TRUE(face) << family;
        auto styled = styled_font_file(idx, FontFile{noto_cjk, *face}, FaceStyle::Bold, *regular_bytes);
        ASSERT_TRUE(styled) << family;
        EXPECT_EQ(styled->face_index, find_face_by_name(**bold_bytes, font_name_key(family))) << family;
    }
}

namespace {

// A shaped script font whose family has a bold face comes with that face: bold text shaped on
// it is drawn from it, so in the bold styles it stands before the regular face (which still
// draws text shaped on the regular face, emboldened); italics and the regular family keep the
// regular face alone. A bold face that could not be registered for shaping adds nothing.
TEST(EmphasisFaces, ShapingCopiesBringTheirFamilysBoldCopy) {
    // The index is empty, so only script keys appear. The two Bold values differ only in the
    // trailing flag, which the Thai one leaves out; as the rule above says, that bold face adds no
    // key.
    ScriptFontFile with_bold{{Script::Devanagari}, "/fonts/NotoSansDevanagari-Regular.ttf", nullptr, 0, true};
    with_bold.bold = ScriptFontFile::Bold{"/fonts/NotoSansDevanagari-Bold.ttf", nullptr, 0, true};
    ScriptFontFile bold_not_copied{{Script::Thai}, "/fonts/NotoSansThai-Regular.ttf", nullptr, 0, true};
    bold_not_copied.bold = ScriptFontFile::Bold{"/fonts/NotoSansThai-Bold.ttf", nullptr, 0};
    FontDefinitions defs;
    install_fonts_from(FontIndex{}, ScriptFontSet{{with_bold, bold_not_copied}, nullptr}, defs, FontPairing::Gothic,
                       Script::Latin);
    ASSERT_TRUE(defs.fonts.count("script0:bold"));
    const FontSource& bold = defs.fonts.at("script0:bold");
    EXPECT_EQ(bold.path, "/fonts/NotoSansDevanagari-Bold.ttf");
    EXPECT_EQ(bold.style, FaceStyle::Bold);
    EXPECT_TRUE(bold.regular_key.empty()) << "its own glyphs, not its regular face's coverage";
    EXPECT_TRUE(bold.draws_shaped_glyphs);
    EXPECT_FALSE(defs.fonts.count("script1:bold"));
    // Keeps only script keys, bold copies included, so the built-in keys stay out of the
    // comparisons.
    auto keys = [](const std::vector<std::string>& family) {
        std::vector<std::string> out;
        for (const std::string& k : family)
            if (k.starts_with("script")) out.push_back(k);
        return out;
    };
    using Keys = std::vector<std::string>;
    EXPECT_EQ(keys(defs.proportional), (Keys{"script0", "script1"}));
    // Bold and bold-italic families put script0:bold right before script0; the italic family and
    // the plain proportional family leave it out.
    EXPECT_EQ(keys(defs.family(FaceStyle::Bold)), (Keys{"script0:bold", "script0", "script1"}));
    EXPECT_EQ(keys(defs.family(FaceStyle::BoldItalic)), (Keys{"script0:bold", "script0", "script1"}));
    EXPECT_EQ(keys(defs.family(FaceStyle::Italic)), (Keys{"script0", "script1"}));
}

// The grouped script fonts of the machine carry their family's bold face where it has one.
TEST(EmphasisFaces, ScriptFontFilesFindTheirBoldFace) {
    const FontIndex idx = system_font_dirs();
    bool any = false;
    for (const ScriptFontFile& f : group_script_font_files(idx)) {
        // A font covering Ethiopic alone must carry no bold face even when the index has one. Any
        // other font must carry the same bold file that styled_font_file finds for it, read into
        // memory.
        const bool ethiopic_only = f.scripts == std::vector<Script>{Script::Ethiopic};
        auto expected = styled_font_file(idx, FontFile{f.path, f.face_index}, FaceStyle::Bold, f.data);
        if (ethiopic_only || !expected) {
            EXPECT_FALSE(f.bold) << f.path;
            continue;
        }
        ASSERT_TRUE(f.bold) << f.path;
        EXPECT_EQ(f.bold->path, expected->path);
        EXPECT_TRUE(f.bold->data) << "read";
        any = true;
    }
    // Skipping when no font had a bold face reports that nothing was checked, instead of a silent
    // pass.
    if (!any) GTEST_SKIP() << "no script font with a bold face on this machine";
}

}  // namespace
