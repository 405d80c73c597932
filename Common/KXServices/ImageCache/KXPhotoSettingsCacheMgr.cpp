/*
 * Keeps computed pixels, each item named by a photo ID and a settings key, in memory and on disk.
 * A lookup goes from memory to mCache and then to mCache2026, whose hits are written into mCache
 * with a marker so that they are carried over once. The calls that read or write pixels first lock
 * the item and then work through getImageCopyImpl and putImageImpl, which take no item lock
 * themselves. A miss is no error: the call succeeds and the image is null. initialize has to open
 * the disk caches first; until then just the items in memory can be had.
 */
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"

KXPhotoSettingsCacheMgr* KXPhotoSettingsCacheMgr::sSharedInstance = nullptr;
bool KXPhotoSettingsCacheMgr::sConfigRegistered = false;
bool KXPhotoSettingsCacheMgr::sLog = false;
bool KXPhotoSettingsCacheMgr::sDebug = false;
// In megabytes of 1048576 bytes; initializeCache turns it into the quota of mCache, and 0 or less
// means no quota.
int KXPhotoSettingsCacheMgr::sPhotoSettingsCacheSize = 5000;
// Becomes the default format of the disk caches. putImageImpl names a format with every write, so
// this one doesn't decide how new items are stored.
KXImageFormatType KXPhotoSettingsCacheMgr::sPhotoSettingsCacheFileFormat = kKXImageFormatTIFF;

namespace {

const QString kBundle = QStringLiteral("photo_settings_cache");
// 64 bits wide because the product needs it: 5000 of these are 5242880000 bytes, beyond the range
// of a 32-bit integer.
constexpr uint64_t kMegabyte = 1048576;

void logLine(const QString& text)
{
    KXQtStringUtils::KXLogQString(text);
}

/// ML's masks lie below the services and reach the cache through their interface. The cache itself is made on the
/// first call, as every caller of `sharedInstance` makes it, not as the library loads.
class MaskPixelCache final : public IKXPhotoSettingsCache {
public:
    bool exists(const QString& photoID, const QString& settingsKey) override
    {
        return KXPhotoSettingsCacheMgr::sharedInstance()->exists(photoID, settingsKey);
    }
    bool path(const QString& photoID, const QString& settingsKey, KXQtPath& path) override
    {
        return KXPhotoSettingsCacheMgr::sharedInstance()->path(photoID, settingsKey, path);
    }
    int getImageCopy2(const KXPhotoSettingsCacheReadParams& params, KXPhotoSettingCachePixelsResult& result) override
    {
        return KXPhotoSettingsCacheMgr::sharedInstance()->getImageCopy2(params, result);
    }
    int makeUnique(const KXPhotoSettingsCacheReadParams& params, const QString& newPhotoID) override
    {
        return KXPhotoSettingsCacheMgr::sharedInstance()->makeUnique(params, newPhotoID);
    }
    int rotate(const KXPhotoSettingsCacheReadParams& params, const KXCoreRotateParams& rotateParams) override
    {
        return KXPhotoSettingsCacheMgr::sharedInstance()->rotate(params, rotateParams);
    }
};

MaskPixelCache sMaskPixelCache;
// Registers the object during static initialisation. The comma expression exists to give the bool
// a value, and the object has to be defined above this line, since statics of one source file are
// initialised in the order of their definitions.
const bool sMaskPixelCacheRegistered = (IKXPhotoSettingsCache::setInstance(&sMaskPixelCache), true);

} // namespace

KXPhotoSettingsCacheMgr* KXPhotoSettingsCacheMgr::sharedInstance()
{
    if (!sSharedInstance)
        sSharedInstance = new KXPhotoSettingsCacheMgr;
    return sSharedInstance;
}

KXPhotoSettingsCacheMgr::KXPhotoSettingsCacheMgr()
{
    registerConfig();
}

KXPhotoSettingsCacheMgr::~KXPhotoSettingsCacheMgr() = default;

// Loads the settings once for the process and then has the config call loadConfig again for this
// bundle. The flag is set even without a config, so a later instance doesn't try again.
void KXPhotoSettingsCacheMgr::registerConfig()
{
    if (sConfigRegistered)
        return;
    KXConfig* config = KXConfig::sharedInstance();
    loadConfig(config);
    if (config)
        config->registerCallback(kBundle, &KXPhotoSettingsCacheMgr::loadConfig);
    sConfigRegistered = true;
}

void KXPhotoSettingsCacheMgr::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    bool log = sLog;
    // This first value acts as a gate: if it can't be read, the other settings keep their values
    // too.
    if (config->valueBool(kBundle, "photo_settings_cache_log", log) != kKXNoError)
        return;
    sLog = log;
    config->valueBool(kBundle, "photo_settings_cache_debug", sDebug);
    config->valueInt(kBundle, "photo_settings_cache_size", sPhotoSettingsCacheSize);
    // Read into a plain int so that a number other than the two supported formats is dropped
    // before it can become a KXImageFormatType; the former format then stays.
    int format = sPhotoSettingsCacheFileFormat;
    config->valueInt(kBundle, "photo_settings_cache_file_format", format);
    if (format == kKXImageFormatTIFF || format == kKXImageCacheFormatJXL)
        sPhotoSettingsCacheFileFormat = KXImageFormatType(format);
}

// Without a separator, photo "a" with settings "bc" and photo "ab" with settings "c" would both
// become "abc".
QString KXPhotoSettingsCacheMgr::makeKey(const QString& photoID, const QString& settingsKey) const
{
    // The unit separator can't occur in either part, so no two items share a key.
    return photoID + QChar(0x1f) + settingsKey;
}

// Names the marker that says an item was already carried over: "p1" and "s1" give
// "photo-settings-2026:p1:s1". The markers are stored in mCache, so a change of this text would
// make items carried over earlier look new. Passing both parts to one arg call keeps a "%2" inside
// a photo ID from being replaced.
QString KXPhotoSettingsCacheMgr::make2026MigrationKey(const QString& photoID, const QString& settingsKey)
{
    return QString("photo-settings-2026:%1:%2").arg(photoID, settingsKey);
}

// Initialisation

bool KXPhotoSettingsCacheMgr::is2026(__KXProduct* product)
{
    return product && CFStringToQString(KXProductGetVersion(product)) == QLatin1String("2026");
}

bool KXPhotoSettingsCacheMgr::isMobile(__KXProduct* product)
{
    return product && KXProductGetID(product) == 17;
}

// Finds the folder under which the cache folder is placed. A mobile product uses its cache URL as
// it is, others their support URL. A null product counts as current and not mobile.
int KXPhotoSettingsCacheMgr::createRootPath(__KXProduct* product, KXQtPath& root)
{
    const bool current = !is2026(product);
    CFURLRef url = nullptr;
    if (isMobile(product)) {
        KX_TRY(KXProductGetCacheURLCopy(product, nullptr, current, &url));
        // The call hands over a reference to the URL, and adopting it releases that reference on
        // return.
        const CFURLPtr held = CFURLPtr::adopt(url);
        root = KXQtPath(CFURLToPath(held), true);
        return kKXNoError;
    }
    KX_TRY(KXProductGetSupportURLCopy(product, true, KXProductSupportType(1), nullptr, current, &url));
    const CFURLPtr held = CFURLPtr::adopt(url);
    KXQtPath path(CFURLToPath(held), true);
    // The current version's cache lies one level above its support folder, so "/A/B/" becomes
    // "/A/"; for 2026 the support folder itself is the root.
    if (current)
        path.deleteLastPathComponent();
    path.setFolder(true);
    root = path;
    return kKXNoError;
}

// Lays out one cache folder with "Files" for the images and "Database.db" for the index, then
// opens the cache through the manager. In spite of its suffix, "Database.db" is created as a
// folder.
int KXPhotoSettingsCacheMgr::createCacheAt(const KXQtPath& root, int sizeMB, KXSharedPtrCpp<KXImageCache>& holder)
{
    KXQtPath folder = root;
    folder.setFolder(true);
    folder.append(sDebug ? "PhotoSettingsCacheDebug" : "PhotoSettingsCache", true);
    KXQtPath files = folder;
    files.append("Files", true);
    KXQtPath database = folder;
    database.append("Database.db", true);
    // The order matters: the outer folder has to exist before the two that lie in it.
    for (const KXQtPath& path : {folder, files, database}) {
        if (!path.exists())
            KX_TRY(KXQtPathUtils::createFolder(path));
    }
    KXSharedPtrCpp<KXImageCacheParams> params = KXMakeShared<KXImageCacheParams>();
    params->setImageFormatType(sPhotoSettingsCacheFileFormat);
    params->setAddTransparency(false);
    params->setLocation(files);
    params->setDatabaseLocation(database);
    // With 0 or less the quota keeps its default of 0, which switches off size bookkeeping and
    // pruning. The 2026 cache is opened this way.
    if (sizeMB > 0)
        params->setQuota(uint64_t(sizeMB) * kMegabyte);
    holder.reset();
    return KXImageCacheMgr::sharedInstance()->getCacheCopy(params, holder);
}

int KXPhotoSettingsCacheMgr::createCache(__KXProduct* product, int sizeMB, KXSharedPtrCpp<KXImageCache>& holder)
{
    KXQtPath root;
    KX_TRY(createRootPath(product, root));
    return createCacheAt(root, sizeMB, holder);
}

int KXPhotoSettingsCacheMgr::initializeCache(CFStringRef productName)
{
    __KXProduct* product = KXProductGetProduct(productName, nullptr);
    __KXProduct* product2026 = KXProductGetProduct(productName, CFSTR("2026"));
    KX_TRY(createCache(product, sPhotoSettingsCacheSize, mCache));
    // The items here are of type 0, as purgeItem shows, while prune by itself accepts types 2 to
    // 4. Without this call the quota would find nothing to delete.
    mCache->setAlwaysPruneEntries();
    KXQtPath root2026;
    KX_TRY(createRootPath(product2026, root2026));
    // Tested before createCache, which would otherwise create the folders of an installation that
    // was never there. mCache2026 then stays null, and that switches the carrying over off.
    if (!root2026.exists())
        return kKXNoError;
    KX_TRY(createCache(product2026, 0, mCache2026));
    return kKXNoError;
}

int KXPhotoSettingsCacheMgr::initialize(CFStringRef productName)
{
    // Listeners are registered only after the caches have been opened without an error.
    KX_TRY(initializeCache(productName));
    return registerListeners();
}

// Reading and writing

int KXPhotoSettingsCacheMgr::canMigrate2026(const QString& photoID, const QString& settingsKey, bool& canMigrate)
{
    canMigrate = false;
    // Without both caches there is nothing to carry over or nowhere to put it, so the answer is
    // no, without an error.
    if (!mCache2026 || !mCache)
        return kKXNoError;
    bool recorded = false;
    KX_TRY(mCache->persistentKeyExists(make2026MigrationKey(photoID, settingsKey), recorded));
    // As long as the marker is recorded the old copy isn't used again, even when the item has
    // since gone from mCache.
    canMigrate = !recorded;
    return kKXNoError;
}

// Looks in memory, then on disk, then in the 2026 cache, and keeps a disk hit in memory for the
// next request. The caller holds the item's lock and has to test the image, as a miss also returns
// kKXNoError.
int KXPhotoSettingsCacheMgr::getImageCopyImpl(const QString& photoID, const QString& settingsKey,
                                              KXSharedPtrC<__KXImage>& image, QJsonObject& optionalData,
                                              int threadCount)
{
    image.reset();
    optionalData = {};
    const QString itemKey = makeKey(photoID, settingsKey);
    if (getImageMemoryCopy(itemKey, image, optionalData)) {
        if (sLog)
            logLine(
                QString("KXPhotoSettingsCacheMgr: PS Cache Item in Memory Found: %1 - %2").arg(photoID, settingsKey));
        return kKXNoError;
    }
    // Stages that keep pixels may ask before the cache was initialised; there is nothing on disk to read then.
    KX_REQUIRE(mCache, kKXErrNotReady);
    KXImageCacheReadRequest request;
    // The photo ID is the cache key and the settings key its user reference, the same split that
    // putImageImpl writes with. A change on one side alone would make every read miss.
    request.initialize(photoID, 0, 0, settingsKey, {});
    request.threadCount = threadCount;
    KXImageCacheResult result;
    const int status = mCache->readCopy(request, nullptr, result);
    // A file that has gone is a miss: the cache has dropped its record.
    if (status != kKXNoError && status != kKXErrFileNotFound)
        return KX_LOGGED(status);
    if (result.image) {
        if (sLog)
            logLine(QString("KXPhotoSettingsCacheMgr: PS Cache Item on Disk Found: %1 - %2 - Threads: %3")
                        .arg(photoID, settingsKey)
                        .arg(threadCount));
        optionalData = result.optionalData;
        // Has to come before the move in the next line, which empties result.image.
        putImageMemory(photoID, itemKey, result.image, optionalData);
        image = std::move(result.image);
        return kKXNoError;
    }
    return KX_LOGGED(getImageCopyImpl2026(photoID, settingsKey, image, optionalData, threadCount));
}

// Reads an item from the 2026 cache if it wasn't carried over before, and writes it into mCache
// with its marker. The old cache is only read here.
int KXPhotoSettingsCacheMgr::getImageCopyImpl2026(const QString& photoID, const QString& settingsKey,
                                                  KXSharedPtrC<__KXImage>& image, QJsonObject& optionalData,
                                                  int threadCount)
{
    image.reset();
    bool canMigrate = false;
    KX_TRY(canMigrate2026(photoID, settingsKey, canMigrate));
    if (canMigrate) {
        KXImageCacheReadRequest request;
        request.initialize(photoID, 0, 0, settingsKey, {});
        request.threadCount = threadCount;
        request.dumpImages = sLog;
        KXImageCacheResult result;
        const int status = mCache2026->readCopy(request, nullptr, result);
        if (status != kKXNoError && status != kKXErrFileNotFound)
            return KX_LOGGED(status);
        if (result.image) {
            if (sLog)
                logLine(QString("KXPhotoSettingsCacheMgr: PS Cache Item Found in 2026 Cache: %1 - %2 - Threads: %3")
                            .arg(photoID, settingsKey)
                            .arg(threadCount));
            optionalData = result.optionalData;
            // This also puts the item into memory. If the write fails, the call fails and the
            // image stays empty, although the old cache had it.
            KX_TRY(putImageImpl(photoID, settingsKey, result.image, optionalData,
                                make2026MigrationKey(photoID, settingsKey), threadCount));
            image = std::move(result.image);
            return kKXNoError;
        }
    }
    if (sLog)
        logLine(QString("KXPhotoSettingsCacheMgr: PS Cache Item on Disk NOT Found: %1 - %2 - Threads: %3")
                    .arg(photoID, settingsKey)
                    .arg(threadCount));
    return kKXNoError;
}

// Writes an item to disk and then keeps it in memory; the caller holds the item's lock. A null
// image is accepted and does nothing. The persistent key is the marker for items from the 2026
// cache; ordinary writes pass none.
int KXPhotoSettingsCacheMgr::putImageImpl(const QString& photoID, const QString& settingsKey, __KXImage* image,
                                          const QJsonObject& optionalData, const QString& persistentKey,
                                          int threadCount)
{
    if (!image)
        return kKXNoError;
    KX_REQUIRE(mCache, kKXErrNotReady);
    // Widened before multiplying, since large images pass the 32-bit range: 40000 rows of 60000
    // bytes are 2400000000, more than 2147483647.
    const int64_t bytes = int64_t(KXImageGetHeight(image)) * int64_t(KXImageGetRowBytes(image));
    // The uncompressed size picks the format: from sJXLMinimumUncompressedBytes upwards, that size
    // included, an item is stored as JXL, below it as TIFF.
    const KXImageFormatType format
        = uint64_t(bytes) >= sJXLMinimumUncompressedBytes ? kKXImageCacheFormatJXL : kKXImageFormatTIFF;
    if (sLog)
        logLine(QString("KXPhotoSettingsCacheMgr: Adding PS Cache Item: %1 - %2 - Threads: %3")
                    .arg(photoID, settingsKey)
                    .arg(threadCount));
    KXImageCacheWriteRequest request;
    request.key = photoID;
    request.image = KXRetainC(image);
    request.largestPossible = true;
    request.userRef = settingsKey;
    request.optionalData = optionalData;
    request.persistentKey = persistentKey;
    request.format = format;
    request.threadCount = threadCount;
    // Disk comes first, so after a failed write the memory doesn't offer pixels that the disk
    // never received.
    KX_TRY(mCache->write(request, nullptr));
    putImageMemory(photoID, makeKey(photoID, settingsKey), image, optionalData);
    return kKXNoError;
}

// Stores an image without optional data. Null is refused here with kKXErrNoObject, whereas
// putImage2 passes it on and reports success.
int KXPhotoSettingsCacheMgr::putImage(const KXPhotoSettingsCacheWriteParams& params, __KXImage* image)
{
    KX_REQUIRE(image, kKXErrNoObject);
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(makeKey(params.photoID, params.settingsKey));
    return KX_LOGGED(putImageImpl(params.photoID, params.settingsKey, image, {}, {}, params.threadCount));
}

int KXPhotoSettingsCacheMgr::putImage2(const KXPhotoSettingsCacheWriteParams& params, __KXImage* image,
                                       const QJsonObject& optionalData)
{
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(makeKey(params.photoID, params.settingsKey));
    return KX_LOGGED(putImageImpl(params.photoID, params.settingsKey, image, optionalData, {}, params.threadCount));
}

int KXPhotoSettingsCacheMgr::getImageCopy(const KXPhotoSettingsCacheReadParams& params, KXSharedPtrC<__KXImage>& image)
{
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(makeKey(params.photoID, params.settingsKey));
    QJsonObject optionalData;
    return getImageCopyImpl(params.photoID, params.settingsKey, image, optionalData, params.threadCount);
}

// Gets the item's pixels from the cache or has createPixels make them, then wraps them in a pixel
// pair. The item's lock is held all the way, createPixels included, so a second caller for the
// same item waits and can then use the stored result instead of computing it again. Other items
// aren't held up.
int KXPhotoSettingsCacheMgr::getImageCopy2(const KXPhotoSettingsCacheReadParams& params,
                                           KXPhotoSettingCachePixelsResult& result)
{
    result.image.reset();
    result.pixelPair.reset();
    result.optionalData = {};
    // Both callbacks are demanded up front, so a missing one shows at once and not just on a miss
    // or a hit.
    KX_REQUIRE(params.createPixels, kKXErrBadData);
    KX_REQUIRE(params.acceptPixels, kKXErrBadData);
    const QString itemKey = makeKey(params.photoID, params.settingsKey);
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(itemKey);
    KX_TRY(getImageCopyImpl(params.photoID, params.settingsKey, result.image, result.optionalData, params.threadCount));
    bool fromCache = false;
    if (result.image) {
        if (params.acceptPixels(result)) {
            fromCache = true;
        } else {
            // Refused pixels are cleared out completely, so that createPixels starts from an empty
            // result, as it does after a miss.
            result.image.reset();
            result.pixelPair.reset();
            result.optionalData = {};
        }
    }
    // Used for the log lines only. It reads the optional data at the time of the call, so after
    // createPixels it shows the new value; a missing "scale" gives 0.
    const auto scale = [&] {
        return QString::number(result.optionalData.value("scale").toDouble(0), 'g', QLocale::FloatingPointShortest);
    };
    if (result.image) {
        if (sLog)
            logLine(QString("KXPhotoSettingsCacheMgr: Cache Item Loaded: %1 - %2 - %3")
                        .arg(params.photoID, params.settingsKey, scale()));
    } else {
        KX_TRY(params.createPixels(result));
        if (params.storeCreated) {
            KX_TRY(putImageImpl(params.photoID, params.settingsKey, result.image, result.optionalData, {},
                                params.threadCount));
            // By now putImageImpl has put the pixels into memory under itemKey, so they count as
            // cached. Pixels that weren't stored leave fromCache false.
            fromCache = true;
        }
        if (sLog)
            logLine(QString(params.storeCreated ? "KXPhotoSettingsCacheMgr: Cache Item: %1 - %2 - %3 - Threads: %4"
                                                : "Cache Item Skipped: %1 - %2 - %3 - Threads: %4")
                        .arg(params.photoID, params.settingsKey, scale())
                        .arg(params.threadCount));
    }
    // If createPixels made no image, there is nothing to wrap, and the call still succeeds.
    if (result.image) {
        result.pixelPair.reset();
        KX_TRY(createPixelPairForPixels(itemKey, result.image, params.textureMode, params.mipmap, fromCache,
                                        result.pixelPair));
    }
    return kKXNoError;
}

int KXPhotoSettingsCacheMgr::getPixelPairCopy(const KXPhotoSettingsCacheReadParams& params,
                                              KXSharedPtrCpp<KXCorePixelPair>& pair)
{
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(makeKey(params.photoID, params.settingsKey));
    const int status = getPixelPairCopyImpl(params.photoID, params.settingsKey, params.textureMode, params.mipmap, pair,
                                            params.threadCount);
    // kKXErrNotFound is an ordinary answer here and goes back to the caller without a log entry;
    // other errors are logged.
    return status == kKXErrNotFound ? status : KX_LOGGED(status);
}

// Copies an item to another photo ID under the same settings key, with its optional data. The
// source stays, and if it isn't cached nothing is copied and the call succeeds.
int KXPhotoSettingsCacheMgr::makeUnique(const KXPhotoSettingsCacheReadParams& params, const QString& newPhotoID)
{
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(makeKey(params.photoID, params.settingsKey));
    KXSharedPtrC<__KXImage> image;
    QJsonObject optionalData;
    KX_TRY(getImageCopyImpl(params.photoID, params.settingsKey, image, optionalData, params.threadCount));
    if (image)
        KX_TRY(putImageImpl(newPhotoID, params.settingsKey, image, optionalData, {}, params.threadCount));
    return kKXNoError;
}

// Replaces an item by its rotated image under the same key. The optional data is written back
// unchanged, and an item that isn't cached is left at that.
int KXPhotoSettingsCacheMgr::rotate(const KXPhotoSettingsCacheReadParams& params,
                                    const KXCoreRotateParams& rotateParams)
{
    const KXQtKeyedMutexLocker lock = mItemLocks.locker(makeKey(params.photoID, params.settingsKey));
    KXSharedPtrC<__KXImage> image;
    QJsonObject optionalData;
    KX_TRY(getImageCopyImpl(params.photoID, params.settingsKey, image, optionalData, params.threadCount));
    if (!image)
        return kKXNoError;
    __KXImage* rotated = nullptr;
    KX_TRY(rotateParams.createRotatedImage(image, true, rotated));
    // Takes over the reference that createRotatedImage returned, so it is released on every way
    // out.
    const KXSharedPtrC<__KXImage> held = KXAdoptC(rotated);
    return KX_LOGGED(putImageImpl(params.photoID, params.settingsKey, held, optionalData, {}, params.threadCount));
}

// Finds the file of an item, first in mCache and then in the 2026 cache. The file itself is
// tested, as a record can outlive it.
bool KXPhotoSettingsCacheMgr::path(const QString& photoID, const QString& settingsKey, KXQtPath& path)
{
    path.clear();
    if (!mCache)
        return false;
    if (mCache->makePath(photoID, 0, 0, settingsKey, {}, path) == kKXNoError && !path.isEmpty() && path.exists())
        return true;
    path.clear();
    if (!mCache2026)
        return false;
    bool recorded = false;
    // An item already carried over isn't offered from the old cache, where its pixels may be out
    // of date. If the marker can't be read, the answer is also no.
    if (KX_LOGGED(mCache->persistentKeyExists(make2026MigrationKey(photoID, settingsKey), recorded)) != kKXNoError
        || recorded)
        return false;
    return mCache2026->makePath(photoID, 0, 0, settingsKey, {}, path) == kKXNoError && !path.isEmpty() && path.exists();
}

// Answers from the files on disk; the items in memory aren't asked.
bool KXPhotoSettingsCacheMgr::exists(const QString& photoID, const QString& settingsKey)
{
    KXQtPath found;
    return path(photoID, settingsKey, found);
}

int KXPhotoSettingsCacheMgr::purgeItem(const QString& photoID, const QString& settingsKey)
{
    if (!mCache)
        return kKXNoError;
    if (sLog)
        logLine(QString("KXPhotoSettingsCacheMgr: Direct Purge PS Cache Item: %1 - %2").arg(photoID, settingsKey));
    // Removes this one settings key and leaves the photo's other items. A settings key of "*"
    // would match all of the photo's items of type 0, because remove treats it as a wildcard.
    return mCache->remove(photoID, 0, settingsKey);
}

int KXPhotoSettingsCacheMgr::purge(__KXProgress* progress)
{
    {
        // The inner scope gives the memory lock back before the disk purge, which can take long.
        const QWriteLocker lock(&mMemoryLock);
        mMemoryEntries.clear();
    }
    // The 2026 cache isn't purged along with this one.
    if (mCache)
        KX_TRY(mCache->purge(progress));
    return kKXNoError;
}

// Moving the cache of an earlier installation

int KXPhotoSettingsCacheMgr::checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& needed)
{
    needed = false;
    KX_REQUIRE(tools, kKXErrBadParam);
    KXQtPath oldFolder;
    KXQtPath newFolder;
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyPhotoSettingsCacheLocationOld, oldFolder));
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyPhotoSettingsCacheLocationNew, newFolder));
    // An existing new folder means that there is nothing left to do, even if the old one is still
    // there.
    needed = oldFolder.exists() && !newFolder.exists();
    return kKXNoError;
}

int KXPhotoSettingsCacheMgr::migrateUserData(IKXUserDataMigrationTools* tools)
{
    KX_REQUIRE(tools, kKXErrBadParam);
    KXQtPath oldFolder;
    KXQtPath newFolder;
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyPhotoSettingsCacheLocationOld, oldFolder));
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyPhotoSettingsCacheLocationNew, newFolder));
    // Repeats the test of checkNeedToMigrateUserData, so a call without that check, or a second
    // call, doesn't copy over an existing cache. The old folder is copied, not moved, and remains.
    if (!oldFolder.exists() || newFolder.exists())
        return kKXNoError;
    // A failed copy is rolled back, so no half folder is left for the next start to take for a finished one.
    return KX_LOGGED(KXQtPathUtils::copyRecursive(oldFolder, newFolder));
}
