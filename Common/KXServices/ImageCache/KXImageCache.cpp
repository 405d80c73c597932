/*
 * Stores images as files on disk, each described by a database record, and reads them back. Key,
 * type, user reference and display together identify a record; its ID gives the file's name and
 * subfolder, and is also what gets locked while the file is read or written. A write saves the
 * file first and its record second, so a failed save leaves the old record. Scheduled writes
 * travel as commands through the image cache manager, and a command's write() ends in the same
 * write() that direct callers use. init() must come first: it opens the database and settles the
 * size total that writes adjust when there is a quota.
 */
#include "Common/KXServices/ImageCache/KXImageCache.h"

#include "Common/KXServices/ImageCache/KXImageCacheKinds.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

using Entry = KXImageCacheDatabase::Entry;

namespace {

int64_t now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString twoDecimals(double ms)
{
    return QString::number(ms, 'f', 2);
}

double elapsedMS(const QElapsedTimer& timer)
{
    // Nanoseconds to milliseconds with the fraction kept: 1,234,567 ns gives 1.234567, which is
    // logged as 1.23.
    return double(timer.nsecsElapsed()) / 1e6;
}

/// Holds an entry's ID lock for its scope.
class IDLock {
public:
    // The caller takes the lock first and then builds this. The unlock call runs at scope exit, so
    // an early return through KX_REQUIRE or KX_TRY cannot leave an ID locked.
    IDLock(std::function<void()> unlock)
        : mUnlock(std::move(unlock))
    {
    }
    ~IDLock() { mUnlock(); }

private:
    std::function<void()> mUnlock;
};

int64_t fileSize(const KXQtPath& path)
{
    const QFileInfo info(path.path());
    // -1 tells a missing file from an empty one, whose size is 0; write() treats a negative size
    // as a failure.
    return info.exists() ? info.size() : -1;
}

} // namespace

// Requests and results

void KXImageCacheReadRequest::initialize(const QString& newKey, int newType, int newOrigin, QString newUserRef,
                                         const QString& newDisplay)
{
    key = newKey;
    type = newType;
    origin = newOrigin;
    userRef = std::move(newUserRef);
    display = newDisplay;
}

void KXImageCacheReadRequest::initialize(const QString& newKey, QString newUserRef)
{
    initialize(newKey, 0, 0, std::move(newUserRef), {});
}

void KXImageCacheWriteRequest::initialize(const QString& newKey, QString newUserRef, __KXImage* newImage,
                                          const QJsonObject& newOptionalData)
{
    key = newKey;
    userRef = std::move(newUserRef);
    // The request holds a reference of its own, so the caller may release the image while the
    // request lives.
    image = KXRetainC(newImage);
    optionalData = newOptionalData;
}

// readCopy() calls this before it looks anything up, so a miss or a failure cannot show values
// from an earlier read.
void KXImageCacheResult::reset()
{
    image.reset();
    doc.reset();
    origin = 0;
    assignedProfile = KXColorProfileStandardProfile(0);
    display.clear();
    optionalData = {};
}

// Queued writes

void KXImageCacheWriteCmd::setCache(KXImageCache* cache)
{
    // The reference keeps the cache alive for as long as the command waits in a queue.
    mCache = KXRetain(cache);
}

void KXImageCacheWriteCmd::setImage(__KXImage* image)
{
    mImage = KXRetainC(image);
    // The origin is taken now, not when the write runs, so a later change to the image's origin
    // does not alter what gets recorded.
    mImageOrigin = image ? KXImageGetBounds(image).origin() : _KXPoint {0, 0};
}

uint64_t KXImageCacheWriteCmd::memoryKB() const
{
    if (!mImage)
        return 0;
    // A signed 32-bit count of the pixel bytes: an image of 2 GiB or more of pixel data is outside the design.
    const auto bytes = int32_t(uint32_t(KXImageGetRowBytes(mImage)) * uint32_t(KXImageGetHeight(mImage)));
    // The shift gives whole kilobytes, rounded down: 32,000 bytes a row by 4,000 rows is
    // 128,000,000 bytes, or 125,000 KB.
    return uint64_t(int64_t(bytes >> 10));
}

int KXImageCacheWriteCmd::write()
{
    // A command without a key or a cache has nothing to store and counts as done, not as failed.
    if (mKey.isEmpty() || !mCache)
        return kKXNoError;
    KXImageCacheWriteRequest request;
    request.key = mKey;
    request.image = KXRetainC(mImage.get());
    request.type = mType;
    request.origin = mOrigin;
    request.userRef = mUserRef;
    request.display = mDisplay;
    request.largestPossible = mLargestPossible;
    request.assignedProfile = mAssignedProfile;
    request.imageOrigin = mImageOrigin;
    // Without this flag write() would take the origin from the image's bounds and ignore the one
    // noted in setImage().
    request.hasImageOrigin = true;
    request.format = mFormat;
    request.optionalData = mOptionalData;
    return mCache->write(request, mProgress);
}

// Set-up

KXImageCache::KXImageCache(KXImageCacheParams* params)
    : mParams(KXRetain(params))
    , mDatabase(std::make_unique<KXImageCacheDatabase>())
{
    mLogParams.level = 0;
    mLogParams.flags = 1;
}

KXImageCache::~KXImageCache()
{
    mStopRequested = true;
    {
        // A waiter that tests the flag under this mutex cannot slip between its test and its sleep
        // and so miss the wake.
        const std::lock_guard lock(mQuotaMutex);
        mQuotaCondition.notify_all();
    }
    // The thread must have ended before the totals are stored and the members go away. For a
    // thread that was not started this returns at once.
    wait();
    // A store read from a copy keeps what the disk holds: nothing is stored or purged on the way out.
    if (mDatabase->isOpen() && mDatabase->readOnlyReason() == kKXNoError) {
        KX_LOGGED(writeMetaData());
        if (mParams && mParams->purgeOnExit())
            KX_LOGGED(purge(nullptr));
        // Only now is the stored total right: a cache that ends without this recounts at its next opening.
        KX_LOGGED(mDatabase->setOpenMarker(false));
    }
}

// Opens the database, settles the totals and then marks the store as open. The status of the
// totals is returned only at the end, so a cache that could not settle them still marks its
// opening and starts its thread, yet reports the failure.
int KXImageCache::init()
{
    KX_REQUIRE(mParams, kKXErrNoObject);
    KX_REQUIRE(!mParams->location().isEmpty(), kKXErrBadParam);
    KX_REQUIRE(!mParams->databaseLocation().isEmpty(), kKXErrBadParam);
    KX_TRY(mDatabase->open(mParams->databaseLocation()));
    // The marker has to be read before it is set further down, or each opening would look like one
    // that follows an unclean end.
    KX_TRY(mDatabase->openMarkerExists(mUncleanOpen));
    int status = kKXNoError;
    if (mUncleanOpen && mDatabase->readOnlyReason() == kKXNoError) {
        // The last process to have the cache open never stored its totals: they are counted again from the files. A
        // store that refuses writes takes what it holds, since a recount corrects it.
        status = recount();
    } else {
        status = loadMetaData();
    }
    KX_LOGGED(status);
    // A store that refuses writes is only read: it marks no opening, and nothing prunes it.
    if (mDatabase->readOnlyReason() != kKXNoError)
        return status;
    KX_TRY(mDatabase->setOpenMarker(true));
    // With a quota of 0 the thread does not start, and write() does not adjust the total either.
    if (mParams->quota() != 0)
        start();
    return status;
}

void KXImageCache::setParams(KXImageCacheParams* params)
{
    if (params != mParams.get())
        mParams = KXRetain(params);
}

void KXImageCache::setDebugLogging(const KXQtLog::LogParams& params)
{
    mLogParams = params;
    mLogParams.name = "KXImageCache";
}

void KXImageCache::pause()
{
    // Pauses nest: after two calls, scheduled writes wait until the second resume(). Direct calls
    // of write() do not look at the count.
    ++mPauseCount;
}

void KXImageCache::resume()
{
    {
        // The count drops under the mutex, so a caller in scheduleWrite() that has just found the
        // cache paused is already asleep when the notification comes and cannot miss it.
        const std::lock_guard lock(mPauseMutex);
        --mPauseCount;
    }
    mPauseCondition.notify_all();
}

void KXImageCache::stop()
{
    // The flag goes up before the wake; the other way round, the thread could wake, see no request
    // and go back to sleep.
    mStopRequested = true;
    {
        const std::lock_guard lock(mQuotaMutex);
        mQuotaCondition.notify_all();
    }
    if (isRunning())
        wait();
}

int KXImageCache::sync()
{
    return writeMetaData();
}

void KXImageCache::incrementTotalSize(uint64_t bytes)
{
    mTotalSize += bytes;
}

void KXImageCache::decrementTotalSize(uint64_t bytes)
{
    // Never below zero: a total that wrapped round would count as far over any quota.
    uint64_t current = mTotalSize.load();
    // A failed exchange reloads current, so the subtraction is worked out again from the fresh
    // total. Taking 300 from 100 stores 0.
    while (!mTotalSize.compare_exchange_weak(current, current >= bytes ? current - bytes : 0)) {}
}

int KXImageCache::loadMetaData()
{
    KXImageCacheDatabase::MetaData data {"size", "entries", 0, 0};
    int status = mDatabase->readMetaData(data);
    if (status == kKXNoError) {
        // The stored numbers are signed; a negative one becomes 0 here instead of wrapping to a
        // huge unsigned total.
        mTotalSize = uint64_t(std::max<int64_t>(data.size, 0));
        mEntryCount = uint32_t(std::max(data.entries, 0));
    }
    // A size of 0 is counted afresh from the entries, since data starts at 0 and a read that
    // filled in nothing would look the same.
    if (status != kKXNoError || data.size == 0)
        status = mDatabase->computeTotals(mTotalSize, mEntryCount);
    return status;
}

int KXImageCache::writeMetaData()
{
    KXImageCacheDatabase::MetaData data {"size", "entries", int64_t(mTotalSize.load()), int32_t(mEntryCount)};
    return KX_LOGGED(mDatabase->writeMetaData(data));
}

int KXImageCache::setPersistentKey(const QString& key)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    return mDatabase->setPersistentKey(key);
}

int KXImageCache::persistentKeyExists(const QString& key, bool& exists)
{
    exists = false;
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    return mDatabase->persistentKeyExists(key, exists);
}

// Names and paths

QString KXImageCache::makeID(const KXQtPath& path)
{
    // Paths that the platform tells apart must have IDs of their own.
    const QString text = kKXPathCaseSensitivity == Qt::CaseInsensitive ? path.path().toLower() : path.path();
    // The digest gives a name of fixed length, 32 hex digits, however long the path is.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString KXImageCache::buildCacheRef(const std::vector<std::string>& parts)
{
    QStringList texts;
    for (const std::string& part : parts)
        texts << QString::fromStdString(part);
    // Empty parts keep their place: "a", "" and "b" give a##b.
    return texts.join('#');
}

// Works out a path and creates nothing. The subfolder is the first binSize() characters of the ID,
// which spreads the files over several folders: with a bin size of 2, the ID ab12 in JPEG becomes
// ab/ab12.jpg under the location. ensureSubfolderExists() cuts the ID in the same way, and the two
// must stay in step.
int KXImageCache::makePathFromID(const QString& id, KXImageFormatType format, const QString& extension,
                                 KXQtPath& path) const
{
    KX_REQUIRE(mParams, kKXErrNoObject);
    KX_REQUIRE(!id.isEmpty(), kKXErrBadParam);
    path = mParams->location();
    path.setFolder(true);
    path.append(id.left(mParams->binSize()), true);
    QString name;
    switch (int(format)) {
    case kKXImageFormatJPEG: name = id + ".jpg"; break;
    case kKXImageFormatTIFF: name = id + ".tif"; break;
    case kKXImageFormatRAW:
        // A raw file is named with its own extension, so without one there is no name to build.
        KX_REQUIRE(!extension.isEmpty(), kKXErrNotImplemented);
        name = id + "." + extension;
        break;
    case kKXImageFormatDNG: name = id + ".dng"; break;
    case kKXImageFormatKXPhoto: name = id + ".kxphoto"; break;
    case kKXImageFormatHEIC: name = id + ".heic"; break;
    case kKXImageCacheFormatJXL: name = id + ".jxl"; break;
    default: return KX_LOGGED(kKXErrNotImplemented);
    }
    path.append(name);
    return kKXNoError;
}

// KXImageFormatSaveDoc() takes a document, so the image is wrapped in one as its single layer. doc
// may already be set when a later step fails; callers must go by the status.
int KXImageCache::createDocForSave(__KXImage* image, KXDocPtr& doc)
{
    const _KXRect bounds = KXImageGetBounds(image);
    const KXColorSpaceType space = KXImageGetColorSpaceType(image);
    doc = KXDocCreateWithParams(bounds, space, KXImageGetDepth(image), KXImageGetNumPlanes(image), kKXDensityUnitsNone,
                                72, 72);
    KX_REQUIRE(doc, kKXErrNoObject);
    KXLayerPtr layer
        = KXLayerCreateWithParams(nullptr, space, KXImageGetDepth(image), bounds, KXImageGetTransparency(image) != 0);
    KX_REQUIRE(layer, kKXErrNoObject);
    KXLayerSetImage(layer, image);
    KX_TRY(KXDocAddLayer(doc, layer));
    return kKXNoError;
}

KXImageFormatType KXImageCache::formatOf(const Entry& entry) const
{
    // An entry without a recorded format follows the current default, so the path worked out for
    // it depends on the parameters in force.
    return entry.format != kKXImageFormatUnknown ? entry.format : mParams->imageFormatType();
}

int KXImageCache::makePath(const QString& key, int type, int origin, const QString& userRef, const QString& display,
                           KXQtPath& path)
{
    path.clear();
    Entry entry;
    KX_TRY(mDatabase->findEntry(key, type, userRef, display, entry));
    // An absent entry, or one of another origin, gives success with an empty path; callers must
    // test the path.
    if (entry.exists && (origin == kKXImageCacheOriginDefault || origin == entry.origin))
        KX_TRY(makePathFromID(entry.id, formatOf(entry), entry.ext, path));
    return kKXNoError;
}

int KXImageCache::ensureSubfolderExists(const QString& id)
{
    KX_REQUIRE(mParams, kKXErrNoObject);
    const QString name = id.left(mParams->binSize());
    {
        // The mutex is not held during mkpath(). Two threads may then create the same folder at
        // once, which does no harm, as mkpath() also succeeds on a folder that exists.
        const QMutexLocker lock(&mSubfolderMutex);
        if (mKnownSubfolders.contains(name))
            return kKXNoError;
    }
    const QString folder = mParams->location().path() + "/" + name;
    // A failure shows in the file write that follows.
    if (QDir().mkpath(folder)) {
        const QMutexLocker lock(&mSubfolderMutex);
        // Only a folder that mkpath() reported as present is remembered, so after a failure the
        // next write tries again.
        mKnownSubfolders.insert(name);
    }
    return kKXNoError;
}

// Work on one entry's file takes turns, while other IDs go ahead. The lock is not recursive: a
// thread that asks again for an ID it already holds waits for ever.
void KXImageCache::lockCacheFile(const QString& id)
{
    const QMutexLocker lock(&mLockedIDsMutex);
    while (mLockedIDs.contains(id))
        mLockedIDsCondition.wait(&mLockedIDsMutex);
    mLockedIDs.insert(id);
}

void KXImageCache::unlockCacheFile(const QString& id)
{
    const QMutexLocker lock(&mLockedIDsMutex);
    mLockedIDs.remove(id);
    // Waiters for different IDs share this condition. Waking just one could pick a thread whose ID
    // is still locked and leave the right one asleep.
    mLockedIDsCondition.wakeAll();
}

bool KXImageCache::belongsToKey(const KXImageCacheDatabase::Iterator& cursor, const QString& key,
                                const Entry& entry) const
{
    // Builds the full database key from the wanted key and the entry's own parts and compares it
    // with the cursor's. Callers skip a record that fails this and walk on, so a match may still
    // follow it.
    return cursor.currentKey() == KXImageCacheDatabase::makeKey(key, entry.type, entry.userRef, entry.display);
}

void KXImageCache::elapsedLog(int level, const char* text, double ms) const
{
    KXQtLog::log(level, mLogParams, QString(text).arg(twoDecimals(ms)));
}

// Queries

bool KXImageCache::entryExists(const QString& key, int type, const QString& userRef, const QString& display)
{
    Entry entry;
    // A database failure reads as absent. findEntry() can also succeed without a match, hence the
    // test of exists.
    return mDatabase->findEntry(key, type, userRef, display, entry) == kKXNoError && entry.exists;
}

bool KXImageCache::entryExists(const QString& key, int type, int origin, const QString& userRef, const QString& display)
{
    Entry entry;
    return mDatabase->findEntry(key, type, userRef, display, entry) == kKXNoError && entry.exists
        && entry.origin == origin;
}

bool KXImageCache::entryExists(const QString& key, int type, const std::vector<int>& origins, const QString& userRef,
                               const QString& display)
{
    Entry entry;
    // An empty list of origins matches nothing.
    return mDatabase->findEntry(key, type, userRef, display, entry) == kKXNoError && entry.exists
        && std::find(origins.begin(), origins.end(), entry.origin) != origins.end();
}

bool KXImageCache::sizeExists(const QString& key, const _KXSize& size, const QString& userRef, const QString& display,
                              int& type, int& origin)
{
    type = 0;
    origin = 0;
    if (!mDatabase)
        return KX_LOGGED(kKXErrNoObject) == kKXNoError;
    KXImageCacheDatabase::Iterator cursor;
    if (KX_LOGGED(mDatabase->seek(key, cursor)) != kKXNoError)
        return false;
    Entry walked;
    while (mDatabase->next(cursor, walked)) {
        if (!belongsToKey(cursor, key, walked))
            continue;
        Entry entry;
        // The full entry is read only for records that pass the key test.
        if (KX_LOGGED(mDatabase->readEntry(cursor, entry)) != kKXNoError)
            return false;
        if (entry.userRef != userRef || entry.display != display)
            continue;
        // Too small means short in both directions by more than the tolerance. With a tolerance of
        // 2, an entry of 1000 x 500 fails a request for 1200 x 800 but passes one for 1200 x 500.
        // An entry marked largestPossible passes at whatever size it has.
        const bool tooSmall = size.width - mSizeTolerance > entry.width && size.height - mSizeTolerance > entry.height;
        if (entry.largestPossible || !tooSmall) {
            type = entry.type;
            origin = entry.origin;
            return true;
        }
    }
    return false;
}

// Gives the size of the first entry with this user reference and display, whatever its type and
// origin. A miss and a database failure both return false with size reset.
bool KXImageCache::getSize(const QString& key, const QString& userRef, const QString& display, _KXSize& size)
{
    size = {};
    KXImageCacheDatabase::Iterator cursor;
    if (mDatabase->seek(key, cursor) != kKXNoError)
        return false;
    Entry walked;
    while (mDatabase->next(cursor, walked)) {
        if (!belongsToKey(cursor, key, walked))
            continue;
        Entry entry;
        if (mDatabase->readEntry(cursor, entry) != kKXNoError)
            return false;
        if (entry.userRef == userRef && entry.display == display) {
            size = {entry.width, entry.height};
            return true;
        }
    }
    return false;
}

// Adds to refs without clearing it, so calls for several keys can gather into one set. Several
// entries with the same reference count once.
int KXImageCache::userRefs(const QString& key, std::set<QString>& refs)
{
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(key, cursor));
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        if (belongsToKey(cursor, key, entry))
            refs.insert(entry.userRef);
    }
    return kKXNoError;
}

// Reads

int KXImageCache::readCopy(const KXImageCacheReadRequest& request, __KXProgress* progress, KXImageCacheResult& result)
{
    QElapsedTimer timer;
    timer.start();
    result.reset();
    KX_REQUIRE(mDatabase, kKXErrNoObject);
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(request.key, cursor));
    Entry entry;
    bool found = false;
    while (mDatabase->next(cursor, entry)) {
        if (!belongsToKey(cursor, request.key, entry))
            continue;
        // The default origin accepts whatever the entry has. A request for a proxy also accepts a
        // Rawlix entry, but a request for Rawlix does not accept a proxy.
        const bool originMatches
            = request.origin == kKXImageCacheOriginDefault || request.origin == entry.origin
           || (request.origin == kKXImageCacheOriginProxy && entry.origin == kKXImageCacheOriginRawlix);
        // A display of * takes the first entry that fits otherwise, and result.display then tells
        // the caller which display that was.
        if (entry.exists && entry.type == request.type && entry.userRef == request.userRef
            && (entry.display == request.display || request.display == "*") && originMatches) {
            found = true;
            break;
        }
    }
    // A miss returns success with an empty result, so callers must test result.image.
    if (!found)
        return kKXNoError;
    KXQtPath path;
    KX_TRY(makePathFromID(entry.id, formatOf(entry), entry.ext, path));

    KXDocPtr doc;
    int status = kKXNoError;
    {
        // The lock keeps a write of the same entry from replacing the file during the load. It is
        // dropped once the document is open, because what follows works on that document alone.
        lockCacheFile(entry.id);
        const IDLock unlock([&] { unlockCacheFile(entry.id); });
        // These are filled in before the load, so they can be set although no image comes back.
        result.origin = entry.origin;
        result.assignedProfile = entry.assignedProfile;
        result.display = entry.display;
        result.optionalData = entry.optionalData;
        const CFURLPtr url = path.url();
        KX_REQUIRE(url, kKXErrNoObject);
        KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
        KX_REQUIRE(options, kKXErrNoObject);
        KXImageFormatOptionsSetLoad16Bit(options, false);
        KXImageFormatOptionsSetAddTransparency(options, mParams->addTransparency());
        KXImageFormatOptionsSetNoMetaData(options, true);
        KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatGetComposite);
        options->dataSourceType = kKXImageDataSourceMemory;
        if (request.threadCount > 0)
            KXImageFormatOptionsSetThreadCount(options, request.threadCount);
        __KXDoc* opened = nullptr;
        status = KXImageFormatCreateDocFromFile(url, progress, options, &opened);
        // Adopting takes over the reference that the loader handed out, so it is released on each
        // way out, the failing one included.
        doc = KXDocPtr::adopt(opened);
    }
    if (status != kKXNoError || !doc)
        return status;
    result.image = KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc));
    // The two dumps stand on either side of the origin change, so comparing the files shows what
    // restoreImageOrigin() did.
    if (request.dumpImages && result.image) {
        const QString base = QString("KXImageCache_%1_%2_").arg(request.key, request.userRef);
        KXImageFormatDumpImageUTF8(result.image, (base + "before_restore_origin").toUtf8().constData());
    }
    restoreImageOrigin(result.image, entry.hasImageOrigin, entry.imageOrigin);
    if (request.dumpImages && result.image) {
        const QString base = QString("KXImageCache_%1_%2_").arg(request.key, request.userRef);
        KXImageFormatDumpImageUTF8(result.image, (base + "after_restore_origin").toUtf8().constData());
    }
    elapsedLog(2, "read() time: %1 ms.\n", elapsedMS(timer));
    return kKXNoError;
}

int KXImageCache::readCopy(const QString& key, int type, int origin, QString userRef, const QString& display,
                           __KXProgress* progress, __KXImage*& image, int& originOut,
                           KXColorProfileStandardProfile& profile, QString& displayOut)
{
    // The outputs are cleared first, so a caller that ignores the status sees no stale pointer.
    image = nullptr;
    originOut = 0;
    profile = KXColorProfileStandardProfile(0);
    displayOut.clear();
    KXImageCacheReadRequest request;
    request.initialize(key, type, origin, std::move(userRef), display);
    KXImageCacheResult result;
    const int status = readCopy(request, progress, result);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // The caller takes over the reference and must release it. It is null after a miss, although
    // the status is success.
    image = result.image.detach();
    originOut = result.origin;
    profile = result.assignedProfile;
    displayOut = result.display;
    return kKXNoError;
}

int KXImageCache::readCopy(const QString& key, int type, int origin, QString userRef, const QString& display,
                           __KXProgress* progress, __KXImage*& image, int& originOut,
                           KXColorProfileStandardProfile& profile)
{
    QString displayOut;
    return readCopy(key, type, origin, std::move(userRef), display, progress, image, originOut, profile, displayOut);
}

int KXImageCache::readCopy(const QString& key, int type, int origin, QString userRef, __KXProgress* progress,
                           __KXImage*& image, int& originOut, KXColorProfileStandardProfile& profile)
{
    // An empty display asks for entries stored without one; it does not act like * and match the
    // others.
    return readCopy(key, type, origin, std::move(userRef), QString(), progress, image, originOut, profile);
}

// Hands back the whole document instead of its image. Matching is stricter than in the request
// form: the display must be equal, with no meaning for *, and a request for a proxy does not
// accept a Rawlix entry.
int KXImageCache::readCopy(const QString& key, int type, int origin, QString userRef, const QString& display,
                           __KXProgress* progress, __KXImageFormatOptions* callerOptions, __KXDoc*& docOut,
                           int& originOut, KXColorProfileStandardProfile& profile)
{
    QElapsedTimer timer;
    timer.start();
    docOut = nullptr;
    originOut = 0;
    profile = KXColorProfileStandardProfile(0);
    KX_REQUIRE(mDatabase, kKXErrNoObject);
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->seek(key, cursor));
    Entry entry;
    bool found = false;
    while (mDatabase->next(cursor, entry)) {
        if (belongsToKey(cursor, key, entry) && entry.exists && entry.type == type && entry.userRef == userRef
            && entry.display == display && (origin == kKXImageCacheOriginDefault || entry.origin == origin)) {
            found = true;
            break;
        }
    }
    if (!found)
        return kKXNoError;
    KXQtPath path;
    KX_TRY(makePathFromID(entry.id, formatOf(entry), entry.ext, path));
    // Unlike in the request form, the lock is held until the method returns, so it also covers the
    // change of origin.
    lockCacheFile(entry.id);
    const IDLock unlock([&] { unlockCacheFile(entry.id); });
    originOut = entry.origin;
    profile = entry.assignedProfile;
    const CFURLPtr url = path.url();
    KX_REQUIRE(url, kKXErrNoObject);
    KXImageFormatOptionsPtr options;
    // The caller's options are used directly, not copied, so the settings made below stay changed
    // in the caller's object after the return.
    if (callerOptions)
        options = KXRetainC(callerOptions);
    else
        options = KXImageFormatOptionsCreate();
    KX_REQUIRE(options, kKXErrNoObject);
    // This has to be read before the preview types are set below, or the caller's own choice would
    // be lost.
    const bool wantsPreviews = (options->previewTypes & kKXImageFormatCompositePreview) != 0;
    KXImageFormatOptionsSetLoadGPUData(options, true);
    options->alwaysLoadComposite = true;
    // For type 5 the depth, transparency and metadata settings stay as the options came in.
    if (type != 5) {
        KXImageFormatOptionsSetLoad16Bit(options, false);
        KXImageFormatOptionsSetAddTransparency(options, mParams->addTransparency());
        KXImageFormatOptionsSetNoMetaData(options, true);
        KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatGetComposite);
    }
    KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatCompositePreview);
    __KXDoc* opened = nullptr;
    int status = kKXNoError;
    if (wantsPreviews) {
        KXImageFormatOptionsSetPreviewTypes(options, 1540);
        status = KXImageFormatGetPreviews2(url, options, progress, &opened);
    } else {
        status = KXImageFormatCreateDocFromFile(url, progress, options, &opened);
    }
    KXDocPtr doc = KXDocPtr::adopt(opened);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    if (doc)
        restoreImageOrigin(KXDocGetCompositeOrFirstLayerImage(doc), entry.hasImageOrigin, entry.imageOrigin);
    // The caller takes over the reference and must release it.
    docOut = doc.detach();
    elapsedLog(2, "read() time: %1 ms.\n", elapsedMS(timer));
    return kKXNoError;
}

// An entry that recorded an origin has it put back. Without one, the origin is popped from the
// image's stash, and only where the stash differs from the current origin, so an image that is
// already in place is left alone.
void KXImageCache::restoreImageOrigin(__KXImage* image, bool present, _KXPoint origin)
{
    if (!image)
        return;
    if (present) {
        KXImageAdjustOrigin(image, origin);
        return;
    }
    const _KXPoint stashed = KXImageGetOriginStash(image);
    const _KXPoint current = KXImageGetBounds(image).origin();
    if (stashed.x != current.x || stashed.y != current.y)
        KXImagePopOrigin(image);
}

// Writes

int KXImageCache::write(const KXImageCacheWriteRequest& request, __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    KX_REQUIRE(!request.key.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(request.image, kKXErrBadParam);
    KX_REQUIRE(mParams, kKXErrNoObject);
    // A store that refuses writes is turned away before a file is touched, so files and records
    // stay in step.
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    const KXImageFormatType format
        = request.format != kKXImageFormatUnknown ? request.format : mParams->imageFormatType();
    __KXImage* image = request.image;
    const _KXRect bounds = KXImageGetBounds(image);
    const _KXPoint imageOrigin = request.hasImageOrigin ? request.imageOrigin : bounds.origin();

    Entry previous;
    KX_TRY(mDatabase->findEntry(request.key, request.type, request.userRef, request.display, previous));
    const KXImageFormatType previousFormat = formatOf(previous);
    // A known entry keeps its ID, so a rewrite in the same format lands on the same file.
    const QString id = previous.id.isEmpty() ? KXQtStringUtils::createUniqueID() : previous.id;

    // Held until the method returns, so readCopy() does not open this file between the save and
    // the storing of its record.
    lockCacheFile(id);
    const IDLock unlock([&] { unlockCacheFile(id); });
    KXDocPtr doc;
    KX_TRY(createDocForSave(image, doc));
    ensureSubfolderExists(id);
    KXQtPath path;
    KX_TRY(makePathFromID(id, format, previous.ext, path));
    const CFURLPtr url = path.url();
    KX_REQUIRE(url, kKXErrNoObject);
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KX_REQUIRE(options, kKXErrNoObject);
    if (format == kKXImageFormatJPEG)
        KXImageFormatOptionsSetJpegQuality(options, 80);
    if (format == kKXImageFormatTIFF)
        options->compression = kKXImageFormatCompressionLZW;
    KXImageFormatOptionsSetNoMetaData(options, true);
    if (request.threadCount > 0)
        KXImageFormatOptionsSetThreadCount(options, request.threadCount);
    // The document library writes beside the file and renames it into place: a reader or a kill never meets half
    // a file under the entry's name.
    if (const int status = KXImageFormatSaveDoc(doc, url, format, options, progress); status != kKXNoError)
        return KX_LOGGED(status);

    // Starting from the old record keeps the fields that are not set here, such as ext.
    Entry entry = previous;
    entry.exists = true;
    entry.width = bounds.width;
    entry.height = bounds.height;
    entry.origin = request.origin;
    entry.type = request.type;
    entry.userRef = request.userRef;
    entry.largestPossible = request.largestPossible != 0;
    entry.display = request.display;
    entry.assignedProfile = request.assignedProfile;
    entry.optionalData = request.optionalData;
    entry.format = format;
    entry.imageOrigin = imageOrigin;
    entry.hasImageOrigin = true;
    entry.date = now();
    entry.id = id;
    const bool quota = mParams->quota() != 0;
    // The file's size is looked up only when a quota needs the total. Replacing a 300 KB file with
    // one of 200 KB adds 200 and takes off 300, which leaves the total 100 KB lower.
    if (quota) {
        const int64_t size = fileSize(path);
        if (size < 0)
            return kKXErrFileStatus;
        entry.size = size;
        incrementTotalSize(uint64_t(entry.size));
        // A file replaced in place no longer takes its old bytes.
        if (previous.exists && previousFormat == format)
            decrementTotalSize(uint64_t(std::max<int64_t>(previous.size, 0)));
    }
    // The record must name the new file before an old one in another format is deleted below. If
    // storing it fails, the method returns here and that old file stays.
    KX_TRY(
        mDatabase->putEntry(request.key, request.type, request.userRef, request.display, entry, request.persistentKey));
    // A change of format changes the file name: going from JPEG to TIFF leaves the .jpg file
    // behind, and it is removed here. Its bytes leave the total only if the removal worked, since
    // a file still on disk still takes space.
    if (!previous.id.isEmpty() && previousFormat != format) {
        KXQtPath oldPath;
        if (makePathFromID(previous.id, previousFormat, previous.ext, oldPath) == kKXNoError
            && QFile::remove(oldPath.path()) && quota)
            decrementTotalSize(uint64_t(std::max<int64_t>(previous.size, 0)));
    }
    elapsedLog(2, "write() time: %1 ms.\n", elapsedMS(timer));
    KXQtLog::log(
        2, mLogParams,
        QString("Write cache entry type %1 size: %2x%3").arg(request.type).arg(bounds.width).arg(bounds.height));
    return kKXNoError;
}

int KXImageCache::write(const QString& key, __KXImage* image, int type, int origin, bool largestPossible,
                        const QString& userRef, KXColorProfileStandardProfile profile, const QString& display,
                        __KXProgress* progress, KXImageFormatType format)
{
    KXImageCacheWriteRequest request;
    request.key = key;
    request.image = KXRetainC(image);
    request.type = type;
    request.origin = origin;
    request.largestPossible = largestPossible;
    request.userRef = userRef;
    request.assignedProfile = profile;
    request.display = display;
    request.format = format;
    return write(request, progress);
}

int KXImageCache::write(const QString& key, __KXImage* image, int type, int origin, bool largestPossible,
                        const QString& userRef, KXColorProfileStandardProfile profile, const QString& display,
                        __KXProgress* progress)
{
    KX_REQUIRE(mParams, kKXErrNoObject);
    // The default format is looked up now and passed on, so the entry records it and does not
    // depend on a later change of the default.
    return write(key, image, type, origin, largestPossible, userRef, profile, display, progress,
                 mParams->imageFormatType());
}

// Stores bytes that are already encoded; they are not compared with the given format. The entry
// goes under an empty display, so the request form of readCopy() finds it with an empty display or
// with *.
int KXImageCache::write(const QString& key, const QByteArray& data, int type, int origin, const QString& userRef,
                        __KXProgress*, KXImageFormatType format, const QString& extension)
{
    QElapsedTimer timer;
    timer.start();
    KX_REQUIRE(!key.isEmpty() && !data.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mParams, kKXErrNoObject);
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    Entry previous;
    KX_TRY(mDatabase->findEntry(key, type, userRef, {}, previous));
    const QString id = previous.id.isEmpty() ? KXQtStringUtils::createUniqueID() : previous.id;
    lockCacheFile(id);
    const IDLock unlock([&] { unlockCacheFile(id); });
    ensureSubfolderExists(id);
    KXQtPath path;
    KX_TRY(makePathFromID(id, format, extension, path));
    // All the bytes or none: a short or failed write leaves the old file and records nothing.
    if (KXAtomicFile::write(path.path(), data) != kKXNoError)
        return KX_LOGGED(kKXErrFailed);
    Entry entry = previous;
    entry.exists = true;
    entry.origin = origin;
    entry.type = type;
    entry.userRef = userRef;
    entry.format = format;
    entry.ext = extension;
    // The bytes are the whole file, so their count is its size. It costs no file lookup and is
    // recorded even without a quota.
    entry.size = data.size();
    entry.date = now();
    entry.id = id;
    if (mParams->quota() != 0) {
        incrementTotalSize(uint64_t(entry.size));
        if (previous.exists && formatOf(previous) == format && previous.ext == extension)
            decrementTotalSize(uint64_t(std::max<int64_t>(previous.size, 0)));
    }
    KX_TRY(mDatabase->putEntry(key, type, userRef, {}, entry));
    if (!previous.id.isEmpty() && (formatOf(previous) != format || previous.ext != extension)) {
        KXQtPath oldPath;
        if (makePathFromID(previous.id, formatOf(previous), previous.ext, oldPath) == kKXNoError
            && QFile::remove(oldPath.path()) && mParams->quota() != 0)
            decrementTotalSize(uint64_t(std::max<int64_t>(previous.size, 0)));
    }
    elapsedLog(2, "write() time: %1 ms.\n", elapsedMS(timer));
    KXQtLog::log(2, mLogParams, QString("Write cache entry type %1").arg(type));
    return kKXNoError;
}

int KXImageCache::scheduleWrite(const QString& key, __KXImage* image, int type, int origin,
                                KXColorProfileStandardProfile profile, const QString& display, bool largestPossible,
                                const QString& userRef)
{
    // This form marks the write as droppable; a caller that wants otherwise uses the longer one.
    return scheduleWrite(key, image, type, origin, profile, display, largestPossible, true, userRef);
}

int KXImageCache::scheduleWrite(const QString& key, __KXImage* image, int type, int origin,
                                KXColorProfileStandardProfile profile, const QString& display, bool largestPossible,
                                bool droppable, const QString& userRef)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KX_REQUIRE(!key.isEmpty(), kKXErrBadParam);
    // adopt() takes over the reference that new created, so the command goes away when its last
    // holder lets go.
    KXSharedPtrCpp<KXImageCacheWriteCmd> command
        = KXSharedPtrCpp<KXImageCacheWriteCmd>::adopt(new KXImageCacheWriteCmd);
    command->setCache(this);
    command->mKey = key;
    command->setImage(image);
    command->mType = type;
    command->mOrigin = origin;
    command->mAssignedProfile = profile;
    command->mDisplay = display;
    command->mLargestPossible = largestPossible;
    command->mUserRef = userRef;
    command->mDroppable = droppable;
    return scheduleWrite(command);
}

int KXImageCache::scheduleWrite(KXImageCacheWriteCmd* command)
{
    // Callers build commands themselves, so the image and key are checked again here; write()
    // would quietly count a command without a key as done.
    KX_REQUIRE(command && command->mImage && !command->mKey.isEmpty(), kKXErrBadParam);
    {
        std::unique_lock lock(mPauseMutex);
        // The calling thread sleeps here during a pause, so a thread that pauses and then
        // schedules depends on another one to call resume(). A count below zero also counts as
        // running: a resume() without its pause() cancels out the next pause().
        mPauseCondition.wait(lock, [this] { return mPauseCount.load() <= 0; });
    }
    // Commands made elsewhere, as in KXExportCacheMgr, arrive without a cache. Left so, their
    // write() would return success and store nothing.
    command->setCache(this);
    KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance();
    // Without a manager there is no queue: the command is not written, and the caller learns of it
    // as a cancellation.
    if (!manager)
        return kKXErrCancelled;
    return KX_LOGGED(manager->addToWriteQueue(command));
}
