#pragma once
// One self-contained HTML document from a parsed note: the print page that the print server
// hands to the browser once (with a toolbar and a script that opens the browser's print
// dialog), and the file page that an export writes or has a headless browser print to PDF.
// The page loads nothing; a content security policy allows only its own style element and, on
// the print page, its own script element, both named by a per-page nonce.
#include <string>
#include <string_view>
#include <vector>

#include "markdown/lexer.hpp"
#include "storage/config.hpp"

// The texts of a page, already in the interface language (unshaped: the browser shapes).
struct PageTexts {
    std::string title;         // the note's display title
    std::string path;          // the note's workspace-relative path, with "/"
    std::string stamp;         // "Printed: {date}" or "Created: {date}", filled in
    std::string print_button;  // "Print" on the print page, empty on the file page
    std::string print_hint;    // the Ctrl+P hint on the print page, empty on the file page
    std::string empty_text;    // "(Nothing written yet)"
    std::string lang;          // the interface language's code ("en", "ja", "zh-Hans")
};

// The page size in the style sheet: "210mm 297mm" for A4 and so on, the two lengths swapped
// for landscape ("297mm 210mm"), since a size followed by "landscape" is no valid CSS.
std::string page_size_css(PaperSize paper, bool landscape);
// The root font size: "9.5pt", "11pt" or "12.5pt".
std::string_view root_font_size_css(TextSize size);

// The content security policy of a page made with `nonce`: the print page allows its script
// by the nonce, the file page allows no script.
std::string page_policy(std::string_view nonce, bool for_file);

// The whole document. `nonce` is 32 lower-case hex digits, new for every page.
std::string build_export_html(const std::vector<Block>& blocks, const PageTexts& texts, const PrintOptions& print,
                              std::string_view nonce, bool for_file);

// Appends one block (recursing into quotes).
void write_html_blocks(std::string& out, const Block& block);
// Appends a run of inlines.
void write_html_inlines(std::string& out, const Inlines& inlines);
// Appends "<tag>", the run and "</tag>".
void write_inline_tag(std::string& out, std::string_view tag, const Inlines& inlines);
// Appends `text` escaped for HTML text and attribute values: & < > " ' become entities; tab
// and line feed stay; every other control character (C0, DEL, C1) is dropped.
void escape_html_text(std::string& out, std::string_view text);
