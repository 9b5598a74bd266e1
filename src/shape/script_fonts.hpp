#pragma once
// Loading the script fonts for shaping: a covering font per script and a HarfBuzz face per font
// in the registry. The shaped glyphs are drawn by glyph id (the font atlas rasterises each slot's
// glyph from the font's own bytes), so the fonts are registered as their files are.
#include <cstdint>
#include <vector>

#include "fonts/font_index.hpp"
#include "fonts/install.hpp"  // ScriptFontFile
#include "shape/shaping.hpp"

// A HarfBuzz font over `data` (kept alive by the font) for the face; null when HarfBuzz
// cannot make one.
std::shared_ptr<hb_font_t> make_shaping_font(FontBytes data, uint32_t face_index);

// Finds the covering font of each script and registers a shaping face for each font that
// serves a shaped script. Returns the script font files (those registered marked as drawing
// shaped glyphs).
std::vector<ScriptFontFile> load_script_fonts(const FontIndex& index);
// The same into a given registry, from given grouped files (group_script_font_files).
std::vector<ScriptFontFile> load_script_fonts_into(std::vector<ScriptFontFile> files, ScriptFontRegistry& registry);
