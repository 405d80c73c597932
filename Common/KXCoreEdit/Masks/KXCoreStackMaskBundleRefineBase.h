#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

/// What both refine brushes share, over the refine filter `Filter` of their generation: where the stroke lies, the
/// edge of the mask below is cut again against the photo, through a trimap of the stroke and the mask and the refine
/// filter at half resolution. Ordinary renders build the refinement as filters; caching requests render it once into
/// pixels that later requests lay over the mask below. A mask without a stroke, or whose stroke lies outside the photo,
/// refines nothing. A generation gives its class ID, filter and settings.
template <class Filter>
class KXCoreStackMaskBundleRefineBase : public KXCoreStackMaskBundle {
public:
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    int rebuildAIQuickMask() override;
    int rebuildSegmentAnything() override { return rebuildAIQuickMask(); }
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override { return {}; }

    Filter* refineMaskFilter() const;
    int flags() const { return mFlags; }
    void setFlags(int flags) { mFlags = flags; }

    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createRealBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                             KXSharedPtrCpp<KXCoreImage>& out);
    int createTrimapPixels(__KXImage* mask, __KXImage* stroke, __KXImage*& trimap);
    int createOriginalImagePixels(KXCoreStackCreateImageParams& params, KXImagePtr& pixels);
    /// The photo the refinement follows, as an engine image (the caller owns the reference).
    int createOriginalImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);

protected:
    /// `filterClass` is `Filter`'s registered name; `mipsName` names the cached pixels' mips.
    KXCoreStackMaskBundleRefineBase(const char* classID, CFStringRef filterClass, const char* nameContext,
                                    QString mipsName);

    int createStrokePixels(float scale, bool useGPU, KXImagePtr& out) override;
    /// Gives the filter the generation's settings.
    virtual void applySettings(Filter& filter) const = 0;

    int mFlags = 0;

private:
    /// The half-resolution refinement of `mask` within `strokeRect`, enlarged again.
    int refine(Filter& filter, float scale, KXCoreImage* mask, KXCoreImage* stroke, KXCoreImage* trimap,
               KXCoreImage* photo, _KXRectF strokeRect, KXSharedPtrCpp<KXCoreImage>& out) const;

    QString mMipsName;
    float mPixelsMag = 1;
};
