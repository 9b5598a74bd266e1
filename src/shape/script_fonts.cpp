/*
 * Turns grouped script font files into shaping fonts in a registry. make_shaping_font wraps a
 * file's shared bytes in a HarfBuzz font, register_face checks the face and appends a ScriptFont
 * under the registry's write lock, and load_script_fonts_into registers each file's regular face
 * and then its bold face. The files come back with draws_shaped_glyphs set on those that were
 * registered, and a bold face that could not be registered is dropped. load_script_fonts does the
 * same into the process-wide SCRIPT_FONTS.
 */
#include "shape/script_fonts.hpp"

#include <mutex>

#include <hb.h>

#include "fonts/font_face.hpp"

std::shared_ptr<hb_font_t> make_shaping_font(FontBytes data, uint32_t face_index) {
    // Files above UINT32_MAX bytes are refused because the blob's length is passed as an unsigned.
    if (!data || data->size() > UINT32_MAX) return nullptr;
    // The blob reads the bytes in place; it holds its own reference to them.
    auto* keep = new FontBytes(data);
    hb_blob_t* blob = hb_blob_create(data->data(), static_cast<unsigned>(data->size()), HB_MEMORY_MODE_READONLY, keep,
                                     [](void* p) { delete static_cast<FontBytes*>(p); });
    hb_face_t* face = hb_face_create(blob, face_index);
    // The face holds its own reference to the blob, so the local one is released; the bytes stay
    // alive until the last HarfBuzz object over them is destroyed.
    hb_blob_destroy(blob);
    // A face HarfBuzz cannot parse, or a face_index past the file's faces, reports no glyphs and
    // is refused.
    if (hb_face_get_glyph_count(face) == 0) {
        hb_face_destroy(face);
        return nullptr;
    }
    hb_font_t* font = hb_font_create(face);
    hb_face_destroy(face);
    // The font is only read once it is in the registry, so it is frozen before being shared.
    hb_font_make_immutable(font);
    return std::shared_ptr<hb_font_t>(font, [](hb_font_t* f) { hb_font_destroy(f); });
}

namespace {

// One face registered in `registry` for the scripts `shaped`; false when it cannot be shaped.
bool register_face(const FontBytes& data, uint32_t face_index, const std::vector<Script>& shaped, bool bold,
                   ScriptFontRegistry& registry) {
    if (shaped.empty() || !data) return false;
    auto face = FontFace::open(data, face_index);
    if (!face) return false;
    const uint32_t glyph_count = face->glyph_count();
    if (glyph_count == 0) return false;
    std::shared_ptr<hb_font_t> font = make_shaping_font(data, face_index);
    if (!font) return false;
    std::unique_lock lock(registry.mutex);
    if (registry.poisoned) return false;
    try {
        // The font's position in the list becomes its font number in GlyphSlots; it is read under
        // the write lock, so two registrations never get the same index.
        const auto index = static_cast<uint32_t>(registry.fonts.size());
        registry.fonts.push_back(
            ScriptFont{std::move(font), shaped, glyph_count, data, face_index, &registry.slots, index, bold});
    } catch (...) {
        // A failed append poisons the registry, and from then on readers treat its font list as
        // empty.
        registry.poisoned = true;
        return false;
    }
    return true;
}

}  // namespace

std::vector<ScriptFontFile> load_script_fonts_into(std::vector<ScriptFontFile> files, ScriptFontRegistry& registry) {
    std::vector<ScriptFontFile> out;
    for (ScriptFontFile& file : files) {
        if (!file.data) continue;  // unreadable: left out
        std::vector<Script> shaped;
        for (Script s : file.scripts)
            if (s != Script::Ethiopic) shaped.push_back(s);
        file.draws_shaped_glyphs = register_face(file.data, file.face_index, shaped, false, registry);
        // The family's bold face, shaped on its own for bold text.
        if (file.bold)
            file.bold->draws_shaped_glyphs = file.draws_shaped_glyphs &&
                                             register_face(file.bold->data, file.bold->face_index, shaped, true, registry);
        // A bold face that draws no shaped glyphs is removed from the returned file.
        if (file.bold && !file.bold->draws_shaped_glyphs) file.bold.reset();
        out.push_back(std::move(file));
    }
    return out;
}

std::vector<ScriptFontFile> load_script_fonts(const FontIndex& index) {
    return load_script_fonts_into(group_script_font_files(index), SCRIPT_FONTS);
}
