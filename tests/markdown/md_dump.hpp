#pragma once
// Compact text form of a parse, for table tests:
//   H1[Text(abc)] P[Text(x) Strong[Text(y)]][Text(next row)] L{*[Text(a)] 2.@1[Text(b)]} ...
#include <string>
#include <string_view>
#include <vector>

#include "markdown/lexer.hpp"

std::string dump_inlines(const Inlines& inlines);
std::string dump_blocks(const std::vector<Block>& blocks);
// parse_markdown followed by dump_blocks.
std::string dump_markdown(std::string_view text);
// parse_inlines with a fresh budget of the block parser's size, followed by dump_inlines.
std::string dump_inline(std::string_view text);
