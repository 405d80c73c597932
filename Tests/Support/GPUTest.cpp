/*
 * Starts one GPU device for the whole test program and turns Vulkan validation errors into test
 * failures. `startGPU` sets up the device on its first call, and each test then makes its own
 * context on demand. Tear-down waits until the queues have let go of their jobs before it drops
 * the context, so messages about a test's work arrive while that test still runs.
 */
#include "Tests/Support/GPUTest.h"

#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Platform/Core/KXProduct.h"

#include <QCoreApplication>

namespace {

// Only errors fail the test. Warnings and other messages pass without a trace.
void failOnValidationError(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                           const QString& message)
{
    if (severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        ADD_FAILURE() << message.toStdString();
}

// Runs when the application object is destroyed, and does nothing if there is no device.
void waitForGPU()
{
    if (KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice())
        EXPECT_TRUE(waitForJobsReleased(device));
}

/// Queues an empty job of the role and gives it back unowned.
int queueEmptyJob(KXGPUContext* context, KXGPUQueueRole role, std::weak_ptr<KXGPUJob>& queued)
{
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    KX_TRY(context->createCmdBuffer(role, cmdBuffer));
    KX_TRY(cmdBuffer->endRecording());
    std::shared_ptr<KXGPUJob> job;
    if (role == KXGPUQueueRole::Compute) {
        KX_TRY(context->createComputeJob(job));
        KX_TRY(job->addSubmission({cmdBuffer}));
        KX_TRY(context->submitComputeJob(job));
    } else {
        KX_TRY(context->createRenderJob(job));
        KX_TRY(job->addSubmission({cmdBuffer}));
        KX_TRY(context->submitRenderJob(job));
    }
    // The caller gets a weak pointer, and the shared one here ends with the function. The pointer
    // then expires once nothing else holds the job.
    queued = job;
    return kKXNoError;
}

} // namespace

bool waitForJobsReleased(KXGPUDevice* device)
{
    std::shared_ptr<KXGPUContext> context;
    if (device->createContext(context) != kKXNoError)
        return false;
    std::weak_ptr<KXGPUJob> graphics;
    std::weak_ptr<KXGPUJob> compute;
    // Both roles are queued before the wait, so the two queues drain side by side.
    if (queueEmptyJob(context.get(), KXGPUQueueRole::Graphics, graphics) != kKXNoError
        || queueEmptyJob(context.get(), KXGPUQueueRole::Compute, compute) != kKXNoError)
        return false;
    return waitUntil([&] { return graphics.expired() && compute.expired(); });
}

int startGPU(bool validate)
{
    // A device that is already running keeps the validation it was started with, whatever this
    // call asks for.
    if (KXGPUDeviceMgr::defaultDevice())
        return kKXNoError;

    // Engine, validation and callback are set before `initialize`, so that they are in place while
    // the device is being made.
    KXGPUDeviceMgr::ensureDefaultEngine();
    KXGPUDeviceMgr::setEnableValidation(validate);
    KXVKInstance::sharedInstance()->setDebugCallback(failOnValidationError);
    KX_TRY(KXGPUDeviceMgr::initialize({.product = kKXProductPriskLayers}));

    // The device stays until the process ends, because caches that live as long may hold its textures.
    qAddPostRoutine(waitForGPU);
    if (validate && KXVKInstance::sharedInstance()->validationLayerNames().empty())
        ADD_FAILURE() << "Vulkan's validation layer isn't installed";
    return kKXNoError;
}

void GPUTest::SetUp()
{
    ASSERT_OK(startGPU());
}

void GPUTest::TearDown()
{
    if (KXGPUDevice* gpu = device())
        EXPECT_TRUE(waitForJobsReleased(gpu));
    mContext.reset();
}

KXGPUDevice* GPUTest::device()
{
    return KXGPUDeviceMgr::defaultDevice();
}

KXGPUContext* GPUTest::context()
{
    if (!mContext) {
        EXPECT_OK(device()->createContext(mContext));
    }
    return mContext.get();
}
