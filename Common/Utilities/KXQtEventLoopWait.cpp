/*
 * Connects both the sender's signal and a single-shot timer to the quit slot of one event loop,
 * then blocks in that loop until either fires.
 */
#include "Common/Utilities/KXQtEventLoopWait.h"

KXQtEventLoopWait::KXQtEventLoopWait(int timeoutMs, const QObject* sender, const char* signal)
    : mTimeoutMs(timeoutMs)
    , mSender(sender)
    , mSignal(signal)
{
    mInternalTimeoutTimer.setObjectName("mInternalTimeoutTimer");
}

KXQtEventLoopWait::KXQtEventLoopWait(QTimer& timer, int timeoutMs, const QObject* sender, const char* signal)
    : KXQtEventLoopWait(timeoutMs, sender, signal)
{
    mTimeoutTimer = &timer;
    mTimeoutTimer->setObjectName("mTimeoutTimer");
}

void KXQtEventLoopWait::exec(int flags)
{
    mTimeoutTimer->setSingleShot(true);
    mTimeoutTimer->start(mTimeoutMs);

    // A signal emitted before this point is missed, and the wait then lasts until the time-out
    // unless another follows.
    const auto onSignal = connect(mSender, mSignal.constData(), &mLoop, SLOT(quit()));
    const auto onTimeout = connect(mTimeoutTimer, &QTimer::timeout, &mLoop, &QEventLoop::quit);
    mLoop.exec(QEventLoop::ProcessEventsFlags::fromInt(flags));

    disconnect(onSignal);
    disconnect(onTimeout);
    mTimeoutTimer->stop();
}
