/*
 * Collects one-range descriptor tables as root parameters and turns them into a native root
 * signature. A caller adds tables one by one, or lets addCompute derive them from a kernel's
 * bindings, keeps the returned indices for binding later, and then calls create. The parameters
 * hold pointers into the builder's range arrays, so the builder must stay alive until create has
 * serialised them.
 */
#include "Common/KXCoreImage/Direct3D/KXDXRootSignatureBuilder.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <cstdarg>
#include <string>

namespace {

void logFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    KXUtilsLogVFormat(format, arguments);
    va_end(arguments);
}

} // namespace

KXDXRootSignatureBuilder::KXDXRootSignatureBuilder(D3D12_ROOT_SIGNATURE_FLAGS flags)
    : mFlags(flags)
{
    // Reserving here keeps the addresses of ranges stable: addDescriptorTable stores a pointer to
    // the new range, and a reallocation would leave earlier parameters pointing at freed memory. A
    // layout may therefore hold at most 32 SRV ranges and 4 CBV ranges, for example.
    for (size_t type = 0; type < 4; ++type)
        mRanges[type].reserve(kCapacities[type]);
    mParameters.reserve(kMaxParameters);
}

uint32_t KXDXRootSignatureBuilder::addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t shaderRegister,
                                                      D3D12_SHADER_VISIBILITY visibility)
{
    // The range type's values 0 to 3 (SRV, UAV, CBV, sampler) pick the array, in the same order as
    // kCapacities.
    const auto index = size_t(type);
    if (index >= 4)
        return kNoIndex;
    D3D12_DESCRIPTOR_RANGE& range = mRanges[index].emplace_back();
    range.RangeType = type;
    range.NumDescriptors = 1;
    range.BaseShaderRegister = shaderRegister;
    range.RegisterSpace = 0;
    range.OffsetInDescriptorsFromTableStart = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
    D3D12_ROOT_PARAMETER& parameter = mParameters.emplace_back();
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable.NumDescriptorRanges = 1;
    parameter.DescriptorTable.pDescriptorRanges = &range;
    parameter.ShaderVisibility = visibility;
    return uint32_t(mParameters.size() - 1);
}

int KXDXRootSignatureBuilder::addCompute(const KXGPUSpirvCode& code, ComputeLayout& layout)
{
    layout = {};
    constexpr D3D12_SHADER_VISIBILITY all = D3D12_SHADER_VISIBILITY_ALL;
    if (code.hasUniforms())
        layout.uboRootIndex = addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 0, all);
    // Root indices follow the order of this list. For a kernel with uniforms, a sampled image at
    // binding 1 and a storage image at binding 2, the uniforms take index 0, the sampled image's
    // texture and sampler 1 and 2, and the storage image 3.
    for (const KXGPUResourceBindingDesc& resource : code.resourceBindings()) {
        const uint32_t binding = resource.binding;
        switch (resource.kind) {
        case KXGPUResourceBindingKind::SampledImage:
            // Textures and samplers use separate registers, t and s, so both tables can carry the
            // same binding number.
            layout.textures[binding] = addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, binding, all);
            layout.samplers[binding] = addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, binding, all);
            break;
        case KXGPUResourceBindingKind::ReadOnlyStorageImage:
        case KXGPUResourceBindingKind::ReadOnlyStorageBuffer:
            layout.textures[binding] = addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, binding, all);
            break;
        case KXGPUResourceBindingKind::StorageImage:
        case KXGPUResourceBindingKind::StorageBuffer:
            layout.storage[binding] = addDescriptorTable(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, binding, all);
            break;
        default: return KX_LOGGED(kKXErrBadData);
        }
    }
    return kKXNoError;
}

int KXDXRootSignatureBuilder::create(KXDXDevice* device, KXDXPtr<ID3D12RootSignature>& rootSignature, QByteArray& bytes)
{
    KX_REQUIRE(device && device->nativeDevice(), kKXErrBadData);
    mDesc = {};
    mDesc.NumParameters = UINT(mParameters.size());
    mDesc.pParameters = mParameters.data();
    mDesc.Flags = mFlags;
    KXDXPtr<ID3DBlob> blob;
    KXDXPtr<ID3DBlob> error;
    if (const HRESULT result = KXDXSerializeRootSignature(mDesc, blob, error); FAILED(result)) {
        if (error) {
            const std::string text(static_cast<const char*>(error->GetBufferPointer()), error->GetBufferSize());
            logFormat("Error: %s", text.c_str());
        }
        return KX_LOGGED(int(result));
    }
    auto [iid, out] = KXDXOut(rootSignature);
    if (const HRESULT result
        = device->nativeDevice()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), iid, out);
        FAILED(result))
        return device->failed(result, __FILE_NAME__, __LINE__);
    // The serialised form is copied out because the blob is released on return.
    bytes = QByteArray(static_cast<const char*>(blob->GetBufferPointer()), qsizetype(blob->GetBufferSize()));
    return kKXNoError;
}
