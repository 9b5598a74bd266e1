/*
 * Tests how tr and tr_fmt use the text-shaping hook. The fakes below stand in for the hook:
 * fake_shape counts its calls, records the direction it was asked for, and marks its output with
 * "[shaped]"; the fonts-ready answer comes from a global each test sets. The fixture installs the
 * fakes before each test. Afterwards it removes them and restores English, so the hook and the
 * language never carry over into a later test.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/languages.hpp"
#include "i18n/shaping_hook.hpp"
#include "i18n/text.hpp"

namespace {

// The id passed to set_ui_language; these tests rely on it selecting the Arabic map.
constexpr uint8_t LANG_ARABIC = 2;

// Shared between the fakes and the tests; SetUp resets the call count and font readiness but
// leaves g_last_rtl as the previous test left it.
int g_shape_calls = 0;
bool g_fonts_ready = false;
bool g_last_rtl = false;

DisplayText fake_shape(std::string_view text, bool rtl) {
    ++g_shape_calls;
    g_last_rtl = rtl;
    // The prefix makes shaped output tell itself apart from the unshaped text in every
    // expectation.
    return DisplayText::plain("[shaped]" + std::string(text));
}
bool fake_fonts_ready() { return g_fonts_ready; }
// Arabic letters are U+0600..U+06FF: lead bytes 0xD8..0xDB.
bool fake_needs_shaping(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0xD8 && c <= 0xDB) return true;
    }
    return false;
}

class Shaping : public ::testing::Test {
protected:
    void SetUp() override {
        g_shape_calls = 0;
        g_fonts_ready = false;
        set_text_shaper(fake_shape, fake_fonts_ready, fake_needs_shaping);
    }
    void TearDown() override {
        set_text_shaper(nullptr, nullptr, nullptr);
        set_ui_language(LANG_ENGLISH);
    }
};

}  // namespace

// The shaper is still called while fonts are not ready, but its result is thrown away and nothing
// is cached, so each such call shapes again.
TEST_F(Shaping, WithoutFontsTheTextIsUnshapedAndNotCached) {
    set_ui_language(LANG_ARABIC);
    const size_t before = tr_cache_size();
    EXPECT_EQ(tr("保存しました", "Saved"), "تم الحفظ");
    EXPECT_EQ(tr_cache_size(), before);
    EXPECT_EQ(tr("保存しました", "Saved"), "تم الحفظ");  // shaped again, still dropped
    EXPECT_EQ(g_shape_calls, 2);
    EXPECT_EQ(tr_cache_size(), before);

    g_fonts_ready = true;
    // Once fonts are ready, the shaped text is kept in the cache, which grows by exactly one
    // entry.
    const DisplayView shaped = tr("保存しました", "Saved");
    EXPECT_EQ(shaped, "[shaped]تم الحفظ");
    EXPECT_TRUE(g_last_rtl);
    EXPECT_EQ(tr_cache_size(), before + 1);
    EXPECT_EQ(g_shape_calls, 3);
    // Served from the cache: same storage, no further shaping.
    EXPECT_EQ(tr("保存しました", "Saved").data(), shaped.data());
    EXPECT_EQ(g_shape_calls, 3);
}

// Leaving Arabic and coming back must hand out the very storage shaped the first time, without
// calling the shaper again or adding cache entries.
TEST_F(Shaping, SwitchingLanguagesReusesTheCachedTexts) {
    g_fonts_ready = true;
    set_ui_language(LANG_ARABIC);
    const DisplayView first = tr("移動しました", "Moved");
    EXPECT_EQ(first, "[shaped]تم النقل");
    const int calls = g_shape_calls;
    const size_t size = tr_cache_size();

    set_ui_language(LANG_ENGLISH);
    EXPECT_EQ(tr("移動しました", "Moved"), "Moved");  // Latin needs no shaping and takes no cache entry
    set_ui_language(LANG_JAPANESE);
    EXPECT_EQ(tr("移動しました", "Moved"), "移動しました");
    set_ui_language(LANG_ARABIC);
    EXPECT_EQ(tr("移動しました", "Moved").data(), first.data());
    EXPECT_EQ(g_shape_calls, calls);
    EXPECT_EQ(tr_cache_size(), size);
}

// Formatted texts are shaped on every call, even with fonts ready, and never take a cache entry.
TEST_F(Shaping, TrFmtShapesEveryCallAndCachesNothing) {
    g_fonts_ready = true;
    set_ui_language(LANG_ARABIC);
    const size_t before = tr_cache_size();
    EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "العربية"}}), "[shaped]اللغة: العربية");
    EXPECT_TRUE(g_last_rtl);
    EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "العربية"}}), "[shaped]اللغة: العربية");
    EXPECT_EQ(g_shape_calls, 2);
    EXPECT_EQ(tr_cache_size(), before);
}

// Whether a text needs shaping is decided on the filled text: the Arabic value alone makes
// "Language: العربية" go through the shaper, while "Deutsch" fills to text with no Arabic lead
// bytes and is left alone.
TEST_F(Shaping, PlaceholdersAreFilledBeforeShaping) {
    g_fonts_ready = true;
    set_ui_language(LANG_ENGLISH);
    // An English template with an Arabic value: the filled text is what gets shaped.
    EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "العربية"}}), "[shaped]Language: العربية");
    EXPECT_FALSE(g_last_rtl);  // English is written left to right
    EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "Deutsch"}}), "Language: Deutsch");
    EXPECT_EQ(g_shape_calls, 1);
}

// With no hook installed, texts come back unchanged and are never cached.
TEST_F(Shaping, WithoutAHookTextsAreReturnedAsTheyAre) {
    set_text_shaper(nullptr, nullptr, nullptr);
    set_ui_language(LANG_ARABIC);
    const size_t before = tr_cache_size();
    EXPECT_EQ(tr("名前を変更しました", "Renamed"), "تمت إعادة التسمية");
    EXPECT_EQ(tr_fmt("表示言語: {lang}", "Language: {lang}", {{"lang", "x"}}), "اللغة: x");
    EXPECT_EQ(g_shape_calls, 0);
    EXPECT_EQ(tr_cache_size(), before);
}
