#pragma once

#include <cstdint>
#include <vector>

class KXDXDevice;

/// What the layers above ask of the Direct3D 12 devices, without the Direct3D headers: the devices of the shared
/// instance and what each says of its adapter. Safe on any thread while the devices live.
namespace KXDXAdapters {

/// The shared instance's devices, in its order.
std::vector<KXDXDevice*> devices();
/// The LUID of the device's adapter.
uint64_t luid(const KXDXDevice* device);
/// Whether the device sits on a discrete adapter.
bool isDiscrete(const KXDXDevice* device);
/// The adapter's local memory budget and what is in use of it; a failing query leaves both as they were.
int memoryInfo(const KXDXDevice* device, uint64_t& budget, uint64_t& usage);

} // namespace KXDXAdapters
