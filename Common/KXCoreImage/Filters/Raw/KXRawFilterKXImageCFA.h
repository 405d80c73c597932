#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"

/// Reads a mosaic: one unsigned 16-bit sample a pixel, the image's first channel.
class KXRawFilterKXImageCFA final : public KXRawFilterKXImage {
public:
    explicit KXRawFilterKXImageCFA(__KXImage* image)
        : KXRawFilterKXImage(image, false)
    {
    }
    void* rect(int x, int y, int width, int height) override;
};
