#pragma once

#include <atomic>
#include <cstdint>

/// A recursive mutex of eight bytes, for the catalog's items and metadata records, of which there may be millions:
/// `std::recursive_mutex` takes forty. It meets the standard's Lockable requirements (`lock`, `try_lock`, `unlock`),
/// and the thread that holds it may take it again, releasing it as often as it took it.
///
/// The word holds the holder's thread tag, and a bit that tells that a thread may be waiting; a waiter sleeps on the
/// word (a futex on Linux) until it is released.
class KXExploreItemMutex {
public:
    KXExploreItemMutex() = default;
    KXExploreItemMutex(const KXExploreItemMutex&) = delete;
    KXExploreItemMutex& operator=(const KXExploreItemMutex&) = delete;

    void lock()
    {
        const uint32_t self = threadTag();
        uint32_t word = mWord.load(std::memory_order_relaxed);
        // Only this thread writes its own tag, so reading it back without ordering is safe.
        if ((word & kOwnerMask) == self) {
            ++mDepth;
            return;
        }
        word = 0;
        if (!mWord.compare_exchange_strong(word, self, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended(self);
        mDepth = 1;
    }

    bool try_lock()
    {
        const uint32_t self = threadTag();
        uint32_t word = mWord.load(std::memory_order_relaxed);
        if ((word & kOwnerMask) == self) {
            ++mDepth;
            return true;
        }
        word = 0;
        if (!mWord.compare_exchange_strong(word, self, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        mDepth = 1;
        return true;
    }

    void unlock()
    {
        if (--mDepth > 0)
            return;
        if (mWord.exchange(0, std::memory_order_release) & kWaiting)
            mWord.notify_one();
    }

private:
    static constexpr uint32_t kWaiting = 0x8000'0000u;
    static constexpr uint32_t kOwnerMask = ~kWaiting;

    /// A tag for the calling thread, never 0, unique among the threads that a process runs at once.
    static uint32_t threadTag();
    void lockContended(uint32_t self);

    std::atomic<uint32_t> mWord = 0;
    uint32_t mDepth = 0; ///< Written by the holder only.
};
