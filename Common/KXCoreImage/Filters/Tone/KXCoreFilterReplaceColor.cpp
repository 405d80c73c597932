#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Platform/Effects/KXEffectsColor.h"

namespace {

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
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrGeneric);
    if (KXImageGetColorSpaceType(source) != kKXColorSpaceTypeRGB)
        return kKXErrBadFormat;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsReplaceColor(source, destination, &integerRect, sourceColor(), destColor(), sourceColorRange()));
}
