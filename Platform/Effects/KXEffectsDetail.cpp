#include "Platform/Effects/KXEffectsDetail.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

int KXEffectsUnsharpMaskWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                    _KXRect rect, __KXProgress* progress, float strength, float threshold)
{
    KX_REQUIRE(source && destination && blurred, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](KXPixel p, KXPixel blur) {
            const glm::vec3 d = glm::vec3(p) - glm::vec3(blur);
            const glm::vec3 e = glm::max(glm::abs(d) - threshold, 0.0f);
            return KXPixel(glm::clamp(glm::vec3(p) + glm::sign(d) * strength * e, 0.0f, 1.0f), p.a);
        },
        source, blurred);
}
