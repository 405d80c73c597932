#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Smooths the luma of the develop chain's YCbCr where the photo's luminance noise reduction asks for it, averaging
/// each pixel with those whose surroundings look alike. At the settings that ask for none it is no stage at all.
///
/// It runs on the CPU, with the RAW library's stage, in the float16 encoding: while it is active, a render that
/// contains it runs there.
class KXCoreFilterRAWLumNoise final : public KXCoreFilterOf<KXCoreFilterRAWLumNoise, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    /// Whether the photo's settings make the stage change anything.
    bool isActive() const;
    bool hasGPUPath() const override { return !isActive(); }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return !isActive(); }
};
