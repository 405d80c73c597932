#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterKeystone;
class KXCoreFilterPerspectiveTransform;
class KXCoreFilterRotationTransform;

/// The geometry of a layer: perspective correction with keystone corners, rotation, scale, aspect and shift/rise. It
/// changes the document's geometry, so every change resets the controller's point map. In the current mode (item 8,
/// the parametric keystone, present and enabled) the parametric keystone alone renders the correction; documents of
/// older versions keep the legacy chain of keystone, perspective, rotation, scale, aspect and shift/rise.
class KXCoreStackBundleTransform : public KXCoreStackBundle, public IKXCoreStackBundleTranform {
public:
    static const KXCoreStackBundleKind kKind;

    enum Item : int {
        kBarrelDistortion = 0,
        kPerspective = 1,
        kRotation = 2,
        kScale = 3,
        kBilinearScale = 4,
        kAspect = 5,
        kShiftRise = 6,
        kKeystone = 7,
        kParametricKeystone = 8,
        kItemCount = 9,
    };

    int reset() override;
    /// Brings archives of older versions up to nine items, the parametric keystone disabled.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Drops everything here and above and resets the point map, in place of the base's handling.
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    void setEnabled(bool enabled) override;
    void didAddToParent() override { resetMapPoint(); }
    void willRemoveFromParent() override { resetMapPoint(); }
    int rotate(const KXCoreRotateParams& params) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    bool isDocChangeBundle() const override { return true; }
    /// Over a white background.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool mobileSafe() override { return !enabled(); }
    /// The chain alone, filling with black.
    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

    KXCoreStackItem* barrelDistortionStackItem() const { return stackItemAtIndex(kBarrelDistortion); }
    KXCoreFilterPerspectiveTransform* perspectiveTransform() const;
    KXCoreFilterRotationTransform* rotationTransform() const;
    KXCoreStackItem* scaleTransform() const { return stackItemAtIndex(kScale); }
    KXCoreStackItem* bilinearScaleTransform() const { return stackItemAtIndex(kBilinearScale); }
    KXCoreStackItem* aspectTransform() const { return stackItemAtIndex(kAspect); }
    KXCoreStackItem* shiftRiseTransform() const { return stackItemAtIndex(kShiftRise); }
    KXCoreFilterKeystone* keystoneTransform() const;
    KXCoreStackItem* parametricKeystone() const { return stackItemAtIndex(kParametricKeystone); }

    /// Item 8 missing or disabled.
    bool isLegacy() const;
    /// False unless all four corners are set; unset corners are (FLT_MAX, FLT_MAX).
    bool keystoneCorners(_KXPointF& topLeft, _KXPointF& topRight, _KXPointF& bottomLeft, _KXPointF& bottomRight) const;
    void setKeystoneCorners(_KXPointF topLeft, _KXPointF topRight, _KXPointF bottomLeft, _KXPointF bottomRight);
    void resetKeystoneCorners();
    /// Steps of the legacy scale control; 0 while the scale has no range to step through.
    int legacyScale();
    void setLegacyScale(int steps);
    void resetLegacyScale();
    _KXPointF legacyAspectScale() const;
    void setLegacyAspectScale(float x, float y);
    _KXPointF legacyShiftRiseAmount() const;
    void setLegacyShiftRiseAmount(float x, float y);
    bool isGridEnabled() const { return mGridEnabled; }
    void setGridEnabled(bool enabled);

private:
    void initDefaults();
    void computeLegacyScaleStep();
    void resetMapPoint();
    /// The legacy chain or the parametric keystone over `input`, with the rotation filling with `fill`.
    int _createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, _KXVec4F fill,
                            KXSharedPtrCpp<KXCoreImage>& out);
    QMatrix4x4 itemMatrix(int index) const;
    void setItemMatrix(int index, const QMatrix4x4& matrix);

    float mLegacyScaleStep = 0;
    bool mGridEnabled = false;
};
