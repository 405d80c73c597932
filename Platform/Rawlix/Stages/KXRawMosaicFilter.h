#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawTypes.h"

class KXRawProxyBuilder;

/// The base of the stages that work on a sensor's sites. Their coordinates are those of `KXRawSource`.
class KXRawMosaicFilter : public KXRawFilter {
public:
    /// Takes the sensor's layout.
    void setupTransforms(const KXRawProxyBuilder& proxy);
    /// The pattern of the sites: Bayer or X-Trans, and the place in it of the first site.
    void setPattern(bool bayer, _KXPoint phase)
    {
        mBayer = bayer;
        mPhase = phase;
    }

protected:
    /// A filter's 16-bit samples, from 0 to 1. False when it gives nothing.
    bool pullSites(KXRawFilter* filter, _KXRect area, KXRawPlane& sites) const;

    bool mBayer = true;
    _KXPoint mPhase {};
};
