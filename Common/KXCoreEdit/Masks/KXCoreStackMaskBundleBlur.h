#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilterBrushMask;
class KXCoreFilterGaussianBlur;
class KXCoreFilterSpotColor;

/// A brush tool that softens the mask below where the user paints (the whole photo without strokes): a blur of it is
/// mixed in along the strokes, and the result may only lower the mask (mode 0), only raise it (1), or replace it (2).
/// It lives in the blur tool's sub-group bundle. Items: the strokes, the blur and the black base of the strokes.
class KXCoreStackMaskBundleBlur : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_blur";

    KXCoreStackMaskBundleBlur();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    /// Reads the base's keys as well as its own, so that what the archive holds comes back.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    int beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element) override;
    int addToStroke(const StrokeElement& element) override;
    int endStroke() override;

    int blurEntireImage(float radius, KXCorePaintMode mode);
    int blurMode() const { return mBlurMode; }
    void setBlurMode(int mode) { mBlurMode = mode; }
    float blurRadius() const { return mBlurRadius; }

    KXCoreFilterBrushMask* brushMaskFilter() const;
    KXCoreFilterGaussianBlur* blurMaskFilter() const;
    KXCoreFilterSpotColor* spotColorFilter() const;

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleBlur>, 2> kSettings;

    /// A `KXCorePaintMode`, or 2: the blurred mask replaces the mask below.
    int mBlurMode = kKXCorePaintModeErase;
    float mBlurRadius = 0;
};
