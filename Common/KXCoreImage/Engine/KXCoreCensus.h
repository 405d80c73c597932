#pragma once

#include "Platform/Core/KXLog.h"

#include <atomic>
#include <mutex>
#include <set>

/// The live objects of a class, for finding leaks. While it is switched on, it logs their count whenever that changes.
/// Thread-safe. Make it with `new` and never destroy it: objects may outlive static destructors.
template <class T>
class KXCoreCensus {
public:
    explicit KXCoreCensus(const char* className)
        : mClassName(className)
    {
    }

    bool isEnabled() const { return mEnabled; }

    void setEnabled(bool enabled)
    {
        if (enabled)
            mWasEverEnabled = true;
        mEnabled = enabled;
    }

    void add(T* object)
    {
        if (!mEnabled)
            return;
        const std::lock_guard lock(mMutex);
        mObjects.insert(object);
        logCount();
    }

    /// An object leaves even when the census has been switched off since it came.
    void remove(T* object)
    {
        if (!mWasEverEnabled)
            return;
        const std::lock_guard lock(mMutex);
        if (mObjects.erase(object) && mEnabled)
            logCount();
    }

    /// Calls `visitor` with the set of objects, under the lock.
    template <class Visitor>
    auto visit(Visitor visitor)
    {
        const std::lock_guard lock(mMutex);
        return visitor(mObjects);
    }

    /// The set itself, for a reader that knows no object comes or goes meanwhile.
    const std::set<T*>& objects() const { return mObjects; }

private:
    void logCount() const { KXLogUTF8("%s count is: %d\n", mClassName, int(mObjects.size())); }

    const char* const mClassName;
    std::atomic<bool> mEnabled = false;
    std::atomic<bool> mWasEverEnabled = false;
    std::mutex mMutex;
    std::set<T*> mObjects; // Guarded by `mMutex`.
};
