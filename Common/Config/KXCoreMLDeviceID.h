#pragma once

#include <cstdint>

/// Names a device that can run models. The configuration stores one for each model, so the type lies with it, below
/// the inference service that uses it. All zero asks for no particular one, and all -1 names the CPU.
struct KXCoreMLDeviceID {
    int64_t vendorID = 0;
    int64_t deviceID = 0;
    int64_t adapterIndex = 0;

    friend constexpr bool operator==(const KXCoreMLDeviceID&, const KXCoreMLDeviceID&) = default;
};
