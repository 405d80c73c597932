#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Lays an above image (input 1) over a below image (input 0) with the plain source-over rule, over the below
/// image's extent.
class KXCoreFilterSourceOver final : public KXCoreFilterOf<KXCoreFilterSourceOver> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputImageAbove(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setInputImageBelow(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* imageAbove() const { return inputImageAtIndex(1); }
    KXCoreImage* imageBelow() const { return inputImageAtIndex(0); }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
