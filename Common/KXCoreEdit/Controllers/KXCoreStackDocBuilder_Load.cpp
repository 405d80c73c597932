/*
 * Loads a photo through a loader of its own and takes over the document, settings and metadata
 * that come out of it. The overload by key only makes a location and hands it on to the overload
 * by location, which does the work. The display stage has to be opened before the loader is set
 * up, because mStageOpen decides which progress the loader reports to. After a successful load the
 * stage stays open for the layers that follow; after a failure or a cancellation it is closed
 * here.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXQtPhotoBuilder.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXDoc.h"

// Loading a photo for a document build through the photo loader.

namespace {

const char* parserName(KXImageFormatImplementation implementation)
{
    switch (implementation) {
    case kKXImageFormatImplementationLibRaw: return "LibRaw";
    case kKXImageFormatImplementationSystem: return "ImageIO";
    case kKXImageFormatImplementationRawlix: return "KXRawlix";
    case kKXImageFormatImplementationDNG: return "Adobe DNG SDK";
    default: return "Default";
    }
}

void logLoadInfo(KXImageFormatImplementation implementation, const QString& fileName, int status)
{
    // Kept in a local because constData() points into it and has to stay valid through the log
    // call.
    const QByteArray name = fileName.toUtf8();
    if (status != kKXNoError)
        KXLogUTF8("********************** Opened file %s with %s error: %d", name.constData(),
                  parserName(implementation), status);
    else
        KXLogUTF8("********************** Opened file %s with %s", name.constData(), parserName(implementation));
}

} // namespace

int KXCoreStackDocBuilder::loadDoc2(const KXExploreKey& key)
{
    KXPhotoLocation* raw = nullptr;
    const int made = KXPhotoLocationFactory::initialize(key, raw);
    // Adopted before the status is checked, so a location handed back along with an error is
    // released too.
    const KXSharedPtrCpp<KXPhotoLocation> location = KXAdopt(raw);
    KX_TRY(made);
    return loadDoc2(location.get());
}

int KXCoreStackDocBuilder::loadDoc2(KXPhotoLocation* location)
{
    // The path comes before beginDisplayProgress, which falls back on its file name for the title.
    mPath = location->path();
    mDocKey = location->exploreKey();
    beginDisplayProgress();

    KXQtPhotoBuilder loader;
    if (mPath.isPhotoshop())
        loader.setLoadComposite(mUseComposite);
    // Declared outside the branch so that it lives until the load has finished.
    KXSharedPtrC<__KXProgress> loadProgress;
    if (mStageOpen) {
        loadProgress = KXProgressCreate();
        KXProgressSetCB(loadProgress.get(), &KXCoreStackDocBuilder::loadPixelsProgressCB, this);
        loader.setProgress(loadProgress.get());
    } else {
        loader.setProgress(mCancelProgress.get());
    }
    loader.setLoad16Bit(mLoad16Bit);
    loader.setAddTransparency(!KXCoreImageUtils::threeChannelImages());
    loader.setThreadCount(KXProcessGetNumProcessors());
    loader.setLoadGPUData(mLoadPixels);
    loader.setLoadPixels(mLoadPixels);
    loader.setUseSandbox(mUseSandbox);
    loader.setDataSourceType(mDataSourceType);

    int status = loader.loadFromInfo(location);
    if (status == kKXNoError) {
        completeLoadPixelsDisplayProgress();
        mDoc = KXRetainC(loader.doc());
    }
    // Cancelling wins over the loader's own result, even a success, and leaves the settings alone.
    // Otherwise settings are taken whenever the loader has them, also after a failed load.
    if (KXProgressGetCancel(mCancelProgress.get()))
        status = kKXErrCancelled;
    else if (KXNDPresetWrapper* settings = loader.photoSettings())
        setPhotoSettings(settings->data());
    if (status != kKXNoError && mStageOpen) {
        KXProgressDoProgressEndStage(mDisplayProgress.get());
        // With the flag cleared, a later endDisplayProgress does nothing, so the stage isn't ended
        // twice.
        mStageOpen = false;
    }
    mMetaData = KXRetain(loader.metadata());
    logLoadInfo(loader.fileParserImpl(), loader.photoPath().filename(), status);
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}
