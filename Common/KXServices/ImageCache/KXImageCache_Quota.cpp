// The quota thread, pruning, purging, moving the cache's folder and recounting its totals.

#include "Common/KXServices/ImageCache/KXImageCache.h"

#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <QSet>
#include <algorithm>

using Entry = KXImageCacheDatabase::Entry;

namespace {

/// Thumbnails, Variable, Fit, Full: the order in which the entry types are offered to pruning.
constexpr int kPruneOrder[] = {1, 2, 4, 3};
// The shortest time between two quota checks, as the wait in run ends early for a stop request
// only.
constexpr auto kQuotaInterval = std::chrono::seconds(4);

// An entry together with its raw index key. The key has to be kept because the deletions come
// after the walk, when the cursor no longer stands on the record.
struct PruneCandidate {
    Entry entry;
    std::string rawKey;
};

} // namespace

// Body of the quota thread: wait, check for a stop, prune if needed, and start again.
void KXImageCache::run()
{
    while (!mStopRequested) {
        {
            // The predicate sends a wake-up without a stop request back to waiting. The scope ends
            // before manageQuota, so mQuotaMutex isn't held during a long pruning pass.
            std::unique_lock lock(mQuotaMutex);
            mQuotaCondition.wait_for(lock, kQuotaInterval, [this] { return mStopRequested.load(); });
        }
        if (mStopRequested)
            return;
        manageQuota();
    }
}

int KXImageCache::manageQuota()
{
    QElapsedTimer timer;
    timer.start();
    const uint64_t startSize = mTotalSize.load();
    int removed = 0;
    int status = kKXNoError;
    const uint64_t quota = mParams->quota();
    // A quota of 0 means no limit, and a total equal to the quota is still within it: pruning
    // starts at one byte more.
    if (quota != 0 && quota < mTotalSize.load()) {
        status = prune(kPruneOrder, 4, removed);
        KX_LOGGED(status);
    }
    KXQtLog::log(
        1, mLogParams,
        QString("KXImageCache::manageQuota() time: %1 ms.\n").arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 2));
    if (removed > 0) {
        KXQtLog::log(1, mLogParams, QString("KXImageCache::manageQuota() removed %1 files.\n").arg(removed));
        // These are decimal megabytes. A quota set as 5000 times 1048576 bytes shows up here as
        // about 5242 mb.
        KXQtLog::log(1, mLogParams,
                     QString("KXImageCache::manageQuota() start size: %1 mb     ending: %2 mb\n")
                         .arg(startSize / 1000000)
                         .arg(mTotalSize.load() / 1000000));
    }
    return status;
}

// Works in two passes under mCacheMutex: the first collects the entries that may go and clears out
// records whose files have vanished, the second deletes the oldest until the total fits the quota.
// The count in removed covers the second pass alone.
int KXImageCache::prune(const int* types, int count, int& removed)
{
    const QMutexLocker lock(&mCacheMutex);
    removed = 0;
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    const int64_t nowSeconds = QDateTime::currentSecsSinceEpoch();
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->begin(cursor));
    std::vector<PruneCandidate> candidates;
    Entry entry;
    while (mDatabase->next(cursor, entry)) {
        bool eligible = mAlwaysPruneEntries;
        // The type list is used as a set, so its order has no say in what goes first; the sort by
        // date below decides that. Entries outside types 2 to 4 become eligible through
        // mAlwaysPruneEntries alone.
        if (!eligible && types && count >= 1 && entry.type >= 2 && entry.type <= 4)
            eligible = std::find(types, types + count, entry.type) != types + count;
        // An entry dated in the current second is spared, so what has just been written isn't
        // pruned at once. Date 0 counts as oldest.
        if (!eligible || !(entry.date == 0 || entry.date < nowSeconds))
            continue;
        PruneCandidate candidate {entry, cursor.currentKey()};
        KXQtPath path;
        KX_TRY(makePathFromID(entry.id, formatOf(entry), entry.ext, path));
        const QFileInfo info(path.path());
        if (!info.exists()) {
            // Deleted behind the cache's back: its record goes, and its bytes leave the total, before any live
            // entry is pruned for them.
            decrementTotalSize(uint64_t(std::max<int64_t>(entry.size, 0)));
            KX_TRY(mDatabase->removeKey(candidate.rawKey));
            continue;
        }
        // A record without a usable size takes the size of its file, so that the sort and the
        // subtraction below have a real number.
        if (candidate.entry.size < 1)
            candidate.entry.size = info.size();
        candidates.push_back(std::move(candidate));
    }
    // Oldest first and, within the same second, largest first, which reaches the quota with fewer
    // deletions. Entries of (date 20, size 5), (10, 3) and (10, 8) are tried as (10, 8), (10, 3),
    // (20, 5).
    std::stable_sort(candidates.begin(), candidates.end(), [](const PruneCandidate& a, const PruneCandidate& b) {
        if (a.entry.date != b.entry.date)
            return a.entry.date < b.entry.date;
        return a.entry.size > b.entry.size;
    });
    if (mStopRequested)
        return kKXNoError;
    int status = kKXNoError;
    for (const PruneCandidate& candidate : candidates) {
        // The total is read again before each deletion. With a quota of 100, a total of 130 and
        // files of 20, 15 and 10, it falls to 110 and then 95, and the third file stays.
        if (mParams->quota() >= mTotalSize.load() || mStopRequested)
            break;
        KXQtPath path;
        KX_TRY(makePathFromID(candidate.entry.id, formatOf(candidate.entry), candidate.entry.ext, path));
        if (path.isEmpty())
            continue;
        if (mLogParams.level >= 1 && mLogParams.filter(1, mLogParams))
            KXQtLog::log(1, mLogParams, "KXImageCache Pruning: ", path.baseName());
        // A file that is already gone is no reason to keep its record: it would stay counted for ever.
        if (QFile::remove(path.path()) || !QFileInfo::exists(path.path())) {
            decrementTotalSize(uint64_t(std::max<int64_t>(candidate.entry.size, 0)));
            KX_TRY(mDatabase->removeKey(candidate.rawKey));
            ++removed;
        }
    }
    return status;
}

// Empties the cache by its folders, not by its records, so files that no record names go as well.
// The index and the total are reset only after the whole walk; if progress reports an error, they
// stay, and recount later drops the records whose files are gone.
int KXImageCache::purge(__KXProgress* progress)
{
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    QElapsedTimer timer;
    timer.start();
    const QDir location(mParams->location().path());
    const QStringList names = location.entryList();
    const QMutexLocker lock(&mCacheMutex);
    int status = kKXNoError;
    bool complete = false;
    bool staged = false;
    if (progress) {
        const CFStringPtr title = CFStringPtr::retain(KXLocaleGetString(CFSTR("Removing Files")));
        status = KXProgressDoProgressBeginNextStage(progress, CFStringToQString(title), names.size());
        staged = status == kKXNoError;
    }
    if (status == kKXNoError) {
        int position = 0;
        for (const QString& name : names) {
            // Other items in the location, which don't look like the cache's own subfolders, are
            // left alone.
            if (name == "." || name == ".." || !isCacheSubFolder(name))
                continue;
            QDir folder(location.filePath(name));
            for (const QString& file : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                const QString path = folder.filePath(file);
                // A file that can't be deleted is given up after mRemoveRetries attempts, and the
                // walk goes on with the next.
                for (int attempt = 0; attempt < mRemoveRetries; ++attempt) {
                    if (QFile::remove(path))
                        break;
                    QThread::msleep(mRemoveRetryDelayMS);
                }
            }
            if (progress) {
                status = KXProgressDoProgressUpdateStage(progress, position++);
                if (status != kKXNoError)
                    break;
            }
        }
        complete = status == kKXNoError;
    }
    if (complete) {
        mTotalSize = 0;
        status = KX_LOGGED(mDatabase->purge());
        // The cache is still open in this process.
        KX_LOGGED(mDatabase->setOpenMarker(true));
    }
    // A stage that was begun is ended even when the purge broke off; one that failed to begin
    // isn't.
    if (staged)
        KXProgressDoProgressEndStage(progress);
    KXQtLog::log(1, mLogParams,
                 QString("KXImageCache::cleanup() time: %1 ms.\n").arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 2));
    KXLog("Disk cache purge complete.");
    return status;
}

// Moves the folder of image files; the database location in the parameters doesn't change. The
// previews, the manager's write queue and this cache are paused while the files are on their way.
// Both services may be null, which is why each is tested before its pause and again before its
// resume.
int KXImageCache::moveLocation(const KXQtPath& newLocation, __KXProgress* progress)
{
    if (const int refused = mDatabase->readOnlyReason(); refused != kKXNoError)
        return refused;
    const std::shared_ptr<KXPreviewSvc> previews = KXPreviewSvc::instance();
    if (previews)
        previews->pause();
    KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance();
    if (manager)
        manager->pause();
    pause();

    const KXQtPath oldLocation = mParams->location();
    int status = kKXNoError;
    // On one volume the folder can simply be moved. Across volumes it is copied, and the old
    // folder is deleted only once the copy has succeeded, so a failed copy doesn't cost the files.
    if (oldLocation.volume() == newLocation.volume()) {
        status = KXQtPathUtils::moveFile(oldLocation, newLocation);
    } else {
        if (!newLocation.exists())
            status = KXQtPathUtils::createFolder(newLocation);
        if (status == kKXNoError)
            status = KXQtPathUtils::copyRecursive(oldLocation, newLocation, progress);
        if (status == kKXNoError && oldLocation.exists())
            status = KXQtPathUtils::deleteItem(oldLocation);
    }
    KX_LOGGED(status);

    if (manager)
        manager->resume();
    if (previews)
        previews->resume();
    resume();
    // After a failure the parameters go on naming the old folder.
    if (status == kKXNoError) {
        KXQtPath moved = newLocation;
        moved.setFolder(true);
        mParams->setLocation(moved);
        {
            const QMutexLocker lock(&mSubfolderMutex);
            // Subfolders remembered from the old folder say nothing about the new one.
            mKnownSubfolders.clear();
        }
        KXLog("Cache location moved.");
    }
    return status;
}

// Brings index, files and totals back into agreement: records without a file go, wrong sizes are
// corrected, files without a record are deleted, and the totals are set from what is left.
int KXImageCache::recount()
{
    const QMutexLocker lock(&mCacheMutex);
    QSet<QString> named; ///< Files that a record names.
    uint64_t total = 0;
    uint32_t count = 0;
    KXImageCacheDatabase::Iterator cursor;
    KX_TRY(mDatabase->begin(cursor));
    Entry entry;
    // Changes are gathered during the walk and applied after it, so the index isn't altered under
    // the cursor.
    std::vector<std::string> vanished;
    std::vector<std::pair<std::string, Entry>> resized;
    while (mDatabase->next(cursor, entry)) {
        KXQtPath path;
        if (makePathFromID(entry.id, formatOf(entry), entry.ext, path) != kKXNoError)
            continue;
        const QFileInfo info(path.path());
        if (!info.exists()) {
            vanished.push_back(cursor.currentKey());
            continue;
        }
        // The file is noted before the exists test: an entry marked as not existing isn't counted,
        // yet its file is kept from the sweep below.
        named.insert(info.absoluteFilePath());
        if (!entry.exists)
            continue;
        // With a quota of 0 there is no size bookkeeping, so recorded sizes are left as they are.
        if (mParams->quota() != 0 && entry.size != info.size()) {
            entry.size = info.size();
            resized.emplace_back(cursor.currentKey(), entry);
        }
        total += uint64_t(std::max<int64_t>(entry.size, 0));
        ++count;
    }
    for (const std::string& key : vanished)
        KX_TRY(mDatabase->removeKey(key));
    for (auto& [key, changed] : resized)
        KX_TRY(mDatabase->putEntryAt(key, changed));
    // Files that no record names: written but never recorded, or left half-written by a kill.
    const QDir location(mParams->location().path());
    for (const QString& name : location.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!isCacheSubFolder(name))
            continue;
        const QDir folder(location.filePath(name));
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!named.contains(file.absoluteFilePath()))
                QFile::remove(file.absoluteFilePath());
        }
    }
    mTotalSize = total;
    mEntryCount = count;
    return writeMetaData();
}
