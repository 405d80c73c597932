#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QJsonDocument>

namespace {

using CloudStorageAuth = CloudSync;

KXSharedPtrCpp<KXAuthorize> storageAuth(IKXCloudConnectConfig& config, int expected = kKXNoError)
{
    KXAuthorize* raw = nullptr;
    EXPECT_EQ(config.createStorageAuth(raw), expected);
    return KXSharedPtrCpp<KXAuthorize>::adopt(raw);
}

TEST_F(CloudStorageAuth, OneAccountAuthorizationServesEveryStorageUseUntilItExpires)
{
    const int before = mServer.storage().count("b2_authorize_account");
    const auto first = storageAuth(*mConfig);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->remoteService(), kKXRemoteServiceBackblaze);
    EXPECT_FALSE(first->accessToken().isEmpty());
    const auto second = storageAuth(*mConfig);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->accessToken(), first->accessToken());
    const int afterTwo = mServer.storage().count("b2_authorize_account");
    EXPECT_LE(afterTwo - before, 1) << "the session is kept";

    mConfig->setStoreAuthExpired();
    ASSERT_TRUE(storageAuth(*mConfig));
    EXPECT_EQ(mServer.storage().count("b2_authorize_account"), afterTwo + 1);

    // The session's token is a credential: it is never written into the stored form.
    const QByteArray stored = QJsonDocument(mConfig->toJson()).toJson();
    EXPECT_FALSE(stored.contains(first->accessToken().toUtf8()));
    EXPECT_FALSE(stored.contains(mServer.storageKey("a@example.com").toUtf8()));
    EXPECT_TRUE(mConfig->isAuthorized());
}

TEST_F(CloudStorageAuth, WithoutStorageCredentialsThereIsNoAuthorizationAndNoService)
{
    auto empty = KXMakeShared<TestSyncConfig>(path("other"));
    storageAuth(*empty, kKXErrFailed);
    KXRemoteService* service = nullptr;
    EXPECT_OK(empty->createRemoteService(service));
    EXPECT_EQ(service, nullptr);
    EXPECT_FALSE(empty->isAuthorized());

    // An authorization stored for another service is handed out as it is, without a session.
    empty->fromJson(QJsonObject {{"CurrentAuthorization", "Other"},
                                 {"Other", QJsonObject {{"type", 2}, {"client_id", "id"}, {"client_secret", "s"}}}});
    const int before = mServer.storage().count("b2_authorize_account");
    const auto other = KXSharedPtrCpp<KXAuthorize>::adopt(empty->authorizationCopy());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->remoteService(), kKXRemoteServiceDropbox);
    EXPECT_EQ(mServer.storage().count("b2_authorize_account"), before);
}

TEST_F(CloudStorageAuth, ChangingTheB2KeyKeepsItsSessionAndClearingItAuthorizesAgain)
{
    ASSERT_OK(mFacade->changeB2(mServer.storageKeyId("a@example.com"), mServer.storageKey("a@example.com")));
    const int before = mServer.storage().count("b2_authorize_account");
    ASSERT_TRUE(storageAuth(*mConfig));
    EXPECT_EQ(mServer.storage().count("b2_authorize_account"), before) << "the new key's session is used";

    mFacade->clearB2Access();
    ASSERT_TRUE(storageAuth(*mConfig));
    EXPECT_EQ(mServer.storage().count("b2_authorize_account"), before + 1);

    // A key that the storage refuses leaves a session without a token: the next use authorizes again.
    EXPECT_OK(mFacade->changeB2("wrong", "key"));
    const int refused = mServer.storage().count("b2_authorize_account");
    ASSERT_TRUE(storageAuth(*mConfig));
    EXPECT_EQ(mServer.storage().count("b2_authorize_account"), refused + 1);

    // The storage still works after the changes.
    QString fileId;
    EXPECT_OK(mFacade->uploadData("bytes", "b2-change.bin", fileId));
    EXPECT_FALSE(fileId.isEmpty());
}

// The storage drive that the sync opened on the old key or session goes with it: after the session is cleared the
// next upload authorizes again, and once the old key is revoked for a new one the next upload goes with the new one.
TEST_F(CloudStorageAuth, TheNextUploadAfterTheB2KeyChangesGoesWithTheNewKey)
{
    QString fileId;
    ASSERT_OK(mFacade->uploadData("bytes", "before.bin", fileId)) << "the sync's drive is open on the enrolled key";
    auto& storage = mServer.storage();
    mFacade->clearB2Access();
    const int before = storage.count("b2_authorize_account");
    EXPECT_OK(mFacade->uploadData("bytes", "cleared.bin", fileId));
    EXPECT_EQ(storage.count("b2_authorize_account"), before + 1) << "a cleared session is not used again";

    QString prefix;
    {
        const std::lock_guard lock(mServer.lock());
        prefix = mServer.account("a@example.com")->userId + '/';
    }
    storage.clearKeys();
    storage.addKey("new-key-id", "new-application-key", prefix, -1);
    storage.expireTokens();
    ASSERT_OK(mFacade->changeB2("new-key-id", "new-application-key"));
    EXPECT_OK(mFacade->uploadData("bytes", "after.bin", fileId));
    EXPECT_FALSE(fileId.isEmpty());

    // A login whose answer brings the account's storage credentials anew.
    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->storageKeyId = "00rotated";
    }
    const QString rotated = mServer.storageKey("a@example.com");
    storage.clearKeys();
    storage.addKey("00rotated", rotated, prefix, -1);
    storage.expireTokens();
    ASSERT_OK(mFacade->loginAsync());
    ASSERT_TRUE(waitUntil([&] { return mConfig->getStorageID() == "00rotated" && !mFacade->loginRunning(); }));
    EXPECT_OK(mFacade->uploadData("bytes", "logged-in.bin", fileId));
}

TEST_F(CloudStorageAuth, NewStorageCredentialsNeverRideOnTheSessionOfTheOldOnes)
{
    ASSERT_TRUE(storageAuth(*mConfig)) << "a session of the enrolled key is held";
    // A key that the storage refuses is kept as the new authorization: it must be asked of the storage, and refused.
    mConfig->setStorageID("wrong");
    mConfig->setStorageSecret("key");
    const int before = mServer.storage().count("b2_authorize_account");
    EXPECT_TRUE(mConfig->saveBackblazeUserAuthorization());
    EXPECT_FALSE(storageAuth(*mConfig, KXCloudConnectConfig::kErrNoStorageAccess));
    EXPECT_GT(mServer.storage().count("b2_authorize_account"), before);

    // The right key again authorizes anew.
    mConfig->setStorageID(mServer.storageKeyId("a@example.com"));
    mConfig->setStorageSecret(mServer.storageKey("a@example.com"));
    EXPECT_TRUE(mConfig->saveBackblazeUserAuthorization());
    const auto auth = storageAuth(*mConfig);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->clientId(), mServer.storageKeyId("a@example.com"));
}

TEST_F(CloudStorageAuth, TheStorageServiceMakesTheDrivesOnlyWhileTheConfigurationHoldsStorageCredentials)
{
    ASSERT_TRUE(mFacade->isStorageInitialized()) << "the login sets up the storage";
    EXPECT_TRUE(mFacade->isStorageAuthorized());
    KXRemoteDrive* raw = nullptr;
    ASSERT_OK(mFacade->createFileStorageDrive(raw));
    auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    ASSERT_TRUE(drive && drive->auth());
    EXPECT_EQ(drive->auth()->remoteService(), kKXRemoteServiceBackblaze);

    // Without a storage authorization (the account left) a new set-up has no service, so no drive, and nothing is
    // authorized.
    ASSERT_OK(mConfig->clear());
    EXPECT_OK(mFacade->initializeStorage());
    EXPECT_FALSE(mFacade->isStorageInitialized());
    EXPECT_FALSE(mFacade->isStorageAuthorized());
    raw = reinterpret_cast<KXRemoteDrive*>(drive.get());
    EXPECT_EQ(mFacade->createFileStorageDrive(raw), KXCloudConnect::kErrNoStorageService);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(CloudStorageAuth, TheQueueAnswersWhileTheSchedulerSignsInToTheStorage)
{
    // Without a storage session the scheduler's next pass signs in to the storage, which answers slowly.
    auto& storage = mServer.storage();
    HttpReply slow = BackblazeStandIn::error(401, "unauthorized");
    slow.dripBytes = 4;
    slow.dripMilliseconds = 400;
    storage.failNext("b2_authorize_account", slow);
    const int before = storage.count("b2_authorize_account");
    mConfig->setStoreAuthExpired();
    int id = -1;
    ASSERT_OK(mFacade->controller()->queueStoreOriginal(photoGuid(0), 50, {}, id));
    ASSERT_TRUE(waitUntil([&] { return storage.count("b2_authorize_account") > before; }, std::chrono::seconds(20)));
    // The slow answer takes some six seconds; the queue is free meanwhile.
    QElapsedTimer timer;
    timer.start();
    EXPECT_GE(mFacade->controller()->pendingCount(), 1);
    EXPECT_LT(timer.elapsed(), 2000);
}

} // namespace
