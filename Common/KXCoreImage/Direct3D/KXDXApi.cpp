/*
 * Wraps the Direct3D 12 and event functions that vkd3d exports. Creation and serialisation are
 * plain forwards with fixed versions, while the methods that return a structure are called by hand
 * through the vtable. The event class owns one native handle from create until its destructor.
 */
#include "Common/KXCoreImage/Direct3D/KXDXApi.h"

extern "C" {
HRESULT WINAPI D3D12CreateDeviceVKD3D(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID iid, void** device,
                                      int apiVersion);
HRESULT WINAPI D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION version,
                                           ID3DBlob** blob, ID3DBlob** error);
HANDLE vkd3d_create_event(void);
unsigned int vkd3d_wait_event(HANDLE event, unsigned int milliseconds);
void vkd3d_destroy_event(HANDLE event);
}

namespace {

constexpr int kApiVersion10 = 0;
constexpr unsigned kWaitObject0 = 0;
constexpr unsigned kInfinite = ~0u;

// Vtable slots of the methods that return a structure: IUnknown (3), ID3D12Object (4), ID3D12DeviceChild (1), then
// the interface's own.
constexpr int kHeapGetCPUStartSlot = 9;
constexpr int kHeapGetGPUStartSlot = 10;
// The inherited methods fill slots 0 to 7; Map is 8, Unmap 9 and GetDesc 10.
constexpr int kResourceGetDescSlot = 10;

// Reads the vtable pointer from the start of the object and calls the given slot with the address
// of a local result as a second argument. The method returns that address, and the structure is
// copied out of it. Nothing checks the slot against the types, so a wrong number calls another
// method.
template <class Result, class Interface>
Result callReturningStruct(Interface* object, int slot)
{
    typedef Result*(__attribute__((ms_abi)) * Method)(Interface*, Result*);
    Method method = reinterpret_cast<Method>((*reinterpret_cast<void***>(object))[slot]);
    Result result {};
    return *method(object, &result);
}

} // namespace

// A null heap gives a zeroed handle without any call; the two functions below treat null likewise.
D3D12_CPU_DESCRIPTOR_HANDLE KXDXHeapCPUStart(ID3D12DescriptorHeap* heap)
{
    return heap ? callReturningStruct<D3D12_CPU_DESCRIPTOR_HANDLE>(heap, kHeapGetCPUStartSlot)
                : D3D12_CPU_DESCRIPTOR_HANDLE {};
}

D3D12_GPU_DESCRIPTOR_HANDLE KXDXHeapGPUStart(ID3D12DescriptorHeap* heap)
{
    return heap ? callReturningStruct<D3D12_GPU_DESCRIPTOR_HANDLE>(heap, kHeapGetGPUStartSlot)
                : D3D12_GPU_DESCRIPTOR_HANDLE {};
}

D3D12_RESOURCE_DESC KXDXResourceDesc(ID3D12Resource* resource)
{
    return resource ? callReturningStruct<D3D12_RESOURCE_DESC>(resource, kResourceGetDescSlot) : D3D12_RESOURCE_DESC {};
}

HRESULT KXDXCreateNativeDevice(KXDXPtr<ID3D12Device>& device)
{
    return D3D12CreateDeviceVKD3D(nullptr, D3D_FEATURE_LEVEL_11_0, uuidof<ID3D12Device>(),
                                  reinterpret_cast<void**>(device.out()), kApiVersion10);
}

HRESULT KXDXSerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC& desc, KXDXPtr<ID3DBlob>& blob,
                                   KXDXPtr<ID3DBlob>& error)
{
    return D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.out(), error.out());
}

KXDXEvent::~KXDXEvent()
{
    if (mHandle)
        vkd3d_destroy_event(mHandle);
}

bool KXDXEvent::create()
{
    if (!mHandle)
        mHandle = vkd3d_create_event();
    return mHandle != nullptr;
}

// Returns false at once when create has not succeeded. The timeout is infinite, so a false result
// does not mean that time ran out.
bool KXDXEvent::wait()
{
    return mHandle && vkd3d_wait_event(mHandle, kInfinite) == kWaitObject0;
}

const char* KXDXErrorName(HRESULT result)
{
    struct Name {
        uint32_t result;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {0x00000000, "S_OK"},
        {0x80004005, "E_FAIL"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80070057, "E_INVALIDARG"},
        {0x887A0001, "DXGI_ERROR_INVALID_CALL"},
        {0x887A0005, "DXGI_ERROR_DEVICE_REMOVED"},
        {0x887A0006, "DXGI_ERROR_DEVICE_HUNG"},
        {0x887A0007, "DXGI_ERROR_DEVICE_RESET"},
        {0x887A0020, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
    };
    // HRESULT is signed, so E_FAIL arrives as -2147467259; the cast turns it back into 0x80004005
    // for the comparison.
    for (const Name& name : kNames) {
        if (name.result == uint32_t(result))
            return name.name;
    }
    return "unknown HRESULT";
}
