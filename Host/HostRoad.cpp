/*
 * Settles whether a command renders on the CPU or the GPU. Unless an option has chosen, the
 * constructor starts a task that runs this same program again as a child with an environment
 * variable set; the child's `main` finds the variable, asks the Vulkan loader and prints a line
 * for each device, which the parent reads from a pipe. `cpu()` takes those lines at its first call
 * and keeps the answer. The form of the lines is therefore shared by `listDevices`, which writes
 * them, and `cpu()`, which takes them apart.
 */
#include "Host/HostRoad.h"

#include "Host/HostCommand.h"

#include <QByteArray>
#include <QList>

#include <vulkan/vulkan.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

/// Set in the environment of the process that lists the devices.
constexpr char kListDevices[] = "KXHOST_LIST_VULKAN_DEVICES";

/// The machine's Vulkan devices, asked of the Vulkan loader itself: a line for each, "1 NAME" for hardware and "0 NAME"
/// for a renderer on the processor.
QByteArray listDevices()
{
    // Loaded at run time, so that a machine without the Vulkan loader gives an empty list, which
    // `cpu()` takes as no device.
    void* loader = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!loader)
        return {};
    QByteArray lines;
    // Without an instance the loader hands out only its global functions, such as this one; the
    // two below need the instance.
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
        uint32_t count = 0;
        std::vector<VkPhysicalDevice> devices;
        // The first call gives the count, the second fills the array. Vulkan's errors are
        // negative, while VK_INCOMPLETE is positive and passes: `count` is then the number really
        // written.
        if (enumerate && properties && enumerate(instance, &count, nullptr) >= VK_SUCCESS && count > 0) {
            devices.resize(count);
            if (enumerate(instance, &count, devices.data()) < VK_SUCCESS)
                count = 0;
        }
        for (uint32_t index = 0; index < count; ++index) {
            VkPhysicalDeviceProperties facts {};
            properties(devices[index], &facts);
            // Every type but CPU counts as hardware, an integrated or virtual GPU too. `cpu()`
            // cuts off the two characters in front of the name.
            lines += (facts.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU ? "1 " : "0 ") + QByteArray(facts.deviceName)
                   + '\n';
        }
    }
    // The process ends with this: its drivers go with it.
    return lines;
}

/// This program, started to list the devices, and what it listed; empty where it could not be started.
QByteArray askForDevices()
{
    int pipe[2];
    // Close-on-exec keeps the pipe's ends out of other children; a write end left open in one of
    // them would hold up the end of the reading below.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    std::vector<QByteArray> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    variables.emplace_back(QByteArray(kListDevices) + "=1");
    std::vector<char*> environment;
    // The pointers lead into `variables`, which must therefore live until the spawn is done; a
    // null ends the array.
    for (QByteArray& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* const arguments[] {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output doesn't inherit close-on-exec, so it stays open in the child.
    // What drivers print on standard error is dropped.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    QByteArray listed;
    if (spawned == 0) {
        char buffer[4096];
        // The parent has closed its own write end, so a read of 0 means that the child has closed
        // its output.
        for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            listed.append(buffer, got);
        }
        int status = 0;
        // Reaps the child. Its status isn't used: one that dies in a driver before it prints
        // counts as one that listed nothing.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    ::close(pipe[0]);
    return listed;
}

} // namespace

bool HostRoad::listDevicesIfAsked()
{
    if (qEnvironmentVariableIsEmpty(kListDevices))
        return false;
    const QByteArray lines = listDevices();
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    return true;
}

HostRoad::HostRoad(HostArguments& arguments)
{
    const bool cpu = arguments.takeFlag("--cpu");
    const bool gpu = arguments.takeFlag("--gpu");
    mLog = arguments.takeFlag("--log");
    if (cpu && gpu)
        throw HostError {"--cpu and --gpu choose one road each; give one of them"};
    // `mAsked` becomes true for --cpu and false for --gpu. With neither, the future waits for its
    // task when it is destroyed, even if `cpu()` was never called.
    if (cpu || gpu)
        mAsked = cpu;
    else
        mDevices = std::async(std::launch::async, askForDevices);
}

bool HostRoad::cpu()
{
    // The future gives its value only once, so later calls must end here.
    if (mCPU)
        return *mCPU;
    const auto say = [&](const QString& line) {
        if (mLog)
            std::fprintf(stderr, "kxhost: %s\n", qUtf8Printable(line));
    };
    if (mAsked) {
        mCPU = *mAsked;
        say(QString("rendering on the %1, as %2 asks").arg(*mAsked ? "CPU" : "GPU", *mAsked ? "--cpu" : "--gpu"));
        return *mCPU;
    }
    QStringList software;
    for (const QByteArray& line : mDevices.get().split('\n')) {
        // The newline that ends the last device leaves an empty piece: "1 NAME\n" splits into "1
        // NAME" and "".
        if (line.size() < 2)
            continue;
        const QString name = QString::fromUtf8(line.mid(2));
        // One hardware device is enough, wherever it stands in the list; software renderers before
        // it go unmentioned.
        if (line.startsWith("1 ")) {
            say(QString("rendering on the GPU: %1 is a hardware Vulkan device").arg(name));
            mCPU = false;
            return false;
        }
        software << name;
    }
    if (software.isEmpty())
        say("rendering on the CPU: there is no Vulkan device (--gpu asks for one anyway)");
    else if (software.size() == 1)
        say(QString("rendering on the CPU: the only Vulkan device, %1, is a software renderer (--gpu asks for it "
                    "anyway)")
                .arg(software.first()));
    else
        say(QString("rendering on the CPU: the Vulkan devices, %1, are software renderers (--gpu asks for the first "
                    "anyway)")
                .arg(software.join(", ")));
    mCPU = true;
    return true;
}
