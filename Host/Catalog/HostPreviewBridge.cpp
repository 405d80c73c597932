#include "Host/Catalog/HostPreviewBridge.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QDir>

namespace {

/// The image cache kind of previews at a requested size.
constexpr int kVariableKind = 2;
constexpr int kPreviewPriority = 20;

} // namespace

HostPreviewBridge::HostPreviewBridge(KXExploreService* catalog, const QString& catalogFolder, int size)
    : mCatalog(catalog)
    , mService(KXPreviewSvc::instance())
    , mSize(size)
{
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(QDir(catalogFolder).filePath("Previews/Files"), true));
    params->setDatabaseLocation(KXQtPath(QDir(catalogFolder).filePath("Previews/Database.db"), true));
    // Lossless, so that a preview read back is the one that was made.
    params->setImageFormatType(kKXImageFormatTIFF);
    QDir().mkpath(params->location().path());
    mCaches = KXImageCacheCollection::createFastCacheCollection(params, 7);
    // The camera profiles of the RAW development, as kxhost develop loads them.
    KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
    if (mService) {
        // Every job here names what it extracts, so the photos' state machines decide none of them.
        const int started = mService->initialize(kKXProductPriskLayers, {});
        if (started != kKXNoError && started != kKXErrNotImplemented)
            KX_LOGGED(started);
        mClient = mService->nextPreviewSvcClientId();
    }
}

HostPreviewBridge::~HostPreviewBridge()
{
    waitForRequests();
    mCaches.reset();
    mService.reset();
    KXPreviewSvc::shutdown();
}

KXSharedPtrCpp<KXPreviewSvcParams> HostPreviewBridge::makeJob(const KXExploreKey& key)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    if (mCatalog->readCopy(key, 0, item.outRef()) != kKXNoError || !item)
        return {};
    KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(item->path());
    params->setExploreKey(key);
    params->setPhotoGuid(item->guid());
    params->setClient(mClient);
    params->setUserRequestID("kxhost");
    params->setPriority(kPreviewPriority);
    params->setJobFlags(kKXImageFormatBySize | kKXImageFormatCompositePreview);
    params->setThumbnailHQRequestedSize({mSize, mSize});
    params->setDiskCacheCollection(mCaches);
    params->setSyncWriteToDiskCache(true);
    params->setApplyColorProfile(false);
    params->setThreads(1);
    return params;
}

int HostPreviewBridge::runJob(const KXExploreKey& key, bool cacheOnly, KXSharedPtrC<__KXImage>& image, bool& fromCache)
{
    image.reset();
    fromCache = false;
    KX_REQUIRE(mService, kKXErrNotReady);
    const KXSharedPtrCpp<KXPreviewSvcParams> params = makeJob(key);
    KX_REQUIRE(params, kKXErrNotFound);
    params->setUseOnlyDiskCache(cacheOnly);
    QMutex mutex;
    QWaitCondition finished;
    bool done = false;
    int status = kKXNoError;
    params->setJobDoneCallback([&](KXPreviewSvcRunnable* runnable) {
        const QMutexLocker lock(&mutex);
        status = runnable->getError();
        if (!runnable->results().outputs.empty())
            image = runnable->results().outputs.front().image;
        fromCache = runnable->cacheHit();
        done = true;
        finished.wakeAll();
    });
    KX_TRY(mService->queueJob(params));
    KX_REQUIRE(params->queued(), kKXErrNotReady);
    const QMutexLocker lock(&mutex);
    while (!done)
        finished.wait(&mutex);
    return status;
}

int HostPreviewBridge::requestPreview(KXPhotoLocation* location, bool& hasPreview, bool& valid)
{
    KX_REQUIRE(location && mService, kKXErrBadParam);
    valid = true;
    hasPreview = this->hasPreview(location->exploreKey());
    if (hasPreview)
        return kKXNoError;
    const KXSharedPtrCpp<KXPreviewSvcParams> params = makeJob(location->exploreKey());
    KX_REQUIRE(params, kKXErrNotFound);
    const KXExploreKey key = location->exploreKey();
    params->setJobDoneCallback([this, key](KXPreviewSvcRunnable* runnable) {
        const int result = runnable->getError();
        invokePreviewDoneCallback(key, result);
        const QMutexLocker lock(&mMutex);
        if (result != kKXNoError || runnable->results().outputs.empty())
            ++mFailed;
        --mPending;
        mDone.wakeAll();
    });
    {
        const QMutexLocker lock(&mMutex);
        ++mPending;
    }
    const int status = mService->queueJob(params);
    if (status != kKXNoError || !params->queued()) {
        const QMutexLocker lock(&mMutex);
        --mPending;
        ++mFailed;
        return KX_LOGGED(status != kKXNoError ? status : int(kKXErrNotReady));
    }
    return kKXNoError;
}

int HostPreviewBridge::waitForRequests()
{
    const QMutexLocker lock(&mMutex);
    while (mPending > 0)
        mDone.wait(&mMutex);
    return mFailed;
}

int HostPreviewBridge::updatePreview(KXPhotoLocation* location)
{
    KX_TRY(invalidatePreview(location));
    bool hasPreview = false;
    bool valid = false;
    return requestPreview(location, hasPreview, valid);
}

int HostPreviewBridge::invalidatePreview(KXPhotoLocation* location)
{
    KX_REQUIRE(location, kKXErrBadParam);
    const KXSharedPtrCpp<KXImageCache> cache
        = KXAdopt(mCaches->cacheForPreviewSizeCopy(kVariableKind, location->exploreKey()));
    KX_REQUIRE(cache, kKXErrNotFound);
    return cache->remove(KXPreviewSvcParams::makeDiskCachePKFromExploreKey(location->exploreKey()));
}

int HostPreviewBridge::getPreview(const KXExploreKey& key, bool flag, __KXImage*& image)
{
    image = nullptr;
    KXSharedPtrC<__KXImage> found;
    bool fromCache = false;
    KX_TRY(runJob(key, true, found, fromCache));
    if (!found && flag)
        KX_TRY(runJob(key, false, found, fromCache));
    mLastFromCache = fromCache;
    image = found.detach();
    return kKXNoError;
}

bool HostPreviewBridge::hasPreview(const KXExploreKey& key)
{
    const KXSharedPtrCpp<KXImageCache> cache = KXAdopt(mCaches->cacheForPreviewSizeCopy(kVariableKind, key));
    if (!cache)
        return false;
    int type = 0;
    int origin = 0;
    return cache->sizeExists(KXPreviewSvcParams::makeDiskCachePKFromExploreKey(key), {mSize, mSize}, {}, {}, type,
                             origin);
}

void HostPreviewBridge::pausePreviews()
{
    if (mService)
        mService->pauseByClient(mClient);
}

void HostPreviewBridge::resumePreviews()
{
    if (mService)
        mService->resumeByClient(mClient);
}

int HostPreviewBridge::getSettingsCopy(const KXExploreKey&, KXNDPresetWrapper*& settings)
{
    // kxhost's previews are made without the photos' edits.
    settings = nullptr;
    return kKXErrNotFound;
}

void HostPreviewBridge::hasPreviewData(const KXExploreKey& key, int, bool& result)
{
    result = hasPreview(key);
}
