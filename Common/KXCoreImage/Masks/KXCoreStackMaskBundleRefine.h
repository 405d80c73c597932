#pragma once

#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilterRefineMask;

/// The first refine brush, kept for the documents that use it: where its stroke lies, the edge of the mask below is cut
/// again against the photo, through a trimap of the stroke and the mask and a refine filter at half resolution.
/// Ordinary renders build the refinement as filters; caching requests render it once into pixels that later requests
/// lay over the mask below. A mask without a stroke, or whose stroke lies outside the photo, refines nothing.
class KXCoreStackMaskBundleRefine : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_refine";

    KXCoreStackMaskBundleRefine();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    int rebuildAIQuickMask() override;
    int rebuildSegmentAnything() override { return rebuildAIQuickMask(); }
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override { return {}; }

    KXCoreFilterRefineMask* refineMaskFilter() const;
    int flags() const { return mFlags; }
    void setFlags(int flags) { mFlags = flags; }

    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createRealBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                             KXSharedPtrCpp<KXCoreImage>& out);
    int createTrimapPixels(__KXImage* mask, __KXImage* stroke, _KXRect strokeRect, KXImagePtr& trimap);
    int createOriginalImagePixels(KXCoreStackCreateImageParams& params, KXImagePtr& pixels);
    /// The photo the refinement follows, as an engine image (the caller owns the reference).
    int createOriginalImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);

protected:
    int createStrokePixels(float scale, bool useGPU, KXImagePtr& out) override;

private:
    /// The half-resolution refinement of `mask` within `strokeRect`, enlarged again.
    int refine(KXCoreFilterRefineMask& filter, float scale, KXCoreImage* mask, KXCoreImage* stroke, KXCoreImage* trimap,
               KXCoreImage* photo, _KXRectF strokeRect, KXSharedPtrCpp<KXCoreImage>& out) const;
    void applySettings(KXCoreFilterRefineMask& filter) const;

    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleRefine>, 1> kSettings;

    float mPixelsMag = 1;
    int mFlags = 0;
};
