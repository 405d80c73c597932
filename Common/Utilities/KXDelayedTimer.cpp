/*
 * Checks on each timer tick how old the last activity is, instead of restarting the timer, so the
 * callback can come nearly two intervals after it.
 */
#include "Common/Utilities/KXDelayedTimer.h"

KXDelayedTimer::KXDelayedTimer()
{
    QObject::connect(
        &mTimer, &QTimer::timeout, &mTimer, [this] { tick(); }, Qt::DirectConnection);
}

KXDelayedTimer::~KXDelayedTimer()
{
    mTimer.stop();
}

void KXDelayedTimer::setDelayCallback(std::function<bool()> callback)
{
    mCallback = std::move(callback);
}

void KXDelayedTimer::start(int ms)
{
    if (!mTimer.isActive()) {
        mTimer.start(ms);
        mInterval = ms;
    }
    mLastActivity = QDateTime::currentDateTime();
}

void KXDelayedTimer::tickle()
{
    mLastActivity = QDateTime::currentDateTime();
}

void KXDelayedTimer::stop()
{
    mTimer.stop();
}

void KXDelayedTimer::tick()
{
    // With 500 ms and activity at 100, the tick at 500 sees 400 and returns; the one at 1000
    // calls.
    if (mLastActivity.msecsTo(QDateTime::currentDateTime()) < mInterval || !mCallback)
        return;
    if (mCallback())
        mTimer.stop();
    else
        mLastActivity = QDateTime::currentDateTime();
}
