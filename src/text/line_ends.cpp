/*
 * Detects and writes CR LF line ends; only the first line feed decides, and existing CR LF pairs
 * are kept as they are.
 */
#include "text/line_ends.hpp"

bool uses_crlf(std::string_view text) {
    const size_t nl = text.find('\n');
    return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r';
}

std::string with_crlf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // A line feed at offset 0 has no byte before it, so it always gets a CR.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}
