#pragma once

#include "Common/Remote/Http/KXHttpRetryPolicy.h"

#include <optional>

class KXHttp;
struct __KXProgress;

/// Drives a request loop with exponential back-off:
///
///     KXHttp http;
///     for (KXHttpRetryIterator attempts(policy); attempts;) {
///         http.setUrl(url); // Configure it completely: `next` may have reset it.
///         http.get();
///         KX_TRY(attempts.next(http, progress));
///     }
///
/// Afterwards a 2xx status means success. When the attempts ran out, the status is 0.
class KXHttpRetryIterator {
public:
    explicit KXHttpRetryIterator(KXHttpRetryPolicy policy);

    /// Whether another attempt is to be made.
    bool retry() const { return !mDone && mAttemptIndex <= mPolicy.retryCount(); }
    explicit operator bool() const { return retry(); }

    /// Ends the loop after a 2xx or 4xx reply. Otherwise resets `http` and sleeps until the next attempt is due.
    /// Returns a cancel, or the transport's code where the policy doesn't retry it.
    int next(KXHttp& http, __KXProgress* progress);

    /// The same for a loop that polls: counts an attempt and sleeps.
    int next(__KXProgress* progress);

    const KXHttpRetryPolicy& policy() const { return mPolicy; }
    int attemptIndex() const { return mAttemptIndex; }

private:
    int takeBackoff();
    int applyJitter(int delayMS) const;
    std::optional<int> parseRetryAfterMS(const KXHttp& http) const;

    KXHttpRetryPolicy mPolicy;
    int mAttemptIndex = 0;
    int mBackoffMS;
    bool mDone = false;
};

/// Sleeps in slices of at most 100 ms, testing before each whether `progress` is cancelled: then `kKXErrCancelled`.
int KXHttpSleep(int milliseconds, __KXProgress* progress);
