// The memory cache of preview entries: lookups, accounting, trimming to the budget, and the host's removals.

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

/// Trims come at most once a second.
constexpr qint64 kTrimIntervalMS = 1000;

} // namespace

// Chooses the string an entry is filed under in mMemoryCache: the key's value if the key is valid,
// otherwise the path. An entry made with both is filed under the key, so whoever looks it up must
// use the same choice.
std::string KXPreviewSvc::makePrimaryKey(const KXQtPath& path, const KXExploreKey& key)
{
    return key.isValid() ? key.value() : path.path().toStdString();
}

// The caller must hold mCacheLock, and the pointer returned carries no reference. Code that uses
// the entry after unlocking goes through checkCacheCopy().
KXPreviewSvcEntry* KXPreviewSvc::checkMemoryCache(const KXExploreKey& key)
{
    return mMemoryCache.value(key.value(), nullptr);
}

KXPreviewSvcEntry* KXPreviewSvc::checkMemoryCache(const KXQtPath& path)
{
    return mMemoryCache.value(path.path().toStdString(), nullptr);
}

// Finds an entry and returns it with a reference the caller must release, or null. The reference
// is added before mCacheLock is let go, since otherwise another thread could remove the entry and
// free it in between. The lookup also counts as a use, which bears on the order of trimming.
KXPreviewSvcEntry* KXPreviewSvc::checkCacheCopy(const KXExploreKey& key)
{
    const QMutexLocker lock(&mCacheLock);
    KXPreviewSvcEntry* entry = checkMemoryCache(key);
    if (entry) {
        entry->incrementUse();
        entry->AddRef();
    }
    return entry;
}

KXPreviewSvcEntry* KXPreviewSvc::checkCacheCopy(const KXQtPath& path)
{
    const QMutexLocker lock(&mCacheLock);
    KXPreviewSvcEntry* entry = checkMemoryCache(path);
    if (entry) {
        entry->incrementUse();
        entry->AddRef();
    }
    return entry;
}

// Finds or creates the entry for a path and key. Lookup and insertion share one hold of
// mCacheLock, so two threads asking for the same item get the same entry. It returns null after
// shutdown, or when no entry exists and both path and key are empty.
KXPreviewSvcEntry* KXPreviewSvc::makeCacheCopy(const KXQtPath& path, const KXExploreKey& key)
{
    if (sShutdown)
        return nullptr;
    const QMutexLocker lock(&mCacheLock);
    const std::string primary = makePrimaryKey(path, key);
    KXPreviewSvcEntry* entry = mMemoryCache.value(primary, nullptr);
    if (!entry) {
        if (path.path().isEmpty() && !key.isValid())
            return nullptr;
        entry = new KXPreviewSvcEntry(this);
        entry->setDebugLogging(mLogParams.level);
        entry->setUrl(path);
        entry->setExploreKey(key);
        mMemoryCache.insert(primary, entry);
    }
    entry->incrementUse();
    // This reference belongs to the caller. The one a new entry starts with belongs to the cache
    // and is released in deleteEntry().
    entry->AddRef();
    return entry;
}

// Applies a signed change to the unsigned total; the caller holds mCacheLock. The sum is made in
// signed numbers and stops at zero: a total of 100 with a change of -150 gives 0, where unsigned
// arithmetic would wrap to a huge size.
void KXPreviewSvc::adjustMemoryCacheSizeKBNoLock(int64_t change)
{
    const int64_t size = int64_t(mMemoryCacheSizeKB) + change;
    mMemoryCacheSizeKB = size > 0 ? uint64_t(size) : 0;
}

uint64_t KXPreviewSvc::calculateMemoryCacheSizeKB()
{
    const QMutexLocker lock(&mCacheLock);
    uint64_t total = 0;
    for (KXPreviewSvcEntry* entry : std::as_const(mMemoryCache))
        total += entry->memoryKB(true);
    return total;
}

// Cancels the entry's job, if the job table has one, and clears its traces: the job number in the
// mementos, the table row and the entry's processing state. An entry without a job counts as
// success.
int KXPreviewSvc::cancelJobByEntry(KXPreviewSvcEntry* entry)
{
    const QMutexLocker lock(&mJobTableMutex);
    if (!mJobTable.contains(entry))
        return kKXNoError;
    const int jobID = mJobTable.value(entry).jobID;
    mJobQueue->cancelJob(jobID, false);
    for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos()) {
        // Mementos that carry another job's number keep it.
        if (memento->jobID() == jobID)
            memento->setJobID(0);
    }
    mJobTable.remove(entry);
    setEntryStateToNotProcessing(entry);
    return kKXNoError;
}

// Takes an entry out of service once it has left mMemoryCache. The caller holds mCacheLock, which
// the size adjustment needs, so mJobTableMutex is taken second here. Code that takes both must
// keep that order to avoid a deadlock.
int KXPreviewSvc::deleteEntry(KXPreviewSvcEntry* entry)
{
    adjustMemoryCacheSizeKBNoLock(-int64_t(entry->memoryKB(true)));
    {
        const QMutexLocker lock(&mJobTableMutex);
        if (mJobTable.contains(entry)) {
            const int jobID = mJobTable.value(entry).jobID;
            logLine(2, QString("ZNPS: Deleting Job from deleteEntry(): %1").arg(jobID));
            if (mJobQueue) {
                mJobQueue->cancelJob(jobID, false);
                setEntryStateToNotProcessing(entry);
            }
            mJobTable.remove(entry);
        }
    }
    // Gives up the cache's reference. This comes last because the entry may be destroyed here,
    // while others who hold a reference can go on using it.
    entry->Release();
    return kKXNoError;
}

// Runs one trimming pass over the entries until the cache fits its budget. The size is tested
// before each entry and passed by reference. With a budget of 1000 and a size of 1300, freeing 200
// and then 150 leaves 950, so the third entry is not touched. A later pass then ends at its first
// entry.
void KXPreviewSvc::reduceFromList(const QList<KXPreviewSvcEntry*>& entries, uint64_t& sizeKB, int& removed,
                                  const std::function<void(KXPreviewSvcEntry*, uint64_t&, int&)>& pass)
{
    for (KXPreviewSvcEntry* entry : entries) {
        if (mMemoryCacheMaxSizeKB >= sizeKB)
            return;
        pass(entry, sizeKB, removed);
    }
}

// Brings the cache down to its budget in three passes, from the images dropped first to those
// dropped last: composites and best previews, then HQ thumbnails, then LQ ones. The entry whose
// path equals spared is left out of each. A call that comes too soon after the last trim returns
// success without doing anything.
int KXPreviewSvc::reduceMemoryCacheSize(const KXQtPath& spared)
{
    const QMutexLocker lock(&mCacheLock);
    if (mLastTrim.isValid() && mLastTrim.elapsed() < kTrimIntervalMS)
        return kKXNoError;
    QList<KXPreviewSvcEntry*> entries = mMemoryCache.values();
    uint64_t size = 0;
    for (KXPreviewSvcEntry* entry : entries)
        size += entry->memoryKB(false);
    // Entries with the lowest cache priority come first, and within one priority those with the
    // smallest lastUse(), so these lose their images first.
    std::sort(entries.begin(), entries.end(), [](KXPreviewSvcEntry* a, KXPreviewSvcEntry* b) {
        if (a->cachePriority() != b->cachePriority())
            return a->cachePriority() < b->cachePriority();
        return a->lastUse() < b->lastUse();
    });
    if (mLogParams.level >= 1) {
        int composites = 0;
        int compositeMips = 0;
        int bests = 0;
        int bestMips = 0;
        int hq = 0;
        int lq = 0;
        int prioritized = 0;
        for (KXPreviewSvcEntry* entry : entries) {
            composites += entry->hasComposite();
            bests += entry->hasBestPreview();
            {
                const QMutexLocker locked(entry);
                compositeMips += entry->getCompositeMipsNoLock() != nullptr;
                bestMips += entry->getBestPreviewMipsNoLock() != nullptr;
            }
            hq += entry->countThumbnailHQ();
            lq += entry->countThumbnailLQ();
            prioritized += entry->cachePriority() > 0;
        }
        const double percent = double(size) * 100 / double(mMemoryCacheMaxSizeKB);
        logLine(1, "-----------------------------");
        logLine(1, QString("KXPreviewSvc cache count: %1").arg(entries.size()));
        logLine(1,
                QString("KXPreviewSvc cache size: %1%% %2 kb").arg(percent, 0, 'g', 6).arg(int(mMemoryCacheMaxSizeKB)));
        logLine(1, QString("Composite Count: %1").arg(composites));
        logLine(1, QString("Composite MIPS Count: %1").arg(compositeMips));
        logLine(1, QString("Best Preview Count: %1").arg(bests));
        logLine(1, QString("Best Preview MIPS Count: %1").arg(bestMips));
        logLine(1, QString("HQ Count: %1").arg(hq));
        logLine(1, QString("LQ Count: %1").arg(lq));
        logLine(1, QString("Priority Count: %1").arg(prioritized));
        logLine(1, "-----------------------------");
    }
    int removed = 0;
    const auto pathOf = [](KXPreviewSvcEntry* entry) {
        const QMutexLocker locked(entry);
        return entry->getUrl();
    };
    const auto spare = [&](KXPreviewSvcEntry* entry) { return pathOf(entry) == spared; };
    // Replaces an entry's old share of the size with its new one, stopping at zero: 1300 with 400
    // before and 150 after becomes 1050.
    const auto correct = [](uint64_t& working, uint64_t before, uint64_t after) {
        const int64_t next = int64_t(working) - int64_t(before) + int64_t(after);
        working = next > 0 ? uint64_t(next) : 0;
    };
    // This pass does not test the cache priority, so prioritized entries can lose their large
    // images too, though the sorting puts them last. Mementos are reset whenever a composite or
    // best preview is dropped.
    reduceFromList(entries, size, removed, [&](KXPreviewSvcEntry* entry, uint64_t& working, int& count) {
        if (spare(entry))
            return;
        const uint64_t before = entry->memoryKB(true);
        entry->clearFinalImage();
        entry->clearOriginal();
        entry->setOriginalDoc(nullptr);
        if (entry->hasComposite()) {
            entry->clearComposite();
            entry->setCompositeMips(nullptr);
            entry->resetFSMMementos();
            ++count;
            logLine(3, QString("Removed composite image for file %1").arg(pathOf(entry).filename()));
        }
        if (entry->hasBestPreview()) {
            entry->clearBestPreview();
            entry->setBestPreviewMips(nullptr);
            entry->resetFSMMementos();
            ++count;
            logLine(3, QString("Removed best preview image for file %1").arg(pathOf(entry).filename()));
        }
        entry->setColorProfile(nullptr);
        correct(working, before, entry->memoryKB(true));
    });
    // From here on, entries with a cache priority other than 0 keep their thumbnails, so the cache
    // can stay above its budget if they fill it.
    reduceFromList(entries, size, removed, [&](KXPreviewSvcEntry* entry, uint64_t& working, int& count) {
        if (spare(entry) || entry->cachePriority() != 0 || entry->countThumbnailHQ() == 0)
            return;
        const uint64_t before = entry->memoryKB(true);
        entry->clearThumbnailHQ();
        entry->resetFSMMementos();
        ++count;
        correct(working, before, entry->memoryKB(true));
    });
    reduceFromList(entries, size, removed, [&](KXPreviewSvcEntry* entry, uint64_t& working, int& count) {
        if (spare(entry) || entry->cachePriority() != 0 || entry->countThumbnailLQ() == 0)
            return;
        const uint64_t before = entry->memoryKB(true);
        entry->clearThumbnailLQ();
        entry->resetFSMMementos();
        ++count;
        correct(working, before, entry->memoryKB(true));
    });
    // The running total is replaced by the size measured in this call, less what the passes freed,
    // so earlier drift in the bookkeeping does not carry on.
    mMemoryCacheSizeKB = size;
    logLine(1, QString("reduceMemoryCacheSize() removed %1 images").arg(removed));
    // The interval is counted from the end of a trim, so a slow one does not use up its own pause.
    mLastTrim.start();
    return kKXNoError;
}

// Removes all entries except those whose path is in keep. deleteEntry() subtracts each removed
// entry from the total, so the kept ones stay counted.
void KXPreviewSvc::emptyMemoryCache(const std::vector<KXQtPath>& keep)
{
    logLine(1, "KXPS: Emptying cache.\n");
    QElapsedTimer timer;
    timer.start();
    if (mJobQueue)
        mJobQueue->clearProcessing();
    const QMutexLocker lock(&mCacheLock);
    for (auto it = mMemoryCache.begin(); it != mMemoryCache.end();) {
        KXPreviewSvcEntry* entry = it.value();
        if (std::find(keep.begin(), keep.end(), entry->getUrl()) != keep.end()) {
            entry->setState(kPreviewEntryGood);
            ++it;
            continue;
        }
        // erase() returns the next position, so the loop goes on without using an invalid
        // iterator. The entry has left the cache before deleteEntry() can free it.
        it = mMemoryCache.erase(it);
        deleteEntry(entry);
    }
    logLine(1, QString("KXPS::emptyMemoryCache() took %1 ms.").arg(timer.elapsed()));
}

// Drops what an entry holds but leaves the entry in the cache. The reference taken under the lock
// keeps it alive while its job is cancelled and its data invalidated with mCacheLock free. The
// lock is taken again to book the difference in size.
void KXPreviewSvc::invalidatePreview(const KXExploreKey& key)
{
    KXSharedPtrCpp<KXPreviewSvcEntry> entry;
    {
        const QMutexLocker lock(&mCacheLock);
        entry = KXRetain(mMemoryCache.value(makePrimaryKey({}, key), nullptr));
    }
    if (!entry)
        return;
    cancelJobByEntry(entry);
    const uint64_t before = entry->memoryKB(true);
    entry->invalidate(false);
    const uint64_t after = entry->memoryKB(true);
    {
        const QMutexLocker lock(&mCacheLock);
        adjustMemoryCacheSizeKBNoLock(int64_t(after) - int64_t(before));
    }
    logLine(1, QString("KXPS: Invalidating entry for: %1").arg(key.show()));
}

// Removes one entry by key. An invalid key is an error, but a key that is not cached counts as
// success, so removing twice does no harm.
int KXPreviewSvc::removePreview(const KXExploreKey& key)
{
    if (!key.isValid())
        return kKXErrBadParam;
    const QMutexLocker lock(&mCacheLock);
    KXPreviewSvcEntry* entry = mMemoryCache.take(key.value());
    if (!entry) {
        logLine(2, QString("KXPS: Entry for removal not found: %1\n\n").arg(key.show()));
        return kKXNoError;
    }
    const int status = deleteEntry(entry);
    logLine(1, QString("KXPS: Removing entry for: %1\n\n").arg(key.show()));
    return status;
}

// Moves an entry to a new path and key, keeping its images. The queue is renamed even if no entry
// was cached under the old key, since jobs may still refer to it.
void KXPreviewSvc::rekey(const KXExploreKey& oldKey, const KXQtPath& newPath, const KXExploreKey& newKey)
{
    // The queue is renamed under the cache lock too, so that no lookup sees the entry and its jobs apart.
    const QMutexLocker lock(&mCacheLock);
    const std::string from = makePrimaryKey({}, oldKey);
    const std::string to = makePrimaryKey({}, newKey);
    if (KXPreviewSvcEntry* entry = mMemoryCache.take(from)) {
        {
            const QMutexLocker locked(entry);
            entry->setUrl(newPath);
            entry->setExploreKey(newKey);
        }
        // An entry that held the new key already is taken out of service, not left without an owner.
        if (KXPreviewSvcEntry* displaced = mMemoryCache.take(to); displaced && displaced != entry)
            deleteEntry(displaced);
        mMemoryCache.insert(to, entry);
        for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos())
            memento->setUserDescription(newPath.filename());
    }
    if (mJobQueue)
        mJobQueue->rekey(oldKey, newPath, newKey);
}

// Replaces the whole list rather than adding to it, and a path given twice is stored once. An
// empty list clears it.
void KXPreviewSvc::setExclusionList(const std::vector<KXQtPath>& paths)
{
    const QMutexLocker lock(&mExclusionLock);
    mExclusions = std::set<KXQtPath>(paths.begin(), paths.end());
}

void KXPreviewSvc::removeExclusion(const KXQtPath& path)
{
    const QMutexLocker lock(&mExclusionLock);
    mExclusions.erase(path);
}
