#pragma once

#include "Platform/Rawlix/Stages/KXRawMosaicFilter.h"

/// From a mosaic to the green of every site, one 16-bit sample each.
class KXRawSimpleDebayer final : public KXRawMosaicFilter {
public:
    void* rect(int x, int y, int width, int height) override;
};
