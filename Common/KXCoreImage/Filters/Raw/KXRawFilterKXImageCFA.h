#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"

/// Reads a mosaic: one unsigned 16-bit sample a pixel, the image's first channel.
class KXRawFilterKXImageCFA final : public KXRawFilterKXImage {
public:
    /// Takes the arguments of every adapter; the alpha flag plays no part in a mosaic.
    using KXRawFilterKXImage::KXRawFilterKXImage;
    void* rect(int x, int y, int width, int height) override;
};
