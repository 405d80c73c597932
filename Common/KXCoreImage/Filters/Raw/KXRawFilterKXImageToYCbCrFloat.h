#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"

/// Reads an image that holds YCbCr, Cb and Cr with 0.5 added, as three floats a pixel with Cb and Cr centred on 0.
class KXRawFilterKXImageToYCbCrFloat final : public KXRawFilterKXImage {
public:
    using KXRawFilterKXImage::KXRawFilterKXImage;
    void* rect(int x, int y, int width, int height) override;

    /// What a full-scale sample stands for: 32 for the float16 encoding, 1 for uint16.
    float scale = 1;
};
