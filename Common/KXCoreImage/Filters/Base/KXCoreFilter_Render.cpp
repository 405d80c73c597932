#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXImage.h"

#include <cmath>
#include <cstring>

namespace {

constexpr _KXVec4F kTransparentBlack {0, 0, 0, 0};
constexpr _KXVec4F kOpaqueBlack {0, 0, 0, 1};
constexpr _KXVec4F kOpaqueWhite {1, 1, 1, 1};

/// Appends the corners of a rectangle in the order of a triangle strip.
void addCorners(KXGPUVertexData& data, _KXRectF rect)
{
    data.addKXVec2F(KXRectFTopLeft(rect));
    data.addKXVec2F(KXRectFTopRight(rect));
    data.addKXVec2F(KXRectFBottomLeft(rect));
    data.addKXVec2F(KXRectFBottomRight(rect));
}

/// Border colours are told apart by their bits, so that a negative zero or a NaN is no named colour.
bool sameBits(_KXVec4F a, _KXVec4F b)
{
    return std::memcmp(&a, &b, sizeof(_KXVec4F)) == 0;
}

} // namespace

KXGPUSpirvCode KXCoreFilter::createSpirvCode(const std::vector<uint32_t>& words)
{
    return KXGPUSpirvCode(words);
}

std::map<uint32_t, KXGPUSpirvCode>
KXCoreFilter::createBlendCodeMap(const std::map<uint32_t, std::vector<uint32_t>>& words)
{
    std::map<uint32_t, KXGPUSpirvCode> programs;
    for (const auto& [mode, module] : words)
        programs.try_emplace(mode, module);
    return programs;
}

KXGPUSpirvCode* KXCoreFilter::defaultVertexListingSpirV()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(OneInput_vert));
}

KXGPUSpirvCode* KXCoreFilter::defaultFragmentListingSpirV()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(Copy_frag));
}

const KXKernel* KXCoreFilter::vertexKernel() const
{
    if (mDefinition->vertex)
        return mDefinition->vertex;
    return fragmentKernel() ? KX_KERNEL(OneInput_vert) : nullptr;
}

const KXKernel* KXCoreFilter::fragmentKernel() const
{
    return mDefinition->fragment;
}

KXGPUSpirvCode* KXCoreFilter::vertexListingSpirV() const
{
    return KXGPUSpirvCode::forKernel(vertexKernel());
}

KXGPUSpirvCode* KXCoreFilter::fragmentListingSpirV() const
{
    return KXGPUSpirvCode::forKernel(fragmentKernel());
}

int KXCoreFilter::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    setMVPMatrix(projection);
    blend.setClearColor(clearColor());
    return kKXNoError;
}

_KXRectF KXCoreFilter::inputRectForOutput(int index, _KXRectF rect) const
{
    switch (filterType()) {
    case kKXCoreFilterTypeMapped: return mapRectBackward(index, rect);
    case kKXCoreFilterTypeRegion: return KXRectFToKXRectFISQ(roiForRect(index, rect));
    default: return KXRectFToKXRectFISQ(rect);
    }
}

int KXCoreFilter::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->setGeometryMode(KXGPUTopology::TriangleStrip);
    data->setVertexCount(4);
    // The corners are the first array; each input's texture coordinates follow as an array of their own.
    addCorners(*data, KXRectFToKXRectFISQ(rect));
    KX_TRY(data->addContiguousArrayDescVec2F(0));

    const KXGPUDeviceType engine = data->graphicsEngine();
    for (int index = 0; index < inputImageCountForRender(engine); ++index) {
        if (const KXCoreImage* input = inputImageAtIndexForRender(index, engine)) {
            KX_TRY(data->addContiguousArrayDescVec2F(data->dataSize() / 4 * 4));
            const _KXRectF inputRect = inputRectForOutput(index, rect);
            addCorners(*data, KXRectFCreateResIndependent(input->textureExtent(), inputRect));
        }
    }
    return kKXNoError;
}

int KXCoreFilter::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    if (!hasSpirvCode())
        return kKXErrNotImplemented;
    KX_REQUIRE(variables, kKXErrBadParam);

    KXFilterUniforms uniforms(*variables);
    uniforms.vertexStage().set("mvpMatrix", mMVPMatrix);
    for (const KXFilterParam& param : mDefinition->params) {
        if (param.uniform)
            param.setUniform(uniforms, param.uniform, parameter(param.key));
    }
    setUniforms(uniforms);
    return kKXNoError;
}

int KXCoreFilter::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    sampler->magFilter = samplerMagFilter();
    sampler->minFilter = samplerMinFilter();
    sampler->addressModeU = samplerAddressMode();
    sampler->addressModeV = samplerAddressMode();
    sampler->borderColor = samplerBorderColorValue(samplerBorderColor());
    return kKXNoError;
}

KXGPUSamplerDesc::BorderColor KXCoreFilter::samplerBorderColorValue(_KXVec4F color)
{
    if (sameBits(color, kOpaqueBlack))
        return KXGPUSamplerDesc::BorderColor::OpaqueBlack;
    if (sameBits(color, kOpaqueWhite))
        return KXGPUSamplerDesc::BorderColor::OpaqueWhite;
    return KXGPUSamplerDesc::BorderColor::TransparentBlack;
}

bool KXCoreFilter::isCustomSamplerBorderColor(_KXVec4F color)
{
    return !sameBits(color, kTransparentBlack) && !sameBits(color, kOpaqueBlack) && !sameBits(color, kOpaqueWhite);
}

_KXPointF KXCoreFilter::pixelStepForImageAtIndex(int index) const
{
    const KXCoreImage* input = inputImageAtIndex(index);
    const _KXRectF extent = input ? input->textureExtent() : _KXRectF {};
    return KXRectFEmpty(extent) ? _KXPointF {} : _KXPointF {1 / extent.width, 1 / extent.height};
}

namespace {

// The part of `destination` that `part` of `whole` is drawn onto, where `whole` is drawn onto all of `destination`.
// The blit spreads its source over the whole rectangle it is given: handed the source cut to its image, or the whole
// image where the cut leaves nothing, it would stretch what is there over the whole destination and move every pixel.
// Given only what the cut covers, each pixel lands where it maps to and the rest of the destination stays as it was.
_KXRect coveredPart(_KXRect destination, _KXRect whole, _KXRect part)
{
    if (KXRectEmpty(whole))
        return {};
    const double sx = double(destination.width) / whole.width;
    const double sy = double(destination.height) / whole.height;
    const _KXRect covered = KXRectMakeWithBounds(destination.x + int(std::floor((part.x - whole.x) * sx)),
                                                 destination.y + int(std::floor((part.y - whole.y) * sy)),
                                                 destination.x + int(std::ceil((part.right() - whole.x) * sx)),
                                                 destination.y + int(std::ceil((part.bottom() - whole.y) * sy)));
    return KXRectIntersect(covered, destination);
}

} // namespace

int KXCoreFilter::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputImage())
        return kKXNoError;
    const _KXRect d = KXRectFToKXRectISQ(rect);
    _KXRect s = d;
    switch (filterType()) {
    case kKXCoreFilterTypeMapped: s = KXRectFToKXRectISQ(mapRectBackward(0, rect)); break;
    case kKXCoreFilterTypeRegion: s = KXRectFToKXRectISQ(roiForRect(0, rect)); break;
    default: break;
    }
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrNoObject);
    const _KXRect wanted = s;
    s = KXRectIntersect(s, KXImageGetBounds(source));
    if (KXRectEmpty(s))
        s = KXImageGetBounds(source);
    KXImagePtr converted;
    if (KXImageGetNumPlanes(source) != KXImageGetNumPlanes(destination)) {
        KX_TRY(KXImageConvertToDepthWithTransparency(source, KXImageGetDepth(source), converted.out()));
        source = converted;
    }
    return KX_LOGGED(KXImageBlit(source, s, destination, coveredPart(d, wanted, s), KXBlitMode(0)));
}
