#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLumNoise.h"

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawMath.h"
#include "Platform/Rawlix/Stages/KXRawLumNoise.h"

const KXFilterDefinition KXCoreFilterRAWLumNoise::kDefinition {
    .className = "KXCoreFilterRAWLumNoise",
    .displayName = "RAWLumNoise",
    .title = "RAWLumNoise",
    .fragment = KX_KERNEL(RawLumNoiseSearch_frag),
};

namespace {

KXRawLumNoise::Settings settingsOf(const KXCoreFilterRAWBase& filter)
{
    const KXRawProxyBuilder::Snapshot proxy = filter.rawSnapshot();
    return proxy ? KXRawLumNoise::Settings::from(proxy->noiseSetup()) : KXRawLumNoise::Settings {};
}

} // namespace

KXCoreFilterRAWLumNoise::KXCoreFilterRAWLumNoise(int step, int direction)
    : mStep(step)
    , mDirection(direction)
{
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterRAWLumNoise::makeCopy() const
{
    const auto duplicate = KXAdopt(new KXCoreFilterRAWLumNoise(mStep, mDirection));
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterRAWLumNoise::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mStep = source->mStep;
        mDirection = source->mDirection;
    }
}

bool KXCoreFilterRAWLumNoise::isActive() const
{
    return settingsOf(*this).isActive();
}

void KXCoreFilterRAWLumNoise::setInputImages(KXCoreFilterRAWLumNoise& target, KXCoreImage* first, KXCoreImage* second,
                                             KXCoreImage* third, KXCoreImage* fourth, KXCoreImage* fifth)
{
    target.setInputImageAtIndex(0, first);
    KXCoreImage* const others[] {second, third, fourth, fifth};
    for (int index = 0; index < 4; ++index)
        target.setInputImageAtIndex(index + 1, others[index] ? others[index] : first);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLumNoise::outputImage()
{
    KXCoreImage* input = inputImage();
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    if (!isActive())
        return KXRetain(input);
    if (mStep != kControl)
        return KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));

    KXSharedPtrCpp<KXCoreImage> image = KXRetain(input);
    const std::pair<int, int> passes[] {{kGuides, 0}, {kTexture, 0}, {kSearch, 0}, {kSearch, 1}};
    for (const auto& [step, direction] : passes) {
        const auto pass = KXAdopt(new KXCoreFilterRAWLumNoise(step, direction));
        pass->setRawDataRef(rawDataRef());
        pass->setScaleFactor(scaleFactor());
        // The last pass takes the chroma back from the image that came in.
        setInputImages(*pass, image, step == kSearch && direction == 1 ? input : nullptr, nullptr, nullptr, nullptr);
        image = pass->outputImage();
        if (!image)
            return nullptr;
    }
    return image;
}

_KXRectF KXCoreFilterRAWLumNoise::roiForRect(int index, _KXRectF rect) const
{
    const KXRawLumNoise::Settings settings = settingsOf(*this);
    const auto line = float(std::min(KXRawLumNoise::kLongestLineReach, settings.range));
    constexpr auto kBlock = float(KXRawLumNoise::kBlockReach);
    switch (mStep) {
    case kGuides: return KXRectFInset(rect, -KXRawLumNoise::kWideMeanReach, -KXRawLumNoise::kWideMeanReach);
    case kTexture: return KXRectFInset(rect, -1, -1);
    case kSearch: {
        if (index != 0)
            return rect;
        if (mDirection == 0)
            return KXRectFInset(rect, -std::max(line, kBlock), -kBlock);
        // On the CPU this pass runs the library's whole stage, which reads this far around.
        const float reach = 2 * float(KXRawLumNoise::kLongestLineReach) + kBlock + KXRawLumNoise::kWideMeanReach + 1;
        return KXRectFInset(rect, -reach, -reach);
    }
    default: return rect;
    }
}

const KXKernel* KXCoreFilterRAWLumNoise::fragmentKernel() const
{
    switch (mStep) {
    case kGuides: return KX_KERNEL(RawLumNoiseGuides_frag);
    case kTexture: return KX_KERNEL(RawLumNoiseTexture_frag);
    case kSearch: return KX_KERNEL(RawLumNoiseSearch_frag);
    default: return nullptr;
    }
}

void KXCoreFilterRAWLumNoise::setUniforms(KXFilterUniforms& uniforms) const
{
    using KXRawMath::mix;
    const KXRawLumNoise::Settings settings = settingsOf(*this);
    setSiteUniforms(uniforms);
    if (mStep == kTexture)
        uniforms.set("Strength", settings.strength);
    if (mStep != kSearch)
        return;
    uniforms.set("Direction", mDirection == 0 ? _KXVec2F {1, 0} : _KXVec2F {0, 1});
    uniforms.set("LineReach", std::min(KXRawLumNoise::kLongestLineReach, settings.range));
    uniforms.set("Last", isLastPass() ? 1 : 0);
    uniforms.set("BlockWide", 255 / mix(15.101f, 2.101f, settings.detail));
    uniforms.set("BlockNarrow", 255 / 10.101f);
    uniforms.set("LineWide", 255 / mix(25.101f, 2.101f, settings.detail));
    uniforms.set("LineNarrow", 255 / 40.101f);
    uniforms.set("Contrast", settings.contrast);
}

std::string KXCoreFilterRAWLumNoise::graphvizInfo() const
{
    const KXRawLumNoise::Settings settings = settingsOf(*this);
    return KXUtilsFormat("step:%d,direction:%d,strength:%.2f,range:%d", mStep, mDirection, settings.strength,
                         settings.range);
}

int KXCoreFilterRAWLumNoise::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    __KXImage* source = inputPixels(isLastPass() ? 1 : 0);
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadFormat);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    if (!isLastPass())
        return KX_LOGGED(KXImageBlit(source, area, destination, area));

    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    KX_REQUIRE(proxy, kKXErrNoObject);
    const KXRawCancelFlag cancel(progress);
    const auto input = yCbCrInput(source, kFloat16Range, cancel);
    const auto stage = stageAfter<KXRawLumNoise>(input.get(), proxy.get(), cancel);
    const KXRawFilter::Buffer<float> pixels = stage->pull<float>(area);
    KX_TRY(pullResult(bool(pixels), cancel));
    return KX_LOGGED(floatToFloat16(pixels.get(), area, destination, 0.5f));
}
