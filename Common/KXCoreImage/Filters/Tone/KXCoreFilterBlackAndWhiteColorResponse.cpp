/*
 * Converts to grey with six adjustable weights, one for each of six hues. The weights are stored
 * as separate parameters and gathered by weights() into an array for the CPU path, or packed into
 * two vectors for the kernel. createAutoColorResponseValues() goes the other way: it derives
 * weights from an image and returns them under the same keys, ready to be used as parameters.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteColorResponse.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

namespace {

KXFilterParam weightParam(CFStringRef key, const char* displayName)
{
    return floatParam(key, displayName, {.initial = 0, .identity = 0, .min = -1, .max = 1});
}

} // namespace

// The order runs around the colour wheel in steps of 60 degrees. weights() and
// createAutoColorResponseValues() match array positions to keys through it, so moving an entry
// would give a weight to the wrong hue.
const std::array<CFStringRef, 6> KXCoreFilterBlackAndWhiteColorResponse::kWeightKeys {
    kKXBlackAndWhiteColorResponseRed,  kKXBlackAndWhiteColorResponseYellow, kKXBlackAndWhiteColorResponseGreen,
    kKXBlackAndWhiteColorResponseAqua, kKXBlackAndWhiteColorResponseBlue,   kKXBlackAndWhiteColorResponseMagenta,
};

const KXFilterDefinition KXCoreFilterBlackAndWhiteColorResponse::kDefinition {
    .className = "KXCoreFilterBlackAndWhiteColorResponse",
    .displayName = "Black And White Color Response",
    .name = "KXCoreFilterBlackAndWhiteColorResponse",
    .title = "BLACK AND WHITE COLOR RESPONSE",
    .params = {
        weightParam(kKXBlackAndWhiteColorResponseRed, "Red"),
        weightParam(kKXBlackAndWhiteColorResponseYellow, "Yellow"),
        weightParam(kKXBlackAndWhiteColorResponseGreen, "Green"),
        weightParam(kKXBlackAndWhiteColorResponseAqua, "Aqua"),
        weightParam(kKXBlackAndWhiteColorResponseBlue, "Blue"),
        weightParam(kKXBlackAndWhiteColorResponseMagenta, "Magenta"),
    },
    .fragment = KX_KERNEL(BlackAndWhiteColorResponse_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBlackAndWhiteColorResponse);

std::array<float, 6> KXCoreFilterBlackAndWhiteColorResponse::weights() const
{
    std::array<float, 6> weights;
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = paramFloat(kWeightKeys[i]);
    return weights;
}

// Sets nothing on a filter; the caller gets the values and the status. The dictionary passed in is
// replaced by a new one, so its earlier entries are not carried over.
int KXCoreFilterBlackAndWhiteColorResponse::createAutoColorResponseValues(const __KXImage* image,
                                                                          CFMutableDictionaryPtr& values)
{
    std::array<float, 6> weights {};
    const int status = KXEffectsBlackAndWhiteColorResponseGetAutoMixture(image, weights);
    values = CFDictionary::make();
    // On failure all six keys are still present with 0, the neutral weight, whatever the call may
    // have left in the array.
    for (size_t i = 0; i < weights.size(); ++i)
        values->set(kWeightKeys[i], status == kKXNoError ? weights[i] : 0.0f);
    return status;
}

std::string KXCoreFilterBlackAndWhiteColorResponse::description() const
{
    return describe(KXUtilsFormat("red:%.2f, yellow:%.2f, green:%.2f, aqua:%.2f, blue:%.2f, magenta:%.2f", red(),
                                  yellow(), green(), aqua(), blue(), magenta()));
}

// The two vectors take alternate places of the wheel order: positions 0, 2 and 4 go to uRGB, and
// 1, 3 and 5 to uYCM. The kernel's inputs thus differ in layout from the array of weights().
void KXCoreFilterBlackAndWhiteColorResponse::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uRGB", _KXVec3F {red(), green(), blue()});
    uniforms.set("uYCM", _KXVec3F {yellow(), aqua(), magenta()});
}

int KXCoreFilterBlackAndWhiteColorResponse::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsBlackAndWhiteColorResponse(inputPixels(), destination, &integerRect, nullptr, weights()));
}
