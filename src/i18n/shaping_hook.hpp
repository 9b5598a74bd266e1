#pragma once
// The connection between the text lookup and the complex-script shaper.
//
// The lookup does not depend on the shaping module; the shaping module plugs itself in once at
// start, before the first frame, with set_text_shaper:
//   - `shape`: returns the text ready for display (complex-script and right-to-left runs replaced
//     by their shaped form, text/display_text.hpp); `rtl` is the paragraph direction, true when
//     the interface language is written right to left. It must never fail.
//   - `fonts_ready`: true when the script-font registry holds at least one font and can be read.
//     tr() asks it after shaping a text; while it says false, tr() returns the unshaped text and
//     caches nothing, so a later call shapes again. Null counts as always ready.
//   - `needs_shaping`: true when the text holds characters that need shaping (Hebrew, Arabic,
//     Indic, Thai, Myanmar). tr() calls it on every lookup without taking a lock, so it must be
//     cheap and thread-safe.
// Until a shaper and needs_shaping are set, every text is returned as it is and nothing is
// cached. Passing nulls removes the hook again (the cached texts stay).
//
// Shaped texts that tr() returns live in a cache keyed by (language index, address of the
// looked-up text) that only grows; each entry stays valid until the program ends. The cache
// mutex is held while `shape` and `fonts_ready` run, so they must not call tr().
#include <cstddef>
#include <string>
#include <string_view>

#include "text/display_text.hpp"

using ShapeFn = DisplayText (*)(std::string_view text, bool rtl);
using FontsReadyFn = bool (*)();
using NeedsShapingFn = bool (*)(std::string_view text);

void set_text_shaper(ShapeFn shape, FontsReadyFn fonts_ready, NeedsShapingFn needs_shaping);

// Number of shaped texts held by the cache (for diagnostics and tests).
size_t tr_cache_size();
