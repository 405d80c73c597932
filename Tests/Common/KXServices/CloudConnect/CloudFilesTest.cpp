#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"
#include "Tests/Support/TestPictures.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace {

/// The sync facade of the fixture with its photos published, and a photo that only the cloud has.
class CloudFiles : public CloudSync {
protected:
    void publish(KXCloudConnectPolicy policy = kKXCloudConnectPolicyProxy)
    {
        ASSERT_OK(mFacade->publishAsync(folderGuid(), policy));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
    }

    /// The other client stores a photo named `name` whose original is a JPEG of `size`.
    void addCloudPhoto(const QString& guid, const QString& name, QSize size)
    {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(guid);
        photo->setName(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG"));
        addCloudPhoto(photo.get(), bytes);
    }

    /// The other client stores `photo` with `bytes` as its original.
    void addCloudPhoto(KXExplorePhoto* photo, const QByteArray& bytes)
    {
        const auto other = peer();
        const QString guid = photo->guid();
        ASSERT_OK(other->storePhoto({photo}, {}, false, nullptr));
        ASSERT_OK(other->storeChanges(
            {{.guid = guid, .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
            nullptr));
        ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists(guid); }, std::chrono::seconds(20)));
        const QString file = mConfig->getUserID() + '/' + guid + "_original";
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files[file] = bytes;
        mServer.storage().fileIds[file] = "id-" + guid;
    }

    /// The server's reference count of a photo's original.
    int originalUses(const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        const auto& assets = mServer.account("a@example.com")->assets;
        const auto found = assets.find(QString("%1_%2").arg(kCloudAssetOriginal).arg(guid));
        return found == assets.end() ? -1 : found->second["ref_count"].toInt();
    }

    bool storageHas(const QString& guid, const QString& suffix)
    {
        const std::lock_guard lock(mServer.lock());
        return mServer.storage().files.contains(mConfig->getUserID() + '/' + guid + suffix);
    }
};

TEST(CloudJobKinds, NamesAndTheFactoryFollowTheTable)
{
    EXPECT_EQ(KXCloudConnectController::jobTypeToString(7), "kGetFile");
    EXPECT_EQ(KXCloudConnectController::jobTypeToString(16), "kDeletePreview");
    EXPECT_EQ(KXCloudConnectController::jobTypeToString(17), "kUnknown");
    EXPECT_EQ(KXCloudConnectController::jobTypeToString(32), "kRestoreFromBackup");
    EXPECT_EQ(KXCloudConnectController::jobTypeToString(33), "kUnknown");
    EXPECT_EQ(KXCloudConnectController::fileKindToString(8), "Editable Preview");
    EXPECT_EQ(KXCloudConnectController::fileKindToString(3), "Unknown");
    EXPECT_EQ(KXCloudConnectController::fileKindToString(4), "Unknown");

    KXCloudConnectController controller(nullptr, nullptr);
    for (const auto& [kind, expected] : std::vector<std::pair<int, int>> {
             {1, kKXErrMemory}, {0, kKXErrMemory}, {-3, kKXErrMemory}, {33, kKXErrMemory}, {8, kKXErrNotImplemented}}) {
        KXCloudConnectControllerJob* job = reinterpret_cast<KXCloudConnectControllerJob*>(1);
        EXPECT_EQ(controller.createJob(kind, job), expected) << kind;
        EXPECT_EQ(job, nullptr);
    }
    KXCloudConnectControllerJob* first = nullptr;
    KXCloudConnectControllerJob* second = nullptr;
    ASSERT_OK(controller.createJob(KXCloudConnectController::kGetFile, first));
    ASSERT_OK(controller.createJob(KXCloudConnectController::kDeletePreview, second));
    const auto heldFirst = KXAdopt(first);
    const auto heldSecond = KXAdopt(second);
    EXPECT_EQ(second->id(), first->id() + 1);
    // A job that a caller waits for has no record to store.
    EXPECT_TRUE(first->toJson().isEmpty());

    KXCloudConnectControllerJob* rebuilt = nullptr;
    ASSERT_OK(controller.createJobFromJson(second->toJson(), rebuilt));
    const auto heldRebuilt = KXAdopt(rebuilt);
    EXPECT_EQ(rebuilt->id(), second->id());
    EXPECT_EQ(rebuilt->kind(), KXCloudConnectController::kDeletePreview);
    EXPECT_EQ(first->id(), 1) << "a new controller counts from 1";
    EXPECT_EQ(KXCloudConnectController::jobIdCounter(), second->id() + 1) << "rebuilding drew an ID all the same";

    // Only the factory gives IDs: a copy and a job made by hand have ID 0 and leave the count where it was.
    const int counter = KXCloudConnectController::jobIdCounter();
    const auto copy = KXAdopt(second->clone());
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->id(), 0);
    EXPECT_EQ(KXMakeShared<KXCloudConnectGetFileJob>(&controller)->id(), 0);
    EXPECT_EQ(KXCloudConnectController::jobIdCounter(), counter);
}

TEST(CloudJobKinds, DescriptionsAndMergesOfFileJobs)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto deletion = KXMakeShared<KXCloudConnectDeletePreviewJob>(&controller);
    deletion->setPhotoGuid("G");
    deletion->setFileKind(4);
    EXPECT_EQ(deletion->description(), "Delete original preview /// G");
    deletion->setFileKind(3);
    EXPECT_EQ(deletion->description(), "Delete  /// G");

    // A job of a photo answers to that photo alone: an empty GUID, as a photo without one gives, is no wildcard.
    auto download = KXMakeShared<KXCloudConnectDownloadAndCachePreviewJob>(&controller);
    download->setGuid("G");
    for (const KXCloudConnectControllerJob* job : {static_cast<KXCloudConnectControllerJob*>(deletion.get()),
                                                   static_cast<KXCloudConnectControllerJob*>(download.get())}) {
        EXPECT_TRUE(job->matches(KXCloudConnectController::kAny, "G"));
        EXPECT_TRUE(job->matches(job->kind(), "G"));
        EXPECT_FALSE(job->matches(job->kind(), "H"));
        EXPECT_FALSE(job->matches(job->kind(), QString()));
        EXPECT_FALSE(job->matches(KXCloudConnectController::kAny, QString()));
        EXPECT_FALSE(job->matches(KXCloudConnectController::kStoreObjects, "G"));
    }

    // A copy deletes the same file, and one whose use was released already releases no other.
    deletion->setForce(true);
    deletion->fromJson(
        QJsonObject {{"guid", "G"}, {"instructions", 16}, {"force", true}, {"released", true}, {"remaining", 2}});
    const auto copy = KXAdopt(deletion->clone());
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->kind(), KXCloudConnectController::kDeletePreview);
    QJsonObject copied = copy->toJson();
    QJsonObject original = deletion->toJson();
    for (const char* key : {"guid", "instructions", "force", "released", "remaining"})
        EXPECT_EQ(copied[key], original[key]) << key;
    EXPECT_EQ(copied["instructions"].toInt(), 16);

    auto first = KXMakeShared<KXCloudConnectDeletePreviewDataJob>(&controller);
    auto second = KXMakeShared<KXCloudConnectDeletePreviewDataJob>(&controller);
    first->setEntries({{"G", 2}});
    second->setEntries({{"G", 2}, {"H", 1}});
    EXPECT_EQ(first->description(), "Delete Preview Data /// guid=G  type=2");
    ASSERT_OK(first->aggregate({first.get(), second.get()}));
    EXPECT_EQ(first->entries(), (std::vector<std::pair<QString, int>> {{"G", 2}, {"H", 1}}));

    auto store = KXMakeShared<KXCloudConnectStorePreviewDataJob>(&controller);
    auto other = KXMakeShared<KXCloudConnectStorePreviewDataJob>(&controller);
    store->setPreviewData({{"G", 2, {}}});
    other->setPreviewData({{"G", 2, {}}});
    ASSERT_OK(store->aggregate({store.get(), other.get()}));
    EXPECT_EQ(store->entries().size(), 2u);
    EXPECT_EQ(store->description(), "Store Preview Data /// count=2");
    // A copy of a batch holds the same entries and is a job of its own.
    const auto storeCopy = KXAdopt(static_cast<KXCloudConnectStorePreviewDataJob*>(store->clone()));
    ASSERT_NE(storeCopy.get(), nullptr);
    EXPECT_EQ(storeCopy->kind(), KXCloudConnectController::kStorePreviewData);
    EXPECT_EQ(storeCopy->entries().size(), 2u);
    const auto deleteCopy = KXAdopt(static_cast<KXCloudConnectDeletePreviewDataJob*>(first->clone()));
    ASSERT_NE(deleteCopy.get(), nullptr);
    EXPECT_EQ(deleteCopy->entries(), first->entries());
    // Batches leave the jobs of a photo only through `removeGuid`; emptied, a batch has no record to store.
    // Neither a GUID nor a kind matches a batch: finders by GUID and kind pass it over.
    for (const KXCloudConnectControllerJob* batch : {static_cast<KXCloudConnectControllerJob*>(store.get()),
                                                     static_cast<KXCloudConnectControllerJob*>(first.get())}) {
        for (const QString& guid : {QString("G"), QString()}) {
            EXPECT_FALSE(batch->matches(KXCloudConnectController::kAny, guid));
            EXPECT_FALSE(batch->matches(batch->kind(), guid));
        }
    }
    EXPECT_TRUE(store->removeGuid("G"));
    EXPECT_TRUE(store->removeGuid("G"));
    EXPECT_FALSE(store->removeGuid("G"));
    EXPECT_TRUE(store->toJson().isEmpty());

    // A record without kinds reads as kind 0.
    auto read = KXMakeShared<KXCloudConnectDeletePreviewDataJob>(&controller);
    read->fromJson(QJsonObject {{"preview_data", QJsonArray {QJsonObject {{"guid", "G"}}}}});
    EXPECT_EQ(read->entries(), (std::vector<std::pair<QString, int>> {{"G", 0}}));
}

TEST(CloudJobKinds, OpeningAnEditableProxyLeavesGPUDataOnInTheGivenOptions)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    const auto options = KXImageFormatOptionsCreate();
    __KXDoc* doc = nullptr;
    KXCloudConnectController::bytesToDoc(bytes, kKXImageFormatKXPhoto, options.get(), doc);
    const auto held = KXSharedPtrC<__KXDoc>::adopt(doc);
    EXPECT_TRUE(options->loadGPUData);

    __KXImage* decoded = nullptr;
    ASSERT_OK(KXCloudConnectController::bytesToImage(bytes, decoded));
    const auto heldImage = KXSharedPtrC<__KXImage>::adopt(decoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(KXImageGetWidth(decoded), 8);
    __KXImage* none = reinterpret_cast<__KXImage*>(1);
    EXPECT_NE(KXCloudConnectController::bytesToImage("not a picture", none), kKXNoError);
    EXPECT_EQ(none, reinterpret_cast<__KXImage*>(1)) << "written only on success";
}

TEST_F(CloudFiles, APreviewDownloadsDecodedAndTheCloudsAnswerIsRemembered)
{
    publish();
    const QString guid = photoGuid(1);
    __KXImage* image = nullptr;
    // A photo without develop settings has its original preview in the cloud.
    ASSERT_OK(mFacade->getPreviewSync(guid, {}, KXCloudConnect::kOriginalPreview, nullptr, image));
    const auto held = KXSharedPtrC<__KXImage>::adopt(image);
    ASSERT_TRUE(image);
    EXPECT_EQ(KXImageGetWidth(image), 41);
    EXPECT_EQ(mFacade->previewStateCache()->state(guid), KXCloudConnectPreviewStateCache::kAvailable);

    EXPECT_TRUE(mFacade->previewAvailable("never-seen"));
    __KXImage* missing = nullptr;
    EXPECT_EQ(mFacade->getPreviewSync("never-seen", {}, KXCloudConnect::kPreview, nullptr, missing),
              kKXErrFileNotFound);
    EXPECT_EQ(missing, nullptr);
    EXPECT_FALSE(mFacade->previewAvailable("never-seen"));

    // Once the process is told it stops, no preview is waited for.
    mFacade->controller()->hintShutdown();
    EXPECT_EQ(mFacade->controller()->downloadPreviewSync(guid, KXCloudConnect::kOriginalPreview, 70, nullptr, missing),
              kKXErrNotReady);
}

TEST_F(CloudFiles, DownloadedPreviewsGoIntoTheSyncImageCacheOnceEach)
{
    publish();
    ASSERT_TRUE(mFacade->imageCache());
    KXCloudConnectController* controller = mFacade->controller();
    const QString guid = photoGuid(0);
    controller->pause();
    int first = -1;
    ASSERT_OK(controller->downloadAndCachePreview(guid, guid, KXCloudConnect::kOriginalPreview, 10, first));
    EXPECT_GT(first, 0);
    int again = -1;
    ASSERT_OK(controller->downloadAndCachePreview(guid, guid, KXCloudConnect::kOriginalPreview, 10, again));
    EXPECT_EQ(again, first) << "the queued download serves";
    // A preview that the storage lacks is not asked for again; a thumbnail may be.
    int missing = -1;
    ASSERT_OK(
        controller->downloadAndCachePreview("no-such-photo", "no-such-photo", KXCloudConnect::kPreview, 10, missing));
    EXPECT_GT(missing, first);
    const int downloads = mServer.storage().count("download");
    controller->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(mFacade->imageCache()->entryExists(guid, 4, 5, {}, {}));
    EXPECT_EQ(mServer.storage().count("download"), downloads + 2);

    // Kinds that aren't pictures to show are not downloaded by it.
    int original = -1;
    ASSERT_OK(controller->downloadAndCachePreview(guid, guid, KXCloudConnect::kOriginal, 10, original));
    EXPECT_GT(original, 0);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(mServer.storage().count("download"), downloads + 2);
}

TEST_F(CloudFiles, AStoredPreviewThatHoldsNoPictureEndsWithTheDecodersCode)
{
    const QString guid = "photo-garbled";
    const QByteArray garbage("these bytes are no picture");
    {
        const QString file = mConfig->getUserID() + '/' + guid + "_op.jpg";
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files[file] = garbage;
        mServer.storage().fileIds[file] = "id-" + guid;
    }
    __KXImage* raw = nullptr;
    const int decoder = KXCloudConnectController::bytesToImage(garbage, raw);
    EXPECT_EQ(raw, nullptr);
    auto job = KXMakeShared<KXCloudConnectDownloadAndCachePreviewJob>(mFacade->controller());
    job->setGuid(guid);
    job->setPhotoGuid(guid);
    job->setFileKind(KXCloudConnect::kOriginalPreview);
    EXPECT_EQ(job->execute(), decoder);
    EXPECT_FALSE(mFacade->imageCache()->entryExists(guid, 4, 5, {}, {}));
}

TEST_F(CloudFiles, AFailedFileDownloadAnswersItsCallerOnceAndIsNotSentAgain)
{
    publish();
    const QString guid = photoGuid(0);
    KXCloudConnectController* controller = mFacade->controller();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const int downloads = mServer.storage().count("download");
    mServer.storage().failNext("download", BackblazeStandIn::error(500, "internal_error"));
    QByteArray bytes;
    EXPECT_NE(controller->downloadSync(guid, KXCloudConnect::kOriginalPreview, {}, false, bytes), kKXNoError);
    EXPECT_TRUE(bytes.isEmpty());
    // The caller has its answer and is gone: a run after it would answer nobody.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(mServer.storage().count("download"), downloads + 1);
}

TEST_F(CloudFiles, WhilePausedOnlyDownloadsThatMayRunThenAreServed)
{
    publish();
    KXCloudConnectController* controller = mFacade->controller();
    const QString guid = photoGuid(2);
    controller->pause();
    QByteArray bytes;
    ASSERT_OK(controller->downloadSync(guid, KXCloudConnect::kOriginalPreview, {}, true, bytes));
    EXPECT_FALSE(bytes.isEmpty());

    std::atomic<bool> done = false;
    auto waiting = QtConcurrent::run([&] {
        __KXImage* image = nullptr;
        const int result = controller->downloadPreviewSync(guid, KXCloudConnect::kOriginalPreview, 70, nullptr, image);
        if (image)
            KXImageRelease(image);
        done = true;
        return result;
    });
    QThread::msleep(400);
    EXPECT_FALSE(done);
    controller->unpause();
    waiting.waitForFinished();
    EXPECT_EQ(waiting.result(), kKXNoError);
}

TEST_F(CloudFiles, AStopEndsADownloadThatIsStillWaitingWithoutCancellingOtherJobs)
{
    publish();
    KXCloudConnectController* controller = mFacade->controller();
    const QString guid = photoGuid(1);
    controller->pause();
    std::atomic<bool> done = false;
    auto waiting = QtConcurrent::run([&] {
        QByteArray bytes;
        const int result = controller->downloadSync(guid, KXCloudConnect::kOriginalPreview, {}, false, bytes);
        done = true;
        return result;
    });
    int id = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto queued = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller->findQueuedJobCopy(
                [](KXCloudConnectControllerJob* job) { return job->kind() == KXCloudConnectController::kGetFile; }));
            id = queued ? queued->id() : -1;
            return queued != nullptr;
        },
        std::chrono::seconds(10)));
    EXPECT_FALSE(done);
    ASSERT_OK(controller->shutdown());
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, std::chrono::seconds(10)));
    waiting.waitForFinished();
    EXPECT_EQ(waiting.result(), kKXNoError) << "a download that never ran answers nothing";
    // Only a cancel is recorded against a job: the stop is the waiter's own concern.
    EXPECT_FALSE(controller->isCancelled(id));
}

// A preview asked for while the sync is held waits in the queue. A reset or the stop drops it from there unrun, and
// its caller hears the drop as a cancel: 0 and no picture, where it would otherwise wait for ever for a job that is
// gone.
TEST_F(CloudFiles, APreviewDownloadStillQueuedEndsWhenAResetOrTheStopDropsIt)
{
    publish();
    KXCloudConnectController* controller = mFacade->controller();
    const QString guid = photoGuid(1);
    const struct {
        const char* drop;
        std::function<void()> call;
    } rows[] = {
        {"a reset", [&] { EXPECT_OK(controller->reset()); }},
        {"the stop", [&] { ASSERT_OK(controller->shutdown()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.drop);
        controller->pause();
        std::atomic<bool> done = false;
        auto waiting = QtConcurrent::run([&] {
            __KXImage* image = nullptr;
            const int result
                = controller->downloadPreviewSync(guid, KXCloudConnect::kOriginalPreview, 70, nullptr, image);
            const auto held = KXSharedPtrC<__KXImage>::adopt(image);
            done = true;
            return std::pair(result, image != nullptr);
        });
        int id = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto queued = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
                    controller->findQueuedJobCopy([](KXCloudConnectControllerJob* job) {
                        return job->kind() == KXCloudConnectController::kGetFile;
                    }));
                id = queued ? queued->id() : -1;
                return queued != nullptr;
            },
            std::chrono::seconds(10)));
        EXPECT_FALSE(done);
        ASSERT_NO_FATAL_FAILURE(row.call());
        const bool ended = waitUntil([&] { return done.load(); }, std::chrono::seconds(10));
        EXPECT_TRUE(ended) << "the caller still waits for the dropped download";
        // Lets a caller that was left waiting go, so that the program ends.
        if (!ended)
            controller->markCancelled(id);
        waiting.waitForFinished();
        EXPECT_EQ(waiting.result(), std::pair(int(kKXNoError), false));
    }
}

TEST_F(CloudFiles, PreviewRecordsQueuedTogetherReachTheServerInOneRequest)
{
    publish();
    const int before = mServer.count("POST /api/previews");
    KXCloudConnectPreviewData data;
    data.id = "file-1";
    data.size = 1234;
    data.type = KXCloudConnect::kThumbnail;
    ASSERT_OK(mFacade->setPreviewDataForGuid({{"cloud-a", KXCloudConnect::kThumbnail, data}}, true, true, nullptr));
    data.id = "file-2";
    ASSERT_OK(mFacade->setPreviewDataForGuid({{"cloud-b", KXCloudConnect::kThumbnail, data}}, true, true, nullptr));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(mServer.count("POST /api/previews"), before + 1);
    const std::lock_guard lock(mServer.lock());
    const auto& previews = mServer.account("a@example.com")->previews;
    EXPECT_TRUE(previews.contains("cloud-a") && previews.contains("cloud-b"));
}

TEST_F(CloudFiles, ASharedOriginalIsReleasedOnceAndDeletedByItsLastUser)
{
    publish(kKXCloudConnectPolicyProxyAndOriginal);
    const QString guid = photoGuid(0);
    ASSERT_EQ(originalUses(guid), 1);
    ASSERT_TRUE(storageHas(guid, "_original"));
    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->assets[QString("%1_%2").arg(kCloudAssetOriginal).arg(guid)]["ref_count"] = 3;
    }
    ASSERT_TRUE(mFacade->originalAvailable(guid));
    ASSERT_OK(mFacade->deletePreview(guid, KXCloudConnect::kOriginal));
    // The preview record's deletion waits a minute for others to batch with: the job of the file is waited for.
    ASSERT_TRUE(waitUntil([&] { return !mFacade->originalAvailable(guid); }, std::chrono::seconds(20)));
    EXPECT_EQ(originalUses(guid), 2);
    EXPECT_TRUE(storageHas(guid, "_original"));

    // A run killed after the release left its job's record saying so: the next start doesn't release it again.
    KXCloudConnectPreviewData data;
    {
        const std::lock_guard lock(mServer.lock());
        data.id = mServer.storage().fileIds[mConfig->getUserID() + '/' + guid + "_original"];
    }
    data.type = KXCloudConnect::kOriginal;
    data.size = 5000;
    ASSERT_OK(mFacade->setPreviewDataForGuid({{guid, KXCloudConnect::kOriginal, data}}, false, false, nullptr));
    auto killed = KXMakeShared<KXCloudConnectDeletePreviewJob>(mFacade->controller());
    killed->setPhotoGuid(guid);
    killed->setFileKind(KXCloudConnect::kOriginal);
    QJsonObject record = killed->toJson();
    record["released"] = true;
    record["remaining"] = 2;
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(*mFacade->model(), QString("JOB_%1").arg(killed->id()), record));
    endSyncProcess();
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitUntil([&] { return !mFacade->originalAvailable(guid); }, std::chrono::seconds(20)));
    EXPECT_EQ(originalUses(guid), 2);
    EXPECT_TRUE(storageHas(guid, "_original"));

    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->assets[QString("%1_%2").arg(kCloudAssetOriginal).arg(guid)]["ref_count"] = 1;
    }
    ASSERT_OK(mFacade->setPreviewDataForGuid({{guid, KXCloudConnect::kOriginal, data}}, false, false, nullptr));
    ASSERT_OK(mFacade->deletePreview(guid, KXCloudConnect::kOriginal));
    ASSERT_TRUE(waitUntil([&] { return !storageHas(guid, "_original"); }, std::chrono::seconds(20)));
    EXPECT_EQ(originalUses(guid), 0);
}

// The server counts the release of a shared original, but the asset's record here is gone: the job fails, and its
// next run, once the record is back, goes on from the release that it recorded without releasing another use.
TEST_F(CloudFiles, AReleaseThatFailsHereAfterTheServerCountedItFailsTheJobAndIsNotMadeAgain)
{
    publish(kKXCloudConnectPolicyProxyAndOriginal);
    const QString guid = photoGuid(0);
    ASSERT_TRUE(storageHas(guid, "_original"));
    ASSERT_TRUE(mFacade->originalAvailable(guid));
    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->assets[QString("%1_%2").arg(kCloudAssetOriginal).arg(guid)]["ref_count"] = 3;
    }
    KXCloudConnectAsset* raw = nullptr;
    ASSERT_OK(mFacade->model()->getAssetCopy(guid, kCloudAssetOriginal, raw));
    const auto asset = KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw);
    ASSERT_TRUE(asset);
    ASSERT_OK(mFacade->model()->deleteAsset(guid, kCloudAssetOriginal));

    auto job = KXMakeShared<KXCloudConnectDeletePreviewJob>(mFacade->controller());
    job->setPhotoGuid(guid);
    job->setFileKind(KXCloudConnect::kOriginal);
    EXPECT_EQ(job->execute(), kKXErrNotFound);
    EXPECT_EQ(originalUses(guid), 2);
    EXPECT_TRUE(mFacade->originalAvailable(guid)) << "the steps after the release wait for the next run";
    EXPECT_TRUE(job->canRetry());

    ASSERT_OK(mFacade->model()->storeAssets({asset.get()}));
    ASSERT_OK(job->execute());
    EXPECT_EQ(originalUses(guid), 2) << "released once";
    EXPECT_TRUE(storageHas(guid, "_original")) << "the other uses keep the file";
    EXPECT_FALSE(mFacade->originalAvailable(guid));
}

TEST_F(CloudFiles, ACloudOriginalOpensFromTheStorageAndThenFromTheSyncCache)
{
    addCloudPhoto("cloud-photo", "remote.jpg", {24, 16});
    __KXDoc* raw = nullptr;
    ASSERT_OK(mFacade->getOriginalSync("cloud-photo", nullptr, false, raw));
    auto doc = KXSharedPtrC<__KXDoc>::adopt(raw);
    ASSERT_TRUE(doc);
    ASSERT_FALSE(KXDocGetLayers(doc.get()).empty());
    EXPECT_EQ(KXImageGetWidth(KXLayerGetImage(KXDocGetLayers(doc.get()).front().get())), 24);
    EXPECT_EQ(CFStringToQString(KXDocGetName(doc.get())), "remote.jpg");
    EXPECT_TRUE(mFacade->imageCache()->entryExists("cloud-photo", 6, 5, {}, {}));

    const int downloads = mServer.storage().count("download");
    ASSERT_OK(mFacade->getOriginalSync("cloud-photo", nullptr, false, raw));
    doc = KXSharedPtrC<__KXDoc>::adopt(raw);
    ASSERT_TRUE(doc);
    EXPECT_EQ(mServer.storage().count("download"), downloads);

    // Without an editable proxy in the cloud, the editable photo is the original, named after the catalog item.
    ASSERT_OK(mFacade->getEditablePhotoSync("cloud-photo", nullptr, false, raw));
    doc = KXSharedPtrC<__KXDoc>::adopt(raw);
    ASSERT_TRUE(doc);
    EXPECT_EQ(CFStringToQString(KXDocGetName(doc.get())), "remote.jpg");
    EXPECT_EQ(mFacade->getOriginalSync("no-such-photo", nullptr, false, raw), kKXErrNotFound);
}

// An original's caller may leave out the format options, and a sync may run without a catalog beside it: the original
// is then read without them, its format told by its name.
TEST_F(CloudFiles, AnOriginalNeedsNoFormatOptionsAndNoCatalog)
{
    // The photo that the sync without a catalog reads comes while the catalog is there.
    addCloudPhoto("orphan-photo", "orphan.jpg", {24, 16});
    auto rawPhoto = KXMakeShared<KXExplorePhoto>();
    rawPhoto->setGuid("unread-raw");
    rawPhoto->setName("unread.nef");
    rawPhoto->setPath(KXQtPath("/pics/unread.nef"));
    rawPhoto->setRawTier(KXExplorePhoto::kRawTier1);
    const struct {
        const char* input;
        std::function<void()> before;
        QString guid;
        int expected;
    } rows[] = {
        {"no format options, a JPEG",
         [&] {
             addCloudPhoto("plain-photo", "plain.jpg", {24, 16});
         },
         "plain-photo", kKXNoError},
        {"no format options, a raw original", [&] { addCloudPhoto(rawPhoto.get(), QByteArray(4096, 'x')); },
         "unread-raw", kKXErrUnsupported},
        {"no catalog",
         [&] {
             endSyncProcess();
             KXCloudConnect::Options options;
             options.storageUrl = mServer.storage().url().toString();
             ASSERT_NO_FATAL_FAILURE(startSyncFacade(nullptr, mSettings.get(), mConfig.get(), options, mFacade));
             ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
             ASSERT_TRUE(mFacade->model()->exists("orphan-photo"));
         },
         "orphan-photo", kKXNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        ASSERT_NO_FATAL_FAILURE(row.before());
        __KXDoc* raw = nullptr;
        EXPECT_EQ(mFacade->getOriginalSync(row.guid, nullptr, false, raw), row.expected);
        const auto doc = KXSharedPtrC<__KXDoc>::adopt(raw);
        EXPECT_EQ(bool(doc), row.expected == kKXNoError);
    }
}

TEST_F(CloudFiles, AnEditableProxyAskedForItsPreviewsGivesThemAtTheirSizeAlreadyAtItsDownload)
{
    // The other client's photo is larger than a preview; its editable proxy holds its picture whole.
    addCloudPhoto("wide-photo", "wide.jpg", {1600, 1000});
    const KXImagePtr picture = makeTestPicture({0, 0, 1600, 1000});
    const KXDocPtr proxy = KXDocCreateWithImage(picture.get(), nullptr);
    ASSERT_OK(
        KXImageFormatSaveDoc(proxy, CFURL::fromPath(path("proxy.kxphoto")).get(), kKXImageFormatKXPhoto, nullptr));
    {
        const QString file = mConfig->getUserID() + "/wide-photo_proxy.kxphoto";
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files[file] = readFile(path("proxy.kxphoto"));
        mServer.storage().fileIds[file] = "id-wide-photo-proxy";
    }

    // As the preview service asks: the previews, the intermediate one fitting 1024 pixels. The first read is the
    // download, the second the sync cache's entry; both give the same preview.
    const int downloads = mServer.storage().count("download");
    for (const int read : {0, 1}) {
        SCOPED_TRACE(read);
        const auto options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetPreviewTypes(options.get(), kKXImageFormatBySize | kKXImageFormatCompositePreview);
        options->previewSize = {1024, 1024};
        __KXDoc* raw = nullptr;
        ASSERT_OK(mFacade->getKXPhotoSync("wide-photo", options.get(), false, raw));
        const auto doc = KXSharedPtrC<__KXDoc>::adopt(raw);
        ASSERT_TRUE(doc);
        EXPECT_EQ(CFStringToQString(KXDocGetName(doc.get())), "wide.jpg");
        const __KXImage* preview = KXDocGetIntermediatePreview(doc.get());
        ASSERT_TRUE(preview);
        EXPECT_EQ(KXImageGetWidth(preview), 1024);
        EXPECT_EQ(KXImageGetHeight(preview), 640);
    }
    EXPECT_EQ(mServer.storage().count("download"), downloads + 1);
}

TEST_F(CloudFiles, ARawOriginalThatCannotBeReadAnswersTheReadsFailureAndNoDocument)
{
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("broken-raw");
    photo->setName("broken.nef");
    photo->setPath(KXQtPath("/pics/broken.nef"));
    photo->setRawTier(KXExplorePhoto::kRawTier1);
    addCloudPhoto(photo.get(), QByteArray(4096, 'x'));

    __KXDoc* raw = nullptr;
    EXPECT_EQ(mFacade->getOriginalSync("broken-raw", nullptr, false, raw), kKXErrUnsupported);
    EXPECT_EQ(raw, nullptr);
    EXPECT_TRUE(mFacade->imageCache()->entryExists("broken-raw", 6, 5, {}, {}));

    // The editable photo falls back to the original and answers the same failure.
    raw = nullptr;
    EXPECT_EQ(mFacade->getEditablePhotoSync("broken-raw", nullptr, false, raw), kKXErrUnsupported);
    EXPECT_EQ(raw, nullptr);
}

// The controller calls the listeners of finished jobs from a copy of its list, on its own threads: a call that began
// while a full download waited for its previews may reach the download's listener after the download has removed it,
// ended, and been let go by the facade and the task manager. The listener holds the download until then.
TEST_F(CloudFiles, AFullDownloadOutlivesACallOfItsListenerThatBeganBeforeItEnded)
{
    ASSERT_NO_FATAL_FAILURE(addCloudPhoto("late-photo", "late.jpg", {24, 16}));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    KXCloudConnectController* jobs = mFacade->controller();
    std::atomic<bool> armed = false;
    std::atomic<bool> holding = false;
    std::atomic<bool> letGo = false;
    // Listed before the download's own listener, so that the controller calls this one first.
    const int held = jobs->addJobFinishedListener([&](int, int) {
        if (!armed.exchange(false))
            return;
        holding = true;
        (void)waitUntil([&] { return !mFacade->fullDownloadRunning() && syncTaskManager()->runningJobs() == 0; },
                        std::chrono::seconds(20));
        // The task manager lets its reference go just after it stops listing the job.
        QThread::msleep(100);
        letGo = true;
    });
    const auto unlisten = qScopeGuard([&] { jobs->removeJobFinishedListener(held); });
    // The preview that the download queues waits while the test holds the controller.
    jobs->pause();
    bool paused = true;
    const auto resume = qScopeGuard([&] {
        if (paused)
            jobs->unpause();
    });
    mFacade->previewStateCache()->setState("late-photo", KXCloudConnectPreviewStateCache::kAvailable);
    ASSERT_OK(mFacade->startFullDownload(true));
    ASSERT_TRUE(
        waitUntil([&] { return jobs->findJob(KXCloudConnectController::kDownloadAndCachePreview, "late-photo") > 0; },
                  std::chrono::seconds(20)))
        << "the download queued no preview";

    // A file download that runs while the controller is held ends; the call of the listeners for it waits in the
    // test's listener, holding the download's listener in its copy.
    armed = true;
    std::jthread other([&] {
        QByteArray bytes;
        (void)jobs->downloadSync("late-photo", KXCloudConnectController::kOriginal, {}, true, bytes);
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }, std::chrono::seconds(20)));
    // The preview runs and ends, and with it the download.
    jobs->unpause();
    paused = false;
    ASSERT_TRUE(waitUntil([&] { return letGo.load(); }, std::chrono::seconds(30)));
    other.join();
    EXPECT_FALSE(mFacade->fullDownloadRunning());
}

TEST_F(CloudFiles, AWalkOfPreviewDownloadsWritesItsSummaryAlsoWhenCancelled)
{
    ASSERT_NO_FATAL_FAILURE(logToFile());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    // The login read the server's fast pace: a photo that the login's reconcile missed comes with the next poll.
    mFacade->setFastPollServer(true);
    ASSERT_NO_FATAL_FAILURE(addCloudPhoto("cloud-photo", "remote.jpg", {24, 16}));

    const auto summaries = [&] { return logText().count("Vyn Sync: Queued downloads for "); };
    std::vector<int> jobIds;
    ASSERT_OK(mFacade->downloadPreviews({}, nullptr, jobIds));
    EXPECT_EQ(summaries(), 1);

    // The user cancels at the walk's first report, after the search.
    const auto cancel = KXProgressCreate();
    int calls = 0;
    const auto report = [&](int, int) {
        ++calls;
        KXProgressSetCancel(cancel.get());
    };
    EXPECT_EQ(mFacade->downloadPreviews(report, cancel.get(), jobIds), kKXErrCancelled);
    EXPECT_EQ(calls, 1) << "the walk ends at its first report";
    EXPECT_EQ(summaries(), 2) << "a cancelled walk still writes its summary";
}

} // namespace
