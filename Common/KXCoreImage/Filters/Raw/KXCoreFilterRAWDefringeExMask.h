#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// The second step of the extended defringe: in the fourth channel, how much each pixel near an edge looks like a
/// purple or green fringe. On the CPU, where the last step does all of the work, it copies its input.
class KXCoreFilterRAWDefringeExMask final : public KXCoreFilterOf<KXCoreFilterRAWDefringeExMask, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFInset(rect, -6, -6); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
