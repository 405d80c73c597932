#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// Smooths a photo's luminance map while keeping its edges, in two passes: a horizontal one and a vertical one. Which
/// of two versions runs is the photo's. The old one filters along one axis in each pass; the new one passes the image
/// through in the horizontal pass and samples the points of a table in the vertical pass. On the CPU the vertical pass
/// copies the map that the proxy builder has smoothed, and the horizontal pass writes nothing.
class KXCoreFilterRAWBilateral final : public KXCoreFilterOf<KXCoreFilterRAWBilateral, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterRAWBilateral(bool vertical = false);
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;

    bool isVertical() const { return mVertical; }
    bool isOldVersion() const { return mOldVersion; }
    int sampleCount() const { return mSampleCount; }

    /// Follows the photo's version, and for the new vertical pass builds the table of points as input 1.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    /// The kernel samples the image and the table of points; without a table, an engine that can't leave a sampler
    /// empty gets input 0 in its place.
    /// Two where the engine binds a fixed set of inputs, so that the kernel's second sampler always has an image.
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// The maps are built once, under the photo's lock.
    int maxCPUThreads() const override { return 1; }

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// How far the new version's points reach.
    int radius() const;

    bool mVertical;
    int mSampleCount = 0;
    bool mOldVersion = false;
};
