#pragma once
// Copies of a font with more code points mapped to its glyphs: a new `cmap` subtable that also
// maps a block of code points base … base + glyph_count − 1 to glyphs 0 … glyph_count − 1. Tests
// make fonts of the user's own with them, whose glyphs sit at private-use code points. Every
// read of the font file is checked against its length.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "text/result.hpp"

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
