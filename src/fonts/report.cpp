/*
 * Turns resolved font files into printable labels and builds the plain-text report that the
 * command line prints. font_label reduces a path to its file name, and font_pair_label and
 * script_font_labels build on it. font_report_text_from walks the themes, the pairings and the
 * fonts of the other scripts in a fixed order, appending one newline-terminated line at a time.
 * font_report_text runs the same report over system_font_dirs().
 */
#include "fonts/report.hpp"

#include "fonts/palette.hpp"
#include "i18n/text.hpp"
#include "text/utf8.hpp"

std::string font_label(const std::filesystem::path& path) {
    std::filesystem::path name = path.filename();
    // A path whose file name is empty, such as one ending in a separator, falls back to the whole
    // path, so a non-empty path never gives a blank label. Decoding lossily keeps invalid bytes in
    // a file name from breaking the report.
    const std::string& text = name.empty() ? path.native() : name.native();
    return decode_utf8_lossy(text).text;
}

std::string font_label(const std::optional<FontFile>& font) {
    if (!font) return std::string(tr_plain("（見つかりません）", "(not found)"));
    return font_label(font->path);
}

std::string font_pair_label(const InstalledFonts& fonts) {
    if (!fonts.latin) return font_label(fonts.ui);
    return font_label(fonts.latin) + " + " + font_label(fonts.ui);
}

std::vector<std::pair<Script, std::string>> script_font_labels(
    const std::vector<std::pair<Script, std::filesystem::path>>& fonts) {
    std::vector<std::pair<Script, std::string>> out;
    out.reserve(fonts.size());
    for (const auto& [s, path] : fonts) out.emplace_back(s, font_label(path));
    return out;
}

std::string_view script_report_name(Script s) {
    switch (s) {
        case Script::Latin: return "Latin";
        case Script::Cyrillic: return "Cyrillic";
        case Script::Greek: return "Greek";
        case Script::Arabic: return "Arabic";
        case Script::Hebrew: return "Hebrew";
        case Script::Devanagari: return "Devanagari";
        case Script::Bengali: return "Bengali";
        case Script::Tamil: return "Tamil";
        case Script::Telugu: return "Telugu";
        case Script::Thai: return "Thai";
        case Script::Myanmar: return "Myanmar";
        case Script::Ethiopic: return "Ethiopic";
        case Script::CjkJp: return "Japanese";
        case Script::CjkSc: return "HanSimplified";
        case Script::CjkTc: return "HanTraditional";
        case Script::CjkKr: return "Hangul";
    }
    // Reached only for a value outside the enumerators.
    return "Latin";
}

std::string font_report_text_from(const FontIndex& index, Script script) {
    // Command-line texts are not translated: Japanese for a Japanese interface, else English.
    const bool ja = current_language() == LANG_JAPANESE;
    auto pick = [ja](std::string_view j, std::string_view e) { return std::string(ja ? j : e); };
    std::string out;
    auto line = [&out](const std::string& s) {
        out += s;
        out += '\n';
    };
    line(pick("テーマごとの推奨フォント:", "Recommended font pairing per theme:"));
    line("");
    // Plain, unshaped labels are used because the report is written out as text, not drawn; the
    // six themes match THEME_COUNT.
    for (Theme t : {Theme::KeepLight, Theme::KeepDark, Theme::Paper, Theme::Nord, Theme::Solarized, Theme::Terminal})
        line("  " + std::string(theme_label_plain(t)) + " \u2192 " + std::string(pairing_label_plain(recommended_pairing(t))));
    line("");
    line(pick("組み合わせごとに実際に選ばれるフォント:", "Fonts actually selected for each pairing:"));
    line("");
    // Four of the FONT_PAIRING_COUNT pairings: Auto is not listed, since the theme resolves it to
    // another pairing, as the first section shows.
    for (FontPairing p : {FontPairing::Gothic, FontPairing::Mincho, FontPairing::Mono, FontPairing::LatinFirst}) {
        InstalledFonts f = resolve_report_fonts_from(index, p, script);
        line("  [" + std::string(pairing_label_plain(p)) + "]");
        line("    UI    : " + font_pair_label(f));
        line(fill_placeholders(pick("    等幅  : {font}", "    Mono    : {font}"), {{"font", font_label(f.mono)}}));
        line(fill_placeholders(pick("    日本語: {font}", "    Japanese: {font}"), {{"font", font_label(f.cjk)}}));
    }
    // The fonts of the other scripts come from the Gothic resolution only, one more lookup after
    // the loop.
    InstalledFonts gothic = resolve_report_fonts_from(index, FontPairing::Gothic, script);
    line("");
    line(pick("文字ごとの補助フォント:", "Fonts for other scripts:"));
    for (const auto& [s, label] : script_font_labels(gothic.script_fonts)) {
        std::string name(script_report_name(s));
        // Pads the name to 11 characters so the colons line up: "Thai" gets seven spaces. Names of
        // 11 or more, such as "HanTraditional", are left as they are and push their colon further
        // right.
        if (name.size() < 11) name.append(11 - name.size(), ' ');
        line("  " + name + ": " + label);
    }
    return out;
}

std::string font_report_text(Script script) { return font_report_text_from(system_font_dirs(), script); }
