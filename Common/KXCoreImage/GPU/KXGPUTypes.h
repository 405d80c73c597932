#pragma once

#include <cstdint>
#include <map>

class KXGPUSemaphore;

/// The graphics API that a device speaks.
enum class KXGPUDeviceType : uint32_t {
    Vulkan = 0,
    DirectX12 = 1,
    NotChosen = 100,
};

enum class KXGPUQueueRole : uint32_t {
    Graphics = 0,
    Compute = 1,
};

/// The stage of a pipeline that a uniform belongs to.
enum class KXShaderType : uint32_t {
    Fragment = 0,
    Vertex = 1,
    Compute = 2,
};

/// The category under which the memory manager counts a texture.
enum class KXGPUTextureUsage : uint32_t {
    Unknown = 0,
    BasePixels = 1,
    PreviewAtlas = 2,
    RenderOutput = 3,
    ViewLayerOutput = 4,
    SourcePixels = 5,
    Transient = 6,
    ExternalStorage = 7,
};

/// The kind of memory under which the memory manager counts a buffer.
enum class KXGPUMemoryClass : uint32_t {
    Unknown = 0,
    DeviceLocal = 1,
    Upload = 2,
    Readback = 3,
    Count = 4,
};

/// A native command buffer that is checked out of a context's pool.
struct KXGPUNativeCmdBufferHdl {
    void* cmdBuffer = nullptr;
    int64_t index = -1; ///< Its place in the pool.
    KXGPUQueueRole queueRole = KXGPUQueueRole::Graphics;
};

/// Semaphores to wait for or to signal, each with its timeline value.
using KXGPUSemaphoreValues = std::map<KXGPUSemaphore*, uint64_t>;

const char* KXGPUTextureUsageName(KXGPUTextureUsage usage);
const char* KXGPUMemoryClassName(KXGPUMemoryClass memoryClass);

/// Bytes as the megabytes (2^20 bytes) that memory reports print.
template <typename Integer>
constexpr float KXGPUMegabytes(Integer bytes)
{
    return static_cast<float>(bytes) / (1 << 20);
}
