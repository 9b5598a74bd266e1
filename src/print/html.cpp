/*
 * Turns a parsed note, a list of blocks holding runs of inlines, into one self-contained HTML page
 * that serves both as an exported file and as a page shown for printing. build_export_html writes
 * the optional header and the blocks into a separate body string, then wraps it with a head
 * carrying a content security policy and a nonce-tagged style sheet whose page size and root font
 * size come from the print options. Only the page that is not for a file gets a toolbar and a
 * nonce-tagged script that prints. Blocks are written by write_html_blocks, which recurses into
 * quotes; inline runs go through write_html_inlines and write_inline, which recurse through nested
 * tags. All note text passes escape_html_text, and a link address becomes an href only after
 * normalize_link_url accepts it.
 */
#include "print/html.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "print/links.hpp"
#include "text/unicode.hpp"

namespace {

// Written into the generator meta tag of the file page only.
constexpr std::string_view GENERATOR = "Pebblenotes 1.0.2";

// The style sheet with two holes: the page size and the root font size.
constexpr std::string_view STYLE_BEFORE_PAGE_SIZE = "@page { size: ";
// build_export_html appends page_size_css between STYLE_BEFORE_PAGE_SIZE and this piece, then
// root_font_size_css, then STYLE_REST, so the three pieces must stay in that order to form valid
// rules.
constexpr std::string_view STYLE_BEFORE_FONT_SIZE =
    "; margin: 16mm 15mm 18mm 15mm; }\n"
    ":root { color-scheme: light; }\n"
    "html { font-size: ";
// Begins by closing the html rule the previous piece opened. The .d1 to .d6 rules match the depth
// write_list_item caps at 6; depth 0 has no rule, so top-level items are not indented. In print,
// .screen-only hides the toolbar and a.ext shows the address after links whose text differs from
// it, while bare links show none.
constexpr std::string_view STYLE_REST =
    "; }\n"
    "body { margin: 0; color: #111; background: #fff; line-height: 1.65; font-family: system-ui, -apple-system, "
    "\"Segoe UI\", \"Hiragino Sans\", \"Hiragino Kaku Gothic ProN\", \"Yu Gothic UI\", \"Yu Gothic\", Meiryo, "
    "\"Noto Sans CJK JP\", \"Noto Sans JP\", \"Noto Sans\", \"Noto Sans Arabic\", \"Noto Sans Devanagari\", Roboto, "
    "\"Helvetica Neue\", Arial, sans-serif; -webkit-print-color-adjust: exact; print-color-adjust: exact; "
    "overflow-wrap: anywhere; }\n"
    "main { max-width: 180mm; margin: 0 auto; padding: 14mm 10mm 24mm; }\n"
    ".bar { position: sticky; top: 0; display: flex; align-items: center; gap: 12px; padding: 10px 16px; "
    "background: #f4f4f5; border-bottom: 1px solid #d4d4d8; font-size: 13px; color: #3f3f46; z-index: 1; }\n"
    ".bar button { font: inherit; font-weight: 600; padding: 6px 16px; border-radius: 6px; border: 1px solid "
    "#1d4ed8; background: #1d4ed8; color: #fff; cursor: pointer; }\n"
    ".bar button:hover { background: #1e40af; }\n"
    ".bar button:focus-visible { outline: 3px solid #93c5fd; outline-offset: 2px; }\n"
    ".doc-head { border-bottom: 2px solid #222; margin: 0 0 1.2em; padding-bottom: .4em; }\n"
    ".doc-title { margin: 0; font-size: 1.7em; line-height: 1.3; }\n"
    ".meta { margin: .25em 0 0; color: #52525b; font-size: .82em; }\n"
    "h1, h2, h3, h4, h5, h6 { line-height: 1.35; margin: 1.1em 0 .45em; break-after: avoid; page-break-after: avoid; "
    "break-inside: avoid; }\n"
    "h1 { font-size: 1.6em; }\n"
    "h2 { font-size: 1.35em; border-bottom: 1px solid #d4d4d8; padding-bottom: .15em; }\n"
    "h3 { font-size: 1.18em; }\n"
    "h4 { font-size: 1.05em; }\n"
    "h5, h6 { font-size: 1em; color: #3f3f46; }\n"
    "p { margin: .5em 0; orphans: 3; widows: 3; }\n"
    ".empty { color: #71717a; }\n"
    "code { font-family: ui-monospace, \"Cascadia Mono\", Consolas, \"SFMono-Regular\", Menlo, \"Noto Sans Mono\", "
    "\"BIZ UDGothic\", monospace; font-size: .9em; background: #f4f4f5; border: 1px solid #e4e4e7; border-radius: 3px; "
    "padding: 0 .25em; }\n"
    "pre { background: #f4f4f5; border: 1px solid #d4d4d8; border-radius: 4px; padding: .6em .8em; margin: .7em 0; "
    "white-space: pre-wrap; overflow-wrap: anywhere; }\n"
    "pre code { background: none; border: 0; padding: 0; font-size: .86em; }\n"
    "pre .lang { display: block; font-size: .72em; color: #71717a; margin-bottom: .2em; }\n"
    "pre.fm { background: #fafafa; color: #52525b; }\n"
    "blockquote { margin: .7em 0; padding: .1em 0 .1em 1em; border-inline-start: 3px solid #a1a1aa; color: #3f3f46; }\n"
    "hr { border: 0; border-top: 1px solid #a1a1aa; margin: 1.2em 0; }\n"
    "mark { background: #fde68a; color: inherit; }\n"
    "a { color: #1d4ed8; text-decoration: underline; }\n"
    ".img { color: #52525b; }\n"
    ".list { margin: .45em 0; }\n"
    ".li { display: flex; gap: .5em; break-inside: avoid; }\n"
    ".li .mk { flex: 0 0 auto; min-width: 1.3em; text-align: end; color: #3f3f46; font-variant-numeric: tabular-nums; }\n"
    ".li .tx { flex: 1 1 auto; min-width: 0; }\n"
    ".li.done .tx { color: #71717a; }\n"
    ".d1 { margin-inline-start: 1.5em; }\n"
    ".d2 { margin-inline-start: 3em; }\n"
    ".d3 { margin-inline-start: 4.5em; }\n"
    ".d4 { margin-inline-start: 6em; }\n"
    ".d5 { margin-inline-start: 7.5em; }\n"
    ".d6 { margin-inline-start: 9em; }\n"
    "table { border-collapse: collapse; width: 100%; margin: .7em 0; font-size: .95em; }\n"
    "thead { display: table-header-group; }\n"
    "tr { break-inside: avoid; }\n"
    "th, td { border: 1px solid #a1a1aa; padding: .3em .6em; vertical-align: top; }\n"
    "th { background: #f4f4f5; }\n"
    ".al { text-align: start; }\n"
    ".ac { text-align: center; }\n"
    ".ar { text-align: end; }\n"
    "@media print {\n"
    "  .screen-only { display: none !important; }\n"
    "  main { max-width: none; padding: 0; }\n"
    "  a { color: #111; }\n"
    "  a.ext::after { content: \" (\" attr(href) \")\"; font-size: .82em; color: #52525b; overflow-wrap: anywhere; }\n"
    "}\n";

// Allowed only by the nonce in page_policy for the page that is not for a file; it prints from the
// toolbar button with id print and also on its own 300 ms after the page has loaded.
constexpr std::string_view PRINT_SCRIPT =
    "document.getElementById('print').addEventListener('click', function () { window.print(); });\n"
    "window.addEventListener('load', function () { setTimeout(function () { window.print(); }, 300); });\n";

// Levels outside 1 to 6 are pulled in, 0 to 1 and 9 to 6, so the tag name is always h1 to h6;
// first_heading_is_title uses the same mapping.
uint8_t clamp_heading_level(uint8_t level) { return static_cast<uint8_t>(std::clamp<int>(level, 1, 6)); }

// A column with no alignment entry, when a row has more cells than aligns, gets "al" like Left;
// the classes use start and end, so right-to-left text aligns by its own direction.
std::string_view align_class(const std::vector<Alignment>& aligns, size_t column) {
    if (column >= aligns.size()) return "al";
    switch (aligns[column]) {
        case Alignment::Center: return "ac";
        case Alignment::Right: return "ar";
        case Alignment::Left: break;
    }
    return "al";
}

// A null inlines pointer writes an empty cell, which pads rows shorter than the header.
void write_cell(std::string& out, std::string_view tag, std::string_view align, const Inlines* inlines) {
    out.append("<").append(tag).append(" class=\"").append(align).append("\" dir=\"auto\">");
    if (inlines) write_html_inlines(out, *inlines);
    out.append("</").append(tag).append(">");
}

void write_list_item(std::string& out, const ListItem& item) {
    // Levels above 6 are written at depth 6, so every class d1 to d6 written has a rule in the
    // style sheet.
    const unsigned depth = std::min<unsigned>(item.level, 6);
    // Only a checked task item gets the done class, which greys its text.
    const bool done = item.marker.kind == ListMarker::Kind::Task && item.marker.checked;
    out.append("<div class=\"li d").append(std::to_string(depth)).append(done ? " done" : "");
    out.append("\" role=\"listitem\" dir=\"auto\"><span class=\"mk\" aria-hidden=\"true\">");
    switch (item.marker.kind) {
        case ListMarker::Kind::Bullet: {
            static constexpr std::string_view bullets[] = {"•", "◦", "▪"};
            // Bullets cycle by depth: depths 0, 3 and 6 get the first, 1 and 4 the second, 2 and 5
            // the third.
            out.append(bullets[depth % 3]);
            break;
        }
        // With leading_zeros 2 and number 7 this writes "007.".
        case ListMarker::Kind::Ordered:
            // The number as written, leading zeros kept.
            out.append(item.marker.leading_zeros, '0').append(std::to_string(item.marker.number)).append(".");
            break;
        case ListMarker::Kind::Task: out.append(item.marker.checked ? "☑" : "☐"); break;
    }
    out.append("</span><span class=\"tx\">");
    write_html_inlines(out, item.inlines);
    out.append("</span></div>\n");
}

void write_link(std::string& out, const Inline::Link& link) {
    // The plain text is trimmed only to decide; the written link text keeps its inline markup.
    const std::string text = inline_plain_text(link.children);
    const std::string_view text_trimmed = trim_white_space(text);
    // normalize_link_url gives no value for an address it refuses; then no anchor is written at
    // all.
    const std::optional<std::string> url = normalize_link_url(link.url);
    if (url) {
        // Text that is blank, or equals the normalized address, gets class bare, so printing does
        // not repeat the address after it; any other text gets ext.
        const bool bare = text_trimmed.empty() || text_trimmed == *url;
        out.append("<a href=\"");
        escape_html_text(out, *url);
        out.append("\" class=\"").append(bare ? "bare" : "ext").append("\" rel=\"noopener noreferrer\">");
        // With blank text the address as written in the note is shown, not the normalized one used
        // for href.
        if (text_trimmed.empty()) escape_html_text(out, link.url);
        else write_html_inlines(out, link.children);
        out.append("</a>");
        return;
    }
    // No safe address: the text stays, the address is shown as text.
    if (text_trimmed.empty()) {
        escape_html_text(out, link.url);
        return;
    }
    write_html_inlines(out, link.children);
    out.append(" (");
    escape_html_text(out, link.url);
    out.append(")");
}

void write_inline(std::string& out, const Inline& node) {
    // The static_assert in the last branch stops compilation if a new Inline alternative has no
    // branch here.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Inline::Text>) {
                escape_html_text(out, v.text);
            } else if constexpr (std::is_same_v<T, Inline::Strong>) {
                write_inline_tag(out, "strong", v.children);
            } else if constexpr (std::is_same_v<T, Inline::Emphasis>) {
                write_inline_tag(out, "em", v.children);
            } else if constexpr (std::is_same_v<T, Inline::Strike>) {
                write_inline_tag(out, "del", v.children);
            } else if constexpr (std::is_same_v<T, Inline::Highlight>) {
                write_inline_tag(out, "mark", v.children);
            } else if constexpr (std::is_same_v<T, Inline::Code>) {
                out.append("<code>");
                escape_html_text(out, v.text);
                out.append("</code>");
            } else if constexpr (std::is_same_v<T, Inline::Link>) {
                write_link(out, v);
            } else if constexpr (std::is_same_v<T, Inline::Image>) {
                // The image is never loaded: its alt text and address stand in for it.
                out.append("<span class=\"img\">🖼 ");
                // Alt text that is blank after trimming is dropped and only the address is shown.
                if (!trim_white_space(v.alt).empty()) {
                    escape_html_text(out, v.alt);
                    out.append(" (");
                    escape_html_text(out, v.url);
                    out.append(")");
                } else {
                    escape_html_text(out, v.url);
                }
                out.append("</span>");
            } else {
                static_assert(sizeof(T) == 0, "every inline needs markup");
            }
        },
        node.value);
}

// The title heading is left out when the note opens with a level-1 heading of the same text.
bool first_heading_is_title(const std::vector<Block>& blocks, std::string_view title) {
    // Only the first block is checked; a level that clamps to 1, including 0, counts, and both
    // texts are trimmed, so a heading "  Plan " matches the title "Plan".
    if (blocks.empty()) return false;
    const auto* heading = std::get_if<Block::Heading>(&blocks.front().value);
    if (!heading || clamp_heading_level(heading->level) != 1) return false;
    const std::string text = inline_plain_text(heading->inlines);
    return trim_white_space(text) == trim_white_space(title);
}

}  // namespace

std::string page_size_css(PaperSize paper, bool landscape) {
    // Width then height in portrait; A4 keeps these initial values.
    std::string_view w = "210mm", h = "297mm";
    switch (paper) {
        case PaperSize::A4: break;
        case PaperSize::A3: w = "297mm", h = "420mm"; break;
        case PaperSize::B5: w = "182mm", h = "257mm"; break;
        case PaperSize::Letter: w = "8.5in", h = "11in"; break;
        case PaperSize::Legal: w = "8.5in", h = "14in"; break;
    }
    // Landscape swaps the two, so Letter gives "11in 8.5in".
    if (landscape) std::swap(w, h);
    return std::string(w).append(" ").append(h);
}

std::string_view root_font_size_css(TextSize size) {
    switch (size) {
        case TextSize::Small: return "9.5pt";
        case TextSize::Large: return "12.5pt";
        case TextSize::Medium: break;
    }
    // Medium ends here after the switch.
    return "11pt";
}

std::string page_policy(std::string_view nonce, bool for_file) {
    // Everything is denied by default; styles are allowed only with the matching nonce. With nonce
    // "n", the print page gets "script-src 'nonce-n'" and the file page "script-src 'none'", so a
    // saved file runs no script.
    std::string p = "default-src 'none'; style-src 'nonce-";
    p.append(nonce).append("'; script-src ");
    if (for_file) p.append("'none'");
    else p.append("'nonce-").append(nonce).append("'");
    p.append(
        "; img-src 'none'; font-src 'none'; connect-src 'none'; media-src 'none'; object-src 'none'; "
        "frame-src 'none'; base-uri 'none'; form-action 'none'");
    return p;
}

// Escapes the five characters special in text and quoted attribute values, keeps tab and newline,
// drops other controls, and copies every other byte, multi-byte UTF-8 included, unchanged; for
// example "a<b" followed by a control byte becomes "a&lt;b".
void escape_html_text(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out.append("&amp;"); continue;
            case '<': out.append("&lt;"); continue;
            case '>': out.append("&gt;"); continue;
            case '"': out.append("&quot;"); continue;
            case '\'': out.append("&#39;"); continue;
            case '\t':
            case '\n': out.push_back(static_cast<char>(c)); continue;
            default: break;
        }
        // C0 controls other than tab and newline, and DEL, are dropped.
        if (c < 0x20 || c == 0x7F) continue;
        // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // This increment plus the loop's skips both bytes of the C1 sequence; a lone C2 at
                // the end of the text is copied.
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
}

// Recurses through write_html_inlines, so the nesting of tags follows the inline tree.
void write_inline_tag(std::string& out, std::string_view tag, const Inlines& inlines) {
    out.append("<").append(tag).append(">");
    write_html_inlines(out, inlines);
    out.append("</").append(tag).append(">");
}

void write_html_inlines(std::string& out, const Inlines& inlines) {
    for (const Inline& node : inlines) write_inline(out, node);
}

void write_html_blocks(std::string& out, const Block& block) {
    std::visit(
        [&](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, Block::Heading>) {
                const std::string n = std::to_string(clamp_heading_level(b.level));
                out.append("<h").append(n).append(" dir=\"auto\">");
                write_html_inlines(out, b.inlines);
                out.append("</h").append(n).append(">\n");
            } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
                out.append("<p dir=\"auto\">");
                // Rows of a paragraph are joined by <br>, with none before the first, so line
                // breaks inside a paragraph survive.
                for (size_t i = 0; i < b.rows.size(); ++i) {
                    if (i > 0) out.append("<br>\n");
                    write_html_inlines(out, b.rows[i]);
                }
                out.append("</p>\n");
            } else if constexpr (std::is_same_v<T, Block::CodeBlock>) {
                out.append("<pre dir=\"ltr\">");
                // The language label is trimmed and written only when it is not blank.
                if (std::string_view lang = trim_white_space(b.lang); !lang.empty()) {
                    out.append("<span class=\"lang\">");
                    escape_html_text(out, lang);
                    out.append("</span>");
                }
                out.append("<code>");
                escape_html_text(out, b.text);
                out.append("</code></pre>\n");
            } else if constexpr (std::is_same_v<T, Block::Quote>) {
                out.append("<blockquote>\n");
                // Quotes recurse, so nested quotes become nested blockquote elements.
                for (const Block& inner : b.blocks) write_html_blocks(out, inner);
                out.append("</blockquote>\n");
            } else if constexpr (std::is_same_v<T, Block::List>) {
                out.append("<div class=\"list\" role=\"list\">\n");
                for (const ListItem& item : b.items) write_list_item(out, item);
                out.append("</div>\n");
            } else if constexpr (std::is_same_v<T, Block::Table>) {
                out.append("<table>\n<thead><tr>");
                for (size_t c = 0; c < b.header.size(); ++c) write_cell(out, "th", align_class(b.aligns, c), &b.header[c]);
                out.append("</tr></thead>\n<tbody>\n");
                for (const auto& row : b.rows) {
                    out.append("<tr>");
                    // Each row gets as many cells as the longer of itself and the header: a row of
                    // 2 under a 3-column header gets one empty cell, a row of 4 keeps all 4.
                    const size_t cells = std::max(row.size(), b.header.size());
                    for (size_t c = 0; c < cells; ++c)
                        write_cell(out, "td", align_class(b.aligns, c), c < row.size() ? &row[c] : nullptr);
                    out.append("</tr>\n");
                }
                out.append("</tbody>\n</table>\n");
            } else if constexpr (std::is_same_v<T, Block::Rule>) {
                out.append("<hr>\n");
            } else if constexpr (std::is_same_v<T, Block::FrontMatter>) {
                // Front matter is kept verbatim, escaped, in its own styled code block.
                out.append("<pre class=\"fm\" dir=\"ltr\"><code>");
                escape_html_text(out, b.lines);
                out.append("</code></pre>\n");
            } else {
                static_assert(sizeof(T) == 0, "every block needs markup");
            }
        },
        block.value);
}

std::string build_export_html(const std::vector<Block>& blocks, const PageTexts& texts, const PrintOptions& print,
                              std::string_view nonce, bool for_file) {
    // The body is built first so the final string can be reserved at its size plus room for the
    // head and style sheet.
    std::string body;
    body.reserve(4096);
    if (print.header) {
        body.append("<header class=\"doc-head\">");
        // The title heading is left out when the note's first heading repeats it; the path and
        // stamp line is still written.
        if (!first_heading_is_title(blocks, texts.title)) {
            body.append("<h1 class=\"doc-title\" dir=\"auto\">");
            escape_html_text(body, texts.title);
            body.append("</h1>");
        }
        body.append("<p class=\"meta\" dir=\"auto\">");
        escape_html_text(body, texts.path);
        body.append(" · ");
        escape_html_text(body, texts.stamp);
        body.append("</p></header>\n");
    }
    // An empty note gets the empty_text paragraph so the page is not blank.
    if (blocks.empty()) {
        body.append("<p class=\"empty\">");
        escape_html_text(body, texts.empty_text);
        body.append("</p>\n");
    }
    for (const Block& block : blocks) write_html_blocks(body, block);

    std::string out;
    out.reserve(body.size() + 6000);
    out.append("<!DOCTYPE html>\n<html lang=\"");
    escape_html_text(out, texts.lang);
    out.append("\">\n<head>\n<meta charset=\"utf-8\">\n");
    // The policy sits in a meta tag ahead of the style and script, so it already applies to them.
    out.append("<meta http-equiv=\"Content-Security-Policy\" content=\"").append(page_policy(nonce, for_file)).append("\">\n");
    if (for_file) out.append("<meta name=\"generator\" content=\"").append(GENERATOR).append("\">\n");
    out.append("<meta name=\"referrer\" content=\"no-referrer\">\n");
    out.append("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    out.append("<title>");
    escape_html_text(out, texts.title);
    out.append("</title>\n");
    // The style tag carries the same nonce the policy allows; without it the style sheet would be
    // blocked.
    out.append("<style nonce=\"").append(nonce).append("\">\n");
    out.append(STYLE_BEFORE_PAGE_SIZE).append(page_size_css(print.paper, print.landscape));
    out.append(STYLE_BEFORE_FONT_SIZE).append(root_font_size_css(print.text_size)).append(STYLE_REST);
    out.append("</style>\n</head>\n<body>\n");
    // The toolbar exists only on the print page, the only one whose policy lets the script run.
    if (!for_file) {
        out.append("<div class=\"bar screen-only\" role=\"toolbar\"><button type=\"button\" id=\"print\">");
        escape_html_text(out, texts.print_button);
        out.append("</button><span>");
        escape_html_text(out, texts.print_hint);
        out.append("</span></div>\n");
    }
    out.append("<main>\n").append(body).append("</main>\n");
    // The script comes after main, so the button with id print already exists when it looks it up.
    if (!for_file) out.append("<script nonce=\"").append(nonce).append("\">\n").append(PRINT_SCRIPT).append("</script>\n");
    out.append("</body>\n</html>\n");
    return out;
}
