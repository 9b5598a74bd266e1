// libFuzzer target: the front-matter reader and writer on any bytes. Read, saved and read
// again, a note keeps its fields and its other entries, and a second save writes the same text
// as the first (nothing drifts from save to save). Runs without memory errors or undefined
// behaviour.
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

// A line break inside a value as the older writer wrote it, as a space; a value read back may be so.
std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::optional<std::string> one_line(const std::optional<std::string>& s) {
    return s ? std::optional<std::string>(one_line(*s)) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A note's text is decoded before its front matter is read.
    const std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size)).text;
    FrontMatterSplit first = split_front_matter(text);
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
    // A value read back is the one read, or (written back as read) with a carriage return
    // inside its line written as a space.
    auto same = [](const auto& a, const auto& b) { return a == b || a == one_line(b); };
    if (!same(again.meta.title, first.meta.title)) fail("title changed", written);
    if (again.meta.color != first.meta.color) fail("colour changed", written);
    if (again.meta.pinned != first.meta.pinned) fail("pin changed", written);
    std::vector<std::string> tags;
    for (const std::string& tag : first.meta.tags) tags.push_back(one_line(tag));
    if (again.meta.tags != tags && again.meta.tags != first.meta.tags) fail("tags changed", written);
    if (!same(again.meta.created, first.meta.created)) fail("created changed", written);
    if (!same(again.meta.updated, first.meta.updated)) fail("updated changed", written);
    // The other entries are written back as units, each line exactly as read with its own line
    // end (a line break inside a line written as a space); the body follows the block.
    const std::vector<std::string> extra_lines = front_matter_extra_lines(first.meta);
    // (A map indented as a whole is written indented again: its lines are not compared here.)
    const bool indented = first.meta.read_block.find_first_not_of("\r\n") != std::string::npos &&
                          first.meta.read_block[first.meta.read_block.find_first_not_of("\r\n")] == ' ';
    for (size_t i = 0; i < first.meta.extra.size() && !indented; ++i) {
        if (front_matter_writes_own_line(first.meta, first.meta.extra[i].first)) continue;
        const std::string& lines = extra_lines.at(i);
        // (In a text of carriage returns alone a line that ended in a line feed ends in a carriage
        // return, and so may the line before the entry.)
        std::string entry;
        for (size_t pos = 0; pos <= lines.size();) {
            const size_t end = std::min(lines.find('\n', pos), lines.size());
            std::string line = lines.substr(pos, end - pos);
            const bool crlf = line.ends_with('\r');
            if (crlf) line.pop_back();
            entry += one_line(line);
            entry += crlf ? "\r\n" : first.meta.cr_only ? "\r" : "\n";
            pos = end + 1;
        }
        if (written.find("\n" + entry) == std::string::npos &&
            !(first.meta.cr_only && written.find("\r" + entry) != std::string::npos))
            fail("an entry was not written back as read", written);
    }
    std::string body = first.body;
    if (body.empty() || body.back() != '\n') body += nl;
    // (The line before the closing line keeps its own line end.)
    const std::string closing = "---" + std::string(nl) + std::string(nl);
    auto after_closing = [&](const std::string& b) {
        return written.ends_with("\n" + closing + b) || (first.meta.cr_only && written.ends_with("\r" + closing + b));
    };
    if (!after_closing(first.body) && !after_closing(body)) fail("body not written after the block", written);
    if (write_front_matter(again.meta, again.body) != written) fail("a second save wrote another text", written);
    return 0;
}
