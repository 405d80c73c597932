/*
 * Starts a clock on construction and logs the elapsed milliseconds with the tag on destruction,
 * adding a second line when the limit is exceeded.
 */
#include "Common/Utilities/KXElapsedStackTimer.h"

#include "Platform/Core/KXLog.h"

KXElapsedStackTimer::KXElapsedStackTimer(const QString& tag, int limitMs)
    : mLimitMs(limitMs)
    , mTag(tag)
{
    mTimer.start();
}

KXElapsedStackTimer::~KXElapsedStackTimer()
{
    const int elapsedMs = static_cast<int>(mTimer.elapsed());
    if (elapsedMs == 0) {
        return;
    }
    KXLog("%d ms tag: %s", elapsedMs, qUtf8Printable(mTag));
    if (elapsedMs > mLimitMs) {
        KXLog("MAX TIME EXCEEDED");
    }
}
