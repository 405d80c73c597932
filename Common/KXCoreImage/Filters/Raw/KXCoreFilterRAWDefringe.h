#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Pulls the chroma of green and purple fringes towards the palest chroma around them, by the photo's two defringe
/// amounts. It finds the correction on the clamped YCbCr (input 0) and applies it to the unclamped RGB (input 1,
/// `setUnclampedImage`), giving YCbCr. On the CPU it reads and writes the float16 encoding.
class KXCoreFilterRAWDefringe final : public KXCoreFilterOf<KXCoreFilterRAWDefringe, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    void setUnclampedImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }

    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string graphvizInfo() const override;

protected:
    /// How far around it looks, the same less 4, and how much strong reds and greens there count against it.
    void getRanges(int& range, int& rangeLessFour, float& sensitivity) const;

private:
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawDefringeTwoInputs_vert); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
