#pragma once
// The program's logo, drawn by code at any size: a lit blue sphere in a soft halo with a cloud
// of coloured stars inside, brighter stars on its front surface and thirteen tailed stars
// circling it. It is painted on a floating-point canvas at three times the requested size and
// reduced 3 × 3 at the end.
//
// The drawing is deterministic: fixed seeds drive every random choice, all arithmetic is in
// 32-bit floats (this library is built without fused multiply-add contraction), and the few
// transcendental functions are our own, so the same size gives the same bytes on every run,
// machine and optimisation level.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "text/result.hpp"

// Straight-alpha floating-point canvas; four floats (red, green, blue, alpha in 0–1) per
// pixel, rows from top to bottom, the y axis pointing down. A new canvas is transparent black.
struct LogoCanvas {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> pixels;  // width × height × 4
};

// Throws std::bad_alloc when the pixels can't be allocated; draw_logo checks sizes first.
LogoCanvas make_logo_canvas(uint32_t width, uint32_t height);

using LogoColor = std::array<float, 3>;

struct LogoPoint {
    float x = 0;
    float y = 0;
};

// One star: kind 0 five-pointed star, 1 four-pointed star, 2 round dot.
struct Sparkle {
    uint32_t kind = 0;
    float x = 0;
    float y = 0;
    float size = 0;
    LogoColor color{};
    float brightness = 0;  // used as opacity
    float spin = 0;        // 0–1, turns the star
};

inline constexpr std::array<LogoColor, 10> LOGO_PALETTE = {{
    {1.0f, 0.38f, 0.40f},
    {1.0f, 0.66f, 0.22f},
    {1.0f, 0.85f, 0.30f},
    {0.55f, 0.96f, 0.45f},
    {0.05f, 0.92f, 0.64f},
    {0.25f, 0.88f, 0.85f},
    {0.30f, 0.68f, 1.0f},
    {0.70f, 0.50f, 1.0f},
    {1.0f, 0.48f, 0.74f},
    {1.0f, 1.0f, 1.0f},
}};

inline constexpr uint32_t LOGO_SEED_INNER = 30322701u;     // 0x1CEB00D
inline constexpr uint32_t LOGO_SEED_SURFACE = 1592594997u;  // 0x5EED1235
inline constexpr uint32_t LOGO_SEED_ORBIT = 3237998081u;    // 0xC0FFEE01

// One step of the 32-bit xorshift generator (13, 17, 5); returns (state >> 8) / 2^24 in [0, 1).
float logo_random(uint32_t& state);

// Paints a colour over one pixel (four floats) with opacity a; a ≤ 0 leaves it as it was.
void paint_logo_pixel(float* pixel, const LogoColor& color, float a);

// A disc whose opacity falls off towards its rim: opacity · (1 − d / radius)^falloff.
void draw_soft_disc(LogoCanvas& canvas, float cx, float cy, float radius, const LogoColor& color,
                    float opacity, float falloff);

// Scan-line fill of a closed polygon (even-odd pairs of crossings), without edge smoothing.
void fill_polygon(LogoCanvas& canvas, std::span<const LogoPoint> points, const LogoColor& color,
                  float opacity);

// Halo, shape and white core of one star.
void draw_logo_sparkle(LogoCanvas& canvas, const Sparkle& sparkle);

// An orbiting star: its tapering tail (a triangle pointing away from the sphere) and the star.
struct OrbitStar {
    std::array<LogoPoint, 3> tail{};
    LogoColor tail_color{};
    float tail_opacity = 0;
    Sparkle star;
};

// Every star of a logo on a canvas of side `canvas_side`, in drawing order within each group:
// 40 inner stars, the surface stars in front of the sphere's back and 13 orbiting stars.
struct LogoStars {
    std::vector<Sparkle> inner;
    std::vector<Sparkle> surface;
    std::vector<OrbitStar> orbit;
};
LogoStars plan_logo_stars(uint32_t canvas_side);

// The logo on its canvas (side 3 · max(size, 16)), before reduction. Throws std::bad_alloc
// when the canvas can't be allocated.
LogoCanvas paint_logo_canvas(uint32_t size);

// Averages each 3 × 3 block of canvas pixels (alpha-weighted colour) into one RGBA byte pixel.
std::vector<uint8_t> reduce_logo_canvas(const LogoCanvas& canvas);

struct LogoImage {
    uint32_t side = 0;          // max(requested size, 16)
    std::vector<uint8_t> rgba;  // side × side × 4 bytes, straight alpha, rows top to bottom
};

// The logo as an RGBA image of side max(size, 16). Fails, without trying, when its canvas
// would not fit in memory, and when an allocation fails.
Result<LogoImage> draw_logo(uint32_t size);

// Own float functions, identical on every machine and optimisation level.
float logo_powf(float base, float exponent);  // base ≥ 0
float logo_sinf(float x);
float logo_cosf(float x);
