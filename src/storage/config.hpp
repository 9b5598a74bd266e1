#pragma once
// The settings record, its enumerations, and the settings file config.json: where it lives,
// how it is read (strictly: any fault makes the whole file unusable and yields the defaults)
// and how it is written (pretty-printed, fixed key order, through a temporary file).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.hpp"

// ---- Enumerations, held as one-byte codes and stored by name ----

enum class Theme : uint8_t { KeepLight, KeepDark, Paper, Nord, Solarized, Terminal };
enum class FontPairing : uint8_t { Auto, Gothic, Mincho, Mono, LatinFirst };
enum class ViewMode : uint8_t { Edit, Preview, Split };
enum class Provider : uint8_t { AnthropicApi, ClaudeSubscription, OpenAiApi, ChatGptSubscription };
// The reasoning effort levels; the settings keep the effort as text (`Config::effort`).
enum class Effort : uint8_t { Low, Medium, High, XHigh, Max };
enum class PaperSize : uint8_t { A4, A3, B5, Letter, Legal };
enum class TextSize : uint8_t { Small, Medium, Large };
enum class ExportFormat : uint8_t { Html, Pdf };

inline constexpr std::array<Theme, 6> ALL_THEMES = {Theme::KeepLight, Theme::KeepDark, Theme::Paper,
                                                    Theme::Nord,      Theme::Solarized, Theme::Terminal};
inline constexpr std::array<FontPairing, 5> ALL_FONT_PAIRINGS = {
    FontPairing::Auto, FontPairing::Gothic, FontPairing::Mincho, FontPairing::Mono, FontPairing::LatinFirst};
inline constexpr std::array<ViewMode, 3> ALL_VIEW_MODES = {ViewMode::Edit, ViewMode::Preview, ViewMode::Split};
inline constexpr std::array<Provider, 4> ALL_PROVIDERS = {Provider::AnthropicApi, Provider::ClaudeSubscription,
                                                          Provider::OpenAiApi, Provider::ChatGptSubscription};
inline constexpr std::array<Effort, 5> ALL_EFFORTS = {Effort::Low, Effort::Medium, Effort::High, Effort::XHigh,
                                                      Effort::Max};
inline constexpr std::array<PaperSize, 5> ALL_PAPER_SIZES = {PaperSize::A4, PaperSize::A3, PaperSize::B5,
                                                             PaperSize::Letter, PaperSize::Legal};
inline constexpr std::array<TextSize, 3> ALL_TEXT_SIZES = {TextSize::Small, TextSize::Medium, TextSize::Large};
inline constexpr std::array<ExportFormat, 2> ALL_EXPORT_FORMATS = {ExportFormat::Html, ExportFormat::Pdf};

// The name written to the file ("keep-light", "latin-first", "open-ai-api", "A4", "Html"...).
// A code outside the enumeration gets the name of its first value.
std::string_view theme_name(Theme v);
std::string_view font_pairing_name(FontPairing v);
std::string_view view_mode_name(ViewMode v);
std::string_view provider_name(Provider v);
std::string_view effort_name(Effort v);  // "low", "medium", "high", "xhigh", "max"
std::string_view paper_size_name(PaperSize v);
std::string_view text_size_name(TextSize v);
std::string_view export_format_name(ExportFormat v);

// Name to value, case-sensitive; an unknown name is an error. The themes also accept the
// older names "light" and "dark".
Result<Theme> theme_from_name(std::string_view name);
Result<FontPairing> font_pairing_from_name(std::string_view name);
Result<ViewMode> view_mode_from_name(std::string_view name);
Result<Provider> provider_from_name(std::string_view name);
Result<Effort> effort_from_name(std::string_view name);
Result<PaperSize> paper_size_from_name(std::string_view name);
Result<TextSize> text_size_from_name(std::string_view name);
Result<ExportFormat> export_format_from_name(std::string_view name);

// ---- The record ----

inline constexpr std::string_view DEFAULT_MODEL = "claude-opus-5";
inline constexpr std::string_view DEFAULT_OPENAI_MODEL = "gpt-6-astra";
inline constexpr std::string_view DEFAULT_OPENAI_BASE_URL = "https://api.openai.com/v1";
inline constexpr std::string_view DEFAULT_EFFORT = "medium";

inline constexpr float FONT_SIZE_MIN = 10.0f, FONT_SIZE_MAX = 26.0f;
inline constexpr float EDITOR_FONT_SIZE_MIN = 10.0f, EDITOR_FONT_SIZE_MAX = 30.0f;
inline constexpr float SIDEBAR_WIDTH_MIN = 180.0f, SIDEBAR_WIDTH_MAX = 560.0f;
inline constexpr float SPLIT_RATIO_MIN = 0.2f, SPLIT_RATIO_MAX = 0.8f;
inline constexpr uint32_t MAX_TOKENS_MIN = 1024, MAX_TOKENS_MAX = 128000;

struct PrintOptions {
    PaperSize paper = PaperSize::A4;
    bool landscape = false;
    TextSize text_size = TextSize::Medium;
    bool header = true;

    bool operator==(const PrintOptions&) const = default;
};

// All user settings. The members are in the order of the keys in the file; each key is the
// member's name. Default member values are the defaults of the file, except `workspace`,
// which `default_config` fills from `default_workspace`.
struct Config {
    std::filesystem::path workspace;
    std::optional<uint8_t> language;  // row of LANGUAGES; none: detect from the system
    std::vector<std::string> pinned_languages = {"en", "zh-Hans", "es", "fr", "de", "ja", "pt", "ru"};
    bool show_pinned_languages = true;
    Theme theme = Theme::KeepLight;
    FontPairing font_pairing = FontPairing::Auto;
    float font_size = 14.0f;
    float editor_font_size = 15.0f;
    float sidebar_width = 260.0f;
    float split_ratio = 0.5f;
    std::optional<std::string> last_open;  // workspace-relative, '/'-separated
    ViewMode pane = ViewMode::Split;
    std::vector<std::string> ignore_dirs;
    Provider provider = Provider::AnthropicApi;
    std::string api_key;
    std::string model = std::string(DEFAULT_MODEL);
    std::string openai_api_key;
    std::string openai_model = std::string(DEFAULT_OPENAI_MODEL);
    std::string openai_base_url = std::string(DEFAULT_OPENAI_BASE_URL);
    std::string claude_cli;
    std::string claude_cli_model;
    std::string codex_cli;
    std::string codex_model;
    uint32_t max_tokens = 32768;
    std::string effort = std::string(DEFAULT_EFFORT);
    bool show_thinking = false;
    bool llm_panel_open = false;
    PrintOptions print;
    ExportFormat export_format = ExportFormat::Html;
    std::optional<std::filesystem::path> export_dir;

    bool operator==(const Config&) const = default;
};

// The 30 keys of the file, in their fixed order.
inline constexpr std::array<std::string_view, 30> CONFIG_KEYS = {
    "workspace", "language", "pinned_languages", "show_pinned_languages", "theme",
    "font_pairing", "font_size", "editor_font_size", "sidebar_width", "split_ratio",
    "last_open", "pane", "ignore_dirs", "provider", "api_key",
    "model", "openai_api_key", "openai_model", "openai_base_url", "claude_cli",
    "claude_cli_model", "codex_cli", "codex_model", "max_tokens", "effort",
    "show_thinking", "llm_panel_open", "print", "export_format", "export_dir",
};

// ---- Files and folders ----

// {config root}/pebblenotes/config.json. When that folder does not exist and a folder of the
// older name "pebble-notes" does, that folder is first renamed into place (failure ignored).
std::filesystem::path config_path();

// The first existing folder of {home}/ドキュメント/work, {documents}/work and {home}/Pebblenotes;
// {documents}/work when none exists.
std::filesystem::path default_workspace();

// A workspace folder as a user typed it, made absolute as they would read it: "~" and a
// relative path from the home folder; "." and ".." components and a final "/" removed.
std::filesystem::path workspace_from_typed(const std::filesystem::path& typed);

// Every key at its default, `workspace` from `default_workspace`.
Config default_config();

// Turns the file's text into a record (not yet normalised). Any fault is an error: text that
// is not UTF-8, a byte-order mark, malformed JSON, text after the value, a key given twice, a
// value of the wrong type or an unknown name. Error messages never quote the file's values.
Result<Config> read_config(std::string_view text);

// Loaded settings values made usable: blank model names and base URL take their defaults, an
// unknown effort becomes "medium", sizes and the token limit are clamped, a non-finite split
// ratio becomes 0.5 and an empty workspace becomes the default workspace.
void normalize_config(Config& config);

struct LoadedConfig {
    Config config;
    // Why an existing settings file could not be used, empty when it was read or is absent.
    // Names the fault only (never a value from the file). Such a file is kept aside as
    // "config.json.bad-{YYYYMMDD-HHMMSS}" by the next `save_config`.
    std::string problem;
};
// Reads and normalises the settings; never fails and never writes (the defaults when the file
// is missing or unusable, with the reason in `problem`).
LoadedConfig load_config_reporting();
Config load_config();

// The file's exact text for a record: fixed key order, two-space indentation, no final line
// break. Fails only for a path that is not valid UTF-8.
Result<std::string> serialize_config(const Config& config);

// Writes the whole record to `config_path()`: creates the folder (mode 0700), keeps an
// existing file that cannot be read or parsed aside under "config.json.bad-{timestamp}" so it
// is never overwritten, then replaces the file (mode 0600) through `write_via_tmp`. On failure
// the previous file is left as it was.
Status save_config(const Config& config);

// save_config on a thread of its own, for writes the frame should not wait for (the note just
// opened recorded as the last one). Its failure is not reported, as no settings write's is.
// Background writes land in the order asked for; several asked for before the thread got to
// them write only the last. save_config and load_config first wait for the background writes
// asked for before them, so an older write never lands over a newer one and a read sees them.
void save_config_in_background(const Config& config);
// Waits until every background write asked for so far is done.
void wait_for_background_config_writes();
// For tests: runs on the writing thread before each background write (a slow disk's stand-in).
void set_background_config_write_hook(std::function<void()> hook);

// Writes `bytes` to `path` through a temporary of its own beside it ("{name}.tmp{pid}-{random}",
// created exclusively with mode 0600, flushed to disk, then renamed over the target), so two
// running programs saving at once never share one.
Status write_via_tmp(const std::filesystem::path& path, std::string_view bytes);
