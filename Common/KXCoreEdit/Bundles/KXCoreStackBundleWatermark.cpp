#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleWatermark.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"

const KXCoreStackBundleKind KXCoreStackBundleWatermark::kKind {
    .classIDs = {"bundle_watermark_doc"},
    .className = "KXCoreStackBundleWatermark",
    .items = {{"KXCoreFilterWatermark"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleWatermark);

KXCoreStackBundleWatermark::KXCoreStackBundleWatermark()
    : mMips(KXMakeShared<KXCoreStackMips>("not used", false))
{
}

KXCoreStackBundleWatermark::~KXCoreStackBundleWatermark() = default;

KXCoreFilterWatermark::Position KXCoreStackBundleWatermark::position() const
{
    const KXCoreFilterWatermark* filter = wmFilter();
    return filter ? filter->position() : KXCoreFilterWatermark::kCenter;
}

// The setters write the filter's parameters through item 0, as the filter's own setters would, so that the bundle
// hears of the change and its next render places the picture anew.
void KXCoreStackBundleWatermark::setPosition(KXCoreFilterWatermark::Position position)
{
    if (KXCoreStackItem* const item = stackItemAtIndex(0))
        item->setParamInt(kKXWatermarkPosition, position);
}

float KXCoreStackBundleWatermark::inset() const
{
    return itemParamFloat(0, kKXWatermarkInset);
}

void KXCoreStackBundleWatermark::setInset(float inset)
{
    setItemParamFloat(0, kKXWatermarkInset, inset);
}

float KXCoreStackBundleWatermark::opacity() const
{
    return itemParamFloat(0, kKXWatermarkOpacity);
}

void KXCoreStackBundleWatermark::setOpacity(float opacity)
{
    setItemParamFloat(0, kKXWatermarkOpacity, opacity);
}

float KXCoreStackBundleWatermark::size() const
{
    return itemParamFloat(0, kKXWatermarkSize);
}

void KXCoreStackBundleWatermark::setSize(float size)
{
    setItemParamFloat(0, kKXWatermarkSize, size);
}

int KXCoreStackBundleWatermark::setWatermarkImage(const KXQtPath& path)
{
    KXSharedPtrC<__KXImage> pixels;
    KXSharedPtrC<__KXColorProfile> profile;
    if (const int status = KXCoreImageUtils::createImageFromFile(path, true, true, pixels, profile);
        status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = mMips->load(pixels.get()); status != kKXNoError)
        return KX_LOGGED(status);
    invalidateEffectImage();
    return kKXNoError;
}

int KXCoreStackBundleWatermark::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXCoreImage*& out)
{
    out = nullptr;
    // The picture isn't archived: a document reopened before it is given again renders the photo as it is, where an
    // empty pyramid's refusal would fail the whole document. A bundle without its filter has nothing to place.
    KXCoreFilterWatermark* filter = wmFilter();
    if (filter && mMips->isValid()) {
        KXSharedPtrCpp<KXCoreImage> picture;
        bool changed = false;
        if (const int status
            = mMips->imageForMagCopy(params.renderID(), params.completeScaleFactor(), picture, changed);
            status != kKXNoError)
            return KX_LOGGED(status);
        filter->setWatermarkImage(picture.get());
    }
    if (const int status = KXCoreStackBundle::createFiltersImage(params, input, out); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}
