#pragma once
// Layout of parsed Markdown for the viewer: blocks and inline content are turned into a display
// list (filled and outlined rectangles, lines, marker shapes, text runs with their style and
// font role) plus hit boxes for links, task boxes and code copy buttons. The display list is in
// points relative to the top-left corner of the area it was laid out for; the interface library
// paints it and handles the pointer (render.hpp). Nothing here draws, so the layout is tested
// with a fake text measure.
//
// Lines break at the opportunities of ICU's line breaker (Japanese has no spaces). The runs of
// each line (a style, a link, a code span, a direction) are put in visual order by the Unicode
// bidirectional algorithm over the whole line (ICU's ubidi), styles included; a line whose
// first strong character is right to left is placed from the right edge.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markdown/lexer.hpp"
#include "text/display_text.hpp"
#include "text/text_diff.hpp"

// The face a text run is drawn with.
enum class FontRole : uint8_t { Regular, Bold, Italic, BoldItalic, Mono };
FontRole font_role(bool strong, bool italic);

// How the layout learns the size of text and the shaping of complex scripts. The interface
// implements it over its fonts and the shaping layer; tests use a fixed-width fake.
struct TextMeasure {
    virtual ~TextMeasure() = default;
    // Width in points of `text` on one line.
    virtual float width(std::string_view text, FontRole role, float size) const = 0;
    // Height of one line of text.
    virtual float line_height(FontRole role, float size) const {
        (void)role;
        return size;
    }
    // The shaping layer: whether a text holds characters that need shaping, whether its first
    // strong character is right to left, and one directional run of an ordered line (`text` in
    // logical order, all of it at one level, right to left when `rtl`) ready to draw left to
    // right, in a bold face when `bold`.
    virtual bool needs_shaping(std::string_view text) const {
        (void)text;
        return false;
    }
    virtual bool paragraph_is_rtl(std::string_view text) const {
        (void)text;
        return false;
    }
    virtual DisplayText shape_run(std::string_view text, bool rtl, bool bold) const {
        (void)rtl;
        (void)bold;
        return DisplayText::plain(text);
    }
    // Changes whenever widths may have changed (other fonts), so cached layouts are redone.
    virtual uint64_t revision() const { return 0; }
};

// Colours by role, resolved against the theme's palette when painting: 0..15 are the palette
// indices; the rest are the viewer's fixed colours.
enum class Ink : uint8_t {
    Field = 3,
    Outline = 5,
    Text = 7,
    Muted = 8,
    Accent = 9,
    AccentTint = 11,
    CodeBackground = 13,
    Link = 14,
    Highlight = 16,   // the palette's search-hit colour
    CodeText = 17,    // #f28b82 on dark themes, #c7254e on light ones
    HeaderFill = 18,  // table header: white α26 (dark), black α20 (light)
    StripeFill = 19,  // odd body rows: white α12 (dark), black α10 (light)
    None = 255,
};

struct LRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool operator==(const LRect&) const = default;
};

struct Shape {
    enum class Kind : uint8_t {
        FillRect,    // `r` filled, corners rounded by `rounding`
        StrokeRect,  // outline of `r`, `thickness` wide
        Line,        // from (x0, y0) to (x1, y1)
        Disc,        // filled circle inscribed in `r`
        Circle,      // circle outline inscribed in `r`, `thickness` wide
    };
    Kind kind = Kind::FillRect;
    LRect r;
    Ink ink = Ink::Text;
    float rounding = 0;
    float thickness = 1;
};

struct TextRun {
    LRect r;           // the run's box; the text starts at its top-left corner
    DisplayText text;  // ready to draw (shaped where needed)
    FontRole role = FontRole::Regular;
    float size = 14;
    Ink ink = Ink::Text;
    Ink background = Ink::None;
    bool strike = false;
    bool hit = false;  // a search hit
    int link = -1;     // index into LaidBlock::links
};

struct HitBox {
    enum class Kind : uint8_t { Link, Task, Copy };
    Kind kind = Kind::Link;
    LRect r;
    int link = -1;           // Link: index into LaidBlock::links
    size_t source_line = 0;  // Task: the item's line in the parsed text
    bool checked = false;    // Task: the box's state as drawn
    std::string text;        // Task: the item's plain text; Copy: the code to copy
};

// A laid-out block (or line of inline content): what to paint and where the pointer acts.
struct LaidBlock {
    float width = 0;
    float height = 0;
    std::vector<Shape> shapes;  // painted first, in order
    std::vector<TextRun> runs;  // painted over the shapes
    std::vector<HitBox> boxes;
    std::vector<std::string> links;  // addresses of links and images, as written
};

// Sizes and texts the layout follows.
struct ViewerStyle {
    float body_size = 14.5f;
    float code_size = 13.5f;
    float interact_height = 18.0f;  // the toolkit's standard height of a row of controls
    float item_spacing = 6.0f;      // vertical space after every item of a column
    float item_spacing_x = 8.0f;    // horizontal space after a list marker
    float block_gap = 4.0f;         // extra space between two blocks of a document
    float wrap_spacing = 2.0f;      // between wrapped lines of one row
    float button_padding = 4.0f;    // left and right of a button's label
    float checkbox_size = 16.0f;    // side of a task box
    DisplayText copy_label = DisplayView("📋 Copy");
    std::string front_matter_label = "Front matter";
};

struct LayoutContext {
    const TextMeasure& measure;
    const ViewerStyle& style;
    std::span<const std::string> highlight_terms;  // search terms to mark, lower-cased
};

// One block in an area `width` points wide.
LaidBlock layout_block(const Block& block, float width, const LayoutContext& ctx);

// One line of inline content (a heading's text, a paragraph row, a list item, a table cell).
// `strong` starts the style bold, `done` starts it struck through; `align` places each wrapped
// line inside the width.
LaidBlock layout_inlines(const Inlines& inlines, float width, const LayoutContext& ctx, float size, bool strong,
                         bool done, Alignment align = Alignment::Left);

// Table column widths after the fitting rule, for an area `available` points wide.
std::vector<float> table_column_widths(const Block::Table& table, float available, const LayoutContext& ctx);

// The width of the first 60 characters of `text` on one line.
float text_width_first_60(const TextMeasure& measure, std::string_view text, FontRole role, float size);

// Places `src` with its origin at (dx, dy) inside `dst`.
void append_laid(LaidBlock& dst, LaidBlock&& src, float dx, float dy);

// ---------------------------------------------------------------------------------------------
// Break opportunities of ICU's line breaker: byte offsets where a line may start, after 0, in
// increasing order, ending with text.size().
std::vector<size_t> line_break_offsets(std::string_view text);
// `text` cut into lines no wider than `width` at those opportunities: the byte ranges of the
// lines, in order (a wrapped line keeps the spaces at its end). A piece between two
// opportunities that is wider than a line alone is cut between user-perceived characters.
// `range_width` gives the width of the bytes [b, e) on one line, `char_width` that of one
// character at [b, e).
std::vector<std::pair<size_t, size_t>> wrap_line_spans(std::string_view text, float width,
                                                       const std::function<float(size_t, size_t)>& range_width,
                                                       const std::function<float(size_t, size_t)>& char_width);
// The same at opportunities already looked up (line_break_offsets of `text`).
std::vector<std::pair<size_t, size_t>> wrap_line_spans(std::string_view text, std::span<const size_t> breaks,
                                                       float width,
                                                       const std::function<float(size_t, size_t)>& range_width,
                                                       const std::function<float(size_t, size_t)>& char_width);

// ---------------------------------------------------------------------------------------------
// A whole document, laid out lazily. Blocks are laid out when they come near the visible area
// (and a few more per frame until all are done); the others count with an estimated height.
// Parsing is redone only when the text changes and layout only when the width, the sizes, the
// labels or the highlight terms change.

struct ViewerDocument {
    bool parsed = false;
    uint64_t layout_key = 0;
    float width = -1;
    std::vector<Block> blocks;
    std::vector<size_t> weights;      // bytes of text in each block, for estimates
    std::vector<uint64_t> hashes;     // what each block looks like (source lines left out)
    std::vector<LaidBlock> laid;      // valid where `exact` is set
    std::vector<uint8_t> exact;
    std::vector<float> heights;       // exact or estimated
    std::vector<float> tops;          // top of each block (block gaps included)
    float total_height = 0;
    size_t next_unlaid = 0;           // first block not yet laid out (scan hint)
    bool first_hit_known = false;     // first_hit is up to date for the terms
    std::optional<size_t> first_hit;
    size_t parses = 0, layouts = 0, reused = 0;  // counters for tests and benchmarks
    // A copy of the text parsed, kept only while the caller's log does not tell its changes
    // with the bytes they took out (`text_held`); `text_size` is that text's size either way.
    std::string text;
    bool text_held = false;
    size_t text_size = 0;
    uint64_t text_revision = 0;       // the caller's name for the text parsed (0: none)
    std::vector<size_t> starts;       // the line each block begins at
    std::vector<size_t> offsets;      // the byte each block begins at
    float gap = 0;                    // the block gap of the positions in `tops`
    // Blocks [estimate_first, estimate_end) came with an edit and have no height estimate yet.
    bool estimates_owed = false;
    size_t estimate_first = 0, estimate_end = 0;
    size_t tops_settled = 0;          // blocks from here on kept their index and height
    // Layouts kept across a change of text, by block hash, with the layout they were made for.
    std::unordered_multimap<uint64_t, LaidBlock> reuse;
    uint64_t reuse_key = 0;
    float reuse_width = -1;
};

// What a note's viewer keeps between frames: the parsed blocks and their layouts.
struct ViewerCache {
    ViewerDocument doc;
};

// Takes the text to show; parses it again only when it differs from the last one. Blocks that
// look the same as before keep their layout (task boxes get their new source lines).
// `revision`, when not 0, names the text: the same number again means the same text, and it is
// taken without looking at it. `changes`, when given, may tell how the text the document holds
// became this one (then the texts are not compared, and while it tells the bytes each change
// took out, the document keeps no copy of the text).
void viewer_document_set_text(ViewerDocument& doc, std::string_view text, uint64_t revision = 0,
                              const TextChangeLog* changes = nullptr);
// Takes the width and style; drops the layouts when either (or the terms) changed.
void viewer_document_set_layout(ViewerDocument& doc, float width, const LayoutContext& ctx);
// Lays out every block that overlaps [y0, y1) (document coordinates), repeating until the
// positions settle. Returns true when some height changed.
bool viewer_document_ensure(ViewerDocument& doc, float y0, float y1, const LayoutContext& ctx);
// Lays out further blocks from the top until about `byte_budget` bytes of text were laid out.
// Returns true when blocks remain to lay out.
bool viewer_document_progress(ViewerDocument& doc, size_t byte_budget, const LayoutContext& ctx);
// Lays out blocks from the top until one holds a search hit; its index, or none.
std::optional<size_t> viewer_document_first_hit_block(ViewerDocument& doc, const LayoutContext& ctx);
// Index of the block at document position y (the last block when beyond the end).
size_t viewer_document_block_at(const ViewerDocument& doc, float y);
bool viewer_document_complete(const ViewerDocument& doc);
