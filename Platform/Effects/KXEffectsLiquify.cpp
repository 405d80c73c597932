/*
 * Builds a field of pixel offsets from the dabs of a stroke, then bends an image by such a field.
 * The stroke writes signed offsets scaled by `mapBase` into planes 0 and 1 of a 16-bit image, and
 * the warp reads them back as signed samples and multiplies them by `k`, so the two factors have
 * to be chosen together. Dabs build on one another through the samples already stored, each
 * addition being cut to a whole number and held within 16 bits.
 */
#include "Platform/Effects/KXEffectsLiquify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The addend loses its fraction before the sum, so two dabs of 0.9 leave 0, not 1. Clamping in
// double comes before the cast because converting an out-of-range double to an integer is
// undefined: 32000 + 1000.7 gives 33000, stored as 32767.
int16_t saturatingAdd(int16_t a, double b)
{
    const double sum = double(a) + std::trunc(b);
    return int16_t(
        std::clamp(sum, double(std::numeric_limits<int16_t>::min()), double(std::numeric_limits<int16_t>::max())));
}

bool contains(_KXRect r, int x, int y)
{
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

} // namespace

int KXEffectsLiquifyStroke(__KXImage* destination, const _KXRect* rect, std::span<const KXEffectsLiquifyDab> dabs,
                           float scale, float push, float mapBase)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    KX_REQUIRE(destination->depth() == 16 && destination->planes() >= 3, kKXErrBadParam);
    const _KXRect area = KXRectIntersect(*rect, destination->bounds());
    const _KXRect all = destination->bounds();
    const int planes = destination->planes();
    // The whole destination starts at no offset; a stroke is drawn on one thread.
    for (int y = all.y; y < all.y + all.height; ++y)
        std::fill_n(destination->pixel<uint16_t>(all.x, y), size_t(all.width) * size_t(planes), uint16_t(0));
    for (const KXEffectsLiquifyDab& dab : dabs) {
        const float rs = dab.radius * scale;
        // Written as a negation so that a NaN radius is skipped along with zero and negative ones;
        // the divisions by `rs` below rely on it.
        if (!(rs > 0))
            continue;
        const int top = std::max(area.y, int(std::floor(dab.center.y - rs)));
        const int bottom = std::min(area.y + area.height, int(std::ceil(dab.center.y + rs)));
        const int left = std::max(area.x, int(std::floor(dab.center.x - rs)));
        const int right = std::min(area.x + area.width, int(std::ceil(dab.center.x + rs)));
        for (int row = top; row < bottom; ++row) {
            for (int col = left; col < right; ++col) {
                // Half the offset in radii, doubled again in `l`: with `rs` 10, a pixel 5 to the
                // right has `qx` 0.25 and `l` 0.5.
                const float qx = (float(col) - dab.center.x) / rs * 0.5f;
                const float qy = (float(row) - dab.center.y) / rs * 0.5f;
                const float l = 2 * std::sqrt(qx * qx + qy * qy);
                // Capped at the rim, so in the corners of the box `s` is 1 and `t` is 0 and the
                // dab adds nothing there.
                const float r = std::min(1.0f, l);
                // At the very centre the field is 0, whatever 0 to the power of the exponent gives.
                const float s = r > 0 ? std::pow(r, dab.exponent) : 1.0f;
                const float t = (r - 1) * push;
                // Multiplying by the unscaled radius keeps the offsets independent of `scale`.
                // With radius 20, exponent 0, push 0.5, direction (1, 0) and `r` 0.5, `t` is -0.25
                // and `dx` is -5.
                const double dx = (double(s * qx - qx) + double(dab.direction.x) * t) * dab.radius;
                const double dy = (double(s * qy - qy) + double(dab.direction.y) * t) * dab.radius;
                auto* p = destination->pixel<uint16_t>(col, row);
                p[0] = uint16_t(saturatingAdd(int16_t(p[0]), dx * mapBase));
                p[1] = uint16_t(saturatingAdd(int16_t(p[1]), dy * mapBase));
                if (l < 1)
                    p[2] = 65535;
            }
        }
    }
    return kKXNoError;
}

int KXEffectsLiquifyWarp(__KXImage* destination, const _KXRect* rect, const __KXImage* source, const __KXImage* map,
                         float k)
{
    KX_REQUIRE(destination && source, kKXErrBadParam);
    KX_REQUIRE(destination->depth() == 16 && source->depth() == 16, kKXErrBadParam);
    KX_REQUIRE(!map || (map->depth() == 16 && map->planes() >= 2), kKXErrBadParam);
    const _KXRect sourceBounds = source->bounds();
    const int sourcePlanes = source->planes();
    const int planes = destination->planes();
    const auto sample = [&](int x, int y, int c) -> double {
        if (c < sourcePlanes && contains(sourceBounds, x, y))
            return source->pixel<uint16_t>(x, y)[c];
        return c == 3 ? 65535.0 : 0.0;
    };
    const _KXRect area = KXRectIntersect(*rect, destination->bounds());
    for (int y = area.y; y < area.y + area.height; ++y) {
        auto* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = area.x; x < area.x + area.width; ++x, out += planes) {
            double dx = 0;
            double dy = 0;
            if (map && contains(map->bounds(), x, y)) {
                const auto* m = map->pixel<int16_t>(x, y);
                dx = double(m[0]) * k;
                dy = double(m[1]) * k;
            }
            // Floor, not truncation, keeps the weights within 0 to 1 for negative offsets: -0.25
            // gives cell -1 and `fx` 0.75.
            const double ix = std::floor(dx);
            const double iy = std::floor(dy);
            const double fx = dx - ix;
            const double fy = dy - iy;
            const int sx = x + int(ix);
            const int sy = y + int(iy);
            for (int c = 0; c < planes; ++c) {
                const double v = sample(sx, sy, c) * (1 - fx) * (1 - fy) + sample(sx + 1, sy, c) * fx * (1 - fy)
                               + sample(sx, sy + 1, c) * (1 - fx) * fy + sample(sx + 1, sy + 1, c) * fx * fy + 0.5;
                out[c] = uint16_t(std::clamp(v, 0.0, 65535.0));
            }
        }
    }
    return kKXNoError;
}
