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

} // namespace

float KXEffectsBugMaskValue(const KXBugModelUniforms& u, int x, int y)
{
    const float width = float(u.bounds.width);
    const float height = float(u.bounds.height);
    const float dx = float(x - u.bounds.x) - width * u.center.x;
    const float dy = float(y - u.bounds.y) - height * u.center.y;
    const float rotatedX = dx * u.angle.x + dy * u.angle.y;
    const float rotatedY = dy * u.angle.x - dx * u.angle.y;
    const vec2 p(2 * rotatedX / width, 2 * rotatedY / height);
    const auto v = [](_KXPointF point) { return vec2(point.x, point.y); };
    return bugMaskValue(p, v(u.oneOverRadiusSquared), v(u.gradient), v(u.feather), v(u.vExtent), u.hExtent, u.opacity,
                        u.bInverted);
}

int KXEffectsApplyBugMask(__KXImage* image, _KXRect rect, const KXBugModelUniforms& uniforms, bool fill,
                          __KXProgress* progress)
{
    KX_REQUIRE(image, kKXErrBadParam);
    const int bytes = KXImageGetPlaneBytes(image);
    KX_REQUIRE(bytes == 1 || bytes == 2 || bytes == 4, kKXErrBadFormat);
    return KXEffectsMapPixels(
        image, KXRectIntersect(rect, KXImageGetBounds(image)), progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            const float m = KXEffectsBugMaskValue(uniforms, place.x, place.y);
            return KXPixel(fill ? glm::vec3(m) : glm::vec3(pixel) * m, 1.0f);
        },
        image);
}

int KXEffectsMultiplyByBugMask(const __KXImage* source, __KXImage* destination, _KXRect rect,
                               const KXBugModelUniforms& uniforms, __KXProgress* progress)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) { return pixel * KXEffectsBugMaskValue(uniforms, place.x, place.y); },
        source ? KXEffectsInput(source) : KXEffectsInput(nullptr, {1, 1, 1, 1}));
}
