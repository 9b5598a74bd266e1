#pragma once
// The program's command line: what it asks for, read without side effects so it can be
// tested; run_program carries it out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line hands to the window.
struct StartupArgs {
    std::string query;
    std::optional<std::string> file;
    std::optional<std::string> workspace;
};

enum class CliJob : uint8_t { Window, Help, Version, Fonts, ExportIcon, ExportIcons };

struct CliRequest {
    CliJob job = CliJob::Window;
    StartupArgs startup;
    std::vector<std::string> unknown_options;  // in the order met, before any job ended reading
    std::string export_path;                   // --export-icon file or --export-icons folder
    uint32_t export_size = 512;                // clamped to 16..4096
};

// Reads the arguments after the program's path.
CliRequest parse_command_line(const std::vector<std::string>& args);
// The --export-icon size rule: an unsigned decimal with an optional "+", else 512; clamped.
uint32_t parse_icon_size(const std::optional<std::string>& arg);

// Command-line texts are Japanese only when the interface language is Japanese.
std::string cli_text(const char* ja, const char* en);
std::string help_text(const std::string& config_path);
std::string version_text();
std::string unknown_option_text(const std::string& option);
std::string logo_error_message(const std::string& error);
std::string wrote_logo_text(uint32_t size, const std::string& path);
