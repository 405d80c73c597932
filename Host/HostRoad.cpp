#include "Host/HostRoad.h"

#include "Host/HostCommand.h"

#include <vulkan/vulkan.h>

#include <cstdio>
#include <vector>

#include <dlfcn.h>

namespace {

/// The names of the machine's Vulkan devices, each with whether it is hardware (not a renderer on the processor).
struct Device {
    QString name;
    bool hardware = false;
};

/// Asks the Vulkan loader itself, without the library's engine: the CPU road never starts a device.
std::vector<Device> vulkanDevices()
{
    void* loader = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader)
        return {};
    std::vector<Device> found;
    const auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(loader, "vkGetInstanceProcAddr"));
    const auto create
        = getProc ? reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance")) : nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    const VkApplicationInfo application {.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = VK_API_VERSION_1_1};
    const VkInstanceCreateInfo info {.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO, .pApplicationInfo = &application};
    if (create && create(&info, nullptr, &instance) == VK_SUCCESS) {
        const auto enumerate
            = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices"));
        const auto properties
            = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(getProc(instance, "vkGetPhysicalDeviceProperties"));
        const auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
        uint32_t count = 0;
        std::vector<VkPhysicalDevice> devices;
        if (enumerate && properties && enumerate(instance, &count, nullptr) >= VK_SUCCESS && count > 0) {
            devices.resize(count);
            if (enumerate(instance, &count, devices.data()) < VK_SUCCESS)
                count = 0;
        }
        for (uint32_t index = 0; index < count; ++index) {
            VkPhysicalDeviceProperties facts {};
            properties(devices[index], &facts);
            found.push_back({QString::fromUtf8(facts.deviceName), facts.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU});
        }
        if (destroy)
            destroy(instance, nullptr);
    }
    // The loader stays: the GPU road's engine loads it again, and drivers don't all bear being unloaded.
    return found;
}

void say(bool log, const QString& line)
{
    if (log)
        std::fprintf(stderr, "kxhost: %s\n", qUtf8Printable(line));
}

} // namespace

bool hostTakeCPURoad(HostArguments& arguments)
{
    const bool cpu = arguments.takeFlag("--cpu");
    const bool gpu = arguments.takeFlag("--gpu");
    const bool log = arguments.takeFlag("--log");
    if (cpu && gpu)
        throw HostError {"--cpu and --gpu choose one road each; give one of them"};
    if (cpu || gpu) {
        say(log, QString("rendering on the %1, as %2 asks").arg(cpu ? "CPU" : "GPU", cpu ? "--cpu" : "--gpu"));
        return cpu;
    }
    const std::vector<Device> devices = vulkanDevices();
    for (const Device& device : devices) {
        if (device.hardware) {
            say(log, QString("rendering on the GPU: %1 is a hardware Vulkan device").arg(device.name));
            return false;
        }
    }
    if (devices.empty()) {
        say(log, "rendering on the CPU: there is no Vulkan device (--gpu asks for one anyway)");
    } else {
        QStringList names;
        for (const Device& device : devices)
            names << device.name;
        say(log, devices.size() == 1
                     ? QString("rendering on the CPU: the only Vulkan device, %1, is a software renderer (--gpu asks "
                               "for it anyway)")
                           .arg(names.first())
                     : QString("rendering on the CPU: the Vulkan devices, %1, are software renderers (--gpu asks for "
                               "the first anyway)")
                           .arg(names.join(", ")));
    }
    return true;
}
