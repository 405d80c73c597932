#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Warps an image (input 0) by a displacement map (input 1): every output pixel is the source sampled bilinearly at
/// its own place plus the map's offset. The map's first two channels hold the offset in pixels at 100 %: half floats
/// on the GPU, signed 16-bit values times the liquify map base on the CPU. Without a map the source passes through.
class KXCoreFilterLiquify final : public KXCoreFilterOf<KXCoreFilterLiquify> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterLiquify();

    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(0, image); }
    void setMapImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    float liquifyMapBase() const { return mMapBase; }
    void setLiquifyMapBase(float base) { mMapBase = base; }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    void setUniforms(KXFilterUniforms& uniforms) const override;

private:
    float mMapBase = 64;
};
