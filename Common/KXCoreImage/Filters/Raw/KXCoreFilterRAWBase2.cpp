/*
 * Passes each sampler request to the parent class and changes nothing itself.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

int KXCoreFilterRAWBase2::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    return KXCoreFilterRAWBase::setSamplerAttributesForIndex(index, sampler);
}
