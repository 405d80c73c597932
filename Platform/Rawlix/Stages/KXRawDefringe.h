#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// Pulls the chroma of green and purple fringes in float YCbCr towards the palest chroma around them.
class KXRawDefringe final : public KXRawFilter {
public:
    /// How far around it looks, and how little it minds strong reds and greens there; both follow the larger amount.
    struct Ranges {
        int range;
        float sensitivity;

        static Ranges from(float green, float purple);
        int step() const { return range > 8 ? 2 : 1; }
    };

    void setupTransforms(const KXRawProxyBuilder& proxy);
    void* rect(int x, int y, int width, int height) override;

private:
    float mGreen = 0;
    float mPurple = 0;
};
