/*
 * Gives the mosaic stages their input as a plane of floats and holds the sensor layout by which
 * they choose their row loops. pullSites leaves `sites` untouched when the filter is null, the
 * work is cancelled or the pull fails.
 */
#include "Platform/Rawlix/Stages/KXRawMosaicFilter.h"

#include "Platform/Rawlix/KXRawProxyBuilder.h"

namespace {

KX_RAW_ROW_LOOP void widenSites(const uint16_t* samples, size_t count, float* __restrict sites)
{
    for (size_t index = 0; index < count; ++index)
        sites[index] = KXRawMath::fromSample(samples[index]);
}

} // namespace

void KXRawMosaicFilter::setupTransforms(const KXRawProxyBuilder& proxy)
{
    mBayer = proxy.isBayer();
    mPhase = proxy.sensorPhase();
}

bool KXRawMosaicFilter::pullSites(KXRawFilter* filter, _KXRect area, KXRawPlane& sites) const
{
    const Buffer<uint16_t> samples = filter && !cancelled() ? filter->pull<uint16_t>(area) : nullptr;
    if (!samples)
        return false;
    sites = KXRawPlane(area);
    widenSites(samples.get(), sites.size(), sites.data());
    return true;
}
