/*
 * Checks the Direct3D 12 path from SPIR-V reflection to results read back from the GPU. Two tests
 * run real work through runCommands: a compute dispatch whose shader is hand-written DXBC while
 * its uniform offsets come from the SPIR-V kernel, and a render target clear. Both copy into a
 * download buffer and map it after the wait. The other two build root signatures, first for one
 * kernel with a known layout, then for the compute and fragment kernels found in the build folder.
 */
#include "Tests/Common/KXCoreImage/Direct3D/DirectXTest.h"
#include "Tests/Common/KXCoreImage/Direct3D/DxbcWriter.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXImageInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXRootSignatureBuilder.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVisibleDescHeapPool.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <cstring>
#include <vector>

namespace {

// One 32-bit result per invocation, so the buffers below take 64 × 4 = 256 bytes.
constexpr uint32_t kInvocations = 64;

} // namespace

TEST_F(DirectXTest, AHandMadeKernelDispatchesWithItsUniformsReflectedFromSpirv)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    ASSERT_TRUE(code && code->hasUniforms());
    // The DXBC program reads its factor from cb0[0].x and its addend from cb0[0].y, so the results
    // below come out right only if reflection puts scale at byte 0 and offset at byte 4.
    const uint32_t scaleOffset = code->uboInfo()->memberOffset("scale");
    const uint32_t offsetOffset = code->uboInfo()->memberOffset("offset");
    ASSERT_NE(scaleOffset, KXGPUUboInfo::kNoOffset);
    ASSERT_NE(offsetOffset, KXGPUUboInfo::kNoOffset);
    // Root constants are counted in 32-bit values, so the block's size is rounded up: 8 bytes give
    // (8 + 3) / 4 = 2, and 9 bytes would give 3.
    const auto constantCount = uint32_t((code->uboInfo()->size + 3) / 4);
    std::vector<uint32_t> constants(constantCount, 0);
    const int32_t scale = 7;
    const int32_t offset = -3;
    // Member offsets are in bytes, hence the cast before adding them to a pointer to 32-bit words.
    std::memcpy(reinterpret_cast<uint8_t*>(constants.data()) + scaleOffset, &scale, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(constants.data()) + offsetOffset, &offset, 4);

    // The base register stays 0, which makes this u0, the register scaleAndOffsetProgram uses by
    // default.
    D3D12_DESCRIPTOR_RANGE range {};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    range.NumDescriptors = 1;
    // The order fixes the root indices used while recording: 0 for the constants at b0, 1 for the
    // table with the buffer's view.
    D3D12_ROOT_PARAMETER parameters[2] {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameters[0].Constants.Num32BitValues = constantCount;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[1].DescriptorTable.NumDescriptorRanges = 1;
    parameters[1].DescriptorTable.pDescriptorRanges = &range;
    D3D12_ROOT_SIGNATURE_DESC rootDesc {};
    rootDesc.NumParameters = 2;
    rootDesc.pParameters = parameters;
    KXDXPtr<ID3DBlob> serialized;
    KXDXPtr<ID3DBlob> error;
    ASSERT_EQ(KXDXSerializeRootSignature(rootDesc, serialized, error), S_OK);
    KXDXPtr<ID3D12RootSignature> rootSignature;
    auto [rootIID, rootOut] = KXDXOut(rootSignature);
    ASSERT_EQ(mDevice->nativeDevice()->CreateRootSignature(0, serialized->GetBufferPointer(),
                                                           serialized->GetBufferSize(), rootIID, rootOut),
              S_OK);

    const std::vector<uint8_t> dxbc = makeDxbc(scaleAndOffsetProgram());
    D3D12_COMPUTE_PIPELINE_STATE_DESC pipelineDesc {};
    pipelineDesc.pRootSignature = rootSignature;
    pipelineDesc.CS = {dxbc.data(), dxbc.size()};
    KXDXPtr<ID3D12PipelineState> pipeline;
    auto [pipelineIID, pipelineOut] = KXDXOut(pipeline);
    ASSERT_EQ(mDevice->nativeDevice()->CreateComputePipelineState(&pipelineDesc, pipelineIID, pipelineOut), S_OK);

    std::shared_ptr<KXGPUBufferInfo> values;
    std::shared_ptr<KXGPUBufferInfo> download;
    ASSERT_EQ(mDevice->createDeviceBufferVertex(kInvocations * 4, values), kKXNoError);
    ASSERT_EQ(mDevice->createDownloadBuffer(kInvocations * 4, false, download), kKXNoError);
    auto* valuesResource = static_cast<ID3D12Resource*>(values->nativeBuffer());
    D3D12_UNORDERED_ACCESS_VIEW_DESC view {};
    // A raw buffer view has to be R32_TYPELESS with the raw flag, and its elements are 32-bit
    // words rather than bytes, so 64 of them cover the 256 bytes.
    view.Format = DXGI_FORMAT_R32_TYPELESS;
    view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    view.Buffer.NumElements = kInvocations;
    view.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
    KXDXTextureViewID viewID = kKXDXNoDescriptor;
    ASSERT_EQ(mDevice->createUnorderedAccessView(valuesResource, view, viewID), kKXNoError);

    KXDXShaderVisibleDescHeapPool::Heap* preferred = nullptr;
    KXDXShaderVisibleDescHeapPool::Range table;
    ASSERT_EQ(mDevice->shaderVisibleDescHeapPool()->allocate(1, preferred, table), kKXNoError);
    // Shaders reach descriptors in a table only through a shader-visible heap, so the view is
    // copied from its CPU handle into the slot just allocated there.
    mDevice->nativeDevice()->CopyDescriptorsSimple(1, table.cpuHandle, mDevice->textureViewCPUHdl(viewID),
                                                   D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    ASSERT_EQ(runCommands(KXGPUQueueRole::Compute,
                          [&](ID3D12GraphicsCommandList* list) {
                              transition(list, valuesResource, D3D12_RESOURCE_STATE_COMMON,
                                         D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
                              // The root signature comes before the constants and the table
                              // because setting a different one discards root arguments bound
                              // earlier. The heap likewise has to be set before a table that
                              // points into it.
                              list->SetComputeRootSignature(rootSignature);
                              ID3D12DescriptorHeap* heaps[] = {table.nativeHeap};
                              list->SetDescriptorHeaps(1, heaps);
                              list->SetPipelineState(pipeline);
                              list->SetComputeRoot32BitConstants(0, constantCount, constants.data(), 0);
                              list->SetComputeRootDescriptorTable(1, table.gpuHandle);
                              // The program declares groups of 1 × 1 × 1, so 64 groups make 64
                              // invocations with thread IDs 0 to 63.
                              list->Dispatch(kInvocations, 1, 1);
                              // Besides changing the state, this barrier makes the copy wait for
                              // the shader's writes.
                              transition(list, valuesResource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                         D3D12_RESOURCE_STATE_COPY_SOURCE);
                              list->CopyBufferRegion(static_cast<ID3D12Resource*>(download->nativeBuffer()), 0,
                                                     valuesResource, 0, kInvocations * 4);
                              return kKXNoError;
                          }),
              kKXNoError);
    // runCommands has waited for the queue, so the GPU no longer reads the table or the view and
    // both can be given back.
    mDevice->shaderVisibleDescHeapPool()->free(table);
    mDevice->freeTextureView(viewID);

    KXGPUBufferMapping mapping(*download);
    ASSERT_EQ(mapping.status(), kKXNoError);
    for (uint32_t i = 0; i < kInvocations; ++i) {
        int32_t value = 0;
        std::memcpy(&value, mapping.bytes() + 4 * i, 4);
        // With scale 7 and offset -3, invocation 0 gives -3, invocation 1 gives 4 and invocation
        // 63 gives 63 × 7 - 3 = 438. The negative offset also shows that the values are treated as
        // signed.
        EXPECT_EQ(value, int32_t(i) * scale + offset) << i;
    }
}

TEST_F(DirectXTest, ARenderTargetIsClearedAndReadBack)
{
    // Five texels of four bytes make a row of 20 bytes, which is no multiple of the 256 bytes
    // Direct3D 12 requires between rows in a texture copy. The rows in the buffer are therefore
    // padded, and the test covers that padding.
    constexpr int kSide = 5;
    KXGPUImageInfoParams params;
    params.setSize(_KXVec3 {kSide, kSide, 0});
    params.setFormat(KXGPUFormat::R8G8B8A8_UNORM);
    params.setRenderTarget(true);
    params.setClearColor({0.2f, 0.4f, 0.6f, 1.0f});
    KXGPUImageInfo* created = nullptr;
    ASSERT_EQ(mDevice->createImage(params, created), kKXNoError);
    const auto image = KXSharedPtrCpp<KXDXImageInfo>::adopt(static_cast<KXDXImageInfo*>(created));
    KXDXRenderTargetViewID target = kKXDXNoDescriptor;
    ASSERT_EQ(mDevice->createRenderTargetView(image->resource(), nullptr, target), kKXNoError);

    uint64_t rowPitch = 0;
    uint64_t total = 0;
    // The total sizes the download buffer, and the row pitch is needed again to find each row when
    // reading it.
    ASSERT_EQ(mDevice->uploadLayoutForImage(KXGPUFormat::R8G8B8A8_UNORM, {kSide, kSide, 0}, 0, rowPitch, total),
              kKXNoError);
    std::shared_ptr<KXGPUBufferInfo> download;
    ASSERT_EQ(mDevice->createDownloadBuffer(total, false, download), kKXNoError);
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    ASSERT_EQ(runCommands(KXGPUQueueRole::Graphics,
                          [&](ID3D12GraphicsCommandList* list) {
                              transition(list, image->resource(), D3D12_RESOURCE_STATE_COMMON,
                                         D3D12_RESOURCE_STATE_RENDER_TARGET);
                              list->ClearRenderTargetView(mDevice->descriptorHdl(target), color, 0, nullptr);
                              transition(list, image->resource(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                                         D3D12_RESOURCE_STATE_COPY_SOURCE);
                              // The status of the copy becomes the status of the recording, so if
                              // it fails runCommands does not execute the list.
                              return mDevice->copyImageToBuffer(list, image->resource(), {},
                                                                static_cast<ID3D12Resource*>(download->nativeBuffer()));
                          }),
              kKXNoError);
    mDevice->freeHeapID(target);

    KXGPUBufferMapping mapping(*download);
    ASSERT_EQ(mapping.status(), kKXNoError);
    for (uint64_t y = 0; y < kSide; ++y) {
        for (uint64_t x = 0; x < kSide; ++x) {
            const uint8_t* pixel = mapping.bytes() + y * rowPitch + x * 4;
            // An 8-bit UNORM channel stores the value times 255: 0.2 gives 51, 0.4 gives 102, 0.6
            // gives 153 and 1.0 gives 255. Four different values would also expose swapped
            // channels.
            EXPECT_EQ(pixel[0], 51);
            EXPECT_EQ(pixel[1], 102);
            EXPECT_EQ(pixel[2], 153);
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

TEST_F(DirectXTest, AComputeKernelsRootSignatureHasATableForItsUniformsAndEachResource)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    ASSERT_NE(code, nullptr);
    KXDXRootSignatureBuilder builder;
    KXDXRootSignatureBuilder::ComputeLayout layout;
    ASSERT_EQ(builder.addCompute(*code, layout), kKXNoError);
    // The uniforms take root index 0 and the storage resource at binding 1 takes root index 1. The
    // storage map is keyed by the SPIR-V binding and holds the root index; here both happen to be
    // 1.
    EXPECT_EQ(layout.uboRootIndex, 0u);
    // Asserted rather than expected, because at(1) throws when the key is absent.
    ASSERT_EQ(layout.storage.count(1), 1u);
    EXPECT_EQ(layout.storage.at(1), 1u);
    EXPECT_TRUE(layout.textures.empty());
    EXPECT_EQ(builder.parameterCount(), 2u);

    KXDXPtr<ID3D12RootSignature> rootSignature;
    QByteArray bytes;
    ASSERT_EQ(builder.create(mDevice, rootSignature, bytes), kKXNoError);
    EXPECT_TRUE(rootSignature);
    EXPECT_FALSE(bytes.isEmpty());
}

// Creating each signature on the device matters as much as building it, since Direct3D checks the
// finished layout there, including the limit of 64 DWORDs, of which a descriptor table costs one.
TEST_F(DirectXTest, EveryKernelOfTheTreeHasARootSignatureHere)
{
    int computeKernels = 0;
    int fragmentKernels = 0;
    QDirIterator it(buildPath("kernels"), {"*_comp.inc", "*_frag.inc"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<uint32_t> words;
        for (const QByteArray& item : file.readAll().split(',')) {
            bool ok = false;
            // Base 0 lets the prefix choose the number base, so both 0x10 and 16 are read as
            // sixteen. Pieces that are no number, such as the empty one after a trailing comma,
            // are skipped.
            const uint32_t word = item.trimmed().toUInt(&ok, 0);
            if (ok)
                words.push_back(word);
        }
        KXGPUSpirvCode code(words);
        ASSERT_EQ(code.initialize(false), kKXNoError);

        // Fragment kernels run in a draw, and a pipeline with a vertex input layout needs this
        // flag in its root signature. Compute kernels need no flag.
        KXDXRootSignatureBuilder builder(path.endsWith("_frag.inc")
                                             ? D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT
                                             : D3D12_ROOT_SIGNATURE_FLAG_NONE);
        if (path.endsWith("_comp.inc")) {
            KXDXRootSignatureBuilder::ComputeLayout layout;
            ASSERT_EQ(builder.addCompute(code, layout), kKXNoError);
            // Holds in both directions: a kernel with uniforms has them at root index 0, and one
            // without must not report that index.
            EXPECT_EQ(layout.uboRootIndex == 0, code.hasUniforms());
            ++computeKernels;
        } else {
            // There is no addCompute here for the fragment layout, so the test assembles it: a
            // table for the uniforms at b0 if there are any, then two tables for each image.
            if (code.hasUniforms())
                builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, D3D12_SHADER_VISIBILITY_PIXEL);
            for (const KXGPUResourceBindingDesc& resource : code.resourceBindings()) {
                ASSERT_EQ(resource.kind, KXGPUResourceBindingKind::SampledImage);
                // A sampled image is one SPIR-V binding but two Direct3D descriptors, and samplers
                // may not share a table with views. Binding 3, for instance, becomes t3 in one
                // table and s3 in another.
                ASSERT_NE(builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, resource.binding,
                                                     D3D12_SHADER_VISIBILITY_PIXEL),
                          KXDXRootSignatureBuilder::kNoIndex);
                ASSERT_NE(builder.addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, resource.binding,
                                                     D3D12_SHADER_VISIBILITY_PIXEL),
                          KXDXRootSignatureBuilder::kNoIndex);
            }
            ++fragmentKernels;
        }
        KXDXPtr<ID3D12RootSignature> rootSignature;
        QByteArray bytes;
        ASSERT_EQ(builder.create(mDevice, rootSignature, bytes), kKXNoError);
    }
    // Without these minimums an empty or misplaced kernel folder would pass, as the loop would
    // never run.
    EXPECT_GT(computeKernels, 10);
    EXPECT_GT(fragmentKernels, 100);
}
