#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"

#include <QByteArray>

#include <map>
#include <vector>

class KXDXDevice;
class KXGPUSpirvCode;

/// Lays out a root signature of version 1.0 whose every parameter is a descriptor table of one range, with the
/// kernels' binding numbers as registers in space 0. Used by one thread while a pipeline is built.
class KXDXRootSignatureBuilder {
public:
    static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

    /// Where a compute kernel's uniforms and resources sit in its root signature.
    struct ComputeLayout {
        uint32_t uboRootIndex = kNoIndex;
        std::map<uint32_t, uint32_t> textures; ///< Binding to root parameter index.
        std::map<uint32_t, uint32_t> samplers;
        std::map<uint32_t, uint32_t> storage;
    };

    explicit KXDXRootSignatureBuilder(D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE);

    /// Appends a table of one descriptor of the range type at the register; returns its root parameter index, or
    /// kNoIndex for an unknown range type. The parameters point into the range arrays, which are reserved up front:
    /// a layout keeps within their capacities.
    uint32_t addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t shaderRegister,
                                D3D12_SHADER_VISIBILITY visibility);

    /// Serialises the layout and creates the root signature on the device.
    int create(KXDXDevice* device, KXDXPtr<ID3D12RootSignature>& rootSignature, QByteArray& bytes);

    /// Lays out the tables of a compute kernel: its uniforms at b0, then its resources in binding order. Fails with
    /// kKXErrBadData for a resource of an unknown kind.
    int addCompute(const KXGPUSpirvCode& code, ComputeLayout& layout);

    uint32_t parameterCount() const { return uint32_t(mParameters.size()); }

private:
    static constexpr size_t kCapacities[4] = {32, 32, 4, 32}; ///< By range type: SRV, UAV, CBV, sampler.
    static constexpr size_t kMaxParameters = 64;

    D3D12_ROOT_SIGNATURE_FLAGS mFlags;
    D3D12_ROOT_SIGNATURE_DESC mDesc {};
    std::vector<D3D12_DESCRIPTOR_RANGE> mRanges[4]; ///< Reserved up front, so that parameters may point into them.
    std::vector<D3D12_ROOT_PARAMETER> mParameters;
};
