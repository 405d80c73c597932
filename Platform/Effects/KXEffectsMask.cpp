#include "Platform/Effects/KXEffectsMask.h"

int KXEffectsBlendMasks(const __KXImage* mask1, const __KXImage* mask2, __KXImage* destination, _KXRect rect,
                        KXBlendMode mode, float opacity1, float opacity2, __KXProgress* progress)
{
    KX_REQUIRE(mask1 && mask2 && destination, kKXErrBadParam);
    const float o1 = opacity1;
    const float o2 = opacity2;
    switch (mode) {
    case kKXBlendModeAdd:
        return KXEffectsMapPixels(
            destination, rect, progress, [=](KXPixel m1, KXPixel m2) { return m1 * o1 + m2 * o2; }, mask1, mask2);
    case kKXBlendModeMaskMax: {
        const auto combine = [=](KXPixel m1, KXPixel m2) {
            const KXPixel a1 = glm::clamp(m1, 0.0f, o1);
            const KXPixel a2 = glm::clamp(m2, 0.0f, o2);
            return 1.0f - (1.0f - a1) * (1.0f - a2);
        };
        return KXEffectsMapPixels(destination, rect, progress, combine, KXEffectsInput(mask1), KXEffectsInput(mask2));
    }
    case kKXBlendModeMaskMin: {
        const auto combine
            = [=](KXPixel m1, KXPixel m2) { return glm::clamp(m1, 1.0f - o1, 1.0f) * glm::clamp(m2, 1.0f - o2, 1.0f); };
        const _KXVec4F white {1, 1, 1, 1};
        return KXEffectsMapPixels(destination, rect, progress, combine, KXEffectsInput(mask1, white),
                                  KXEffectsInput(mask2, white));
    }
    default: return kKXErrBadParam;
    }
}
