/*
 * Carries a change of crop or straightening angle through the bundles of a stack, and fills in the
 * parameters for a change of orientation. Both crop setters go through changeCrop, which keeps the
 * old crop, stores the new one in the crop bundle and describes the step between them as a pair of
 * rectangles and angles. cropBundles hands that pair to the bundles from last to first, unless the
 * two sides amount to the same crop. The crop bundle is announced as modified only after the
 * bundles have taken the change.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"

#include <QtMath>

#include <cmath>

namespace {

/// A crop rectangle this wide stands for the whole image.
constexpr float kWholeImageWidth = 500000.0f;
/// Angles closer than a tenth of a degree are the same straightening.
constexpr float kSameAngle = 0.0017453292f;

} // namespace

int KXCoreStackCtrlr::makeCropBundle(KXCoreStackBundleCrop*& bundle)
{
    bundle = nullptr;
    return kKXErrNotImplemented;
}

int KXCoreStackCtrlr::replaceCropBundle(KXCoreStackBundleCrop* bundle)
{
    (void)bundle;
    return kKXErrNotImplemented;
}

// A null bundle gives false, because dynamic_cast of a null pointer is null.
bool KXCoreStackCtrlr::isCropBundle(KXCoreStackBundle* bundle)
{
    return dynamic_cast<KXCoreStackBundleCrop*>(bundle) != nullptr;
}

int KXCoreStackCtrlr::cropInfo(KXCoreStackCropInfo& info)
{
    KXCoreStackBundleCrop* crop = nullptr;
    KX_TRY(makeCropBundle(crop));
    info = crop->cropInfo();
    return kKXNoError;
}

namespace {

/// Gives the crop bundle the new crop through `give` and passes the change to every bundle of the stack.
template <class Give>
int changeCrop(KXCoreStackCtrlr& ctrlr, const KXCoreStackCropInfo& info, Give give)
{
    KXCoreStackBundleCrop* crop = nullptr;
    KX_TRY(ctrlr.makeCropBundle(crop));
    // Copied by value before give runs: give overwrites the crop held by the bundle, and the old
    // values are still needed below as the starting side of the change.
    const KXCoreStackCropInfo old = crop->cropInfo();
    give(*crop);
    ctrlr.stackChanged(false);

    // Crop infos keep the straightening in degrees (the rotation filter's unit); crop parameters are in radians.
    const _KXRectF whole = ctrlr.origImageRectAt100();
    // Both sides start as the whole image at angle 0, so a disabled crop counts as no crop.
    // Turning on a crop straightened by 9 degrees leaves the previous side whole at 0 and sets the
    // new angle to about 0.157.
    KXCoreCropParams params {whole, whole, 0, 0};
    if (old.enabled) {
        params.previousCropRect = old.rect;
        params.previousAngle = float(qDegreesToRadians(double(old.angle)));
    }
    if (info.enabled) {
        params.newCropRect = info.rect;
        params.newAngle = float(qDegreesToRadians(double(info.angle)));
    }
    KX_TRY(ctrlr.cropBundles(params));
    // Also reached when cropBundles finds nothing to change, so storing an identical crop is still
    // announced. An error from a bundle skips it.
    ctrlr.announceModify(crop);
    return kKXNoError;
}

} // namespace

int KXCoreStackCtrlr::setCropInfo(const KXCoreStackCropInfo& info)
{
    return changeCrop(*this, info, [&info](KXCoreStackBundleCrop& crop) { crop.setCropInfo(info); });
}

int KXCoreStackCtrlr::setCropAndPresetInfo(const KXCoreStackCropInfo& info, const KXCoreStackCropPresetInfo& preset)
{
    return changeCrop(*this, info,
                      [&info, &preset](KXCoreStackBundleCrop& crop) { crop.setCropAndPresetInfo(info, preset); });
}

// Changes the caller's params in place when a side stands for the whole image.
int KXCoreStackCtrlr::cropBundles(KXCoreCropParams& params)
{
    // Replaced before the comparison below, so that a rectangle 500000 or more wide equals one
    // that spells out the full image.
    if (params.previousCropRect.width >= kWholeImageWidth)
        params.previousCropRect = origImageRectAt100();
    if (params.newCropRect.width >= kWholeImageWidth)
        params.newCropRect = origImageRectAt100();
    // Rectangle and angle must both match. With equal rectangles, angles 0.001 apart end here,
    // while angles 0.002 apart go on to the bundles.
    if (params.previousCropRect == params.newCropRect && std::fabs(params.previousAngle - params.newAngle) < kSameAngle)
        return kKXNoError;
    KXCoreStackBundle* last = mStackModel->lastBundle();
    if (!last)
        return kKXNoError;
    KXCoreStackBundleIterator iterator;
    KX_TRY(iterator.initializeFromBundle(last));
    // The last bundle is the loop's start value, and previous() supplies the earlier ones until it
    // returns null. The first error ends the walk.
    for (KXCoreStackBundle* bundle = last; bundle; bundle = iterator.previous())
        KX_TRY(bundle->crop(params));
    return kKXNoError;
}

int KXCoreStackCtrlr::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(mStackModel->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

int KXCoreStackCtrlr::fillRotateParams(KXMetaDataOrientation orientation, KXCoreRotateParams& params)
{
    const KXMetaDataOrientation current = this->orientation();
    const _KXSize size = mStackModel->dimensions();
    // The direction leads from the current orientation to the requested one, and the rectangle has
    // the size of the model at origin 0, 0.
    params.initialize(KXMetaDataCalcRotateDirection(current, orientation),
                      {0, 0, float(size.width), float(size.height)});
    params.fromOrientation = current;
    params.toOrientation = orientation;
    return kKXNoError;
}
