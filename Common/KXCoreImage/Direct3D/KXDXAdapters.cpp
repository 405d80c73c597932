/*
 * Every function forwards straight to the shared instance or to the device it is given, which must
 * not be null; nothing is kept here between calls.
 */
#include "Common/KXCoreImage/Direct3D/KXDXAdapters.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXInstance.h"

std::vector<KXDXDevice*> KXDXAdapters::devices()
{
    return KXDXInstance::sharedInstance()->devices();
}

uint64_t KXDXAdapters::luid(const KXDXDevice* device)
{
    return device->luid();
}

bool KXDXAdapters::isDiscrete(const KXDXDevice* device)
{
    return device->isDiscrete();
}

int KXDXAdapters::memoryInfo(const KXDXDevice* device, uint64_t& budget, uint64_t& usage)
{
    return device->memoryInfo(budget, usage);
}
