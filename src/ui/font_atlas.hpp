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
// Shaped text holds glyph slots (shape/shaping.hpp): code points no character is assigned to,
// each standing for a glyph of a script font. A slot is baked into every font of the style it
// is wanted in as that font's own glyph, rasterised by glyph id from the script font at the size
// it has in the chain: ImGui then finds, measures and draws shaped text as any other, in every
// widget. The user's own private-use characters are never slots and keep their fonts' glyphs.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/glyph_raster.hpp"
#include "fonts/install.hpp"
#include "fonts/palette.hpp"
#include "shape/shaping.hpp"

struct AtlasStats {
    double build_ms = 0;             // time of the last Build()
    int tex_width = 0, tex_height = 0;
    size_t wanted_code_points = 0;   // code points in the ranges of the last build
    int glyphs = 0;                  // glyphs baked, over all baked fonts
    int builds = 0;                  // full builds
    int adds = 0;                    // glyphs added to a built atlas since the last full build
    double add_ms = 0;               // time of the last addition of glyphs
    uint64_t changes = 0;            // full builds and additions: any change of glyphs or widths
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

    // Brings the current ImGui context's atlas up to date. Call between frames (not between
    // NewFrame and Render). New code points are rasterised alone and packed into free rows of
    // the built texture; the whole atlas is built again only when the fonts or sizes changed,
    // a style is drawn for the first time, or the texture has no room left. True when the atlas
    // changed: take_texture_change() tells what to upload.
    bool rebuild_if_needed();
    // Builds now, whatever changed.
    void build();

    // What changed in the atlas's pixels (TexPixelsAlpha8, which the atlas keeps) since the
    // last call: the whole texture (after a full build, or when it grew taller to make room) or
    // a band of rows where glyphs were added.
    struct TextureChange {
        bool whole = false;
        int first_row = 0, end_row = 0;  // the band when not whole
        bool empty() const { return !whole && first_row >= end_row; }
    };
    TextureChange take_texture_change();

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
    // A set of code points, one bit each, in pages of 4,096 made when a code point of theirs
    // is added (most sets hold a few scripts of the 1,114,112 code points).
    struct CodePoints {
        static constexpr int PAGE_BITS = 12;
        std::vector<std::unique_ptr<std::array<uint64_t, (1u << PAGE_BITS) / 64>>> pages;
        size_t count = 0;
        CodePoints();
        bool contains(char32_t c) const;
        bool add(char32_t c);  // true when it was new
        // The set as sorted runs of consecutive code points.
        std::vector<std::pair<char32_t, char32_t>> runs() const;
    };
    struct Usable;
    struct Baked;

    FontBytes bytes_for(const FontSource& source);
    bool parses(const FontBytes& bytes, uint32_t face_index);
    // The face parsed by parses() (null when it did not parse).
    const FontFace* parsed_face(const FontBytes& bytes, uint32_t face_index) const;
    // The face's line height in ems (1 when unknown); parses() must have accepted it.
    float line_height_per_em(const FontBytes& bytes, uint32_t face_index) const;
    std::vector<Usable> usable_fonts(const std::vector<std::string>& family, FaceStyle chain_style);
    const ImWchar* ranges_for(size_t set);
    void build_with(const std::vector<float>& prop_sizes, const std::vector<float>& mono_sizes,
                    const std::array<std::vector<float>, 3>& emphasis_sizes);
    // Records a code point that joined a wanted set.
    void note_new(char32_t c, FaceStyle style);
    // Adds the pending code points to the built atlas; false when only a full build can.
    bool add_pending();
    // Adds one code point to one baked font (`added` tells whether a glyph was added); false
    // when only a full build can.
    bool add_to_chain(Baked& baked, std::vector<Usable>& chain, char32_t c, bool& added);
    // The same for a glyph slot, whose glyph `glyph` stands for.
    bool add_shaped(Baked& baked, char32_t c, const ShapedGlyph& glyph, bool& added);
    // The glyph a slot stands for as the baked font draws it: rasterised by glyph id from its
    // script font at the size and emphasis that font has in the chain. `bold`: emboldened.
    std::optional<RasterGlyph> raster_shaped(const Baked& baked, const ShapedGlyph& glyph, bool& bold);
    // Packs a rasterised glyph into the free rows of the built texture and adds it to the baked
    // font as `c`; false when the texture has no room left.
    bool place_glyph(Baked& baked, const RasterGlyph& g, char32_t c, bool bold);
    // Slots handed out since the last look that were wanted before (characters no font has,
    // now standing for a shaped glyph) join the pending code points.
    void take_new_slots();
    // Where free rows of the texture begin after a full build.
    void find_free_rows();
    // Makes the texture taller (to `height` rows): the glyphs keep their pixels, their texture
    // coordinates follow. False when the atlas holds no 8-bit pixels.
    bool grow_texture(int height);

    FontDefinitions defs_;
    std::vector<float> prop_sizes_{14.0f, 20.0f, SMALL_TEXT_SIZE};
    std::vector<float> mono_sizes_{15.0f};
    std::array<std::vector<float>, 3> emphasis_sizes_{{{14.0f, 20.0f, 27.0f}, {14.0f}, {14.0f}}};
    int max_tex_height_ = 8192;
    std::array<CodePoints, 4> wanted_;  // by FaceStyle
    bool dirty_ = true;       // something to do
    bool full_build_ = true;  // only a full build will do
    // Code points wanted since the last build or addition, with their style.
    std::vector<std::pair<char32_t, FaceStyle>> pending_;
    // Glyph ranges handed to ImGui (kept alive for the atlas), per wanted set: the wanted code
    // points but the glyph slots, which are baked by glyph id.
    std::map<size_t, std::vector<ImWchar>> ranges_;
    std::vector<char32_t> slots_;  // the glyph slots handed out at the last full build, sorted
    size_t slots_seen_ = 0;        // glyph slots handed out when take_new_slots last looked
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
    // A font of a baked chain as handed to ImGui: its data, face, pixel size and builder flags.
    struct ChainFont {
        std::string key;
        FontBytes bytes;
        uint32_t face = 0;
        float size_px = 0;
        unsigned flags = 0;
    };
    struct Baked {
        FontFamily family;
        FaceStyle style;
        float size;
        ImFont* font;
        std::vector<ChainFont> fonts;  // in chain order (empty for ImGui's default font)
        float first_ratio = 1.0f;      // line height per em of the first font
    };
    std::vector<Baked> baked_;
    GlyphRasterizer rasterizer_;  // for glyphs added to a built atlas
    // The free rows below the packed glyphs: the current row's top, the next free column in it
    // and its height so far.
    int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
    TextureChange texture_change_;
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

// ImGui's lookup tables of a font (an advance and a glyph index per code point, eight bytes
// each) run from U+0000 to the font's highest code point. Every font has the replacement
// character U+FFFD, its fallback glyph, which alone would stretch the tables of a font of Latin
// letters to 65,534 entries, half a megabyte per font and size. This cuts them after the highest
// other code point: a code point past them draws the fallback glyph with its advance, which is
// what the fallback character itself draws, so every code point draws as before.
void trim_lookup_tables(ImFont* font);
// Enters the font's glyphs from index `first` on into its lookup tables, as ImGui's whole build
// enters them, in time for those glyphs alone (ImGui's own build fills the tables anew up to the
// highest code point). `fallback` is the fallback glyph's index in the glyphs, which the new
// glyphs may have moved.
void enter_new_glyphs(ImFont* font, int first, int fallback);
// The glyph `font` has of its own for `c`, or null when it has none (and draws its fallback).
// Unlike ImFont::FindGlyphNoFallback, this finds the fallback character's glyph past the tables.
const ImFontGlyph* own_glyph(const ImFont* font, char32_t c);

// While it lives, the glyph slots baked into `font` (shape/shaping.hpp) draw and measure as the
// font's fallback glyph, the missing-glyph mark. The toolkit's text fields draw the user's text as
// it stands, unshaped, straight from their own copy of it, so a code point of that text that a
// slot also stands for is drawn this way as text/display_text.hpp says (as itself: no font has a
// glyph for it), and measured so, where the field puts its caret. Nothing drawn while it lives
// may hold the shaper's glyph slots (the fields' hints are drawn after them).
class GlyphSlotsHidden {
public:
    explicit GlyphSlotsHidden(ImFont* font);
    ~GlyphSlotsHidden();
    GlyphSlotsHidden(const GlyphSlotsHidden&) = delete;
    GlyphSlotsHidden& operator=(const GlyphSlotsHidden&) = delete;

private:
    struct Entry {
        int code_point;
        ImWchar glyph;
        float advance;
    };
    ImFont* font_;
    std::vector<Entry> saved_;
};

// Draws the following text in a text style: the nearest baked font, scaled to the style's size.
// Pairs of calls nest.
void push_text_style(const TextStyle& style);
void pop_text_style();
