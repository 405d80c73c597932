/*
 * Creates the backend's objects, lends out native command buffers and passes, and manages
 * descriptor sets, fences and one timeline semaphore. Most factory methods build the Vulkan type
 * and return it through its base class, while checkouts and checkins go to the command buffer
 * manager or the pass cache. runSingleCommand() is the synchronous route: it creates a graphics
 * command buffer, lets the caller record into it, submits it with the next timeline value and
 * blocks until that value is reached. Descriptor sets come from the newest of a growing list of
 * pools, and a map remembers the pool of each set so that it can be freed there. initialize() must
 * succeed before the rest is used.
 */
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"

#include "Common/KXCoreImage/Vulkan/KXVKBindInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKComputePass.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKFenceMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKGeometry.h"
#include "Common/KXCoreImage/Vulkan/KXVKJob.h"
#include "Common/KXCoreImage/Vulkan/KXVKNativeCmdBufferMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKPassCache.h"
#include "Common/KXCoreImage/Vulkan/KXVKRender.h"
#include "Common/KXCoreImage/Vulkan/KXVKRenderPass.h"
#include "Common/KXCoreImage/Vulkan/KXVKSamplerMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKSemaphore.h"
#include "Common/KXCoreImage/Vulkan/KXVKShaderVariables.h"
#include "Common/KXCoreImage/Vulkan/KXVKSubmitBatch.h"
#include "Common/KXCoreImage/Vulkan/KXVKTexture.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr uint32_t kSetsPerPool = 1024;
// These totals are shared by all sets of one pool, and whichever limit is met first can end it.
// Sets with one uniform buffer each may use it up after 100 sets, long before kSetsPerPool.
constexpr VkDescriptorPoolSize kPoolSizes[] = {
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 100},
    {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 300},
    {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 300},
    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 300},
};

} // namespace

KXVKContext::KXVKContext() = default;

KXVKContext::~KXVKContext()
{
    mPassCache.reset(); // Its passes free their sets to the pools.
    // Destroying a pool frees the sets still in it, so the GPU must have finished with them. The
    // device has to outlive the context for this call.
    for (VkDescriptorPool& pool : mDescriptorPools)
        mDevice->destroyDescriptorPool(pool);
}

int KXVKContext::initialize(KXVKDevice* device)
{
    mDevice = device;
    mNativeCmdBufferMgr = std::make_unique<KXVKNativeCmdBufferMgr>();
    KX_TRY(mNativeCmdBufferMgr->initialize(device));
    mPassCache = std::make_unique<KXVKPassCache>(this);
    mFenceMgr = KXMakeShared<KXVKFenceMgr>(device);
    // Kept in a local of its own type while it is set up, and stored in the member afterwards.
    // Until then runStages() finds the member null and refuses to run.
    auto semaphore = std::make_shared<KXVKSemaphore>();
    semaphore->initializeTimeline(device);
    mTimelineSemaphore = std::move(semaphore);
    return kKXNoError;
}

KXGPUDevice* KXVKContext::device() const
{
    return mDevice;
}

VkDevice KXVKContext::nativeDevice() const
{
    return mDevice->nativeDevice();
}

KXGPUTexture* KXVKContext::newTexture()
{
    auto texture = KXMakeShared<KXVKTexture>();
    texture->setGPUDevice(mDevice);
    // detach() keeps the local pointer from releasing the texture on return, so the caller takes
    // over that reference.
    return texture.detach();
}

int KXVKContext::createRender(std::unique_ptr<KXGPURender>& render)
{
    render = std::make_unique<KXVKRender>(this);
    return kKXNoError;
}

std::shared_ptr<KXGPUVertexData> KXVKContext::createVertexData()
{
    return std::make_shared<KXVKVertexData>();
}

std::shared_ptr<KXGPUBlend> KXVKContext::createBlend()
{
    return std::make_shared<KXVKBindInfo>();
}

std::shared_ptr<KXGPUGeometry> KXVKContext::createGeometry()
{
    return std::make_shared<KXVKGeometry>(mDevice);
}

std::shared_ptr<KXGPUExplicitShaderVariables> KXVKContext::createShaderVariables()
{
    return std::make_shared<KXVKShaderVariables>(mDevice);
}

int KXVKContext::samplerForDesc(const KXGPUSamplerDesc* desc, std::shared_ptr<KXGPUSampler>& sampler)
{
    // Cleared first, so that a null description leaves no stale sampler with the caller.
    sampler.reset();
    KX_REQUIRE(desc, kKXErrBadData);
    return KX_LOGGED(mDevice->samplerMgr()->samplerForDesc(*desc, sampler));
}

KXGPUSemaphore* KXVKContext::nextBinarySemaphore()
{
    return mDevice->nextBinarySemaphore();
}

int KXVKContext::createCmdBuffer(KXGPUQueueRole role, std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer)
{
    cmdBuffer.reset();
    // The role is replaced before the command buffer is built, so the buffer is made for the
    // graphics role from the start.
    if (role == KXGPUQueueRole::Compute && mDevice->forceComputeOnGraphicsQueue())
        role = KXGPUQueueRole::Graphics;
    auto created = std::make_shared<KXVKCmdBuffer>(this, role);
    cmdBuffer = created;
    return KX_LOGGED(created->initialize());
}

int KXVKContext::checkoutNativeCmdBuffer(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle)
{
    KX_TRY(mNativeCmdBufferMgr->acquire(role, handle));
    // Each recording is submitted once. To run the same commands again they must be recorded
    // again.
    const VkCommandBufferBeginInfo info {
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT,
    };
    KX_VK_TRY(mDevice, vkBeginCommandBuffer(KXVKCommands(handle), &info));
    return kKXNoError;
}

int KXVKContext::checkinNativeCmdBuffer(const KXGPUNativeCmdBufferHdl& handle)
{
    return KX_LOGGED(mNativeCmdBufferMgr->release(handle));
}

int KXVKContext::createRenderPass(std::shared_ptr<KXGPURenderPass>& pass)
{
    pass = std::make_shared<KXVKRenderPass>(this);
    return kKXNoError;
}

int KXVKContext::checkoutRenderPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPURenderPass>& pass)
{
    return mPassCache->checkoutRenderPass(pipeline, pass);
}

int KXVKContext::checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return mPassCache->checkinRenderPass(pass);
}

int KXVKContext::createComputePass(std::shared_ptr<KXGPUComputePass>& pass)
{
    pass = std::make_shared<KXVKComputePass>(this);
    return kKXNoError;
}

int KXVKContext::checkoutComputePass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUComputePass>& pass)
{
    return mPassCache->checkoutComputePass(pipeline, pass);
}

int KXVKContext::checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass)
{
    return mPassCache->checkinComputePass(pass);
}

int KXVKContext::createRenderJob(std::shared_ptr<KXGPUJob>& job)
{
    return createJob(KXGPUJobType::Render, job);
}

int KXVKContext::createComputeJob(std::shared_ptr<KXGPUJob>& job)
{
    return createJob(KXGPUJobType::Compute, job);
}

int KXVKContext::createJob(KXGPUJobType type, std::shared_ptr<KXGPUJob>& job)
{
    job = std::make_shared<KXVKJob>(this);
    job->setType(type);
    return kKXNoError;
}

// Blocks the calling thread until the GPU has finished the recorded work. On failure runStages()
// leaves the name of the step it stopped at in `stage`, which goes to the log with the label and
// the status.
int KXVKContext::runSingleCommand(const char* label, const Recorder& recorder)
{
    label = runSingleCommandLabel(label);
    const char* stage = nullptr;
    const int status = runStages(recorder, stage);
    if (status == kKXNoError)
        return kKXNoError;
    logRunSingleCommand(label, stage, status);
    return KX_LOGGED(status);
}

/// Leaves in `stage` the name of the one that it reached.
int KXVKContext::runStages(const Recorder& recorder, const char*& stage)
{
    // The stages' codes are logged by the caller, after the line that names the stage.
    stage = "timelineSemaphore";
    // Checked before anything is created, because both the submission and the wait depend on it.
    if (!mTimelineSemaphore)
        return kKXErrBadData;

    stage = "createCmdBuffer";
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    if (const int status = createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer); status != kKXNoError)
        return status;

    stage = "recordCommands";
    if (!recorder)
        return kKXErrBadData;
    if (const int status = recorder(*cmdBuffer); status != kKXNoError)
        return status;

    stage = "endRecording";
    if (const int status = cmdBuffer->endRecording(); status != kKXNoError)
        return status;

    stage = "submitWork";
    uint64_t value = 0;
    if (const int status = submitSingleCommand(*cmdBuffer, value); status != kKXNoError)
        return status;

    // Without a time-out the wait ends with the work.
    stage = "wait";
    // The command buffer is a local of this method, so returning before the GPU is done would
    // destroy it while still in use.
    mTimelineSemaphore->wait(value);
    return kKXNoError;
}

int KXVKContext::submitSingleCommand(const KXGPUCmdBuffer& cmdBuffer, uint64_t& value)
{
    // Values are submitted in the order they are taken, whichever thread takes them: one signalled after a greater
    // one would leave its waiter to wait on work that the semaphore already passed.
    const auto signalOrder = mTimelineSemaphore->lockSignalOrder();
    // Taken after the signal order lock, and both are held until submitWork() returns. Other code
    // that needs both must take them in the same order, or two threads could deadlock.
    const auto queues = mDevice->lockQueues();
    value = mTimelineSemaphore->nextValue();

    KXVKSubmitBatch batch;
    batch.addCommandBuffer(KXVKCommands(cmdBuffer.nativeCmdBuffer()));
    batch.addSignalSemaphore(mTimelineSemaphore.get(), value);
    // No fence is passed, since the caller waits for the timeline value instead.
    return mDevice->submitWork(mDevice->nativeGraphicsQueue(), batch.submitInfo(), 1, VK_NULL_HANDLE, false);
}

// Adds a pool at the end of the list, where currentDescriptorPool() looks. The caller must hold
// mMutex. A failed creation leaves the list as it was.
int KXVKContext::createDescriptorPool()
{
    // The free flag is required because releaseDescriptorSet() returns sets one by one instead of
    // resetting a whole pool.
    const VkDescriptorPoolCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
        .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
        .maxSets = kSetsPerPool,
        .poolSizeCount = uint32_t(std::size(kPoolSizes)),
        .pPoolSizes = kPoolSizes,
    };
    VkDescriptorPool pool = VK_NULL_HANDLE;
    KX_VK_TRY(mDevice, vkCreateDescriptorPool(nativeDevice(), &info, nullptr, &pool));
    mDescriptorPools.push_back(pool);
    return kKXNoError;
}

VkDescriptorPool KXVKContext::currentDescriptorPool() const
{
    return mDescriptorPools.empty() ? VK_NULL_HANDLE : mDescriptorPools.back();
}

// Takes all the sets from one pool, adding a new pool if the current one is exhausted. `layouts`
// must hold at least `count` entries, as Vulkan reads that many. A count of zero succeeds and
// leaves `sets` untouched.
int KXVKContext::allocateDescriptorSets(const std::vector<VkDescriptorSetLayout>& layouts, uint32_t count,
                                        std::vector<VkDescriptorSet>& sets)
{
    if (count == 0)
        return kKXNoError;

    const std::lock_guard lock(mMutex);
    sets.assign(count, VK_NULL_HANDLE);
    // The pool is looked up on each call, so the second attempt below uses the pool just added.
    const auto allocate = [&] {
        const VkDescriptorSetAllocateInfo info {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, nullptr,
                                                currentDescriptorPool(), count, layouts.data()};
        return vkAllocateDescriptorSets(nativeDevice(), &info, sets.data());
    };
    // Having no pool yet is treated like having a full one, so the first request creates the first
    // pool.
    VkResult result = currentDescriptorPool() ? allocate() : VK_ERROR_OUT_OF_POOL_MEMORY;
    // Tried once more only: a request that fails in a fresh pool returns its error. The older pool
    // stays in the list for its live sets, but later allocations no longer come from it.
    if (result == VK_ERROR_OUT_OF_POOL_MEMORY) {
        KX_TRY(createDescriptorPool());
        result = allocate();
    }
    KX_VK_TRY(mDevice, result);

    // Freeing needs the pool a set came from, and by then that may not be the last one.
    for (VkDescriptorSet set : sets)
        mDescriptorSetPools[set] = currentDescriptorPool();
    return kKXNoError;
}

int KXVKContext::allocateDescriptorSet(VkDescriptorSetLayout layout, VkDescriptorSet& set)
{
    set = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets;
    KX_TRY(allocateDescriptorSets({layout}, 1, sets));
    set = sets.front();
    return kKXNoError;
}

void KXVKContext::releaseDescriptorSets(std::vector<VkDescriptorSet>& sets)
{
    // Each call locks mMutex, which is not recursive, so this loop must run without the lock.
    for (VkDescriptorSet& set : sets)
        releaseDescriptorSet(set);
    sets.clear();
}

void KXVKContext::releaseDescriptorSet(VkDescriptorSet& set)
{
    const std::lock_guard lock(mMutex);
    // extract() looks up and forgets the set in one step. A null or unknown set yields an empty
    // node and nothing is freed. The lock also covers the free, because Vulkan wants access to a
    // pool to be serialized.
    if (const auto entry = mDescriptorSetPools.extract(set))
        vkFreeDescriptorSets(nativeDevice(), entry.mapped(), 1, &set);
    // Clearing the caller's handle makes a second release of the same variable do nothing.
    set = VK_NULL_HANDLE;
}

int KXVKContext::acquireFence(VkFence& fence)
{
    const std::lock_guard lock(mMutex);
    return KX_LOGGED(mFenceMgr->acquireFence(fence));
}

int KXVKContext::releaseFence(VkFence fence)
{
    const std::lock_guard lock(mMutex);
    return mFenceMgr->releaseFence(fence);
}
