#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <condition_variable>

namespace {

/// A photo's reference count while its record is on its way to the server: the server's copy is older than this
/// catalog's, and nothing read from it may take the count back.
class CloudRefCount : public CloudSync {
protected:
    void TearDown() override
    {
        release();
        mServer.onRequest = nullptr;
        CloudSync::TearDown();
    }

    /// Refuses every upload of a photo record that names `guid` until `release`, so that the upload job waits in the
    /// queue and tries again; notes each refusal and each read of that record.
    void holdUploadsOf(const QString& guid)
    {
        mServer.onRequest = [this, guid](const HttpRequest& request) {
            if (request.path() != "/api/photos" || !request.body.contains(guid.toUtf8()))
                return HttpReply {0};
            const std::lock_guard lock(mHoldMutex);
            const bool upload = QByteArray(request.method) == "POST";
            ++(upload ? mHeld : mReads);
            mHoldChanged.notify_all();
            return upload && mHolding ? HttpReply::json({{"status", "ERROR"}}, 500) : HttpReply {0};
        };
    }

    void release()
    {
        const std::lock_guard lock(mHoldMutex);
        mHolding = false;
    }

    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock lock(mHoldMutex);
        return mHoldChanged.wait_for(lock, std::chrono::seconds(20), condition);
    }

    /// Notes each photo record that reaches the server with a reference count other than the one that the walk under
    /// way writes (`mWalkCount`, while it is above 0): such a record was read before the walk had written it.
    void noteStaleCounts()
    {
        mServer.onRequest = [this](const HttpRequest& request) {
            const int expected = mWalkCount;
            if (expected <= 0 || request.path() != "/api/photos" || QByteArray(request.method) != "POST")
                return HttpReply {0};
            const QJsonArray records = QJsonDocument::fromJson(request.body).object()["photos"].toArray();
            const std::lock_guard lock(mHoldMutex);
            for (const QJsonValue& value : records) {
                const QJsonObject record = value.toObject();
                if (const int count = record["ref_count"].toInt(); count != expected)
                    mStale << QString("%1 sent with %2").arg(record["guid"].toString()).arg(count);
            }
            return HttpReply {0};
        };
    }

    std::string takeStale()
    {
        const std::lock_guard lock(mHoldMutex);
        const std::string stale = mStale.join("; ").toStdString();
        mStale.clear();
        return stale;
    }

    std::mutex mHoldMutex;
    std::condition_variable mHoldChanged;
    bool mHolding = true;
    int mHeld = 0;
    int mReads = 0;
    std::atomic<int> mWalkCount = 0;
    QStringList mStale; ///< Guarded by `mHoldMutex`.
};

TEST_F(CloudRefCount, AnotherClientsUpdateReadWhileTheRaisedCountIsUploadingKeepsTheRaisedCount)
{
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const QString photo = photoGuid(0);
    ASSERT_EQ(serverCount(photo), 1);

    // The album raises the photo's count; the server holds back its record's upload until the test lets it go.
    holdUploadsOf(photo);
    const QString album = makeAlbum("album-one", "One", 1);
    ASSERT_OK(publishNow(album, kKXCloudConnectPolicyProxy));
    ASSERT_EQ(catalogItem(photo)->cloudConnectRefCount(), 2);
    ASSERT_TRUE(waitFor([&] { return mHeld > 0; }));

    // Meanwhile another client's update of the photo comes in: the poller reads the server's record, count 1.
    const auto other = peer();
    ASSERT_OK(other->storeChanges(
        {{.guid = photo, .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
        nullptr));
    ASSERT_TRUE(waitFor([&] { return mReads > 0; }));
    const int polls = mFacade->poller()->completedPolls();
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() > polls + 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(catalogItem(photo)->cloudConnectRefCount(), 2) << "the server's older count came back";

    release();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(catalogItem(photo)->cloudConnectRefCount(), 2);
    EXPECT_EQ(serverCount(photo), 2);

    // The album's withdrawal leaves the photo in its published folder, on both sides.
    ASSERT_OK(mFacade->unpublishSync(album, false));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto after = catalogItem(photo);
    EXPECT_EQ(after->cloudConnectRefCount(), 1);
    EXPECT_EQ(after->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_EQ(serverCount(photo), 1);
}

} // namespace

namespace {

/// A walk over many photos takes longer than a queued upload waits before it may start. The walks run as their jobs,
/// which hold back the handling of the catalog's changes meanwhile, here those of the cataloger writing what it reads
/// from the new files: no photo joins the folder being published (count 1) besides the walk's own count.
TEST_F(CloudRefCount, EveryPhotoOfAWalkReachesTheServerWithTheCountThatTheWalkWrote)
{
    constexpr int kPhotos = 150;
    for (int index = 3; index < kPhotos; ++index)
        ASSERT_NO_FATAL_FAILURE(writePicture(QString("photos/p%1.png").arg(index), {8, 6}, Qt::darkBlue));
    ASSERT_NO_FATAL_FAILURE(explore("photos"));
    const auto countsOff = [&](int expected) {
        QStringList off;
        for (int index = 0; index < kPhotos; ++index) {
            const QString guid = photoGuid(index);
            const int local = catalogItem(guid)->cloudConnectRefCount();
            const int server = serverCount(guid);
            if (local != expected || server != expected)
                off << QString("%1: here %2, server %3").arg(index).arg(local).arg(server);
        }
        return off.join("; ").toStdString();
    };
    // A walk's uploads still queued when the next walk starts would go up with the count of their time: each walk
    // here ends with its queue, however slowly a loaded machine runs them.
    const auto waitForEmptyQueue = [&] {
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(120)));
        ASSERT_TRUE(waitUntil([&] { return mFacade->controller()->isQueueEmpty(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(120)));
    };
    // Each upload of a walk's photo, merged with others or not, carries the count that the walk wrote, so no walk
    // lets the scheduler start one before it has written them all.
    noteStaleCounts();
    mWalkCount = 1;
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    EXPECT_EQ(countsOff(1), "") << "every photo is in the folder";
    EXPECT_EQ(takeStale(), "") << "no record of the folder's walk went before its count";

    // The album's members change, and the sync sends their records with the count they have: those go out before
    // the album's walk begins.
    const QString album = makeAlbum("album-all", "All", kPhotos);
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    mWalkCount = 2;
    ASSERT_OK(mFacade->publishAsync(album, kKXCloudConnectPolicyProxy));
    ASSERT_NO_FATAL_FAILURE(waitForEmptyQueue());
    EXPECT_EQ(countsOff(2), "") << "every photo is in the folder and the album";
    EXPECT_EQ(takeStale(), "") << "no record of the album's walk went before its raised count";

    mWalkCount = 1;
    ASSERT_OK(mFacade->unpublishSync(album, false));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(120)));
    EXPECT_EQ(countsOff(1), "") << "the folder still holds every photo";
    EXPECT_EQ(takeStale(), "") << "no record of the withdrawal went before its lowered count";
    mWalkCount = 0;
}

} // namespace
