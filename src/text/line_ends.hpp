#pragma once
// Line ends of notes other programs wrote: a text whose first line ends in CR LF is a CR LF
// text, and what the program writes into it ends its lines so too.
#include <string>
#include <string_view>

// Whether the first line of `text` ends in CR LF.
bool uses_crlf(std::string_view text);
// `text` with each line feed that has no carriage return before it written as CR LF.
std::string with_crlf_line_ends(std::string_view text);
