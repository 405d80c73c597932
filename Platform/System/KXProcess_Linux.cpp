/*
 * Answers questions about the process and the machine, loads libraries, and runs callbacks when
 * the first thread ends the process. Memory figures come from `sysconf` and from system files read
 * anew on each call, where an unreadable file counts as empty. The callbacks wait in one list
 * shared under a mutex; a thread-local guard, armed as the library loads, drains it from its
 * destructor, before static objects are destroyed.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXThread.h"
#include "Platform/Foundation/CFURL.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QVersionNumber>

#include <algorithm>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray readSystemFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// What runs when the first thread ends the process, the last one given first. Never destroyed: a thread may still
/// give one while the statics go.
struct MainThreadExit {
    std::mutex mutex;
    std::vector<std::function<void()>> stops; // Guarded by `mutex`.
};

MainThreadExit& mainThreadExit()
{
    static auto& exit = *new MainThreadExit;
    return exit;
}

/// The thread that calls `exit`, or returns from `main`, destroys its thread-local objects before any static one and
/// before the exit handlers run; any other thread destroys its own as it ends, while the process goes on.
class MainThreadExitGuard {
public:
    // On Linux the first thread's ID equals the process ID; the guards of other threads do nothing
    // when destroyed.
    MainThreadExitGuard()
        : mFirstThread(::gettid() == ::getpid())
    {
    }
    ~MainThreadExitGuard()
    {
        if (!mFirstThread)
            return;
        MainThreadExit& exit = mainThreadExit();
        // The lock is released before the callback runs, so a callback may itself call
        // `KXProcessRunAtMainThreadExit` without a deadlock; the loop then picks up what it added.
        for (;;) {
            std::function<void()> stop;
            {
                const std::lock_guard lock(exit.mutex);
                if (exit.stops.empty())
                    return;
                stop = std::move(exit.stops.back());
                exit.stops.pop_back();
            }
            stop();
        }
    }
    /// Does nothing: the first call on a thread makes that thread's guard.
    void arm() {}

private:
    const bool mFirstThread;
};

thread_local MainThreadExitGuard tMainThreadExitGuard;

// As the library loads, on the process's first thread.
[[maybe_unused]] const bool sMainThreadExitGuardArmed = (tMainThreadExitGuard.arm(), true);

} // namespace

// Any thread may call this. A callback given once the guard has drained the list stays there
// without being run.
void KXProcessRunAtMainThreadExit(std::function<void()> stop)
{
    MainThreadExit& exit = mainThreadExit();
    const std::lock_guard lock(exit.mutex);
    exit.stops.push_back(std::move(stop));
}

int KXProcessGetNumProcessors()
{
    static const int count = std::max(QThread::idealThreadCount(), 1);
    return count;
}

int64_t KXProcessGetPhysicalMem()
{
    const int64_t installed = KXProcessGetActualPhysicalMem();
    // A control group without a limit has the text `max` here, which converts to 0, as does a file
    // that can't be read; both leave the installed amount.
    const int64_t limit = readSystemFile("/sys/fs/cgroup/memory.max").trimmed().toLongLong();
    return limit > 0 ? std::min(limit, installed) : installed;
}

int64_t KXProcessGetActualPhysicalMem()
{
    return int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
}

int64_t KXProcessGetAvailableMem()
{
    constexpr int64_t kBytesPerKilobyte = 1024;
    for (const QByteArray& line : readSystemFile("/proc/meminfo").split('\n')) {
        // A line such as `MemAvailable:   8000 kB` simplifies to three words, and the second times
        // 1024 gives 8192000 bytes.
        if (line.startsWith("MemAvailable:"))
            return line.simplified().split(' ').value(1).toLongLong() * kBytesPerKilobyte;
    }
    // Without such a line the amount is unknown, which callers must tell from a real one.
    return -1;
}

bool KXProcessGetIsMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Once there is an application object, its thread counts as the main one, even if that isn't
    // the process's first.
    return application ? application->thread() == QThread::currentThread() : ::gettid() == ::getpid();
}

uint64_t KXProcessGetCurrentThreadID()
{
    return uint64_t(::gettid());
}

QString KXProcessGetAppVersion()
{
    return QCoreApplication::applicationVersion();
}

int KXProcessGetBuildNumber()
{
    constexpr int kBuildSegment = 3;
    return QVersionNumber::fromString(KXProcessGetAppVersion()).segmentAt(kBuildSegment);
}

bool KXProcessIsLocalBuild()
{
    return qEnvironmentVariableIsSet("KX_LOCAL_BUILD");
}

bool KXProcessGetSandboxed()
{
    return false;
}

bool KXProcessIsAppWinArm64()
{
    return false;
}

void KXProcessDumpStack(const char* title, int maxFrames)
{
    std::vector<void*> frames(size_t(std::max(maxFrames, 0)) + 1);
    const int count = ::backtrace(frames.data(), int(frames.size()));
    // `backtrace_symbols` allocates one block for the array and its strings, so a single `free`
    // releases both; it returns null when memory runs out.
    const std::unique_ptr<char*[], decltype(&std::free)> names(::backtrace_symbols(frames.data(), count), &std::free);

    KXLogUTF8("Stack: %s", title ? title : "");
    // The first frame is this function's own.
    for (int frame = 1; names && frame < count; ++frame)
        KXLogUTF8("    %s", names[size_t(frame)]);
}

int KXProcessLoadDylib(CFURLRef url, void** library)
{
    *library = nullptr;
    const QString path = CFURLToPath(url);
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);

    *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (*library)
        return kKXNoError;
    KXLogUTF8("KXProcessLoadDylib> %s", ::dlerror());
    // The file is looked for only after a failed load, to tell a missing library from one that
    // can't be loaded.
    return KX_LOGGED(QFile::exists(path) ? kKXErrFailed : kKXErrFileNotFound);
}

int KXProcessGetDylibFunctionPointForName(void* library, const char* name, void** function)
{
    *function = nullptr;
    KX_REQUIRE(library && name, kKXErrBadParam);
    *function = ::dlsym(library, name);
    return *function ? kKXNoError : kKXErrNotFound;
}

int KXProcessUnloadDylib(void* library)
{
    KX_REQUIRE(library, kKXErrBadParam);
    KX_REQUIRE(::dlclose(library) == 0, kKXErrFailed);
    return kKXNoError;
}

void KXThreadSleep(uint32_t microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Names the calling thread only; Linux keeps 15 bytes and cuts off the rest.
void KXThreadSetCurrentThreadName(const char* name)
{
    ::prctl(PR_SET_NAME, name);
}
