/*
 * Decides which link addresses may reach the desktop opener and hands them over: all_printable
 * rejects invalid UTF-8, any control character and any white space, normalize_link_url trims and
 * checks the scheme, and both open functions pass only text that passed these checks to
 * open_with_system.
 */
#include "print/links.hpp"

#include "platform/system.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

// C0 controls, DEL and C1 controls; the space itself (0x20) is tested separately by all_printable.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// No control character, no white space, valid UTF-8.
bool all_printable(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = utf8_next(text, pos);
        if (c == U' ' || is_control(c) || is_white_space(c)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> normalize_link_url(std::string_view address) {
    std::string_view t = trim_white_space(address);
    if (t.empty() || !all_printable(t)) return std::nullopt;
    for (std::string_view prefix : {std::string_view("http://"), std::string_view("https://"),
                                    std::string_view("mailto:")}) {
        // The length check rejects a bare scheme: "mailto:" alone fails, while "MAILTO:a" passes
        // and is returned with its case kept.
        if (starts_with_ascii_ci(t, prefix) && t.size() > prefix.size()) return std::string(t);
    }
    return std::nullopt;
}

Status open_web_url(std::string_view address) {
    const bool web = starts_with_ascii_ci(address, "http://") || starts_with_ascii_ci(address, "https://");
    if (!web || !all_printable(address)) return Error{"unsupported URL"};
    return open_with_system(std::string(address));
}

Status open_safe_link(std::string_view address) {
    std::optional<std::string> url = normalize_link_url(address);
    if (!url) return Error{"unsupported URL"};
    return open_with_system(*url);
}
