#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSharpening.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterNoiseReduction.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenHighPass.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenProgressive.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterUnsharpMask.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterRadialZoomBlur.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterProtectColors.h"

namespace {

/// The last item whose filter is a `Filter`.
template <class Filter>
KXCoreStackItem* itemOf(const KXCoreStackBundle& bundle)
{
    KXCoreStackItem* found = nullptr;
    for (int i = 0; i < bundle.childCount(); ++i) {
        KXCoreStackItem* const item = bundle.stackItemAtIndex(i);
        if (item && dynamic_cast<Filter*>(item->filter()))
            found = item;
    }
    return found;
}

template <class Filter>
Filter* filterOf(const KXCoreStackBundle& bundle)
{
    KXCoreStackItem* const item = itemOf<Filter>(bundle);
    return item ? static_cast<Filter*>(item->filter()) : nullptr;
}

bool isEnabled(const KXCoreStackItem* item)
{
    return item && item->enabled();
}

void enable(KXCoreStackItem* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

/// `filter` over `input`, at the render's scale; the input when it makes nothing.
KXSharedPtrCpp<KXCoreImage> run(KXCoreFilter* filter, KXCoreImage* input, const KXCoreStackCreateImageParams& params)
{
    filter->setInputImage(input);
    filter->setScaleFactor(params.completeScaleFactor());
    KXSharedPtrCpp<KXCoreImage> output = filter->outputImage();
    return output ? output : KXRetain(input);
}

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleSharpening::kKind {
    .classIDs = {PCModel::kBundleSharpening},
    .className = "KXCoreStackBundleSharpening",
    .items = {{"KXCoreFilterSharpenHighPass"},
              {"KXCoreFilterSharpenProgressive"},
              {"KXCoreFilterUnsharpMask"},
              {"KXCoreFilterProtectColors"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleSharpening);

const KXCoreStackBundleKind KXCoreStackBundleNoiseReduction::kKind {
    .classIDs = {PCModel::kBundleNoiseReduction},
    .className = "KXCoreStackBundleNoiseReduction",
    .items = {{"KXCoreFilterNoiseReduction"}, {"KXCoreFilterBlendingOptions"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleNoiseReduction);

const KXCoreStackBundleKind KXCoreStackBundleBlur::kKind {
    .classIDs = {"bundle_blur"},
    .className = "KXCoreStackBundleBlur",
    .items = {{"KXCoreFilterGaussianBlur"},
              {"KXCoreFilterMotionBlur"},
              {"KXCoreFilterRadialBlur"},
              {"KXCoreFilterSurfaceBlur"},
              {"KXCoreFilterBoxBlur"},
              {"KXCoreFilterRadialZoomBlur"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleBlur);

// Sharpening.

KXCoreStackItem* KXCoreStackBundleSharpening::getProgressiveStackItem() const
{
    return itemOf<KXCoreFilterSharpenProgressive>(*this);
}

KXCoreStackItem* KXCoreStackBundleSharpening::getUnsharpMaskStackItem() const
{
    return itemOf<KXCoreFilterUnsharpMask>(*this);
}

KXCoreStackItem* KXCoreStackBundleSharpening::getHighPassStackItem() const
{
    return itemOf<KXCoreFilterSharpenHighPass>(*this);
}

KXCoreStackItem* KXCoreStackBundleSharpening::getProtectColorsStackItem() const
{
    return itemOf<KXCoreFilterProtectColors>(*this);
}

bool KXCoreStackBundleSharpening::isProgressiveFilterEnabled() const
{
    return isEnabled(getProgressiveStackItem());
}

bool KXCoreStackBundleSharpening::isUnsharpMaskFilterEnabled() const
{
    return isEnabled(getUnsharpMaskStackItem());
}

bool KXCoreStackBundleSharpening::isHighPassFilterEnabled() const
{
    return isEnabled(getHighPassStackItem());
}

void KXCoreStackBundleSharpening::setProgressiveFilterEnabled(bool enabled)
{
    enable(getProgressiveStackItem(), enabled);
}

void KXCoreStackBundleSharpening::setUnsharpMaskFilterEnabled(bool enabled)
{
    enable(getUnsharpMaskStackItem(), enabled);
}

void KXCoreStackBundleSharpening::setHighPassFilterEnabled(bool enabled)
{
    enable(getHighPassStackItem(), enabled);
}

void KXCoreStackBundleSharpening::initDefaults()
{
    setHighPassFilterEnabled(false);
    setProgressiveFilterEnabled(true);
    setUnsharpMaskFilterEnabled(false);
    enable(getProtectColorsStackItem(), true);
}

int KXCoreStackBundleSharpening::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleSharpening::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    initDefaults();
    return kKXNoError;
}

bool KXCoreStackBundleSharpening::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleSharpening*>(&other);
    return that && KXCoreStackBundle::operator==(other) && isHighPassFilterEnabled() == that->isHighPassFilterEnabled()
        && isProgressiveFilterEnabled() == that->isProgressiveFilterEnabled()
        && isUnsharpMaskFilterEnabled() == that->isUnsharpMaskFilterEnabled();
}

int KXCoreStackBundleSharpening::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                    KXCoreImage*& out)
{
    out = nullptr;
    KX_TRY(prepareToCreateImage(params));
    if (!input)
        return KX_LOGGED(kKXErrBadParam);
    KXCoreStackItem* const protect = getProtectColorsStackItem();
    KXSharedPtrCpp<KXCoreImage> current = KXRetain(input);
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item || item == protect || !item->enabled() || !item->filter())
            continue;
        current = run(item->filter(), current, params);
    }
    auto* const filter = protect ? dynamic_cast<KXCoreFilterProtectColors*>(protect->filter()) : nullptr;
    if (filter) {
        filter->setInputImageAtIndex(0, input);
        filter->setInputImageAtIndex(1, current);
        filter->setScaleFactor(params.completeScaleFactor());
        if (KXSharedPtrCpp<KXCoreImage> protectedImage = filter->outputImage())
            current = std::move(protectedImage);
        else
            current = KXRetain(input);
    }
    out = current.detach();
    return kKXNoError;
}

// Noise reduction.

bool KXCoreStackBundleNoiseReduction::operator==(const KXCoreStackBundle& other) const
{
    return dynamic_cast<const KXCoreStackBundleNoiseReduction*>(&other) && KXCoreStackBundle::operator==(other);
}

bool KXCoreStackBundleNoiseReduction::setShowEdgesOnly(bool show)
{
    KXCoreStackItem* const item = noiseReductionStackItem();
    auto* const filter = item ? dynamic_cast<KXCoreFilterNoiseReduction*>(item->filter()) : nullptr;
    if (!filter || item->paramBool(kKXNoiseReductionShowEdgesOnly) == show)
        return false;
    item->setParamBool(kKXNoiseReductionShowEdgesOnly, show);
    filter->setShowEdgesOnly(show);
    return true;
}

bool KXCoreStackBundleNoiseReduction::setShowLumaOnly(bool show)
{
    KXCoreStackItem* const item = noiseReductionStackItem();
    auto* const filter = item ? dynamic_cast<KXCoreFilterNoiseReduction*>(item->filter()) : nullptr;
    if (!filter || item->paramBool(kKXNoiseReductionShowLumaOnly) == show)
        return false;
    item->setParamBool(kKXNoiseReductionShowLumaOnly, show);
    filter->setShowLumaOnly(show);
    return true;
}

void KXCoreStackBundleNoiseReduction::setBlendApplyColor(const KXColor& color)
{
    KXCoreStackItem* const item = blendingOptionsStackItem();
    if (!item || !dynamic_cast<KXCoreFilterBlendingOptions*>(item->filter()))
        return;
    item->setParamInt(kKXBlendingOptionsApplyType, KXCoreFilterBlendingOptions::kApplyColor);
    item->setParamKXVec3F(kKXBlendingOptionsApplyColor, color.rgbF());
}

int KXCoreStackBundleNoiseReduction::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                        KXCoreImage*& out)
{
    out = nullptr;
    prepareToCreateImage(params);
    if (!input)
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> current = KXRetain(input);
    KXCoreFilterBlendingOptions* blend = nullptr;
    for (int i = 0; i < childCount() && !blend; ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item || !item->enabled() || !item->filter())
            continue;
        if ((blend = dynamic_cast<KXCoreFilterBlendingOptions*>(item->filter())))
            break;
        current = run(item->filter(), current, params);
    }
    if (blend) {
        blend->setInputImageAtIndex(0, current);
        blend->setInputImageAtIndex(1, input);
        blend->setScaleFactor(params.completeScaleFactor());
        KXSharedPtrCpp<KXCoreImage> blended = blend->outputImage();
        current = blended ? std::move(blended) : KXRetain(input);
    }
    out = current.detach();
    return kKXNoError;
}

// Blur.

KXCoreStackItem* KXCoreStackBundleBlur::gaussianBlurStackItem() const
{
    return itemOf<KXCoreFilterGaussianBlur>(*this);
}

KXCoreStackItem* KXCoreStackBundleBlur::motionBlurStackItem() const
{
    return itemOf<KXCoreFilterMotionBlur>(*this);
}

KXCoreStackItem* KXCoreStackBundleBlur::radialBlurStackItem() const
{
    return itemOf<KXCoreFilterRadialBlur>(*this);
}

KXCoreStackItem* KXCoreStackBundleBlur::radialZoomBlurStackItem() const
{
    return itemOf<KXCoreFilterRadialZoomBlur>(*this);
}

KXCoreStackItem* KXCoreStackBundleBlur::surfaceBlurStackItem() const
{
    return itemOf<KXCoreFilterSurfaceBlur>(*this);
}

KXCoreStackItem* KXCoreStackBundleBlur::boxBlurStackItem() const
{
    return itemOf<KXCoreFilterBoxBlur>(*this);
}

bool KXCoreStackBundleBlur::isGaussianBlurFilterEnabled() const
{
    return isEnabled(gaussianBlurStackItem());
}

bool KXCoreStackBundleBlur::isMotionBlurFilterEnabled() const
{
    return isEnabled(motionBlurStackItem());
}

bool KXCoreStackBundleBlur::isRadialBlurFilterEnabled() const
{
    return isEnabled(radialBlurStackItem());
}

bool KXCoreStackBundleBlur::isRadialZoomBlurFilterEnabled() const
{
    return isEnabled(radialZoomBlurStackItem());
}

bool KXCoreStackBundleBlur::isSurfaceBlurFilterEnabled() const
{
    return isEnabled(surfaceBlurStackItem());
}

bool KXCoreStackBundleBlur::isBoxBlurFilterEnabled() const
{
    return isEnabled(boxBlurStackItem());
}

void KXCoreStackBundleBlur::setGaussianBlurFilterEnabled(bool enabled)
{
    enable(gaussianBlurStackItem(), enabled);
}

void KXCoreStackBundleBlur::setMotionBlurFilterEnabled(bool enabled)
{
    enable(motionBlurStackItem(), enabled);
}

void KXCoreStackBundleBlur::setRadialBlurFilterEnabled(bool enabled)
{
    enable(radialBlurStackItem(), enabled);
}

void KXCoreStackBundleBlur::setRadialZoomBlurFilterEnabled(bool enabled)
{
    enable(radialZoomBlurStackItem(), enabled);
}

void KXCoreStackBundleBlur::setSurfaceBlurFilterEnabled(bool enabled)
{
    enable(surfaceBlurStackItem(), enabled);
}

void KXCoreStackBundleBlur::setBoxBlurFilterEnabled(bool enabled)
{
    enable(boxBlurStackItem(), enabled);
}

void KXCoreStackBundleBlur::setBlurCenterPoint(float x, float y)
{
    if (KXCoreStackItem* const radial = radialBlurStackItem()) {
        radial->setParamFloat(kKXRadialBlurCenterX, x);
        radial->setParamFloat(kKXRadialBlurCenterY, y);
    }
    if (KXCoreStackItem* const zoom = radialZoomBlurStackItem()) {
        zoom->setParamFloat(kKXRadialZoomBlurCenterX, x);
        zoom->setParamFloat(kKXRadialZoomBlurCenterY, y);
    }
}

int KXCoreStackBundleBlur::updateBundle()
{
    if (radialZoomBlurStackItem())
        return kKXNoError;
    const KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
    KX_TRY(item->initialize(CFSTR("KXCoreFilterRadialZoomBlur"), nullptr));
    KX_TRY(insertNodeAtIndex(item, -1));
    item->setEnabled(false);
    return kKXNoError;
}

void KXCoreStackBundleBlur::initDefaults()
{
    setGaussianBlurFilterEnabled(true);
    setMotionBlurFilterEnabled(false);
    setRadialBlurFilterEnabled(false);
    setRadialZoomBlurFilterEnabled(false);
    setSurfaceBlurFilterEnabled(false);
    setBoxBlurFilterEnabled(false);
}

int KXCoreStackBundleBlur::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    KX_TRY(updateBundle());
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleBlur::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    return updateBundle();
}

int KXCoreStackBundleBlur::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    return updateBundle();
}

int KXCoreStackBundleBlur::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    KX_TRY(updateBundle());
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleBlur::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    return updateBundle();
}

bool KXCoreStackBundleBlur::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleBlur*>(&other);
    return that && KXCoreStackBundle::operator==(other)
        && isGaussianBlurFilterEnabled() == that->isGaussianBlurFilterEnabled()
        && isMotionBlurFilterEnabled() == that->isMotionBlurFilterEnabled()
        && isRadialBlurFilterEnabled() == that->isRadialBlurFilterEnabled()
        && isRadialZoomBlurFilterEnabled() == that->isRadialZoomBlurFilterEnabled()
        && isSurfaceBlurFilterEnabled() == that->isSurfaceBlurFilterEnabled()
        && isBoxBlurFilterEnabled() == that->isBoxBlurFilterEnabled();
}

int KXCoreStackBundleBlur::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                              KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrCpp<KXCoreImage> current;
    KX_TRY(KXCoreStackBundle::createFiltersImage(params, input, current.outRef()));
    int smoothing = 0;
    if (isMotionBlurFilterEnabled())
        smoothing = filterOf<KXCoreFilterMotionBlur>(*this)->smoothing();
    else if (isRadialBlurFilterEnabled())
        smoothing = filterOf<KXCoreFilterRadialBlur>(*this)->smoothing();
    else if (isRadialZoomBlurFilterEnabled())
        smoothing = filterOf<KXCoreFilterRadialZoomBlur>(*this)->smoothing();
    if (smoothing > 0 && current) {
        const auto gaussian = KXMakeShared<KXCoreFilterGaussianBlur>(false);
        gaussian->setRadius(float(smoothing));
        current = run(gaussian.get(), current, params);
    }
    out = (current ? current : KXRetain(input)).detach();
    return kKXNoError;
}
