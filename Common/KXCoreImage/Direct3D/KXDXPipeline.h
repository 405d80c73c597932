/*
 * Holds what a kernel needs to run on Direct3D 12, with separate fields for the compute and the
 * graphics side. The make methods fill those fields and the accessors then hand them out. The
 * render pass takes the graphics root signature, pipeline state and topology from here, and turns
 * the binding numbers in graphicsBindings() into root parameter indices before it sets descriptor
 * tables.
 */
#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/Direct3D/KXDXRootSignatureBuilder.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"

#include <QByteArray>

#include <map>
#include <string>
#include <vector>

class KXDXDevice;
class KXDXPipelineCache;

/// A Direct3D 12 pipeline: its programs, its root signature and its pipeline state. Every root parameter is a table
/// of one descriptor, with the kernels' binding numbers as registers.
///
/// Programs come from the device's pipeline cache when their SPIR-V is unchanged, else from the shader compiler. A
/// cached program that turns out damaged is dropped from the cache and compiled again. Built once under the pipeline
/// cache's lock; read-only afterwards.
class KXDXPipeline final : public KXGPUPipeline {
public:
    explicit KXDXPipeline(KXGPUDevice* device);
    ~KXDXPipeline() override;

    int loadVertexDataDesc(KXGPUVertexData* vertexData) override;
    int makeGraphicsPipeline() override;
    int makeComputePipeline() override;

    KXGPUUboInfo* vertexUboInfo() override { return &mVertexUboInfo; }
    KXGPUUboInfo* fragmentUboInfo() override { return &mFragmentUboInfo; }
    KXGPUUboInfo* computeUboInfo() override;

    // The index lookups report through the return value whether the binding has a root parameter;
    // the render pass treats false as bad data.
    bool computeUboRootIndex(uint32_t& index) const;
    bool computeTextureRootIndex(uint32_t binding, uint32_t& index) const;
    bool computeSamplerRootIndex(uint32_t binding, uint32_t& index) const;
    bool computeStorageRootIndex(uint32_t binding, uint32_t& index) const;
    bool graphicsTextureRootIndex(uint32_t binding, uint32_t& index) const;
    bool graphicsSamplerRootIndex(uint32_t binding, uint32_t& index) const;

    // The raw pointers are borrowed: the KXDXPtr fields own the objects, so a caller must keep the
    // pipeline alive while it uses them.
    ID3D12RootSignature* computeRootSignature() const { return mComputeRootSignature.get(); }
    ID3D12PipelineState* computePipelineState() const { return mComputePipelineState.get(); }
    ID3D12RootSignature* graphicsRootSignature() const { return mGraphicsRootSignature.get(); }
    ID3D12PipelineState* graphicsPipelineState() const { return mGraphicsPipelineState.get(); }
    const QByteArray& computeRootSignatureBytes() const { return mComputeRootSignatureBytes; }
    const QByteArray& graphicsRootSignatureBytes() const { return mGraphicsRootSignatureBytes; }
    // Entry i describes the image at index i of the render pass's image manager, so the order
    // matters as well as the numbers.
    const std::vector<KXGPUResourceBindingDesc>& graphicsBindings() const { return mGraphicsBindings; }
    D3D_PRIMITIVE_TOPOLOGY primitiveTopology() const { return mPrimitiveTopology; }

private:
    KXDXDevice* dxDevice() const;
    KXDXPipelineCache* cache() const;
    int findComputeProgram();
    int findGraphicsProgram();
    int makeComputeProgram();
    int makeGraphicsProgram();
    int translate(const KXGPUSpirvCode* code, bool isVertex, const char* suffix, std::string& hlsl) const;
    int createComputeRootSignature();
    int createGraphicsRootSignature();
    int createComputePipelineState();
    int createGraphicsPipelineState();
    void setDebugName(ID3D12Object* object, const QString& suffix) const;

    // The description refers to shader bytecode and input elements by raw pointer, so whatever it
    // points to must stay alive and unmoved until the pipeline state is created.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC mGraphicsDesc {};
    // The exact topology is set on the command list at draw time, while the pipeline state takes
    // only the broader type: a triangle list and a triangle strip share the triangle type.
    D3D_PRIMITIVE_TOPOLOGY mPrimitiveTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    D3D12_PRIMITIVE_TOPOLOGY_TYPE mPrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
    std::vector<D3D12_INPUT_ELEMENT_DESC> mInputElements;
    KXDXPtr<ID3D12RootSignature> mGraphicsRootSignature;
    QByteArray mGraphicsRootSignatureBytes;
    KXDXPtr<ID3D12PipelineState> mGraphicsPipelineState;
    KXDXPtr<ID3D12RootSignature> mComputeRootSignature;
    QByteArray mComputeRootSignatureBytes;
    KXDXPtr<ID3D12PipelineState> mComputePipelineState;
    QByteArray mVertexProgram;
    QByteArray mPixelProgram;
    QByteArray mComputeProgram;
    KXGPUUboInfo mVertexUboInfo;
    KXGPUUboInfo mFragmentUboInfo;
    KXGPUUboInfo mComputeUboInfo;
    std::vector<KXGPUResourceBindingDesc> mGraphicsBindings;
    // Both maps go from a kernel's binding number to a root parameter index.
    std::map<uint32_t, uint32_t> mGraphicsTextureRootIndices;
    std::map<uint32_t, uint32_t> mGraphicsSamplerRootIndices;
    KXDXRootSignatureBuilder::ComputeLayout mComputeLayout;
};
