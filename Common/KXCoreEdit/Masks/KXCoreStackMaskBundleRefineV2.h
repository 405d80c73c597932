/*
 * Declares the second refine brush as a set of integer settings on top of the shared refine base.
 * The accessors work on plain fields, the overrides of createInfo and loadInfo store them, and
 * applySettings passes them to the filter when the base renders.
 */
#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"

#include <array>

class KXCoreFilterRefineMaskV2;

/// The refine brush, whose filter also takes the algorithm and its sensitivity, locality, smoothness and noise.
class KXCoreStackMaskBundleRefineV2 : public KXCoreStackMaskBundleRefineBase<KXCoreFilterRefineMaskV2> {
public:
    static constexpr const char* kClassID = "mask_bundle_id_refine_v2";

    KXCoreStackMaskBundleRefineV2();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;

    int algorithmMode() const { return mAlgorithmMode; }
    // Like the other setters, this only stores the value; the filter sees it at the next
    // refinement.
    void setAlgorithmMode(int mode) { mAlgorithmMode = mode; }
    int sensitivity() const { return mSensitivity; }
    void setSensitivity(int sensitivity) { mSensitivity = sensitivity; }
    int locality() const { return mLocality; }
    void setLocality(int locality) { mLocality = locality; }
    int smoothness() const { return mSmoothness; }
    void setSmoothness(int smoothness) { mSmoothness = smoothness; }
    int noise() const { return mNoise; }
    void setNoise(int noise) { mNoise = noise; }

protected:
    void applySettings(KXCoreFilterRefineMaskV2& filter) const override;

private:
    static const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleRefineV2>, 6> kSettings;

    // These values apply to a newly made brush and repeat the defaults in kSettings, which must
    // stay in step with them.
    int mAlgorithmMode = 2;
    int mSensitivity = 0;
    int mLocality = 5;
    int mSmoothness = 0;
    int mNoise = 0;
};
