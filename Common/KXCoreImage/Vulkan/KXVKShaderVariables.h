#pragma once

#include "Common/KXCoreImage/GPU/KXGPUExplicitShaderVariables.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <QByteArray>

#include <vector>

/// Puts the uniform blocks of a pass's stages into one buffer, and says where each lies. Used by the thread that
/// records the pass.
class KXVKShaderVariables final : public KXGPUExplicitShaderVariables {
public:
    struct UniformBindingDesc {
        uint32_t binding;
        VkShaderStageFlags stageFlags;
        uint64_t offset;
        uint64_t range;
    };

    /// The most that every device takes.
    static constexpr qsizetype kMaxPushConstantBytes = 128;

    using KXGPUExplicitShaderVariables::KXGPUExplicitShaderVariables;

    /// Copies the blocks into the buffers, which the first call creates.
    int makeStorage() override;

    /// Null before `makeStorage`.
    VkBuffer buffer() const;
    size_t uniformBindingCount() const { return mUniformBindingDescs.size(); }
    const UniformBindingDesc& uniformBindingDescAtIndex(size_t index) const { return mUniformBindingDescs[index]; }

    /// Whether the uniforms go through a staging buffer into device memory, or are read from host memory.
    bool useStagingBuffer() const { return mUseStagingBuffer; }
    void setUseStagingBuffer(bool use) { mUseStagingBuffer = use; }

    /// Replaces the push constants, and adds a range for them.
    int updatePushConstantData(const QByteArray& data, VkShaderStageFlags stageFlags);
    const QByteArray& pushConstantData() const { return mPushConstantData; }
    const std::vector<VkPushConstantRange>& pushConstantRanges() const { return mPushConstantRanges; }

private:
    int createBuffers();
    void describeBlocks();
    void addUniformBindingDesc(uint32_t binding, VkShaderStageFlags stageFlags, uint64_t offset, uint64_t range);
    void addPushConstantRange(VkShaderStageFlags stageFlags, uint32_t offset, uint32_t size);
    void setPushConstantData(const QByteArray& data) { mPushConstantData = data; }

    std::vector<UniformBindingDesc> mUniformBindingDescs;
    std::vector<VkPushConstantRange> mPushConstantRanges;
    QByteArray mPushConstantData;
    bool mUseStagingBuffer = false;
};
