#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterBlendingOptions;
class KXCoreFilterPhoto;

inline constexpr CFStringRef kKXReplaceColorSourceColor = CFSTR("ReplaceColorSourceColor");
inline constexpr CFStringRef kKXReplaceColorSourceColorRange = CFSTR("ReplaceColorSourceColorRange");
inline constexpr CFStringRef kKXReplaceColorDestinationColor = CFSTR("ReplaceColorDestinationColor");
inline constexpr CFStringRef kKXReplaceColorAmount = CFSTR("ReplaceColorAmount");

/// Moves the colours near a source colour towards a destination colour. Its output is a photo filter that tints the
/// whole image towards the destination colour, laid over the image only where the image is near the source colour.
///
/// A node drawn by the filter itself replaces colours on its own terms: on the GPU by hue within the range, keeping
/// brightness; on the CPU by luma and chroma distance, taking the destination colour whole.
class KXCoreFilterReplaceColor final : public KXCoreFilterOf<KXCoreFilterReplaceColor> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterReplaceColor();
    ~KXCoreFilterReplaceColor() override;

    _KXVec3F sourceColor() const { return paramKXVec3F(kKXReplaceColorSourceColor); }
    void setSourceColor(_KXVec3F color) { setParamKXVec3F(kKXReplaceColorSourceColor, color); }
    _KXVec3F destColor() const { return paramKXVec3F(kKXReplaceColorDestinationColor); }
    void setDestColor(_KXVec3F color) { setParamKXVec3F(kKXReplaceColorDestinationColor, color); }
    float sourceColorRange() const { return paramFloat(kKXReplaceColorSourceColorRange); }
    void setSourceColorRange(float range) { setParamFloat(kKXReplaceColorSourceColorRange, range); }
    float amount() const { return paramFloat(kKXReplaceColorAmount); }
    void setAmount(float amount) { setParamFloat(kKXReplaceColorAmount, amount); }
    static _KXVec3F defaultDestColor() { return {1, 0, 0}; }

    /// The base's copy; the helper filters are each filter's own, made on first use. One from a filter of another
    /// class is logged and keeps what the base took over.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    /// The helper filters, made on first use; null with `kKXErrMemory` when they can't be. No new reference.
    int makePhotoFilter(KXCoreFilterPhoto*& filter);
    int makeBlendingOptionFilter(KXCoreFilterBlendingOptions*& filter);
    void setPhotoFilter(KXCoreFilterPhoto* filter);
    void setBlendingOptionsFilter(KXCoreFilterBlendingOptions* filter);

    KXSharedPtrCpp<KXCoreFilterPhoto> mPhoto;
    KXSharedPtrCpp<KXCoreFilterBlendingOptions> mBlending;
};
