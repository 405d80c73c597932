#include "Common/KXServices/ExploreService/Items/KXExploreLockStripes.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataMutex.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

TEST(MetadataMutex, IsTakenOnceAndKeepsOutEveryOtherThreadAndWakesTheWaiters)
{
    KXExploreMetadataMutex mutex;
    mutex.lock();
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
    // Under hard contention no two threads meet inside, and all get through: a lost wake-up hangs the test, a broken
    // exclusion loses increments.
    constexpr int kThreads = 8;
    constexpr int kRounds = 20'000;
    long counter = 0;
    int inside = 0;
    bool met = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                const std::lock_guard guard(mutex);
                met = met || ++inside != 1;
                ++counter;
                --inside;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(met);
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(LockStripes, GiveAnObjectTheSameLockEachTimeAndSpreadNeighbours)
{
    std::vector<char> objects(64 * 1024);
    EXPECT_EQ(&KXExploreLockStripes::of(&objects[100]), &KXExploreLockStripes::of(&objects[100]));
    std::set<std::mutex*> stripes;
    for (size_t offset = 0; offset < objects.size(); offset += 1024)
        stripes.insert(&KXExploreLockStripes::of(&objects[offset]));
    // Sixty-four objects a kilobyte apart, as items lie in memory, mostly get locks of their own.
    EXPECT_GT(stripes.size(), 48u);
}
