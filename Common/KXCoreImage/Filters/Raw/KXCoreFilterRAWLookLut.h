#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Applies the photo's look profile, a 3-D table (input 1), to a picture held in YCbCr: the table maps the pixels' RGB,
/// clamped to its range, and gives YCbCr back. On the CPU it reads and writes the float16 encoding, with 0.5 added to
/// Cb and Cr.
class KXCoreFilterRAWLookLut final : public KXCoreFilterOf<KXCoreFilterRAWLookLut, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    void copy(const KXCoreFilter* from) override;
    void setDimension(int dimension) { mDimension = dimension; }
    void setLookLut(KXCoreImage* table) { setInputImageAtIndex(1, table); }

    /// Takes the proxy builder's look table unless one is set.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    /// Input 0's, not the float table's: the picture keeps its own encoding, which the CPU path reads and writes.
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("Dimension", float(mDimension)); }

    int mDimension = 0;
};
