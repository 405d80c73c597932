#include "Common/Utilities/KXStartupManager.h"

#include "Platform/Core/KXLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t elapsedMsSince(int64_t t0)
{
    return (nowNs() - t0) / 1000000;
}

std::function<int(__KXProgress*)> wrap(std::function<int()> function)
{
    if (!function)
        return {};
    return [function = std::move(function)](__KXProgress*) { return function(); };
}

} // namespace

KXStartupManager::KXStartupManager()
{
    qRegisterMetaType<KXStartupTimingPhase>("KXStartupTimingPhase");
    qRegisterMetaType<KXStartupStepTiming>("KXStartupStepTiming");
    if (QCoreApplication* application = QCoreApplication::instance())
        mQuitConnection = connect(application, &QCoreApplication::aboutToQuit, this, &KXStartupManager::shutdown);
}

void KXStartupManager::addStep(const QString& name, KXStartupStepFlag flags, std::function<int()> start,
                               std::function<int()> stop)
{
    addStep(Step {name, flags, wrap(std::move(start)), wrap(std::move(stop))});
}

void KXStartupManager::addStep(Step step)
{
    for (const Step& existing : mSteps) {
        if (existing.name == step.name) {
            KXLogWithParams(1, "STARTUP", 0, "duplicate startup step name: %s", step.name.toLocal8Bit().constData());
            break;
        }
    }
    mSteps.push_back(std::move(step));
}

void KXStartupManager::startup()
{
    if (mStartupBegun)
        return;
    mStartupBegun = true;
    mNextStep = 0;
    mStartedCount = 0;
    mError = 0;
    QMetaObject::invokeMethod(this, &KXStartupManager::startNextStep, Qt::QueuedConnection);
}

void KXStartupManager::startNextStep()
{
    // Once the shutdown has begun, no further step starts.
    if (!mStartupBegun || mStartupEnded || mError != 0 || mShutdownBegun)
        return;
    if (mNextStep >= mSteps.size()) {
        mStartupEnded = true;
        return;
    }
    const int64_t t0 = nowNs();
    const std::size_t index = mNextStep;
    const Step& step = mSteps[index];
    emit stepStarting(kKXStartupTimingPhaseStartup, createStepTiming(step, 0, 0));
    if (step.flags & kKXStartupStepFlagThreadPool) {
        mStepOnPool = true;
        QThreadPool::globalInstance()->start([this, step, index, t0] {
            const int code = step.start(nullptr);
            QMetaObject::invokeMethod(
                this, [this, step, index, t0, code] { startFinished(step, index, t0, code, true); },
                Qt::QueuedConnection);
        });
        return;
    }
    const int code = step.start(nullptr);
    startFinished(step, index, t0, code, false);
}

void KXStartupManager::startFinished(const Step& step, std::size_t index, int64_t t0, int code, bool fromPool)
{
    if (fromPool)
        mStepOnPool = false;
    const int64_t elapsed = elapsedMsSince(t0);
    if (code != 0) {
        handleStepFailure(step, elapsed, code);
    } else {
        if (mNextStep == index) {
            ++mNextStep;
            ++mStartedCount;
        }
        emit stepFinished(kKXStartupTimingPhaseStartup, createStepTiming(step, elapsed, 0));
        if (mShutdownBegun) {
            // The walk waited for this step, which now counts as started and is stopped first.
        } else if (fromPool) {
            startNextStep();
        } else {
            QMetaObject::invokeMethod(this, &KXStartupManager::startNextStep, Qt::QueuedConnection);
        }
    }
    if (fromPool && mShutdownBegun)
        shutdownNextStep();
}

void KXStartupManager::handleStepFailure(const Step& step, int64_t elapsed, int code)
{
    if (mError != 0)
        return;
    mError = code;
    mStartupEnded = true;
    emit stepFinished(kKXStartupTimingPhaseStartup, createStepTiming(step, elapsed, code));
    QTimer::singleShot(0, QCoreApplication::instance(), [code] { QCoreApplication::exit(code); });
}

void KXStartupManager::shutdown()
{
    if (mShutdownBegun)
        return;
    mShutdownBegun = true;
    disconnect(mQuitConnection);
    QEventLoop loop;
    connect(this, &KXStartupManager::shutdownCompleted, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(this, &KXStartupManager::shutdownNextStep, Qt::QueuedConnection);
    loop.exec(QEventLoop::AllEvents);
}

void KXStartupManager::shutdownNextStep()
{
    // A start function still running on the pool is waited for; its completion resumes the walk.
    if (mShutdownEnded || mStepOnPool)
        return;
    for (;;) {
        if (mStartedCount == 0) {
            mShutdownEnded = true;
            emit shutdownCompleted();
            return;
        }
        --mStartedCount;
        const Step& step = mSteps[mStartedCount];
        const int64_t t0 = nowNs();
        emit stepStarting(kKXStartupTimingPhaseShutdown, createStepTiming(step, 0, 0));
        if (!step.stop) {
            emit stepFinished(kKXStartupTimingPhaseShutdown, createStepTiming(step, elapsedMsSince(t0), 0));
            continue;
        }
        if (step.flags & kKXStartupStepFlagThreadPool) {
            QThreadPool::globalInstance()->start([this, step, t0] {
                const int code = step.stop(nullptr);
                const int64_t elapsed = elapsedMsSince(t0);
                QMetaObject::invokeMethod(
                    this,
                    [this, step, elapsed, code] {
                        emit stepFinished(kKXStartupTimingPhaseShutdown, createStepTiming(step, elapsed, code));
                        shutdownNextStep();
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
        const int code = step.stop(nullptr);
        emit stepFinished(kKXStartupTimingPhaseShutdown, createStepTiming(step, elapsedMsSince(t0), code));
    }
}

KXStartupStepTiming KXStartupManager::createStepTiming(const Step& step, int64_t elapsed, int code)
{
    return KXStartupStepTiming {step.name, elapsed, code};
}
