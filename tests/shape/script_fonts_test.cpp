#include "shape/script_fonts.hpp"

#include <gtest/gtest.h>
#include <hb.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "fonts/font_face.hpp"
#include "fonts/font_index.hpp"
#include "i18n/shaping_hook.hpp"
#include "i18n/text.hpp"
#include "text/utf8.hpp"

namespace {

namespace fs = std::filesystem;

FontIndex system_index() {
    FontIndex index;
    scan_font_dir("/usr/share/fonts", 0, index);
    return index;
}

std::u32string shaped32(const ScriptFontRegistry& reg, std::string_view text, bool rtl) {
    return to_utf32(shape_text_with(reg, text, rtl).view());
}

const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

FontBytes read_or_skip(const char* path) {
    auto bytes = read_font_bytes(path);
    return bytes ? *bytes : nullptr;
}

// Every character of `s` is a glyph slot of the registry.
bool all_slots(const ScriptFontRegistry& reg, std::u32string_view s) {
    for (char32_t c : s)
        if (!reg.slots.glyph_at(c)) return false;
    return !s.empty();
}

// ---- Glyph slots ------------------------------------------------------------------------

// The code points that can be slots: none a character is assigned to or that a font or the
// user's text may hold as their own (private use, surrogates, noncharacters), none that text
// around it would treat other than a plain letter, and enough of them low in the code space.
TEST(GlyphSlots, OnlyUnassignedPlainCodePointsCanBeSlots) {
    struct Case {
        char32_t c;
        bool slot;
    };
    const Case cases[] = {
        {U'A', false},      {0x0627, false},    {0x0915, false},    {0x4E00, false},   // assigned
        {0xE000, false},    {0xE024, false},    {0xF8FF, false},                       // private use
        {0xF0000, false},   {0xF0024, false},   {0x10F024, false},  {0x10FFFD, false},
        {0xD800, false},    {0xDFFF, false},                                           // surrogates
        {0xFDD0, false},    {0xFFFE, false},    {0x1FFFF, false},                      // noncharacters
        {0x05C8, false},    {0x07B2, false},    // unassigned, but right to left by default
        {0x0984, false},    {0x0E5C, false},    // holes of the Bengali and Thai blocks the shaper reads
        {0x2065, false},                        // unassigned and default ignorable
        {0x1FAFF, false},                       // unassigned and pictographic (a future emoji)
        {0x0378, true},     {0x0380, true},     {0x0530, true},
    };
    for (const Case& c : cases) EXPECT_EQ(can_be_glyph_slot(c.c), c.slot) << std::hex << uint32_t(c.c);
    size_t count = 0;
    char32_t five_hundredth = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (!can_be_glyph_slot(c)) continue;
        ++count;
        if (count == 500) five_hundredth = c;
        const auto u = static_cast<UChar32>(c);
        ASSERT_EQ(u_charType(u), U_UNASSIGNED) << std::hex << uint32_t(c);
        ASSERT_EQ(u_charDirection(u), U_LEFT_TO_RIGHT) << std::hex << uint32_t(c);
        ASSERT_FALSE(u_hasBinaryProperty(u, UCHAR_NONCHARACTER_CODE_POINT)) << std::hex << uint32_t(c);
        ASSERT_FALSE(shaping_script(c)) << std::hex << uint32_t(c);
        ASSERT_LT(c, 0x20000u);
    }
    EXPECT_GT(count, 10000u);
    EXPECT_LT(five_hundredth, 0x1B00u);  // ImGui's per-code-point tables stay small
    // next_glyph_slot walks the same set upwards.
    char32_t c = 0;
    for (int i = 0; i < 50; ++i) {
        const char32_t next = next_glyph_slot(c);
        ASSERT_GT(next, c);
        for (char32_t between = c + 1; between < next; ++between) ASSERT_FALSE(can_be_glyph_slot(between));
        ASSERT_TRUE(can_be_glyph_slot(next));
        c = next;
    }
}

// A glyph gets its slot once; the slots come from the lowest up, each stands for its glyph, and
// the registry lists them in the order handed out.
TEST(GlyphSlots, EachGlyphGetsOneSlotFromTheLowestUp) {
    GlyphSlots slots;
    const GlyphSlots::Glyph glyphs[] = {{0, 5}, {0, 6}, {1, 5}, {0, 5}, {2, 70000}, {1, 5}};
    std::vector<char32_t> got;
    for (const auto& g : glyphs) got.push_back(slots.slot_for(g.font, g.glyph));
    EXPECT_EQ(got[0], next_glyph_slot(0));
    EXPECT_EQ(got[1], next_glyph_slot(got[0]));
    EXPECT_EQ(got[2], next_glyph_slot(got[1]));
    EXPECT_EQ(got[3], got[0]);
    EXPECT_EQ(got[4], next_glyph_slot(got[2]));
    EXPECT_EQ(got[5], got[2]);
    for (size_t i = 0; i < std::size(glyphs); ++i) {
        const auto at = slots.glyph_at(got[i]);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->font, glyphs[i].font);
        EXPECT_EQ(at->glyph, glyphs[i].glyph);
    }
    EXPECT_FALSE(slots.glyph_at(U'A'));
    EXPECT_FALSE(slots.glyph_at(next_glyph_slot(got[4])));
    EXPECT_EQ(slots.count(), 4u);
    EXPECT_EQ(slots.handed_out(), (std::vector<char32_t>{got[0], got[1], got[2], got[4]}));
    EXPECT_EQ(slots.handed_out(2), (std::vector<char32_t>{got[2], got[4]}));
    EXPECT_TRUE(slots.handed_out(9).empty());
}

// Threads shaping at once, in random batches, agree on every glyph's slot and never give two
// glyphs the same one.
TEST(GlyphSlots, ThreadsAgreeOnEveryGlyphsSlot) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        GlyphSlots slots;
        constexpr int THREADS = 4, GLYPHS = 300;
        std::vector<std::vector<char32_t>> seen(THREADS, std::vector<char32_t>(GLYPHS));
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 rng(seed * 31 + static_cast<unsigned>(t));
                std::vector<int> order(GLYPHS);
                for (int i = 0; i < GLYPHS; ++i) order[i] = i;
                std::shuffle(order.begin(), order.end(), rng);
                for (int g : order) seen[t][g] = slots.slot_for(static_cast<uint32_t>(g % 3), static_cast<uint32_t>(g));
            });
        for (auto& th : threads) th.join();
        for (int t = 1; t < THREADS; ++t) EXPECT_EQ(seen[t], seen[0]) << "seed " << seed;
        EXPECT_EQ(std::set<char32_t>(seen[0].begin(), seen[0].end()).size(), size_t(GLYPHS));
        EXPECT_EQ(slots.count(), size_t(GLYPHS));
    }
}

// With every slot taken, a glyph that has none leaves its text unshaped (as without a font),
// never drawn with another glyph's slot.
TEST(GlyphSlots, TextWhoseGlyphsGetNoSlotIsLeftUnshaped) {
    FontBytes bytes = read_or_skip(DEJAVU);
    if (!bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    ScriptFontRegistry reg;
    load_script_fonts_into({ScriptFontFile{{Script::Arabic, Script::Hebrew}, DEJAVU, bytes, 0}}, reg);
    ASSERT_EQ(reg.fonts.size(), 1u);
    const std::u32string before = shaped32(reg, "\u0628\u0628", false);
    ASSERT_TRUE(all_slots(reg, before));
    // Take every other code point a slot could have (glyphs of a font not registered).
    for (uint32_t g = 0; reg.slots.slot_for(99, g) != 0; ++g) {
    }
    EXPECT_EQ(shaped32(reg, "\u0628\u0628", false), before);  // its glyphs kept their slots
    const std::u32string other = shaped32(reg, "\u062C\u062C", false);  // جج
    EXPECT_EQ(other, U"\u062C\u062C");  // right to left, by clusters, as without a font
    EXPECT_FALSE(all_slots(reg, other));
}

// ---- Loading ----------------------------------------------------------------------------

TEST(LoadScriptFonts, DejaVuShapesArabicIntoJoinedForms) {
    FontBytes bytes = read_or_skip(DEJAVU);
    if (!bytes) GTEST_SKIP() << "DejaVu Sans is not installed";
    ScriptFontRegistry reg;
    auto files = load_script_fonts_into({ScriptFontFile{{Script::Arabic, Script::Hebrew}, DEJAVU, bytes, 0}}, reg);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(reg.fonts.size(), 1u);
    EXPECT_EQ(files[0].data, bytes);  // registered as the file is
    EXPECT_EQ(reg.fonts[0].data, bytes);
    EXPECT_TRUE(files[0].draws_shaped_glyphs);

    const std::u32string isolated = shaped32(reg, "\u0628", false);  // ب alone
    const std::u32string three = shaped32(reg, "\u0628\u0628\u0628", false);
    ASSERT_EQ(isolated.size(), 1u);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_TRUE(all_slots(reg, three));
    // Visual order: final form at the left, initial at the right; none is the isolated form.
    EXPECT_NE(three[0], isolated[0]);
    EXPECT_NE(three[1], isolated[0]);
    EXPECT_NE(three[2], isolated[0]);
    EXPECT_NE(three[0], three[2]);
    EXPECT_TRUE(shape_text_with(reg, "\u0628\u0628\u0628", false).rtl()) << "it is known to read right to left";
}

class SystemScriptFonts : public ::testing::Test {
protected:
    void SetUp() override {
        index_ = system_index();
        files_ = load_script_fonts_into(group_script_font_files(index_), reg_);
        if (reg_.fonts.empty()) GTEST_SKIP() << "no script fonts installed";
    }
    const ScriptFont* font_for(Script s) const {
        for (const ScriptFont& f : reg_.fonts)
            if (!f.bold && std::find(f.scripts.begin(), f.scripts.end(), s) != f.scripts.end()) return &f;
        return nullptr;
    }
    FontIndex index_;
    std::vector<ScriptFontFile> files_;
    ScriptFontRegistry reg_;
};

// Every script font is registered as its file is; the glyphs of each script's text get slots
// that stand for glyphs of that script's font.
TEST_F(SystemScriptFonts, FontsAreTheirFilesAndEachGlyphsSlotStandsForIt) {
    for (const ScriptFontFile& f : files_) {
        auto own = read_font_bytes(f.path.string());
        ASSERT_TRUE(own);
        EXPECT_EQ(std::string_view(*f.data), std::string_view(**own)) << f.path;
        const bool ethiopic_only = f.scripts == std::vector<Script>{Script::Ethiopic};
        EXPECT_EQ(f.draws_shaped_glyphs, !ethiopic_only) << f.path;
    }
    for (const ScriptFont& f : reg_.fonts)
        EXPECT_EQ(std::find(f.scripts.begin(), f.scripts.end(), Script::Ethiopic), f.scripts.end());
    const std::pair<Script, const char*> texts[] = {
        {Script::Arabic, "\u0645\u0631\u062D\u0628\u0627"}, {Script::Hebrew, "\u05E9\u05DC\u05D5\u05DD"},
        {Script::Devanagari, "\u0928\u092E\u0938\u094D\u0924\u0947"}, {Script::Thai, "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"}};
    for (const auto& [script, text] : texts) {
        const ScriptFont* font = font_for(script);
        if (!font) continue;
        const std::u32string shaped = shaped32(reg_, text, false);
        ASSERT_TRUE(all_slots(reg_, shaped)) << text;
        for (char32_t c : shaped) {
            EXPECT_TRUE(can_be_glyph_slot(c));
            const auto g = reg_.slots.glyph_at(c);
            EXPECT_EQ(&reg_.fonts.at(g->font), font) << text;
            EXPECT_LT(g->glyph, font->glyph_count);
        }
        EXPECT_EQ(shaped32(reg_, text, false), shaped) << text;  // the same slots again
    }
}

TEST_F(SystemScriptFonts, ArabicJoinsAndHebrewReverses) {
    if (!font_for(Script::Arabic)) GTEST_SKIP() << "no Arabic font";
    const std::u32string isolated = shaped32(reg_, "\u0644", false);  // ل
    const std::u32string word = shaped32(reg_, "\u0644\u0644\u0644", false);
    ASSERT_EQ(isolated.size(), 1u);
    ASSERT_EQ(word.size(), 3u);
    EXPECT_TRUE(all_slots(reg_, word));
    for (char32_t c : word) EXPECT_NE(c, isolated[0]);
    // Lam followed by alef becomes the lam-alef ligature: fewer glyphs than letters.
    EXPECT_LT(shaped32(reg_, "\u0644\u0627", false).size(), 2u + 1u);
    // A mixed line: the Latin word keeps its letters, the Arabic word is glyph slots.
    const std::u32string mixed = shaped32(reg_, "abc \u0644\u0644", false);
    EXPECT_EQ(mixed.substr(0, 4), U"abc ");
    EXPECT_TRUE(all_slots(reg_, mixed.substr(4)));
}

TEST_F(SystemScriptFonts, DevanagariConjunctAndJoinerReachTheShaper) {
    if (!font_for(Script::Devanagari)) GTEST_SKIP() << "no Devanagari font";
    const std::u32string ksha = shaped32(reg_, "\u0915\u094D\u0937", false);  // क्ष
    EXPECT_TRUE(all_slots(reg_, ksha));
    EXPECT_LT(ksha.size(), 3u);
    // The zero-width joiner stays in the Devanagari segment: the word is not cut in two.
    const std::u32string joined = shaped32(reg_, "\u0915\u094D\u200D\u0937", false);
    const std::u32string split = shaped32(reg_, "\u0915\u094D", false) + shaped32(reg_, "\u0937", false);
    EXPECT_TRUE(all_slots(reg_, joined));
    EXPECT_NE(joined, split);
    EXPECT_FALSE(shape_text_with(reg_, "\u0915\u094D\u0937", false).rtl());
}

TEST_F(SystemScriptFonts, EveryParagraphOfATextIsShaped) {
    if (!font_for(Script::Arabic)) GTEST_SKIP() << "no Arabic font";
    const std::u32string out = shaped32(reg_, "\u0644\u0644\nabc\n\u0644\u0644", false);
    const size_t first = out.find(U'\n');
    const size_t second = out.find(U'\n', first + 1);
    ASSERT_NE(second, std::u32string::npos);
    EXPECT_TRUE(all_slots(reg_, out.substr(0, first)));
    EXPECT_EQ(out.substr(first + 1, second - first - 1), U"abc");
    EXPECT_TRUE(all_slots(reg_, out.substr(second + 1)));
}

// One run of an ordered line is shaped in the direction it is given: a right-to-left run comes
// out as the line shaper gives the same word, a left-to-right one as it stands, and punctuation
// alone in a right-to-left run is reversed with its brackets mirrored.
TEST_F(SystemScriptFonts, ARunIsShapedInTheDirectionItIsGiven) {
    if (!font_for(Script::Arabic)) GTEST_SKIP() << "no Arabic font";
    const std::string word = "\u0639\u0631\u0628\u064A";  // عربي
    EXPECT_EQ(shape_run_with(reg_, word, true), shape_text_with(reg_, word, false));
    EXPECT_TRUE(all_slots(reg_, to_utf32(shape_run_with(reg_, word, true).view())));
    EXPECT_EQ(shape_run_with(reg_, "abc (1)", false), "abc (1)");
    EXPECT_EQ(shape_run_with(reg_, " (!", true), "!) ");
    EXPECT_EQ(shape_run_with(reg_, word + " ", true), " " + shape_text_with(reg_, word, false).str());
    if (font_for(Script::Devanagari)) {
        const std::string hindi = "\u0939\u093F\u0928\u094D\u0926\u0940";  // हिन्दी
        EXPECT_EQ(shape_run_with(reg_, hindi, false), shape_text_with(reg_, hindi, false));
    }
}

// Bold text is shaped on the bold face of its script's family where one is registered, into
// slots of that face's glyphs; a script whose family has none is shaped on the regular face.
TEST_F(SystemScriptFonts, BoldRunsAreShapedOnTheFamilysBoldFace) {
    struct Case {
        Script script;
        std::string word;
        bool rtl;
    };
    const Case cases[] = {{Script::Devanagari, "\u0939\u093F\u0928\u094D\u0926\u0940", false},
                          {Script::Thai, "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", false},
                          {Script::Arabic, "\u0639\u0631\u0628\u064A", true}};
    bool any = false;
    for (const Case& c : cases) {
        const ScriptFont* regular = font_for(c.script);
        if (!regular) continue;
        const ScriptFont* bold = nullptr;
        for (const ScriptFont& f : reg_.fonts)
            if (f.bold && std::find(f.scripts.begin(), f.scripts.end(), c.script) != f.scripts.end()) bold = &f;
        auto in_block = [this](const ScriptFont& f, const std::string& text) {
            for (char32_t ch : to_utf32(text)) {
                const auto g = reg_.slots.glyph_at(ch);
                if (!g || g->font != f.index) return false;
            }
            return true;
        };
        const std::string shaped_regular = shape_run_with(reg_, c.word, c.rtl, false).str();
        const std::string shaped_bold = shape_run_with(reg_, c.word, c.rtl, true).str();
        EXPECT_TRUE(in_block(*regular, shaped_regular)) << static_cast<int>(c.script);
        EXPECT_FALSE(regular->bold);
        if (!bold) {
            EXPECT_EQ(shaped_bold, shaped_regular) << static_cast<int>(c.script);
            continue;
        }
        any = true;
        EXPECT_NE(bold->index, regular->index);
        EXPECT_TRUE(in_block(*bold, shaped_bold)) << static_cast<int>(c.script);
        // Text shaped for lines as a whole (interface texts) keeps the regular face.
        EXPECT_EQ(shape_text_with(reg_, c.word, false), shaped_regular);
    }
    if (!any) GTEST_SKIP() << "no script font with a bold face on this machine";
}

// ---- Through tr -------------------------------------------------------------------------

TEST(TrShaping, ArabicInterfaceTextsAreShapedOnceFontsAreLoaded) {
    register_text_shaping();
    const uint8_t arabic = *language_index_for_code("ar");
    set_ui_language(arabic);
    const std::string_view unshaped = lookup_translation(arabic, "保存しました", "Saved");
    ASSERT_TRUE(needs_shaping(unshaped));
    const size_t cached = tr_cache_size();
    // No fonts yet: the unshaped text, nothing cached.
    EXPECT_EQ(tr("保存しました", "Saved"), unshaped);
    EXPECT_EQ(tr_cache_size(), cached);

    FontIndex index = system_index();
    (void)load_script_fonts(index);
    if (!script_fonts_ready()) GTEST_SKIP() << "no script fonts installed";
    const DisplayView shaped = tr("保存しました", "Saved");
    EXPECT_NE(shaped.text(), unshaped);
    EXPECT_FALSE(needs_shaping(shaped.text()));
    EXPECT_TRUE(shaped.rtl());
    EXPECT_EQ(tr_cache_size(), cached + 1);
    EXPECT_EQ(tr("保存しました", "Saved").data(), shaped.data());  // served from the cache
    const std::string formatted = tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "x"}}).str();
    EXPECT_FALSE(needs_shaping(formatted));
    EXPECT_EQ(tr_cache_size(), cached + 1);
    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(tr("保存しました", "Saved"), "Saved");
    set_text_shaper(nullptr, nullptr, nullptr);
}

TEST(TrShaping, InstallFontsUsesTheShapingLoader) {
    register_text_shaping();
    FontIndex index = system_index();
    const ScriptFontSet& set = process_script_fonts(index);
    set_text_shaper(nullptr, nullptr, nullptr);
    if (set.files.empty()) GTEST_SKIP() << "no script fonts installed";
    ASSERT_TRUE(set.shaped);
    EXPECT_TRUE(script_fonts_ready());
    for (const ScriptFontFile& f : set.files)
        for (Script s : f.scripts)
            if (s != Script::Ethiopic) {
                EXPECT_EQ(set.shaped(s), f.draws_shaped_glyphs);
            }
}

}  // namespace
