/*
 * Tests the HTML export of parsed markdown notes. build_export_html turns blocks, PageTexts and
 * PrintOptions into a whole page whose security policy, style tag and script tag share one nonce.
 * Its last flag picks a file page (generator meta, no script) over a print page (toolbar and
 * auto-print script). Helpers cut the style sheet out so whole-page comparisons stay readable, and
 * pull out what sits inside main so block and inline rendering can be checked alone. Hand-built
 * trees take their nodes from one static arena, and lower-level pieces such as policy, page size,
 * font size, escaping and inline writers are called directly.
 */
#include "print/html.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace {

// A fixed nonce makes output comparable byte for byte; it is spelled out inside PRINT_POLICY,
// FILE_POLICY and the expected tags, so all of them must change together.
constexpr const char* NONCE = "0123456789abcdef0123456789abcdef";

// The title holds an ampersand and double quotes so escaping is checked in both <title> and the
// header h1, and the hint holds an apostrophe that must come out as &#39;.
PageTexts print_texts() {
    PageTexts t;
    t.title = "Plan & \"Ideas\"";
    t.path = "work/plan.md";
    t.stamp = "Printed: 2026-03-04 05:06";
    t.print_button = "Print";
    t.print_hint = "If the print dialog doesn't open, press Ctrl+P (⌘P on macOS).";
    t.empty_text = "(Nothing written yet)";
    t.lang = "en";
    return t;
}

// Built from print_texts so the two pages differ only in stamp and in the toolbar texts, which are
// emptied here.
PageTexts file_texts() {
    PageTexts t = print_texts();
    t.stamp = "Created: 2026-03-04 05:06";
    t.print_button.clear();
    t.print_hint.clear();
    return t;
}

// The document with the style element's content cut out (checked on its own below).
std::string without_style(std::string doc, std::string* style = nullptr) {
    // The opening tag must match exactly, nonce and trailing newline included; if either marker is
    // missing the page comes back unchanged, so a whole-page comparison fails on the full sheet
    // rather than passing.
    const std::string open = std::string("<style nonce=\"") + NONCE + "\">\n";
    size_t a = doc.find(open);
    size_t b = doc.find("</style>");
    if (a == std::string::npos || b == std::string::npos) return doc;
    // The cut runs from just after the opening tag to just before </style>, so both tags stay in
    // the comparison and the sheet's own final newline goes into the cut part, which is why
    // expected pages read "{STYLE}</style>".
    a += open.size();
    if (style) *style = doc.substr(a, b - a);
    doc.replace(a, b - a, "{STYLE}");
    return doc;
}

// The body of a page without header: what stands between <main> and </main>.
std::string body_of(const std::vector<Block>& blocks) {
    // No header, so nothing precedes the blocks, and file mode, so neither toolbar nor script
    // surrounds main.
    PrintOptions p;
    p.header = false;
    std::string doc = build_export_html(blocks, file_texts(), p, NONCE, true);
    // 7 is the length of "<main>\n", so the result starts at the first block.
    size_t a = doc.find("<main>\n") + 7;
    return doc.substr(a, doc.find("</main>\n") - a);
}
// Parses first, so tests can give markdown text instead of hand-built blocks.
std::string body_of(std::string_view markdown) { return body_of(parse_markdown(markdown)); }

// Trees built by hand keep their nodes in one arena that lives as long as the tests.
MarkdownArena& test_arena() {
    // A function-local static is built on first use and never cleared, so node lists and strings
    // held by Block and Inline values made in any test stay valid for the whole run.
    static MarkdownArena arena;
    return arena;
}
template <class T>
NodeList<T> nodes(std::initializer_list<T> items) {
    // Wraps the braced items in a span for the arena's list call, so tests can write node lists
    // inline.
    return test_arena().list<T>(std::span<const T>(items.begin(), items.size()));
}
// A one-element inline list with plain text; the string goes through the arena's copy before it
// becomes a Text node.
Inlines text(std::string_view s) { return nodes({Inline{Inline::Text{test_arena().copy(s)}}}); }

// Every source is 'none' except style and script, which allow only the nonce, so the page's own
// sheet and print script run and nothing else can load.
const std::string PRINT_POLICY =
    "default-src 'none'; style-src 'nonce-0123456789abcdef0123456789abcdef'; script-src "
    "'nonce-0123456789abcdef0123456789abcdef'; img-src 'none'; font-src 'none'; connect-src 'none'; media-src 'none'; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";
// Differs from the print policy only in script-src 'none'.
const std::string FILE_POLICY =
    "default-src 'none'; style-src 'nonce-0123456789abcdef0123456789abcdef'; script-src 'none'; img-src 'none'; "
    "font-src 'none'; connect-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// The second argument is the file flag: false gives the print policy, true the file policy.
TEST(PagePolicy, PrintPageAllowsItsScriptFilePageNone) {
    EXPECT_EQ(page_policy(NONCE, false), PRINT_POLICY);
    EXPECT_EQ(page_policy(NONCE, true), FILE_POLICY);
}

// Whole print page: head metas in fixed order, a screen-only toolbar before main, a header with
// title and "path · stamp", the blocks, then the nonced script that wires the button to
// window.print and also prints 300 ms after load. The note's <b> and quotes come out as entities,
// so raw HTML in a note shows as text.
TEST(ExportHtml, PrintPageWhole) {
    const std::string doc = build_export_html(parse_markdown("## Plan\n\nHello <b> & 'you'\n"), print_texts(),
                                              PrintOptions{}, NONCE, false);
    const std::string want =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + PRINT_POLICY + "\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Plan &amp; &quot;Ideas&quot;</title>\n"
        "<style nonce=\"0123456789abcdef0123456789abcdef\">\n"
        "{STYLE}</style>\n"
        "</head>\n"
        "<body>\n"
        "<div class=\"bar screen-only\" role=\"toolbar\"><button type=\"button\" id=\"print\">Print</button>"
        "<span>If the print dialog doesn&#39;t open, press Ctrl+P (⌘P on macOS).</span></div>\n"
        "<main>\n"
        "<header class=\"doc-head\"><h1 class=\"doc-title\" dir=\"auto\">Plan &amp; &quot;Ideas&quot;</h1>"
        "<p class=\"meta\" dir=\"auto\">work/plan.md · Printed: 2026-03-04 05:06</p></header>\n"
        "<h2 dir=\"auto\">Plan</h2>\n"
        "<p dir=\"auto\">Hello &lt;b&gt; &amp; &#39;you&#39;</p>\n"
        "</main>\n"
        "<script nonce=\"0123456789abcdef0123456789abcdef\">\n"
        "document.getElementById('print').addEventListener('click', function () { window.print(); });\n"
        "window.addEventListener('load', function () { setTimeout(function () { window.print(); }, 300); });\n"
        "</script>\n"
        "</body>\n"
        "</html>\n";
    // Compared with the sheet replaced; its content is checked in StyleSheetRulesInOrder.
    EXPECT_EQ(without_style(doc), want);
}

// The lang text goes straight into the html tag; a generator meta comes before referrer; no
// toolbar and no script appear.
TEST(ExportHtml, FilePageWhole) {
    PageTexts texts = file_texts();
    texts.lang = "zh-Hans";
    const std::string doc = build_export_html(parse_markdown("Hello\n"), texts, PrintOptions{}, NONCE, true);
    const std::string want =
        "<!DOCTYPE html>\n"
        "<html lang=\"zh-Hans\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + FILE_POLICY + "\">\n"
        "<meta name=\"generator\" content=\"Pebblenotes 1.0.2\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Plan &amp; &quot;Ideas&quot;</title>\n"
        "<style nonce=\"0123456789abcdef0123456789abcdef\">\n"
        "{STYLE}</style>\n"
        "</head>\n"
        "<body>\n"
        "<main>\n"
        "<header class=\"doc-head\"><h1 class=\"doc-title\" dir=\"auto\">Plan &amp; &quot;Ideas&quot;</h1>"
        "<p class=\"meta\" dir=\"auto\">work/plan.md · Created: 2026-03-04 05:06</p></header>\n"
        "<p dir=\"auto\">Hello</p>\n"
        "</main>\n"
        "</body>\n"
        "</html>\n";
    EXPECT_EQ(without_style(doc), want);
    // Searches the full page, style sheet included, so no script tag can hide in the cut part.
    EXPECT_EQ(doc.find("<script"), std::string::npos);
}

// Whitespace inside the style sheet is free: compare with runs of white space made one space.
std::string collapse(const std::string& s) {
    std::string out;
    for (char c : s) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out.push_back(space ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Expected sheet, rule by rule in this exact order, then one @media print block; order matters
// because later rules such as h1 override the grouped heading rule at equal specificity. The
// chosen options show in two places: landscape on the default paper gives the same size as A4
// landscape, 297mm 210mm, and TextSize::Large gives html a size of 12.5pt.
TEST(ExportHtml, StyleSheetRulesInOrder) {
    const char* rules[][2] = {
        {"@page", "size: 297mm 210mm; margin: 16mm 15mm 18mm 15mm;"},
        {":root", "color-scheme: light;"},
        {"html", "font-size: 12.5pt;"},
        {"body",
         "margin: 0; color: #111; background: #fff; line-height: 1.65; font-family: system-ui, -apple-system, \"Segoe UI\", "
         "\"Hiragino Sans\", \"Hiragino Kaku Gothic ProN\", \"Yu Gothic UI\", \"Yu Gothic\", Meiryo, \"Noto Sans CJK JP\", "
         "\"Noto Sans JP\", \"Noto Sans\", \"Noto Sans Arabic\", \"Noto Sans Devanagari\", Roboto, \"Helvetica Neue\", "
         "Arial, sans-serif; -webkit-print-color-adjust: exact; print-color-adjust: exact; overflow-wrap: anywhere;"},
        {"main", "max-width: 180mm; margin: 0 auto; padding: 14mm 10mm 24mm;"},
        {".bar",
         "position: sticky; top: 0; display: flex; align-items: center; gap: 12px; padding: 10px 16px; background: "
         "#f4f4f5; border-bottom: 1px solid #d4d4d8; font-size: 13px; color: #3f3f46; z-index: 1;"},
        {".bar button",
         "font: inherit; font-weight: 600; padding: 6px 16px; border-radius: 6px; border: 1px solid #1d4ed8; "
         "background: #1d4ed8; color: #fff; cursor: pointer;"},
        {".bar button:hover", "background: #1e40af;"},
        {".bar button:focus-visible", "outline: 3px solid #93c5fd; outline-offset: 2px;"},
        {".doc-head", "border-bottom: 2px solid #222; margin: 0 0 1.2em; padding-bottom: .4em;"},
        {".doc-title", "margin: 0; font-size: 1.7em; line-height: 1.3;"},
        {".meta", "margin: .25em 0 0; color: #52525b; font-size: .82em;"},
        {"h1, h2, h3, h4, h5, h6",
         "line-height: 1.35; margin: 1.1em 0 .45em; break-after: avoid; page-break-after: avoid; break-inside: avoid;"},
        {"h1", "font-size: 1.6em;"},
        {"h2", "font-size: 1.35em; border-bottom: 1px solid #d4d4d8; padding-bottom: .15em;"},
        {"h3", "font-size: 1.18em;"},
        {"h4", "font-size: 1.05em;"},
        {"h5, h6", "font-size: 1em; color: #3f3f46;"},
        {"p", "margin: .5em 0; orphans: 3; widows: 3;"},
        {".empty", "color: #71717a;"},
        {"code",
         "font-family: ui-monospace, \"Cascadia Mono\", Consolas, \"SFMono-Regular\", Menlo, \"Noto Sans Mono\", "
         "\"BIZ UDGothic\", monospace; font-size: .9em; background: #f4f4f5; border: 1px solid #e4e4e7; border-radius: "
         "3px; padding: 0 .25em;"},
        {"pre",
         "background: #f4f4f5; border: 1px solid #d4d4d8; border-radius: 4px; padding: .6em .8em; margin: .7em 0; "
         "white-space: pre-wrap; overflow-wrap: anywhere;"},
        {"pre code", "background: none; border: 0; padding: 0; font-size: .86em;"},
        {"pre .lang", "display: block; font-size: .72em; color: #71717a; margin-bottom: .2em;"},
        {"pre.fm", "background: #fafafa; color: #52525b;"},
        {"blockquote", "margin: .7em 0; padding: .1em 0 .1em 1em; border-inline-start: 3px solid #a1a1aa; color: #3f3f46;"},
        {"hr", "border: 0; border-top: 1px solid #a1a1aa; margin: 1.2em 0;"},
        {"mark", "background: #fde68a; color: inherit;"},
        {"a", "color: #1d4ed8; text-decoration: underline;"},
        {".img", "color: #52525b;"},
        {".list", "margin: .45em 0;"},
        {".li", "display: flex; gap: .5em; break-inside: avoid;"},
        {".li .mk", "flex: 0 0 auto; min-width: 1.3em; text-align: end; color: #3f3f46; font-variant-numeric: tabular-nums;"},
        {".li .tx", "flex: 1 1 auto; min-width: 0;"},
        {".li.done .tx", "color: #71717a;"},
        {".d1", "margin-inline-start: 1.5em;"},
        {".d2", "margin-inline-start: 3em;"},
        {".d3", "margin-inline-start: 4.5em;"},
        {".d4", "margin-inline-start: 6em;"},
        {".d5", "margin-inline-start: 7.5em;"},
        {".d6", "margin-inline-start: 9em;"},
        {"table", "border-collapse: collapse; width: 100%; margin: .7em 0; font-size: .95em;"},
        {"thead", "display: table-header-group;"},
        {"tr", "break-inside: avoid;"},
        {"th, td", "border: 1px solid #a1a1aa; padding: .3em .6em; vertical-align: top;"},
        {"th", "background: #f4f4f5;"},
        {".al", "text-align: start;"},
        {".ac", "text-align: center;"},
        {".ar", "text-align: end;"},
    };
    std::string want;
    // Each rule ends with a space, matching how collapse joins rules that are separated by
    // whitespace.
    for (const auto& r : rules) want.append(r[0]).append(" { ").append(r[1]).append(" } ");
    // For print the toolbar is hidden, main loses its width limit, and each ext link shows its
    // href after its text because paper cannot be clicked; bare links get no suffix since their
    // text already is the address.
    want.append(
        "@media print { .screen-only { display: none !important; } main { max-width: none; padding: 0; } a { color: "
        "#111; } a.ext::after { content: \" (\" attr(href) \")\"; font-size: .82em; color: #52525b; overflow-wrap: "
        "anywhere; } }");

    PrintOptions p;
    p.landscape = true;
    p.text_size = TextSize::Large;
    std::string style;
    // An empty block list still yields a whole page; only the style part is kept here.
    without_style(build_export_html({}, print_texts(), p, NONCE, false), &style);
    EXPECT_EQ(collapse(style), want);
    ASSERT_FALSE(style.empty());
    // The sheet ends with a newline, so </style> starts its own line.
    EXPECT_EQ(style.back(), '\n');
}

// Size strings are width then height, and landscape swaps them; Letter and Legal are in inches,
// the others in millimetres.
TEST(ExportHtml, PageSizesAndRootFontSizes) {
    struct Case {
        PaperSize paper;
        const char* portrait;
        const char* landscape;
    };
    const Case cases[] = {
        {PaperSize::A4, "210mm 297mm", "297mm 210mm"},   {PaperSize::A3, "297mm 420mm", "420mm 297mm"},
        {PaperSize::B5, "182mm 257mm", "257mm 182mm"},   {PaperSize::Letter, "8.5in 11in", "11in 8.5in"},
        {PaperSize::Legal, "8.5in 14in", "14in 8.5in"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_size_css(c.paper, false), c.portrait);
        EXPECT_EQ(page_size_css(c.paper, true), c.landscape);
        PrintOptions p;
        p.paper = c.paper;
        p.landscape = true;
        // Checks that the paper option reaches the @page rule of a built page, not just
        // page_size_css.
        const std::string doc = build_export_html({}, print_texts(), p, NONCE, true);
        EXPECT_NE(doc.find(std::string("@page { size: ") + c.landscape + ";"), std::string::npos) << c.landscape;
    }
    // The three text sizes map to fixed root sizes, which the html rule uses as its font-size.
    EXPECT_EQ(root_font_size_css(TextSize::Small), "9.5pt");
    EXPECT_EQ(root_font_size_css(TextSize::Medium), "11pt");
    EXPECT_EQ(root_font_size_css(TextSize::Large), "12.5pt");
}

// With no blocks the empty_text comes in a p.empty right after the header, or right after <main>
// when the header is off.
TEST(ExportHtml, EmptyNoteAndHeaderChoices) {
    PrintOptions p;
    std::string doc = build_export_html({}, print_texts(), p, NONCE, false);
    EXPECT_NE(doc.find("</header>\n<p class=\"empty\">(Nothing written yet)</p>\n</main>\n"), std::string::npos);
    p.header = false;
    doc = build_export_html({}, print_texts(), p, NONCE, false);
    EXPECT_EQ(doc.find("<header"), std::string::npos);
    EXPECT_NE(doc.find("<main>\n<p class=\"empty\">"), std::string::npos);
}

// The header h1 is dropped only when the first block is a level-1 heading whose trimmed text
// equals the title, so the title is not shown twice; "#  Plan " trims to "Plan" and matches, while
// level 2, a later position or other text all keep it.
TEST(ExportHtml, TitleHeadingOnlyOnceWhenTheNoteOpensWithIt) {
    PageTexts t = print_texts();
    t.title = "Plan";
    const std::string title_h1 = "<h1 class=\"doc-title\" dir=\"auto\">Plan</h1>";
    struct Case {
        const char* markdown;
        bool title_heading;
    };
    const Case cases[] = {
        {"#  Plan \n\ntext\n", false},        // level 1, same trimmed text
        {"## Plan\n", true},                 // level 2
        {"text\n\n# Plan\n", true},          // not the first block
        {"# Plans\n", true},                 // other text
    };
    for (const Case& c : cases) {
        const std::string doc = build_export_html(parse_markdown(c.markdown), t, PrintOptions{}, NONCE, false);
        EXPECT_EQ(doc.find(title_h1) != std::string::npos, c.title_heading) << c.markdown;
        EXPECT_NE(doc.find("<header class=\"doc-head\">"), std::string::npos);
    }
    // Even without its h1 the header stays and opens straight with the meta line.
    EXPECT_NE(build_export_html(parse_markdown("# Plan\n"), t, PrintOptions{}, NONCE, false)
                  .find("<header class=\"doc-head\"><p class=\"meta\" dir=\"auto\">"),
              std::string::npos);
}

// Five characters become entities; tab and newline pass; CR, NUL, other C0 controls, DEL and the
// C1 range U+0080 to U+009F are removed; other UTF-8, no-break space included, passes unchanged;
// text that already holds an entity is escaped again.
TEST(EscapeHtml, EntitiesAndDroppedControls) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {"tab\there\nline", "tab\there\nline"},
        {std::string("cr\r nul") + '\0' + "x\x01\x1f\x7f", "cr nulx"},
        {"c1:\xc2\x80\xc2\x85\xc2\x9f.", "c1:."},
        {"\xc2\xa0nbsp \xc2\xa9 日本 🖼", "\xc2\xa0nbsp \xc2\xa9 日本 🖼"},
        {"&amp;", "&amp;amp;"},
    };
    for (const Case& c : cases) {
        // Starting with "=" shows the function appends to out rather than replacing it.
        std::string out = "=";
        escape_html_text(out, c.in);
        EXPECT_EQ(out, "=" + c.want) << c.in;
    }
}

TEST(ExportHtml, Links) {
    struct Case {
        const char* markdown;
        const char* want;
    };
    const Case cases[] = {
        {"[site](https://example.org/a?b=1&c=2)",
         "<a href=\"https://example.org/a?b=1&amp;c=2\" class=\"ext\" rel=\"noopener noreferrer\">site</a>"},
        {"<https://example.org/x>",
         "<a href=\"https://example.org/x\" class=\"bare\" rel=\"noopener noreferrer\">https://example.org/x</a>"},
        {"[Site](HTTPS://EXAMPLE.ORG)",
         "<a href=\"HTTPS://EXAMPLE.ORG\" class=\"ext\" rel=\"noopener noreferrer\">Site</a>"},
        {"[mail](mailto:a@b.c)", "<a href=\"mailto:a@b.c\" class=\"ext\" rel=\"noopener noreferrer\">mail</a>"},
        {"[**bold**](http://x.y)", "<a href=\"http://x.y\" class=\"ext\" rel=\"noopener noreferrer\"><strong>bold</strong></a>"},
        {"[x](javascript:alert(1))", "x (javascript:alert(1))"},
        {"[file](file:///etc/passwd)", "file (file:///etc/passwd)"},
        {"[](https://)", "https://"},
        {"[t](https://)", "t (https://)"},
        {"[a \"q\"](ftp://h/<x>)", "a &quot;q&quot; (ftp://h/&lt;x&gt;)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body_of(c.markdown), std::string("<p dir=\"auto\">") + c.want + "</p>\n") << c.markdown;

    // A link whose text is blank shows its address as written.
    Inline link{Inline::Link{text(" "), " https://example.org "}};
    std::string out;
    write_html_inlines(out, nodes({link}));
    EXPECT_EQ(out, "<a href=\"https://example.org\" class=\"bare\" rel=\"noopener noreferrer\"> https://example.org </a>");
    // Text equal to the trimmed address makes a bare link; the address keeps its capitals.
    out.clear();
    // The scheme test ignores case, yet href keeps the capitals as written.
    write_html_inlines(out, nodes({Inline{Inline::Link{text("HTTPS://EXAMPLE.ORG"), "  HTTPS://EXAMPLE.ORG"}}}));
    EXPECT_EQ(out, "<a href=\"HTTPS://EXAMPLE.ORG\" class=\"bare\" rel=\"noopener noreferrer\">HTTPS://EXAMPLE.ORG</a>");
    // An address with a space inside is no link.
    out.clear();
    // A space inside the trimmed address turns the link into text plus the address in parentheses.
    write_html_inlines(out, nodes({Inline{Inline::Link{text("t"), "https://a b"}}}));
    EXPECT_EQ(out, "t (https://a b)");
}

// Strong, Emphasis, Strike, Highlight and Code map to strong, em, del, mark and code, with code
// text escaped. Images never load under img-src 'none'; they become a span.img with a picture
// glyph, the escaped alt text and the source in parentheses, or just the source when alt is blank.
TEST(ExportHtml, InlineMarkup) {
    std::string out;
    write_html_inlines(out, nodes({Inline{Inline::Strong{text("s")}}, Inline{Inline::Emphasis{text("e")}},
                                   Inline{Inline::Strike{text("d")}}, Inline{Inline::Highlight{text("m")}},
                                   Inline{Inline::Code{"a<b"}}, Inline{Inline::Image{"cat & dog", "c.png"}},
                                   Inline{Inline::Image{"  ", "d.png"}}}));
    EXPECT_EQ(out,
              "<strong>s</strong><em>e</em><del>d</del><mark>m</mark><code>a&lt;b</code>"
              "<span class=\"img\">🖼 cat &amp; dog (c.png)</span><span class=\"img\">🖼 d.png</span>");
    out.clear();
    // Wraps the given inlines in the given tag name.
    write_inline_tag(out, "em", text("x"));
    EXPECT_EQ(out, "<em>x</em>");
}

// Heading levels are held to 1..6, so 0 gives h1 and 9 gives h6. A code block's language is
// trimmed and shown in span.lang, left out when empty; its text is escaped with inner spacing
// kept, and pre is forced ltr. Front matter renders as pre.fm.
TEST(ExportHtml, Blocks) {
    Block h0{Block::Heading{text("zero"), 0}};
    Block h9{Block::Heading{text("nine"), 9}};
    Block code{Block::CodeBlock{"  cpp ", "int a = 1 < 2;\n  x"}};
    Block plain{Block::CodeBlock{"", "x"}};
    Block fm{Block::FrontMatter{"title: A & B\ntags: [x]"}};
    // A paragraph holds one inline list per line; the quote's children render in turn inside
    // blockquote.
    Block quote{Block::Quote{{Block{Block::Paragraph{nodes({text("q1"), text("q2")})}}, Block{Block::Rule{}}}}};
    EXPECT_EQ(body_of({h0, h9}), "<h1 dir=\"auto\">zero</h1>\n<h6 dir=\"auto\">nine</h6>\n");
    EXPECT_EQ(body_of({code, plain}),
              "<pre dir=\"ltr\"><span class=\"lang\">cpp</span><code>int a = 1 &lt; 2;\n  x</code></pre>\n"
              "<pre dir=\"ltr\"><code>x</code></pre>\n");
    EXPECT_EQ(body_of({fm}), "<pre class=\"fm\" dir=\"ltr\"><code>title: A &amp; B\ntags: [x]</code></pre>\n");
    // The paragraph's two lines are joined by <br> and a newline, and the rule becomes <hr>.
    EXPECT_EQ(body_of({quote}), "<blockquote>\n<p dir=\"auto\">q1<br>\nq2</p>\n<hr>\n</blockquote>\n");
}

TEST(ExportHtml, ListItems) {
    // Builds an item whose text is always "t", so only level and marker vary.
    auto item = [](uint8_t level, ListMarker::Kind kind, uint64_t number = 0, bool checked = false) {
        ListItem i;
        i.inlines = text("t");
        i.level = level;
        i.marker.kind = kind;
        i.marker.number = number;
        i.marker.checked = checked;
        return i;
    };
    using K = ListMarker::Kind;
    // Items render as flex divs inside div.list; the d class is the level held to at most 6, so 9
    // gives d6. Bullets cycle every three levels, • ◦ ▪, so levels 3 and 9 both give •. Ordered
    // items show number and ".", tasks show ☐ or ☑, and a checked task adds the done class.
    Block list{Block::List{nodes({item(0, K::Bullet), item(1, K::Bullet), item(2, K::Bullet), item(3, K::Bullet),
                                  item(9, K::Bullet), item(0, K::Ordered, 7), item(1, K::Task, 0, false),
                                  item(0, K::Task, 0, true)})}};
    auto line = [](const std::string& cls, const std::string& marker) {
        return "<div class=\"li " + cls + "\" role=\"listitem\" dir=\"auto\"><span class=\"mk\" aria-hidden=\"true\">" +
               marker + "</span><span class=\"tx\">t</span></div>\n";
    };
    EXPECT_EQ(body_of({list}), "<div class=\"list\" role=\"list\">\n" + line("d0", "•") + line("d1", "◦") +
                                   line("d2", "▪") + line("d3", "•") + line("d6", "•") + line("d0", "7.") +
                                   line("d1", "☐") + line("d0 done", "☑") + "</div>\n");
    // A numbered item keeps its number whatever delimiter the note used.
    EXPECT_NE(body_of("3) three\n").find("aria-hidden=\"true\">3.</span>"), std::string::npos);
    // ...and its digits as written, leading zeros included.
    const std::pair<const char*, const char*> written[] = {
        {"007. seven\n", "007."}, {"0. zero\n", "0."}, {"00) zero\n", "00."}, {"010. ten\n", "010."}, {"12. twelve\n", "12."},
    };
    for (const auto& [markdown, marker] : written) {
        EXPECT_NE(body_of(markdown).find("aria-hidden=\"true\">" + std::string(marker) + "</span>"), std::string::npos)
            << markdown << body_of(markdown);
    }
}

TEST(ExportHtml, Tables) {
    // The alignment row :--, :-: and --: maps to al, ac and ar. A short row is padded with empty
    // cells to the header's width, and a long row keeps its extra cells, which take class al. The
    // header sits in thead, which the sheet sets to table-header-group.
    const std::string body = body_of("| a | b | c |\n|:--|:-:|--:|\n| 1 |\n| 1 | 2 | 3 | 4 |\n");
    EXPECT_EQ(body,
              "<table>\n"
              "<thead><tr><th class=\"al\" dir=\"auto\">a</th><th class=\"ac\" dir=\"auto\">b</th>"
              "<th class=\"ar\" dir=\"auto\">c</th></tr></thead>\n"
              "<tbody>\n"
              "<tr><td class=\"al\" dir=\"auto\">1</td><td class=\"ac\" dir=\"auto\"></td><td class=\"ar\" dir=\"auto\"></td></tr>\n"
              "<tr><td class=\"al\" dir=\"auto\">1</td><td class=\"ac\" dir=\"auto\">2</td><td class=\"ar\" dir=\"auto\">3</td>"
              "<td class=\"al\" dir=\"auto\">4</td></tr>\n"
              "</tbody>\n"
              "</table>\n");
}

}  // namespace
