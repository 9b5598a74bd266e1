#pragma once
// The values the settings window's sliders and fields work with: the ranges and steps of the
// three sliders, the conversions between a slider's float and the stored key, and the check
// behind the workspace warning.
#include <cstdint>
#include <filesystem>

struct SliderRange {
    float min = 0, max = 0, step = 0;
};
inline constexpr SliderRange BODY_TEXT_SIZE_SLIDER{11.0f, 22.0f, 0.5f};
inline constexpr SliderRange EDITOR_TEXT_SIZE_SLIDER{11.0f, 24.0f, 0.5f};
inline constexpr SliderRange MAX_TOKENS_SLIDER{4096.0f, 128000.0f, 1024.0f};

// A value the user dragged a slider to: held within the range and moved to the nearest step
// counted from the minimum (ties go up). A stored value outside the range is only ever passed
// here once the slider is dragged, so the settings file's wider ranges are kept until then.
float snap_to_slider(float value, SliderRange range);

// The output-token key from the slider's float: fractions dropped, negative values and
// not-a-number 0, values above the largest 32-bit unsigned integer that integer.
uint32_t max_tokens_from_slider(float value);

// True when the path names a folder that exists (a file, a missing path or one that cannot be
// examined is not). An empty path is not a folder.
bool is_existing_folder(const std::filesystem::path& path);
