#pragma once
// The candidate tables of wanted fonts and the choice of fonts for a pairing and a script.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fonts/font_index.hpp"
#include "i18n/languages.hpp"
#include "storage/config.hpp"  // FontPairing

using CandidateList = std::span<const FontCandidate>;

extern const CandidateList LATIN_SANS_FONTS;
extern const CandidateList LATIN_SERIF_FONTS;
extern const CandidateList LATIN_MONO_FONTS;
extern const CandidateList WIDE_FONTS;

enum class CjkVariant : uint8_t { Jp, Sc, Tc, Kr };
// CjkSc, CjkTc and CjkKr give their variant; every other script gives Jp.
CjkVariant cjk_variant(Script script);
bool is_cjk_script(Script script);

// One kind of CJK table (sans, serif or mono), one list per variant.
struct CjkTables {
    CandidateList jp, sc, tc, kr;
};
extern const CjkTables CJK_SANS_FONTS;
extern const CjkTables CJK_SERIF_FONTS;
extern const CjkTables CJK_MONO_FONTS;
// The variant's table followed by the Japanese one (the Japanese table alone for Jp).
std::vector<FontCandidate> cjk_candidate_list(CjkVariant variant, const CjkTables& tables);

// A script that needs a font of its own: a sample character and the fonts to try.
struct ScriptFontList {
    Script script;
    char32_t sample;
    CandidateList rows;
};
// Nothing for Latin, Cyrillic, Greek and the CJK scripts (the main fonts serve them).
const ScriptFontList* script_font_list(Script script);
inline constexpr Script OTHER_SCRIPTS[] = {
    Script::Arabic, Script::Hebrew, Script::Devanagari, Script::Bengali, Script::Tamil,
    Script::Telugu, Script::Thai,   Script::Myanmar,    Script::Ethiopic,
};

// The main fonts of a pairing; each field the first candidate of its list that resolves.
struct PairingFonts {
    std::optional<FontFile> latin, ui, mono, cjk;
};

// The first candidate whose file is found, parses as its face and maps `c`.
std::optional<FontFile> first_font_covering(const FontIndex& index, CandidateList candidates, char32_t c);
// The first candidate of the list that find_font_file resolves.
std::optional<FontFile> first_font_found(const FontIndex& index, CandidateList candidates);
// For each script in order, its covering font; scripts without one are left out.
std::vector<std::pair<Script, FontFile>> script_font_candidates(std::span<const Script> scripts, const FontIndex& index);
// The fonts of a pairing (never Auto: callers resolve it by the theme first) for a script.
PairingFonts choose_font_candidates(const FontIndex& index, FontPairing pairing, Script script);
