/*
 * Checks how parse_command_line turns an argument list into a CliRequest: the job chosen, the
 * startup query, file and workspace, the unknown options, and the icon export's path and size.
 * Each case runs one argument vector through the parser and compares the fields. The last test
 * sets the UI language globally with set_ui_language, then checks the message texts, which follow
 * that setting.
 */
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include "i18n/languages.hpp"

TEST(CommandLine, OptionsTakeTheNextArgumentAndLaterOnesWin) {
    struct Case {
        std::vector<std::string> args;
        CliJob job;
        std::string query;
        std::optional<std::string> file;
        std::optional<std::string> workspace;
        std::vector<std::string> unknown;
    };
    // Each row shows one rule. An option takes the next argument even if it starts with a dash
    // ("-s -w" searches "-w"). An option with no argument after it clears its value ("-w D -w").
    // The last plain argument wins, and an empty string still counts as a file. Parsing stops at
    // -h or -V, so nothing after them is reported.
    const Case cases[] = {
        {{}, CliJob::Window, "", std::nullopt, std::nullopt, {}},
        {{"--bogus", "-h"}, CliJob::Help, "", std::nullopt, std::nullopt, {"--bogus"}},
        {{"-h", "--bogus"}, CliJob::Help, "", std::nullopt, std::nullopt, {}},
        {{"-s"}, CliJob::Window, "", std::nullopt, std::nullopt, {}},
        {{"-s", "-w"}, CliJob::Window, "-w", std::nullopt, std::nullopt, {}},
        {{"-w", "D", "-w"}, CliJob::Window, "", std::nullopt, std::nullopt, {}},
        {{"-w", "D"}, CliJob::Window, "", std::nullopt, "D", {}},
        {{"a.md", "b.md"}, CliJob::Window, "", "b.md", std::nullopt, {}},
        {{""}, CliJob::Window, "", "", std::nullopt, {}},
        {{"--search", "tag:x", "-x", "--Help"}, CliJob::Window, "tag:x", std::nullopt, std::nullopt, {"-x", "--Help"}},
        {{"-V", "--fonts"}, CliJob::Version, "", std::nullopt, std::nullopt, {}},
        {{"--fonts"}, CliJob::Fonts, "", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        CliRequest r = parse_command_line(c.args);
        EXPECT_EQ(r.job, c.job);
        EXPECT_EQ(r.startup.query, c.query);
        EXPECT_EQ(r.startup.file, c.file);
        EXPECT_EQ(r.startup.workspace, c.workspace);
        EXPECT_EQ(r.unknown_options, c.unknown);
    }
}

TEST(CommandLine, ExportIconPathAndSize) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        uint32_t size;
    };
    // The size is the argument after the path. It is clamped to 16..4096 ("8" gives 16, "10000"
    // gives 4096), and a leading plus is accepted. Empty, sign-only, negative, non-digit or
    // overflowing text falls back to 512. The path is taken as given, even "--fonts".
    const Case cases[] = {
        {{"--export-icon"}, "icon.png", 512},
        {{"--export-icon", "x.png", "10000"}, "x.png", 4096},
        {{"--export-icon", "x.png", "abc"}, "x.png", 512},
        {{"--export-icon", "x.png", "+64"}, "x.png", 64},
        {{"--export-icon", "x.png", "8"}, "x.png", 16},
        {{"--export-icon", "x.png", ""}, "x.png", 512},
        {{"--export-icon", "x.png", "+"}, "x.png", 512},
        {{"--export-icon", "x.png", "-"}, "x.png", 512},
        {{"--export-icon", "x.png", "-5"}, "x.png", 512},
        {{"--export-icon", "x.png", "99999999999999999999999"}, "x.png", 512},
        {{"--export-icon", "--fonts"}, "--fonts", 512},
    };
    for (const auto& c : cases) {
        CliRequest r = parse_command_line(c.args);
        EXPECT_EQ(r.job, CliJob::ExportIcon);
        EXPECT_EQ(r.export_path, c.path);
        // Streaming the last argument names the failing case.
        EXPECT_EQ(r.export_size, c.size) << c.args.back();
    }
    // The plural option defaults to a folder named "icons".
    CliRequest dir = parse_command_line({"--export-icons"});
    EXPECT_EQ(dir.job, CliJob::ExportIcons);
    EXPECT_EQ(dir.export_path, "icons");
}

TEST(CommandLine, TextsAreJapaneseOnlyForJapanese) {
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(unknown_option_text("-q"), "pebblenotes: 不明なオプション -q（--help を参照）");
    EXPECT_EQ(wrote_logo_text(64, "a.png"), "a.png に 64×64 のロゴを書き出しました");
    EXPECT_EQ(help_text("/c").rfind("Pebblenotes 1.0.2 — ローカル Markdown ノートエディタ\n", 0), 0u);
    // German gets the English texts.
    set_ui_language(*language_index_for_code("de"));
    EXPECT_EQ(unknown_option_text("-q"), "pebblenotes: unknown option -q (see --help)");
    EXPECT_EQ(logo_error_message("disk full"), "pebblenotes: couldn't write the logo: disk full");
    EXPECT_EQ(wrote_logo_text(4096, "a.png"), "Wrote a 4096×4096 logo to a.png");
    std::string help = help_text("/home/u/.config/pebblenotes/config.json");
    EXPECT_NE(help.find("    Settings  /home/u/.config/pebblenotes/config.json\n"), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(version_text(), "Pebblenotes 1.0.2\n");
}
