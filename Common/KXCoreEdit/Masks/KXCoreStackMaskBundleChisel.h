#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilter;
class KXCoreFilterBrushMask;
class KXCoreFilterSpotColor;

/// A brush tool that erodes (chisel out) or grows the edges of the mask below along the strokes, or over the whole
/// photo without strokes. It lives in the chisel tool's sub-group bundle. Items: the strokes, the chisel filter and
/// the black base of the strokes.
class KXCoreStackMaskBundleChisel : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_chisel";

    KXCoreStackMaskBundleChisel();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    /// Reads the base's keys as well as its own, so that what the archive holds comes back.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    int beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element) override;
    int addToStroke(const StrokeElement& element) override;
    int endStroke() override;

    int chiselEntireImage(float amount, bool chiselOut);
    bool chiselOut() const { return mChiselOut; }
    void setChiselOut(bool chiselOut) { mChiselOut = chiselOut; }
    float chiselAmount() const { return mChiselAmount; }

    KXCoreFilterBrushMask* brushMaskFilter() const;
    KXCoreFilter* chiselMaskFilter() const;
    KXCoreFilterSpotColor* spotColorFilter() const;

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleChisel>, 2> kSettings;

    bool mChiselOut = true;
    float mChiselAmount = 0;
};
