#include "Platform/Effects/KXEffectsBugMask.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace {

using glm::abs;
using glm::clamp;
using glm::length;
using glm::max;
using glm::min;
using glm::sqrt;
using glm::vec2;

#include "Platform/Effects/KXEffectsBugMask.glsl"

/// The point of (x, y) in the model's space, as `bugMaskValue` takes it.
vec2 modelPoint(const KXBugModelUniforms& u, int x, int y)
{
    const float width = float(u.bounds.width);
    const float height = float(u.bounds.height);
    const float dx = float(x - u.bounds.x) - width * u.center.x;
    const float dy = float(y - u.bounds.y) - height * u.center.y;
    const float rotatedX = dx * u.angle.x + dy * u.angle.y;
    const float rotatedY = dy * u.angle.x - dx * u.angle.y;
    return {2 * rotatedX / width, 2 * rotatedY / height};
}

/// Marks the row loop, which is also built for wide vector units.
#if defined(__x86_64__) && !defined(KX_FUZZ)
#define KX_MASK_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_MASK_ROW_LOOP
#endif

/// The mask's values along row `y` from column `x` on. It does what `bugMaskValue` does for each pixel, the same
/// operations in the same order, but on plain floats and with selects in place of branches, so that the compiler makes
/// vector code of the loop: both sides of each branch are worked out, and the one that the point takes is kept.
KX_MASK_ROW_LOOP void maskRow(const KXBugModelUniforms& u, int x, int y, std::span<float> values)
{
    const bool mirrored = u.gradient.y != 0.0f;
    const float radiusX = u.oneOverRadiusSquared.x;
    const float radiusY = u.oneOverRadiusSquared.y;
    const int count = int(values.size());
    float* out = values.data();
    for (int i = 0; i < count; ++i) {
        const vec2 p = modelPoint(u, x + i, y);
        const float px = p.x;
        const float py = mirrored ? -p.y : p.y;
        const bool below = mirrored && py <= 0.0f;
        const float f = below ? u.feather.y : u.feather.x;
        const float e = below ? u.vExtent.y : u.vExtent.x;

        // Off the vertical axis.
        const float t = py / px;
        const float side = px < 0.0f ? -1.0f : 1.0f;
        const float k = 1.0f / sqrt(radiusX + t * t * radiusY);
        const float a = u.hExtent + f;
        const float b = e + f;
        const float outer = 1.0f / sqrt(1.0f / (a * a) + t * t / (b * b));
        // On it.
        const float sideY = py < 0.0f ? -1.0f : 1.0f;
        const bool onAxis = !(px != 0.0f);
        const float qx = onAxis ? 0.0f : side * k;
        const float qy = onAxis ? sideY / sqrt(radiusY) : side * t * k;
        const float rx = onAxis ? 0.0f : side * outer;
        const float ry = onAxis ? sideY * (e + f) : side * t * outer;
        const float toPoint = sqrt((px - qx) * (px - qx) + (py - qy) * (py - qy));
        const float toOuter = sqrt((rx - qx) * (rx - qx) + (ry - qy) * (ry - qy));
        const bool outside = px * px * radiusX + py * py * radiusY > 1.0f;
        const float radial = outside ? clamp(toPoint / toOuter, 0.0f, 1.0f) : 0.0f;

        const float linear = u.gradient.x * clamp((py + f) / (2.0f * f), 0.0f, 1.0f);
        const float reflected = u.gradient.y * clamp((abs(py) - e) / f, 0.0f, 1.0f);
        const float s = clamp(radial + linear + reflected, 0.0f, 1.0f);
        const float smoothed = s * s * (3.0f - 2.0f * s);
        const float value = max(1.0f - u.opacity, min(smoothed, 1.0f));
        out[i] = u.bInverted != 0.0f ? 1.0f - value : value;
    }
}

/// Runs `function(pixel, value)` over each pixel of `rect` read from `input`, with the mask's value there.
template <class Function>
int mapWithMask(__KXImage* destination, _KXRect rect, const KXEffectsInput& input, const KXBugModelUniforms& uniforms,
                __KXProgress* progress, const Function& function)
{
    return KXEffectsRunBands(destination, rect, progress, [&](_KXRect band) {
        return [&, values = std::vector<float>(size_t(band.width))](std::span<KXPixel> pixels, int x, int y) mutable {
            input.readRow(x, y, pixels);
            const std::span<float> row(values.data(), pixels.size());
            maskRow(uniforms, x, y, row);
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = function(pixels[i], row[i]);
        };
    });
}

} // namespace

float KXEffectsBugMaskValue(const KXBugModelUniforms& u, int x, int y)
{
    const auto v = [](_KXPointF point) { return vec2(point.x, point.y); };
    return bugMaskValue(modelPoint(u, x, y), v(u.oneOverRadiusSquared), v(u.gradient), v(u.feather), v(u.vExtent),
                        u.hExtent, u.opacity, u.bInverted);
}

int KXEffectsApplyBugMask(__KXImage* image, const _KXRect* rect, const KXBugModelUniforms& uniforms, bool fill,
                          __KXProgress* progress, bool everyPlaneIsColour)
{
    KX_REQUIRE(image, kKXErrBadParam);
    const int bytes = KXImageGetPlaneBytes(image);
    KX_REQUIRE(bytes == 1 || bytes == 2 || bytes == 4, kKXErrBadFormat);
    // Integer samples take the result rounded to a whole sample (plus 0.5, truncated), which the row write keeps.
    const float full = bytes == 1 ? 255.0f : bytes == 2 ? 65535.0f : 0.0f;
    const auto sample = [full](KXPixel value) { return full > 0 ? glm::trunc(value * full + 0.5f) / full : value; };
    return mapWithMask(image, *rect, KXEffectsInput(image), uniforms, progress, [&](KXPixel pixel, float m) {
        const KXPixel value = sample(fill ? KXPixel(m) : pixel * m);
        return everyPlaneIsColour ? value : KXPixel(glm::vec3(value), 1.0f);
    });
}

int KXEffectsMultiplyByBugMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                               const KXBugModelUniforms& uniforms, __KXProgress* progress)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const KXEffectsInput input = source ? KXEffectsInput(source) : KXEffectsInput(nullptr, {1, 1, 1, 1});
    return mapWithMask(destination, *rect, input, uniforms, progress, [](KXPixel pixel, float m) { return pixel * m; });
}
