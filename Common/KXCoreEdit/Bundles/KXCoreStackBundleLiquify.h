#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterLiquify;
class KXCoreFilterRadialGradientStrokeLiquify;
class KXCoreStackMaskBundleBrush;

inline constexpr CFStringRef kKXLiquifySelectedStrokeIndex = CFSTR("SelectedStrokeIndex");

/// Pushes and bloats the photo's pixels with brush strokes. The strokes are those of the brush mask in the bundle's own
/// mask group, each with a liquify stroke filter; the mask group's image is their displacement map, by which the one
/// item, a `KXCoreFilterLiquify`, warps the photo. Without a stroke the photo passes through. The map's 16-bit scale
/// follows from the image rectangle, and every stroke and the filter get the same one.
class KXCoreStackBundleLiquify final : public KXCoreStackBundle, public IKXCoreStackBundleTranform {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleLiquify();

    /// 32767 over a quarter of the rectangle's shorter side, or 64 for an empty rectangle.
    static float calcLiquifyMapBase(_KXRectF imageRect);

    int strokeCount() const;
    bool isLiquified() const { return strokeCount() > 0; }
    KXCoreFilterRadialGradientStrokeLiquify* strokeFilterAtIndex(int index) const;
    KXCoreFilterRadialGradientStrokeLiquify* strokeFilterAtIndex(int index, KXCoreStackMaskBundleBrush*& brush) const;
    int applyOpacityAtIndex(int index, float opacity);
    int applySizeAtIndex(int index, int size);
    int moveStrokeAtIndex(int index, _KXPointF offset);
    int deleteStrokeAtIndex(int index);
    int endStroke();
    int selectedStrokeIndex() const { return setting<int>(kKXLiquifySelectedStrokeIndex); }
    void setSelectedStrokeIndex(int index) { setSetting(kKXLiquifySelectedStrokeIndex, index); }
    _KXRectF imageRect() const { return mImageRect; }
    void setImageRect(_KXRectF rect) { mImageRect = rect; }

    /// The bundle's archive with the selected stroke index, which is written and read whatever the bundle's code.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;
    int reset() override;
    /// The node's resources alone: the strokes in the mask group are the liquify's own, not a mask.
    void resourceInfo(KXCoreResourceInfo& info) const override;
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    void invalidateBrushImage() override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;
    bool mobileSafe() override { return !isLiquified(); }
    bool shouldFlattenMask() override { return false; }
    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

protected:
    bool applyBrush() override { return false; }
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    /// The brush mask of the mask group; null without one.
    KXCoreStackMaskBundleBrush* brushMask() const;
    /// Applies `edit` to the stroke filter at `index`, then drops what it changed.
    template <class Edit>
    int editStroke(int index, Edit&& edit);

    _KXRectF mImageRect {0, 0, 0, 0};
};
