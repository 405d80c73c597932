/*
 * Describes and feeds the GPU pass that puts an extra channel beside the colour: the output
 * description is the input's widened to four components, and the CPU path goes straight to the
 * base class.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeExEdge.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"

const KXFilterDefinition KXCoreFilterRAWDefringeExEdge::kDefinition {
    .className = "KXCoreFilterRAWDefringeExEdge",
    .displayName = "RAWDefringeExEdge",
    .title = "RAWDefringeExEdge",
    .fragment = KX_KERNEL(RawDefringeExEdge_frag),
};

KXCoreImageDesc KXCoreFilterRAWDefringeExEdge::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* offered = input ? input->rootDesc() : nullptr;
    KXCoreImageDesc desc = offered ? KXCoreImageDesc(*offered) : KXCoreFilter::outputImageDesc();
    // Only the component count changes; bit depth and component type are kept, so three 16-bit
    // float components become four 16-bit float ones. An unknown format has no layout to derive
    // from and passes through as it is.
    const auto widen = [](KXGPUFormat format, auto make) {
        if (format == KXGPUFormat::Unknown)
            return format;
        return make(KXGPUFormatBitsPerComponent(format), 4, KXGPUFormatComponentType(format));
    };
    desc.setPixelFormat(widen(desc.pixelFormat(), KXGPUTextureDesc::pixelFormatFromLayout));
    desc.setStorageFormat(widen(desc.storageFormat(), KXGPUTextureDesc::storageFormatFromLayout));
    return desc;
}

void KXCoreFilterRAWDefringeExEdge::setUniforms(KXFilterUniforms& uniforms) const
{
    setRatioUniforms(uniforms);
}

int KXCoreFilterRAWDefringeExEdge::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    return KXCoreFilter::applyToCPUImage(destination, rect, progress);
}
