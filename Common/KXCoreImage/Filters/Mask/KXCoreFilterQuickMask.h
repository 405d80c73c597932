#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// The quick mask's inputs: the photo, the strokes that mark what to keep and those that mark what to drop. It draws
/// nothing itself; the quick-mask feature reads its inputs.
class KXCoreFilterQuickMask final : public KXCoreFilterOf<KXCoreFilterQuickMask> {
public:
    static const KXFilterDefinition kDefinition;

    /// The base's state; a filter of another class is refused with a log.
    void copy(const KXCoreFilter* from) override { copyBase(from); }

    KXCoreImage* image() const { return inputImageAtIndex(0); }
    void setImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* keepImage() const { return inputImageAtIndex(1); }
    void setKeepImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    KXCoreImage* dropImage() const { return inputImageAtIndex(2); }
    void setDropImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }

    std::string description() const override;
    /// It has no kernel, so a render on the GPU would fail for want of one: the engine takes the CPU path instead.
    bool hasGPUPath() const override { return false; }
    /// Writes nothing.
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXNoError; }
};

inline constexpr CFStringRef kKXSegmentAnythingBrushMode = CFSTR("SegmentAnythingBrushMode");
inline constexpr CFStringRef kKXSegmentAnythingExtent = CFSTR("SegmentAnythingExtent");

/// How a brush or a selection applies: painting in (the object is white) or out (the object is black).
enum KXBrushMode : uint32_t {
    kKXBrushModePaintIn = 'ptIN',
    kKXBrushModePaintOut = 'pOUT',
};

/// The segment-anything model's mask (input 0, which may be smaller than the photo) over an extent, white on black when
/// painting in and black on white when painting out.
class KXCoreFilterSegmentAnything final : public KXCoreFilterOf<KXCoreFilterSegmentAnything> {
public:
    static const KXFilterDefinition kDefinition;

    KXBrushMode brushMode() const { return KXBrushMode(uint32_t(paramInt(kKXSegmentAnythingBrushMode))); }
    void setBrushMode(KXBrushMode mode) { setParamInt(kKXSegmentAnythingBrushMode, int(mode)); }
    _KXRectF extent() const { return paramKXRectF(kKXSegmentAnythingExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXSegmentAnythingExtent, extent); }
    int containerRectChanged(_KXRectF, _KXRectF) { return kKXNoError; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;

    std::string description() const override;
    /// Drawn from the part of the mask that the extent's rectangle falls on, exactly: snapped out to whole texels of a
    /// smaller mask, as a region is, each tile would stretch a slightly larger part of the mask over itself, and the
    /// tiles of one picture would not meet.
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeMapped; }
    _KXRectF mapRectBackward(int, _KXRectF rect) const override { return promptsRect(rect); }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    /// Fails for a brush mode of neither kind or a missing mask, as the GPU render does.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    /// The colour of the object, and of what lies outside it; false for an unknown brush mode.
    bool colors(_KXVec4F& prompts, _KXVec4F& outside) const;
    /// Where the extent's pixel falls on the model's mask.
    _KXRectF promptsRect(_KXRectF rect) const;
};
