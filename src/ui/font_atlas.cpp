#include "ui/font_atlas.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <unordered_map>

#include <imgui_freetype.h>

#include "text/utf8.hpp"

namespace {
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// Code points below U+3100 and the half- and full-width forms come in small alphabets: when one
// is wanted its whole aligned group of 128 is wanted with it, so typing in such a script
// rebuilds the atlas once, not once per new letter.
bool in_small_alphabet(char32_t c) { return c < 0x3100 || (c >= 0xFF00 && c <= 0xFFEF); }

float baked_size(float s) { return std::max(6.0f, std::round(s)); }

// How far a baked face may be enlarged to draw a size between baked sizes.
constexpr float MAX_UPSCALE = 1.1f;

// The tilde of the interface fonts is a low wave, about a tenth of an em high. In a face baked
// below this size (an em of 9 pixels or less) it falls into two pixel rows whatever the hinting
// and reads as a dash: "~41 tokens" as "−41 tokens". Such faces get a tilde drawn here instead,
// a wave three rows high, in a room of the atlas kept for it.
constexpr float SMALL_TILDE_BELOW = 13.0f;

struct TildeRoom {
    ImFont* font;
    int rect;  // custom rectangle of the atlas
};

// Room for the tilde of a face baked at `size` pixels.
ImVec2 tilde_room(float size) { return ImVec2(std::round(size * 0.5f), 3.0f); }

// Coverage (0–255) of a one-pixel stroke along one period of a sine across a `w` × 3 box, at
// pixel (px, py): the left end low, a crest on the top row, a trough on the bottom row and the
// right end high, as a tilde is written. Sixteen samples per pixel.
unsigned char tilde_coverage(float w, int px, int py) {
    auto curve = [w](float x) {
        const float phase = 6.2831853f * (-0.08f + 1.16f * (x / w));
        return 1.5f - std::sin(phase);
    };
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const float x = px + (sx + 0.5f) / 4.0f, y = py + (sy + 0.5f) / 4.0f;
            float nearest = FLT_MAX;
            for (int i = 0; i <= 32; ++i) {
                const float cx = 0.3f + (w - 0.6f) * i / 32.0f;
                nearest = std::min(nearest, std::hypot(x - cx, y - curve(cx)));
            }
            if (nearest <= 0.55f) ++inside;
        }
    }
    return static_cast<unsigned char>(std::min(255, inside * 255 / 12));
}

// Draws the wave into its room and points the face's "~" at it: the wave is centred on the
// height of the face's own tilde and in an advance at least its width and a pixel.
void redraw_tilde(ImFontAtlas* atlas, const TildeRoom& room) {
    ImFontGlyph* g = const_cast<ImFontGlyph*>(room.font->FindGlyphNoFallback('~'));
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(room.rect);
    if (!g || !r || !r->IsPacked()) return;
    const int w = r->Width, h = r->Height;
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const unsigned char a = tilde_coverage(static_cast<float>(w), px, py);
            const int at = (r->Y + py) * atlas->TexWidth + r->X + px;
            if (atlas->TexPixelsAlpha8) atlas->TexPixelsAlpha8[at] = a;
            if (atlas->TexPixelsRGBA32) atlas->TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
        }
    }
    const float advance = std::max(g->AdvanceX, static_cast<float>(w) + 1.0f);
    const float x0 = std::floor((advance - w) * 0.5f);
    const float y0 = std::floor((g->Y0 + g->Y1) * 0.5f - h * 0.5f + 0.5f);
    ImVec2 uv0, uv1;
    atlas->CalcCustomRectUV(r, &uv0, &uv1);
    g->X0 = x0;
    g->X1 = x0 + w;
    g->Y0 = y0;
    g->Y1 = y0 + h;
    g->U0 = uv0.x;
    g->V0 = uv0.y;
    g->U1 = uv1.x;
    g->V1 = uv1.y;
    g->AdvanceX = advance;
    if ('~' < room.font->IndexAdvanceX.Size) room.font->IndexAdvanceX['~'] = advance;
}

// A shaped glyph's room in the atlas: ImGui enters it into the font as a glyph of its own, at
// the offset and advance it was given, when the atlas is built.
struct ShapedRoom {
    ImFont* font;
    int rect;  // custom rectangle of the atlas
    RasterGlyph glyph;
};

// Draws the glyph into its room and gives its entry in the font what a glyph the builder
// rasterised has: the height from the font's baseline (known once the atlas is built), the
// room without its border, and no box at all for a glyph without pixels.
void fill_shaped_room(ImFontAtlas* atlas, const ShapedRoom& room) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(room.rect);
    ImFontGlyph* g = const_cast<ImFontGlyph*>(room.font->FindGlyphNoFallback(static_cast<ImWchar>(r->GlyphID)));
    if (!r->IsPacked() || !g) return;
    const RasterGlyph& raster = room.glyph;
    const int left = r->X + 1, top = r->Y + 1;  // inside the room's border
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x) {
            const unsigned char a = raster.alpha[static_cast<size_t>(y * raster.width + x)];
            const int at = (top + y) * atlas->TexWidth + left + x;
            if (atlas->TexPixelsAlpha8) atlas->TexPixelsAlpha8[at] = a;
            if (atlas->TexPixelsRGBA32) atlas->TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
        }
    const ImFontConfig* cfg = room.font->ConfigData;
    const float dx = cfg ? cfg->GlyphOffset.x : 0.0f;
    const float dy = (cfg ? cfg->GlyphOffset.y : 0.0f) + static_cast<float>(static_cast<int>(room.font->Ascent + 0.5f));
    g->X0 += dx;
    g->X1 = g->X0 + static_cast<float>(raster.width);
    g->Y0 += dy;
    g->Y1 = g->Y0 + static_cast<float>(raster.height);
    g->U0 = static_cast<float>(left) * atlas->TexUvScale.x;
    g->V0 = static_cast<float>(top) * atlas->TexUvScale.y;
    g->U1 = static_cast<float>(left + raster.width) * atlas->TexUvScale.x;
    g->V1 = static_cast<float>(top + raster.height) * atlas->TexUvScale.y;
    g->Visible = raster.width > 0 && raster.height > 0;
}

// The builder flags of a font in a chain: its hinting, and the emphasis the rasteriser draws
// for a face without the chain's weight or slant.
unsigned builder_flags(FaceStyle chain_style, const FontSource& source) {
    unsigned flags = 0;
    if (source.light_hinting) flags |= ImGuiFreeTypeBuilderFlags_LightHinting;
    if (is_bold(chain_style) && !is_bold(source.style)) flags |= ImGuiFreeTypeBuilderFlags_Bold;
    if (is_italic(chain_style) && !is_italic(source.style)) flags |= ImGuiFreeTypeBuilderFlags_Oblique;
    return flags;
}

// Taken off each advance of a face emboldened by the rasteriser. FreeType widens the strokes by a
// fraction of a pixel (the em / 24) and the advance by the same, and the builder then rounds the
// advance up to whole pixels: each glyph would end up to a pixel short of the next, and letters
// joined by a stroke (the Devanagari headline, Arabic joins) would show gaps. With a pixel taken
// off, the advance grows only by the whole pixels the strokes grew by and the fraction overlaps,
// so the letters meet as the regular face's do.
constexpr float EMBOLDENED_ADVANCE_CUT = -1.0f;
}  // namespace

FontAtlasManager::CodePoints::CodePoints() : pages(((MAX_CODE_POINT + 1) >> PAGE_BITS) + 1) {}

bool FontAtlasManager::CodePoints::contains(char32_t c) const {
    if (c > MAX_CODE_POINT) return false;
    const auto& page = pages[c >> PAGE_BITS];
    const char32_t in_page = c & ((1u << PAGE_BITS) - 1);
    return page && ((*page)[in_page >> 6] >> (in_page & 63) & 1u);
}

bool FontAtlasManager::CodePoints::add(char32_t c) {
    if (c > MAX_CODE_POINT || contains(c)) return false;
    auto& page = pages[c >> PAGE_BITS];
    if (!page) page = std::make_unique<std::array<uint64_t, (1u << PAGE_BITS) / 64>>();
    const char32_t in_page = c & ((1u << PAGE_BITS) - 1);
    (*page)[in_page >> 6] |= uint64_t(1) << (in_page & 63);
    ++count;
    return true;
}

std::vector<std::pair<char32_t, char32_t>> FontAtlasManager::CodePoints::runs() const {
    std::vector<std::pair<char32_t, char32_t>> out;
    for (char32_t c = 1; c <= MAX_CODE_POINT; ++c) {
        if (!contains(c)) {
            const char32_t in_page = c & ((1u << PAGE_BITS) - 1);
            const auto& page = pages[c >> PAGE_BITS];
            if (!page) c |= (1u << PAGE_BITS) - 1;  // past the page
            else if ((in_page & 63) == 0 && (*page)[in_page >> 6] == 0) c += 63;
            continue;
        }
        char32_t last = c;
        while (last + 1 <= MAX_CODE_POINT && contains(last + 1)) ++last;
        out.emplace_back(c, last);
        c = last;
    }
    return out;
}

// A font of a chain: its key, bytes, face, definition and the face that tells which
// characters it has.
struct FontAtlasManager::Usable {
    std::string key;
    FontBytes bytes;  // null until the font is needed (styled faces)
    uint32_t face;
    const FontSource* source;
    const FontFace* coverage;
};

FontAtlasManager::FontAtlasManager() : defs_(default_font_definitions()) {
    for (char32_t c = 0x20; c <= 0xFF; ++c)
        if (c < 0x7F || c >= 0xA0) want_code_point(c);
    want_code_point(0x2026);  // ellipsis for clipped text
    want_code_point(0xFFFD);  // replacement character, ImGui's fallback glyph
    for (FaceStyle style : EMPHASIS_STYLES) want_code_point(0xFFFD, style);
}

void FontAtlasManager::set_definitions(FontDefinitions defs) {
    defs_ = std::move(defs);
    dirty_ = full_build_ = true;
}

void FontAtlasManager::set_baked_sizes(std::vector<float> proportional, std::vector<float> monospace) {
    if (proportional.empty()) proportional.push_back(14.0f);
    if (monospace.empty()) monospace.push_back(proportional.front());
    for (float& s : proportional) s = baked_size(s);
    for (float& s : monospace) s = baked_size(s);
    if (std::find(proportional.begin(), proportional.end(), SMALL_TEXT_SIZE) == proportional.end())
        proportional.push_back(SMALL_TEXT_SIZE);
    if (proportional != prop_sizes_ || monospace != mono_sizes_) dirty_ = full_build_ = true;
    prop_sizes_ = std::move(proportional);
    mono_sizes_ = std::move(monospace);
}

void FontAtlasManager::set_emphasis_sizes(std::vector<float> bold, std::vector<float> italic,
                                          std::vector<float> bold_italic) {
    std::array<std::vector<float>, 3> sizes{std::move(bold), std::move(italic), std::move(bold_italic)};
    for (auto& list : sizes) {
        if (list.empty()) list.push_back(prop_sizes_.front());
        for (float& s : list) s = baked_size(s);
    }
    if (sizes != emphasis_sizes_) dirty_ = full_build_ = true;
    emphasis_sizes_ = std::move(sizes);
}

bool FontAtlasManager::is_wanted(char32_t c, FaceStyle style) const {
    return wanted_[static_cast<size_t>(style)].contains(c);
}

void FontAtlasManager::want_code_point(char32_t c, FaceStyle style) {
    if (c == 0 || c > MAX_CODE_POINT || (c >= 0xD800 && c <= 0xDFFF) || is_wanted(c, style)) return;
    CodePoints& set = wanted_[static_cast<size_t>(style)];
    if (in_small_alphabet(c) && !is_shaped_glyph(c)) {
        char32_t first = std::max<char32_t>(c & ~char32_t(127), 0x20);
        for (char32_t x = first; x <= (c | 127); ++x) {
            if (x >= 0x7F && x < 0xA0) continue;  // control characters
            if (set.add(x)) note_new(x, style);
        }
    } else if (set.add(c)) {
        note_new(c, style);
    }
}

void FontAtlasManager::note_new(char32_t c, FaceStyle style) {
    if (!full_build_) pending_.emplace_back(c, style);
    dirty_ = true;
}

void FontAtlasManager::want_text(std::string_view s, FaceStyle style) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {  // ASCII is always wanted in the regular set
            if (style != FaceStyle::Regular && b >= 0x20) want_code_point(b, style);
            ++i;
            continue;
        }
        want_code_point(utf8_next(s, i), style);
    }
}

FontBytes FontAtlasManager::bytes_for(const FontSource& source) {
    if (source.data) return source.data;
    const std::string key = source.path.string();
    if (auto it = file_cache_.find(key); it != file_cache_.end()) return it->second;
    auto bytes = read_font_bytes(key);
    FontBytes data = bytes ? *bytes : nullptr;
    file_cache_[key] = data;
    return data;
}

bool FontAtlasManager::parses(const FontBytes& bytes, uint32_t face_index) {
    if (!bytes) return false;
    auto key = std::make_pair(static_cast<const void*>(bytes.get()), face_index);
    if (auto it = parse_cache_.find(key); it != parse_cache_.end() && it->second.data.lock() == bytes)
        return it->second.face != nullptr;
    auto face = FontFace::open(bytes, face_index);
    ParseResult result{bytes, nullptr, 1.0f};
    if (face) {
        result.line_height_per_em = face->line_height_per_em();
        result.face = std::make_shared<FontFace>(std::move(*face));
    }
    parse_cache_[key] = std::move(result);
    return parse_cache_[key].face != nullptr;
}

const FontFace* FontAtlasManager::parsed_face(const FontBytes& bytes, uint32_t face_index) const {
    auto it = parse_cache_.find(std::make_pair(static_cast<const void*>(bytes.get()), face_index));
    return it != parse_cache_.end() ? it->second.face.get() : nullptr;
}

float FontAtlasManager::line_height_per_em(const FontBytes& bytes, uint32_t face_index) const {
    auto it = parse_cache_.find(std::make_pair(static_cast<const void*>(bytes.get()), face_index));
    return it != parse_cache_.end() ? it->second.line_height_per_em : 1.0f;
}

void FontAtlasManager::take_new_slots() {
    const size_t count = shaped_glyph_count();
    if (count == slots_seen_) return;
    for (char32_t c : shaped_glyphs_since(slots_seen_))
        for (size_t set = 0; set < wanted_.size(); ++set)
            if (wanted_[set].contains(c)) note_new(c, static_cast<FaceStyle>(set));
    slots_seen_ = count;
}

bool FontAtlasManager::rebuild_if_needed() {
    take_new_slots();
    if (!dirty_) return false;
    if (full_build_ || !add_pending()) build();
    dirty_ = false;
    return true;
}

FontAtlasManager::TextureChange FontAtlasManager::take_texture_change() {
    TextureChange out = std::move(texture_change_);
    texture_change_ = {};
    return out;
}

void FontAtlasManager::build() {
    build_with(prop_sizes_, mono_sizes_, emphasis_sizes_);
    const bool several = prop_sizes_.size() > 1 || mono_sizes_.size() > 1 ||
                         std::any_of(emphasis_sizes_.begin(), emphasis_sizes_.end(),
                                     [](const std::vector<float>& s) { return s.size() > 1; });
    if (stats_.tex_height > max_tex_height_ && several) {
        // Too tall for the texture: bake one size per family and style and scale the rest.
        build_with({prop_sizes_.front()}, {mono_sizes_.front()},
                   {{{emphasis_sizes_[0].front()}, {emphasis_sizes_[1].front()}, {emphasis_sizes_[2].front()}}});
    }
    dirty_ = full_build_ = false;
    pending_.clear();
    rasterizer_.clear();
    texture_change_ = {};
    texture_change_.whole = true;
    stats_.adds = 0;
    ++stats_.changes;
    find_free_rows();
}

void FontAtlasManager::find_free_rows() {
    const ImFontAtlas* atlas = built_for_;
    int bottom = 0;
    for (const ImFont* f : atlas->Fonts)
        for (const ImFontGlyph& g : f->Glyphs)
            bottom = std::max(bottom, static_cast<int>(std::lround(g.V1 * static_cast<float>(atlas->TexHeight))));
    for (const ImFontAtlasCustomRect& r : atlas->CustomRects)
        if (r.IsPacked()) bottom = std::max(bottom, r.Y + r.Height);
    shelf_x_ = 0;
    shelf_y_ = bottom;
    shelf_h_ = 0;
}

bool FontAtlasManager::grow_texture(int height) {
    ImFontAtlas* atlas = built_for_;
    if (!atlas->TexPixelsAlpha8) return false;
    const int old_height = atlas->TexHeight;
    const size_t width = static_cast<size_t>(atlas->TexWidth);
    auto* pixels = static_cast<unsigned char*>(IM_ALLOC(width * static_cast<size_t>(height)));
    std::copy_n(atlas->TexPixelsAlpha8, width * static_cast<size_t>(old_height), pixels);
    std::fill(pixels + width * static_cast<size_t>(old_height), pixels + width * static_cast<size_t>(height), 0);
    IM_FREE(atlas->TexPixelsAlpha8);
    atlas->TexPixelsAlpha8 = pixels;
    if (atlas->TexPixelsRGBA32) {  // made again from the 8-bit pixels when asked for
        IM_FREE(atlas->TexPixelsRGBA32);
        atlas->TexPixelsRGBA32 = nullptr;
    }
    atlas->TexHeight = height;
    atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(atlas->TexWidth), 1.0f / static_cast<float>(height));
    // Texture coordinates as a build computes them for the same pixel rows.
    const float old_h = static_cast<float>(old_height), new_h = static_cast<float>(height);
    auto row_v = [&](float v) { return static_cast<float>(std::lround(v * old_h)) / new_h; };
    for (ImFont* f : atlas->Fonts)
        for (ImFontGlyph& g : f->Glyphs) {
            g.V0 = row_v(g.V0);
            g.V1 = row_v(g.V1);
        }
    // The white pixel and the baked lines ImGui draws shapes with.
    if (atlas->PackIdMouseCursors >= 0) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(atlas->PackIdMouseCursors);
        atlas->TexUvWhitePixel = ImVec2((r->X + 0.5f) * atlas->TexUvScale.x, (r->Y + 0.5f) * atlas->TexUvScale.y);
    }
    if (!(atlas->Flags & ImFontAtlasFlags_NoBakedLines) && atlas->PackIdLines >= 0) {
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(atlas->PackIdLines);
        for (unsigned n = 0; n < IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1; ++n) {
            const unsigned y = n, line_width = n, pad_left = (r->Width - line_width) / 2;
            const ImVec2 uv0(static_cast<float>(r->X + pad_left - 1) * atlas->TexUvScale.x,
                             static_cast<float>(r->Y + y) * atlas->TexUvScale.y);
            const ImVec2 uv1(static_cast<float>(r->X + pad_left + line_width + 1) * atlas->TexUvScale.x,
                             static_cast<float>(r->Y + y + 1) * atlas->TexUvScale.y);
            const float half_v = (uv0.y + uv1.y) * 0.5f;
            atlas->TexUvLines[n] = ImVec4(uv0.x, half_v, uv1.x, half_v);
        }
    }
    stats_.tex_height = height;
    texture_change_.whole = true;
    return true;
}

bool FontAtlasManager::add_pending() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas != built_for_ || atlas->Locked || atlas->TexWidth <= 0 || baked_.empty() ||
        !atlas->Fonts.contains(baked_.front().font))
        return false;
    // The first text drawn in a style makes its chain: that takes a full build.
    for (const auto& [c, style] : pending_)
        if (std::none_of(baked_.begin(), baked_.end(), [&](const Baked& b) { return b.style == style; })) return false;
    const auto t0 = std::chrono::steady_clock::now();
    // A code point is looked up in the tables, which take the batch's glyphs in at its end: each
    // one is added once.
    std::sort(pending_.begin(), pending_.end());
    pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
    // Where each font's glyphs stand before the batch: the new ones follow. ImGui keeps its tab
    // glyph last (its own build of the tables makes it anew otherwise): it is taken off here and
    // put back after the new glyphs.
    std::vector<int> first_new(baked_.size()), fallback(baked_.size(), -1);
    std::vector<std::optional<ImFontGlyph>> tab(baked_.size());
    for (size_t i = 0; i < baked_.size(); ++i) {
        ImFont* f = baked_[i].font;
        if (f->FallbackGlyph) fallback[i] = static_cast<int>(f->FallbackGlyph - f->Glyphs.Data);
        if (f->Glyphs.Size > 0 && f->Glyphs.back().Codepoint == '\t' && fallback[i] != f->Glyphs.Size - 1) {
            tab[i] = f->Glyphs.back();
            f->Glyphs.pop_back();
        }
        first_new[i] = f->Glyphs.Size;
    }
    // The usable fonts of each chain, found once for all the new code points.
    std::map<std::pair<FontFamily, FaceStyle>, std::vector<Usable>> chains;
    int added = 0;
    for (auto [c, style] : pending_) {
        const std::optional<ShapedGlyph> shaped = shaped_glyph(c);
        for (size_t i = 0; i < baked_.size(); ++i) {
            Baked& b = baked_[i];
            if (b.style != style) continue;
            bool glyph_added = false;
            if (shaped) {
                if (!add_shaped(b, c, *shaped, glyph_added)) return false;
            } else {
                auto [it, fresh] = chains.try_emplace({b.family, b.style});
                if (fresh) {
                    const std::vector<std::string>& family = b.family == FontFamily::Monospace ? defs_.monospace
                                                             : b.style == FaceStyle::Regular ? defs_.proportional
                                                                                             : defs_.family(b.style);
                    it->second = usable_fonts(family, b.style);
                }
                if (!add_to_chain(b, it->second, c, glyph_added)) return false;
            }
            if (glyph_added) ++added;
        }
    }
    pending_.clear();
    // (A batch that stops early is followed by a full build, which makes the fonts anew.)
    for (size_t i = 0; i < baked_.size(); ++i) {
        ImFont* f = baked_[i].font;
        if (tab[i]) f->Glyphs.push_back(*tab[i]);
        if (f->Glyphs.Size > first_new[i]) enter_new_glyphs(f, first_new[i], fallback[i]);
    }
    stats_.add_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    stats_.adds += added;
    stats_.wanted_code_points = wanted_[0].count;
    stats_.glyphs = 0;
    for (ImFont* f : atlas->Fonts) stats_.glyphs += f->Glyphs.Size;
    ++stats_.changes;
    return true;
}

bool FontAtlasManager::add_to_chain(Baked& b, std::vector<Usable>& chain, char32_t c, bool& added) {
    ImFont* dst = b.font;
    if (b.fonts.empty() || c > IM_UNICODE_CODEPOINT_MAX) return false;  // ImGui's own default font
    if (own_glyph(dst, c)) return true;
    // A glyph comes from the first font of the chain that has it. A font not in the chain yet
    // joins it when it is the first whose coverage maps the code point, as a full build would
    // take it in for this code point.
    bool open = true;
    for (Usable& u : chain) {
        const bool covers = u.coverage && u.coverage->maps(c);
        auto in = std::find_if(b.fonts.begin(), b.fonts.end(), [&](const ChainFont& f) { return f.key == u.key; });
        if (in == b.fonts.end()) {
            if (!open || !covers) continue;
            FontBytes bytes = u.bytes ? u.bytes : bytes_for(*u.source);
            if (!parses(bytes, u.face)) return false;
            const float ratio = line_height_per_em(bytes, u.face);
            b.fonts.push_back({u.key, bytes, u.face, b.size * ratio / b.first_ratio, builder_flags(b.style, *u.source)});
            in = b.fonts.end() - 1;
        }
        if (covers) open = false;
        constexpr unsigned known = ImGuiFreeTypeBuilderFlags_LightHinting | ImGuiFreeTypeBuilderFlags_Bold |
                                   ImGuiFreeTypeBuilderFlags_Oblique;
        const unsigned flags = in->flags | built_for_->FontBuilderFlags;
        if (flags & ~known) return false;
        RasterOptions options;
        options.pixel_height = static_cast<int>(static_cast<uint32_t>(in->size_px));
        options.light_hinting = flags & ImGuiFreeTypeBuilderFlags_LightHinting;
        options.bold = flags & ImGuiFreeTypeBuilderFlags_Bold;
        options.oblique = flags & ImGuiFreeTypeBuilderFlags_Oblique;
        if (!rasterizer_.has_glyph(in->bytes, in->face, options, c)) continue;
        // The font has the code point: it supplies the glyph, or nothing when FreeType cannot
        // draw it (no later font is asked, as in a full build).
        std::optional<RasterGlyph> g = rasterizer_.render(in->bytes, in->face, options, c);
        if (!g) return true;
        if (!place_glyph(b, *g, c, options.bold)) return false;
        added = true;
        return true;
    }
    return true;  // no font has it: the fallback glyph draws it, as after a full build
}

std::optional<RasterGlyph> FontAtlasManager::raster_shaped(const Baked& b, const ShapedGlyph& glyph, bool& bold) {
    if (b.fonts.empty() || !parses(glyph.data, glyph.face_index)) return std::nullopt;
    // The script font's own definition (its hinting), found by its bytes, which the shaping
    // layer and the definitions share.
    static const FontSource plain;
    const FontSource* source = &plain;
    for (const auto& [key, s] : defs_.fonts)
        if (s.data == glyph.data && s.face_index == glyph.face_index) source = &s;
    constexpr unsigned known =
        ImGuiFreeTypeBuilderFlags_LightHinting | ImGuiFreeTypeBuilderFlags_Bold | ImGuiFreeTypeBuilderFlags_Oblique;
    const unsigned flags = builder_flags(b.style, *source) | built_for_->FontBuilderFlags;
    if (flags & ~known) return std::nullopt;
    // Sized as a font merged into the chain is: with the chain's first font's em.
    const float size_px = b.size * line_height_per_em(glyph.data, glyph.face_index) / b.first_ratio;
    RasterOptions options;
    options.pixel_height = static_cast<int>(static_cast<uint32_t>(size_px));
    options.light_hinting = flags & ImGuiFreeTypeBuilderFlags_LightHinting;
    options.bold = bold = flags & ImGuiFreeTypeBuilderFlags_Bold;
    options.oblique = flags & ImGuiFreeTypeBuilderFlags_Oblique;
    return rasterizer_.render_glyph(glyph.data, glyph.face_index, options, glyph.glyph);
}

bool FontAtlasManager::add_shaped(Baked& b, char32_t c, const ShapedGlyph& glyph, bool& added) {
    if (own_glyph(b.font, c)) return true;
    bool bold = false;
    const std::optional<RasterGlyph> g = raster_shaped(b, glyph, bold);
    if (!g) return true;  // the fallback glyph draws it
    if (!place_glyph(b, *g, c, bold)) return false;
    added = true;
    return true;
}

bool FontAtlasManager::place_glyph(Baked& b, const RasterGlyph& g, char32_t c, bool bold) {
    ImFont* dst = b.font;
    ImFontAtlas* atlas = built_for_;
    if (!atlas->TexPixelsAlpha8) return false;
    const int pad = atlas->TexGlyphPadding;
    if (shelf_x_ + pad + g.width > atlas->TexWidth) {
        shelf_y_ += shelf_h_;
        shelf_x_ = 0;
        shelf_h_ = 0;
    }
    const int tx = shelf_x_ + pad, ty = shelf_y_ + pad;
    if (tx + g.width > atlas->TexWidth) return false;  // wider than the texture
    if (ty + g.height > atlas->TexHeight) {
        int height = atlas->TexHeight;
        while (height < ty + g.height) height *= 2;
        if (height > max_tex_height_ || !grow_texture(height)) return false;  // full: build again
    }
    shelf_x_ += g.width + pad;
    shelf_h_ = std::max(shelf_h_, g.height + pad);

    // The same metrics a full build gives the glyph.
    const ImFontConfig* cfg = dst->ConfigData;
    const float x0 = static_cast<float>(g.offset_x) + cfg->GlyphOffset.x;
    const float y0 = static_cast<float>(g.offset_y) + cfg->GlyphOffset.y +
                     static_cast<float>(static_cast<int>(dst->Ascent + 0.5f));
    const float x1 = x0 + static_cast<float>(g.width), y1 = y0 + static_cast<float>(g.height);
    const float w = static_cast<float>(atlas->TexWidth), h = static_cast<float>(atlas->TexHeight);
    // AddGlyph adds the spacing of the chain's first font; this glyph takes its own font's.
    const float advance = g.advance_x + (bold ? EMBOLDENED_ADVANCE_CUT : 0.0f) - cfg->GlyphExtraSpacing.x;
    dst->AddGlyph(cfg, static_cast<ImWchar>(c), x0, y0, x1, y1, static_cast<float>(tx) / w,
                  static_cast<float>(ty) / h, static_cast<float>(tx + g.width) / w,
                  static_cast<float>(ty + g.height) / h, advance);
    if (g.width > 0 && g.height > 0) {
        for (int y = 0; y < g.height; ++y)
            std::copy_n(g.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(g.width), g.width,
                        atlas->TexPixelsAlpha8 + static_cast<size_t>(ty + y) * static_cast<size_t>(atlas->TexWidth) + tx);
        if (texture_change_.first_row >= texture_change_.end_row) {
            texture_change_.first_row = ty;
            texture_change_.end_row = ty + g.height;
        } else {
            texture_change_.first_row = std::min(texture_change_.first_row, ty);
            texture_change_.end_row = std::max(texture_change_.end_row, ty + g.height);
        }
    }
    return true;
}

std::vector<FontAtlasManager::Usable> FontAtlasManager::usable_fonts(const std::vector<std::string>& family,
                                                                     FaceStyle chain_style) {
    std::vector<Usable> out;
    for (const std::string& key : family) {
        auto it = defs_.fonts.find(key);
        if (it == defs_.fonts.end()) continue;
        const FontSource& source = it->second;
        if (chain_style != FaceStyle::Regular && !source.regular_key.empty() && source.style != FaceStyle::Regular) {
            // A styled face stands in for its regular face, whose coverage it takes; its file is
            // read only when the chain needs it.
            auto regular = defs_.fonts.find(source.regular_key);
            if (regular == defs_.fonts.end()) continue;
            const FontBytes regular_bytes = bytes_for(regular->second);
            if (!parses(regular_bytes, regular->second.face_index)) continue;
            out.push_back({key, nullptr, source.face_index, &source,
                           parsed_face(regular_bytes, regular->second.face_index)});
            continue;
        }
        FontBytes bytes = bytes_for(source);
        if (!parses(bytes, source.face_index)) {
            if (std::find(stats_.skipped.begin(), stats_.skipped.end(), key) == stats_.skipped.end())
                stats_.skipped.push_back(key);
            continue;
        }
        out.push_back({key, bytes, source.face_index, &source, parsed_face(bytes, source.face_index)});
    }
    return out;
}

// The wanted set as ImGui ranges (pairs of first and last, ended by 0) without the glyph slots.
const ImWchar* FontAtlasManager::ranges_for(size_t set) {
    std::vector<ImWchar>& ranges = ranges_[set];
    if (!ranges.empty()) return ranges.data();
    for (auto [first, last] : wanted_[set].runs()) {
        for (auto slot = std::lower_bound(slots_.begin(), slots_.end(), first); slot != slots_.end() && *slot <= last;
             ++slot) {
            if (*slot > first) {
                ranges.push_back(static_cast<ImWchar>(first));
                ranges.push_back(static_cast<ImWchar>(*slot - 1));
            }
            first = *slot + 1;
        }
        if (first > last) continue;
        ranges.push_back(static_cast<ImWchar>(first));
        ranges.push_back(static_cast<ImWchar>(last));
    }
    ranges.push_back(0);
    return ranges.data();
}

void FontAtlasManager::build_with(const std::vector<float>& prop_sizes, const std::vector<float>& mono_sizes,
                                  const std::array<std::vector<float>, 3>& emphasis_sizes) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    baked_.clear();
    built_for_ = atlas;
    stats_.skipped.clear();
    // Parsed faces hold their bytes: drop those of fonts the definitions no longer use.
    std::set<const void*> in_use;
    for (const auto& [key, source] : defs_.fonts) {
        if (source.data) in_use.insert(source.data.get());
        else if (auto it = file_cache_.find(source.path.string()); it != file_cache_.end()) in_use.insert(it->second.get());
    }
    std::erase_if(parse_cache_, [&](const auto& entry) {
        return entry.second.data.expired() || !in_use.count(entry.first.first);
    });

    ranges_.clear();
    slots_ = shaped_glyphs_since(0);
    slots_seen_ = slots_.size();
    std::sort(slots_.begin(), slots_.end());

    atlas_bytes_.clear();
    auto add_chain = [&](FontFamily family, FaceStyle style, std::vector<Usable>& fonts, float size) {
        ImFont* dst = nullptr;
        std::vector<ChainFont> chain;
        const size_t set = static_cast<size_t>(style);
        // ImGui sizes a face by its whole line height, so a merged face with taller line
        // metrics (CJK, Arabic, Devanagari) would draw its glyphs smaller than the first face's.
        // Each merged face gets the size that gives it the first face's em.
        float first_ratio = 1.0f;
        for (Usable& u : fonts) {
            if (!u.bytes) {
                // A styled face not needed so far: read it now; one that does not parse is left out.
                u.bytes = bytes_for(*u.source);
                if (!parses(u.bytes, u.face)) {
                    if (std::find(stats_.skipped.begin(), stats_.skipped.end(), u.key) == stats_.skipped.end())
                        stats_.skipped.push_back(u.key);
                    continue;
                }
            }
            const float ratio = line_height_per_em(u.bytes, u.face);
            if (!dst) first_ratio = ratio;
            const float face_size = dst ? size * ratio / first_ratio : size;
            ImFontConfig cfg;
            // ImGui copies font data it does not own at every AddFont (a CJK collection is tens of
            // megabytes): it is handed over as owned, so no copy is made, and marked as not owned
            // right after, so ImGui never frees it. `atlas_bytes_` keeps it alive until the next build.
            cfg.FontDataOwnedByAtlas = true;
            cfg.FontNo = static_cast<int>(u.face);
            cfg.MergeMode = dst != nullptr;
            cfg.GlyphRanges = ranges_for(set);
            cfg.FontBuilderFlags |= builder_flags(style, *u.source);
            if (cfg.FontBuilderFlags & ImGuiFreeTypeBuilderFlags_Bold) cfg.GlyphExtraSpacing.x = EMBOLDENED_ADVANCE_CUT;
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.0fpx", u.key.c_str(), size);
            ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<char*>(u.bytes->data()),
                                                    static_cast<int>(u.bytes->size()), face_size, &cfg);
            atlas->ConfigData.back().FontDataOwnedByAtlas = false;
            atlas_bytes_.push_back(u.bytes);
            chain.push_back({u.key, u.bytes, u.face, face_size, cfg.FontBuilderFlags});
            if (!dst) dst = f;
        }
        if (!dst) {
            ImFontConfig cfg;
            cfg.SizePixels = size;
            dst = atlas->AddFontDefault(&cfg);
        }
        baked_.push_back({family, style, size, dst, std::move(chain), first_ratio});
    };
    // Only the fonts of a chain that supply a wanted character of the style (and the first,
    // which sets the metrics): a glyph comes from the first font that has it, so the others
    // would add nothing but build time and memory.
    auto needed_fonts = [&](const std::vector<Usable>& chain, FaceStyle style) {
        std::vector<char32_t> open;
        for (auto [first, last] : wanted_[static_cast<size_t>(style)].runs())
            for (char32_t c = first; c <= last; ++c)
                if (!std::binary_search(slots_.begin(), slots_.end(), c)) open.push_back(c);
        std::vector<Usable> needed;
        for (size_t i = 0; i < chain.size(); ++i) {
            const Usable& u = chain[i];
            const size_t before = open.size();
            if (u.coverage)
                std::erase_if(open, [&](char32_t c) { return u.coverage->maps(c); });
            if (i == 0 || open.size() != before) needed.push_back(u);
        }
        return needed;
    };
    std::vector<Usable> prop = needed_fonts(usable_fonts(defs_.proportional, FaceStyle::Regular), FaceStyle::Regular);
    std::vector<Usable> mono = needed_fonts(usable_fonts(defs_.monospace, FaceStyle::Regular), FaceStyle::Regular);
    for (float s : prop_sizes) add_chain(FontFamily::Proportional, FaceStyle::Regular, prop, s);
    for (float s : mono_sizes) add_chain(FontFamily::Monospace, FaceStyle::Regular, mono, s);
    for (FaceStyle style : EMPHASIS_STYLES) {
        const CodePoints& wanted = wanted_[static_cast<size_t>(style)];
        if (wanted.count <= 1) continue;  // nothing drawn in this style yet (only U+FFFD)
        std::vector<Usable> needed = needed_fonts(usable_fonts(defs_.family(style), style), style);
        for (float s : emphasis_sizes[static_cast<size_t>(style) - 1])
            add_chain(FontFamily::Proportional, style, needed, s);
    }

    std::vector<TildeRoom> tildes;
    for (const Baked& b : baked_) {
        if (b.family != FontFamily::Proportional || b.size >= SMALL_TILDE_BELOW) continue;
        const ImVec2 room = tilde_room(b.size);
        tildes.push_back({b.font, atlas->AddCustomRectRegular(static_cast<int>(room.x), static_cast<int>(room.y))});
    }

    // The glyph slots wanted in each font's style, rasterised by glyph id into rooms of the
    // atlas that ImGui packs with the other glyphs and enters as the font's own glyphs.
    std::vector<ShapedRoom> shaped_rooms;
    for (const Baked& b : baked_) {
        const CodePoints& wanted = wanted_[static_cast<size_t>(b.style)];
        for (char32_t c : slots_) {
            if (!wanted.contains(c)) continue;
            const std::optional<ShapedGlyph> glyph = shaped_glyph(c);
            bool bold = false;
            std::optional<RasterGlyph> g = glyph ? raster_shaped(b, *glyph, bold) : std::nullopt;
            if (!g) continue;  // the fallback glyph draws it
            const float advance = g->advance_x + (bold ? EMBOLDENED_ADVANCE_CUT : 0.0f);
            // With a pixel of room all round: a glyph drawn scaled samples no pixel of the rooms
            // packed beside it, which have no padding of their own (ImGui's white pixel and lines).
            const ImVec2 offset(static_cast<float>(g->offset_x), static_cast<float>(g->offset_y));
            const int rect = atlas->AddCustomRectFontGlyph(b.font, static_cast<ImWchar>(c), g->width + 2,
                                                           g->height + 2, advance, offset);
            shaped_rooms.push_back({b.font, rect, std::move(*g)});
        }
    }

    auto t0 = std::chrono::steady_clock::now();
    bool ok = atlas->Build();
    if (ok) {
        for (const TildeRoom& t : tildes) redraw_tilde(atlas, t);
        for (const ShapedRoom& r : shaped_rooms) fill_shaped_room(atlas, r);
    }
    auto t1 = std::chrono::steady_clock::now();
    if (!ok) {
        // Should not happen after the parse check; keep a usable atlas in any case.
        atlas->Clear();
        baked_.clear();
        ImFont* f = atlas->AddFontDefault();
        atlas->Build();
        baked_.push_back({FontFamily::Proportional, FaceStyle::Regular, 13.0f, f, {}, 1.0f});
        baked_.push_back({FontFamily::Monospace, FaceStyle::Regular, 13.0f, f, {}, 1.0f});
    }
    for (ImFont* f : atlas->Fonts) trim_lookup_tables(f);
    ImGui::GetIO().FontDefault = baked_.front().font;

    stats_.build_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    stats_.tex_width = atlas->TexWidth;
    stats_.tex_height = atlas->TexHeight;
    stats_.wanted_code_points = wanted_[0].count;
    stats_.glyphs = 0;
    for (ImFont* f : atlas->Fonts) stats_.glyphs += f->Glyphs.Size;
    ++stats_.builds;
}

FontAtlasManager::FontAtSize FontAtlasManager::font_for(FontFamily family, float size, FaceStyle style) const {
    // Fonts baked into another context's atlas (one that may be gone, its memory reused) are
    // never handed out: the atlas must be the one built, and must hold the font.
    if (!ImGui::GetCurrentContext() || ImGui::GetIO().Fonts != built_for_) return {};
    if (family == FontFamily::Monospace) style = FaceStyle::Regular;
    // The face drawn is the smallest baked face that reaches the size scaled up by at most
    // MAX_UPSCALE. Scaling a face down shrinks its one-pixel strokes below a pixel, and a stroke
    // that covers no pixel centre is not drawn at all: at 11.5 points a hyphen drawn with the
    // 14-point face vanishes ("claude-code" reads "claude code"). A slight enlargement keeps them.
    auto nearest = [&](FaceStyle wanted) {
        const Baked* best = nullptr;
        for (const Baked& b : baked_) {
            if (b.family != family || b.style != wanted) continue;
            if (!best) {
                best = &b;
                continue;
            }
            bool b_fits = b.size * MAX_UPSCALE >= size, best_fits = best->size * MAX_UPSCALE >= size;
            if ((b_fits && (!best_fits || b.size < best->size)) || (!b_fits && !best_fits && b.size > best->size))
                best = &b;
        }
        return best;
    };
    const Baked* best = nearest(style);
    const bool has_style = best != nullptr;
    if (!best) best = nearest(FaceStyle::Regular);
    if (!best || !built_for_->Fonts.contains(best->font)) return {};
    return {best->font, size / best->size, has_style};
}

FontAtlasManager& font_atlas() {
    static FontAtlasManager manager;
    return manager;
}

namespace {
struct PushedFont {
    ImFont* font;
    float scale;
};
std::vector<PushedFont> g_font_stack;
}  // namespace

StyledFont styled_font(FontFamily family, FaceStyle style, float size) {
    StyledFont f;
    f.size = size;
    const FontAtlasManager::FontAtSize baked = font_atlas().font_for(family, size, style);
    f.font = baked.font ? baked.font : ImGui::GetFont();
    const bool drawn_emphasis = !baked.font || !baked.has_style;
    f.synth_bold = drawn_emphasis && is_bold(style);
    f.synth_italic = drawn_emphasis && is_italic(style);
    return f;
}


void trim_lookup_tables(ImFont* font) {
    if (!font->FallbackGlyph || font->IndexLookup.Size != font->IndexAdvanceX.Size) return;
    int top = 0;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Codepoint != font->FallbackChar) top = std::max(top, static_cast<int>(g.Codepoint));
    const int size = top + 1;
    if (size >= font->IndexLookup.Size) return;
    // Copied into tables of the exact size: shrinking an ImVector keeps its allocation.
    ImVector<float> advances;
    ImVector<ImWchar> lookup;
    advances.reserve(size);
    lookup.reserve(size);
    advances.resize(size);
    lookup.resize(size);
    std::copy_n(font->IndexAdvanceX.Data, size, advances.Data);
    std::copy_n(font->IndexLookup.Data, size, lookup.Data);
    font->IndexAdvanceX.swap(advances);
    font->IndexLookup.swap(lookup);
}

void enter_new_glyphs(ImFont* font, int first, int fallback) {
    if (fallback >= 0 && fallback < font->Glyphs.Size) font->FallbackGlyph = &font->Glyphs[fallback];
    int top = font->IndexLookup.Size - 1;
    for (int i = first; i < font->Glyphs.Size; ++i) top = std::max(top, static_cast<int>(font->Glyphs[i].Codepoint));
    if (top >= font->IndexLookup.Size) {
        // The tables grow, once and to their exact new size, to the highest new code point;
        // those they newly cover draw the fallback glyph, the fallback character (past trimmed
        // tables until now) with its own.
        const int old = font->IndexLookup.Size;
        font->IndexAdvanceX.reserve(top + 1);
        font->IndexLookup.reserve(top + 1);
        font->IndexAdvanceX.resize(top + 1, font->FallbackAdvanceX);
        font->IndexLookup.resize(top + 1, static_cast<ImWchar>(-1));
        const int fallback_char = static_cast<int>(font->FallbackChar);
        if (font->FallbackGlyph && fallback >= 0 && fallback_char >= old && fallback_char <= top) {
            font->IndexLookup[fallback_char] = static_cast<ImWchar>(fallback);
            font->IndexAdvanceX[fallback_char] = font->FallbackGlyph->AdvanceX;
        }
    }
    for (int i = first; i < font->Glyphs.Size; ++i) {
        const int c = static_cast<int>(font->Glyphs[i].Codepoint);
        font->IndexLookup[c] = static_cast<ImWchar>(i);
        font->IndexAdvanceX[c] = font->Glyphs[i].AdvanceX;
        const int page = c / 4096;
        font->Used4kPagesMap[page >> 3] |= static_cast<ImU8>(1 << (page & 7));
    }
    font->DirtyLookupTables = false;
}

const ImFontGlyph* own_glyph(const ImFont* font, char32_t c) {
    if (c > IM_UNICODE_CODEPOINT_MAX) return nullptr;
    if (const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return g;
    if (c != font->FallbackChar || c < static_cast<char32_t>(font->IndexLookup.Size)) return nullptr;
    // Looked for among the glyphs: glyphs added since the tables were made may have moved them.
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Codepoint == c) return &g;
    return nullptr;
}

float drawn_bold_offset(float size) { return std::max(1.0f, std::round(size / 14.0f)); }

GlyphSlotsHidden::GlyphSlotsHidden(ImFont* font) : font_(font) {
    if (!font_ || font_->IndexLookup.Size != font_->IndexAdvanceX.Size) return;
    const ImWchar fallback =
        font_->FallbackGlyph ? static_cast<ImWchar>(font_->FallbackGlyph - font_->Glyphs.Data) : static_cast<ImWchar>(-1);
    for (char32_t c : shaped_glyphs_since(0)) {
        const int at = static_cast<int>(c);
        if (at >= font_->IndexLookup.Size || font_->IndexLookup[at] == static_cast<ImWchar>(-1)) continue;
        saved_.push_back({at, font_->IndexLookup[at], font_->IndexAdvanceX[at]});
        font_->IndexLookup[at] = fallback;
        font_->IndexAdvanceX[at] = font_->FallbackAdvanceX;
    }
}

GlyphSlotsHidden::~GlyphSlotsHidden() {
    for (const Entry& e : saved_) {
        font_->IndexLookup[e.code_point] = e.glyph;
        font_->IndexAdvanceX[e.code_point] = e.advance;
    }
}

float StyledFont::width(std::string_view text) const {
    if (text.empty()) return 0.0f;
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    return synth_bold ? w + drawn_bold_offset(size) : w;
}

void push_text_style(const TextStyle& style) {
    FontAtlasManager::FontAtSize f = font_atlas().font_for(style.family, style.size);
    if (!f.font) f.font = ImGui::GetFont();
    g_font_stack.push_back({f.font, f.scale});
    // ImGui reads a font's scale when the font becomes current; it is set back to 1 at once
    // and restored for the font underneath when this one is popped.
    f.font->Scale = f.scale;
    ImGui::PushFont(f.font);
    f.font->Scale = 1.0f;
}

void pop_text_style() {
    if (g_font_stack.empty()) return;
    g_font_stack.pop_back();
    if (!g_font_stack.empty()) g_font_stack.back().font->Scale = g_font_stack.back().scale;
    ImGui::PopFont();
    if (!g_font_stack.empty()) g_font_stack.back().font->Scale = 1.0f;
}
