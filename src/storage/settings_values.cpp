/*
 * Converts slider floats into stored setting values and checks whether a workspace path is a
 * folder; each function works alone, with no shared state.
 */
#include "storage/settings_values.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

float snap_to_slider(float value, SliderRange range) {
    if (std::isnan(value)) return range.min;
    value = std::clamp(value, range.min, range.max);
    if (range.step <= 0) return value;
    // Rounds half up in step counts: for 12.3 on an 11 to 22 slider with step 0.5, 1.3/0.5+0.5 =
    // 3.1 floors to 3, giving 12.5.
    const float steps = std::floor((value - range.min) / range.step + 0.5f);
    // When the range is not a whole number of steps, rounding up could pass max.
    return std::min(range.min + steps * range.step, range.max);
}

uint32_t max_tokens_from_slider(float value) {
    if (std::isnan(value) || value <= 0) return 0;
    // 2^32 is the first float above every 32-bit value.
    if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

bool is_existing_folder(const std::filesystem::path& path) {
    if (path.empty()) return false;
    // With the error_code overload, a failure returns false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}
