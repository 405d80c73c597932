#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPipelineKey.h"
#include "Common/KXCoreImage/GPU/KXGPUResourceBinding.h"
#include "Platform/Core/KXGeometry.h"

class KXGPUBlend;
class KXGPUDevice;
class KXGPUVertexData;
struct KXGPUUboInfo;

/// A compiled pipeline: a vertex and a fragment kernel that draw into one format, or a compute kernel. It is filled and
/// built once; from then on the device's pipeline cache owns it and any thread may read it.
class KXGPUPipeline {
public:
    explicit KXGPUPipeline(KXGPUDevice* device)
        : mDevice(device)
    {
    }
    virtual ~KXGPUPipeline() = default;

    KXGPUPipeline(const KXGPUPipeline&) = delete;
    KXGPUPipeline& operator=(const KXGPUPipeline&) = delete;

    virtual int makeGraphicsPipeline() = 0;
    virtual int makeComputePipeline();

    /// Takes the vertex layout and the topology of the geometry that will be drawn.
    virtual int loadVertexDataDesc(KXGPUVertexData* vertexData) = 0;

    virtual KXGPUUboInfo* vertexUboInfo() = 0;
    virtual KXGPUUboInfo* fragmentUboInfo() = 0;
    virtual KXGPUUboInfo* computeUboInfo() { return nullptr; }

    KXGPUDevice* device() const { return mDevice; }

    const KXGPUPipelineKey& key() const { return mKey; }
    void setKey(const KXGPUPipelineKey& key);
    const QString& name() const { return mKey.name(); }
    KXGPUPipelineKind pipelineKind() const { return mKind; }

    void setCode(KXGPUSpirvCode* vertexCode, KXGPUSpirvCode* fragmentCode);
    void setComputeCode(KXGPUSpirvCode* computeCode);
    KXGPUSpirvCode* computeCode() { return mComputeCode; }
    const KXGPUSpirvCode* computeCode() const { return mComputeCode; }

    /// The resources of all stages, by binding, then kind.
    const std::vector<KXGPUResourceBindingDesc>& resourceBindings() const { return mResourceBindings; }

    KXGPUFormat frameBufferFormat() const { return mFrameBufferFormat; }
    void setFrameBufferFormat(KXGPUFormat format) { mFrameBufferFormat = format; }

    const std::shared_ptr<KXGPUBlend>& blend() const { return mBlend; }
    void setBlend(const std::shared_ptr<KXGPUBlend>& blend) { mBlend = blend; }

    _KXRectF viewPortR() const { return mViewPortR; }
    void setViewPortR(_KXRectF viewport) { mViewPortR = viewport; }

protected:
    KXGPUSpirvCode* vertexCode() { return mVertexCode; }
    const KXGPUSpirvCode* vertexCode() const { return mVertexCode; }
    KXGPUSpirvCode* fragmentCode() { return mFragmentCode; }
    const KXGPUSpirvCode* fragmentCode() const { return mFragmentCode; }

    void rebuildResourceBindings();

private:
    KXGPUDevice* mDevice;
    KXGPUPipelineKey mKey;
    KXGPUPipelineKind mKind = KXGPUPipelineKind::Graphics;
    KXGPUFormat mFrameBufferFormat = KXGPUFormat::Unknown;
    KXGPUSpirvCode* mVertexCode = nullptr;
    KXGPUSpirvCode* mFragmentCode = nullptr;
    KXGPUSpirvCode* mComputeCode = nullptr;
    std::vector<KXGPUResourceBindingDesc> mResourceBindings;
    std::shared_ptr<KXGPUBlend> mBlend;
    _KXRectF mViewPortR {};
};
