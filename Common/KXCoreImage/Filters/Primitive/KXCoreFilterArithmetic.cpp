#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterArithmetic.h"

const KXFilterDefinition KXCoreFilterArithmetic::kDefinition {
    .className = "KXCoreFilterArithmetic",
    .displayName = "Arithmetic",
    .title = "Arithmetic",
    .params = {hiddenParam(kKXArithmeticType, 0, "uOpType")},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Arithmetic_frag),
};

int KXCoreFilterArithmetic::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}
