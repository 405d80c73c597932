#pragma once

#include "Common/KXCoreImage/Rhi/KXRhiShaderProgram.h"

#include <QMatrix4x4>

#include <map>
#include <memory>
#include <vector>

class KXGPUContext;
struct KXGPUSamplerDesc;

/// A list of filter draws with one program, for one frame of Qt's RHI: `prepare` it, add the draws, begin a pass with
/// their update batch, and `record` it. All draws share one vertex buffer and one uniform buffer for each stage.
/// Used on the RHI's thread, and destroyed before the RHI.
class KXRhiRender {
public:
    /// A pipeline that draws with the program, without blending, into targets like `target`.
    static int createPipeline(QRhi* rhi, QRhiRenderTarget* target, const KXRhiShaderProgram* program,
                              const QRhiVertexInputLayout& vertexLayout, bool requireSampledImage,
                              QRhiGraphicsPipeline::Topology topology, std::shared_ptr<QRhiGraphicsPipeline>& pipeline);

    /// Empties the list and makes room for `drawCount` draws.
    int prepare(QRhi* rhi, KXGPUContext* context, const KXRhiShaderProgram* program, bool requireSampledImage,
                uint32_t vertexBytesPerDraw, uint64_t drawCount);

    /// Takes the filter's uniforms, inputs and samplers as they are now. `vertexOffsets` says where in the draw's
    /// bytes each vertex binding begins.
    int addDraw(QRhiResourceUpdateBatch* updates, KXCoreFilter* filter, const void* vertexBytes,
                uint32_t vertexByteCount, const QMatrix4x4& projection, const QRhiViewport& viewport,
                const std::vector<uint64_t>& vertexOffsets, uint32_t vertexCount);

    int record(QRhiCommandBuffer* commands, QRhiGraphicsPipeline* pipeline);

    void reset() { *this = {}; }

private:
    /// Within a frame, the RHI still needs a resource's object until the frame has been submitted.
    struct DeleteLater {
        void operator()(QRhiResource* resource) const { resource->deleteLater(); }
    };
    template <class Resource>
    using Owned = std::unique_ptr<Resource, DeleteLater>;

    /// One stage's uniform blocks of all the draws.
    struct Uniforms {
        Owned<QRhiBuffer> buffer;
        uint32_t blockSize = 0;
        uint32_t stride = 0;
    };

    struct Draw {
        QRhiViewport viewport;
        std::vector<QRhiCommandBuffer::VertexInput> vertexInputs;
        KXRhiDrawResources resources;
        uint32_t vertexCount = 0;
    };

    int createBuffer(QRhiBuffer::UsageFlag usage, uint32_t bytesPerDraw, Owned<QRhiBuffer>& buffer);
    void sizeUniforms(const KXGPUSpirvCode* code, Uniforms& uniforms) const;
    KXRhiDrawResources::UniformBlock uploadUniforms(QRhiResourceUpdateBatch& updates, const Uniforms& uniforms,
                                                    const void* bytes) const;
    int bindInputTextures(const KXCoreFilter& filter, Draw& draw);
    int samplerForDesc(const KXGPUSamplerDesc& desc, QRhiSampler*& sampler);

    QRhi* mRhi = nullptr;
    KXGPUContext* mContext = nullptr;
    const KXRhiShaderProgram* mProgram = nullptr;
    KXRhiBindingLayout mLayout;
    uint64_t mCapacity = 0;
    uint32_t mVertexBytesPerDraw = 0;
    Owned<QRhiBuffer> mVertexBuffer;
    Uniforms mVertexUniforms;
    Uniforms mFragmentUniforms;
    std::vector<Draw> mDraws;
    std::map<QString, Owned<QRhiSampler>> mSamplers; ///< By the key of their description.
};
