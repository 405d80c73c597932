#pragma once

#include "Common/KXCoreImage/GPU/KXGPUResourceBinding.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <deque>
#include <vector>

class KXVKShaderVariables;
struct KXGPUImageEntry;
struct KXGPUStorageBufferEntry;

/// Gathers what a pass binds, checking each entry against the kernel's binding, and writes it into a descriptor set.
class KXVKDescriptorWriter {
public:
    void addUniforms(const KXVKShaderVariables& variables);
    int addImage(const KXGPUResourceBindingDesc& binding, const KXGPUImageEntry& entry);
    int addBuffer(const KXGPUResourceBindingDesc& binding, const KXGPUStorageBufferEntry& entry);

    /// No pending command buffer may be using the set.
    void write(VkDevice device, VkDescriptorSet set);

private:
    VkWriteDescriptorSet& addWrite(uint32_t binding, VkDescriptorType type);

    std::vector<VkWriteDescriptorSet> mWrites;
    // The writes point into these, so they must not move as they grow.
    std::deque<VkDescriptorImageInfo> mImages;
    std::deque<VkDescriptorBufferInfo> mBuffers;
};
