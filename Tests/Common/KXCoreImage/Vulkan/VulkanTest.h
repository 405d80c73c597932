#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Tests/Support/GPUTest.h"

#include <functional>
#include <vector>

using Texture = KXSharedPtrCpp<KXGPUTexture>;

/// One draw of a source, plus a number, over a whole target.
struct Draw {
    KXGPUTexture* source = nullptr;
    KXGPUTexture* target = nullptr;
    float addend = 0;
    float level = 0;      ///< The source's mip level.
    _KXPointF shift = {}; ///< Moves the quad; the target is 2 wide and 2 high.
    bool indexed = false; ///< Uses interleaved vertices and indices in place of a strip of two arrays.
    std::function<void(KXGPUBlend&)> setUpBlend = {};
};

/// Works with grey float textures, in which all four channels of a pixel hold the same number.
class VulkanTest : public GPUTest {
protected:
    static KXVKDevice* vulkanDevice() { return static_cast<KXVKDevice*>(device()); }

    /// Without values, the texture is left unwritten.
    static Texture makeTexture(KXGPUContext* context, int width, int height, const std::vector<float>& values = {},
                               bool mipmap = false);
    static std::vector<float> readBack(KXGPUContext* context, KXGPUImage* image);
    static std::vector<float> readBack(KXGPUContext* context, KXGPUTexture* texture);

    static int record(KXGPUCmdBuffer& cmdBuffer, const Draw& draw);

    /// Queues the draw as a job, without waiting for it.
    static int submit(KXGPUContext* context, const Draw& draw, const KXGPUSemaphoreValues& signalled = {});
};
