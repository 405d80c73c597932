#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCurvesData.h"

#include <array>

/// A look whose filter `Filter` colours the image through the four curves combined into one table.
template <class Filter>
class KXCoreStackBundleCurveLook : public KXCoreStackBundle, public KXCoreStackBundleCurvesData {
public:
    KXCoreStackBundleCurveLook()
        : KXCoreStackBundleCurvesData(this)
    {
    }

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int createInfoUndo(CFMutableDictionaryPtr& info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;

    /// Hands the combined table to the filter (its own table while the curves are untouched) and drops the effect
    /// image. A curve edited in place takes effect here.
    int updateCurves(KXBezierCurve* master, KXBezierCurve* red, KXBezierCurve* green, KXBezierCurve* blue);
};

class KXCoreFilterCrossProcess;
class KXCoreFilterVintage;

/// The cross-processing look, through the cross-process filter.
class KXCoreStackBundleCrossProcess final : public KXCoreStackBundleCurveLook<KXCoreFilterCrossProcess> {
public:
    static const KXCoreStackBundleKind kKind;
};

/// The aged-photo look, through the vintage filter.
class KXCoreStackBundleVintage final : public KXCoreStackBundleCurveLook<KXCoreFilterVintage> {
public:
    static const KXCoreStackBundleKind kKind;
};

/// Tone sliders with an automatic mode and curves: the tone enhancer, the curves adjustment and archives' "tone".
/// The master curve goes to the filter's first table, the colour curves to its second.
class KXCoreStackBundleToneEnhancer : public KXCoreStackBundle, public KXCoreStackBundleCurvesData {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleToneEnhancer()
        : KXCoreStackBundleCurvesData(this)
    {
    }

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    bool autoAdjust() override { return mAutoAdjust; }
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int createInfoUndo(CFMutableDictionaryPtr& info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    bool mobileSafe() override;

    /// Turning on saves the seven manual values (with `keepManualValues`) and applies the automatic ones, computed once
    /// when a stack controller is there; turning off puts the saved values back (with `keepManualValues`).
    int setAutoAdjust(bool on, bool keepManualValues);
    /// Needs a stack controller (1026 without one).
    int updateAutoAdjustValues();
    CFDictionaryRef autoAdjustValues() const { return mAutoAdjustValues.get(); }
    void setAutoAdjustValues(CFDictionaryRef values) { mAutoAdjustValues = KXRetainC(values); }
    /// The manual brightness that comes back when the automatic mode is turned off.
    void setBrightness(float brightness) { mManualValues[1] = brightness; }
    /// `curve` stands for channel `type`, the held curves for the others.
    int updateCurves(KXBezierCurveType type, KXBezierCurve* curve);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    bool areNonAutoAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const;
    void readAutoAdjust(CFDictionaryRef info);

    bool mAutoAdjust = false;
    CFDictionaryPtr mAutoAdjustValues;
    std::array<float, 7> mManualValues {};
};
