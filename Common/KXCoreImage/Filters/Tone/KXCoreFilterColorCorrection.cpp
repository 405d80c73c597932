/*
 * Converts colours through a cube lookup on the GPU and through the profiles themselves on the
 * CPU. The cube is the second input, so the region, sampler and uniform methods treat it apart
 * from the picture. The profiles are members and not parameters, which is why copy() has to carry
 * them over itself.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

const KXFilterDefinition KXCoreFilterColorCorrection::kDefinition {
    .className = "KXCoreFilterColorCorrection",
    .displayName = "ColorCorrection",
    .name = "ColorCorrection",
    .title = "COLOR CORRECTION",
    .inputs = {"the picture", "the colour cube"},
    .fragment = KX_KERNEL(ColorCorrection_frag),
};

KX_REGISTER_FILTER(KXCoreFilterColorCorrection);

void KXCoreFilterColorCorrection::copy(const KXCoreFilter* from)
{
    // The profile pointers are assigned, not cloned, so both filters then refer to the same
    // profiles.
    if (const auto* source = copyBase(from)) {
        mProfile = source->mProfile;
        mDestProfile = source->mDestProfile;
    }
}

std::string KXCoreFilterColorCorrection::description() const
{
    return describe();
}

KXCoreImageDesc KXCoreFilterColorCorrection::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXSharedPtrCpp<KXCoreImageDesc> desc = input ? input->rootDescCopy() : nullptr;
    return desc ? *desc : KXCoreFilter::outputImageDesc();
}

_KXRectF KXCoreFilterColorCorrection::roiForRect(int index, _KXRectF rect) const
{
    // A pixel's colour, not its position, decides where the cube is read, so the whole cube is
    // needed for even a small rect.
    return index == 0 ? KXRectFIntersect(rect, inputExtent(0)) : inputExtent(index);
}

int KXCoreFilterColorCorrection::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index != 1)
        return KXCoreFilter::setSamplerAttributesForIndex(index, sampler);
    // Linear filtering blends between the cube's entries. All three axes are clamped, as the cube
    // is a 3-D texture.
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = sampler->addressModeV = sampler->addressModeW = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

void KXCoreFilterColorCorrection::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* cube = inputImageAtIndex(1);
    const KXSharedPtrCpp<KXCoreImageDesc> desc = cube ? cube->rootDescCopy() : nullptr;
    // Without a cube description there is no size to work from, so the coordinates are left
    // unscaled.
    if (!desc) {
        uniforms.set("uSlope", _KXVec3F {1, 1, 1});
        uniforms.set("uBias", _KXVec3F {0, 0, 0});
        return;
    }
    const _KXVec3 size = desc->dataSize();
    // Slope and bias map 0 and 1 to the centres of the first and last texels. For 32 entries they
    // are 0.96875 and 0.015625, so 0 goes to 0.015625 and 1 to 0.984375. Each axis uses its own
    // size.
    const auto slope = [](int n) { return float(n - 1) / float(n); };
    uniforms.set("uSlope", _KXVec3F {slope(size.x), slope(size.y), slope(size.z)});
    uniforms.set("uBias", _KXVec3F {0.5f / float(size.x), 0.5f / float(size.y), 0.5f / float(size.z)});
}

int KXCoreFilterColorCorrection::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without a profile there is nothing to convert from: the filter is only ever drawn with one.
    KX_REQUIRE(mProfile && destination && inputImage() && inputPixels(), kKXErrUnexpected);
    const _KXRect area = KXRectFToKXRectISQ(rect);
    if (mDestProfile) {
        return KX_LOGGED(KXColorProfileConvertProfile(mProfile.get(), mDestProfile.get(), inputPixels(), destination,
                                                      area, kKXRenderingIntentRelativeColorimetric));
    }
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileDisplay);
    return KX_LOGGED(KXColorProfileConvertProfile(mProfile.get(), display.get(), inputPixels(), destination, area));
}
