#pragma once

#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilterRefineMaskV2;

/// The refine brush: where its stroke lies, the edge of the mask below is cut again against the photo, through a
/// trimap of the stroke and the mask and a refine filter at half resolution. Ordinary renders build the refinement
/// as filters; caching requests render it once into pixels that later requests lay over the mask below. A mask
/// without a stroke, or whose stroke lies outside the photo, refines nothing.
class KXCoreStackMaskBundleRefineV2 : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_refine_v2";

    KXCoreStackMaskBundleRefineV2();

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

    KXCoreFilterRefineMaskV2* refineMaskFilter() const;
    int flags() const { return mFlags; }
    void setFlags(int flags) { mFlags = flags; }
    int algorithmMode() const { return mAlgorithmMode; }
    void setAlgorithmMode(int mode) { mAlgorithmMode = mode; }
    int sensitivity() const { return mSensitivity; }
    void setSensitivity(int sensitivity) { mSensitivity = sensitivity; }
    int locality() const { return mLocality; }
    void setLocality(int locality) { mLocality = locality; }
    int smoothness() const { return mSmoothness; }
    void setSmoothness(int smoothness) { mSmoothness = smoothness; }
    int noise() const { return mNoise; }
    void setNoise(int noise) { mNoise = noise; }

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
    int refine(KXCoreFilterRefineMaskV2& filter, float scale, KXCoreImage* mask, KXCoreImage* stroke,
               KXCoreImage* trimap, KXCoreImage* photo, _KXRectF strokeRect, KXSharedPtrCpp<KXCoreImage>& out) const;
    void applySettings(KXCoreFilterRefineMaskV2& filter) const;

    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleRefineV2>, 6> kSettings;

    float mPixelsMag = 1;
    int mFlags = 0;
    int mAlgorithmMode = 2;
    int mSensitivity = 0;
    int mLocality = 5;
    int mSmoothness = 0;
    int mNoise = 0;
};
