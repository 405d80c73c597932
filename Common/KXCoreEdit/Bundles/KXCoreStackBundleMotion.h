#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreStackMips;
class KXSubjectMask;
struct __KXProgress;

/// Motion blur in one of three styles, each an item with its own enabled flag: pan (a directional blur), zoom (a
/// radial blur) and twist (a radial zoom blur), the last two about a centre. It can protect the photo's subject from
/// the blur: the subject mask, refined by a mask-options item of its own, becomes the blurs' second input. The active
/// style's smoothing softens the result.
class KXCoreStackBundleMotion : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;
    /// -1 none; 0 the subject mask inverted; 1 the subject mask.
    using ProtectedObjectIndex = int32_t;

    KXCoreStackBundleMotion();
    ~KXCoreStackBundleMotion() override;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    /// 1005 unless `source` is a motion bundle. Its subject pyramid comes with the magnification it was made at, so
    /// that the copy asks it at the same scale.
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    /// "mask_options" gives the mask-options item.
    KXCoreStackItem* stackItemWithClassID(const QString& classID) const override;
    bool operator==(const KXCoreStackBundle& other) const override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    int addCachedItems(KXCoreStackCachedItemGroup& items) const override;

    KXCoreStackItem* panStackItem() const { return mPan.get(); }
    KXCoreStackItem* zoomStackItem() const { return mZoom.get(); }
    KXCoreStackItem* twistStackItem() const { return mTwist.get(); }
    KXCoreStackItem* stackItemMaskOptions() const { return mMaskOptions.get(); }
    bool isPanFilterEnabled() const;
    bool isZoomFilterEnabled() const;
    bool isTwistFilterEnabled() const;
    /// Nothing without the item.
    void setPanFilterEnabled(bool enabled);
    void setZoomFilterEnabled(bool enabled);
    void setTwistFilterEnabled(bool enabled);
    void setZoomCenterPoint(float x, float y);
    void setTwistCenterPoint(float x, float y);
    ProtectedObjectIndex protectedObject() const { return mProtectedObject; }
    void setProtectedObject(ProtectedObjectIndex index) { mProtectedObject = index; }
    /// The magnification at which the subject mask was made; renders ask its pyramid for their scale divided by it.
    void setProtectedObjectMaskMag(float mag);
    bool stackMipsValid() const { return bool(mSubjectMips); }

    /// Once, while an object is protected and there is no subject pyramid; a photo without a subject protects nothing.
    int generateSubjectMask(__KXProgress* progress);
    /// 1005 for a mask without a subject; nothing when a pyramid exists. A failed load leaves the new, empty pyramid.
    int loadSubjectMask(KXSubjectMask& mask);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    /// 1016 unless the three blur items are there.
    int findTypeStackItems();
    void initDefaults();
    int makeMaskOptions(CFDictionaryRef info);
    /// The mask-options item's reset, then the effect image is dropped.
    int resetMaskOptions();
    /// Each takes a reference to the new object and releases the one it held.
    void setPanStackItem(KXCoreStackItem* item);
    void setZoomStackItem(KXCoreStackItem* item);
    void setTwistStackItem(KXCoreStackItem* item);
    void setStackItemMaskOptions(KXCoreStackItem* item);
    void setStackMips(KXCoreStackMips* mips);

    KXSharedPtrCpp<KXCoreStackItem> mPan;
    KXSharedPtrCpp<KXCoreStackItem> mZoom;
    KXSharedPtrCpp<KXCoreStackItem> mTwist;
    KXSharedPtrCpp<KXCoreStackItem> mMaskOptions;
    KXSharedPtrCpp<KXCoreStackMips> mSubjectMips;
    float mProtectedObjectMaskMag = 1.0f;
    ProtectedObjectIndex mProtectedObject = -1;
};
