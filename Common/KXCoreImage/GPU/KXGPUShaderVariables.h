#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXMatrix.h"

#include <QGenericMatrix>
#include <QString>

#include <array>
#include <vector>

class KXGPUCmdBuffer;
class QMatrix4x4;
struct KXGPUUboInfo;

/// The uniform values of one draw or dispatch: for each stage a buffer laid out like the kernel's uniform block
/// (std140), whose members are written by name. Used by the thread that records the pass.
///
/// A setter returns kKXErrNotFound, and changes nothing, when the stage has no such member or the value is larger than
/// the member. A matrix is `columnMajor` when its floats are to be stored as they come, and is transposed otherwise.
class KXGPUShaderVariables {
public:
    KXGPUShaderVariables() = default;
    virtual ~KXGPUShaderVariables() = default;

    KXGPUShaderVariables(const KXGPUShaderVariables&) = delete;
    KXGPUShaderVariables& operator=(const KXGPUShaderVariables&) = delete;

    /// Copies the blocks into GPU storage, which the first call creates.
    virtual int makeStorage() = 0;

    /// Records what makes the storage visible to the kernels.
    virtual int recordCmds(KXGPUCmdBuffer* cmdBuffer) = 0;

    /// Give a stage its layout, which is borrowed. The first layout of a stage stays.
    void setVertexUBOInfo(const KXGPUUboInfo* info) { setUBOInfo(KXShaderType::Vertex, info); }
    void setFragmentUBOInfo(const KXGPUUboInfo* info) { setUBOInfo(KXShaderType::Fragment, info); }
    void setComputeUBOInfo(const KXGPUUboInfo* info) { setUBOInfo(KXShaderType::Compute, info); }

    bool hasVertexUniforms() const { return size(KXShaderType::Vertex) > 0; }
    bool hasFragmentUniforms() const { return size(KXShaderType::Fragment) > 0; }
    bool hasComputeUniforms() const { return size(KXShaderType::Compute) > 0; }

    /// The stage's block; null when it has none.
    uint8_t* dataPtr(KXShaderType stage) { return block(stage).data.data(); }
    const uint8_t* dataPtr(KXShaderType stage) const { return block(stage).data.data(); }
    uint32_t size(KXShaderType stage) const { return static_cast<uint32_t>(block(stage).data.size()); }

    /// Sets every member back to 0.
    void clearValues();

    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }

    int setUniformBool(KXShaderType stage, const char* name, bool value);
    int setUniformInt(KXShaderType stage, const char* name, int value);
    int setUniformFloat(KXShaderType stage, const char* name, float value);
    int setUniformFloat2(KXShaderType stage, const char* name, float x, float y);
    int setUniformFloat3(KXShaderType stage, const char* name, float x, float y, float z);
    int setUniformFloat4(KXShaderType stage, const char* name, float x, float y, float z, float w);
    int setUniformKXPointF(KXShaderType stage, const char* name, _KXPointF value);
    int setUniformKXVec2F(KXShaderType stage, const char* name, _KXPointF value);
    int setUniformKXVec3F(KXShaderType stage, const char* name, const _KXVec3F& value);
    int setUniformKXVec4F(KXShaderType stage, const char* name, const _KXVec4F& value);

    int setUniformMat2F(KXShaderType stage, const char* name, const _KXMatrix2x2F& matrix);
    int setUniformMat2F(KXShaderType stage, const char* name, const QMatrix2x2& matrix, bool columnMajor);
    int setUniformMat2F(KXShaderType stage, const char* name, const float* fourFloats, bool columnMajor);
    int setUniformMat3F(KXShaderType stage, const char* name, const _KXMatrix3x3F& matrix);
    int setUniformMat3F(KXShaderType stage, const char* name, const QMatrix3x3& matrix, bool columnMajor);
    int setUniformMat3F(KXShaderType stage, const char* name, const float* nineFloats, bool columnMajor);
    int setUniformMat4F(KXShaderType stage, const char* name, const _KXMatrix4x4F& matrix);
    int setUniformMat4F(KXShaderType stage, const char* name, const QMatrix4x4& matrix, bool columnMajor);

    /// Writes the transform's linear part into a mat2.
    int setUniformKXAffineTransform(KXShaderType stage, const char* name, const KXAffineTransform& transform,
                                    bool columnMajor);

    int setUniformFloatList(KXShaderType stage, const char* name, uint64_t count, const float* values);
    int setUniformIntList(KXShaderType stage, const char* name, int count, const int* values);
    int setUniformKXPointFList(KXShaderType stage, const char* name, int count, const _KXPointF* values);
    int setUniformKXVec4FList(KXShaderType stage, const char* name, int count, const _KXVec4F* values);

protected:
    void setUBOInfo(KXShaderType stage, const KXGPUUboInfo* info);

    /// A second buffer of the block's size, in which a back end may keep what it last uploaded.
    uint8_t* shadowPtr(KXShaderType stage) { return block(stage).shadow.data(); }

    /// Write a matrix column by column, each column padded to four floats.
    static void Copy2x2Aligned(const float* fourFloats, float* eightFloats);
    static void Copy3x3Aligned(const float* nineFloats, float* twelveFloats);

private:
    struct Block {
        const KXGPUUboInfo* layout = nullptr;
        std::vector<uint8_t> data;
        std::vector<uint8_t> shadow;
    };

    Block& block(KXShaderType stage) { return mBlocks[static_cast<size_t>(stage)]; }
    const Block& block(KXShaderType stage) const { return mBlocks[static_cast<size_t>(stage)]; }

    /// Writes `count` elements, each at the start of its 16 bytes. A single element may be longer.
    int write(KXShaderType stage, const char* name, const void* elements, size_t elementSize, uint64_t count = 1);

    std::array<Block, 3> mBlocks;
    QString mName;
};
