#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"

/// Reads an image of the float16 encoding as three floats a pixel, 1 being 2048.
class KXRawFilterKXImageToFloat final : public KXRawFilterKXImage {
public:
    using KXRawFilterKXImage::KXRawFilterKXImage;
    void* rect(int x, int y, int width, int height) override;
};
