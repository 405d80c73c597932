#pragma once

#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"

#include <cstdint>

inline constexpr CFStringRef kKXDesaturateAmount = CFSTR("DesaturateAmount");
inline constexpr CFStringRef kKXDesaturateBlendMode = CFSTR("DesaturateBlendMode");

/// Mixes every pixel towards its luma. In the blend mode 'norm' the amount is the mix; in any other mode the fully grey
/// image is blended over the input in that mode, with the amount as opacity, by a blend filter that the filter owns
/// and that copies don't share.
class KXCoreFilterDesaturate final : public KXCoreFilterOf<KXCoreFilterDesaturate> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterDesaturate();

    float amount() const { return paramFloat(kKXDesaturateAmount); }
    void setAmount(float amount) { setParamFloat(kKXDesaturateAmount, amount); }
    uint32_t blendMode() const { return uint32_t(paramInt(kKXDesaturateBlendMode)); }
    void setBlendMode(uint32_t mode) { setParamInt(kKXDesaturateBlendMode, int(mode)); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    /// The mix that the kernel makes: all the way unless the mode is 'norm'.
    float kernelAmount() const;
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("uAmount", kernelAmount()); }

    KXSharedPtrCpp<KXCoreFilterBlend> mBlend;
};
