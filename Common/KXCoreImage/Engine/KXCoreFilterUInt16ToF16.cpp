#include "Common/KXCoreImage/Engine/KXCoreFilterUInt16ToF16.h"

const KXFilterDefinition KXCoreFilterUInt16ToF16::kDefinition {
    .className = "KXCoreFilterUInt16ToF16ClassName",
    .displayName = "KXAIQuickMask",
    .name = "UInt16ToF16",
    .params = {
        typedParam<_KXRectF>(kKXUInt16ToF16Extent, "Extent", "KXRectF",
                             {.resetValue = kKXRectFInfinite, .identity = kKXRectFInfinite, .min = _KXRectF {0, 0, 0, 0}, .max = kKXRectFInfinite}),
        hiddenParam(kKXUInt16ToF16Conversion, 1.0f),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(UInt16ToF16_frag),
};

void KXCoreFilterUInt16ToF16::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    if (!dynamic_cast<const KXCoreFilterUInt16ToF16*>(from))
        KX_LOGGED(kKXErrUnexpected);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterUInt16ToF16::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, extent());
}

KXCoreImageDesc KXCoreFilterUInt16ToF16::outputImageDesc() const
{
    KXCoreImageDesc desc = KXCoreFilter::outputImageDesc();
    if (desc.numPlanes() == 1)
        desc.setToOneChannel16();
    else
        desc.setToRGBA16();
    return desc;
}

std::string KXCoreFilterUInt16ToF16::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

int KXCoreFilterUInt16ToF16::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Integer textures can't be filtered: a linear minification filter, though the kernel only fetches texels, is
    // refused by Vulkan when the sampler is bound with an integer image.
    sampler->magFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

int KXCoreFilterUInt16ToF16::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_REQUIRE(variables, kKXErrBadParam);
    KXFilterUniforms uniforms(*variables);
    uniforms.vertexStage().set("mvpMatrix", mvpMatrix());
    uniforms.set("uROI", KXRectFToKXVec4F(extent()));
    uniforms.set("uConversionValue", conversion());
    return kKXNoError;
}

int KXCoreFilterUInt16ToF16::applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const
{
    return kKXErrNotImplemented;
}
