/*
 * Joins a lens flare, a cross process and a vibrance filter with a set of tone curves. The reset,
 * init, archive and load methods run the `KXCoreStackBundle` part first and the
 * `KXCoreStackBundleCurvesData` part second, stopping at the first error. Curves reach the picture
 * through `updateCurves`, which passes a combined table to the cross process filter. The ray count
 * is another view of a flare amount, and the two flare points turn with the photo.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLensFlare.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrossProcess.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

// The order of the items matters: the methods below address the flare as item 0 and the cross
// process as item 1.
const KXCoreStackBundleKind KXCoreStackBundleLensFlare::kKind {
    .classIDs = {PCModel::kBundleLensFlare},
    .className = "KXCoreStackBundleLensFlare",
    .items = {{"KXCoreFilterLensFlare"}, {"KXCoreFilterCrossProcess"}, {"KXCoreFilterVibrance"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleLensFlare);

int KXCoreStackBundleLensFlare::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    KX_TRY(KXCoreStackBundleCurvesData::reset());
    initCrossProcessAmount();
    return kKXNoError;
}

int KXCoreStackBundleLensFlare::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    KX_TRY(KXCoreStackBundleCurvesData::initWithBundleInfo(info));
    initCrossProcessAmount();
    initRayInfo();
    return kKXNoError;
}

int KXCoreStackBundleLensFlare::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // The base class receives `info` by reference and the curves write into the dictionary it
    // holds afterwards, so the base call has to come first.
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    KX_TRY(KXCoreStackBundleCurvesData::createInfo(delegate, info.get()));
    return updateCurves(rgbCurve(), redCurve(), greenCurve(), blueCurve());
}

int KXCoreStackBundleLensFlare::createInfoUndo(CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfoUndo(info));
    return KXCoreStackBundleCurvesData::createInfoUndo(info.get());
}

int KXCoreStackBundleLensFlare::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    KX_TRY(KXCoreStackBundleCurvesData::loadInfo(info));
    return updateCurves(rgbCurve(), redCurve(), greenCurve(), blueCurve());
}

int KXCoreStackBundleLensFlare::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    return KXCoreStackBundleCurvesData::reloadInfo(info);
}

bool KXCoreStackBundleLensFlare::operator==(const KXCoreStackBundle& other) const
{
    // A bundle of another class is unequal at once, before its curves could be compared.
    const auto* const that = dynamic_cast<const KXCoreStackBundleLensFlare*>(&other);
    return that && KXCoreStackBundle::operator==(other) && curvesEqual(*that);
}

KXCoreLensFlareStyle KXCoreStackBundleLensFlare::getLensFlareStype() const
{
    const KXCoreStackItem* const item = lensFlareStackItem();
    // Without the flare item the style is the one numbered 0.
    return KXCoreLensFlareStyle(item ? item->paramInt(kKXLensFlareStyle) : 0);
}

// One ray is a hundredth of the amount's range: a range of 0 to 50 gives a step of 0.5. A step
// once found is kept; while it is still 0, the next call tries again.
void KXCoreStackBundleLensFlare::initRayInfo()
{
    if (mRayStep != 0)
        return;
    const KXCoreStackItem* const item = lensFlareStackItem();
    float low = 0;
    float high = 0;
    if (item && item->paramMinMaxFloat(kKXLensFlareAmount1, low, high) == kKXNoError)
        mRayStep = (high - low) / 100;
}

int KXCoreStackBundleLensFlare::getRayCount()
{
    initRayInfo();
    // The cast drops the fraction: with a step of 0.5, an amount of 12.3 gives 24. The lower bound
    // of the range is not subtracted, which matches `setRayCount`, where 20 rays give 10.
    return int(itemParamFloat(0, kKXLensFlareAmount1) / mRayStep);
}

void KXCoreStackBundleLensFlare::setRayCount(int count)
{
    initRayInfo();
    setItemParamFloat(0, kKXLensFlareAmount1, float(count) * mRayStep);
}

void KXCoreStackBundleLensFlare::resetRayCount()
{
    if (KXCoreStackItem* const item = lensFlareStackItem())
        item->resetKey(kKXLensFlareAmount1);
}

void KXCoreStackBundleLensFlare::setLightSrcCenterPoint(float x, float y)
{
    if (KXCoreStackItem* const item = lensFlareStackItem())
        item->setParamKXVec2F(kKXLensFlareSunPosition, {x, y});
}

void KXCoreStackBundleLensFlare::setCameraCenterPoint(float x, float y)
{
    if (KXCoreStackItem* const item = lensFlareStackItem())
        item->setParamKXVec2F(kKXLensFlareCameraPosition, {x, y});
}

// Called after the base class's reset or init, so that this zero is the amount that remains.
void KXCoreStackBundleLensFlare::initCrossProcessAmount()
{
    setItemParamFloat(1, kKXCrossProcessAmount, 0);
}

int KXCoreStackBundleLensFlare::updateCurves(KXBezierCurve* master, KXBezierCurve* red, KXBezierCurve* green,
                                             KXBezierCurve* blue)
{
    auto* const filter = filterAtIndex<KXCoreFilterCrossProcess>(1);
    Table3 table;
    // The master curve goes last here although it is the first parameter; swapping the order would
    // assign curves to the wrong channels.
    getCombinedCurvesData({red, green, blue, master}, table);
    // The span copies nothing: it views the table as one flat run of `table.size() * 3` floats,
    // valid only while the local table lives.
    KX_TRY(filter->updateCurves(std::span<const float>(table.front().data(), table.size() * 3)));
    return kKXNoError;
}

int KXCoreStackBundleLensFlare::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // The flare is given the photo's rect at 100 percent before each image, so a changed photo
    // size reaches it in time.
    if (auto* const flare = filterAtIndex<KXCoreFilterLensFlare>(0); flare && ctrlr)
        flare->setFilteredImageRectAt100(ctrlr->origImageRectAt100());
    return kKXNoError;
}

int KXCoreStackBundleLensFlare::rotate(const KXCoreRotateParams& params)
{
    auto* const flare = filterAtIndex<KXCoreFilterLensFlare>(0);
    // Both points are read before the base class rotates, so the turn below starts from their old
    // places whatever the base does to the filter.
    const _KXPointF sun = flare ? flare->sunPosition() : _KXPointF {};
    const _KXPointF camera = flare ? flare->cameraPosition() : _KXPointF {};
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (!flare)
        return kKXNoError;
    // In fractions of the photo: a quarter turn clockwise takes (x, y) to (1 - y, x).
    const auto turn = [&](_KXPointF p) -> _KXPointF {
        // A point at (0.2, 0.3) goes to (0.7, 0.2) clockwise, to (0.3, 0.8) counterclockwise and
        // to (0.8, 0.7) in a half turn. Other directions leave it where it was.
        if (params.direction == kKXCoreRotate90CW)
            return {1 - p.y, p.x};
        if (params.direction == kKXCoreRotate90CCW)
            return {p.y, 1 - p.x};
        if (params.direction == kKXCoreRotate180)
            return {1 - p.x, 1 - p.y};
        return p;
    };
    setLightSrcCenterPoint(turn(sun).x, turn(sun).y);
    setCameraCenterPoint(turn(camera).x, turn(camera).y);
    return kKXNoError;
}
