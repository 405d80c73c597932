#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXColorProfile.h"

/// Converts an image from one colour profile to another. On the GPU it looks each pixel up in a colour cube (input 1,
/// a 3-D image whose x runs along red) made from the profiles; on the CPU it converts with the profiles themselves,
/// to the destination profile when there is one and to the display's otherwise, and the cube is not used. Without its
/// cube it doesn't draw on the GPU, and without its source profile it doesn't draw on the CPU.
class KXCoreFilterColorCorrection final : public KXCoreFilterOf<KXCoreFilterColorCorrection> {
public:
    static const KXFilterDefinition kDefinition;

    void setColorCubeImage(KXCoreImage* cube) { setInputImageAtIndex(1, cube); }
    /// The profile that the pixels are in. The filter keeps a reference.
    void setProfile(__KXColorProfile* profile) { mProfile = KXColorProfilePtr::retain(profile); }
    /// The profile to convert into; none for the display's.
    void setDestProfile(__KXColorProfile* profile) { mDestProfile = KXColorProfilePtr::retain(profile); }
    __KXColorProfile* profile() const { return mProfile.get(); }
    __KXColorProfile* destProfile() const { return mDestProfile.get(); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int cpuInputCount() const override { return 1; }

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXColorProfilePtr mProfile;
    KXColorProfilePtr mDestProfile;
};
