#pragma once
// Labels of the fonts in use and the font report that `--fonts` prints.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fonts/install.hpp"

// The file name of the font ("(not found)" in the interface language when there is none).
std::string font_label(const std::optional<FontFile>& font);
std::string font_label(const std::filesystem::path& path);
// "latin + ui", or the ui label alone when there is no Latin font.
std::string font_pair_label(const InstalledFonts& fonts);
std::vector<std::pair<Script, std::string>> script_font_labels(
    const std::vector<std::pair<Script, std::filesystem::path>>& fonts);

// The report name of a script ("Arabic", "Japanese", "HanSimplified" ...).
std::string_view script_report_name(Script script);

// The whole font report for the interface language's script: the recommended pairing of each
// theme, the fonts each pairing selects and the fonts of the other scripts. Headings in Japanese
// when the interface language is Japanese, else in English; theme and pairing names are
// interface texts.
std::string font_report_text(Script script);
std::string font_report_text_from(const FontIndex& index, Script script);
