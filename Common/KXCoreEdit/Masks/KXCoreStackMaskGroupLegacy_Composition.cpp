/*
 * Renders a legacy mask group by folding its children, from the last one to index 0, into one
 * running image. Flags in createImage see to it that the colour range, levels, and shift and fade
 * steps go in once each, at a place that depends on the kinds of mask met on the way; density and
 * feather follow after the last mask. Each insert helper takes a shared image and returns either
 * the same one, when its settings are neutral, or the output of a filter laid over it. The order
 * of the steps is part of the result, so moving one changes how old edits look. cacheImages takes
 * the same path and drops the final image.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroupLegacy.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"
#include "Platform/Core/KXErrors.h"

// How the older mask format composes its masks: from the base up, with the group-wide colour range and window,
// levels, density, feather, shift and fade inserted where older edits had them.

namespace {

// These keys, like the filter name used further down, are looked up as strings, so a misspelling
// is not caught at build time.
constexpr CFStringRef kAnchorColor = CFSTR("KXCoreFilterColorRangeMaskAnchorColor");
constexpr CFStringRef kTolerance = CFSTR("KXCoreFilterColorRangeMaskTolerance");

// These kinds do not set off the colour range. It goes in above them and is then limited to what
// they selected, which is why createImage remembers having seen one.
bool isTonalMask(const KXCoreStackNode* node)
{
    const QString& classID = node->classID();
    return classID == QLatin1String("mask_bundle_id_luminosity") || classID == QLatin1String("mask_bundle_id_raster")
        || classID == QLatin1String("mask_bundle_id_depth_estimation");
}

// The base colour must not set off the colour range either. The cast accepts derived classes as
// well, unlike the class ID tests beside it.
bool isColorMask(const KXCoreStackNode* node)
{
    return dynamic_cast<const KXCoreStackMaskBundleColor*>(node) != nullptr;
}

bool isInvertMask(const KXCoreStackNode* node)
{
    return dynamic_cast<const KXCoreStackMaskBundleInvert*>(node) != nullptr;
}

// A raster mask is also tonal: it holds back the colour range, and it sets off shift and fade as
// soon as it is composed.
bool isRasterMask(const KXCoreStackNode* node)
{
    return node->classID() == QLatin1String("mask_bundle_id_raster");
}

KXSharedPtrCpp<KXCoreImage> inverted(KXCoreImage* image)
{
    auto invert = KXMakeShared<KXCoreFilterInvert>();
    invert->setInputImage(image);
    return invert->outputImage();
}

} // namespace

// The photo's full-size rectangle at the scale of this render: 4000 by 3000 at 0.25 gives 1000 by
// 750.
_KXRectF KXCoreStackMaskGroupLegacy::scaledImageRect(const KXCoreStackCreateImageParams& params) const
{
    return KXRectFScale(stackCtrlr()->origImageRectAt100(), params.completeScaleFactor());
}

// `out` is null on every early return. On success it carries one reference that the caller owns
// and has to adopt or release.
int KXCoreStackMaskGroupLegacy::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    // Works on a copy, so the legacy flag does not leak into the caller's params.
    KXCoreStackCreateImageParams request(params);
    request.setLegacyMask(true);
    int total = 0;
    // Counted ahead of the main loop because the first progress report already needs the total.
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child); mask && mask->usesPixels())
            ++total;
    }
    // With no child there is not even a base to start from, so the call fails and gives no blank
    // mask.
    KX_REQUIRE(childCount() > 0, kKXErrBadData);

    KXSharedPtrCpp<KXCoreImage> running;
    bool colorRangeDone = false, otherStepsDone = false, shiftAndFadeDone = false, tonalMaskSeen = false;
    // Set when a group-wide step has replaced the running image. An invert reached after that must
    // not reuse an image cached from the earlier input.
    bool changed = false;
    int pixelIndex = 0;
    QString progressText;
    // The last child is the base and index 0 the top, so counting down composes from the bottom
    // up.
    for (int i = childCount() - 1; i >= 0; --i) {
        KXCoreStackMaskBundle* mask = maskAtIndex(i);
        if (!mask)
            continue;
        const bool pixelMask = mask->usesPixels();
        if (pixelMask) {
            progressText = mask->displayName();
            // A non-zero answer ends the render at once and becomes the return value.
            if (const int stop = request.updateDisplayProgress(progressText, pixelIndex, total))
                return KX_LOGGED(stop);
        }
        if (!colorRangeDone) {
            if (isTonalMask(mask))
                tonalMaskSeen = true;
            // The first mask that is neither base colour nor tonal sets off the colour range
            // beneath itself. With colour, luminosity, brush from the bottom up, the range goes in
            // before the brush and is limited to the luminosity result. With colour, brush there
            // is no tonal mask, so `keep` is false and the range starts from white. In version 0
            // an invert does not count and the search goes on.
            if (!isColorMask(mask) && !isTonalMask(mask) && (mMaskVersion > 0 || !isInvertMask(mask))) {
                // `running` still holds the old image while the new one is built, so the two
                // cannot share an address and comparing pointers reliably shows a change.
                KXCoreImage* before = running.get();
                running = insertColorRangeMask(request, running, tonalMaskSeen);
                colorRangeDone = true;
                changed = changed || running.get() != before;
            }
        }
        if (isInvertMask(mask)) {
            // Levels go beneath the inversion here. The same invert has normally just set off the
            // colour range above, so this call is left with the levels alone.
            if (mMaskVersion > 0 && !otherStepsDone) {
                KXCoreImage* before = running.get();
                running = insertAllOtherMasks(request, running, colorRangeDone, colorRangeDone);
                otherStepsDone = true;
                changed = changed || running.get() != before;
            }
            // Its input differs from what it cached.
            if (changed)
                mask->invalidateKey(request.renderID());
        }
        // A cached image replaces the running one, as it stands for the result up to this mask.
        // outputImage lends its pointer, so it is retained; createImage hands over a reference, so
        // that one is adopted. Mixing the two up would leak the image or release it too often.
        if (KXCoreImage* cached = mask->outputImage(request.renderID())) {
            running = KXRetain(cached);
        } else {
            KXCoreImage* image = nullptr;
            KX_TRY(mask->createImage(request, running, image));
            running = KXAdopt(image);
        }
        // Runs right after the first raster mask, so the masks above it are neither shifted nor
        // faded.
        if (!shiftAndFadeDone && isRasterMask(mask)) {
            running = insertShiftAndFade(request, running);
            shiftAndFadeDone = true;
        }
        // Moves on after the mask is composed, so the reported index is the number of finished
        // masks: 0, 1 and 2 of 3 in the loop, then 3 of 3 below.
        if (pixelMask)
            ++pixelIndex;
    }
    // Reports completion under the name of the last pixel mask. Without pixel masks the text is
    // empty and there is nothing to report.
    if (!progressText.isEmpty()) {
        if (const int stop = request.updateDisplayProgress(progressText, pixelIndex, total))
            return KX_LOGGED(stop);
    }
    // Reached when no invert has put in the levels. The colour range also goes in here if no mask
    // set it off, for example when the base colour is the sole child.
    if (!otherStepsDone)
        running = insertAllOtherMasks(request, running, colorRangeDone, tonalMaskSeen);
    // Density follows the levels, so the levels work on the mask before its floor is raised; the
    // feather then softens the combined result.
    running = insertMaskDensity(request, running);
    if (mFeather > 0) {
        auto blur = KXMakeShared<KXCoreFilterGaussianBlur>(false);
        // The ramp gives pixels at 100 %; the blur works at the request's scale.
        blur->setRadius(rampedMaskFeatherAmount(mFeather) * request.completeScaleFactor());
        blur->setInputImage(running);
        running = blur->outputImage();
    }
    // Without a raster mask, shift and fade come last and act on the feathered mask.
    if (!shiftAndFadeDone)
        running = insertShiftAndFade(request, running);
    KX_TRY(KXCoreStackMaskPlaceLikeTheLayer(stackCtrlr(), request, running));
    out = running.detach();
    return kKXNoError;
}

// Two independent steps: the colour range, which needs a valid anchor colour, and the window,
// which needs non-neutral settings and an image. Either can run without the other.
KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskGroupLegacy::insertColorRangeMask(KXCoreStackCreateImageParams& params,
                                                                             KXSharedPtrCpp<KXCoreImage> image,
                                                                             bool keep)
{
    if (maskColorRangeColorValid(mColor)) {
        bool wasInverted = false;
        if (image) {
            // If the outermost filter is an inversion, it is taken off, the range is applied to
            // the image beneath, and the inversion is put back afterwards. Limiting the inverted
            // image would select a different area. With `keep` false white takes the place of the
            // image, yet the result is still inverted.
            if (KXSharedPtrCpp<KXCoreFilter> root = image->rootFilterCopy();
                root && dynamic_cast<KXCoreFilterInvert*>(root.get())) {
                wasInverted = true;
                image = KXRetain(root->inputImageAtIndex(0));
            }
        }
        if (!keep) {
            // The colour range then selects from the whole photo.
            auto white = KXMakeShared<KXCoreFilterSpotColor>();
            white->setSingleChannelColor(1);
            image = white->outputImage();
        }
        KXCoreImage* source = nullptr;
        // The photo is requested with fresh params, so nothing set for the mask render reaches it
        // except the scale. With colour correction off, the anchor is compared with uncorrected
        // colours.
        KXCoreStackCreateImageParams photoParams(QStringLiteral("KXCoreStackMaskGroupLegacy"));
        photoParams.setScaleFactor(params.completeScaleFactor());
        photoParams.setDisableColorCorrection(true);
        (void)KX_LOGGED(
            stackCtrlr()->createNamedImage(QStringLiteral("original_image_with_heal"), photoParams, source));
        const KXSharedPtrCpp<KXCoreImage> sourceHeld = KXAdopt(source);
        KXSharedPtrCpp<KXCoreFilter> range;
        // A missing photo or filter does not fail the render: the error is logged and the image
        // goes on without the range.
        if (sourceHeld
            && KX_LOGGED(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterColorRangeMask"),
                                                                                   nullptr, range))
                   == kKXNoError) {
            range->setInputImageAtIndex(0, sourceHeld);
            range->setInputImageAtIndex(1, image);
            // Channels go from 0 to 255 down to 0 to 1, so the default 221, 169, 143 becomes about
            // 0.867, 0.663, 0.561. Alpha is just the validity mark and is not passed.
            range->setParamKXVec3F(kAnchorColor, {mColor.red / 255.0f, mColor.green / 255.0f, mColor.blue / 255.0f});
            range->setParamFloat(kTolerance, mTolerance / 100.0f);
            image = range->outputImage();
        }
        if (wasInverted)
            image = inverted(image);
    }
    // Black 20 and white 80 reach the filter as 0.2 and 0.8. The neutral pair adds no filter.
    if ((mWindowBlack != 0 || mWindowWhite != 100) && image) {
        auto window = KXMakeShared<KXCoreFilterWindow>();
        window->setWhite(mWindowWhite / 100.0f);
        window->setBlack(mWindowBlack / 100.0f);
        window->setInputImage(image);
        image = window->outputImage();
    }
    return image;
}

KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskGroupLegacy::insertAllOtherMasks(KXCoreStackCreateImageParams& params,
                                                                            KXSharedPtrCpp<KXCoreImage> image,
                                                                            bool colorRangeDone, bool keep)
{
    if (!colorRangeDone)
        image = insertColorRangeMask(params, std::move(image), keep);
    // The neutral triple returns the same image, which createImage reads as no change.
    if ((mLevelsBlack == 0 && mLevelsMidPt == 50 && mLevelsWhite == 100) || !image)
        return image;
    auto levels = KXMakeShared<KXCoreFilterLevels>();
    levels->setParamFloat(kKXLevelsBlack, mLevelsBlack / 100.0f);
    levels->setParamFloat(kKXLevelsMidPt, mLevelsMidPt / 100.0f);
    levels->setParamFloat(kKXLevelsWhite, mLevelsWhite / 100.0f);
    levels->setInputImage(image);
    return levels->outputImage();
}

KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskGroupLegacy::insertMaskDensity(KXCoreStackCreateImageParams& params,
                                                                          KXSharedPtrCpp<KXCoreImage> image)
{
    if (mDensity >= 100 || !image)
        return image;
    auto floor = KXMakeShared<KXCoreFilterSpotColor>();
    // A density of 70 gives a floor of 0.3. The maximum blend below lifts a mask value of 0 or 0.2
    // to 0.3 and leaves 0.8 as it is.
    floor->setSingleChannelColor(float(1.0 - mDensity / 100.0));
    floor->setExtent(scaledImageRect(params));
    const KXSharedPtrCpp<KXCoreImage> floorImage = floor->outputImage();
    auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
    blend->setBlendMode(kKXBlendModeMaskMax);
    blend->setInputMask1(floorImage);
    blend->setInputMask2(image);
    return blend->outputImage();
}

KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskGroupLegacy::insertShiftAndFade(KXCoreStackCreateImageParams& params,
                                                                           KXSharedPtrCpp<KXCoreImage> image)
{
    (void)params;
    if (!image)
        return image;
    if (mShift != 0) {
        // The radius follows the width of the mask at the render's scale.
        auto blur = KXMakeShared<KXCoreFilterGaussianBlur>(false);
        // A shift of 50 on a mask 2000 wide gives 0.5 * 100, a radius of 50. The sign is dropped
        // here and used for the blend mode.
        blur->setRadius(std::abs(mShift * 0.01f) * (image->extent().width * 0.05f));
        blur->setInputImage(image);
        const KXSharedPtrCpp<KXCoreImage> blurred = blur->outputImage();
        auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
        blend->setInputMask1(image);
        blend->setInputMask2(blurred);
        // Just inside an edge, a value of 1 with a blurred value of 0.6 drops to 0.6 under the
        // minimum, so the bright area shrinks. Just outside, a 0 with a blurred 0.4 rises to 0.4
        // under the maximum, so it grows.
        blend->setBlendMode(mShift > 0 ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
        image = blend->outputImage();
    }
    if (mFade != 0) {
        auto levels = KXMakeShared<KXCoreFilterLevels>();
        // A fade of 40 puts the midpoint at 0.6 and -40 at 0.4. Black and white are not set, so
        // they keep the filter's defaults.
        levels->setParamFloat(kKXLevelsMidPt, mFade * 0.0025f + 0.5f);
        levels->setInputImage(image);
        image = levels->outputImage();
    }
    return image;
}

// Renders once for the pixels that the masks cache on the way, as `cachePixels` asks, and not for
// the image itself.
int KXCoreStackMaskGroupLegacy::cacheImages(__KXProgress* progress, float scale, KXCoreStackCachePixels cachePixels)
{
    const QString renderID = QStringLiteral("KXCoreStackMaskGroupLegacy::cacheImages");
    KXCoreStackCreateImageParams request(renderID);
    request.setScaleFactor(scale);
    request.setPreview(true);
    request.setCachePixels(cachePixels);
    request.setProgress(progress);
    request.setPhotoID(stackCtrlr()->modelID());
    request.setLegacyMask(true);
    KXCoreImage* image = nullptr;
    KX_TRY(createImage(request, image));
    // Takes over the reference from createImage, so the unwanted image is released on return.
    const KXSharedPtrCpp<KXCoreImage> discarded = KXAdopt(image);
    // The fixed render ID belongs to this pass alone, so its entries are dropped once the pass is
    // done.
    invalidateKey(renderID);
    return kKXNoError;
}
