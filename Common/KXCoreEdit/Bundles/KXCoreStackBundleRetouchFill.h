#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"

inline constexpr CFStringRef kKXRetouchFillKeyOldBounds = CFSTR("old_bounds");
inline constexpr CFStringRef kKXRetouchFillKeyNewBounds = CFSTR("new_bounds");

/// Changes the canvas of the photo from an old rectangle to a new one and fills the band that the new canvas adds
/// beyond the old one with content-aware fill: its stroke is that band, which the erase road inpaints. Where the new
/// canvas lies inside the old one, it only crops. Applying it resizes the stack controller's canvas. It can't be
/// switched off. Both rectangles are at 100 %, in stack coordinates.
class KXCoreStackBundleRetouchFill final : public KXCoreStackBundleRetouchErase {
public:
    static const KXCoreStackBundleKind kKind;

    _KXRectF oldBounds() const { return mOldBounds; }
    void setOldBounds(_KXRectF bounds) { mOldBounds = bounds; }
    _KXRectF newBounds() const { return mNewBounds; }
    void setNewBounds(_KXRectF bounds) { mNewBounds = bounds; }

    /// Whole pixels: the floor of each edge, the right and bottom ones with a tolerance of 0.001.
    static _KXRect KXRectFToKXRectISQ2(_KXRectF rect);

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& from, _KXRectF& to) override;
    bool canDisable() const override { return false; }
    bool canApply(KXCoreStackRetouchApplyParams&) override { return true; }
    int apply(KXCoreStackRetouchApplyParams& params) override;
    int applyRetouchToImage(__KXImage* image, KXCorePixelPair* pixels, KXCoreStackCtrlr* ctrlr) override;
    /// 255 where the new canvas extends beyond the old one, 0 inside the old one; the caller's, null on failure.
    KXCoreImage* createStrokeImageWithScale(float scale) override;
    int createStrokeImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out) override;

protected:
    /// A copy of `rect` of the source that keeps the rectangle's origin.
    static int createImageCropPreservingOrigin(__KXImage* source, _KXRect rect, __KXImage** crop);
    /// Renders the reference pixels of the inpainting over `rect`.
    int makeRefPixels(KXCoreStackRetouchApplyParams& params, _KXRect rect);

private:
    _KXRect oldRect(float scale) const { return KXRectFToKXRectISQ2(KXRectFScale(mOldBounds, scale)); }
    _KXRect newRect(float scale) const { return KXRectFToKXRectISQ2(KXRectFScale(mNewBounds, scale)); }
    int fill(KXCoreStackRetouchApplyParams& params);
    /// The sky bundle of a layer stack takes masks made for the new canvas.
    void refreshSkyMasks();

    _KXRectF mOldBounds {};
    _KXRectF mNewBounds {};
};
