#include "Common/Remote/Http/KXHttpRetryIterator.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXProgress.h"

#include <QRandomGenerator64>
#include <QThread>

#include <cmath>
#include <limits>

namespace {

int roundedAtMost(double value, int limit)
{
    return int(std::lround(std::min<double>(limit, value)));
}

} // namespace

int KXHttpSleep(int milliseconds, __KXProgress* progress)
{
    // In slices, so that a cancel is seen within one.
    constexpr int kSliceMS = 100;
    for (int left = std::max(milliseconds, 0); left > 0; left -= kSliceMS) {
        if (KXProgressGetCancel(progress))
            return kKXErrCancelled;
        QThread::msleep(unsigned(std::min(left, kSliceMS)));
    }
    return kKXNoError;
}

KXHttpRetryIterator::KXHttpRetryIterator(KXHttpRetryPolicy policy)
    : mPolicy(policy)
    , mBackoffMS(policy.initialBackoffMS())
{
}

int KXHttpRetryIterator::next(KXHttp& http, __KXProgress* progress)
{
    const int error = http.error();
    const int status = http.httpResultCode();
    if (error != kKXNoError)
        mDone = error == kKXErrCancelled || !mPolicy.retryOnTransportError();
    else
        mDone = KXHttp::isSuccessStatus(status) || (status >= kKXHttpBadRequest && status < kKXHttpServerError);
    if (!retry())
        return error;

    int delay = takeBackoff();
    if (mPolicy.useServerRetryHints())
        delay = parseRetryAfterMS(http).value_or(delay);
    ++mAttemptIndex;
    http = KXHttp();
    return KXHttpSleep(std::min(delay, mPolicy.maxBackoffMS()), progress);
}

int KXHttpRetryIterator::next(__KXProgress* progress)
{
    if (!retry()) {
        mDone = true;
        return kKXNoError;
    }
    ++mAttemptIndex;
    return KXHttpSleep(takeBackoff(), progress);
}

int KXHttpRetryIterator::takeBackoff()
{
    const int delay = applyJitter(mBackoffMS);
    mBackoffMS = roundedAtMost(double(mBackoffMS) * mPolicy.backoffMultiplier(), mPolicy.maxBackoffMS());
    return delay;
}

int KXHttpRetryIterator::applyJitter(int delayMS) const
{
    const double offset = 2 * QRandomGenerator64::global()->generateDouble() - 1;
    return roundedAtMost(delayMS * (1 + mPolicy.jitterRatio() * offset), std::numeric_limits<int>::max());
}

std::optional<int> KXHttpRetryIterator::parseRetryAfterMS(const KXHttp& http) const
{
    bool isInteger = false;
    const qint64 seconds = http.replyHeader("Retry-After").toLongLong(&isInteger);
    if (!isInteger || seconds < 0)
        return std::nullopt;
    return roundedAtMost(seconds * 1000.0, mPolicy.maxBackoffMS());
}
