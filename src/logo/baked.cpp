/*
 * Hands out the logo image for a size by copying the matching baked array when there is one, and
 * otherwise draws it with draw_logo.
 */
#include "logo/baked.hpp"

#include <algorithm>

Result<LogoImage> logo_image(uint32_t size) {
    const uint32_t side = std::max<uint32_t>(size, 16);
    for (size_t i = 0; i < BAKED_LOGO_COUNT; ++i) {
        const BakedLogo& baked = BAKED_LOGOS[i];
        if (baked.side != side) continue;
        LogoImage image;
        image.side = side;
        image.rgba.assign(baked.rgba, baked.rgba + static_cast<size_t>(side) * side * 4);
        return image;
    }
    return draw_logo(size);
}
