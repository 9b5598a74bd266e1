/*
 * Tests the logo renderer from its smallest parts up to whole images. It covers the seeded
 * xorshift generator and its float maths, straight-alpha blending, and the disc, polygon and
 * sparkle painters on a float RGBA canvas. It then checks the star layout, the block-averaging
 * reduction to bytes, and draw_logo's sizing, determinism, memory errors and baked images. Each
 * drawing test starts from a new canvas from make_logo_canvas, which is all zero, as the
 * transparency checks show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "logo/baked.hpp"
#include "logo/canvas.hpp"
#include "logo/png.hpp"

namespace {

// Pointer to the four floats (r, g, b, a) of one pixel in the row-major canvas. The row is widened
// to size_t before the multiply so large canvases can't overflow 32 bits.
const float* px(const LogoCanvas& c, uint32_t col, uint32_t row) {
    return c.pixels.data() + (size_t{row} * c.width + col) * 4;
}

// Tests every channel, colour as well as alpha, so a painter that leaves colour behind at zero
// alpha also fails.
bool all_transparent(const LogoCanvas& c) {
    for (float v : c.pixels)
        if (v != 0.0f) return false;
    return true;
}

// Alpha byte of a pixel in a square byte image, whose rows are `side` pixels of four bytes each.
uint8_t alpha_at(const LogoImage& im, uint32_t x, uint32_t y) {
    return im.rgba[(size_t{y} * im.side + x) * 4 + 3];
}

}  // namespace

// The expected value is the new state's upper 24 bits over 2^24: 0x42021 >> 8 = 0x420. Results
// therefore lie in [0, 1), which the loop checks over 1000 draws.
TEST(LogoRandom, XorshiftStepsAndUniformValue) {
    uint32_t state = 1;
    // 1 → 0x2001 → 0x2001 → 0x42021
    EXPECT_EQ(logo_random(state), static_cast<float>(0x420) / 16777216.0f);
    EXPECT_EQ(state, 0x42021u);
    uint32_t seeded = LOGO_SEED_ORBIT;
    for (int i = 0; i < 1000; ++i) {
        const float u = logo_random(seeded);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
    // Two copies of the same seed must give the same sequence; the drawings depend on this for
    // repeatable bytes.
    uint32_t a = LOGO_SEED_INNER, b = LOGO_SEED_INNER;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(logo_random(a), logo_random(b));
}

// The tolerance is relative, plus 1e-37 for results too small for float. For example, 0.0137^26 is
// about 1e-49, which float can only hold as a denormal or zero.
TEST(LogoMath, OwnFunctionsMatchTheLibraryToFloatPrecision) {
    for (float x = 0.0f; x <= 1.0f; x += 0.0137f) {
        for (float e : {0.85f, 1.4f, 2.0f, 2.2f, 2.6f, 3.4f, 26.0f}) {
            const double want = std::pow(static_cast<double>(x), static_cast<double>(e));
            EXPECT_NEAR(logo_powf(x, e), want, 2e-7 * want + 1e-37) << x << "^" << e;
        }
    }
    // Exact edge cases: a zero base, a base of one and a zero exponent must not pick up rounding
    // error.
    EXPECT_EQ(logo_powf(0.0f, 0.85f), 0.0f);
    EXPECT_EQ(logo_powf(1.0f, 26.0f), 1.0f);
    EXPECT_EQ(logo_powf(0.5f, 0.0f), 1.0f);
    // About ±41 periods, so any argument reduction has to hold up far from zero.
    for (float x = -130.0f; x <= 130.0f; x += 0.731f) {
        EXPECT_NEAR(logo_sinf(x), std::sin(static_cast<double>(x)), 1e-7) << x;
        EXPECT_NEAR(logo_cosf(x), std::cos(static_cast<double>(x)), 1e-7) << x;
    }
}

TEST(LogoPaint, BlendsWithStraightAlpha) {
    float p[4] = {0, 0, 0, 0};
    // Painting onto a fully transparent pixel takes the new colour unchanged and sets alpha to the
    // opacity.
    paint_logo_pixel(p, {0.2f, 0.4f, 0.6f}, 0.5f);
    EXPECT_FLOAT_EQ(p[0], 0.2f);
    EXPECT_FLOAT_EQ(p[2], 0.6f);
    EXPECT_FLOAT_EQ(p[3], 0.5f);
    paint_logo_pixel(p, {1.0f, 1.0f, 1.0f}, 0.5f);
    // o = 0.5 · 0.5 + 0.5 = 0.75; red = (0.5 · 0.2 · 0.5 + 0.5) / 0.75
    EXPECT_FLOAT_EQ(p[3], 0.75f);
    // Colour is the alpha-weighted mix divided by the new alpha: (0.2 · 0.5 · 0.5 + 1 · 0.5) /
    // 0.75 = 0.8.
    EXPECT_FLOAT_EQ(p[0], (0.5f * 0.2f * 0.5f + 0.5f) / 0.75f);
    const float before[4] = {p[0], p[1], p[2], p[3]};
    // Zero opacity must leave the pixel bit for bit as it was, with no drift from the divide.
    paint_logo_pixel(p, {0, 0, 0}, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], before[i]);
}

TEST(LogoSoftDisc, FallsOffTowardsTheRimAndStaysInside) {
    LogoCanvas c = make_logo_canvas(20, 20);
    // A zero radius and a zero opacity both paint nothing.
    draw_soft_disc(c, 10.0f, 10.0f, 0.0f, {1, 1, 1}, 1.0f, 2.0f);
    draw_soft_disc(c, 10.0f, 10.0f, 5.0f, {1, 1, 1}, 0.0f, 2.0f);
    EXPECT_TRUE(all_transparent(c));

    draw_soft_disc(c, 10.0f, 10.0f, 5.0f, {1, 0, 0}, 0.8f, 2.0f);
    // Pixel (10, 10) has its centre at distance √0.5.
    const float t = std::sqrt(0.5f) / 5.0f;
    // Alpha falls off as opacity · (1 − d/r)²: here t ≈ 0.1414 gives about 0.59.
    EXPECT_NEAR(px(c, 10, 10)[3], 0.8f * (1 - t) * (1 - t), 1e-6);
    EXPECT_GT(px(c, 10, 10)[3], px(c, 12, 10)[3]);
    EXPECT_EQ(px(c, 15, 10)[3], 0.0f);  // centre 5.5 away
    EXPECT_EQ(px(c, 0, 0)[3], 0.0f);

    // A disc reaching past every edge paints only what lies on the canvas.
    LogoCanvas edge = make_logo_canvas(4, 4);
    // The centre lies off the canvas at x = −1, yet the far corner must still be painted.
    draw_soft_disc(edge, -1.0f, 2.0f, 100.0f, {1, 1, 1}, 1.0f, 1.0f);
    EXPECT_GT(px(edge, 3, 3)[3], 0.0f);
}

TEST(LogoPolygon, ScanLineFillCoversPixelCentresInside) {
    LogoCanvas c = make_logo_canvas(6, 5);
    const std::vector<LogoPoint> square = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
    // Pixel centres sit at (x + 0.5, y + 0.5). Only columns 1–3 (centres 1.5…3.5) and rows 1–2
    // (1.5, 2.5) fall inside x 1…4, y 1…3.
    fill_polygon(c, square, {0, 1, 0}, 2.0f);  // opacity above 1 is taken as 1
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(px(c, x, y)[3], inside ? 1.0f : 0.0f) << x << "," << y;
        }
    }
    // Clipped at the canvas edges, even far outside it.
    LogoCanvas clip = make_logo_canvas(4, 4);
    const std::vector<LogoPoint> wide = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
    fill_polygon(clip, wide, {1, 1, 1}, 0.5f);
    // Alpha is exactly 0.5 everywhere, so each pixel is painted once. A second pass at 0.5 would
    // give 0.75.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(clip.pixels[i * 4 + 3], 0.5f);

    LogoCanvas none = make_logo_canvas(4, 4);
    // An empty point list and a zero opacity are both no-ops.
    fill_polygon(none, std::vector<LogoPoint>{}, {1, 1, 1}, 1.0f);
    fill_polygon(none, wide, {1, 1, 1}, 0.0f);
    EXPECT_TRUE(all_transparent(none));
}

TEST(LogoSparkle, ZeroBrightnessPaintsNothing) {
    // Each of the three sparkle kinds is tried on its own new canvas.
    for (uint32_t kind : {0u, 1u, 2u}) {
        LogoCanvas c = make_logo_canvas(40, 40);
        draw_logo_sparkle(c, {kind, 20, 20, 8, {1, 0.5f, 0.2f}, 0.0f, 0.3f});
        EXPECT_TRUE(all_transparent(c)) << kind;
    }
}

TEST(LogoSparkle, UnspunStarPointsStraightUp) {
    LogoCanvas c = make_logo_canvas(80, 80);
    draw_logo_sparkle(c, {0, 40, 40, 20, {1, 0, 0}, 1.0f, 0.0f});
    // 16 pixels above the centre lies inside the upper point; 16 below lies between two points.
    EXPECT_EQ(px(c, 39, 24)[3], 1.0f);
    EXPECT_LT(px(c, 39, 55)[3], 0.9f);

    LogoCanvas dot = make_logo_canvas(40, 40);
    draw_logo_sparkle(dot, {2, 20, 20, 10, {0, 0, 1}, 0.6f, 0.0f});
    // One paint at 0.6 onto a clear pixel gives 0.6, so more than that means the dot layers
    // several paints at its centre.
    EXPECT_GT(px(dot, 20, 20)[3], 0.6f);
}

TEST(LogoStars, EightySevenStarsWithTheFrontSurfaceOnly) {
    const uint32_t side = 3 * 64;
    // With side 192, c = 96 and R = 62.4.
    const LogoStars stars = plan_logo_stars(side);
    EXPECT_EQ(stars.inner.size(), 40u);
    // Surface points j = 0…33 have Z ≥ −0.25; drawn back to front, so j = 33 comes first.
    ASSERT_EQ(stars.surface.size(), 34u);
    EXPECT_EQ(stars.orbit.size(), 13u);
    EXPECT_EQ(stars.inner.size() + stars.surface.size() + stars.orbit.size(), 87u);
    const float D = side, c = D * 0.5f, R = D * 0.325f;
    for (size_t k = 0; k < stars.surface.size(); ++k) {
        // Surface stars are stored in reverse, so index k holds point j = 33 − k.
        const uint32_t j = 33 - static_cast<uint32_t>(k);
        const Sparkle& s = stars.surface[k];
        EXPECT_EQ(s.kind, j % 3);
        EXPECT_EQ(s.color, LOGO_PALETTE[(7 * j + 3) % 10]);
        const float z = 1.0f - 2.0f * static_cast<float>(j) / 53.0f;
        // Brightness maps z from [−1, 1] onto [0.28, 1]. The pole j = 0 gets 1, and j = 33 gets
        // about 0.55.
        EXPECT_FLOAT_EQ(s.brightness, std::min(0.28f + 0.72f * (z + 1.0f) * 0.5f, 1.0f));
    }
    EXPECT_FLOAT_EQ(stars.surface.back().x, c);  // j = 0 is the pole facing the viewer
    EXPECT_FLOAT_EQ(stars.surface.back().y, c);
    // Inner stars are drawn farthest first: brightness rises with depth.
    for (size_t i = 1; i < stars.inner.size(); ++i)
        EXPECT_LE(stars.inner[i - 1].brightness, stars.inner[i].brightness);
    for (const Sparkle& s : stars.inner) {
        // The factor 1.0001 allows for float rounding at the 0.88 · R bound.
        EXPECT_LE(std::hypot(s.x - c, s.y - c), 0.88f * R * 1.0001f);
        EXPECT_LT(s.kind, 3u);
    }
    // Orbiting stars and their tails stay within 0.47 · D of the centre.
    for (size_t k = 0; k < stars.orbit.size(); ++k) {
        const OrbitStar& o = stars.orbit[k];
        EXPECT_EQ(o.star.kind, k % 3);
        // Orbiting stars lie outside the sphere, at least 1.08 · R from the centre, less 0.1% for
        // rounding.
        EXPECT_GE(std::hypot(o.star.x - c, o.star.y - c), 1.08f * R * 0.999f);
        for (const LogoPoint& p : o.tail) EXPECT_LE(std::hypot(p.x - c, p.y - c), 0.47f * D + 0.01f);
        // The tail's tip points away from the sphere.
        EXPECT_GT(std::hypot(o.tail[2].x - c, o.tail[2].y - c), std::hypot(o.star.x - c, o.star.y - c));
    }
}

TEST(LogoReduce, AveragesByAlphaAndWritesEmptyBlocksAsZero) {
    // A 6 × 3 canvas reduces by 3 × 3 blocks to 2 × 1 pixels, which is 8 bytes. Colour is averaged
    // weighted by alpha, and alpha is averaged over all nine pixels.
    LogoCanvas c = make_logo_canvas(6, 3);
    // Left block: colour but no alpha → four zero bytes.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            float* p = c.pixels.data() + (size_t{y} * 6 + x) * 4;
            p[0] = p[1] = p[2] = 0.7f;
        }
    // Right block: one opaque red pixel and one half-covered blue one.
    float* red = c.pixels.data() + (size_t{0} * 6 + 3) * 4;
    red[0] = 1.0f;
    red[3] = 1.0f;
    float* blue = c.pixels.data() + (size_t{2} * 6 + 5) * 4;
    blue[2] = 1.0f;
    blue[3] = 0.5f;
    const std::vector<uint8_t> out = reduce_logo_canvas(c);
    ASSERT_EQ(out.size(), 8u);
    // A block whose alpha sums to zero has no weights to divide by. Its colour is dropped, and all
    // four bytes are zero.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    // red = 1 / 1.5 · 255 + 0.5 = 170.5 → 170; blue = 0.5 / 1.5 → 85; alpha = 1.5 / 9 → 43
    EXPECT_EQ(out[4], 170);
    EXPECT_EQ(out[5], 0);
    EXPECT_EQ(out[6], 85);
    EXPECT_EQ(out[7], 43);
}

TEST(LogoDraw, SmallSizesBecomeSixteen) {
    for (uint32_t size : {0u, 5u, 15u, 16u}) {
        Result<LogoImage> im = draw_logo(size);
        ASSERT_TRUE(im.ok()) << im.error();
        // Sizes below 16 are raised to 16; 16 · 16 · 4 = 1024 bytes.
        EXPECT_EQ(im->side, 16u);
        EXPECT_EQ(im->rgba.size(), 1024u);
    }
}

TEST(LogoDraw, TheSameSizeGivesTheSameBytes) {
    Result<LogoImage> a = draw_logo(64);
    Result<LogoImage> b = draw_logo(64);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->rgba, b->rgba);
    // Fixed fingerprints: a change here changes every logo the program writes. They are the
    // same at every optimisation level and with either compiler.
    EXPECT_EQ(crc32(draw_logo(16)->rgba), 0xf66f3f3au);
    EXPECT_EQ(crc32(draw_logo(17)->rgba), 0xf6540345u);
    EXPECT_EQ(crc32(draw_logo(48)->rgba), 0x3cb3efc8u);
    EXPECT_EQ(crc32(draw_logo(100)->rgba), 0x8185379au);
}

TEST(LogoDraw, CornersAreTransparentAndTheCentreOpaque) {
    // Odd and even sizes are both tested, so rounding of the centre and edges can't hide a partly
    // covered corner.
    for (uint32_t size : {16u, 17u, 31u, 64u, 101u, 256u}) {
        Result<LogoImage> im = draw_logo(size);
        ASSERT_TRUE(im.ok());
        const uint32_t e = im->side - 1;
        EXPECT_EQ(alpha_at(*im, 0, 0), 0) << size;
        EXPECT_EQ(alpha_at(*im, e, 0), 0) << size;
        EXPECT_EQ(alpha_at(*im, 0, e), 0) << size;
        EXPECT_EQ(alpha_at(*im, e, e), 0) << size;
        if (size == 256) {
            EXPECT_EQ(alpha_at(*im, 128, 128), 255);
        }
    }
}

TEST(LogoDraw, SizesTooLargeForMemoryAreErrors) {
    // The error text must contain both "not enough memory" and the requested size in decimal.
    for (uint32_t size : {200000u, 3000000u, UINT32_MAX}) {
        Result<LogoImage> im = draw_logo(size);
        ASSERT_FALSE(im.ok()) << size;
        EXPECT_NE(im.error().find("not enough memory"), std::string::npos) << im.error();
        EXPECT_NE(im.error().find(std::to_string(size)), std::string::npos) << im.error();
    }
}

// The images baked into the program at build time are the drawn logo, byte for byte; other
// sizes are drawn when asked for.
TEST(LogoBaked, TheBakedSizesAreTheDrawnLogo) {
    // Both baked sizes and the size 20 must match draw_logo byte for byte. Results are tested
    // through their bool conversion.
    ASSERT_GE(BAKED_LOGO_COUNT, 2u);
    for (uint32_t size : {128u, 256u}) {
        Result<LogoImage> baked = logo_image(size);
        Result<LogoImage> drawn = draw_logo(size);
        ASSERT_TRUE(baked && drawn);
        EXPECT_EQ(baked->side, size);
        EXPECT_TRUE(baked->rgba == drawn->rgba) << size;
    }
    Result<LogoImage> small = logo_image(20);
    Result<LogoImage> drawn = draw_logo(20);
    ASSERT_TRUE(small && drawn);
    EXPECT_EQ(small->side, 20u);
    EXPECT_TRUE(small->rgba == drawn->rgba);
}
