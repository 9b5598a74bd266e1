#pragma once
// Single glyphs rasterised the way the interface's atlas builder rasterises a whole atlas:
// FreeType sized by the face's whole line height (real dimensions), outlines only, normal or
// light hinting, synthetic bold and slant from FreeType's helpers, 8-bit coverage. A glyph
// added to a built atlas from here looks exactly as it would after a full rebuild.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fonts/font_face.hpp"

struct RasterOptions {
    int pixel_height = 14;  // the face's ascender to descender, in pixels
    bool light_hinting = false;
    bool bold = false;     // emboldened as drawn
    bool oblique = false;  // slanted as drawn
};

struct RasterGlyph {
    int width = 0, height = 0;
    int offset_x = 0;  // from the pen position to the left of the bitmap
    int offset_y = 0;  // from the baseline to the top of the bitmap (negative above it)
    float advance_x = 0;
    std::vector<uint8_t> alpha;  // width * height coverage values, rows top to bottom
};

class GlyphRasterizer {
public:
    GlyphRasterizer();
    ~GlyphRasterizer();
    GlyphRasterizer(const GlyphRasterizer&) = delete;
    GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

    // False when FreeType cannot open the face.
    bool opens(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options);
    // True when the face's Unicode character map sends `c` to a glyph.
    bool has_glyph(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options, char32_t c);
    // The glyph of `c`; nothing when the face lacks it or FreeType cannot load or render it.
    std::optional<RasterGlyph> render(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options,
                                      char32_t c);
    // The glyph of id `glyph` (as shaping gives it); nothing when the face has no such glyph or
    // FreeType cannot load or render it.
    std::optional<RasterGlyph> render_glyph(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options,
                                            uint32_t glyph);
    // The face's ascender and descender at the size, in whole pixels (rounded up, as the atlas
    // builder measures them).
    std::optional<std::pair<float, float>> ascent_descent(const FontBytes& bytes, uint32_t face_index,
                                                          const RasterOptions& options);
    // Closes every face opened so far (they are opened again when needed).
    void clear();
    size_t open_faces() const { return faces_.size(); }

private:
    struct Face;
    Face* face(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options);

    struct Library;
    std::unique_ptr<Library> library_;
    using Key = std::pair<const void*, uint32_t>;  // font data, face index
    std::map<Key, std::unique_ptr<Face>> faces_;
};
