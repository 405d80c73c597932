/*
 * Creates samplers for the shared manager, handing one out only after it initialises, so a failure
 * leaves the caller's pointer unchanged.
 */
#include "Common/KXCoreImage/Vulkan/KXVKSamplerMgr.h"

#include "Common/KXCoreImage/Vulkan/KXVKSampler.h"
#include "Platform/Core/KXErrors.h"

int KXVKSamplerMgr::createSampler(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler)
{
    auto created = std::make_shared<KXVKSampler>();
    KX_TRY(created->initialize(device(), desc));
    sampler = std::move(created);
    return kKXNoError;
}
