#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAW.h"

/// Raises RGB to a power: the develop chain's conversions between linear light and the gamma-encoded working space.
/// It may convert from full-range YCbCr before and to it after, and clamps before the power.
///
/// On the CPU it reads and writes the float16 encoding, or with `setFloat16(false)` the uint16 one; YCbCr is stored
/// there with 0.5 added to Cb and Cr, and on the GPU signed.
class KXCoreFilterRAWGamma final : public KXCoreFilterOf<KXCoreFilterRAWGamma, KXCoreFilterRAW> {
public:
    static const KXFilterDefinition kDefinition;

    /// The working space's encoding, whatever table is given.
    static float getGamma(const KXCoreImage*) { return 0.45454544f; }

    void copy(const KXCoreFilter* from) override;

    /// The exponent in effect: 1 / gamma when reversed.
    float gamma() const { return mIsReverse ? 1 / mGamma : mGamma; }
    void setGamma(float gamma) { mGamma = gamma; }
    void setLut(const KXCoreImage* lut) { mGamma = getGamma(lut); }
    float clampValue() const { return mClampValue; }
    void setClampValue(float value) { mClampValue = value; }
    bool isReverse() const { return mIsReverse; }
    void setIsReverse(bool reverse) { mIsReverse = reverse; }
    bool fromYCbCr() const { return mFromYCbCr; }
    void setFromYCbCr(bool from) { mFromYCbCr = from; }
    bool toYCbCr() const { return mToYCbCr; }
    void setToYCbCr(bool to) { mToYCbCr = to; }
    bool float16() const { return mFloat16; }
    void setFloat16(bool float16) { mFloat16 = float16; }

    /// Each channel raised to the inverse of the exponent in effect.
    _KXVec3F reverseColor(_KXVec3F color) const;

    std::string description() const override;
    std::string graphvizInfo() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    float mGamma = 1;
    float mClampValue = 1024;
    bool mIsReverse = false;
    bool mFromYCbCr = false;
    bool mToYCbCr = false;
    bool mFloat16 = true;
};
