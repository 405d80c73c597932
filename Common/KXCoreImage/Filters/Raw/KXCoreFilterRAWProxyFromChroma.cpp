/*
 * Makes the map on the CPU by scaling each pixel with the coefficients, clipping and averaging,
 * while the definition names the fragment kernel and the wbCoef uniform for the GPU. Both take the
 * coefficients from the one stored parameter, which the two text methods print as well.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsDriver.h"

const KXFilterDefinition KXCoreFilterRAWProxyFromChroma::kDefinition {
    .className = "KXCoreFilterRAWProxyFromChroma",
    .displayName = "RAWProxyFromChroma",
    .title = "RAWProxyFromChroma",
    .params = {typedParam<_KXVec3F>(kKXRawProxyFromChromaWBCoef, "ChromaWBCoef", "KXVec3F",
                                    {.min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}, .uniform = "wbCoef"})},
    .fragment = KX_KERNEL(RawProxyFromChroma_frag),
};

std::string KXCoreFilterRAWProxyFromChroma::description() const
{
    const _KXVec3F c = wbCoef();
    const _KXRectF extent = inputExtent();
    // Blue is printed at full precision, as this text always has.
    return KXUtilsFormat("RAWProxyFromChroma filter<%p, wbcoef:(r:%.2f,g:%.2f,b:%2f) inputImage:<%p, extent:(l:%.2f "
                         "t:%.2f w:%.2f h:%.2f)>>",
                         this, c.x, c.y, c.z, inputImage(), extent.x, extent.y, extent.width, extent.height);
}

std::string KXCoreFilterRAWProxyFromChroma::graphvizInfo() const
{
    // QString drops trailing zeros, so 0.5 is written 0.5 here and 0.50 in the red and green of
    // description().
    const _KXVec3F c = wbCoef();
    return QString("wbcoef:(r:%1,g:%2,b:%3)").arg(c.x).arg(c.y).arg(c.z).toStdString();
}

// The format is fixed, whatever the depth or channel count of the input.
KXCoreImageDesc KXCoreFilterRAWProxyFromChroma::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

int KXCoreFilterRAWProxyFromChroma::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // As the framework's path: nothing to draw without an input, and an input without pixels is refused.
    if (!inputImage())
        return kKXNoError;
    KX_REQUIRE(inputPixels(), kKXErrNoObject);
    const _KXVec3F c = wbCoef();
    const glm::vec3 coefficients {c.x, c.y, c.z};
    return KXEffectsMapPixels(
        destination, KXRectFToKXRectISQ(rect), progress,
        [&](KXPixel pixel) {
            // Each channel is clipped before the mean, so one overbright channel can't lift the
            // result: balanced values of 1.2, 0.6 and 0.3 give (1 + 0.6 + 0.3) / 3, about 0.63,
            // and not 0.7.
            const glm::vec3 balanced = glm::clamp(glm::vec3(pixel) * coefficients, 0.0f, 1.0f);
            const float mean = glm::clamp((balanced.r + balanced.g + balanced.b) / 3, 0.0f, 1.0f);
            return KXPixel {mean, mean, mean, 1};
        },
        inputPixels());
}
