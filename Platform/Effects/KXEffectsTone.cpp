#include "Platform/Effects/KXEffectsTone.h"

#include "Platform/Effects/KXColorMath.h"
#include "Platform/Effects/KXEffectsDriver.h"

int KXEffectsExposure(const __KXImage* source, __KXImage* destination, _KXRect rect, float exposure)
{
    const auto expose
        = [=](KXPixel pixel) { return KXPixel(KXColorMath::Exposure(glm::vec3(pixel), exposure), pixel.a); };
    return KXEffectsMapPixels(destination, rect, nullptr, expose, source);
}
