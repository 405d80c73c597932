#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// One edge-aware blur of a guide image's luma for the progressive clarity, written into one channel of a copy of a
/// second image, so that three chained blurs fill the three channels of one image of blur maps. A neighbour counts
/// less the more its luma differs from the guide's, with a tent-shaped weight. In one pass the kernel samples a sparse
/// grid around the pixel; in two it blurs across, then down. Input 0 is the guide, input 1 the maps.
class KXCoreFilterClarityProgressiveBlur final : public KXCoreFilterOf<KXCoreFilterClarityProgressiveBlur> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterClarityProgressiveBlur(bool twoPass = false);

    float radius() const { return mRadius; }
    void setRadius(float radius) { mRadius = radius; }
    /// The spacing of the one-pass grid.
    float sampleStep() const { return mSampleStep; }
    void setSampleStep(float step) { mSampleStep = step; }
    /// The channel of input 1 that receives the blur: 0 to 2.
    int channel() const { return mChannel; }
    void setChannel(int channel) { mChannel = channel; }
    bool twoPass() const { return mTwoPass; }
    bool isVertical() const { return mVertical; }

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string name() const override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    KXCoreImageDesc outputImageDesc() const override;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    float mRadius = 0;
    float mSampleStep = 1;
    int mChannel = 0;
    bool mTwoPass;
    bool mVertical = false;
};
