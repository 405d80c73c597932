#pragma once

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

/// An observer that keeps what the folder watcher handed it, and lets a test wait for it.
class RecordingObserver : public IKXExploreDSWatcherObserver {
public:
    void notifyStart(const KXQtPath&, const KXQtPath&, const KXExploreDataSourceResultContext&) override
    {
        std::lock_guard lock(mMutex);
        ++mStarts;
        mChanged.notify_all();
    }
    void peekResults(const KXExploreDSPathResultList& results, const KXExploreDataSourceResultContext&) override
    {
        std::lock_guard lock(mMutex);
        mPeeks.push_back(texts(results));
        mChanged.notify_all();
    }
    void newResultsAvailable(const KXExploreDSPathResultList& results, const KXExploreDataSourceResultContext&) override
    {
        std::lock_guard lock(mMutex);
        mDeliveries.push_back(texts(results));
        mChanged.notify_all();
    }

    bool waitToSee(const QString& path)
    {
        return waitFor([&] { return seenNoLock().count(path) > 0; });
    }
    bool waitForDeliveries(size_t count)
    {
        return waitFor([&] { return mDeliveries.size() >= count; });
    }
    std::vector<std::vector<QString>> deliveries()
    {
        std::lock_guard lock(mMutex);
        return mDeliveries;
    }
    std::vector<std::vector<QString>> peeks()
    {
        std::lock_guard lock(mMutex);
        return mPeeks;
    }
    int starts()
    {
        std::lock_guard lock(mMutex);
        return mStarts;
    }
    /// Every path delivered so far.
    std::set<QString> seen()
    {
        std::lock_guard lock(mMutex);
        return seenNoLock();
    }

private:
    /// The condition is tested with the mutex held.
    template <class Condition>
    bool waitFor(const Condition& condition)
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return condition(); });
    }
    static std::vector<QString> texts(const KXExploreDSPathResultList& results)
    {
        std::vector<QString> paths;
        for (const KXExploreDSPathResult& result : results)
            paths.push_back(result.path.path());
        return paths;
    }
    std::set<QString> seenNoLock() const
    {
        std::set<QString> all;
        for (const auto& delivery : mDeliveries)
            all.insert(delivery.begin(), delivery.end());
        return all;
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    int mStarts = 0;                               // Guarded by `mMutex`.
    std::vector<std::vector<QString>> mPeeks;      // Guarded by `mMutex`.
    std::vector<std::vector<QString>> mDeliveries; // Guarded by `mMutex`.
};

/// A folder watcher over a data-source controller of its own, and a temporary folder to watch.
class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp"});
        mSources = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
        mWatcher = KXSharedPtrCpp<KXExploreWatcherController>::adopt(new KXExploreWatcherController(mSources.get()));
    }
    void TearDown() override
    {
        if (mWatcher)
            mWatcher->shutdown();
        if (mSources)
            mSources->shutdown();
    }
    /// Leaves the watcher and its data sources to the end of the program, unstopped: a test that found the watcher
    /// stuck fails instead of hanging the program in its shutdown.
    void abandonWatcher()
    {
        static_cast<void>(mWatcher.detach());
        static_cast<void>(mSources.detach());
    }

    KXQtPath folder(const QString& relative = {}) const
    {
        return KXQtPath(relative.isEmpty() ? mFolder.path() : mFolder.path() + "/" + relative, true);
    }
    QString file(const QString& relative) const { return mFolder.path() + "/" + relative; }
    static KXSharedPtrCpp<RecordingObserver> makeObserver() { return KXMakeShared<RecordingObserver>(); }

    /// Parameters under which no way of watching takes part, so only the routing is at work.
    static t_KXWatchedPathParams routedOnly(bool recursive)
    {
        t_KXWatchedPathParams params;
        params.mNonPolled = false;
        params.mPolled = false;
        params.mReconcile = false;
        params.mRecursive = recursive;
        return params;
    }
    int watch(const KXQtPath& path, IKXExploreDSWatcherObserver* observer, const t_KXWatchedPathParams& params,
              bool scanNow = false)
    {
        int id = 0;
        const int status = mWatcher->watchPath(path, observer, params, scanNow, "test", id);
        return status == kKXNoError ? id : -status;
    }

    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXExploreDataSourceController> mSources;
    KXSharedPtrCpp<KXExploreWatcherController> mWatcher;
};
