#pragma once
// The script fonts of the machine for interface tests, loaded once into the process-wide
// registry, so that texts are shaped as the program shapes them.
#include "fonts/font_index.hpp"
#include "shape/script_fonts.hpp"
#include "shape/shaping.hpp"

// True when the machine has the fonts that shape Arabic (the tests that need them skip else).
inline bool use_machine_script_fonts() {
    static const bool ready = [] {
        FontIndex index;
        scan_font_dir("/usr/share/fonts", 0, index);
        (void)load_script_fonts(index);
        return script_fonts_ready() && !needs_shaping(shape_text("\u0639\u0631\u0628\u064A", false).view());
    }();
    return ready;
}
