#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QElapsedTimer>

#include <limits>
#include <thread>

namespace {

KXExploreServiceChange change(KXExploreMessage kind, const QString& text = {})
{
    KXExploreServiceChange made;
    made.message = kind;
    made.text = text;
    return made;
}

std::vector<QString> texts(const std::vector<KXExploreServiceChange>& changes)
{
    std::vector<QString> found;
    for (const auto& made : changes)
        found.push_back(made.text);
    return found;
}

/// A bus without a catalog: the service's constructor starts it.
class BusTest : public ::testing::Test {
protected:
    KXSharedPtrCpp<KXExploreService> mService = KXMakeShared<KXExploreService>();
    KXSharedPtrCpp<RecordingListener> mFast = KXMakeShared<RecordingListener>();
    KXSharedPtrCpp<RecordingListener> mSlow = KXMakeShared<RecordingListener>();
};

TEST_F(BusTest, QueuedChangesReachEveryListenerInOrderAndIntervalsMakeBatches)
{
    mService->addListener(mFast.get(), 0);
    mService->addListener(mSlow.get(), 500);
    QElapsedTimer timer;
    timer.start();
    // A queued send never reports delivery, even with listeners.
    EXPECT_FALSE(mService->sendMessage(change(kExploreChangeAdd, "a"), false));
    ASSERT_TRUE(mFast->waitForKind(kExploreChangeAdd, std::chrono::seconds(5)));
    EXPECT_FALSE(mService->sendMessages({change(kExploreChangeUpdate, "b"), change(kExploreChangeRemove, "c")}, false));
    EXPECT_FALSE(
        mService->sendMessage(KXExploreKey(), "d", kExploreStopProcessingWatchedFolder, kExploreItemTypeFolder, false));
    ASSERT_TRUE(waitUntil([&] { return mFast->changes().size() == 4 && mSlow->changes().size() == 4; }));
    EXPECT_EQ(texts(mFast->changes()), (std::vector<QString> {"a", "b", "c", ""}));
    EXPECT_EQ(mFast->changes().back().guid, "d");
    EXPECT_EQ(mFast->changes().back().itemType, kExploreItemTypeFolder);
    EXPECT_EQ(texts(mSlow->changes()), texts(mFast->changes()));
    // The slow listener got its first change at once and the other three together, half a second later.
    EXPECT_EQ(mSlow->batches(), 2);
    EXPECT_GE(timer.elapsed(), 500);
    mService->removeListener(mFast.get());
    mService->removeListener(mSlow.get());
}

TEST_F(BusTest, AnImmediateSendOvertakesWhatIsQueuedAndReportsDelivery)
{
    EXPECT_FALSE(mService->sendMessage(change(kExploreChangeAdd), true));
    mService->addListener(mSlow.get(), 60'000);
    // The first queued change goes out at once; the next waits for the interval.
    mService->sendMessage(change(kExploreChangeAdd, "first"), false);
    ASSERT_TRUE(mSlow->waitForKind(kExploreChangeAdd, std::chrono::seconds(5)));
    mService->sendMessage(change(kExploreChangeUpdate, "queued"), false);
    EXPECT_TRUE(mService->sendMessage(change(kExploreChangeRemove, "now"), true));
    EXPECT_EQ(texts(mSlow->changes()), (std::vector<QString> {"first", "now"}));
    mService->flushMessages();
    EXPECT_EQ(texts(mSlow->changes()), (std::vector<QString> {"first", "now", "queued"}));
    mService->removeListener(mSlow.get());
}

// A new listener's first batch goes out on the next pass however long its interval, even on a machine that has been
// up for less than that interval.
TEST_F(BusTest, ANewListenersFirstBatchGoesOutAtOnceHoweverLongItsInterval)
{
    mService->addListener(mSlow.get(), std::numeric_limits<int>::max());
    mService->sendMessage(change(kExploreChangeAdd, "first"), false);
    ASSERT_TRUE(mSlow->waitForKind(kExploreChangeAdd, std::chrono::seconds(5)));
    mService->sendMessage(change(kExploreChangeUpdate, "held"), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(texts(mSlow->changes()), (std::vector<QString> {"first"})) << "the next waits for the interval";
    mService->removeListener(mSlow.get());
}

TEST_F(BusTest, RemovingAListenerEndsItsDeliveriesAndCanFlushTheOthers)
{
    mService->addListener(mFast.get(), 60'000);
    mService->addListener(mSlow.get(), 60'000);
    mService->sendMessage(change(kExploreChangeAdd, "opening"), false);
    ASSERT_TRUE(waitUntil([&] { return mFast->batches() == 1 && mSlow->batches() == 1; }));
    mService->sendMessage(change(kExploreChangeUpdate, "pending"), false);
    mService->removeListener(mFast.get(), true);
    EXPECT_EQ(texts(mSlow->changes()), (std::vector<QString> {"opening", "pending"}));
    EXPECT_EQ(texts(mFast->changes()), std::vector<QString> {"opening"});
    EXPECT_EQ(mFast->RefCount(), 1);
    // Removing one that isn't there does nothing.
    mService->removeListener(mFast.get(), true);
    mService->removeListener(mSlow.get());
    EXPECT_EQ(mSlow->RefCount(), 1);
}

TEST_F(BusTest, AfterTheBusStopsOnlyAFlushDelivers)
{
    mService->addListener(mFast.get(), 0);
    mService->flushMessagesAndShutdownBus();
    mService->sendMessage(change(kExploreChangeAdd, "late"), false);
    EXPECT_FALSE(waitUntil([&] { return !mFast->changes().empty(); }, std::chrono::milliseconds(200)));
    mService->flushMessages();
    EXPECT_EQ(texts(mFast->changes()), std::vector<QString> {"late"});
    mService->removeListener(mFast.get());
    EXPECT_EQ(mFast->RefCount(), 1);
}

/// Holds its first delivery until the test opens the gate; with `firstOnly`, lets the later ones through.
class GatedListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>&) override
    {
        std::unique_lock lock(mutex);
        ++calls;
        if (firstOnly && calls > 1)
            return;
        inside = true;
        opened.wait(lock, [this] { return open; });
        inside = false;
    }
    void openGate()
    {
        const std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }

    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    bool firstOnly = false;
    std::atomic<bool> inside = false;
    std::atomic<int> calls = 0;
};

TEST_F(BusTest, RemovalWaitsForADeliveryInProgress)
{
    auto gated = KXMakeShared<GatedListener>();
    mService->addListener(gated.get(), 0);
    mService->sendMessage(change(kExploreChangeAdd), false);
    ASSERT_TRUE(waitUntil([&] { return gated->inside.load(); }, std::chrono::seconds(5)));
    std::atomic<bool> returned = false;
    std::thread remover([&] {
        mService->removeListener(gated.get());
        returned = true;
    });
    EXPECT_FALSE(waitUntil([&] { return returned.load(); }, std::chrono::milliseconds(200)));
    gated->openGate();
    remover.join();
    EXPECT_FALSE(gated->inside.load());
    mService->sendMessage(change(kExploreChangeAdd), false);
    mService->flushMessages();
    EXPECT_EQ(gated->calls.load(), 1);
    EXPECT_EQ(gated->RefCount(), 1);
}

// A flush that comes while the bus thread has taken a batch and not yet delivered it waits for that delivery: each
// listener still gets its changes in sending order, and has every one of them once the flush returns.
TEST_F(BusTest, AFlushWaitsForWhatADeliveryPassHasTaken)
{
    auto gated = KXMakeShared<GatedListener>();
    gated->firstOnly = true;
    mService->addListener(gated.get(), 0);
    mService->addListener(mFast.get(), 0);
    // The pass that takes "taken" for both listeners stops at the first, with the second one's batch in hand.
    mService->sendMessage(change(kExploreChangeAdd, "taken"), false);
    ASSERT_TRUE(waitUntil([&] { return gated->inside.load(); }, std::chrono::seconds(5)));
    mService->sendMessage(change(kExploreChangeUpdate, "pending"), false);
    std::atomic<bool> returned = false;
    std::vector<QString> atReturn;
    std::thread flusher([&] {
        mService->flushMessages();
        atReturn = texts(mFast->changes());
        returned = true;
    });
    EXPECT_FALSE(waitUntil([&] { return returned.load(); }, std::chrono::milliseconds(200)));
    gated->openGate();
    flusher.join();
    EXPECT_EQ(atReturn, (std::vector<QString> {"taken", "pending"}));
    EXPECT_EQ(texts(mFast->changes()), (std::vector<QString> {"taken", "pending"}));
    mService->removeListener(gated.get());
    mService->removeListener(mFast.get());
}

/// Takes itself off the bus from within a delivery, on the bus thread.
class SelfRemovingListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>&) override
    {
        service->removeListener(this);
        removed = true;
    }
    KXExploreService* service = nullptr;
    std::atomic<bool> removed = false;
};

TEST_F(BusTest, RefusesWhatItCannotTake)
{
    // No listener is no entry: a send reaches nobody.
    mService->addListener(nullptr, 0);
    EXPECT_FALSE(mService->sendMessage(change(kExploreChangeAdd), true));
    // A listener that takes itself off during its delivery doesn't wait for the end of the pass that runs it.
    auto leaving = KXMakeShared<SelfRemovingListener>();
    leaving->service = mService.get();
    mService->addListener(leaving.get(), 0);
    mService->sendMessage(change(kExploreChangeAdd), false);
    EXPECT_TRUE(waitUntil([&] { return leaving->removed.load(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(mService->sendMessage(change(kExploreChangeAdd), true));
}

} // namespace
