#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColorMath.h"

#include <cmath>

namespace {

/// How close in hue a colour must come, at a range of 1, as in the kernel. The hue distance doesn't wrap around.
constexpr float kHueReach = 0.35f;

KXFilterParam colorParam(CFStringRef key, const char* displayName, _KXVec3F initial, const char* uniform)
{
    return typedParam<_KXVec3F>(
        key, displayName, "KXVec3F",
        {.initial = initial, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}, .uniform = uniform});
}

} // namespace

const KXFilterDefinition KXCoreFilterReplaceColor::kDefinition {
    .className = "KXCoreFilterReplaceColor",
    .displayName = "Photo",
    .name = "ReplaceColor",
    .params = {
        colorParam(kKXReplaceColorSourceColor, "Source Color", {0, 0, 1}, "uSourceColor"),
        floatParam(kKXReplaceColorSourceColorRange, "Source Color Range",
                   {.initial = 0.1f, .identity = 0, .min = 0, .max = 1, .uniform = "uSourceColorRange"}),
        colorParam(kKXReplaceColorDestinationColor, "Dest Color", {1, 0, 0}, "uDestColor"),
        floatParam(kKXReplaceColorAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(ReplaceColor_frag),
};

KX_REGISTER_FILTER(KXCoreFilterReplaceColor);

KXCoreFilterReplaceColor::KXCoreFilterReplaceColor() = default;
KXCoreFilterReplaceColor::~KXCoreFilterReplaceColor() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterReplaceColor::outputImage()
{
    KXCoreImage* input = inputImage();
    KXCoreFilterPhoto* photo = nullptr;
    if (!input || makePhotoFilter(photo) != kKXNoError)
        return nullptr;
    photo->setColor1Amount(amount());
    photo->setColor1(destColor());
    photo->setBlendModeType(kPhotoFilterBlendColor);
    photo->setInputImage(input);
    const KXSharedPtrCpp<KXCoreImage> tinted = photo->outputImage();
    KXCoreFilterBlendingOptions* blending = nullptr;
    if (!tinted || makeBlendingOptionFilter(blending) != kKXNoError)
        return nullptr;
    blending->setParamInt(kKXBlendingOptionsApplyType, KXCoreFilterBlendingOptions::kApplyColor);
    blending->setApplyColor(sourceColor());
    blending->setApplyRange(sourceColorRange());
    blending->setBelowImage(input);
    blending->setInputImageAtIndex(0, tinted.get());
    return blending->outputImage();
}

int KXCoreFilterReplaceColor::makePhotoFilter(KXCoreFilterPhoto*& filter)
{
    if (!mPhoto)
        setPhotoFilter(KXMakeShared<KXCoreFilterPhoto>().get());
    filter = mPhoto.get();
    return filter ? kKXNoError : KX_LOGGED(kKXErrMemory);
}

int KXCoreFilterReplaceColor::makeBlendingOptionFilter(KXCoreFilterBlendingOptions*& filter)
{
    if (!mBlending)
        setBlendingOptionsFilter(KXMakeShared<KXCoreFilterBlendingOptions>().get());
    filter = mBlending.get();
    return filter ? kKXNoError : KX_LOGGED(kKXErrMemory);
}

void KXCoreFilterReplaceColor::setPhotoFilter(KXCoreFilterPhoto* filter)
{
    mPhoto = KXSharedPtrCpp<KXCoreFilterPhoto>::retain(filter);
}

void KXCoreFilterReplaceColor::setBlendingOptionsFilter(KXCoreFilterBlendingOptions* filter)
{
    mBlending = KXSharedPtrCpp<KXCoreFilterBlendingOptions>::retain(filter);
}

std::string KXCoreFilterReplaceColor::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("REPLACE COLOR <%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         inputImage(), extent.x, extent.y, extent.width, extent.height);
}

int KXCoreFilterReplaceColor::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* pixels = inputPixels();
    KX_REQUIRE(pixels, kKXErrGeneric);
    if (KXImageGetColorSpaceType(pixels) != kKXColorSpaceTypeRGB)
        return kKXErrBadFormat;
    // The kernel's steps: a colour near the source's hue takes the destination's hue and saturation, keeping its
    // brightness.
    const float fussiness = kHueReach * 0.5f * sourceColorRange();
    const _KXVec3F from = sourceColor();
    const _KXVec3F to = destColor();
    const glm::vec3 sourceHsb = KXColorMath::RGB2HSB({from.x, from.y, from.z});
    const glm::vec3 targetHsb = KXColorMath::RGB2HSB({to.x, to.y, to.z});
    return KX_LOGGED(KXImageMapPixels(pixels, destination, KXRectFToKXRectISQ(rect), nullptr, [&](_KXVec4F pixel) {
        const glm::vec3 hsb = KXColorMath::RGB2HSB({pixel.x, pixel.y, pixel.z});
        const float d = fussiness > 0 ? std::abs(hsb.x - sourceHsb.x) / fussiness : 2.0f;
        const float v = d < 1 ? 1 - KXColorMath::SafeSmoothstep(0, 1, d) : 0.0f;
        const glm::vec3 rgb
            = KXColorMath::HSB2RGB({std::lerp(hsb.x, targetHsb.x, v), std::lerp(hsb.y, targetHsb.y, v), hsb.z});
        return _KXVec4F {rgb.x, rgb.y, rgb.z, pixel.w};
    }));
}
