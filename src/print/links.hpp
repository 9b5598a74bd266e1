#pragma once
// Which link addresses are safe to hand to the desktop, and handing them over. Addresses come
// from note text, so nothing but web and mail addresses ever reaches the opener, and they reach
// it as one argument of xdg-open (an argument vector, never a shell command line).
#include <optional>
#include <string>
#include <string_view>

#include "text/result.hpp"

// The address to link to, or nothing when it is no safe link. The address is trimmed of
// Unicode white space; it must then be non-empty, hold no control character (U+0000–U+0020,
// U+007F–U+009F), no other white space and only valid UTF-8, and begin (ASCII case ignored)
// with "http://", "https://" or "mailto:" followed by at least one character. The result is
// the trimmed text with its case kept.
std::optional<std::string> normalize_link_url(std::string_view address);

// Opens a web address in the default browser. Only http and https addresses pass (ASCII case
// ignored; the address is not trimmed) and none holding a control or white-space character;
// anything else fails with "unsupported URL". The address goes to xdg-open as written.
Status open_web_url(std::string_view address);

// Opens a link of a note: the address normalize_link_url accepts (http, https or mailto),
// trimmed, through xdg-open. Anything else opens nothing and fails with "unsupported URL".
Status open_safe_link(std::string_view address);
