#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Finishes the develop chain's colour, in linear light from 0 to 1: the camera profile's colour table, gamut
/// compression, the profile's tone curve with the hues kept, the output curve (input 1, the colour stage's curve into
/// the working space) and the unification of near-white highlights. The last two and the first follow the photo's
/// process version.
///
/// Input 2 is the tone curve and input 3 the colour table; the first output image that lacks them builds them from the
/// proxy builder. On the CPU it reads the float16 encoding and writes the uint16 one.
class KXCoreFilterRAWLut final : public KXCoreFilterOf<KXCoreFilterRAWLut, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    void copy(const KXCoreFilter* from) override;

    void setPreGamma(bool preGamma) { mPreGamma = preGamma; }
    void setApplyCurve(bool apply) { mApplyCurve = apply; }
    void setDimension(int dimension) { mDimension = dimension; }
    void setLut(KXCoreImage* curve) { setInputImageAtIndex(1, curve); }
    void setToneCurveLut(KXCoreImage* curve) { setInputImageAtIndex(2, curve); }
    void setColorLut(KXCoreImage* table) { setInputImageAtIndex(3, table); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// Undoes the output curve, the tone curve and the colour table; gamut compression and unification stay.
    _KXVec3F reverseColor(_KXVec3F color) const override;

    /// The 2 × 2 × 2 table that maps every colour to itself.
    static KXSharedPtrCpp<KXCoreImage> createIdentityLut();

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    bool processColorEnhancements() const;

    bool mPreGamma = false;
    bool mApplyCurve = false;
    int mDimension = 0;
    int mToneCurveLength = scaleLutLevels();
};
