/*
 * Renders glyphs into 8-bit alpha bitmaps with a FreeType library of its own. faces_ holds one
 * Face per bytes object and face index, opened on first use and kept, failures included, until
 * clear; each Face keeps a FreeType size per pixel height. Every public call goes through face(),
 * which finds or opens the face and activates the size of options.pixel_height before any lookup,
 * so metrics and glyphs always follow the options passed. render turns a character into a glyph
 * index and render_glyph loads, optionally emboldens or slants, renders and copies the rows.
 */
#include "fonts/glyph_raster.hpp"

#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H

namespace {
// FreeType's 26.6 fixed point rounded up to whole pixels.
long ceil_pixels(FT_Pos x) { return ((x + 63) & -64) / 64; }

void* ft_alloc(FT_Memory, long size) { return std::malloc(static_cast<size_t>(size)); }
void ft_free(FT_Memory, void* block) { std::free(block); }
void* ft_realloc(FT_Memory, long, long new_size, void* block) {
    return std::realloc(block, static_cast<size_t>(new_size));
}
}  // namespace

// A library made as the atlas builder makes its own: the default modules and no properties
// read from the environment, so hinting and rendering are the same.
struct GlyphRasterizer::Library {
    // FreeType keeps a pointer to this record; as a member it is destroyed only after ~Library's
    // body has released the library.
    FT_MemoryRec_ memory{};
    FT_Library library = nullptr;
    Library() {
        memory.alloc = &ft_alloc;
        memory.free = &ft_free;
        memory.realloc = &ft_realloc;
        // A null library makes face() return nothing for every call.
        if (FT_New_Library(&memory, &library) != 0) {
            library = nullptr;
            return;
        }
        // FT_New_Library adds no drivers or renderers; this adds the default ones.
        FT_Add_Default_Modules(library);
    }
    ~Library() {
        if (library) FT_Done_Library(library);
    }
};

// One face opened once, with a size object per pixel height asked for (FreeType frees the
// sizes with the face).
struct GlyphRasterizer::Face {
    // Holding the bytes keeps the memory FreeType reads alive while the face is cached.
    FontBytes bytes;
    FT_Face face = nullptr;
    std::map<int, FT_Size> sizes;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    // Makes the size of `pixel_height` (ascender to descender) the face's current one.
    bool use_size(int pixel_height) {
        // A cached size only needs to become the current one again.
        if (auto it = sizes.find(pixel_height); it != sizes.end()) return FT_Activate_Size(it->second) == 0;
        FT_Size size = nullptr;
        if (FT_New_Size(face, &size) != 0 || FT_Activate_Size(size) != 0) return false;
        FT_Size_RequestRec req{};
        // REAL_DIM sizes by ascender minus descender, not the em; pixel_height 16 requests 1024 in
        // 26.6 units.
        req.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        req.height = static_cast<FT_Long>(pixel_height) * 64;
        FT_Request_Size(face, &req);
        sizes[pixel_height] = size;
        return true;
    }
};

GlyphRasterizer::GlyphRasterizer() : library_(std::make_unique<Library>()) {}

// clear in the body frees every face before any member, library_ included, is destroyed.
GlyphRasterizer::~GlyphRasterizer() { clear(); }

void GlyphRasterizer::clear() { faces_.clear(); }

GlyphRasterizer::Face* GlyphRasterizer::face(const FontBytes& bytes, uint32_t face_index,
                                             const RasterOptions& options) {
    if (!bytes || !library_->library) return nullptr;
    // Keyed by the bytes object's address: equal bytes in two objects open two faces. The Face
    // holds the bytes, so the address cannot be reused while the entry exists.
    const Key key{bytes.get(), face_index};
    auto it = faces_.find(key);
    if (it == faces_.end()) {
        auto f = std::make_unique<Face>();
        f->bytes = bytes;
        if (FT_New_Memory_Face(library_->library, reinterpret_cast<const FT_Byte*>(bytes->data()),
                               static_cast<FT_Long>(bytes->size()), static_cast<FT_Long>(face_index), &f->face) != 0) {
            f->face = nullptr;
        } else if (FT_Select_Charmap(f->face, FT_ENCODING_UNICODE) != 0) {
            FT_Done_Face(f->face);
            f->face = nullptr;
        }
        // A face that does not open is remembered as such (no FreeType face).
        it = faces_.emplace(key, std::move(f)).first;
    }
    Face* f = it->second.get();
    // Nothing when the face did not open or the size could not be made current.
    return f->face && f->use_size(options.pixel_height) ? f : nullptr;
}

bool GlyphRasterizer::opens(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options) {
    return face(bytes, face_index, options) != nullptr;
}

bool GlyphRasterizer::has_glyph(const FontBytes& bytes, uint32_t face_index, const RasterOptions& options,
                                char32_t c) {
    Face* f = face(bytes, face_index, options);
    // Uses the current map, the Unicode one selected at open.
    return f && FT_Get_Char_Index(f->face, static_cast<FT_ULong>(c)) != 0;
}

std::optional<std::pair<float, float>> GlyphRasterizer::ascent_descent(const FontBytes& bytes, uint32_t face_index,
                                                                       const RasterOptions& options) {
    Face* f = face(bytes, face_index, options);
    if (!f) return std::nullopt;
    const FT_Size_Metrics& m = f->face->size->metrics;
    // Rounded up toward positive: ascender 912 (14.25 px) gives 15, descender -208 (-3.25 px)
    // gives -3.
    return std::make_pair(static_cast<float>(ceil_pixels(m.ascender)), static_cast<float>(ceil_pixels(m.descender)));
}

std::optional<RasterGlyph> GlyphRasterizer::render(const FontBytes& bytes, uint32_t face_index,
                                                   const RasterOptions& options, char32_t c) {
    Face* f = face(bytes, face_index, options);
    if (!f) return std::nullopt;
    const FT_UInt index = FT_Get_Char_Index(f->face, static_cast<FT_ULong>(c));
    // Index 0 is the missing glyph, treated as no glyph.
    if (index == 0) return std::nullopt;
    return render_glyph(bytes, face_index, options, index);
}

std::optional<RasterGlyph> GlyphRasterizer::render_glyph(const FontBytes& bytes, uint32_t face_index,
                                                         const RasterOptions& options, uint32_t glyph) {
    Face* f = face(bytes, face_index, options);
    if (!f) return std::nullopt;
    // FT_LOAD_NO_BITMAP skips embedded bitmap strikes so outlines are loaded; light_hinting picks
    // the light target.
    const FT_Int32 load_flags =
        FT_LOAD_NO_BITMAP | (options.light_hinting ? FT_LOAD_TARGET_LIGHT : FT_LOAD_TARGET_NORMAL);
    // Glyph indices at or past the face's count are refused before loading.
    if (glyph >= static_cast<uint32_t>(f->face->num_glyphs) || FT_Load_Glyph(f->face, glyph, load_flags) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = f->face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE && slot->format != FT_GLYPH_FORMAT_BITMAP) return std::nullopt;
    if (options.bold) FT_GlyphSlot_Embolden(slot);
    if (options.oblique) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bm = slot->bitmap;
    RasterGlyph g;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.offset_x = slot->bitmap_left;
    // bitmap_top is measured upward from the baseline; negated it gives a downward offset, e.g. 12
    // becomes -12.
    g.offset_y = -slot->bitmap_top;
    g.advance_x = static_cast<float>(ceil_pixels(slot->advance.x));
    // Zero-filled width × height bytes, one per pixel, rows without padding.
    g.alpha.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
    const unsigned char* src = bm.buffer;
    // The source moves one pitch per row, which can exceed the width.
    for (int y = 0; y < g.height; ++y, src += bm.pitch) {
        uint8_t* dst = g.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width);
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::memcpy(dst, src, static_cast<size_t>(g.width));
        } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Bit 7 of each byte is the leftmost pixel: x = 10 reads byte 1 with mask 0x20.
            for (int x = 0; x < g.width; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            return std::nullopt;  // colour bitmaps are never loaded (outlines only)
        }
    }
    return g;
}
