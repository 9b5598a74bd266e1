/*
 * Checks the settings value helpers against tables of inputs and expected results: snapping a
 * slider value to its range's steps, turning the token slider's float into an unsigned count, and
 * telling whether a path names an existing folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "storage/settings_values.hpp"
#include "support/temp_env.hpp"

namespace {

TEST(SettingsValues, SlidersSnapToTheirStepsWithinTheirRange) {
    struct Case {
        SliderRange range;
        float in, want;
    };
    // Values between steps go to the nearest step, so 14.25 rounds up to 14.5 on the body size
    // slider. Values past either end land on that end, and NaN gives 4096, the token slider's low
    // end that 1024 is raised to.
    const Case cases[] = {
        {BODY_TEXT_SIZE_SLIDER, 14.0f, 14.0f},
        {BODY_TEXT_SIZE_SLIDER, 14.2f, 14.0f},
        {BODY_TEXT_SIZE_SLIDER, 14.3f, 14.5f},
        {BODY_TEXT_SIZE_SLIDER, 14.25f, 14.5f},  // ties go up
        {BODY_TEXT_SIZE_SLIDER, 9.0f, 11.0f},
        {BODY_TEXT_SIZE_SLIDER, 30.0f, 22.0f},
        {EDITOR_TEXT_SIZE_SLIDER, 23.9f, 24.0f},
        {EDITOR_TEXT_SIZE_SLIDER, 10.0f, 11.0f},
        {MAX_TOKENS_SLIDER, 128000.0f, 128000.0f},
        {MAX_TOKENS_SLIDER, 127999.0f, 128000.0f},
        {MAX_TOKENS_SLIDER, 4096.0f, 4096.0f},
        {MAX_TOKENS_SLIDER, 1024.0f, 4096.0f},
        {MAX_TOKENS_SLIDER, 32768.0f + 500.0f, 32768.0f},
        {MAX_TOKENS_SLIDER, 32768.0f + 600.0f, 32768.0f + 1024.0f},
        {MAX_TOKENS_SLIDER, std::numeric_limits<float>::quiet_NaN(), 4096.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(snap_to_slider(c.in, c.range), c.want) << c.in;
}

TEST(SettingsValues, TokenSliderConversion) {
    struct Case {
        float in;
        uint32_t want;
    };
    // Fractions are cut toward zero, anything below zero or NaN gives 0, and anything past the
    // uint32_t range, infinity included, gives its maximum.
    const Case cases[] = {
        {128000.0f, 128000u},
        {4096.9f, 4096u},  // fractions dropped
        {0.5f, 0u},
        {-3.0f, 0u},
        {-std::numeric_limits<float>::infinity(), 0u},
        {std::numeric_limits<float>::quiet_NaN(), 0u},
        {5e9f, std::numeric_limits<uint32_t>::max()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<uint32_t>::max()},
        {4294967040.0f, 4294967040u},  // the largest float below 2^32
    };
    for (const Case& c : cases) EXPECT_EQ(max_tokens_from_slider(c.in), c.want) << c.in;
}

TEST(SettingsValues, ExistingFolder) {
    IsolatedHome home;
    const fs::path dir = home.home() / "ws";
    fs::create_directories(dir);
    const fs::path file = home.home() / "note.md";
    std::ofstream(file) << "x";
    EXPECT_TRUE(is_existing_folder(dir));
    EXPECT_FALSE(is_existing_folder(file));
    EXPECT_FALSE(is_existing_folder(home.home() / "missing"));
    // A path below a regular file is never a folder, and the empty path is not one either.
    EXPECT_FALSE(is_existing_folder(file / "below"));
    EXPECT_FALSE(is_existing_folder(fs::path()));
}

}  // namespace
