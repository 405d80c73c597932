#pragma once

#include <cstdint>

/// A cache that can give GPU textures back when the device runs short. It is called on the main thread, and must be
/// unregistered from the memory manager before it is destroyed.
class KXGPUTexturePressureClient {
public:
    virtual ~KXGPUTexturePressureClient() = default;

    /// Clients with lower values are asked first.
    virtual int texturePressurePriority() const = 0;
    virtual const char* texturePressureClientName() const = 0;
    virtual bool canPurgeForTexturePressure() const = 0;

    /// `requestedBytes` is the size of the request that is over budget, not an amount to free.
    virtual void purgeForTexturePressure(uint64_t requestedBytes) = 0;
};
