#pragma once

#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleCurvesData.h"

#include <array>

/// The cross-processing look: a cross-process filter colours the image through the four curves combined.
class KXCoreStackBundleCrossProcess : public KXCoreStackBundle, public KXCoreStackBundleCurvesData {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleCrossProcess()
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

    /// Hands the combined table to the filter and drops the effect image. A curve edited in place takes effect here.
    int updateCurves(KXBezierCurve* master, KXBezierCurve* red, KXBezierCurve* green, KXBezierCurve* blue);
};

/// The aged-photo look: the vintage filter colours through the four curves combined.
class KXCoreStackBundleVintage : public KXCoreStackBundle, public KXCoreStackBundleCurvesData {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleVintage()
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

    int updateCurves(KXBezierCurve* master, KXBezierCurve* red, KXBezierCurve* green, KXBezierCurve* blue);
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
