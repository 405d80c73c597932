#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCurvesData.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensFlare.h"

/// A synthetic lens flare (item 0) with a cross-process colour look driven by the bundle's curves (item 1) and a
/// vibrance (item 2). The ray count is the flare's first amount in steps of a hundredth of its range; the light source
/// and the camera turn with the document.
class KXCoreStackBundleLensFlare final : public KXCoreStackBundle, public KXCoreStackBundleCurvesData {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleLensFlare()
        : KXCoreStackBundleCurvesData(this)
    {
    }

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int createInfoUndo(CFMutableDictionaryPtr& info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;

    KXCoreStackItem* lensFlareStackItem() const { return stackItemAtIndex(0); }
    KXCoreStackItem* crossProcessStackItem() const { return stackItemAtIndex(1); }
    KXCoreStackItem* vibranceStackItem() const { return stackItemAtIndex(2); }
    KXCoreLensFlareStyle getLensFlareStype() const;

    void initRayInfo();
    int getRayCount();
    void setRayCount(int count);
    void resetRayCount();
    void setLightSrcCenterPoint(float x, float y);
    void setCameraCenterPoint(float x, float y);
    void initCrossProcessAmount();
    /// Hands the combined table of the curves to the cross-process item and drops the effect image.
    int updateCurves(KXBezierCurve* master, KXBezierCurve* red, KXBezierCurve* green, KXBezierCurve* blue);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    float mRayStep = 0;
};
