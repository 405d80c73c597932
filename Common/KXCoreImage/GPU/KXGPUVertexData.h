#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXGeometry.h"

#include <vector>

enum class KXGPUTopology : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

/// The geometry of one draw: floats, 16-bit indices, and how the floats make up vertex attributes. Only the back ends'
/// classes, which the context makes, keep that last description; this class answers kKXErrNotImplemented to it.
class KXGPUVertexData {
public:
    /// OpenGL's code for unsigned 16-bit indices.
    static constexpr uint32_t kIndexTypeUnsignedShort = 5123;

    KXGPUVertexData() = default;
    KXGPUVertexData(const KXGPUVertexData&) = default;
    KXGPUVertexData& operator=(const KXGPUVertexData&) = default;
    virtual ~KXGPUVertexData() = default;

    virtual void addFloat(float value);
    virtual void addKXVec2F(_KXPointF value);
    virtual void addKXVec4F(_KXVec4F value);

    /// Drops the floats and the indices. The topology, the vertex count and the dynamic flag stay.
    virtual void clear();
    virtual KXGPUDeviceType graphicsEngine() const { return KXGPUDeviceType::Vulkan; }

    /// Describe the next attribute as an array of its own that starts `offset` bytes into the data.
    virtual int addContiguousArrayDescFloat(uint64_t offset);
    virtual int addContiguousArrayDescVec2F(uint64_t offset);
    virtual int addContiguousArrayDescVec4F(uint64_t offset);

    /// Describe attributes that lie `offset` bytes into each vertex of `stride` bytes.
    virtual int beginInterleaveArrayDesc(uint64_t stride);
    virtual int addInterleaveArrayDescFloat(uint64_t offset);
    virtual int addInterleaveArrayDescVec2F(uint64_t offset);
    virtual int addInterleaveArrayDescVec4F(uint64_t offset);
    virtual int endInterleaveArrayDesc();

    const float* data() const { return mData.data(); }
    uint64_t dataSize() const { return mData.size() * sizeof(float); }

    void addIndex(uint16_t index) { mIndices.push_back(index); }
    void clearIndexArray() { mIndices.clear(); }
    const uint16_t* indexData() const { return mIndices.data(); }
    uint64_t indexCount() const { return mIndices.size(); }
    uint64_t indexDataSize() const { return mIndices.size() * sizeof(uint16_t); }
    uint32_t indexType() const { return kIndexTypeUnsignedShort; }

    KXGPUTopology geometryMode() const { return mGeometryMode; }
    void setGeometryMode(KXGPUTopology mode) { mGeometryMode = mode; }

    int vertexCount() const { return mVertexCount; }
    void setVertexCount(int count) { mVertexCount = count; }

    /// Whether the geometry is rebuilt for every render.
    bool dynamicGeometry() const { return mDynamicGeometry; }
    void setDynamicGeometry(bool dynamic) { mDynamicGeometry = dynamic; }

    /// Appends the other's floats. It must have the same topology.
    int appendData(const KXGPUVertexData* other);

    /// Appends the other's indices as they are, not shifted by the vertices here.
    int appendIndexArray(const KXGPUVertexData* other);

    /// `clear`, then both appends.
    void copy(const KXGPUVertexData* other);

    /// Writes the floats to "vertexData.txt" in the home folder, for debugging.
    void dump() const;

private:
    KXGPUTopology mGeometryMode = KXGPUTopology::PointList;
    int mVertexCount = 0;
    std::vector<float> mData;
    std::vector<uint16_t> mIndices;
    bool mDynamicGeometry = false;
};
