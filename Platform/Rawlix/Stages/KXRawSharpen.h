#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// Sharpens the luma of float YCbCr above a threshold, with a limit on overshoot, and pales the chroma on strong edges.
class KXRawSharpen : public KXRawFilter {
public:
    struct Settings {
        float sharpness = 1;
        float threshold = 0;
        bool lowLevelDefringe = true;
        bool limited = false;
        float limiter = 0;
    };

    void setupTransforms(const KXRawProxyBuilder& proxy);
    void setLowLevelDefringe(bool defringe) { mSettings.lowLevelDefringe = defringe; }
    void* rect(int x, int y, int width, int height) override;

protected:
    /// The sharpened pixels, three floats each, times a matrix.
    Buffer<float> sharpen(_KXRect area, const KXRawMatrix& toOutput, float lowest);

private:
    Settings mSettings;
};
