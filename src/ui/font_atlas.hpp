#pragma once
// The font atlas manager. ImGui 1.86's atlas is static: a glyph is drawn only when its code
// point was in the ranges given before Build(). The manager keeps the set of code points the
// program wants (interface texts, language names, note text as it is read or typed, input-method
// text) and rebuilds the atlas between frames when a new one arrives. Each family (proportional,
// monospace) is one chain of merged fonts in the order of the font definitions: a glyph comes
// from the first font that has it. Only a few sizes are baked; other sizes are drawn by scaling
// the nearest baked font. A font file that does not parse is skipped, never handed to ImGui.
//
// Bold, italic and bold italic text have chains of their own, made of the emphasised families
// of the definitions (the fonts' own bold and italic faces; a face without one is emboldened
// or slanted by the rasteriser). They hold only the characters wanted in that style, and a
// font of such a chain is loaded only when it has to supply one of them.
//
// The private-use block of a shaping copy is drawn by that font alone: another font of the
// chain with glyphs of its own at those code points never supplies them.
#include <imgui.h>

#include <array>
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

// The size of the interface's small text (the status bar, paths, chips, dates), baked at its own
// size: scaled down from 14 points its letters blur and its tilde flattens into a dash.
inline constexpr float SMALL_TEXT_SIZE = 11.0f;

class FontAtlasManager {
public:
    FontAtlasManager();

    // The fonts and families to build from (install_fonts fills them).
    void set_definitions(FontDefinitions defs);
    // Pixel sizes baked per family (at least one each); the first proportional size is the
    // default font of the context. The proportional family is also baked at SMALL_TEXT_SIZE.
    void set_baked_sizes(std::vector<float> proportional, std::vector<float> monospace);
    // Largest texture height accepted; above it the atlas is built again with one size per family.
    void set_max_texture_height(int height) { max_tex_height_ = height; }

    // Pixel sizes baked for bold, italic and bold italic text (in the order of EMPHASIS_STYLES;
    // at least one each).
    void set_emphasis_sizes(std::vector<float> bold, std::vector<float> italic, std::vector<float> bold_italic);

    // Records the code points of a text (UTF-8; invalid bytes are ignored) drawn in a style.
    // The regular set serves the proportional and monospace families.
    void want_text(std::string_view utf8, FaceStyle style = FaceStyle::Regular);
    void want_code_point(char32_t c, FaceStyle style = FaceStyle::Regular);
    bool is_wanted(char32_t c, FaceStyle style = FaceStyle::Regular) const;
    // True when a code point arrived or the fonts changed since the last build.
    bool needs_rebuild() const { return dirty_; }

    // Builds the current ImGui context's atlas when needed. Call between frames (not between
    // NewFrame and Render). True when the atlas changed and its texture must be uploaded again.
    bool rebuild_if_needed();
    // Builds now, whatever changed.
    void build();

    // The baked font for a family, size and style, and the scale that draws it at `size`. The
    // style applies to the proportional family; when no font of the style is baked yet, the
    // regular one is given and `has_style` is false (the caller draws the emphasis itself).
    struct FontAtSize {
        ImFont* font = nullptr;
        float scale = 1.0f;
        bool has_style = true;
    };
    FontAtSize font_for(FontFamily family, float size, FaceStyle style = FaceStyle::Regular) const;
    const AtlasStats& stats() const { return stats_; }

private:
    // A set of code points, one bit each.
    struct CodePoints {
        std::vector<uint64_t> bits;
        size_t count = 0;
        CodePoints();
        bool contains(char32_t c) const;
        bool add(char32_t c);  // true when it was new
        // The set as sorted runs of consecutive code points.
        std::vector<std::pair<char32_t, char32_t>> runs() const;
    };
    struct Usable;

    FontBytes bytes_for(const FontSource& source);
    bool parses(const FontBytes& bytes, uint32_t face_index);
    // The face parsed by parses() (null when it did not parse).
    const FontFace* parsed_face(const FontBytes& bytes, uint32_t face_index) const;
    // The face's line height in ems (1 when unknown); parses() must have accepted it.
    float line_height_per_em(const FontBytes& bytes, uint32_t face_index) const;
    std::vector<Usable> usable_fonts(const std::vector<std::string>& family, FaceStyle chain_style);
    const ImWchar* ranges_for(size_t set, const Usable& font);
    void build_with(const std::vector<float>& prop_sizes, const std::vector<float>& mono_sizes,
                    const std::array<std::vector<float>, 3>& emphasis_sizes);

    FontDefinitions defs_;
    std::vector<float> prop_sizes_{14.0f, 20.0f, SMALL_TEXT_SIZE};
    std::vector<float> mono_sizes_{15.0f};
    std::array<std::vector<float>, 3> emphasis_sizes_{{{14.0f, 20.0f, 27.0f}, {14.0f}, {14.0f}}};
    int max_tex_height_ = 8192;
    std::array<CodePoints, 4> wanted_;  // by FaceStyle
    bool dirty_ = true;
    // Glyph ranges handed to ImGui (kept alive for the atlas), per wanted set and private-use
    // block owned (0: none).
    std::map<std::pair<size_t, char32_t>, std::vector<ImWchar>> ranges_;
    std::vector<std::pair<char32_t, char32_t>> blocks_;  // the private-use blocks of the definitions
    std::map<std::string, FontBytes> file_cache_;  // path -> bytes
    // Whether font data parses, by data address and face, with the parsed face (which keeps the
    // bytes alive; entries of fonts no longer defined are dropped at the next build). The weak
    // pointer tells a live entry from one whose bytes were freed.
    struct ParseResult {
        std::weak_ptr<const FontData> data;
        std::shared_ptr<FontFace> face;  // null when it did not parse
        float line_height_per_em = 1.0f;
    };
    std::map<std::pair<const void*, uint32_t>, ParseResult> parse_cache_;
    struct Baked {
        FontFamily family;
        FaceStyle style;
        float size;
        ImFont* font;
    };
    std::vector<Baked> baked_;
    std::vector<FontBytes> atlas_bytes_;  // the font data the atlas's fonts point into
    ImFontAtlas* built_for_ = nullptr;  // the atlas `baked_` lives in
    AtlasStats stats_;
};

// The program's manager (interface thread only).
FontAtlasManager& font_atlas();

// The face that draws text of a family, style and size, for measuring and drawing alike: the
// style's own baked face (bold and italic apply to the proportional family). Only while the
// style's chain is not baked yet (the frame before the atlas rebuild that brings it) is the
// regular face given, with the emphasis for the caller to draw: bold twice a little apart
// (`drawn_bold_offset`), italics slanted.
struct StyledFont {
    ImFont* font = nullptr;
    float size = 14;
    bool synth_bold = false;
    bool synth_italic = false;
    // The width of one line of text in this face, a drawn bold's second stroke included.
    float width(std::string_view text) const;
};
StyledFont styled_font(FontFamily family, FaceStyle style, float size);
// How far apart the two strokes of a drawn bold lie; measuring adds the same.
float drawn_bold_offset(float size);

// Draws the following text in a text style: the nearest baked font, scaled to the style's size.
// Pairs of calls nest.
void push_text_style(const TextStyle& style);
void pop_text_style();
