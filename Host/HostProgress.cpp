#include "Host/HostProgress.h"

#include "Platform/Core/KXErrors.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kExitInterrupted = 128 + SIGINT;

sigset_t interruptSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

HostProgress::HostProgress()
{
    if (isatty(STDERR_FILENO))
        KXProgressSetCB(mProgress, report, this);

    const sigset_t interrupt = interruptSignal();
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    mInterruptWatcher = std::jthread([this](std::stop_token stop) { cancelOnInterrupt(stop); });
}

HostProgress::~HostProgress()
{
    mInterruptWatcher.request_stop();
    pthread_kill(mInterruptWatcher.native_handle(), SIGINT);
    KXProgressSetCB(mProgress, nullptr, nullptr);
    draw({});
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

void HostProgress::cancelOnInterrupt(std::stop_token stop)
{
    const sigset_t interrupt = interruptSignal();
    int received = 0;
    while (sigwait(&interrupt, &received) == 0 && !stop.stop_requested()) {
        if (KXProgressGetCancel(mProgress))
            _exit(kExitInterrupted);
        KXProgressSetCancel(mProgress);
    }
}
