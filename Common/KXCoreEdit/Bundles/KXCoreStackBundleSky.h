#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"

class KXCoreFilterRasterImage;
class KXCoreFilterSky;
class KXCoreStackMaskBundleSky;

/// Sky replacement: item 0 holds the sky filter, the mask group the sky mask of the photo (a sky raster mask). The
/// bundle feeds the filter with the document's geometry, makes the sky mask of each render, and leaves its
/// photo-specific mask, horizon and reflection out of presets and styles. A preset bundle has no mask of its photo
/// yet; its sky group gives it one.
class KXCoreStackBundleSky final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// A new sky bundle has its mask group from the start, as a loaded one has, so that it draws the same picture
    /// before and after a reopen.
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    /// Makes the mask group even after a failed load, and returns the first failure.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int containerRectChanged(_KXRectF&, _KXRectF&) override { return kKXNoError; }
    int reloadInfo(CFDictionaryRef info) override;
    /// A new sky mask of the photo, keeping the edge shift, fade and mask type; the old mask stays when the new one
    /// can't be made.
    int resetMask(IKXCoreStackCtrlr* ctrlr) override;
    void invalidateOnLayerTransform() override { invalidateEffectImage(); }
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;
    void copyAuxProperties(KXCoreStackBundle* other) override;

    /// Null when item 0 is not the sky filter.
    KXCoreFilterSky* skyFilter() const;
    float horizon() const;
    void setHorizon(float horizon);
    SkyMaskMethod maskMethod() const;
    void setMaskMethod(SkyMaskMethod method);
    const __CFString* skyName() const;
    const __CFString* categoryName() const;
    bool isUserSky() const;
    KXCoreFilterRasterImage* reflectionMask() const;
    void setReflectionMask(KXCoreFilterRasterImage* mask);
    bool isPreset() const { return mIsPreset; }
    void setIsPreset(bool preset) { mIsPreset = preset; }

    /// The sky raster mask of the mask group; null without.
    KXCoreStackMaskBundleSky* skyMask() const;
    /// Replaces the sky mask in place, or puts it first.
    void setSkyMask(KXCoreStackMaskBundleSky* mask);
    /// The sky mask of the render, in the layer's geometry.
    int createSkyMask(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    /// The document's geometry into a sky filter: this bundle's, or the copy that renders the foreground.
    int prepareToCreateImageForFilter(KXCoreStackCreateImageParams& params, KXCoreFilter* skyFilter);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    bool mIsPreset = false;
};
