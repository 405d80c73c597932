#pragma once

#include <atomic>

/// The base of reference-counted objects. An object is made with one reference and freed by its last `Release`; hold
/// it in a `KXSharedPtrCpp` or `KXSharedPtrC` instead of calling either by hand. Counting is thread-safe.
class CBaseCore {
public:
    constexpr CBaseCore() = default;

    /// A copy is a new object with one reference, and assignment leaves the count alone.
    constexpr CBaseCore(const CBaseCore&) {}
    CBaseCore& operator=(const CBaseCore&) { return *this; }

    constexpr virtual ~CBaseCore() = default;

    /// Both return the new count.
    virtual int AddRef() const { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    virtual int Release() const
    {
        const int count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }

    int RefCount() const { return mRefCount.load(std::memory_order_acquire); }

    /// Adds a reference unless the last one is already gone. For registries of borrowed pointers, which an object
    /// leaves in its destructor under the lock that the caller holds.
    bool TryAddRef() const
    {
        int count = mRefCount.load(std::memory_order_relaxed);
        while (count > 0 && !mRefCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {}
        return count > 0;
    }

private:
    mutable std::atomic<int> mRefCount {1};
};
