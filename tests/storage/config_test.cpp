/*
 * Tests how settings are saved and loaded. Reading follows strict rules: a usable file gives a
 * normalised record and an empty problem text, and an unusable one gives the normalised defaults
 * and a non-empty problem text. Writing uses a fixed JSON layout with owner-only modes, and an
 * unusable file is kept aside before it is replaced. Further tests cover where the file lives, the
 * default workspace, and how background writes are ordered. Each test creates an IsolatedHome
 * first, so the helpers below resolve paths under that private home. Checks compare whole file
 * texts byte for byte, so any change to key order, indentation or number format must be made in
 * the expected strings too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>
#include <chrono>

#include "i18n/languages.hpp"
#include "platform/files.hpp"
#include "storage/config.hpp"
#include "support/temp_env.hpp"
#include "text/time.hpp"

namespace {

// The settings folder and file that config_path is expected to resolve to when the legacy folder
// has nothing to move.
fs::path settings_dir(const IsolatedHome& home) { return home.home() / ".config/pebblenotes"; }
fs::path settings_file(const IsolatedHome& home) { return settings_dir(home) / "config.json"; }

// Reports a failed stat as a test failure but still returns a value, so the caller's comparison
// also fails instead of reading garbage.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a directory and a regular file can both be compared directly with 0700 or
    // 0600.
    return st.st_mode & 07777;
}

// The normalised defaults, as load_config gives them when the file is unusable.
Config loaded_defaults() {
    // default_config alone is not what a failed load returns; normalize_config must run too, or
    // comparisons with load_config results could differ in normalised fields.
    Config c = default_config();
    normalize_config(c);
    return c;
}

// The defaults file for a home whose default workspace is {home}/Documents/work.
std::string defaults_text(const fs::path& home) {
    // The exact bytes save_config must write for default_config(): two-space indentation, one
    // array element per line, whole floats with ".0", null for unset optional paths, and no final
    // newline. Only the workspace line depends on the home.
    return "{\n"
           "  \"workspace\": \"" + (home / "Documents/work").string() + "\",\n"
           "  \"language\": \"auto\",\n"
           "  \"pinned_languages\": [\n"
           "    \"en\",\n"
           "    \"zh-Hans\",\n"
           "    \"es\",\n"
           "    \"fr\",\n"
           "    \"de\",\n"
           "    \"ja\",\n"
           "    \"pt\",\n"
           "    \"ru\"\n"
           "  ],\n"
           "  \"show_pinned_languages\": true,\n"
           "  \"theme\": \"keep-light\",\n"
           "  \"font_pairing\": \"auto\",\n"
           "  \"font_size\": 14.0,\n"
           "  \"editor_font_size\": 15.0,\n"
           "  \"sidebar_width\": 260.0,\n"
           "  \"split_ratio\": 0.5,\n"
           "  \"last_open\": null,\n"
           "  \"pane\": \"split\",\n"
           "  \"ignore_dirs\": [],\n"
           "  \"provider\": \"anthropic-api\",\n"
           "  \"api_key\": \"\",\n"
           "  \"model\": \"claude-opus-5\",\n"
           "  \"openai_api_key\": \"\",\n"
           "  \"openai_model\": \"gpt-6-astra\",\n"
           "  \"openai_base_url\": \"https://api.openai.com/v1\",\n"
           "  \"claude_cli\": \"\",\n"
           "  \"claude_cli_model\": \"\",\n"
           "  \"codex_cli\": \"\",\n"
           "  \"codex_model\": \"\",\n"
           "  \"max_tokens\": 32768,\n"
           "  \"effort\": \"medium\",\n"
           "  \"show_thinking\": false,\n"
           "  \"llm_panel_open\": false,\n"
           "  \"print\": {\n"
           "    \"paper\": \"A4\",\n"
           "    \"landscape\": false,\n"
           "    \"text_size\": \"Medium\",\n"
           "    \"header\": true\n"
           "  },\n"
           "  \"export_format\": \"Html\",\n"
           "  \"export_dir\": null\n"
           "}";
}

// Restores the real clock at the end of a test that fixed it.
struct FixedClock {
    // Every later call to the wall clock returns t, so time-stamped names built during the test
    // are predictable.
    explicit FixedClock(std::time_t t) {
        set_wall_clock([t] { return t; });
    }
    // Runs at scope end even when an assertion returns early, so the fixed clock never leaks into
    // later tests.
    ~FixedClock() { set_wall_clock({}); }
};

}  // namespace

// Each enumeration is round-tripped through its name for every listed value, so a value missing
// from its name table makes the dereference of a failed result fail the test.
TEST(ConfigNames, EveryValueRoundTripsAndOldThemeNamesAreRead) {
    for (Theme v : ALL_THEMES) EXPECT_EQ(*theme_from_name(theme_name(v)), v);
    for (FontPairing v : ALL_FONT_PAIRINGS) EXPECT_EQ(*font_pairing_from_name(font_pairing_name(v)), v);
    for (ViewMode v : ALL_VIEW_MODES) EXPECT_EQ(*view_mode_from_name(view_mode_name(v)), v);
    for (Provider v : ALL_PROVIDERS) EXPECT_EQ(*provider_from_name(provider_name(v)), v);
    for (Effort v : ALL_EFFORTS) EXPECT_EQ(*effort_from_name(effort_name(v)), v);
    for (PaperSize v : ALL_PAPER_SIZES) EXPECT_EQ(*paper_size_from_name(paper_size_name(v)), v);
    for (TextSize v : ALL_TEXT_SIZES) EXPECT_EQ(*text_size_from_name(text_size_name(v)), v);
    for (ExportFormat v : ALL_EXPORT_FORMATS) EXPECT_EQ(*export_format_from_name(export_format_name(v)), v);
    EXPECT_EQ(theme_name(Theme::KeepDark), "keep-dark");
    EXPECT_EQ(font_pairing_name(FontPairing::LatinFirst), "latin-first");
    EXPECT_EQ(provider_name(Provider::OpenAiApi), "open-ai-api");
    EXPECT_EQ(provider_name(Provider::ChatGptSubscription), "chat-gpt-subscription");
    // The older theme names are still accepted when reading, but only in their exact lower-case
    // form.
    EXPECT_EQ(*theme_from_name("light"), Theme::KeepLight);
    EXPECT_EQ(*theme_from_name("dark"), Theme::KeepDark);
    // Name matching is case-sensitive: "Light", "letter" and "Medium" are all refused even though
    // other casings are valid.
    EXPECT_FALSE(theme_from_name("Light").ok());
    EXPECT_FALSE(paper_size_from_name("letter").ok());
    EXPECT_FALSE(effort_from_name("Medium").ok());
}

// The shared temporary name must be gone after a successful save, the folder must be owner-only
// (0700) and the file owner read/write (0600). Reading the file back must give the same record as
// the normalised defaults.
TEST(ConfigFile, DefaultsAreWrittenInTheExactFormatWithPrivateModes) {
    IsolatedHome home;
    ASSERT_TRUE(save_config(default_config()).ok());
    EXPECT_EQ(read_file(settings_file(home)), defaults_text(home.home()));
    // Checks that the temporary used for the write does not stay behind under the shared name.
    EXPECT_FALSE(fs::exists(settings_dir(home) / "config.json.tmp"));
    EXPECT_EQ(mode_of(settings_dir(home)), 0700u);
    EXPECT_EQ(mode_of(settings_file(home)), 0600u);
    // What was written reads back as the same record.
    EXPECT_EQ(load_config(), loaded_defaults());
}

// Saving tightens permissions that already exist: a 0755 folder and a 0644 file end as 0700 and
// 0600, not only newly created ones.
TEST(ConfigFile, OpenModesOfAnExistingFolderAndFileAreNarrowed) {
    IsolatedHome home;
    write_file(settings_file(home), "{}");
    ::chmod(settings_dir(home).c_str(), 0755);
    ::chmod(settings_file(home).c_str(), 0644);
    ASSERT_TRUE(save_config(default_config()).ok());
    EXPECT_EQ(mode_of(settings_dir(home)), 0700u);
    EXPECT_EQ(mode_of(settings_file(home)), 0600u);
}

TEST(ConfigFile, OutOfRangeValuesLoadClampedAndAreWrittenBackClamped) {
    IsolatedHome home;
    write_file(settings_file(home), R"({
  "font_size": 40, "editor_font_size": 5, "sidebar_width": 1000, "split_ratio": 0.95,
  "max_tokens": 100, "effort": "Medium", "model": "   ", "openai_model": " x ",
  "openai_base_url": "", "theme": "light", "language": "  ZH ", "unknown_key": {"a": [1, 2]},
  "pinned_languages": ["ja"], "ignore_dirs": ["build", "dist"], "last_open": "a/b.md",
  "print": {"paper": "Letter"}, "export_dir": "/tmp/out", "api_key": "k\"\\\n\u0001é"
}
)");
    // An empty problem text shows the whole file was accepted, even though many values were
    // changed on the way in.
    LoadedConfig loaded = load_config_reporting();
    EXPECT_EQ(loaded.problem, "");
    ASSERT_TRUE(save_config(loaded.config).ok());
    std::string expected = "{\n"
                           "  \"workspace\": \"" + (home.home() / "Documents/work").string() + "\",\n"
                           "  \"language\": \"zh-hans\",\n"
                           "  \"pinned_languages\": [\n"
                           "    \"ja\"\n"
                           "  ],\n"
                           "  \"show_pinned_languages\": true,\n"
                           "  \"theme\": \"keep-light\",\n"
                           "  \"font_pairing\": \"auto\",\n"
                           "  \"font_size\": 26.0,\n"
                           "  \"editor_font_size\": 10.0,\n"
                           "  \"sidebar_width\": 560.0,\n"
                           "  \"split_ratio\": 0.8,\n"
                           "  \"last_open\": \"a/b.md\",\n"
                           "  \"pane\": \"split\",\n"
                           "  \"ignore_dirs\": [\n"
                           "    \"build\",\n"
                           "    \"dist\"\n"
                           "  ],\n"
                           "  \"provider\": \"anthropic-api\",\n"
                           "  \"api_key\": \"k\\\"\\\\\\n\\u0001é\",\n"
                           "  \"model\": \"claude-opus-5\",\n"
                           "  \"openai_api_key\": \"\",\n"
                           "  \"openai_model\": \" x \",\n"
                           "  \"openai_base_url\": \"https://api.openai.com/v1\",\n"
                           "  \"claude_cli\": \"\",\n"
                           "  \"claude_cli_model\": \"\",\n"
                           "  \"codex_cli\": \"\",\n"
                           "  \"codex_model\": \"\",\n"
                           "  \"max_tokens\": 1024,\n"
                           "  \"effort\": \"medium\",\n"
                           "  \"show_thinking\": false,\n"
                           "  \"llm_panel_open\": false,\n"
                           "  \"print\": {\n"
                           "    \"paper\": \"Letter\",\n"
                           "    \"landscape\": false,\n"
                           "    \"text_size\": \"Medium\",\n"
                           "    \"header\": true\n"
                           "  },\n"
                           "  \"export_format\": \"Html\",\n"
                           "  \"export_dir\": \"/tmp/out\"\n"
                           "}";
    EXPECT_EQ(read_file(settings_file(home)), expected);
    EXPECT_EQ(load_config(), loaded.config);
}

// Each case is a whole settings file. A case that must make the file unusable also sets
// sidebar_width, so a partial read would show.
struct LoadCase {
    const char* name;
    std::string text;
    std::function<void(Config&)> change;  // null: the file falls back to the defaults
};

TEST(ConfigFile, LoadingFollowsTheStrictReadingRules) {
    // Wraps a lambda as a std::function so the case table reads as "loads with this change"; a
    // null function instead marks a file that must fall back.
    auto ok = [](std::function<void(Config&)> f) { return f; };
    // The file is usable but the result equals the normalised defaults; the problem text must
    // still be empty.
    auto same = [](Config&) {};
    // Put in front of the other keys in cases that must fail, so a partial read would leave
    // sidebar_width at 300 instead of the default.
    const std::string w = R"("sidebar_width": 300, )";
    const std::string bom = "\xEF\xBB\xBF";
    // Float values near 16 are spaced 2^-19 apart. The literal in the "rounded once" case is just
    // above the halfway point 16 + 2^-20. Rounding it straight to float gives 16 + 2^-19. Rounding
    // it first to double lands exactly on the halfway point, and ties-to-even would then give 16,
    // so this case catches double rounding.
    const float above_halfway = 16.0f + std::ldexp(1.0f, -19);
    std::vector<LoadCase> cases = {
        {"empty file", "", nullptr},
        {"white space only", " \n\t\r ", nullptr},
        {"byte-order mark", bom + "{" + w + "\"font_size\": 20}", nullptr},
        {"empty object", "{}", same},
        {"white space after the value", "{}\n\t \r\n", same},
        {"text after the value", "{" + w + "\"font_size\": 20} x", nullptr},
        {"second value", "{" + w + "\"font_size\": 20}{}", nullptr},
        {"comment after the value", "{" + w + "\"font_size\": 20} // note", nullptr},
        {"not UTF-8", "{" + w + "\"model\": \"\xFF\"}", nullptr},
        {"string at the top", "\"x\"", nullptr},
        {"number at the top", "3", nullptr},
        {"null at the top", "null", nullptr},
        {"theme old name", R"({"theme": "light"})", ok([](Config& c) { c.theme = Theme::KeepLight; })},
        {"theme old dark name", R"({"theme": "dark"})", ok([](Config& c) { c.theme = Theme::KeepDark; })},
        {"theme wrong case", "{" + w + R"("theme": "Light"})", nullptr},
        {"enumeration as object", R"({"theme": {"nord": null}, "pane": {"edit": null}})",
         ok([](Config& c) {
             c.theme = Theme::Nord;
             c.pane = ViewMode::Edit;
         })},
        {"enumeration object with a value", "{" + w + R"("theme": {"nord": 1}})", nullptr},
        {"enumeration object with two members", "{" + w + R"("theme": {"nord": null, "paper": null}})", nullptr},
        {"language zh with spaces", R"({"language": " ZH "})", ok([](Config& c) { c.language = 9; })},
        {"language JA", R"({"language": "JA"})", ok([](Config& c) { c.language = LANG_JAPANESE; })},
        {"language zh-HANT", R"({"language": "zh-HANT"})", ok([](Config& c) { c.language = 10; })},
        {"language unknown code", R"({"language": "xx"})", same},
        {"language system", R"({"language": "system"})", same},
        {"language null", "{" + w + R"("language": null})", nullptr},
        {"language number", "{" + w + R"("language": 15})", nullptr},
        {"font size above", R"({"font_size": 40})", ok([](Config& c) { c.font_size = 26.0f; })},
        {"font size below", R"({"font_size": 9})", ok([](Config& c) { c.font_size = 10.0f; })},
        {"font size rounded once", R"({"font_size": 16.00000095367431640625000001})",
         ok([&](Config& c) { c.font_size = above_halfway; })},
        {"font size as a string", "{" + w + R"("font_size": "14"})", nullptr},
        {"split ratio beyond float range", R"({"split_ratio": 1e39})", ok([](Config& c) { c.split_ratio = 0.5f; })},
        {"split ratio below float range", R"({"split_ratio": -1e39})", ok([](Config& c) { c.split_ratio = 0.5f; })},
        {"split ratio above", R"({"split_ratio": 0.95})", ok([](Config& c) { c.split_ratio = 0.8f; })},
        {"sidebar width beyond float range", R"({"sidebar_width": 1e39})",
         ok([](Config& c) { c.sidebar_width = 560.0f; })},
        {"max tokens below", R"({"max_tokens": 100})", ok([](Config& c) { c.max_tokens = 1024; })},
        {"max tokens above", R"({"max_tokens": 200000})", ok([](Config& c) { c.max_tokens = 128000; })},
        {"max tokens largest", R"({"max_tokens": 4294967295})", ok([](Config& c) { c.max_tokens = 128000; })},
        {"max tokens negative", "{" + w + R"("max_tokens": -1})", nullptr},
        {"max tokens with fraction", "{" + w + R"("max_tokens": 2048.5})", nullptr},
        {"max tokens whole with fraction", "{" + w + R"("max_tokens": 2048.0})", nullptr},
        {"max tokens with exponent", "{" + w + R"("max_tokens": 2e3})", nullptr},
        {"max tokens too large", "{" + w + R"("max_tokens": 4294967296})", nullptr},
        {"effort wrong case", R"({"effort": "Medium"})", same},
        {"effort with a space", R"({"effort": " high"})", same},
        {"effort xhigh", R"({"effort": "xhigh"})", ok([](Config& c) { c.effort = "xhigh"; })},
        {"model blank", R"({"model": "   "})", same},
        {"model with spaces kept", R"({"model": " x "})", ok([](Config& c) { c.model = " x "; })},
        {"openai model ideographic space", "{\"openai_model\": \"\xE3\x80\x80\"}", same},
        {"empty workspace", R"({"workspace": ""})", same},
        {"workspace set", R"({"workspace": "/srv/notes"})", ok([](Config& c) { c.workspace = "/srv/notes"; })},
        {"unknown key", R"({"colour": [1, {"x": null}], "font_size": 20})",
         ok([](Config& c) { c.font_size = 20.0f; })},
        {"unknown key twice", R"({"colour": 1, "colour": 2})", same},
        {"known key twice", "{" + w + R"("font_size": 20, "font_size": 20})", nullptr},
        {"malformed unknown value", "{" + w + R"("colour": [1,]})", nullptr},
        {"wrong type for bool", "{" + w + R"("show_thinking": 1})", nullptr},
        {"list with a number", "{" + w + R"("ignore_dirs": ["a", 1]})", nullptr},
        {"optional text null", R"({"last_open": null, "export_dir": null})", same},
        {"optional text set", R"({"last_open": "x.md", "export_dir": "/e"})",
         ok([](Config& c) {
             c.last_open = "x.md";
             c.export_dir = fs::path("/e");
         })},
        {"print with only paper", R"({"print": {"paper": "Letter"}})",
         ok([](Config& c) { c.print.paper = PaperSize::Letter; })},
        {"print paper lower case", "{" + w + R"("print": {"paper": "letter"}})", nullptr},
        {"print as array", R"({"print": ["A3", true]})",
         ok([](Config& c) {
             c.print.paper = PaperSize::A3;
             c.print.landscape = true;
         })},
        {"print array too long", "{" + w + R"("print": ["A3", true, "Small", false, 1]})", nullptr},
        {"print key twice", "{" + w + R"("print": {"header": true, "header": false}})", nullptr},
        {"print as a string", "{" + w + R"("print": "A4"})", nullptr},
        {"deep nesting", "{" + w + "\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}", nullptr},
    };
    // Every case gets a fresh home, so a file kept aside or a setting from one case cannot leak
    // into the next.
    for (const LoadCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        IsolatedHome home;
        write_file(settings_file(home), tc.text);
        LoadedConfig loaded = load_config_reporting();
        Config expected = loaded_defaults();
        // A case with a change must load without a problem; a case without one must report a
        // problem and give exactly the normalised defaults.
        if (tc.change) {
            tc.change(expected);
            EXPECT_EQ(loaded.problem, "");
        } else {
            EXPECT_NE(loaded.problem, "");
        }
        EXPECT_EQ(loaded.config, expected);
        // Loading never writes.
        EXPECT_EQ(read_file(settings_file(home)), tc.text);
    }
}

// A top-level array is read by position: each element sets the next key in the written order, and
// later keys keep their defaults.
TEST(ConfigFile, ArrayFormSetsKeysInOrder) {
    IsolatedHome home;
    // The nested {"header": false} shows that the print element accepts the object form inside the
    // array form too, changing only header.
    std::string values =
        R"(["/ws", "ja", ["fr"], false, "nord", "mono", 12, 16, 200, 0.3, "n.md", "edit", ["x"],)"
        R"( "open-ai-api", "a", "m", "o", "om", "https://example.test/v1", "c", "cm", "d", "dm",)"
        R"( 2048, "high", true, true, {"header": false}, "Pdf")";
    write_file(settings_file(home), values + "]");
    LoadedConfig loaded = load_config_reporting();
    EXPECT_EQ(loaded.problem, "");
    const Config& c = loaded.config;
    EXPECT_EQ(c.workspace, fs::path("/ws"));
    EXPECT_EQ(c.language, std::optional<uint8_t>(LANG_JAPANESE));
    EXPECT_EQ(c.pinned_languages, std::vector<std::string>{"fr"});
    EXPECT_FALSE(c.show_pinned_languages);
    EXPECT_EQ(c.theme, Theme::Nord);
    EXPECT_EQ(c.font_pairing, FontPairing::Mono);
    EXPECT_EQ(c.font_size, 12.0f);
    EXPECT_EQ(c.editor_font_size, 16.0f);
    EXPECT_EQ(c.sidebar_width, 200.0f);
    EXPECT_EQ(c.split_ratio, 0.3f);
    EXPECT_EQ(c.last_open, std::optional<std::string>("n.md"));
    EXPECT_EQ(c.pane, ViewMode::Edit);
    EXPECT_EQ(c.ignore_dirs, std::vector<std::string>{"x"});
    EXPECT_EQ(c.provider, Provider::OpenAiApi);
    EXPECT_EQ(c.api_key, "a");
    EXPECT_EQ(c.model, "m");
    EXPECT_EQ(c.openai_api_key, "o");
    EXPECT_EQ(c.openai_model, "om");
    EXPECT_EQ(c.openai_base_url, "https://example.test/v1");
    EXPECT_EQ(c.claude_cli, "c");
    EXPECT_EQ(c.claude_cli_model, "cm");
    EXPECT_EQ(c.codex_cli, "d");
    EXPECT_EQ(c.codex_model, "dm");
    EXPECT_EQ(c.max_tokens, 2048u);
    EXPECT_EQ(c.effort, "high");
    EXPECT_TRUE(c.show_thinking);
    EXPECT_TRUE(c.llm_panel_open);
    // Only header was given for print, so paper, landscape and text size stay at their defaults.
    EXPECT_EQ(c.print, (PrintOptions{PaperSize::A4, false, TextSize::Medium, false}));
    EXPECT_EQ(c.export_format, ExportFormat::Pdf);
    EXPECT_EQ(c.export_dir, std::nullopt);

    // export_dir is the last key, so one more element sets it, and any element after that makes
    // the file unusable.
    write_file(settings_file(home), values + R"(, "/e"])");
    EXPECT_EQ(load_config().export_dir, std::optional<fs::path>("/e"));
    // Too many elements reject the whole file rather than ignoring the extra one, so the record
    // falls back to the defaults.
    write_file(settings_file(home), values + R"(, "/e", 1])");
    LoadedConfig too_long = load_config_reporting();
    EXPECT_NE(too_long.problem, "");
    EXPECT_EQ(too_long.config, loaded_defaults());
}

// Four failures whose source text holds the key value are tried: a wrong theme value, a missing
// comma, a bare word and a fractional max_tokens. Neither the read error nor the problem text may
// contain any of that text.
TEST(ConfigFile, ErrorTextsNeverQuoteTheFile) {
    for (std::string text : {R"({"api_key": "sk-secret-123", "theme": "sk-secret-123"})",
                             R"({"api_key": "sk-secret-123" "sk-secret-456"})",
                             R"({"api_key": "sk-secret-123", sk-secret-456})",
                             R"({"openai_api_key": "sk-secret-123", "max_tokens": 1.5e-3})"}) {
        SCOPED_TRACE(text);
        // read_config works on text alone; the load below checks the same rule through the file
        // path.
        Result<Config> r = read_config(text);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
        IsolatedHome home;
        write_file(settings_file(home), text);
        EXPECT_EQ(load_config_reporting().problem.find("secret"), std::string::npos);
    }
}

TEST(ConfigFile, UnreadableFileIsKeptAsideBeforeDefaultsAreWritten) {
    IsolatedHome home;
    // 2026-03-04 05:06:07 local time.
    std::tm tm{};
    // Fields of a local broken-down time; mktime converts it to the time_t the fixed clock
    // returns.
    tm.tm_year = 126;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    // -1 leaves the daylight-saving decision to mktime, so the resulting local time matches what
    // was set in any time zone.
    tm.tm_isdst = -1;
    // The aside file name below is built from this fixed local time as date and time digits, so
    // the expected name can be written out.
    FixedClock clock(std::mktime(&tm));
    const std::string broken = R"({"api_key": "sk-keep-me", "theme": "Light"})";
    write_file(settings_file(home), broken);

    LoadedConfig loaded = load_config_reporting();
    EXPECT_NE(loaded.problem, "");
    EXPECT_EQ(loaded.config, loaded_defaults());
    EXPECT_EQ(read_file(settings_file(home)), broken);

    // Only the save moves the unusable file aside; the load above left it untouched. The aside
    // copy keeps the original bytes, including the key, and the settings file becomes the
    // defaults.
    ASSERT_TRUE(save_config(loaded.config).ok());
    fs::path aside = settings_dir(home) / "config.json.bad-20260304-050607";
    EXPECT_EQ(read_file(aside), broken);
    EXPECT_EQ(read_file(settings_file(home)), defaults_text(home.home()));

    // A usable file is simply replaced; nothing more is put aside.
    ASSERT_TRUE(save_config(loaded.config).ok());
    // The settings file is usable now, so this save replaces it and creates no new aside copy.
    EXPECT_FALSE(fs::exists(settings_dir(home) / "config.json.bad-20260304-050607-2"));

    // A second unusable file in the same second does not replace the first one kept aside.
    write_file(settings_file(home), "{");
    // Within the same second the aside name is already taken, so "-2" is appended and the first
    // copy stays unchanged.
    ASSERT_TRUE(save_config(loaded.config).ok());
    EXPECT_EQ(read_file(aside), broken);
    EXPECT_EQ(read_file(settings_dir(home) / "config.json.bad-20260304-050607-2"), "{");
    EXPECT_EQ(read_file(settings_file(home)), defaults_text(home.home()));
}

// A save that fails must not touch the existing file or leave any temporary in the folder.
TEST(ConfigFile, FailedWriteLeavesTheOldFileAsItWas) {
    IsolatedHome home;
    const std::string old = R"({"font_size": 20})";
    write_file(settings_file(home), old);
    // A file-size limit makes writing the temporary fail (root ignores permissions).
    Config c = load_config();
    c.font_size = 22.0f;
    std::optional<Status> failed;
    {
        // The limit lasts only until the end of the block, so the saves below run without it;
        // active() confirms it really applies, since otherwise the save could succeed and the test
        // would prove nothing.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.active());
        failed = save_config(c);
    }
    EXPECT_FALSE(failed->ok());
    EXPECT_EQ(read_file(settings_file(home)), old);
    // Counts every entry other than config.json, so a leftover temporary or aside file would both
    // be caught.
    size_t temporaries = 0;
    for (const auto& e : fs::directory_iterator(settings_dir(home))) temporaries += e.path().filename() != "config.json";
    EXPECT_EQ(temporaries, 0u);

    // A path that is not UTF-8 cannot be written; the file stays.
    c.workspace = fs::path("/srv/\xFF");
    // A workspace path that is not UTF-8 is refused with this exact error before anything is
    // written.
    Status s = save_config(c);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_file(settings_file(home)), old);
    c.workspace = "/srv";
    // A truncated UTF-8 sequence in the optional export path is refused in the same way.
    c.export_dir = fs::path("/out/\xC3");
    EXPECT_FALSE(save_config(c).ok());
    EXPECT_EQ(read_file(settings_file(home)), old);
}

// A temporary under the shared name is left alone while it is fresh, because the save uses its own
// name. remove_stale_temporaries_in returns how many files it removed: 0 first, then 1 after the
// file is aged.
TEST(ConfigFile, LeftoverTemporaryDoesNotStopASaveAndGoesWhenStale) {
    IsolatedHome home;
    // A temporary of the older shared name may be another running program's: the save uses a
    // name of its own and leaves it; once it is an hour old it is stale and removed.
    const fs::path shared = settings_dir(home) / "config.json.tmp";
    write_file(shared, "leftover");
    ASSERT_TRUE(save_config(default_config()).ok());
    EXPECT_EQ(read_file(settings_file(home)), defaults_text(home.home()));
    EXPECT_EQ(remove_stale_temporaries_in(settings_dir(home), "config.json"), 0u);
    EXPECT_TRUE(fs::exists(shared));
    // Both access and modification times are set 7200 seconds back, two hours, which is past the
    // one-hour limit for a stale file.
    struct timeval old_times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimes(shared.c_str(), old_times), 0);
    EXPECT_EQ(remove_stale_temporaries_in(settings_dir(home), "config.json"), 1u);
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(settings_file(home)));
}

// NaN and infinity cannot be written as JSON numbers, so they are written as the defaults (0.5 and
// 260.0), which makes the whole file equal the defaults text.
TEST(ConfigFile, NonFiniteSizesAreWrittenAsTheirDefaults) {
    IsolatedHome home;
    Config c = default_config();
    c.split_ratio = std::numeric_limits<float>::quiet_NaN();
    c.sidebar_width = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(save_config(c).ok());
    EXPECT_EQ(read_file(settings_file(home)), defaults_text(home.home()));
}

// Each float is written in the shortest form that reads back to the same float. A whole number
// keeps ".0", 1e20 takes the exponent form "1e+20", and negative zero keeps its sign.
TEST(ConfigSerialize, FloatsTakeTheShortestFormThatReadsBack) {
    struct Case {
        float value;
        const char* text;
    };
    for (Case tc : std::vector<Case>{{14.0f, "14.0"},
                                     {0.5f, "0.5"},
                                     {0.1f, "0.1"},
                                     {0.3f, "0.3"},
                                     {14.1f, "14.1"},
                                     {260.25f, "260.25"},
                                     {1e20f, "1e+20"},
                                     {-0.0f, "-0.0"}}) {
        // A value-initialised Config is used here, not default_config(), so only sidebar_width is
        // of interest in the output.
        Config c;
        c.sidebar_width = tc.value;
        Result<std::string> text = serialize_config(c);
        ASSERT_TRUE(text.ok());
        // Matching the trailing ",\n" makes sure the number is followed directly by the separator,
        // so a longer form such as 14.100000381 cannot match.
        EXPECT_NE(text->find(std::string("\"sidebar_width\": ") + tc.text + ",\n"), std::string::npos) << tc.text;
        Result<Config> back = read_config(*text);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->sidebar_width, tc.value);
    }
}

TEST(ConfigSerialize, TextsAreEscapedAndRoundTrip) {
    Config c;
    c.workspace = "/home/u/ノート \"x\"\\y";
    c.api_key = std::string("a\tb\x1f") + "\x7f" + "\xC2\x85" + "😀";
    c.pinned_languages = {};
    c.language = LANG_ENGLISH;
    c.last_open = "dir/日本語.md";
    Result<std::string> text = serialize_config(c);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("\"workspace\": \"/home/u/ノート \\\"x\\\"\\\\y\",\n"), std::string::npos);
    EXPECT_NE(text->find("\"api_key\": \"a\\tb\\u001f\\u007f\\u0085😀\",\n"), std::string::npos);
    EXPECT_NE(text->find("\"pinned_languages\": [],\n"), std::string::npos);
    EXPECT_NE(text->find("\"language\": \"en\",\n"), std::string::npos);
    Result<Config> back = read_config(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c);

    // A text that is not UTF-8 is written with replacement characters, so the file stays
    // readable.
    c.claude_cli = "x\xFFy";
    text = serialize_config(c);
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("\"claude_cli\": \"x\xEF\xBF\xBDy\",\n"), std::string::npos);
    EXPECT_TRUE(read_config(*text).ok());
}

// config_path does more than compute a path: when only the legacy folder exists, it moves that
// folder to the new name. When both exist, the new file wins and the legacy file is left as it
// was.
TEST(ConfigPath, LegacyFolderIsMovedOnlyWhenTheNewOneIsMissing) {
    {
        IsolatedHome home;
        fs::path legacy = home.home() / ".config/pebble-notes";
        write_file(legacy / "config.json", R"({"font_size": 20})");
        // The move happens as a side effect of this call, so the legacy folder is already gone on
        // the next line.
        EXPECT_EQ(config_path(), settings_file(home));
        EXPECT_FALSE(fs::exists(legacy));
        EXPECT_EQ(read_file(settings_file(home)), R"({"font_size": 20})");
        EXPECT_EQ(load_config().font_size, 20.0f);
    }
    {
        IsolatedHome home;
        fs::path legacy = home.home() / ".config/pebble-notes";
        write_file(legacy / "config.json", R"({"font_size": 20})");
        write_file(settings_file(home), R"({"font_size": 21})");
        EXPECT_EQ(config_path(), settings_file(home));
        EXPECT_EQ(read_file(legacy / "config.json"), R"({"font_size": 20})");
        EXPECT_EQ(load_config().font_size, 21.0f);
    }
    {
        // XDG_CONFIG_HOME unset: ~/.config.
        IsolatedHome home;
        // ScopedEnv with nullopt unsets the variable for this scope only, so the path falls back
        // to .config under the home.
        ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(config_path(), home.home() / ".config/pebblenotes/config.json");
    }
}

// With no user-dirs file, the localised Japanese documents folder's work folder is checked before
// Documents/work, and Documents/work before the home-level fallback folder.
TEST(ConfigPath, DefaultWorkspaceTriesTheJapaneseDocumentsFolderFirst) {
    IsolatedHome home;
    const fs::path japanese = home.home() / "ドキュメント/work";
    const fs::path documents = home.home() / "Documents/work";
    fs::create_directories(documents);
    fs::create_directories(home.home() / "Pebblenotes");
    EXPECT_EQ(default_workspace(), documents);
    fs::create_directories(japanese);
    // Once the Japanese work folder exists it wins, even though Documents/work also exists.
    EXPECT_EQ(default_workspace(), japanese);
    // None exists: the documents folder's work folder.
    fs::remove_all(japanese);
    fs::remove_all(documents);
    fs::remove_all(home.home() / "Pebblenotes");
    EXPECT_EQ(default_workspace(), documents);
}

// Documents/work is returned whenever it exists and also when nothing exists. The home-level
// fallback folder is chosen only when it exists and the documents work folder does not.
TEST(ConfigPath, DefaultWorkspacePrefersDocumentsWorkThenPebblenotes) {
    IsolatedHome home;
    fs::path work = home.home() / "Documents/work";
    fs::path pebble = home.home() / "Pebblenotes";
    EXPECT_EQ(default_workspace(), work);
    fs::create_directories(pebble);
    EXPECT_EQ(default_workspace(), pebble);
    fs::create_directories(work);
    EXPECT_EQ(default_workspace(), work);
    // A localised documents folder from user-dirs.dirs.
    write_file(home.home() / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/ドキュメント\"\n");
    // The user-dirs entry replaces the documents folder with the localised one, whose work folder
    // does not exist, so the existing fallback folder wins again.
    EXPECT_EQ(default_workspace(), pebble);
    fs::remove(pebble);
    // With nothing existing, the localised documents folder's work folder is returned, and
    // default_config takes the same workspace.
    EXPECT_EQ(default_workspace(), home.home() / "ドキュメント/work");
    EXPECT_EQ(default_config().workspace, home.home() / "ドキュメント/work");
}

// A settings write handed to the background thread is held up (a slow disk) while the
// program writes or reads the settings file itself: the file always ends as the last write
// asked for, and a read sees every write asked for before it.
TEST(ConfigFile, BackgroundWritesStayInOrderWithTheProgramsOwnWritesAndReads) {
    // Expected values start from the normalised defaults, so only font_size differs between the
    // records.
    IsolatedHome home;
    Config first = loaded_defaults();
    first.font_size = 15.0f;
    Config second = loaded_defaults();
    second.font_size = 19.0f;
    ASSERT_TRUE(save_config(loaded_defaults()).ok());
    // Each background write now sleeps 300 ms before writing, which gives a later foreground write
    // or read time to overtake it if ordering were not kept.
    set_background_config_write_hook([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });

    // A write of its own after a background one: the older one never lands over it.
    save_config_in_background(first);
    // This foreground save starts while the slower background write of 15 is pending, and the file
    // must still end at 19.
    ASSERT_TRUE(save_config(second).ok());
    wait_for_background_config_writes();
    EXPECT_EQ(load_config().font_size, 19.0f);

    // A read after a background write sees it.
    save_config_in_background(first);
    // No wait here: the load itself must account for the pending background write and return 15.
    EXPECT_EQ(load_config().font_size, 15.0f);

    // Several background writes: the last one asked for is what the file holds.
    save_config_in_background(second);
    save_config_in_background(first);
    wait_for_background_config_writes();
    // The hook is cleared before the last load so later tests do not get the delay; the mode check
    // shows background writes also leave the file at 0600.
    set_background_config_write_hook(nullptr);
    EXPECT_EQ(load_config().font_size, 15.0f);
    EXPECT_EQ(mode_of(settings_file(home)), 0600u);
}
