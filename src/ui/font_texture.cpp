/*
 * Keeps an OpenGL texture in step with the ImGui atlas's pixels. update() compares the change
 * reported by the atlas manager and the atlas's size with the size recorded at the last upload,
 * then either re-creates the whole image (upload_whole) or patches a band of rows (upload_rows).
 * The 8-bit coverage is stored either as one red channel swizzled to white with alpha, or as RGBA
 * converted in bands. update() holds a GlState while it uploads, then frees any RGBA copy of the
 * atlas and sets the texture id.
 */
#include "ui/font_texture.hpp"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
// Restores the unpack alignment and the bound texture when it goes.
struct GlState {
    GLint alignment = 4, texture = 0;
    GlState() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    }
    ~GlState() {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    }
};

// Coverage values as white pixels with that alpha (what ImGui's own RGBA copy holds).
void to_rgba(const uint8_t* alpha, size_t n, std::vector<uint32_t>& out) {
    out.resize(n);
    // IM_COL32 puts red in the lowest byte, so on a little-endian machine each word's bytes read
    // as R, G, B, A for GL_RGBA.
    for (size_t i = 0; i < n; ++i) out[i] = IM_COL32(255, 255, 255, alpha[i]);
}
}  // namespace

void FontTexture::destroy() {
    if (texture_ != 0) {
        GLuint t = texture_;
        glDeleteTextures(1, &t);
    }
    texture_ = 0;
    width_ = height_ = 0;
}

void FontTexture::update(FontAtlasManager::TextureChange change) {
    // Checked once, with the context current. A context older than 3.0 leaves major at 0, so
    // red_only_ is false. For example, 3.2 gives RGBA and 4.1 gives red only.
    if (!checked_) {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        red_only_ = major > 3 || (major == 3 && minor >= 3);
        checked_ = true;
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    GlState keep;
    // A size that differs means the atlas grew taller. After an RGBA-only upload the size is -1,
    // which never matches, so such an atlas is always uploaded whole.
    if (change.whole || texture_ == 0 || atlas->TexWidth != width_ || atlas->TexHeight != height_ ||
        !atlas->TexPixelsAlpha8) {
        upload_whole();
    } else if (!change.empty()) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        // For example, a band of rows 120–140 on a 128-row texture uploads rows 120–128.
        upload_rows(std::max(change.first_row, 0), std::min(change.end_row, height_));
    }
    // Only the 8-bit pixels are kept (glyphs are added into them); an RGBA copy made by anyone
    // who asked for one goes.
    if (atlas->TexPixelsRGBA32 && atlas->TexPixelsAlpha8) {
        IM_FREE(atlas->TexPixelsRGBA32);
        atlas->TexPixelsRGBA32 = nullptr;
    }
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_)));
}

void FontTexture::upload_whole() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int w = atlas->TexWidth, h = atlas->TexHeight;
    if (!atlas->TexPixelsAlpha8 && !atlas->TexPixelsRGBA32) return;  // nothing built
    if (texture_ == 0) {
        GLuint t = 0;
        glGenTextures(1, &t);
        texture_ = t;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    width_ = w;
    height_ = h;
    // The identity swizzle undoes the white-with-alpha swizzle that an earlier upload may have
    // left on this texture object.
    if (!atlas->TexPixelsAlpha8) {  // colour glyphs: the atlas holds RGBA only
        const GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
        if (red_only_) glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas->TexPixelsRGBA32);
        width_ = height_ = -1;  // never patched by rows
        return;
    }
    if (red_only_) {
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        // Rows are `w` bytes, which need not be a multiple of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, atlas->TexPixelsAlpha8);
    } else {
        // Storage is allocated empty and filled band by band.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        upload_rows(0, h);
    }
}

void FontTexture::upload_rows(int first, int end) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const size_t w = static_cast<size_t>(width_);
    if (first >= end) return;
    if (red_only_) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, width_, end - first, GL_RED, GL_UNSIGNED_BYTE,
                        atlas->TexPixelsAlpha8 + static_cast<size_t>(first) * w);
        return;
    }
    // RGBA made band by band, so no RGBA copy of a large atlas is ever whole.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::vector<uint32_t> band;
    constexpr int BAND_ROWS = 64;
    for (int y = first; y < end; y += BAND_ROWS) {
        const int rows = std::min(BAND_ROWS, end - y);
        // Source rows are `w` bytes each, so the band for y = 64 starts at byte 64·w. `band` is
        // reused between bands.
        to_rgba(atlas->TexPixelsAlpha8 + static_cast<size_t>(y) * w, w * static_cast<size_t>(rows), band);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
    }
}
