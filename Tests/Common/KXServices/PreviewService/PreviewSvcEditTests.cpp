/*
 * Checks which settings records a preview job renders a photo with, using a processor that copies
 * the source image and notes the records' uuids by photo. One test stores settings in the settings
 * service, lets a state machine queue the preview job, and compares what the processor noted with
 * what the subscribers were told. The other hands a job its image and settings directly and runs
 * it on the test's own thread. Both share the process-wide settings service, so each initializes
 * it with its own temporary folder and shuts it down at the end.
 */
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXServices/NDService/IKXNDServicePresetProcessor.h"
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSubscription.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMFactory.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/TestPictures.h"

#include <QMutex>
#include <QTemporaryDir>

namespace {

/// Renders a photo with its settings by handing back its source unchanged, noting the settings it was given.
class RecordingProcessor : public IKXNDServicePresetProcessor {
public:
    // Appends one uuid for each record, so a photo rendered twice, or with two records, shows up
    // as a longer list and fails an exact comparison. A call without settings leaves no trace, as
    // the map is touched only inside the loop. The lock covers the notes and is released before
    // the image is copied.
    int process(KXNDApplyParams* params, __KXImage*& image) override
    {
        {
            const QMutexLocker lock(&mMutex);
            for (KXNDPresetWrapper* settings : params->photoSettings())
                mRendered[params->exploreGuid()].push_back(settings->uuid());
        }
        return KXImageCreateCopy(params->sourceImage(), &image);
    }
    std::vector<std::string> rendered(const QString& guid)
    {
        // Jobs may still be adding notes while a test reads, so the list is copied out under the
        // lock. A photo that was not rendered with settings gives an empty list.
        const QMutexLocker lock(&mMutex);
        return mRendered.value(guid);
    }

private:
    QMutex mMutex;
    QMap<QString, std::vector<std::string>> mRendered;
};

/// A photo's settings record of `type` whose archive develops the photo.
/// The settings service's parameters for a catalog in `folder`, its presets going through `processor`.
KXSharedPtrCpp<KXNDServiceParams> settingsParamsIn(const QTemporaryDir& folder, RecordingProcessor& processor)
{
    auto settingsParams = KXMakeShared<KXNDServiceParams>();
    settingsParams->setDatabaseLocation(KXQtPath(folder.filePath("db"), true));
    settingsParams->setUserPresetFileLocation(KXQtPath(folder.filePath("presets"), true));
    settingsParams->setWriteSidecarFiles(false);
    settingsParams->setMachineUUID("machine");
    // Passed as a plain pointer to a local of the test. The tests declare the processor before
    // their reference to the settings service and shut the service down before the processor goes
    // out of scope.
    settingsParams->setPresetProcessor(&processor);
    return settingsParams;
}

// The develop flag is set inside the archived stack, whereas `type` only becomes the record's
// plugin ID. Two records of different types therefore carry the same kind of edit and can be told
// apart by their uuids. The archive comes back through an out parameter with a reference to
// release, which KXAdoptC takes over.
KXSharedPtrCpp<KXNDPresetWrapper> developSettings(const std::string& type)
{
    PCStackSettings settings;
    settings.setDevelop(true);
    CFDataRef archive = nullptr;
    const CFMutableDictionaryPtr info = CFDictionary::make();
    EXPECT_OK(PCStackArchive().createDocArchive(settings, false, info.get(), nullptr, archive));
    auto record = KXMakeShared<KXNDPresetWrapper>();
    record->setData(KXAdoptC(archive).get(), false);
    record->setPluginID({type});
    return record;
}

TEST(PreviewSvcEdits, AStateMachinesJobRendersThePhotoWithItsSettingsUnderThePreferredKeyFirst)
{
    QTemporaryDir folder;
    RecordingProcessor processor;
    const auto settingsParams = settingsParamsIn(folder, processor);
    // Both types are listed because the test stores a record under each of them for the second
    // photo.
    settingsParams->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kKXVeskPluginIDDevelop, "KXPluginOther"});
    KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    ASSERT_OK(settings->initialize(settingsParams.get()));

    // Two photos: one with its own settings only, one with settings under the preferred key as well.
    const QString own = "0f6c1a52-8a0e-4a43-9c5b-0b1e2c3d4e51";
    const QString both = "0f6c1a52-8a0e-4a43-9c5b-0b1e2c3d4e52";
    const KXSharedPtrCpp<KXNDPresetWrapper> ownSettings = developSettings(kKXVeskPluginIDDevelop);
    const KXSharedPtrCpp<KXNDPresetWrapper> bothSettings = developSettings(kKXVeskPluginIDDevelop);
    const KXSharedPtrCpp<KXNDPresetWrapper> preferred = developSettings("KXPluginOther");
    for (KXNDPresetWrapper* record : {ownSettings.get(), bothSettings.get(), preferred.get()})
        ASSERT_FALSE(record->uuid().empty()) << "given now, and kept by the store";
    ASSERT_OK(settings->setSettingForPhoto(own, kKXVeskPluginIDDevelop, ownSettings.get(), true, false, "test"));
    ASSERT_OK(settings->setSettingForPhoto(both, kKXVeskPluginIDDevelop, bothSettings.get(), true, false, "test"));
    ASSERT_OK(settings->setSettingForPhoto(both, "KXPluginOther", preferred.get(), true, false, "test"));

    QList<KXQtPath> photos;
    for (int i = 0; i < 2; ++i) {
        const KXImagePtr picture = makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3, .variant = i});
        const QString path = folder.filePath(QString("photo%1.jpg").arg(i));
        const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
        ASSERT_OK(KXImageFormatSaveDoc(doc, KXQtPath(path).url().get(), kKXImageFormatJPEG));
        photos.append(KXQtPath(path));
    }
    // The client's request reads the thumbnail; the machine then asks for the preview, a job of its own.
    const QString definitions = KXQtPathUtils::getUserAppDataPathForProduct("KXTestEdit") + "/PreviewSvc.json";
    // Written before the service is initialized with the same product name. State 1 queues the
    // thumbnail job at priority 20. Once the thumbnail is loaded, state 2 queues a by-size job at
    // priority 10, which is the one under test, and state 3 ends the run when that size is loaded.
    // The flags differ between the two jobs, which lets the subscriber tell them apart.
    writeFile(definitions, R"([{"name": "Photo", "extensions": ["jpg"], "initial_state": 1, "states": [
        {"id": 1, "description": "Thumbnail", "nextStates": [2],
         "instructions": {"flags": "kKXImageFormatExtractThumbnail", "queueJob": true, "priority": 20}},
        {"id": 2, "description": "Preview", "nextStates": [3], "criteria": {"lqLoaded": true},
         "instructions": {"flags": "kKXImageFormatBySize", "queueJob": true, "priority": 10, "setMagicSize": true}},
        {"id": 3, "description": "Done", "finalState": true, "criteria": {"hqSizeLoaded": true}}]}])");
    {
        KXPreviewSvc service;
        ASSERT_OK(service.initialize(CFSTR("KXTestEdit"), {}));
        // Half the photos' 320 x 240 on each side, for the state that sets the magic size.
        service.setMagicPreviewSize({160, 120});
        service.setPreferredNDESettingsKey("KXPluginOther");
        QMutex mutex;
        QMap<QString, std::vector<std::string>> machineJobs;
        KXPreviewSubscription heard = service.subscribeInline(
            "test",
            [&](const KXPreviewResult& result) {
                // Drops the result of the client's own thumbnail request, and those of machine
                // jobs that don't render by size, so that only the second state's job is counted.
                if (result.userRequestID() != "FSM" || !(result.jobFlags() & kKXImageFormatBySize))
                    return;
                const QMutexLocker lock(&mutex);
                // A photo gets its key in the map only if the result carries at least one settings
                // record. The wait below therefore runs out when the preview arrives without
                // settings, as well as when none arrives.
                for (const KXSharedPtrCpp<KXNDPresetWrapper>& record : result.photoSettings())
                    machineJobs[result.photoGuid()].push_back(record->uuid());
            },
            kPreviewDeliveryIncludeFSM);
        // One photo at a time: the machine's job for a photo of no cache priority waits for an empty queue.
        const QString guids[] = {own, both};
        for (int i = 0; i < 2; ++i) {
            const KXSharedPtrCpp<KXPreviewSvcParams> asked = KXMakeShared<KXPreviewSvcParams>(photos[i]);
            asked->setClient(heard.clientID());
            asked->setPhotoGuid(guids[i]);
            // The lookup goes by extension, so "jpg" has to match the one listed in the
            // definitions above.
            asked->setStateMachine(service.getStateMachine("jpg", {}));
            const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service.getPreviewCopy(asked.get()));
            ASSERT_TRUE(entry);
            ASSERT_TRUE(asked->queued());
            EXPECT_TRUE(waitUntil([&] {
                const QMutexLocker lock(&mutex);
                return machineJobs.contains(guids[i]);
            })) << "the machine made the preview";
        }
        // The lists have to match exactly. One uuid means that one rendering took place with one
        // record: the thumbnail job sent no settings to the processor, and for the second photo
        // the develop record gave way to the preferred one and was not applied along with it.
        EXPECT_EQ(processor.rendered(own), std::vector {ownSettings->uuid()}) << "the photo's own settings";
        EXPECT_EQ(processor.rendered(both), std::vector {preferred->uuid()}) << "those of the preferred key";
        const QMutexLocker lock(&mutex);
        EXPECT_EQ(machineJobs.value(own), std::vector {ownSettings->uuid()});
        EXPECT_EQ(machineJobs.value(both), std::vector {preferred->uuid()});
        service.emptyMemoryCache({}); // as the host's shutdown does
    }
    // The test's reference is dropped before the shutdown. The preview service is already gone by
    // now, as it lived in the inner block.
    settings = nullptr;
    KXNDService::shutdown();
}

// A job whose record carries the image to render reads no source: its settings are applied to that image, a
// thumbnail job's as well, and the job ends with the rendered preview.
TEST(PreviewSvcEdits, AJobGivenItsBaseImageRendersItWithThePhotosSettings)
{
    QTemporaryDir folder;
    RecordingProcessor processor;
    const auto settingsParams = settingsParamsIn(folder, processor);
    KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    ASSERT_OK(settings->initialize(settingsParams.get()));
    const KXSharedPtrCpp<KXNDPresetWrapper> develop = developSettings(kKXVeskPluginIDDevelop);
    const KXImagePtr base = makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3});
    for (const int flags : {kKXImageFormatExtractThumbnail, kKXImageFormatBySize}) {
        SCOPED_TRACE(flags);
        // The flags become part of the guid, so each pass has its own list in the processor and
        // the second doesn't find the uuid noted by the first.
        const QString guid = QString("0f6c1a52-8a0e-4a43-9c5b-0b1e2c3d4e6%1").arg(flags);
        // The photo's file doesn't exist: reading it would end the job.
        const auto params = KXMakeShared<KXPreviewSvcParams>(KXQtPath(folder.filePath("missing.jpg")));
        params->setJobFlags(flags);
        params->setPhotoGuid(guid);
        params->setBaseImage(base.get());
        // Matches the base image's 320 x 240; with no file to read, the size has to come with the
        // job.
        params->setDocumentBounds({0, 0, 320, 240});
        params->setPhotoSettings(develop.get());
        const _KXSize size {0, 0};
        KXPreviewSvcRunnable* runnable = new KXPreviewSvcRunnable(nullptr, params.get(), &size);
        // Keeps the runnable alive past run(), as its error, results and document are read
        // afterwards. run() is called directly, without a queue, so the job is finished when it
        // returns.
        const KXSharedPtrCpp<KXPreviewSvcRunnable> kept = KXRetain(runnable);
        runnable->run();
        EXPECT_EQ(runnable->getError(), kKXNoError);
        EXPECT_EQ(processor.rendered(guid), std::vector {develop->uuid()});
        EXPECT_TRUE(runnable->settingsApplied());
        // Asserted, not just expected, because the next line reads the first element.
        ASSERT_EQ(runnable->results().previews.size(), 1);
        EXPECT_EQ(runnable->results().previews[0].ndeSettings, std::vector {develop->uuid()});
        EXPECT_TRUE(runnable->getDoc());
    }
    settings = nullptr;
    KXNDService::shutdown();
}

} // namespace
