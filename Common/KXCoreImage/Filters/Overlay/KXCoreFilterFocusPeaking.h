#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Marks in green the pixels that differ strongly from their 5 x 5 neighbourhood, so that the sharp, in-focus parts of
/// a photo stand out. The threshold rises from 0.1 at full size towards 0.2 as the view shrinks the image. The two
/// pixels along the texture's edges are never marked.
class KXCoreFilterFocusPeaking final : public KXCoreFilterOf<KXCoreFilterFocusPeaking> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterFocusPeaking();

    /// The mean difference, in the largest channel, from which a pixel is marked.
    float threshold() const { return (1 - scaleFactor()) * 0.1f + 0.1f; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    /// The window reads two pixels each way beyond each pixel that it marks.
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
