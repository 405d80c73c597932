#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Shows input 1 where the mask (input 2, its first channel) is 1 and input 0 where it is 0, mixing between.
class KXCoreFilterModulate final : public KXCoreFilterOf<KXCoreFilterModulate> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputImage2(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setInputMaskImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }

    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
