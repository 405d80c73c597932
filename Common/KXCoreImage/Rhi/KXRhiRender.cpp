/*
 * Draws engine filters through the RHI. prepare sizes the buffers for a fixed number of draws,
 * addDraw binds a filter and writes its vertices and uniforms into the next slot, and record
 * replays the stored draws inside a pass. Each draw's slot follows from the number of draws
 * already stored, so the buffers are shared without overlap. The pipeline from createPipeline must
 * come from the same program and the same `requireSampledImage`, so that its resource layout
 * matches the draws' bindings.
 */
#include "Common/KXCoreImage/Rhi/KXRhiRender.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/Rhi/KXRhiBlend.h"
#include "Common/KXCoreImage/Rhi/KXRhiShaderVariables.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <climits>

namespace {

// The defaults, linear without mip levels, also serve for filter values outside the table below.
struct RhiFilter {
    QRhiSampler::Filter texels = QRhiSampler::Linear;
    QRhiSampler::Filter mipLevels = QRhiSampler::None;
};

RhiFilter rhiFilter(KXGPUSamplerDesc::Filter filter)
{
    // Indexed by the filter's value, so the rows must keep the enum's order. Value 3, for
    // instance, gives nearest texels with linear blending between mip levels.
    constexpr RhiFilter kFilters[] = {
        {QRhiSampler::Nearest, QRhiSampler::None},    {QRhiSampler::Linear, QRhiSampler::None},
        {QRhiSampler::Nearest, QRhiSampler::Nearest}, {QRhiSampler::Nearest, QRhiSampler::Linear},
        {QRhiSampler::Linear, QRhiSampler::Linear},
    };
    return size_t(filter) < std::size(kFilters) ? kFilters[size_t(filter)] : RhiFilter {};
}

/// The RHI has no border colour, and no mirroring that stops.
QRhiSampler::AddressMode rhiAddressMode(KXGPUSamplerDesc::AddressMode mode)
{
    using enum KXGPUSamplerDesc::AddressMode;
    if (mode == Repeat)
        return QRhiSampler::Repeat;
    // MirrorClampToEdge therefore goes on mirroring past its first reflection, and every mode not
    // named here clamps to the edge.
    return mode == MirroredRepeat || mode == MirrorClampToEdge ? QRhiSampler::Mirror : QRhiSampler::ClampToEdge;
}

} // namespace

int KXRhiRender::createPipeline(QRhi* rhi, QRhiRenderTarget* target, const KXRhiShaderProgram* program,
                                const QRhiVertexInputLayout& vertexLayout, bool requireSampledImage,
                                QRhiGraphicsPipeline::Topology topology,
                                std::shared_ptr<QRhiGraphicsPipeline>& pipeline)
{
    // Cleared first and only set at the end, so that after a failure the caller holds null and not
    // a stale or half-built pipeline.
    pipeline.reset();
    KX_REQUIRE(rhi && target && program, kKXErrNoObject);
    KXRhiBindingLayout layout;
    KX_TRY(program->reflect(requireSampledImage, layout));

    // The sampler and the bindings only describe the layout: each draw brings its own.
    std::unique_ptr<QRhiSampler> sampler;
    // A program without sampled images needs no sampler, and null is passed on for it.
    if (!layout.bindings.empty()) {
        sampler.reset(rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest, QRhiSampler::None,
                                      QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
        KX_REQUIRE(sampler->create(), kKXErrBadData);
    }
    KXRhiShaderProgram::Bindings bindings;
    KX_TRY(program->makeLayoutBindings(layout, sampler.get(), bindings));
    // These bindings live only as long as this call; the pipeline needs them just to learn the
    // layout when it is created.
    const std::unique_ptr<QRhiShaderResourceBindings> resources(rhi->newShaderResourceBindings());
    resources->setBindings(bindings.cbegin(), bindings.cend());
    KX_REQUIRE(resources->create(), kKXErrBadData);

    std::shared_ptr<QRhiGraphicsPipeline> created(rhi->newGraphicsPipeline());
    created->setShaderStages({
        {QRhiShaderStage::Vertex, program->vertexShader()},
        {QRhiShaderStage::Fragment, program->fragmentShader()},
    });
    created->setVertexInputLayout(vertexLayout);
    created->setShaderResourceBindings(resources.get());
    // The render pass description and the sample count come from the target, so the pipeline fits
    // only targets compatible with it.
    created->setRenderPassDescriptor(target->renderPassDescriptor());
    created->setTopology(topology);
    // A projection that flips the picture also reverses the winding of its triangles; without
    // culling they are drawn either way.
    created->setCullMode(QRhiGraphicsPipeline::None);
    created->setFrontFace(QRhiGraphicsPipeline::CCW);
    created->setSampleCount(target->sampleCount());
    KX_REQUIRE(created->create(), kKXErrBadData);
    // The bindings are about to be destroyed, so the pipeline mustn't keep pointing to them.
    created->setShaderResourceBindings(nullptr);
    pipeline = std::move(created);
    return kKXNoError;
}

int KXRhiRender::prepare(QRhi* rhi, KXGPUContext* context, const KXRhiShaderProgram* program, bool requireSampledImage,
                         uint32_t vertexBytesPerDraw, uint64_t drawCount)
{
    reset();
    mRhi = rhi;
    mContext = context;
    mProgram = program;
    KX_REQUIRE(rhi && program, kKXErrNoObject);
    // The capacity is fixed here, and addDraw refuses any draw beyond it, as the buffers don't
    // grow.
    mCapacity = drawCount;
    mVertexBytesPerDraw = vertexBytesPerDraw;
    sizeUniforms(program->vertexCode(), mVertexUniforms);
    sizeUniforms(program->fragmentCode(), mFragmentUniforms);

    KX_TRY(program->reflect(requireSampledImage, mLayout));
    // Only sampled images are accepted, because bindInputTextures supplies exactly one input
    // texture for each binding. Uniform blocks are handled apart from these.
    for (const KXGPUResourceBindingDesc& resource : mLayout.bindings)
        KX_REQUIRE(resource.kind == KXGPUResourceBindingKind::SampledImage, kKXErrBadData);

    KX_TRY(createBuffer(QRhiBuffer::VertexBuffer, vertexBytesPerDraw, mVertexBuffer));
    KX_TRY(createBuffer(QRhiBuffer::UniformBuffer, mVertexUniforms.stride, mVertexUniforms.buffer));
    KX_TRY(createBuffer(QRhiBuffer::UniformBuffer, mFragmentUniforms.stride, mFragmentUniforms.buffer));
    return kKXNoError;
}

int KXRhiRender::createBuffer(QRhiBuffer::UsageFlag usage, uint32_t bytesPerDraw, Owned<QRhiBuffer>& buffer)
{
    // Having no draws, or a stage without uniforms, isn't an error: the buffer stays null, and
    // later code tests for that.
    if (mCapacity == 0 || bytesPerDraw == 0)
        return kKXNoError;
    // The RHI takes buffer sizes as int. Dividing avoids overflow in the test itself: at 64 bytes
    // per draw, up to 33554431 draws pass.
    KX_REQUIRE(mCapacity <= INT_MAX / bytesPerDraw, kKXErrBadData);
    buffer.reset(mRhi->newBuffer(QRhiBuffer::Dynamic, usage, int(mCapacity * bytesPerDraw)));
    KX_REQUIRE(buffer->create(), kKXErrBadData);
    return kKXNoError;
}

void KXRhiRender::sizeUniforms(const KXGPUSpirvCode* code, Uniforms& uniforms) const
{
    // A stage without uniforms keeps its stride and so gets no buffer from createBuffer.
    if (!code || !code->hasUniforms())
        return;
    uniforms.blockSize = uint32_t(code->uboInfo()->size);
    // A uniform block may only be bound at aligned offsets, so each draw's block is padded. With
    // an alignment of 256, a block of 80 bytes takes 256, and the third draw's block starts at
    // 512.
    uniforms.stride = uniforms.blockSize ? uint32_t(mRhi->ubufAligned(int(uniforms.blockSize))) : 0;
}

int KXRhiRender::addDraw(QRhiResourceUpdateBatch* updates, KXCoreFilter* filter, const void* vertexBytes,
                         uint32_t vertexByteCount, const QMatrix4x4& projection, const QRhiViewport& viewport,
                         const std::vector<uint64_t>& vertexOffsets, uint32_t vertexCount)
{
    // Both stages' code is needed below for the uniform layouts. With a capacity of 0 there is no
    // vertex buffer, so the next check refuses the draw.
    KX_REQUIRE(updates && filter && mProgram && mProgram->vertexCode() && mProgram->fragmentCode(), kKXErrNoObject);
    KX_REQUIRE(mVertexBuffer && vertexBytes && vertexByteCount == mVertexBytesPerDraw, kKXErrBadData);
    KX_REQUIRE(mDraws.size() < mCapacity, kKXErrBadData);

    KXRhiBlend blend;
    // bindGPU gets a copy, so the caller's matrix stays as it was whatever the filter does to its
    // own.
    QMatrix4x4 filterProjection = projection;
    KX_TRY(filter->bindGPU(filterProjection, blend));
    // Both layouts must be set before the filter writes its variables, since they say where each
    // value lies in its stage's block.
    KXRhiShaderVariables variables;
    variables.setVertexUBOInfo(mProgram->vertexCode()->uboInfo());
    variables.setFragmentUBOInfo(mProgram->fragmentCode()->uboInfo());
    KX_TRY(filter->updateShaderVariables(&variables));

    Draw draw {.viewport = viewport, .vertexCount = vertexCount};
    KX_TRY(bindInputTextures(*filter, draw));

    // With two arrays of four 8-byte points a draw takes 64 bytes. The third draw then starts at
    // byte 128, and its texture coordinates, at offset 32, lie at byte 160.
    const uint64_t firstByte = mDraws.size() * mVertexBytesPerDraw;
    updates->updateDynamicBuffer(mVertexBuffer.get(), int(firstByte), int(vertexByteCount), vertexBytes);
    for (uint64_t offset : vertexOffsets)
        draw.vertexInputs.emplace_back(mVertexBuffer.get(), quint32(firstByte + offset));
    draw.resources.vertexBlock = uploadUniforms(*updates, mVertexUniforms, variables.dataPtr(KXShaderType::Vertex));
    draw.resources.fragmentBlock
        = uploadUniforms(*updates, mFragmentUniforms, variables.dataPtr(KXShaderType::Fragment));
    // Stored last, because the number of stored draws gives the slot written above. A draw that
    // fails earlier isn't stored, and the next one reuses its slot.
    mDraws.push_back(std::move(draw));
    return kKXNoError;
}

/// Writes one stage's block of the next draw, and says where it lies.
KXRhiDrawResources::UniformBlock KXRhiRender::uploadUniforms(QRhiResourceUpdateBatch& updates, const Uniforms& uniforms,
                                                             const void* bytes) const
{
    // The offset steps by the padded stride, while only the block's real size is written and
    // bound. Without a buffer, the result is a null buffer at offset 0.
    const auto offset = uint32_t(mDraws.size() * uniforms.stride);
    if (uniforms.buffer)
        updates.updateDynamicBuffer(uniforms.buffer.get(), int(offset), int(uniforms.blockSize), bytes);
    return {uniforms.buffer.get(), offset, uniforms.blockSize};
}

int KXRhiRender::bindInputTextures(const KXCoreFilter& filter, Draw& draw)
{
    const KXGPUDeviceType engine = KXGPUDeviceMgr::graphicsEngine();
    const int count = int(mLayout.bindings.size());
    // A filter may have more inputs than the shader samples, and the extra ones are ignored;
    // having fewer is an error.
    KX_REQUIRE(filter.inputImageCountForRender(engine) >= count, kKXErrBadData);

    for (int index = 0; index < count; ++index) {
        const KXCoreImage* image = filter.inputImageAtIndexForRender(index, engine);
        KXGPUTexture* texture = image ? image->rootTexture() : nullptr;
        // The context is only required here, so a program that samples nothing can be drawn
        // without one, as long as its filter doesn't need it.
        KX_REQUIRE(mContext && texture, kKXErrNoObject);

        KXRhiDrawResources::SampledTexture& input = draw.resources.textures.emplace_back();
        KX_TRY(mContext->makeRhiTexture(mRhi, texture, input.texture));
        // Linear filtering is the starting point, and the filter may then change the description
        // for this input.
        KXGPUSamplerDesc desc {.magFilter = KXGPUSamplerDesc::Filter::Linear,
                               .minFilter = KXGPUSamplerDesc::Filter::Linear};
        KX_TRY(filter.setSamplerAttributesForIndex(unsigned(index), &desc));
        KX_TRY(samplerForDesc(desc, input.sampler));
    }
    return kKXNoError;
}

int KXRhiRender::samplerForDesc(const KXGPUSamplerDesc& desc, QRhiSampler*& sampler)
{
    // Samplers are kept by the description's key, so draws with equal settings share one. The list
    // owns them, and the draws only borrow the pointers.
    Owned<QRhiSampler>& stored = mSamplers[desc.key()];
    if (!stored) {
        const RhiFilter minification = rhiFilter(desc.minFilter);
        // Magnification never uses mip levels, so the mip filter comes from the minification
        // setting alone.
        Owned<QRhiSampler> created(mRhi->newSampler(
            rhiFilter(desc.magFilter).texels, minification.texels, minification.mipLevels,
            rhiAddressMode(desc.addressModeU), rhiAddressMode(desc.addressModeV), rhiAddressMode(desc.addressModeW)));
        KX_REQUIRE(created->create(), kKXErrBadData);
        // Stored only once created. After a failure the entry stays empty, and the next request
        // for this key tries again.
        stored = std::move(created);
    }
    sampler = stored.get();
    return kKXNoError;
}

int KXRhiRender::record(QRhiCommandBuffer* commands, QRhiGraphicsPipeline* pipeline)
{
    KX_REQUIRE(commands && pipeline && mProgram, kKXErrNoObject);
    // An empty list succeeds without touching the command buffer.
    if (mDraws.empty())
        return kKXNoError;

    // Set once for all draws, and before them, as the RHI expects the pipeline ahead of the
    // viewport and the resources.
    commands->setGraphicsPipeline(pipeline);
    for (const Draw& draw : mDraws) {
        KXRhiShaderProgram::Bindings bindings;
        // Each draw has its own textures, samplers and uniform offsets, so its bindings are built
        // anew over the shared layout. A failure here ends the recording, but draws already
        // recorded remain in the pass.
        KX_TRY(mProgram->makeBindings(mLayout, draw.resources, bindings));
        const Owned<QRhiShaderResourceBindings> resources(mRhi->newShaderResourceBindings());
        resources->setBindings(bindings.cbegin(), bindings.cend());
        KX_REQUIRE(resources->create(), kKXErrBadData);

        commands->setViewport(draw.viewport);
        commands->setShaderResources(resources.get());
        // The inputs are bound from binding 0 up, in the order of the vertex offsets given to
        // addDraw, which must match the pipeline's vertex layout.
        commands->setVertexInput(0, int(draw.vertexInputs.size()), draw.vertexInputs.data());
        commands->draw(draw.vertexCount);
    }
    return kKXNoError;
}
