/*
 * Keeps a sampler description and translates it into the Direct3D 12 form on request. initialize
 * stores the description, and samplerDesc then derives the filter bits, address modes, border
 * colour and level range from it without touching the device.
 */
#include "Common/KXCoreImage/Direct3D/KXDXSampler.h"

#include "Platform/Core/KXErrors.h"

#include <cfloat>

namespace {

D3D12_TEXTURE_ADDRESS_MODE addressMode(KXGPUSamplerDesc::AddressMode mode)
{
    switch (mode) {
    case KXGPUSamplerDesc::AddressMode::MirroredRepeat: return D3D12_TEXTURE_ADDRESS_MODE_MIRROR;
    case KXGPUSamplerDesc::AddressMode::ClampToEdge: return D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    case KXGPUSamplerDesc::AddressMode::ClampToBorder: return D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    case KXGPUSamplerDesc::AddressMode::MirrorClampToEdge: return D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE;
    default: return D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    }
}

// Value 1 and the values from 4 up filter linearly within a level; 0, 2 and 3 take the nearest
// texel.
bool isLinear(KXGPUSamplerDesc::Filter filter)
{
    const auto value = uint32_t(filter);
    return value == 1 || value >= 4;
}

} // namespace

int KXDXSampler::initialize(KXGPUDevice* device, const KXGPUSamplerDesc& desc)
{
    KX_REQUIRE(device, kKXErrBadData);
    mDevice = device;
    mDesc = desc;
    return kKXNoError;
}

D3D12_SAMPLER_DESC KXDXSampler::samplerDesc() const
{
    D3D12_SAMPLER_DESC desc {};
    const auto minification = uint32_t(mDesc.minFilter);
    // Direct3D packs the filter into bits: 0x10 for linear minification, 0x4 for linear
    // magnification and 0x1 for linear blending between mip levels. A minFilter of 4 with a
    // magFilter of 1 gives 0x15, linear throughout; a minFilter of 3 with a magFilter of 0 gives
    // 0x1.
    uint32_t filter = 0;
    if (isLinear(mDesc.minFilter))
        filter |= 0x10;
    if (isLinear(mDesc.magFilter))
        filter |= 0x4;
    if (minification == 3 || minification == 4)
        filter |= 0x1;
    desc.Filter = D3D12_FILTER(filter);
    desc.AddressU = addressMode(mDesc.addressModeU);
    desc.AddressV = addressMode(mDesc.addressModeV);
    desc.AddressW = addressMode(mDesc.addressModeW);
    desc.MipLODBias = 0;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    const float opaque = mDesc.borderColor == KXGPUSamplerDesc::BorderColor::OpaqueBlack
                              || mDesc.borderColor == KXGPUSamplerDesc::BorderColor::OpaqueWhite
                           ? 1.0f
                           : 0.0f;
    const float white = mDesc.borderColor == KXGPUSamplerDesc::BorderColor::OpaqueWhite ? 1.0f : 0.0f;
    desc.BorderColor[0] = white;
    desc.BorderColor[1] = white;
    desc.BorderColor[2] = white;
    desc.BorderColor[3] = opaque;
    desc.MinLOD = 0;
    // A maxLod of 0 stands for no upper limit, not for the base level alone.
    desc.MaxLOD = mDesc.maxLod == 0 ? FLT_MAX : mDesc.maxLod;
    return desc;
}
