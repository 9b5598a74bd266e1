/*
 * Turns the program's argument list into a CliRequest and builds the texts the command-line jobs
 * print. parse_command_line reads the arguments left to right. Help, version, fonts and the two
 * icon exports end reading at once. Search, workspace, file and unknown options build up in the
 * request until the list ends. Every printed text goes through cli_text to choose Japanese or
 * English, then has placeholders such as {version}, {config}, {path} or {e} filled in.
 */
#include "app/cli.hpp"

#include "i18n/documents.hpp"
#include "i18n/languages.hpp"
#include "i18n/text.hpp"

namespace {
// Built once from PROGRAM_VERSION and shared by version_text and help_text.
const std::string VERSION(PROGRAM_VERSION);
}

// Any missing or unreadable argument falls back to 512 before clamping. For example, "+64" gives
// 64, "8" gives 16, "100000" gives 4096, and "abc" or "-5" give 512.
uint32_t parse_icon_size(const std::optional<std::string>& arg) {
    uint64_t value = 512;
    if (arg) {
        std::string s = *arg;
        // Only one leading plus is dropped, so "++5" fails on its second character.
        if (!s.empty() && s[0] == '+') s.erase(0, 1);
        // An empty argument, or a lone "+", stays not ok and keeps the default.
        bool ok = !s.empty();
        uint64_t v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            uint64_t digit = static_cast<uint64_t>(c - '0');
            // Refuses a digit that would carry v past UINT64_MAX instead of wrapping. A digit
            // string too long for 64 bits therefore gives 512, not 4096.
            if (v > (UINT64_MAX - digit) / 10) {
                ok = false;
                break;
            }
            v = v * 10 + digit;
        }
        if (ok) value = v;
    }
    // The clamp applies to parsed and default values alike. Values in 16..4096 fit uint32_t, so
    // the cast keeps the value.
    if (value < 16) value = 16;
    if (value > 4096) value = 4096;
    return static_cast<uint32_t>(value);
}

// Later options override earlier ones: a second -s replaces the query, and the last bare argument
// becomes the file. The first job option returns at once, so nothing after it is read, but unknown
// options met before it stay recorded.
CliRequest parse_command_line(const std::vector<std::string>& args) {
    CliRequest r;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Advances i past the value it returns, so the loop does not read that value again; at the
        // end of the list it yields none.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        if (a == "-h" || a == "--help") {
            r.job = CliJob::Help;
            return r;
        }
        if (a == "-V" || a == "--version") {
            r.job = CliJob::Version;
            return r;
        }
        if (a == "--fonts") {
            r.job = CliJob::Fonts;
            return r;
        }
        if (a == "--export-icon") {
            r.job = CliJob::ExportIcon;
            // The size is only peeked, since the return ends reading anyway. "--export-icon
            // out.png 64" gives 64. A bare "--export-icon" gives icon.png at 512.
            r.export_path = next().value_or("icon.png");
            std::optional<std::string> size;
            if (i + 1 < args.size()) size = args[i + 1];
            r.export_size = parse_icon_size(size);
            return r;
        }
        if (a == "--export-icons") {
            r.job = CliJob::ExportIcons;
            r.export_path = next().value_or("icons");
            return r;
        }
        if (a == "-s" || a == "--search") {
            // The next argument is taken as the query whatever it looks like, even one starting
            // with '-'. A trailing -s gives an empty query.
            r.startup.query = next().value_or("");
            continue;
        }
        if (a == "-w" || a == "--workspace") {
            // A trailing -w sets the workspace to none, which also clears a workspace given by an
            // earlier -w.
            r.startup.workspace = next();
            continue;
        }
        // A lone "-" counts as unknown too. An empty argument skips this test and becomes the
        // file.
        if (!a.empty() && a[0] == '-') {
            r.unknown_options.push_back(a);
            continue;
        }
        r.startup.file = a;
    }
    return r;
}

// Only LANG_JAPANESE selects the Japanese text; every other language gets English.
std::string cli_text(const char* ja, const char* en) {
    return std::string(current_language() == LANG_JAPANESE ? ja : en);
}

std::string version_text() { return std::string(PROGRAM_NAME) + " " + VERSION + "\n"; }

std::string unknown_option_text(const std::string& option) {
    return fill_placeholders(cli_text("pebblenotes: 不明なオプション {other}（--help を参照）",
                                      "pebblenotes: unknown option {other} (see --help)"),
                             {{"other", option}});
}

std::string logo_error_message(const std::string& error) {
    return fill_placeholders(cli_text("pebblenotes: ロゴを書き出せませんでした: {e}", "pebblenotes: couldn't write the logo: {e}"),
                             {{"e", error}});
}

std::string wrote_logo_text(uint32_t size, const std::string& path) {
    return fill_placeholders(cli_text("{path} に {size}×{size} のロゴを書き出しました", "Wrote a {size}×{size} logo to {path}"),
                             {{"size", size}, {"path", path}});
}

// Both texts hold {version} and {config}, which are filled after the language is chosen; a final
// newline is added after filling.
std::string help_text(const std::string& config_path) {
    static const char* const en =
        "Pebblenotes {version} — a local-first Markdown note editor\n"
        "\n"
        "Usage:\n"
        "    pebblenotes                              Start the app\n"
        "    pebblenotes <file.md>                    Start with this Markdown file open\n"
        "    pebblenotes -s, --search <words>         Start with search results shown\n"
        "    pebblenotes -w, --workspace <dir>        Use another workspace for this session\n"
        "    pebblenotes --fonts                      List the fonts that will be used\n"
        "    pebblenotes --export-icon <png> [size]\n"
        "                                             Write the app logo as a PNG (default 512px)\n"
        "    pebblenotes --export-icons <dir>         Write all packaging icons (PNG / ICO / ICNS / BMP)\n"
        "    pebblenotes -h, --help                   Show this help\n"
        "    pebblenotes -V, --version                Show the version\n"
        "\n"
        "Data:\n"
        "    Notes     .md files in the workspace folder (default ~/Documents/work)\n"
        "    Settings  {config}\n"
        "\n"
        "Environment:\n"
        "    ANTHROPIC_API_KEY   API key for Claude (the settings can hold it too)\n"
        "    OPENAI_API_KEY      API key for OpenAI (the settings can hold it too)\n"
        "    PEBBLE_NOTES_LANG   Display language by code (ja, en, zh-Hans, ar, hi, ... one of 57);\n"
        "                        otherwise the system's language is followed\n"
        "\n"
        "Your notes are plain Markdown files: any editor can open them, and they stay yours.";
    static const char* const ja =
        "Pebblenotes {version} — ローカル Markdown ノートエディタ\n"
        "\n"
        "使い方:\n"
        "    pebblenotes                              GUI を起動する\n"
        "    pebblenotes <file.md>                    指定した Markdown を開いた状態で起動する\n"
        "    pebblenotes -s, --search <語>            検索結果を表示した状態で起動する\n"
        "    pebblenotes -w, --workspace <dir>        ワークスペースを一時的に切り替えて起動する\n"
        "    pebblenotes --fonts                      選ばれるフォントを一覧する\n"
        "    pebblenotes --export-icon <png> [size]\n"
        "                                             アプリロゴを PNG に書き出す（既定 512px）\n"
        "    pebblenotes --export-icons <dir>         配布用アイコン一式（PNG / ICO / ICNS / BMP）を書き出す\n"
        "    pebblenotes -h, --help                   このヘルプを表示する\n"
        "    pebblenotes -V, --version                バージョンを表示する\n"
        "\n"
        "データの場所:\n"
        "    ノート    ワークスペースのフォルダにある .md ファイル（既定 ~/ドキュメント/work）\n"
        "    設定      {config}\n"
        "\n"
        "環境変数:\n"
        "    ANTHROPIC_API_KEY   Claude の API キー（設定画面でも保存できます）\n"
        "    OPENAI_API_KEY      OpenAI の API キー（設定画面でも保存できます）\n"
        "    PEBBLE_NOTES_LANG   表示言語をコードで指定（ja, en, zh-Hans, ar, hi など 57 言語）。\n"
        "                        指定がなければ OS の言語に従います\n"
        "\n"
        "ノートはただの Markdown ファイルです。どのエディタでも開けて、いつまでもあなたのものです。";
    return fill_placeholders(cli_text(ja, en), {{"version", VERSION}, {"config", config_path}}) + "\n";
}
