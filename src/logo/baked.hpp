#pragma once
// The logo at the sizes the window shows it (the top bar's texture and the window icon), drawn
// at build time by draw_logo itself and linked into the program as bytes, so starting the
// program draws nothing. Other sizes are drawn when asked for.
#include <cstddef>
#include <cstdint>

#include "logo/canvas.hpp"

struct BakedLogo {
    uint32_t side = 0;
    const unsigned char* rgba = nullptr;  // side × side × 4 bytes, as draw_logo gives them
};

// The logo images baked into the program (made by the logo bake tool at build time).
extern const BakedLogo BAKED_LOGOS[];
extern const size_t BAKED_LOGO_COUNT;

// The logo of side max(size, 16): a copy of the baked image when there is one of that side,
// otherwise drawn now.
Result<LogoImage> logo_image(uint32_t size);
