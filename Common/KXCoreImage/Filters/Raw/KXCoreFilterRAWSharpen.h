#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Sharpens the luma of the develop chain's YCbCr as the photo's settings ask, pales colour fringes next to edges, and
/// gives RGB. On the CPU it reads and writes the float16 encoding.
class KXCoreFilterRAWSharpen final : public KXCoreFilterOf<KXCoreFilterRAWSharpen, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFInset(rect, -1, -1); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string graphvizInfo() const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
