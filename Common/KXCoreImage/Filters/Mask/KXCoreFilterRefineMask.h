#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRefineStrokeRect = CFSTR("StrokeRect");
inline constexpr CFStringRef kKXRefineStrokeRectV2 = CFSTR("StrokeRectV2");

/// A trimap from a mask and the refine brush's stroke: unknown under the stroke, foreground and background by the
/// mask elsewhere within the stroke's extent, and the mask as it is outside it. On the CPU only.
class KXCoreFilterTrimap final : public KXCoreFilterOf<KXCoreFilterTrimap> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreImage* maskImage() const { return inputImageAtIndex(0); }
    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* strokeImage() const { return inputImageAtIndex(1); }
    void setStrokeImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }

    std::string description() const override;
    bool hasGPUPath() const override { return false; }
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};

/// What both refinements share: a mask refined against the photo along the refine brush's stroke, matting over the
/// stroked region and the mask as it is elsewhere. Inputs: 0 the photo, 1 the trimap, 2 the stroke, 3 the mask. On the
/// CPU only; the mask input is read, never written. Each refinement derives from it on its own, so neither is the
/// other and a copy between them is refused.
template <class Derived>
class KXCoreFilterRefineMaskBase : public KXCoreFilterOf<Derived> {
public:
    KXCoreImage* image() const { return this->inputImageAtIndex(0); }
    void setImage(KXCoreImage* image) { this->setInputImageAtIndex(0, image); }
    KXCoreImage* trimapImage() const { return this->inputImageAtIndex(1); }
    void setTrimapImage(KXCoreImage* image) { this->setInputImageAtIndex(1, image); }
    KXCoreImage* strokeImage() const { return this->inputImageAtIndex(2); }
    void setStrokeImage(KXCoreImage* image) { this->setInputImageAtIndex(2, image); }
    KXCoreImage* maskImage() const { return this->inputImageAtIndex(3); }
    void setMaskImage(KXCoreImage* image) { this->setInputImageAtIndex(3, image); }
    int requiredInputCount() const override { return 4; }
    /// In image coordinates; the everywhere rectangle, its initial value, stands for the stroke image's bounds.
    _KXRectF strokeRect() const { return this->paramKXRectF(strokeRectKey()); }
    void setStrokeRect(_KXRectF rect) { this->setParamKXRectF(strokeRectKey(), rect); }
    void setStrokeRect(_KXRect rect) { setStrokeRect(KXRectToKXRectF(rect)); }
    uint32_t flags() const { return mFlags; }
    void setFlags(uint32_t flags) { mFlags = flags; }

    std::string description() const override;
    bool hasGPUPath() const override { return false; }
    KXCoreImageDesc outputImageDesc() const override;
    int loadInfo(CFDictionaryRef info) override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    /// Leaves the destination alone when an input has no pixels.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    virtual CFStringRef strokeRectKey() const = 0;
    /// The matte of `rect` into `mask`, a copy of the mask input.
    virtual int matte(const __KXImage* image, const __KXImage* stroke, const __KXImage* trimap, __KXImage* mask,
                      _KXRect rect) const = 0;
    /// How far beyond a rectangle the matting reads.
    virtual int reach() const = 0;

private:
    uint32_t mFlags = 0;
};

/// The refinement by the matting's own settings.
class KXCoreFilterRefineMask final : public KXCoreFilterRefineMaskBase<KXCoreFilterRefineMask> {
public:
    static const KXFilterDefinition kDefinition;

    void copy(const KXCoreFilter* from) override;

protected:
    CFStringRef strokeRectKey() const override { return kKXRefineStrokeRect; }
    int matte(const __KXImage* image, const __KXImage* stroke, const __KXImage* trimap, __KXImage* mask,
              _KXRect rect) const override;
    int reach() const override { return 16; }
};

/// The refinement with its tuning, which its bundle sets before each render.
class KXCoreFilterRefineMaskV2 final : public KXCoreFilterRefineMaskBase<KXCoreFilterRefineMaskV2> {
public:
    static const KXFilterDefinition kDefinition;

    void setAlgorithmMode(int mode) { mAlgorithmMode = mode; }
    void setSensitivity(int sensitivity) { mSensitivity = sensitivity; }
    void setLocality(int locality) { mLocality = locality; }
    void setSmoothness(int smoothness) { mSmoothness = smoothness; }
    void setNoise(int noise) { mNoise = noise; }

    void copy(const KXCoreFilter* from) override;
    int maxCPUThreads() const override { return 1; }

protected:
    CFStringRef strokeRectKey() const override { return kKXRefineStrokeRectV2; }
    int matte(const __KXImage* image, const __KXImage* stroke, const __KXImage* trimap, __KXImage* mask,
              _KXRect rect) const override;
    int reach() const override { return 2 * std::clamp(mLocality, 1, 64); }

private:
    int mAlgorithmMode = 0;
    int mSensitivity = 50;
    int mLocality = 8;
    int mSmoothness = 0;
    int mNoise = 0;
};
