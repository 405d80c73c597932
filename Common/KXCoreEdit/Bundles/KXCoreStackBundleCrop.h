#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"

class KXCoreFilterCrop;
class KXCoreFilterRotationTransform;

/// The crop preset that the user last picked, kept for the host to show again. Only crop mode 1 means something
/// here: the crop keeps its aspect ratio when the image beneath it changes.
struct KXCoreStackCropPresetInfo {
    QString category;
    QString name;
    int32_t index = 0;
    bool flipWidthHeight = false;
    float horizontal = -1;
    float vertical = -1;
    int32_t units = -1;
    int32_t cropMode = -1;
    bool autoCropEnabled = false;

    friend bool operator==(const KXCoreStackCropPresetInfo&, const KXCoreStackCropPresetInfo&) = default;
};

/// Straightens and crops a photo: item 0 turns it by a free angle about a centre, item 1 cuts out an axis-aligned
/// rectangle at 100 %. It changes the document's geometry, so it follows the image beneath it, quarter turns and
/// flips, and tells the stack controller when a reload moves the crop. Its preset and automatic-crop state are
/// settings of its kind.
class KXCoreStackBundleCrop : public KXCoreStackBundle, public IKXCoreStackBundleTranform {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Any change drops everything here and above.
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    void setEnabled(bool enabled) override;
    void didAddToParent() override { resetMapPoint(); }
    void willRemoveFromParent() override { resetMapPoint(); }
    int rotate(const KXCoreRotateParams& params) override;
    int makeUnique(const QString& fromID, const QString& toID) override;
    /// The crop follows the image beneath it; the caller invalidates.
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool isDefault() override;
    bool isDocChangeBundle() const override { return true; }
    int reloadInfoSnapShot(CFDictionaryRef info, KXCoreStackReloadSnapShotParams& params) override;
    using KXCoreStackBundle::reloadInfoSnapShot;

    /// The crop info and the preset together, then everything here and above is dropped.
    virtual void setCropAndPresetInfo(const KXCoreStackCropInfo& cropInfo, const KXCoreStackCropPresetInfo& preset);
    virtual void setCropInfo(const KXCoreStackCropInfo& cropInfo) { setCropAndPresetInfo(cropInfo, presetInfo()); }
    /// All zero without the rotation filter.
    virtual KXCoreStackCropInfo cropInfo() const;
    virtual KXCoreFilterRotationTransform* rotationFilter() const;
    virtual KXCoreFilterCrop* cropFilter() const;
    /// The image rectangle at 100 % after straightening and cropping, computed once until the crop changes.
    virtual _KXRectF extentRectAt100();

    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override
    {
        return createFiltersImage(params, input, out);
    }

    KXCoreStackCropPresetInfo presetInfo() const;
    void setPresetInfo(const KXCoreStackCropPresetInfo& preset);
    QString imageId() const;
    void setImageId(const QString& imageId);
    bool autoCropEnabled() const;
    void setAutoCropEnabled(bool enabled);
    KXCoreStackItem* rotationStackItem() const { return stackItemAtIndex(0); }
    KXCoreStackItem* cropStackItem() const { return stackItemAtIndex(1); }

protected:
    _KXRectF calcExtentRectAt100();
    void resetExtent() { mExtent = {0, 0, 0, 0}; }
    /// Tells the stack controller that mapped points moved, and forgets the extent; nothing without a controller.
    void resetMapPoint();

private:
    void resetPresetInfo();
    /// Leaves out of a dictionary the preset keys that its conditions don't let in.
    void readPresetConditions(CFDictionaryRef info);

    _KXRectF mExtent {0, 0, 0, 0};
};
