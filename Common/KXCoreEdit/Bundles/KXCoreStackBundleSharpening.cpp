/*
 * Runs the sharpening, noise reduction and blur bundles, whose effects are child stack items with
 * an enabled flag each. Sharpening and blur keep references to their children, which updateBundle
 * finds by filter type; loading, resetting and initializing call it after the base class has done
 * its part, and only the last two then set default switches. Rendering goes through the enabled
 * children and ends with a step of the bundle's own: colour protection for sharpening, a blend
 * with the input for noise reduction, and an extra smoothing pass for some blurs.
 */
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

// A child that was not found counts as switched off, so the queries below need no null test.
bool isEnabled(const KXCoreStackItem* item)
{
    return item && item->enabled();
}

// Without an item the request is dropped, not remembered: a child found by a later scan keeps the
// flag it has.
void enable(KXCoreStackItem* item, bool enabled)
{
    if (item)
        item->setEnabled(enabled);
}

// The item must not be null, which the scans check first. An item without a filter gives false,
// since a dynamic_cast of a null pointer is null.
template <class Filter>
bool hasFilter(const KXCoreStackItem* item)
{
    return dynamic_cast<Filter*>(item->filter());
}

/// `filter` over `input`, at the render's scale; the input when it makes nothing.
KXSharedPtrCpp<KXCoreImage> run(KXCoreFilter* filter, KXCoreImage* input, const KXCoreStackCreateImageParams& params)
{
    filter->setInputImage(input);
    // The filter belongs to the stack item and outlives this render, so the scale is set on every
    // run and never taken over from an earlier one.
    filter->setScaleFactor(params.completeScaleFactor());
    KXSharedPtrCpp<KXCoreImage> output = filter->outputImage();
    return output ? output : KXRetain(input);
}

} // namespace

// updateBundle has one branch for each of these four types. A filter added here also needs a
// branch and a reference there before it can have a switch like the others.
const KXCoreStackBundleKind KXCoreStackBundleSharpening::kKind {
    .classIDs = {PCModel::kBundleSharpening},
    .className = "KXCoreStackBundleSharpening",
    .items = {{"KXCoreFilterSharpenHighPass"},
              {"KXCoreFilterSharpenProgressive"},
              {"KXCoreFilterUnsharpMask"},
              {"KXCoreFilterProtectColors"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleSharpening);

// The blending options come last for a reason: createFiltersImage stops at the first enabled
// blending item, so a filter listed after it would not run.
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

void KXCoreStackBundleSharpening::setProgressiveStackItem(KXCoreStackItem* item)
{
    // The bundle holds a reference of its own, so the item stays valid even if it leaves the child
    // list. The price is that the reference can be out of date until the next updateBundle.
    mProgressiveItem = KXRetain(item);
}

void KXCoreStackBundleSharpening::setUnsharpMaskStackItem(KXCoreStackItem* item)
{
    mUnsharpMaskItem = KXRetain(item);
}

void KXCoreStackBundleSharpening::setHighPassStackItem(KXCoreStackItem* item)
{
    mHighPassItem = KXRetain(item);
}

void KXCoreStackBundleSharpening::setProtectColorsStackItem(KXCoreStackItem* item)
{
    mProtectColorsItem = KXRetain(item);
}

// Finds the children by the type of their filter and not by position, so their order doesn't
// matter. If two children have the same type, the later one is kept; if a type is missing, its
// earlier reference stays.
void KXCoreStackBundleSharpening::updateBundle()
{
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item)
            continue;
        if (hasFilter<KXCoreFilterSharpenProgressive>(item))
            setProgressiveStackItem(item);
        else if (hasFilter<KXCoreFilterUnsharpMask>(item))
            setUnsharpMaskStackItem(item);
        else if (hasFilter<KXCoreFilterSharpenHighPass>(item))
            setHighPassStackItem(item);
        else if (hasFilter<KXCoreFilterProtectColors>(item))
            setProtectColorsStackItem(item);
    }
}

// Scans only while the reference is null. If the bundle has no such child, the result is still
// null after the scan, and the next call scans again.
KXCoreStackItem* KXCoreStackBundleSharpening::getProgressiveStackItem()
{
    if (!mProgressiveItem)
        updateBundle();
    return mProgressiveItem;
}

KXCoreStackItem* KXCoreStackBundleSharpening::getUnsharpMaskStackItem()
{
    if (!mUnsharpMaskItem)
        updateBundle();
    return mUnsharpMaskItem;
}

KXCoreStackItem* KXCoreStackBundleSharpening::getHighPassStackItem()
{
    if (!mHighPassItem)
        updateBundle();
    return mHighPassItem;
}

KXCoreStackItem* KXCoreStackBundleSharpening::getProtectColorsStackItem()
{
    if (!mProtectColorsItem)
        updateBundle();
    return mProtectColorsItem;
}

// Being const, this reads the stored reference and never scans. Until updateBundle has found the
// child, the answer is false whatever the child's own flag says.
bool KXCoreStackBundleSharpening::isProgressiveFilterEnabled() const
{
    return isEnabled(mProgressiveItem);
}

bool KXCoreStackBundleSharpening::isUnsharpMaskFilterEnabled() const
{
    return isEnabled(mUnsharpMaskItem);
}

bool KXCoreStackBundleSharpening::isHighPassFilterEnabled() const
{
    return isEnabled(mHighPassItem);
}

void KXCoreStackBundleSharpening::setProgressiveFilterEnabled(bool enabled)
{
    enable(mProgressiveItem, enabled);
}

void KXCoreStackBundleSharpening::setUnsharpMaskFilterEnabled(bool enabled)
{
    enable(mUnsharpMaskItem, enabled);
}

void KXCoreStackBundleSharpening::setHighPassFilterEnabled(bool enabled)
{
    enable(mHighPassItem, enabled);
}

// Needs updateBundle to have run, because the switches act on the stored references and do nothing
// while those are null.
void KXCoreStackBundleSharpening::initDefaults()
{
    setHighPassFilterEnabled(false);
    setProgressiveFilterEnabled(true);
    setUnsharpMaskFilterEnabled(false);
    enable(mProtectColorsItem, true);
}

int KXCoreStackBundleSharpening::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    // The scan comes between the base's reset and the defaults, so that the switches are set on
    // the children that the bundle has after the reset.
    updateBundle();
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleSharpening::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    updateBundle();
    return kKXNoError;
}

int KXCoreStackBundleSharpening::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    // Only the references are refreshed. Calling initDefaults here as well would overwrite the
    // loaded switches, so a bundle saved with the unsharp mask on would come back with progressive
    // sharpening.
    updateBundle();
    return kKXNoError;
}

int KXCoreStackBundleSharpening::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    updateBundle();
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleSharpening::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    updateBundle();
    return kKXNoError;
}

// The switches are read through the stored references, so a child that was not found compares
// equal to one that is switched off. For another bundle type the cast gives null and the chain of
// tests ends there.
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
    // Cleared first, so that an early return on an error leaves the caller with null and not with
    // an old pointer.
    out = nullptr;
    // The base chain leaves disabled items out, so the protection runs only once, after it, over both images.
    enable(mProtectColorsItem, false);
    KXSharedPtrCpp<KXCoreImage> sharpened;
    KX_TRY(KXCoreStackBundle::createFiltersImage(params, input, sharpened.outRef()));
    enable(mProtectColorsItem, true);
    KXSharedPtrCpp<KXCoreImage> result = sharpened;
    // Without a protection child the sharpened image goes out as it is.
    if (KXCoreFilter* const protect = itemFilter(mProtectColorsItem)) {
        // The two inputs have fixed places: the untouched input at index 0 and the sharpened image
        // at index 1. The base chain passes one image along, so it couldn't supply this pair.
        protect->setInputImageAtIndex(1, sharpened);
        protect->setInputImageAtIndex(0, input);
        protect->setScaleFactor(params.completeScaleFactor());
        result = protect->outputImage();
        // The fallback is the input and not the sharpened image, so when the protection makes
        // nothing, the sharpening is dropped too.
        if (!result)
            result = KXRetain(input);
    }
    out = result.detach();
    return kKXNoError;
}

// Noise reduction.

bool KXCoreStackBundleNoiseReduction::operator==(const KXCoreStackBundle& other) const
{
    // Adds only the type test; the comparison of the contents is left to the base.
    return dynamic_cast<const KXCoreStackBundleNoiseReduction*>(&other) && KXCoreStackBundle::operator==(other);
}

bool KXCoreStackBundleNoiseReduction::setShowEdgesOnly(bool show)
{
    KXCoreStackItem* const item = noiseReductionStackItem();
    auto* const filter = item ? dynamic_cast<KXCoreFilterNoiseReduction*>(item->filter()) : nullptr;
    // Returns false when there is no noise reduction filter or the flag already has this value, so
    // true means that something changed.
    if (!filter || item->paramBool(kKXNoiseReductionShowEdgesOnly) == show)
        return false;
    // The flag is kept in two places. The test above reads the item's parameter, so setting the
    // filter alone would make the next call misjudge whether anything changes.
    item->setParamBool(kKXNoiseReductionShowEdgesOnly, show);
    filter->setShowEdgesOnly(show);
    return true;
}

// Works like setShowEdgesOnly. Neither method clears the other's flag, so both can be on at once.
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
    // The apply type is switched together with the colour, so that a type chosen earlier doesn't
    // stay in force.
    item->setParamInt(kKXBlendingOptionsApplyType, KXCoreFilterBlendingOptions::kApplyColor);
    item->setParamKXVec3F(kKXBlendingOptionsApplyColor, color.rgbF());
}

int KXCoreStackBundleNoiseReduction::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                        KXCoreImage*& out)
{
    out = nullptr;
    // The loop below replaces the base's createFiltersImage, so this method makes the call itself.
    prepareToCreateImage(params);
    // Refused before any filter runs, because the input is needed again at the end, as the second
    // image of the blend and as the fallback.
    if (!input)
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> current = KXRetain(input);
    KXCoreFilterBlendingOptions* blend = nullptr;
    // Each enabled filter takes the output of the one before. The first enabled blending item ends
    // the loop and is kept for the step below; if it is disabled, the loop passes over it and the
    // filtered image goes out unblended.
    for (int i = 0; i < childCount() && !blend; ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item || !item->enabled() || !item->filter())
            continue;
        if ((blend = dynamic_cast<KXCoreFilterBlendingOptions*>(item->filter())))
            break;
        current = run(item->filter(), current, params);
    }
    if (blend) {
        // The blend takes the filtered image at index 0 and the original at index 1. The helper
        // run sets a single input, which is why the blend can't be one more link in the loop.
        blend->setInputImageAtIndex(0, current);
        blend->setInputImageAtIndex(1, input);
        blend->setScaleFactor(params.completeScaleFactor());
        KXSharedPtrCpp<KXCoreImage> blended = blend->outputImage();
        // If the blend makes nothing, the original goes out and the noise reduction is lost with
        // it.
        current = blended ? std::move(blended) : KXRetain(input);
    }
    out = current.detach();
    return kKXNoError;
}

// Blur.

void KXCoreStackBundleBlur::setGaussianBlurStackItem(KXCoreStackItem* item)
{
    mGaussianBlurItem = KXRetain(item);
}

void KXCoreStackBundleBlur::setMotionBlurStackItem(KXCoreStackItem* item)
{
    mMotionBlurItem = KXRetain(item);
}

void KXCoreStackBundleBlur::setRadialBlurStackItem(KXCoreStackItem* item)
{
    mRadialBlurItem = KXRetain(item);
}

void KXCoreStackBundleBlur::setRadialZoomBlurStackItem(KXCoreStackItem* item)
{
    mRadialZoomBlurItem = KXRetain(item);
}

void KXCoreStackBundleBlur::setSurfaceBlurStackItem(KXCoreStackItem* item)
{
    mSurfaceBlurItem = KXRetain(item);
}

void KXCoreStackBundleBlur::setBoxBlurStackItem(KXCoreStackItem* item)
{
    mBoxBlurItem = KXRetain(item);
}

bool KXCoreStackBundleBlur::isGaussianBlurFilterEnabled() const
{
    return isEnabled(mGaussianBlurItem);
}

bool KXCoreStackBundleBlur::isMotionBlurFilterEnabled() const
{
    return isEnabled(mMotionBlurItem);
}

bool KXCoreStackBundleBlur::isRadialBlurFilterEnabled() const
{
    return isEnabled(mRadialBlurItem);
}

bool KXCoreStackBundleBlur::isRadialZoomBlurFilterEnabled() const
{
    return isEnabled(mRadialZoomBlurItem);
}

bool KXCoreStackBundleBlur::isSurfaceBlurFilterEnabled() const
{
    return isEnabled(mSurfaceBlurItem);
}

bool KXCoreStackBundleBlur::isBoxBlurFilterEnabled() const
{
    return isEnabled(mBoxBlurItem);
}

void KXCoreStackBundleBlur::setGaussianBlurFilterEnabled(bool enabled)
{
    enable(mGaussianBlurItem, enabled);
}

void KXCoreStackBundleBlur::setMotionBlurFilterEnabled(bool enabled)
{
    enable(mMotionBlurItem, enabled);
}

void KXCoreStackBundleBlur::setRadialBlurFilterEnabled(bool enabled)
{
    enable(mRadialBlurItem, enabled);
}

void KXCoreStackBundleBlur::setRadialZoomBlurFilterEnabled(bool enabled)
{
    enable(mRadialZoomBlurItem, enabled);
}

void KXCoreStackBundleBlur::setSurfaceBlurFilterEnabled(bool enabled)
{
    enable(mSurfaceBlurItem, enabled);
}

void KXCoreStackBundleBlur::setBoxBlurFilterEnabled(bool enabled)
{
    enable(mBoxBlurItem, enabled);
}

// Both blurs get the same centre whether they are enabled or not, so the point stays put when one
// is switched off and the other on.
void KXCoreStackBundleBlur::setBlurCenterPoint(float x, float y)
{
    if (mRadialBlurItem) {
        mRadialBlurItem->setParamFloat(kKXRadialBlurCenterX, x);
        mRadialBlurItem->setParamFloat(kKXRadialBlurCenterY, y);
    }
    if (mRadialZoomBlurItem) {
        mRadialZoomBlurItem->setParamFloat(kKXRadialZoomBlurCenterX, x);
        mRadialZoomBlurItem->setParamFloat(kKXRadialZoomBlurCenterY, y);
    }
}

// Works by filter type like the scan of the sharpening bundle, but can also change the child list:
// it adds a radial zoom blur when it has no reference to one.
void KXCoreStackBundleBlur::updateBundle()
{
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        if (!item)
            continue;
        if (hasFilter<KXCoreFilterGaussianBlur>(item))
            setGaussianBlurStackItem(item);
        else if (hasFilter<KXCoreFilterMotionBlur>(item))
            setMotionBlurStackItem(item);
        else if (hasFilter<KXCoreFilterRadialBlur>(item))
            setRadialBlurStackItem(item);
        else if (hasFilter<KXCoreFilterRadialZoomBlur>(item))
            setRadialZoomBlurStackItem(item);
        else if (hasFilter<KXCoreFilterSurfaceBlur>(item))
            setSurfaceBlurStackItem(item);
        else if (hasFilter<KXCoreFilterBoxBlur>(item))
            setBoxBlurStackItem(item);
    }
    // Once the item has been found or added, later scans return here, so repeated calls don't add
    // a second one.
    if (mRadialZoomBlurItem)
        return;
    // Archives written before the radial zoom blur existed have five items.
    const KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
    (void)KX_LOGGED(item->initialize(CFSTR("KXCoreFilterRadialZoomBlur"), nullptr));
    (void)KX_LOGGED(insertNodeAtIndex(item, -1));
    // Switched off, so that a photo saved without this blur looks the same after loading.
    item->setEnabled(false);
    setRadialZoomBlurStackItem(item);
}

// Leaves the Gaussian blur as the only one on. The setters don't exclude one another, so a caller
// that changes the kind of blur must switch the old one off as well.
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
    // Must come before the defaults, since it may add the radial zoom item whose switch they set.
    updateBundle();
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleBlur::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    updateBundle();
    return kKXNoError;
}

int KXCoreStackBundleBlur::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    // No defaults follow, or a saved motion blur would come back as a Gaussian one.
    updateBundle();
    return kKXNoError;
}

int KXCoreStackBundleBlur::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    updateBundle();
    initDefaults();
    return kKXNoError;
}

int KXCoreStackBundleBlur::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    updateBundle();
    return kKXNoError;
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
    // Only the first enabled blur of the three decides. With motion at 3 and radial at 8, both on,
    // the value is 3. Gaussian, surface and box blur add no smoothing, so with those alone it
    // stays 0.
    int smoothing = 0;
    // An enabled flag implies that the item exists. The static casts rely on updateBundle, which
    // stores an item only under the type that its filter has.
    if (isMotionBlurFilterEnabled())
        smoothing = static_cast<KXCoreFilterMotionBlur*>(itemFilter(mMotionBlurItem))->smoothing();
    else if (isRadialBlurFilterEnabled())
        smoothing = static_cast<KXCoreFilterRadialBlur*>(itemFilter(mRadialBlurItem))->smoothing();
    else if (isRadialZoomBlurFilterEnabled())
        smoothing = static_cast<KXCoreFilterRadialZoomBlur*>(itemFilter(mRadialZoomBlurItem))->smoothing();
    if (smoothing > 0) {
        // A temporary filter does the smoothing, so the radius set on the bundle's own Gaussian
        // item isn't touched.
        const auto gaussian = KXMakeShared<KXCoreFilterGaussianBlur>(false);
        gaussian->setScaleFactor(params.completeScaleFactor());
        gaussian->setRadius(float(smoothing));
        gaussian->setInputImage(current);
        current = gaussian->outputImage();
    }
    // Falls back to the input when the chain or the smoothing made nothing, then gives the
    // reference away to the caller.
    out = (current ? current : KXRetain(input)).detach();
    return kKXNoError;
}
