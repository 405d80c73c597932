#include "Host/HostProgress.h"

#include "Platform/Core/KXErrors.h"

#include <QDir>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <future>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

/// The pipe through which the handler hands a signal to the watcher: what the handler may call, `write`, is all it
/// does besides noting the signal. A zero byte tells the watcher to end.
std::array<int, 2> gStopPipe {-1, -1};
volatile std::sig_atomic_t gStopSignal = 0;

std::mutex gNoteMutex;
QString gKept; // Guarded by `gNoteMutex`.
std::atomic<bool> gStopEnds {false};

std::mutex gFoldersMutex;
std::set<QString> gFolders; // The run's temporary folders that live. Guarded by `gFoldersMutex`.

/// Removes the run's temporary folders, for an end of the process that runs no destructor.
void removeTemporaryFolders()
{
    const std::lock_guard lock(gFoldersMutex);
    for (const QString& folder : gFolders)
        QDir(folder).removeRecursively();
    gFolders.clear();
}

extern "C" void noteStop(int signal)
{
    const int saved = errno;
    if (gStopSignal == 0)
        gStopSignal = signal;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &byte, 1);
    errno = saved;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

HostProgress::HostProgress()
{
    if (isatty(STDERR_FILENO))
        KXProgressSetCB(mProgress, report, this);

    // Every thread started from here on inherits the mask, and only the watcher takes the signals: the handler never
    // interrupts a call of the library's.
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    if (gStopPipe[0] < 0 && ::pipe2(gStopPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = noteStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    mStopWatcher = std::thread([this] { cancelOnStop(); });
}

HostProgress::~HostProgress()
{
    if (mStopWatcher.joinable()) {
        const unsigned char end = 0;
        [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &end, 1);
        mStopWatcher.join();
    }
    KXProgressSetCB(mProgress, nullptr, nullptr);
    draw({});
    // A signal that came while the watcher ended is noted now, for the end of the run.
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

int HostProgress::report(__KXProgress* progress, KXProgressCmdType command)
{
    QString line;
    if (command != kKXProgressCmdEndStage && command != kKXProgressCmdEnd) {
        line = KXProgressGetStageName(progress);
        const int64_t value = KXProgressGetStageValue(progress);
        if (const int64_t count = KXProgressGetStageCount(progress); count > 0)
            line += QString(" %1%").arg(100 * value / count);
        else if (value > 0)
            line += QString(" %1").arg(value);
    }
    if (auto* self = static_cast<HostProgress*>(KXProgressGetContext(progress)))
        self->draw(line);
    return kKXNoError;
}

void HostProgress::draw(const QString& line)
{
    const std::lock_guard lock(mMutex);
    if (std::exchange(mLine, line) != line)
        std::fprintf(stderr, "\r\033[K%s", qUtf8Printable(line));
}

void HostProgress::cancelOnStop()
{
    const sigset_t stops = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    pollfd pipe {gStopPipe[0], POLLIN, 0};
    for (;;) {
        if (::poll(&pipe, 1, -1) < 0 && errno != EINTR)
            return;
        unsigned char byte = 0;
        while (::read(gStopPipe[0], &byte, 1) == 1) {
            if (byte == 0) {
                pthread_sigmask(SIG_BLOCK, &stops, nullptr);
                return;
            }
            // The command stops through its cancel, never from here; a second signal, for a step that no cancel
            // reaches, ends the process at once, and the next run sweeps what it leaves.
            if (KXProgressGetCancel(mProgress)) {
                draw({});
                std::fprintf(stderr,
                             "kxhost: stopped at once by a second %s; the next run sweeps what this one "
                             "leaves\n",
                             byte == SIGINT ? "SIGINT" : "SIGTERM");
                removeTemporaryFolders();
                _exit(128 + byte);
            }
            KXProgressSetCancel(mProgress);
        }
    }
}

HostTemporaryFolder::HostTemporaryFolder()
{
    if (mFolder.isValid()) {
        const std::lock_guard lock(gFoldersMutex);
        gFolders.insert(mFolder.path());
    }
}

HostTemporaryFolder::~HostTemporaryFolder()
{
    const std::lock_guard lock(gFoldersMutex);
    gFolders.erase(mFolder.path());
}

int hostStopSignal()
{
    return gStopSignal;
}

void hostSayWhatAStopKeeps(const QString& kept)
{
    const std::lock_guard lock(gNoteMutex);
    gKept = kept;
}

void hostStopEndsTheCommand()
{
    gStopEnds = true;
}

QString hostStopLine(bool finished)
{
    const int signal = hostStopSignal();
    if (signal == 0 || gStopEnds)
        return {};
    const QString name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : QString::number(signal);
    if (finished)
        return QString("%1 came as the command ended: all of its work is done").arg(name);
    const std::lock_guard lock(gNoteMutex);
    return gKept.isEmpty() ? QString("stopped by %1").arg(name) : QString("stopped by %1; %2").arg(name, gKept);
}

void hostEndAtAStop()
{
    const QString line = hostStopLine(false);
    if (isatty(STDERR_FILENO))
        std::fputs("\r\033[K", stderr); // The progress line.
    std::fprintf(stderr, "kxhost: %s\n", qUtf8Printable(line));
    std::fflush(nullptr);
    removeTemporaryFolders();
    _exit(128 + hostStopSignal());
}

void hostRunUnlessStopped(const std::function<void()>& work)
{
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread worker([&work, &ended] {
        try {
            work();
            ended.set_value();
        } catch (...) {
            ended.set_exception(std::current_exception());
        }
    });
    // The signal's watcher notes a stop at once; a turn of the wait is short beside the second that a stop may take.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (hostStopSignal() != 0)
            hostEndAtAStop();
    }
    worker.join();
    done.get();
}
