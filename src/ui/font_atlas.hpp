#pragma once
// The font atlas manager. ImGui 1.86's atlas is static: a glyph is drawn only when its code
// point was in the ranges given before Build(). The manager keeps the set of code points the
// program wants (interface texts, language names, note text as it is read or typed, input-method
// text) and rebuilds the atlas between frames when a new one arrives. Each family (proportional,
// monospace) is one chain of merged fonts in the order of the font definitions: a glyph comes
// from the first font that has it. Only a few sizes are baked; other sizes are drawn by scaling
// the nearest baked font. A font file that does not parse is skipped, never handed to ImGui.
#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/install.hpp"
#include "fonts/palette.hpp"

struct AtlasStats {
    double build_ms = 0;             // time of the last Build()
    int tex_width = 0, tex_height = 0;
    size_t wanted_code_points = 0;   // code points in the ranges of the last build
    int glyphs = 0;                  // glyphs baked, over all baked fonts
    int builds = 0;
    std::vector<std::string> skipped;  // keys of fonts that did not parse in the last build
};

class FontAtlasManager {
public:
    FontAtlasManager();

    // The fonts and families to build from (install_fonts fills them).
    void set_definitions(FontDefinitions defs);
    // Pixel sizes baked per family (at least one each); the first proportional size is the
    // default font of the context.
    void set_baked_sizes(std::vector<float> proportional, std::vector<float> monospace);
    // Largest texture height accepted; above it the atlas is built again with one size per family.
    void set_max_texture_height(int height) { max_tex_height_ = height; }

    // Records the code points of a text (UTF-8; invalid bytes are ignored).
    void want_text(std::string_view utf8);
    void want_code_point(char32_t c);
    bool is_wanted(char32_t c) const;
    // True when a code point arrived or the fonts changed since the last build.
    bool needs_rebuild() const { return dirty_; }

    // Builds the current ImGui context's atlas when needed. Call between frames (not between
    // NewFrame and Render). True when the atlas changed and its texture must be uploaded again.
    bool rebuild_if_needed();
    // Builds now, whatever changed.
    void build();

    // The baked font for a family and size, and the scale that draws it at `size`.
    struct FontAtSize {
        ImFont* font = nullptr;
        float scale = 1.0f;
    };
    FontAtSize font_for(FontFamily family, float size) const;
    const AtlasStats& stats() const { return stats_; }

private:
    FontBytes bytes_for(const FontSource& source);
    bool parses(const FontBytes& bytes, uint32_t face_index);
    // The face's line height in ems (1 when unknown); parses() must have accepted it.
    float line_height_per_em(const FontBytes& bytes, uint32_t face_index) const;
    void build_with(const std::vector<float>& prop_sizes, const std::vector<float>& mono_sizes);

    FontDefinitions defs_;
    std::vector<float> prop_sizes_{14.0f, 20.0f};
    std::vector<float> mono_sizes_{15.0f};
    int max_tex_height_ = 8192;
    std::vector<uint64_t> wanted_;  // one bit per code point
    size_t wanted_count_ = 0;
    bool dirty_ = true;
    std::vector<ImWchar> ranges_;   // kept alive for the atlas
    std::map<std::string, FontBytes> file_cache_;  // path -> bytes
    // Whether font data parses, by data address and face; the weak pointer tells a live entry
    // from one whose bytes were freed (and whose address may since have been reused).
    struct ParseResult {
        std::weak_ptr<const std::string> data;
        bool ok = false;
        float line_height_per_em = 1.0f;
    };
    std::map<std::pair<const void*, uint32_t>, ParseResult> parse_cache_;
    struct Baked {
        FontFamily family;
        float size;
        ImFont* font;
    };
    std::vector<Baked> baked_;
    ImFontAtlas* built_for_ = nullptr;  // the atlas `baked_` lives in
    AtlasStats stats_;
};

// The program's manager (interface thread only).
FontAtlasManager& font_atlas();

// Draws the following text in a text style: the nearest baked font, scaled to the style's size.
// Pairs of calls nest.
void push_text_style(const TextStyle& style);
void pop_text_style();
