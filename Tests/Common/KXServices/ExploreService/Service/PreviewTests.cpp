/*
 * Exercises how the catalog service drives a preview generator: requests for cataloged photos,
 * invalidations for others, attaching, detaching, and shutdown while calls are still running. A
 * recording generator stands in for the real one; its gate holds a request inside the generator,
 * so that a test can act at a known moment, and its list shows which calls came in what order.
 * Many tests then follow one pattern: close the gate, start a call on another thread, wait until
 * it is held, act, open the gate and join. Reference counts that fall back to 1 show that the
 * service or its threads let go of a generator or a photo.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExplorePhotoUpdateThread.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Common/KXServices/ExploreService/Service/QuietPreviewBridge.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

/// A preview generator that notes each request and invalidation by key, and can hold requests at a gate.
class RecordingBridge : public IExplorePreviewBridge {
public:
    // Notes the call before waiting, so a held request already appears in the list. The wait gives
    // up the mutex, which lets other threads record calls and open the gate.
    int requestPreview(KXPhotoLocation* location, bool& hasPreview, bool& valid) override
    {
        std::unique_lock lock(mutex);
        calls.push_back("request " + location->exploreKey().value());
        arguments.emplace_back(hasPreview, valid);
        // Counted even when the gate is open. The condition then holds at once and the mutex is
        // not given up in between, so waitForHeld sees only requests that are really held.
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return !gateClosed; });
        --waiting;
        return result;
    }
    int invalidatePreview(KXPhotoLocation* location) override
    {
        const std::lock_guard lock(mutex);
        calls.push_back("invalidate " + location->exploreKey().value());
        // Fails on purpose, so that a test can show that the update does not pass this failure on.
        return kKXErrFailed;
    }
    int updatePreview(KXPhotoLocation*) override { return kKXNoError; }
    int getPreview(const KXExploreKey&, bool, __KXImage*& image) override
    {
        image = nullptr;
        return kKXErrNotFound;
    }
    bool hasPreview(const KXExploreKey&) override { return false; }
    void pausePreviews() override {}
    void resumePreviews() override {}
    int getSettingsCopy(const KXExploreKey&, KXNDPresetWrapper*& settings) override
    {
        settings = nullptr;
        return kKXErrNotFound;
    }
    void hasPreviewData(const KXExploreKey&, int, bool& found) override { found = false; }

    void closeGate()
    {
        const std::lock_guard lock(mutex);
        gateClosed = true;
    }
    void openGate()
    {
        const std::lock_guard lock(mutex);
        gateClosed = false;
        // Wakes all waiters, since held requests and waitForHeld share one condition variable and
        // waking a single one might pick the wrong thread.
        changed.notify_all();
    }
    /// Waits until `count` requests are held at the gate.
    bool waitForHeld(int count)
    {
        // Needs the exact number, not at least that many, and gives up with false after ten
        // seconds so that a lost request fails the test instead of hanging it.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == count; });
    }
    // Returns a copy made under the lock, as other threads may still be adding calls.
    std::vector<std::string> recorded()
    {
        const std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by the mutex, like the count of waiting requests and the lists.
    bool gateClosed = false;
    int waiting = 0;
    int result = kKXNoError;
    std::vector<std::string> calls;
    std::vector<std::pair<bool, bool>> arguments;
};

class PreviewTest : public ExploreServiceFixture {
protected:
    // Makes a photo that has a key but is not stored in the catalog and has no file. The caller
    // holds the one reference, so a count above 1 means that something else still keeps the photo.
    KXSharedPtrCpp<KXExplorePhoto> photo(const QString& name)
    {
        auto made = KXMakeShared<KXExplorePhoto>();
        KXExploreKey key;
        EXPECT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, photosFolder().path() + "/" + name, key));
        made->setID(key);
        return made;
    }
    // Must match the text that requestPreview records.
    std::string requestOf(const KXSharedPtrCpp<KXExplorePhoto>& photo) { return "request " + photo->id().value(); }

    KXSharedPtrCpp<RecordingBridge> mBridge = KXMakeShared<RecordingBridge>();
};

TEST_F(PreviewTest, ACatalogedPhotoIsRequestedAndAnotherIsInvalidated)
{
    const auto a = photo("a.jpg");
    // Without a generator there is nothing to tell, and that is no failure.
    EXPECT_OK(service()->updatePhotoWhenCatalogedSync(a.get(), true));
    EXPECT_TRUE(mBridge->recorded().empty());

    service()->setPreviewGenerator(mBridge.get());
    mBridge->result = kKXErrRead;
    EXPECT_EQ(service()->updatePhotoWhenCatalogedSync(a.get(), true), kKXErrRead);
    // An invalidation's failure isn't the update's.
    EXPECT_OK(service()->updatePhotoWhenCatalogedSync(a.get(), false));
    EXPECT_EQ(mBridge->recorded(), (std::vector<std::string> {requestOf(a), "invalidate " + a->id().value()}));
    // One pair for two calls, because invalidations do not note arguments.
    EXPECT_EQ(mBridge->arguments, (std::vector<std::pair<bool, bool>> {{false, true}}));

    // Setting the same generator again or none changes nothing.
    const int references = mBridge->RefCount();
    service()->setPreviewGenerator(mBridge.get());
    service()->setPreviewGenerator(nullptr);
    EXPECT_EQ(mBridge->RefCount(), references);
    service()->detachPreviewGeneratorSync();
    EXPECT_EQ(mBridge->RefCount(), 1);
    EXPECT_OK(service()->updatePhotoWhenCatalogedSync(a.get(), true));
    EXPECT_EQ(mBridge->recorded().size(), 2u);
}

// A host may attach its generator to a service before it is configured, when there is no cataloging to hand it to
// yet. Beside the running one, so that no shutdown is under way.
TEST_F(PreviewTest, RefusesWhatItCannotTake)
{
    // The local name hides the fixture's service(), so the calls below go to this unconfigured
    // instance.
    auto service = KXMakeShared<KXExploreService>();
    const KXExploreKey key(std::string("PICTkey"), KXExploreKey::kOriginExploreService);
    __KXImage* image = nullptr;
    service->setPreviewGenerator(nullptr);
    EXPECT_EQ(service->getPreview(key, false, image), kKXErrNotReady);
    auto bridge = KXMakeShared<QuietPreviewBridge>();
    service->setPreviewGenerator(bridge.get());
    EXPECT_OK(service->getPreview(key, false, image));
    service->detachPreviewGeneratorSync();
    EXPECT_EQ(service->getPreview(key, false, image), kKXErrNotReady);
}

TEST_F(PreviewTest, DetachingWaitsForACopyInUse)
{
    service()->setPreviewGenerator(mBridge.get());
    mBridge->closeGate();
    const auto a = photo("a.jpg");
    std::thread updater([&] { service()->updatePhotoWhenCatalogedSync(a.get(), true); });
    // The request has to be inside the generator before the detach starts, or the detach could
    // finish first and have nothing to wait for.
    ASSERT_TRUE(mBridge->waitForHeld(1));
    std::atomic<bool> detached = false;
    std::thread detacher([&] {
        service()->detachPreviewGeneratorSync();
        detached = true;
    });
    // The detach gets 200 ms in which it could wrongly return; the wait running out is the
    // expected result.
    EXPECT_FALSE(waitUntil([&] { return detached.load(); }, std::chrono::milliseconds(200)));
    mBridge->openGate();
    detacher.join();
    updater.join();
    EXPECT_TRUE(detached.load());
    EXPECT_EQ(mBridge->RefCount(), 1);
}

/// Asks for the service from the bus thread, which shutdown waits for, and notes what it got.
class AskingListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>&) override
    {
        // Set before the call, which may block, so that the driver thread can tell asking from
        // answered.
        asking = true;
        given = bool(KXExploreService::sharedInstanceAddRef());
        answered = true;
    }
    std::atomic<bool> asking = false;
    std::atomic<bool> answered = false;
    // Starts as true, so that false at the end must come from an answer.
    std::atomic<bool> given = true;
};

TEST_F(PreviewTest, AThreadThatShutdownWaitsForMayAskForTheServiceWhileShutdownBegins)
{
    // A reference of its own, so that the threads below can still use the service while the
    // fixture stops it.
    const KXSharedPtrCpp<KXExploreService> catalog = KXRetain(service());
    auto asking = KXMakeShared<AskingListener>();
    catalog->addListener(asking.get(), 0);
    catalog->setPreviewGenerator(mBridge.get());
    mBridge->closeGate();
    const auto a = photo("a.jpg");
    std::thread updater([&] { catalog->updatePhotoWhenCatalogedSync(a.get(), true); });
    ASSERT_TRUE(mBridge->waitForHeld(1));
    // The detach holds the lifecycle lock while it waits for the copy in use; shutdown then holds the singleton's lock
    // behind it before it has said that it began, and the bus thread, which shutdown waits for, asks just then.
    std::thread detacher([&] { catalog->detachPreviewGeneratorSync(); });
    // The condition is never true, so this is a plain pause of 100 ms that lets the detach reach
    // its wait.
    EXPECT_FALSE(waitUntil([] { return false; }, std::chrono::milliseconds(100)));
    // Sets the order by pauses. The first gives stopService below time to begin, then the message
    // makes the bus thread ask. After a second pause the question must still be unanswered, and
    // opening the gate frees the updater, then the detach, then shutdown.
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        catalog->sendMessage(KXExploreServiceChange {}, false);
        while (!asking->asking)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(asking->answered.load());
        mBridge->openGate();
    });
    std::atomic<bool> stopped = false;
    // A deadlock would block stopService on the test's own thread, where no assertion could end
    // it, so after 20 seconds this thread ends the whole process.
    std::thread watchdog([&] {
        if (!waitUntil([&] { return stopped.load(); }, std::chrono::seconds(20))) {
            std::fprintf(stderr, "shutdown waits for ever for a thread that asks for the service\n");
            std::_Exit(1);
        }
    });
    // Shutdown runs on the thread that started the service, whose events stop the watchers.
    EXPECT_OK(stopService());
    // Must be set before the joins, or the watchdog would run out its time and end the process.
    stopped = true;
    for (auto* thread : {&watchdog, &driver, &detacher, &updater})
        thread->join();
    EXPECT_TRUE(asking->answered.load());
    // The thread that asked got its answer, and the answer was no service, as shutdown had begun.
    EXPECT_FALSE(asking->given.load());
    EXPECT_EQ(KXExploreService::sharedInstanceAddRef(), nullptr);
}

TEST_F(PreviewTest, ThePhotoUpdateThreadAppliesBatchesInOrder)
{
    service()->setPreviewGenerator(mBridge.get());
    KXExplorePhotoUpdateThread thread(service());
    thread.start();
    const auto a = photo("a.jpg");
    const auto b = photo("b.jpg");
    const auto c = photo("c.jpg");

    mBridge->closeGate();
    thread.addPhoto(a.get(), true);
    ASSERT_TRUE(mBridge->waitForHeld(1));
    // While a batch runs, later updates wait for the next; a removal takes only the first queued one of its key.
    thread.addPhoto(nullptr, true);
    thread.addPhoto(b.get(), true);
    thread.addPhoto(c.get(), true);
    thread.addPhoto(b.get(), true);
    thread.removePhoto(b->id());
    thread.removePhoto(photo("absent.jpg")->id());
    mBridge->openGate();
    ASSERT_TRUE(waitUntil([&] { return mBridge->recorded().size() == 3; }));
    EXPECT_EQ(mBridge->recorded(), (std::vector<std::string> {requestOf(a), requestOf(c), requestOf(b)}));

    // A stop lets the running batch finish and drops what came meanwhile.
    mBridge->closeGate();
    thread.addPhoto(a.get(), true);
    ASSERT_TRUE(mBridge->waitForHeld(1));
    thread.addPhoto(c.get(), true);
    // Stopped while a is held in the generator and c is still queued. Opening the gate lets a
    // finish, so the list grows from 3 to 4 and c is not requested.
    thread.stop();
    mBridge->openGate();
    ASSERT_TRUE(thread.wait(QDeadlineTimer(std::chrono::seconds(10))));
    EXPECT_EQ(mBridge->recorded().size(), 4u);
    // Counts of 1 show that the thread released both the photo it handled and the one it dropped.
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(c->RefCount(), 1);
}

TEST_F(PreviewTest, APhotoOutsideCatalogedFoldersIsUpdatedAsNotCataloged)
{
    service()->setPreviewGenerator(mBridge.get());
    const auto a = photo("a.jpg");
    // An empty parent key puts the photo outside the cataloged folders. The call below still
    // passes true, yet the generator gets an invalidation, so the parent decides here and not the
    // argument.
    a->setParent(KXExploreKey());
    service()->updatePhotoWhenCatalogedAsync(a.get(), true);
    ASSERT_TRUE(waitUntil([&] { return !mBridge->recorded().empty(); }));
    EXPECT_EQ(mBridge->recorded(), std::vector<std::string> {"invalidate " + a->id().value()});

    // Once shutdown has begun nothing more is queued.
    service()->prepareForShutdown();
    service()->updatePhotoWhenCatalogedAsync(a.get(), true);
    // A queued update would hold a reference to the photo, so a count of 1 means that nothing was
    // queued.
    EXPECT_EQ(a->RefCount(), 1);
}

TEST_F(PreviewTest, ThePreviewDoneCallbackIsClearedOnlyOnceNoCallRuns)
{
    // With no callback set this does nothing.
    mBridge->invokePreviewDoneCallback({}, 0);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> calls = 0;
    std::atomic<bool> inside = false;
    mBridge->setPreviewDoneCallback([&](const KXExploreKey&, int result) {
        // Adds the result and not 1, so the count grows by what the caller passes, which is 1 in
        // the calls that follow.
        calls += result;
        inside = true;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        inside = false;
    });
    std::thread caller([&] { mBridge->invokePreviewDoneCallback({}, 1); });
    ASSERT_TRUE(waitUntil([&] { return inside.load(); }, std::chrono::seconds(5)));
    std::atomic<bool> cleared = false;
    // Clearing has to wait for the running call, since the callback uses this test's locals by
    // reference and the caller may destroy them once clearing returns.
    std::thread clearer([&] {
        mBridge->clearPreviewDoneCallbackSync();
        cleared = true;
    });
    EXPECT_FALSE(waitUntil([&] { return cleared.load(); }, std::chrono::milliseconds(200)));
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    clearer.join();
    caller.join();
    EXPECT_FALSE(inside.load());
    // The callback is gone, so this call does not reach it and the count stays at 1.
    mBridge->invokePreviewDoneCallback({}, 1);
    EXPECT_EQ(calls.load(), 1);
}

} // namespace
