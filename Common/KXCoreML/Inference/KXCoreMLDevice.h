#pragma once

#include "Common/Config/KXCoreMLDeviceID.h"

#include <cstdint>
#include <string>

struct OrtEpDevice;
class KXDXDevice;

/// The kinds of hardware, as bits.
enum KXCoreMLDeviceType : uint32_t {
    kKXCoreMLDeviceTypeCPU = 1,
    kKXCoreMLDeviceTypeGPU = 2,
    kKXCoreMLDeviceTypeNPU = 4,
};

inline constexpr KXCoreMLDeviceID kKXCoreMLDeviceIDNone {0, 0, 0};
inline constexpr KXCoreMLDeviceID kKXCoreMLDeviceIDCPU {-1, -1, -1};

/// One way of running a model: one execution provider of the runtime on one piece of hardware. The engine fills the
/// record when it starts; afterwards it is only read, from any thread, and shared through `std::shared_ptr`.
struct KXCoreMLDevice {
    KXCoreMLDeviceID id = kKXCoreMLDeviceIDCPU;
    /// The adapter's locally unique identifier; 0 when there is none.
    uint64_t luid = 0;
    std::string name;
    std::string executionProvider;
    /// 32 lowercase hexadecimal digits that change with whatever makes compiled models of this device differ.
    std::string compileCacheKey;
    uint32_t type = kKXCoreMLDeviceTypeCPU;
    /// The runtime's device, which the runtime owns and keeps until it shuts down.
    const OrtEpDevice* epDevice = nullptr;
    bool compilesAheadOfTime = false;
    /// The GPU device of the same adapter, which this system never has.
    KXDXDevice* dxDevice = nullptr;

    /// Models run on it from archives compiled for it ahead of time.
    bool usesCompiledArchive() const { return compilesAheadOfTime; }
    /// Stores the MD5 digest of `key` as hexadecimal digits.
    void setCompileCacheKey(const std::string& key);
};
