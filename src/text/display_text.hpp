#pragma once
// Text as the screen draws it.
//
// The toolkit draws one glyph per code point. Shaped text (Arabic, Hebrew, the Indic scripts,
// Thai, Myanmar; shape/shaping.hpp) reaches it as glyph slots: code points Unicode assigns no
// character to, each standing for one glyph of a script font, which the font atlas bakes into the
// toolkit's fonts. Any of those code points can also stand in a user's text, where it means
// itself. So nothing a user wrote reaches the screen as it is: what is drawn and measured is a
// DisplayText (or a DisplayView of one), and there are only two ways to make one from other text:
//   - the shaper's (shape_text, shape_run): glyph slots for the glyphs it shaped, in visual
//     order, every other character as it stands;
//   - DisplayText::plain: the text as it stands, left to right, unshaped.
// Either way, every code point of the text that could be a glyph slot (`is_glyph_slot_code_point`)
// comes out as U+FFFD, the missing-glyph mark (no font has a glyph for it), before the text is
// ordered or shaped, so it reads and is placed as U+FFFD would be. The glyph slots in a
// DisplayText are the shaper's alone.
//
// Whether a text was shaped, and whether its lines read right to left, is carried by the type and
// its `rtl` flag from where it was made, never read off its code points.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

// A code point that the screen may hand out as a glyph slot: one to which Unicode (as the linked
// ICU knows it) assigns no character, below U+20000, whose default properties are those of a
// plain left-to-right letter (bidirectional class L, line break XX, neutral width, no grapheme or
// emoji role, not ignorable), and no noncharacter, surrogate or private-use code point (the
// private-use characters are the user's own, drawn by the fonts that have them).
bool is_glyph_slot_code_point(char32_t c);
// `text` with every code point that could be a glyph slot written as U+FFFD; a text that holds
// none comes back as it is. Invalid UTF-8 is copied as it stands.
std::string with_slot_code_points_marked(std::string_view text);
// True when `text` holds a code point that could be a glyph slot.
bool holds_slot_code_points(std::string_view text);

// Who may call the constructors that take text as ready to draw: the shaper (glyph slots it
// handed out) and the interface texts' lookup (the program's own translations).
class DisplayKey {
    DisplayKey() = default;
    friend struct ShaperDisplayKey;
    friend struct InterfaceTextDisplayKey;
};

class DisplayView;

namespace display_text_detail {
// True when a literal holds a letter of a script the shaper works on (and of its neighbours):
// U+0590–U+1CFF (Hebrew, Arabic, Syriac, the Indic scripts, Thai, Myanmar…), U+A800–U+ABFF and
// the presentation forms U+FB1D–U+FDFF, U+FE70–U+FEFF. Such a text is never drawn as written.
consteval bool literal_needs_shaping(const char* s, size_t n) {
    for (size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = b;
        size_t len = 1;
        if (b >= 0xF0) {
            c = b & 0x07;
            len = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            len = 2;
        }
        for (size_t k = 1; k < len && i + k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += len;
        if ((c >= 0x0590 && c <= 0x1CFF) || (c >= 0xA800 && c <= 0xABFF) || (c >= 0xFB1D && c <= 0xFDFF) ||
            (c >= 0xFE70 && c <= 0xFEFF))
            return true;
    }
    return false;
}
}  // namespace display_text_detail

class DisplayText {
public:
    DisplayText() = default;
    // Text drawn as it stands, left to right and unshaped.
    static DisplayText plain(std::string_view text);
    // Text that is ready to draw as it is.
    DisplayText(std::string text, bool rtl, DisplayKey) : text_(std::move(text)), rtl_(rtl) {}
    // A copy of a view's text.
    DisplayText(DisplayView view);

    const std::string& str() const { return text_; }
    std::string_view view() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    const char* data() const { return text_.data(); }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    // True when the text was laid out right to left (its paragraph reads right to left): a label
    // places it from the right edge.
    bool rtl() const { return rtl_; }

    // Another display text drawn to the right of this one; the whole reads right to left when
    // either does.
    DisplayText& operator+=(DisplayView right);

    friend bool operator==(const DisplayText&, const DisplayText&) = default;
    // The text compared with a text as written (the direction left aside).
    friend bool operator==(const DisplayText& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
    bool rtl_ = false;
};

// A view of a DisplayText, of an interface text, or of one of the program's literal texts.
class DisplayView {
public:
    constexpr DisplayView() = default;
    DisplayView(const DisplayText& text) noexcept : text_(text.view()), rtl_(text.rtl()) {}
    // The program's own literal texts ("×", "🔍", "Pebblenotes"): drawn as written. A literal
    // with letters that need shaping does not compile: such a text goes through the shaper.
    template <size_t N>
    consteval DisplayView(const char (&literal)[N]) : text_(literal, N - 1) {
        if (display_text_detail::literal_needs_shaping(literal, N - 1)) throw "a literal that needs shaping";
    }
    DisplayView(std::string_view text, bool rtl, DisplayKey) noexcept : text_(text), rtl_(rtl) {}

    std::string_view text() const { return text_; }
    const char* data() const { return text_.data(); }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    bool rtl() const { return rtl_; }

    // The bytes [pos, pos + n) of the text (cut at code points by the caller), same direction.
    DisplayView substr(size_t pos, size_t n = std::string_view::npos) const {
        DisplayView v = *this;
        v.text_ = text_.substr(pos, n);
        return v;
    }

    // The text compared with a text as written (the direction left aside).
    friend bool operator==(DisplayView a, std::string_view b) { return a.text_ == b; }

private:
    std::string_view text_;
    bool rtl_ = false;
};

// Two display texts side by side, `left` drawn left of `right`; the whole reads right to left
// when either does.
DisplayText operator+(DisplayView left, DisplayView right);

// For messages and test output: the text's bytes.
inline std::ostream& operator<<(std::ostream& out, DisplayView text) { return out << text.text(); }
inline std::ostream& operator<<(std::ostream& out, const DisplayText& text) { return out << text.str(); }
