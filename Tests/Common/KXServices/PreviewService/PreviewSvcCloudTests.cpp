#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"
#include "Tests/Support/CloudConnectTestAccess.h"

namespace {

/// A synced photo in a running catalog, the settings service of this machine and a sync facade that isn't signed in.
class PreviewCloud : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        CatalogTreeFixture::SetUp();
        auto settingsParams = KXMakeShared<KXNDServiceParams>();
        settingsParams->setDatabaseLocation(KXQtPath(photosFolder().path() + "/../settings-db", true));
        settingsParams->setUserPresetFileLocation(KXQtPath(photosFolder().path() + "/../presets", true));
        settingsParams->setWriteSidecarFiles(false);
        settingsParams->setMachineUUID("this-machine");
        mSettings = KXNDService::sharedInstanceAddRef();
        ASSERT_OK(mSettings->initialize(settingsParams.get()));
        ASSERT_OK(KXCloudConnect::startup(service(), mSettings.get()));

        discoverFolder(folderPath({}));
        mPath = writeJpeg("synced.jpg", 320, 240);
        mPhoto = discoverPhoto(mPath);
        ASSERT_TRUE(mPhoto);
        mPhoto->lock();
        mPhoto->setCloudConnect(kKXCloudConnectStateSynced);
        mPhoto->unlock();
        ASSERT_OK(service()->update(mPhoto.get(), 0, QString()));
    }
    void TearDown() override
    {
        endSyncProcess();
        mSettings = nullptr;
        KXNDService::shutdown();
        CatalogTreeFixture::TearDown();
    }

    /// A job of the photo with settings last edited on `machine`; notes whether it reached a document with an image.
    KXSharedPtrCpp<KXPreviewSvcParams> job(int flags, const QString& machine)
    {
        auto params = KXMakeShared<KXPreviewSvcParams>(mPath);
        params->setClient(7);
        params->setPriority(20);
        params->setJobFlags(flags);
        params->setFitRequestedSize({160, 120});
        params->setExploreKey(mPhoto->id());
        params->setPhotoGuid(mPhoto->guid());
        auto settings = KXMakeShared<KXNDPresetWrapper>();
        settings->setLastEditMachineUUID(machine);
        params->setPhotoSettings(settings.get());
        params->addComputeStep(KXPreviewSvcParams::kComputeStepBeforeLoad, true, [this](auto*, auto*, auto*) {
            ++mStarted;
            return 0;
        });
        params->addComputeStep(KXPreviewSvcParams::kComputeStepAfterLoad, true, [this](auto*, __KXDoc* doc, auto*) {
            if (doc && (KXDocGetThumbnail(doc) || KXDocGetIntermediatePreview(doc)))
                ++mRead;
            return 0;
        });
        return params;
    }
    bool runToTheEnd(KXPreviewSvcJobFastQueue& queue, int started)
    {
        return waitUntil(
            [&] { return mStarted.load() == started && queue.taskCount() == 0 && queue.countRunningTasks() == 0; });
    }

    KXSharedPtrCpp<KXNDService> mSettings;
    KXQtPath mPath;
    ItemPtr mPhoto;
    std::atomic<int> mStarted {0};
    std::atomic<int> mRead {0};
};

} // namespace

TEST_F(PreviewCloud, ASyncedPhotoEditedElsewhereFallsBackToItsFileButGetsNoThumbnail)
{
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    // Edited on another machine: the cloud is asked first. It extracts no thumbnails, and the file's own thumbnail
    // lacks the edits: the job ends without one. Without a sign-in the cloud has no preview either; the file gives it.
    ASSERT_OK(queue.queueJob(nullptr, job(kKXImageFormatExtractThumbnail, "another-machine").get()));
    ASSERT_TRUE(runToTheEnd(queue, 1));
    EXPECT_EQ(mRead.load(), 0) << "a thumbnail job of a photo edited elsewhere reads no file";
    ASSERT_OK(queue.queueJob(nullptr, job(kKXImageFormatBySize, "another-machine").get()));
    ASSERT_TRUE(runToTheEnd(queue, 2));
    EXPECT_EQ(mRead.load(), 1) << "the cloud had no preview, so the file is read";
    // Edited here: the file, straight away.
    ASSERT_OK(queue.queueJob(nullptr, job(kKXImageFormatExtractThumbnail, "this-machine").get()));
    ASSERT_TRUE(runToTheEnd(queue, 3));
    EXPECT_EQ(mRead.load(), 2);
}

// The sync stops before the preview service: a photo edited elsewhere that is asked for after the stop is drawn from
// its file, and no job reaches the stopped facade, which the preview service still finds but whose controller and
// caches are gone.
TEST_F(PreviewCloud, APhotoEditedElsewhereAfterTheSyncStoppedIsDrawnFromItsFile)
{
    KXCloudConnect* facade = KXCloudConnect::sharedInstance();
    ASSERT_OK(facade->shutdown());
    ASSERT_EQ(KXCloudConnect::sharedInstance(), facade);
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    ASSERT_OK(queue.queueJob(nullptr, job(kKXImageFormatBySize, "another-machine").get()));
    ASSERT_TRUE(runToTheEnd(queue, 1));
    EXPECT_EQ(mRead.load(), 1);
}

// A photo that only the cloud serves, asked for while no sync runs: the job ends without a preview, reading no file.
TEST_F(PreviewCloud, ACloudOnlyPhotoWithoutASyncEndsWithoutAPreview)
{
    endSyncProcess();
    ASSERT_EQ(KXCloudConnect::sharedInstance(), nullptr);
    KXPreviewSvcJobFastQueue queue(nullptr);
    queue.start();
    for (const int flags : {kKXImageFormatBySize, kKXImageFormatCompositePreview}) {
        auto params = job(flags, "another-machine");
        params->setExploreKey(KXExploreKey(mPhoto->guid(), KXExploreKey::kOriginCloudConnect));
        ASSERT_OK(queue.queueJob(nullptr, params.get()));
    }
    ASSERT_TRUE(runToTheEnd(queue, 2));
    EXPECT_EQ(mRead.load(), 0);
}
