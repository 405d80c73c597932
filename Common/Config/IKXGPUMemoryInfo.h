#pragma once

#include <cstdint>

/// What the floors below the GPU layer (the component manager's requirement checks) ask of the GPU: the dedicated
/// memory of the device that renders. They reach it only through this; the GPU device manager provides the one
/// answerer, set as the library loads.
///
/// May be called on any thread. Before the GPU layer has started an engine the answer is what the device manager gives
/// then: 0, or the shared share of the memory on machines whose GPU has none of its own.
class IKXGPUMemoryInfo {
public:
    virtual ~IKXGPUMemoryInfo() = default;

    /// The answerer, or null where the library has no GPU layer.
    static IKXGPUMemoryInfo* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXGPUMemoryInfo* info);

    /// The default device's dedicated memory in bytes.
    virtual uint64_t dedicatedVRAMInBytes() const = 0;
};
