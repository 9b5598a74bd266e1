/*
 * Picks font files from a font index by working through fixed lists of candidates in order of
 * preference. There are lists for Latin sans, serif and mono, a wide list, per-variant CJK lists
 * for three pairings, and one list per other script together with a sample character. Most lookups
 * accept the first candidate that `find_font_file` resolves. Script lookups go further: each
 * candidate file is read and opened, and accepted only if its face maps the script's sample
 * character. `choose_font_candidates` combines these lists into the latin, ui, mono and cjk slots
 * of a pairing.
 */
#include "fonts/candidates.hpp"

#include "fonts/font_face.hpp"

namespace {
using C = FontCandidate;

// Order in every list is preference order: the finders below stop at the first entry that
// resolves, so moving an entry up makes it win over everything after it.
constexpr C LATIN_SANS[] = {{"interregular"}, {"ubuntur"}, {"notosansregular"}, {"dejavusans"},
                            {"liberationsansregular"}, {"segoeui"}, {"helveticaneue"}};
constexpr C LATIN_SERIF[] = {{"notoserifregular"}, {"dejavuserif"}, {"liberationserifregular"}, {"georgia"},
                             {"timesnewroman"}};
constexpr C LATIN_MONO[] = {{"jetbrainsmonoregular"}, {"firacoderegular"}, {"sourcecodeproregular"},
                            {"cascadiacode"}, {"hackregular"}, {"dejavusansmono"}, {"liberationmonoregular"},
                            {"ubuntumonor"}, {"consola"}, {"menlo"}};
constexpr C WIDE[] = {{"dejavusans"}, {"notosansregular"}, {"segoeui"}, {"arialunicode"},
                      {"arial"}, {"lucidagrande"}, {"helveticaneue"}};

// Several variant lists start with the same key and differ only in the second field, which
// `find_font_file` receives along with the key. Duplicate keys across variants are therefore
// intended.
constexpr C SANS_JP[] = {{"notosanscjkregular", "Noto Sans CJK JP"},
                         {"notosanscjkjpregular", "Noto Sans CJK JP"},
                         {"notosansjpregular"},
                         {"notosansjp"},
                         {"ipaexg"},
                         {"ipagp"},
                         {"fontsjapanesegothic"},
                         {"vlpgothicregular"},
                         {"takaopgothic"},
                         {"yugothr", "Yu Gothic"},
                         {"yugothm", "Yu Gothic Medium"},
                         {"meiryo", "Meiryo"},
                         {"msgothic", "MS Gothic"},
                         {"ヒラギノ角ゴシックw3", "Hiragino Sans"},
                         {"hiraginosans", "Hiragino Sans"},
                         {"ヒラギノ角ゴpronw3", "Hiragino Kaku Gothic ProN"},
                         {"droidsansfallbackfull"}};
// For the SC, TC and KR variants, `cjk_candidate_list` appends the Japanese list of the same table
// after the variant's own entries. Japanese entries are the last resort for every variant.
constexpr C SANS_SC[] = {{"notosanscjkregular", "Noto Sans CJK SC"},
                         {"notosanscjkscregular", "Noto Sans CJK SC"},
                         {"notosansscregular"},
                         {"notosanssc"},
                         {"wqymicrohei", "WenQuanYi Micro Hei"},
                         {"wqyzenhei", "WenQuanYi Zen Hei"},
                         {"msyh", "Microsoft YaHei"},
                         {"simhei"},
                         {"pingfang", "PingFang SC"},
                         {"hiraginosansgb", "Hiragino Sans GB"},
                         {"stheiti", "Heiti SC"}};
constexpr C SANS_TC[] = {{"notosanscjkregular", "Noto Sans CJK TC"},
                         {"notosanscjktcregular", "Noto Sans CJK TC"},
                         {"notosanstcregular"},
                         {"notosanstc"},
                         {"wqymicrohei", "WenQuanYi Micro Hei"},
                         {"msjh", "Microsoft JhengHei"},
                         {"mingliu", "PMingLiU"},
                         {"pingfang", "PingFang TC"},
                         {"stheiti", "Heiti TC"}};
constexpr C SANS_KR[] = {{"notosanscjkregular", "Noto Sans CJK KR"},
                         {"notosanscjkkrregular", "Noto Sans CJK KR"},
                         {"notosanskrregular"},
                         {"notosanskr"},
                         {"nanumgothic"},
                         {"undotum"},
                         {"malgun"},
                         {"applesdgothicneo", "Apple SD Gothic Neo"}};

// In the Mincho pairing the ui slot falls back from these serif lists to the sans lists of the
// same variant when no serif entry resolves.
constexpr C SERIF_JP[] = {{"notoserifcjkregular", "Noto Serif CJK JP"},
                          {"notoserifcjkjpregular", "Noto Serif CJK JP"},
                          {"notoserifjpregular"},
                          {"notoserifjp"},
                          {"ipaexm"},
                          {"ipamp"},
                          {"fontsjapanesemincho"},
                          {"yumin", "Yu Mincho"},
                          {"msmincho", "MS Mincho"},
                          {"ヒラギノ明朝pronw3", "Hiragino Mincho ProN"},
                          {"hiraginomincho", "Hiragino Mincho ProN"}};
constexpr C SERIF_SC[] = {{"notoserifcjkregular", "Noto Serif CJK SC"},
                          {"notoserifcjkscregular", "Noto Serif CJK SC"},
                          {"notoserifsc"},
                          {"simsun", "SimSun"},
                          {"songti", "Songti SC"}};
constexpr C SERIF_TC[] = {{"notoserifcjkregular", "Noto Serif CJK TC"},
                          {"notoserifcjktcregular", "Noto Serif CJK TC"},
                          {"notoseriftc"},
                          {"mingliu", "PMingLiU"},
                          {"songti", "Songti TC"}};
constexpr C SERIF_KR[] = {{"notoserifcjkregular", "Noto Serif CJK KR"},
                          {"notoserifcjkkrregular", "Noto Serif CJK KR"},
                          {"notoserifkr"},
                          {"nanummyeongjo"},
                          {"batang", "Batang"},
                          {"applemyungjo", "AppleMyungjo"}};

// The SC, TC and KR mono lists are short. Once the Japanese mono list is appended, and after that
// the Latin mono list or the sans list (depending on the pairing), they still have fallbacks.
constexpr C MONO_JP[] = {{"notosanscjkregular", "Noto Sans Mono CJK JP"},
                         {"notosansmonocjkjpregular", "Noto Sans Mono CJK JP"},
                         {"notosansmonocjkjp"},
                         {"ipag"},
                         {"msgothic", "MS Gothic"},
                         {"osaka", "Osaka-Mono"}};
constexpr C MONO_SC[] = {{"notosanscjkregular", "Noto Sans Mono CJK SC"},
                         {"notosansmonocjkscregular", "Noto Sans Mono CJK SC"},
                         {"wqymicrohei", "WenQuanYi Micro Hei Mono"}};
constexpr C MONO_TC[] = {{"notosanscjkregular", "Noto Sans Mono CJK TC"},
                         {"notosansmonocjktcregular", "Noto Sans Mono CJK TC"},
                         {"wqymicrohei", "WenQuanYi Micro Hei Mono"}};
constexpr C MONO_KR[] = {{"notosanscjkregular", "Noto Sans Mono CJK KR"},
                         {"notosansmonocjkkrregular", "Noto Sans Mono CJK KR"},
                         {"d2coding"},
                         {"nanumgothiccoding"}};

// Each entry here must also pass `first_font_covering`: a face that opens but does not map the
// script's sample character is passed over for the next entry.
constexpr C ARABIC[] = {{"notosansarabicregular"}, {"notosansarabicuiregular"}, {"notonaskharabicregular"},
                        {"notosansarabic"}, {"notonaskharabic"}, {"segoeui"}, {"tahoma"},
                        {"geezapro", "Geeza Pro"}, {"sfarabic"}, {"dejavusans"}};
constexpr C HEBREW[] = {{"notosanshebrewregular"}, {"notosanshebrew"}, {"notoserifhebrewregular"},
                        {"segoeui"}, {"arial"}, {"arialhb", "Arial Hebrew"}, {"sfhebrew"}, {"dejavusans"}};
constexpr C DEVANAGARI[] = {{"notosansdevanagariregular"}, {"notosansdevanagariuiregular"},
                            {"notosansdevanagari"}, {"lohitdevanagari"}, {"nirmala", "Nirmala UI"},
                            {"mangal"}, {"kohinoor", "Kohinoor Devanagari"},
                            {"devanagarisangammn", "Devanagari Sangam MN"},
                            {"itfdevanagari", "ITF Devanagari"}};
constexpr C BENGALI[] = {{"notosansbengaliregular"}, {"notosansbengaliuiregular"}, {"notosansbengali"},
                         {"lohitbengali"}, {"nirmala", "Nirmala UI"}, {"vrinda"},
                         {"kohinoorbangla", "Kohinoor Bangla"}, {"banglasangammn", "Bangla Sangam MN"}};
constexpr C TAMIL[] = {{"notosanstamilregular"}, {"notosanstamiluiregular"}, {"notosanstamil"},
                       {"lohittamil"}, {"nirmala", "Nirmala UI"}, {"latha"},
                       {"tamilsangammn", "Tamil Sangam MN"}};
constexpr C TELUGU[] = {{"notosansteluguregular"}, {"notosansteluguuiregular"}, {"notosanstelugu"},
                        {"lohittelugu"}, {"nirmala", "Nirmala UI"}, {"gautami"},
                        {"kohinoortelugu", "Kohinoor Telugu"}, {"telugusangammn", "Telugu Sangam MN"}};
constexpr C THAI[] = {{"notosansthairegular"}, {"notosansthaiuiregular"}, {"notosansthai"}, {"leelawui"},
                      {"leelawad"}, {"tahoma"}, {"thonburi", "Thonburi"}, {"garuda"}, {"loma"}};
constexpr C MYANMAR[] = {{"notosansmyanmarregular"}, {"notosansmyanmaruiregular"}, {"notosansmyanmar"},
                         {"padauk"}, {"mmrtext"}, {"myanmarsangammn", "Myanmar Sangam MN"},
                         {"myanmarmn", "Myanmar MN"}};
constexpr C ETHIOPIC[] = {{"notosansethiopicregular"}, {"notosansethiopic"}, {"abyssinicasil"}, {"ebrima"},
                          {"kefa", "Kefa"}};

// Each row ties a script to the sample character a chosen face must map and to its candidate list.
// `script_font_list` returns the first row whose script matches, and null for scripts with no row,
// including the Latin and CJK ones.
const ScriptFontList SCRIPT_FONT_LISTS[] = {
    {Script::Arabic, U'\u0639', ARABIC},   {Script::Hebrew, U'\u05D0', HEBREW},
    {Script::Devanagari, U'\u0915', DEVANAGARI}, {Script::Bengali, U'\u0995', BENGALI},
    {Script::Tamil, U'\u0B95', TAMIL},     {Script::Telugu, U'\u0C15', TELUGU},
    {Script::Thai, U'\u0E01', THAI},       {Script::Myanmar, U'\u1000', MYANMAR},
    {Script::Ethiopic, U'\u1200', ETHIOPIC},
};
}  // namespace

// Exported under these names; `choose_font_candidates` and `cjk_candidate_list` read the CJK
// tables by variant.
const CandidateList LATIN_SANS_FONTS{LATIN_SANS};
const CandidateList LATIN_SERIF_FONTS{LATIN_SERIF};
const CandidateList LATIN_MONO_FONTS{LATIN_MONO};
const CandidateList WIDE_FONTS{WIDE};
const CjkTables CJK_SANS_FONTS{SANS_JP, SANS_SC, SANS_TC, SANS_KR};
const CjkTables CJK_SERIF_FONTS{SERIF_JP, SERIF_SC, SERIF_TC, SERIF_KR};
const CjkTables CJK_MONO_FONTS{MONO_JP, MONO_SC, MONO_TC, MONO_KR};

// Every script other than SC, TC and KR maps to Jp, non-CJK scripts included. A Latin or Arabic
// script therefore gets the Japanese CJK lists.
CjkVariant cjk_variant(Script s) {
    switch (s) {
        case Script::CjkSc: return CjkVariant::Sc;
        case Script::CjkTc: return CjkVariant::Tc;
        case Script::CjkKr: return CjkVariant::Kr;
        default: return CjkVariant::Jp;
    }
}

bool is_cjk_script(Script s) {
    return s == Script::CjkJp || s == Script::CjkSc || s == Script::CjkTc || s == Script::CjkKr;
}

// Builds the variant's own list followed, for non-Jp variants, by the Japanese list. With
// CJK_SANS_FONTS, Kr gives its 8 entries then Jp's 17, 25 in all, where the shared first key
// appears twice with different second fields. Jp gives just its 17, with no duplication.
std::vector<FontCandidate> cjk_candidate_list(CjkVariant variant, const CjkTables& t) {
    std::vector<FontCandidate> out;
    CandidateList own = variant == CjkVariant::Sc ? t.sc : variant == CjkVariant::Tc ? t.tc
                        : variant == CjkVariant::Kr ? t.kr : t.jp;
    out.assign(own.begin(), own.end());
    if (variant != CjkVariant::Jp) out.insert(out.end(), t.jp.begin(), t.jp.end());
    return out;
}

const ScriptFontList* script_font_list(Script s) {
    for (const ScriptFontList& l : SCRIPT_FONT_LISTS)
        if (l.script == s) return &l;
    return nullptr;
}

// Every candidate that `find_font_file` resolves is read from disk and opened at its face index. A
// failure in any step moves on to the next candidate. The file, not the opened face, is returned,
// so a caller opens it again. The cost grows with each candidate that resolves but does not map
// `c`. An empty list gives nullopt.
std::optional<FontFile> first_font_covering(const FontIndex& index, CandidateList candidates, char32_t c) {
    for (const FontCandidate& cand : candidates) {
        auto file = find_font_file(index, cand);
        if (!file) continue;
        auto bytes = read_font_bytes(file->path.string());
        if (!bytes) continue;
        auto face = FontFace::open(*bytes, file->face_index);
        if (!face) continue;
        if (face->maps(c)) return file;
    }
    return std::nullopt;
}

// Checks only that the index resolves a candidate; the file is never read, so the result may still
// fail to open or lack a character.
std::optional<FontFile> first_font_found(const FontIndex& index, CandidateList candidates) {
    for (const FontCandidate& cand : candidates)
        if (auto file = find_font_file(index, cand)) return file;
    return std::nullopt;
}

// Output follows the order of `scripts`. Scripts without a list or without a covering font are
// left out, and a script given twice yields two pairs.
std::vector<std::pair<Script, FontFile>> script_font_candidates(std::span<const Script> scripts, const FontIndex& index) {
    std::vector<std::pair<Script, FontFile>> out;
    for (Script s : scripts) {
        const ScriptFontList* list = script_font_list(s);
        if (!list) continue;
        if (auto file = first_font_covering(index, list->rows, list->sample)) out.emplace_back(s, std::move(*file));
    }
    return out;
}

// All three CJK lists are built for the variant even when the script is not CJK. In that case they
// are the Japanese lists, so the ui and cjk slots still get a CJK font. For example, Mono with
// CjkKr leaves latin unset and takes ui from the KR-then-JP mono list, falling back to the
// KR-then-JP sans list.
PairingFonts choose_font_candidates(const FontIndex& index, FontPairing pairing, Script script) {
    const CjkVariant v = cjk_variant(script);
    const std::vector<FontCandidate> sans = cjk_candidate_list(v, CJK_SANS_FONTS);
    const std::vector<FontCandidate> serif = cjk_candidate_list(v, CJK_SERIF_FONTS);
    const std::vector<FontCandidate> cjk_mono = cjk_candidate_list(v, CJK_MONO_FONTS);
    const bool cjk = is_cjk_script(script);
    // Tries `a`, then `b` only if nothing in `a` resolved. The default `b` is empty and adds
    // nothing, so a one-list call yields nullopt when `a` has no match.
    auto first = [&](CandidateList a, CandidateList b = {}) {
        auto f = first_font_found(index, a);
        return f ? f : first_font_found(index, b);
    };
    PairingFonts p;
    switch (pairing) {
        case FontPairing::Mincho:
            p.latin = first(LATIN_SERIF_FONTS);
            p.ui = first(serif, sans);
            p.mono = first(LATIN_MONO_FONTS, cjk_mono);
            break;
        case FontPairing::Mono:
            // For a CJK script the latin slot is left as `PairingFonts` initialises it, so the CJK
            // mono font serves the text alone. Mincho and LatinFirst set latin for every script.
            if (!cjk) p.latin = first(LATIN_MONO_FONTS);
            p.ui = first(cjk_mono, sans);
            p.mono = first(cjk_mono, LATIN_MONO_FONTS);
            break;
        case FontPairing::LatinFirst:
            p.latin = first(LATIN_SANS_FONTS);
            p.ui = first(sans);
            p.mono = first(LATIN_MONO_FONTS, cjk_mono);
            break;
        case FontPairing::Gothic:
        // Callers are meant to resolve Auto; here it and any unknown pairing take the Gothic
        // choices.
        case FontPairing::Auto:  // resolved by callers; read as Gothic
        default:
            if (!cjk) p.latin = first(LATIN_SANS_FONTS);
            p.ui = first(sans);
            p.mono = first(LATIN_MONO_FONTS, cjk_mono);
            break;
    }
    // The cjk slot always comes from the sans list, whatever the pairing, so Mincho and Mono still
    // get a sans CJK font here.
    p.cjk = first(sans);
    return p;
}
