// Completing a finished preview job: its results go to the disk caches, the photo's catalog item hears how the
// file read, and the job's own done callback is called.

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"

#include <QDateTime>

namespace {

constexpr int kKXErrUnsupportedFile = 1052;
constexpr int kKXErrUnsupportedFileReported = 1054;
constexpr int kKXErrCorruptFile = 1083;
constexpr int kKXErrCorruptFile2 = 1084;
constexpr int kCatalogChangeHint = 0x20100;
constexpr int kCorruptProcessingFailed = 3;
constexpr int kCorruptFileDamaged = 1;

int logged(int status)
{
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

} // namespace

void KXPreviewSvc::onPreviewDataAvailable(KXPreviewSvcRunnable* runnable)
{
    if (!runnable)
        return;
    logLine(4, QString("KXPreviewSvc::onPreviewDataAvailable( %1 )").arg(runnable->getUrl().path()));
    if (isShutdown())
        return;
    // Jobs come with no entry until the memory cache of entries is part of the service.
    loadJobDone(runnable, runnable->getPreviewEntry());
}

void KXPreviewSvc::loadJobDone(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry)
{
    if (!runnable)
        return;
    const KXSharedPtrCpp<KXPreviewSvcEntry> held = KXRetain(entry);
    logLine(4, QString("KXPreviewSvc::loadJobDone( jobID: %1 URL: %2 )")
                   .arg(runnable->GetID())
                   .arg(runnable->getUrl().path()));
    KXPreviewSvcParams* params = runnable->previewParams();
    int error = runnable->getError();
    const bool canceled = runnable->canceled();
    __KXDoc* doc = runnable->getDoc();
    bool continueProcessing = true;
    bool succeeded = false;
    bool failed = false;
    if (KXQtPathUtils::isFileAccessError(error)) {
        // Locked or out of reach for now: no result, and the photo may be asked for again.
    } else if (error != kKXNoError && error != kKXErrCancelled) {
        if (params->exploreKey().isValid())
            updatePhotoEntry(params->photoGuid(), error, doc, runnable->cacheHit(), continueProcessing);
        if (error == kKXErrUnsupportedFile || error == kKXErrCorruptFile || error == kKXErrCorruptFile2)
            error = kKXErrUnsupportedFileReported;
        failed = true;
    } else if (canceled || error == kKXErrCancelled) {
        logLine(4, "This job was canceled");
    } else {
        if (doc && params->exploreKey().isValid()
            && params->exploreKey().origin() == KXExploreKey::kOriginExploreService)
            updatePhotoEntry(params->photoGuid(), kKXNoError, nullptr, runnable->cacheHit(), continueProcessing);
        const int written = runnable->updateDiskCache();
        if (written != kKXNoError && written != kKXErrCancelled)
            KX_LOGGED(written);
        succeeded = written == kKXNoError;
        failed = !succeeded;
        if (failed)
            error = written;
    }
    const QSet<int> clients {params->getClient()};
    if (succeeded)
        dispatchToSubscriptions(clients, makeResult(params, runnable, kKXNoError), false);
    else if (failed)
        dispatchToSubscriptions(clients, makeResult(params, runnable, error), true);
    if (const auto callback = params->jobDoneCallback()) {
        logLine(1, QString("KXPS: Job %1 DONE t=%2 ms (PRI=%3 SN=%4 CACHE=%5 Err=%6 Preset=%7 %8) for %9\n")
                       .arg(runnable->GetID())
                       .arg(double(runnable->jobTime()) / 1e6)
                       .arg(params->priority())
                       .arg(params->serial())
                       .arg(runnable->cacheHit() ? 1 : 0)
                       .arg(runnable->getError())
                       .arg(params->hasPhotoSettings() ? "Yes" : "No")
                       .arg(getNameFromPreviewFlags(params->jobFlags()))
                       .arg(params->url().filename()));
        callback(runnable);
    }
    if (mLogParams.level >= 3)
        KXLogUTF8("KXPS: %llu loadJobDone( Job: %d, pJob: %p, Entry: %p )",
                  static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch()), runnable->GetID(),
                  static_cast<void*>(runnable), static_cast<void*>(entry));
}

void KXPreviewSvc::updatePhotoEntry(const QString& guid, int status, __KXDoc* doc, bool cacheHit,
                                    bool& continueProcessing)
{
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return;
    continueProcessing = true;
    KXExploreBaseItem* read = nullptr;
    const int found = catalog->readCopy(guid, 0, read);
    const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
    if (found != kKXNoError) {
        logged(found);
        return;
    }
    if (!item || item->isCloudConnectObject() || item->deleted())
        return;
    const auto processedDate = [&] {
        QDateTime date;
        if (const int dated = item->path().lastModifiedDate(date); dated != kKXNoError) {
            logged(dated);
            date = QDateTime::currentDateTimeUtc();
        }
        return date.toUTC();
    };
    {
        const KXExploreItemLocker lock(item.get());
        if (status == kKXNoError) {
            if (doc) {
                if (item->corrupt() != 0 || !item->supported()) {
                    item->setCorrupt(0);
                    item->setLastDateProcessed(processedDate());
                }
                auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
                if (!cacheHit && photo && KXDocGetLayerCount(doc) > 0)
                    photo->setLayerCount(KXDocGetLayerCount(doc));
                item->setSuported(true);
            }
        } else {
            if (auto* photo = dynamic_cast<KXExplorePhoto*>(item.get()))
                photo->incrementProcessingErrors();
            if (item->type() != kExploreItemTypeVersion)
                item->setLastDateProcessed(processedDate());
            item->setCorrupt(kCorruptProcessingFailed);
            if (status == kKXErrUnsupportedFile || status == kKXErrUnsupportedFileReported) {
                item->setSuported(false);
                continueProcessing = false;
            } else if (status == kKXErrCorruptFile || status == kKXErrCorruptFile2) {
                KXLogUTF8("Corrupt (err=%d) photo detected: %s\r", status, qUtf8Printable(item->path().path()));
                item->setCorrupt(kCorruptFileDamaged);
                if (mBadFilesProvider)
                    mBadFilesProvider->reportBadFile(item->path());
                continueProcessing = false;
            }
        }
    }
    logged(catalog->update(item.get(), kCatalogChangeHint, QString()));
}

int KXPreviewSvc::fixOrientation(__KXDoc* doc, KXMetaDataOrientation from, KXMetaDataOrientation to)
{
    using Turn = int (*)(const __KXImage*, KXImageDataSourceType, __KXImage**);
    const auto turnFor = [&]() -> Turn {
        const int t = int(to);
        switch (int(from)) {
        case 3:
            return t == 1 || t == 3 ? KXImageRotate180
                 : t == 6           ? KXImageRotate90CCW
                 : t == 8           ? KXImageRotate90CW
                                    : nullptr;
        case 6:
            return t == 1           ? KXImageRotate90CCW
                 : t == 3 || t == 6 ? KXImageRotate90CW
                 : t == 8           ? KXImageRotate180
                                    : nullptr;
        case 8:
            return t == 1           ? KXImageRotate90CW
                 : t == 3 || t == 8 ? KXImageRotate90CCW
                 : t == 6           ? KXImageRotate180
                                    : nullptr;
        default: return t == 3 ? KXImageRotate180 : t == 6 ? KXImageRotate90CW : t == 8 ? KXImageRotate90CCW : nullptr;
        }
    };
    const Turn turn = turnFor();
    if (!turn || !doc)
        return kKXNoError;
    int status = kKXNoError;
    const auto apply = [&](__KXImage* image, const std::function<void(__KXImage*)>& set) {
        if (!image)
            return;
        KXSharedPtrC<__KXImage> turned;
        status = turn(image, kKXImageDataSourceDefault, turned.out());
        if (status == kKXNoError && turned)
            set(turned);
    };
    apply(KXDocGetCompositeImage(doc), [&](__KXImage* image) { KXDocSetCompositeImage(doc, image); });
    if (KXDocGetLayerCount(doc) > 0) {
        __KXLayer* layer = KXDocGetLayerAtIndex(doc, 0);
        apply(KXLayerGetImage(layer), [&](__KXImage* image) { KXLayerSetImage(layer, image); });
    }
    apply(KXDocGetThumbnail(doc), [&](__KXImage* image) { KXDocSetThumbnail(doc, image); });
    apply(KXDocGetIntermediatePreview(doc), [&](__KXImage* image) { KXDocSetIntermediatePreview(doc, image); });
    apply(KXDocGetFullSizePreview(doc), [&](__KXImage* image) { KXDocSetFullSizePreview(doc, image); });
    return status;
}

void KXPreviewSvc::populateMissingMetaData(__KXDoc* doc)
{
    __KXMetaData* metadata = doc ? KXDocGetMetaData(doc) : nullptr;
    if (!metadata)
        return;
    const _KXRect bounds = KXDocGetBounds(doc);
    _KXSize dimensions {0, 0};
    KXMetaDataGetDimensions(metadata, &dimensions);
    if ((dimensions.width == 0 && bounds.width > 0) || (dimensions.height == 0 && bounds.height > 0))
        KXMetaDataSetDimensions(metadata, {bounds.width, bounds.height});
}
