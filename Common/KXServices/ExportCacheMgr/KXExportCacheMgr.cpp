/*
 * Puts one image cache behind a process-wide object, keyed by photo ID and using one fixed type
 * and origin. initialize() must run first: until it has opened the cache, saving and reading
 * return an error, while invalidating, purging and settings messages do nothing. Saving hands a
 * command to the cache's write queue, so a render may not be readable the moment the call returns.
 * Reading gives an image, and the document form wraps that same image. Settings messages lead back
 * to invalidatePhoto(), which drops the render of the photo they name.
 */
#include "Common/KXServices/ExportCacheMgr/KXExportCacheMgr.h"

#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"

#include <QMutex>

namespace {

constexpr int kFullType = 3;
constexpr int kCompositeOrigin = 3;

QMutex sInstanceMutex;
KXExportCacheMgr* sInstance = nullptr;

/// The photo that a settings message concerns, on services whose messages name one.
template <class Message>
QString photoOf(const Message& message)
{
    // The test has to sit in a template: only for a dependent type does a missing member select
    // the else branch instead of failing to compile.
    if constexpr (requires { message.photoGuid; })
        return message.photoGuid;
    else
        return {};
}

template <class Service, class Listener>
void removeSettingsListener(Service* service, Listener* listener)
{
    if constexpr (requires { service->removeListener(listener); })
        service->removeListener(listener);
}

} // namespace

KXExportCacheMgr* KXExportCacheMgr::sharedInstance()
{
    // The lock covers both the test and the creation, so two first callers cannot each make an
    // instance.
    const QMutexLocker lock(&sInstanceMutex);
    if (!sInstance)
        sInstance = new KXExportCacheMgr;
    return sInstance;
}

KXExportCacheMgr::~KXExportCacheMgr()
{
    // Set only at the end of a successful initialize(), so a manager that never joined the bus
    // does not ask for the settings service.
    if (mListening) {
        if (const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef())
            removeSettingsListener(settings.get(), static_cast<Listener*>(this));
    }
}

int KXExportCacheMgr::initialize(CFStringRef productName, int sizeMB)
{
    const KXQtPath folder = KXQtPathUtils::getUserAppDataPathForProductPath(productName);
    KX_REQUIRE(sizeMB > 0, kKXErrBadParam);
    KXQtPath root = folder;
    root.setFolder(true);
    root.append("ExportCache", true);
    KXQtPath files = root;
    files.append("Files", true);
    KXQtPath database = root;
    database.append("Database.db", true);
    // The list puts the parent before its children. Database.db is a folder too and is created in
    // the same way as Files.
    for (const KXQtPath& path : {root, files, database}) {
        if (!path.exists())
            KX_TRY(KXQtPathUtils::createFolder(path));
    }
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setImageFormatType(kKXImageFormatJPEG);
    params->setLocation(files);
    params->setDatabaseLocation(database);
    // Megabytes to bytes: 512 becomes 536,870,912. Widening before the shift matters, as 2048
    // would already overflow an int.
    params->setQuota(uint64_t(sizeMB) << 20);
    // After the image cache manager has shut down there is none to open a cache, as without a settings service.
    KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance();
    KX_REQUIRE(manager, kKXErrMemory);
    KX_TRY(manager->getCacheCopy(params, mCache));
    const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    KX_REQUIRE(settings, kKXErrMemory);
    // The listener is added after mCache is filled, so a message that arrives at once finds a
    // cache to work on.
    settings->addListener(static_cast<Listener*>(this));
    mListening = true;
    return kKXNoError;
}

int KXExportCacheMgr::saveCachedImage(const QString& photoID, __KXImage* image, __KXColorProfile*, const _KXRect&)
{
    KX_REQUIRE(mCache, kKXErrFailed);
    KX_REQUIRE(image, kKXErrNoObject);
    KXSharedPtrCpp<KXImageCacheWriteCmd> command = KXMakeShared<KXImageCacheWriteCmd>();
    command->mKey = photoID;
    command->setImage(image);
    command->mType = kFullType;
    command->mOrigin = kCompositeOrigin;
    // This labels the pixels and converts nothing; copyCachedDoc() gives its document the same
    // profile.
    command->mAssignedProfile = kKXColorProfileProPhoto22;
    command->mLargestPossible = false;
    command->mDroppable = false;
    // The call waits while the cache is paused, and success means queued, not written.
    return KX_LOGGED(mCache->scheduleWrite(command));
}

int KXExportCacheMgr::copyCachedImage(const QString& photoID, __KXProgress* progress, KXSharedPtrC<__KXImage>& image)
{
    image.reset();
    KX_REQUIRE(mCache, kKXErrFailed);
    KXImageCacheReadRequest request;
    request.initialize(photoID, kFullType, kCompositeOrigin, {}, {});
    KXImageCacheResult result;
    KX_TRY(mCache->readCopy(request, progress, result));
    // A miss is a success without an image, so callers must test the image as well as the status.
    if (!result.image)
        return kKXNoError;
    if (KXImageGetDepth(result.image) == 16) {
        image = std::move(result.image);
        return kKXNoError;
    }
    KX_TRY(KXImageConvertToDepth(result.image, 16, image.out()));
    return kKXNoError;
}

int KXExportCacheMgr::copyCachedDoc(const QString& photoID, __KXProgress* progress, KXSharedPtrC<__KXDoc>& doc)
{
    doc.reset();
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    KXSharedPtrC<__KXImage> image;
    KX_TRY(copyCachedImage(photoID, progress, image));
    if (!image)
        return kKXNoError;
    const _KXRect bounds = KXImageGetBounds(image);
    KXDocPtr created = KXDocCreateWithParams(bounds, kKXColorSpaceTypeRGB, KXImageGetDepth(image),
                                             KXImageGetNumPlanes(image), kKXDensityUnitsPerInch, 72, 72);
    KX_REQUIRE(created, kKXErrMemory);
    __KXLayer* layer = KXDocAddLayerParams(created, CFSTR("export"), bounds, KXImageGetTransparency(image) != 0);
    KX_REQUIRE(layer, kKXErrMemory);
    KXLayerSetImage(layer, image);
    KXDocSetColorProfile(created, profile);
    KXDocSetCompositeImage(created, image);
    // doc stays null until the document is complete, so a failure on the way hands out nothing.
    doc = std::move(created);
    return kKXNoError;
}

bool KXExportCacheMgr::cachedSizeExists(const QString& photoID, const _KXSize& size)
{
    if (!mCache)
        return false;
    int type = 0;
    int origin = 0;
    // The empty user reference and display match what saveCachedImage() leaves unset.
    return mCache->sizeExists(photoID, size, {}, {}, type, origin);
}

int KXExportCacheMgr::getCachedSize(const QString& photoID, _KXSize& size)
{
    KX_REQUIRE(mCache, kKXErrFailed);
    // A photo without a render gives success too, with size reset by the cache, so callers must
    // look at the size itself.
    mCache->getSize(photoID, {}, {}, size);
    return kKXNoError;
}

void KXExportCacheMgr::invalidatePhoto(const QString& photoID)
{
    // There is no status to return, so a failed removal shows only in the log.
    if (mCache)
        KX_LOGGED(mCache->remove(photoID, kFullType, QString()));
}

int KXExportCacheMgr::purge(__KXProgress* progress)
{
    return mCache ? mCache->purge(progress) : kKXNoError;
}

void KXExportCacheMgr::message(const std::vector<KXNDServiceMsg>& messages)
{
    if (!mCache)
        return;
    for (const KXNDServiceMsg& message : messages) {
        const QString photo = photoOf(message);
        // Messages that name no photo leave the cache as it is.
        if (!photo.isEmpty())
            invalidatePhoto(photo);
    }
}
