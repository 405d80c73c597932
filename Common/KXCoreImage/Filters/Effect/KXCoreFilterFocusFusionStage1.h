#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXProgress.h"

/// The selection stage of focus stacking: from one focus map for each source (inputs 0 to N - 1, at most 14), the
/// segment image, whose grey level k / N names the source k with the largest focus value. Ties go to the lower index.
/// On the GPU a focus value is left out where the local contrast of its 5 x 5 window is below A x 0.07; on the CPU
/// where it is below simplify times a threshold of its quadrant.
class KXCoreFilterFocusFusionStage1 final : public KXCoreFilterOf<KXCoreFilterFocusFusionStage1> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr int kMaxSources = 14;

    void setA(float value) { mA = value; }
    void setB(float value) { mB = value; }
    void setC(float value) { mC = value; }
    void setD(float value) { mD = value; }
    void setSimplify(float value) { mSimplify = value; }
    void setInputImageLevel(int level) { mInputLevel = level; }
    float a() const { return mA; }
    float simplify() const { return mSimplify; }
    int inputImageLevel() const { return mInputLevel; }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int maxCPUThreads() const override { return 1; }
    int inputImageCountForRender(KXGPUDeviceType type) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType type) const override;
    /// A cancel stops it and gives kKXErrCancelled.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    static void cancelChanged(__KXProgress* progress, void* flag, bool cancel);

    float mA = 0;
    float mB = 0;
    float mC = 0;
    float mD = 0;
    int mInputLevel = 0;
    float mSimplify = 0;
    // The CPU pass's cancel flag, a progress object of its own that its row loops poll: the callback registered
    // with the caller's progress passes each change of that progress's cancel on to it. Not copied.
    KXSharedPtrC<__KXProgress> mCancelFlag = KXProgressCreate();
    // The caller's progress during a CPU pass (borrowed), whose stage the pass ends.
    mutable __KXProgress* mProgress = nullptr;
};
