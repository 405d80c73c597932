#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/Remote/Auth/KXAuthorizeDropbox.h"
#include "Common/Remote/Auth/KXAuthorizeGoogle.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

/// An older set-up whose sync storage is another drive: the configuration hands out that drive's service and
/// authorization.
class OtherDriveConfig final : public TestSyncConfig {
public:
    using TestSyncConfig::TestSyncConfig;
    int createStorageAuth(KXAuthorize*& auth) override
    {
        auth = KXRetain(other.get()).detach();
        return auth ? kKXNoError : TestSyncConfig::createStorageAuth(auth);
    }
    int createRemoteService(KXRemoteService*& service) override
    {
        if (!other)
            return TestSyncConfig::createRemoteService(service);
        service
            = KXRetain(KXRemoteServiceMgr::sharedInstance()->remoteServiceWithType(other->remoteService())).detach();
        return service ? kKXNoError : kKXErrNotFound;
    }
    KXSharedPtrCpp<KXAuthorize> other;
};

class CloudOtherDrives : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        if (HasFatalFailure())
            return;
        // The same client, restarted with a configuration whose storage is another drive.
        endSyncProcess();
        auto config = KXMakeShared<OtherDriveConfig>(path("sync"));
        config->fromJson(mConfig->toJson());
        config->setFirstRunPending(false);
        config->setLastMessageID(mConfig->getLastMessageID());
        mOther = config;
        mConfig = config;
        start();
        ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    }

    void TearDown() override
    {
        endSyncProcess();
        mOther->other.reset();
        CloudSync::TearDown();
    }

    KXSharedPtrCpp<OtherDriveConfig> mOther;
};

TEST_F(CloudOtherDrives, APreviewOnDropboxLiesInAFolderOfItsGuidsFirstLettersInTheCacheFolder)
{
    DropboxStandIn dropbox;
    KXRemoteSetHostUrl(KXRemoteHost::DropboxApi, dropbox.url());
    KXRemoteSetHostUrl(KXRemoteHost::DropboxContent, dropbox.url());
    auto auth = KXMakeShared<KXAuthorizeDropbox>();
    auth->setAccessToken(dropbox.token, {}, 0);
    auth->setEmail("a@example.com");
    mOther->other = auth;
    ASSERT_OK(mFacade->initializeStorage());

    const QString guid = "abcdef-1234";
    KXCloudConnectDrive* drive = mFacade->drive();
    QByteArray bytes;
    const int first = drive->downloadFile(guid, KXCloudConnect::kPreview, nullptr, bytes);
    EXPECT_NE(first, kKXNoError) << "nothing stored yet";
    // The look-up made the folders; the preview is named by GUID and kind inside the one of "abc".
    QString folder;
    for (const QString& made : dropbox.folders) {
        if (made.endsWith("/abc"))
            folder = made;
    }
    ASSERT_FALSE(folder.isEmpty());
    const QString file = folder + "/" + guid + "_preview.jpg";
    dropbox.files[file] = "preview bytes";
    ASSERT_OK(drive->downloadFile(guid, KXCloudConnect::kPreview, nullptr, bytes));
    EXPECT_EQ(bytes, "preview bytes");
    ASSERT_OK(drive->deletePreviewFile(guid, KXCloudConnect::kPreview, nullptr));
    EXPECT_FALSE(dropbox.files.contains(file));
    // A GUID from the server that is no plain name names nothing.
    EXPECT_NE(drive->downloadFile("../etc", KXCloudConnect::kPreview, nullptr, bytes), kKXNoError);
}

TEST_F(CloudOtherDrives, APreviewOnGoogleDriveIsTheFileThatItsPreviewRecordNames)
{
    GoogleDriveStandIn google;
    KXRemoteSetHostUrl(KXRemoteHost::GoogleApi, google.url());
    auto auth = KXMakeShared<KXAuthorizeGoogle>();
    auth->setAccessToken(google.token, {}, 0);
    auth->setEmail("a@example.com");
    mOther->other = auth;
    ASSERT_OK(mFacade->initializeStorage());

    const QString guid = "fedcba-9876";
    const QString fileId = google.add(
        {.title = "stored preview", .parent = "root", .mimeType = "image/jpeg", .content = "google preview"});
    KXCloudConnectPreviewData record;
    record.id = fileId;
    record.type = KXCloudConnect::kPreview;
    ASSERT_OK(mFacade->model()->storePreviewData(guid, KXCloudConnect::kPreview, record));
    QByteArray bytes;
    ASSERT_OK(mFacade->drive()->downloadFile(guid, KXCloudConnect::kPreview, nullptr, bytes));
    EXPECT_EQ(bytes, "google preview");
    // The photo's folder lies in "cache" inside "VynSync", named by the GUID's first three characters.
    bool folder = false;
    for (const auto& [id, file] : google.files)
        folder |= file.title == "fed" && file.mimeType.contains("folder");
    EXPECT_TRUE(folder);
    // Without a record there is no file to name.
    EXPECT_EQ(mFacade->drive()->downloadFile("no-record", KXCloudConnect::kPreview, nullptr, bytes),
              kKXErrFileNotFound);
}

} // namespace

#include "Common/KXServices/CloudConnect/KXCloudConnectReusableThread.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"

namespace {

TEST(CloudUtils, EachDriveServiceHasItsStorageTypeAndListsConvertBothWays)
{
    EXPECT_EQ(KXCloudConnectUtils::storageTypeForService(kKXRemoteServiceGoogle), 2);
    EXPECT_EQ(KXCloudConnectUtils::storageTypeForService(kKXRemoteServiceDropbox), 1);
    EXPECT_EQ(KXCloudConnectUtils::storageTypeForService(kKXRemoteServiceBackblaze), 0);
    const std::vector<QString> texts {"é", "b"};
    EXPECT_EQ(KXCloudConnectUtils::toQStringList(KXCloudConnectUtils::toStdStringList(texts)), texts);
    EXPECT_EQ(KXCloudConnectUtils::toStdStringList(texts).front(), "\xc3\xa9");
}

TEST(CloudUtils, AReusableThreadRunsItsFunctionPerStartAndStopCancelsIt)
{
    std::atomic<int> runs = 0;
    std::unique_ptr<KXCloudConnectReusableThread> thread(
        KXCloudConnectReusableThread::create([&](__KXProgress* progress) {
            ++runs;
            while (runs > 1 && !KXProgressGetCancel(progress))
                QThread::msleep(5);
        }));
    thread->start();
    ASSERT_TRUE(thread->wait(10000));
    EXPECT_EQ(runs, 1);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return runs == 2; }, std::chrono::seconds(10)));
    thread->stop();
    EXPECT_TRUE(thread->isFinished());

    // A thread made without a function runs nothing and finishes.
    KXCloudConnectReusableThread idle;
    idle.start();
    EXPECT_TRUE(idle.wait(10000));
}

TEST(CloudUtils, AReusableThreadReleasedWhileRunningCancelsAndWaitsForItsFunction)
{
    // Released while its function runs, the thread cancels it and waits: a running thread is never destroyed.
    const struct {
        const char* what;
        bool started;
    } cases[] = {
        {"released while running", true},
        {"released before it was started", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        std::atomic<bool> running = false;
        std::atomic<bool> cancelled = false;
        auto* thread = KXCloudConnectReusableThread::create([&](__KXProgress* progress) {
            running = true;
            while (!KXProgressGetCancel(progress))
                QThread::msleep(5);
            cancelled = true;
        });
        if (row.started) {
            thread->start();
            ASSERT_TRUE(waitUntil([&] { return running.load(); }, std::chrono::seconds(10)));
        }
        delete thread;
        EXPECT_EQ(cancelled.load(), row.started);
    }
}

/// A bucket that lists one file under every prefix and deletes nothing: a file that the storage keeps.
class KeepingBucket final : public KXRemoteDrive {
public:
    bool findOneFile(const QString&, const QString&, KXRemoteDriveResult&) override { return false; }
    bool fileInfo(const QString&, KXRemoteDriveResult&) override { return false; }
    bool createFolder(const QString&, const QString&, KXRemoteDriveResult&) override { return false; }
    int deleteItems(const QList<KXRemoteDriveDeleteParam>&, KXRemoteDriveResult&) override { return kKXNoError; }
    int uploadFile(const QString&, const QString&, const QString&, QIODevice*, KXRemoteDriveResult&) override
    {
        return kKXErrNotImplemented;
    }
    bool children(const QString& prefix, int, KXRemoteDriveResult& result) override
    {
        prefixes.append(prefix);
        result.addFileID({"id-1", prefix + "g_preview.jpg"});
        return true;
    }
    int getFile(const QString&, const QString&, QByteArray&, KXRemoteDriveResult&) override
    {
        return kKXErrFileNotFound;
    }
    bool rename(const QString&, const QString&, QString&, KXHttpResult&) override { return false; }

    QStringList prefixes;
};

TEST_F(CloudOtherDrives, AStorageWipeListsOnlyTheUsersFolderAndEndsWhenAFileStays)
{
    // A listing by the bare user ID would also take another user's files whose ID begins with it; a file that
    // the storage never lets go would be listed for ever. The bucket is no Backblaze drive, whose deletion the jobs
    // would call through a null: they delete nothing on it and count its file as done.
    auto bucket = KXMakeShared<KeepingBucket>();
    const QString user = mFacade->userID();
    ASSERT_FALSE(user.isEmpty());
    EXPECT_EQ(mFacade->drive()->resetBackblazeStorage(bucket.get(), nullptr), kKXNoError);
    ASSERT_EQ(bucket->prefixes.size(), KXCloudConnectDrive::kMaxWipeRounds);
    for (const QString& prefix : bucket->prefixes)
        EXPECT_EQ(prefix, user + '/');
}

} // namespace
