#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include "Platform/Core/KXProgress.h"

#include <QScopeGuard>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

/// A publish whose walk a stop cut short: the folder is already marked published, its photos are not all in the
/// cloud, and the job rebuilt from its record at the next start publishes the rest without counting anything twice.
/// The folder holds a sub-folder of three more photos, catalogued before the sync starts, so that no change of theirs
/// reaches the sync.
class CloudPublishResume : public CloudSync {
protected:
    void SetUp() override
    {
        for (int index = 0; index < 3; ++index) {
            mInner << QString("photos/inner/q%1.png").arg(index);
            ASSERT_NO_FATAL_FAILURE(writePicture(mInner.last(), {8, 6}, Qt::darkGreen));
        }
        ASSERT_NO_FATAL_FAILURE(CloudSync::SetUp());
        ASSERT_OK(mCatalog->pauseCataloger());
        ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    }

    void TearDown() override
    {
        if (mCatalog)
            mCatalog->resumeCataloger();
        CloudSync::TearDown();
    }

    QString guidOf(const QString& name)
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(name), name.endsWith('/')), key));
        QString guid;
        EXPECT_OK(mCatalog->guidForKey(key, guid));
        return guid;
    }

    /// Each item whose state, local count or server count isn't the expected one, as "name: state, here, server".
    std::string off(const QStringList& names, int state, int count, bool onServer)
    {
        QStringList wrong;
        for (const QString& name : names) {
            const QString guid = guidOf(name);
            const auto item = catalogItem(guid);
            const int server = onServer ? serverCount(guid) : count;
            if (!item || item->getCloudConnect() != state || item->cloudConnectRefCount() != count || server != count)
                wrong << QString("%1: %2, %3, %4")
                             .arg(name)
                             .arg(item ? item->getCloudConnect() : -1)
                             .arg(item ? item->cloudConnectRefCount() : -1)
                             .arg(serverCount(guid));
        }
        return wrong.join("; ").toStdString();
    }

    /// A publish cancelled before its walk went below the folder: the folder is marked, nothing below it is. Without a
    /// stop the walk reports no failure.
    void publishCutShort(const QString& folder)
    {
        ASSERT_OK(publishNow(folder, kKXCloudConnectPolicyProxy, [](KXCloudConnectPublishJob& job) { job.cancel(); }));
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
        ASSERT_EQ(catalogItem(folder)->getCloudConnect(), kKXCloudConnectStateSynced);
    }

    const QStringList mOuter {"photos/p0.png", "photos/p1.png", "photos/p2.png"};
    QStringList mInner;
};

TEST_F(CloudPublishResume, TheJobBackFromItsRecordPublishesTheRestOfAWalkCutShortOnce)
{
    const QString folder = folderGuid();
    ASSERT_NO_FATAL_FAILURE(publishCutShort(folder));
    ASSERT_EQ(off(mOuter + mInner, kKXCloudConnectStateNone, 0, false), "");

    // A new publish of the synced folder leaves it as it is.
    ASSERT_OK(publishNow(folder, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter + mInner, kKXCloudConnectStateNone, 0, false), "");

    // The job rebuilt from its record, with another policy asked: the walk goes on under the folder's own.
    ASSERT_OK(resumeNow(folder, kKXCloudConnectPolicyOriginal));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter + mInner, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
    const auto root = catalogItem(folder);
    EXPECT_EQ(root->cloudConnectRefCount(), 1);
    EXPECT_TRUE(root->getCloudConnectRoot());
    EXPECT_EQ(root->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);
    EXPECT_EQ(catalogItem(guidOf("photos/inner/"))->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);

    // Once everything is published, the rebuilt job changes nothing, and the folder was announced once.
    ASSERT_OK(resumeNow(folder, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter + mInner, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
    const std::lock_guard lock(mServer.lock());
    const auto& messages = mServer.account("a@example.com")->messages;
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const QJsonObject& message) {
                                return message["type"].toInt() == kCloudChangePublish && message["guid"] == folder;
                            }),
              1);
}

TEST_F(CloudPublishResume, AFolderPublishedOnItsOwnBelowAWalkCutShortHandsItsPhotosOverWithTheirCounts)
{
    const QString innerFolder = guidOf("photos/inner/");
    ASSERT_OK(publishNow(innerFolder, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    ASSERT_TRUE(catalogItem(innerFolder)->getCloudConnectRoot());

    ASSERT_NO_FATAL_FAILURE(publishCutShort(folderGuid()));
    ASSERT_TRUE(catalogItem(innerFolder)->getCloudConnectRoot()) << "the walk reached the inner folder";
    ASSERT_EQ(off(mOuter, kKXCloudConnectStateNone, 0, false), "");

    ASSERT_OK(resumeNow(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off(mInner, kKXCloudConnectStateSynced, 1, true), "") << "counted once, by the inner folder";
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
    EXPECT_FALSE(catalogItem(innerFolder)->getCloudConnectRoot());
    EXPECT_TRUE(catalogItem(folderGuid())->getCloudConnectRoot());
}

// A stop that comes while the publish job walks the folder (the host's hint before it shuts the sync down) cuts the
// walk short; the job is set aside with its record, and the next start runs it again, which publishes the rest.
TEST_F(CloudPublishResume, APublishThatAStopCutShortIsFinishedByTheNextStart)
{
    const QString folder = folderGuid();
    std::atomic<bool> stopped = false;
    // The walk asks for each photo whether pairs are synced; the first question while the job runs brings the stop.
    mConfig->setSyncPairsHook([&] {
        if (mFacade->controller()->runningCount() > 0 && !stopped.exchange(true))
            mFacade->hintShutdown();
    });
    const auto unhook = qScopeGuard([&] { mConfig->setSyncPairsHook({}); });
    ASSERT_OK(mFacade->publishAsync(folder, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitUntil([&] { return stopped.load() && mFacade->controller()->runningCount() == 0; },
                          std::chrono::seconds(30)));
    mConfig->setSyncPairsHook({});
    ASSERT_EQ(catalogItem(folder)->getCloudConnect(), kKXCloudConnectStateSynced);
    ASSERT_EQ(off(mInner, kKXCloudConnectStateNone, 0, false), "") << "the walk went below the folder";

    endSyncProcess();
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    EXPECT_TRUE(waitUntil([&] { return off(mOuter + mInner, kKXCloudConnectStateSynced, 1, false).empty(); },
                          std::chrono::seconds(30)))
        << off(mOuter + mInner, kKXCloudConnectStateSynced, 1, false);
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter + mInner, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
    EXPECT_TRUE(catalogItem(folder)->getCloudConnectRoot());
}

/// Runs an action once the walk has collected the folder's photos and explores the sub-folder: the folder's explore
/// reports rising values, the sub-folder's starts again from 0.
struct MidWalk {
    static int onProgress(__KXProgress* progress, KXProgressCmdType, void* context)
    {
        auto* self = static_cast<MidWalk*>(context);
        const int64_t value = KXProgressGetStageValue(progress);
        if (value < self->last && !self->done) {
            self->done = true;
            self->action();
        }
        self->last = value;
        return kKXNoError;
    }

    std::function<void()> action;
    int64_t last = -1;
    bool done = false;
};

// The change handling syncs a photo of the published folder (as one that joins it) after the renewed walk collected it
// and before the walk raises its count: the photo is counted once, and its uploads are the change handling's.
TEST_F(CloudPublishResume, APhotoThatTheChangeHandlingSyncsDuringTheRenewedWalkIsCountedOnce)
{
    const QString folder = folderGuid();
    ASSERT_NO_FATAL_FAILURE(publishCutShort(folder));

    const QString photo = guidOf("photos/p0.png");
    KXExploreServiceChange added;
    added.message = kExploreChangeAdd;
    added.itemType = kExploreItemTypePhoto;
    added.guid = photo;
    ASSERT_OK(mCatalog->keyForGuid(photo, added.key));
    int stateBefore = -1;
    int stateAfter = -1;
    MidWalk other {[&] {
        stateBefore = catalogItem(photo)->getCloudConnect();
        bool message = false;
        std::vector<int> uploads;
        mFacade->controller()->handleCatalogAddOrUpdate(added, message, uploads);
        stateAfter = catalogItem(photo)->getCloudConnect();
    }};
    ASSERT_OK(resumeNow(folder, kKXCloudConnectPolicyProxy, [&](KXCloudConnectPublishJob& job) {
        KXProgressAddCB(job.progress(), &MidWalk::onProgress, &other);
    }));
    ASSERT_TRUE(other.done) << "the walk explored no sub-folder";
    ASSERT_EQ(stateBefore, kKXCloudConnectStateNone);
    ASSERT_EQ(stateAfter, kKXCloudConnectStateSynced) << "the change handling didn't sync the photo mid-walk";

    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter + mInner, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
}

// The same, with the change handling taking up the photos on another thread while the renewed walk runs, each photo
// as often as it finds it unsynced: whichever of the two takes a photo up first, it is counted once.
TEST_F(CloudPublishResume, PhotosThatTheChangeHandlingSyncsOnAnotherThreadDuringTheRenewedWalkAreCountedOnce)
{
    const QString folder = folderGuid();
    ASSERT_NO_FATAL_FAILURE(publishCutShort(folder));
    std::vector<KXExploreServiceChange> changes;
    for (const QString& name : mOuter + mInner) {
        KXExploreServiceChange added;
        added.message = kExploreChangeAdd;
        added.itemType = kExploreItemTypePhoto;
        added.guid = guidOf(name);
        ASSERT_OK(mCatalog->keyForGuid(added.guid, added.key));
        changes.push_back(added);
    }
    std::atomic<bool> walking = false;
    std::atomic<bool> walked = false;
    std::atomic<int> taken = 0;
    std::thread other([&] {
        std::set<QString> synced;
        while (!walked && synced.size() < changes.size()) {
            for (const KXExploreServiceChange& change : changes) {
                if (synced.contains(change.guid))
                    continue;
                KXExploreBaseItem* raw = nullptr;
                if (mCatalog->readCopy(change.guid, kExploreReadNoServer, raw) != kKXNoError)
                    continue;
                const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
                if (item && item->getCloudConnect() == kKXCloudConnectStateSynced) {
                    synced.insert(change.guid);
                    continue;
                }
                bool message = false;
                std::vector<int> uploads;
                mFacade->controller()->handleCatalogAddOrUpdate(change, message, uploads);
                // After its first photo the other thread waits for the walk, so that the two overlap even on a busy
                // machine.
                if (++taken == 1) {
                    while (!walking)
                        std::this_thread::yield();
                }
            }
        }
    });
    const auto joined = qScopeGuard([&] {
        walking = true;
        walked = true;
        other.join();
    });
    ASSERT_TRUE(waitUntil([&] { return taken > 0; }, std::chrono::seconds(30)));
    walking = true;
    const int published = resumeNow(folder, kKXCloudConnectPolicyProxy);
    walked = true;
    ASSERT_OK(published);

    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    EXPECT_EQ(off(mOuter + mInner, kKXCloudConnectStateSynced, 1, true), "");
    EXPECT_EQ(off({"photos/inner/"}, kKXCloudConnectStateSynced, 1, false), "");
}

} // namespace

// A publish or unpublish that is only queued has no record: a restart drops it, and the user starts it again.
TEST_F(CloudPublishResume, AQueuedPublishOrUnpublishLeavesNoRecord)
{
    const QString inner = guidOf("photos/inner/");
    ASSERT_OK(publishNow(inner, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(60)));
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    const auto resume = qScopeGuard([&] {
        controller->clearQueue();
        controller->unpause();
    });
    ASSERT_OK(controller->queuePublish(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_OK(controller->queueUnpublish(inner, {}));
    std::vector<QJsonObject> records;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", records));
    for (const QJsonObject& record : records)
        EXPECT_NE(record["type"].toInt(), int(KXCloudConnectController::kPublish))
            << record["guid"].toString().toStdString();
}
