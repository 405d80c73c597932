#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBuffer.h"

#include <memory>

class KXGPUCmdBuffer;
class KXGPUVertexData;

/// The vertex and index buffers of a render pass. They are reused from draw to draw while they are large enough.
class KXGPUGeometry {
public:
    explicit KXGPUGeometry(KXGPUDevice* device)
        : mDevice(device)
    {
    }
    virtual ~KXGPUGeometry() = default;

    const std::shared_ptr<KXGPUVertexData>& vertexData() const { return mVertexData; }
    void setVertexData(std::shared_ptr<KXGPUVertexData> vertexData) { mVertexData = std::move(vertexData); }

    /// Whether vertex data are set; the draw binds vertex buffers only then.
    bool hasVertexData() const { return mVertexData != nullptr; }
    bool hasVertexBuffer() const { return mVertexBuffer != nullptr; }

    /// Writes the vertex data into the upload buffers. Vertex data without floats leave no buffers.
    virtual int createBuffers();

    /// Records the copies that must come before the draw.
    virtual int recordBufferCopies(KXGPUCmdBuffer* cmdBuffer);

protected:
    /// Called whenever `createBuffers` has filled the buffers, since the number of bindings may have changed too.
    virtual void didRecreateBuffers() {}

    KXGPUDevice* mDevice;
    std::shared_ptr<KXGPUBuffer> mVertexBuffer;
    std::shared_ptr<KXGPUBuffer> mIndexBuffer; ///< Null until the vertex data first have an index.
    std::shared_ptr<KXGPUVertexData> mVertexData;
};
