#pragma once
// The font atlas's texture on the GPU (OpenGL), kept in step with the atlas manager: uploaded
// whole after a full build (or when the atlas grew taller) and only the band of rows with new
// glyphs after glyphs were added to the built atlas. It holds the atlas's 8-bit coverage as one
// red channel read as white with that alpha where the context can swizzle (OpenGL 3.3 and
// later; a quarter of the memory of RGBA), otherwise as RGBA made band by band; either samples
// to the same colours. No RGBA copy of the atlas is kept on the CPU.
#include "ui/font_atlas.hpp"

class FontTexture {
public:
    FontTexture() = default;
    FontTexture(const FontTexture&) = delete;
    FontTexture& operator=(const FontTexture&) = delete;

    // Uploads a change of the current context's atlas and makes the texture the atlas's.
    void update(FontAtlasManager::TextureChange change);
    bool made() const { return texture_ != 0; }
    // Deletes the texture (while the OpenGL context is current).
    void destroy();

private:
    void upload_whole();
    void upload_rows(int first, int end);

    unsigned texture_ = 0;
    int width_ = 0, height_ = 0;
    bool red_only_ = false;  // one channel, swizzled to white with alpha
    bool checked_ = false;
};
