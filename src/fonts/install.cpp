/*
 * Builds the font definitions that a pairing installs, and the record of what was found.
 * install_fonts indexes the system font folders and takes the process-wide script fonts, which are
 * made once, through a loader the shaping layer may set first. install_fonts_from then starts from
 * the fallback faces and registers the chosen faces through add_font_with_coverage. It orders the
 * proportional and monospace families, then adds the emphasised families, whose styled faces
 * styled_font_file finds by file name. The caller's definitions are replaced in one step at the
 * end. resolve_report_fonts reports the same choices without registering anything.
 */
#include "fonts/install.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace fs = std::filesystem;

namespace {
// A linear search keeps `covered` free of duplicates, and each script stays at the place where it
// was first added.
void add_covered(std::vector<Script>& covered, Script s) {
    if (std::find(covered.begin(), covered.end(), s) == covered.end()) covered.push_back(s);
}

// Guards g_loader: set_script_font_loader writes it under this lock, and process_script_fonts
// copies it under the same lock.
std::mutex g_loader_mutex;
std::function<ScriptFontSet(const FontIndex&)> g_loader;

// Well-known locations of the fallback faces (Debian's fonts-dejavu-core and fonts-symbola).
const fs::path* first_existing(std::initializer_list<const char*> paths, fs::path& out) {
    // With the error_code overload, a failed check sets `ec` instead of throwing, and the path
    // counts as absent.
    std::error_code ec;
    for (const char* p : paths)
        if (fs::is_regular_file(p, ec)) {
            // The first regular file in the list wins, so the list is in order of preference.
            // Returning a pointer to `out` lets the call serve as a condition.
            out = p;
            return &out;
        }
    // No match leaves `out` as it was.
    return nullptr;
}
}  // namespace

FontDefinitions default_font_definitions() {
    FontDefinitions d;
    // One path is reused for the three lookups, and each successful lookup overwrites it.
    fs::path p;
    if (first_existing({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/local/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, p))
        d.fonts[BUILTIN_SANS_KEY] = FontSource{p, nullptr, 0};
    if (first_existing({"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                        "/usr/local/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}, p))
        d.fonts[BUILTIN_MONO_KEY] = FontSource{p, nullptr, 0};
    if (first_existing({"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
                        "/usr/share/fonts/truetype/symbola/Symbola.ttf",
                        "/usr/share/fonts/truetype/ancient-scripts/Symbola.ttf"}, p)) {
        // Symbola's hinting instructions collapse pictures such as the sparkles (U+2728) into
        // a wave at interface sizes; the light hinting keeps their outlines.
        d.fonts[BUILTIN_EMOJI_KEY] = FontSource{p, nullptr, 0};
        // The flag is set only on the emoji entry, and only when one of the Symbola paths exists.
        d.fonts[BUILTIN_EMOJI_KEY].light_hinting = true;
    }
    // A key is added to a family only when its face was found, so the families never name an
    // unregistered font.
    auto add = [&](std::vector<std::string>& family, const char* key) {
        if (d.fonts.count(key)) family.emplace_back(key);
    };
    // A family draws each character from its first font that has it, so emoji comes last and
    // serves only characters the text faces lack.
    add(d.proportional, BUILTIN_SANS_KEY);
    add(d.proportional, BUILTIN_EMOJI_KEY);
    add(d.monospace, BUILTIN_MONO_KEY);
    add(d.monospace, BUILTIN_SANS_KEY);
    add(d.monospace, BUILTIN_EMOJI_KEY);
    return d;
}

std::vector<ScriptFontFile> group_script_font_files(const FontIndex& index) {
    std::vector<ScriptFontFile> files;
    // Candidates arrive one per script. Scripts whose candidate has the same path and face index
    // merge into one entry, and entries keep the order in which their files first appear.
    for (auto& [script, file] : script_font_candidates(OTHER_SCRIPTS, index)) {
        auto same = std::find_if(files.begin(), files.end(), [&](const ScriptFontFile& f) {
            return f.path == file.path && f.face_index == file.face_index;
        });
        if (same != files.end()) {
            same->scripts.push_back(script);
            continue;
        }
        // `data` stays null here and is filled in by the reading loop below.
        files.push_back(ScriptFontFile{{script}, file.path, nullptr, file.face_index});
    }
    std::vector<ScriptFontFile> readable;
    for (ScriptFontFile& f : files) {
        // A file that fails to read is dropped together with all of its scripts.
        auto bytes = read_font_bytes(f.path.string());
        if (!bytes) continue;
        f.data = *bytes;
        // A file that serves only Ethiopic gets no bold lookup. A file that serves Ethiopic along
        // with any other script still gets one.
        const bool shaped = std::any_of(f.scripts.begin(), f.scripts.end(), [](Script s) { return s != Script::Ethiopic; });
        if (shaped) {
            // The bold face is attached only when it is found and its bytes read. Its
            // draws_shaped_glyphs stays false, so install_fonts_from registers it only when a
            // loader marks it.
            if (auto bold = styled_font_file(index, FontFile{f.path, f.face_index}, FaceStyle::Bold, f.data))
                if (auto bold_bytes = read_font_bytes(bold->path.string()))
                    f.bold = ScriptFontFile::Bold{bold->path, *bold_bytes, bold->face_index};
        }
        readable.push_back(std::move(f));
    }
    return readable;
}

void set_script_font_loader(std::function<ScriptFontSet(const FontIndex&)> loader) {
    std::lock_guard lock(g_loader_mutex);
    g_loader = std::move(loader);
}

// Both statics last for the process, and the index passed on any later call is ignored.
const ScriptFontSet& process_script_fonts(const FontIndex& index) {
    static std::once_flag once;
    static ScriptFontSet set;
    // call_once runs the lambda at most once, even with concurrent callers. If the lambda throws,
    // the call does not count, and the next caller runs it again.
    std::call_once(once, [&] {
        // The loader is copied under the lock and called outside it. A slow loader then does not
        // hold the mutex, and a loader that calls set_script_font_loader does not deadlock.
        std::function<ScriptFontSet(const FontIndex&)> loader;
        {
            std::lock_guard lock(g_loader_mutex);
            loader = g_loader;
        }
        // Without a loader, `shaped` is left empty, and install_fonts_from checks it before
        // calling it.
        if (loader) set = loader(index);
        else set = ScriptFontSet{group_script_font_files(index), nullptr};
    });
    return set;
}

bool add_font_with_coverage(std::vector<Script>& covered, FontDefinitions& defs, const std::string& key,
                            const std::optional<FontFile>& font) {
    if (!font) return false;
    // The same file is often registered twice (the CJK font as "ui" and "cjk"): share its bytes.
    FontBytes shared;
    // Only sources with loaded bytes count; styled entries that are read lazily have null data.
    // When several such sources share the path, the last one in key order is used.
    for (const auto& [k, source] : defs.fonts)
        if (source.data && source.path == font->path) shared = source.data;
    // The file is read only when no registered source already holds its bytes.
    Result<FontBytes> bytes = shared ? Result<FontBytes>(shared) : read_font_bytes(font->path.string());
    if (!bytes) return false;
    // A file that does not parse as the face is not registered: the atlas would fail on it.
    auto face = FontFace::open(*bytes, font->face_index);
    // On a parse failure, neither the key nor any coverage is added.
    if (!face) return false;
    static constexpr std::pair<char32_t, Script> PROBES[] = {
        {U'\u3042', Script::CjkJp}, {U'\u6C49', Script::CjkSc}, {U'\u6F22', Script::CjkTc}, {U'\uD55C', Script::CjkKr}};
    // Each probe character the face maps adds its CJK script, so a face mapping all four adds all
    // four.
    for (auto [c, s] : PROBES)
        if (face->maps(c)) add_covered(covered, s);
    defs.fonts[key] = FontSource{font->path, *bytes, font->face_index};
    return true;
}

std::optional<FontFile> styled_font_file(const FontIndex& index, const FontFile& regular, FaceStyle style,
                                         const FontBytes& regular_bytes) {
    // The regular style needs no lookup.
    if (style == FaceStyle::Regular) return regular;
    std::string base = font_name_key(regular.path.stem().string());
    // "regular" has 7 letters. For example, a key "fooregular" becomes "foo", and the bold lookup
    // then asks the index for "foobold".
    if (base.ends_with("regular")) base.resize(base.size() - 7);
    // A name key that is nothing but "regular" yields nothing, rather than a lookup of a bare
    // style word.
    if (base.empty()) return std::nullopt;
    std::vector<std::string_view> words;
    switch (style) {
        case FaceStyle::Bold: words = {"bold"}; break;
        case FaceStyle::Italic: words = {"italic", "oblique"}; break;
        // Only BoldItalic reaches the default, because Regular returned earlier.
        default: words = {"bolditalic", "boldoblique"}; break;
    }
    // The words are tried in order. For a collection file, the first word found in the index
    // decides the result: if no face matches, nothing is returned and the next word is not tried.
    for (std::string_view word : words) {
        auto it = index.find(base + std::string(word));
        if (it == index.end()) continue;
        // A single-face file is used at face 0.
        if (!has_collection_extension(it->second)) return FontFile{it->second, 0};
        // In a collection, the face of the same family as the regular face.
        auto offset = regular_bytes ? face_directory_offset(*regular_bytes, regular.face_index) : std::nullopt;
        if (!offset) return std::nullopt;
        // The family names are tried in order, and the first name that has a face in the styled
        // collection wins.
        for (const std::string& name : read_font_family_names(*regular_bytes, *offset))
            if (auto face = find_face_in_file(it->second, font_name_key(name))) return FontFile{it->second, *face};
        return std::nullopt;
    }
    return std::nullopt;
}

void add_emphasis_families(const FontIndex& index, FontDefinitions& defs) {
    // The same file often stands under several keys ("ui" and "cjk", "builtin-sans" and "wide"):
    // each face is looked up once.
    std::map<std::tuple<std::filesystem::path, uint32_t, FaceStyle>, std::optional<FontFile>> found;
    for (FaceStyle style : EMPHASIS_STYLES) {
        // Bold, Italic and BoldItalic map to emphasis slots 0, 1 and 2.
        std::vector<std::string>& family = defs.emphasis[static_cast<size_t>(style) - 1];
        // Clearing the slot makes a repeated call rebuild the family rather than append to it.
        family.clear();
        for (const std::string& key : defs.proportional) {
            // at() throws for a proportional key that is not registered, so every key of the
            // family must be in `fonts`.
            const FontSource& regular = defs.fonts.at(key);
            // The glyph ids of shaped text are those of the face it was shaped on: the regular face
            // stays as it is, and text shaped on its family's bold face draws from that face.
            if (regular.draws_shaped_glyphs) {
                // In the bold and bold italic styles, a registered shaped ":bold" face goes before
                // the key itself. Italic keeps only the key.
                const auto bold = defs.fonts.find(key + ":bold");
                if (is_bold(style) && bold != defs.fonts.end() && bold->second.draws_shaped_glyphs)
                    family.push_back(bold->first);
                family.push_back(key);
                continue;
            }
            // The cache key is path, face index and style, so keys sharing a file resolve once per
            // style. A failed lookup is cached too.
            auto lookup = found.find({regular.path, regular.face_index, style});
            if (lookup == found.end()) {
                FontBytes bytes = regular.data;
                // Bytes are read here only for collections, the one case where styled_font_file
                // reads them.
                if (!bytes && has_collection_extension(regular.path))
                    if (auto read = read_font_bytes(regular.path.string())) bytes = *read;
                lookup = found.emplace(std::make_tuple(regular.path, regular.face_index, style),
                                       styled_font_file(index, FontFile{regular.path, regular.face_index}, style, bytes))
                             .first;
            }
            const std::optional<FontFile>& styled = lookup->second;
            if (!styled) {
                // Without a styled face, the regular key stands in for that style.
                family.push_back(key);
                continue;
            }
            // For example, key "ui" with Italic registers "ui:italic".
            const std::string styled_key = key + (style == FaceStyle::Bold     ? ":bold"
                                                  : style == FaceStyle::Italic ? ":italic"
                                                                               : ":bolditalic");
            // The file is read when the atlas needs one of its glyphs.
            defs.fonts[styled_key] = FontSource{styled->path, nullptr, styled->face_index, style, key};
            family.push_back(styled_key);
        }
    }
}

InstalledFonts install_fonts_from(const FontIndex& index, const ScriptFontSet& script_fonts, FontDefinitions& defs,
                                  FontPairing pairing, Script script) {
    InstalledFonts out;
    PairingFonts chosen = choose_font_candidates(index, pairing, script);
    // Everything is built in `d` and moved into `defs` at the end, so nothing already in `defs` is
    // carried over.
    FontDefinitions d = default_font_definitions();
    std::vector<Script>& covered = out.covered_scripts;
    // The call order sets the order of covered_scripts: latin, then ui, mono, cjk and wide.
    const bool latin = add_font_with_coverage(covered, d, "latin", chosen.latin);
    const bool ui = add_font_with_coverage(covered, d, "ui", chosen.ui);
    const bool mono = add_font_with_coverage(covered, d, "mono", chosen.mono);
    const bool cjk = add_font_with_coverage(covered, d, "cjk", chosen.cjk);

    // A wide font that maps U+0259 is preferred. Otherwise the first wide font found is used.
    std::optional<FontFile> wide_font = first_font_covering(index, WIDE_FONTS, U'\u0259');
    if (!wide_font) wide_font = first_font_found(index, WIDE_FONTS);
    const bool wide = add_font_with_coverage(covered, d, "wide", wide_font);

    std::vector<std::string> script_keys;
    for (size_t i = 0; i < script_fonts.files.size(); ++i) {
        const ScriptFontFile& f = script_fonts.files[i];
        // Keys script0, script1 and so on follow the order of the files.
        std::string key = "script" + std::to_string(i);
        d.fonts[key] = FontSource{f.path, f.data, f.face_index, FaceStyle::Regular, {}, f.draws_shaped_glyphs};
        // The bold face is registered only when the loader marked it shaped. add_emphasis_families
        // then lists it first in the bold styles.
        if (f.bold && f.bold->draws_shaped_glyphs)
            d.fonts[key + ":bold"] =
                FontSource{f.bold->path, f.bold->data, f.bold->face_index, FaceStyle::Bold, {}, true};
        script_keys.push_back(key);
        for (Script s : f.scripts)
            if (s == Script::Ethiopic || (script_fonts.shaped && script_fonts.shaped(s))) add_covered(covered, s);
        // Every script of a file is recorded with its path, including scripts that are not counted
        // as covered.
        for (Script s : f.scripts) out.script_fonts.emplace_back(s, f.path);
    }

    // With every face found, the order is latin, ui, builtin-sans, builtin-emoji, cjk, wide,
    // script0 and so on, then Hack as the last resort.
    std::vector<std::string> prop;
    if (latin) prop.emplace_back("latin");
    if (ui) prop.emplace_back("ui");
    prop.insert(prop.end(), d.proportional.begin(), d.proportional.end());
    if (cjk) prop.emplace_back("cjk");
    if (wide) prop.emplace_back("wide");
    prop.insert(prop.end(), script_keys.begin(), script_keys.end());
    if (std::find(prop.begin(), prop.end(), BUILTIN_MONO_KEY) == prop.end() && d.fonts.count(BUILTIN_MONO_KEY))
        prop.emplace_back(BUILTIN_MONO_KEY);

    // Latin letters of the monospace roles come from a Latin monospace face: under the Mono
    // pairing (or without a Latin monospace font) `mono` is a CJK monospace face, whose Latin
    // letters are narrow half-width forms with a tall line. The CJK face follows it.
    std::vector<std::string> monospace;
    const std::optional<FontFile> latin_mono = first_font_found(index, LATIN_MONO_FONTS);
    // When `mono` is already the Latin monospace font, it serves that role itself. Otherwise
    // "latin-mono" is registered, or the built-in mono face goes first.
    if (!(mono && latin_mono && *chosen.mono == *latin_mono)) {
        if (add_font_with_coverage(covered, d, "latin-mono", latin_mono)) monospace.emplace_back("latin-mono");
        else if (d.fonts.count(BUILTIN_MONO_KEY)) monospace.emplace_back(BUILTIN_MONO_KEY);
    }
    if (mono) monospace.emplace_back("mono");
    // The default monospace keys follow without duplicates, since the built-in mono key may
    // already be first.
    for (const std::string& key : d.monospace)
        if (std::find(monospace.begin(), monospace.end(), key) == monospace.end()) monospace.push_back(key);
    if (cjk) monospace.emplace_back("cjk");
    else if (ui) monospace.emplace_back("ui");
    if (wide) monospace.emplace_back("wide");
    monospace.insert(monospace.end(), script_keys.begin(), script_keys.end());

    d.proportional = std::move(prop);
    d.monospace = std::move(monospace);
    // This runs after `d.proportional` is final, because the emphasised families are derived from
    // it.
    add_emphasis_families(index, d);
    defs = std::move(d);
    out.latin = chosen.latin;
    out.ui = chosen.ui;
    out.mono = chosen.mono;
    out.cjk = chosen.cjk;
    return out;
}

InstalledFonts install_fonts(FontDefinitions& defs, FontPairing pairing, Script script) {
    // A new index is built on every call, but the script fonts use only the index of the first
    // call.
    FontIndex index = system_font_dirs();
    const ScriptFontSet& script_fonts = process_script_fonts(index);
    return install_fonts_from(index, script_fonts, defs, pairing, script);
}

InstalledFonts resolve_report_fonts_from(const FontIndex& index, FontPairing pairing, Script script) {
    InstalledFonts out;
    PairingFonts chosen = choose_font_candidates(index, pairing, script);
    out.latin = chosen.latin;
    out.ui = chosen.ui;
    out.mono = chosen.mono;
    out.cjk = chosen.cjk;
    // These are all the per-script candidates, ungrouped and unread. covered_scripts stays empty.
    for (auto& [s, file] : script_font_candidates(OTHER_SCRIPTS, index)) out.script_fonts.emplace_back(s, file.path);
    return out;
}

InstalledFonts resolve_report_fonts(FontPairing pairing, Script script) {
    return resolve_report_fonts_from(system_font_dirs(), pairing, script);
}
