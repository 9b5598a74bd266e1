#include "text/display_text.hpp"

#include <unicode/uchar.h>

#include "text/utf8.hpp"

namespace {

// Every code point that could be a glyph slot lies at U+0378 or above: its UTF-8 form starts
// with a byte of 0xCD or above. A text without such a byte needs no look.
constexpr unsigned char FIRST_SLOT_LEAD_BYTE = 0xCD;

bool may_hold_slot_code_points(std::string_view text) {
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= FIRST_SLOT_LEAD_BYTE) return true;
    return false;
}

}  // namespace

bool is_glyph_slot_code_point(char32_t c) {
    if (c < 0x80 || c >= 0x20000 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xF8FF)) return false;
    const auto u = static_cast<UChar32>(c);
    if (u_charType(u) != U_UNASSIGNED) return false;
    // A plain letter's defaults: text around a slot breaks, orders and joins into clusters as it
    // does around one of the user's private-use characters.
    return !u_hasBinaryProperty(u, UCHAR_NONCHARACTER_CODE_POINT) && u_charDirection(u) == U_LEFT_TO_RIGHT &&
           u_getIntPropertyValue(u, UCHAR_LINE_BREAK) == U_LB_UNKNOWN &&
           u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH) == U_EA_NEUTRAL &&
           u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER &&
           !u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) &&
           !u_hasBinaryProperty(u, UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool holds_slot_code_points(std::string_view text) {
    if (!may_hold_slot_code_points(text)) return false;
    size_t pos = 0;
    while (pos < text.size())
        if (is_glyph_slot_code_point(utf8_next(text, pos))) return true;
    return false;
}

std::string with_slot_code_points_marked(std::string_view text) {
    if (!holds_slot_code_points(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const char32_t c = utf8_next(text, pos);
        if (is_glyph_slot_code_point(c)) append_utf8(out, 0xFFFD);
        else out.append(text.substr(start, pos - start));
    }
    return out;
}

DisplayText DisplayText::plain(std::string_view text) {
    DisplayText out;
    out.text_ = with_slot_code_points_marked(text);
    return out;
}

DisplayText::DisplayText(DisplayView view) : text_(view.text()), rtl_(view.rtl()) {}

DisplayText& DisplayText::operator+=(DisplayView right) {
    text_.append(right.text());
    rtl_ = rtl_ || right.rtl();
    return *this;
}

DisplayText operator+(DisplayView left, DisplayView right) {
    DisplayText out(left);
    out += right;
    return out;
}
