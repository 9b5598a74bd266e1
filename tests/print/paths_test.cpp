/*
 * Tests cover the path helpers used by exports: random hex tokens, the default export folder, file
 * names and their extensions, validation of a typed path with each of its messages, the partial
 * file written beside a target, and the cleaning of note titles into file stems. Tests that look
 * up folders run in an IsolatedHome, so they see only a home the test built. Tests that need real
 * files use a TempDir.
 */
#include "print/paths.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "support/temp_env.hpp"

namespace {

TEST(RandomHexToken, LengthDigitsAndFreshness) {
    // random_hex_token(n) gives 2n lower-case hex digits; for example, n = 6 gives 12 digits. Two
    // calls per length must differ.
    for (size_t n : {2u, 6u, 8u, 12u, 16u}) {
        Result<std::string> a = random_hex_token(n), b = random_hex_token(n);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_EQ(a->size(), 2 * n);
        EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_NE(*a, *b);
    }
}

TEST(DefaultExportFolder, DownloadsThenDocumentsThenHome) {
    IsolatedHome home;
    EXPECT_EQ(default_export_folder(), home.home());
    fs::create_directories(home.home() / "Documents");
    EXPECT_EQ(default_export_folder(), home.home() / "Documents");
    fs::create_directories(home.home() / "Downloads");
    EXPECT_EQ(default_export_folder(), home.home() / "Downloads");
    // A Downloads folder the user-dirs file names but that does not exist is skipped.
    write_file(home.home() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(default_export_folder(), home.home() / "Documents");
}

TEST(ExportFileName, ExtensionOfTheFormat) {
    struct Case {
        const char* name;
        ExportFormat format;
        const char* want;
    };
    // An html, htm or pdf extension of any case is replaced by the format's extension. Any other
    // extension, such as .txt, keeps its place and has the new one appended. Empty and blank names
    // come back unchanged.
    const Case cases[] = {
        {"Report.HTML", ExportFormat::Pdf, "Report.pdf"}, {"notes.txt", ExportFormat::Html, "notes.txt.html"},
        {"x.pdf", ExportFormat::Pdf, "x.pdf"},             {"x.PDF", ExportFormat::Html, "x.html"},
        {"page.Htm", ExportFormat::Pdf, "page.pdf"},       {"plan", ExportFormat::Pdf, "plan.pdf"},
        {"", ExportFormat::Html, ""},                      {"  ", ExportFormat::Pdf, "  "},
        {"/tmp/a/日本.html", ExportFormat::Pdf, "/tmp/a/日本.pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_file_name(c.name, c.format), c.want) << c.name;
}

TEST(ValidateExportPath, EveryMessage) {
    TempDir dir;
    const std::string d = dir.path().string();
    fs::create_directories(dir / "folder.pdf");
    struct Case {
        std::string typed;
        bool pdf;
        std::string want;  // the path, or "!" and the message
    };
    // Input is trimmed before it is checked, and the path keeps the extension's case. Invalid
    // UTF-8 in the name gives "no file name", while a control character or U+0085 gives "empty or
    // invalid path". A name that is only ".pdf" is invalid.
    const Case cases[] = {
        {"  " + d + "/Out.PDF \t", true, d + "/Out.PDF"},
        {d + "/page.htm", false, d + "/page.htm"},
        {d + "/page.HTML", false, d + "/page.HTML"},
        {"", true, "!empty or invalid path"},
        {"   ", true, "!empty or invalid path"},
        {d + "/a\x01.pdf", true, "!empty or invalid path"},
        {d + "/a\xc2\x85x.pdf", true, "!empty or invalid path"},
        {"out.pdf", true, "!not an absolute path"},
        {"~/out.pdf", true, "!not an absolute path"},
        {d + "/", true, "!no file name"},
        {d + "/a/..", true, "!no file name"},
        {d + "/bad\xff.pdf", true, "!no file name"},
        {d + "/out.pdf", false, "!wrong extension"},
        {d + "/out.html", true, "!wrong extension"},
        {d + "/out", true, "!wrong extension"},
        {d + "/.pdf", true, "!invalid file name"},
        {d + "/what?.pdf", true, "!invalid file name"},
        {d + "/a:b.html", false, "!invalid file name"},
        {d + "/missing/out.pdf", true, "!folder does not exist"},
        {d + "/folder.pdf", true, "!a folder has that name"},
    };
    for (const Case& c : cases) {
        Result<fs::path> r = validate_export_path(c.typed, c.pdf);
        // A leading "!" marks an expected message rather than an expected path.
        if (c.want[0] == '!') {
            EXPECT_FALSE(r.ok()) << c.typed;
            if (!r.ok()) {
                EXPECT_EQ(r.error(), c.want.substr(1)) << c.typed;
            }
        } else {
            EXPECT_TRUE(r.ok()) << c.typed << ": " << r.error();
            if (r.ok()) {
                EXPECT_EQ(r->string(), c.want);
            }
        }
    }
}

TEST(PartialOutputPath, BesideTheTargetWithAToken) {
    struct Case {
        const char* target;
        const char* pattern;
    };
    // The partial name is the stem, ".part-", 12 hex digits and the target's extension, or ".tmp"
    // when there is none. A leading dot alone is not taken as an extension, and an empty file name
    // uses the stem "export".
    const Case cases[] = {
        {"/out/Note.pdf", "/out/Note\\.part-[0-9a-f]{12}\\.pdf"},
        {"/out/archive", "/out/archive\\.part-[0-9a-f]{12}\\.tmp"},
        {"/out/.profile.pdf", "/out/\\.profile\\.part-[0-9a-f]{12}\\.pdf"},
        {"/out/.profile", "/out/\\.profile\\.part-[0-9a-f]{12}\\.tmp"},
        {"/out/", "/out/export\\.part-[0-9a-f]{12}\\.tmp"},
    };
    for (const Case& c : cases) {
        Result<fs::path> p = partial_output_path(c.target);
        ASSERT_TRUE(p.ok()) << c.target;
        EXPECT_TRUE(std::regex_match(p->string(), std::regex(c.pattern))) << p->string();
    }
    // A bare name has no parent folder to write beside, so it fails with "no folder".
    Result<fs::path> none = partial_output_path("Note.pdf");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "no folder");
    // The token is fresh on each call, so two partial paths for one target differ.
    EXPECT_NE(*partial_output_path("/out/a.pdf"), *partial_output_path("/out/a.pdf"));
}

TEST(PartialOutputPath, ShortensTheStemToFitTheFoldersNameLimit) {
    std::string kanji_stem;
    for (int i = 0; i < 81; ++i) kanji_stem += "名";
    struct Case {
        std::string target;
        size_t name_limit;
        std::string stem;  // the stem the partial name keeps
    };
    // The suffix is ".part-" (6 bytes), 12 hex digits and ".pdf" (4 bytes), 22 bytes in all, so a
    // limit of 255 leaves 233 for the stem. Each kanji is 3 bytes: 233 / 3 leaves 77 whole
    // characters (231 bytes), so no character is split. With ".html" the suffix is 23 bytes, so a
    // limit of 100 leaves 77.
    const Case cases[] = {
        {"/out/" + std::string(245, 'n') + ".pdf", 255, std::string(233, 'n')},  // 249 bytes: 22 added
        {"/out/" + std::string(233, 'n') + ".pdf", 255, std::string(233, 'n')},  // fits exactly
        {"/out/" + kanji_stem + "ab.pdf", 255, kanji_stem.substr(0, 77 * 3)},    // cut between characters
        {"/out/" + std::string(90, 'x') + ".html", 100, std::string(77, 'x')},
        {"/out/short.pdf", 255, "short"},
    };
    for (const Case& c : cases) {
        Result<fs::path> p = partial_output_path(c.target, c.name_limit);
        ASSERT_TRUE(p.ok()) << c.target;
        const std::string name = p->filename().string();
        EXPECT_LE(name.size(), c.name_limit) << name;
        // The kept stem is everything before ".part-".
        EXPECT_EQ(name.substr(0, name.find(".part-")), c.stem) << name;
        EXPECT_TRUE(std::regex_match(name.substr(c.stem.size()), std::regex("\\.part-[0-9a-f]{12}\\.(pdf|html)"))) << name;
    }
    // A real folder's limit is asked of its file system: 255 bytes on common ones.
    TempDir dir;
    // Without a limit argument, the folder's own limit is used: 245 bytes of stem plus 22 exceeds
    // 255, so the name is cut to exactly 255.
    Result<fs::path> real = partial_output_path(dir / (std::string(245, 'n') + ".pdf"));
    ASSERT_TRUE(real.ok());
    EXPECT_EQ(real->filename().string().size(), 255u);
}

TEST(ReservedFileChars, WindowsSet) {
    // A backslash is not in the reserved set, and neither are spaces or non-ASCII letters.
    for (char c : std::string("<>:\"|?*")) EXPECT_TRUE(has_reserved_file_char(std::string("a") + c + "b")) << c;
    for (const char* ok : {"plain.pdf", "back\\slash", "日本語", "a b.c"}) EXPECT_FALSE(has_reserved_file_char(ok)) << ok;
}

// Only existing regular files are accepted, including through a link, and only with a pdf, htm or
// html extension of any case. A .txt file, a name that is only ".pdf", a folder, a missing file
// and a bare relative name all get the same message.
TEST(CheckExportedFile, OnlyExistingExportedFiles) {
    TempDir dir;
    write_file(dir / "a.PDF", "%PDF-");
    write_file(dir / "b.htm", "x");
    write_file(dir / "c.txt", "x");
    write_file(dir / ".pdf", "x");
    fs::create_directories(dir / "d.html");
    fs::create_symlink(dir / "a.PDF", dir / "link.pdf");
    EXPECT_TRUE(check_exported_file(dir / "a.PDF").ok());
    EXPECT_TRUE(check_exported_file(dir / "b.htm").ok());
    EXPECT_TRUE(check_exported_file(dir / "link.pdf").ok());
    for (const fs::path& bad : {dir / "c.txt", dir / ".pdf", dir / "d.html", dir / "missing.pdf", fs::path("a.PDF")}) {
        Status s = check_exported_file(bad);
        ASSERT_FALSE(s.ok()) << bad;
        EXPECT_EQ(s.error(), "not an exported file");
    }
}

}  // namespace

namespace {

// Reserved characters and tabs become '_'. The names con (even with an extension) and lpt1 gain a
// leading '_', while Console and com10 do not. Trailing dots and spaces are dropped, and a title
// left with only dots, spaces or underscores becomes "note". Long titles are cut to 150 bytes at a
// character boundary.
TEST(ExportFileStem, CleansTitlesIntoPortableNames) {
    struct Case {
        std::string title, want;
    } cases[] = {
        {"a/b:c?", "a_b_c_"},
        {"con.backup", "_con.backup"},
        {"Console", "Console"},
        {"com10", "com10"},
        {"lpt1", "_lpt1"},
        {" . . ", "note"},
        {"", "note"},
        {"__..", "note"},
        {"Report. . ", "Report"},
        {"tab\there", "tab_here"},
        {std::string(200, 'a'), std::string(150, 'a')},
        // 60 three-byte characters: cut to 50 (150 bytes).
        {[] { std::string s; for (int i = 0; i < 60; ++i) s += "あ"; return s; }(),
         [] { std::string s; for (int i = 0; i < 50; ++i) s += "あ"; return s; }()},
    };
    for (const auto& c : cases) EXPECT_EQ(export_file_stem(c.title), c.want) << c.title;
}

// A remembered folder is used only if it is absolute and still exists. A relative, vanished or
// absent folder falls back to the default folder, which is Downloads here.
TEST(ProposedExportPath, RememberedFolderOnlyWhenItStillExists) {
    IsolatedHome home;
    fs::create_directories(home.home() / "Downloads");
    TempDir kept;
    EXPECT_EQ(proposed_export_path(kept.path(), "My note", ExportFormat::Pdf), kept.path() / "My note.pdf");
    EXPECT_EQ(proposed_export_path(fs::path("relative"), "x", ExportFormat::Html), home.home() / "Downloads/x.html");
    EXPECT_EQ(proposed_export_path(kept.path() / "gone", "x", ExportFormat::Html), home.home() / "Downloads/x.html");
    EXPECT_EQ(proposed_export_path(std::nullopt, "x", ExportFormat::Html), home.home() / "Downloads/x.html");
}

}  // namespace
