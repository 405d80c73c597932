#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXProgress.h"

/// The composite stage of focus stacking: each pixel from the source (input k + 1, at most 14) that the segment image
/// (input 0, grey level k / N) names. In the top-left quadrant of the layout the labels at the matching places of the
/// three other quadrants vote too, each with B x 1.5 against 1 for the pixel's own label. With show segments on, the
/// labels as grey levels instead of the photo, and mid grey outside that quadrant.
class KXCoreFilterFocusFusionStage2 final : public KXCoreFilterOf<KXCoreFilterFocusFusionStage2> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr int kMaxSources = 14;

    void setA(float value) { mA = value; }
    void setB(float value) { mB = value; }
    void setC(float value) { mC = value; }
    void setD(float value) { mD = value; }
    void setInputImageLevel(int level) { mInputLevel = level; }
    void showSegments(bool show) { mShowSegments = show; }
    bool showsSegments() const { return mShowSegments; }
    float b() const { return mB; }
    int inputImageLevel() const { return mInputLevel; }
    void setSegmentImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* segmentImage() const { return inputImageAtIndex(0); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int maxCPUThreads() const override { return 1; }
    int inputImageCountForRender(KXGPUDeviceType type) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType type) const override;
    /// A cancel stops it and gives kKXErrCancelled.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    _KXRectF outputExtent() const override;
    int sourceCount() const { return std::min(inputImageCount() - 1, int(kMaxSources)); }
    static void cancelChanged(__KXProgress* progress, void* flag, bool cancel);

    float mA = 0;
    float mB = 0;
    float mC = 0;
    float mD = 0;
    int mInputLevel = 0;
    bool mShowSegments = false;
    // The CPU pass's cancel flag, a progress object of its own that its loops poll: the callback registered with the
    // caller's progress passes each change of that progress's cancel on to it. Not copied.
    KXSharedPtrC<__KXProgress> mCancelFlag = KXProgressCreate();
};
