#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The preview service delivered nothing, or rendering isn't allowed now.
constexpr int kKXErrNoRender = 1061;
constexpr int kJpegQuality = 80;
/// The image cache's entry type and origin of a rendered preview kept for its upload.
constexpr int kEntryFit = 4;
constexpr int kOriginComposite = 3;

} // namespace

KXCloudConnectStorePreviewJob::KXCloudConnectStorePreviewJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreFileJob(kStorePreview, controller)
{
    mRetryable = true;
    // It waits on a pool thread while the preview service renders: the scheduler caps how many do so at once.
    mPreviewService = true;
    mWaitMs = 0;
    mPreviewDataFlag = true;
}

KXCloudConnectStorePreviewJob::~KXCloudConnectStorePreviewJob() = default;

QString KXCloudConnectStorePreviewJob::description() const
{
    return (mFileKind == kOriginal ? "Store Original /// " : "Store Preview /// ") + mPhotoGuid;
}

bool KXCloudConnectStorePreviewJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kStorePreview) && guid == mPhotoGuid;
}

KXCloudConnectStorePreviewJob* KXCloudConnectStorePreviewJob::clone() const
{
    auto* copy = new KXCloudConnectStorePreviewJob(mController);
    copy->setFile(mPhotoGuid, mFileKind, mFullUpload);
    copy->mSettingsUuid = mSettingsUuid;
    copy->mPreviewImage = mPreviewImage;
    copy->mFullImage = mFullImage;
    return copy;
}

void KXCloudConnectStorePreviewJob::cancel()
{
    KXSharedPtrCpp<KXPreviewSvcParams> request;
    int previewJob = 0;
    {
        const QMutexLocker lock(&mLock);
        request = mRequest;
        previewJob = mPreviewJobId;
        // A late callback finds nothing to deliver to.
        if (request)
            request->setJobDoneCallback({});
    }
    if (const std::shared_ptr<KXPreviewSvc> service = KXPreviewSvc::instance(); service && previewJob > 0)
        logged(service->cancelJob(previewJob));
    KXCloudConnectStoreFileJob::cancel();
    const QMutexLocker lock(&mLock);
    mWait.wakeAll();
}

int KXCloudConnectStorePreviewJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return kKXErrNotReady;
    if (mPhotoGuid.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    int result = kKXNoError;
    for (int run = 0; run < 4; ++run) {
        result = storePreview(facade, catalog.get());
        const bool again
            = result == kKXErrRemoteUnauthorized || result == kKXErrTooManyRequests || result == kKXErrStorageRejected;
        if (!again)
            break;
    }
    return result;
}

int KXCloudConnectStorePreviewJob::storePreview(KXCloudConnect& facade, KXExploreService* catalog)
{
    KXSharedPtrCpp<KXRemoteDrive> drive;
    KX_TRY(openDrive(facade, drive));
    // Any photo of the catalog is rendered: one that another client synchronised renders from its cloud cache.
    KXExploreBaseItem* raw = nullptr;
    if (const int error = catalog->readCopy(mPhotoGuid, kExploreReadNoServer, raw); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!item) {
        setRetryable(false);
        return KX_LOGGED(kKXErrNotFound);
    }
    if (item->renderAttempts() >= kMaxRenderAttempts)
        return refuseAfterRenderAttempts(item.get(), " hit the render attempt max.No more processing will occur.\n");
    int bytes = 0;
    int result = renderAndUpload(facade, catalog, item.get(), drive.get(), bytes);
    // A failed render that the catalog has counted ends the run with the write's code: a later upload of the photo
    // renders it again, until its count refuses it.
    if (item->isChanged())
        result = countAttemptInCatalog(catalog, item.get(), kExploreReadNoServer);
    switch (result) {
    case kKXNoError: break;
    case kKXErrRemoteUnauthorized: facade.setStoreAuthExpired(); return result;
    case kKXErrNoRender:
    case kKXErrTooManyRequests:
    case kKXErrStorageRejected: return result;
    default: return logged(result);
    }
    if (mPreviewData.empty())
        return kKXNoError;
    int deleted = 0;
    logged(controller()->deleteJobs(QStringList {mPhotoGuid}, kDeletePreviewData, deleted));
    int hint = 0;
    for (const KXCloudConnectController::PreviewDataEntry& entry : mPreviewData)
        hint |= (entry.kind & kOriginalPreview) ? kOriginalPreview : (entry.kind & kPreview) ? kPreview : 0;
    // The server takes the records from the queued job, so a model that refused them delays nothing.
    logged(facade.setPreviewDataForGuid(mPreviewData, false, false, nullptr));
    int dataJob = -1;
    if (const int error = controller()->queueStorePreviewData(mPreviewData, dataJob); error != kKXNoError)
        return logged(error);
    return logged(
        queueReadyMessage(facade, item.get(), hint, bytes, mSettingsUuid, QDateTime::currentDateTimeUtc(), dataJob));
}

int KXCloudConnectStorePreviewJob::renderAndUpload(KXCloudConnect& facade, KXExploreService* catalog,
                                                   KXExploreBaseItem* item, KXRemoteDrive* drive, int& bytes)
{
    bytes = 0;
    if (!mPreviewImage) {
        const int rendered = render(facade, catalog, item);
        if (rendered == kKXErrCancelled)
            return rendered;
        if (rendered == kKXErrNoRender) {
            mMaxRetries = 3;
            item->setRenderAttempts(item->renderAttempts() + 1);
            return KX_LOGGED(rendered);
        }
        if (rendered == kKXErrBadPath) {
            QString name;
            {
                const KXExploreItemLocker lock(item);
                name = item->name();
            }
            KXQtLog::log(1, mLogParams, "Vyn Sync: Can't render photo with bad path: ", name, " ", mPhotoGuid, ".\n");
            setRetryable(false);
            item->setRenderAttempts(item->renderAttempts() + 1);
            return KX_LOGGED(rendered);
        }
        if (rendered != kKXNoError) {
            item->setRenderAttempts(item->renderAttempts() + 1);
            return logged(rendered);
        }
    }
    IKXCloudConnectConfig* config = facade.config();
    const bool otherClients = item->getCloudConnectClientGuid() != config->getClientGuid();
    int result = kKXNoError;
    if (mPreviewImage && !cancelled() && !mSettingsUuid.isEmpty()) {
        int size = 0;
        result = storeImage(drive, mPreviewImage.get(), mPhotoGuid, mSettingsUuid, kPreview, size);
        if (result == kKXErrCancelled)
            return result;
        if (result != kKXNoError) {
            // The next run renders again.
            mPreviewImage.reset();
            return result == kKXErrTooManyRequests || result == kKXErrStorageRejected ? result : logged(result);
        }
        bytes += size;
        if (otherClients)
            logged(facade.storePreviewInLocalCache(mPhotoGuid, kPreview, mPreviewImage.get()));
    }
    if (mFullImage && (mFullUpload || mFileKind == kOriginalPreview) && !cancelled()) {
        const _KXSize fit = config->getPreviewSize();
        __KXImage* made = nullptr;
        if (const int error
            = KXImageFormatCreateThumbnailFromImage(mFullImage.get(), int(fit.width), int(fit.height), &made);
            error != kKXNoError)
            return logged(error);
        const auto thumbnail = KXSharedPtrC<__KXImage>::adopt(made);
        if (!thumbnail)
            return result;
        int size = 0;
        result = storeImage(drive, thumbnail.get(), mPhotoGuid, {}, kOriginalPreview, size);
        if (result == kKXErrTooManyRequests || result == kKXErrStorageRejected)
            return result;
        if (result != kKXNoError)
            return logged(result);
        bytes += size;
        if (otherClients)
            logged(facade.storePreviewInLocalCache(mPhotoGuid, kOriginalPreview, mPreviewImage.get()));
    }
    return result;
}

int KXCloudConnectStoreFileJob::storeImage(KXRemoteDrive* drive, __KXImage* image, const QString& photoGuid,
                                           const QString& settingsGuid, int fileKind, int& size)
{
    if (!image)
        return KX_LOGGED(kKXErrBadParam);
    size = 0;
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetJpegQuality(options.get(), kJpegQuality);
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // The file names the photo, and the settings it was rendered with, for whoever finds it in the storage.
    const KXMetaDataPtr metadata = KXMetaDataCreate();
    KXMetaDataSetPhotoReference(metadata.get(), CFString::make(photoGuid).get());
    if (!settingsGuid.isEmpty())
        KXMetaDataSetSettingsGUID(metadata.get(), CFString::make(settingsGuid).get());
    CFDataRef encoded = nullptr;
    const int saved
        = KXImageFormatSaveImageToData4(image, srgb.get(), kKXImageFormatJPEG, options.get(), &encoded, metadata.get());
    const auto data = KXAdoptC(encoded);
    if (saved != kKXNoError) {
        setRetryable(false);
        return logged(saved);
    }
    if (!data)
        return kKXNoError;
    if (CFDataGetLength(data.get()) <= 0)
        return KX_LOGGED(kKXErrGeneric);
    size = int(CFDataGetLength(data.get()));
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), qsizetype(size));
    const int result
        = storeFile(bytes, settingsGuid.isEmpty() ? photoGuid : settingsGuid, photoGuid, drive, fileKind, ".jpg");
    if (result != kKXNoError && result != kKXErrTooManyRequests && result != kKXErrStorageRejected)
        return logged(result);
    return result;
}

void KXCloudConnectStorePreviewJob::renderDone(KXPreviewSvcRunnable* runnable)
{
    const QMutexLocker lock(&mLock);
    // Only the request that a render waits for delivers.
    if (!mRequest)
        return;
    if (runnable->getError() != kKXNoError) {
        setRetryable(false);
    } else {
        if (KXPreviewSvcPreview& original = runnable->getOriginal(); original.image) {
            mRendered = original.image;
            if (__KXDoc* doc = runnable->getDoc())
                mSourceProfile = KXRetainC(KXDocGetColorProfile(doc));
        }
        for (const KXPreviewOutput& output : runnable->results().outputs) {
            if (output.image) {
                mPreviewImage = output.image;
                break;
            }
        }
    }
    mDelivered = true;
    mWait.wakeAll();
}

int KXCloudConnectStorePreviewJob::render(KXCloudConnect& facade, KXExploreService* catalog, KXExploreBaseItem* item)
{
    const std::shared_ptr<KXPreviewSvc> service = KXPreviewSvc::instance();
    if (!service)
        return kKXErrNotReady;
    KXImageCache* cache = facade.internalCache();
    IKXCloudConnectConfig* config = facade.config();
    const _KXSize fit = config->getPreviewSize();

    const KXCloudPhotoBuilderPtr builder(facade.createPhotoBuilder());
    IKXCloudPhotoBuilder* builders = IKXCloudPhotoBuilder::instance();
    // A library without an editing model, or a host's configuration, may make no builder.
    KX_REQUIRE(builder && builders, kKXErrMemory);
    builders->setReadSidecar(builder.get(), false);
    KXPreviewSvcParams* made = nullptr;
    if (const int error = builders->makeParams(builder.get(), item->id(), made); error != kKXNoError)
        return error == kKXErrBadPath ? error : logged(error);
    const auto request = KXSharedPtrCpp<KXPreviewSvcParams>::adopt(made);
    request->setExploreKey(item->id());
    request->setPhotoGuid(mPhotoGuid);

    bool cloud = item->isCloudConnectObject();
    if (item->type() == kExploreItemTypeVersion) {
        QString originalGuid;
        if (const auto* version = dynamic_cast<const KXExploreVersion*>(item)) {
            const KXExploreItemLocker lock(item);
            originalGuid = version->original();
        }
        KXExploreBaseItem* rawOriginal = nullptr;
        if (const int error = catalog->readCopy(originalGuid, 0, rawOriginal); error != kKXNoError)
            return logged(error);
        const auto original = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawOriginal);
        if (!original) {
            setRetryable(false);
            return KX_LOGGED(kKXErrNotFound);
        }
        cloud = original->isCloudConnectObject();
        if (cloud && mSettingsUuid.isEmpty())
            request->setPhotoGuid(original->guid());
    }

    if (request->hasPhotoSettings()) {
        if (KXNDPresetWrapper* settings = request->photoSettings().front())
            mSettingsUuid = QString::fromStdString(settings->uuid());
        if (cache) {
            __KXImage* burned = nullptr;
            int origin = 0;
            KXColorProfileStandardProfile profile = kKXColorProfileNone;
            const int read = cache->readCopy(mPhotoGuid, kEntryFit, kOriginComposite, mSettingsUuid, progress(), burned,
                                             origin, profile);
            mPreviewImage = KXSharedPtrC<__KXImage>::adopt(burned);
            if (read != kKXNoError)
                return logged(read);
            if (mPreviewImage) {
                logged(cache->removeUserRefs(mPhotoGuid, mSettingsUuid));
                KXQtLog::log(1, mLogParams, "Vyn Sync: Found a burned preview in the internal cache: ", mPhotoGuid,
                             ".\n");
                return kKXNoError;
            }
        }
        if (!config->canRender()) {
            mWaitMs += kRenderNotAllowedWaitMs;
            return kKXErrNoRender;
        }
    }

    const bool raw = builders->isRaw(builder.get());
    const int flags = cloud || raw ? kKXImageFormatBySize | kKXImageFormatCompositePreview : kKXImageFormatBySize;
    if (cloud && facade.imageCache()) {
        const KXSharedPtrCpp<KXImageCacheCollection> collection = KXImageCacheCollection::createCacheCollection(
            catalog, nullptr, nullptr, facade.imageCache()->params(), item->id(), item);
        if (collection)
            request->setDiskCacheCollection(collection.get());
    }
    request->setPriority(mRequestPriority);
    request->setUserRequestID("Vyn Sync");
    request->setThumbnailHQRequestedSize(fit);
    request->setJobFlags(flags);
    request->setTransformsForDisplay({"sRGB"});
    request->setRetainOriginal(true);
    request->setDisableNoiseAndSharpen(true);
    {
        const QMutexLocker lock(&mLock);
        mDelivered = false;
        mRendered.reset();
        mSourceProfile.reset();
        mRequest = request;
    }
    // The callback holds the job until the request lets it go, so that a late call never reaches a freed job.
    request->setJobDoneCallback([self = KXSharedPtrCpp<KXCloudConnectStorePreviewJob>::retain(this)](
                                    KXPreviewSvcRunnable* runnable) { self->renderDone(runnable); });
    if (const int error = service->queueJob(request.get()); error != kKXNoError)
        return logged(error);
    KXSharedPtrC<__KXImage> rendered;
    KXSharedPtrC<__KXColorProfile> sourceProfile;
    {
        QMutexLocker lock(&mLock);
        mPreviewJobId = request->jobID();
        // A cancel, the controller's stop among them, wakes the wait as the callback does.
        while (!mDelivered && !cancelled())
            mWait.wait(&mLock);
        // A late callback finds nothing to deliver to.
        request->setJobDoneCallback({});
        rendered = mRendered;
        sourceProfile = mSourceProfile;
        mRendered.reset();
        mRequest.reset();
    }
    // A render cut short by a cancel, such as the controller's stop, is no failed render: the photo isn't counted,
    // and the job keeps its record for the next start.
    if (cancelled())
        return kKXErrCancelled;
    if (!rendered)
        return kKXErrNoRender;

    return convertRender(item, rendered, sourceProfile.get());
}

int KXCloudConnectStorePreviewJob::convertRender(KXExploreBaseItem* item, const KXSharedPtrC<__KXImage>& rendered,
                                                 const __KXColorProfile* sourceProfile)
{
    const int threads = controller()->isTurboPublishMode() ? std::max(1, KXProcessGetNumProcessors() / 2) : 1;
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    KXImageCreateParams create;
    KXImageGetCreateParams(rendered.get(), &create);
    KXSharedPtrC<__KXImage> full;
    if (const int error = KXImageCreateWithParams3(create, full.out()); error != kKXNoError)
        return logged(error);
    if (const int error = KXColorProfileConvertProfile2(sourceProfile, srgb.get(), rendered.get(), full.get(),
                                                        KXImageGetBounds(rendered.get()), threads);
        error != kKXNoError) {
        // The converter answers an invalid colour profile with its parameter code: the render goes up as it is.
        if (error != kKXErrBadParam || KXColorProfileIsValid(sourceProfile))
            return logged(error);
        QString name;
        {
            const KXExploreItemLocker lock(item);
            name = item->name();
        }
        KXQtLog::log(1, mLogParams, "Vyn Sync: Photo ", name, " has an invalid color profile.Publishing as - is.\n");
        mFullImage = rendered;
        return kKXNoError;
    }
    mFullImage = full;
    return kKXNoError;
}
