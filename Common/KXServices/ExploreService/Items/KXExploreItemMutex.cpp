#include "Common/KXServices/ExploreService/Items/KXExploreItemMutex.h"

uint32_t KXExploreItemMutex::threadTag()
{
    static std::atomic<uint32_t> next = 1;
    // Tags are handed out in turn; should 2^31 threads ever have come and gone, counting starts again past 0.
    thread_local const uint32_t tag = [] {
        uint32_t made = 0;
        while (made == 0)
            made = next.fetch_add(1, std::memory_order_relaxed) & kOwnerMask;
        return made;
    }();
    return tag;
}

void KXExploreItemMutex::lockContended(uint32_t self)
{
    // Once a thread has waited, the word keeps the waiting bit until the lock is next released, even when that thread
    // was the last waiter: the release then wakes one sleeper too many, which finds the lock taken and sleeps again.
    uint32_t word = mWord.load(std::memory_order_relaxed);
    for (;;) {
        if (word == 0) {
            if (mWord.compare_exchange_weak(word, self | kWaiting, std::memory_order_acquire,
                                            std::memory_order_relaxed))
                return;
            continue;
        }
        if (!(word & kWaiting)) {
            if (!mWord.compare_exchange_weak(word, word | kWaiting, std::memory_order_relaxed,
                                             std::memory_order_relaxed))
                continue;
            word |= kWaiting;
        }
        mWord.wait(word, std::memory_order_relaxed);
        word = mWord.load(std::memory_order_relaxed);
    }
}
