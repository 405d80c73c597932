/*
 * Keeps quick masks by key in two layers, a small map in memory and a LevelDB store, and makes a
 * mask when neither has it. `aiQuickMaskCopy` is the centre: it tries memory, then disk, then the
 * model, and stores what it made; a background job does its work by calling it. Rotation replaces
 * what is kept, and catalog messages delete it. Each layer has its own mutex, held for single
 * steps, while a lock per key covers longer sequences. The store is lent out as a shared pointer,
 * so closing it means waiting until the last operation lets go.
 */
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/KXLevelDBUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFData.h"

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <QElapsedTimer>
#include <QThread>

namespace {

const QString kDatabaseFolder = QStringLiteral("AIQuickMask-Cache");
// `saveAIQuickMask` tests for this prefix, so changing it here changes both the keys that are
// built and the keys that stay off the disk.
const QString kModelIDPrefix = QStringLiteral("model-id");
const QString kJobType = QStringLiteral("make_aiquickmask_async");
/// The catalog's least interval between two deliveries to the manager.
constexpr int kListenIntervalMs = 1000;
constexpr int kJobPriority = 100;
/// Changes made by these writers keep the mask, for they turn it themselves or don't touch the pixels.
const QString kUserRotate = QStringLiteral("user_rotate");
const QString kDocSave = QStringLiteral("KXCoreStackDocSave");

// The slice only points into `key`, which must outlive the database call. That is why callers hold
// the UTF-8 bytes in a named local instead of passing a temporary.
leveldb::Slice keySlice(const QByteArray& key)
{
    return {key.constData(), size_t(key.size())};
}

} // namespace

// A new item counts as just used. The time is UTC, so a change of time zone or daylight saving
// can't reorder the items when the oldest is sought.
KXAIQuickMaskMgrItem::KXAIQuickMaskMgrItem(KXSharedPtrCpp<KXAIQuickMask> mask)
    : mAIQuickMask(std::move(mask))
    , mLastUse(QDateTime::currentDateTimeUtc())
{
}

void KXAIQuickMaskCreateParams::setOptimalImage(KXCoreImage* image)
{
    mOptimalImage = KXSharedPtrCpp<KXCoreImage>::retain(image);
}

void KXAIQuickMaskCreateParams::setProgress(__KXProgress* progress)
{
    mProgress = KXSharedPtrC<__KXProgress>::retain(progress);
}

// The job hands on no mask: the callback gets the job, with its parameters and status, and finds
// the mask through the manager under the key. The status is set before the callback runs, and the
// reference returned by the manager is held until the callback is over, then released.
void KXAIQuickMaskMgrJob::run()
{
    KXAIQuickMask* mask = nullptr;
    mError = KXAIQuickMaskMgr::sharedInstance()->aiQuickMaskCopy(mParams, mask);
    const auto held = KXSharedPtrCpp<KXAIQuickMask>::adopt(mask);
    if (mParams.hasDoneCB())
        mParams.doneCB()(this);
}

KXAIQuickMaskMgr* KXAIQuickMaskMgr::sharedInstance()
{
    // Never destroyed: background jobs and the catalog's bus may still call it while the process ends.
    static KXAIQuickMaskMgr* const manager = new KXAIQuickMaskMgr;
    return manager;
}

KXAIQuickMaskMgr::~KXAIQuickMaskMgr() = default;

// For example, the ID "abc" gives "model-id-abc", which `saveAIQuickMask` recognises by its start
// and doesn't write.
QString KXAIQuickMaskMgr::createModelIDKey(const QString& modelID)
{
    return QStringLiteral("%1-%2").arg(kModelIDPrefix, modelID);
}

// Start and end.

int KXAIQuickMaskMgr::startup(KXBackgroundTaskMgr* backgroundTaskMgr, const QString& productName)
{
    KXQtPath path(KXQtPathUtils::getUserAppDataPathForProduct(productName, {}, true), true);
    path.append(kDatabaseFolder, true);
    return startupAt(backgroundTaskMgr, path);
}

int KXAIQuickMaskMgr::startupAt(KXBackgroundTaskMgr* backgroundTaskMgr, const KXQtPath& path)
{
    QMutexLocker lock(&mMutex);
    mBackgroundTaskMgr = backgroundTaskMgr;
    if (mBackgroundTaskMgr) {
        mBackgroundTaskMgr->makeClientID(mClientID);
        mBackgroundTaskMgr->setClientConfig(mClientID, _KXBackgroundTaskMgrClientConfig {1});
    }
    const int status = openDatabase(path);
    // The manager listens only once the store is open. When opening fails, no listener is added
    // and the status goes back to the caller.
    if (status == kKXNoError) {
        if (const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef())
            service->addListener(this, kListenIntervalMs);
    }
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXAIQuickMaskMgr::shutdown()
{
    QMutexLocker lock(&mMutex);
    // Takes down in the reverse order of startup: first the source of change messages, then the
    // store they would delete from.
    if (const KXSharedPtrCpp<KXExploreService> service = KXExploreService::sharedInstanceAddRef())
        service->removeListener(this, true);
    return closeDatabase();
}

int KXAIQuickMaskMgr::openDatabase(const KXQtPath& path)
{
    // A repeated startup must first let go of the earlier store and wait for it to close, as
    // LevelDB lets a database be open only once at a time.
    closeDatabase();
    leveldb::Options options;
    options.create_if_missing = true;
    // LevelDB then checks its data more strictly and reports corruption early. The caller sees a
    // failed open or read instead of damaged content.
    options.paranoid_checks = true;
    std::unique_ptr<leveldb::DB> opened;
    const leveldb::Status status = KXLevelDBUtils::open(options, path, KXLevelDBUtils::kDatabaseIntentCache, opened);
    if (!status.ok() || !opened) {
        KXLogUTF8("KXAIQuickMaskMgr::openDatabase(%s): %s", qUtf8Printable(path.toString()), status.ToString().c_str());
        return kKXErrDatabase;
    }
    // `closeDatabase` has already emptied `mDB`, so the assignment below destroys no earlier
    // store. If it did, the deleter would ask for this same mutex while it is held here.
    QMutexLocker lock(&mDatabaseMutex);
    // The store closes on the thread of the last operation that lets it go, which wakes a waiting `closeDatabase`.
    mDB = std::shared_ptr<leveldb::DB>(opened.release(), [this](leveldb::DB* db) {
        // The slow part, closing the files, happens before the mutex is taken, so `database()`
        // isn't blocked meanwhile. The flag falls only afterwards, so a waiter never goes on while
        // the files are still open.
        delete db;
        QMutexLocker closed(&mDatabaseMutex);
        mStoreOpen = false;
        mStoreClosed.wakeAll();
    });
    mStoreOpen = true;
    mDatabasePath = path;
    return kKXNoError;
}

int KXAIQuickMaskMgr::closeDatabase()
{
    std::shared_ptr<leveldb::DB> closing;
    {
        QMutexLocker lock(&mDatabaseMutex);
        // From here `database()` returns null, so no new operation can start on this store. The
        // pointer is moved out under the mutex but released outside it, because the deleter takes
        // the mutex itself and would deadlock.
        closing.swap(mDB);
    }
    closing.reset();
    // Operations that took the store before it was withdrawn finish their reads and writes with it. It is closed
    // only once the last of them lets it go: until then neither a new startup nor another process could open it.
    QMutexLocker lock(&mDatabaseMutex);
    // If no operation held the store, the reset above has already run the deleter and nothing is
    // waited for; the same goes when no store was ever opened. Otherwise the wait gives up the
    // mutex so that the deleter can take it, and the loop tests the flag again after a wake-up
    // without cause.
    while (mStoreOpen)
        mStoreClosed.wait(&mDatabaseMutex);
    return kKXNoError;
}

std::shared_ptr<leveldb::DB> KXAIQuickMaskMgr::database() const
{
    QMutexLocker lock(&mDatabaseMutex);
    // The copy is a share in the store: as long as an operation keeps it, the database stays open
    // and `closeDatabase` waits. Keep it in a local for one operation only.
    return mDB;
}

// The masks in memory.

KXSharedPtrCpp<KXAIQuickMask> KXAIQuickMaskMgr::recentsFind(const QString& key)
{
    QMutexLocker lock(&mRecentsMutex);
    const auto found = mRecents.find(key);
    if (found == mRecents.end())
        return {};
    found->second.setLastUse(QDateTime::currentDateTimeUtc());
    // The reference is taken while the mutex is held. Another thread may drop the entry right
    // afterwards, and the caller's mask must survive that.
    return KXSharedPtrCpp<KXAIQuickMask>::retain(found->second.aiQuickMask());
}

void KXAIQuickMaskMgr::recentsAdd(const QString& key, KXAIQuickMask* mask)
{
    QMutexLocker lock(&mRecentsMutex);
    // A key that is already present keeps its old mask and its old time; `recentsReplace` is the
    // way to exchange one.
    const auto [added, inserted] = mRecents.try_emplace(key, KXSharedPtrCpp<KXAIQuickMask>::retain(mask));
    if (!inserted || mRecents.size() <= kMaxRecents)
        return;
    // The least recently used goes; among equal times, the first in key order. The clock counts milliseconds, so
    // a mask just added can share its time with the oldest: it is never the one that goes, or the mask just made
    // would be lost from memory at once.
    auto oldest = mRecents.end();
    for (auto entry = mRecents.begin(); entry != mRecents.end(); ++entry) {
        if (entry == added)
            continue;
        if (oldest == mRecents.end() || entry->second.lastUse() < oldest->second.lastUse())
            oldest = entry;
    }
    // There is always something to erase: the map is over its limit here, so it has entries
    // besides the new one. With 14 masks held, a 15th is added, the oldest of the other 14 goes,
    // and 14 remain.
    mRecents.erase(oldest);
}

// Only exchanges a mask that memory holds. For a key that isn't there nothing is added, and a
// later lookup reads the record from disk.
void KXAIQuickMaskMgr::recentsReplace(const QString& key, KXAIQuickMask* mask)
{
    QMutexLocker lock(&mRecentsMutex);
    const auto found = mRecents.find(key);
    if (found == mRecents.end())
        return;
    found->second.setAIQuickMask(KXSharedPtrCpp<KXAIQuickMask>::retain(mask));
    found->second.setLastUse(QDateTime::currentDateTimeUtc());
}

void KXAIQuickMaskMgr::recentsRemove(const QString& key)
{
    QMutexLocker lock(&mRecentsMutex);
    mRecents.erase(key);
}

size_t KXAIQuickMaskMgr::recentsCount() const
{
    QMutexLocker lock(&mRecentsMutex);
    return mRecents.size();
}

bool KXAIQuickMaskMgr::recentsContains(const QString& key) const
{
    QMutexLocker lock(&mRecentsMutex);
    return mRecents.count(key) != 0;
}

// Making and keeping masks.

int KXAIQuickMaskMgr::aiQuickMaskCopy(const KXAIQuickMaskCreateParams& params, KXAIQuickMask*& out)
{
    out = nullptr;
    const QString key = params.key();
    // Held to the end, model run included. A second caller with the same key waits here and then
    // finds the first one's mask in memory, while callers with other keys go on.
    const KXQtKeyedMutexLocker keyLock(&mKeyLocks, key);
    const bool store = !key.isEmpty() && params.addToRecentsAndSave();

    // Memory is asked even when the result isn't to be stored; disk only when it is. An empty key
    // finds nothing, since no path adds one to the map.
    KXSharedPtrCpp<KXAIQuickMask> mask = recentsFind(key);
    if (!mask && store) {
        KX_TRY(loadAIQuickMaskCopy(key, mask));
        if (mask)
            KXLogUTF8("KXAIQuickMaskMgr: Loaded AIQuickMask from disk: %s", qUtf8Printable(key));
    }
    if (!mask) {
        auto made = KXSharedPtrCpp<KXAIQuickMask>::adopt(new KXAIQuickMask);
        KXSharedPtrCpp<KXCoreImage> image = KXSharedPtrCpp<KXCoreImage>::retain(params.optimalImage());
        // The callback is a fallback for a caller that set no image, and is reached only after
        // memory and disk had no mask, so a hit saves rendering it. The image it returns is owned
        // here.
        if (!image && params.createOptimalImageCB()) {
            KXCoreImage* created = nullptr;
            KX_TRY(params.createOptimalImageCB()(created));
            image = KXSharedPtrCpp<KXCoreImage>::adopt(created);
        }
        KX_REQUIRE(image, kKXErrBadData);
        // For text only the size of the image counts: the map is set up from its extent and the
        // model isn't run.
        if (params.text()) {
            KX_TRY(made->initializeFromRect(KXRectFToKXRectISQ(image->extent())));
        } else {
            QElapsedTimer timer;
            timer.start();
            KX_TRY(made->initializeFromImage(image.get(), params.inferencePriorityBias(), params.progress()));
            KXLogUTF8("KXAIQuickMaskMgr: Generating AIQuickMask for: %s Time: %lld", qUtf8Printable(key),
                      qint64(timer.elapsed()));
        }
        if (store) {
            // Memory comes before disk. If the write fails, the caller gets the error and no mask,
            // but the next call with this key finds the mask in memory.
            recentsAdd(key, made.get());
            KX_TRY(saveAIQuickMask(key, made.get()));
        }
        mask = std::move(made);
    }
    out = mask.detach();
    return kKXNoError;
}

int KXAIQuickMaskMgr::makeAIQuickMaskAsync(KXAIQuickMaskCreateParams& params)
{
    // Blocks while another operation holds this key's lock, for instance while its mask is being
    // made.
    const KXQtKeyedMutexLocker keyLock(&mKeyLocks, params.key());
    KX_REQUIRE(mBackgroundTaskMgr, kKXErrNotReady);
    const auto jobParams = KXMakeShared<KXBackgroundTaskMgrJobParams>();
    jobParams->setAsync(true);
    jobParams->setCancellable(false);
    jobParams->setName(QStringLiteral("%1 - %2").arg(kJobType, params.key()));
    jobParams->setJobType(kJobType);
    jobParams->setThreads(QThread::idealThreadCount());
    jobParams->setPriority(kJobPriority);
    jobParams->setClientID(mClientID);
    jobParams->setProgressPresentation(kKXBackgroundTaskProgressPresentationHidden);
    // The manager of tasks gets an empty callback; completion is reported by the job itself
    // through `doneCB`.
    jobParams->setCallback(
        [](IKXBackgroundTaskMgrImplementation*, int, const QList<KXBackgroundTaskProgressError>&) {});
    // The job copies the parameters, so the caller may change or drop its own once this returns.
    const auto job = KXSharedPtrCpp<KXAIQuickMaskMgrJob>::adopt(new KXAIQuickMaskMgrJob(params));
    int jobID = 0;
    return KX_LOGGED(mBackgroundTaskMgr->addJob(job.get(), jobParams.get(), jobID));
}

int KXAIQuickMaskMgr::saveAIQuickMask(const QString& key, KXAIQuickMask* mask)
{
    // Tested before the store is fetched, so these keys succeed even when no store is open.
    if (key.startsWith(kModelIDPrefix))
        return kKXNoError;
    const std::shared_ptr<leveldb::DB> db = database();
    KX_REQUIRE(db, kKXErrFailed);
    KX_REQUIRE(!key.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mask, kKXErrBadParam);
    CFDataPtr record;
    KX_TRY(mask->createCompressedData(record.outRef()));
    const QByteArray recordKey = key.toUtf8();
    leveldb::WriteBatch batch;
    batch.Put(keySlice(recordKey),
              leveldb::Slice(reinterpret_cast<const char*>(record->bytes()), size_t(record->length())));
    leveldb::WriteOptions options;
    // The write returns only after the data has been flushed to storage, so a finished save
    // survives a crash of the machine, at the price of a slower call.
    options.sync = true;
    KX_REQUIRE(db->Write(options, &batch).ok(), kKXErrRecord);
    return kKXNoError;
}

int KXAIQuickMaskMgr::loadAIQuickMaskCopy(const QString& key, KXSharedPtrCpp<KXAIQuickMask>& out)
{
    out.reset();
    const std::shared_ptr<leveldb::DB> db = database();
    KX_REQUIRE(db, kKXErrFailed);
    KX_REQUIRE(!key.isEmpty(), kKXErrBadParam);
    const QByteArray recordKey = key.toUtf8();
    std::string value;
    const leveldb::Status status = db->Get(leveldb::ReadOptions(), keySlice(recordKey), &value);
    // A missing record is no error: `out` stays null and the caller decides whether to make the
    // mask.
    if (status.IsNotFound())
        return kKXNoError;
    KX_REQUIRE(status.ok(), kKXErrRecord);
    const CFDataPtr record = __CFData::make(value.data(), CFIndex(value.size()));
    auto mask = KXSharedPtrCpp<KXAIQuickMask>::adopt(new KXAIQuickMask);
    // A record that doesn't decompress is a miss: the mask is made again and its record replaced, instead of the
    // photo failing for as long as the record stays.
    if (KX_LOGGED(mask->initializeFromCompressedData(record.get())) != kKXNoError)
        return kKXNoError;
    recentsAdd(key, mask.get());
    out = std::move(mask);
    return kKXNoError;
}

int KXAIQuickMaskMgr::clearQuickMask(const QString& key)
{
    // Waits for a mask in the making under this key. It is stored first and then removed here, so
    // it can't reappear after the clearing.
    const KXQtKeyedMutexLocker keyLock(&mKeyLocks, key);
    recentsRemove(key);
    if (const std::shared_ptr<leveldb::DB> db = database()) {
        const QByteArray recordKey = key.toUtf8();
        leveldb::WriteOptions options;
        options.sync = true;
        db->Delete(options, keySlice(recordKey));
    }
    return kKXNoError;
}

int KXAIQuickMaskMgr::createRotated(const QString& key, const KXCoreRotateParams& params, KXAIQuickMask* mask,
                                    KXAIQuickMask*& out)
{
    out = nullptr;
    KX_REQUIRE(mask, kKXErrNoObject);
    KXAIQuickMask* turned = nullptr;
    KX_TRY(mask->createRotated(params, turned));
    auto rotated = KXSharedPtrCpp<KXAIQuickMask>::adopt(turned);
    // Turning is done without the lock, which covers only the exchange in memory and on disk.
    // Without a key the turned mask goes to the caller alone.
    if (!key.isEmpty()) {
        const KXQtKeyedMutexLocker keyLock(&mKeyLocks, key);
        recentsReplace(key, rotated.get());
        KX_TRY(saveAIQuickMask(key, rotated.get()));
    }
    out = rotated.detach();
    return kKXNoError;
}

int KXAIQuickMaskMgr::rotateAIQuickMask(const QString& key, const KXCoreRotateParams& params)
{
    if (key.isEmpty())
        return kKXNoError;
    KXSharedPtrCpp<KXAIQuickMask> mask;
    {
        // The lock must end with this block, because `createRotated` takes the same key's lock
        // itself. A mask loaded from disk enters memory here, which lets `recentsReplace` find it.
        const KXQtKeyedMutexLocker keyLock(&mKeyLocks, key);
        mask = recentsFind(key);
        if (!mask)
            KX_TRY(loadAIQuickMaskCopy(key, mask));
    }
    if (!mask)
        return kKXNoError;
    KXAIQuickMask* rotated = nullptr;
    KX_TRY(createRotated(key, params, mask.get(), rotated));
    const auto released = KXSharedPtrCpp<KXAIQuickMask>::adopt(rotated);
    return kKXNoError;
}

void KXAIQuickMaskMgr::message(const std::vector<_KXExploreServiceChange>& changes)
{
    for (const _KXExploreServiceChange& change : changes) {
        bool clear = false;
        if (change.message == kExploreChangeRemove)
            clear = change.itemType == kExploreItemTypePhoto;
        else if (change.message == kExploreChangeUpdate) {
            // The orientation hint decides before the file hint is looked at. An update with both
            // hints and the reason "user_rotate" keeps the mask; one with the file hint alone
            // clears it, whatever the reason.
            if (change.hint & kExploreHintOrientationChanged)
                clear = change.reason != kUserRotate && change.reason != kDocSave;
            else
                clear = (change.hint & kExploreHintFileSystemChanged) != 0;
        }
        if (clear)
            KX_LOGGED(clearQuickMask(change.guid));
    }
}
