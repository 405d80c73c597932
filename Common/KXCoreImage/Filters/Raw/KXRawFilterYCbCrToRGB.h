#pragma once

#include "Platform/Rawlix/KXRawFilter.h"

/// Ends a CPU chain of float YCbCr, Cb and Cr centred on 0, with 16-bit RGB.
class KXRawFilterYCbCrToRGB final : public KXRawFilter {
public:
    void* rect(int x, int y, int width, int height) override;
};
