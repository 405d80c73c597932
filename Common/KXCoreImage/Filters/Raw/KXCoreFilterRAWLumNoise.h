#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Smooths the luma of the develop chain's YCbCr where the photo's luminance noise reduction asks for it, averaging
/// each pixel with those around it whose surroundings look alike, less so where there is texture. At the settings that
/// ask for none it is no stage at all.
///
/// The filter that the develop stage makes controls four passes, each a filter of this class with a step: the guides
/// (the luma's wide and narrow means), their texture, a search along rows and a search along columns. On the CPU the
/// first three copy their input and the last runs the RAW library's stage, in the float16 encoding.
class KXCoreFilterRAWLumNoise final : public KXCoreFilterOf<KXCoreFilterRAWLumNoise, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    enum Step : int { kControl = -1, kGuides = 0, kTexture = 1, kSearch = 2 };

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
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string graphvizInfo() const override;

protected:
    /// One pass; the search's direction is 0 along rows and 1 along columns.
    KXCoreFilterRAWLumNoise(int step, int direction);

    /// Feeds a pass: input 0 the first image, and inputs 1 to 4 the others, each the first where it is null.
    static void setInputImages(KXCoreFilterRAWLumNoise& target, KXCoreImage* first, KXCoreImage* second,
                               KXCoreImage* third, KXCoreImage* fourth, KXCoreImage* fifth);

private:
    bool isIdentity() const override { return !isActive(); }
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    bool isLastPass() const { return mStep == kSearch && mDirection == 1; }
    /// The search kernel declares the chroma image, which only the last pass reads.
    int inputImageCountForRender(KXGPUDeviceType) const override { return mStep == kSearch ? 2 : 1; }

    int mStep;
    int mDirection;
};
