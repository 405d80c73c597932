/*
 * Draws one textured quad through the GPU layer and reads the result back as one float per pixel.
 * A texture is filled from a list of numbers, each spread over all channels; a draw is recorded as
 * one render pass in a fresh command buffer, which goes out as a render job. Reading back copies
 * the image into a staging buffer and picks the first channel of each pixel, so values go in and
 * come out in the same row by row order.
 */
#include "Tests/Common/KXCoreImage/Vulkan/VulkanTest.h"

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXKernel.h"
#include "Platform/Foundation/Foundation.h"

namespace {

constexpr int kChannels = 4;
// The order matters twice: as a strip, corners 0-1-2 and 1-2-3 cover the whole square, and the
// index list below counts on the same numbering. The corners also serve unchanged as texture
// coordinates.
constexpr _KXPointF kCorners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

_KXPointF positionOf(_KXPointF corner)
{
    // Stretches 0..1 to the clip space range -1..1: corner (1, 0) becomes (1, -1). That range is 2
    // wide, so a shift of 1 moves the quad by half the target.
    return {2 * corner.x - 1, 2 * corner.y - 1};
}

void addStrip(KXGPUVertexData& vertices)
{
    vertices.setGeometryMode(KXGPUTopology::TriangleStrip);
    for (_KXPointF corner : kCorners)
        vertices.addKXVec2F(positionOf(corner));
    for (_KXPointF corner : kCorners)
        vertices.addKXVec2F(corner);
    vertices.addContiguousArrayDescVec2F(0);
    // The coordinates follow the four positions, so their array starts where an array of the size
    // of kCorners ends.
    vertices.addContiguousArrayDescVec2F(sizeof(kCorners));
}

void addIndexedTriangles(KXGPUVertexData& vertices)
{
    vertices.setGeometryMode(KXGPUTopology::TriangleList);
    for (_KXPointF corner : kCorners) {
        vertices.addKXVec2F(positionOf(corner));
        vertices.addKXVec2F(corner);
    }
    // Triangles 0-1-2 and 2-1-3 share the edge 1-2 and cover the same area as the strip, so both
    // kinds of draw should give the same pixels.
    for (uint16_t index : {0, 1, 2, 2, 1, 3})
        vertices.addIndex(index);
    // Each vertex is a position followed by its coordinate, so the stride is two points and the
    // coordinate lies one point in.
    vertices.beginInterleaveArrayDesc(2 * sizeof(_KXPointF));
    vertices.addInterleaveArrayDescVec2F(0);
    vertices.addInterleaveArrayDescVec2F(sizeof(_KXPointF));
    vertices.endInterleaveArrayDesc();
}

} // namespace

Texture VulkanTest::makeTexture(KXGPUContext* context, int width, int height, const std::vector<float>& values,
                                bool mipmap)
{
    std::vector<float> texels;
    // Values {1, 2} become 1, 1, 1, 1, 2, 2, 2, 2. The caller must give width * height values, as
    // their number isn't checked here.
    for (float value : values)
        texels.insert(texels.end(), kChannels, value);
    CFDataPtr data;
    if (!values.empty())
        data = CFData::make(texels.data(), texels.size() * sizeof(float));

    KXGPUTextureCreateParams params({width, height, 0}, KXGPUFormat::R32G32B32A32_SFLOAT, data);
    params.setMipmap(mipmap);
    params.setStorageBinding(true);
    Texture texture;
    EXPECT_OK(context->createTexture(params, texture.outRef()));
    return texture;
}

std::vector<float> VulkanTest::readBack(KXGPUContext* context, KXGPUImage* image)
{
    const _KXVec3 extent = image->extent();
    KXGPUTransferMgr::StagingBuffer rows;
    EXPECT_OK(device()->transferMgr()->readbackRawImageData(context, image, {extent.x, extent.y}, "test", rows));
    // A failed readback is already recorded as a test failure; the empty result keeps the null
    // buffer from being mapped.
    if (!rows.buffer)
        return {};

    const KXGPUBufferMapping mapping(*rows.buffer);
    std::vector<float> values;
    // Takes the rows as tightly packed: in an image 2 wide, pixel (1, 1) is number 3 and its first
    // channel is float 12.
    for (int pixel = 0; pixel < extent.x * extent.y; ++pixel)
        values.push_back(reinterpret_cast<const float*>(mapping.bytes())[pixel * kChannels]);
    return values;
}

std::vector<float> VulkanTest::readBack(KXGPUContext* context, KXGPUTexture* texture)
{
    return readBack(context, texture->gpuImage().get());
}

int VulkanTest::record(KXGPUCmdBuffer& cmdBuffer, const Draw& draw)
{
    const _KXVec3 extent = draw.target->gpuImage()->extent();
    const KXGPUGraphicsRenderPassDesc desc {
        .name = draw.indexed ? "IndexedAdd" : "Add",
        .viewport = {0, 0, float(extent.x), float(extent.y)},
        .targetTexture = draw.target,
        .vertexCode = KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestQuad_vert)),
        .fragmentCode = KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestAdd_frag)),
        .vertexData = cmdBuffer.context()->createVertexData(),
        .blend = cmdBuffer.context()->createBlend(),
    };
    // Four vertices in both modes; the indexed draw reuses two of them through its six indices.
    desc.vertexData->setVertexCount(std::size(kCorners));
    (draw.indexed ? addIndexedTriangles : addStrip)(*desc.vertexData);
    // Changes the blend that desc already points to, so it has to run before the pass begins with
    // that description.
    if (draw.setUpBlend)
        draw.setUpBlend(*desc.blend);

    KX_TRY(cmdBuffer.beginGraphicsRenderPass(desc));
    // The sampler clamps the mip level to maxLod, so a level up to 16 gets through to the texture.
    const KXGPUSamplerDesc sampler {.maxLod = 16};
    if (draw.source)
        KX_TRY(cmdBuffer.addInputTexture(draw.source, &sampler));
    KX_TRY(cmdBuffer.shaderVariables()->setUniformKXPointF(KXShaderType::Vertex, "shift", draw.shift));
    KX_TRY(cmdBuffer.shaderVariables()->setUniformFloat(KXShaderType::Fragment, "addend", draw.addend));
    KX_TRY(cmdBuffer.shaderVariables()->setUniformFloat(KXShaderType::Fragment, "level", draw.level));
    return cmdBuffer.endGraphicsRenderPass();
}

int VulkanTest::submit(KXGPUContext* context, const Draw& draw, const KXGPUSemaphoreValues& signalled)
{
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    KX_TRY(context->createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer));
    KX_TRY(record(*cmdBuffer, draw));
    KX_TRY(cmdBuffer->endRecording());
    std::shared_ptr<KXGPUJob> job;
    KX_TRY(context->createRenderJob(job));
    // The command buffer is moved into the submission and can't be used here afterwards; its
    // recording has to be ended by then.
    KX_TRY(job->addSubmission({.cmdBuffer = std::move(cmdBuffer), .signalSemaphores = signalled}));
    return context->submitRenderJob(job);
}
