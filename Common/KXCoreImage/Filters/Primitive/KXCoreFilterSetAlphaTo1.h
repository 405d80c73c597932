#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Makes every pixel opaque; with a single channel, red becomes grey. The output has four 16-bit channels.
class KXCoreFilterSetAlphaTo1 final : public KXCoreFilterOf<KXCoreFilterSetAlphaTo1> {
public:
    static const KXFilterDefinition kDefinition;

    void setSingleChannel(bool single) { mSingleChannel = single; }

    void copy(const KXCoreFilter* from) override;
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("uSingleChannel", mSingleChannel); }

    bool mSingleChannel = false;
};
