#include "Common/KXCoreImage/Engine/KXCoreFilterDrawable.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"
#include "Common/KXCoreImage/GPU/KXGPUGeometry.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUPass.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPUProjection.h"
#include "Common/KXCoreImage/GPU/KXGPURender.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureCreateParams.h"
#include "Common/KXCoreImage/GPU/KXGPUUploadInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKDescriptorWriter.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKNativeCmdBufferMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKRender.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXKernel.h"
#include "Tests/Common/KXCoreImage/Vulkan/VulkanTest.h"

#include <QPainter>
#include <functional>
#include <memory>

using testing::Each;
using testing::ElementsAre;
using testing::FloatNear;
using testing::HasSubstr;
using testing::Not;

using VulkanPass = VulkanTest;

namespace {

/// A pipeline of the test quad's kernels over a viewport, for a frame-buffer format; not yet built.
std::unique_ptr<KXGPUPipeline> quadPipeline(KXGPUContext* context, _KXRectF viewport, KXGPUFormat format)
{
    std::unique_ptr<KXGPUPipeline> pipeline = context->createPipelineInstance();
    pipeline->setViewPortR(viewport);
    pipeline->setFrameBufferFormat(format);
    pipeline->setCode(KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestQuad_vert)),
                      KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestAdd_frag)));
    return pipeline;
}

/// A strip of four vertices at the origin, in two arrays of points, as the test quad's kernel reads them.
std::shared_ptr<KXGPUVertexData> quadVertices(KXGPUContext* context)
{
    std::shared_ptr<KXGPUVertexData> vertices = context->createVertexData();
    vertices->setVertexCount(4);
    vertices->setGeometryMode(KXGPUTopology::TriangleStrip);
    for (int i = 0; i < 8; ++i)
        vertices->addKXVec2F({0, 0});
    vertices->addContiguousArrayDescVec2F(0);
    vertices->addContiguousArrayDescVec2F(4 * sizeof(_KXPointF));
    return vertices;
}

/// Paints its whole extent white with QPainter.
class Dab final : public KXCoreFilterOf<Dab> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Dab", .displayName = "Dab"};

    bool useQPainter() const override { return true; }
    _KXRectF outputExtent() const override { return {0, 0, 2, 2}; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override
    {
        painter.fillRect(QRect(QPoint(), rect.size()), Qt::white);
    }
};

} // namespace

TEST_F(VulkanPass, DrawsUprightFromEitherVertexLayout)
{
    const Texture source = makeTexture(context(), 3, 2, {1, 2, 3, 4, 5, 6});
    for (bool indexed : {false, true}) {
        const Texture target = makeTexture(context(), 3, 2);
        ASSERT_OK(submit(context(), {.source = source, .target = target, .addend = 10, .indexed = indexed}));
        EXPECT_THAT(readBack(context(), target), ElementsAre(11, 12, 13, 14, 15, 16)) << indexed;
    }
}

TEST_F(VulkanPass, ClearsAndBlendsAsTheBlendSays)
{
    using enum KXGPUBlendFactor;
    const auto blendWith = [](KXGPUBlendOp op, KXGPUBlendFactor source, float constant = 0) {
        return [=](KXGPUBlend& blend) {
            blend.setBlendEnabled(true);
            blend.setColorBlendOp(op);
            blend.setColorBlendFactors(source, One);
            blend.setBlendConstants(constant, constant, constant, constant);
        };
    };
    // A 4 is drawn over the right one of two pixels that hold 7.
    const struct {
        const char* name;
        std::function<void(KXGPUBlend&)> setUp;
        std::vector<float> expected;
    } cases[] = {
        {"keep", {}, {7, 4}},
        {"black", [](KXGPUBlend& blend) { blend.setClearColor(0, 0, 0, 1); }, {0, 4}},
        {"red", [](KXGPUBlend& blend) { blend.setClearColor(0.5, 0, 0, 1); }, {0.5, 4}},
        {"add", blendWith(KXGPUBlendOp::Add, One), {7, 11}},
        {"subtract", blendWith(KXGPUBlendOp::Subtract, One), {7, -3}},
        {"min", blendWith(KXGPUBlendOp::Min, One), {7, 4}},
        {"max", blendWith(KXGPUBlendOp::Max, One), {7, 7}},
        {"half", blendWith(KXGPUBlendOp::Add, ConstantColor, 0.5), {7, 9}},
        {"quarter, on the same pipeline", blendWith(KXGPUBlendOp::Add, ConstantColor, 0.25), {7, 8}},
    };
    const Texture source = makeTexture(context(), 1, 1, {4});
    for (const auto& [name, setUp, expected] : cases) {
        const Texture target = makeTexture(context(), 2, 1, {7, 7});
        ASSERT_OK(submit(context(), {.source = source, .target = target, .shift = {1, 0}, .setUpBlend = setUp}));
        EXPECT_EQ(readBack(context(), target), expected) << name;
    }
}

// The validation layer looks for hazards within a command buffer, so this is where it sees the barriers at work.
TEST_F(VulkanPass, DrawsDispatchesAndMipmapsFollowEachOtherInOneCommandBuffer)
{
    const Texture source = makeTexture(context(), 2, 2, {1, 2, 3, 4});
    const Texture first = makeTexture(context(), 2, 2, {}, true);
    const Texture second = makeTexture(context(), 2, 2, {}, true);
    std::shared_ptr<KXGPUBufferInfo> counter;
    const int zero = 0;
    ASSERT_OK(device()->createDownloadBuffer(sizeof(int), true, counter));
    ASSERT_OK(counter->writeData(&zero, sizeof(zero)));

    const auto recordDoubling = [&](KXGPUCmdBuffer& cmdBuffer, KXGPUTexture* from, KXGPUTexture* to, int step) {
        const KXGPUSamplerDesc sampler;
        KX_TRY(cmdBuffer.beginComputePass({"Double", KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestDouble_comp))}));
        KX_TRY(cmdBuffer.addInputTexture(from, &sampler));
        KX_TRY(cmdBuffer.addStorageTexture(to));
        KX_TRY(cmdBuffer.addStorageBuffer(counter));
        KX_TRY(cmdBuffer.shaderVariables()->setUniformInt(KXShaderType::Compute, "step", step));
        KX_TRY(cmdBuffer.dispatchCompute(2, 2, 1));
        return cmdBuffer.endComputePass();
    };
    const auto clearToRed = [](KXGPUBlend& blend) { blend.setClearColor(1, 0, 0, 1); };
    ASSERT_OK(context()->runSingleCommand("chain", [&](KXGPUCmdBuffer& cmdBuffer) {
        KX_TRY(record(cmdBuffer, {.source = source, .target = first, .addend = 1}));
        KX_TRY(recordDoubling(cmdBuffer, first, second, 1));
        KX_TRY(recordDoubling(cmdBuffer, second, first, 10));
        KX_TRY(record(cmdBuffer, {.source = first, .target = second, .addend = 1, .setUpBlend = clearToRed}));
        KX_TRY(record(cmdBuffer, {.source = first, .target = second, .addend = 2}));
        KX_TRY(second->gpuImage()->generateMipmaps(cmdBuffer));
        return record(cmdBuffer, {.source = second, .target = first, .level = 1});
    }));

    EXPECT_THAT(readBack(context(), second), ElementsAre(10, 14, 18, 22));
    EXPECT_THAT(readBack(context(), first), Each(16));
    EXPECT_EQ(*reinterpret_cast<int*>(KXGPUBufferMapping(*counter).bytes()), 44);
}

// A dispatch whose second image is not of the kind the kernel binds there is refused before any image is moved to
// another layout: the refused command buffer is never run, so the images keep the layouts they had.
TEST_F(VulkanPass, ARefusedDispatchLeavesItsImagesAsTheyWere)
{
    const Texture source = makeTexture(context(), 2, 2);
    const Texture target = makeTexture(context(), 2, 2, {}, true);
    std::shared_ptr<KXGPUBufferInfo> counter;
    const int zero = 0;
    ASSERT_OK(device()->createDownloadBuffer(sizeof(int), true, counter));
    ASSERT_OK(counter->writeData(&zero, sizeof(zero)));
    const auto doubling = [&](bool targetIsSampled) {
        return [&, targetIsSampled](KXGPUCmdBuffer& cmdBuffer) {
            const KXGPUSamplerDesc sampler;
            KX_TRY(cmdBuffer.beginComputePass({"Double", KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestDouble_comp))}));
            KX_TRY(cmdBuffer.addInputTexture(source, &sampler));
            KX_TRY(targetIsSampled ? cmdBuffer.addInputTexture(target, &sampler) : cmdBuffer.addStorageTexture(target));
            KX_TRY(cmdBuffer.addStorageBuffer(counter));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformInt(KXShaderType::Compute, "step", 1));
            KX_TRY(cmdBuffer.dispatchCompute(2, 2, 1));
            return cmdBuffer.endComputePass();
        };
    };

    EXPECT_EQ(context()->runSingleCommand("refused", doubling(true)), kKXErrBadData);
    ASSERT_OK(context()->runSingleCommand("doubled", doubling(false)));
    EXPECT_EQ(readBack(context(), target).size(), 4u);
}

// A chain made once is made again over the levels it left, after level 0 has been drawn anew.
TEST_F(VulkanPass, AMipChainIsMadeAgainAfterItsImageIsDrawnInto)
{
    const Texture source = makeTexture(context(), 2, 2, {1, 2, 3, 4});
    const Texture target = makeTexture(context(), 2, 2, {}, true);
    const Texture smallest = makeTexture(context(), 1, 1);
    ASSERT_OK(context()->runSingleCommand("twice", [&](KXGPUCmdBuffer& cmdBuffer) {
        KX_TRY(record(cmdBuffer, {.source = source, .target = target}));
        KX_TRY(target->gpuImage()->generateMipmaps(cmdBuffer));
        KX_TRY(record(cmdBuffer, {.source = source, .target = target, .addend = 10}));
        KX_TRY(target->gpuImage()->generateMipmaps(cmdBuffer));
        return record(cmdBuffer, {.source = target, .target = smallest, .level = 1});
    }));
    EXPECT_THAT(readBack(context(), smallest), ElementsAre(FloatNear(12.5, 1e-3)));
}

TEST_F(VulkanPass, FailedRecordingsLeaveTheContextUsable)
{
    const Texture source = makeTexture(context(), 1, 1, {4});
    const Texture target = makeTexture(context(), 1, 1);
    const LogCapture log;
    const auto withoutInput = [&](KXGPUCmdBuffer& cmdBuffer) { return record(cmdBuffer, {.target = target}); };
    for (uint32_t attempt = 0; attempt <= KXGPUDevice::numberOfCmdBuffers(); ++attempt)
        ASSERT_EQ(context()->runSingleCommand("short", withoutInput), kKXErrBadData);
    EXPECT_THAT(log.text(), HasSubstr("KXVKContext::runSingleCommand label='short' stage='recordCommands' hr=1006"));
    // Nothing to record with is refused at the same stage rather than called.
    ASSERT_EQ(context()->runSingleCommand("empty", {}), kKXErrBadData);
    EXPECT_THAT(log.text(), HasSubstr("label='empty' stage='recordCommands' hr=1006"));
    // The line that names the stage comes before the code's own, and a cancel logs the stage line only.
    const LogCapture order;
    ASSERT_EQ(context()->runSingleCommand("refused", [](KXGPUCmdBuffer&) { return int(kKXErrBadData); }),
              kKXErrBadData);
    ASSERT_EQ(context()->runSingleCommand("cancelled", [](KXGPUCmdBuffer&) { return int(kKXErrCancelled); }),
              kKXErrCancelled);
    const std::string text = order.text();
    const size_t stageLine = text.find("label='refused' stage='recordCommands' hr=1006");
    ASSERT_NE(stageLine, std::string::npos);
    EXPECT_NE(text.find("Event 1006 on line", stageLine), std::string::npos);
    EXPECT_EQ(text.rfind("Event 1006 on line", stageLine), std::string::npos);
    EXPECT_THAT(text, HasSubstr("label='cancelled' stage='recordCommands' hr=1007"));
    EXPECT_THAT(text, Not(HasSubstr("Event 1007")));

    ASSERT_OK(submit(context(), {.source = source, .target = target}));
    EXPECT_THAT(readBack(context(), target), ElementsAre(4));
}

// A render pass that lacks its target, its vertices or its blend is refused before anything is taken, and the
// command buffer can open a pass afterwards.
TEST_F(VulkanPass, APassWithoutTargetVerticesOrBlendIsRefused)
{
    const Texture source = makeTexture(context(), 1, 1, {4});
    const Texture target = makeTexture(context(), 1, 1);
    const auto refusals = [&](KXGPUCmdBuffer& cmdBuffer) -> int {
        const KXGPUGraphicsRenderPassDesc whole {
            .name = "Add",
            .viewport = {0, 0, 1, 1},
            .targetTexture = target,
            .vertexCode = KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestQuad_vert)),
            .fragmentCode = KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestAdd_frag)),
            .vertexData = cmdBuffer.context()->createVertexData(),
            .blend = cmdBuffer.context()->createBlend(),
        };
        for (const auto& remove : std::initializer_list<std::function<void(KXGPUGraphicsRenderPassDesc&)>> {
                 [](KXGPUGraphicsRenderPassDesc& desc) { desc.targetTexture = nullptr; },
                 [](KXGPUGraphicsRenderPassDesc& desc) { desc.vertexData = nullptr; },
                 [](KXGPUGraphicsRenderPassDesc& desc) { desc.blend = nullptr; }}) {
            KXGPUGraphicsRenderPassDesc lacking = whole;
            remove(lacking);
            EXPECT_EQ(cmdBuffer.beginGraphicsRenderPass(lacking), kKXErrBadData);
            EXPECT_FALSE(cmdBuffer.shaderVariables());
        }
        return kKXErrCancelled;
    };
    EXPECT_EQ(context()->runSingleCommand("refusals", refusals), kKXErrCancelled);
    ASSERT_OK(submit(context(), {.source = source, .target = target, .addend = 3}));
    EXPECT_THAT(readBack(context(), target), ElementsAre(7));
}

// A draw's framebuffer is cut to its target: a viewport beyond the target draws its part that the target holds, and
// one of less than a pixel, which would have an empty framebuffer, is refused.
TEST_F(VulkanPass, AViewportIsCutToItsTargetAndMustHoldAPixel)
{
    const Texture source = makeTexture(context(), 1, 1, {4});
    const Texture target = makeTexture(context(), 2, 2, {1, 1, 1, 1});
    const auto drawWithin = [&](_KXRectF viewport) {
        return [&, viewport](KXGPUCmdBuffer& cmdBuffer) -> int {
            const KXGPUGraphicsRenderPassDesc desc {
                .name = "Add",
                .viewport = viewport,
                .targetTexture = target,
                .vertexCode = KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestQuad_vert)),
                .fragmentCode = KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestAdd_frag)),
                .vertexData = cmdBuffer.context()->createVertexData(),
                .blend = cmdBuffer.context()->createBlend(),
            };
            constexpr _KXPointF kCorners[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            desc.vertexData->setVertexCount(std::size(kCorners));
            desc.vertexData->setGeometryMode(KXGPUTopology::TriangleStrip);
            for (const _KXPointF corner : kCorners)
                desc.vertexData->addKXVec2F({2 * corner.x - 1, 2 * corner.y - 1});
            for (const _KXPointF corner : kCorners)
                desc.vertexData->addKXVec2F(corner);
            desc.vertexData->addContiguousArrayDescVec2F(0);
            desc.vertexData->addContiguousArrayDescVec2F(sizeof(kCorners));
            const KXGPUSamplerDesc sampler;
            KX_TRY(cmdBuffer.beginGraphicsRenderPass(desc));
            KX_TRY(cmdBuffer.addInputTexture(source, &sampler));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformKXPointF(KXShaderType::Vertex, "shift", {0, 0}));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformFloat(KXShaderType::Fragment, "addend", 0));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformFloat(KXShaderType::Fragment, "level", 0));
            return cmdBuffer.endGraphicsRenderPass();
        };
    };
    ASSERT_OK(context()->runSingleCommand("beyond", drawWithin({0, 0, 4, 4})));
    EXPECT_THAT(readBack(context(), target), ElementsAre(4, 4, 4, 4));
    EXPECT_EQ(context()->runSingleCommand("tiny", drawWithin({0, 0, 0.5f, 0.5f})), kKXErrBadData);
}

// A graphics pipeline is built only for a frame-buffer format and a topology that the device knows: without them its
// render pass or its input assembly would be invalid.
TEST_F(VulkanPass, AGraphicsPipelineNeedsAKnownFormatAndTopology)
{
    const auto build = [&](KXGPUFormat format, bool withVertices) {
        const std::unique_ptr<KXGPUPipeline> pipeline = quadPipeline(context(), {0, 0, 4, 4}, format);
        const std::shared_ptr<KXGPUVertexData> vertices = quadVertices(context());
        if (withVertices)
            EXPECT_OK(pipeline->loadVertexDataDesc(vertices.get()));
        pipeline->setBlend(context()->createBlend());
        return pipeline->makeGraphicsPipeline();
    };
    EXPECT_OK(build(KXGPUFormat::R32G32B32A32_SFLOAT, true));
    EXPECT_EQ(build(KXGPUFormat::Unknown, true), kKXErrBadData);
    EXPECT_EQ(build(KXGPUFormat::R32G32B32A32_SFLOAT, false), kKXErrBadData);
}

// A pass records with its pipeline's native pipeline, and a pipeline reads its vertex layout from Vulkan vertex
// data: a pipeline never built, or vertex data of another back end or none, would hand Vulkan a null pipeline or
// have a layout read that isn't there. A render pass recorded without its command buffer, pipeline, target, the
// target's view or its blend would be recorded through a null.
TEST_F(VulkanPass, PipelinesAndTheirPassesRefuseWhatTheyCannotTake)
{
    const std::unique_ptr<KXGPUPipeline> built
        = quadPipeline(context(), {0, 0, 1, 1}, KXGPUFormat::R32G32B32A32_SFLOAT);
    const std::shared_ptr<KXGPUVertexData> vertices = quadVertices(context());
    ASSERT_OK(built->loadVertexDataDesc(vertices.get()));
    built->setBlend(context()->createBlend());
    ASSERT_OK(built->makeGraphicsPipeline());
    const Texture source = makeTexture(context(), 1, 1, {4});
    const Texture target = makeTexture(context(), 1, 1);
    const KXGPUSamplerDesc samplerDesc;
    std::shared_ptr<KXGPUSampler> sampler;
    ASSERT_OK(context()->samplerForDesc(&samplerDesc, sampler));
    enum Lacking { kNothing, kPipeline, kTarget, kView, kBlend };
    // A pass with all it records with but the one thing, recorded into a command buffer. The passes outlive what
    // the command buffers recorded of them.
    std::vector<std::shared_ptr<KXGPURenderPass>> passes;
    const auto recordLacking = [&](Lacking lacking) {
        return context()->runSingleCommand("lacking", [&](KXGPUCmdBuffer& cmdBuffer) {
            std::shared_ptr<KXGPURenderPass>& pass = passes.emplace_back();
            KX_TRY(context()->createRenderPass(pass));
            if (lacking != kPipeline)
                KX_TRY(pass->initialize(built.get()));
            pass->setViewport({0, 0, 1, 1});
            pass->setVertexData(vertices);
            KX_TRY(source->gpuImage()->transitionLayout(cmdBuffer.nativeCmdBuffer(),
                                                        KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
            KX_TRY(pass->imageMgr()->addImage(source->gpuImage(), sampler.get()));
            if (lacking != kTarget)
                pass->setTargetImage(lacking == kView ? device()->createImageInstance() : target->gpuImage());
            if (lacking != kBlend)
                pass->setBlend(context()->createBlend());
            return pass->recordCommands(&cmdBuffer);
        });
    };
    const std::unique_ptr<KXGPUPipeline> unbuiltGraphics = context()->createPipelineInstance();
    unbuiltGraphics->setCode(KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestQuad_vert)),
                             KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestAdd_frag)));
    const std::unique_ptr<KXGPUPipeline> unbuiltCompute = context()->createPipelineInstance();
    unbuiltCompute->setComputeCode(KXGPUSpirvCode::forKernel(KX_KERNEL(VulkanTestDouble_comp)));
    std::shared_ptr<KXGPURenderPass> renderPass;
    ASSERT_OK(context()->createRenderPass(renderPass));
    std::shared_ptr<KXGPUComputePass> computePass;
    ASSERT_OK(context()->createComputePass(computePass));
    KXGPUVertexData otherBackEnd;
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"a render pass of a pipeline never built", [&] { return renderPass->initialize(unbuiltGraphics.get()); }},
        {"a compute pass of a pipeline never built", [&] { return computePass->initialize(unbuiltCompute.get()); }},
        {"vertex data of another back end", [&] { return unbuiltGraphics->loadVertexDataDesc(&otherBackEnd); }},
        {"no vertex data", [&] { return unbuiltGraphics->loadVertexDataDesc(nullptr); }},
        {"a render pass recorded without a command buffer", [&] { return renderPass->recordCommands(nullptr); }},
        {"a render pass recorded before it has a pipeline", [&] { return recordLacking(kPipeline); }},
        {"a render pass recorded without a target", [&] { return recordLacking(kTarget); }},
        {"a render pass recorded into a target without a view", [&] { return recordLacking(kView); }},
        {"a render pass recorded without a blend", [&] { return recordLacking(kBlend); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrBadData) << row.what;
    EXPECT_OK(recordLacking(kNothing));
}

// An integer format can't be interpolated, so its mip chain is made of nearest samples.
TEST_F(VulkanPass, AnIntegerImageIsMipmappedWithoutInterpolating)
{
    KXGPUTextureCreateParams params({8, 8, 0}, KXGPUFormat::R16G16B16A16_UINT, nullptr);
    params.setMipmap(true);
    Texture texture;
    ASSERT_OK(context()->createTexture(params, texture.outRef()));
    ASSERT_OK(context()->generateMipmaps(texture));
    EXPECT_EQ(texture->mipLevels(), 4u);
}

// An image one layer deep is made flat, so its views must be flat too: a view of three dimensions over it is invalid.
TEST_F(VulkanPass, AnImageOneLayerDeepIsViewedFlat)
{
    const std::vector<float> values(8 * 4, 0.25f);
    const CFDataPtr data = CFData::make(values.data(), values.size() * sizeof(float));
    KXGPUTextureCreateParams params({4, 2, 1}, KXGPUFormat::R32G32B32A32_SFLOAT, data);
    params.setMipmap(true);
    Texture texture;
    ASSERT_OK(context()->createTexture(params, texture.outRef()));
    ASSERT_OK(context()->generateMipmaps(texture));
    EXPECT_THAT(readBack(context(), texture), Each(0.25f));
}

// The mip chain is written by a kernel, which leaves the image in the general layout; the pass then draws straight
// into it, so the move from the general layout to a colour target must be there (without it the pass is refused).
TEST_F(VulkanPass, ACloneOfAThinImageHasEveryMipLevelAndCanBeDrawnInto)
{
    std::vector<float> ramp;
    for (int pixel = 0; pixel < 32; ++pixel)
        ramp.push_back(pixel);
    const Texture original = makeTexture(context(), 16, 2, ramp, true);
    ASSERT_OK(context()->generateMipmaps(original));
    ASSERT_EQ(original->mipLevels(), 5u);

    const Texture copy = makeTexture(context(), 16, 2, {}, true);
    copy->setGPUImage(original->gpuImage()->clone(context()));
    ASSERT_TRUE(copy->gpuImage());
    EXPECT_EQ(readBack(context(), copy), ramp);

    ASSERT_OK(submit(context(), {.source = copy, .target = original, .level = 4}));
    EXPECT_THAT(readBack(context(), original), Each(FloatNear(15.5, 1e-3)));
}

TEST_F(VulkanPass, AnImageThatWasNeverWrittenCanBeReadBack)
{
    EXPECT_EQ(readBack(context(), makeTexture(context(), 5, 3).get()).size(), 15u);
}

TEST_F(VulkanPass, AnUploadInTheComputeRoleIsHandedBackToGraphics)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 8, 3);
    KXImageSetPixel(pixels, 1, 0, {1, 1, 1, 1});
    KXGPUTextureCreateParams params(pixels, {0, 0, 2, 1});
    params.setMipmap(true);
    Texture source;
    device()->setForceComputeOnGraphicsQueue(false);
    const int status = context()->createTexture(params, source.outRef());
    device()->setForceComputeOnGraphicsQueue(true);
    ASSERT_OK(status);

    const Texture target = makeTexture(context(), 1, 1);
    ASSERT_OK(submit(context(), {.source = source, .target = target, .level = 1}));
    EXPECT_THAT(readBack(context(), target), ElementsAre(0.5));
}

namespace {

// Each guard refuses what the call would otherwise hand Vulkan without its object, or read past.
TEST_F(VulkanPass, BarriersAndCopiesWithoutTheirObjectsAreRefused)
{
    const Texture texture = makeTexture(context(), 2, 2);
    const VkImage image = static_cast<KXVKImage&>(*texture->gpuImage()).nativeImage();
    std::shared_ptr<KXGPUBufferInfo> buffer;
    ASSERT_OK(device()->createDownloadBuffer(16, false, buffer));
    const auto native = static_cast<VkBuffer>(buffer->nativeBuffer());
    std::shared_ptr<KXGPUBufferInfo> upload;
    std::shared_ptr<KXGPUBufferInfo> vertices;
    ASSERT_OK(device()->createUploadBuffer(16, false, upload));
    ASSERT_OK(device()->createDeviceBufferVertex(16, vertices));
    const VkImageSubresourceRange range {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    constexpr VkPipelineStageFlags kAll = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    ASSERT_OK(context()->runSingleCommand("barriers", [&](KXGPUCmdBuffer& cmdBuffer) {
        const VkCommandBuffer commands = KXVKCommands(cmdBuffer.nativeCmdBuffer());
        const struct {
            const char* what;
            std::function<int()> record;
        } cases[] = {
            {"an image barrier without commands",
             [&] {
                 return KXVKDevice::createImageBarrier(VK_NULL_HANDLE, image, 0, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                                       VK_IMAGE_LAYOUT_GENERAL, kAll, kAll, range);
             }},
            {"an image barrier without image",
             [&] {
                 return KXVKDevice::createImageBarrier(commands, VK_NULL_HANDLE, 0, 0, VK_IMAGE_LAYOUT_UNDEFINED,
                                                       VK_IMAGE_LAYOUT_GENERAL, kAll, kAll, range);
             }},
            {"a buffer barrier without commands",
             [&] { return KXVKDevice::createBufferBarrier(VK_NULL_HANDLE, native, 16, 0, 0, kAll, kAll); }},
            {"a buffer barrier without buffer",
             [&] { return KXVKDevice::createBufferBarrier(commands, VK_NULL_HANDLE, 16, 0, 0, kAll, kAll); }},
            {"a memory barrier without commands",
             [&] { return KXVKDevice::createMemoryBarrier(VK_NULL_HANDLE, 0, 0, kAll, kAll); }},
            {"a buffer copy without commands",
             [&] { return vulkanDevice()->recordBufferCopy({}, 16, upload, vertices); }},
            {"a buffer copy without source",
             [&] { return vulkanDevice()->recordBufferCopy(cmdBuffer.nativeCmdBuffer(), 16, nullptr, vertices); }},
            {"a buffer copy without destination",
             [&] { return vulkanDevice()->recordBufferCopy(cmdBuffer.nativeCmdBuffer(), 16, upload, nullptr); }},
            {"a copy of every level without destination",
             [&] {
                 return KXVKDevice::copyImageLevels(commands, image, VK_NULL_HANDLE, {2, 2, 1}, 1);
             }},
        };
        for (const auto& c : cases)
            EXPECT_EQ(c.record(), kKXErrNoObject) << c.what;

        const std::shared_ptr<KXGPUImage> unmade = device()->createImageInstance();
        const struct {
            const char* what;
            KXGPUImage* image;
            std::shared_ptr<KXGPUBufferInfo> buffer;
        } downloads[] = {
            {"a download from an image without storage", unmade.get(), buffer},
            {"a download into no buffer", texture->gpuImage().get(), nullptr},
        };
        for (const auto& d : downloads) {
            EXPECT_EQ(vulkanDevice()->recordImageDownload(cmdBuffer.nativeCmdBuffer(), d.image, {0, 0, 2, 2}, d.buffer),
                      kKXErrBadData)
                << d.what;
        }
        return kKXNoError;
    }));

    // A device whose logical device was never made has no binary semaphores to hand out.
    EXPECT_EQ(KXMakeShared<KXVKDevice>()->nextBinarySemaphore(), nullptr);
}

// An upload is refused where its copy would read past its staging buffer or through an image that has no storage.
TEST_F(VulkanPass, AnUploadFromAShortBufferOrIntoNoImageIsRefused)
{
    const Texture texture = makeTexture(context(), 4, 4);
    std::shared_ptr<KXGPUBufferInfo> shortBuffer;
    ASSERT_OK(device()->createUploadBuffer(texture->gpuImage()->info()->byteSize() - 1, false, shortBuffer));
    std::shared_ptr<KXGPUBufferInfo> buffer;
    ASSERT_OK(device()->createUploadBuffer(texture->gpuImage()->info()->byteSize(), false, buffer));
    const struct {
        const char* what;
        std::shared_ptr<KXGPUImage> image;
        std::shared_ptr<KXGPUBufferInfo> buffer;
    } rows[] = {
        {"a short staging buffer", texture->gpuImage(), shortBuffer},
        {"an image without storage", device()->createImageInstance(), buffer},
    };
    for (const auto& row : rows) {
        auto upload = std::make_shared<KXGPUUploadInfo>();
        upload->setImage(row.image);
        upload->setBuffer(row.buffer);
        EXPECT_EQ(context()->runSingleCommand(
                      "upload", [&](KXGPUCmdBuffer& cmdBuffer) { return cmdBuffer.recordUpload(upload); }),
                  kKXErrBadData)
            << row.what;
    }
}

// An image is made once, on a device: without one, or a second time, it is refused rather than checked out again
// over the storage it holds; and its mip chain is made through a context, without which there is nothing to run.
TEST_F(VulkanPass, AnImageRefusesWhatItCannotTake)
{
    KXGPUImageInfoParams params;
    params.setFormat(KXGPUFormat::R16_SFLOAT);
    params.setSize(_KXVec3 {4, 4, 0});
    const std::shared_ptr<KXGPUImage> made = device()->createImageInstance();
    ASSERT_OK(made->initialize(KXGPUFormat::R16_SFLOAT, params));
    const VkImage native = static_cast<KXVKImage&>(*made).nativeImage();
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"no device", [&] { return KXVKImage(nullptr).initialize(KXGPUFormat::R16_SFLOAT, params); }},
        {"made twice", [&] { return made->initialize(KXGPUFormat::R16_SFLOAT, params); }},
        {"mipmapped without a context", [&] { return made->generateMipmaps(static_cast<KXGPUContext*>(nullptr)); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrBadData) << row.what;
    EXPECT_EQ(static_cast<KXVKImage&>(*made).nativeImage(), native);
}

// What a pass binds is checked against the kernel's binding before it is written: an entry without an image or a
// view, of another kind, a sampled image without its sampler, a storage image with one, a buffer without storage.
TEST_F(VulkanPass, TheDescriptorWriterRefusesWhatItCannotBind)
{
    const Texture texture = makeTexture(context(), 2, 2);
    const std::shared_ptr<KXGPUImage> image = texture->gpuImage();
    const KXGPUSamplerDesc samplerDesc;
    std::shared_ptr<KXGPUSampler> sampler;
    ASSERT_OK(context()->samplerForDesc(&samplerDesc, sampler));
    std::shared_ptr<KXGPUBufferInfo> buffer;
    ASSERT_OK(device()->createDownloadBuffer(16, false, buffer));
    constexpr auto kSampled = KXGPUResourceBindingKind::SampledImage;
    constexpr auto kStorage = KXGPUResourceBindingKind::StorageImage;
    constexpr auto kBuffer = KXGPUResourceBindingKind::StorageBuffer;
    const struct {
        const char* what;
        KXGPUResourceBindingKind binding;
        KXGPUImageEntry entry;
        int code;
    } images[] = {
        {"a sampled image", kSampled, {image, sampler.get(), kSampled}, kKXNoError},
        {"a storage image", kStorage, {image, nullptr, kStorage}, kKXNoError},
        {"no image", kSampled, {nullptr, sampler.get(), kSampled}, kKXErrBadData},
        {"an image without a view",
         kSampled,
         {device()->createImageInstance(), sampler.get(), kSampled},
         kKXErrBadData},
        {"another kind", kSampled, {image, nullptr, kStorage}, kKXErrBadData},
        {"a sampled image without sampler", kSampled, {image, nullptr, kSampled}, kKXErrBadData},
        {"a storage image with a sampler", kStorage, {image, sampler.get(), kStorage}, kKXErrBadData},
    };
    for (const auto& row : images) {
        KXVKDescriptorWriter writer;
        EXPECT_EQ(writer.addImage({0, row.binding}, row.entry), row.code) << row.what;
    }
    const struct {
        const char* what;
        KXGPUStorageBufferEntry entry;
        int code;
    } buffers[] = {
        {"a buffer", {buffer, kBuffer}, kKXNoError},
        {"no buffer", {nullptr, kBuffer}, kKXErrBadData},
        {"a buffer without storage", {std::make_shared<KXVKBufferInfo>(), kBuffer}, kKXErrBadData},
        {"a buffer of another kind", {buffer, KXGPUResourceBindingKind::ReadOnlyStorageBuffer}, kKXErrBadData},
    };
    for (const auto& row : buffers) {
        KXVKDescriptorWriter writer;
        EXPECT_EQ(writer.addBuffer({0, kBuffer}, row.entry), row.code) << row.what;
    }
}

// A render draws its filter into its destination: without either it is refused, by whichever road it is asked. A
// painter's pixels are refused by the upload into a missing destination, and a region that holds no pixel gives the
// painter no image to paint on.
TEST_F(VulkanPass, ARenderRefusesToDrawWithoutItsFilterOrDestination)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent({0, 0, 2, 2});
    const auto dab = KXMakeShared<Dab>();
    const Texture target = makeTexture(context(), 2, 2, {0, 0, 0, 0});
    const auto makeRender = [&](KXCoreFilter* filter, KXGPUTexture* destination) {
        std::unique_ptr<KXGPURender> render;
        EXPECT_OK(context()->createRender(render));
        if (filter)
            render->setFilter(std::make_unique<KXCoreFilterDrawable>(*filter));
        render->setDstTexture(destination);
        return render;
    };
    const struct {
        const char* what;
        std::unique_ptr<KXGPURender> render;
        _KXRectF region;
        int expected;
    } cases[] = {
        {"no filter", makeRender(nullptr, nullptr), {0, 0, 2, 2}, kKXErrNoObject},
        {"no destination", makeRender(fill.get(), nullptr), {0, 0, 2, 2}, kKXErrNoObject},
        {"a painter without destination", makeRender(dab.get(), nullptr), {0, 0, 2, 2}, kKXErrNoObject},
        {"a painter given no pixels to paint", makeRender(dab.get(), target), {0, 0, 0, 0}, kKXErrMemory},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.render->renderRegion(row.region), row.expected) << row.what;
        if (row.expected == kKXErrNoObject) {
            EXPECT_EQ(row.render->renderSignalled(row.region), kKXErrNoObject) << row.what;
            EXPECT_EQ(row.render->renderDirect(row.region), kKXErrNoObject) << row.what;
        }
    }
    EXPECT_THAT(readBack(context(), target), Each(0));
}

// A copy of a render, and a render assigned another, draw the other's filter into its texture over its viewport, with
// its flags; the filter is shared, so a change to it reaches every copy.
TEST_F(VulkanPass, ACopiedOrAssignedRenderDrawsAsTheOriginalWould)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent({0, 0, 2, 2});
    fill->setColor({0.25f, 0.5f, 0.75f, 1});
    const Texture target = makeTexture(context(), 2, 2, {0, 0, 0, 0});
    const Texture other = makeTexture(context(), 2, 2, {0, 0, 0, 0});
    std::unique_ptr<KXGPURender> original;
    ASSERT_OK(context()->createRender(original));
    original->setFilter(std::make_unique<KXCoreFilterDrawable>(*fill));
    original->setDstTexture(target);
    original->setViewportTransform(KXGPUMakeOrthoMatrix({0, 0, 2, 2}, false));
    original->setViewportR({0, 0, 1, 2});
    original->setSync(true);
    original->setShouldCollectTimingData(true);

    KXVKRender copy(static_cast<const KXVKRender&>(*original));
    std::unique_ptr<KXGPURender> assigned;
    ASSERT_OK(context()->createRender(assigned));
    assigned->setDstTexture(other);
    assigned->setViewportSize({2, 2});
    *assigned = *original;
    *assigned = *assigned;
    for (const KXGPURender* render : {static_cast<KXGPURender*>(&copy), assigned.get()}) {
        EXPECT_EQ(render->context(), context());
        EXPECT_TRUE(render->sync());
        EXPECT_TRUE(render->shouldCollectTimingData());
        EXPECT_FALSE(render->toScreen());
        const _KXRectF viewport = render->viewportR();
        EXPECT_EQ(std::vector<float>({viewport.x, viewport.y, viewport.width, viewport.height}),
                  std::vector<float>({0, 0, 1, 2}));
    }

    ASSERT_OK(copy.render({0, 0, 2, 2}));
    EXPECT_THAT(readBack(context(), target), ElementsAre(0.25f, 0, 0.25f, 0));
    fill->setColor({0.5f, 0.5f, 0.75f, 1});
    ASSERT_OK(assigned->render({0, 0, 2, 2}));
    EXPECT_THAT(readBack(context(), target), ElementsAre(0.5f, 0, 0.5f, 0));
    EXPECT_THAT(readBack(context(), other), Each(0));
}

// The native command buffers are refused for a manager without device, a role that has none, and a handle that
// points past them.
TEST_F(VulkanPass, TheNativeCommandBuffersRefuseWhatTheyCannotTake)
{
    KXVKNativeCmdBufferMgr manager;
    ASSERT_OK(manager.initialize(vulkanDevice()));
    KXGPUNativeCmdBufferHdl handle;
    const struct {
        const char* what;
        std::function<int()> call;
    } rows[] = {
        {"no device", [] { return KXVKNativeCmdBufferMgr().initialize(nullptr); }},
        {"a role past the last", [&] { return manager.acquire(KXGPUQueueRole(2), handle); }},
        {"an index past the last",
         [&] {
             return manager.release({nullptr, 20, KXGPUQueueRole::Graphics});
         }},
        {"an empty handle", [&] { return manager.release({}); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrBadData) << row.what;
}

// The geometry's accessors read its vertex data as the back end's own.
TEST_F(VulkanPass, AGeometryRefusesVertexDataOfAnotherBackEnd)
{
    const std::shared_ptr<KXGPUGeometry> geometry = context()->createGeometry();
    geometry->setVertexData(std::make_shared<KXGPUVertexData>());
    EXPECT_EQ(geometry->createBuffers(), kKXErrBadData);
    EXPECT_FALSE(geometry->hasVertexBuffer());
}

} // namespace
