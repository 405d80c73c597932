#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Smooths the luma of the develop chain's YCbCr where the photo's luminance noise reduction asks for it, averaging
/// each pixel with those around it whose surroundings look alike, less so where there is texture. At the settings that
/// ask for none it is no stage at all.
///
/// The filter that the develop stage makes controls five passes, each a filter of this class with a step: the luma's
/// wide mean A (step 0), its narrow mean B (1), B's mean deviation C (2), and a search along rows and then one along
/// columns (3, direction 1 and 0), each reading the image to search, A, B, C and the unfiltered image, in this order,
/// and writing 16-bit YCbCr.
/// On the CPU every pass but the last copies its input, and the last runs the RAW library's stage over the unfiltered
/// image, in the float16 encoding.
class KXCoreFilterRAWLumNoise final : public KXCoreFilterOf<KXCoreFilterRAWLumNoise, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    enum Step : int { kControl = -1, kWideMean = 0, kNarrowMean = 1, kDeviation = 2, kSearch = 3 };
    /// A search's direction.
    enum Direction : int { kVertical = 0, kHorizontal = 1 };

    KXCoreFilterRAWLumNoise()
        : KXCoreFilterRAWLumNoise(kControl, 0)
    {
    }
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;

    /// Whether the photo's settings make the stage change anything.
    bool isActive() const;
    /// The controlling filter chains its passes; a pass draws.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    /// Every input is read through a linear sampler clamped to its edge.
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string graphvizInfo() const override;

protected:
    /// One pass; the direction counts for the search only.
    KXCoreFilterRAWLumNoise(int step, int direction);

    /// Feeds a pass: input 0 the first image, and inputs 1 to 4 the others, each the first where it is null.
    static void setInputImages(KXCoreFilterRAWLumNoise& target, KXCoreImage* first, KXCoreImage* second,
                               KXCoreImage* third, KXCoreImage* fourth, KXCoreImage* fifth);

private:
    bool isIdentity() const override { return !isActive(); }
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawLumNoise_vert); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    bool isLastPass() const { return mStep == kSearch && mDirection == kVertical; }

    int mStep;
    int mDirection;
};
