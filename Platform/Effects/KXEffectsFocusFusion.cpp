#include "Platform/Effects/KXEffectsFocusFusion.h"

#include "Platform/Effects/KXEffectsDriver.h"

namespace {
#include "Platform/Effects/KXEffectsFocusFusion.glsl"
} // namespace

int KXEffectsFocusFusionMask(const __KXImage* segments, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                             int count, int maskIndex)
{
    KX_REQUIRE(segments && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](KXPixel label) {
            return KXPixel(glm::vec3(FocusFusionLabel(label.r, count) == maskIndex ? 1.0f : 0.0f), 1.0f);
        },
        segments);
}
