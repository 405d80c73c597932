#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <map>

class KXCoreFilterBoxBlur;
class KXCoreFilterFocusFusionStage1;
class KXCoreFilterFocusFusionStage2;
class KXCoreFilterGaussianBlur;
class KXCoreFilterMorphological;
class KXCoreFilterVariance;

/// Focus stacking: merges aligned photographs of one scene, of one size, taken at different focus distances (inputs 0
/// to N - 1, at most 14), into one picture that is sharp wherever any of them is. For each source a focus map (the
/// local variance of the lightly smoothed source, smoothed again) goes to the selection stage; its segment image,
/// opened and closed over a disc that grows with simplify, tells the composite stage which source each pixel takes.
class KXCoreFilterFocusFusion final : public KXCoreFilterOf<KXCoreFilterFocusFusion> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterFocusFusion();
    ~KXCoreFilterFocusFusion() override;

    void setInputImageLevel(int level) { mInputLevel = level; }
    void setSimplify(float value) { mSimplify = value; }
    void setA(float value) { mA = value; }
    void setB(float value) { mB = value; }
    void setC(float value) { mC = value; }
    void setD(float value) { mD = value; }
    void setShowMask(bool show) { mShowMask = show; }
    bool showMask() const { return mShowMask; }
    int inputImageLevel() const { return mInputLevel; }
    float simplify() const { return mSimplify; }
    /// The disc radius of the opening and closing, before the scale factor.
    int morphologicalRadius() const { return int(mSimplify * 11 + 5); }
    /// The focus maps made so far, one for each source image seen.
    size_t cachedFocusMapCount() const { return mFocusMaps.size(); }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    /// The stages run the CPU path.
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXNoError; }

private:
    KXSharedPtrCpp<KXCoreImage> focusMap(KXCoreImage* source, int index);

    int mInputLevel = 0;
    float mSimplify = 0;
    float mA = 0;
    float mB = 0;
    float mC = 0;
    float mD = 0;
    bool mShowMask = false;

    KXSharedPtrCpp<KXCoreFilterFocusFusionStage1> mStage1;
    KXSharedPtrCpp<KXCoreFilterFocusFusionStage2> mStage2;
    KXSharedPtrCpp<KXCoreFilterBoxBlur> mBoxBlur;
    KXSharedPtrCpp<KXCoreFilterVariance> mVariance;
    KXSharedPtrCpp<KXCoreFilterMorphological> mMorphological;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mGaussianBlur;

    /// The focus map of each source image object seen, one reference held per entry.
    std::map<const KXCoreImage*, KXSharedPtrCpp<KXCoreImage>> mFocusMaps;
};
