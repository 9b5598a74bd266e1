/*
 * Draws the logo (a shaded sphere with glow discs, inner, surface and orbiting stars) on a float
 * RGBA canvas three times the requested side, then averages each 3×3 block into 8-bit RGBA.
 * plan_logo_stars fixes every star from seeded xorshift streams, paint_logo_canvas paints the
 * layers back to front through paint_logo_pixel, and reduce_logo_canvas downsamples the result.
 * Powers, sines and cosines come from the double-precision routines below, which read tables built
 * once on first use. draw_logo checks the requested size against a side limit and physical memory
 * before anything is allocated.
 */
#include "logo/canvas.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

// This file is compiled with -ffp-contract=off: every product and sum below is rounded on its
// own, the same way at every optimisation level.

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float TAU_F = 2.0f * PI_F;
constexpr float HALF_PI_F = PI_F / 2.0f;

// ---- Own transcendental functions ----------------------------------------------------------
// The C library's sinf/cosf/powf differ between library versions and CPU-specific variants,
// and the compiler folds constant arguments with different rounding. These are plain double
// arithmetic (only exactly rounded operations), accurate far beyond float precision, and give
// the same bits everywhere.

constexpr double LN2_HI = 6.93147180369123816490e-01;  // upper bits of ln 2 (k · LN2_HI exact)
// The remainder of ln 2 beyond LN2_HI, added in a separate step so e·ln 2 keeps more than double
// precision.
constexpr double LN2_LO = 1.90821492927058770002e-10;
constexpr double INV_LN2 = 1.44269504088896338700e+00;
constexpr double PIO2_HI = 1.57079632673412561417e+00;  // upper 33 bits of π/2
constexpr double PIO2_LO = 6.07710050650619224932e-11;
constexpr double TWO_OVER_PI = 6.36619772367581382433e-01;
constexpr double SQRT_HALF = 7.07106781186547524401e-01;

// Natural logarithm of a finite x > 0, by series alone; used to build the tables below.
double series_log(double x) {
    int e = 0;
    double m = std::frexp(x, &e);  // x = m · 2^e, m in [0.5, 1)
    // Moving m into [√½, √2) keeps it near 1 so s is small; e.g. x = 0.6 gives m = 0.6, e = 0,
    // then m = 1.2, e = −1.
    if (m < SQRT_HALF) {
        m *= 2.0;
        e -= 1;
    }
    // log m = 2 · atanh(s) = 2 (s + s³/3 + s⁵/5 + …), |s| ≤ 0.1716.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double sum = 1.0 / 27.0;
    // Horner evaluation of the sum of s^(k−1)/k over odd k from 1 to 27, so 2·s·sum is the series
    // above through s²⁷/27.
    for (int k = 25; k >= 1; k -= 2) sum = sum * s2 + 1.0 / static_cast<double>(k);
    const double ed = static_cast<double>(e);
    // The small parts are summed first so the exact product e·LN2_HI is not rounded against them
    // one by one.
    return ed * LN2_HI + (ed * LN2_LO + 2.0 * s * sum);
}

// e^r for |r| < 1, by series alone; used to build the tables below.
double series_exp_small(double r) {
    double p = 1.0;
    // Horner form of the Taylor series through rⁿ/20!: p = 1 + r/1·(1 + r/2·(1 + …)).
    for (int n = 20; n >= 1; --n) p = 1.0 + p * r / static_cast<double>(n);
    return p;
}

// Tables for the fast logarithm and exponential: 1 / c and −log(1 / c) for c = 1 + i/128,
// and 2^(j/32).
struct MathTables {
    // 1/c for c = 1 + i/128, i = 0…128, so every m in [1, 2) finds an entry, including m that
    // rounds to index 128.
    std::array<double, 129> inv{};
    // log c taken as −log(1/c) of the rounded reciprocal, so own_log adds the logarithm that
    // matches the exact factor it multiplies by.
    std::array<double, 129> log_c{};
    // 2^(j/32) for j = 0…31.
    std::array<double, 32> exp2{};
};

const MathTables& math_tables() {
    // Built once, on the first call, by the thread-safe initialisation of a function-local static;
    // later calls only read it.
    static const MathTables tables = [] {
        MathTables t;
        for (int i = 0; i <= 128; ++i) {
            t.inv[i] = 1.0 / (1.0 + static_cast<double>(i) / 128.0);
            t.log_c[i] = -series_log(t.inv[i]);
        }
        for (int j = 0; j < 32; ++j)
            t.exp2[j] = series_exp_small((static_cast<double>(j) * LN2_HI + static_cast<double>(j) * LN2_LO) / 32.0);
        return t;
    }();
    return tables;
}

// Natural logarithm of a positive normal x: log x = e · ln 2 + log c + log(m / c), with
// x = m · 2^e, m in [1, 2) and |m / c − 1| < 1/256.
double own_log(const MathTables& t, double x) {
    const auto bits = std::bit_cast<uint64_t>(x);
    // Unbiased exponent, and m gets the 52 fraction bits under exponent 0, so m is in [1, 2); this
    // reading holds for normal x only, which logo_powf ensures because every positive finite float
    // converts to a normal double.
    const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    const double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    // Nearest table point, i = round((m − 1)·128) in [0, 128]; for x = 3: e = 1, m = 1.5, i = 64,
    // c = 1.5, f ≈ 0, so the result is ln 2 + log 1.5 = ln 3.
    const int i = static_cast<int>((m - 1.0) * 128.0 + 0.5);
    const double f = m * t.inv[i] - 1.0;
    // log(1 + f) = f − f²/2 + f³/3 − … (the f⁸ term is below 1e-20)
    double p = -1.0 / 7.0;
    p = p * f + 1.0 / 6.0;
    p = -p * f + 1.0 / 5.0;
    p = -p * f + 1.0 / 4.0;
    p = -p * f + 1.0 / 3.0;
    p = -p * f + 1.0 / 2.0;
    p = -p * f + 1.0;
    p = p * f;
    const double ed = static_cast<double>(e);
    return (ed * LN2_HI + t.log_c[i]) + (ed * LN2_LO + p);
}

// e^x for results meant to be rounded to a float: below e^-110 the float is 0, above e^90 it
// is infinite, and those ends are returned at once.
double own_exp(const MathTables& t, double x) {
    // NaN passes through unchanged.
    if (std::isnan(x)) return x;
    if (x < -110.0) return 0.0;
    if (x > 90.0) return HUGE_VAL;
    // x = k · ln2/32 + r, |r| ≤ ln2/64; e^x = 2^(k / 32) · e^r.
    const double kx = x * (32.0 * INV_LN2);  // |kx| < 4200: the truncation below can't overflow
    // Rounds kx to the nearest integer, halves away from zero, by truncating after adding ±0.5.
    const double k = static_cast<double>(static_cast<int64_t>(kx < 0.0 ? kx - 0.5 : kx + 0.5));
    // Subtracting k·ln2/32 in two parts with the split constant keeps the low bits of ln 2 through
    // the cancellation.
    const double r = (x - k * (LN2_HI / 32.0)) - k * (LN2_LO / 32.0);
    // Taylor series of e^r through r⁶/6!.
    double p = 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 1.0 / 2.0;
    p = p * r + 1.0;
    p = p * r + 1.0;
    const int ki = static_cast<int>(k);
    // 2^(ki >> 5) built straight from exponent bits; with ki & 31 this splits ki as 32·(ki >> 5) +
    // (ki & 31) for negative ki too, e.g. ki = −1 gives 2^−1 · 2^(31/32). For x = 1: k = 46, scale
    // = 2, exp2[14], r ≈ 0.0036, product ≈ 2.718.
    const double scale = std::bit_cast<double>(static_cast<uint64_t>((ki >> 5) + 1023) << 52);
    return t.exp2[ki & 31] * p * scale;
}

// Sine and cosine of x, reduced by multiples of π/2.
void own_sincos(double x, double& sin_out, double& cos_out) {
    if (!std::isfinite(x)) {
        // Infinities and NaN give NaN for both outputs.
        sin_out = cos_out = std::nan("");
        return;
    }
    // k is the nearest multiple of π/2; its value modulo 4 picks the quadrant below.
    const double k = std::round(x * TWO_OVER_PI);
    const double r = (x - k * PIO2_HI) - k * PIO2_LO;  // |r| ≤ π/4 (slightly more)
    const double r2 = r * r;
    double ps = 1.0;  // sin r = r (1 − r²/(2·3) (1 − r²/(4·5) (…)))
    // Eleven nested factors reach the r²³ term; the cosine loop below reaches r²².
    for (int n = 11; n >= 1; --n) ps = 1.0 - ps * r2 / static_cast<double>((2 * n) * (2 * n + 1));
    double pc = 1.0;  // cos r = 1 − r²/(1·2) (1 − r²/(3·4) (…))
    for (int n = 11; n >= 1; --n) pc = 1.0 - pc * r2 / static_cast<double>((2 * n - 1) * (2 * n));
    const double s = r * ps;
    const double c = pc;
    // fmod keeps the sign of k, so negative quadrants are moved into 0…3: k = −1 gives q = 3.
    double q = std::fmod(k, 4.0);
    if (q < 0) q += 4.0;
    // sin and cos of r + q·π/2 by rotation; e.g. q = 1 gives sin = cos r and cos = −sin r.
    switch (static_cast<int>(q)) {
        case 0: sin_out = s; cos_out = c; break;
        case 1: sin_out = c; cos_out = -s; break;
        case 2: sin_out = -s; cos_out = -c; break;
        default: sin_out = -c; cos_out = s; break;
    }
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Pixel indices [begin, end) of a canvas axis of `limit` pixels whose centres may lie within
// [lo, hi]; an empty range for non-finite bounds.
struct IndexRange {
    uint32_t begin = 0;
    uint32_t end = 0;
};
// Widens [lo, hi] by one pixel, takes floor and ceiling and clips to [0, limit], so the result is
// a superset that callers test pixel by pixel; lo = 2.3, hi = 5.1, limit 48 gives indices 1…6.
// Since e ≤ limit and b < e, both casts stay in range and pixel_at never leaves the canvas.
IndexRange covered_range(double lo, double hi, uint32_t limit) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return {};
    const double b = std::max(std::floor(lo - 1.0), 0.0);
    const double e = std::min(std::ceil(hi + 1.0), static_cast<double>(limit));
    if (e <= b) return {};
    return {static_cast<uint32_t>(b), static_cast<uint32_t>(e)};
}

// Row-major, four floats per pixel; the size_t arithmetic keeps row·width from overflowing 32
// bits.
float* pixel_at(LogoCanvas& canvas, uint32_t column, uint32_t row) {
    return canvas.pixels.data() + (static_cast<size_t>(row) * canvas.width + column) * 4;
}

constexpr LogoColor WHITE = {1.0f, 1.0f, 1.0f};

// A disc of radius r0 = 0.42·size with an edge ramp m of at least one pixel: alpha falls linearly
// from full at r0 to zero at reach = r0 + m, times the brightness.
void draw_round_dot(LogoCanvas& canvas, const Sparkle& sp) {
    const float r0 = 0.42f * sp.size;
    const float m = std::max(0.12f * r0, 1.0f);
    // The negated comparisons also reject a NaN radius or brightness, not just zero or negative
    // ones.
    if (!(r0 > 0.0f) || !(sp.brightness > 0.0f)) return;
    const float reach = r0 + m;
    const IndexRange rows = covered_range(static_cast<double>(sp.y) - reach,
                                          static_cast<double>(sp.y) + reach, canvas.height);
    const IndexRange cols = covered_range(static_cast<double>(sp.x) - reach,
                                          static_cast<double>(sp.x) + reach, canvas.width);
    for (uint32_t row = rows.begin; row < rows.end; ++row) {
        const float dy = static_cast<float>(row) + 0.5f - sp.y;
        for (uint32_t col = cols.begin; col < cols.end; ++col) {
            const float dx = static_cast<float>(col) + 0.5f - sp.x;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (!(d < reach)) continue;
            const float a = clamp01(clamp01((reach - d) / m) * sp.brightness);
            paint_logo_pixel(pixel_at(canvas, col, row), sp.color, a);
        }
    }
}

// Star polygon whose corners alternate between the outer and inner radius, so 10 corners give five
// tips and 8 give four. Corners are 2π/points apart, the first pointing toward row 0 (angle −π/2)
// turned by spin·turns full turns, and the polygon is filled at the sparkle's brightness.
void draw_star_shape(LogoCanvas& canvas, const Sparkle& sp, int points, float turns,
                     float outer, float inner) {
    const float a0 = sp.spin * turns * TAU_F - HALF_PI_F;
    std::vector<LogoPoint> pts;
    pts.reserve(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
        const float angle = a0 + static_cast<float>(k) * PI_F / static_cast<float>(points / 2);
        const float radius = (k % 2 == 0) ? outer : inner;
        pts.push_back({sp.x + logo_cosf(angle) * radius, sp.y + logo_sinf(angle) * radius});
    }
    fill_polygon(canvas, pts, sp.color, sp.brightness);
}

// Shades a sphere of radius R centred at (c, c); x and y are in units of R and z is the height of
// the front surface above each pixel.
void draw_sphere(LogoCanvas& canvas, float c, float R) {
    const IndexRange range = covered_range(static_cast<double>(c) - R - 2.0,
                                           static_cast<double>(c) + R + 2.0, canvas.width);
    const IndexRange rows = covered_range(static_cast<double>(c) - R - 2.0,
                                          static_cast<double>(c) + R + 2.0, canvas.height);
    for (uint32_t row = rows.begin; row < rows.end; ++row) {
        const float y = (static_cast<float>(row) + 0.5f - c) / R;
        for (uint32_t col = range.begin; col < range.end; ++col) {
            const float x = (static_cast<float>(col) + 0.5f - c) / R;
            const float r = std::sqrt(x * x + y * y);
            // Anti-aliased rim: coverage is 0.5 at r = 1, full 0.75 pixels inside it and zero 0.75
            // pixels outside, which the ±2 pixel margin of the ranges contains.
            const float coverage = clamp01((1.0f - r) * R / 1.5f + 0.5f);
            if (!(coverage > 0.0f)) continue;
            // Clamped at zero so pixels in the outer ramp (r > 1) get z = 0.
            const float z = std::sqrt(std::max(1.0f - r * r, 0.0f));
            // n, p and q are a soft diffuse term, a sharp highlight (power 26) and a rim term that
            // grows toward the edge; each channel adds them and is capped at 1.
            const float n = logo_powf(
                std::max(x * (-0.41806048f) + y * (-0.5175987f) + z * 0.7465366f, 0.0f), 0.85f);
            const float p = logo_powf(
                std::max(x * (-0.22368419f) + y * (-0.2769423f) + z * 0.9344883f, 0.0f), 26.0f);
            const float q = logo_powf(1.0f - z, 3.4f);
            const LogoColor color = {
                std::min(std::min(0.02f + 0.14f * n + 0.55f * p, 1.0f) + q * 0.3f * 0.55f, 1.0f),
                std::min(std::min(0.03f + 0.16f * n + 0.6f * p, 1.0f) + q * 0.4f * 0.55f, 1.0f),
                std::min(std::min(0.08f + 0.32f * n + 0.85f * p, 1.0f) + q * 0.95f * 0.75f, 1.0f),
            };
            paint_logo_pixel(pixel_at(canvas, col, row), color, coverage);
        }
    }
}

// Largest canvas side: pixel coordinates stay exact in floats, and sizes can't overflow.
constexpr uint64_t MAX_CANVAS_SIDE = uint64_t{1} << 23;

// Total RAM from sysconf, multiplied in 64 bits.
uint64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return UINT64_MAX;  // unknown: let the allocation decide
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace

// Cases in order: an exponent of 0 gives 1 for any base; a zero, negative or NaN base gives 0 for
// a positive exponent and infinity otherwise; base 1 gives 1; an infinite base is returned as is.
// Anything else is e^(exponent·log base) through the routines above.
float logo_powf(float base, float exponent) {
    if (exponent == 0.0f) return 1.0f;
    if (!(base > 0.0f)) return exponent > 0.0f ? 0.0f : HUGE_VALF;
    if (base == 1.0f) return 1.0f;
    if (!std::isfinite(base)) return base;
    const MathTables& t = math_tables();
    return static_cast<float>(
        own_exp(t, static_cast<double>(exponent) * own_log(t, static_cast<double>(base))));
}

// Sine and cosine come from one own_sincos call; only the needed half is kept, here and in
// logo_cosf.
float logo_sinf(float x) {
    double s = 0, c = 0;
    own_sincos(static_cast<double>(x), s, c);
    return static_cast<float>(s);
}

float logo_cosf(float x) {
    double s = 0, c = 0;
    own_sincos(static_cast<double>(x), s, c);
    return static_cast<float>(c);
}

// Xorshift with shifts 13, 17 and 5; the top 24 bits over 2^24 give a value in [0, 1) that is
// exact in float. A state of 0 stays 0 and yields 0 every time.
float logo_random(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / 16777216.0f;
}

LogoCanvas make_logo_canvas(uint32_t width, uint32_t height) {
    LogoCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    // All channels zero, so every pixel starts fully transparent.
    canvas.pixels.assign(static_cast<size_t>(width) * height * 4, 0.0f);
    return canvas;
}

// Source-over compositing of straight (not premultiplied) colours: the new alpha is o = a + d(1 −
// a) and the colour is weighted by each side's share of o. On a transparent pixel (d = 0), o = a
// and the colour becomes `color`; on an opaque one it is a plain linear blend and stays opaque.
void paint_logo_pixel(float* pixel, const LogoColor& color, float a) {
    // Zero, negative or NaN coverage changes nothing; the o > 0 test below guards the division.
    if (!(a > 0.0f)) return;
    const float d = pixel[3];
    const float o = (1.0f - a) * d + a;
    if (!(o > 0.0f)) return;
    for (int i = 0; i < 3; ++i) pixel[i] = (d * pixel[i] * (1.0f - a) + a * color[i]) / o;
    pixel[3] = o;
}

// Alpha is opacity·(1 − t)^falloff with t the distance over the radius, so it peaks at the centre
// and reaches 0 at the rim, and a larger falloff concentrates it; t = 0.5, falloff 2 and opacity
// 0.3 give a = 0.075.
void draw_soft_disc(LogoCanvas& canvas, float cx, float cy, float radius, const LogoColor& color,
                    float opacity, float falloff) {
    if (!(radius > 0.0f) || !(opacity > 0.0f)) return;
    const IndexRange rows = covered_range(static_cast<double>(cy) - radius,
                                          static_cast<double>(cy) + radius, canvas.height);
    const IndexRange cols = covered_range(static_cast<double>(cx) - radius,
                                          static_cast<double>(cx) + radius, canvas.width);
    for (uint32_t row = rows.begin; row < rows.end; ++row) {
        const float dy = static_cast<float>(row) + 0.5f - cy;
        for (uint32_t col = cols.begin; col < cols.end; ++col) {
            const float dx = static_cast<float>(col) + 0.5f - cx;
            const float t = std::sqrt(dx * dx + dy * dy) / radius;
            if (!(t < 1.0f)) continue;
            const float a = clamp01(opacity * logo_powf(1.0f - t, falloff));
            if (a > 0.0f) paint_logo_pixel(pixel_at(canvas, col, row), color, a);
        }
    }
}

// Scanline fill through each row's pixel centre with the even-odd rule, at one opacity capped at 1
// and without edge anti-aliasing; an empty polygon or a non-positive opacity draws nothing.
void fill_polygon(LogoCanvas& canvas, std::span<const LogoPoint> points, const LogoColor& color,
                  float opacity) {
    if (!(opacity > 0.0f) || points.empty()) return;
    const float a = std::min(opacity, 1.0f);
    float ymin = points[0].y;
    float ymax = points[0].y;
    for (const LogoPoint& p : points) {
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const IndexRange rows = covered_range(ymin, ymax, canvas.height);
    const float width = static_cast<float>(canvas.width);
    std::vector<float> xs;
    for (uint32_t row = rows.begin; row < rows.end; ++row) {
        const float y = static_cast<float>(row) + 0.5f;
        // covered_range adds a pixel on each side, so rows whose centre lies outside the polygon's
        // vertical extent are skipped here.
        if (y < ymin || y > ymax) continue;
        xs.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            const LogoPoint& p1 = points[i];
            const LogoPoint& p2 = points[(i + 1) % points.size()];
            // Half-open test: an edge counts when y lies in [lower end, upper end), so a vertex on
            // the scanline is counted once and horizontal edges never.
            if ((p1.y <= y && p2.y > y) || (p2.y <= y && p1.y > y)) {
                const float x = p1.x + (y - p1.y) * (p2.x - p1.x) / (p2.y - p1.y);
                // NaN crossings are dropped.
                if (!std::isnan(x)) xs.push_back(x);
            }
        }
        // Sorted crossings pair into inside spans; an odd one left over is ignored.
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Ends are clipped to [0, width] and rounded: a span from 2.4 to 5.6 paints columns 2
            // to 5, whose centres 2.5…5.5 lie inside it.
            const float from = std::round(std::max(xs[i], 0.0f));
            const float to = std::round(std::min(xs[i + 1], width));
            if (!(from < to)) continue;
            // from ≥ 0 and to ≤ width already hold; these clamps bound the other end before the
            // unsigned casts.
            const auto begin = static_cast<uint32_t>(std::min(from, width));
            const auto end = static_cast<uint32_t>(std::max(to, 0.0f));
            for (uint32_t col = begin; col < end; ++col)
                paint_logo_pixel(pixel_at(canvas, col, row), color, a);
        }
    }
}

// Three layers: a wide faint glow of radius 2.6·size, the shape chosen by kind (0 five-tip star, 1
// longer four-tip star, 2 round dot, other values nothing), then a small white core of radius
// 0.55·size.
void draw_logo_sparkle(LogoCanvas& canvas, const Sparkle& sp) {
    draw_soft_disc(canvas, sp.x, sp.y, 2.6f * sp.size, sp.color, 0.3f * sp.brightness, 2.2f);
    switch (sp.kind) {
        case 0: draw_star_shape(canvas, sp, 10, 1.2f, sp.size, 0.44f * sp.size); break;
        case 1: draw_star_shape(canvas, sp, 8, 1.6f, 1.2f * sp.size, 0.24f * sp.size); break;
        case 2: draw_round_dot(canvas, sp); break;
        default: break;
    }
    draw_soft_disc(canvas, sp.x, sp.y, 0.55f * sp.size, WHITE, 0.9f * sp.brightness, 1.4f);
}

// Centre c = D/2 and radius R = 0.325·D match paint_logo_canvas. Positions use c − y, so positive
// y in the ball and on the sphere points toward row 0. Each group has its own seed and draws its
// random numbers in the loop order shown, so changing an order or a sort changes the picture.
LogoStars plan_logo_stars(uint32_t canvas_side) {
    const float D = static_cast<float>(canvas_side);
    const float c = D * 0.5f;
    const float R = D * 0.325f;
    LogoStars stars;

    // Inner stars: points in the unit ball by rejection, farthest (lowest Z) drawn first.
    struct BallPoint {
        float x, y, z;
        uint32_t index;
    };
    uint32_t rng = LOGO_SEED_INNER;
    std::vector<BallPoint> ball;
    // Rejection sampling: three draws per try, kept only inside the unit ball, so the number of
    // draws depends on the seed but the result for a given seed is fixed.
    while (ball.size() < 40) {
        const float x = 2.0f * logo_random(rng) - 1.0f;
        const float y = 2.0f * logo_random(rng) - 1.0f;
        const float z = 2.0f * logo_random(rng) - 1.0f;
        if (x * x + y * y + z * z <= 1.0f) ball.push_back({x, y, z, static_cast<uint32_t>(ball.size())});
    }
    std::stable_sort(ball.begin(), ball.end(),
                     [](const BallPoint& a, const BallPoint& b) { return a.z < b.z; });
    for (const BallPoint& p : ball) {
        // t runs from 0 at the back to 1 at the front; nearer stars are larger (with t²) and
        // brighter (0.18 to 0.73).
        const float t = (p.z + 1.0f) * 0.5f;
        const float u = logo_random(rng);
        // Kind and palette entry come from the point's index before sorting, not its sorted place.
        stars.inner.push_back({(p.index + 2) % 3, c + 0.88f * R * p.x, c - 0.88f * R * p.y,
                               R * (0.018f + 0.042f * (t * t)), LOGO_PALETTE[(5 * p.index + 1) % 10],
                               0.18f + 0.55f * t, u});
    }

    // Surface stars: a golden-angle spiral over the sphere; those behind it are left out.
    struct SpherePoint {
        float x, y, z;
        uint32_t index;
    };
    std::vector<SpherePoint> sphere;
    for (uint32_t j = 0; j < 54; ++j) {
        // z evenly spaced from 1 to −1 over 54 points, while theta steps by the golden angle in
        // radians.
        const float z = 1.0f - 2.0f * static_cast<float>(j) / 53.0f;
        const float rho = std::sqrt(std::max(1.0f - z * z, 0.0f));
        const float theta = static_cast<float>(j) * 2.3999631f;
        sphere.push_back({rho * logo_cosf(theta), rho * logo_sinf(theta), z, j});
    }
    std::stable_sort(sphere.begin(), sphere.end(),
                     [](const SpherePoint& a, const SpherePoint& b) { return a.z < b.z; });
    rng = LOGO_SEED_SURFACE;
    for (const SpherePoint& p : sphere) {
        // Skipped points consume no random numbers.
        if (p.z < -0.25f) continue;
        const float t = (p.z + 1.0f) * 0.5f;
        const float u1 = logo_random(rng);
        const float u2 = logo_random(rng);
        // Size grows with t² and a random factor of 0.8…1.25.
        stars.surface.push_back({p.index % 3, c + 0.94f * R * p.x, c - 0.94f * R * p.y,
                                 R * (0.03f + 0.09f * (t * t)) * (0.8f + 0.45f * u1),
                                 LOGO_PALETTE[(7 * p.index + 3) % 10],
                                 std::min(0.28f + 0.72f * t, 1.0f), u2});
    }

    // Orbiting stars with tails pointing away from the sphere, kept inside the canvas.
    rng = LOGO_SEED_ORBIT;
    for (uint32_t k = 0; k < 13; ++k) {
        const float ua = logo_random(rng);
        const float ub = logo_random(rng);
        const float uc = logo_random(rng);
        const float ud = logo_random(rng);
        // Thirteen evenly spaced angles, each nudged by up to 0.45 radians; each star draws five
        // numbers in the order ua, ub, uc, ud, ue.
        const float theta = static_cast<float>(k) / 13.0f * TAU_F + 0.45f * ua;
        const float w = R * (0.03f + 0.038f * ub);
        // Orbit radius R·(1.18…1.48), capped so the glow (2.6·w) ends within 0.47·D of the centre
        // but never below 1.08·R. For D = 48 (R = 15.6) and ub = 0.5: w ≈ 0.76, the cap is 22.56 −
        // 1.99 ≈ 20.57, so r lies between 18.41 and 20.57.
        const float r = std::min(R * (1.18f + 0.3f * ud), std::max(0.47f * D - 2.6f * w, 1.08f * R));
        // Tail length of 3.2…5.8 widths, cut so its tip also stays within 0.47·D of the centre.
        const float len = std::min(w * (3.2f + 2.6f * uc), std::max(0.47f * D - r, 0.0f));
        // fade is 1 up to r = 1.18·R and falls linearly to 0.55 at 1.48·R, dimming tail and star
        // alike.
        const float fade = 1.0f - 0.45f * clamp01((r / R - 1.18f) / 0.3f);
        const LogoColor color = LOGO_PALETTE[(1 + 3 * k) % 10];
        const LogoPoint p = {c + r * logo_cosf(theta), c + r * logo_sinf(theta)};
        const float vx = c - p.x;
        const float vy = c - p.y;
        // The floor on the length keeps a star at the centre from dividing by zero.
        const float vlen = std::max(std::sqrt(vx * vx + vy * vy), 0.001f);
        const LogoPoint n = {vx / vlen, vy / vlen};
        const LogoPoint perp = {-n.y, n.x};
        OrbitStar orbit;
        // A triangle with a base 0.6·w wide across the star and its tip len away from the centre,
        // along −n.
        orbit.tail = {{{p.x + 0.3f * w * perp.x, p.y + 0.3f * w * perp.y},
                       {p.x - 0.3f * w * perp.x, p.y - 0.3f * w * perp.y},
                       {p.x - len * n.x, p.y - len * n.y}}};
        orbit.tail_color = color;
        orbit.tail_opacity = 0.34f * fade;
        const float ue = logo_random(rng);
        orbit.star = {k % 3, p.x, p.y, w, color, 0.95f * fade, ue};
        stars.orbit.push_back(orbit);
    }
    return stars;
}

LogoCanvas paint_logo_canvas(uint32_t size) {
    // Three times the side (at least 16) for 3×3 supersampling; the cast is safe because draw_logo
    // keeps 3·s ≤ 2^23.
    const uint32_t s = std::max<uint32_t>(size, 16);
    const auto side = static_cast<uint32_t>(uint64_t{3} * s);
    LogoCanvas canvas = make_logo_canvas(side, side);
    const float D = static_cast<float>(side);
    const float c = D * 0.5f;
    const float R = D * 0.325f;
    // Layers back to front, since paint_logo_pixel puts each one over the last: two glow discs,
    // the sphere, inner then surface stars, then each orbit tail before its star.
    draw_soft_disc(canvas, c, c, R * 1.45f, {0.28f, 0.36f, 0.85f}, 0.3f, 2.6f);
    draw_soft_disc(canvas, c, c, R * 1.15f, {0.45f, 0.52f, 1.0f}, 0.2f, 2.0f);
    draw_sphere(canvas, c, R);
    const LogoStars stars = plan_logo_stars(side);
    for (const Sparkle& sp : stars.inner) draw_logo_sparkle(canvas, sp);
    for (const Sparkle& sp : stars.surface) draw_logo_sparkle(canvas, sp);
    for (const OrbitStar& o : stars.orbit) {
        fill_polygon(canvas, o.tail, o.tail_color, o.tail_opacity);
        draw_logo_sparkle(canvas, o.star);
    }
    return canvas;
}

// 3×3 box filter to bytes: colour is averaged weighted by alpha, so transparent subpixels add no
// colour, while alpha is the plain mean of the nine. A block with no alpha keeps rgb at 0. Rows or
// columns beyond a multiple of 3 would be dropped, but paint_logo_canvas always makes a multiple.
std::vector<uint8_t> reduce_logo_canvas(const LogoCanvas& canvas) {
    const uint32_t ow = canvas.width / 3;
    const uint32_t oh = canvas.height / 3;
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh * 4, 0);
    const auto to_byte = [](float v) {
        // Rounds to nearest; clamping first keeps the cast in 0…255.
        return static_cast<uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
    };
    for (uint32_t oy = 0; oy < oh; ++oy) {
        for (uint32_t ox = 0; ox < ow; ++ox) {
            float w = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
            for (uint32_t dy = 0; dy < 3; ++dy) {
                for (uint32_t dx = 0; dx < 3; ++dx) {
                    const size_t i = ((static_cast<size_t>(oy) * 3 + dy) * canvas.width + ox * 3 + dx) * 4;
                    const float a = canvas.pixels[i + 3];
                    w += a;
                    r += canvas.pixels[i] * a;
                    g += canvas.pixels[i + 1] * a;
                    b += canvas.pixels[i + 2] * a;
                }
            }
            uint8_t* px = out.data() + (static_cast<size_t>(oy) * ow + ox) * 4;
            if (w > 0.0f) {
                px[0] = to_byte(clamp01(r / w));
                px[1] = to_byte(clamp01(g / w));
                px[2] = to_byte(clamp01(b / w));
            }
            px[3] = to_byte(clamp01(w / 9.0f));
        }
    }
    return out;
}

// Works in 64 bits so 3·size cannot wrap, and checks the side limit before computing canvas_bytes
// so side²·16 cannot overflow; then the canvas must fit in physical memory, and allocation
// failures give the same message. Size 16 needs a side of 48 and 36,864 bytes; size 3,000,000
// gives a side of 9,000,000 > 2^23 and is refused at once.
Result<LogoImage> draw_logo(uint32_t size) {
    const uint64_t s = std::max<uint64_t>(size, 16);
    const uint64_t side = 3 * s;
    const std::string too_big = "not enough memory to draw a " + std::to_string(s) + "×" +
                                std::to_string(s) + " logo";
    if (side > MAX_CANVAS_SIDE) return Error{too_big};
    const uint64_t canvas_bytes = side * side * 4 * sizeof(float);
    if (canvas_bytes > physical_memory_bytes()) return Error{too_big};
    try {
        LogoImage image;
        // The image side is the raised size s, never below 16.
        image.side = static_cast<uint32_t>(s);
        image.rgba = reduce_logo_canvas(paint_logo_canvas(size));
        return image;
    } catch (const std::bad_alloc&) {
        return Error{too_big};
    } catch (const std::length_error&) {
        return Error{too_big};
    }
}
