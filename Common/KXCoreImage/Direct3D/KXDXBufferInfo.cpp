#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"

#include "Platform/Core/KXErrors.h"

int KXDXBufferInfo::map(void*& address)
{
    address = nullptr;
    KX_REQUIRE(mResource && !mMapped, kKXErrBadData);
    const D3D12_RANGE noRead {0, 0};
    const bool readable = usage() == KXGPUBufferUsage::Download;
    if (const HRESULT result = mResource->Map(0, readable ? nullptr : &noRead, &address); FAILED(result))
        return KX_LOGGED(int(result));
    mMapped = true;
    return kKXNoError;
}

void KXDXBufferInfo::unmap()
{
    if (!mMapped)
        return;
    mResource->Unmap(0, nullptr);
    mMapped = false;
}
