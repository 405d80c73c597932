#pragma once

#include <atomic>
#include <cstdint>

/// The lock of a metadata record: a mutex of four bytes, since a catalog may hold millions of records and
/// `std::mutex` takes forty. It is not recursive: a thread that holds it must not take it again. It meets the
/// standard's Lockable requirements (`lock`, `try_lock`, `unlock`).
///
/// The word is 0 when the lock is free, 1 when it is held, and 2 when it is held and a thread may be waiting; a waiter
/// sleeps on the word (a futex on Linux) until it is released.
class KXExploreMetadataMutex {
public:
    KXExploreMetadataMutex() = default;
    KXExploreMetadataMutex(const KXExploreMetadataMutex&) = delete;
    KXExploreMetadataMutex& operator=(const KXExploreMetadataMutex&) = delete;

    void lock()
    {
        uint32_t word = 0;
        if (!mWord.compare_exchange_strong(word, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended(word);
    }

    bool try_lock()
    {
        uint32_t word = 0;
        return mWord.compare_exchange_strong(word, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (mWord.exchange(0, std::memory_order_release) == kContended)
            mWord.notify_one();
    }

private:
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;

    void lockContended(uint32_t word)
    {
        // A thread that has waited leaves the word contended when it takes the lock, even when it was the last waiter:
        // its release then wakes a sleeper that isn't there, which costs a call and nothing else.
        if (word != kContended)
            word = mWord.exchange(kContended, std::memory_order_acquire);
        while (word != 0) {
            mWord.wait(kContended, std::memory_order_relaxed);
            word = mWord.exchange(kContended, std::memory_order_acquire);
        }
    }

    std::atomic<uint32_t> mWord = 0;
};
