/*
 * Drives the Direct3D 12 layer against the device, semaphore and command list pool held by the
 * DirectXTest fixture. Texture tests go from a created image through recorded copy commands to a
 * mapped download buffer, while the heap, sampler and ring tests fill a fixed capacity and then
 * ask for one more. The checks on heap counts and start slots assume that nothing else has taken
 * descriptors from the same device before the test body runs. Refusals are checked by error code
 * and by output values that stay empty. The table of error names at the end needs no device.
 */
#include "Tests/Common/KXCoreImage/Direct3D/DirectXTest.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXImageInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXRenderTargetHeap.h"
#include "Common/KXCoreImage/Direct3D/KXDXSampler.h"
#include "Common/KXCoreImage/Direct3D/KXDXSamplerMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderDescHeap.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVisibleDescHeapPool.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 37; // Rows of 148 bytes, which the device pads to 256.
constexpr int kHeight = 9;

// The raw pointer from createImage is adopted, so the returned smart pointer becomes its owner.
// The status check is an EXPECT because the ASSERT macros return without a value and cannot be
// used in a function that returns one. A refused image therefore comes back as an empty pointer.
KXSharedPtrCpp<KXDXImageInfo> makeTexture(KXDXDevice& device, int width, int height)
{
    KXGPUImageInfoParams params;
    // A depth of 0 asks for a 2D texture.
    params.setSize(_KXVec3 {width, height, 0});
    params.setFormat(KXGPUFormat::R8G8B8A8_UNORM);
    // Direct3D 12 allows render target views only on resources created for that use, and the heap
    // growth test makes such views on these textures.
    params.setRenderTarget(true);
    KXGPUImageInfo* info = nullptr;
    EXPECT_EQ(device.createImage(params, info), kKXNoError);
    return KXSharedPtrCpp<KXDXImageInfo>::adopt(static_cast<KXDXImageInfo*>(info));
}

} // namespace

TEST_F(DirectXTest, ATextureIsUploadedAndReadBackUnchanged)
{
    uint64_t rowPitch = 0;
    uint64_t total = 0;
    ASSERT_EQ(mDevice->uploadLayoutForImage(KXGPUFormat::R8G8B8A8_UNORM, {kWidth, kHeight, 0}, 0, rowPitch, total),
              kKXNoError);
    EXPECT_EQ(rowPitch, 256u);
    // Whole rows, the last one padded too, as the transfer code fills them.
    EXPECT_EQ(total, rowPitch * kHeight);

    std::shared_ptr<KXGPUBufferInfo> upload;
    std::shared_ptr<KXGPUBufferInfo> download;
    ASSERT_EQ(mDevice->createUploadBuffer(total, false, upload), kKXNoError);
    ASSERT_EQ(mDevice->createDownloadBuffer(total, false, download), kKXNoError);
    // Each row holds 148 bytes of pixels and 108 of padding. The padding stays zero here and is
    // not compared later.
    std::vector<uint8_t> pixels(total, 0);
    for (uint64_t y = 0; y < kHeight; ++y) {
        // The pattern ties each byte to its position: row 0 starts with 1, 8, 15 and row 1 with
        // 32. As 7 is odd and a row has fewer than 256 bytes, no value repeats within a row, so
        // shifted or swapped data shows up.
        for (uint64_t x = 0; x < kWidth * 4; ++x)
            pixels[y * rowPitch + x] = uint8_t(y * 31 + x * 7 + 1);
    }
    ASSERT_EQ(upload->writeData(pixels.data(), total), kKXNoError);

    KXSharedPtrCpp<KXDXImageInfo> texture = makeTexture(*mDevice, kWidth, kHeight);
    // Stops the test here if creation failed, since the commands below use the resource without
    // checking it again.
    ASSERT_TRUE(texture && texture->resource());
    EXPECT_EQ(texture->width(), uint32_t(kWidth));
    auto* from = static_cast<ID3D12Resource*>(upload->nativeBuffer());
    auto* to = static_cast<ID3D12Resource*>(download->nativeBuffer());
    ASSERT_EQ(runCommands(KXGPUQueueRole::Graphics,
                          [&](ID3D12GraphicsCommandList* list) {
                              // Direct3D 12 needs the texture in the copy destination state while
                              // it is written and in the copy source state while it is read, so a
                              // transition stands before each copy.
                              transition(list, texture->resource(), D3D12_RESOURCE_STATE_COMMON,
                                         D3D12_RESOURCE_STATE_COPY_DEST);
                              KX_TRY(mDevice->copyBufferToImage(list, from, texture->resource(), {}, {}));
                              transition(list, texture->resource(), D3D12_RESOURCE_STATE_COPY_DEST,
                                         D3D12_RESOURCE_STATE_COPY_SOURCE);
                              // The empty rectangle stands for the whole texture; the comparison
                              // below covers all 37 by 9 pixels.
                              return mDevice->copyImageToBuffer(list, texture->resource(), {}, to);
                          }),
              kKXNoError);

    // The mapping comes after runCommands has returned, because the bytes mean something only once
    // the GPU has carried out the copy. Its status is checked before the bytes are touched.
    KXGPUBufferMapping mapping(*download);
    ASSERT_EQ(mapping.status(), kKXNoError);
    for (uint64_t y = 0; y < kHeight; ++y) {
        for (uint64_t x = 0; x < kWidth * 4; ++x)
            ASSERT_EQ(mapping.bytes()[y * rowPitch + x], pixels[y * rowPitch + x]) << x << "," << y;
    }
}

TEST_F(DirectXTest, ARectangleIsReadBackIntoABufferThatHoldsIt)
{
    // Nothing is written to this texture, as the test looks at the size check and not at the
    // pixels.
    KXSharedPtrCpp<KXDXImageInfo> texture = makeTexture(*mDevice, kWidth, kHeight);
    std::shared_ptr<KXGPUBufferInfo> small;
    std::shared_ptr<KXGPUBufferInfo> fitting;
    // Three rows of four pixels take two padded rows and one of 16 bytes.
    ASSERT_EQ(mDevice->createDownloadBuffer(2 * 256 + 15, false, small), kKXNoError);
    // 528 bytes is the exact minimum, as the last row needs no padding; the buffer above is one
    // byte short of it.
    ASSERT_EQ(mDevice->createDownloadBuffer(2 * 256 + 16, false, fitting), kKXNoError);
    auto* tooSmall = static_cast<ID3D12Resource*>(small->nativeBuffer());
    auto* holding = static_cast<ID3D12Resource*>(fitting->nativeBuffer());
    // Position 2, 3 and size 4 by 3: columns 2 to 5 and rows 3 to 5, well inside the texture. Four
    // pixels of 4 bytes make the 16 byte row.
    const _KXRect rect {2, 3, 4, 3};
    ASSERT_EQ(
        runCommands(KXGPUQueueRole::Graphics,
                    [&](ID3D12GraphicsCommandList* list) {
                        transition(list, texture->resource(), D3D12_RESOURCE_STATE_COMMON,
                                   D3D12_RESOURCE_STATE_COPY_SOURCE);
                        // The two refused copies must leave the list usable, because the accepted
                        // copy is recorded into the same list. They are EXPECTs since this lambda
                        // has to return a status.
                        EXPECT_EQ(mDevice->copyImageToBuffer(list, texture->resource(), rect, tooSmall), kKXErrBadData);
                        EXPECT_EQ(mDevice->copyImageToBuffer(list, texture->resource(), rect, nullptr), kKXErrBadData);
                        return mDevice->copyImageToBuffer(list, texture->resource(), rect, holding);
                    }),
        kKXNoError);
}

TEST_F(DirectXTest, TheDeviceRefusesWhatItCannotTake)
{
    // No job has nothing to submit, and a role past the last has no queue to submit to.
    EXPECT_EQ(mDevice->runJob(KXGPUQueueRole::Graphics, nullptr), kKXErrBadData);
    const auto empty = std::make_shared<KXGPUJob>(nullptr);
    EXPECT_EQ(mDevice->runJob(KXGPUQueueRole(2), empty), kKXErrBadData);
    // The same job passes on a real queue, so an empty job is accepted while a null one is not.
    EXPECT_EQ(mDevice->runJob(KXGPUQueueRole::Compute, empty), kKXNoError);
    // A submission without a command buffer has no command list to execute.
    const auto listless = std::make_shared<KXGPUJob>(nullptr);
    // Adding the submission succeeds; the absent command buffer is noticed only when the job is
    // run.
    ASSERT_EQ(listless->addSubmission({}), kKXNoError);
    EXPECT_EQ(mDevice->runJob(KXGPUQueueRole::Graphics, listless), kKXErrBadData);
    // A buffer of no bytes is no resource at all.
    std::shared_ptr<KXGPUBufferInfo> buffer;
    EXPECT_NE(mDevice->createUploadBuffer(0, false, buffer), kKXNoError);
    EXPECT_FALSE(buffer);
}

TEST_F(DirectXTest, AnUnsupportedTextureIsRefused)
{
    KXGPUImageInfoParams params;
    params.setFormat(KXGPUFormat::R8G8B8A8_UNORM);
    // One texel past 16384, the Direct3D 12 limit for the side of a 2D texture.
    params.setSize(_KXVec3 {16385, 4, 0});
    EXPECT_FALSE(mDevice->supportsTexture(params));
    // With a depth the texture is 3D, where the limit is 2048 on each axis. This size is only
    // asked about, never created, as it would take 32 GiB.
    params.setSize(_KXVec3 {2048, 2048, 2048});
    EXPECT_TRUE(mDevice->supportsTexture(params));
    params.setSize(_KXVec3 {2049, 2, 2});
    EXPECT_FALSE(mDevice->supportsTexture(params));
    KXGPUImageInfo* info = nullptr;
    // The parameters still hold the 2049 by 2 by 2 size, so createImage has to refuse on its own
    // what supportsTexture refuses, and leave the output null.
    EXPECT_EQ(mDevice->createImage(params, info), kKXErrUnsupported);
    EXPECT_EQ(info, nullptr);
}

TEST_F(DirectXTest, RenderTargetHeapsGrowAndReuseFreedSlots)
{
    KXSharedPtrCpp<KXDXImageInfo> texture = makeTexture(*mDevice, 4, 4);
    KXDXRenderTargetHeap* heap = mDevice->renderTargetHeap();
    std::vector<KXDXRenderTargetViewID> ids;
    for (uint64_t i = 0; i < KXDXDevice::kRenderTargetViewsPerHeap; ++i) {
        KXDXRenderTargetViewID id = kKXDXNoDescriptor;
        ASSERT_EQ(mDevice->createRenderTargetView(texture->resource(), nullptr, id), kKXNoError);
        // An id carries the heap index in its upper 32 bits and the slot in its lower ones. Zero
        // in the upper half means heap 0.
        EXPECT_EQ(id >> 32, 0u);
        ids.push_back(id);
    }
    EXPECT_EQ(heap->heapCount(), 1u);
    KXDXRenderTargetViewID eleventh = kKXDXNoDescriptor;
    ASSERT_EQ(mDevice->createRenderTargetView(texture->resource(), nullptr, eleventh), kKXNoError);
    // Heap 0 is full, so this view opens a second heap and gets slot 0 of heap 1, which is 1 <<
    // 32.
    EXPECT_EQ(eleventh, uint64_t {1} << 32);
    EXPECT_EQ(heap->heapCount(), 2u);
    EXPECT_NE(mDevice->descriptorHdl(eleventh).ptr, mDevice->descriptorHdl(ids[0]).ptr);

    mDevice->freeHeapID(ids[3]);
    KXDXRenderTargetViewID reused = kKXDXNoDescriptor;
    ASSERT_EQ(mDevice->createRenderTargetView(texture->resource(), nullptr, reused), kKXNoError);
    EXPECT_EQ(heap->heapCount(), 2u);
    // Ids that name no descriptor resolve to a null handle instead of an address outside a heap:
    // first the marker value, then heap 7 when only two exist, then slot 10, just past the end of
    // heap 0.
    EXPECT_EQ(mDevice->descriptorHdl(kKXDXNoDescriptor).ptr, 0u);
    EXPECT_EQ(mDevice->descriptorHdl(uint64_t {7} << 32).ptr, 0u);
    EXPECT_EQ(mDevice->descriptorHdl(uint64_t {10}).ptr, 0u);
}

TEST_F(DirectXTest, TextureViewHeapsGrowBeyondOneHeap)
{
    KXSharedPtrCpp<KXDXImageInfo> texture = makeTexture(*mDevice, 4, 4);
    D3D12_SHADER_RESOURCE_VIEW_DESC desc {};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    // The mapping and the mip count have to be set explicitly, since a zeroed description is not a
    // valid view of a 2D texture.
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    desc.Texture2D.MipLevels = 1;
    KXDXTextureViewID last = kKXDXNoDescriptor;
    // The <= makes one view more than a heap holds, so the last id falls into heap 1.
    for (uint64_t i = 0; i <= KXDXDevice::kTextureViewsPerHeap; ++i)
        ASSERT_EQ(mDevice->createTextureView(texture->resource(), desc, last), kKXNoError);
    EXPECT_EQ(last >> 32, 1u);
    EXPECT_EQ(mDevice->shaderDescHeap()->textureViewHeapCount(), 2u);
    EXPECT_NE(mDevice->textureViewCPUHdl(last).ptr, 0u);
    EXPECT_EQ(mDevice->constantBufferCPUHdl(kKXDXNoDescriptor).ptr, 0u);
    // Slots count from 0, so the capacity itself is the first slot out of range.
    EXPECT_EQ(mDevice->constantBufferCPUHdl(KXDXDevice::kConstantBuffersPerHeap).ptr, 0u);
}

TEST_F(DirectXTest, ShaderVisibleRangesAreFirstFitAndHeapsGrow)
{
    KXDXShaderVisibleDescHeapPool* pool = mDevice->shaderVisibleDescHeapPool();
    KXDXShaderVisibleDescHeapPool::Heap* preferred = nullptr;
    KXDXShaderVisibleDescHeapPool::Range range;
    // A range has to lie within one heap, so a request larger than a heap is refused and no bigger
    // heap is opened for it.
    EXPECT_EQ(pool->allocate(KXDXDevice::kShaderVisiblePerHeap + 1, preferred, range), kKXErrBadData);
    EXPECT_EQ(pool->allocate(0, preferred, range), kKXErrBadData);

    KXDXShaderVisibleDescHeapPool::Range first;
    KXDXShaderVisibleDescHeapPool::Range second;
    ASSERT_EQ(pool->allocate(10, preferred, first), kKXNoError);
    ASSERT_EQ(pool->allocate(10, preferred, second), kKXNoError);
    EXPECT_EQ(first.start, 0u);
    EXPECT_EQ(second.start, 10u);
    // Slots are turned into GPU addresses through the increment, so ten slots further on is ten
    // increments, not ten bytes.
    EXPECT_EQ(second.gpuHandle.ptr, first.gpuHandle.ptr + 10 * first.increment);
    pool->free(first);
    // Slots 0 to 9 have just been freed and are handed out again ahead of the untouched space from
    // 20 on.
    ASSERT_EQ(pool->allocate(10, preferred, range), kKXNoError);
    EXPECT_EQ(range.start, 0u);

    // The rest of heap 0 fits once; the next range wraps past the free start and, finding none, opens heap 1.
    KXDXShaderVisibleDescHeapPool::Range rest;
    // Slots 0 to 19 are taken, so this range fills heap 0 to its last slot.
    ASSERT_EQ(pool->allocate(KXDXDevice::kShaderVisiblePerHeap - 20, preferred, rest), kKXNoError);
    EXPECT_EQ(rest.start, 20u);
    KXDXShaderVisibleDescHeapPool::Range grown;
    ASSERT_EQ(pool->allocate(5, preferred, grown), kKXNoError);
    EXPECT_EQ(pool->heapCount(), 2u);
    EXPECT_EQ(grown.start, 0u);
    EXPECT_NE(grown.nativeHeap, rest.nativeHeap);
    // The preferred heap is passed in and also updated: it now points at the heap that served the
    // latest request, here heap 1.
    EXPECT_EQ(preferred, grown.heap);

    pool->free(second);
    // With no preferred heap the search still finds older heaps: the ten slots freed by second, 10
    // to 19 in heap 0, are used again.
    KXDXShaderVisibleDescHeapPool::Heap* other = nullptr;
    ASSERT_EQ(pool->allocate(10, other, range), kKXNoError);
    EXPECT_EQ(range.nativeHeap, first.nativeHeap);
    EXPECT_EQ(range.start, 10u);
    // A range as large as a heap needs an entirely empty one. Heap 0 is full and heap 1 has five
    // slots taken, so a third is opened.
    ASSERT_EQ(pool->allocate(KXDXDevice::kShaderVisiblePerHeap, other, range), kKXNoError);
    EXPECT_EQ(pool->heapCount(), 3u);
}

TEST_F(DirectXTest, FenceWaitsFromTwoThreads)
{
    auto* fence = static_cast<ID3D12Fence*>(mSemaphore->nativeHandle());
    // The fence starts at 0, so waiting for 0 succeeds at once even with no time allowed, while 1
    // has not been signalled yet and times out.
    EXPECT_EQ(mSemaphore->waitForValue(0, 0), kKXNoError);
    EXPECT_EQ(mSemaphore->waitForValue(1, 0), kKXErrTimeout);
    EXPECT_EQ(mSemaphore->waitForValue(1, 5), kKXErrTimeout);

    int first = -1;
    int second = -1;
    // Each thread waits for its own value and writes its own variable, which is read only after
    // the join. The signals may arrive before a thread has begun to wait, so a value already
    // reached must end the wait as well.
    std::thread a([&] { first = mSemaphore->wait(2); });
    std::thread b([&] { second = mSemaphore->wait(3); });
    // Signalled from the host, in order: two queues would run apart, and the fence could go back to 2.
    ASSERT_EQ(fence->Signal(2), S_OK);
    ASSERT_EQ(fence->Signal(3), S_OK);
    a.join();
    b.join();
    EXPECT_EQ(first, kKXNoError);
    EXPECT_EQ(second, kKXNoError);
    EXPECT_GE(mSemaphore->currentValue(), 3u);
    EXPECT_EQ(mSemaphore->waitForValue(3, 0), kKXNoError);

    // A semaphore set up again hands out its values from 1 once more, over a new fence.
    KXDXSemaphore again;
    ASSERT_EQ(again.initialize(mDevice.get()), kKXNoError);
    EXPECT_EQ(again.nextValue(), 1u);
    EXPECT_EQ(again.nextValue(), 2u);
    ASSERT_EQ(again.initialize(mDevice.get()), kKXNoError);
    EXPECT_EQ(again.nextValue(), 1u);
}

TEST_F(DirectXTest, ASemaphoreNeedsADirect3DDevice)
{
    KXDXSemaphore semaphore;
    EXPECT_EQ(semaphore.initializeTimeline(nullptr), kKXErrBadData);
    // Without a fence the value reads as 0, and a wait reports bad data instead of a timeout, so
    // callers can tell the two apart.
    EXPECT_EQ(semaphore.currentValue(), 0u);
    EXPECT_EQ(semaphore.waitForValue(1, 0), kKXErrBadData);
}

// A pool given no device, or one without its Direct3D device, refuses it, logged, and has no lists to hand out.
TEST_F(DirectXTest, ACommandListPoolNeedsADirect3DDevice)
{
    const KXSharedPtrCpp<KXDXDevice> hollow
        = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, KXDXPtr<ID3D12Device> {}, false);
    // The cast gives both list entries the same type; a bare nullptr beside a device pointer would
    // not let the list type be deduced.
    for (KXDXDevice* device : {static_cast<KXDXDevice*>(nullptr), hollow.get()}) {
        KXDXNativeCmdBufferMgr pool;
        // Set up before initialize so that its message is caught, and anew on each pass so that
        // the second device cannot succeed on the text logged for the first.
        const LogCapture log;
        EXPECT_EQ(pool.initialize(device), kKXErrBadData);
        EXPECT_NE(log.text().find("1006"), std::string::npos) << log.text();
        KXGPUNativeCmdBufferHdl handle;
        EXPECT_EQ(pool.acquire(KXGPUQueueRole::Graphics, handle), kKXErrBadData);
    }
}

TEST_F(DirectXTest, CommandListsComeFromAFixedRingForEachRole)
{
    KXGPUNativeCmdBufferHdl handle;
    EXPECT_EQ(mCmdBuffers->acquire(KXGPUQueueRole(2), handle), kKXErrBadData);
    // Takes as many lists as the compute ring holds, leaving none free for the thread below.
    std::vector<KXGPUNativeCmdBufferHdl> handles(KXGPUDevice::numberOfCmdBuffers());
    for (KXGPUNativeCmdBufferHdl& taken : handles)
        ASSERT_EQ(mCmdBuffers->acquire(KXGPUQueueRole::Compute, taken), kKXNoError);
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(static_cast<ID3D12GraphicsCommandList*>(handles[i].cmdBuffer)->GetType(),
                  D3D12_COMMAND_LIST_TYPE_COMPUTE);
        // Compares each pair once; a repeated index would mean that one list was handed out twice.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(handles[i].index, handles[j].index);
    }

    KXGPUNativeCmdBufferHdl waiting;
    // With the ring used up, this acquire has to wait until a list is released. Only list 7 is
    // given back, so 7 is the index it must receive.
    std::thread late([&] { EXPECT_EQ(mCmdBuffers->acquire(KXGPUQueueRole::Compute, waiting), kKXNoError); });
    // Direct3D 12 can reset a command list for new recording only after it has been closed, so it
    // is closed before it goes back to the ring.
    static_cast<ID3D12GraphicsCommandList*>(handles[7].cmdBuffer)->Close();
    ASSERT_EQ(mCmdBuffers->release(handles[7]), kKXNoError);
    late.join();
    EXPECT_EQ(waiting.index, 7);

    // A copy of a good handle with only the index changed, so the refusal can come only from the
    // index.
    KXGPUNativeCmdBufferHdl outOfRange = handles[0];
    outOfRange.index = 20;
    EXPECT_EQ(mCmdBuffers->release(outOfRange), kKXErrBadData);
}

TEST_F(DirectXTest, SamplersTakeTheHeapsFiftySlotsAndCachedOnesStayAvailable)
{
    KXDXSamplerMgr* samplers = mDevice->samplerMgr();
    ASSERT_NE(samplers, nullptr);
    // Keeps the samplers alive, so their slots stay taken while the heap fills up.
    std::vector<std::shared_ptr<KXGPUSampler>> made;
    for (uint64_t i = 0; i < KXDXSamplerMgr::kHeapCapacity; ++i) {
        KXGPUSamplerDesc desc;
        // A different maxLod, counting up from 1, makes each description new, so each one takes a
        // slot instead of matching a cached sampler.
        desc.maxLod = float(i + 1);
        std::shared_ptr<KXGPUSampler> sampler;
        ASSERT_EQ(samplers->samplerForDesc(desc, sampler), kKXNoError) << i;
        made.push_back(sampler);
    }
    const auto* first = static_cast<KXDXSampler*>(made[0].get());
    const auto* second = static_cast<KXDXSampler*>(made[1].get());
    EXPECT_NE(first->shaderVisibleDescHdl().ptr, 0u);
    EXPECT_GT(second->shaderVisibleDescHdl().ptr, first->shaderVisibleDescHdl().ptr);

    KXGPUSamplerDesc beyond;
    // No earlier description used 100, so this one would need a slot of its own and the heap has
    // none left.
    beyond.maxLod = 100;
    std::shared_ptr<KXGPUSampler> refused;
    EXPECT_EQ(samplers->samplerForDesc(beyond, refused), kKXErrBadData);
    KXGPUSamplerDesc cached;
    // Equals the first description made in the loop, so a full heap does not matter: the cached
    // object itself comes back, as the pointer comparison shows.
    cached.maxLod = 1;
    std::shared_ptr<KXGPUSampler> again;
    ASSERT_EQ(samplers->samplerForDesc(cached, again), kKXNoError);
    EXPECT_EQ(again, made[0]);
}

TEST_F(DirectXTest, SamplerDescriptionsBecomeDirect3DSamplers)
{
    using Filter = KXGPUSamplerDesc::Filter;
    using Address = KXGPUSamplerDesc::AddressMode;
    const struct {
        Filter min;
        Filter mag;
        // The Direct3D filter value adds 0x10 for linear minification, 0x4 for linear
        // magnification and 0x1 for linear blending between mips. NearestMipmapLinear with a
        // linear mag filter gives 0x4 + 0x1 = 0x5. A min filter that names no mip mode leaves the
        // mip bit clear, as in 0x10.
        uint32_t filter;
    } filters[] = {
        {Filter::LinearMipmapLinear, Filter::Linear, 0x15},
        {Filter::Nearest, Filter::Nearest, 0x0},
        {Filter::Linear, Filter::Nearest, 0x10},
        {Filter::NearestMipmapLinear, Filter::Linear, 0x5},
        {Filter::NearestMipmapNearest, Filter::Nearest, 0x0},
    };
    KXDXSampler sampler;
    EXPECT_EQ(sampler.initialize(nullptr, {}), kKXErrBadData);
    for (const auto& entry : filters) {
        KXGPUSamplerDesc desc;
        desc.minFilter = entry.min;
        desc.magFilter = entry.mag;
        KXDXSampler made;
        ASSERT_EQ(made.initialize(mDevice, desc), kKXNoError);
        EXPECT_EQ(uint32_t(made.samplerDesc().Filter), entry.filter);
    }

    KXGPUSamplerDesc desc;
    desc.addressModeU = Address::ClampToBorder;
    desc.addressModeV = Address::MirrorClampToEdge;
    // 9 is not a named address mode; such a value falls back to wrapping.
    desc.addressModeW = Address(9);
    desc.borderColor = KXGPUSamplerDesc::BorderColor::OpaqueWhite;
    KXDXSampler made;
    ASSERT_EQ(made.initialize(mDevice, desc), kKXNoError);
    const D3D12_SAMPLER_DESC native = made.samplerDesc();
    EXPECT_EQ(native.AddressU, D3D12_TEXTURE_ADDRESS_MODE_BORDER);
    EXPECT_EQ(native.AddressV, D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE);
    EXPECT_EQ(native.AddressW, D3D12_TEXTURE_ADDRESS_MODE_WRAP);
    EXPECT_EQ(native.BorderColor[0], 1.0f);
    EXPECT_EQ(native.BorderColor[3], 1.0f);
    // The description left maxLod at its default, which becomes the largest float and so puts no
    // upper limit on the mip level.
    EXPECT_EQ(native.MaxLOD, D3D12_FLOAT32_MAX);
    EXPECT_EQ(native.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
}

TEST(DirectXErrors, ResultsHaveTheirNames)
{
    const struct {
        // Kept unsigned because HRESULT is a signed 32-bit type, and failure codes such as
        // 0x80004005 would be narrowing errors in a braced list. The cast is made at the call.
        uint32_t result;
        const char* name;
    } cases[] = {
        {0x00000000, "S_OK"},
        {0x80004005, "E_FAIL"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80070057, "E_INVALIDARG"},
        {0x887A0001, "DXGI_ERROR_INVALID_CALL"},
        {0x887A0005, "DXGI_ERROR_DEVICE_REMOVED"},
        {0x887A0006, "DXGI_ERROR_DEVICE_HUNG"},
        {0x887A0007, "DXGI_ERROR_DEVICE_RESET"},
        {0x887A0020, "DXGI_ERROR_DRIVER_INTERNAL_ERROR"},
        {0x80004001, "unknown HRESULT"},
    };
    // The last entry, 0x80004001, is a genuine Windows code that the lookup does not name, so it
    // checks the fallback text.
    for (const auto& entry : cases)
        EXPECT_STREQ(KXDXDevice::dxErrorName(HRESULT(entry.result)), entry.name);
}
