#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <condition_variable>
#include <mutex>

/// A recursive mutex that several objects can share. One that belongs to a single object is better a std::mutex.
struct __KXMutex final : public CBaseCore {
    std::recursive_mutex mutex;
};

// The calls that take a mutex do nothing for null.
__KXMutex* KXMutexCreate();
void KXMutexRelease(__KXMutex* mutex);
void KXMutexLock(__KXMutex* mutex);
void KXMutexUnlock(__KXMutex* mutex);

/// Holds a mutex, if there is one, for as long as it lives.
class [[nodiscard]] StMutexLocker {
public:
    explicit StMutexLocker(__KXMutex* mutex)
        : mMutex(KXRetainC(mutex))
    {
        KXMutexLock(mMutex);
    }
    ~StMutexLocker() { KXMutexUnlock(mMutex); }

    StMutexLocker(const StMutexLocker&) = delete;
    StMutexLocker& operator=(const StMutexLocker&) = delete;

private:
    const KXSharedPtrC<__KXMutex> mMutex;
};

struct __KXCondition final : public CBaseCore {
    std::condition_variable_any condition;
};

__KXCondition* KXConditionCreate();
void KXConditionRelease(__KXCondition* condition);
/// The caller holds the mutex exactly once, and tests again what it waits for when this returns.
void KXConditionWait(__KXCondition* condition, __KXMutex* mutex);
/// Wakes every waiting thread.
void KXConditionSignal(__KXCondition* condition);
