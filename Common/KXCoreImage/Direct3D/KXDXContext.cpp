/*
 * Creates the Direct3D 12 objects that the rest of the GPU layer asks for, and runs single
 * commands to completion. Most factory methods only pick the concrete class and hand it this
 * context or its device; native command buffers and cached passes are forwarded to a manager and a
 * cache that initialize makes. A single command is recorded, submitted to the graphics queue and
 * waited for on the timeline semaphore, which is created at first use and then shared by later
 * runs. initialize must have succeeded before the methods that need the device, the manager or the
 * cache are called.
 */
#include "Common/KXCoreImage/Direct3D/KXDXContext.h"

#include "Common/KXCoreImage/Direct3D/KXDXBlend.h"
#include "Common/KXCoreImage/Direct3D/KXDXCmdBuffer.h"
#include "Common/KXCoreImage/Direct3D/KXDXComputePass.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXGeometry.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/Direct3D/KXDXNativeCmdBufferMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXPassCache.h"
#include "Common/KXCoreImage/Direct3D/KXDXRender.h"
#include "Common/KXCoreImage/Direct3D/KXDXRenderPass.h"
#include "Common/KXCoreImage/Direct3D/KXDXSamplerMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXSemaphore.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVariables.h"
#include "Common/KXCoreImage/Direct3D/KXDXTexture.h"
#include "Common/KXCoreImage/Direct3D/KXDXVertexData.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

constexpr const char* kCaptureFileName = "gpuCatpure.wpix";

} // namespace

KXDXContext::KXDXContext() = default;

KXDXContext::~KXDXContext()
{
    // The members are released by hand to fix their order. The pass cache was given a pointer to
    // this context, so it goes while the context still stands, and the manager of native command
    // buffers goes after it.
    mCapturePath.clear();
    mTimelineSemaphore.reset();
    mPassCache.reset();
    mNativeCmdBufferMgr.reset();
}

int KXDXContext::initialize(KXDXDevice* device)
{
    // A plain pointer that the context does not delete, so the device must outlive it.
    mDevice = device;
    mNativeCmdBufferMgr = std::make_unique<KXDXNativeCmdBufferMgr>();
    KX_TRY(mNativeCmdBufferMgr->initialize(device));
    // Reached only if the manager started, so after a failed initialize there is no pass cache to
    // check out from.
    mPassCache = std::make_unique<KXDXPassCache>(this);
    return kKXNoError;
}

KXGPUDevice* KXDXContext::device() const
{
    return mDevice;
}

KXGPUTexture* KXDXContext::makeTexture()
{
    auto texture = KXMakeShared<KXDXTexture>();
    texture->setGPUDevice(mDevice);
    // Ownership leaves the shared pointer here, and the caller becomes responsible for the
    // texture.
    return texture.detach();
}

int KXDXContext::createRhiTexture(QRhi* rhi, KXGPUTexture* texture, QRhiTexture*& rhiTexture)
{
    rhiTexture = nullptr;
    KX_REQUIRE(rhi && texture, kKXErrBadData);
    KX_TRY(texture->finishCreation(this));
    const auto* image = dynamic_cast<const KXDXImage*>(texture->gpuImage().get());
    KX_REQUIRE(image && image->nativeResource(), kKXErrBadData);
    // Qt's RHI here has no Direct3D 12 back end whose textures could take the resource.
    return KX_NOT_BUILT("Direct3D 12");
}

int KXDXContext::createRender(std::unique_ptr<KXGPURender>& render)
{
    render = std::make_unique<KXDXRender>(this);
    return kKXNoError;
}

std::shared_ptr<KXGPUVertexData> KXDXContext::createVertexData()
{
    return std::make_shared<KXDXVertexData>();
}

std::shared_ptr<KXGPUBlend> KXDXContext::createBlend()
{
    return std::make_shared<KXDXBlend>();
}

std::shared_ptr<KXGPUGeometry> KXDXContext::createGeometry()
{
    return std::make_shared<KXDXGeometry>(mDevice);
}

std::shared_ptr<KXGPUExplicitShaderVariables> KXDXContext::createShaderVariables()
{
    return std::make_shared<KXDXShaderVariables>(mDevice);
}

int KXDXContext::samplerForDesc(const KXGPUSamplerDesc* desc, std::shared_ptr<KXGPUSampler>& sampler)
{
    // Emptied first, so a null description leaves the caller with no old sampler.
    sampler.reset();
    KX_REQUIRE(desc, kKXErrBadData);
    return KX_LOGGED(mDevice->samplerMgr()->samplerForDesc(*desc, sampler));
}

int KXDXContext::createCmdBuffer(KXGPUQueueRole role, std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer)
{
    // The role is changed before the command buffer is built, so a compute request on such a
    // device is a graphics command buffer from the start.
    if (role == KXGPUQueueRole::Compute && mDevice->forceComputeOnGraphicsQueue())
        role = KXGPUQueueRole::Graphics;
    cmdBuffer = std::make_shared<KXDXCmdBuffer>(this, role);
    // The pointer is already set when initialize fails, so callers must go by the returned code
    // and not by whether they got an object.
    return KX_LOGGED(cmdBuffer->initialize());
}

int KXDXContext::checkoutNativeCmdBuffer(KXGPUQueueRole role, KXGPUNativeCmdBufferHdl& handle)
{
    return KX_LOGGED(mNativeCmdBufferMgr->checkout(role, handle));
}

int KXDXContext::checkinNativeCmdBuffer(const KXGPUNativeCmdBufferHdl& handle)
{
    return KX_LOGGED(mNativeCmdBufferMgr->checkin(handle));
}

int KXDXContext::createRenderPass(std::shared_ptr<KXGPURenderPass>& pass)
{
    pass = std::make_shared<KXDXRenderPass>(this);
    return kKXNoError;
}

int KXDXContext::checkoutRenderPass(uint64_t key, std::shared_ptr<KXGPURenderPass>& pass)
{
    return mPassCache->checkoutRenderPass(key, pass);
}

int KXDXContext::checkinRenderPass(const std::shared_ptr<KXGPURenderPass>& pass)
{
    return mPassCache->checkinRenderPass(pass);
}

int KXDXContext::createComputePass(std::shared_ptr<KXGPUComputePass>& pass)
{
    pass = std::make_shared<KXDXComputePass>(this);
    return kKXNoError;
}

int KXDXContext::checkoutComputePass(uint64_t key, std::shared_ptr<KXGPUComputePass>& pass)
{
    return mPassCache->checkoutComputePass(key, pass);
}

int KXDXContext::checkinComputePass(const std::shared_ptr<KXGPUComputePass>& pass)
{
    return mPassCache->checkinComputePass(pass);
}

int KXDXContext::createRenderJob(std::shared_ptr<KXGPUJob>& job)
{
    return createJob(KXGPUJobType::Render, job);
}

int KXDXContext::createComputeJob(std::shared_ptr<KXGPUJob>& job)
{
    return createJob(KXGPUJobType::Compute, job);
}

// Render and compute jobs are the same class and differ only in the type set here.
int KXDXContext::createJob(KXGPUJobType type, std::shared_ptr<KXGPUJob>& job)
{
    job = std::make_shared<KXDXJob>(this);
    job->setType(type);
    return kKXNoError;
}

KXGPUSemaphore* KXDXContext::timelineSemaphore()
{
    // Created on first use. After a failure the member is emptied, so this call returns null and
    // the next one tries again.
    if (!mTimelineSemaphore && KX_LOGGED(createTimelineSemaphore(mTimelineSemaphore)) != kKXNoError)
        mTimelineSemaphore.reset();
    return mTimelineSemaphore.get();
}

bool KXDXContext::captureEnabled() const
{
    return mDevice && mDevice->captureEnabled();
}

int KXDXContext::beginCapture()
{
    KX_REQUIRE(captureEnabled(), kKXErrBadData);
    KXQtPath folder;
    KX_TRY(KXQtPathUtils::createPlusRawDirectory(folder));
    // The slash is added only if the folder's path doesn't end in one, so "/a" and "/a/" give the
    // same file path.
    const QString path = folder.path() + (folder.path().endsWith('/') ? "" : "/") + kCaptureFileName;
    // A file left by an earlier capture is removed; if that fails, the call stops with
    // kKXErrFileStatus.
    if (QFile::exists(path))
        KX_REQUIRE(QFile::remove(path), kKXErrFileStatus);
    // Stored last, so a begin that fails leaves the previous path untouched.
    mCapturePath = KXQtPath(path).platformSpecificPath();
    return kKXNoError;
}

int KXDXContext::endCapture()
{
    KX_REQUIRE(captureEnabled(), kKXErrBadData);
    mCapturePath.clear();
    return kKXNoError;
}

// Records through the recorder on a graphics command buffer, submits it and blocks until the wait
// on its timeline value returns. `stage` names the step under way, so that a failure can be logged
// with the place where it happened.
int KXDXContext::runSingleCommand(const char* label, const Recorder& recorder)
{
    label = runSingleCommandLabel(label);
    QElapsedTimer total;
    total.start();
    QElapsedTimer stageTimer;
    stageTimer.start();
    qint64 recordMS = 0;
    qint64 submitMS = 0;
    qint64 waitMS = 0;

    const char* stage = nullptr;
    int status = kKXNoError;
    {
        // Declared outside the lambda but inside this block, so the command buffer outlives the
        // wait and is gone before the logging below. Its descriptors go back to the pool when it
        // is destroyed, which must not happen while the GPU may still use them.
        std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
        // The stages' codes are logged after the line that names the stage.
        const auto run = [&]() -> int {
            stage = "timelineSemaphore";
            if (!timelineSemaphore())
                return kKXErrBadData;
            // Taken before anything is recorded. A run that stops early leaves its value unsignalled; the next
            // signal, of a higher value, reaches past it.
            const uint64_t value = mTimelineSemaphore->nextValue();
            stage = "createCmdBuffer";
            if (const int made = createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer); made != kKXNoError)
                return made;
            stage = "recordCommands";
            if (const int recorded = recorder(*cmdBuffer); recorded != kKXNoError)
                return recorded;
            stage = "endRecording";
            if (const int ended = cmdBuffer->endRecording(); ended != kKXNoError)
                return ended;
            // Covers everything so far: the semaphore, the command buffer, the recorder and the
            // closing of the list. The timer restarts after each part, so records of 3 ms, submits
            // of 1 ms and waits of 6 ms appear separately, with a total of at least 10.
            recordMS = stageTimer.elapsed();
            stageTimer.restart();

            // `stage` is passed by reference, so the submission can set its own name for the log.
            if (const int submitted = submitSingleCommand(*cmdBuffer, stage, value); submitted != kKXNoError)
                return submitted;
            submitMS = stageTimer.elapsed();
            stageTimer.restart();

            // The wait logs its own failure; the outcome is not the command's.
            mTimelineSemaphore->wait(value);
            waitMS = stageTimer.elapsed();
            return kKXNoError;
        };
        status = run();
    }
    if (status != kKXNoError) {
        logRunSingleCommand(label, stage, status);
        KX_LOGGED(status);
    }
    // Failed runs are logged here too; the parts they never reached show 0.
    if (KXGPUDeviceMgr::logRenderQueue()) {
        KXLogUTF8("KXDXContext::runSingleCommand label='%s' recordMS=%llu submitMS=%llu waitMS=%llu totalMS=%llu",
                  label, (unsigned long long)recordMS, (unsigned long long)submitMS, (unsigned long long)waitMS,
                  (unsigned long long)total.elapsed());
    }
    return status;
}

// Submits the closed list, then queues a signal of `value` behind it. The timeline semaphore must
// exist by now, which runSingleCommand ensures in its first stage.
int KXDXContext::submitSingleCommand(const KXGPUCmdBuffer& cmdBuffer, const char*& stage, uint64_t value)
{
    // Submitting and signalling are one stage; a device whose queues were never made has no queue to submit to.
    // The list itself is there, since ending the recording refused a command buffer without one.
    stage = "signalFence";
    ID3D12CommandQueue* queue = mDevice->nativeGraphicsQueue();
    auto* list = static_cast<ID3D12GraphicsCommandList*>(cmdBuffer.nativeCmdBuffer().cmdBuffer);
    KX_REQUIRE(queue, kKXErrBadData);

    ID3D12CommandList* lists[] = {list};
    // This call returns no result, so the signal below is the first step that can report an error.
    queue->ExecuteCommandLists(1, lists);
    auto* fence = static_cast<ID3D12Fence*>(mTimelineSemaphore->nativeHandle());
    // The queue works in order, so the fence reaches the value only after the list has finished.
    // With a value of 7, a wait for 7 ends once the fence stands at 7 or higher.
    if (const HRESULT result = queue->Signal(fence, value); FAILED(result))
        return mDevice->failed(result, __FILE_NAME__, __LINE__);
    return kKXNoError;
}
