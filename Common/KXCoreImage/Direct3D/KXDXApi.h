#pragma once

// The Direct3D 12 interfaces as this platform's implementation exports them. Include this only from the Direct3D
// folder's sources: it brings in the Windows types.
//
// The implementation here is written in C with the Windows calling convention, so the methods are declared with it,
// and it returns a structure through a pointer as Windows compilers do; `KXDXHeapCPUStart` and its siblings call
// those few methods that way.

#include <basetsd.h>
#undef STDMETHODCALLTYPE
#undef WINAPI
#define STDMETHODCALLTYPE __attribute__((ms_abi))
#define WINAPI __attribute__((ms_abi))
#include <wsl/winadapter.h>

#include <directx/d3d12.h>
#include <directx/d3d12sdklayers.h>
#include <dxguids/dxguids.h>

#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>

/// Holds one reference of a Direct3D interface.
template <class T>
using KXDXPtr = KXSharedPtr<T, KXObjectCounting>;

/// The out-parameter pair that the creation methods take.
template <class T>
auto KXDXOut(KXDXPtr<T>& holder)
{
    return std::pair {uuidof<T>(), reinterpret_cast<void**>(holder.out())};
}

D3D12_CPU_DESCRIPTOR_HANDLE KXDXHeapCPUStart(ID3D12DescriptorHeap* heap);
D3D12_GPU_DESCRIPTOR_HANDLE KXDXHeapGPUStart(ID3D12DescriptorHeap* heap);
D3D12_RESOURCE_DESC KXDXResourceDesc(ID3D12Resource* resource);

/// Creates a device on the default adapter, at feature level 11.0.
HRESULT KXDXCreateNativeDevice(KXDXPtr<ID3D12Device>& device);

/// Serialises a root signature of version 1.0; `error` receives the message of a refused one.
HRESULT KXDXSerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC& desc, KXDXPtr<ID3DBlob>& blob,
                                   KXDXPtr<ID3DBlob>& error);

/// An auto-reset event that fences signal. Waits on it from one thread at a time.
class KXDXEvent {
public:
    KXDXEvent() = default;
    ~KXDXEvent();
    KXDXEvent(const KXDXEvent&) = delete;
    KXDXEvent& operator=(const KXDXEvent&) = delete;

    /// Creates the event once; false when that fails.
    bool create();
    HANDLE handle() const { return mHandle; }

    /// Blocks until the event is signalled; false when the wait fails.
    bool wait();

private:
    HANDLE mHandle = nullptr;
};

/// The name of a Direct3D result, such as "E_INVALIDARG"; "unknown HRESULT" for one without a name.
const char* KXDXErrorName(HRESULT result);
