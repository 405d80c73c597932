#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterAdjustmentRaw.h"

#include <set>

/// A painted local adjustment made by the RAW stage: item 0 is a `KXCoreFilterAdjustmentRaw` computed from the stack
/// controller's chroma pixels and maps, which the mask and the blending then place over the image below. Its mask
/// starts black.
class KXCoreStackBundleAdjustmentRaw : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// Hands the adjustment the photo's RAW data and the develop bundle's filters.
    int finalize(IKXCoreStackCtrlr* ctrlr, bool flag) override;
    KXCoreStackDefaultMaskType initialMaskType() override { return kKXCoreStackDefaultMaskBlack; }
    /// The chain over the controller's chroma image at the render's magnification, not over the image below.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    /// The mask group's image in the geometry of the RAW stage, which the photo document's geometry bundles give.
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;

    KXCoreStackItem* adjustmentStackItem() const { return stackItemAtIndex(0); }

    float exposure() const { return itemParamFloat(0, kKXAdjustmentRawExposure); }
    void setExposure(float value) { setItemParamFloat(0, kKXAdjustmentRawExposure, value); }
    float contrast() const { return itemParamFloat(0, kKXAdjustmentRawContrast); }
    void setContrast(float value) { setItemParamFloat(0, kKXAdjustmentRawContrast, value); }
    float hilites() const { return itemParamFloat(0, kKXAdjustmentRawHilites); }
    void setHilites(float value) { setItemParamFloat(0, kKXAdjustmentRawHilites, value); }
    float midtones() const { return itemParamFloat(0, kKXAdjustmentRawMidtones); }
    void setMidtones(float value) { setItemParamFloat(0, kKXAdjustmentRawMidtones, value); }
    float shadows() const { return itemParamFloat(0, kKXAdjustmentRawShadows); }
    void setShadows(float value) { setItemParamFloat(0, kKXAdjustmentRawShadows, value); }
    float whites() const { return itemParamFloat(0, kKXAdjustmentRawWhites); }
    void setWhites(float value) { setItemParamFloat(0, kKXAdjustmentRawWhites, value); }
    float blacks() const { return itemParamFloat(0, kKXAdjustmentRawBlacks); }
    void setBlacks(float value) { setItemParamFloat(0, kKXAdjustmentRawBlacks, value); }
    float structure() const { return itemParamFloat(0, kKXAdjustmentRawStructure); }
    void setStructure(float value) { setItemParamFloat(0, kKXAdjustmentRawStructure, value); }
    float haze() const { return itemParamFloat(0, kKXAdjustmentRawDehaze); }
    void setHaze(float value) { setItemParamFloat(0, kKXAdjustmentRawDehaze, value); }
    float saturation() const { return itemParamFloat(0, kKXAdjustmentRawSaturation); }
    void setSaturation(float value) { setItemParamFloat(0, kKXAdjustmentRawSaturation, value); }
    float temp() const { return itemParamFloat(0, kKXAdjustmentRawTemp); }
    void setTemp(float value) { setItemParamFloat(0, kKXAdjustmentRawTemp, value); }
    float tint() const { return itemParamFloat(0, kKXAdjustmentRawTint); }
    void setTint(float value) { setItemParamFloat(0, kKXAdjustmentRawTint, value); }
    KXColor paintColor() const;
    void setPaintColor(const KXColor& color);

protected:
    /// Borrowed; null when item 0 is missing or holds another filter.
    KXCoreFilterAdjustmentRaw* adjustmentFilter() const { return filterAtIndex<KXCoreFilterAdjustmentRaw>(0); }
    void purgeSnapShotResources() override;
};

/// The RAW local adjustment rendered as an ordinary chain over the image below, with the categories of the automatic
/// adjustment it was made for.
class KXCoreStackBundleAdjustmentNew : public KXCoreStackBundleAdjustmentRaw {
public:
    static const KXCoreStackBundleKind kKind;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    /// The mask group's image itself, in the stack's geometry.
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;
    bool mobileSafe() override;

    const std::set<uint32_t>& autoAdjustmentCategories() const { return mCategories; }
    void setAutoAdjustmentCategories(const std::set<uint32_t>& categories) { mCategories = categories; }

private:
    void readCategories(CFDictionaryRef info);

    std::set<uint32_t> mCategories;
};
