#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Places a one-channel decal (input 0, the above image) over another (input 1, the below image): the decal's value
/// where it has pixels, the below image's elsewhere, in all four channels.
class KXCoreFilterDecal final : public KXCoreFilterOf<KXCoreFilterDecal> {
public:
    static const KXFilterDefinition kDefinition;

    void setAboveImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setBelowImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }

    void copy(const KXCoreFilter* from) override { copyBase(from); }
    int maxCPUThreads() const override { return 1; }
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return KXRectFSupersect(inputExtent(0), inputExtent(1)); }
};
