/*
 * Gives each key its own lock by keeping a set of busy keys behind one mutex, with a locker that
 * holds a key for its lifetime and does nothing for an empty key.
 */
#include "Common/Utilities/KXQtKeyedMutex.h"

KXQtKeyedMutexLocker::KXQtKeyedMutexLocker(KXQtKeyedMutex* mutex, const QString& key)
    : mMutex(key.isEmpty() ? nullptr : mutex)
    , mKey(key)
{
    if (mMutex) {
        mMutex->lock(mKey);
    }
}

// The source is left without a mutex, so the key is unlocked only once.
KXQtKeyedMutexLocker::KXQtKeyedMutexLocker(KXQtKeyedMutexLocker&& other) noexcept
    : mMutex(std::exchange(other.mMutex, nullptr))
    , mKey(std::move(other.mKey))
{
}

KXQtKeyedMutexLocker::~KXQtKeyedMutexLocker()
{
    if (mMutex) {
        mMutex->unlock(mKey);
    }
}

void KXQtKeyedMutex::lock(const QString& key)
{
    const QMutexLocker guard(&mGuard);
    while (!mBusyKeys.insert(key).second) {
        mKeyReleased.wait(&mGuard);
    }
}

void KXQtKeyedMutex::unlock(const QString& key)
{
    {
        const QMutexLocker guard(&mGuard);
        mBusyKeys.erase(key);
    }
    // Waiters for all keys share one condition, so waking just one could pick a thread whose key
    // is still busy.
    mKeyReleased.wakeAll();
}

void KXQtKeyedMutex::forEachUnlocked(const std::vector<QString>& keys, std::function<void(const QString&)> action)
{
    // Held throughout, so no key can become busy while the actions run.
    const QMutexLocker guard(&mGuard);
    for (const QString& key : keys) {
        if (!mBusyKeys.contains(key)) {
            action(key);
        }
    }
}
