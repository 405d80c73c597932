/*
 * Turns a sampler description into a Vulkan sampler and destroys it with the object. The
 * description's filters each combine two choices, within a level and between levels, which Vulkan
 * takes apart.
 */
#include "Common/KXCoreImage/Vulkan/KXVKSampler.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

KXVKSampler::~KXVKSampler()
{
    if (mVkDevice)
        mVkDevice->destroySampler(mSampler);
}

int KXVKSampler::initialize(KXGPUDevice* device, const KXGPUSamplerDesc& desc)
{
    // An object is initialised once; a second call would lose the first handle.
    KX_REQUIRE(!mSampler, kKXErrBadData);
    mVkDevice = dynamic_cast<KXVKDevice*>(device);
    KX_REQUIRE(mVkDevice, kKXErrBadData);
    mDesc = desc;

    using enum KXGPUSamplerDesc::Filter;
    const auto texelFilter = [](KXGPUSamplerDesc::Filter filter) {
        // Only the first half of the name counts here: NearestMipmapLinear gives a nearest texel
        // filter, and its linear half goes into the mipmap mode.
        const bool isNearest = filter == Nearest || filter == NearestMipmapNearest || filter == NearestMipmapLinear;
        return isNearest ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    };
    // Plain Nearest and Linear get the nearest mipmap mode. The lowest level of detail is left at
    // 0, so a maxLod of 0 confines sampling to level 0.
    const bool blendsLevels = desc.minFilter == NearestMipmapLinear || desc.minFilter == LinearMipmapLinear;

    // The library numbers its address modes and border colours as Vulkan does.
    const VkSamplerCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
        .magFilter = texelFilter(desc.magFilter),
        .minFilter = texelFilter(desc.minFilter),
        .mipmapMode = blendsLevels ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST,
        .addressModeU = VkSamplerAddressMode(desc.addressModeU),
        .addressModeV = VkSamplerAddressMode(desc.addressModeV),
        .addressModeW = VkSamplerAddressMode(desc.addressModeW),
        .anisotropyEnable = VK_FALSE,
        .maxAnisotropy = mVkDevice->maxSamplerAnisotropy(),
        .compareOp = VK_COMPARE_OP_ALWAYS,
        .maxLod = desc.maxLod,
        .borderColor = VkBorderColor(desc.borderColor),
    };
    KX_VK_TRY(device, vkCreateSampler(mVkDevice->nativeDevice(), &info, nullptr, &mSampler));
    return kKXNoError;
}
