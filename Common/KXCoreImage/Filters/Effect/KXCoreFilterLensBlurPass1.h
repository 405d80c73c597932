#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsLensBlur.h"

/// The lens blur's gather pass, on the reduced image: each pixel the power mean of its neighbours inside the
/// aperture that its mask value selects. Inputs: 0 the image, 1 the kernel table (a three-dimensional texture), 2 the
/// mask (optional). Copies share the lens blur object, which also keeps the table's memory alive.
class KXCoreFilterLensBlurPass1 final : public KXCoreFilterOf<KXCoreFilterLensBlurPass1> {
public:
    static const KXFilterDefinition kDefinition;

    void setTableImage(KXCoreImage* table) { setInputImageAtIndex(1, table); }
    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(2, mask); }
    void setLensBlurObject(__KXEffectsLensBlur* blur) { mBlur = KXRetain(blur); }
    const __KXEffectsLensBlur* lensBlurObject() const { return mBlur.get(); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<__KXEffectsLensBlur> mBlur;
};
