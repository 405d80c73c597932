#include "Host/Catalog/HostPreviewBridge.h"

#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/NDService/KXNDPhotoSettings.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/KXServices/PreviewService/IPreviewSvcMetadataTools.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Host/HostDocument.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

/// The image cache kind of previews at a requested size.
constexpr int kVariableKind = 2;
constexpr int kPreviewPriority = 20;
/// How often a wait for previews looks at its progress's cancel, and for the end of the jobs that it cancelled.
constexpr unsigned long kCancelTurnMs = 20;

} // namespace

namespace {

/// What kxhost's catalog tells the preview service about a photo. The catalog reads each photo's metadata as it scans,
/// so a read document changes nothing here; the catalog keeps each photo's BlurHash, and its edit settings are those
/// of the sidecar beside it.
class HostPreviewMetadataTools final : public IPreviewSvcMetadataTools {
public:
    HostPreviewMetadataTools(KXExploreService* catalog, std::function<bool(const QString&)> hasSettings)
        : mCatalog(catalog)
        , mHasSettings(std::move(hasSettings))
    {
    }

    int updatePhotoFromDocument(const KXExploreKey&, KXImageFormatImplementation, __KXMetaData*, __KXColorProfile*,
                                const QString&, KXQtCoreRawCalibration*, bool& wrongOrientation,
                                KXMetaDataOrientation&) override
    {
        wrongOrientation = false;
        return kKXNoError;
    }
    int photoDataForKey(const KXExploreKey& key, bool, int& orientation, int& cameraOrientation, QString& make,
                        QString& model, void*& lensCorrectionData, _KXSize& documentSize, QString& blurhash,
                        KXQtCoreRawCalibration*& calibration) override
    {
        orientation = 0;
        cameraOrientation = 0;
        make.clear();
        model.clear();
        lensCorrectionData = nullptr;
        documentSize = {0, 0};
        calibration = nullptr;
        KXSharedPtrCpp<KXExploreBaseItem> item;
        KX_TRY(mCatalog->readCopy(key, 0, item.outRef()));
        blurhash = item ? item->blurhash() : QString();
        return kKXNoError;
    }
    int documentSizeForKey(const KXExploreKey&, _KXSize&) override { return kKXNoError; }
    bool hasSettings(const QString& photoID) override { return mHasSettings(photoID); }

private:
    KXExploreService* mCatalog; ///< Borrowed; outlives the preview service's use of the tools.
    std::function<bool(const QString&)> mHasSettings;
};

} // namespace

HostPreviewBridge::HostPreviewBridge(KXExploreService* catalog, const QString& catalogFolder, int size,
                                     const QString& settingsFolder)
    : mCatalog(catalog)
    , mProcessor([this](const QString& guid) { return photoPathForGuid(guid); })
    , mService(KXPreviewSvc::instance())
    , mSize(size)
{
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setLocation(KXQtPath(QDir(catalogFolder).filePath("Previews/Files"), true));
    params->setDatabaseLocation(KXQtPath(QDir(catalogFolder).filePath("Previews/Database.db"), true));
    // Lossless, so that a preview read back is the one that was made.
    params->setImageFormatType(kKXImageFormatTIFF);
    const bool made = QDir().mkpath(params->location().path());
    mCaches = KXImageCacheCollection::createFastCacheCollection(params, 7);
    // Why the cache couldn't be opened, such as a full or read-only disk: no preview can then be read or kept.
    if (KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance()) {
        KXSharedPtrCpp<KXImageCache> opened;
        mCacheStatus = manager->getCacheCopy(params.get(), opened);
    }
    // A cache that could not be made, on a disk or below a folder that can't be written, can only be read, as one
    // made before says when it opens there.
    if (mCacheStatus != kKXNoError && !made) {
        QString folder = QDir(catalogFolder).filePath("Previews");
        while (!QFileInfo(folder).isDir() && QFileInfo(folder).path() != folder)
            folder = QFileInfo(folder).path();
        const QByteArray path = QFile::encodeName(folder);
        struct ::statvfs disk {};
        if ((::statvfs(path.constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY))
            || ::access(path.constData(), W_OK) != 0)
            mCacheStatus = kKXSystemErrAccessDenied;
    }
    // The settings service renders edited photos through the preset processor; its own store is the run's.
    QString store = settingsFolder;
    if (store.isEmpty() && mSettingsStore.emplace().isValid())
        store = mSettingsStore->path();
    if (!store.isEmpty()) {
        QDir().mkpath(store);
        auto settings = KXMakeShared<KXNDServiceParams>();
        settings->setDatabaseLocation(KXQtPath(store + "/store", true));
        settings->setUserPresetFileLocation(KXQtPath(store + "/presets", true));
        settings->setMachineUUID(QStringLiteral("kxhost"));
        // A photo's settings are its develop settings, as kxhost edit saves them.
        settings->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kKXVeskPluginIDDevelop});
        settings->setPresetProcessor(&mProcessor);
        mSettings = KXNDService::sharedInstanceAddRef();
        if (!mSettings || mSettings->initialize(settings.get()) != kKXNoError) {
            KX_LOGGED(kKXErrNotReady);
            mSettings.reset();
            KXNDService::shutdown();
        }
    }
    // The camera profiles of the RAW development, as kxhost develop loads them.
    KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
    if (mService) {
        // Every job here names what it extracts, so the photos' state machines decide none of them.
        const int started = mService->initialize(kKXProductPriskLayers, {});
        if (started != kKXNoError && started != kKXErrNotImplemented)
            KX_LOGGED(started);
        mClient = mService->nextPreviewSvcClientId();
        const auto tools = KXMakeShared<HostPreviewMetadataTools>(mCatalog, [this](const QString& guid) {
            const QString path = photoPathForGuid(guid);
            return !path.isEmpty() && bool(previewSettings(KXQtPath(path)));
        });
        mService->setMetadataTools(tools.get());
    }
}

HostPreviewBridge::~HostPreviewBridge()
{
    waitForRequests();
    mCaches.reset();
    mService.reset();
    KXPreviewSvc::shutdown();
    if (mSettings) {
        mSettings.reset();
        KXNDService::shutdown();
    }
}

QString HostPreviewBridge::photoPathForGuid(const QString& guid)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    if (mCatalog->readCopy(guid, 0, item.outRef()) != kKXNoError || !item)
        return {};
    return item->path().path();
}

QString HostPreviewBridge::sidecarPath(const KXQtPath& photo)
{
    const QFileInfo file(photo.path());
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(".vyn"));
}

KXSharedPtrCpp<KXNDPresetWrapper> HostPreviewBridge::sidecarSettings(const KXQtPath& photo)
{
    const QFileInfo file(photo.path());
    const QString sidecar = sidecarPath(photo);
    if (!QFileInfo::exists(sidecar))
        return {};
    KXNDServiceSidecarTools tools;
    KXNDSettingsFile* read = nullptr;
    if (tools.readSidecar(KXQtPath(sidecar), &read) != kKXNoError || !read)
        return {};
    const KXSharedPtrCpp<KXNDSettingsFile> held = KXAdopt(read);
    // Photos of one base name share the sidecar; each entry is named after its photo's file.
    KXNDPhotoSettings* entry = held->photoSettingsByName(file.fileName());
    if (!entry) {
        const QList<QString> keys = held->photoKeys();
        if (keys.size() == 1)
            entry = held->photoSettings(keys.front());
    }
    if (!entry)
        return {};
    const std::string uuid = entry->settingFor(kKXVeskPluginIDDevelop);
    KXNDPresetWrapper* record = uuid.empty() ? nullptr : held->setting(uuid);
    if (!record || !record->data() || record->corrupt())
        return {};
    // Settings that can't be read give the photo's own preview; kxhost edit keeps them aside when it next opens it.
    PCStackSettings summary;
    if (PCStackDocCtrlr::availableSettingsArchive(record->data(), _KXRectF {}, summary) != kKXNoError)
        return {};
    return KXSharedPtrCpp<KXNDPresetWrapper>::retain(record);
}

KXSharedPtrCpp<KXNDPresetWrapper> HostPreviewBridge::previewSettings(const KXQtPath& photo)
{
    KXSharedPtrCpp<KXNDPresetWrapper> settings = sidecarSettings(photo);
    // The whole archive is read, as an edit reads it: its summary may read well while the settings don't. The catalog
    // never writes the sidecar, so it stays as it is for an edit to keep aside.
    if (!settings || hostSettingsArchiveReads(settings->data()))
        return settings;
    bool said = false;
    {
        const QMutexLocker lock(&mMutex);
        said = mUnreadable.contains(photo.path());
        mUnreadable.insert(photo.path());
    }
    if (!said)
        std::fprintf(stderr,
                     "kxhost: the saved settings of %s can't be read; the sidecar %s is left as it is and the "
                     "preview shows the photo without them\n",
                     qUtf8Printable(photo.path()), qUtf8Printable(sidecarPath(photo)));
    return {};
}

int HostPreviewBridge::importSidecarSettings()
{
    if (!mSettings)
        return 0;
    int changed = 0;
    for (const KXSharedPtrCpp<KXExploreBaseItem>& item : mCatalog->model()->cache()->items(kExploreItemTypePhoto)) {
        if (item->isCloudConnectObject())
            continue;
        const KXSharedPtrCpp<KXNDPresetWrapper> sidecar = sidecarSettings(item->path());
        if (!sidecar || !sidecar->data())
            continue;
        QString guid = item->guid();
        KXSharedPtrCpp<KXNDPresetWrapper> held;
        mSettings->getSettingForPhotoCopy2(guid, held, kKXVeskPluginIDDevelop, false, false);
        if (held && held->data() && held->data()->toQByteArray() == sidecar->data()->toQByteArray())
            continue;
        KXNDPresetWrapper* copy = nullptr;
        if (sidecar->deepCopy(copy) != kKXNoError || !copy)
            continue;
        const auto record = KXSharedPtrCpp<KXNDPresetWrapper>::adopt(copy);
        record->setPluginID({kKXVeskPluginIDDevelop});
        record->setModified(QDateTime::currentDateTimeUtc());
        if (mSettings->setSettingForPhoto(item->guid(), kKXVeskPluginIDDevelop, record.get(), false, false,
                                          QStringLiteral("kxhost"))
            == kKXNoError)
            ++changed;
    }
    return changed;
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
    params->setApplyColorProfile(true);
    // The service converts each preview from the photo's own profile, whichever it is, into the sRGB that the host
    // shows and writes.
    params->setTransformsForDisplay({displayProfileName()});
    params->setThreads(1);
    if (!mSettings)
        return params;
    // A cloud photo's path is another machine's: nothing is read at it here, and its settings are those that the
    // sync brought, applied to the editable photo that the cloud gives.
    if (item->isCloudConnectObject() || key.origin() == KXExploreKey::kOriginCloudConnect) {
        QString guid = item->guid();
        KXSharedPtrCpp<KXNDPresetWrapper> synced;
        if (mSettings->getSettingForPhotoCopy2(guid, synced, kKXVeskPluginIDDevelop, false, false) == kKXNoError
            && synced && synced->data())
            params->setPhotoSettings(synced);
    } else if (const KXSharedPtrCpp<KXNDPresetWrapper> settings = previewSettings(item->path())) {
        params->setPhotoSettings(settings);
    }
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
    KXColorProfileStandardProfile profile = kKXColorProfileNone;
    params->setJobDoneCallback([&](KXPreviewSvcRunnable* runnable) {
        const QMutexLocker lock(&mutex);
        status = runnable->getError() != kKXNoError ? runnable->getError() : runnable->diskCacheStatus();
        if (!runnable->results().outputs.empty()) {
            image = runnable->results().outputs.front().image;
            profile = runnable->results().outputs.front().colorProfile;
        }
        fromCache = runnable->cacheHit();
        done = true;
        finished.wakeAll();
    });
    KX_TRY(mService->queueJob(params));
    KX_REQUIRE(params->queued(), kKXErrNotReady);
    const QMutexLocker lock(&mutex);
    while (!done)
        finished.wait(&mutex);
    // Every preview is converted into the sRGB display profile as it is made, so that one in another profile is a
    // fault of the service's, never shown in the wrong colours.
    if (status == kKXNoError && image && profile != kKXColorProfileDisplay && profile != kKXColorProfileSRGB)
        return KX_LOGGED(kKXErrBadData);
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
    const QString path = location->path().path();
    if (mCacheStatus != kKXNoError) {
        const QMutexLocker lock(&mMutex);
        mFailures.append({path, mCacheStatus});
        return kKXNoError;
    }
    params->setJobDoneCallback([this, key, path](KXPreviewSvcRunnable* runnable) {
        // A preview made and not kept in the cache is no preview of the catalog's.
        const int result = runnable->getError() != kKXNoError ? runnable->getError() : runnable->diskCacheStatus();
        // The job ends on the thread that read the photo.
        const QString refused = mRefusal.takeOnThisThread();
        invokePreviewDoneCallback(key, result);
        const QMutexLocker lock(&mMutex);
        if (result != kKXNoError || runnable->results().outputs.empty())
            mFailures.append({path, result != kKXNoError ? result : int(kKXErrFailed),
                              result == kKXErrBadData ? refused : QString()});
        --mPending;
        mDone.wakeAll();
    });
    // The preview of a photo whose file ended early shows what could be read of it and flat grey below: the job's
    // document says so once it is open, and the run says it of each such photo.
    params->addComputeStep(KXPreviewSvcParams::kComputeStepAfterLoad, false,
                           [this, path](KXPreviewSvcRunnable*, __KXDoc* doc, __KXProgress*) {
                               if (doc && KXDocGetStatus(doc) == kKXDocStatusPartiallyLoaded) {
                                   const QMutexLocker lock(&mMutex);
                                   if (std::none_of(mDamaged.begin(), mDamaged.end(),
                                                    [&](const Damage& seen) { return seen.path == path; }))
                                       mDamaged.append({path, KXDocGetDamage(doc)});
                               }
                               return int(kKXNoError);
                           });
    {
        const QMutexLocker lock(&mMutex);
        ++mPending;
    }
    const int status = mService->queueJob(params);
    if (status != kKXNoError || !params->queued()) {
        const QMutexLocker lock(&mMutex);
        --mPending;
        mFailures.append({path, status != kKXNoError ? status : int(kKXErrNotReady)});
        return KX_LOGGED(status != kKXNoError ? status : int(kKXErrNotReady));
    }
    return kKXNoError;
}

QList<HostPreviewBridge::Damage> HostPreviewBridge::damaged()
{
    const QMutexLocker lock(&mMutex);
    return mDamaged;
}

QList<HostPreviewBridge::Failure> HostPreviewBridge::waitForRequests()
{
    const QMutexLocker lock(&mMutex);
    while (mPending > 0)
        mDone.wait(&mMutex);
    return mFailures;
}

int HostPreviewBridge::waitForRequests(__KXProgress* progress, QList<Failure>& failures)
{
    failures.clear();
    {
        const QMutexLocker lock(&mMutex);
        while (mPending > 0 && !KXProgressGetCancel(progress))
            mDone.wait(&mMutex, kCancelTurnMs);
        if (mPending == 0) {
            failures = mFailures;
            return kKXNoError;
        }
    }
    // The queue drops the client's waiting jobs without a word and stops its running ones, each of which reports its
    // end before it leaves the queue: once the client has no job there, no report is still to come.
    mService->clearProcessingByClient(mClient);
    while (mService->getNumQueuedJobsByClient(mClient) > 0)
        QThread::msleep(kCancelTurnMs);
    const QMutexLocker lock(&mMutex);
    mPending = 0;
    return kKXErrCancelled;
}

QString HostPreviewBridge::displayProfileName()
{
    return CFStringToQString(kKXColorProfileDisplayNameSRGB);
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
    KX_TRY(mCacheStatus);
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
    // A preview counts only when it was made with the settings that the photo has now.
    QString settingsRef;
    if (mSettings) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (mCatalog->readCopy(key, 0, item.outRef()) == kKXNoError && item)
            if (const KXSharedPtrCpp<KXNDPresetWrapper> settings = previewSettings(item->path()))
                settingsRef = KXImageCache::buildCacheRef({settings->uuid()});
    }
    int type = 0;
    int origin = 0;
    return cache->sizeExists(KXPreviewSvcParams::makeDiskCachePKFromExploreKey(key), {mSize, mSize}, settingsRef,
                             displayProfileName(), type, origin);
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

int HostPreviewBridge::getSettingsCopy(const KXExploreKey& key, KXNDPresetWrapper*& settings)
{
    settings = nullptr;
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(mCatalog->readCopy(key, 0, item.outRef()));
    KX_REQUIRE(item, kKXErrNotFound);
    KXSharedPtrCpp<KXNDPresetWrapper> found = sidecarSettings(item->path());
    if (!found)
        return kKXErrNotFound;
    settings = found.detach();
    return kKXNoError;
}

void HostPreviewBridge::hasPreviewData(const KXExploreKey& key, int, bool& result)
{
    result = hasPreview(key);
}
