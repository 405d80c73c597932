#pragma once

#include <algorithm>

/// How often and how patiently a request is tried again. Values are stored as given, and clamped when read.
class KXHttpRetryPolicy {
public:
    explicit KXHttpRetryPolicy(int retryCount = 3, int initialBackoffMS = 500, int maxBackoffMS = 5000,
                               float backoffMultiplier = 2.0f, float jitterRatio = 0.25f,
                               bool retryOnTransportError = true, bool useServerRetryHints = true)
        : mRetryCount(retryCount)
        , mInitialBackoffMS(initialBackoffMS)
        , mMaxBackoffMS(maxBackoffMS)
        , mBackoffMultiplier(backoffMultiplier)
        , mJitterRatio(jitterRatio)
        , mRetryOnTransportError(retryOnTransportError)
        , mUseServerRetryHints(useServerRetryHints)
    {
    }

    /// The attempts after the first.
    int retryCount() const { return std::max(mRetryCount, 0); }
    int initialBackoffMS() const { return std::max(mInitialBackoffMS, 0); }
    int maxBackoffMS() const { return std::max(mMaxBackoffMS, initialBackoffMS()); }
    float backoffMultiplier() const { return std::max(1.0f, mBackoffMultiplier); }
    /// Each delay is varied at random by up to this share of it.
    float jitterRatio() const { return std::clamp(mJitterRatio, 0.0f, 1.0f); }
    bool retryOnTransportError() const { return mRetryOnTransportError; }
    /// Whether a reply's "Retry-After" replaces the back-off.
    bool useServerRetryHints() const { return mUseServerRetryHints; }

    void setRetryCount(int count) { mRetryCount = count; }
    void setInitialBackoffMS(int milliseconds) { mInitialBackoffMS = milliseconds; }
    void setMaxBackoffMS(int milliseconds) { mMaxBackoffMS = milliseconds; }
    void setBackoffMultiplier(float multiplier) { mBackoffMultiplier = multiplier; }
    void setJitterRatio(float ratio) { mJitterRatio = ratio; }
    void setRetryOnTransportError(bool retry) { mRetryOnTransportError = retry; }
    void setUseServerRetryHints(bool use) { mUseServerRetryHints = use; }

private:
    int mRetryCount;
    int mInitialBackoffMS;
    int mMaxBackoffMS;
    float mBackoffMultiplier;
    float mJitterRatio;
    bool mRetryOnTransportError;
    bool mUseServerRetryHints;
};
