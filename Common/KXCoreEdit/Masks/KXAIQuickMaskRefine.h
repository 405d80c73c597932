#pragma once

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Platform/Core/KXImage.h"

class IKXCoreStackCtrlr;
class KXCoreImage;
class KXCorePixelPair;
struct __KXProgress;

/// A quick-mask selection turned into a refined 16-bit mask over a rectangle: the selection's grey mask given soft
/// edges by the image-matting model, or, for a selection of the sky alone with matting version 1, the sky
/// segmentation's mask. Configured once, then asked for pixels; one thread at a time. The quick mask is shared
/// read-only.
class KXAIQuickMaskRefine : public CBaseCore {
public:
    /// Holds references to the mask and the photo's pixels.
    int initialize(KXAIQuickMask* aiQuickMask, __KXImage* imagePixels, _KXRectF rect, int mattingVersion);
    void setAIQuickMask(KXAIQuickMask* mask) { mAIQuickMask = KXSharedPtrCpp<KXAIQuickMask>::retain(mask); }
    void setImagePixels(__KXImage* pixels) { mImagePixels = KXImagePtr::retain(pixels); }
    __KXImage* imagePixels() const { return mImagePixels.get(); }
    void setRefineImage(KXCoreImage* image);
    void setSelection(const KXAIQuickMaskSelection& selection) { mSelection = selection; }
    void setPaintOut(bool paintOut) { mPaintOut = paintOut; }
    void setUseGPU(bool useGPU) { mUseGPU = useGPU; }
    void setNumThreads(int threads) { mNumThreads = threads; }
    int mattingVersion() const { return mMattingVersion; }

    /// The photo prepared for refinement: half size from matting version 1, else its longer side at most 800.
    static int createOptimalRefineImage(IKXCoreStackCtrlr* stackCtrlr, int mattingVersion, KXCoreImage*& out);
    /// The refined mask over the rectangle; the caller owns the pair.
    int createRefinePixels(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out);
    /// The matting path, whatever the selection.
    int createRefinePixelsNewSky(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out);

protected:
    int createRefinePixelsNew(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out);
    int createRefinePixelsSky(int inferencePriorityBias, __KXProgress* progress, KXCorePixelPair*& out);
    int createRefinedMaskNew(__KXImage* mask, int inferencePriorityBias, __KXProgress* progress, KXImagePtr& refined);

private:
    /// A 16-bit grey image over the rectangle holding `mask` scaled into it.
    int placeIntoRect(__KXImage* mask, __KXProgress* progress, KXCorePixelPair*& out) const;

    KXSharedPtrCpp<KXCoreImage> mRefineImage;
    _KXRectF mRect {};
    KXSharedPtrCpp<KXAIQuickMask> mAIQuickMask;
    KXAIQuickMaskSelection mSelection;
    bool mPaintOut = false;
    bool mUseGPU = false;
    int mNumThreads = 0;
    KXImagePtr mImagePixels;
    int mMattingVersion = -1;
};
