/*
 * Implements the Direct3D 12 device: it builds the managers, descriptor heaps and command queues,
 * and makes images, buffers, views and contexts. initialize() starts the job queues last, because
 * runJob() submits to the command queues made just before. The recording and copying methods only
 * write commands into a list that the caller passes; the GPU carries them out once that list is
 * submitted to a queue, as runJob() does. Buffers carry their resource state with them, and
 * recordBufferCopy() reads and updates it at recording time. Teardown stops the job queues before
 * it releases the contexts and managers.
 */
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXContext.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/Direct3D/KXDXImageInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXMipMaps.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipeline.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipelineCache.h"
#include "Common/KXCoreImage/Direct3D/KXDXRenderTargetHeap.h"
#include "Common/KXCoreImage/Direct3D/KXDXSamplerMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXSemaphore.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderDescHeap.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVisibleDescHeapPool.h"
#include "Common/KXCoreImage/Direct3D/KXDXTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// Counted in bytes, not characters, and without a terminating null.
constexpr uint32_t kMaxNameLength = 255;

// Converts by the current C locale and stops at the first character that the locale can't express,
// keeping what came before. A multibyte character that would pass the limit is dropped whole: at
// 254 bytes, a two-byte character ends the name.
std::string narrowName(const std::wstring& wide)
{
    std::string name;
    for (const wchar_t c : wide) {
        if (name.size() >= kMaxNameLength)
            break;
        char bytes[MB_LEN_MAX] {};
        std::mbstate_t state {};
        const size_t length = std::wcrtomb(bytes, c, &state);
        if (length == size_t(-1) || name.size() + length > kMaxNameLength)
            break;
        name.append(bytes, length);
    }
    return name;
}

// Direct3D 12 accepts a buffer only in this form: one row, one slice, one level, one sample, no
// format and a row-major layout, with the size in bytes as the width.
D3D12_RESOURCE_DESC bufferDesc(uint64_t size, D3D12_RESOURCE_FLAGS flags)
{
    D3D12_RESOURCE_DESC desc {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_UNKNOWN;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    desc.Flags = flags;
    return desc;
}

} // namespace

// What sets one sort of buffer apart from another in createBuffer(). Heap and state depend on each
// other: an upload heap demands GENERIC_READ at creation, and a readback heap COPY_DEST.
struct KXDXDevice::BufferKind {
    D3D12_HEAP_TYPE heap;
    D3D12_RESOURCE_FLAGS flags;
    D3D12_RESOURCE_STATES state;
    KXGPUBufferUsage usage;
    KXGPUMemoryClass memory;
};

// Only takes over its arguments; the work that can fail is left to initialize(), which can return
// a status.
KXDXDevice::KXDXDevice(KXDXAdapterDesc desc, KXDXPtr<ID3D12Device> device, bool debug)
    : mDesc(std::move(desc))
    , mDevice(std::move(device))
    , mDebug(debug)
{
}

KXDXDevice::~KXDXDevice()
{
    // The queues go first, as their jobs may use the contexts and managers released below. After a
    // successful shutdown() both are already gone and this does nothing.
    stopQueues();
    mMainThreadContext.reset();
    mInpaintContext.reset();
    if (mTransferMgr)
        mTransferMgr->shutdown();
    mTransferMgr.reset();
    mMipMaps.reset();
    mMemoryMgr.reset();
    mPipelineCache.reset();
    mSamplerMgr.reset(); // Samplers go first, as they point to the device.
}

// Lets a failing call report and return in one statement. The HRESULT itself becomes the error
// code, so callers can get system codes besides the kKXErr values.
int KXDXDevice::failed(HRESULT result, const char* file, int line)
{
    reportGPUFailure(int(result), file, line);
    KXLogGetDebugAssert();
    return int(result);
}

// Reads the adapter description rather than mName, so it works before initialize(). The text is
// cut to size - 1 bytes to leave room for the terminating null.
void KXDXDevice::name(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    const std::string text = narrowName(mDesc.description);
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void KXDXDevice::driverVersionStrings(uint32_t vendorId, uint64_t userModeDriverVersion, std::string& driverVersion,
                                      std::string& vendorDriverVersion)
{
    // The version holds four 16-bit parts, the highest first: 0x001F0000000F1403 reads as
    // 31.0.15.5123.
    const uint32_t high = uint32_t(userModeDriverVersion >> 32);
    const uint32_t low = uint32_t(userModeDriverVersion);
    driverVersion = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16)
                  + "." + std::to_string(low & 0xFFFF);
    vendorDriverVersion = driverVersion;
    constexpr uint32_t kNVIDIA = 0x10DE;
    if (vendorId == kNVIDIA) {
        // This vendor's own number is the last digit of the third part followed by the fourth
        // part, split before the last two digits: 15 and 5123 give x = 5123 + 5 * 10000 = 55123,
        // hence 551.23.
        const uint32_t x = (low & 0xFFFF) + ((low >> 16) % 10) * 10000;
        vendorDriverVersion = std::to_string(x / 100) + "." + std::to_string(x % 100);
    }
}

// The answer depends on the shader compiler alone, not on the state of the device, so it can be
// asked before initialize().
bool KXDXDevice::canRunKernels() const
{
    return KXDXShaderCompiler::compilerAvailable();
}

// A failing step returns at once and leaves the members made so far. The destructor copes with
// such a half-built device, since it tests the pointers that it calls through and resetting a null
// one does nothing.
int KXDXDevice::initialize(const KXQtPath& cacheFolder)
{
    KX_REQUIRE(mDevice, kKXErrBadData);
    mName = narrowName(mDesc.description);
    if (mDebug) {
        // This platform's Direct3D has no debug layer and so no info queue; the device then runs without one.
        auto [iid, out] = KXDXOut(mInfoQueue);
        if (FAILED(mDevice->QueryInterface(iid, out)))
            mInfoQueue.reset();
        if (mInfoQueue) {
            // From here on a message of this severity breaks into the debugger at the call that
            // caused it.
            if (const HRESULT result = mInfoQueue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_WARNING, TRUE);
                FAILED(result))
                return failed(result, __FILE_NAME__, __LINE__);
            if (const HRESULT result = mInfoQueue->SetBreakOnSeverity(D3D12_MESSAGE_SEVERITY_ERROR, TRUE);
                FAILED(result))
                return failed(result, __FILE_NAME__, __LINE__);
            // Both messages can come up in normal running: the first when a pipeline library lacks
            // the name asked for, the second when a target is cleared to another colour than the
            // one given at its creation. Denied at storage, they don't trigger the breaks set
            // above.
            D3D12_MESSAGE_ID denied[] = {D3D12_MESSAGE_ID_LOADPIPELINE_NAMENOTFOUND,
                                         D3D12_MESSAGE_ID_CLEARRENDERTARGETVIEW_MISMATCHINGCLEARVALUE};
            D3D12_INFO_QUEUE_FILTER filter {};
            filter.DenyList.NumIDs = UINT(std::size(denied));
            filter.DenyList.pIDList = denied;
            if (const HRESULT result = mInfoQueue->AddStorageFilterEntries(&filter); FAILED(result))
                return failed(result, __FILE_NAME__, __LINE__);
        }
    }
    initializeTextureSupportCache();

    // The memory manager comes before the parts below, so that a buffer made through
    // createBuffer() while they initialise can be registered with it.
    mMemoryMgr = std::make_unique<KXDXMemoryMgr>(this);
    KX_TRY(mMemoryMgr->initialize());
    mPipelineCache = std::make_unique<KXDXPipelineCache>(this);
    KX_TRY(mPipelineCache->setCacheFolder(cacheFolder));
    mShaderDescHeap = std::make_unique<KXDXShaderDescHeap>();
    KX_TRY(mShaderDescHeap->initialize(this, kConstantBuffersPerHeap, kTextureViewsPerHeap));
    mShaderVisiblePool = std::make_unique<KXDXShaderVisibleDescHeapPool>();
    KX_TRY(mShaderVisiblePool->initialize(this, kShaderVisiblePerHeap));
    mMipMaps = std::make_unique<KXDXMipMaps>();
    KX_TRY(mMipMaps->initialize(this));
    mRenderTargetHeap = std::make_unique<KXDXRenderTargetHeap>();
    KX_TRY(mRenderTargetHeap->initialize(this, kRenderTargetViewsPerHeap));
    mSamplerMgr = std::make_unique<KXDXSamplerMgr>();
    KX_TRY(mSamplerMgr->initialize(this));
    mTransferMgr = std::make_unique<KXGPUTransferMgr>(this);
    KX_TRY(mTransferMgr->initialize());

    // Zeroed, the description asks for a direct queue of normal priority; for the compute queue
    // only the type changes.
    D3D12_COMMAND_QUEUE_DESC queueDesc {};
    auto [graphicsIID, graphicsOut] = KXDXOut(mGraphicsQueue);
    if (const HRESULT result = mDevice->CreateCommandQueue(&queueDesc, graphicsIID, graphicsOut); FAILED(result))
        return failed(result, __FILE_NAME__, __LINE__);
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_COMPUTE;
    auto [computeIID, computeOut] = KXDXOut(mComputeQueue);
    if (const HRESULT result = mDevice->CreateCommandQueue(&queueDesc, computeIID, computeOut); FAILED(result))
        return failed(result, __FILE_NAME__, __LINE__);

    // The job queues start once both command queues exist, because runJob() refuses a role whose
    // command queue is null.
    KX_TRY(startQueue(KXGPUQueueRole::Graphics, mGraphicsJobQueue));
    KX_TRY(startQueue(KXGPUQueueRole::Compute, mComputeJobQueue));
    return kKXNoError;
}

// The queue is stored before it starts, so after a failed startup stopQueues() still finds it and
// shuts it down.
int KXDXDevice::startQueue(KXGPUQueueRole role, std::unique_ptr<KXGPUQueue>& queue)
{
    queue = std::make_unique<KXDXQueue>();
    return KX_LOGGED(queue->startup(this, role));
}

// Unlike shutdown(), goes on to the graphics queue when the compute queue fails, and drops both
// either way. If both fail, the compute status is the one returned.
int KXDXDevice::stopQueues()
{
    const int computeStatus = mComputeJobQueue ? KX_LOGGED(mComputeJobQueue->shutdown()) : kKXNoError;
    const int graphicsStatus = mGraphicsJobQueue ? KX_LOGGED(mGraphicsJobQueue->shutdown()) : kKXNoError;
    mComputeJobQueue.reset();
    mGraphicsJobQueue.reset();
    return computeStatus != kKXNoError ? computeStatus : graphicsStatus;
}

// Stops at the first failure; what it didn't reach stays for a later call or for the destructor.
// The cache is saved first, so a failed save leaves both queues running. Each queue is dropped
// once it has shut down, so a repeated call skips it.
int KXDXDevice::shutdown()
{
    if (mPipelineCache)
        KX_TRY(mPipelineCache->saveCache());
    if (mComputeJobQueue) {
        KX_TRY(mComputeJobQueue->shutdown());
        mComputeJobQueue.reset();
    }
    if (mGraphicsJobQueue) {
        KX_TRY(mGraphicsJobQueue->shutdown());
        mGraphicsJobQueue.reset();
    }
    return kKXNoError;
}

KXGPUPipelineCache* KXDXDevice::pipelineCache()
{
    return mPipelineCache.get();
}

KXGPUMemoryMgr* KXDXDevice::memoryMgr()
{
    return mMemoryMgr.get();
}

KXGPUMipMaps* KXDXDevice::mipMaps()
{
    return mMipMaps.get();
}

// The limits are those of Direct3D from feature level 11.0 on, written in rather than queried. A
// format counts as supported when it has a DXGI counterpart; the device isn't asked about it
// either.
void KXDXDevice::initializeTextureSupportCache()
{
    mMax1DTextureSize = 16384;
    mMax2DTextureSize = 16384;
    mMax3DTextureSize = 2048;
    for (uint32_t index = 0; index < kKXGPUFormatCount; ++index) {
        const auto format = KXGPUFormat(index);
        mFormatSupport[index] = format != KXGPUFormat::Unknown && GPUFormatToDXFormat(format) != DXGI_FORMAT_UNKNOWN;
    }
}

DXGI_FORMAT KXDXDevice::GPUFormatToDXFormat(KXGPUFormat format)
{
    return DXGI_FORMAT(KXGPUFormatToDXGIFormat(format));
}

KXGPUFormat KXDXDevice::DXFormatToGPUFormat(DXGI_FORMAT format)
{
    return KXGPUFormatFromDXGIFormat(uint32_t(format));
}

// A depth other than 0 makes the image 3-D, else a height other than 0 makes it 2-D, else it is
// 1-D; createImage() picks the dimension by the same rule. A size of {4096, 4096, 1} is therefore
// 3-D and fails the limit of 2048, while {4096, 4096, 0} is 2-D and fits.
bool KXDXDevice::supportsTexture(const KXGPUImageInfoParams& params) const
{
    const _KXVec3 size = params.size();
    const int64_t width = std::max(size.x, 0);
    const int64_t height = std::max(size.y, 1);
    const int64_t depth = std::max(size.z, 0);
    const auto format = uint32_t(params.validTextureFormat());
    // The range test must come before mFormatSupport is indexed. A negative width was clamped to 0
    // above, so it is refused here together with an empty one.
    if (format >= kKXGPUFormatCount || !mFormatSupport[format] || width == 0 || size.z < 0)
        return false;
    if (depth != 0) {
        const auto limit = int64_t(mMax3DTextureSize);
        return width <= limit && height <= limit && depth <= limit;
    }
    if (size.y != 0)
        return width <= int64_t(mMax2DTextureSize) && height <= int64_t(mMax2DTextureSize);
    return width <= int64_t(mMax1DTextureSize);
}

// A GPU that shares its memory with the CPU reports UMA. A failed query, like a missing device,
// counts as not discrete.
bool KXDXDevice::isDiscrete() const
{
    D3D12_FEATURE_DATA_ARCHITECTURE architecture {};
    return mDevice
        && SUCCEEDED(mDevice->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture)))
        && !architecture.UMA;
}

int KXDXDevice::memoryInfo(uint64_t&, uint64_t&) const
{
    // The budget and usage come from the adapter's video memory query, which only DXGI offers.
    return KX_NOT_BUILT("adapter memory budgets through DXGI");
}

KXGPUDeviceGraphicsHardwareVersion KXDXDevice::graphicsHardwareVersion() const
{
    // The query answers with the highest level of this list that the device supports, so a newer
    // level has to be added here before it can be reported.
    static constexpr D3D_FEATURE_LEVEL kLevels[] = {
        D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_11_1,
        D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
        D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
    };
    D3D12_FEATURE_DATA_FEATURE_LEVELS levels {};
    levels.NumFeatureLevels = UINT(std::size(kLevels));
    levels.pFeatureLevelsRequested = kLevels;
    if (!mDevice || FAILED(mDevice->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof(levels))))
        return {};
    const uint32_t level = levels.MaxSupportedFeatureLevel;
    if (level < D3D_FEATURE_LEVEL_9_1)
        return {1, 0, 0};
    // 12.1 heads the list above, so this is the highest version that the method gives.
    if (level >= D3D_FEATURE_LEVEL_12_1)
        return {12, 1, 0};
    // A feature level keeps its major number in bits 12 to 15 and its minor number in bits 8 to
    // 11. Level 11.1 is 0xB100: shifted by 12 it gives 11, and 0xB1 & 0xF gives 1.
    return {level >> 12, (level >> 8) & 0xF, 0};
}

// The caller gets a context only after it has initialised; on failure the pointer is null. The
// context keeps a bare pointer to the device, so the device must outlive its use.
int KXDXDevice::createContext(std::shared_ptr<KXGPUContext>& context)
{
    context.reset();
    auto created = std::make_shared<KXDXContext>();
    KX_TRY(created->initialize(this));
    context = std::move(created);
    return kKXNoError;
}

// Creates the context on the first request and hands out the same one afterwards. A failed
// creation leaves the slot null, so the next request tries again.
int KXDXDevice::sharedContext(std::shared_ptr<KXGPUContext>& shared, std::shared_ptr<KXGPUContext>& context)
{
    if (!shared)
        KX_TRY(createContext(shared));
    context = shared;
    return kKXNoError;
}

int KXDXDevice::makeMainThreadContext(std::shared_ptr<KXGPUContext>& context)
{
    return sharedContext(mMainThreadContext, context);
}

int KXDXDevice::makeInpaintContext(std::shared_ptr<KXGPUContext>& context)
{
    return sharedContext(mInpaintContext, context);
}

std::unique_ptr<KXGPUPipeline> KXDXDevice::createPipelineInstance()
{
    return std::make_unique<KXDXPipeline>(this);
}

std::shared_ptr<KXGPUImage> KXDXDevice::createImageInstance()
{
    return std::make_shared<KXDXImage>(this);
}

// Records the copy alone; the buffer holds the pixels only after the GPU has run the list. Image
// and buffer must belong to this back end, since the casts give null for others and the call then
// fails.
int KXDXDevice::recordImageDownload(const KXGPUNativeCmdBufferHdl& cmdBuffer, KXGPUImage* image, _KXRect rect,
                                    const std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    auto* list = static_cast<ID3D12GraphicsCommandList*>(cmdBuffer.cmdBuffer);
    auto* source = dynamic_cast<KXDXImage*>(image);
    auto* target = dynamic_cast<KXDXBufferInfo*>(buffer.get());
    KX_REQUIRE(list && source && source->nativeResource() && target && target->resource(), kKXErrBadData);
    const _KXVec3 extent = source->extent();
    // A height of 0 counts as one row, the way copyImageToBuffer() takes it. The 64-bit type keeps
    // the sum with rect.y below from overflowing and slipping under the limit.
    const int64_t rows = std::max(rect.height, 1);
    // An empty rectangle copies the whole image; any other must lie inside it, or the copy would read past its edge.
    KX_REQUIRE(KXRectEmpty(rect)
                   || (rect.x >= 0 && rect.y >= 0 && int64_t(rect.x) + rect.width <= extent.x
                       && rect.y + rows <= std::max(extent.y, 1)),
               kKXErrBadData);

    // The image's record of its state is kept: the copy returns it to that state.
    const D3D12_RESOURCE_STATES resting = source->imageState();
    // A transition barrier must change the state, so an image already in COPY_SOURCE gets none,
    // neither here nor after the copy.
    if (resting != D3D12_RESOURCE_STATE_COPY_SOURCE)
        transition(list, source->nativeResource(), resting, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const int status = copyImageToBuffer(list, source->nativeResource(), rect, target->resource());
    // Recorded even when the copy was refused, because the first barrier is already in the list
    // and the image must end in the state on its record.
    if (resting != D3D12_RESOURCE_STATE_COPY_SOURCE)
        transition(list, source->nativeResource(), D3D12_RESOURCE_STATE_COPY_SOURCE, resting);
    return KX_LOGGED(status);
}

int KXDXDevice::createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore)
{
    auto created = std::make_shared<KXDXSemaphore>();
    KX_TRY(created->initialize(this));
    semaphore = std::move(created);
    return kKXNoError;
}

// On success the caller takes over the reference that detach() gives up; on failure info stays
// null.
int KXDXDevice::createImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info)
{
    info = nullptr;
    KX_REQUIRE(supportsTexture(params), kKXErrUnsupported);
    const _KXVec3 size = params.size();
    D3D12_RESOURCE_DESC desc {};
    // supportsTexture() has already refused a width of 0, so the last case isn't reached.
    desc.Dimension = size.z != 0 ? D3D12_RESOURCE_DIMENSION_TEXTURE3D
                   : size.y != 0 ? D3D12_RESOURCE_DIMENSION_TEXTURE2D
                   : size.x != 0 ? D3D12_RESOURCE_DIMENSION_TEXTURE1D
                                 : D3D12_RESOURCE_DIMENSION_UNKNOWN;
    desc.Width = uint64_t(size.x);
    desc.Height = UINT(size.y);
    desc.DepthOrArraySize = UINT16(size.z != 0 ? size.z : 1);
    desc.MipLevels = UINT16(params.mipLevels());
    desc.Format = GPUFormatToDXFormat(params.validTextureFormat());
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    // Each image may be a render target, which the clear value below needs: Direct3D takes one
    // only for render targets and depth buffers. Unordered access is added for storage binding and
    // also for an image with more than one mip level.
    desc.Flags = params.storageBinding() || params.mipLevels() > 1
                   ? D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS
                   : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;

    // Clears to this colour are the fastest. Clears to another colour still work, and initialize()
    // filters out the warning that they cause.
    D3D12_CLEAR_VALUE clear {};
    clear.Format = desc.Format;
    const _KXVec4F& color = params.clearColor();
    clear.Color[0] = color.x;
    clear.Color[1] = color.y;
    clear.Color[2] = color.z;
    clear.Color[3] = color.w;

    // Committed resources stand in for a sub-allocator, which this platform lacks.
    D3D12_HEAP_PROPERTIES heap {};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    auto created = KXMakeShared<KXDXImageInfo>();
    auto [iid, out] = KXDXOut(created->resourceRef());
    if (const HRESULT result = mDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                                D3D12_RESOURCE_STATE_COMMON, &clear, iid, out);
        FAILED(result))
        return failed(result, __FILE_NAME__, __LINE__);

    // The allocated size is the sum of all mip levels as laid out for copying, with rows padded to
    // 256 bytes, and not the size of the heap allocation.
    UINT64 total = 0;
    mDevice->GetCopyableFootprints(&desc, 0, desc.MipLevels, 0, nullptr, nullptr, nullptr, &total);
    created->describe(params);
    created->setAllocatedSize(total);
    // Layout and native state must both match the COMMON state passed at creation, since a barrier
    // has to start from the state that the resource is really in.
    created->setLayout(KXGPULayoutFromD3D12ResourceState(D3D12_RESOURCE_STATE_COMMON));
    created->setNativeState(D3D12_RESOURCE_STATE_COMMON);
    created->setContentInitialized(false);
    created->setOwnsNativeImage(true);
    info = created.detach();
    return kKXNoError;
}

// The shared body of the buffer methods below. The output pointer changes only on success, and the
// memory manager is given a bare pointer, not a share in the ownership.
int KXDXDevice::createBuffer(uint64_t size, const BufferKind& kind, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    KX_REQUIRE(mDevice && size > 0, kKXErrBadData);
    const D3D12_RESOURCE_DESC desc = bufferDesc(size, kind.flags);
    D3D12_HEAP_PROPERTIES heap {};
    heap.Type = kind.heap;
    auto created = std::make_shared<KXDXBufferInfo>();
    auto [iid, out] = KXDXOut(created->resourceRef());
    if (const HRESULT result
        = mDevice->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, kind.state, nullptr, iid, out);
        FAILED(result))
        return failed(result, __FILE_NAME__, __LINE__);
    created->setSize(size);
    created->setAllocatedSize(size);
    created->setUsage(kind.usage);
    created->setMemoryClass(kind.memory);
    // The first barrier that recordBufferCopy() records for this buffer starts from here, so it
    // must be the state given to CreateCommittedResource().
    created->setState(kind.state);
    if (KXGPUMemoryMgr* manager = memoryMgr())
        manager->registerBuffer(created.get());
    buffer = std::move(created);
    return kKXNoError;
}

// Buffers on an upload heap must stay in GENERIC_READ for life. That state includes COPY_SOURCE,
// so recordBufferCopy() can read from one without a barrier. The bool has no effect here.
int KXDXDevice::createUploadBuffer(uint64_t size, bool, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    return createBuffer(size,
                        {D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ,
                         KXGPUBufferUsage::Upload, KXGPUMemoryClass::Upload},
                        buffer);
}

// A readback buffer must stay in COPY_DEST, which is why recordImageDownload() records no barrier
// for its target.
int KXDXDevice::createDownloadBuffer(uint64_t size, bool, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    return createBuffer(size,
                        {D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST,
                         KXGPUBufferUsage::Download, KXGPUMemoryClass::Readback},
                        buffer);
}

// Starts in COMMON; recordBufferCopy() later moves it to the state that its usage calls for. The
// unordered access flag allows compute shaders to write to it.
int KXDXDevice::createDeviceBufferVertex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    return createBuffer(size,
                        {D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                         D3D12_RESOURCE_STATE_COMMON, KXGPUBufferUsage::Vertex, KXGPUMemoryClass::DeviceLocal},
                        buffer);
}

// The same resource as a vertex buffer with another usage. The usage must be set before
// recordBufferCopy() runs, which picks the final state by it.
int KXDXDevice::createDeviceBufferIndex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    KX_TRY(createDeviceBufferVertex(size, buffer));
    buffer->setUsage(KXGPUBufferUsage::Index);
    return kKXNoError;
}

int KXDXDevice::createDeviceBufferUniform(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    KX_TRY(createDeviceBufferVertex(size, buffer));
    buffer->setUsage(KXGPUBufferUsage::Uniform);
    return kKXNoError;
}

// Covers all subresources at once, so they must all be in the before state when the GPU reaches
// this point. The two states must differ, which recordImageDownload() and recordBufferCopy() test
// first.
void KXDXDevice::transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                            D3D12_RESOURCE_STATES after) const
{
    D3D12_RESOURCE_BARRIER barrier {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    list->ResourceBarrier(1, &barrier);
}

// Copies from the start of one buffer to the start of the other, and both must hold size bytes.
// The source gets no barrier, so a copy must already be able to read it, as it can an upload
// buffer. The destination's state is updated while recording, so lists that touch the same buffer
// must run in the order of their recording.
int KXDXDevice::recordBufferCopy(const KXGPUNativeCmdBufferHdl& cmdBuffer, uint64_t size,
                                 const std::shared_ptr<KXGPUBufferInfo>& source,
                                 const std::shared_ptr<KXGPUBufferInfo>& destination)
{
    auto* list = static_cast<ID3D12GraphicsCommandList*>(cmdBuffer.cmdBuffer);
    auto* from = dynamic_cast<KXDXBufferInfo*>(source.get());
    auto* to = dynamic_cast<KXDXBufferInfo*>(destination.get());
    KX_REQUIRE(list && from && to && from->resource() && to->resource(), kKXErrBadData);
    if (to->state() != D3D12_RESOURCE_STATE_COPY_DEST) {
        transition(list, to->resource(), to->state(), D3D12_RESOURCE_STATE_COPY_DEST);
        to->setState(D3D12_RESOURCE_STATE_COPY_DEST);
    }
    list->CopyBufferRegion(to->resource(), 0, from->resource(), 0, size);

    D3D12_RESOURCE_STATES target;
    // The usage decides where the buffer rests after the copy. A new vertex buffer goes from
    // COMMON to COPY_DEST to VERTEX_AND_CONSTANT_BUFFER, and the next copy into it starts from
    // there. Vertex and uniform buffers share a case because Direct3D 12 has one state for both.
    switch (to->usage()) {
    case KXGPUBufferUsage::Vertex:
    case KXGPUBufferUsage::Uniform: target = D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER; break;
    case KXGPUBufferUsage::Index: target = D3D12_RESOURCE_STATE_INDEX_BUFFER; break;
    default: return KX_LOGGED(kKXErrNotImplemented);
    }
    if (to->state() != target) {
        transition(list, to->resource(), to->state(), target);
        to->setState(target);
    }
    return kKXNoError;
}

// The size is that of level 0: the description holds mipLevel + 1 levels, and the runtime works
// out the size of the last one. A height or depth below 1 counts as 1, so a 1-D image is measured
// as a 2-D one with a single row.
int KXDXDevice::uploadLayoutForImage(KXGPUFormat format, _KXVec3 size, uint32_t mipLevel, uint64_t& rowPitch,
                                     uint64_t& totalBytes) const
{
    rowPitch = 0;
    totalBytes = 0;
    const DXGI_FORMAT dxFormat = GPUFormatToDXFormat(format);
    KX_REQUIRE(dxFormat != DXGI_FORMAT_UNKNOWN && mDevice, kKXErrBadData);
    D3D12_RESOURCE_DESC desc {};
    desc.Dimension = std::max(1, size.z) > 1 ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = uint64_t(std::max(1, size.x));
    desc.Height = UINT(std::max(1, size.y));
    desc.DepthOrArraySize = UINT16(std::max(1, size.z));
    desc.MipLevels = UINT16(mipLevel + 1);
    desc.Format = dxFormat;
    desc.SampleDesc.Count = 1;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint {};
    UINT rows = 0;
    UINT64 total = 0;
    // At 4 bytes per pixel, level 1 of a 100 x 50 image is 50 x 25. Its rows of 200 bytes get a
    // pitch of 256, so total is 24 * 256 + 200 = 6344, and the padded result below is 25 * 256 =
    // 6400.
    mDevice->GetCopyableFootprints(&desc, mipLevel, 1, 0, &footprint, &rows, nullptr, &total);
    rowPitch = footprint.Footprint.RowPitch;
    // The footprint leaves the last row unpadded; whoever fills the buffer writes whole rows.
    totalBytes = total == ~UINT64 {0} ? total : std::max<uint64_t>(total, rowPitch * rows * footprint.Footprint.Depth);
    // The runtime answers with a total of all ones for a description that it can't lay out. That
    // value is passed on unchanged above so that it is refused here.
    KX_REQUIRE(rowPitch != 0 && totalBytes != 0 && totalBytes != ~UINT64 {0}, kKXErrBadData);
    return kKXNoError;
}

// Records a copy from the start of the buffer into level 0 of the image, with offset as the
// position in the image. An extent of 0 takes the image's own size on that axis. No barrier is
// recorded, so the image must already be in a state that a copy can write to.
int KXDXDevice::copyBufferToImage(ID3D12GraphicsCommandList* list, ID3D12Resource* buffer, ID3D12Resource* image,
                                  _KXVec3 offset, _KXVec3 extent)
{
    KX_REQUIRE(list && buffer && image, kKXErrBadData);
    D3D12_RESOURCE_DESC desc = KXDXResourceDesc(image);
    if (extent.x > 0)
        desc.Width = uint64_t(extent.x);
    if (extent.y > 0)
        desc.Height = UINT(extent.y);
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D && extent.z > 0)
        desc.DepthOrArraySize = UINT16(extent.z);
    desc.MipLevels = 1;

    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint {};
    UINT64 total = 0;
    // The footprint describes the region and not the whole image: 64 pixels of 4 bytes give a
    // pitch of 256 however wide the image is. The rows in the buffer must be laid out with this
    // pitch.
    mDevice->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    const D3D12_RESOURCE_DESC bufferDescription = KXDXResourceDesc(buffer);
    KX_REQUIRE(bufferDescription.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && bufferDescription.Width >= total,
               kKXErrBadData);

    D3D12_TEXTURE_COPY_LOCATION source {};
    source.pResource = buffer;
    source.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    source.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION destination {};
    destination.pResource = image;
    destination.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    destination.SubresourceIndex = 0;

    const bool oneDimensional = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D;
    D3D12_BOX box {};
    // Without a box the whole footprint is copied. The box is in the buffer's coordinates and its
    // far edges are exclusive: an extent of {64, 32, 0} gives 0 to 64, 0 to 32 and 0 to 1, and an
    // offset of {16, 8, 0} puts that at columns 16 to 80 and rows 8 to 40 of the image.
    const bool useBox = extent.x > 0 && (extent.y >= 1 || oneDimensional);
    if (useBox) {
        box.right = UINT(extent.x);
        box.bottom = oneDimensional && extent.y < 1 ? 1 : UINT(extent.y);
        box.back = extent.z > 0 ? UINT(extent.z) : 1;
    }
    list->CopyTextureRegion(&destination, UINT(offset.x), UINT(offset.y), UINT(offset.z), &source,
                            useBox ? &box : nullptr);
    return kKXNoError;
}

// The reverse of copyBufferToImage(): level 0 of the image, or a rectangle of it, goes to the
// start of the buffer. recordImageDownload() puts the image in COPY_SOURCE and checks the
// rectangle against its extent first; neither is done here.
int KXDXDevice::copyImageToBuffer(ID3D12GraphicsCommandList* list, ID3D12Resource* image, _KXRect rect,
                                  ID3D12Resource* buffer)
{
    KX_REQUIRE(list && image && buffer, kKXErrBadData);
    D3D12_RESOURCE_DESC desc = KXDXResourceDesc(image);
    D3D12_BOX box {};
    const bool useBox = !KXRectEmpty(rect);
    if (useBox) {
        const UINT height = rect.height == 0 ? 1 : UINT(rect.height);
        desc.Width = uint64_t(rect.width);
        desc.Height = height;
        // A rectangle at (10, 20) of 64 x 32 pixels gives columns 10 to 74 and rows 20 to 52, far
        // edges excluded. The width and height set above shrink the footprint to match, so the
        // rectangle's first pixel lands at offset 0.
        box = {UINT(rect.x), UINT(rect.y), 0, UINT(rect.x + rect.width), UINT(rect.y) + height, 1};
    }
    desc.MipLevels = 1;
    // For 1-D and 2-D images this field counts array slices, and subresource 0 belongs to the
    // first slice alone.
    if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE3D)
        desc.DepthOrArraySize = 1;

    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint {};
    UINT64 total = 0;
    mDevice->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    // A buffer that can't hold the rows would be written past its end.
    const D3D12_RESOURCE_DESC bufferDescription = KXDXResourceDesc(buffer);
    KX_REQUIRE(bufferDescription.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && total != ~UINT64 {0}
                   && bufferDescription.Width >= total,
               kKXErrBadData);

    D3D12_TEXTURE_COPY_LOCATION destination {};
    destination.pResource = buffer;
    destination.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    destination.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION source {};
    source.pResource = image;
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    source.SubresourceIndex = 0;
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, useBox ? &box : nullptr);
    return kKXNoError;
}

// Returns once the work is queued, not when the GPU has done it; completion shows in the signalled
// semaphores. Submissions run in their order in the job, and a failure midway leaves the earlier
// ones on the queue.
int KXDXDevice::runJob(KXGPUQueueRole role, const std::shared_ptr<KXGPUJob>& job)
{
    KX_REQUIRE(job, kKXErrBadData);
    ID3D12CommandQueue* queue = role == KXGPUQueueRole::Graphics ? mGraphicsQueue.get()
                              : role == KXGPUQueueRole::Compute  ? mComputeQueue.get()
                                                                 : nullptr;
    KX_REQUIRE(queue, kKXErrBadData);
    job->accumulateElapsed();
    for (const KXGPUSubmission& submission : job->submissions()) {
        // The GPU queue does the waiting, so the calling thread goes on at once. Lists queued
        // afterwards hold until the fence reaches the value.
        for (const auto& [semaphore, value] : submission.waitSemaphores) {
            auto* fence = static_cast<ID3D12Fence*>(semaphore->nativeHandle());
            if (const HRESULT result = queue->Wait(fence, value); FAILED(result))
                return failed(result, __FILE_NAME__, __LINE__);
        }
        ID3D12CommandList* lists[] = {static_cast<ID3D12GraphicsCommandList*>(
            submission.cmdBuffer ? submission.cmdBuffer->nativeCmdBuffer().cmdBuffer : nullptr)};
        KX_REQUIRE(lists[0], kKXErrBadData);
        // Direct3D takes only closed lists here, so recording must have ended before the job is
        // run.
        queue->ExecuteCommandLists(1, lists);
        // Queued behind the list, so a fence reaches its value only after the list has finished.
        // Signalled any earlier, it would release waiters before the results exist.
        for (const auto& [semaphore, value] : submission.signalSemaphores) {
            auto* fence = static_cast<ID3D12Fence*>(semaphore->nativeHandle());
            if (const HRESULT result = queue->Signal(fence, value); FAILED(result))
                return failed(result, __FILE_NAME__, __LINE__);
        }
    }
    return kKXNoError;
}

// The caller keeps the identifier and gives the slot back through freeConstantBuffer().
int KXDXDevice::createConstantBufferDesc(uint64_t gpuAddress, uint32_t size, KXDXConstantBufferID& id)
{
    KX_REQUIRE(mShaderDescHeap, kKXErrBadData);
    KX_TRY(mShaderDescHeap->createConstantBufferDesc(gpuAddress, size, id));
    return kKXNoError;
}

int KXDXDevice::createTextureView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC& desc,
                                  KXDXTextureViewID& id)
{
    KX_REQUIRE(mShaderDescHeap, kKXErrBadData);
    KX_TRY(mShaderDescHeap->createTextureView(resource, desc, id));
    return kKXNoError;
}

// These views share the identifier type of texture views, so textureViewCPUHdl() and
// freeTextureView() serve them too.
int KXDXDevice::createUnorderedAccessView(ID3D12Resource* resource, const D3D12_UNORDERED_ACCESS_VIEW_DESC& desc,
                                          KXDXTextureViewID& id)
{
    KX_REQUIRE(mShaderDescHeap, kKXErrBadData);
    KX_TRY(mShaderDescHeap->createUnorderedAccessView(resource, desc, id));
    return kKXNoError;
}

// Render target views live in a heap of their own, so their identifiers belong with
// descriptorHdl() and freeHeapID() only.
int KXDXDevice::createRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                       KXDXRenderTargetViewID& id)
{
    KX_REQUIRE(mRenderTargetHeap, kKXErrBadData);
    KX_TRY(mRenderTargetHeap->createRenderTargetView(resource, desc, id));
    return kKXNoError;
}

// Gives a zero handle while there is no heap. The handle names a CPU-only descriptor, which must
// be copied to a shader-visible heap before a shader can read it.
D3D12_CPU_DESCRIPTOR_HANDLE KXDXDevice::constantBufferCPUHdl(KXDXConstantBufferID id) const
{
    return mShaderDescHeap ? mShaderDescHeap->constantBufferCPUHdl(id) : D3D12_CPU_DESCRIPTOR_HANDLE {};
}

D3D12_CPU_DESCRIPTOR_HANDLE KXDXDevice::textureViewCPUHdl(KXDXTextureViewID id) const
{
    return mShaderDescHeap ? mShaderDescHeap->textureViewCPUHdl(id) : D3D12_CPU_DESCRIPTOR_HANDLE {};
}

D3D12_CPU_DESCRIPTOR_HANDLE KXDXDevice::descriptorHdl(KXDXRenderTargetViewID id) const
{
    return mRenderTargetHeap ? mRenderTargetHeap->descriptorHdl(id) : D3D12_CPU_DESCRIPTOR_HANDLE {};
}

void KXDXDevice::freeConstantBuffer(KXDXConstantBufferID id)
{
    if (mShaderDescHeap && id != kKXDXNoDescriptor)
        mShaderDescHeap->freeConstantBuffer(id);
}

// Constant buffer and texture view identifiers are plain 64-bit numbers from separate lists, so
// the compiler can't tell them apart. One passed to the wrong method could free a slot that
// another view still uses.
void KXDXDevice::freeTextureView(KXDXTextureViewID id)
{
    if (mShaderDescHeap && id != kKXDXNoDescriptor)
        mShaderDescHeap->freeTextureView(id);
}

// Does nothing while there is no heap; kKXDXNoDescriptor isn't filtered here but goes on to the
// heap.
void KXDXDevice::freeHeapID(KXDXRenderTargetViewID id)
{
    if (mRenderTargetHeap)
        mRenderTargetHeap->freeHeapID(id);
}
