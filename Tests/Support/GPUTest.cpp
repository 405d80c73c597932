#include "Tests/Support/GPUTest.h"

#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"

#include <QCoreApplication>

namespace {

void failOnValidationError(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                           const QString& message)
{
    if (severity == VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        ADD_FAILURE() << message.toStdString();
}

void waitForGPU()
{
    if (KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice())
        device->waitUntilIdle();
}

} // namespace

int startGPU(bool validate)
{
    if (KXGPUDeviceMgr::defaultDevice())
        return kKXNoError;

    KXGPUDeviceMgr::ensureDefaultEngine();
    KXGPUDeviceMgr::setEnableValidation(validate);
    KXVKInstance::sharedInstance()->setDebugCallback(failOnValidationError);
    KX_TRY(KXGPUDeviceMgr::initialize({}));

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
    waitForGPU();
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
