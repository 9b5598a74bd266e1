#pragma once
// Installing the fonts of a pairing: the font definitions (which font data is registered
// under which key, and the order of the proportional and monospace families) that the font
// atlas manager (ui/font_atlas.hpp) builds its atlas from, and the record of what was found.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fonts/candidates.hpp"
#include "fonts/font_face.hpp"
#include "fonts/font_index.hpp"
#include "i18n/languages.hpp"
#include "storage/config.hpp"  // FontPairing

// The style of a face: a family's regular face, or its bold, italic or bold italic face.
enum class FaceStyle : uint8_t { Regular, Bold, Italic, BoldItalic };
inline constexpr FaceStyle EMPHASIS_STYLES[] = {FaceStyle::Bold, FaceStyle::Italic, FaceStyle::BoldItalic};
constexpr bool is_bold(FaceStyle s) { return s == FaceStyle::Bold || s == FaceStyle::BoldItalic; }
constexpr bool is_italic(FaceStyle s) { return s == FaceStyle::Italic || s == FaceStyle::BoldItalic; }
constexpr FaceStyle face_style(bool bold, bool italic) {
    return bold ? (italic ? FaceStyle::BoldItalic : FaceStyle::Bold) : (italic ? FaceStyle::Italic : FaceStyle::Regular);
}

// Font data registered under a key: the bytes (null: read from `path` when the atlas is built)
// and the face inside the file.
struct FontSource {
    std::filesystem::path path;
    FontBytes data;
    uint32_t face_index = 0;
    // The face's own style; the atlas emboldens or slants a face that lacks the style asked for.
    FaceStyle style = FaceStyle::Regular;
    // A styled face stands in for the regular face under this key, which tells which characters
    // it has (so its file is read only when one of them is wanted).
    std::string regular_key{};
    // A font the shaping layer shapes with (shape/script_fonts.hpp): the glyph ids of shaped text
    // are this face's, so its emphasised families keep this face (emboldened or slanted as drawn)
    // instead of the family's own bold or italic file, whose glyph ids differ.
    bool draws_shaped_glyphs = false;
    // Drawn with the rasteriser's light hinting instead of the font's own hinting instructions
    // (those of the symbol fallback font pull its small pictures out of shape).
    bool light_hinting = false;
};

// The fonts by key and the families, each an ordered list of keys: a character is drawn with
// the first font of the family that has it.
struct FontDefinitions {
    std::map<std::string, FontSource> fonts;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
    // The emphasised proportional families, in the order of EMPHASIS_STYLES: for each font of
    // the proportional family, the key of the family's own face of that style where it has one,
    // else the font's own key; a shaped script font with its family's bold face ("{key}:bold")
    // has both in the bold styles, the bold face first. Empty: the proportional family.
    std::array<std::vector<std::string>, 3> emphasis;
    const std::vector<std::string>& family(FaceStyle style) const {
        if (style == FaceStyle::Regular) return proportional;
        const auto& keys = emphasis[static_cast<size_t>(style) - 1];
        return keys.empty() ? proportional : keys;
    }
};

// Keys of the program's own fallback faces (DejaVu Sans, DejaVu Sans Mono, Symbola).
inline constexpr const char* BUILTIN_SANS_KEY = "builtin-sans";
inline constexpr const char* BUILTIN_MONO_KEY = "Hack";
inline constexpr const char* BUILTIN_EMOJI_KEY = "builtin-emoji";
// The fallback faces and the default families: proportional = sans, emoji; monospace = mono,
// sans, emoji. Faces whose files are missing are left out.
FontDefinitions default_font_definitions();

// Which fonts were installed and which scripts they can show.
struct InstalledFonts {
    std::vector<std::pair<Script, std::filesystem::path>> script_fonts;
    std::vector<Script> covered_scripts;  // each at most once, in the order found
    std::optional<FontFile> latin, ui, mono, cjk;
};

// One font file that serves scripts of OTHER_SCRIPTS, with the bytes that get registered.
struct ScriptFontFile {
    std::vector<Script> scripts;
    std::filesystem::path path;
    FontBytes data;
    uint32_t face_index = 0;
    bool draws_shaped_glyphs = false;  // the shaping layer shapes with it
    // The family's own bold face, when it has one: bold text is shaped on it and drawn from its
    // glyphs, as bold Latin text is drawn from the Latin font's bold face.
    struct Bold {
        std::filesystem::path path;
        FontBytes data;
        uint32_t face_index = 0;
        bool draws_shaped_glyphs = false;
    };
    std::optional<Bold> bold{};
};
struct ScriptFontSet {
    std::vector<ScriptFontFile> files;
    // True when the shaping layer serves the script (it has a shaping face for it).
    std::function<bool(Script)> shaped;
};
// The covering font of each of OTHER_SCRIPTS, scripts sharing a file (same path and face)
// grouped into one entry, files in the order started; data = the file's own bytes; a file
// that cannot be read is left out. A file serving a script other than Ethiopic gets its
// family's bold face (found and read as styled_font_file finds it) where there is one.
std::vector<ScriptFontFile> group_script_font_files(const FontIndex& index);
// Replaces how the script fonts are made (the shaping layer installs its loader before the
// first install_fonts). Without one, the grouped files are registered as they are and no
// script counts as shaped.
void set_script_font_loader(std::function<ScriptFontSet(const FontIndex&)> loader);
// The script fonts of this process, made once from the index of the first call.
const ScriptFontSet& process_script_fonts(const FontIndex& index);

// Registers the font under `key` (replacing any font of that key) when its file reads and
// parses as the face, adding the CJK scripts whose probe characters (あ 汉 漢 한) it maps to
// `covered`. False when there is no font or it cannot be read or parsed.
bool add_font_with_coverage(std::vector<Script>& covered, FontDefinitions& defs, const std::string& key,
                            const std::optional<FontFile>& font);

// The face of `regular`'s family in another style, found through the index: the file whose
// name key is the regular file's key (without a final "regular") followed by the style's word
// ("bold"; "italic" or "oblique"; "bolditalic" or "boldoblique"); in a collection, the face
// that has a name of the regular face (read from `regular_bytes`). Nothing when the family has
// no such face.
std::optional<FontFile> styled_font_file(const FontIndex& index, const FontFile& regular, FaceStyle style,
                                         const FontBytes& regular_bytes);
// Fills the emphasised families of `defs` from its proportional family: each font's own bold,
// italic and bold italic faces where its family has them (registered as "{key}:bold",
// "{key}:italic", "{key}:bolditalic", read only when the atlas needs them), else the font itself.
// A shaped script font stays itself (its glyphs are those of text shaped on it), after its
// family's bold face in the bold styles where install_fonts_from registered one.
void add_emphasis_families(const FontIndex& index, FontDefinitions& defs);

// Replaces `defs` with the fonts of the pairing (never Auto) for the script: starts from the
// default definitions, adds "latin", "ui", "mono", "cjk", "wide" and "script{i}", and orders
// both families.
InstalledFonts install_fonts(FontDefinitions& defs, FontPairing pairing, Script script);
// The same over a given index and script fonts (what install_fonts runs).
InstalledFonts install_fonts_from(const FontIndex& index, const ScriptFontSet& script_fonts, FontDefinitions& defs,
                                  FontPairing pairing, Script script);

// The choices of install_fonts without registering anything; script_fonts from the covering
// font of each of OTHER_SCRIPTS; covered_scripts empty.
InstalledFonts resolve_report_fonts(FontPairing pairing, Script script);
InstalledFonts resolve_report_fonts_from(const FontIndex& index, FontPairing pairing, Script script);
