/*
 * Checks small helpers on their own: digests, fractions, mip levels, timing, thread waiting,
 * library loading and memory figures. The tests share no state; most compare with fixed numbers,
 * and the thread test depends on the order in which its locks are taken and released.
 */
#include "Platform/Core/KXMutex.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/TestSupport.h"

#include <thread>

TEST(Utils, DigestsMatchPublishedValues)
{
    QByteArray digest(kKXMD5Size, 0);
    ASSERT_OK(KXUtilsCalculateMD5Std("abc", 3, reinterpret_cast<uint8_t*>(digest.data())));
    EXPECT_EQ(digest.toHex(), "900150983cd24fb0d6963f7d28e17f72");
    // The first result is the start value for the second part, so the two calls give the CRC of
    // "123456789" in one piece.
    EXPECT_EQ(KXUtilsCRC32Std(KXUtilsCRC32Std(0, "1234", 4), "56789", 5), 0xCBF43926u);
}

TEST(Utils, FloatsBecomeTheSimplestFraction)
{
    // The float 2.8f is not exactly 14 / 5, but 14 / 5 converts back to the same float. Negative
    // and not-a-number values become 0, and values too large for 32 bits stop at UINT32_MAX.
    const std::pair<float, KXRational> cases[] = {
        {2.8f, {14, 5}}, {1 / 250.f, {1, 250}}, {50, {50, 1}}, {-1, {0, 1}}, {NAN, {0, 1}}, {1e20f, {UINT32_MAX, 1}},
    };
    for (const auto& [value, fraction] : cases)
        EXPECT_EQ(KXUtilsFloatToRational(value), fraction) << value;
    for (float value = 0.001f; value < 1e6f; value *= 1.0137f)
        EXPECT_EQ(KXUtilsRationalToFloat(KXUtilsFloatToRational(value)), value);
}

TEST(Utils, AMipLevelIsNeverSmallerThanTheMagnification)
{
    for (int level = -2; level < 12; ++level) {
        EXPECT_EQ(KXUtilsMagToLevel(KXUtilsLevelToMag(level)), level);
        // One percent above the magnification of level 3 already gives level 2, so values in
        // between go to the larger picture.
        EXPECT_EQ(KXUtilsMagToLevel(KXUtilsLevelToMag(level) * 1.01f), level - 1);
    }
}

TEST(Timing, ReportsOnlyWhenEnabledAndAveragesTheLatest)
{
    const LogCapture log;
    for (const bool enabled : {false, true}) {
        KXElapsedTime time(enabled);
        time.mark("step");
        time.logReport(enabled ? "on" : "off");
    }
    EXPECT_THAT(log.text(), testing::MatchesRegex("[^\n]*on: [0-9.]+ ms, step [0-9.]+ ms\n"));

    // Keeps two samples: 100 drops out, and (1 + 3) / 2 is 2.
    KXRunningAverage average(2);
    for (const double sample : {100, 1, 3})
        average.Update(sample);
    EXPECT_EQ(average.CurrentAverage(), 2);
}

TEST(Threads, OneSignalWakesEveryWaiter)
{
    const auto mutex = KXAdoptC(KXMutexCreate());
    const auto condition = KXAdoptC(KXConditionCreate());
    std::atomic<int> waiting = 0;
    bool released = false;

    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            EXPECT_FALSE(KXProcessGetIsMainThread());
            const StMutexLocker lock(mutex);
            ++waiting;
            while (!released)
                KXConditionWait(condition, mutex);
        });
    }
    EXPECT_TRUE(KXProcessGetIsMainThread());
    EXPECT_TRUE(waitUntil([&] { return waiting == 3; }));

    // The waiters count themselves while they hold the mutex, so once it is free here after the
    // third, all of them are waiting and the signal cannot come too early. The second lock needs a
    // recursive mutex. Both locks are declared after the threads, so they are released before the
    // threads are joined.
    const StMutexLocker lock(mutex);
    const StMutexLocker again(mutex);
    released = true;
    KXConditionSignal(condition);
}

TEST(Process, LoadsLibrariesAndKnowsItsMemory)
{
    void* library = nullptr;
    void* function = nullptr;
    EXPECT_EQ(KXProcessLoadDylib(CFURL::fromPath("/no/such.so").get(), &library), kKXErrFileNotFound);
    // A bare name leaves the search to the system's loader, so this needs a Linux with glibc.
    ASSERT_OK(KXProcessLoadDylib(CFURL::fromPath("libm.so.6").get(), &library));
    EXPECT_EQ(KXProcessGetDylibFunctionPointForName(library, "nothing", &function), kKXErrNotFound);
    ASSERT_OK(KXProcessGetDylibFunctionPointForName(library, "floor", &function));
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(function)(2.5), 2);
    EXPECT_OK(KXProcessUnloadDylib(library));

    EXPECT_GT(KXProcessGetAvailableMem(), 0);
    EXPECT_LE(KXProcessGetAvailableMem(), KXProcessGetActualPhysicalMem());
}
