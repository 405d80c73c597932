#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Host/HostCommand.h"
#include "Host/HostConfig.h"
#include "Host/HostProgress.h"
#include "Host/HostRoad.h"
#include "Platform/Core/KXProduct.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dlfcn.h>

// Present where kxhost allocates through the thread-caching allocator, as it does outside the sanitizers.
extern "C" int MallocExtension_SetNumericProperty(const char* property, size_t value) __attribute__((weak));

namespace {

/// The most that all threads' caches of the thread-caching allocator keep together on the roads of a single photo.
/// Each of the threads that draws the photo's rows keeps what it frees for its next rows, and with the allocator's
/// default of 32 MB they held a quarter again of what a develop of 8 megapixels needs; the catalog's commands, which
/// read, match and free small records on many threads at once, keep the default.
constexpr size_t kPhotoRoadThreadCaches = size_t(4) << 20;

/// Sets the thread caches' bound for the command `name`, before any of its threads starts.
void boundThreadCaches(const QString& name)
{
    if (MallocExtension_SetNumericProperty && name != QLatin1String("catalog") && name != QLatin1String("sync"))
        MallocExtension_SetNumericProperty("tcmalloc.max_total_thread_cache_bytes", kPhotoRoadThreadCaches);
}

QString usageOf(const HostCommand& command)
{
    return QString("kxhost %1 %2").arg(command.name, command.synopsis).trimmed();
}

void printHelp()
{
    std::puts("kxhost drives KX Photo Core from the command line.\n");
    for (const HostCommand* command : HostCommand::all())
        std::printf("  %s\n      %s\n", qUtf8Printable(usageOf(*command)), command->summary);
    std::puts(
        "\nFILTER is Class[:Key=Value,...], such as KXCoreFilterGaussianBlur:GaussianBlurRadius=12.\n"
        "OUT's extension picks the format. KX_LOG_STDERR=1 shows the library's log.\n"
        "develop, edit and filter render on the GPU where the machine has a hardware one, and on the CPU where\n"
        "its only GPU is a software renderer or it has none; --cpu or --gpu chooses, and --log says which road a\n"
        "run takes.");
}

/// One command's usage and what it does, for `kxhost help COMMAND` and `kxhost COMMAND --help`.
void printCommandHelp(const QString& name)
{
    for (const HostCommand* command : HostCommand::all()) {
        if (name != command->name)
            continue;
        std::printf("usage: %s\n\n%s %s.\n", qUtf8Printable(usageOf(*command)), command->name, command->summary);
        if (command->details)
            std::printf("\n%s\n", command->details);
        std::puts("\nOUT's extension picks the format. KX_LOG_STDERR=1 shows the library's log.");
        return;
    }
    throw HostError {QString("unknown command \"%1\"; try kxhost --help").arg(name)};
}

void runCommand(QStringList words, __KXProgress* progress)
{
    if (words.isEmpty())
        throw HostError {"no command given; try kxhost --help"};
    const bool asked = words.contains("--help") || words.contains("-h");
    if (words.first() == "help" && words.size() > 1)
        return printCommandHelp(words[1]);
    if (asked && words.first() != "help" && !words.first().startsWith('-'))
        return printCommandHelp(words.first());
    if (words.first() == "help" || asked)
        return printHelp();

    const QString name = words.takeFirst();
    boundThreadCaches(name);
    for (const HostCommand* command : HostCommand::all()) {
        if (name == command->name) {
            HostArguments arguments(words, usageOf(*command));
            hostCheck(KXConfig::sharedInstance()->initialize(kKXProductPriskLayers), "cannot load the configuration");
            // The stack model, once, before any command reads a photo's settings or builds a document.
            static HostConfig config;
            hostCheck(PCStackCtrlr::registerModel(&config), "cannot register the edit model");
            return command->run(arguments, progress);
        }
    }
    throw HostError {QString("unknown command \"%1\"; try kxhost --help").arg(name)};
}

/// Under the sanitizers, keeps the Vulkan drivers mapped after the loader lets them go, so that the leak report at exit
/// can still name the frames of what they kept, which the tests' suppressions then match.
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
    if (HostRoad::listDevicesIfAsked())
        return EXIT_SUCCESS;
    pinVulkanDrivers();
    hostWatchFileSizeLimit();
    QString failure;
    try {
        const HostProgress progress;
        // Only the canvas needs a window system; every other command runs without a display.
        const bool window = argc > 1 && std::strcmp(argv[1], "view") == 0;
        // Without a display that answers, the window system's plugin would end the process with its own lines; the
        // window falls back to the offscreen platform instead, and the command says in one line that none answers.
        const bool platformGiven = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
        if (!window)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        else if (!platformGiven)
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        // Such as that XDG_RUNTIME_DIR is unset, or that the window system's plugin found no display.
        QLoggingCategory::setFilterRules("default.warning=false\nqt.qpa.*=false");
        const std::unique_ptr<QGuiApplication> application(window ? new QApplication(argc, argv)
                                                                  : new QGuiApplication(argc, argv));
        if (window && !platformGiven && QGuiApplication::platformName() == QLatin1String("offscreen")) {
            const QString display = qEnvironmentVariable("DISPLAY");
            throw HostError {display.isEmpty()
                                 ? QString("cannot open a window: no display is set (DISPLAY is empty); view needs a "
                                           "desktop, or a virtual display such as xvfb-run -a gives")
                                 : QString("cannot open a window: the display %1 doesn't answer; view needs a "
                                           "desktop, or a virtual display such as xvfb-run -a gives")
                                       .arg(display)};
        }
        // The GPU's queues may still run work that a render started and no longer needs; they finish it before the
        // process exits, whichever way the command ends, since the drivers go with the process.
        const std::unique_ptr<void, void (*)(void*)> devices(reinterpret_cast<void*>(1),
                                                             [](void*) { KXGPUDeviceMgr::shutdown(); });
        runCommand(QGuiApplication::arguments().mid(1), progress.get());
    } catch (const HostError& error) {
        failure = error.message.isEmpty() ? QStringLiteral("failed") : error.message;
    }
    // A command that a signal stopped ends with one line that says so, whatever its cancel made it say, and with the
    // signal's status, as a shell gives it.
    if (const QString stopped = hostStopLine(failure.isEmpty()); !stopped.isEmpty()) {
        std::fprintf(stderr, "kxhost: %s\n", qUtf8Printable(stopped));
        return 128 + hostStopSignal();
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "kxhost: %s\n", qUtf8Printable(failure));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
