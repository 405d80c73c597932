#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// The base of the stages of the develop chain, after the demosaic. Its samplers are those of its base.
class KXCoreFilterRAWBase2 : public KXCoreFilterRAWBase {
public:
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;

protected:
    KXCoreFilterRAWBase2() = default;
};
