/*
 * Records one filter draw into a Direct3D 12 command list. initialize() ties the pass to a
 * pipeline and gives the shader variables its uniform layouts. recordCommands() then prepares
 * vertex and uniform data and calls recordDraw(), which readies the target, sets the pipeline, has
 * bindDescriptorTables() attach constant buffers, textures and samplers, and issues the draw. The
 * pass owns one render target view, replaced at each recording and released on reset and
 * destruction.
 */
#include "Common/KXCoreImage/Direct3D/KXDXRenderPass.h"

#include "Common/KXCoreImage/Direct3D/KXDXBlend.h"
#include "Common/KXCoreImage/Direct3D/KXDXCmdBuffer.h"
#include "Common/KXCoreImage/Direct3D/KXDXContext.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXGeometry.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipeline.h"
#include "Common/KXCoreImage/Direct3D/KXDXSampler.h"
#include "Common/KXCoreImage/Direct3D/KXDXSamplerMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Platform/Core/KXErrors.h"

KXDXRenderPass::KXDXRenderPass(KXDXContext* context)
    : KXGPURenderPass(context)
    , mDxContext(context)
{
}

KXDXRenderPass::~KXDXRenderPass()
{
    freeRenderTargetView();
}

void KXDXRenderPass::freeRenderTargetView()
{
    // Resetting the id after the release makes repeated calls harmless; reset() followed by the
    // destructor frees the view once.
    if (mRenderTargetView != kKXDXNoDescriptor)
        mDxContext->dxDevice()->freeHeapID(mRenderTargetView);
    mRenderTargetView = kKXDXNoDescriptor;
}

int KXDXRenderPass::initialize(KXGPUPipeline* pipeline)
{
    // The cast also rejects a null pipeline, before the base class or the shader variables are
    // touched.
    KX_REQUIRE(dynamic_cast<KXDXPipeline*>(pipeline), kKXErrBadData);
    KX_TRY(KXGPURenderPass::initialize(pipeline));
    shaderVariables()->setName(pipeline->name());
    shaderVariables()->setVertexUBOInfo(pipeline->vertexUboInfo());
    shaderVariables()->setFragmentUBOInfo(pipeline->fragmentUboInfo());
    return kKXNoError;
}

void KXDXRenderPass::reset()
{
    freeRenderTargetView();
    KXGPURenderPass::reset();
}

int KXDXRenderPass::recordCommands(KXGPUCmdBuffer* cmdBuffer)
{
    KX_REQUIRE(cmdBuffer && geometry() && shaderVariables(), kKXErrBadData);
    // The order matters: buffers must exist before copies into them are recorded, and both vertex
    // and uniform uploads must stand in the command list ahead of the draw that reads them.
    KX_TRY(geometry()->createBuffers());
    KX_TRY(geometry()->recordBufferCopies(cmdBuffer));
    KX_TRY(shaderVariables()->makeStorage());
    KX_TRY(shaderVariables()->recordCmds(cmdBuffer));
    return KX_LOGGED(recordDraw(cmdBuffer));
}

int KXDXRenderPass::recordDraw(KXGPUCmdBuffer* cmdBuffer)
{
    auto* target = dynamic_cast<KXDXImage*>(targetImage().get());
    auto* pipeline = dynamic_cast<KXDXPipeline*>(this->pipeline());
    ID3D12GraphicsCommandList* list = KXDXCommands(cmdBuffer->nativeCmdBuffer());
    KXDXDevice* device = mDxContext->dxDevice();
    KX_REQUIRE(target && target->nativeResource() && pipeline && list, kKXErrBadData);
    // Clearing, discarding and drawing all need the target in the render target state, so this
    // transition comes first.
    KX_TRY(target->transitionLayout(cmdBuffer->nativeCmdBuffer(), KXGPULayout::IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));

    // Creating a view overwrites the stored id, so the view of an earlier recording must be
    // released first or its descriptor would be lost.
    freeRenderTargetView();
    target->nativeResource()->SetName(L"Frame Buffer");
    D3D12_RENDER_TARGET_VIEW_DESC view {};
    view.Format = KXDXDevice::GPUFormatToDXFormat(target->imageInfo()->format());
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    KX_TRY(device->createRenderTargetView(target->nativeResource(), &view, mRenderTargetView));
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->descriptorHdl(mRenderTargetView);

    const auto* blend = dynamic_cast<const KXDXBlend*>(this->blend().get());
    KXDXImageInfo* info = target->imageInfo();
    // There are three cases: a clear color fills the target, a target without content is discarded
    // so that its old memory needn't be preserved, and a target with content is left alone so that
    // the draw blends over it.
    if (blend && blend->hasClearColor()) {
        const _KXVec4F& color = blend->clearColor();
        const float rgba[4] = {color.x, color.y, color.z, color.w};
        list->ClearRenderTargetView(handle, rgba, 0, nullptr);
        info->setContentInitialized(true);
    } else if (!info->contentInitialized()) {
        list->DiscardResource(target->nativeResource(), nullptr);
        info->setContentInitialized(true);
    }

    const D3D12_VIEWPORT viewport {0, 0, this->viewport().width, this->viewport().height, 0, 1};
    // Direct3D 12 always applies the scissor test, so a rectangle must be set even when nothing is
    // to be cut. The conversion drops fractions: a width of 100.5 gives 100.
    const D3D12_RECT scissor {0, 0, LONG(this->viewport().width), LONG(this->viewport().height)};
    // The root signature must be set before bindDescriptorTables(), whose tables are arguments to
    // it.
    list->SetGraphicsRootSignature(pipeline->graphicsRootSignature());
    list->SetPipelineState(pipeline->graphicsPipelineState());
    if (blend && blend->usesBlendFactor())
        list->OMSetBlendFactor(blend->blendConstants());
    list->OMSetRenderTargets(1, &handle, FALSE, nullptr);
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    KX_TRY(bindDescriptorTables(cmdBuffer));

    const auto* shape = dynamic_cast<const KXDXGeometry*>(geometry().get());
    // Without vertex data nothing is drawn, but the clear above and the transition below still
    // take place.
    if (shape && shape->hasVertexData() && shape->hasVertexBuffer()) {
        list->IASetPrimitiveTopology(pipeline->primitiveTopology());
        list->IASetVertexBuffers(0, UINT(shape->vertexBufferViews().size()), shape->vertexBufferViews().data());
        if (shape->vertexIndicesCount() > 0) {
            list->IASetIndexBuffer(&shape->indexBufferView());
            list->DrawIndexedInstanced(shape->vertexIndicesCount(), 1, 0, 0, 0);
        } else {
            list->DrawInstanced(shape->vertexCount(), 1, 0, 0);
        }
    }
    // Leaves the target ready to be sampled by a later pass.
    return KX_LOGGED(
        target->transitionLayout(cmdBuffer->nativeCmdBuffer(), KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
}

int KXDXRenderPass::bindDescriptorTables(KXGPUCmdBuffer* cmdBuffer)
{
    auto* dxCmdBuffer = dynamic_cast<KXDXCmdBuffer*>(cmdBuffer);
    // The static cast relies on recordDraw() having checked the pipeline's type.
    auto* pipeline = static_cast<KXDXPipeline*>(this->pipeline());
    auto* variables = dynamic_cast<KXDXShaderVariables*>(shaderVariables());
    KX_REQUIRE(dxCmdBuffer && variables, kKXErrBadData);
    KXDXDevice* device = mDxContext->dxDevice();
    ID3D12GraphicsCommandList* list = KXDXCommands(cmdBuffer->nativeCmdBuffer());

    const std::vector<KXGPUResourceBindingDesc>& bindings = pipeline->graphicsBindings();
    const KXGPUImageMgr* images = imageMgr();
    // Images and bindings are paired by index below, so their numbers must agree.
    KX_REQUIRE(images->size() == bindings.size(), kKXErrBadData);
    const auto usable = [](const KXGPUImageEntry& entry) {
        const auto* image = dynamic_cast<const KXDXImage*>(entry.image.get());
        return image && image->nativeResource() && dynamic_cast<const KXDXSampler*>(entry.sampler);
    };
    const auto& ranges = variables->constantBufferRangeDescs();
    // The count must equal the number of bindNext() calls, as the table is allocated with just
    // that many slots. Two constant buffers and three images, one of them without a sampler, give
    // 2 + 2 = 4.
    uint64_t count = ranges.size();
    for (const KXGPUImageEntry& entry : images->entries())
        count += usable(entry) ? 1 : 0;
    if (count == 0)
        return kKXNoError;

    KXDXCmdBuffer::DescriptorRange table;
    KX_TRY(dxCmdBuffer->allocateShaderVisibleDescriptors(count, table));
    ID3D12DescriptorHeap* heaps[] = {table.nativeHeap, device->samplerMgr()->samplerHeap()};
    // The heaps must be set before any table that points into them. A list can have one view heap
    // and one sampler heap at a time; the second is left out when there is none.
    list->SetDescriptorHeaps(heaps[1] ? 2 : 1, heaps);
    uint64_t next = 0;
    const auto bindNext = [&](uint32_t rootIndex, D3D12_CPU_DESCRIPTOR_HANDLE source) {
        // Slots are filled in sequence: with an increment of 32, the third descriptor lies 64
        // bytes after the start.
        const D3D12_CPU_DESCRIPTOR_HANDLE cpu {table.cpuHandle.ptr + next * table.increment};
        const D3D12_GPU_DESCRIPTOR_HANDLE gpu {table.gpuHandle.ptr + next * table.increment};
        device->nativeDevice()->CopyDescriptorsSimple(1, cpu, source, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        list->SetGraphicsRootDescriptorTable(rootIndex, gpu);
        ++next;
    };

    // Range i is bound to root parameter i, so the root signature must place the constant buffer
    // tables first and in this order.
    for (size_t i = 0; i < ranges.size(); ++i)
        bindNext(uint32_t(i), device->constantBufferCPUHdl(ranges[i].constantBufferView));
    for (size_t j = 0; j < bindings.size(); ++j) {
        uint32_t textureRoot = 0;
        uint32_t samplerRoot = 0;
        KX_REQUIRE(pipeline->graphicsTextureRootIndex(bindings[j].binding, textureRoot)
                       && pipeline->graphicsSamplerRootIndex(bindings[j].binding, samplerRoot),
                   kKXErrBadData);
        const KXGPUImageEntry& entry = images->entryAtIndex(j);
        if (!usable(entry))
            continue;
        auto* image = static_cast<KXDXImage*>(entry.image.get());
        KX_TRY(
            image->transitionLayout(cmdBuffer->nativeCmdBuffer(), KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
        bindNext(textureRoot, device->textureViewCPUHdl(image->view()));
        // The sampler's descriptor is already visible to shaders in the sampler heap, so it is
        // bound directly and takes no slot in the table.
        list->SetGraphicsRootDescriptorTable(samplerRoot,
                                             static_cast<KXDXSampler*>(entry.sampler)->shaderVisibleDescHdl());
    }
    return kKXNoError;
}
