#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"
#include "Tests/Support/TestPictures.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

/// The conversion of a render into sRGB, reached without a render.
struct KXCloudConnectStorePreviewJobTestAccess {
    static int convert(KXCloudConnectStorePreviewJob& job, KXExploreBaseItem* item,
                       const KXSharedPtrC<__KXImage>& rendered, const __KXColorProfile* profile)
    {
        return job.convertRender(item, rendered, profile);
    }
    static const __KXImage* fullImage(const KXCloudConnectStorePreviewJob& job) { return job.mFullImage.get(); }
    /// True while a render waits for its preview: the render notes the preview job's ID under the lock that only its
    /// wait lets go, and drops the request under it once the wait is over.
    static bool renderWaits(KXCloudConnectStorePreviewJob& job)
    {
        const QMutexLocker lock(&job.mLock);
        return job.mRequest && job.mPreviewJobId > 0;
    }
    /// Wakes the render's wait as a cancel should have: a test that saw the cancel's wake lost ends the render.
    static void wake(KXCloudConnectStorePreviewJob& job)
    {
        const QMutexLocker lock(&job.mLock);
        job.mWait.wakeAll();
    }
};

namespace {

/// The fixture's catalog with the photos' folder published, so that their records are on the server; its jobs are
/// run here on the test's thread.
class CloudUpload : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyNone));
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
        // What publishing uploaded is forgotten: each test runs its own jobs.
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files.clear();
        mServer.storage().fileIds.clear();
        mServer.account("a@example.com")->messages.clear();
        mServer.account("a@example.com")->previews.clear();
    }

    /// Develop settings of the photo that the preview service renders: an empty document archive.
    void editRenderableSettings(const QString& guid)
    {
        CFDataRef raw = nullptr;
        ASSERT_OK(PCStackArchive().createDocArchive(
            PCStackSettings(), true, CFDictionary::make({{CFSTR("class_id"), "pc_stack_ctrlr_doc_id"}}).get(), nullptr,
            raw));
        const CFDataPtr archive = CFDataPtr::adopt(raw);
        editSettings(guid, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(archive.get())),
                                      qsizetype(CFDataGetLength(archive.get()))));
    }

    QString storedName(const QString& guid, const QString& suffix)
    {
        return mConfig->getUserID() + '/' + guid + suffix;
    }

    bool storageHas(const QString& name)
    {
        const std::lock_guard lock(mServer.lock());
        return mServer.storage().files.contains(name);
    }

    QJsonObject asset(int type, const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        const auto& assets = mServer.account("a@example.com")->assets;
        const auto found = assets.find(QString("%1_%2").arg(type).arg(guid));
        return found == assets.end() ? QJsonObject() : found->second;
    }

    /// The "file ready" messages of the photo on the server.
    std::vector<QJsonObject> readyMessages(const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        std::vector<QJsonObject> found;
        for (const QJsonObject& message : mServer.account("a@example.com")->messages)
            if (message["type"].toInt() == kCloudChangePreviewReady && message["guid"].toString() == guid)
                found.push_back(message);
        return found;
    }

    /// The photo reference and the settings GUID that an uploaded JPEG carries in its metadata.
    static std::pair<QString, QString> referencesIn(const QByteArray& jpeg)
    {
        const KXMetaDataPtr metadata = KXMetaDataCreate();
        EXPECT_OK(KXMetaDataReadFile(KXBytesOf(jpeg), {}, {}, metadata.get()));
        const CFStringPtr photo = KXMetaDataGetPhotoReference(metadata.get());
        const CFStringPtr settings = KXMetaDataGetSettingsGUID(metadata.get());
        return {photo ? CFStringToQString(photo.get()) : QString(),
                settings ? CFStringToQString(settings.get()) : QString()};
    }

    /// Edits the photo's colour label through a copy of its own, fresh from the database, as an editor holding its
    /// own copy writes: the catalog takes that copy in place of the one it handed out before.
    void labelThroughOwnCopy(const QString& guid, const QString& color)
    {
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(guid, kExploreReadNoCache | kExploreReadLocalOnly, raw));
        const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(photo);
        photo->setDisplayColor(color);
        ASSERT_OK(mCatalog->update(photo.get(), 0, "test"));
    }

    void removeHere(const QString& guid)
    {
        const auto photo = catalogItem(guid);
        ASSERT_TRUE(photo);
        ASSERT_OK(mCatalog->remove(photo->id(), "test", false));
    }

    /// The photo as this catalog holds it, without asking the sync; none once removed.
    KXSharedPtrCpp<KXExploreBaseItem> photoHere(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(guid, kExploreReadLocalOnly, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    int renderAttempts(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(guid, 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        return item ? item->renderAttempts() : -1;
    }

    QString settingsUuidOf(const QString& photo)
    {
        QString guid = photo;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(mSettings->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false));
        return record ? QString::fromStdString(record->uuid()) : QString();
    }
};

TEST(CloudUploadJobs, RecordsMatchingAndNamesFollowTheirKinds)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto proxy = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(&controller);
    proxy->setFile("g1", KXCloudConnect::kEditablePreview, false);
    const QJsonObject record = proxy->toJson();
    EXPECT_EQ(record["guid"].toString(), "g1");
    EXPECT_EQ(record["instructions"].toInt(), 8);
    EXPECT_FALSE(record["full_upload"].toBool());
    EXPECT_EQ(record["type"].toInt(), KXCloudConnectController::kStoreEditableProxy);
    EXPECT_EQ(proxy->description(), "Store Editable Preview /// g1");
    EXPECT_FALSE(proxy->retryable()) << "a proxy that failed is built again only by a later upload";

    KXCloudConnectControllerJob* rebuilt = nullptr;
    ASSERT_OK(controller.createJobFromJson(record, rebuilt));
    const auto held = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuilt);
    auto* file = dynamic_cast<KXCloudConnectStoreFileJob*>(rebuilt);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->photoGuid(), "g1");
    EXPECT_EQ(file->fileKind(), 8);

    auto original = KXMakeShared<KXCloudConnectStoreOriginalJob>(&controller);
    original->setFile("g2", KXCloudConnect::kOriginal, true);
    for (const auto& [kind, guid, expected] : std::vector<std::tuple<KXCloudConnectJobType, QString, bool>> {
             {KXCloudConnectController::kAny, "g2", true},
             {KXCloudConnectController::kStoreOriginal, "g2", true},
             {KXCloudConnectController::kStoreEditableProxy, "g2", false},
             {KXCloudConnectController::kStoreOriginal, "g1", false}})
        EXPECT_EQ(original->matches(kind, guid), expected) << int(kind) << guid.toStdString();
    const auto copy = KXSharedPtrCpp<KXCloudConnectStoreOriginalJob>::adopt(original->clone());
    EXPECT_EQ(copy->photoGuid(), "g2");
    EXPECT_TRUE(copy->fullUpload());
    EXPECT_EQ(copy->id(), 0) << "only the factory gives IDs";

    auto preview = KXMakeShared<KXCloudConnectStorePreviewJob>(&controller);
    preview->setFile("g3", KXCloudConnect::kOriginalPreview, false);
    EXPECT_EQ(preview->description(), "Store Preview /// g3");
    EXPECT_TRUE(preview->matches(KXCloudConnectController::kStorePreview, "g3"));
    EXPECT_FALSE(preview->matches(KXCloudConnectController::kStoreOriginal, "g3"));

    EXPECT_EQ(KXCloudConnectStoreFileJob::storagePathFor("G", 16, {}), "G_original");
    EXPECT_EQ(KXCloudConnectStoreFileJob::storagePathFor("G", 8, ".kxphoto"), "G_proxy.kxphoto");
    EXPECT_EQ(KXCloudConnectStoreFileJob::storagePathFor("S", 2, ".jpg"), "S_preview.jpg");
    EXPECT_EQ(KXCloudConnectStoreFileJob::storagePathFor("G", 4, ".jpg"), "G_op.jpg");
}

// An upload without a name, a facade, a drive or the drive's authorisation to go through is refused before anything is
// sent; the written steps would reach through the missing facade, drive or authorisation.
TEST_F(CloudUpload, AnUploadRefusesWhatItCannotTake)
{
    KXRemoteDrive* raw = nullptr;
    ASSERT_OK(mFacade->createFileStorageDrive(raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    const auto unauthorised = KXMakeShared<KXRemoteDriveBackblaze>();
    struct Case {
        const char* name;
        QString path;
        KXCloudConnect* facade;
        KXRemoteDrive* drive;
    };
    const Case cases[] = {
        {"no name", {}, mFacade, drive.get()},
        {"no facade", "refused_original", nullptr, drive.get()},
        {"no drive", "refused_original", mFacade, nullptr},
        {"a drive without an authorisation", "refused_original", mFacade, unauthorised.get()},
    };
    const int uploads = mServer.storage().count("upload");
    for (const Case& test : cases) {
        QString fileId;
        int speed = 7;
        EXPECT_EQ(
            KXCloudConnectStoreFileJob::uploadData("bytes", test.path, test.facade, test.drive, nullptr, fileId, speed),
            kKXErrBadParam)
            << test.name;
        EXPECT_TRUE(fileId.isEmpty()) << test.name;
        EXPECT_EQ(speed, 0) << test.name;
    }
    EXPECT_EQ(mServer.storage().count("upload"), uploads);
}

TEST_F(CloudUpload, AnOriginalIsReadStoredOnceAndRecorded)
{
    const QString guid = photoGuid(1);
    const QByteArray content = [&] {
        QFile file(path("photos/p1.png"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const qint64 before = mFacade->controller()->storageUsed();
    auto job = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    job->setFile(guid, KXCloudConnect::kOriginal, true);
    ASSERT_OK(job->execute());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    {
        const std::lock_guard lock(mServer.lock());
        EXPECT_EQ(mServer.storage().files[storedName(guid, "_original")], content);
    }
    const QJsonObject stored = asset(kCloudAssetOriginal, guid);
    EXPECT_EQ(stored["ref_count"].toInt(), 1);
    EXPECT_EQ(stored["size"].toInt(), content.size());
    EXPECT_EQ(stored["client_guid"].toString(), mFacade->clientGUID());
    ASSERT_EQ(job->previewData().size(), 1u);
    EXPECT_EQ(job->previewData().front().data.codec, 0);
    EXPECT_EQ(job->previewData().front().data.size, content.size());
    EXPECT_EQ(mFacade->controller()->storageUsed() - before, content.size() / 1000) << "a full upload counts";
    const auto messages = readyMessages(guid);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()["change_hint"].toInt(), KXCloudConnect::kOriginal);
    {
        const std::lock_guard lock(mServer.lock());
        EXPECT_TRUE(mServer.account("a@example.com")->previews[guid].contains(KXCloudConnect::kOriginal));
    }

    // A missing file is given up; a cancelled upload stores nothing and keeps its record for the next start.
    QFile::remove(path("photos/p2.png"));
    auto missing = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    missing->setFile(photoGuid(2), KXCloudConnect::kOriginal, false);
    EXPECT_EQ(missing->execute(), kKXErrFileNotFound);
    EXPECT_FALSE(missing->retryable());
    auto cancelled = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    cancelled->setFile(photoGuid(0), KXCloudConnect::kOriginal, false);
    cancelled->cancel();
    EXPECT_EQ(cancelled->execute(), kKXErrCancelled);
    EXPECT_FALSE(storageHas(storedName(photoGuid(0), "_original")));
    EXPECT_TRUE(asset(kCloudAssetOriginal, photoGuid(0)).isEmpty());
}

TEST_F(CloudUpload, AnOriginalWhoseRunAStopCancelsBeforeItsUploadGoesUpAfterTheRestart)
{
    const QString guid = photoGuid(1);
    KXCloudConnectController* controller = mFacade->controller();
    auto job = KXMakeShared<KXCloudConnectStoreOriginalJob>(controller);
    job->setFile(guid, KXCloudConnect::kOriginal, false);
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(*mFacade->model(), KXCloudConnectJobDB::keyOf(job->id()),
                                                       job->toJson()));
    // The process is told that it stops while the job runs, before the file is stored.
    controller->hintShutdown();
    job->cancel();
    // A run's end hands the job to the controller's release list; the queue gives the run that reference.
    job->AddRef();
    job->run();
    EXPECT_FALSE(storageHas(storedName(guid, "_original")));
    QJsonObject kept;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecord(*mFacade->model(), KXCloudConnectJobDB::keyOf(job->id()), kept));
    EXPECT_FALSE(kept.isEmpty()) << "the stop ended the upload for good";

    endSyncProcess();
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    EXPECT_TRUE(waitUntil([&] { return storageHas(storedName(guid, "_original")); }, std::chrono::seconds(20)));
}

TEST_F(CloudUpload, AnOriginalJobRebuiltFromItsRecordStoresTheOriginalAgain)
{
    const QString guid = photoGuid(1);
    const QByteArray content = [&] {
        QFile file(path("photos/p1.png"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // A run uploaded the original and was killed before it recorded it: the job's record is all that is left.
    auto killed = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    killed->setFile(guid, KXCloudConnect::kOriginal, false);
    KXRemoteDrive* raw = nullptr;
    ASSERT_OK(mFacade->createFileStorageDrive(raw));
    const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    QString storedId;
    int speed = 0;
    ASSERT_OK(KXCloudConnectStoreFileJob::uploadData(content, guid + "_original", mFacade, drive.get(),
                                                     killed->progress(), storedId, speed));
    ASSERT_FALSE(storedId.isEmpty());
    const int uploads = mServer.storage().count("upload");

    // The record keeps neither the bytes nor the stored file's ID: the job that the next start rebuilds from it reads
    // the file and uploads it again, and records the file of its own upload.
    KXCloudConnectControllerJob* rebuiltRaw = nullptr;
    ASSERT_OK(mFacade->controller()->createJobFromJson(killed->toJson(), rebuiltRaw));
    const auto rebuilt = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(rebuiltRaw);
    ASSERT_OK(rebuilt->execute());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(mServer.storage().count("upload"), uploads + 1);
    const QJsonObject stored = asset(kCloudAssetOriginal, guid);
    EXPECT_NE(stored["storage_id"].toString(), storedId);
    {
        const std::lock_guard lock(mServer.lock());
        EXPECT_EQ(stored["storage_id"].toString(), mServer.storage().fileIds[storedName(guid, "_original")]);
        EXPECT_EQ(mServer.storage().files[storedName(guid, "_original")], content);
    }
    EXPECT_EQ(stored["size"].toInt(), content.size());
    EXPECT_EQ(readyMessages(guid).size(), 1u);
}

TEST_F(CloudUpload, AnotherClientsPhotoIsNeverStoredFromAFileHere)
{
    // The other computer's record names a path where this computer keeps a photo of its own.
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-far");
    photo->setName("p1.png");
    photo->setPath(KXQtPath(path("photos/p1.png")));
    photo->setCloudConnectClientGuid("peer-b");
    const auto other = peer();
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));

    auto job = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    job->setFile("photo-far", KXCloudConnect::kOriginal, false);
    ASSERT_OK(job->execute());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(storageHas(storedName("photo-far", "_original")));
    EXPECT_TRUE(asset(kCloudAssetOriginal, "photo-far").isEmpty()) << "the other client's original keeps its record";
}

TEST_F(CloudUpload, AThrottledUploadWaitsAndTriesAgain)
{
    const QString guid = photoGuid(0);
    mServer.storage().failNext("upload", BackblazeStandIn::error(429, "too_many_requests"));
    auto job = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    job->setFile(guid, KXCloudConnect::kOriginal, false);
    ASSERT_OK(job->execute());
    EXPECT_TRUE(storageHas(storedName(guid, "_original")));
    EXPECT_EQ(asset(kCloudAssetOriginal, guid)["ref_count"].toInt(), 1);
}

TEST_F(CloudUpload, AnEditableProxyComesFromTheHostAndFailuresCountAsRenders)
{
    const QString guid = photoGuid(0);
    auto job = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(mFacade->controller());
    job->setFile(guid, KXCloudConnect::kEditablePreview, false);
    // No proxy maker is no fault of the photo's.
    EXPECT_EQ(job->execute(), kKXErrNoObject);
    EXPECT_EQ(renderAttempts(guid), 0);

    const QByteArray proxy("editable proxy bytes");
    std::atomic<int> asked = 0;
    mFacade->setProxyCreator([&](const KXExploreKey& key, int, __KXProgress*, const __CFData*& data) {
        ++asked;
        EXPECT_TRUE(key.isValid());
        data = CFDataCreate(nullptr, proxy.constData(), proxy.size());
        return kKXNoError;
    });
    ASSERT_OK(job->execute());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    {
        const std::lock_guard lock(mServer.lock());
        EXPECT_EQ(mServer.storage().files[storedName(guid, "_proxy.kxphoto")], proxy);
    }
    const QJsonObject stored = asset(kCloudAssetEditableProxy, guid);
    EXPECT_EQ(stored["ref_count"].toInt(), 1);
    EXPECT_EQ(stored["size"].toInt(), proxy.size());
    ASSERT_EQ(job->previewData().size(), 1u);
    EXPECT_EQ(job->previewData().front().data.codec, 10);
    const auto messages = readyMessages(guid);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()["change_hint"].toInt(), KXCloudConnect::kEditablePreview);

    // A cancelled build is no failed render: stopping three times doesn't give the photo up.
    mFacade->setProxyCreator([&](const KXExploreKey&, int, __KXProgress* progress, const __CFData*& data) {
        KXProgressSetCancel(progress, true);
        data = CFDataCreate(nullptr, proxy.constData(), proxy.size());
        return kKXNoError;
    });
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto stopped = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(mFacade->controller());
        stopped->setFile(photoGuid(2), KXCloudConnect::kEditablePreview, false);
        EXPECT_EQ(stopped->execute(), kKXErrCancelled);
    }
    EXPECT_EQ(renderAttempts(photoGuid(2)), 0);

    // A maker that fails raises the photo's render attempts; at three the photo is given up for good.
    mFacade->setProxyCreator([&](const KXExploreKey&, int, __KXProgress*, const __CFData*& data) {
        ++asked;
        data = nullptr;
        return int(kKXErrFailed);
    });
    const QString other = photoGuid(1);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        auto failing = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(mFacade->controller());
        failing->setFile(other, KXCloudConnect::kEditablePreview, false);
        EXPECT_EQ(failing->execute(), kKXErrFailed);
        EXPECT_EQ(renderAttempts(other), attempt);
    }
    const int askedBefore = asked;
    auto refused = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(mFacade->controller());
    refused->setFile(other, KXCloudConnect::kEditablePreview, false);
    EXPECT_EQ(refused->execute(), kKXErrFailed);
    EXPECT_EQ(asked, askedBefore) << "the photo is not tried again";
    EXPECT_FALSE(refused->retryable());
}

/// The host's proxy build runs on its own time: what is done to the photo here meanwhile outlasts the failed build's
/// count of its attempt, which lands on the photo as the catalog holds it then.
TEST_F(CloudUpload, APhotoRemovedOrEditedWhileItsEditableProxyFailsKeepsWhatWasDoneMeanwhile)
{
    std::function<void()> meanwhile;
    mFacade->setProxyCreator([&](const KXExploreKey&, int, __KXProgress*, const __CFData*& data) {
        meanwhile();
        data = nullptr;
        return int(kKXErrFailed);
    });
    const auto failedBuild = [&](const QString& guid) {
        auto job = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kEditablePreview, false);
        EXPECT_EQ(job->execute(), kKXErrFailed);
    };

    const QString edited = photoGuid(0);
    meanwhile = [&] { labelThroughOwnCopy(edited, "red"); };
    failedBuild(edited);
    const auto after = photoHere(edited);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->displayColor(), "red") << "the count of the failed build put the photo's older copy back";
    EXPECT_EQ(after->renderAttempts(), 1);

    const QString removed = photoGuid(1);
    meanwhile = [&] {
        labelThroughOwnCopy(removed, "blue");
        removeHere(removed);
    };
    failedBuild(removed);
    EXPECT_FALSE(photoHere(removed)) << "the count of the failed build brought the removed photo back";
}

TEST_F(CloudUpload, APhotoOfAHostThatMakesNoEditableProxiesStillHasItsPreviewUploaded)
{
    // The previews and the proxies count their failed renders together.
    const QString guid = photoGuid(0);
    for (int run = 0; run < 3; ++run) {
        auto job = KXMakeShared<KXCloudConnectStoreEditableProxyJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kEditablePreview, false);
        EXPECT_EQ(job->execute(), kKXErrNoObject);
    }
    int id = 0;
    ASSERT_OK(mFacade->controller()->queueStorePreview(guid, true, 50, {}, id));
    EXPECT_TRUE(waitUntil([&] { return storageHas(storedName(guid, "_op.jpg")); }, std::chrono::seconds(20)))
        << "the photo was given up";
}

TEST_F(CloudUpload, AnEditableProxyWhoseUploadBrokeOffIsUploadedOnceTheStorageAnswers)
{
    const QString guid = photoGuid(0);
    const QByteArray proxy("editable proxy bytes");
    mFacade->setProxyCreator([&](const KXExploreKey&, int, __KXProgress*, const __CFData*& data) {
        data = CFDataCreate(nullptr, proxy.constData(), proxy.size());
        return kKXNoError;
    });
    // The storage goes away while the proxy is on its way, as a killed server does.
    HttpReply cut;
    cut.cutAfter = 0;
    mServer.storage().failNext("upload", cut);
    int id = 0;
    ASSERT_OK(mFacade->controller()->queueStoreEditableProxy(guid, 40, {}, id));
    EXPECT_TRUE(waitUntil([&] { return storageHas(storedName(guid, "_proxy.kxphoto")); }, std::chrono::seconds(20)))
        << "the broken-off upload was given up";
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(asset(kCloudAssetEditableProxy, guid)["ref_count"].toInt(), 1);
    EXPECT_EQ(renderAttempts(guid), 0) << "an unreachable storage is no failed render";
}

TEST_F(CloudUpload, APreviewIsNamedByItsSettingsTheOriginalPreviewByThePhoto)
{
    const QString plain = photoGuid(0);
    auto first = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    first->setFile(plain, KXCloudConnect::kPreview, true);
    ASSERT_OK(first->execute());
    // Without settings there is no preview of its own: only the original preview goes up.
    EXPECT_TRUE(storageHas(storedName(plain, "_op.jpg")));
    EXPECT_FALSE(storageHas(storedName(plain, "_preview.jpg")));
    {
        const std::lock_guard lock(mServer.lock());
        const QByteArray bytes = mServer.storage().files[storedName(plain, "_op.jpg")];
        const QImage decoded = QImage::fromData(bytes, "JPEG");
        EXPECT_EQ(decoded.size(), QSize(40, 30));
        EXPECT_EQ(referencesIn(bytes), std::make_pair(plain, QString())) << "no settings, no settings GUID";
    }
    // Without the full-upload flag a preview job of a photo without settings stores nothing.
    auto none = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    none->setFile(photoGuid(2), KXCloudConnect::kPreview, false);
    ASSERT_OK(none->execute());
    EXPECT_FALSE(storageHas(storedName(photoGuid(2), "_op.jpg")));

    const QString edited = photoGuid(1);
    // The edit queues the upload of its settings (settings of the default look render no preview of their own
    // there); this test runs the preview upload by hand.
    mFacade->controller()->pause();
    editRenderableSettings(edited);
    ASSERT_TRUE(
        waitUntil([&] { return queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreNDE, edited) > 0; },
                  std::chrono::seconds(10)))
        << "an edit uploads the settings";
    int dropped = 0;
    ASSERT_OK(
        mFacade->controller()->deleteJobs(QStringList {edited}, KXCloudConnectController::kStorePreview, dropped));
    mFacade->controller()->unpause();
    const QString uuid = settingsUuidOf(edited);
    ASSERT_FALSE(uuid.isEmpty());
    auto both = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    both->setFile(edited, KXCloudConnect::kPreview, true);
    ASSERT_OK(both->execute());
    EXPECT_EQ(both->settingsUuid(), uuid);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    int sizes = 0;
    {
        const std::lock_guard lock(mServer.lock());
        const auto& files = mServer.storage().files;
        ASSERT_TRUE(files.contains(storedName(uuid, "_preview.jpg")));
        ASSERT_TRUE(files.contains(storedName(edited, "_op.jpg")));
        EXPECT_FALSE(files.contains(storedName(edited, "_preview.jpg")));
        sizes = int(files.at(storedName(uuid, "_preview.jpg")).size() + files.at(storedName(edited, "_op.jpg")).size());
        // Each file names the photo; the preview also the settings it was rendered with.
        EXPECT_EQ(referencesIn(files.at(storedName(uuid, "_preview.jpg"))), std::make_pair(edited, uuid));
        EXPECT_EQ(referencesIn(files.at(storedName(edited, "_op.jpg"))), std::make_pair(edited, QString()));
        const auto& previews = mServer.account("a@example.com")->previews[edited];
        EXPECT_TRUE(previews.contains(KXCloudConnect::kPreview));
        EXPECT_TRUE(previews.contains(KXCloudConnect::kOriginalPreview));
    }
    const auto messages = readyMessages(edited);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()["change_hint"].toInt(), 6);
    EXPECT_EQ(messages.front()["size"].toInt(), sizes);
    EXPECT_EQ(messages.front()["ref_data"].toString(), uuid);
    EXPECT_EQ(renderAttempts(edited), 0);

    // A job of the original preview alone uploads it without the full-upload flag.
    auto original = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    original->setFile(photoGuid(2), KXCloudConnect::kOriginalPreview, false);
    ASSERT_OK(original->execute());
    EXPECT_TRUE(storageHas(storedName(photoGuid(2), "_op.jpg")));
}

TEST_F(CloudUpload, APreviewRendersOnlyWhileTheConfigurationAllowsAndFitsItsPreviewSize)
{
    // A photo with develop settings, whose preview the upload renders unless the configuration says no.
    const QString guid = photoGuid(0);
    mFacade->controller()->pause();
    editRenderableSettings(guid);
    ASSERT_TRUE(
        waitUntil([&] { return queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreNDE, guid) > 0; },
                  std::chrono::seconds(10)));
    int dropped = 0;
    ASSERT_OK(mFacade->controller()->deleteJobs(QStringList {guid}, KXCloudConnectController::kStorePreview, dropped));
    mFacade->controller()->unpause();
    mConfig->renders = false;
    auto refused = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    refused->setFile(guid, KXCloudConnect::kPreview, true);
    // The refused render counts as a failed one, and the run ends with the code of writing that down.
    EXPECT_OK(refused->execute());
    EXPECT_FALSE(storageHas(storedName(guid, "_op.jpg"))) << "no render while the configuration allows none";
    EXPECT_EQ(renderAttempts(guid), 1);

    mConfig->renders = true;
    mConfig->previewSide = 20;
    auto allowed = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    allowed->setFile(guid, KXCloudConnect::kPreview, true);
    ASSERT_OK(allowed->execute());
    const std::lock_guard lock(mServer.lock());
    const auto& files = mServer.storage().files;
    ASSERT_TRUE(files.contains(storedName(guid, "_op.jpg")));
    EXPECT_EQ(QImage::fromData(files.at(storedName(guid, "_op.jpg")), "JPEG").size(), QSize(20, 15));
}

// The preview's render runs on its own time too: its failed render is counted on the photo as the catalog holds it
// when the render is over.
TEST_F(CloudUpload, APhotoRemovedOrEditedWhileItsPreviewRenderFailsKeepsWhatWasDoneMeanwhile)
{
    const QString edited = photoGuid(0);
    const QString removed = photoGuid(1);
    // Photos with develop settings, whose previews the jobs below render; the uploads that editing them queued run
    // first.
    editRenderableSettings(edited);
    editRenderableSettings(removed);
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    // A render that isn't allowed now fails, and counts as a failed render.
    mConfig->renders = false;
    const auto restore = qScopeGuard([&] {
        mConfig->renders = true;
        mConfig->setRenderCheckHook(nullptr);
    });
    const auto failedRender = [&](const QString& guid, std::function<void()> meanwhile) {
        std::atomic<bool> ran = false;
        mConfig->setRenderCheckHook([&] {
            meanwhile();
            ran = true;
        });
        auto job = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kPreview, true);
        EXPECT_OK(job->execute());
        EXPECT_TRUE(ran.load());
    };

    failedRender(edited, [&] { labelThroughOwnCopy(edited, "red"); });
    const auto after = photoHere(edited);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->displayColor(), "red") << "the count of the failed render put the photo's older copy back";
    EXPECT_EQ(after->renderAttempts(), 1);

    failedRender(removed, [&] {
        labelThroughOwnCopy(removed, "blue");
        removeHere(removed);
    });
    EXPECT_FALSE(photoHere(removed)) << "the count of the failed render brought the removed photo back";
}

// A preview upload whose configuration makes no photo builder has nothing to render with: the render fails as an
// object that couldn't be made, and counts as a failed render; the written steps would reach through the missing
// builder.
TEST_F(CloudUpload, APreviewUploadRefusesWhatItCannotTake)
{
    const QString guid = photoGuid(0);
    struct Case {
        const char* what;
        bool builders;
        int renderAttempts;
    };
    const Case cases[] = {{"no photo builder", false, 1}};
    for (const Case& test : cases) {
        mConfig->makesBuilders = test.builders;
        auto job = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kPreview, true);
        // The run ends with the code of writing the count down.
        EXPECT_OK(job->execute()) << test.what;
        EXPECT_EQ(renderAttempts(guid), test.renderAttempts) << test.what;
        EXPECT_FALSE(storageHas(storedName(guid, "_op.jpg"))) << test.what;
    }
    mConfig->makesBuilders = true;
}

TEST_F(CloudUpload, ABurnedPreviewIsUploadedWithoutARender)
{
    const QString guid = photoGuid(2);
    editRenderableSettings(guid);
    const QString uuid = settingsUuidOf(guid);
    ASSERT_TRUE(mFacade->internalCache());
    const KXImagePtr burned = makeTestPicture({0, 0, 24, 16});
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    ASSERT_OK(mFacade->cachePreviewForUpload(guid, uuid.toStdString(), burned.get(), srgb.get()));
    auto job = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
    job->setFile(guid, KXCloudConnect::kPreview, true);
    ASSERT_OK(job->execute());
    const std::lock_guard lock(mServer.lock());
    const auto& files = mServer.storage().files;
    ASSERT_TRUE(files.contains(storedName(uuid, "_preview.jpg")));
    EXPECT_EQ(QImage::fromData(files.at(storedName(uuid, "_preview.jpg")), "JPEG").size(), QSize(24, 16));
    EXPECT_EQ(referencesIn(files.at(storedName(uuid, "_preview.jpg"))), std::make_pair(guid, uuid));
    EXPECT_FALSE(files.contains(storedName(guid, "_op.jpg"))) << "a burned preview has no full render";
}

TEST_F(CloudUpload, ARenderWithoutAValidColourProfileGoesUpAsItIs)
{
    using Access = KXCloudConnectStorePreviewJobTestAccess;
    const auto item = catalogItem(photoGuid(0));
    ASSERT_TRUE(item);
    const KXImagePtr rendered = KXImageMake({0, 0, 8, 8}, 8, 3);
    const KXColorProfilePtr empty = KXColorProfileCreate();
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    struct Case {
        const char* what;
        const __KXColorProfile* profile;
        bool asItIs;
    };
    for (const Case& next : {Case {"no profile", nullptr, true}, Case {"an empty profile", empty.get(), true},
                             Case {"sRGB", srgb.get(), false}}) {
        auto job = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
        job->setFile(photoGuid(0), KXCloudConnect::kPreview, true);
        EXPECT_OK(Access::convert(*job, item.get(), rendered, next.profile)) << next.what;
        const __KXImage* full = Access::fullImage(*job);
        ASSERT_TRUE(full) << next.what;
        EXPECT_EQ(full == rendered.get(), next.asItIs) << next.what;
    }
}

/// Whether the thread sleeps, as the kernel reports it: a render blocked in its wait does, one that a wake let go runs
/// until it waits again.
bool threadSleeps(pid_t thread)
{
    QFile stat(QString("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state follows the name, which is in parentheses and may hold any character.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && end + 2 < line.size() && line[end + 2] == 'S';
}

TEST_F(CloudUpload, ACancelEndsTheRenderWaitAndIsNoFailedRender)
{
    const QString guid = photoGuid(0);
    // A preview service that is paused renders nothing until it resumes: only a cancel ends a render's wait.
    const std::shared_ptr<KXPreviewSvc> service = KXPreviewSvc::instance();
    ASSERT_OK(service->pause());
    bool paused = true;
    const auto resume = qScopeGuard([&] {
        if (paused)
            EXPECT_OK(service->resume());
    });
    using Access = KXCloudConnectStorePreviewJobTestAccess;

    // A cancel of a render that waits already. Before the cancel marks the job, the render is held asleep in its
    // wait; a wake that came before the mark would have let it look, find no cancel and sleep again, for good.
    {
        auto job = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kPreview, true);
        std::atomic<pid_t> renderThread = 0;
        auto running = QtConcurrent::run([&] {
            renderThread = gettid();
            return job->execute();
        });
        ASSERT_TRUE(waitUntil([&] { return Access::renderWaits(*job); }, std::chrono::seconds(10)));
        struct Asleep {
            pid_t thread;
            bool seen = false;
            static void heard(__KXProgress*, void* context, bool)
            {
                auto* self = static_cast<Asleep*>(context);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!(self->seen = threadSleeps(self->thread)) && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
        } asleep {renderThread};
        KXProgressAddCancelCB(job->progress(), &Asleep::heard, &asleep);
        QElapsedTimer clock;
        clock.start();
        job->cancel();
        KXProgressRemoveCancelCB(job->progress(), &Asleep::heard, &asleep);
        EXPECT_TRUE(asleep.seen) << "the render slept in its wait as the job was marked";
        const bool ended = waitUntil([&] { return running.isFinished(); }, std::chrono::seconds(10));
        EXPECT_TRUE(ended) << "the cancel's wake was lost";
        if (!ended)
            Access::wake(*job);
        EXPECT_EQ(running.result(), kKXErrCancelled);
        EXPECT_LT(clock.elapsed(), 5000);
    }

    // A cancel that comes before the render waits: the render finds it and doesn't wait at all.
    {
        auto job = KXMakeShared<KXCloudConnectStorePreviewJob>(mFacade->controller());
        job->setFile(guid, KXCloudConnect::kPreview, true);
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        job->cancel();
        auto rendering = QtConcurrent::run([&] { return job->render(*mFacade, mCatalog.get(), item.get()); });
        const bool ended = waitUntil([&] { return rendering.isFinished(); }, std::chrono::seconds(10));
        EXPECT_TRUE(ended) << "the render waited on a cancel that came first";
        if (!ended && std::exchange(paused, false))
            EXPECT_OK(service->resume());
        EXPECT_EQ(rendering.result(), kKXErrCancelled);
    }
    EXPECT_EQ(renderAttempts(guid), 0);
}

TEST_F(CloudUpload, APreviewWhoseRenderAStopCutShortIsUploadedAfterTheRestart)
{
    const QString guid = photoGuid(0);
    const std::shared_ptr<KXPreviewSvc> service = KXPreviewSvc::instance();
    ASSERT_OK(service->pause());
    int id = 0;
    ASSERT_OK(mFacade->controller()->queueStorePreview(guid, true, 50, {}, id));
    ASSERT_TRUE(waitUntil([&] { return service->getNumQueuedJobs() > 0; }, std::chrono::seconds(10)));
    endSyncProcess();
    ASSERT_OK(service->resume());

    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    EXPECT_TRUE(waitUntil([&] { return storageHas(storedName(guid, "_op.jpg")); }, std::chrono::seconds(20)))
        << "the stop ended the upload for good";
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(renderAttempts(guid), 0) << "a stop is no failed render";
}

} // namespace
