#pragma once
// Loading the script fonts for shaping: a covering font per script, a private-use block of
// code points per font, a copy of the font with a new `cmap` subtable that maps the block to
// the font's glyphs (so ImGui's rasteriser draws a glyph by code point), and a HarfBuzz face
// per font in the registry. Every read of a font file is checked against its length.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_index.hpp"
#include "fonts/install.hpp"  // ScriptFontFile
#include "shape/shaping.hpp"
#include "text/result.hpp"

inline constexpr uint32_t PRIVATE_USE_START = 0xF0000;

// Where a font of `glyph_count` glyphs goes when the next free code point is `next_free`:
// `base` (nothing when the block does not fit below U+10FFFD) and the next free code point
// after it (unchanged when there is no block). Blocks are rounded up to 256 code points and
// never reach U+FFFFE: a block that would is moved to U+100000.
struct BlockPlacement {
    std::optional<uint32_t> base;
    uint32_t next_free = 0;
};
BlockPlacement place_private_use_block(uint32_t next_free, uint32_t glyph_count);

// One mapping of a `cmap` subtable.
struct CmapPair {
    uint32_t code_point = 0;
    uint32_t glyph = 0;
};
// One format-12 group.
struct CmapGroup {
    uint32_t start_char = 0;
    uint32_t end_char = 0;
    uint32_t start_glyph = 0;
    friend bool operator==(const CmapGroup&, const CmapGroup&) = default;
};

// The (code point, glyph) pairs of the face's Unicode subtables (platform 0; 3/1; 3/10 in
// format 12 or 13), in the order of their encoding records, without the code points of the
// block base … base + glyph_count − 1 and without glyph 0.
Result<std::vector<CmapPair>> unicode_cmap_pairs(std::string_view file, uint32_t face_index, uint32_t base,
                                                 uint32_t glyph_count);
// The groups of the new subtable: the pairs (sorted by code point, the first of equal code
// points kept, code points inside the block dropped) joined into runs, plus the block's own
// group (base … base + glyph_count − 1 from glyph 0), sorted by start code point.
std::vector<CmapGroup> private_use_cmap_groups(std::vector<CmapPair> pairs, uint32_t base, uint32_t glyph_count);
// How the font file changes so that its face `face_index` has a new `cmap` table: the old
// encoding records (each (3, 10) record pointing at a new format-12 subtable holding `groups`,
// one inserted when there was none), the old subtables, the new subtable. The new table is
// appended to the file (after zeros up to a multiple of four bytes, and followed by zeros to
// the next) and the face's `cmap` record pointed at it; nothing else changes.
struct PrivateUseEdit {
    uint64_t size = 0;                    // the changed file's length
    std::vector<MappedFile::Edit> edits;  // the record's offset and length, the new table
};
Result<PrivateUseEdit> private_use_edit(std::string_view file, uint32_t face_index,
                                        const std::vector<CmapGroup>& groups);
// The changed file as bytes in memory.
std::string apply_private_use_edit(std::string_view file, const PrivateUseEdit& edit);
Result<std::string> write_private_use_copy(std::string_view file, uint32_t face_index,
                                           const std::vector<CmapGroup>& groups);
// All of the above for one font.
Result<PrivateUseEdit> make_private_use_edit(std::string_view file, uint32_t face_index, uint32_t base,
                                             uint32_t glyph_count);
Result<std::string> make_private_use_copy(std::string_view file, uint32_t face_index, uint32_t base,
                                          uint32_t glyph_count);
// The changed font over `file` (the bytes of the file at `path`): the file mapped again with the
// edit written over it, so the glyph data stays shared with the file and only the changed pages
// are the program's own; bytes in memory when `file` is not a mapped file or the file changed.
FontBytes private_use_font_bytes(const FontBytes& file, const std::filesystem::path& path,
                                 const PrivateUseEdit& edit);

// A HarfBuzz font over `data` (kept alive by the font) for the face; null when HarfBuzz
// cannot make one.
std::shared_ptr<hb_font_t> make_shaping_font(FontBytes data, uint32_t face_index);

// Finds the covering font of each script, makes the private-use copies and registers a
// shaping face for each font that serves a shaped script. Returns the script font files
// (data: the copy, or the file's own bytes when the font shapes nothing).
std::vector<ScriptFontFile> load_script_fonts(const FontIndex& index);
// The same into a given registry, from given grouped files (group_script_font_files).
std::vector<ScriptFontFile> load_script_fonts_into(std::vector<ScriptFontFile> files, ScriptFontRegistry& registry);
