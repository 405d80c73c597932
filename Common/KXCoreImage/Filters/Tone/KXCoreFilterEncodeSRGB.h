#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Encodes linear-light colour channels with the sRGB transfer curve (the straight toe and the 2.4 power), clipped to 0
/// and 1; alpha is kept. The canvas ends its display conversion with it, after a colour cube into linear sRGB, because
/// a cube can't follow the curve's steep shadows.
class KXCoreFilterEncodeSRGB final : public KXCoreFilterOf<KXCoreFilterEncodeSRGB> {
public:
    static const KXFilterDefinition kDefinition;

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// One band: the curve's table is made once for the whole rectangle, whose rows the effect shares out itself.
    int maxCPUThreads() const override { return 1; }
};
