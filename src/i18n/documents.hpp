#pragma once
// The program's built-in documents: the help (one Markdown text per language) and the licence
// notices shown in the About window, and the program's version.
#include <string_view>

inline constexpr std::string_view PROGRAM_NAME = "Pebblenotes";
inline constexpr std::string_view PROGRAM_VERSION = "1.0.2";

// The help document in the interface language: Japanese for Japanese, English for every other
// language.
std::string_view help_document();
// The help documents by language code ("ja", "en").
std::string_view help_document_for(std::string_view code);

// The licence notices of the components and fonts the program is built with (Markdown text,
// shown verbatim).
extern const std::string_view LICENSE_NOTICES;
