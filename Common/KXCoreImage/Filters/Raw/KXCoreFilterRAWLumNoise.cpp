#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLumNoise.h"

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawLumNoise.h"

const KXFilterDefinition KXCoreFilterRAWLumNoise::kDefinition {
    .className = "KXCoreFilterRAWLumNoise",
    .displayName = "RAWLumNoise",
    .title = "RAWLumNoise",
};

bool KXCoreFilterRAWLumNoise::isActive() const
{
    const IKXRawlixData* data = rawData();
    const KXRawProxyBuilder::Snapshot proxy = data ? data->proxySnapshot() : nullptr;
    return proxy && KXRawLumNoise::Settings::from(proxy->noiseSetup()).isActive();
}

_KXRectF KXCoreFilterRAWLumNoise::roiForRect(int, _KXRectF rect) const
{
    constexpr auto kReach
        = float(2 * KXRawLumNoise::kLongestLineReach + KXRawLumNoise::kBlockReach + KXRawLumNoise::kWideMeanReach);
    return KXRectFInset(rect, -kReach, -kReach);
}

int KXCoreFilterRAWLumNoise::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadFormat);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    const IKXRawlixData* data = rawData();
    const KXRawProxyBuilder::Snapshot proxy = data ? data->proxySnapshot() : nullptr;
    KX_REQUIRE(proxy, kKXErrNoObject);
    const KXRawCancelFlag cancel(progress);
    const auto input = KXMakeShared<KXRawFilterKXImageToYCbCrFloat>(source, false);
    input->scale = 32;
    input->setCancelPtr(cancel.pointer());
    const auto stage = KXMakeShared<KXRawLumNoise>();
    stage->setupTransforms(*proxy);
    stage->setCancelPtr(cancel.pointer());
    stage->setSource(input);
    const KXRawFilter::Buffer<float> pixels = stage->pull<float>(area);
    if (cancel.isSet())
        return kKXErrCancelled;
    KX_REQUIRE(pixels, kKXErrGeneric);
    return KX_LOGGED(floatToFloat16(pixels.get(), area, destination, 0.5f));
}
