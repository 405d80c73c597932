#pragma once

#include "Platform/Rawlix/Stages/KXRawSharpen.h"

/// The RAW library's sharpening as a stage from float YCbCr to float RGB, none of it below 0.
class KXRawSharpenFloat final : public KXRawSharpen {
public:
    void* rect(int x, int y, int width, int height) override;
};
