#pragma once

#include "Platform/Rawlix/Stages/KXRawMosaicFilter.h"

/// From a mosaic to a mosaic: a site far brighter than all its neighbours of the same colour takes the brightest one's
/// value. On a Bayer sensor, one far darker takes the darkest one's.
class KXRawFixHotPixel final : public KXRawMosaicFilter {
public:
    void* rect(int x, int y, int width, int height) override;
};
