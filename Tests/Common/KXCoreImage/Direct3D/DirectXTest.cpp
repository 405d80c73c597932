/*
 * Gives each GPU test a fresh Direct3D 12 device, a command buffer manager and a timeline
 * semaphore, and runs recorded work synchronously. A test passes runCommands a lambda that fills a
 * command list, and by the time the call returns success the queue has finished, so results can be
 * read at once. The static transition helper supplies the state changes such lambdas need.
 */
#include "Tests/Common/KXCoreImage/Direct3D/DirectXTest.h"

#include "Platform/Core/KXErrors.h"

void DirectXTest::SetUp()
{
    KXDXPtr<ID3D12Device> native;
    ASSERT_EQ(KXDXCreateNativeDevice(native), S_OK);
    mDevice = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, native, false);
    ASSERT_EQ(mDevice->initialize(), kKXNoError);
    mCmdBuffers = std::make_unique<KXDXNativeCmdBufferMgr>();
    ASSERT_EQ(mCmdBuffers->initialize(mDevice), kKXNoError);
    ASSERT_EQ(mDevice->createTimelineSemaphore(mSemaphore), kKXNoError);
}

void DirectXTest::TearDown()
{
    // The semaphore and the manager were made from the device, so they let go of it first.
    mSemaphore.reset();
    mCmdBuffers.reset();
    mDevice.reset();
}

int DirectXTest::runCommands(KXGPUQueueRole role, const std::function<int(ID3D12GraphicsCommandList*)>& record)
{
    KXGPUNativeCmdBufferHdl handle;
    KX_TRY(mCmdBuffers->acquire(role, handle));
    auto* list = static_cast<ID3D12GraphicsCommandList*>(handle.cmdBuffer);
    int status = record(list);
    // The list is closed even after a failed recording, but an error from Close does not replace
    // the recording's own.
    if (const HRESULT result = list->Close(); status == kKXNoError && FAILED(result))
        status = int(result);
    if (status == kKXNoError) {
        ID3D12CommandQueue* queue
            = role == KXGPUQueueRole::Compute ? mDevice->nativeComputeQueue() : mDevice->nativeGraphicsQueue();
        ID3D12CommandList* lists[] = {list};
        queue->ExecuteCommandLists(1, lists);
        // The signal is queued behind the lists, so the fence reaches this value only once they
        // have finished.
        const uint64_t value = mSemaphore->nextValue();
        if (const HRESULT result = queue->Signal(static_cast<ID3D12Fence*>(mSemaphore->nativeHandle()), value);
            FAILED(result))
            status = int(result);
        else
            status = mSemaphore->wait(value);
    }
    // Reached on failure as well, so an acquired handle goes back; an earlier error outranks one
    // from the release.
    const int released = mCmdBuffers->release(handle);
    return status ? status : released;
}

void DirectXTest::transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                             D3D12_RESOURCE_STATES after)
{
    D3D12_RESOURCE_BARRIER barrier {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    list->ResourceBarrier(1, &barrier);
}
