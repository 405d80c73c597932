/*
 * Turns 16-bit integer texels into floats times a factor, with one path for the GPU and one for
 * the CPU. Both take the extent and the factor from the filter's parameters, the first as kernel
 * uniforms, the second in its own arithmetic, so a change to one path needs its match in the
 * other. outputImage() computes no pixels: it wraps the filter in a lazy image, and the sampler,
 * uniform and CPU methods serve its later render.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterUInt16ToF16.h"

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <algorithm>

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
    // The type check comes after the base class has copied: a source of another class is logged,
    // but what was copied stays.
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
    // One plane stays one channel; a count of 2 or 3 widens to four channels just as 4 does.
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

int KXCoreFilterUInt16ToF16::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // The integers are those of the input's description, as the kernel's texture holds them.
    const KXCoreImage* input = inputImageAtIndex(0);
    // The values come from the data in the input's description, not from rendered pixels, so an
    // input without such data can't be converted here.
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    const CFDataRef data = desc ? desc->data() : nullptr;
    KX_REQUIRE(data && KXGPUFormatBitsPerComponent(desc->pixelFormat()) == 16, kKXErrNoObject);
    // The clamp keeps the index into the four-part texel below in range.
    const int components = std::clamp(KXGPUFormatComponentCount(desc->pixelFormat()), 1, 4);
    const _KXVec3 size = desc->dataSize();
    const auto* values = reinterpret_cast<const uint16_t*>(data->bytes());
    const int64_t count = int64_t(data->length()) / int64_t(sizeof(uint16_t));
    const _KXRectF roi = extent();
    const float factor = conversion();

    return KX_LOGGED(KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, [&](glm::ivec2 place) {
        // The fragment's centre less the extent's origin, toward zero.
        const int x = int(float(place.x) + 0.5f - roi.x);
        const int y = int(float(place.y) + 0.5f - roi.y);
        // With an extent origin of (10, 20), pixel (12, 21) gives x = 2 and y = 1; in rows of 100
        // texels with 4 components its values start at (1 * 100 + 2) * 4 = 408. Nothing is read at
        // this index until the test below has passed.
        const int64_t first = (int64_t(y) * size.x + x) * components;
        // A texel outside the texture reads as nothing.
        if (x < 0 || y < 0 || x >= size.x || y >= size.y || first + components > count)
            return KXPixel(0);
        // A texture of fewer components reads the rest as 0, and alpha as 1.
        glm::vec4 texel(0, 0, 0, 1);
        for (int c = 0; c < components; ++c)
            texel[c] = float(values[first + c]);
        // Alpha is scaled too: a one-component value of 1000 with a factor of 0.5 gives (500, 0,
        // 0, 0.5).
        return KXPixel(texel * factor);
    }));
}
