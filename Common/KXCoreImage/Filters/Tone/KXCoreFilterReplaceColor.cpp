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
    if (!input)
        return nullptr;
    if (!mPhoto)
        mPhoto = KXMakeShared<KXCoreFilterPhoto>();
    if (!mBlending)
        mBlending = KXMakeShared<KXCoreFilterBlendingOptions>();
    if (!mPhoto || !mBlending) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    mPhoto->setColor1Amount(amount());
    mPhoto->setColor1(destColor());
    mPhoto->setBlendModeType(kPhotoFilterBlendColor);
    mPhoto->setInputImage(input);
    const KXSharedPtrCpp<KXCoreImage> tinted = mPhoto->outputImage();
    if (!tinted)
        return nullptr;
    mBlending->setParamInt(kKXBlendingOptionsApplyType, KXCoreFilterBlendingOptions::kApplyColor);
    mBlending->setApplyColor(sourceColor());
    mBlending->setApplyRange(sourceColorRange());
    mBlending->setBelowImage(input);
    mBlending->setInputImageAtIndex(0, tinted.get());
    return mBlending->outputImage();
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
    return KX_LOGGED(KXEffectsReplaceColor(source, destination, KXRectFToKXRectISQ(rect), sourceColor(), destColor(),
                                           sourceColorRange()));
}
