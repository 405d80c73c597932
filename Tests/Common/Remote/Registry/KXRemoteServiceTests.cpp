/*
 * Checks the registry of remote services and the drive, authorisation and result objects behind
 * it. The first test walks a table of five service types and compares what each service's factory
 * methods yield with that table. The second takes drives from the registry's services and follows
 * reference counts and copied values through their setters. Factory results are adopted on the
 * spot, so the tests own and release what they are handed.
 */
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Common/Remote/Publish/KXRemotePublish.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Tests/Support/TestSupport.h"

namespace {

TEST(RemoteServices, TheRegistryDescribesEachService)
{
    KXRemoteServiceMgr* registry = KXRemoteServiceMgr::sharedInstance();
    EXPECT_EQ(registry, KXRemoteServiceMgr::sharedInstance());

    QStringList drives;
    for (const KXRemoteService* service : registry->remoteDriveServices())
        drives.append(service->displayName());
    // The order counts too. SmugMug is in this list although the table below has it making a
    // publisher and no drive, so being listed here doesn't promise a non-null createRemoteDrive().
    EXPECT_EQ(drives, (QStringList {"Dropbox", "Google", "SmugMug", "Backblaze"}));
    // A type without a service gives null and no fallback, so callers have to test the result.
    EXPECT_EQ(registry->remoteServiceWithType(kKXRemoteServiceNone), nullptr);
    EXPECT_EQ(registry->remoteServiceWithType(KXRemoteServiceType(6)), nullptr);

    // type, name, whether it makes a drive, whether it makes a publisher
    const std::tuple<KXRemoteServiceType, QString, bool, bool> services[] = {
        {kKXRemoteServiceGoogle, "Google", true, false},   {kKXRemoteServiceDropbox, "Dropbox", true, false},
        {kKXRemoteServiceSmugMug, "SmugMug", false, true}, {kKXRemoteServiceBackblaze, "Backblaze", true, false},
        {kKXRemoteServiceFlickr, "Flickr", false, true},
    };
    for (const auto& [type, name, drive, publisher] : services) {
        KXRemoteService* service = registry->remoteServiceWithType(type);
        ASSERT_NE(service, nullptr) << name.toStdString();
        EXPECT_EQ(service->type(), type);
        EXPECT_EQ(service->displayName(), name);

        const auto first = KXAdopt(service->createAuthorize());
        const auto second = KXAdopt(service->createAuthorize());
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.get(), second.get());
        // The factory hands over its one reference. Retaining the pointer instead of adopting it
        // would leave 2 here and leak the object.
        EXPECT_EQ(first->RefCount(), 1);
        EXPECT_EQ(first->remoteService(), type);
        EXPECT_EQ(first->remoteServiceDisplayName(), name);
        EXPECT_EQ(bool(KXAdopt(service->createRemoteDrive())), drive) << name.toStdString();
        EXPECT_EQ(bool(KXAdopt(service->createPublisher())), publisher) << name.toStdString();
    }
}

TEST(RemoteServices, DrivesAndPublishersHoldWhatTheyAreGiven)
{
    KXRemoteService* google = KXRemoteServiceMgr::sharedInstance()->remoteServiceWithType(kKXRemoteServiceGoogle);
    const auto drive = KXAdopt(google->createRemoteDrive());
    const auto auth = KXAdopt(google->createAuthorize());
    drive->setAuth(auth.get());
    drive->setAuth(auth.get());
    // One reference is the local pointer's and one the drive's. Setting the same object twice adds
    // no third, and setting null gives the drive's back.
    EXPECT_EQ(auth->RefCount(), 2);
    drive->setAuth(nullptr);
    EXPECT_EQ(auth->RefCount(), 1);
    EXPECT_TRUE(drive->batchDelete());

    const auto progress = KXProgressCreate();
    drive->setProgress(progress.get());
    // The temporary lets go of this progress object at the end of the statement, so from then on
    // it can live only by a reference the drive took.
    drive->setProgress(KXProgressCreate().get());
    EXPECT_NE(drive->progress(), progress.get());

    KXRemoteDriveFileInfo info;
    EXPECT_FALSE(info.exists());
    info.setRemoteID("x");
    EXPECT_FALSE(info.exists());
    info.setDriveID("y");
    EXPECT_TRUE(info.exists());

    KXRemoteDriveResult result;
    result.fileInfo() = info;
    result.addFileID({"id", "name"});
    result.addFolderID("f");
    result.addAllID("a");
    result.setInfoLoaded(true);
    result.httpResult().httpCode = 404;
    const KXRemoteDriveResult copy = result;
    EXPECT_EQ(copy.fileInfo().driveID(), "y");
    EXPECT_EQ(copy.fileIDs().size(), 1);
    EXPECT_EQ(copy.folderIDs(), QStringList {"f"});
    EXPECT_EQ(copy.allIDs(), QStringList {"a"});
    EXPECT_TRUE(copy.infoLoaded());
    EXPECT_EQ(copy.httpResult().httpCode, 404);

    const auto dropbox = KXAdopt(
        KXRemoteServiceMgr::sharedInstance()->remoteServiceWithType(kKXRemoteServiceDropbox)->createRemoteDrive());
    EXPECT_TRUE(dropbox->appFolder());
}

} // namespace
