#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// Gives purple and green pixels of float YCbCr that lie near a bright edge the chroma of their other neighbours.
class KXRawDefringeEx final : public KXRawFilter {
public:
    static constexpr int kRange = 6;
    static constexpr int kStep = 2;

    void setupTransforms(const KXRawProxyBuilder& proxy) { mStrength = proxy.processDefringeStrength(); }
    void* rect(int x, int y, int width, int height) override;

private:
    KXRawPlane findFringes(const Planes& planes, _KXRect area) const;

    float mStrength = 0;
};
