// libFuzzer target: the front-matter reader and writer on any bytes. Read, saved and read
// again, a note keeps its fields and its other entries, its block byte for byte (a block without
// a colour gets its line), and a second save writes the same text as the first (nothing drifts
// from save to save). Every block the line reader takes (the bytes given, and the block of the
// note they make) reads alike through the YAML library: the same own fields, pairs and places.
// Runs without memory errors or undefined behaviour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/notes.hpp"
#include "text/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "invariant broken: %s\n--- text written ---\n", what);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::abort();
}

// A block the line reader takes must read the same through the YAML library.
void check_readers_agree(std::string_view block) {
    const std::optional<FrontMatterBlockReading> by_lines = read_block_by_lines(block);
    if (!by_lines) return;
    const std::optional<FrontMatterBlockReading> by_library = read_block_with_library(block);
    if (!by_library) fail("the line reader takes a block the YAML library does not read as a map", std::string(block));
    if (!(by_lines->fields == by_library->fields))
        fail("the line reader reads other own fields than the YAML library", std::string(block));
    if (!(*by_lines == *by_library)) fail("the line reader reads other pairs or places than the YAML library", std::string(block));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A note's text is decoded before its front matter is read.
    const std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size)).text;
    check_readers_agree(text);
    FrontMatterSplit first = split_front_matter(text);
    check_readers_agree(first.meta.read_block);
    // The reader drops the line feeds at the start of a body (a text without front matter may
    // start with them), in a CR LF text CR LF pairs too: that rule is not what is checked here.
    // (In a text of carriage returns alone, those and any other line end.)
    const bool pairs = first.meta.crlf || first.meta.cr_only;
    while (!first.body.empty() && (first.body.front() == '\n' || (pairs && first.body.starts_with("\r\n")) ||
                                   (first.meta.cr_only && first.body.front() == '\r')))
        first.body.erase(0, first.body.starts_with("\r\n") ? 2 : 1);
    const std::string_view nl = first.meta.crlf ? "\r\n" : first.meta.cr_only ? "\r" : "\n";
    const std::string written = write_front_matter(first.meta, first.body);
    const FrontMatterSplit again = split_front_matter(written);
    if (first.meta.foreign_top) {
        // A text that began with a block that is no YAML front matter is written as it is
        // (decided on the text as read: any other note gets its block, whatever its body holds).
        if (written != first.body && written != first.body + std::string(nl)) fail("a text that is all body changed", written);
        return 0;
    }
    if (!again.meta.has_front_matter) fail("the written block does not read as a front matter", written);
    if (again.meta.title != first.meta.title) fail("title changed", written);
    if (again.meta.color != first.meta.color) fail("colour changed", written);
    if (again.meta.pinned != first.meta.pinned) fail("pin changed", written);
    if (again.meta.tags != first.meta.tags) fail("tags changed", written);
    if (again.meta.created != first.meta.created) fail("created changed", written);
    if (again.meta.updated != first.meta.updated) fail("updated changed", written);
    if (again.meta.extra != first.meta.extra) fail("other entries changed", written);
    // The block is kept byte for byte; a block without a colour gets one line for it.
    const std::string& was = first.meta.read_block;
    const std::string& now = again.meta.read_block;
    if (first.meta.has_front_matter && now != was) {
        size_t at = 0;
        while (at < was.size() && at < now.size() && was[at] == now[at]) ++at;
        while (at > 0 && was[at - 1] != '\n' && was[at - 1] != '\r') --at;
        const size_t line = now.find("color: default", at);
        const size_t line_end = line == std::string::npos ? line : now.find(nl, line);
        if (line_end == std::string::npos || now.substr(at, line - at).find_first_not_of(' ') != std::string::npos ||
            now.substr(0, at) + now.substr(line_end + nl.size()) != was)
            fail("the block changed other than by a colour line", written);
    }
    std::string body = first.body;
    if (body.empty() || body.back() != '\n') body += nl;
    const std::string closing = "---" + std::string(nl) + std::string(nl);
    if (!written.ends_with(closing + first.body) && !written.ends_with(closing + body)) fail("body not written after the block", written);
    if (write_front_matter(again.meta, again.body) != written) fail("a second save wrote another text", written);
    return 0;
}
