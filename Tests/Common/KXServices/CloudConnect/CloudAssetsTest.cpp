/*
 * Runs the upload, download, reference-count and report paths of cloud assets against the
 * fixture's server, with a stand-alone host for extras. Jobs are either queued through the facade,
 * after which the test waits for the sync to be idle, or built and executed directly, so that the
 * return code can be checked on the test's own thread. Results are read from the server's account
 * records, its stored files and request counts, and from what the host was handed. The server's
 * tables and the host's saved files are shared with the sync and are read under their locks.
 */
#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAssetJobs.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>
#include <thread>

namespace {

/// The host's extras: files in a folder of the test, and what the sync handed over.
class TestExtras final : public IKXCloudConnectExtras {
public:
    // Keeps the bytes under the asset's name, so a second download of one name overwrites the
    // first. Tests look names up here to learn whether a download reached the host at all.
    int saveExtra(KXCloudConnectAsset* asset, const QByteArray& bytes) override
    {
        const std::lock_guard lock(mutex);
        saved[asset->name] = bytes;
        return kKXNoError;
    }
    // Appends just the entries of the asked type and leaves what the list already holds, whereas
    // the camera profile listing below replaces its list. The second parameter is ignored.
    int listExtras(int assetType, int, std::vector<_KXCloudConnectExtraParams>& extras) override
    {
        const std::lock_guard lock(mutex);
        for (const auto& extra : local) {
            if (extra.assetType == assetType)
                extras.push_back(extra);
        }
        return kKXNoError;
    }
    int listColorProfiles(int, std::vector<KXQtPath>&) override { return kKXNoError; }
    int listCameraProfiles(int, std::vector<KXQtPath>& paths) override
    {
        paths = cameraProfiles;
        return kKXNoError;
    }
    int listExportPresets(int, std::vector<KXQtPath>&) override { return kKXNoError; }
    int listResizeCropPresets(int, std::vector<KXQtPath>&) override { return resizeCropFailure; }

    std::mutex mutex;
    std::vector<_KXCloudConnectExtraParams> local;
    // Filled by the test before it starts a sync and not changed during one, because the listing
    // reads it without the lock.
    std::vector<KXQtPath> cameraProfiles;
    /// What listing the resize and crop presets answers: a failure there fails the assets sync.
    std::atomic<int> resizeCropFailure = kKXNoError;
    std::map<QString, QByteArray> saved; // Guarded by `mutex`.
};

// Adds a host for extras to the sync fixture. The member `mExtras` holds a reference for as long
// as the test object lives, so a test may detach the host and attach it again.
class CloudAssets : public CloudSync {
protected:
    void SetUp() override
    {
        // Comes first because the next line already needs the fixture's `mFacade`.
        CloudSync::SetUp();
        mFacade->setExtrasInterface(mExtras.get());
    }

    // Writes a file under the test's folder and returns its path. Opening with WriteOnly
    // truncates, so writing one name twice replaces its content, which is how tests play a changed
    // extra. The file is closed when the method returns, so a later upload finds all the bytes.
    // Folders in the name must exist already.
    KXQtPath writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return KXQtPath(path(name));
    }

    // Copies the account's asset records under the server's lock, so callers can examine them
    // without holding it. The order is that of the server's map, so tests take the front record
    // only after checking that there is just one.
    std::vector<QJsonObject> serverAssets()
    {
        const std::lock_guard lock(mServer.lock());
        std::vector<QJsonObject> assets;
        for (const auto& [key, asset] : mServer.account("a@example.com")->assets)
            assets.push_back(asset);
        return assets;
    }

    KXSharedPtrCpp<TestExtras> mExtras = KXMakeShared<TestExtras>();
};

TEST(CloudAssetJobs, DescriptionsNameTheAssetType)
{
    // A controller built from null arguments is enough here, as the job is described but not
    // executed.
    KXCloudConnectController controller(nullptr, nullptr);
    auto job = KXMakeShared<KXCloudConnectStoreAssetJob>(&controller);
    job->setRequest({.guid = "G", .assetType = kCloudAssetBorder});
    EXPECT_EQ(job->description(), "Store Border /// G");
    // Setting a request replaces the whole of the earlier one: the GUID "G" is gone, and the
    // description falls back to "in-memory image". A type without a name is shown with its number.
    job->setRequest({.assetType = 25});
    EXPECT_EQ(job->description(), "Store Unknown (25) /// in-memory image");
    EXPECT_EQ(KXCloudConnect::translateAssetType(7), kCloudAssetBorder);
    EXPECT_EQ(KXCloudConnect::translateAssetType(30), kCloudAssetDoubleExposure);
    EXPECT_EQ(KXCloudConnect::translateAssetType(11), kCloudAssetUnknown);
    // Type 25 has no name in the descriptions above and still counts as small, so being small does
    // not depend on having a name.
    EXPECT_TRUE(KXCloudConnect::isSmallAssetType(25));
    EXPECT_FALSE(KXCloudConnect::isSmallAssetType(29));
}

// An upload's record keeps 32 bits of size: data of 2 GiB or more must not be told as a negative or a small size, which
// would also take the storage counters the wrong way when the asset is deleted.
TEST(CloudAssetJobs, ARecordKeepsTheSizeOfItsDataOrTheLargestItCanHold)
{
    // One GiB is 1073741824 bytes, so 2 GiB is exactly one more than the largest int and is the
    // first row to be capped. The last row shows why the value must be capped and not cut: the low
    // 32 bits of 4 GiB + 10 are just 10, which would look like a tiny file.
    constexpr qsizetype kGiB = qsizetype(1) << 30;
    const struct {
        qsizetype bytes;
        int size;
    } rows[] = {
        {0, 0},
        {2500, 2500},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
        {2 * kGiB, std::numeric_limits<int>::max()},
        {3 * kGiB, std::numeric_limits<int>::max()},
        {4 * kGiB + 10, std::numeric_limits<int>::max()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KXCloudConnectStoreAssetJob::recordSize(row.bytes), row.size) << row.bytes << " bytes";
}

// Merging would lose work, since these jobs each stand for an asset of their own. The check goes
// through the controller's factory, so it covers the jobs as the controller makes them.
TEST(CloudAssetJobs, NoAssetJobIsMergedWithAnother)
{
    KXCloudConnectController controller(nullptr, nullptr);
    for (const auto kind : {KXCloudConnectController::kStoreAsset, KXCloudConnectController::kDeleteAsset,
                            KXCloudConnectController::kGetAsset}) {
        KXCloudConnectControllerJob* raw = nullptr;
        ASSERT_OK(controller.createJob(kind, raw));
        // The factory hands out a raw pointer that the caller owns; adopting it lets the shared
        // pointer release the job at the end of each round.
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
        EXPECT_FALSE(job->canAggregate()) << kind;
    }
}

// Covers one pass over an extra with content, a camera profile and an empty extra, then a second
// pass that must find nothing new. Records and stored files are counted separately, because an
// empty file gets the one without the other.
TEST_F(CloudAssets, LocalExtrasWithoutARecordAreUploadedOnce)
{
    mExtras->local.push_back({.path = writeFile("frame.png", QByteArray(2500, 'b')),
                              .extraType = 1,
                              .assetSpace = 2,
                              .category = "Frames",
                              .assetType = kCloudAssetBorder});
    mExtras->cameraProfiles.push_back(writeFile("camera.dcp", "profile"));
    // An empty file has nothing to upload: its record says so with size 0.
    mExtras->local.push_back(
        {.path = writeFile("empty.png", {}), .extraType = 1, .assetSpace = 2, .assetType = kCloudAssetTexture});
    ASSERT_OK(mFacade->syncronizeAssets());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto assets = serverAssets();
    ASSERT_EQ(assets.size(), 3u);
    std::map<QString, int> sizes;
    for (const QJsonObject& asset : assets) {
        // The default of -1 keeps a record without a size apart from one that says 0, which is the
        // value expected for the empty file.
        sizes[asset["name"].toString()] = asset["size"].toInt(-1);
        EXPECT_EQ(asset["ref_count"].toInt(), 1);
    }
    EXPECT_EQ(sizes, (std::map<QString, int> {{"camera.dcp", 7}, {"empty.png", 0}, {"frame.png", 2500}}));
    // Storage is counted in whole kilobytes for each asset: 2500 bytes give 2, and the 7 bytes of
    // the profile give 0.
    EXPECT_EQ(mFacade->controller()->storageUsed(), 2 + 0);
    {
        const std::lock_guard lock(mServer.lock());
        int stored = 0;
        // Counts only files below the user's assets folder, as the storage may hold others. Two
        // are expected for three records: the empty extra has a record but no file.
        for (const auto& [name, content] : mServer.storage().files)
            stored += name.startsWith(mConfig->getUserID() + "/assets/");
        EXPECT_EQ(stored, 2);
    }
    // The records are known now: a second pass uploads nothing.
    const int uploads = mServer.storage().count("upload");
    // Forced, so that a pass is queued regardless of how the previous one ended; an unchanged
    // upload count then comes from the known records and not from a sync that was skipped.
    ASSERT_OK(mFacade->controller()->queueSyncronizeAssetsJob(true));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(mServer.storage().count("upload"), uploads);
}

// Walks through the rule for queueing an assets sync: an unforced request adds nothing while one
// is pending or after one has failed, while a forced request is queued in each of these cases. The
// queue is kept paused between the steps so that its content can be counted before a job leaves
// it.
TEST_F(CloudAssets, AnAssetsSyncIsQueuedOnceUntilItsJobEndsWellAndAfterAFailureOnlyWhenForced)
{
    // Jobs left from the set-up must be finished before the queue is paused, or they would still
    // be waiting in it.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    KXCloudConnectController* jobs = mFacade->controller();
    std::mutex mutex;
    std::map<int, int> ended; // Guarded by `mutex`.
    // The listener holds references to `mutex` and `ended`. The guard below is declared after
    // both, so it removes the listener before they are destroyed, even when an assertion leaves
    // the test early.
    const int listener = jobs->addJobFinishedListener([&](int id, int code) {
        const std::lock_guard lock(mutex);
        ended[id] = code;
    });
    const auto unlisten = qScopeGuard([&] { jobs->removeJobFinishedListener(listener); });
    const auto queued = [&] {
        std::vector<int> ids;
        // The predicate answers false for each job, so the search never stops at a match and goes
        // through the whole queue. It serves as a way to list the jobs; nothing is copied out but
        // their IDs.
        jobs->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
            if (job->kind() == KXCloudConnectController::kSyncronizeAssets)
                ids.push_back(job->id());
            return false;
        });
        return ids;
    };
    // Held in the queue, then let go and waited for until each has ended; the codes they ended with.
    const auto runAll = [&] {
        // The IDs are taken before the queue is let go, because a job that has started or ended
        // may no longer be found in it.
        const std::vector<int> ids = queued();
        jobs->unpause();
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::lock_guard lock(mutex);
                return std::all_of(ids.begin(), ids.end(), [&](int id) { return ended.contains(id); });
            },
            std::chrono::seconds(20)));
        std::vector<int> codes;
        const std::lock_guard lock(mutex);
        // The codes follow the order of the queue and not the order in which the jobs ended, so
        // they can be compared with a fixed list.
        for (const int id : ids)
            codes.push_back(ended[id]);
        // Paused again, so that the sync requested in the next step stays in the queue to be
        // counted.
        jobs->pause();
        return codes;
    };
    jobs->pause();
    // Lets the queue run again on the way out. The last step leaves a job waiting, and the fixture
    // should not be torn down with a paused queue.
    const auto unpause = qScopeGuard([&] { jobs->unpause(); });

    ASSERT_OK(mFacade->syncronizeAssets());
    ASSERT_EQ(queued().size(), 1u);
    // Asking while a sync is pending still answers success; only the queue's size tells that
    // nothing was added.
    ASSERT_OK(mFacade->syncronizeAssets());
    EXPECT_EQ(queued().size(), 1u) << "a sync that is pending is asked for again";
    ASSERT_OK(jobs->queueSyncronizeAssetsJob(true));
    EXPECT_EQ(queued().size(), 2u) << "a forced sync";
    EXPECT_EQ(runAll(), (std::vector<int> {kKXNoError, kKXNoError}));

    // Ended well: the next sync is queued.
    mExtras->resizeCropFailure = kKXErrFailed;
    ASSERT_OK(mFacade->syncronizeAssets());
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(runAll(), std::vector<int> {kKXErrFailed});

    // A sync that failed is not tried again, and only a forced one follows it.
    mExtras->resizeCropFailure = kKXNoError;
    ASSERT_OK(mFacade->syncronizeAssets());
    EXPECT_TRUE(queued().empty());
    ASSERT_OK(jobs->queueSyncronizeAssetsJob(true));
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(runAll(), std::vector<int> {kKXNoError});
    // The forced run ended well, which lifts the block left by the failure: an unforced request is
    // queued again.
    ASSERT_OK(mFacade->syncronizeAssets());
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(CloudAssets, AnExtraStoredAgainReplacesItsAssetAndAnUploadWithoutAFileIsRefused)
{
    const _KXCloudConnectExtraParams frame {.path = writeFile("frame.png", QByteArray(2500, 'b')),
                                            .extraType = 1,
                                            .assetSpace = 2,
                                            .category = "Frames",
                                            .assetType = kCloudAssetBorder};
    ASSERT_OK(mFacade->storeExtra(frame));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_EQ(serverAssets().size(), 1u);
    const QString guid = serverAssets().front()["guid"].toString();
    ASSERT_FALSE(guid.isEmpty());

    // The host changed the extra: the upload takes the stored asset's GUID, so the cloud keeps one asset.
    writeFile("frame.png", QByteArray(3000, 'c'));
    ASSERT_OK(mFacade->storeExtra(frame));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto assets = serverAssets();
    ASSERT_EQ(assets.size(), 1u) << "the changed extra became a second asset";
    EXPECT_EQ(assets.front()["guid"].toString(), guid);

    // Starts at a value that is neither a result nor the refusal's answer, so that -1 proves the
    // call wrote it.
    int id = 7;
    EXPECT_EQ(mFacade->controller()->queueStoreAsset({.guid = "no-file"}, 50, {}, id), kKXErrBadParam);
    EXPECT_EQ(id, -1);
}

TEST_F(CloudAssets, AnExtraWhoseCompanionHasTheMainFilesTypeKeepsBothAssetsWhenStoredAgain)
{
    // A main file and a companion of one extra type and one name, in two folders: stored again, each upload replaces
    // an asset of its own, and neither takes the other's place.
    ASSERT_TRUE(QDir().mkpath(path("main")) && QDir().mkpath(path("companion")));
    const _KXCloudConnectExtraParams frame {.path = writeFile("main/frame.png", QByteArray(2500, 'b')),
                                            .extraType = 1,
                                            .secondPath = writeFile("companion/frame.png", QByteArray(1200, 'm')),
                                            .secondExtraType = 1,
                                            .assetSpace = 2,
                                            .category = "Frames",
                                            .assetType = kCloudAssetBorder};
    ASSERT_OK(mFacade->storeExtra(frame));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // A set drops duplicates: had the main file and its companion shared one GUID, it would hold
    // one entry and the check would stop the test.
    std::set<QString> guids;
    for (const QJsonObject& asset : serverAssets())
        guids.insert(asset["guid"].toString());
    ASSERT_EQ(guids.size(), 2u);

    writeFile("main/frame.png", QByteArray(3000, 'c'));
    writeFile("companion/frame.png", QByteArray(1500, 'n'));
    ASSERT_OK(mFacade->storeExtra(frame));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    std::set<QString> stored;
    // Sizes go into a multiset so that equal ones would both be kept. If one upload had
    // overwritten the other, the outcome would differ from one 1500 and one 3000.
    std::multiset<int> sizes;
    for (const QJsonObject& asset : serverAssets()) {
        stored.insert(asset["guid"].toString());
        sizes.insert(asset["size"].toInt(-1));
    }
    EXPECT_EQ(stored, guids) << "the stored assets' GUIDs were not both reused";
    EXPECT_EQ(sizes, (std::multiset<int> {1500, 3000})) << "one upload replaced the other's asset";
}

// Checks that an extra's upload feeds the speed reported to the control center, with a delay that
// makes the highest plausible figure known beforehand.
TEST_F(CloudAssets, AnUploadedExtraCountsTowardsTheAverageUploadSpeed)
{
    // The storage server takes a tenth of a second before it reads an upload, so that the upload measures a speed.
    mServer.storage().stallUpload = [](const QString&, const HttpRequest&) -> qint64 {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return -1;
    };
    // The hook would otherwise stay on the server after this test's part is over; the guard clears
    // it on an early exit too.
    const auto unhook = qScopeGuard([&] { mServer.storage().stallUpload = nullptr; });
    // Keeps the upload speed of the latest status. The field is atomic because a status may arrive
    // on another thread while the test polls it.
    struct SpeedCenter final : IKXCloudConnectControlCenter {
        void setStatus(const _Status& status) override { kilobytesASecond = status.uploadSpeed; }
        void showMessage(const QString&, KXCloudConnectNotifyType) override {}
        std::atomic<int> kilobytesASecond = 0;
    };
    auto center = KXMakeShared<SpeedCenter>();
    mFacade->setControlCenter(center.get());
    // Declared after `center`, so the facade lets go of the raw pointer before the object it
    // points to is released.
    const auto detach = qScopeGuard([&] { mFacade->setControlCenter(nullptr); });

    ASSERT_OK(mFacade->storeExtra({.path = writeFile("frame.png", QByteArray(200000, 'b')),
                                   .extraType = 1,
                                   .assetSpace = 2,
                                   .category = "Frames",
                                   .assetType = kCloudAssetBorder}));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_EQ(serverAssets().size(), 1u);
    // Polled apart from the idle check, since a status may be delivered later than the end of the
    // upload.
    ASSERT_TRUE(waitUntil([&] { return center->kilobytesASecond > 0; }, std::chrono::seconds(5)))
        << "the extra's upload left the average upload speed at nothing";
    // The upper bound follows from the delay: 200000 bytes are 200 kB, and over at least 0.1 s
    // that is at most 2000 kB a second. A higher figure would mean that the wait was not part of
    // the measured time.
    EXPECT_LE(center->kilobytesASecond, 2000) << "200 kB took at least a tenth of a second";
}

// Runs a store job, deletes its file and runs a clone of the job. The second upload can succeed
// only if the clone carries the bytes along with the request.
TEST_F(CloudAssets, ACopyOfAnUploadCarriesItsRequestAndTheBytesAlreadyRead)
{
    const KXQtPath path = writeFile("frame.png", QByteArray(2500, 'b'));
    const KXCloudConnectController::AssetRequest request {.guid = "asset-copied",
                                                          .created = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC),
                                                          .path = path,
                                                          .extraType = 1,
                                                          .assetSpace = 2,
                                                          .category = "Frames",
                                                          .name = "frame.png",
                                                          .assetType = kCloudAssetBorder};
    auto job = KXMakeShared<KXCloudConnectStoreAssetJob>(mFacade->controller());
    job->setRequest(request);
    // Must run before the file is removed, as this run is what reads the bytes into the job.
    ASSERT_OK(job->execute());
    // The file is gone: only the bytes that the first run read can make the copy's upload.
    ASSERT_TRUE(QFile::remove(path.toString()));
    const auto copy = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(job->clone());
    // The clone comes back as the base type; the cast checks that it is still a store job before
    // its request is read.
    auto* asset = dynamic_cast<KXCloudConnectStoreAssetJob*>(copy.get());
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->id(), 0) << "a copy waits for its ID like any new job";
    EXPECT_EQ(asset->description(), job->description());
    const auto& copied = asset->request();
    EXPECT_EQ(copied.guid, request.guid);
    EXPECT_EQ(copied.created, request.created);
    EXPECT_EQ(copied.path, request.path);
    EXPECT_EQ(copied.extraType, request.extraType);
    EXPECT_EQ(copied.assetSpace, request.assetSpace);
    EXPECT_EQ(copied.category, request.category);
    EXPECT_EQ(copied.name, request.name);
    EXPECT_EQ(copied.assetType, request.assetType);
    ASSERT_OK(asset->execute());
    const auto assets = serverAssets();
    // The clone's upload has the same GUID, so it renews the first run's record and leaves one
    // asset, not two.
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets.front()["guid"].toString(), "asset-copied");
}

// A cancelled job ends as a success and not as an error, so the return code alone does not tell
// that nothing was stored. The record, the file ID and the storage counter are therefore checked
// one by one.
TEST_F(CloudAssets, ACancelledUploadStoresNothing)
{
    auto job = KXMakeShared<KXCloudConnectStoreAssetJob>(mFacade->controller());
    job->setRequest({.guid = "asset-cancelled",
                     .path = writeFile("frame.png", QByteArray(2500, 'b')),
                     .name = "frame.png",
                     .assetType = kCloudAssetBorder});
    job->cancel();
    EXPECT_OK(job->execute());
    EXPECT_TRUE(serverAssets().empty());
    EXPECT_TRUE(job->fileId().isEmpty());
    EXPECT_EQ(mFacade->controller()->storageUsed(), 0);
}

// The path exists but is a folder. Running again could not change that, so the job must rule out a
// retry, unlike one that is merely not ready.
TEST_F(CloudAssets, AnUploadOfAPathThatIsNoFileEndsForGoodAndIsLogged)
{
    QDir().mkpath(path("frames"));
    auto job = KXMakeShared<KXCloudConnectStoreAssetJob>(mFacade->controller());
    job->setRequest(
        {.guid = "asset-folder", .path = KXQtPath(path("frames")), .name = "frames", .assetType = kCloudAssetBorder});
    // Has to exist before the job runs, in order to catch the line that the run logs.
    const LogCapture log;
    EXPECT_EQ(job->execute(), kKXErrBadPath);
    EXPECT_FALSE(job->canRetry());
    // The space after the code is part of the search, so that a longer number beginning with the
    // same digits does not match.
    EXPECT_NE(log.text().find(QString("Event %1 ").arg(kKXErrBadPath).toStdString()), std::string::npos) << log.text();
    EXPECT_TRUE(serverAssets().empty());
}

TEST_F(CloudAssets, AnUploadWaitsWhileTheCatalogIsAboutToShutDown)
{
    auto job = KXMakeShared<KXCloudConnectStoreAssetJob>(mFacade->controller());
    job->setRequest({.guid = "asset-later",
                     .path = writeFile("later.png", QByteArray(2500, 'c')),
                     .name = "later.png",
                     .assetType = kCloudAssetBorder});
    // The flag is static and shared by the whole process. Without the guard, an assertion that
    // left this test early would keep later uploads waiting as well.
    KXExploreService::sAboutToShutdown = true;
    const auto restore = qScopeGuard([] { KXExploreService::sAboutToShutdown = false; });
    EXPECT_EQ(job->execute(), kKXErrNotReady);
    EXPECT_TRUE(serverAssets().empty());
}

// Puts two assets of another client on the server, one with an ordinary name and one whose name
// climbs two folders up. The sync must hand over the first and keep the second from the host.
TEST_F(CloudAssets, AnotherClientsExtrasAreHandedToTheHostUnderPlainNamesOnly)
{
    const QString user = mConfig->getUserID();
    {
        // The inner block gives the lock back before the sync starts, so the test does not hold it
        // while the server is answering requests.
        const std::lock_guard lock(mServer.lock());
        auto& assets = mServer.account("a@example.com")->assets;
        for (const auto& [guid, name] : {std::pair {QString("sky-1"), QString("dawn.jpg")},
                                         std::pair {QString("sky-2"), QString("../../outside.jpg")}}) {
            // Server records are keyed by type and GUID joined with an underscore, so one GUID can
            // have a record for each kind. The stored file, by contrast, is found by the user's
            // folder and the GUID alone.
            assets[QString("%1_%2").arg(kCloudAssetSky).arg(guid)]
                = QJsonObject {{"guid", guid}, {"type", kCloudAssetSky}, {"name", name}, {"ref_count", 1}, {"size", 5}};
            mServer.storage().files[user + "/assets/" + guid] = "bytes of " + guid.toLatin1();
            mServer.storage().fileIds[user + "/assets/" + guid] = "id-" + guid;
        }
    }
    mFacade->setAutoDownloadExtras(true);
    ASSERT_OK(mFacade->syncExtras(true, nullptr));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Held to the end of the test, which is possible because the sync is idle and no more extras
    // are being saved.
    const std::lock_guard lock(mExtras->mutex);
    ASSERT_EQ(mExtras->saved.size(), 1u);
    EXPECT_EQ(mExtras->saved["dawn.jpg"], "bytes of sky-1");
}

// A name that would write another file than one in the host's folder of extras is refused only where it would reach
// the host; without a host for extras the download ends as any other. A name that is only unusual is handed over.
TEST_F(CloudAssets, ADownloadRefusesANameThatLeavesItsFolderOnlyWhenItGoesToTheHost)
{
    const QString user = mConfig->getUserID();
    struct Case {
        QString name;
        bool plain;
    };
    // The false rows are names with a slash, the two dot names, the empty name, and one with a
    // null character in the middle: code that stops reading at the null would see just "sky.jpg".
    // Colons, backslashes, tabs and a length of 300 remain acceptable, so a stricter check would
    // fail the last four rows.
    const Case cases[] = {
        {"../../outside.jpg", false},
        {"sub/inside.jpg", false},
        {"/etc/sky.jpg", false},
        {".", false},
        {"..", false},
        {"", false},
        {QString("sky.jpg") + QChar(0) + "/../../outside", false},
        {"dusk: red.jpg", true},
        {"dusk\\red.jpg", true},
        {"dusk\tred.jpg", true},
        {QString(300, 'd'), true},
    };
    int index = 0;
    for (const Case& test : cases) {
        // A GUID of its own for each row keeps the record and file of one case from answering for
        // the next.
        const QString guid = QString("sky-name-%1").arg(++index);
        auto asset = KXMakeShared<KXCloudConnectAsset>();
        asset->guid = guid;
        asset->type = kCloudAssetSky;
        asset->name = test.name;
        // Puts the record into the facade's model, from which the job learns the asset's name and
        // type; the block below adds just the file to the storage.
        ASSERT_OK(mFacade->storeAssetData({asset.get()}, false, nullptr));
        {
            const std::lock_guard lock(mServer.lock());
            mServer.storage().files[user + "/assets/" + guid] = "bytes of " + guid.toLatin1();
            mServer.storage().fileIds[user + "/assets/" + guid] = "id-" + guid;
        }
        const std::string what = test.name.toStdString();
        // Both rounds use the same asset, first without a host and then with one. Nothing can be
        // saved in the first, so the count after the loop speaks for the second.
        for (const bool host : {false, true}) {
            mFacade->setExtrasInterface(host ? mExtras.get() : nullptr);
            auto job = KXMakeShared<KXCloudConnectGetAssetJob>(mFacade->controller());
            job->setAssetGuid(guid);
            std::vector<int> heard;
            job->setDownloadCallback([&](int, int code) { heard.push_back(code); });
            // Refusal needs both conditions: a host to hand the file to and a name that is not
            // plain. "../../outside.jpg" without a host still ends with kKXNoError.
            const int code = host && !test.plain ? kKXErrBadParam : kKXNoError;
            EXPECT_EQ(job->execute(), code) << what << (host ? " to the host" : "");
            // A refused name would be refused again, so the job must not be retryable; a job that
            // ended well keeps its setting.
            EXPECT_EQ(job->retryable(), code == kKXNoError) << what;
            // Comparing the whole list also shows that the callback was called exactly once, with
            // the code that execute returned.
            EXPECT_EQ(heard, std::vector<int> {code}) << what;
        }
        // Taken inside the loop body, so it is released before the next round's download needs the
        // same mutex to save.
        const std::lock_guard lock(mExtras->mutex);
        EXPECT_EQ(mExtras->saved.count(test.name), test.plain ? 1u : 0u) << what;
    }
    mFacade->setExtrasInterface(mExtras.get());
}

// Sets up "a" in two kinds and "b" in one on the server, and "c" in the local model alone. Lookups
// then show what comes from the model, what is fetched, and what a fetch leaves behind for later
// lookups.
TEST_F(CloudAssets, AssetsOfManyGuidsComeFromTheModelAndOneServerRequestForTheRest)
{
    {
        const std::lock_guard lock(mServer.lock());
        auto& assets = mServer.account("a@example.com")->assets;
        for (const auto& [guid, type] : std::vector<std::pair<QString, int>> {
                 {"a", kCloudAssetOriginal}, {"a", kCloudAssetEditableProxy}, {"b", kCloudAssetOriginal}})
            assets[QString("%1_%2").arg(type).arg(guid)]
                = QJsonObject {{"guid", guid}, {"type", type}, {"ref_count", 1}};
    }
    auto local = KXMakeShared<KXCloudConnectAsset>();
    local->guid = "c";
    local->type = kCloudAssetOriginal;
    ASSERT_OK(mFacade->storeAssetData({local.get()}, false, nullptr));

    // The list handed in is emptied first: what the caller held in it is not taken for an answer.
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found {local};
    EXPECT_EQ(mFacade->getAssetDataCopy(QStringList {}, kCloudAssetOriginal, true, found), kKXErrBadParam);
    EXPECT_TRUE(found.empty());
    // Refilled with a stale entry: if the call appended instead of starting afresh, "c" would be
    // in the list twice and the size would be 2.
    found = {local};
    ASSERT_OK(mFacade->getAssetDataCopy({"c", "a", "b", "none"}, kCloudAssetOriginal, false, found));
    ASSERT_EQ(found.size(), 1u) << "without fetching, only what the model holds";
    // Counted just before the call, so that the difference covers this lookup alone. "a", "b" and
    // "none" are all missing from the model, yet only one request may be added for them.
    const int requests = mServer.count("GET /api/assets");
    ASSERT_OK(mFacade->getAssetDataCopy({"c", "a", "b", "none"}, kCloudAssetOriginal, true, found));
    EXPECT_EQ(mServer.count("GET /api/assets"), requests + 1);
    QStringList guids;
    for (const auto& asset : found)
        guids << asset->guid;
    // The order is that of the request. "none" is unknown to both sides and is left out without
    // turning the call into a failure.
    EXPECT_EQ(guids, (QStringList {"c", "a", "b"}));
    // What came of the asked kind is kept; the other kinds are not.
    KXCloudConnectAsset* raw = nullptr;
    ASSERT_OK(mFacade->getAssetDataCopy("b", kCloudAssetOriginal, false, raw));
    EXPECT_TRUE(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw));
    // A lookup that finds nothing without fetching still answers success and leaves the pointer
    // null, so both the code and the pointer have to be checked. The editable proxy of "a" is on
    // the server but was not asked for, hence it is not in the model.
    ASSERT_OK(mFacade->getAssetDataCopy("a", kCloudAssetEditableProxy, false, raw));
    EXPECT_FALSE(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw));
    EXPECT_EQ(mFacade->getAssetDataCopy(QString(), kCloudAssetOriginal, true, raw), kKXErrBadParam);

    // Every kind of one GUID that the model lacks: a server that fails is answered as its failure, not as the
    // success of storing nothing.
    {
        const std::lock_guard lock(mServer.lock());
        auto& assets = mServer.account("a@example.com")->assets;
        for (const int type : {kCloudAssetOriginal, kCloudAssetEditableProxy})
            assets[QString("%1_d").arg(type)] = QJsonObject {{"guid", "d"}, {"type", type}, {"ref_count", 1}};
    }
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> kinds;
    // Fails a single request. The same call repeated below reaches a working server and finds both
    // kinds of "d", which also shows that the failure was not remembered as an empty answer.
    mServer.failNext("GET /api/assets", HttpReply::json({{"status", "ERROR"}}, 500));
    const int failed = mFacade->getAssetDataCopy(QString("d"), true, kinds);
    EXPECT_NE(failed, kKXNoError);
    EXPECT_NE(failed, kKXErrCancelled);
    EXPECT_TRUE(kinds.empty());
    ASSERT_OK(mFacade->getAssetDataCopy(QString("d"), true, kinds));
    EXPECT_EQ(kinds.size(), 2u);

    // Every asset of the user, of any kind.
    ASSERT_OK(mFacade->syncAssets(nullptr));
    // The same lookup gave null before; now the full sync has brought the proxy into the model,
    // and it is found without fetching.
    ASSERT_OK(mFacade->getAssetDataCopy("a", kCloudAssetEditableProxy, false, raw));
    EXPECT_TRUE(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw));
}

// Mixes a change that can be sent with one that cannot, so that the job fails and is run again.
// The increment must be dropped from the job once it is counted, or the second run would add it
// again.
TEST_F(CloudAssets, AReferenceChangeThatIsRetriedCountsEachChangeOnce)
{
    {
        const std::lock_guard lock(mServer.lock());
        auto& assets = mServer.account("a@example.com")->assets;
        for (const QString guid : {"up", "down"})
            assets[QString("%1_%2").arg(kCloudAssetOriginal).arg(guid)]
                = QJsonObject {{"guid", guid}, {"type", kCloudAssetOriginal}, {"ref_count", 2}};
    }
    auto job = KXMakeShared<KXCloudConnectModifyAssetJob>(mFacade->controller());
    job->addModifications({{"up", kCloudAssetOriginal}}, KXCloudConnectModifyAssetJob::kIncrement);
    job->addModifications({{"down", kCloudAssetOriginal}}, KXCloudConnectModifyAssetJob::kDecrement);
    EXPECT_EQ(job->description(), "Modify Asset /// count=2");
    // A decrement is never sent and fails each run, so the job runs again: twice in all here.
    job->setMaxRetries(0);
    ASSERT_GT(KXCloudConnectControllerTestAccess::queue(mFacade->controller(), job.get()), 0);
    // The retry is awaited before the idle state, so that the request counts below cover both
    // runs.
    ASSERT_TRUE(waitUntil([&] { return job->retriesDone() >= 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(job->result(), kKXErrNotImplemented);
    EXPECT_EQ(mServer.count("POST /api/assets/increment"), 1);
    EXPECT_EQ(mServer.count("POST /api/assets/decrement"), 0);
    // The count falls from 2 to 1: the increment has been counted and removed, and the decrement
    // is still held.
    EXPECT_EQ(job->description(), "Modify Asset /// count=1");
    const std::lock_guard lock(mServer.lock());
    const auto& assets = mServer.account("a@example.com")->assets;
    // Starting from 2, one increment gives 3; a value of 4 would mean that the retry had counted
    // it twice. The decrement's asset keeps its 2.
    EXPECT_EQ(assets.at(QString("%1_up").arg(kCloudAssetOriginal))["ref_count"].toInt(), 3);
    EXPECT_EQ(assets.at(QString("%1_down").arg(kCloudAssetOriginal))["ref_count"].toInt(), 2);
}

// A reference change run by a facade that was never started has no server client to count its increments through;
// the written steps would call through the missing client. A change that sends nothing needs none.
TEST(CloudAssetReferences, RefusesWhatItCannotTake)
{
    using Job = KXCloudConnectModifyAssetJob;
    struct Case {
        const char* what;
        std::vector<int> actions;
        int code;
    };
    // In the mixed row the missing client decides the code, ahead of the decrement that is not
    // implemented. An empty job has nothing to send and ends well even without a client.
    const Case cases[] = {
        {"increments without a server client", {Job::kIncrement}, kKXErrNotReady},
        {"increments and decrements without a server client", {Job::kIncrement, Job::kDecrement}, kKXErrNotReady},
        {"decrements only", {Job::kDecrement}, kKXErrNotImplemented},
        {"no entries", {}, kKXNoError},
    };
    for (const Case& test : cases) {
        // Each case starts its own instance and ends it through the guard, so no case sees the
        // state of the one before. The facade is deliberately not started, which is what leaves it
        // without a server client.
        ASSERT_OK(KXCloudConnect::startup(nullptr, nullptr));
        const auto stop = qScopeGuard([] { endSyncProcess(); });
        auto job = KXMakeShared<Job>(KXCloudConnect::sharedInstance()->controller());
        // The action is part of the GUID, so two changes in one case concern different assets and
        // stay two entries. That makes the entry count after the run comparable with the number of
        // actions.
        for (const int action : test.actions)
            job->addModifications({{QString("asset-%1").arg(action), kCloudAssetOriginal}}, action);
        EXPECT_EQ(job->execute(), test.code) << test.what;
        EXPECT_EQ(job->modifications().size(), test.actions.size()) << test.what << ": an uncounted change was dropped";
    }
}

} // namespace

namespace {

// Covers three things: the storage path made from an asset's type and GUID, the storage size read
// back after it is set, and the quoting of names in the CSV report.
TEST_F(CloudAssets, StoragePathsAndTheReportKeepNamesInTheirPlace)
{
    auto asset = KXMakeShared<KXCloudConnectAsset>();
    asset->guid = "g";
    // This local hides the fixture's `path()` function for the rest of the test.
    QString path;
    asset->type = kCloudAssetCategoryPreview;
    ASSERT_OK(mFacade->buildAssetStoragePath(asset.get(), path));
    EXPECT_EQ(path, "assets/g.jpg");
    asset->type = kCloudAssetTexture;
    ASSERT_OK(mFacade->buildAssetStoragePath(asset.get(), path));
    EXPECT_EQ(path, "assets/g");
    // An empty path together with success means that the kind has no file in the assets folder; it
    // is not an error. An unknown type, in contrast, is refused with a code.
    asset->type = kCloudAssetPresetPreview;
    ASSERT_OK(mFacade->buildAssetStoragePath(asset.get(), path));
    EXPECT_TRUE(path.isEmpty());
    asset->type = kCloudAssetUnknown;
    EXPECT_EQ(mFacade->buildAssetStoragePath(asset.get(), path), kKXErrNotImplemented);
    // A GUID comes from the server or another client: one that is no plain name would name a place outside the
    // assets folder, or none.
    asset->type = kCloudAssetTexture;
    // The rows are an empty GUID, two with a slash, a bare ".." and one of 200 characters. The
    // length limit applies to GUIDs used as file names here, while an extra's display name of 300
    // characters is accepted on download.
    for (const QString& guid : {QString(), QString("../config"), QString("a/b"), QString(".."), QString(200, 'g')}) {
        asset->guid = guid;
        EXPECT_EQ(mFacade->buildAssetStoragePath(asset.get(), path), kKXErrBadParam) << guid.toStdString();
        EXPECT_TRUE(path.isEmpty());
    }
    // A kind whose files lie elsewhere makes no name of its GUID, whatever that GUID holds.
    asset->guid = "../config";
    for (const int kind : std::initializer_list<int> {kCloudAssetEditableProxy, kCloudAssetOriginal, kCloudAssetExtra,
                                                      kCloudAssetPresetPreview, 19}) {
        asset->type = kind;
        // Filled beforehand so that an empty result proves the method cleared it, rather than
        // leaving an earlier empty value in place.
        path = "left over";
        EXPECT_OK(mFacade->buildAssetStoragePath(asset.get(), path)) << kind;
        EXPECT_TRUE(path.isEmpty()) << kind;
    }
    EXPECT_EQ(mFacade->buildAssetStoragePath(nullptr, path), kKXErrBadParam);
    asset->guid = "g";
    EXPECT_EQ(mFacade->storageSize(), 1000) << "a server that names no storage size gives the smallest plan";
    // A plan of no size stands for the smallest plan, never for a full storage that holds back every upload.
    for (const auto& [set, read] :
         std::vector<std::pair<qint64, qint64>> {{0, 1000}, {-5, 1000}, {1, 1}, {20000, 20000}}) {
        // Only zero and negative sizes are replaced by 1000. A size of 1 is read back as 1, so the
        // smallest plan is a substitute and not a lower bound.
        mFacade->setStorageSize(set);
        EXPECT_EQ(mFacade->storageSize(), read) << set;
    }

    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    KXExploreBaseItem* raw = nullptr;
    // Reads a copy of the photo; the new name reaches the catalog only through the update that
    // follows.
    ASSERT_OK(mCatalog->readCopy(photoGuid(0), 0, raw));
    const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    photo->setName("a,\"b\".png");
    ASSERT_OK(mCatalog->update(photo.get(), 0, "test"));
    ASSERT_OK(mCatalog->readCopy(photoGuid(1), 0, raw));
    const auto marked = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    marked->setName("%3%4.png");
    ASSERT_OK(mCatalog->update(marked.get(), 0, "test"));
    QString report;
    ASSERT_OK(mFacade->createStorageReport(report));
    // Skipping empty parts drops the piece after a final line break. What remains is the header
    // and three further rows.
    const QStringList rows = report.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "Name,Guid,Size (KB),Local");
    // The name is quoted as CSV quotes it; the size is the kilobytes of the files stored for the photo.
    const QString row = QString("\"a,\"\"b\"\".png\",%1,").arg(photoGuid(0));
    // After the name and GUID, a row ends in the size and the local flag, for example "24,1".
    // Cutting off the last two characters leaves "24", which has to parse as a number. `number` is
    // tested last because the conversion before it sets it; a failed conversion returns 0 and
    // would pass the comparison by itself.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString& each) {
        bool number = false;
        return each.startsWith(row) && each.endsWith(",1") && each.mid(row.size()).chopped(2).toInt(&number) >= 0
            && number;
    })) << report.toStdString();
    // A name that holds place markers is written as it is, not filled with the size or the local flag.
    const QString markedRow = QString("%3%4.png,%1,").arg(photoGuid(1));
    // QString::arg replaces the lowest-numbered marker, so in the expected row %1 takes the GUID
    // while %3 and %4 stay as text. The name has no comma or quote and is therefore expected
    // without quotes.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString& each) { return each.startsWith(markedRow); }))
        << report.toStdString();
}

} // namespace
