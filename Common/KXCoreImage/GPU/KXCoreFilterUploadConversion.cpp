/*
 * Records one compute pass that converts a buffer of pixels into an image, with the kernel chosen
 * by channel count. Formats, sizes and the kernel's bindings are checked before the pass begins,
 * so a mismatch fails with nothing recorded. Between the pass's begin and end come its uniforms,
 * the buffer, the image and the dispatch, in that order.
 */
#include "Common/KXCoreImage/GPU/KXCoreFilterUploadConversion.h"

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Core/KXErrors.h"

#include <limits>

namespace {

using Params = KXCoreFilterUploadConversion::Params;

/// The side of the kernels' work groups.
constexpr int kGroupSide = 16;
// The row stride reaches the kernels in words of this size, not in bytes.
constexpr uint64_t kWordBytes = sizeof(uint32_t);

int checkFormats(const Params& params)
{
    const int depth = KXGPUFormatBitsPerComponent(params.sourceFormat);
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrUnsupported);
    KX_REQUIRE(KXGPUFormatComponentType(params.sourceFormat) == kKXImageDataTypeUnsigned, kKXErrUnsupported);

    // The only target accepted is the one derived from the source's channel count, since the
    // kernel is chosen by that count too.
    const KXGPUFormat targetFormat
        = KXGPUTextureFormatFromComponents(16, KXGPUFormatComponentCount(params.sourceFormat), kKXImageDataTypeFloat);
    KX_REQUIRE(params.target->storageFormat() == targetFormat && params.target->isStorageImage(), kKXErrUnsupported);
    return kKXNoError;
}

int checkSizes(const Params& params)
{
    const _KXVec3 extent = params.target->extent();
    const int firstRow = params.firstTargetRow.value_or(0);
    KX_REQUIRE(params.width > 0 && params.height > 0 && firstRow >= 0, kKXErrUnsupported);
    // Comparing the height with the rows that are left avoids a sum that could overflow. With 100
    // rows in the target and a first row of 80, up to 20 rows fit.
    KX_REQUIRE(params.width == extent.x && params.height <= extent.y - firstRow, kKXErrUnsupported);
    // Without a first row the height must match exactly, because fewer rows would leave part of
    // the target unwritten.
    KX_REQUIRE(params.firstTargetRow || params.height == extent.y, kKXErrUnsupported);

    // The kernels count the source's words in 32 bits.
    constexpr uint64_t kMaxBytes = std::numeric_limits<uint32_t>::max();
    const uint64_t rowBytes = uint64_t(params.width) * KXGPUFormatBytesPerPixel(params.sourceFormat);
    KX_REQUIRE(params.rowStride >= rowBytes && params.rowStride % kWordBytes == 0, kKXErrUnsupported);
    // setUniforms casts the stride in words to a signed int, so it has to fit one.
    KX_REQUIRE(params.rowStride / kWordBytes <= uint64_t(std::numeric_limits<int32_t>::max()), kKXErrUnsupported);
    uint64_t allRows = 0;
    // Only the overflow check matters here. As a row's pixels are no longer than the stride, the
    // sum below can't exceed this product and so can't wrap either.
    KX_REQUIRE(!__builtin_mul_overflow(uint64_t(params.height), params.rowStride, &allRows), kKXErrUnsupported);

    // The last row needs its pixels but not the padding after them. Three rows of 100 four-byte
    // pixels with a stride of 512 need 2 * 512 + 400 = 1424 bytes, not 1536.
    const uint64_t neededBytes = params.rowStride * (params.height - 1) + rowBytes;
    KX_REQUIRE(neededBytes <= std::min(params.source->size(), kMaxBytes), kKXErrUnsupported);
    return kKXNoError;
}

// Three and four channels share a kernel and differ in the pass's name.
KXGPUComputePassDesc passFor(int channels)
{
    switch (channels) {
    case 1: return {"UploadConversionR16", KXCoreFilterUploadConversion::oneChannelShader()};
    case 2: return {"UploadConversionRG16", KXCoreFilterUploadConversion::twoChannelShader()};
    case 3: return {"UploadConversionRGB16", KXCoreFilterUploadConversion::multiChannelShader()};
    default: return {"UploadConversionRGBA16", KXCoreFilterUploadConversion::multiChannelShader()};
    }
}

int setUniforms(KXGPUShaderVariables* variables, const Params& params)
{
    constexpr KXShaderType kStage = KXShaderType::Compute;
    const int depth = KXGPUFormatBitsPerComponent(params.sourceFormat);
    const int channels = KXGPUFormatComponentCount(params.sourceFormat);

    KX_REQUIRE(variables, kKXErrBadData);
    KX_TRY(variables->setUniformInt(kStage, "sourceWidth", params.width));
    KX_TRY(variables->setUniformInt(kStage, "sourceHeight", params.height));
    KX_TRY(variables->setUniformInt(kStage, "sourceRowStrideWords", int(params.rowStride / kWordBytes)));
    KX_TRY(variables->setUniformInt(kStage, "sourceDepth", depth));
    // Just the shared kernel has to be told how many channels a source pixel has; the other two
    // kernels each serve a single count.
    if (channels >= 3)
        KX_TRY(variables->setUniformInt(kStage, "sourceChannels", channels));
    // Scales the largest source value to 1: the factor is 1/255 for 8 bits and 1/65535 for 16.
    KX_TRY(variables->setUniformFloat(kStage, "conversion", 1.f / float((1 << depth) - 1)));
    return variables->setUniformInt(kStage, "firstTargetRow", params.firstTargetRow.value_or(0));
}

/// A kernel binds the source pixels at 1 and the target at 2, and nothing else.
int checkBindings(const KXGPUSpirvCode* kernel)
{
    KX_REQUIRE(kernel, kKXErrMemory);
    const std::vector<KXGPUResourceBindingDesc>& bindings = kernel->resourceBindings();
    KX_REQUIRE(bindings.size() == 2, kKXErrBadData);
    KX_REQUIRE(bindings[0].binding == 1 && bindings[0].kind == KXGPUResourceBindingKind::ReadOnlyStorageBuffer,
               kKXErrBadData);
    KX_REQUIRE(bindings[1].binding == 2 && bindings[1].kind == KXGPUResourceBindingKind::StorageImage, kKXErrBadData);
    return kKXNoError;
}

// Rounds up, so that a last, partly used group covers the remaining pixels: 100 pixels give 115 /
// 16 = 7 groups, where plain division would give 6 and miss four pixels.
uint32_t groupCount(int pixels)
{
    return (pixels + kGroupSide - 1) / kGroupSide;
}

} // namespace

int KXCoreFilterUploadConversion::recordCompute(KXGPUCmdBuffer& cmdBuffer, const Params& params)
{
    KX_REQUIRE(params.source && params.target, kKXErrNoObject);
    KX_TRY(checkFormats(params));
    KX_TRY(checkSizes(params));

    const KXGPUComputePassDesc pass = passFor(KXGPUFormatComponentCount(params.sourceFormat));
    // Checked while no pass is open, so an unsuitable kernel can be refused without one to end.
    KX_TRY(checkBindings(pass.computeShader()));
    KX_TRY(cmdBuffer.beginComputePass(pass));
    KX_TRY(setUniforms(cmdBuffer.shaderVariables(), params));
    // The buffer is added before the image, in the order of the bindings that checkBindings
    // requires.
    KX_TRY(cmdBuffer.addReadOnlyStorageBuffer(params.source));
    KX_TRY(cmdBuffer.addStorageImage(params.target));
    KX_TRY(cmdBuffer.dispatchCompute(groupCount(params.width), groupCount(params.height), 1));
    return KX_LOGGED(cmdBuffer.endComputePass());
}

KXGPUSpirvCode* KXCoreFilterUploadConversion::oneChannelShader()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(UploadConversionR_comp));
}

KXGPUSpirvCode* KXCoreFilterUploadConversion::twoChannelShader()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(UploadConversionRG_comp));
}

KXGPUSpirvCode* KXCoreFilterUploadConversion::multiChannelShader()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(UploadConversionRGBA_comp));
}
