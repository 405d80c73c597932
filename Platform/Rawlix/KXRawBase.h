#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXProgress.h"

#include <atomic>

/// The base of the RAW library's working objects, which stop early once a flag of the caller's is set.
class KXRawBase : public CBaseCore {
public:
    /// The flag may be null. It must outlive the work, and any thread may set it.
    void setCancelPtr(const std::atomic<bool>* flag) { mCancelFlag = flag; }
    bool cancelled() const { return mCancelFlag && mCancelFlag->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* mCancelFlag = nullptr;
};

/// A flag for `setCancelPtr` that follows a progress object, which may be null.
class KXRawCancelFlag {
public:
    explicit KXRawCancelFlag(__KXProgress* progress)
        : mWatch(progress, [this] { mFlag = true; })
    {
    }

    const std::atomic<bool>* pointer() const { return &mFlag; }
    bool isSet() const { return mFlag; }

private:
    std::atomic<bool> mFlag {false};
    KXProgressCancelWatch mWatch;
};
