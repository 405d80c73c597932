#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXInpaintFilterType = CFSTR("kInpaintFilterType");
inline constexpr CFStringRef kKXInpaintUseGPUReconstruction = CFSTR("kInpaintUseGPUReconstruction");

/// The fill methods of `kKXInpaintFilterType`.
enum KXInpaintMethod : int {
    kKXInpaintMethodMembrane = 0,       ///< The effects library's smooth fill (KXEffectsInpaintChroma).
    kKXInpaintMethodPatchMatch = 1,     ///< Patches matched over an image pyramid.
    kKXInpaintMethodStructureShift = 2, ///< Shifted copies of the known part, labelled by graph cuts and blended.
};

/// The content-aware fill: replaces the painted part of a mask with material from the rest of the photo, or from a
/// reference image in the same coordinates. Inputs: 0 the image, 1 the mask (not 0 where pixels are replaced), 2 an
/// optional reference. It renders on the CPU only, on one thread; PatchMatch fills run one at a time in the process.
class KXCoreFilterInpaint final : public KXCoreFilterOf<KXCoreFilterInpaint> {
public:
    static const KXFilterDefinition kDefinition;

    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setReferenceImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }
    /// The image and the mask; the reference is optional.
    int requiredInputCount() const override { return 2; }

    int method() const { return paramInt(kKXInpaintFilterType); }
    void setMethod(int method) { setParamInt(kKXInpaintFilterType, method); }
    bool useGPUReconstruction() const { return paramBool(kKXInpaintUseGPUReconstruction); }
    void setUseGPUReconstruction(bool use) { setParamBool(kKXInpaintUseGPUReconstruction, use); }
    /// Methods 1 and 2 work on the cube root of the image when set (the default); the owning bundle sets it.
    bool applyGamma() const { return mApplyGamma; }
    void setApplyGamma(bool apply) { mApplyGamma = apply; }
    /// The names under which the portrait filters' owners reach the same settings.
    int inpaintType() const { return method(); }
    void setInpaintType(int type) { setMethod(type); }
    bool imageNeedsGamma() const { return applyGamma(); }
    void setImageNeedsGamma(bool needs) { setApplyGamma(needs); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int maxCPUThreads() const override { return 1; }
    bool hasGPUPath() const override { return false; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// Archives saved before the two keys existed load as method 0 with CPU reconstruction.
    int loadInfo(CFDictionaryRef info) override;

    /// A mask for the filter from a painted picture: one 8-bit plane, 255 where the first plane is at least half,
    /// over the picture's bounds; null when no pixel is painted.
    static int CreateMaskFromPicture(const __KXImage* picture, __KXImage** out);
    /// The window that methods 1 and 2 search and fill, in whole pixels.
    _KXRect searchBounds() const;
    /// Method 1's window: the hole grown on every side by half the smaller of the image's width and the hole's height.
    static _KXRect GetPatchBounds(_KXRect imageBounds, _KXRect holeBounds);
    /// A new image with the source's parameters over `bounds`, holding the source's pixels there.
    static int CreateCrop(const __KXImage* image, _KXRect bounds, __KXImage** out);
    /// PatchMatch over the mask's window; `out` covers the mask's own bounds. Serialised process-wide.
    static int PatchMatch(const __KXImage* reference, const __KXImage* image, const __KXImage* mask, __KXImage** out,
                          __KXProgress* progress, bool useGPU = true);
    static int PatchMatchChroma(const __KXImage* reference, const __KXImage* image, const __KXImage* mask,
                                bool applyGamma, __KXImage** out, __KXProgress* progress, bool useGPU = true);
    static int InpaintStructureShiftChroma(const __KXImage* reference, const __KXImage* image, const __KXImage* mask,
                                           _KXRect searchBounds, bool applyGamma, __KXProgress* progress,
                                           __KXImage** out);

private:
    bool mApplyGamma = true;
};
