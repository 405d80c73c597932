#include "Tests/Support/TestSupport.h"

#include <QApplication>

#include <dlfcn.h>

namespace {

/// Under the sanitizers, keeps the Vulkan drivers mapped after the loader lets them go, so that the leak report at exit
/// can still name the frames of what they kept, which the suppressions then match.
void pinVulkanDrivers()
{
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    for (const char* driver :
         {"libvulkan_lvp.so", "libvulkan_radeon.so", "libvulkan_intel.so", "libVkLayer_khronos_validation.so"})
        dlopen(driver, RTLD_NOW | RTLD_NODELETE);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    pinVulkanDrivers();
    const TestHome home;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application(argc, argv);
    startDefaultConfig();
    return RUN_ALL_TESTS();
}
