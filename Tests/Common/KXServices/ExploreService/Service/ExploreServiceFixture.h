#pragma once

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Utilities/KXQtPath.h"
#include "Tests/Support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

/// Records every change that the catalog's bus delivers to it, from any thread.
class RecordingListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        const std::lock_guard lock(mMutex);
        mChanges.insert(mChanges.end(), changes.begin(), changes.end());
        ++mBatches;
    }

    std::vector<KXExploreServiceChange> changes() const
    {
        const std::lock_guard lock(mMutex);
        return mChanges;
    }
    /// The changes of one kind, in the order in which they came.
    std::vector<KXExploreServiceChange> changes(KXExploreMessage kind) const
    {
        std::vector<KXExploreServiceChange> found;
        for (const auto& change : changes()) {
            if (change.message == kind)
                found.push_back(change);
        }
        return found;
    }
    int batches() const
    {
        const std::lock_guard lock(mMutex);
        return mBatches;
    }
    void clear()
    {
        const std::lock_guard lock(mMutex);
        mChanges.clear();
        mBatches = 0;
    }
    /// Waits, delivering this thread's events, until a change satisfies the condition.
    [[nodiscard]] bool waitFor(const std::function<bool(const KXExploreServiceChange&)>& condition,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        return waitUntil(
            [&] {
                for (const auto& change : changes()) {
                    if (condition(change))
                        return true;
                }
                return false;
            },
            timeout);
    }
    [[nodiscard]] bool waitForKind(KXExploreMessage kind,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        return waitFor([kind](const KXExploreServiceChange& change) { return change.message == kind; }, timeout);
    }

private:
    mutable std::mutex mMutex;
    std::vector<KXExploreServiceChange> mChanges; // Guarded by `mMutex`.
    int mBatches = 0;                             // Guarded by `mMutex`.
};

/// The host's tools-for-filter factory, as a host would write it.
class TestToolsForFilterFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        ++made;
        return new KXExploreToolsForFilterImpl(core, lockOnRegister);
    }
    std::atomic<int> made = 0;
};

/// A catalog service started on a catalog folder of the test's own, with the XDG folders pointed inside it, the host's
/// callbacks stubbed and a listener that records the bus. Shut down at the end of each test.
///
/// Derive from it and call `startService` (SetUp does so unless `startInSetUp` is false); `catalogFolder` is the
/// "DatastoreLocation", whose "Core" holds the database.
class ExploreServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
            mSavedXdg.emplace_back(name, qgetenv(name));
            const QString path = mFolder.filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(path);
            qputenv(name, path.toUtf8());
        }
        QDir().mkpath(photosFolder().path());
        mFactory = KXMakeShared<TestToolsForFilterFactory>();
        mListener = KXMakeShared<RecordingListener>();
        if (startInSetUp)
            ASSERT_OK(startService());
    }

    void TearDown() override
    {
        stopService();
        for (const auto& [name, value] : mSavedXdg) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    /// The parameters that `startService` hands to `initialize`; change them before it runs.
    KXExploreParams& params() { return mParams; }

    /// Starts the service and, with `startLoader`, waits for the start-up thread to finish.
    int startService(bool startLoader = true)
    {
        if (!mParams.getKXQtPathParam(KXExploreParams::kDatastoreLocation, mLocation)) {
            mLocation = catalogFolder();
            mParams.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
            mParams.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
            mParams.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(mLocation));
        }
        if (restoreAnswer)
            mParams.restorePrompt = [this] {
                ++restoreAsked;
                return *restoreAnswer;
            };
        upgradeRequired = false;
        const int result = KXExploreService::initialize(mParams, startLoader, upgradeRequired);
        mService = KXExploreService::sharedInstanceAddRef();
        if (!mService)
            return result;
        mService->setToolsForFilterFactory(mFactory.get());
        mService->addListener(mListener.get(), 0);
        if (result == kKXNoError && startLoader && !upgradeRequired)
            EXPECT_TRUE(mService->waitForStartupFinished(60'000));
        return result;
    }

    /// Shuts the service down and returns what `shutdown` did.
    int stopService()
    {
        if (mService)
            mService->removeListener(mListener.get());
        mService.reset();
        return KXExploreService::shutdown();
    }

    KXExploreService* service() const { return mService.get(); }
    RecordingListener& listener() const { return *mListener; }
    /// Delivers what the bus still holds, then forgets every change so far: what the test writes next is all that the
    /// listener has. Clearing without the flush lets an earlier write's message arrive after it.
    void forgetMessages() const
    {
        if (mService)
            mService->flushMessages();
        mListener->clear();
    }
    TestToolsForFilterFactory& factory() const { return *mFactory; }
    /// A scratch folder of the test for photos and folders to catalog.
    KXQtPath photosFolder() const { return KXQtPath(mFolder.filePath("photos"), true); }
    KXQtPath catalogFolder() const { return KXQtPath(mFolder.filePath("catalog"), true); }
    QString tempPath(const QString& name) const { return mFolder.filePath(name); }

    /// Set before `startService`: the restore prompt then answers this; unset, there is no prompt.
    std::optional<bool> restoreAnswer;
    std::atomic<int> restoreAsked = 0;
    bool startInSetUp = true;
    bool upgradeRequired = false;

private:
    QTemporaryDir mFolder;
    std::vector<std::pair<const char*, QByteArray>> mSavedXdg;
    KXExploreParams mParams;
    KXQtPath mLocation;
    KXSharedPtrCpp<TestToolsForFilterFactory> mFactory;
    KXSharedPtrCpp<RecordingListener> mListener;
    KXSharedPtrCpp<KXExploreService> mService;
};
