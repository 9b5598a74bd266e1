#pragma once
// Boundaries of user-perceived characters: extended grapheme clusters (ICU's character break
// iterator, root locale). An emoji with a skin tone, a family joined by zero-width joiners, a
// flag, a letter with its combining marks, a Hangul syllable written as jamo and CR LF are each
// one cluster: the caret stands before or after one, never inside it.
//
// A lookup reads the text only around the position asked about (the break iterator backs up to
// a safe place and goes forward from there), so asking in a long text costs what it costs in a
// short one; between two ASCII characters (but CR LF) the answer needs no lookup at all. Positions are bytes of UTF-8 at code-point boundaries; over a UTF-32 text they are
// indices of code points.
#include <unicode/uversion.h>

#include <cstddef>
#include <memory>
#include <string_view>

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

// The cluster boundaries of one text, for several questions about it in a row. The text must
// stay alive and unchanged while the object is asked.
class GraphemeBreaks {
public:
    explicit GraphemeBreaks(std::string_view utf8);
    // A UTF-32 text is copied as UTF-8 (the one pass over it).
    explicit GraphemeBreaks(std::u32string_view text);
    ~GraphemeBreaks();
    GraphemeBreaks(const GraphemeBreaks&) = delete;
    GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

    // The boundary after `pos` (the text's end at or past it) and the one before it (0 at the
    // start).
    size_t after(size_t pos);
    size_t before(size_t pos);
    bool is_boundary(size_t pos);
    // `pos` when it is a boundary, else the boundary before it (floor) or after it (ceil).
    size_t floor(size_t pos);
    size_t ceil(size_t pos);
    // `pos` when it is a boundary, else whichever of the two around it lies fewer code points
    // away (the one before on a tie).
    size_t nearest(size_t pos);

private:
    struct Utf32;
    size_t size() const;
    size_t to_byte(size_t pos) const;
    size_t from_byte(size_t byte) const;

    icu::BreakIterator* iterator();

    std::unique_ptr<Utf32> utf32_;
    std::string_view bytes_;
    std::unique_ptr<icu::BreakIterator> it_;
    bool made_ = false;
};

// One question each, for a caller that asks only one.
size_t grapheme_after(std::string_view utf8, size_t pos);
size_t grapheme_before(std::string_view utf8, size_t pos);
size_t grapheme_floor(std::string_view utf8, size_t pos);
size_t grapheme_ceil(std::string_view utf8, size_t pos);
