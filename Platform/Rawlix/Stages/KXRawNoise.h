#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// Smooths the chroma of float YCbCr with a range filter, down the columns and then along the rows. It also smooths the
/// luma, unless its source is named `KXRawLumNoise::kName`.
class KXRawNoise final : public KXRawFilter {
public:
    void setupTransforms(const KXRawProxyBuilder& proxy) { mSetup = proxy.noiseSetup(); }
    void* rect(int x, int y, int width, int height) override;

private:
    KXRawNoiseSetup mSetup {};
};
