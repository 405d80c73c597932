#pragma once

#include "Platform/Rawlix/KXRawFilter.h"

/// From float YCbCr to 16-bit RGB.
class KXRawOutput : public KXRawFilter {
public:
    void* rect(int x, int y, int width, int height) override;
};
